// The import, export and map blocks in a run: loading the import file at
// run start, collecting the export samples, writing the export file, and
// the table lookups of the import and map steps.
#pragma once

#include "tarnis32/model/data_table_search.h"
#include "tnuser.h"

// Loads the block's file when it changed since the last load (or was never
// loaded). mayAsk: a file that cannot be opened asks whether to try again.
// Nonzero when data was loaded (or was already there and unchanged).
int loadImportFile(Node *block, int mayAsk);
// Run-start preparation of an export block: its columns, interval and
// decimation.
void initExportBlock(Node *block);
// Interval and decimation of an export block from its point count and the
// run (asks whether to raise the point count when it is too small).
void setDataSampleInterval(Node *block);
// Writes the export block's data now (run end, periodic flush).
void writeExportFile(Node *block);

void exportStep(Node *block);
void importStep(Node *block);
void mapStep(Node *block);

// The bilinear value at (i + fi, j + fj) in slice k of a three-dimensional
// table of the block's axes sizes (x fastest); a neighbour past the last
// index is the point itself.
double interpolate3D(const MATRIX *table, int nx, int ny, int i, int j, int k, double fi, double fj);

// The search on a two-dimensional table's axes: axis 0 the first row
// (breakpoints in columns 0 to cols - 2), axis 1 the first column below the
// first row. The index is the table's value column (axis 0) or row (axis 1)
// of the interval found, that is the breakpoint index + 1. First and last
// breakpoints equal: "Zero range table" for block and the first value.
TableIndex findIntervalOnAxis(const MATRIX *table, int axis, double x, int *hint, unsigned mode,
                              Node *block);

// The sizing hook: an import block's matrix output size.
bool importMatrixSize(Node *block, int *rows, int *cols);

// Binds "import", "export" and "map", the run hooks of kinds 7, 8, 56 and
// 60 (".vec" files), the sizing and the request hooks. Idempotent.
void registerDataBlocks();
