// The 3D views in the program's block windows: an OpenGL window inside the
// block's window draws the scene and takes the mouse.
#pragma once

#include "tnuser.h"

class QImage;

// Installs the windowing layer of the views and the block window's hooks
// (done at start-up; idempotent).
void installView3DWindows();
// The scene of the block's view as the window shows it (null image when
// the view has no window).
QImage grab3DViewImage(Node *block);
