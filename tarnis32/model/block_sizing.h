// Block sizes on the canvas, the canvas metrics they follow, and the tab
// sets of a block: counts, types and numbers.
#pragma once

#include "tnuser.h"

// Metrics of the canvas font, in device pixels. The grid cell is the
// character cell (charWidth by lineHeight); blocks snap to half its height.
struct CanvasMetrics {
    int charWidth;
    int lineHeight;
    int gridStepX;         // charWidth
    int gridStepY;         // lineHeight / 2
    int wartWidth;         // 2 x charWidth: a tab window
    int wartHeight;        // lineHeight
    int defaultNodeWidth;  // 12 x charWidth
    int defaultNodeHeight; // lineHeight; also the smallest block height
};

// The metrics in force; taken from the application's font the first time.
CanvasMetrics &canvasMetrics();
// Takes the character cell from the application's canvas font again.
void initCanvasMetrics();
// Sets the character cell and everything derived from it.
void setCanvasCharMetrics(int charWidth, int lineHeight);
// Tab size and default block size from the character cell.
void setWartMetrics();
inline int gridCellWidth() {
    return canvasMetrics().charWidth;
}
inline int gridCellHeight() {
    return canvasMetrics().lineHeight;
}

// Set while blocks are drawn into a printer or metafile context: sizes are
// then only stored, no window moves.
extern bool outputToPrinter;
// Set while Reset Bitmap Scaling sizes every block again: pictures take the
// current grid as their stored one first.
extern bool resetBitmapScaling;

// Computes the block's width and height from its kind, tab counts, text or
// picture and the grid, stores them and moves its window and tabs. False
// while the block is maximised or when its kind keeps the size it has.
bool updateNodeSize(Node *node);

// Places a block: a width or height of 0 keeps the current one. Moves the
// block's window along; with invalidate set the canvas strips the block no
// longer covers are repainted.
void setNodeRect(Node *node, int x, int y, int width, int height, int invalidate = 0);

// Adds or removes tabs one at a time through the editor until the counts
// match or the editor refuses one.
void setTabCounts(Node *node, unsigned inputs, unsigned outputs);
// Gives a tab its default type again; mode 2 makes it a matrix tab, mode 1
// scalar-only, mode 0 neither (an output feeding a matrix input from a
// one-input, one-output block keeps its matrix flag). The enable tab is
// left alone. The second argument is not used.
void retypeWart(Wart *wart, int ignored, int mode);
// Numbers the tabs of a list 1, 2, ... in list order.
void renumberTabs(List *tabs);
// The window's top-left in screen coordinates.
void getWindowOrigin(TnWindow window, int origin[2]);
// The data type a block has by its kind.
int defaultNodeDataType(Node *node);
// The diagram writer saves a block's data type only when this is true.
bool dataTypeDiffersFromDefault(Node *node);

// A size stored at one grid cell, converted to the current cell.
void scaleToGridCell(int *width, int *height, int storedCellWidth, int storedCellHeight);
