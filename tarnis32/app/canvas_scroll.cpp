// Scrolling of the compound being shown: its scroll state holds the canvas
// origin in diagram coordinates and the ranges the scroll bars offer.
#include "tarnis32/app/canvas.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QPoint>
#include <QWidget>

namespace {

enum { KIND_OLE_OBJECT = 111 };

CanvasScrollHooks hooks;
// True only while scrollCanvas shifts the widget and its children; canvasScrollBarMoved ignores
// bar changes during that time.
bool scrolling = false;
bool settingBars = false; // our own bar changes are no user scrolls
int currentExtent[2] = {0, 0};

// Does not test the kind, so it may be given compounds only; the callers here pass the current and
// the root compound.
ScrollState *scrollStateOf(Node *compound) {
    if (!compound || !compound->typeRecord) return nullptr;
    return &static_cast<CompoundRecord *>(compound->typeRecord)->scroll;
}

QAbstractScrollArea *canvasArea() {
    for (QWidget *w = getCanvasWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) return area;
    return nullptr;
}

QScrollBar *canvasBar(bool horizontal) {
    QAbstractScrollArea *area = canvasArea();
    if (!area) return nullptr;
    return horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
}

bool barOn(bool horizontal) {
    return horizontal ? canvasState().horzScrollBar : canvasState().vertScrollBar;
}

// The range goes in before the value because QScrollBar clamps the value to its range: going from
// 0..100 to 0..800 with pos 300, the other order would leave the bar at 100. setRange can change
// the value too, so the flag covers both calls.
void setBar(bool horizontal, int min, int max, int pos) {
    if (QScrollBar *bar = canvasBar(horizontal)) {
        settingBars = true;
        bar->setRange(min, max);
        bar->setValue(pos);
        settingBars = false;
    }
}

// Extends [lo, hi] to include v: true when it changed.
bool extendRange(int16_t &lo, int16_t &hi, int v) {
    if (v < lo) lo = int16_t(v);
    else if (v > hi) hi = int16_t(v);
    else return false;
    return true;
}

// Rounds down for negative values too, where C++ division rounds towards zero. With step 5, 7
// gives 5, while -7 has q = -1 and remainder -2, so q becomes -2 and the result is -10. The early
// return also keeps a step of 0 out of the division.
int floorToStep(int v, int step) {
    if (step <= 1) return v;
    int q = v / step;
    if (v % step != 0 && v < 0) --q;
    return q * step;
}

// Works on a copy because applyScrollState may fill in ranges, and the reader's state is const.
// Ranges worked out this way reach the bars but not the caller's state.
void applyReadScrollState(const ScrollState *state) {
    ScrollState copy = *state;
    applyScrollState(&copy);
}

} // namespace

CanvasScrollHooks &canvasScrollHooks() { return hooks; }
bool isCanvasScrolling() { return scrolling; }

ScrollState *getScrollState() { return scrollStateOf(getCurrentCompound()); }
ScrollState *getRootScrollState() { return scrollStateOf(getRootCompound()); }

int initScrollState(ScrollState *s) {
    if (!s) return 0;
    getDiagramExtent(&currentExtent[0], &currentExtent[1]);
    // The extent is a size, so the last coordinate is one less: 640 gives 639. Ranges only grow
    // here; they are not reset first.
    extendScrollRanges(s, currentExtent[0] - 1, currentExtent[1] - 1);
    s->hPos = 0;
    s->vPos = 0;
    return 1;
}

void extendScrollRanges(ScrollState *s, int x, int y) {
    // While a node is maximized the ranges stay as they are, for initScrollState as well.
    if (!s || getMaximizedNode()) return;
    // extendRange stands first in the condition so that the stored range grows even when the bar
    // is switched off.
    if (extendRange(s->vMin, s->vMax, y) && canvasState().vertScrollBar) setBar(false, s->vMin, s->vMax, 0);
    if (extendRange(s->hMin, s->hMax, x) && canvasState().horzScrollBar) setBar(true, s->hMin, s->hMax, 0);
}

void applyScrollState(ScrollState *s) {
    if (!s) return;
    // A zero hMax is taken to mean that the ranges have not been worked out yet.
    if (s->hMax == 0) {
        // The ranges only; the positions stay as stored.
        int16_t h = s->hPos, v = s->vPos;
        // Zeroes both positions, which is why they are saved before and put back after.
        initScrollState(s);
        s->hPos = h;
        s->vPos = v;
    }
    if (canvasState().horzScrollBar) setBar(true, s->hMin, s->hMax, s->hPos);
    if (canvasState().vertScrollBar) setBar(false, s->vMin, s->vMax, s->vPos);
}

