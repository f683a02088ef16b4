#include "plot_records.h"

void writePlotRecords(Node *) {}
void installPlotRecordReader() {}
