// The run-time side of the plot3D block: the data handler chosen at run
// start.
#pragma once

void registerPlot3DBlock();
