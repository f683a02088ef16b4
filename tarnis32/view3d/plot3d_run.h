// The run-time side of the plot3D block: the data handler chosen at run
// start and the step that feeds it.
#pragma once

#include "tnuser.h"

// One evaluation pass: enable tab, device recovery, intermediate stages,
// then the data handler and a repaint.
void plot3DStep(Node *block);
// The handler chosen at run start, fed the block's inputs; a data error
// shows its message and stops the run.
void runPlot3DHandler(Node *block);

void registerPlot3DBlock();
