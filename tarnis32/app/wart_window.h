// The window of a connector tab (class "SimWart"): paints the tab, and
// turns mouse actions on it into wiring; the value tip beside a tab; the
// data-type colours and trace pens the tabs share with the displays.
#pragma once

#include "platform/ui/draw_context.h"
#include "tnuser.h"

#include <QColor>
#include <QWidget>

#include <cstdint>

class QTimer;
struct PlotRecord;

class CWartWnd : public QWidget {
    Q_OBJECT
  public:
    explicit CWartWnd(QWidget *parent = nullptr);
    ~CWartWnd() override;
    // The tab this window shows, or null once it is gone.
    Wart *wart() const;
    // The tab it was made for (kept for its destruction, when the registry
    // has already let the window go).
    void bindWart(Wart *wart) { made_ = wart; }
    // The colour the window fills its background with.
    void setBackground(const QColor &colour) { background_ = colour; }
    const QColor &background() const { return background_; }
    // Timer 2: refreshes the value tip every 500 ms while a run is active.
    void startTipTimer();
    void stopTipTimer();
    bool tipTimerActive() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QTimer *tipTimer_ = nullptr;
    Wart *made_ = nullptr;
    QColor background_; // invalid: the palette's
};

// ---- View options the tabs read ------------------------------------------------

// Bits of the view options ("viewMode").
enum : uint8_t {
    VM_PRESENTATION = 0x01,
    VM_STATUS_TIME = 0x02,
    VM_BLOCK_LABELS = 0x04,
    VM_CONNECTOR_LABELS = 0x10,
    VM_DATA_TYPE_COLOURS = 0x20,
};
// The view options in force (the view's toggles set them).
uint8_t &viewModeBits();
// The auto-connect radius preference ("cxRadius"), in inches; 0.5 at first.
double &connectRadiusInches();

// What the tabs ask of the view: the connector properties dialog, the
// tool tip that follows the mouse, the auto-scroll near the canvas edge
// (the distance the canvas moved). Unset entries do nothing.
struct WartWindowHooks {
    void (*connectorProperties)(Wart *wart) = nullptr;
    void (*showWartTip)(TnWindow window, Wart *wart) = nullptr;
    void (*autoScroll)(int x, int y, int *dx, int *dy) = nullptr;
};
WartWindowHooks &wartWindowHooks();

// ---- Windows ----------------------------------------------------------------------

// A compound or embedded diagram whose contents are shown: its boundary
// tabs sit on the canvas edges and are seen from inside.
bool isOpenCompoundNode(const Node *node);

// Makes the tab's window at its place (its block's window, or the canvas
// for a boundary tab of the open compound); its handle, or null.
TnWindow createWartWindow(Wart *wart);
// The tab of a "SimWart" window, else null.
Wart *getWartFromWindow(TnWindow window);
// The tab window's top-left corner in canvas coordinates.
void getWartWindowCanvasPos(Wart *wart, int *x, int *y);
// Where a tab's wires end, in canvas coordinates (from its window).
void getWartWireEnd(Wart *wart, int *x, int *y);

// ---- Painting -----------------------------------------------------------------------

// The four tab outlines and which one a tab takes.
enum WartShapeIndex { WART_RIGHT = 0, WART_LEFT = 1, WART_UP = 2, WART_DOWN = 3 };
struct WartTriangle {
    tn::ui::DcPoint points[3];
};
// The triangle of a shape for a tab of b x d pixels; the presentation inset
// b / 4 (at least 3) is applied when presentation is set.
WartTriangle getWartTriangle(int shape, int b, int d, bool presentation);
// The outline a tab is drawn with: by side, and for left and right tabs by
// the swapped flag.
int getWartShapeIndex(Wart *wart);

// The colour (0xBBGGRR) of a data-type code; codes 19 and above are black.
uint32_t getDataTypeColor(int type);
// The pen of a trace's colour index in the current colour set.
TnGdiObject getTracePen(const PlotRecord *plot, int trace);

