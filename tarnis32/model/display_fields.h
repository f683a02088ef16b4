// The binding table of the histogram's properties dialog: its controls and
// the fields of the block's HistogramRecord they show.
#pragma once

#include "tnuser.h"

// Control ids of "Histogram Properties".
enum : int {
    HISTOGRAM_BIN_COUNT = 1000,
    HISTOGRAM_AUTOSCALE = 1001,
    HISTOGRAM_MAX_HEIGHT = 1002,
    HISTOGRAM_OUT_OF_RANGE = 1003,
    HISTOGRAM_VERTICAL_LABEL = 1005,
    HISTOGRAM_HORIZONTAL_LABEL = 1006,
    HISTOGRAM_MIN_BIN = 1007,
    HISTOGRAM_MAX_BIN = 1008,
    HISTOGRAM_TITLE = 1020,
};

// The table for a histogram block; null for any other block.
const DlgFieldDesc *getHistogramSettings(const Node *block);
// Copies the fields the table names from one record to another.
void copyDlgFieldValues(const DlgFieldDesc *table, void *to, const void *from);
