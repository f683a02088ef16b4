// The plain-C calls plug-in dialogs use for report lists, for laying one
// control over another and for choosing a file.
#include "tarnis32/dialogs/file_dialogs.h"

#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/report_list.h"

#include <QComboBox>

#include <algorithm>
#include <cstring>

using namespace tn::ui;

namespace {

// Null when the window has no handle or its handle isn't the Qt kind; dynamic_cast passes a null
// through.
QtDlgHandle *qtDialog(TnWindow dialog) {
    return dynamic_cast<QtDlgHandle *>(findDlgHandle(dialog));
}

// Also null when the id belongs to another kind of widget. The calls below turn that null into
// their own failure value, so a wrong id does nothing.
ReportList *listOf(TnWindow dialog, int id) {
    QtDlgHandle *d = qtDialog(dialog);
    return d ? qobject_cast<ReportList *>(d->itemWidget(id)) : nullptr;
}

// Plug-in text is in the local 8-bit encoding, and null reads as empty.
QString qtext(const char *text) {
    return QString::fromLocal8Bit(text ? text : "");
}

// text into buffer, cut to fit and terminated; the whole text's length.
int copyOut(const std::string &text, char *buffer, int size) {
    // With "abcdef" and size 4, n is 3: the buffer gets "abc" and the terminator, and 6 is
    // returned. A result of size or more therefore means the text was cut. A null buffer or a size
    // of 0 only measures.
    if (buffer && size > 0) {
        size_t n = std::min(text.size(), size_t(size - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return int(text.size());
}

} // namespace

extern "C" {

void moveDlgItem(TnWindow dialog, int id, int x, int y, int cx, int cy) {
    QtDlgHandle *d = qtDialog(dialog);
    QWidget *w = d ? d->itemWidget(id) : nullptr;
    if (!w) return;
    // A combo's height counts its drop-down list, which Qt sizes itself.
    if (qobject_cast<QComboBox *>(w)) cy = std::min(cy, w->sizeHint().height());
    // Negative sizes become 0.
    w->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
    // Sibling widgets may overlap, so the moved control must go to the top of the stack to show
    // over the one it covers.
    w->raise();
}

int reportListInsertColumn(TnWindow dialog, int id, int column, const char *title, int width) {
    ReportList *l = listOf(dialog, id);
    // Failure is -1 because 0 is a valid column index.
    return l ? l->insertColumn(column, qtext(title), width) : -1;
}

int reportListSetColumnWidth(TnWindow dialog, int id, int column, int width) {
    ReportList *l = listOf(dialog, id);
    return l && l->setColumnPixelWidth(column, width) ? 1 : 0;
}

int reportListColumnWidth(TnWindow dialog, int id, int column) {
    ReportList *l = listOf(dialog, id);
    return l ? l->columnPixelWidth(column) : -1;
}

int reportListInsertRow(TnWindow dialog, int id, int row, const char *text) {
    ReportList *l = listOf(dialog, id);
    return l ? l->insertRow(row, qtext(text)) : -1;
}

int reportListDeleteRow(TnWindow dialog, int id, int row) {
    ReportList *l = listOf(dialog, id);
    return l && l->deleteRow(row) ? 1 : 0;
}

int reportListDeleteAllRows(TnWindow dialog, int id) {
    ReportList *l = listOf(dialog, id);
    if (!l) return 0;
    l->deleteAllRows();
    return 1;
}

int reportListRowCount(TnWindow dialog, int id) {
    ReportList *l = listOf(dialog, id);
    // A missing list gives 0, the same as an empty one.
    return l ? l->rowCount() : 0;
}

int reportListSetItemText(TnWindow dialog, int id, int row, int column, const char *text) {
    ReportList *l = listOf(dialog, id);
    return l && l->setCellText(row, column, qtext(text)) ? 1 : 0;
}

int reportListItemText(TnWindow dialog, int id, int row, int column, char *buffer, int size) {
    ReportList *l = listOf(dialog, id);
    // The bounds are checked here so that -1 means no such cell, while an empty cell returns 0.
    if (!l || row < 0 || row >= l->rowCount() || column < 0 || column >= l->columnCount()) {
        // The buffer is terminated on failure too, so the caller never reads stale text.
        copyOut("", buffer, size);
        return -1;
    }
    // The length counts bytes in the local encoding, not characters.
    return copyOut(l->cellText(row, column).toLocal8Bit().toStdString(), buffer, size);
}

int reportListSetItemState(TnWindow dialog, int id, int row, int column, unsigned state, unsigned mask) {
    ReportList *l = listOf(dialog, id);
    return l && l->setCellState(row, column, state, mask) ? 1 : 0;
}

unsigned reportListItemState(TnWindow dialog, int id, int row, int column) {
    ReportList *l = listOf(dialog, id);
    return l ? l->cellState(row, column) : 0;
}

int reportListCellRect(TnWindow dialog, int id, int row, int column, RECT *rect) {
    QtDlgHandle *d = qtDialog(dialog);
    ReportList *l = listOf(dialog, id);
    if (!l || !rect) return 0;
    // d needs no check of its own: listOf finds a list only through the same dialog lookup.
    QRect r = l->cellRect(row, column, d->dialog());
    if (r.isNull()) return 0;
    rect->left = r.left();
    rect->top = r.top();
    // RECT's right and bottom lie one past the last pixel, whereas QRect::right() is the last
    // pixel itself. Left 10 and width 50 give 60 here, where right() would give 59.
    rect->right = r.left() + r.width();
    rect->bottom = r.top() + r.height();
    return 1;
}

int reportListEnsureVisible(TnWindow dialog, int id, int row) {
    ReportList *l = listOf(dialog, id);
    return l && l->ensureRowVisible(row) ? 1 : 0;
}

int reportListRowsPerPage(TnWindow dialog, int id) {
    ReportList *l = listOf(dialog, id);
    return l ? l->rowsPerPage() : 0;
}

int reportListTextWidth(TnWindow dialog, int id, const char *text) {
    ReportList *l = listOf(dialog, id);
    return l ? l->textWidth(qtext(text)) : 0;
}

int reportListAttachEditor(TnWindow dialog, int id, int editorId) {
    QtDlgHandle *d = qtDialog(dialog);
    ReportList *l = listOf(dialog, id);
    QWidget *editor = d ? d->itemWidget(editorId) : nullptr;
    // The list and the editor are both looked up in this one dialog, and nothing is attached
    // unless both exist.
    if (!l || !editor) return 0;
    l->attachEditor(editor);
    return 1;
}

int fileDlg(int save, const char *filter, const char *defaultExtension, const char *title,
            const char *initialName, char *path, int size) {
    // Saving asks before replacing a file; opening accepts only a file that exists.
    unsigned flags = OFN_HIDEREADONLY | (save ? unsigned(OFN_OVERWRITEPROMPT) : unsigned(OFN_FILEMUSTEXIST));
    if (!openFileDlg(0, nullptr, filter, defaultExtension, title, 0, flags, initialName)) return 0;
    std::string chosen = getFileDlgPath();
    // A path that doesn't fit is refused, since a cut one could name another file. With size 260,
    // 259 bytes fit beside the terminator and 260 don't. The caller gets 0 as for a cancelled
    // dialog, and path is left untouched.
    if (!path || size <= 0 || chosen.size() >= size_t(size)) return 0;
    copyOut(chosen, path, size);
    return 1;
}

} // extern "C"
