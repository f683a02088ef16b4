// The plot and strip-chart records of a diagram file.
#pragma once
#include "tnuser.h"

// Writes the block's plot records; nothing for other blocks.
void writePlotRecords(Node *block);
// Installs the reader of the plot records.
void installPlotRecordReader();
