// The 3D views in the program's block windows: an OpenGL window inside the
// block's window draws the scene and takes the mouse.
#pragma once

#include "tnuser.h"

struct LOGFONT;
class QFont;
class QImage;
namespace tn::ui {
class DrawContext;
}

// Installs the windowing layer of the views (done at start-up; idempotent).
void installView3DWindows();

// The views' side of a block's window: opened with the window, closed with
// it, reset to a new size, and the block's face drawn into a printer or an
// image. The program joins them to its block windows and display painters
// (tarnis32/view3d_join.cpp).
struct View3DBlockWindowOps {
    void (*open)(Node *node);
    void (*close)(Node *node);
    void (*reset)(Node *node);
    void (*paintFace)(tn::ui::DrawContext *dc, Node *node, const RECT *rect, int selected);
};
View3DBlockWindowOps view3DBlockWindowOps();
// The font of a description with a face, as the program makes it (null:
// the application's font).
void setView3DFontMaker(QFont (*maker)(const LOGFONT &description));
// The scene of the block's view as the window shows it (null image when
// the view has no window).
QImage grab3DViewImage(Node *block);
