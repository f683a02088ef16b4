/*
 * Shows a matrix of text cells on a QTableWidget and drives it through plain C functions keyed by
 * a window handle. Callers count rows and columns with the fixed ones included, while the table
 * keeps those as its headers, so methods subtract fixedRows_ or fixedCols_ on the way in and add
 * them back on the way out. Mouse events of cells, headers and corner meet in routeMouse, where
 * the handler from setHandlers decides between the table, the parent widget and nobody. User edits
 * leave through cellEdited, which filling_ silences while setText writes.
 */
#include "platform/ui/grid_window.h"

#include "platform/ui/window_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tn::ui {
namespace {

// The slack counts on both sides, so an edge at 60 answers for positions 57 to 63.
constexpr int kBorderSlack = 3; // pixels either side of a header section's edge

// The caller's format must consume exactly one int; null falls back to %d. The result is cut at 63
// bytes plus the terminator and read as UTF-8.
QString formatInt(const char *format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format ? format : "%d", value);
    return QString::fromUtf8(text);
}

QString formatDouble(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format ? format : "%g", value);
    return QString::fromUtf8(text);
}

} // namespace

GridWindow::GridWindow(QWidget *parent) : QTableWidget(parent) {
    // Scrolling by pixel also makes gridGetScrollPos and gridSetScrollPos work in pixels rather
    // than in rows or columns.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(4);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    setFixed(1, 1);
    setEditable(true);
    // The header viewports and the corner button are widgets with mouse events of their own, which
    // viewportEvent does not see; the filter brings them to routeMouse.
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    if (auto *corner = findChild<QAbstractButton *>()) corner->installEventFilter(this);
    // itemChanged fires for changes made by the program as well as by the user, which is why
    // setText raises filling_ around its writes.
    connect(this, &QTableWidget::itemChanged, this, &GridWindow::cellEdited);
}

// rows includes the fixed row: 5 with one fixed row makes 4 table rows. A smaller count than the
// fixed row leaves no table rows.
void GridWindow::setGridRows(int rows) { setRowCount(std::max(0, rows - fixedRows_)); }
void GridWindow::setGridCols(int cols) { setColumnCount(std::max(0, cols - fixedCols_)); }

// Keeps the total counts and moves the border between headers and cells: with 5 rows in all, going
// from one fixed row to none turns 4 table rows into 5. Header texts stay in the headers and cells
// keep their table position, so the row number callers see for them shifts by one.
void GridWindow::setFixed(int rows, int cols) {
    // Read before the fixed counts change, since gridRows() and gridCols() add them in.
    int allRows = gridRows(), allCols = gridCols();
    fixedRows_ = std::clamp(rows, 0, 1);
    fixedCols_ = std::clamp(cols, 0, 1);
    horizontalHeader()->setVisible(fixedRows_ > 0);
    verticalHeader()->setVisible(fixedCols_ > 0);
    setGridRows(allRows);
    setGridCols(allCols);
}

void GridWindow::setEditable(bool editable) {
    editable_ = editable;
    setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                             : QAbstractItemView::NoEditTriggers);
    setSelectionMode(editable ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
}

// Fixed and out-of-range cells cannot hold the focus, so asking for one, such as (-1, -1), takes
// the focus cell and the selection away instead.
void GridWindow::setFocusCell(int row, int col) {
    int r = row - fixedRows_, c = col - fixedCols_;
    if (row < 0 || col < 0 || r < 0 || c < 0 || r >= rowCount() || c >= columnCount()) {
        setCurrentIndex(QModelIndex());
        clearSelection();
        return;
    }
    setCurrentCell(r, c);
}

// Routes the text by position: the fixed row goes to the horizontal header, the fixed column to
// the vertical one, the rest to cells. Positions past the end and the corner are ignored.
void GridWindow::setText(int row, int col, const QString &text) {
    int r = row - fixedRows_, c = col - fixedCols_;
    if (r >= rowCount() || c >= columnCount() || (r < 0 && c < 0)) return;
    // Writing an item emits itemChanged; the flag keeps cellEdited from reporting the program's
    // own text as an edit, also when the edit handler itself sets a text.
    filling_ = true;
    if (r < 0) {
        if (c >= 0) setHorizontalHeaderItem(c, new QTableWidgetItem(text));
    } else if (c < 0) {
        setVerticalHeaderItem(r, new QTableWidgetItem(text));
    } else if (QTableWidgetItem *cell = item(r, c)) {
        cell->setText(text);
    } else {
        auto *fresh = new QTableWidgetItem(text);
        fresh->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(r, c, fresh);
    }
    filling_ = false;
}

