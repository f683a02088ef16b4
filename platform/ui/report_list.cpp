/*
 * Shows text cells in a QTreeWidget and leaves the cell cursor to the owner of the notify_
 * callback. Rows are top-level items, and a cell is reached through the model index of its item
 * and column. Key presses come to notifyKey from event (Tab), keyPressEvent (the rest) and
 * eventFilter (attached editors), while mouse presses go through notifyMouse. The callback can
 * answer with setCellState and ensureRowVisible. While none is set, keys keep Qt's own handling.
 */
#include "platform/ui/report_list.h"

#include "tnuser.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>

namespace tn::ui {
namespace {

int virtualKey(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TN_VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return TN_VK_RETURN;
    case Qt::Key_Escape: return TN_VK_ESCAPE;
    case Qt::Key_PageUp: return TN_VK_PRIOR;
    case Qt::Key_PageDown: return TN_VK_NEXT;
    case Qt::Key_Left: return TN_VK_LEFT;
    case Qt::Key_Up: return TN_VK_UP;
    case Qt::Key_Right: return TN_VK_RIGHT;
    case Qt::Key_Down: return TN_VK_DOWN;
    case Qt::Key_Insert: return TN_VK_INSERT;
    case Qt::Key_Delete: return TN_VK_DELETE;
    default: return 0;
    }
}

} // namespace

