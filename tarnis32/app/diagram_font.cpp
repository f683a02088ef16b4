/*
 * Keeps the diagram's text font, one LOGFONT and a size in points, and turns it into font objects
 * for the screen, printers and metafiles. A size goes from points to device pixels, then into a
 * copy of the description, then through qtFontFromLogFont into an object whose description is
 * remembered by its handle. Screen, print, rotated, small and plot fonts are cached. Changing the
 * size drops the caches and calls setCanvasFont, which derives the grid from the new font and then
 * lays out the blocks again. The drawing helpers select a font, draw or measure, and select the
 * former font again before a temporary one is deleted.
 */
#include "tarnis32/app/diagram_font.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QFontDialog>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

using tn::ui::DeviceKind;
using tn::ui::DrawContext;

namespace {

// The structure starts zeroed and at most size - 1 bytes of the name are copied, so the name
// always ends in a zero.
LOGFONT makeDescription(const char *face, int height, uint8_t charSet, uint8_t pitchAndFamily) {
    LOGFONT f{};
    f.lfHeight = height;
    f.lfWeight = 400;
    f.lfCharSet = charSet;
    f.lfOutPrecision = OUT_STRING_PRECIS;
    f.lfClipPrecision = CLIP_STROKE_PRECIS;
    f.lfQuality = DRAFT_QUALITY;
    f.lfPitchAndFamily = pitchAndFamily;
    std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
    return f;
}

// Must stand before currentFont, which copies it at start-up: initialisers in one file run from
// top to bottom.
const LOGFONT kInitialFont = makeDescription("Times New Roman", 13, ANSI_CHARSET, VARIABLE_PITCH | FF_ROMAN);
const LOGFONT kSystemFont = makeDescription("System", 14, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS);

LOGFONT currentFont = kInitialFont;
LOGFONT *defaultLogFont = &currentFont;
// In points. The sign is carried through to lfHeight, where a negative value is the character
// height and a positive one the whole cell.
int fontSize = -10;
int previousFontSize = -10;
int pendingZoom = 0;
DrawContext *printDC = nullptr;

// A font made for one height, with the pixel height it has on its device.
struct CachedFont {
    TnGdiObject font = nullptr;
    int points = 0;
    int pixelHeight = 0;
    QPaintDevice *device = nullptr;
};
CachedFont screenText, printerText, lastPrintFont, rotatedText, smallText, plotFont, helperObject;
// Grid steps before the last screen font change; rescaleBlockToGrid divides by them to find the
// cell a block stood in.
int oldGridX = 0, oldGridY = 0;
int savedPlotHeight = 0;
bool plotHeightSaved = false;

// Descriptions of the font objects made here, by handle.
std::unordered_map<TnGdiObject, LOGFONT> &descriptions() {
    // Made on first use and never destroyed, so it does not depend on the order in which statics
    // are set up or taken down.
    static auto *map = new std::unordered_map<TnGdiObject, LOGFONT>;
    return *map;
}

void dropCached(CachedFont &cache) {
    deleteFontObject(cache.font);
    cache = CachedFont{};
}

// Multiplies in 64 bits and rounds to nearest for values that are not negative, which is why
// callers pass magnitudes: 10 * 100 / 72 gives (1000 + 36) / 72 = 14. A zero divisor gives 0.
int mulDiv(int a, int b, int c) { return c ? int((int64_t(a) * b + c / 2) / c) : 0; }

DrawContext *drawingDC() { return canvasState().canvasDC; }

int dpiOf(DrawContext *dc) { return dc ? dc->logPixelsY() : 100; }

// A metafile counts as printing too, since any context that is not a screen does.
bool isPrinting(DrawContext *dc) { return outputToPrinter || (dc && dc->deviceKind() != DeviceKind::Screen); }

bool isMetafile(DrawContext *dc) { return dc && dc->deviceKind() == DeviceKind::Metafile; }

// Faces of the original's raster fonts, which could not be turned.
bool isRasterFace(const char *face) {
    static const char *const faces[] = {"System", "Small Fonts", "Terminal", "Fixedsys", "MS Sans Serif", "MS Serif",
                                        "Courier"};
    for (const char *f : faces)
        if (strcasecmp(f, face) == 0) return true;
    return false;
}

// Works on a copy, so neither the height nor the angle gets into the default description. The
// height is in device pixels already.
TnGdiObject diagramFontFor(int deviceUnits, int escapement) {
    LOGFONT f = *defaultLogFont;
    f.lfHeight = deviceUnits;
    applyEscapement(&f, escapement);
    return makeFontFromLogFont(f);
}

TnGdiObject strokeFontFor(int deviceUnits, int weight, int escapement) {
    LOGFONT f = makeDescription("Modern", deviceUnits, OEM_CHARSET, FF_MODERN);
    // The width is about two fifths of the height: 20 gives 41 / 5 = 8.
    f.lfWidth = (2 * deviceUnits + 1) / 5;
    f.lfWeight = weight;
    f.lfEscapement = f.lfOrientation = escapement;
    return makeFontFromLogFont(f);
}

void relayoutToGrid(int oldX, int oldY) {
    const CanvasMetrics &m = canvasMetrics();
    // canvasMetrics already holds the new steps here. When they equal the old ones nothing is
    // moved or repainted.
    if (oldX == m.gridStepX && oldY == m.gridStepY) return;
    List *group = getCurrentGroup();
    if (!group) return;
    for (uint32_t i = 0; i < group->count; ++i) {
        Node *node = static_cast<Node *>(group->items[i]);
        if (!node) continue;
        // With snapping on, a block keeps its grid cell and so moves along with the grid;
        // otherwise it keeps its place and only its size is worked out again.
        if (canvasState().snapToGrid)
            rescaleBlockToGrid(node);
        else
            updateNodeSize(node);
    }
    appServices().invalidateCanvas();
}

} // namespace