// Paints one tab into dc.
void paintWart(tn::ui::DrawContext *dc, Wart *wart);
// Paints (or, with erase, fills with the background) the label drawn
// outside a tab in presentation mode or beside a pass-through tab; 1 when
// a label was drawn. Coordinates are the canvas's (the origin while
// printing).
int paintWartLabel(tn::ui::DrawContext *dc, Wart *wart, int erase);
// Repaints the canvas where the tab's outside label is (drawn, or erased).
void drawWartLabel(Wart *wart, int erase);
// The print path: the label into a printer's context.
void paintWartLabelOnDC(Wart *wart, tn::ui::DrawContext *dc);

// ---- Types --------------------------------------------------------------------------

// The type a tab shows: for inputs, pass-through tabs and tabs of compounds,
// embedded diagrams, wire positioners and variables the driving output's
// type when there is one, else the tab's own.
int getWartEffectiveType(Wart *wart);
// Gives the tab its default type again when that changed (matrix flag
// exactly for T_MAT_DOUBLE; an output's block and cell follow).
void refreshWartType(Wart *wart);
// 1 when the tab is drawn on its block's input side (the open compound's
// boundary tabs are seen from inside).
int isWartOnInputSide(Wart *wart);
// Swaps the label letters 'T' and 'F'.
void toggleWartTrueFalse(Wart *wart);

// ---- Wiring ---------------------------------------------------------------------------

// What a drag from a tab keeps beside the shared drag state.
struct WartDragInfo {
    bool startedByDisconnect = false; // the drag took a connected input off its wire
    Wart *disconnected = nullptr;     // that input
    bool matrixPen = false;           // the drag wire is a matrix wire
};
WartDragInfo &wartDragInfo();

// Flags of findNearestWart.
enum : int {
    FNW_INPUTS = 0x1, // inputs (XOR the block's open state), else outputs
    FNW_ALL = 0x2,    // every tab of every block
    FNW_RADIUS = 0x4, // nothing beyond the auto-connect radius
};
// The tab nearest to the drag's current point, or null.
Wart *findNearestWart(int flags);
// Starts a drag from the view: the current point, the start point when
// given, the source tab and the view's mode word.
void beginWireDrag(int mode, int x, int y, Wart *source, const int *start = nullptr);
// Connects two tabs by the connection rules; the new wire is drawn. 1 when
// they were connected.
int redrawWireIfShown(Wart *a, Wart *b);
// 1 when the thick (matrix) wire pen serves the two tabs.
int selectWirePenForTabs(Wart *a, Wart *b);
// Takes an input off its wire and turns a drag around to continue from the
// former source; 1 when a connection was removed.
int disconnectWart(Wart *input);

// Undo codes of wiring.
enum { UNDO_DISCONNECT_BLOCKS = 634, UNDO_CONNECT_BLOCKS = 8001 };
// Modifier bits of the mouse handlers.
enum : unsigned { WMK_CONTROL = 0x1, WMK_SHIFT = 0x2, WMK_LBUTTON = 0x4 };

// The mouse on a tab window, in the window's coordinates.
void wartLeftButtonDown(Wart *wart, int x, int y, unsigned modifiers);
void wartLeftButtonUp(Wart *wart, int x, int y);
void wartLeftDoubleClick(Wart *wart);
void wartMouseMove(Wart *wart, int x, int y);
void wartRightButtonDown(Wart *wart, unsigned modifiers);
void wartRightButtonUp(Wart *wart);
// Timer 2 of a tab window.
void wartTipTimer(Wart *wart);

// ---- Value tip -------------------------------------------------------------------------

// The text of a tab's value (one static buffer of 256 characters); a
// T_MAT_DOUBLE value also gives its matrix (else null).
const char *formatWartValue(Wart *wart, MATRIX **matrix);
// Shows the value tip beside the tab.
void showWartValueTip(Wart *wart);
// Removes the tip (nothing when none is shown).
void hideWartValueTip();
// The tip's rectangle on the canvas (empty when none), its text and tab.
RECT getWartTipRect();
const char *getWartTipText();
Wart *getWartTipOwner();
