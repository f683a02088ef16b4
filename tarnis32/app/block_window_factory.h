// The view's window factory: the window classes of block windows, and
// making a block's or tab's window from a class name.
#pragma once

#include "tnuser.h"

// Registers the block window classes ("nodeCanvas", "SimSlider",
// "simNode", "SimPlotNode", "SimStretchNode", "edit", "button",
// "simWart"); registering again changes nothing.
void registerBlockWindowClasses();
// A window of the class at (x, y, width, height) in parent (null: the
// canvas window); null when the class is unknown.
TnWindow createBlockWindow(const char *className, const char *text, uint32_t style, int x, int y,
                           int width, int height, TnWindow parent);
// Binds a made window to its block by class.
void attachBlockWindow(TnWindow window, Node *node, const char *className);
