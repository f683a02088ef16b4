// "3D Plot Properties", the plot3D block's sheet, and its view's Save Data
// and Save Mesh commands.
#pragma once

#include "tnuser.h"

class CPlot3DView;

// Registers the sheet as the plot3D block's dialog (done at start-up).
void registerPlot3DSheet();
// Ask for a file, then write the view's data or mesh; failures are shown.
void savePlot3DData(TnWindow owner, CPlot3DView *view);
void savePlot3DMesh(TnWindow owner, CPlot3DView *view);