QString GridWindow::text(int row, int col) const {
    int r = row - fixedRows_, c = col - fixedCols_;
    if (r >= rowCount() || c >= columnCount() || (r < 0 && c < 0)) return {};
    const QTableWidgetItem *cell = r < 0 ? horizontalHeaderItem(c) : c < 0 ? verticalHeaderItem(r) : item(r, c);
    return cell ? cell->text() : QString();
}

void GridWindow::setGridColumnWidth(int col, int width) {
    int c = col - fixedCols_;
    if (c < 0)
        verticalHeader()->setFixedWidth(std::max(0, width));
    else if (c < columnCount())
        setColumnWidth(c, std::max(0, width));
}

int GridWindow::gridColumnWidth(int col) const {
    int c = col - fixedCols_;
    if (c < 0) return verticalHeader()->width();
    return c < columnCount() ? columnWidth(c) : 0;
}

// A negative col appends; others are clamped so that the fixed column stays first. With one fixed
// column and 3 table columns, col 0 inserts at table column 0 and returns 1, while col 9 inserts
// at 3 and returns 4. Without a fixed row the header text is dropped.
int GridWindow::insertGridColumn(const QString &header, int col) {
    int c = col < 0 ? columnCount() : std::clamp(col - fixedCols_, 0, columnCount());
    insertColumn(c);
    if (fixedRows_) setText(0, c + fixedCols_, header);
    return c + fixedCols_;
}

int GridWindow::insertGridRow(const QString &header, int row) {
    int r = row < 0 ? rowCount() : std::clamp(row - fixedRows_, 0, rowCount());
    insertRow(r);
    if (fixedCols_) setText(r + fixedRows_, 0, header);
    return r + fixedRows_;
}

// The fixed column cannot be deleted, and a column past the end is refused by the table model.
void GridWindow::deleteGridColumn(int col) {
    if (col >= fixedCols_) removeColumn(col - fixedCols_);
}

void GridWindow::deleteGridRow(int row) {
    if (row >= fixedRows_) removeRow(row - fixedRows_);
}

// Packs the colour with red in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF.
uint32_t GridWindow::background() const {
    QColor c = palette().color(QPalette::Base);
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

void GridWindow::setBackground(uint32_t colour) {
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)));
    setPalette(p);
    viewport()->update();
}

// Takes a point in the grid widget's coordinates and resolves each axis separately. A point over a
// visible header gives 0 for that axis and the real index for the other. An axis that misses gets
// -1, and the outputs are written even when the result is false.
bool GridWindow::hitCell(QPoint point, int *row, int *col) const {
    int r = -1, c = -1;
    const QHeaderView *top = horizontalHeader(), *left = verticalHeader();
    QRect cells = viewport()->geometry();
    int x = point.x(), y = point.y();
    bool inColumns = x >= cells.left() && x <= cells.right();
    bool inRows = y >= cells.top() && y <= cells.bottom();
    if (inColumns) {
        // logicalIndexAt wants a position in the header's viewport and adds the scroll offset
        // itself; beyond the last section it returns -1.
        int logical = top->logicalIndexAt(x - cells.left());
        if (logical >= 0) c = logical + fixedCols_;
    } else if (fixedCols_ && left->isVisible() && x >= 0 && x < cells.left()) {
        c = 0;
    }
    if (inRows) {
        int logical = left->logicalIndexAt(y - cells.top());
        if (logical >= 0) r = logical + fixedRows_;
    } else if (fixedRows_ && top->isVisible() && y >= 0 && y < cells.top()) {
        r = 0;
    }
    if (row) *row = r;
    if (col) *col = c;
    return r >= 0 && c >= 0;
}

// True over a header when the point is near the right or lower end of a section. For columns 60
// and 40 pixels wide the edges lie at 60 and 100, so 63 hits and 64 does not. The corner and the
// cells give false.
bool GridWindow::onResizeBorder(QPoint point) const {
    QRect cells = viewport()->geometry();
    const QHeaderView *top = horizontalHeader(), *left = verticalHeader();
    auto nearEdge = [](const QHeaderView *header, int pos) {
        for (int i = 0; i < header->count(); ++i) {
            int edge = header->sectionViewportPosition(i) + header->sectionSize(i);
            if (std::abs(pos - edge) <= kBorderSlack) return true;
        }
        return false;
    };
    if (top->isVisible() && point.y() >= 0 && point.y() < cells.top() && point.x() >= cells.left())
        return nearEdge(top, point.x() - cells.left());
    if (left->isVisible() && point.x() >= 0 && point.x() < cells.left() && point.y() >= cells.top())
        return nearEdge(left, point.y() - cells.top());
    return false;
}

