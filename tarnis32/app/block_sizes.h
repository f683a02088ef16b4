// Block widths by what a block shows, the text and connector labels inside
// blocks, the numeric value display, and the scaling helpers of zoom,
// printing and pictures.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <string>
#include <vector>

struct LOGFONT;

// Width in pixels a block needs for text and what it shows, with room for
// its tabs.
int calcNodeWidth(Node *node, const char *text);
// Room for the connector labels and the block text side by side; 0 when
// the block shows a picture or no tab has a label.
int tabLabelsWidth(Node *node);
// Extent of text in the block's font (font null: the diagram font).
void measureNodeText(Node *node, RECT *extent, const char *text, TnGdiObject font);
int getTextHeight(Node *node, const char *text, TnGdiObject font);
// Draws connector labels and the block text inside rect.
void drawNodeInnerText(tn::ui::DrawContext *dc, Node *node, RECT *rect);

// The context texts are measured in: the canvas, or an image when there is
// none, with the diagram font selected.
tn::ui::DrawContext *getMeasuringContext();

// Connector labels shown inside blocks (a view mode; off at start).
void setConnectorLabelsShown(bool shown);
bool getConnectorLabelsShown();

// ---- Value displays ------------------------------------------------------------

// Width of digits cells in dc's font: room for an exponent with the format
// flag set (digits + 8 cells), else digits + 2 cells.
int digitCellsWidth(tn::ui::DrawContext *dc, int digits, int format);
// The display's digit count; highPrecisionDigits replaces 6 with the High
// Precision Display preference.
int getDisplayDigits(Node *node, int highPrecisionDigits);
// Grows rect to show the matrix (at most 64 x 64 cells).
void sizeMatrixDisplay(int ignored, MATRIX *matrix, RECT *rect, int digits, int format);
// One value cell and the grid of a matrix shown in a rectangle.
struct MatrixDisplayCell {
    RECT rect; // the value is right-aligned in it
    std::string text;
};
struct MatrixDisplayLayout {
    int rows = 0; // rows and columns shown
    int columns = 0;
    std::vector<MatrixDisplayCell> cells; // column by column
    std::vector<RECT> lines;              // grid lines, as from (left, top) to (right, bottom)
};
MatrixDisplayLayout layoutMatrixDisplay(tn::ui::DrawContext *dc, MATRIX *matrix, const RECT *rect,
                                        int digits, int format);
void drawMatrixDisplay(tn::ui::DrawContext *dc, MATRIX *matrix, RECT *rect, int digits, int format);
// Draws a display block's value (text or matrix grid) inside rect.
void drawDisplayValue(tn::ui::DrawContext *dc, Node *node, RECT *rect);

// A transfer function's numerator (part 0), denominator (1) or gain (2).
std::string getXferFuncText(Node *node, int part);
// A button's label for a state: "name::state", "On" or "Off" for states
// without a name.
std::string getButtonStateText(Node *node, int state);

// ---- Scaling ------------------------------------------------------------------------

// The zoom as numerator and denominator (100/100 at start).
void setZoom(int numerator, int denominator);
int scaleByZoom(int value);
// The print and screen font heights while printing (0: not known).
void setPrintFontHeights(int printHeight, int screenHeight);
// A font from a description; height in points (0: the description's own),
// scaled for the printer while printing.
TnGdiObject createScaledFont(const LOGFONT *font, int height);
// Width of the picture in a block's image slot scaled from the character
// cell it was stored at to the current one, with room for the tabs; its
// height in *height. 0 and 0 without a picture.
int getScaledBitmapSize(Node *node, int slot, int *height);
// A bezel sized through its window: the window size less the frame its
// sizing adds becomes the size its record keeps, so that sizing it again
// gives the same window.
void storeNodeSizeFromWindow(Node *node, int width, int height);
// Kinds drawn as an icon.
bool isIconBlockType(int kind);
