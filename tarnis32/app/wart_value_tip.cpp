// The value tip: a small pale-yellow box beside a tab showing the value its
// signal carries, refreshed while a run is active.
#include "tarnis32/app/wart_window.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/node.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tn::ui;

namespace {

constexpr uint32_t kTipColour = 0xCFFFFF; // red 255, green 255, blue 207
constexpr uint32_t kGridColour = 0x7F7F7F;
// A limit for rows and for columns separately, so a grid holds at most 64 x 64 cells.
constexpr int kMaxGridCells = 64;
constexpr int kTipDigits = 6;

// The first cells of a matrix value, copied: the signal may be resized
// while the tip is up.
struct TipGrid {
    // Zero rows means there is no grid, and paintEvent then draws the text instead.
    int rows = 0, cols = 0;     // cells kept
    std::vector<double> values; // column-major, rows x cols
};

class WartTipWidget : public QWidget {
  public:
    explicit WartTipWidget(QWidget *parent) : QWidget(parent) {
        // The tip lies over the canvas as a child widget. Letting mouse events through keeps it
        // from taking the release or the moves meant for what is beneath it.
        setAttribute(Qt::WA_NativeWindow, false);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    std::string text;
    TipGrid grid;
    int cellWidth = 0;

  protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        DrawContext dc(this);
        dc.attachPainter(&painter);
        selectTextFont(&dc);
        dc.fillRect(0, 0, width(), height(), kTipColour);
        dc.setBkMode(TRANSPARENT);
        dc.setTextColor(canvasColors().text);
        if (grid.rows > 0)
            paintGrid(dc);
        else
            dc.textOut(0, 0, text.c_str(), int(text.size()));
        // The context must let go of the painter here, because the painter is a local object that
        // ends with this method.
        dc.attachPainter(nullptr);
    }

