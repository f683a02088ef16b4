// Initialised tables of generated code.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// An element of a table: a scaled-integer cell gives the value as its
// fixed integer ("%d"), any other "%.14g", or all the digits the double
// needs where 14 would read back as another value.
std::string matrixElementText(double value, const SIGNAL *cell);
// value as "%.<digits>g", or "%.17g" where that would not read back exactly.
std::string cgExactDoubleText(double value, int digits);
// "static CONST MATRIX_DECL(n) <prefix><number>={0,rows,cols,planes,{...}};"
// with the elements column by column.
void emitMatrixLiteral(Node *block, const char *prefix, int number, const MATRIX *matrix,
                       bool isConst);
// A matrix-typed constant or constant-folded block: its value is a table
// ("vc<id>") fixed when the code is generated.
bool cgIsConstantMatrix(Node *block);
// The tables of the constant matrices among blocks (file level).
void emitConstantMatrices(const std::vector<Node *> &blocks);
// The conversion into, out of or between fixed-point formats as the
// expression of a convert block; false when neither side is fixed point.
bool emitFixedConvert(Node *block);
