// The view's window factory: the window classes of block windows, and
// making a block's or tab's window from a class name.
#pragma once

#include "tnuser.h"

#include <cstdint>

// Registers the block window classes ("nodeCanvas", "SimSlider",
// "simNode", "SimPlotNode", "SimStretchNode", "edit", "button",
// "simWart"); registering again changes nothing.
void registerBlockWindowClasses();
// A window of the class at (x, y, width, height) in parent (null: the
// canvas window); null when the parent has no window or the class is
// unknown ("Unknown window class: %s"). Class names are compared ignoring
// case, as window classes are.
TnWindow createBlockWindow(const char *className, const char *text, uint32_t style, int x, int y,
                           int width, int height, TnWindow parent);
// The window of a plug-in block that draws its own face; its window routine
// is asked for the extended style (code 7) and told of the window (code 2).
TnWindow createDllBlockWindow(uint32_t style, int x, int y, int width, int height, TnWindow parent,
                              Node *node);
// A tab window of the "simWart" class.
TnWindow createTabWindow(const char *text, TnWindow parent, int x, int y, int width, int height,
                         uint32_t style);
// Binds a made window to its block by class.
void attachBlockWindow(TnWindow window, Node *node, const char *className);
// Set the window object's block pointer (and the window word).
void bindWindowToBlock(TnWindow window, void *record);
void setWindowBlockWord(TnWindow window, void *value);
// Gives an existing window a block window object; its handle.
TnWindow subclassBlockCanvas(TnWindow window);
// Destroys the window with its object.
void destroyWndByHandle(TnWindow window);
// Tells the block's window routine (code 6), then destroys the window.
void destroyDllBlockWindow(TnWindow window, Node *node);