  private:
    void paintGrid(DrawContext &dc) {
        // Row height and margin follow the same formulas as in showWartValueTip, which sized the
        // widget from them; change both together or the cells no longer fill the box.
        int lineHeight = std::max(canvasMetrics().lineHeight, 1);
        int margin = std::max(canvasMetrics().charWidth, 2);
        for (int c = 0; c < grid.cols; ++c)
            for (int r = 0; r < grid.rows; ++r) {
                char cell[32];
                std::snprintf(cell, sizeof cell, "%.*g", kTipDigits,
                              grid.values[size_t(r + c * grid.rows)]);
                int left = c * cellWidth, top = r * lineHeight;
                // Half the margin is left free at the right of the cell. With a cell width of 80
                // and a margin of 8, column 1 runs from 80 to 156 and its grid line stands at 80.
                int right = left + cellWidth - margin / 2, bottom = top + lineHeight;
                dc.drawText(cell, int(std::strlen(cell)), &left, &top, &right, &bottom,
                            DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
            }
        TnGdiObject pen = createPen(PS_SOLID, 1, kGridColour);
        TnGdiObject old = dc.selectObject(pen);
        for (int r = 1; r < grid.rows; ++r) {
            dc.moveTo(0, r * lineHeight);
            dc.lineTo(width(), r * lineHeight);
        }
        for (int c = 1; c < grid.cols; ++c) {
            dc.moveTo(c * cellWidth, 0);
            dc.lineTo(c * cellWidth, height());
        }
        // The old pen goes back into the context first, so the pen being deleted is no longer
        // selected.
        dc.selectObject(old);
        deleteGdiObject(pen);
    }
};

// There is one tip for the whole program. The widget is a child of the canvas and may be destroyed
// with it, in which case the QPointer turns null. The owner is compared here but not followed,
// since the tab may have been freed.
struct TipState {
    QPointer<WartTipWidget> widget;
    Wart *owner = nullptr;
    TnWindow ownerWindow = nullptr; // read through the registry: the tab may be gone
    RECT rect{0, 0, 0, 0};
    std::string text;
};

TipState &tip() {
    static TipState state;
    return state;
}

// The number as the program writes it in texts: "%.14g" with a leading
// zero before the point dropped.
std::string numberText(double value) {
    // The width of 8 pads short numbers with blanks, which are stripped again. 0.25 becomes ".25"
    // and -0.5 becomes "-.5", while 0 stays "0" because no point follows it.
    char text[40];
    std::snprintf(text, sizeof text, "%8.14g", value);
    std::string s(text);
    s.erase(0, s.find_first_not_of(' '));
    if (s.size() > 1 && s.back() == '.') s.pop_back();
    if (s.compare(0, 2, "0.") == 0)
        s.erase(0, 1);
    else if (s.compare(0, 3, "-0.") == 0)
        s.erase(1, 1);
    return s;
}

CWartWnd *wartWindowOf(TnWindow window) {
    return dynamic_cast<CWartWnd *>(windowWidget(window));
}

TipGrid gridOf(MATRIX *m) {
    TipGrid grid;
    int rows = 0, cols = 0;
    matrixDimsOf(m, &rows, &cols);
    // The size is at least one cell, so a matrix without rows still gives a grid, filled with 0.0,
    // and paintEvent does not fall back to the text.
    grid.rows = std::clamp(rows, 1, kMaxGridCells);
    grid.cols = std::clamp(cols, 1, kMaxGridCells);
    const double *elements = matrixElementsOf(m);
    grid.values.assign(size_t(grid.rows * grid.cols), 0.0);
    // The source keeps its full row count as column stride while the copy uses the clamped one.
    // For a 100 x 3 matrix, row 2 of column 1 is read from element 102 and stored at 66.
    for (int c = 0; c < grid.cols && c < std::max(cols, 1); ++c)
        for (int r = 0; r < grid.rows && r < rows; ++r)
            grid.values[size_t(r + c * grid.rows)] = elements[r + c * rows];
    return grid;
}

} // namespace

const char *formatWartValue(Wart *wart, MATRIX **matrix) {
    // The result lives in a static buffer that the next call overwrites, so a caller that keeps it
    // must copy it, as showWartValueTip does.
    static char buffer[256];
    if (matrix) *matrix = nullptr;
    buffer[0] = 0;
    if (!wart) return buffer;
    std::string text;
    if (viewModeBits() & VM_CONNECTOR_LABELS) {
        const char *name = getConnectorLabelOrClass(wart);
        if (name && name[0]) text += std::string("\"") + name + "\" ";
    }
    double value = 0;
    SIGNAL *signal = nullptr;
    // Inputs and pass-through tabs are traced to the output that drives them.
    if (!getWartValue(wart, &value, &signal)) {
        text += "Not executed";
        // Clearing the signal makes the later steps treat the tab as having none: no matrix is
        // handed out and the type suffix is the bare type name.
        signal = nullptr;
    } else if (signal && signal->type == T_STRING) {
        const SignalText *stored = signal->v.s;
        const char *s = stored && stored->text ? stored->text : "";
        // Never read past the cell's own buffer, terminated or not.
        size_t bound =
            stored && stored->size > 0 ? std::min<size_t>(size_t(stored->size), 256) : 256;
        text += " " + std::string(s, strnlen(s, bound));
    } else if (signal && signal->type == T_COMPLEX_SCALAR) {
        double pair[2] = {signal->v.d, signal->x.im};
        text += std::string(" ") + formatPair(pair);
    } else {
        text += " " + numberText(value);
    }
    // Only matrices of doubles are handed out for the grid. Other matrix types keep the single
    // number, with their dimensions added when data types are shown.
    if (signal && signal->type == T_MAT_DOUBLE && signal->v.m && matrix) *matrix = signal->v.m;
    if (viewModeBits() & VM_DATA_TYPE_COLOURS) {
        const char *name = getDataTypeCName(getWartEffectiveType(wart));
        char suffix[96];
        if (signal && signal->type == T_SCALED_INT) {
            // A radix point of 4 and a word length of 16 are written as "@4.16" after the type
            // name.
            std::snprintf(suffix, sizeof suffix, " (%s@%d.%d)", name, signal->v.si.radixPoint,
                          signal->v.si.wordLength);
        } else if (signal && isMatrixType(signal->type) && signal->v.m) {
            int rows = 0, cols = 0;
            matrixDimsOf(signal->v.m, &rows, &cols);
            std::snprintf(suffix, sizeof suffix, " (%s[%d,%d])", name, rows, cols);
        } else {
            std::snprintf(suffix, sizeof suffix, " (%s)", name);
        }
        text += suffix;
    }
    // Longer text is cut to 255 characters and stays terminated.
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    return buffer;
}

void showWartValueTip(Wart *wart) {
    if (!wart || !wart->owner) return;
    MATRIX *matrix = nullptr;
    std::string text = formatWartValue(wart, &matrix);
    QWidget *canvas = getCanvasWidget();
    TipState &state = tip();
    state.text = text;
    if (!canvas) return;

    DrawContext dc(canvas);
    selectTextFont(&dc);
    TipGrid grid;
    int cellWidth = 0, width = 0, height = 0;
    if (matrix) {
        grid = gridOf(matrix);
        int digitsHeight = 0;
        // The sample has a sign, six significant digits and a two-digit exponent, matching the six
        // digits that paintGrid prints, so column widths do not change as the values do.
        dc.textExtent("-8.88888e+88", 12, &cellWidth, &digitsHeight);
        cellWidth += std::max(canvasMetrics().charWidth, 2);
        width = cellWidth * grid.cols;
        height = std::max(canvasMetrics().lineHeight, 1) * grid.rows;
    } else {
        dc.textExtent(text.c_str(), int(text.size()), &width, &height);
    }

    int x = 0, y = 0;
    getWartWindowCanvasPos(wart, &x, &y);
    Node *node = wart->owner;
    bool changed = (node->flags & NF_SIDES_SWAPPED) || isOpenCompoundNode(node);
    // Inputs sit on the left of an ordinary block. Swapped sides or an open compound, seen from
    // within, turn that round: an input on a closed, unswapped block gives true != false, left; an
    // output of an open compound gives false != true, also left.
    bool onLeftSide = bool(wart->flags & WF_INPUT) != changed;
    int canvasWidth = canvas->width(), canvasHeight = canvas->height();
    // The tip goes to the left only if it fits there. With a width of 60, a tab at x 100 puts it
    // at 40, while a tab at x 50 sends it to the right of the tab.
    if (onLeftSide && x - width >= 0 && canvasWidth >= width)
        x -= width;
    else
        x += canvasMetrics().wartWidth;
    x = std::max(x, 0);
    if (y + height > canvasHeight) y = canvasHeight - height;
    // This comes after the bottom limit, so a tip taller than the canvas keeps its top visible and
    // loses its lower part.
    y = std::max(y, 0);

    if (!state.widget || state.widget->parentWidget() != canvas) {
        delete state.widget.data();
        state.widget = new WartTipWidget(canvas);
    }
    // The previous tab's timer must stop, or its next tick would act for a tab that no longer has
    // the tip. Its window is looked up by handle because the tab may be gone.
    if (state.owner && state.owner != wart)
        if (CWartWnd *old = wartWindowOf(state.ownerWindow)) old->stopTipTimer();
    state.widget->text = text;
    state.widget->grid = grid;
    state.widget->cellWidth = cellWidth;
    state.widget->setGeometry(x, y, width, height);
    state.widget->show();
    state.widget->raise();
    state.widget->update();
    state.owner = wart;
    state.ownerWindow = wart->window;
    state.rect = RECT{x, y, x + width, y + height};
    // The timer runs only during a simulation; the first tick after the run has ended removes the
    // tip through wartTipTimer.
    if (isSimulationActive())
        if (CWartWnd *window = wartWindowOf(wart->window)) window->startTipTimer();
}

void hideWartValueTip() {
    TipState &state = tip();
    // The window is found and its timer stopped while the handle is still stored; the state is
    // cleared afterwards.
    if (CWartWnd *window = wartWindowOf(state.ownerWindow)) {
        window->stopTipTimer();
        window->update();
    }
    delete state.widget.data();
    state.widget = nullptr;
    state.owner = nullptr;
    state.ownerWindow = nullptr;
    state.rect = RECT{0, 0, 0, 0};
}

RECT getWartTipRect() {
    return tip().rect;
}
// The pointer refers to the stored text and is good until the next tip replaces it.
const char *getWartTipText() {
    return tip().owner ? tip().text.c_str() : "";
}
Wart *getWartTipOwner() {
    return tip().owner;
}

void wartRightButtonUp(Wart *wart) {
    // The tip goes whichever tab the call comes from. Callers that want to close only their own
    // tip compare the owner first, as leaveEvent does.
    if (!wart || !tip().owner) return;
    hideWartValueTip();
}

void wartTipTimer(Wart *wart) {
    if (!wart) return;
    // A refresh repeats the button press that shows the tip, so position, size and text are worked
    // out anew at each tick.
    if (isSimulationActive())
        wartRightButtonDown(wart, WMK_LBUTTON);
    else
        wartRightButtonUp(wart);
}
