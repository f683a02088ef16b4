// Painting of one block: its face, glyph, picture or text, the contents of
// display kinds, the selection highlight, and the label under it.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QImage>
#include <QRect>

#include <string>
#include <vector>

// ---- Settings the painters read --------------------------------------------------

// Which labels are shown under blocks and how compounds are coloured; set
// by the view commands and the preferences.
struct BlockLabelSettings {
    bool blockLabels = false;        // the block-labels view toggle
    bool execOrderLabels = false;    // execution order instead of names
    bool idLabels = false;           // block ids instead of names
    bool trainingModeLabels = false; // type keywords for blocks without a label
    bool colorCompoundBlocks = false;
};
BlockLabelSettings &blockLabelSettings();

// Transfer functions are drawn as formatted polynomials (initially 1).
extern uint8_t polynomialDisplay;

// The glyphs of the noise and gaussian blocks: 11 fractions of the glyph height.
extern const float kNoiseGlyph[11];
extern const float kGaussianGlyph[11];

// The painter of a display kind's contents (plots, meters, ...): the face
// is painted, then this is called with the drawing rectangle. Kinds without
// one show only their frame and background.
using DisplayPainter = void (*)(tn::ui::DrawContext *dc, Node *node, const RECT *rect, int selected);
void setDisplayPainter(int kind, DisplayPainter painter);
DisplayPainter getDisplayPainter(int kind);

// ---- Blocks ---------------------------------------------------------------------------

// Paints the block into dc (a block window's paint context, or a printer's
// while outputToPrinter is set).
void paintNode(tn::ui::DrawContext *dc, Node *node);
// Fills rect with the canvas background, or a label block's own colour.
void fillBlockBackground(tn::ui::DrawContext *dc, Node *node, const RECT *rect);
void fillRectColor(tn::ui::DrawContext *dc, const RECT *rect, uint32_t colour);
void drawRectOutline(tn::ui::DrawContext *dc, int left, int top, int right, int bottom);
void drawDiamond(tn::ui::DrawContext *dc, const RECT *rect);
void drawEllipseInRect(tn::ui::DrawContext *dc, const RECT *rect);
// Draws length characters at (x, y) (flag 0x20: measures only); the width.
int drawTextRun(tn::ui::DrawContext *dc, int x, int y, const char *text, int length, unsigned flags);
// The block's face text centred in rect (font null: the selected one).
void drawNodeCenteredText(tn::ui::DrawContext *dc, Node *node, const RECT *rect, TnGdiObject font);
// A coefficient list drawn as a polynomial in s (z when discrete); the width.
int drawPolynomialText(tn::ui::DrawContext *dc, int x, int y, const char *text, int discrete, unsigned flags);
// The pieces drawPolynomialText draws: text runs and superscript powers.
struct PolynomialPiece {
    std::string text;
    bool superscript;
};
std::vector<PolynomialPiece> polynomialPieces(const char *text, int discrete);
// The pieces as one line, powers after '^' ("s^2+1").
std::string polynomialText(const char *text, int discrete);
void drawTransferFunction(tn::ui::DrawContext *dc, Node *node);
void drawSummingJunction(tn::ui::DrawContext *dc, const RECT *rect, Node *node);
void paintLightBlock(tn::ui::DrawContext *dc, Node *node, const RECT *rect);
// The line of a lineDraw block in not-XOR mode (dc null: the canvas's).
void drawLineBlock(tn::ui::DrawContext *dc, Node *node);
void drawMapCurve(tn::ui::DrawContext *dc, const RECT *rect, const double *xs, const double *ys, int count);
// The packed bitmap of the block's current image slot, or null.
void *getNodeImage(Node *node);
// A packed bitmap as an image (null image when it cannot be read).
QImage packedBitmapImage(const void *packed);
// Deletes the brushes and pens the painters made.
void deletePaintObjects();

// ---- Labels ---------------------------------------------------------------------------

// The label under the block (a static 64-character buffer); "" for none.
const char *blockLabelText(Node *node, int withKeyword);
// "XO=%d", "XO=%d,%d" or "CXO=%d" into buffer (room for 32); 1 when written.
int formatExecOrderLabel(Node *node, char *buffer);
// The label's rectangle on the canvas: at the block's left and bottom edge.
void getNodeLabelRect(tn::ui::DrawContext *dc, Node *node, const char *text, RECT *out);
// Draws (erase 0) or erases the label under a block. A null dc means the
// canvas: the label's area is repainted there.
void drawNodeLabel(tn::ui::DrawContext *dc, Node *node, int erase, int fill);
void paintNodeLabel(Node *node, tn::ui::DrawContext *dc);
void eraseNodeLabel(Node *node, int fill);
void saveNodeLabelRect(Node *node);
void eraseSavedNodeLabel();
void drawNodeWiresAndLabel(Node *node);
// Canvas painter: the labels of the blocks shown, inside area.
void paintCanvasLabels(tn::ui::DrawContext *dc, const QRect &area);
