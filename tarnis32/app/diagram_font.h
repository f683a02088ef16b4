// The one diagram font: its description and height, the fonts made from it
// for screen, printer and metafile, and the text helpers of the painters.
#pragma once

#include "platform/ui/draw_context.h"
#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <QFont>

// LOGFONT codes the descriptions use.
enum : uint8_t {
    ANSI_CHARSET = 0,
    SHIFTJIS_CHARSET = 128,
    OEM_CHARSET = 255,
    OUT_STRING_PRECIS = 1,
    CLIP_STROKE_PRECIS = 2,
    DRAFT_QUALITY = 1,
    VARIABLE_PITCH = 2,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
};
// Flags of the text helpers.
enum : unsigned {
    TEXT_CENTRE = 0x01,       // drawTextWithSuperscript: centre on x
    TEXT_RIGHT = 0x02,        // drawTextWithSuperscript: right end at x
    TEXT_MEASURE_ONLY = 0x20, // measure, draw nothing
};
// makeTextFont flag: text reading upwards.
enum : unsigned { FONT_ROTATED = 0x01 };

// ---- The description and its Qt font -------------------------------------------

// The Qt font a description stands for on a device: the face through its
// installed substitute, the height in device pixels (negative: character
// height, positive: cell height), weight, italic, underline, strike-out.
QFont qtFontFromLogFont(const LOGFONT &font);
// The installed face drawn for a face name ("Times New Roman" -> "Liberation
// Serif", ...); other names are passed on as they are.
const char *substituteFace(const char *face);

LOGFONT *getDefaultLogFont();
void setDefaultLogFont(const LOGFONT *font);
const char *getDefaultFontFace();
const LOGFONT *getInitialLogFont();
const LOGFONT *getSystemLogFont();
int getFontHeight();
void setFontHeight(int points);
// Sets the description's height to points in device units.
void setLogFontHeightPoints(int32_t *height, int points);
void copyLogFont(LOGFONT *destination, const LOGFONT *source);
// Compares what changes the look; escapement, orientation, character set,
// precisions and quality are not compared.
bool equalLogFont(const LOGFONT *a, const LOGFONT *b);

// ---- Units ------------------------------------------------------------------------

// |points| at the DC's vertical dots per inch (100 without a DC), sign kept.
int pointsToPixels(tn::ui::DrawContext *dc, int points);
// The same for the device being drawn: the print context while printing,
// else the canvas's.
int pointsToDeviceUnits(int points);
int deviceUnitsToPoints(int units);
// The context pointsToDeviceUnits measures while printing (null: none).
void setPrintDrawContext(tn::ui::DrawContext *dc);
tn::ui::DrawContext *getPrintDrawContext();

// ---- Making fonts -------------------------------------------------------------------

// 1 when the face's first byte is 0x80 or above (an '@' before it is skipped).
int isFarEastFace(const char *face);
// Sets escapement and orientation; a far-east face reading upwards is named
// with a leading '@' and gets SHIFTJIS_CHARSET. Returns the far-east flag.
int applyEscapement(LOGFONT *font, int escapement);
// A font object for the description; remembers the description.
TnGdiObject makeFontFromLogFont(const LOGFONT &font);
// The description a font object of ours was made from, or null.
const LOGFONT *getFontObjectLogFont(TnGdiObject font);
// Deletes a font object of ours.
void deleteFontObject(TnGdiObject font);
TnGdiObject createDiagramFont(int points, int escapement);
TnGdiObject createStrokeFont(int points, int weight, int escapement);
// Makes the text font and selects it into dc; the previous font in *previous.
TnGdiObject makeTextFont(tn::ui::DrawContext *dc, int points, unsigned flags, TnGdiObject *previous);
// "Small Fonts" for 1 to 7 points on the screen, else "Arial"; cached.
TnGdiObject getSmallFont(tn::ui::DrawContext *dc, int points);
int selectSmallFont(tn::ui::DrawContext *dc, int points, TnGdiObject *previous);

// ---- The text font of the canvas ------------------------------------------------------

// The text font for dc, made for the current height (cached).
TnGdiObject getBlockFont(tn::ui::DrawContext *dc);
// Makes the text font of that height for dc; for the screen, with relayout,
// blocks follow a changed grid.
TnGdiObject setCanvasFont(tn::ui::DrawContext *dc, int points, int relayout);
TnGdiObject makeCanvasFont(tn::ui::DrawContext *dc, int points);
// Selects getBlockFont(dc) into dc.
void selectTextFont(tn::ui::DrawContext *dc);
void selectCanvasFont(tn::ui::DrawContext *dc);
TnGdiObject selectPrintTextFont(tn::ui::DrawContext *dc);
// The character cell of the diagram font on the canvas: the width, the
// line height in *lineHeight. Needs no canvas metrics.
int diagramFontCell(int *lineHeight);
// Deletes every cached font.
void deleteCachedFonts();
void deleteFontHelperObject();

// A block moved (and, for kinds with their own size, sized) from the grid
// the screen font was made for before to the current one.
void rescaleBlockToGrid(Node *node);
// The grid steps the screen font was made for before the last change.
void getOldGridSteps(int *x, int *y);
// One zoom step of the view.
void changeFontSize(int up);
void setFontHeightAndRelayout(int points);
// The "font" and "fontSize" keys of the ini file, then the canvas font.
void readFontPreferences();
// The "&Fonts..." command: 0 when cancelled.
int chooseDiagramFont();

void enlargeFontForPlot(tn::ui::DrawContext *dc, Node *plot);
void restoreFontAfterPlot(tn::ui::DrawContext *dc);

// ---- Text helpers ---------------------------------------------------------------------------

// Width of text in pixels in the font selected into dc.
int getTextWidth(tn::ui::DrawContext *dc, const char *text);
int drawSmallText(tn::ui::DrawContext *dc, const char *text, int x, int y, unsigned flags);
int drawScaledText(tn::ui::DrawContext *dc, const char *text, int x, int y, unsigned flags, double scale);
// Returns the right end of the superscript.
int drawTextWithSuperscript(tn::ui::DrawContext *dc, int x, int y, const char *text, const char *superscript,
                            unsigned flags);
// Text reading upwards from (x, y); centred on y with centre.
void drawTextAt(tn::ui::DrawContext *dc, int x, int y, const char *text, int centre);
// Text laid out in rect by DT_ flags; the height of the text.
int drawTextBox(tn::ui::DrawContext *dc, const char *text, int length, RECT *rect, unsigned format);
// The line layout drawTextBox uses where the device cannot lay text out.
int layoutTextBox(tn::ui::DrawContext *dc, const char *text, int length, RECT *rect, unsigned format);
