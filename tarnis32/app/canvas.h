// The canvas: the client window of the active diagram view, on which block
// and tab windows live. Holds the process-wide canvas state, the window
// classes of block and tab windows, the canvas metrics derived from the
// diagram font, the drawing-object tables, the canvas clip region that keeps
// wires off block windows, the one-second timer and the pump of a run.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <cstdint>

class QWidget;

// ---- Canvas state -------------------------------------------------------------

struct CanvasState {
    TnWindow canvasWindow;        // null when no diagram view exists
    QWidget *mainFrameWindow;     // the current frame window
    void *instance;               // module instance handle
    int32_t width;                // canvas client size in pixels
    int32_t height;
    tn::ui::DrawContext *canvasDC; // the cached canvas device context
    Node *maximizedNode;          // the block whose window fills the canvas
    Node *draggedNode;            // the block whose window the mouse moves
    uint8_t suppressCanvasPaint;  // set only around the canvas's own scrolling
    uint8_t horzScrollBar;        // preference switches, initially off
    uint8_t vertScrollBar;
    uint8_t snapToGrid;           // preference
    uint16_t windowsVersion;      // major x 256 + minor
    uint8_t isVersion30OrLater;
};
CanvasState &canvasState();

// The window class names of tab, self-drawing block and block windows, and
// of the canvas (the view's scrolled widget).
extern const char *const kWartClassName;       // "SimWart"
extern const char *const kNodeCanvasClassName; // "nodeCanvas"
extern const char *const kNodeClassName;       // "SimNode"
extern const char *const kCanvasClassName;     // "TarnisCanvas"

// ---- Start-up and shut-down ----------------------------------------------------

// Registers the window classes, makes the drawing objects and starts the
// one-second timer; the timer id. Called once at application start.
uintptr_t initCanvasClassesAndTimer(void *instance, int skipRegistration, const char *commandLine);
// Registers "SimWart", "nodeCanvas" and "SimNode" in that order, stopping
// at the first failure: 1 on success, 0 otherwise.
int registerCanvasClasses(void *instance);
// Sets AppOptions bits (and the defaults' method for -I<d>) from the
// options of a command line; words that are no options are skipped.
void scanCommandLineOptions(const char *commandLine, int optionsOnly);
// The raw command line start-up kept, or null.
const char *getRawCommandLine();
// Kills the one-second timer when it runs and clears its id.
void killOneSecondTimer();
uintptr_t getOneSecondTimerId();
// Deletes the tab highlight regions and, with a canvas, the clip region.
void deleteCanvasRegions();
// Makes a window the current frame window (read back by getMainWnd).
void setMainFrameWindow(QWidget *window);

// ---- Drawing-object tables -------------------------------------------------------

// Width codes of pens.
enum { GDI_WIDTH_THICK = -1, GDI_WIDTH_THIN = 1, GDI_WIDTH_TWO = -2, GDI_WIDTH_ONE = 0 };
// Colour codes: the diagram colours.
enum {
    GDI_COLOR_BACKGROUND = -2,
    GDI_COLOR_TEXT = -3,
    GDI_COLOR_LOOM_LINKS = -4,
    GDI_COLOR_CONTROL_WIRE = -5,
};

// A row of a drawing-object table; kind 0 ends the table.
struct GdiTableRow {
    TnGdiObject *handle; // the variable the row fills
    int32_t kind;        // 1 pen, 2 brush
    int32_t style;       // pen style, or brush style
    int32_t widthCode;   // pens: width code; brushes: hatch style
    int32_t colour;      // 0xBBGGRR, or a colour code
};

// Creates every handle of a table, deleting one already present first.
void createGdiTable(const GdiTableRow *table);
// Deletes and clears every handle of a table.
void deleteGdiTable(const GdiTableRow *table);
const GdiTableRow *getFixedGdiTable();
const GdiTableRow *getMetricGdiTable();

// The diagram colours the colour codes stand for.
struct CanvasColors {
    uint32_t background;
    uint32_t text;
    uint32_t loomLinks;
    uint32_t controlWire;
};
CanvasColors &canvasColors();

// The pens of the current colour set.
struct CanvasPens {
    TnGdiObject wirePen;       // the pen wires are drawn with now
    TnGdiObject scalarWirePen; // the colour set's wire pen
    TnGdiObject stubPen;
    TnGdiObject rubberBandPen;
    TnGdiObject selectionPen;
    const TnGdiObject *tracePens; // ten pens: red ... black
};
CanvasPens &canvasPens();
// Thick and thin pen widths of the canvas metrics.
int getThickPenWidth();
int getThinPenWidth();

// Re-creates the metric table and selects the colour set again.
void refreshCanvasPens();
// Colour device: thin loom-links wire pen, blue dotted selection pen, the
// coloured trace pens; monochrome: black pens.
void selectDrawingColors();
// A one-pixel alternate-dot pen (plot grids).
TnGdiObject createDottedPen(uint32_t colour, int width);

// ---- Canvas ----------------------------------------------------------------------

// Makes a view window the canvas (nothing when it already is); with a
// device context that becomes the cached canvas context.
void setCanvasWindow(TnWindow window, tn::ui::DrawContext *dc);
TnWindow getCanvasWindow();
QWidget *getCanvasWidget();
// Records the new client size of the canvas.
void resizeCanvas(int width, int height);
// The virtual canvas: 3 screen widths by 4 screen heights.
void getCanvasExtent(int *width, int *height);