ReportList::ReportList(QWidget *parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A new QTreeWidget starts with one column, which would stand beside the first one inserted.
    setColumnCount(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

// setColumnCount adds columns at the end only, so titles, widths and cell texts are shifted by
// hand. Inserting at 1 into columns A and B gives A, new, B: B's text moves from 1 to 2 and cell 1
// is emptied. A position out of range is clamped, and the one really used is returned.
int ReportList::insertColumn(int column, const QString &title, int width) {
    int count = columnCount();
    column = std::clamp(column, 0, count);
    QTreeWidgetItem *head = headerItem();
    QStringList titles;
    for (int i = 0; i < count; ++i) titles << head->text(i);
    titles.insert(column, title);
    std::vector<int> widths;
    for (int i = 0; i < count; ++i) widths.push_back(columnWidth(i));
    widths.insert(widths.begin() + column, width);
    setColumnCount(count + 1);
    // Rows keep their cells: those right of the new column move one over.
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem *item = topLevelItem(r);
        // Runs from the right so that each text is copied before its cell is overwritten.
        for (int c = count; c > column; --c) item->setText(c, item->text(c - 1));
        item->setText(column, QString());
    }
    setHeaderLabels(titles);
    for (int i = 0; i <= count; ++i) setColumnWidth(i, widths[size_t(i)]);
    return column;
}

bool ReportList::setColumnPixelWidth(int column, int width) {
    if (column < 0 || column >= columnCount()) return false;
    setColumnWidth(column, std::max(width, 0));
    return true;
}

int ReportList::columnPixelWidth(int column) const {
    return column >= 0 && column < columnCount() ? columnWidth(column) : -1;
}

int ReportList::insertRow(int row, const QString &text) {
    if (row < 0) return -1;
    row = std::min(row, topLevelItemCount());
    auto *item = new QTreeWidgetItem;
    item->setText(0, text);
    insertTopLevelItem(row, item);
    return row;
}

bool ReportList::deleteRow(int row) {
    if (row < 0 || row >= topLevelItemCount()) return false;
    delete takeTopLevelItem(row);
    return true;
}

void ReportList::deleteAllRows() {
    clear();
}

bool ReportList::setCellText(int row, int column, const QString &text) {
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return false;
    item->setText(column, text);
    return true;
}

QString ReportList::cellText(int row, int column) const {
    QTreeWidgetItem *item = topLevelItem(row);
    return item && column >= 0 && column < columnCount() ? item->text(column) : QString();
}

// mask names the bits to change and state gives their new values: with only TN_LIST_SELECTED in
// mask and a state of 0, the cell is deselected and the cursor stays where it is.
bool ReportList::setCellState(int row, int column, unsigned state, unsigned mask) {
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return false;
    QModelIndex index = indexFromItem(item, column);
    if (mask & TN_LIST_SELECTED)
        selectionModel()->select(index, (state & TN_LIST_SELECTED) ? QItemSelectionModel::ClearAndSelect
                                                                   : QItemSelectionModel::Deselect);
    // NoUpdate moves the cursor without touching the selection. Clearing the bit on a cell that
    // does not hold the cursor does nothing, so the old cell may be cleared after the new one is
    // set.
    if (mask & TN_LIST_FOCUSED) {
        if (state & TN_LIST_FOCUSED)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else if (currentIndex() == index)
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
    return true;
}

unsigned ReportList::cellState(int row, int column) const {
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return 0;
    QModelIndex index = indexFromItem(item, column);
    unsigned state = 0;
    if (selectionModel()->isSelected(index)) state |= TN_LIST_SELECTED;
    if (currentIndex() == index) state |= TN_LIST_FOCUSED;
    return state;
}

// visualRect answers in viewport coordinates, which a null widget gets unchanged. Otherwise mapTo
// needs widget to be an ancestor of the viewport.
QRect ReportList::cellRect(int row, int column, const QWidget *widget) const {
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return {};
    QRect r = visualRect(indexFromItem(item, column));
    if (!widget) return r;
    return QRect(viewport()->mapTo(widget, r.topLeft()), r.size());
}

bool ReportList::ensureRowVisible(int row) {
    QTreeWidgetItem *item = topLevelItem(row);
    if (!item) return false;
    scrollToItem(item);
    return true;
}

// The division drops a partly shown row: 100 pixels with rows of 17 give 5. An empty list has no
// row to measure and goes by the font height plus 4.
int ReportList::rowsPerPage() const {
    int height = topLevelItemCount() > 0 ? sizeHintForRow(0) : 0;
    if (height <= 0) height = fontMetrics().height() + 4;
    return std::max(viewport()->height() / height, 1);
}

int ReportList::textWidth(const QString &text) const {
    return fontMetrics().horizontalAdvance(text);
}

// The line edits are looked up once, so a combo has to be editable before it is attached.
void ReportList::attachEditor(QWidget *editor) {
    if (!editor) return;
    editor->installEventFilter(this);
    // A combo's typing goes to its line edit; its drop-down keeps its own
    // Enter, which picks an item.
    for (QLineEdit *line : editor->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        line->installEventFilter(this);
}

// True means the notice was sent, whatever the receiver did with it, and the callers then keep the
// key from Qt. Key notices name no cell, hence the -1 for row and column.
bool ReportList::notifyKey(QKeyEvent *event) {
    int key = virtualKey(event->key());
    if (!key || !notify_) return false;
    int modifiers = (event->modifiers() & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab ? TN_KEY_SHIFT : 0;
    notify_(TN_LIST_KEYDOWN, -1, -1, key, modifiers);
    return true;
}

// QWidget::event would use Tab to change the focus before keyPressEvent saw it, so it is caught
// here.
bool ReportList::event(QEvent *event) {
    // Tab moves the cell cursor, not the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && notifyKey(key)) return true;
    }
    return QTreeWidget::event(event);
}

void ReportList::keyPressEvent(QKeyEvent *event) {
    if (notifyKey(event)) return;
    QTreeWidget::keyPressEvent(event);
}

// The focus is taken before the callback runs, so a callback that moves it on to an editor has the
// last word. A click beside the cells is reported with row and column -1.
void ReportList::notifyMouse(int code, QMouseEvent *event) {
    setFocus(Qt::MouseFocusReason);
    if (!notify_) return;
    // The view gets its viewport's mouse events in the viewport's coordinates.
    QModelIndex index = indexAt(event->position().toPoint());
    int row = index.isValid() ? indexOfTopLevelItem(itemFromIndex(index)) : -1;
    notify_(code, row, index.isValid() ? index.column() : -1, 0, 0);
}

// The base class is not called, so a click by itself neither selects a cell nor moves the cursor.
void ReportList::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        notifyMouse(TN_LIST_CLICK, event);
    else if (event->button() == Qt::RightButton)
        notifyMouse(TN_LIST_RIGHT_CLICK, event);
}

void ReportList::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) notifyMouse(TN_LIST_DOUBLE_CLICK, event);
}

bool ReportList::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto *key = static_cast<QKeyEvent *>(event);
    bool wanted = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!wanted || !w || !w->isVisible()) return false;
    // Accepting the override makes Qt deliver the key as an ordinary key press instead of firing a
    // shortcut bound to it.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return notifyKey(key);
}

} // namespace tn::ui
