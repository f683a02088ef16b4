// The plot and strip-chart records of a diagram file ("p" records after a
// plot block's common records).
#pragma once
#include "tnuser.h"

// Writes the block's plot records; nothing for other blocks. The trace
// samples go with them when the diagram is checkpointed.
void writePlotRecords(Node *block);
// Installs the reader of the plot records (letter 'p'; a record for a block
// that is no plot or strip chart is skipped as a bad block record) and the
// release of what a plot record holds.
void installPlotRecordReader();
