// The table search that the import and map blocks share, and the small
// helpers of the data blocks: file kinds by extension and the request
// interface's parameter setter.
#pragma once

#include "tarnis32/model/vector_helpers.h"
#include "tnuser.h"

// Where x lies among breakpoints: the interval's first index and the
// fraction into it (0 unless interpolating inside, or extrapolating outside).
struct TableIndex {
    int index;
    double fraction;
};

// Search modes.
enum : unsigned { TS_INTERPOLATE = 0x1, TS_EXTRAPOLATE = 0x2 };

// Breakpoints b[0..n-1], ascending or descending; *hint is where the search
// starts and is left at the interval found. Past the end without
// extrapolation the index is n - 1; before the start, 0.
TableIndex findIntervalInVec(const DoubleVec *b, double x, int *hint, unsigned mode);
TableIndex findIntervalInList(const DList *b, double x, int *hint, unsigned mode);
// Column col of a matrix as the breakpoints; a column whose first and last
// values are equal shows "Zero range table" for block and gives index 0.
TableIndex findIntervalInColumn(const MATRIX *m, int col, double x, int *hint, unsigned mode, Node *block);

// The pointer to the last '.' of name, or to its terminating zero.
const char *getFileExt(const char *name);
// 0 for a diagram file, 7 for "wav", 4 for "mat", 11 for any other
// extension; the path's macros are expanded first and case is ignored.
int getDataFileKind(const char *path);
// "file;interpolate;extrapolate": the block name becomes the file name;
// interpolation or extrapolation is off when its field is 0 or missing.
void setDataBlockParams(Node *block, const char *text);
