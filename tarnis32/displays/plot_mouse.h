// The plot window's mouse: the coordinate readout that follows the cursor
// (Read Coordinates), the zoom drag with Ctrl and the left button, and
// Ctrl with the right button to unzoom.
#pragma once

#include "tarnis32/model/node_record_types.h"

class QWidget;

// The plot's content window takes its mouse from now on (once per window).
void attachPlotMouse(Node *block, QWidget *content);

// Begins a capture of the plot's mouse: 4 readout, 5 zoom drag. The
// diagram view records it when there is one. The zoom saves the bounds for
// unzoom (once per zoom) and marks the plot zoomed.
void beginPlotCapture(Node *block, int mode);
// Ends the capture: 0 when no plot held it.
int endPlotCapture();
// The plot holding the capture and its mode (0 none).
Node *plotCaptureNode();
int plotCaptureMode();

// Mouse actions on the content window at a client point: true when the
// plot took them.
bool plotMousePress(Node *block, int x, int y, bool left, bool ctrl, bool shift);
bool plotMouseMove(Node *block, int x, int y);
bool plotMouseRelease(Node *block, int x, int y, bool left);

// Installs the view's capture hooks.
void installPlotMouse();
