// The plot block's "Plot Properties" sheet: options, labels, axes,
// appearance and traces of its record, written back on OK.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

// 1 when the sheet ended with OK and the record was updated, else 0. A strip
// chart gets its own sheet.
int editPlotProperties(Node *block);
// The strip chart's sheet, when there is one (null: the plot sheet says so).
void registerStripChartProperties(int (*edit)(Node *block));

// The Save Data to File button of the plot pages: the data file dialog,
// then the samples written to the chosen file. The dialog window is
// disabled meanwhile. 1 when written.
int savePlotDataToFile(TnWindow dialog, Node *block);
// The frequency display switched on or off now (the page's OK): the record
// converted, the X label and a strip chart's intervals saved or restored.
void applyFrequencyDomainOption(Node *block, bool toFrequency);

// Decibels of a bound as the Axis page shows them: factor 20 (10 while the
// spectrum shows) x ceil(log10 x), or -5 x factor for x <= 0; and back.
double toDecibel(double x, bool power);
double fromDecibel(double x, bool power);

// The time-scaling combo's entries and the unit code of each.
extern const char *const kTimeScalingNames[8];
extern const int kTimeScalingUnits[8];
// The combo entry of a unit code (0 for an unknown code).
int timeScalingIndex(int unit);

// Registers the sheet's page templates and the plot's dialog with the
// block properties dispatcher (once).
void registerPlotProperties();