// ---- The description and its Qt font ------------------------------------------------

const char *substituteFace(const char *face) {
    struct Substitute {
        const char *windowsFace;
        const char *installed;
    };
    static const Substitute table[] = {
        {"Times New Roman", "Liberation Serif"}, {"Times", "Liberation Serif"},
        {"Arial", "Liberation Sans"},            {"Helvetica", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans"},    {"Courier New", "Liberation Mono"},
        {"Small Fonts", "DejaVu Sans"},          {"System", "DejaVu Sans"},
        {"Modern", "DejaVu Sans Mono"},
    };
    if (!face) return "Liberation Serif";
    if (face[0] == '@') ++face; // the upright form of a far-east face
    for (const Substitute &s : table)
        if (strcasecmp(s.windowsFace, face) == 0) return s.installed;
    // An unlisted face comes back as a pointer into the caller's string, so that string must
    // outlive the result.
    return face;
}

QFont qtFontFromLogFont(const LOGFONT &lf) {
    // One byte longer than the name field and zeroed, so a name that fills the whole field still
    // ends.
    char face[sizeof lf.lfFaceName + 1] = {};
    std::memcpy(face, lf.lfFaceName, sizeof lf.lfFaceName);
    QFont font(QString::fromLatin1(substituteFace(face)));
    // The high four bits hold the font family, the low ones the pitch.
    switch (lf.lfPitchAndFamily & 0xF0) {
    case FF_ROMAN: font.setStyleHint(QFont::Serif); break;
    case FF_SWISS: font.setStyleHint(QFont::SansSerif); break;
    case FF_MODERN: font.setStyleHint(QFont::Monospace); break;
    default: break;
    }
    int height = lf.lfHeight;
    if (height < 0) {
        font.setPixelSize(-height);
    } else if (height > 0) {
        // A positive height is the whole cell; the character height is less.
        font.setPixelSize(height);
        int cell = QFontMetrics(font).height();
        // Scales the size down by the ratio of wanted to actual cell: for height 20 and a cell of
        // 25 it becomes 20 * 20 / 25 = 16.
        if (cell > height) font.setPixelSize(std::max(1, mulDiv(height, height, cell)));
    } else {
        font.setPixelSize(13);
    }
    // Weight 0 means no preference and leaves Qt's default.
    if (lf.lfWeight > 0) font.setWeight(QFont::Weight(std::clamp(int(lf.lfWeight), 100, 900)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

LOGFONT *getDefaultLogFont() { return defaultLogFont; }
// Copies into the existing structure, so pointers from getDefaultLogFont stay valid. Fonts already
// cached are not remade: getBlockFont compares only sizes, so a new face shows once the caches are
// dropped, as setFontHeightAndRelayout does.
void setDefaultLogFont(const LOGFONT *font) {
    if (font) copyLogFont(defaultLogFont, font);
}
const char *getDefaultFontFace() { return defaultLogFont->lfFaceName; }
const LOGFONT *getInitialLogFont() { return &kInitialFont; }
const LOGFONT *getSystemLogFont() { return &kSystemFont; }
int getFontHeight() { return fontSize; }
// Sets the number only. getBlockFont notices on its next call that the cached font no longer fits
// and makes another.
void setFontHeight(int points) { fontSize = points; }

void setLogFontHeightPoints(int32_t *height, int points) {
    if (height) *height = pointsToDeviceUnits(points);
}

void copyLogFont(LOGFONT *destination, const LOGFONT *source) {
    if (!destination || !source || destination == source) return;
    *destination = *source;
    destination->lfFaceName[sizeof destination->lfFaceName - 1] = 0;
}

// Character set, angle, precision and quality are left out of the comparison. Two null pointers
// are equal.
bool equalLogFont(const LOGFONT *a, const LOGFONT *b) {
    if (!a || !b) return a == b;
    return a->lfHeight == b->lfHeight && a->lfWidth == b->lfWidth && a->lfWeight == b->lfWeight &&
           a->lfItalic == b->lfItalic && a->lfUnderline == b->lfUnderline && a->lfStrikeOut == b->lfStrikeOut &&
           a->lfPitchAndFamily == b->lfPitchAndFamily &&
           std::strncmp(a->lfFaceName, b->lfFaceName, sizeof a->lfFaceName) == 0;
}

// ---- Units ------------------------------------------------------------------------------

int pointsToPixels(DrawContext *dc, int points) {
    // Rounds the magnitude and then restores the sign, so 10 and -10 points at 96 dpi become 13
    // and -13 pixels.
    int pixels = mulDiv(std::abs(points), dpiOf(dc), 72);
    return points < 0 ? -pixels : pixels;
}

int pointsToDeviceUnits(int points) {
    // The print context counts only while output goes to the printer; otherwise the canvas
    // decides, and before there is a canvas a context without a device does.
    DrawContext *dc = outputToPrinter && printDC ? printDC : drawingDC();
    DrawContext screen(nullptr);
    return pointsToPixels(dc ? dc : &screen, points);
}

int deviceUnitsToPoints(int units) {
    DrawContext *dc = outputToPrinter && printDC ? printDC : drawingDC();
    DrawContext screen(nullptr);
    int dpi = (dc ? dc : &screen)->logPixelsY();
    // The reverse of pointsToPixels: 13 pixels at 96 dpi give (936 + 48) / 96 = 10 points again.
    int points = mulDiv(std::abs(units), 72, dpi);
    return units < 0 ? -points : points;
}

// Only the pointer is kept, so it has to be replaced before the context is destroyed.
void setPrintDrawContext(DrawContext *dc) { printDC = dc; }
DrawContext *getPrintDrawContext() { return printDC; }

// ---- Making fonts ---------------------------------------------------------------------------

int isFarEastFace(const char *face) {
    if (!face) return 0;
    if (face[0] == '@') ++face;
    // Tells by the first byte after a possible '@': outside ASCII, the name is taken as a far-east
    // one.
    return static_cast<unsigned char>(face[0]) >= 0x80 ? 1 : 0;
}

// The angle is in tenths of a degree, so 900 is a quarter turn. A far-east face also changes its
// name: '@' in front selects the form for vertical text, and going back to angle 0 takes it away.
int applyEscapement(LOGFONT *font, int escapement) {
    if (!font) return 0;
    int farEast = isFarEastFace(font->lfFaceName);
    if (farEast) {
        char *face = font->lfFaceName;
        size_t size = sizeof font->lfFaceName;
        // The test for '@' keeps a second call from adding another one.
        if (escapement == 900 && face[0] != '@') {
            // Moves two bytes fewer than the field holds, leaving room for the '@' in front and
            // the closing zero at the end.
            std::memmove(face + 1, face, size - 2);
            face[0] = '@';
            face[size - 1] = 0;
        } else if (escapement == 0 && face[0] == '@') {
            std::memmove(face, face + 1, size - 1);
        }
        font->lfCharSet = SHIFTJIS_CHARSET;
    }
    font->lfEscapement = font->lfOrientation = escapement;
    return farEast;
}

TnGdiObject makeFontFromLogFont(const LOGFONT &font) {
    // The angle is passed separately because a QFont does not hold one.
    TnGdiObject object = tn::ui::createFontObject(qtFontFromLogFont(font), font.lfEscapement);
    descriptions()[object] = font;
    return object;
}

const LOGFONT *getFontObjectLogFont(TnGdiObject font) {
    if (tn::ui::getGdiObjectKind(font) != tn::ui::GDI_FONT) return nullptr;
    auto it = descriptions().find(font);
    // Null for a font that was not made here. The pointer stays valid until deleteFontObject
    // removes that entry.
    return it == descriptions().end() ? nullptr : &it->second;
}

void deleteFontObject(TnGdiObject font) {
    if (!font) return;
    // The entry goes along with the font; otherwise a later object with the same handle would be
    // given the old description.
    descriptions().erase(font);
    tn::ui::deleteGdiObject(font);
}

TnGdiObject createDiagramFont(int points, int escapement) {
    return diagramFontFor(pointsToDeviceUnits(points), escapement);
}

TnGdiObject createStrokeFont(int points, int weight, int escapement) {
    return strokeFontFor(pointsToDeviceUnits(points), weight, escapement);
}

// Returns the font already selected into dc. The caller owns it and must select the previous one
// back before deleting it. Rotated text in a metafile, or in a raster face that cannot be turned,
// gets the stroke font instead.
TnGdiObject makeTextFont(DrawContext *dc, int points, unsigned flags, TnGdiObject *previous) {
    if (!dc) return nullptr;
    bool rotated = flags & FONT_ROTATED;
    int units = pointsToPixels(dc, points);
    TnGdiObject font;
    if (rotated && isMetafile(dc)) {
        font = strokeFontFor(units, 400, 900);
    } else {
        font = diagramFontFor(units, rotated ? 900 : 0);
        if (rotated && isRasterFace(defaultLogFont->lfFaceName)) {
            deleteFontObject(font);
            font = strokeFontFor(units, isPrinting(dc) ? 700 : 400, 900);
        }
    }
    TnGdiObject old = dc->selectObject(font);
    if (previous) *previous = old;
    return font;
}

// Makes a new font on each call and drops the one before. The result belongs to the cache, so a
// caller must not delete it or keep it past the next call.
TnGdiObject getSmallFont(DrawContext *dc, int points) {
    bool screen = !isPrinting(dc);
    int magnitude = std::abs(points);
    // The size may be negative, so its magnitude decides: 1 to 7 points on a screen take the small
    // face, all else Arial.
    const char *face = screen && magnitude >= 1 && magnitude <= 7 ? "Small Fonts" : "Arial";
    LOGFONT f = makeDescription(face, pointsToPixels(dc, points), ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS);
    TnGdiObject font = makeFontFromLogFont(f);
    if (!font && std::strcmp(face, "Arial") != 0) {
        std::strcpy(f.lfFaceName, "Arial");
        font = makeFontFromLogFont(f);
    }
    dropCached(smallText);
    smallText.font = font;
    smallText.points = points;
    smallText.device = dc ? dc->device() : nullptr;
    return font;
}

int selectSmallFont(DrawContext *dc, int points, TnGdiObject *previous) {
    if (!dc) return 0;
    TnGdiObject font = smallText.font;
    // The cached font serves only for the same size on the same device.
    if (!font || smallText.points != points || smallText.device != dc->device()) font = getSmallFont(dc, points);
    if (!font) return 0;
    TnGdiObject old = dc->selectObject(font);
    if (previous) *previous = old;
    return 1;
}

// ---- The text font of the canvas ------------------------------------------------------------

TnGdiObject getBlockFont(DrawContext *dc) {
    DrawContext screen(nullptr);
    DrawContext *measure = dc ? dc : &screen;
    bool printer = isPrinting(measure);
    CachedFont &cache = printer ? printerText : screenText;
    // Fonts are made in device pixels: one made for another resolution is made again.
    if (cache.font && cache.points == fontSize && cache.pixelHeight == pointsToPixels(measure, fontSize))
        return cache.font;
    // On a screen this also derives the grid again and may move blocks, so asking for the font can
    // change the layout. Printing never lays out again.
    return setCanvasFont(dc, fontSize, printer ? 0 : 1);
}

// Makes the font, stores it in the cache for its kind of device and derives the metrics from it.
// For print output it stops there; for the screen it also remembers the old grid steps and, if
// asked, lays out the blocks.
TnGdiObject setCanvasFont(DrawContext *dc, int points, int relayout) {
    DrawContext screen(nullptr);
    DrawContext *target = dc ? dc : (drawingDC() ? drawingDC() : &screen);
    TnGdiObject font = diagramFontFor(pointsToPixels(target, points), 0);
    if (!font) return nullptr;
    if (isPrinting(target)) {
        dropCached(printerText);
        printerText = {font, points, pointsToPixels(target, points), target->device()};
        target->selectObject(font);
        computeCanvasMetrics(target);
        return font;
    }
    const CanvasMetrics &m = canvasMetrics();
    // Read before initDisplayMetrics, because m refers to the live metrics and would show the new
    // steps afterwards. At least 1, since they are used as divisors.
    int oldX = m.gridStepX > 0 ? m.gridStepX : 1;
    int oldY = m.gridStepY > 0 ? m.gridStepY : 1;
    // The canvas context may hold the old font: select the new one first.
    if (drawingDC() && drawingDC() != target) drawingDC()->selectObject(font);
    target->selectObject(font);
    dropCached(screenText);
    screenText = {font, points, pointsToPixels(target, points), target->device()};
    initDisplayMetrics(target, nullptr);
    // Stored before the relayout, which reads them in rescaleBlockToGrid.
    oldGridX = oldX;
    oldGridY = oldY;
    if (relayout) relayoutToGrid(oldX, oldY);
    return font;
}

TnGdiObject makeCanvasFont(DrawContext *dc, int points) { return setCanvasFont(dc, points, 0); }

void selectTextFont(DrawContext *dc) {
    if (!dc) return;
    if (TnGdiObject font = getBlockFont(dc)) dc->selectObject(font);
}

void selectCanvasFont(DrawContext *dc) {
    // Takes the screen font as it is, whatever its size, and never makes one; selectTextFont is
    // the call that does.
    if (dc && screenText.font) dc->selectObject(screenText.font);
}

// Returns the object that was selected before, not the new font. The new one stays in
// lastPrintFont until the next call.
TnGdiObject selectPrintTextFont(DrawContext *dc) {
    if (!dc) return nullptr;
    if (isMetafile(dc) && printerText.font) return dc->selectObject(printerText.font);
    dropCached(lastPrintFont);
    lastPrintFont.font = diagramFontFor(pointsToPixels(dc, fontSize), 0);
    lastPrintFont.points = fontSize;
    return dc->selectObject(lastPrintFont.font);
}

void deleteCachedFonts() {
    // A context must not keep a font that is gone.
    if (DrawContext *dc = drawingDC())
        if (TnGdiObject selected = dc->selectedFont())
            if (descriptions().count(selected)) dc->selectFont(dc->font());
    for (CachedFont *cache : {&screenText, &printerText, &lastPrintFont, &rotatedText, &smallText, &plotFont})
        dropCached(*cache);
}

void deleteFontHelperObject() { dropCached(helperObject); }

int diagramFontCell(int *lineHeight) {
    // Measured without the canvas metrics: they are derived from this.
    static int cachedPoints = 0, cachedDpi = 0, cachedWidth = 0, cachedHeight = 0;
    static LOGFONT cachedFont{};
    DrawContext screen(nullptr);
    DrawContext *dc = drawingDC() ? drawingDC() : &screen;
    int dpi = dc->logPixelsY();
    // Measures again only when the size, the resolution or the description has changed; a width of
    // 0 means nothing was measured yet.
    if (!cachedWidth || cachedPoints != fontSize || cachedDpi != dpi || !equalLogFont(&cachedFont, defaultLogFont)) {
        // A context of its own on the same device, so that the font selected into the canvas is
        // left alone.
        DrawContext measure(dc->device());
        TnGdiObject font = diagramFontFor(pointsToPixels(dc, fontSize), 0);
        measure.selectObject(font);
        int testing = 0;
        measure.textExtent("testing", 7, &testing, nullptr);
        CharCell cell = canvasCharCell(measure.textMetrics(), testing);
        deleteFontObject(font);
        cachedPoints = fontSize;
        cachedDpi = dpi;
        cachedFont = *defaultLogFont;
        cachedWidth = cell.charWidth;
        cachedHeight = cell.lineHeight;
    }
    if (lineHeight) *lineHeight = cachedHeight;
    return cachedWidth;
}

// ---- Relayout and zoom ------------------------------------------------------------------------

void getOldGridSteps(int *x, int *y) {
    if (x) *x = oldGridX;
    if (y) *y = oldGridY;
}

// Moves a block to the same grid cell under the new steps. Blocks with a size of their own keep
// their width and height in cells; the others are sized anew from the font.
void rescaleBlockToGrid(Node *node) {
    if (!node) return;
    const CanvasMetrics &m = canvasMetrics();
    int ox = oldGridX > 0 ? oldGridX : 1, oy = oldGridY > 0 ? oldGridY : 1;
    // Divides first, so a remainder inside the cell is dropped: left 47 with the step going from
    // 10 to 12 gives 4 cells, then 48.
    int x = node->rect.left / ox * m.gridStepX;
    int y = node->rect.top / oy * m.gridStepY;
    auto *plugin = node->kind == KIND_USER_DLL ? static_cast<PluginBlockRecord *>(node->typeRecord) : nullptr;
    bool ownSize = false;
    switch (node->kind) {
    case 1: case 3: case 4: case 106: case 108: case 111: case 123: case 129: case 136: ownSize = true; break;
    default: ownSize = plugin && plugin->windowFunction; break;
    }
    if (ownSize) {
        int w = (node->rect.right - node->rect.left) / ox * m.gridStepX;
        int h = (node->rect.bottom - node->rect.top) / oy * m.gridStepY;
        // A side shorter than one old cell comes out as 0, so it is held to at least 1.
        setNodeRect(node, x, y, std::max(w, 1), std::max(h, 1));
        appServices().placeNodeWarts(node);
    } else {
        updateNodeSize(node);
        setNodeRect(node, x, y, 0, 0);
    }
    if (plugin && plugin->windowFunction) {
        // Width in the low 16 bits, line height in the next 16: 7 and 16 pack to 16 * 65536 + 7.
        intptr_t cell = (m.charWidth & 0xFFFF) | (intptr_t(m.lineHeight & 0xFFFF) << 16);
        plugin->windowFunction(plugin->window, 8, cell, 0);
    }
}

void changeFontSize(int up) {
    int h = fontSize;
    // The step has the sign of the size, so adding it enlarges whether the size is negative or
    // positive. It is 1 up to 10 points and 2 beyond: -10 grows to -11, -12 to -14.
    int step = h < -10 ? -2 : h < 0 ? -1 : h < 10 ? 1 : 2;
    int change;
    if (up) {
        change = pendingZoom + step;
    } else {
        change = pendingZoom - step;
        // Refuses to go down to 2 points or less: from -3 the next step would give -2, so it beeps
        // and the size stays.
        if (std::abs(h + change) <= 2) {
            appServices().messageBeep();
            change = pendingZoom;
        }
    }
    pendingZoom = 0;
    previousFontSize = fontSize;
    fontSize = h + change;
    // The cached fonts go before the new one is made, and setCanvasFont then lays out the blocks
    // for the new grid.
    deleteCachedFonts();
    setCanvasFont(drawingDC(), fontSize, 1);
}

void setFontHeightAndRelayout(int points) {
    pendingZoom = 0;
    previousFontSize = fontSize;
    fontSize = points;
    deleteCachedFonts();
    setCanvasFont(drawingDC(), fontSize, 1);
}

void readFontPreferences() {
    IniProfile &ini = programProfile();
    std::string face = ini.getString("Tarnis", "font");
    if (!face.empty()) {
        if (strcasecmp(face.c_str(), "System") == 0) {
            *defaultLogFont = kSystemFont;
        } else {
            std::memset(defaultLogFont->lfFaceName, 0, sizeof defaultLogFont->lfFaceName);
            std::strncpy(defaultLogFont->lfFaceName, face.c_str(), 31);
        }
    }
    fontSize = ini.getInt("Tarnis", "fontSize", fontSize);
    if (fontSize == 0) fontSize = -10; // a zero height would make no font
    setCanvasFont(drawingDC(), fontSize, 1);
}

int chooseDiagramFont() {
    LOGFONT start = *defaultLogFont;
    QFont initial = qtFontFromLogFont(start);
    // The dialog works in points, so the pixel size from the description is replaced by the
    // magnitude of the current size, held between 2 and 60.
    initial.setPointSize(std::clamp(std::abs(fontSize), 2, 60));
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, initial, canvasState().mainFrameWindow, "Font");
    if (!ok) return 0;
    deleteCachedFonts();
    std::memset(defaultLogFont->lfFaceName, 0, sizeof defaultLogFont->lfFaceName);
    std::strncpy(defaultLogFont->lfFaceName, chosen.family().toLatin1().constData(), 31);
    defaultLogFont->lfWeight = chosen.weight();
    defaultLogFont->lfItalic = chosen.italic();
    defaultLogFont->lfUnderline = chosen.underline();
    defaultLogFont->lfStrikeOut = chosen.strikeOut();
    // Qt reports -1 for a font whose size was set in pixels; 10 is used then.
    int points = std::clamp(chosen.pointSize() > 0 ? chosen.pointSize() : 10, 2, 60);
    // Comes before the size is written to the profile below, because this call sets fontSize. The
    // size is stored negative, as a character height.
    setFontHeightAndRelayout(-points);
    // The 3D blocks reset their devices; a plot's texts take the new font.
    constexpr int kKindPlot3D = 106, kKindAnimation3D = 129;
    if (List *group = getCurrentGroup(); group && blockWindowHooks().reset3DView)
        for (uint32_t i = 0; i < group->count; ++i)
            if (auto *node = static_cast<Node *>(group->items[i]);
                node && (node->kind == kKindPlot3D || node->kind == kKindAnimation3D))
                blockWindowHooks().reset3DView(node);
    appServices().invalidateCanvas();
    programProfile().writeString("Tarnis", "font", defaultLogFont->lfFaceName);
    programProfile().writeString("Tarnis", "fontSize", std::to_string(fontSize).c_str());
    diagramModified = true;
    return 1;
}

// Raises the text to a minimum of 12 points for a strip plot and 18 otherwise while a plot is
// drawn. restoreFontAfterPlot must follow with the same context; there is one saved size, so such
// pairs must not be nested.
void enlargeFontForPlot(DrawContext *dc, Node *plot) {
    if (!dc || !plot) return;
    auto *record = plot->kind == KIND_PLOT ? static_cast<PlotRecord *>(plot->typeRecord) : nullptr;
    int minimum = record && (record->plotFlags & PLOT_STRIP) ? 12 : 18;
    // Text that is large enough is left alone and nothing is saved, so the restore has no size to
    // put back.
    if (std::abs(fontSize) >= minimum) return;
    savedPlotHeight = fontSize;
    plotHeightSaved = true;
    fontSize = -minimum;
    dropCached(plotFont);
    plotFont.font = diagramFontFor(pointsToPixels(dc, fontSize), 0);
    plotFont.points = fontSize;
    dc->selectObject(plotFont.font);
    computeCanvasMetrics(dc);
}

void restoreFontAfterPlot(DrawContext *dc) {
    if (plotHeightSaved) {
        fontSize = savedPlotHeight;
        plotHeightSaved = false;
    }
    if (!dc) return;
    // The size is put back first because selectTextFont picks its font by it. The plot font is
    // dropped last, since until here it may still be selected into dc.
    selectTextFont(dc);
    computeCanvasMetrics(dc);
    dropCached(plotFont);
}

// ---- Text helpers -----------------------------------------------------------------------------------

int getTextWidth(DrawContext *dc, const char *text) {
    if (!text) return 0;
    // getTextExtent packs the width into the low 16 bits.
    return int(getTextExtent(dc, text, int(std::strlen(text))) & 0xFFFF);
}

int drawSmallText(DrawContext *dc, const char *text, int x, int y, unsigned flags) {
    if (!dc || !text) return 0;
    // Three quarters of the text size, cut towards zero: -10 gives -30 / 4 = -7. On a screen it
    // never gets smaller than -3.
    int height = fontSize * 3 / 4;
    if (!isPrinting(dc) && height > -3 && height <= 0) height = -3;
    TnGdiObject previous = nullptr;
    if (!selectSmallFont(dc, height, &previous)) return 0;
    if (!(flags & TEXT_MEASURE_ONLY)) dc->textOut(x, y + canvasMetrics().lineHeight / 8, text, -1);
    // Measured before the former font returns, so this is the width in the small font. It is also
    // the result when nothing is drawn.
    int width = getTextWidth(dc, text);
    if (previous) dc->selectObject(previous);
    return width;
}

int drawScaledText(DrawContext *dc, const char *text, int x, int y, unsigned flags, double scale) {
    if (!dc || !text) return 0;
    int height = int(fontSize * scale);
    // Negative sizes under 6 points are raised to 6: -10 at scale 0.5 gives -5, which becomes -6.
    if (height >= -5 && height <= -1) height = -6;
    TnGdiObject font = diagramFontFor(pointsToPixels(dc, height), 0);
    if (!font) return 0;
    TnGdiObject previous = dc->selectObject(font);
    if (!(flags & TEXT_MEASURE_ONLY)) dc->textOut(x, y, text, -1);
    int width = getTextWidth(dc, text);
    // With no former object the context's own QFont is selected, so the temporary font is no
    // longer in use when it is deleted.
    if (previous) dc->selectObject(previous); else dc->selectFont(dc->font());
    deleteFontObject(font);
    return width;
}

int drawTextWithSuperscript(DrawContext *dc, int x, int y, const char *text, const char *superscript,
                            unsigned flags) {
    if (!dc) return x;
    if (!text) text = "";
    if (!superscript) superscript = "";
    // Both widths are taken in the text font, before the smaller one exists; half of b stands for
    // the superscript. Centred at x = 100 with a = 40 and b = 12, the text starts at 100 - 46 / 2
    // = 77.
    int a = getTextWidth(dc, text);
    int b = getTextWidth(dc, superscript);
    if (flags & TEXT_CENTRE)
        x -= (a + b / 2) / 2;
    else if (flags & TEXT_RIGHT)
        x -= a + b / 2;
    if (!(flags & TEXT_MEASURE_ONLY)) dc->textOut(x, y, text, -1);
    TnGdiObject font = diagramFontFor(pointsToPixels(dc, fontSize * 3 / 4), 0);
    TnGdiObject previous = dc->selectObject(font);
    if (!(flags & TEXT_MEASURE_ONLY)) dc->textOut(x + a, y - canvasMetrics().lineHeight / 4, superscript, -1);
    int c = getTextWidth(dc, superscript);
    if (previous) dc->selectObject(previous); else dc->selectFont(dc->font());
    deleteFontObject(font);
    // The right end of both texts, using the superscript's width as measured in its own font.
    return x + a + c;
}

// Draws text turned a quarter, running upwards from y. For a printer the font is made and deleted
// within the call; elsewhere it stays cached by size and device.
void drawTextAt(DrawContext *dc, int x, int y, const char *text, int centre) {
    if (!dc || !text) return;
    bool printer = dc->deviceKind() == DeviceKind::Printer || (outputToPrinter && !isMetafile(dc));
    TnGdiObject font;
    TnGdiObject previous;
    if (printer) {
        font = makeTextFont(dc, fontSize, FONT_ROTATED, &previous);
    } else {
        if (!rotatedText.font || rotatedText.points != fontSize || rotatedText.device != dc->device()) {
            dropCached(rotatedText);
            TnGdiObject unused = nullptr;
            // makeTextFont selects what it makes. The caller's font is put back here, so that the
            // selection below returns that one as previous and not the rotated font.
            TnGdiObject keep = dc->selectedFont();
            rotatedText.font = makeTextFont(dc, fontSize, FONT_ROTATED, &unused);
            if (keep) dc->selectObject(keep);
            rotatedText.points = fontSize;
            rotatedText.device = dc->device();
        }
        font = rotatedText.font;
        previous = dc->selectObject(font);
    }
    if (centre) {
        int width = 0, height = 0;
        dc->textExtent(text, int(std::strlen(text)), &width, &height);
        // The text runs upwards, so centring moves its start down by half its length. The larger
        // extent is that length, whether or not the measurement is turned.
        y += std::max(width, height) / 2;
    }
    dc->textOut(x, y, text, -1);
    if (previous) dc->selectObject(previous); else dc->selectFont(dc->font());
    if (printer) deleteFontObject(font);
}

// Splits the text into lines at breaks and at the width limit, then either draws them or, with
// DT_CALCRECT, only sets the rectangle. Returns the total height, or 0 for empty text.
int layoutTextBox(DrawContext *dc, const char *text, int length, RECT *rect, unsigned format) {
    using namespace tn::ui;
    if (!dc || !text || !rect) return 0;
    const int lineHeight = canvasMetrics().lineHeight;
    const int charWidth = canvasMetrics().charWidth;
    if (length == -1) length = int(std::strlen(text));
    if (length <= 0) return 0;
    bool calc = format & DT_CALCRECT;
    bool measure = !isMetafile(dc);
    auto width = [&](int from, int n) { return int(getTextExtent(dc, text + from, n) & 0xFFFF); };
    // One line unless the text breaks or may be wrapped.
    bool oneLine = (format & DT_SINGLELINE) || (!std::memchr(text, '\n', size_t(length)) && !(format & DT_WORDBREAK));
    if (calc && oneLine) {
        rect->right = rect->left + width(0, length);
        rect->bottom = rect->top + lineHeight;
        return lineHeight;
    }
    int limit = calc ? rect->right : rect->right - rect->left;
    // Moves the left edge so that the text ends at the right one. Only drawing gets here, as
    // measuring a single line has returned above.
    if (format & DT_SINGLELINE && format & DT_RIGHT) rect->left += (rect->right - rect->left) - width(0, length);
    int lines = 0, widest = 0, longest = 0;
    for (int pos = 0; pos < length;) {
        int n = 0;
        bool atLimit = false;
        while (pos + n < length && text[pos + n] != '\r' && text[pos + n] != '\n') {
            // A line takes at least four characters however narrow the box is, so each pass moves
            // on and the loop ends. A limit of 0 or less turns wrapping off.
            if (limit > 0 && n + 1 > 4 && width(pos, n + 1) > limit) {
                atLimit = true;
                break;
            }
            ++n;
        }
        int lineLength = n, next = pos + n;
        if (atLimit) {
            // Breaks after the last space, else after the last tab, else right at the limit. If 8
            // characters of "hello world" fit, the space at 5 is found, the line is "hello " and
            // the next one starts at "world".
            int cut = -1;
            for (int i = n - 1; i >= 0 && cut < 0; --i)
                if (text[pos + i] == ' ') cut = i;
            for (int i = n - 1; i >= 0 && cut < 0; --i)
                if (text[pos + i] == '\t') cut = i;
            if (cut >= 0) lineLength = cut + 1;
            next = pos + lineLength;
        } else if (pos + n < length) {
            next = pos + n + 1; // the break is not drawn
            // A carriage return and line feed together are one break.
            if (text[pos + n] == '\r' && next < length && text[next] == '\n') ++next;
        }
        if (!calc) dc->textOut(rect->left, rect->top + lines * lineHeight, text + pos, lineLength);
        if (measure) widest = std::max(widest, width(pos, lineLength));
        longest = std::max(longest, lineLength);
        ++lines;
        pos = next;
    }
    int height = lines * lineHeight;
    if (calc) {
        if (lines > 1) {
            rect->bottom = rect->top + height;
            // Widths are not measured for a metafile; there the longest line's length times the
            // average character width is used instead.
            rect->right = rect->left + (widest > 0 ? widest : longest * charWidth);
        } else {
            rect->bottom = rect->top + lineHeight;
        }
    }
    return height;
}

int drawTextBox(DrawContext *dc, const char *text, int length, RECT *rect, unsigned format) {
    if (!dc || !text || !rect) return 0;
    if (!isMetafile(dc)) {
        int result = dc->drawText(text, length, &rect->left, &rect->top, &rect->right, &rect->bottom, format);
        // A result of 0 means that the context drew nothing, so the text is laid out by hand, as
        // it is for each metafile.
        if (result) return result;
    }
    return layoutTextBox(dc, text, length, rect, format);
}
