// The plot block's window: axes, grid, legends and traces drawn from its
// record, and the readout of the coordinates under the cursor.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/node_record_types.h"

class QWidget;

// Modes: 0 window, 1 printer or metafile, 2 strip charts, 3 the samples
// added since the last call, 4 readout cursor moved, 5 zoom drag moved, 6
// drag started, 7 drag ended.
void paintPlot(tn::ui::DrawContext *dc, Node *block, const RECT *rect, int mode);
// Modes 4-7 on the record alone: cursorPoint (relative to plotArea) to data
// coordinates, snapped to the data with "Snap to Data"; the readout (4),
// the zoom anchor (6) and drag end (5) are stored; 7 ends the readout.
void trackPlotCursor(Node *block, int mode);
// Paints the plot into its own window's device through the window's kept
// picture: only the samples added since its last paint are drawn into it,
// the whole when it is asked for or what it shows changed; the readout is
// drawn over it. The window's painter uses it while a run goes on. True
// when the whole picture was painted.
bool paintPlotKept(tn::ui::DrawContext *dc, Node *block, const RECT *rect, QWidget *window);
// Called with the most samples of any trace each time a plot's window
// paints its whole picture (null: nobody asks).
void setPlotWholePaintObserver(void (*observer)(Node *block, unsigned samples));
// On (as it starts): the samples of a time trace falling in one pixel column
// are taken together, and a trace's lines go to the painter together. Off:
// each is worked out and drawn on its own; the pictures are the same.
void setPlotColumnsTakenWhole(bool on);
// Asks the plot's window to show the record again.
void repaintPlot(Node *block, int mode);
// Back to the bounds saved when the zoom started.
void unzoomPlot(Node *block);
// The readout text of the last readout ("X=...  Y= ...").
const char *plotReadoutText(const PlotRecord *plot, int mode);

// Installs the plot painter and the run-time's window hooks.
void installPlotDisplays();