void GridWindow::setHandlers(TnGridMouseFn mouse, TnGridEditFn edit, void *user) {
    mouse_ = mouse;
    edit_ = edit;
    user_ = user;
}

void GridWindow::cellEdited(QTableWidgetItem *cell) {
    if (filling_ || !edit_ || !cell) return;
    QByteArray text = cell->text().toUtf8();
    // The handler gets the row and column with the fixed ones counted. The text lives only for
    // this call, so a handler that keeps it must copy it.
    edit_(handle_, cell->row() + fixedRows_, cell->column() + fixedCols_, text.constData(), user_);
}

// Builds a left-button event in the parent's coordinates and delivers it at once, so the parent's
// handler has run when this returns.
void GridWindow::forwardToParent(QEvent::Type type, QPoint parentPoint) {
    QWidget *parent = parentWidget();
    if (!parent) return;
    QPointF local(parentPoint);
    QPointF global(parent->mapToGlobal(parentPoint));
    // Qt's convention: a release no longer lists its button as held, and a move names no button as
    // its cause but still lists the held one.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, QApplication::keyboardModifiers());
    QCoreApplication::sendEvent(parent, &event);
}

bool GridWindow::routeMouse(int kind, QWidget *source, QMouseEvent *event) {
    QPoint p = source->mapTo(this, event->position().toPoint());
    QPoint inParent = mapToParent(p);
    if (forwarding_) {
        if (kind == GRID_MOUSE_MOVE) forwardToParent(QEvent::MouseMove, inParent);
        if (kind == GRID_MOUSE_UP) {
            // Cleared before sending, because the parent's handler runs inside the call and may
            // destroy the grid.
            forwarding_ = false;
            forwardToParent(QEvent::MouseButtonRelease, inParent);
        }
        return true;
    }
    if (!mouse_) return false;
    if ((kind == GRID_MOUSE_DOWN || kind == GRID_MOUSE_DOUBLE) && event->button() != Qt::LeftButton)
        kind = event->button() == Qt::RightButton ? GRID_MOUSE_RIGHT : kind;
    if (kind == GRID_MOUSE_DOUBLE && event->button() == Qt::RightButton) return true;
    // The handler may change px and py, which start as the event's place in the parent; they say
    // where the parent's press or double-click lands.
    int px = inParent.x(), py = inParent.y();
    int answer = mouse_(handle_, kind, p.x(), p.y(), &px, &py, user_);
    switch (answer) {
    case GRID_HANDLE:
        return false;
    case GRID_PARENT_DOWN: {
        // The parent now drags: this move and the rest follow it.
        forwarding_ = true;
        // The parent may delete this grid while it handles the press, and then the move must not
        // be sent through it.
        QPointer<GridWindow> alive(this);
        forwardToParent(QEvent::MouseButtonPress, QPoint(px, py));
        // The press may lie at another point given by the handler, so the current move follows to
        // bring the parent up to the pointer.
        if (alive && kind == GRID_MOUSE_MOVE) forwardToParent(QEvent::MouseMove, inParent);
        return true;
    }
    case GRID_PARENT_DOUBLE:
        forwardToParent(QEvent::MouseButtonDblClick, QPoint(px, py));
        return true;
    default:
        return true;
    }
}

void GridWindow::mousePressEvent(QMouseEvent *event) {
    if (!routeMouse(GRID_MOUSE_DOWN, this, event)) QTableWidget::mousePressEvent(event);
}
void GridWindow::mouseMoveEvent(QMouseEvent *event) {
    if (!routeMouse(GRID_MOUSE_MOVE, this, event)) QTableWidget::mouseMoveEvent(event);
}
void GridWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (!routeMouse(GRID_MOUSE_UP, this, event)) QTableWidget::mouseReleaseEvent(event);
}
void GridWindow::mouseDoubleClickEvent(QMouseEvent *event) {
    if (!routeMouse(GRID_MOUSE_DOUBLE, this, event)) QTableWidget::mouseDoubleClickEvent(event);
}

