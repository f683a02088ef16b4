// The dialog services of the user interface: templates run as Qt dialogs,
// controls reached through the running dialog's handle (the fake dialogs
// of the tests answer the same way).
#include "tarnis32/app/qt_app_services.h"

#include "platform/ui/dlg_handle.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"

#include <QMdiSubWindow>

#include <cstring>

using tn::ui::DlgHandle;
using tn::ui::findDlgHandle;

namespace {

// Copies at most size - 1 bytes, adds the terminating zero and returns the count without it:
// "Hello" into a buffer of 4 gives "Hel" and 3. The size test must come first, because for size 0
// the subtraction in size_t would wrap to a huge value.
int copyText(const std::string &text, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return int(n);
}

// The owner of dialogs: the active diagram frame, else the main window.
QWidget *dialogOwner() {
    // Looked up for each dialog, so the owner follows the diagram that is active at that time;
    // without a main frame the dialog gets a null owner.
    CMainFrame *frame = getMainFrame();
    if (!frame) return nullptr;
    if (QMdiSubWindow *diagram = frame->activeDiagramFrame()) return diagram;
    return frame;
}

} // namespace

intptr_t QtAppServices::runModalDialog(const char *templateName, TnDialogProc proc, intptr_t param) {
    return tn::ui::runDialogTemplate(templateName, proc, param, dialogOwner());
}

TnWindow QtAppServices::getDialogItem(TnWindow dialog, int id) {
    DlgHandle *h = findDlgHandle(dialog);
    return h ? h->itemWindow(id) : nullptr;
}

void QtAppServices::setDialogItemText(TnWindow dialog, int id, const char *text) {
    if (DlgHandle *h = findDlgHandle(dialog)) h->setItemText(id, text ? text : "");
}

int QtAppServices::getDialogItemText(TnWindow dialog, int id, char *buffer, int size) {
    DlgHandle *h = findDlgHandle(dialog);
    // An unknown dialog still goes through copyText, so the caller's buffer ends up as an empty
    // string instead of keeping its old contents.
    if (!h) return copyText({}, buffer, size);
    return copyText(h->itemText(id), buffer, size);
}

int QtAppServices::getComboSelectionText(TnWindow dialog, int id, char *buffer, int size) {
    DlgHandle *h = findDlgHandle(dialog);
    if (!h) return copyText({}, buffer, size);
    // Goes from the selected index to that item's text, then truncates like getDialogItemText.
    return copyText(h->comboItemText(id, h->comboSelection(id)), buffer, size);
}

void QtAppServices::selectDialogItemText(TnWindow dialog, int id) {
    if (DlgHandle *h = findDlgHandle(dialog)) h->selectAllText(id);
}

void QtAppServices::endDialog(TnWindow dialog, intptr_t code) {
    if (DlgHandle *h = findDlgHandle(dialog)) h->end(code);
}

void QtAppServices::resetComboBox(TnWindow combo) {
    DlgHandle *h = nullptr;
    int id = 0;
    // The argument is the combo's own window, not the dialog, so the lookup has to yield both the
    // owning dialog's handle and the control's id.
    if (tn::ui::findDlgItem(combo, &h, &id)) h->comboReset(id);
}

int QtAppServices::addComboString(TnWindow combo, const char *text) {
    DlgHandle *h = nullptr;
    int id = 0;
    // A window that belongs to no known dialog gives -1.
    if (!tn::ui::findDlgItem(combo, &h, &id)) return -1;
    return h->comboAdd(id, text ? text : "");
}