// What the screen reports: HORZRES, VERTRES and the canvas metrics.
struct ScreenRecord {
    int32_t horzRes;
    int32_t vertRes;
    int32_t charWidth;
    int32_t lineHeight;
};
// Display metrics of the screen (null dc) or of a device context, then
// the canvas metrics; the screen record is filled for the screen.
void initDisplayMetrics(tn::ui::DrawContext *dc, ScreenRecord *screen);
// Display metrics that drawing paths read.
struct DisplayMetrics {
    int32_t hScrollHeight;
    int32_t vScrollWidth;
    int32_t borderWidth;
    uint8_t colorDevice;
    int32_t aspectX;
    int32_t aspectY;
    int32_t pixelsPer100; // LOGPIXELSX / 100, at least 1
};
DisplayMetrics &displayMetrics();
ScreenRecord &screenRecord();

// The character cell a font gives: the average width (the width of
// "testing" / 7 when it reads 0), at least 1 and even; height plus leading,
// even.
struct CharCell {
    int charWidth;
    int lineHeight;
};
CharCell canvasCharCell(const tn::ui::TextMetrics &metrics, int testingWidth);
// Canvas metrics from the font of the device context, then pens, colours.
void computeCanvasMetrics(tn::ui::DrawContext *dc);
// Width in the low 16 bits, height in the high 16 bits (null dc: the
// cached canvas context).
uint32_t getTextExtent(tn::ui::DrawContext *dc, const char *text, int length);

void getDeviceResolution(int pair[2]);
void setDeviceResolution(const int pair[2]);
int inchesToPixelsX(double inches);
int inchesToPixelsY(double inches);

Node *getMaximizedNode();
void setMaximizedNode(Node *node);
void setDraggedNode(Node *node);
Node *getDraggedNode();

extern "C" {
// Repaints the whole client area of the window now; 0 for a null window.
TNAPI int invalidateWin(TnWindow window);
}

// ---- Clip region ----------------------------------------------------------------

// The variable that holds the canvas clip region (each diagram frame has
// its own); null: no clip is kept.
void setCanvasClipHolder(TnGdiObject *holder);
TnGdiObject *getCanvasClipHolder();
// Combines the block's window rectangle into the clip region.
void combineNodeClipRect(Node *node, int mode);
// Takes the block's window out of the clip (not for the dragged or the
// maximised block, nor for bezels in Display Mode) and selects the clip.
void excludeNodeFromClip(Node *node);
// Puts the block's window back into the clip and selects it.
void includeNodeInClip(Node *node);
// The same for many blocks at once (their windows merged pairwise first).
void includeNodesInClip(Node *const *nodes, size_t count);
// Many block windows change at once (a compound shown): the canvas neither
// repaints nor keeps its clip until the outermost end, which rebuilds the
// clip once and repaints.
void beginCanvasBulkChange();
void endCanvasBulkChange();
// Rebuilds the clip from the current group (not while painting is suppressed).
void rebuildCanvasClip();
// Builds the clip when missing.
void buildCanvasClip();
// Builds the clip when missing and selects it into dc.
void selectCanvasClip(tn::ui::DrawContext *dc);

// ---- The pump of a run -------------------------------------------------------------

// Installs the run's pump: pending events are handled; F4 or F5 on the
// canvas and a quit request stop the run with level 2.
void installCanvasPump();
int canvasPumpMessage();
// Gives block and tab windows' records to the model (the window word).
void installWindowWordAccess();

// ---- Scrolling ---------------------------------------------------------------------

struct ScrollState;

// The scroll state of the compound being shown, and of the top-level
// compound; null when there is none.
ScrollState *getScrollState();
ScrollState *getRootScrollState();
// Ranges from the virtual diagram area, both positions 0; 0 for null.
int initScrollState(ScrollState *s);
// Widens the ranges to include (x, y) and resets a switched-on bar whose
// range changed; nothing while a block is maximised.
void extendScrollRanges(ScrollState *s, int x, int y);
// Sets the switched-on scroll bars from s, computing its ranges first when
// they are not known yet.
void applyScrollState(ScrollState *s);
// Scrolls the compound being shown by delta along one axis, within its
// range and, with snap on, to the grid; the distance the canvas moved
// (old - new position), 0 when nothing moved.
int scrollCanvas(int delta, bool horizontal);
// Shows or hides the canvas's scroll bars by the two switches; nothing
// while a block is maximised.
void updateCanvasScrollBars();
// Set while the canvas scrolls its own contents.
bool isCanvasScrolling();
// A scroll bar of the canvas moved to value (by the user).
void canvasScrollBarMoved(bool horizontal, int value);
// Gives the diagram reader the canvas extent and the scroll-state hook.
void installCanvasScrollHooks();

// What scrolling needs of the rest of the program; unset entries do nothing
// (redrawWires unset: the canvas is repainted).
struct CanvasScrollHooks {
    void (*invalidateTagMarker)() = nullptr;
    void (*offsetOleItems)(int dx, int dy) = nullptr;
    void (*offsetNode)(Node *node, int dx, int dy) = nullptr;
    void (*redrawWires)() = nullptr;
};
CanvasScrollHooks &canvasScrollHooks();
