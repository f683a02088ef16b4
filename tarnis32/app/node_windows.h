// The windows of the blocks of the shown compound: choosing, creating,
// showing, enabling, hiding, moving (with grid snap) and destroying them.
#pragma once

#include "tarnis32/model/compounds.h"
#include "tnuser.h"

#include <QRect>

// Creates the block's windows (its container and content window, tab
// windows, controls); the block's window, or null for kinds shown without
// one (and after a failure, which panics).
TnWindow createNodeWindow(Node *node);
// Takes the block's window out of the clip, making it first when missing,
// then enables it.
void showNode(Node *node);
void enableNodeWindow(Node *node);
// Only while a diagram frame is active.
void disableNodeWindow(Node *node);
// Destroys the window (and a line block's pen).
void hideNode(Node *node);
// Destroys the block's windows and clears every per-type field that kept one.
void destroyNodeWindow(Node *node);
void destroyWartWindow(Wart *wart);
void hideNodeWarts(Node *node);
void showNodeWarts(Node *node);
void disableAllNodeWindows();
// Clears the entered (open) state of every compound.
void resetCompoundMarks();
// Windows for the blocks of the shown level, none for nested ones without
// a current group; all enabled, the canvas repainted.
void showCurrentGroup();
// Moves the block's top-left to (x, y), snapped to the grid when snapping is on.
void moveNode(Node *node, int x, int y);
void offsetNode(Node *node, TnPoint offset);
void moveNodeToPoint(Node *node, TnPoint point);
// Repaints the block's window now (while a RedrawsDeferred lives: soon).
void redrawNode(Node *node);
struct RedrawsDeferred {
    RedrawsDeferred();
    ~RedrawsDeferred();
    RedrawsDeferred(const RedrawsDeferred &) = delete;
    RedrawsDeferred &operator=(const RedrawsDeferred &) = delete;
};
// Puts every bezel's window of the shown level at the bottom.
void lowerBezels();

// Preference refreshes: repaint every block of a kind; re-size the display,
// const, gain and slider blocks (selector 1) or every block with parameters
// that is no icon (selector 2).
void invalidateNodesOfKind(int kind);
void resizeParameterNodes(int selector);
int getDlgFrameWidth();
int getDlgFrameHeight();

// ---- Helpers of the block windows ---------------------------------------------

bool isBlockDisplayMode();
bool isBlockReadOnly();
// Where the block's window sits on the canvas: its model rectangle without
// the tab columns in Display Mode, and a strip chart's scroll bar below.
QRect blockWindowGeometry(const Node *node);
// Moves the block's window to a rectangle of canvas coordinates (as the
// model gives it); toBottom: to the bottom of the window order.
void moveNodeWindowTo(Node *node, const RECT *rect, bool toBottom);
// The content window inside a display block's container (plot, meter,
// bezel ...), and a strip chart's scroll bar; null when none.
TnWindow getNodeContentWindow(const Node *node);
TnWindow getStripChartScrollBar(const Node *node);
// The canvas client area in canvas coordinates: the part the view shows.
QRect canvasClientArea();
// The height of a horizontal scroll bar.
int scrollBarHeight();
