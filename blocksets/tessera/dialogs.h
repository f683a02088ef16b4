// The Tessera block dialogs: templates of the library's own run on the
// program's dialog layer.
#pragma once

#include "blocksets/tessera/tessera.h"

namespace tessera {

struct MergeRecord;

// Each returns 0: the library showed its own dialog.
int runSharedDialog(const char *menuName);
int runSmoothDialog(int32_t *window, bool median);
int runMergeDialog(MergeRecord *record);
int runPolyFitDialog(int32_t *order, uint8_t *flags);
int runSplineDialog(int32_t *type, uint8_t *flags);
// Rows and columns of a grid block (matrixIn, matrixConst): true after OK
// with the typed counts in rows and cols.
bool runGridSizeDialog(const char *menuName, int32_t *rows, int32_t *cols);
int runGridOutDialog(uint8_t *flags);

} // namespace tessera