// The cells' mouse events arrive through the viewport in its coordinates.
bool GridWindow::viewportEvent(QEvent *event) {
    int kind = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress: kind = GRID_MOUSE_DOWN; break;
    case QEvent::MouseMove: kind = GRID_MOUSE_MOVE; break;
    case QEvent::MouseButtonRelease: kind = GRID_MOUSE_UP; break;
    case QEvent::MouseButtonDblClick: kind = GRID_MOUSE_DOUBLE; break;
    default: break;
    }
    if (kind >= 0 && routeMouse(kind, viewport(), static_cast<QMouseEvent *>(event))) return true;
    return QTableWidget::viewportEvent(event);
}

// The headers' and the corner's mouse events.
bool GridWindow::eventFilter(QObject *watched, QEvent *event) {
    int kind = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress: kind = GRID_MOUSE_DOWN; break;
    case QEvent::MouseMove: kind = GRID_MOUSE_MOVE; break;
    case QEvent::MouseButtonRelease: kind = GRID_MOUSE_UP; break;
    case QEvent::MouseButtonDblClick: kind = GRID_MOUSE_DOUBLE; break;
    default: break;
    }
    // Returning true keeps the event from the header itself, which would otherwise resize or
    // select sections.
    if (kind >= 0 && watched->isWidgetType() &&
        routeMouse(kind, static_cast<QWidget *>(watched), static_cast<QMouseEvent *>(event)))
        return true;
    return QTableWidget::eventFilter(watched, event);
}

// The cast gives null for a window that is not a grid; the C functions below then do nothing or
// return a default.
GridWindow *gridWindow(TnWindow window) { return qobject_cast<GridWindow *>(windowWidget(window)); }

} // namespace tn::ui

using tn::ui::GridWindow;
using tn::ui::gridWindow;

