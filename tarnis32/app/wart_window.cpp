// Tab windows: where they sit, how a tab is painted, its outside label,
// the data-type colours and the trace pens.
#include "tarnis32/app/wart_window.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/diagram_paint_scope.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cstring>

using namespace tn::ui;

namespace {

constexpr uint8_t WF_HIGHLIGHT = 0x10;
// Colours here hold red in the low byte, then green, then blue, the order that refOf and
// getDataTypeColor also build.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;

uint32_t refOf(const QColor &c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

// The fallback covers a handle that has no pen behind it, such as the null getTracePen returns
// before the pens exist.
uint32_t penColour(TnGdiObject pen, uint32_t fallback) {
    const QPen *p = gdiPen(pen);
    return p ? refOf(p->color()) : fallback;
}

bool presentationMode() {
    return viewModeBits() & VM_PRESENTATION;
}

// The brush colour of a tab, first rule that applies.
uint32_t wartBrushColour(Wart *wart) {
    Node *node = wart->owner;
    bool control = wart->labelBits & WL_SIDE_FIXED;
    // Tab numbers start at 1. Number 0 gives index -1, which the range checks turn away before the
    // eight-entry tables are read.
    int index = wart->number - 1;
    if (node->kind == KIND_METER && node->typeRecord && index >= 0 && index < 8)
        return static_cast<MeterRecord *>(node->typeRecord)->meters[index].color;
    // A plot's tab takes the colour of its trace, so tab and curve can be matched by eye.
    if ((wart->flags & WF_PLOT_TAB) && node->kind == KIND_PLOT && node->typeRecord && index >= 0 &&
        index < 8)
        return penColour(getTracePen(static_cast<PlotRecord *>(node->typeRecord), index), 0);
    // This stands before the enable test, so an enable tab shows its type colour, not red, while
    // data-type colours are on.
    if (viewModeBits() & VM_DATA_TYPE_COLOURS)
        return control ? canvasColors().controlWire : getDataTypeColor(getWartEffectiveType(wart));
    if (wart->flags & WF_ENABLE) return kRed;
    if (presentationMode()) return control ? canvasColors().controlWire : canvasColors().loomLinks;
    return (wart->flags & WF_MATRIX) ? kGreen : kWhite;
}

// The stub from the block edge to the triangle of an input in presentation
// mode.
void drawInputStub(DrawContext *dc, int shape, int b, int d, int c) {
    // The stub ends where the triangle's base begins in getWartTriangle, so both must use the same
    // inset. With a width of 16 and an inset of 4, a left-pointing tab has its stub from x 15 to x
    // 11, and its base is at 11 too.
    switch (shape) {
    case WART_RIGHT:
        dc->moveTo(0, d / 2);
        dc->lineTo(c, d / 2);
        break;
    case WART_LEFT:
        dc->moveTo(b - 1, d / 2);
        dc->lineTo(b - c - 1, d / 2);
        break;
    case WART_UP:
        dc->moveTo(b / 2, d);
        dc->lineTo(b / 2, d - c);
        break;
    default:
        dc->moveTo(b / 2, 0);
        dc->lineTo(b / 2, c);
        break;
    }
}

// The label letter inside the tab.
void drawInsideLabel(DrawContext *dc, Wart *wart, int shape, int b) {
    const CanvasMetrics &m = canvasMetrics();
    selectTextFont(dc);
    int width = 0, height = 0;
    // The label is a single character with no terminator after it, so the length of 1 has to be
    // passed here and to textOut.
    dc->textExtent(&wart->label, 1, &width, &height);
    int y = std::max(0, (m.lineHeight - height) / 2);
    if (wart->label == 'f' || wart->label == 't') ++y;
    // The letter keeps to the flat side of the triangle, where there is most room: the right for a
    // left-pointing tab, otherwise the left.
    int x = shape == WART_LEFT ? b - width - m.charWidth / 8 : m.charWidth / 8;
    x = std::max(x, 1);
    int oldMode = dc->setBkMode(TRANSPARENT);
    uint32_t oldColour = dc->setTextColor(canvasColors().text);
    dc->textOut(x, y, &wart->label, 1);
    dc->setTextColor(oldColour);
    dc->setBkMode(oldMode);
}

void invertTriangle(DrawContext *dc, const WartTriangle &t) {
    TnGdiObject white = createBrush(BS_SOLID, kWhite, 0);
    TnGdiObject none = createPen(PS_NULL, 0, 0);
    TnGdiObject oldBrush = dc->selectObject(white);
    TnGdiObject oldPen = dc->selectObject(none);
    // XOR with white flips the colour bits of what is already there, so the highlight shows on
    // whatever colour the tab has. The empty pen keeps the outline from being flipped as well.
    int oldRop = dc->setRop2(R2_XORPEN);
    dc->polygon(t.points, 3);
    dc->setRop2(oldRop);
    dc->selectObject(oldPen);
    dc->selectObject(oldBrush);
    deleteGdiObject(none);
    deleteGdiObject(white);
}

// The outside label's text and anchor; false when there is none.
bool outsideLabel(Wart *wart, DrawContext *dc, char *text, int size, int *x, int *y) {
    Node *node = wart->owner;
    bool open = isOpenCompoundNode(node);
    const CanvasMetrics &m = canvasMetrics();
    int offset = m.lineHeight / 2;
    if (open) {
        // An open compound shows its tabs by connector name, a closed block by the single label
        // letter. Both are cut to the caller's buffer.
        std::snprintf(text, size_t(size), "%s", getConnectorLabelOrClass(wart));
    } else if (wart->label) {
        std::snprintf(text, size_t(size), "%c", wart->label);
        offset = m.lineHeight / 3;
    } else {
        text[0] = 0;
    }
    if (!text[0]) return false;
    int ax = 0, ay = 0;
    // On the printer the anchor stays at 0, 0, so the offsets below are relative to the tab's own
    // corner.
    if (!outputToPrinter) getWartWindowCanvasPos(wart, &ax, &ay);
    int side = wartSide(wart);
    // Inside an open compound the free space lies on the opposite side of the tab. Adding 2 and
    // keeping two bits goes half way round: side 3 becomes 5 & 3 = 1.
    if (open) side = (side + 2) & 3;
    int width = 0, height = 0;
    // The caller must have selected the text font already, since the width decides where a label
    // on the left begins.
    dc->textExtent(text, int(std::strlen(text)), &width, &height);
    switch (side) {
    case SIDE_TOP:
        *x = ax + 3 * m.charWidth / 2;
        *y = ay - m.lineHeight;
        break;
    case SIDE_RIGHT:
        *x = ax + 2 * m.charWidth;
        *y = ay - offset;
        break;
    case SIDE_BOTTOM:
        *x = ax + 3 * m.charWidth / 2;
        *y = ay + m.lineHeight;
        break;
    // On the left the text is moved back by its own width so that it ends at the tab.
    default:
        *x = ax - width;
        *y = ay - offset;
        break;
    }
    return true;
}

} // namespace

// ---- View options and hooks ------------------------------------------------------

uint8_t &viewModeBits() {
    // A reference is returned, so callers change the options by assigning through it; the colours,
    // shapes and labels below read them at each paint.
    static uint8_t bits = 0;
    return bits;
}

double &connectRadiusInches() {
    static double inches = 0.5;
    return inches;
}

WartWindowHooks &wartWindowHooks() {
    static WartWindowHooks hooks;
    return hooks;
}

bool isOpenCompoundNode(const Node *node) {
    // Other kinds of block are never open. A compound counts as open when it is the level being
    // shown or carries the open flag.
    if (!node || (node->kind != KIND_COMPOUND && node->kind != KIND_EMBED)) return false;
    return node == getCurrentCompound() || (node->flags & NF_OPEN);
}

// ---- The window --------------------------------------------------------------------

CWartWnd::CWartWnd(QWidget *parent) : QWidget(parent) {}

CWartWnd::~CWartWnd() {
    // A tip owned by a tab that goes would point at freed memory; the tab
    // is only compared, it may be gone already.
    Wart *w = made_;
    if (w && getWartTipOwner() == w) hideWartValueTip();
    // A wire being pulled from this tab is dropped with it, as the drag state would otherwise keep
    // a pointer to a source that is gone.
    WireDragState &drag = wireDragState();
    if (w && drag.active && drag.source == w) drag.active = false;
}

// The tab is looked up in the window registry at each call and may be null, which is why the event
// handlers test it before use.
Wart *CWartWnd::wart() const {
    return static_cast<Wart *>(getWindowRecord(tn::ui::windowHandle(this)));
}

// The timer is made when a tip first needs it: a diagram has thousands of
// tabs and few of them ever show a tip.
void CWartWnd::startTipTimer() {
    if (!tipTimer_) {
        // The window is the timer's parent and also the context of the connection, so both end
        // with it and no tick reaches a destroyed window.
        tipTimer_ = new QTimer(this);
        tipTimer_->setInterval(500);
        connect(tipTimer_, &QTimer::timeout, this, [this] {
            if (Wart *w = wart()) wartTipTimer(w);
        });
    }
    // Starting a running timer begins its interval again, so the next tick comes 500 ms after the
    // latest refresh.
    tipTimer_->start();
}
void CWartWnd::stopTipTimer() {
    if (tipTimer_) tipTimer_->stop();
}
bool CWartWnd::tipTimerActive() const {
    return tipTimer_ && tipTimer_->isActive();
}

void CWartWnd::paintEvent(QPaintEvent *event) {
    if (event->rect().isEmpty()) return;
    QPainter painter(this);
    // The background is filled here rather than by Qt: a tab Qt fills is an
    // opaque child, and Qt unites the opaque children of the canvas one
    // rectangle at a time before every paint.
    if (background_.isValid())
        painter.fillRect(rect(), background_);
    else
        painter.fillRect(rect(), palette().brush(backgroundRole()));
    Wart *w = wart();
    if (!w) return;
    // The scope object lives to the end of the method, so the tab is painted while it is in force.
    FrameDiagramScope own(inactiveFrameOf(this));
    DrawContext dc(this);
    dc.attachPainter(&painter);
    paintWart(&dc, w);
    dc.attachPainter(nullptr);
}

namespace {
unsigned modifiersOf(const QMouseEvent *event) {
    unsigned bits = 0;
    if (event->modifiers() & Qt::ControlModifier) bits |= WMK_CONTROL;
    if (event->modifiers() & Qt::ShiftModifier) bits |= WMK_SHIFT;
    // On a press, Qt counts the button just pressed among those held, so a left press carries this
    // bit itself.
    if (event->buttons() & Qt::LeftButton) bits |= WMK_LBUTTON;
    return bits;
}
} // namespace

void CWartWnd::mousePressEvent(QMouseEvent *event) {
    Wart *w = wart();
    if (!w) return;
    QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        wartLeftButtonDown(w, p.x(), p.y(), modifiersOf(event));
    else if (event->button() == Qt::RightButton)
        wartRightButtonDown(w, modifiersOf(event));
}

void CWartWnd::mouseMoveEvent(QMouseEvent *event) {
    if (Wart *w = wart()) {
        QPoint p = event->position().toPoint();
        wartMouseMove(w, p.x(), p.y());
    }
}

void CWartWnd::mouseReleaseEvent(QMouseEvent *event) {
    Wart *w = wart();
    if (!w) return;
    QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        wartLeftButtonUp(w, p.x(), p.y());
    else if (event->button() == Qt::RightButton)
        wartRightButtonUp(w);
}

void CWartWnd::mouseDoubleClickEvent(QMouseEvent *event) {
    Wart *w = wart();
    // Qt sends this in place of the second press, so the first click has already passed through
    // wartLeftButtonDown and wartLeftButtonUp.
    if (w && event->button() == Qt::LeftButton) wartLeftDoubleClick(w);
}

void CWartWnd::leaveEvent(QEvent *) {
    Wart *w = wart();
    // The owner is checked because wartRightButtonUp would close the tip of another tab too.
    if (w && getWartTipOwner() == w) wartRightButtonUp(w);
}

// ---- Making and finding tab windows ----------------------------------------------------

TnWindow createWartWindow(Wart *wart) {
    if (!wart || !wart->owner) return nullptr;
    Node *node = wart->owner;
    int x = 0, y = 0;
    getWartPosition(wart, &x, &y);
    QWidget *parent = windowWidget(node->window);
    // The tabs of an open compound without a window of its own are placed on the canvas. Their
    // positions are in diagram coordinates, so the scroll offset is taken off: x 500 with a scroll
    // of 120 becomes 380.
    if (!parent && isOpenCompoundNode(node)) {
        parent = getCanvasWidget();
        if (ScrollState *s = getScrollState()) {
            x -= s->hPos;
            y -= s->vPos;
        }
    }
    // Leaving before the old window is destroyed means a tab that cannot be placed keeps the
    // window it had.
    if (!parent) return nullptr;
    if (isWindow(wart->window)) destroyWindow(wart->window);
    auto *widget = new CWartWnd(parent);
    widget->setAttribute(Qt::WA_NativeWindow, false);
    if (const WindowClass *cls = findWindowClass(kWartClassName))
        widget->setCursor(QCursor(Qt::CursorShape(cls->cursorShape)));
    // The canvas colour when the tab is made; kept in the window rather than
    // in a palette of its own, which costs each of thousands of tabs a
    // palette resolve and change event.
    widget->setBackground(colourFromRef(canvasColors().background));
    const CanvasMetrics &m = canvasMetrics();
    widget->setGeometry(x, y, m.wartWidth, m.wartHeight);
    widget->bindWart(wart);
    // The tab is stored as the window's record, from which wart() finds it. This has to happen
    // before the window is shown, as painting without a record stops after the background.
    wart->window = attachWindow(widget, kWartClassName, wart);
    widget->show();
    return wart->window;
}

Wart *getWartFromWindow(TnWindow window) {
    const char *name = getWindowClassName(window);
    // The class name is checked first because windows of other classes may hold a different type
    // of record, which the cast would misread.
    if (!name || std::strcmp(name, kWartClassName) != 0) return nullptr;
    return static_cast<Wart *>(getWindowRecord(window));
}

void getWartWindowCanvasPos(Wart *wart, int *x, int *y) {
    *x = *y = 0;
    if (!wart) return;
    QWidget *widget = windowWidget(wart->window);
    QWidget *canvas = getCanvasWidget();
    // mapTo needs the canvas to be an ancestor of the widget, so the test guards the call as well
    // as choosing the case.
    if (widget && canvas && canvas->isAncestorOf(widget)) {
        QPoint p = widget->mapTo(canvas, QPoint(0, 0));
        *x = p.x();
        *y = p.y();
        return;
    }
    getWartPosition(wart, x, y);
    // The stored position counts from the block's corner when the block is closed, so the corner
    // is added: a tab at x 5 of a block at 200 is at 205. For an open compound the position is
    // used unchanged.
    if (wart->owner && !isOpenCompoundNode(wart->owner)) {
        *x += wart->owner->rect.left;
        *y += wart->owner->rect.top;
    }
}

void getWartWireEnd(Wart *wart, int *x, int *y) {
    tn::ui::DcPoint end{0, 0};
    getWireEndPoint(wart, &end);
    *x = end.x;
    *y = end.y;
}

// ---- Shapes and colours --------------------------------------------------------------------

WartTriangle getWartTriangle(int shape, int b, int d, bool presentation) {
    // In presentation mode the base moves in by a quarter of the width, at least 3, to leave room
    // for the stub: a width of 16 gives 4, a width of 8 gives 3. paintWart computes the same inset
    // for the stub.
    int c = presentation ? std::max(b / 4, 3) : 0;
    switch (shape) {
    case WART_RIGHT:
        // With width 16, height 12 and no inset the corners are (0, 0), (0, 12) and (15, 6), the
        // tip touching the last pixel column.
        return {{{c, c}, {c, d - c}, {b - 1, d / 2}}};
    case WART_LEFT:
        return {{{b - c - 1, c}, {1, d / 2}, {b - c - 1, d - c}}};
    case WART_UP:
        return {{{b / 2, 1}, {1, d - c}, {b - 1, d - c}}};
    default:
        return {{{b / 2, d}, {1, c}, {b - 1, c}}};
    }
}

int getWartShapeIndex(Wart *wart) {
    int side = wartSide(wart);
    // On the left and right the direction depends on the swap flag alone, so inputs and outputs
    // point the same way, along the signal flow. On the top and bottom an input points into the
    // block and an output out of it.
    if (side == SIDE_LEFT || side == SIDE_RIGHT)
        return (wart->flags & WF_SWAPPED) ? WART_LEFT : WART_RIGHT;
    bool input = isWartOnInputSide(wart);
    if (side == SIDE_TOP) return input ? WART_DOWN : WART_UP;
    return input ? WART_UP : WART_DOWN;
}

uint32_t getDataTypeColor(int type) {
    // Red, green, blue by type code.
    static const uint8_t rgb[19][3] = {
        {0, 0, 0},     {255, 0, 0},     {255, 128, 128}, {0, 255, 0}, {0, 128, 0},
        {0, 0, 128},   {128, 255, 128}, {128, 128, 255}, {0, 255, 0}, {0, 0, 255},
        {128, 0, 255}, {200, 0, 200},   {255, 0, 255},   {0, 0, 128}, {0, 255, 0},
        {255, 255, 0}, {255, 128, 255}, {255, 255, 128}, {0, 0, 0},
    };
    if (type < 0 || type >= 19) return 0;
    // Type 2, with red 255, green 128 and blue 128, gives 0x8080FF. Codes outside the table give
    // black.
    return uint32_t(rgb[type][0]) | uint32_t(rgb[type][1]) << 8 | uint32_t(rgb[type][2]) << 16;
}

TnGdiObject getTracePen(const PlotRecord *plot, int trace) {
    const TnGdiObject *pens = canvasPens().tracePens;
    if (!pens) return nullptr;
    int index = plot && trace >= 0 && trace < 8 ? plot->traceColors[trace] : 0;
    // Colour numbers wrap round the ten pens, so 12 takes pen 2. Without a plot, or with a trace
    // outside 0 to 7, pen 0 is used.
    return pens[index % 10];
}

// ---- Painting -------------------------------------------------------------------------------

void paintWart(DrawContext *dc, Wart *wart) {
    if (!dc || !wart || !wart->owner) return;
    if (appServices().isDisplayMode()) return;
    const CanvasMetrics &m = canvasMetrics();
    int b = m.wartWidth, d = m.wartHeight;
    bool presentation = presentationMode();
    int c = presentation ? std::max(b / 4, 3) : 0;
    Node *node = wart->owner;
    bool open = isOpenCompoundNode(node);
    bool control = wart->labelBits & WL_SIDE_FIXED;
    bool input = wart->flags & WF_INPUT;

    // The wire pen is borrowed from the canvas and must not be deleted here; the pens and the
    // brush made below are deleted at the end.
    TnGdiObject wirePen = canvasPens().wirePen;
    TnGdiObject matrixPen = nullptr;
    if (wart->flags & WF_MATRIX)
        matrixPen =
            createPen(PS_SOLID, getThickPenWidth(), penColour(wirePen, canvasColors().loomLinks));
    TnGdiObject oldPen = dc->selectObject(matrixPen ? matrixPen : wirePen);
    TnGdiObject brush = createBrush(BS_SOLID, wartBrushColour(wart), 0);
    TnGdiObject oldBrush = dc->selectObject(brush);
    TnGdiObject controlPen = nullptr;

    int shape = getWartShapeIndex(wart);
    WartTriangle triangle = getWartTriangle(shape, b, d, presentation);
    // Tabs get a triangle, or an ellipse for enable, except in presentation mode, where an output
    // of a closed block becomes a plain line that continues the wire to the block's edge.
    if (!presentation || input || open) {
        if (wart->flags & WF_ENABLE) {
            dc->ellipse(0, 0, b, d);
        } else {
            if (presentation) {
                dc->selectObject(canvasPens().stubPen);
                drawInputStub(dc, shape, b, d, c);
                dc->selectObject(wirePen);
            }
            dc->polygon(triangle.points, 3);
        }
    } else {
        if (control) {
            controlPen = createPen(PS_SOLID, getThinPenWidth(), canvasColors().controlWire);
            dc->selectObject(controlPen);
        }
        int side = wartSide(wart);
        if (side == SIDE_LEFT || side == SIDE_RIGHT) {
            dc->moveTo(0, d / 2);
            dc->lineTo(b, d / 2);
        } else {
            dc->moveTo(b / 2, 0);
            dc->lineTo(b / 2, d);
        }
    }
    // A label drawn outside by paintWartLabel is left out of the tab. In an open compound the
    // letter stays inside even when the connector name is also shown outside.
    bool outside = (presentation || (wart->flags & WF_PASS_THROUGH)) && !open;
    if (!outside && wart->label) drawInsideLabel(dc, wart, shape, b);
    if (wart->flags & WF_HIGHLIGHT) invertTriangle(dc, triangle);

    // The caller's pen and brush are put back before the deletions, so no deleted object remains
    // selected in the context. The matrix and control pens are still null if they were not needed.
    dc->selectObject(oldPen);
    dc->selectObject(oldBrush);
    deleteGdiObject(brush);
    deleteGdiObject(matrixPen);
    deleteGdiObject(controlPen);
}

int paintWartLabel(DrawContext *dc, Wart *wart, int erase) {
    if (!dc || !wart || !wart->owner) return 0;
    // The labels of a block being dragged are skipped, and 0 tells the caller that nothing was
    // drawn.
    if (getDraggedNode() == wart->owner) return 0;
    if (!presentationMode() && !(wart->flags & WF_PASS_THROUGH)) return 0;
    selectTextFont(dc);
    char text[kLabelTextSize + 1];
    int x = 0, y = 0;
    if (!outsideLabel(wart, dc, text, int(sizeof text), &x, &y)) return 0;
    int length = int(std::strlen(text));
    if (erase) {
        int left = x, top = y, right = x, bottom = y;
        // With DT_CALCRECT nothing is drawn; the call widens the empty rectangle at the anchor to
        // the text's size, and the fill then covers just that area.
        dc->drawText(text, length, &left, &top, &right, &bottom,
                     DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        dc->fillRect(left, top, right, bottom, canvasColors().background);
        return 1;
    }
    int oldMode = dc->setBkMode(TRANSPARENT);
    uint32_t oldColour = dc->setTextColor(canvasColors().text);
    dc->textOut(x, y, text, length);
    dc->setTextColor(oldColour);
    dc->setBkMode(oldMode);
    return 1;
}

void drawWartLabel(Wart *wart, int erase) {
    (void)erase; // the canvas paints labels; erasing is painting without it
    QWidget *canvas = getCanvasWidget();
    if (!canvas || !wart || !wart->owner) return;
    if (!presentationMode() && !(wart->flags & WF_PASS_THROUGH)) return;
    // This context serves only to measure the text; the drawing is left to the canvas's next
    // paint, and the font must match paintWartLabel's for the area to fit.
    DrawContext dc(canvas);
    selectTextFont(&dc);
    char text[kLabelTextSize + 1];
    int x = 0, y = 0;
    if (!outsideLabel(wart, &dc, text, int(sizeof text), &x, &y)) return;
    int width = 0, height = 0;
    dc.textExtent(text, int(std::strlen(text)), &width, &height);
    canvas->update(QRect(x, y, width + 1, height + 1));
}

void paintWartLabelOnDC(Wart *wart, DrawContext *dc) {
    paintWartLabel(dc, wart, 0);
}
