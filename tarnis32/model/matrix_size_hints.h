// The matrix sizes a diagram file gave its matrix output tabs ("T11@r,c").
// The reader sizes no matrix from a file; it keeps the size, so that a
// diagram saved after a run and read again writes the same size until a
// run sizes the matrix itself.
#pragma once

struct Wart;

void rememberMatrixSize(const Wart *output, int rows, int columns);
// False when the file gave the tab no size.
bool rememberedMatrixSize(const Wart *output, int *rows, int *columns);
// The tab goes (called when it is freed).
void forgetMatrixSize(const Wart *output);