extern "C" {

TNAPI TnWindow gridCreate(TnWindow parent, int x, int y, int cx, int cy, uint32_t style) {
    QWidget *parentWidget = tn::ui::windowWidget(parent);
    if (!parentWidget) return nullptr;
    auto *grid = new GridWindow(parentWidget);
    grid->setFrameShape(style & (GRID_BORDER | GRID_CLIENT_EDGE) ? QFrame::StyledPanel : QFrame::NoFrame);
    if (style & GRID_CLIENT_EDGE) grid->setFrameShadow(QFrame::Sunken);
    grid->setGeometry(x, y, cx, cy);
    TnWindow handle = tn::ui::attachWindow(grid, "MFCGridCtrl", nullptr);
    // Handlers are given this handle as their first argument, so it has to be in place before the
    // grid can take input.
    grid->setHandle(handle);
    grid->show();
    return handle;
}

TNAPI void gridDestroy(TnWindow grid) {
    if (gridWindow(grid)) tn::ui::destroyWindow(grid);
}

// A negative size means up to the parent's edge: in a parent 400 wide, x = 30 and cx = -1 give
// 370. With x beyond the edge the size becomes 0.
TNAPI void gridMove(TnWindow grid, int x, int y, int cx, int cy) {
    GridWindow *g = gridWindow(grid);
    if (!g) return;
    QWidget *parent = g->parentWidget();
    if (cx < 0) cx = parent ? parent->width() - x : 0;
    if (cy < 0) cy = parent ? parent->height() - y : 0;
    g->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
}

TNAPI void gridSetRowCount(TnWindow grid, int rows) {
    if (GridWindow *g = gridWindow(grid)) g->setGridRows(rows);
}
TNAPI void gridSetColumnCount(TnWindow grid, int cols) {
    if (GridWindow *g = gridWindow(grid)) g->setGridCols(cols);
}
TNAPI int gridGetRowCount(TnWindow grid) {
    GridWindow *g = gridWindow(grid);
    return g ? g->gridRows() : 0;
}
TNAPI int gridGetColumnCount(TnWindow grid) {
    GridWindow *g = gridWindow(grid);
    return g ? g->gridCols() : 0;
}
TNAPI void gridSetFixedCounts(TnWindow grid, int rows, int cols) {
    if (GridWindow *g = gridWindow(grid)) g->setFixed(rows, cols);
}
TNAPI void gridSetEditable(TnWindow grid, int editable) {
    if (GridWindow *g = gridWindow(grid)) g->setEditable(editable != 0);
}
TNAPI void gridSetFocusCell(TnWindow grid, int row, int col) {
    if (GridWindow *g = gridWindow(grid)) g->setFocusCell(row, col);
}
TNAPI void gridSetItemTextInt(TnWindow grid, int row, int col, const char *format, int value) {
    if (GridWindow *g = gridWindow(grid)) g->setText(row, col, tn::ui::formatInt(format, value));
}
TNAPI void gridSetItemTextDouble(TnWindow grid, int row, int col, const char *format, double value) {
    if (GridWindow *g = gridWindow(grid)) g->setText(row, col, tn::ui::formatDouble(format, value));
}
// Returns the full length in UTF-8 bytes without the terminator, even when the buffer is smaller,
// so a call with a null buffer measures the text. "12.5" with size 3 stores "12" and returns 4.
// The cut counts bytes and may split a character.
TNAPI int gridGetItemText(TnWindow grid, int row, int col, char *buffer, int size) {
    GridWindow *g = gridWindow(grid);
    QByteArray text = g ? g->text(row, col).toUtf8() : QByteArray();
    if (buffer && size > 0) {
        int n = std::min(int(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), size_t(n));
        buffer[n] = 0;
    }
    return int(text.size());
}
TNAPI void gridSetColumnWidth(TnWindow grid, int col, int width) {
    if (GridWindow *g = gridWindow(grid)) g->setGridColumnWidth(col, width);
}
TNAPI int gridGetColumnWidth(TnWindow grid, int col) {
    GridWindow *g = gridWindow(grid);
    return g ? g->gridColumnWidth(col) : 0;
}
TNAPI int gridInsertColumn(TnWindow grid, const char *header, int col) {
    GridWindow *g = gridWindow(grid);
    return g ? g->insertGridColumn(QString::fromUtf8(header ? header : ""), col) : -1;
}
TNAPI int gridInsertRow(TnWindow grid, const char *header, int row) {
    GridWindow *g = gridWindow(grid);
    return g ? g->insertGridRow(QString::fromUtf8(header ? header : ""), row) : -1;
}
TNAPI void gridDeleteColumn(TnWindow grid, int col) {
    if (GridWindow *g = gridWindow(grid)) g->deleteGridColumn(col);
}
TNAPI void gridDeleteRow(TnWindow grid, int row) {
    if (GridWindow *g = gridWindow(grid)) g->deleteGridRow(row);
}
// Leaves the fixed column alone, as that is the vertical header and no table column.
TNAPI void gridAutoSizeColumns(TnWindow grid) {
    if (GridWindow *g = gridWindow(grid)) g->resizeColumnsToContents();
}
TNAPI int gridGetScrollPos(TnWindow grid, int vertical) {
    GridWindow *g = gridWindow(grid);
    if (!g) return 0;
    return (vertical ? g->verticalScrollBar() : g->horizontalScrollBar())->value();
}
// The scroll bar clamps pos to its range.
TNAPI void gridSetScrollPos(TnWindow grid, int vertical, int pos) {
    if (GridWindow *g = gridWindow(grid)) (vertical ? g->verticalScrollBar() : g->horizontalScrollBar())->setValue(pos);
}
TNAPI uint32_t gridGetBkColor(TnWindow grid) {
    GridWindow *g = gridWindow(grid);
    return g ? g->background() : 0xFFFFFF;
}
TNAPI void gridSetBkColor(TnWindow grid, uint32_t colour) {
    if (GridWindow *g = gridWindow(grid)) g->setBackground(colour);
}
TNAPI int gridHitCell(TnWindow grid, int x, int y, int *row, int *col) {
    GridWindow *g = gridWindow(grid);
    // The outputs are set here too, so a caller that skips the result still reads a miss.
    if (!g) {
        if (row) *row = -1;
        if (col) *col = -1;
        return 0;
    }
    return g->hitCell(QPoint(x, y), row, col);
}
TNAPI int gridOnResizeBorder(TnWindow grid, int x, int y) {
    GridWindow *g = gridWindow(grid);
    return g && g->onResizeBorder(QPoint(x, y));
}
TNAPI void gridSetHandlers(TnWindow grid, TnGridMouseFn mouse, TnGridEditFn edit, void *user) {
    if (GridWindow *g = gridWindow(grid)) g->setHandlers(mouse, edit, user);
}
TNAPI void gridRefresh(TnWindow grid) {
    if (GridWindow *g = gridWindow(grid)) {
        // Lays the items out now; the repaint itself is only scheduled.
        g->doItemsLayout();
        g->viewport()->update();
    }
}

} // extern "C"