// Returns how far the contents moved, which has the opposite sign of delta, or 0 when nothing
// changed. At position 100 in a range of 0..500, a delta of 450 is cut to 500; the contents move
// by -400 and -400 is returned.
int scrollCanvas(int delta, bool horizontal) {
    ScrollState *s = getScrollState();
    if (!s) return 0;
    // A reference, so the assignment after the move writes the new position into the scroll state.
    int16_t &pos = horizontal ? s->hPos : s->vPos;
    int lo = horizontal ? s->hMin : s->vMin;
    int hi = horizontal ? s->hMax : s->vMax;
    int old = pos;
    int now = old + delta;
    if (now < lo) now = lo;
    if (now > hi) now = hi;
    // Snapping follows the clamp so that the upper end falls on the grid as well: a limit of 639
    // with step 10 gives 630.
    if (canvasState().snapToGrid)
        now = floorToStep(now, horizontal ? canvasMetrics().gridStepX : canvasMetrics().gridStepY);
    if (now == old) return 0;
    int moved = old - now;
    int dx = horizontal ? moved : 0, dy = horizontal ? 0 : moved;

    // An open compound would draw its tag marker at the old place meanwhile.
    Node *compound = getCurrentCompound();
    bool open = compound && (compound->flags & NF_OPEN);
    if (open) {
        // The early returns all lie above this point. A new one further down would leave the
        // compound without its open flag.
        compound->flags &= uint8_t(~NF_OPEN);
        if (hooks.invalidateTagMarker) hooks.invalidateTagMarker();
    }
    QWidget *canvas = getCanvasWidget();
    canvasState().suppressCanvasPaint = 1;
    scrolling = true;
    if (canvas && canvas->isVisible()) {
        // QWidget::scroll moves the child widgets along with the pixels, so block windows need no
        // move of their own here.
        canvas->scroll(dx, dy);
    } else if (canvas) {
        // A hidden widget does not scroll: its windows still have to move.
        for (QWidget *child : canvas->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->move(child->pos() + QPoint(dx, dy));
    }
    scrolling = false;
    canvasState().suppressCanvasPaint = 0;
    pos = int16_t(now);
    if (barOn(horizontal))
        if (QScrollBar *bar = canvasBar(horizontal)) {
            settingBars = true;
            bar->setValue(now);
            settingBars = false;
        }

    // Block rectangles are canvas client coordinates, like their windows:
    // the band test, placement and the writer all read the rectangles.
    if (List *group = getCurrentGroup()) {
        bool display = appServices().isDisplayMode();
        bool oleMoved = false;
        for (uint32_t i = 0; i < group->count; ++i) {
            auto *node = static_cast<Node *>(group->items[i]);
            if (!node) continue;
            // The hook takes no node, so it is called once per scroll, at the first such block.
            // Without the flag a second block would shift the items again.
            if (node->kind == KIND_OLE_OBJECT && !oleMoved && hooks.offsetOleItems) {
                hooks.offsetOleItems(dx, dy);
                oleMoved = true;
            }
            if (display && hooks.offsetNode &&
                ((node->kind == KIND_COMPOUND && !node->window) || node->kind == KIND_VARIABLE)) {
                // The continue skips the shift below, so the hook alone is responsible for these
                // blocks' rectangles.
                hooks.offsetNode(node, dx, dy);
                continue;
            }
            node->rect.left += dx;
            node->rect.right += dx;
            node->rect.top += dy;
            node->rect.bottom += dy;
        }
    }
    // Clip and wires come after the loop, when the rectangles hold their new places.
    rebuildCanvasClip();
    if (hooks.redrawWires) hooks.redrawWires();
    else if (canvas) canvas->update();
    if (open) {
        compound->flags |= NF_OPEN;
        // The first call covered the marker's old place; this one, with the flag set again, covers
        // the new one.
        if (hooks.invalidateTagMarker) hooks.invalidateTagMarker();
    }
    return moved;
}

void updateCanvasScrollBars() {
    if (getMaximizedNode()) return;
    QAbstractScrollArea *area = canvasArea();
    if (!area) return;
    auto policy = [](uint8_t on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
    area->setHorizontalScrollBarPolicy(policy(canvasState().horzScrollBar));
    area->setVerticalScrollBarPolicy(policy(canvasState().vertScrollBar));
}

void canvasScrollBarMoved(bool horizontal, int value) {
    ScrollState *s = getScrollState();
    if (!s || scrolling || settingBars) return;
    int pos = horizontal ? s->hPos : s->vPos;
    if (value != pos) scrollCanvas(value - pos, horizontal);
    // Snap or the range may have kept the canvas elsewhere.
    int now = horizontal ? s->hPos : s->vPos;
    // Needed even though scrollCanvas sets the bar: it returns early when the position does not
    // change. At 100 with a grid of 10, a bar dragged to 104 snaps back to 100 and only this step
    // returns the bar.
    if (value != now)
        if (QScrollBar *bar = canvasBar(horizontal)) {
            settingBars = true;
            bar->setValue(now);
            settingBars = false;
        }
}

void installCanvasScrollHooks() {
    diagramReaderHooks().getCanvasExtent = getCanvasExtent;
    // The reader gets the copying version, so applying a state it has read does not alter that
    // state.
    diagramReaderHooks().applyScrollState = applyReadScrollState;
}
