/*
 * Answers the model's service calls with Qt widgets or by forwarding to global functions, many of
 * the same name. The instance is picked at the moment setQtAppServices runs, either the registered
 * one or the canvas's own, so a derived instance must be registered before the install to take
 * part in it. A message box translates the MB_ type into Qt buttons and the pressed button back
 * into an ID value, unless a responder answers instead.
 */
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/control_panel.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/status_bar.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace {

QtAppServices *registered = nullptr;
MessageBoxResponder responder;

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    // In display order. Places the type does not fill are zero, which is QMessageBox::NoButton,
    // and messageBox tests for that.
    QMessageBox::StandardButton byPosition[3];
};

// The buttons of an MB_ type, and the default chosen by MB_DEFBUTTONn.
ButtonSet buttonsOf(unsigned type) {
    // The low four bits select the button set. Unlisted values fall to the default and show a
    // single OK button.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, {QMessageBox::Ok, QMessageBox::Cancel}};
    case MB_ABORTRETRYIGNORE:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, {QMessageBox::Yes, QMessageBox::No}};
    case MB_RETRYCANCEL:
        return {QMessageBox::Retry | QMessageBox::Cancel,
                {QMessageBox::Retry, QMessageBox::Cancel}};
    default:
        return {QMessageBox::Ok, {QMessageBox::Ok}};
    }
}

int idOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    // Any other result counts as a cancel, so the caller gets one of the known ID values.
    default:
        return IDCANCEL;
    }
}

} // namespace

void setQtAppServices(bool install) {
    // The address is taken here once. A later registerQtAppServices changes what qtAppServices
    // returns, but the new instance is handed over only by another install.
    setAppServices(install ? &qtAppServices() : nullptr);
}
void registerQtAppServices(QtAppServices *s) {
    registered = s;
}
QtAppServices &qtAppServices() {
    return registered ? *registered : canvasAppServices();
}
void setMessageBoxResponder(MessageBoxResponder r) {
    responder = std::move(r);
}

int QtAppServices::messageBox(const char *text, const char *caption, unsigned type) {
    // The responder is asked before any widget is built. Its result goes back unchanged, so it
    // must be an ID value such as IDOK, not a Qt button.
    if (responder) return responder(text ? text : "", type);
    ButtonSet set = buttonsOf(type);
    QMessageBox box(getMainWnd());
    box.setWindowTitle(QString::fromLocal8Bit(caption ? caption : getProductName()));
    box.setText(QString::fromLocal8Bit(text ? text : ""));
    box.setStandardButtons(set.buttons);
    // Bits 8 and 9 give the default button's place. MB_YESNO | MB_DEFBUTTON2 is 0x104: the low
    // bits 4 choose Yes and No, and place 1 makes No the default. Place 3 lies outside the array,
    // and a place the set leaves empty holds NoButton; both leave the default to Qt.
    unsigned position = (type >> 8) & 0x3;
    if (position < 3 && set.byPosition[position] != QMessageBox::NoButton)
        box.setDefaultButton(set.byPosition[position]);
    switch (type & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    return idOf(box.exec());
}

// The leading :: reaches the global function. Without it the name would find this member and call
// itself without end; the same holds for the other forwarding methods here.
void QtAppServices::enableControlPanel(bool enable) {
    ::enableControlPanel(enable);
}

void QtAppServices::messageBeep() {
    QApplication::beep();
}

void QtAppServices::updateStatusPane(int paneId) {
    ::updateStatusPane(paneId);
}

void QtAppServices::updateStatusBar() {
    if (CMainFrame *frame = getMainFrame()) frame->updateStatusBar();
}

void QtAppServices::statusMsg(const char *text) {
    ::statusMsg(text);
}

void QtAppServices::startProgress(int total, const char *message) {
    ::startProgress(total, message);
}

void QtAppServices::updateProgress(int done) {
    ::updateProgress(done);
}

void QtAppServices::setWaitCursor(bool wait) {
    // Qt keeps override cursors on a stack, so each true needs its own false. After two calls with
    // true, one false still leaves the wait cursor showing. A false with nothing on the stack does
    // nothing.
    if (wait)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// The current diagram's names are the document's (document_names.h).
const char *QtAppServices::getDiagramTitle() {
    return ::getDiagramTitle();
}

const char *QtAppServices::getDiagramPath() {
    return ::getDiagramPath();
}

bool QtAppServices::isDiagramReadOnly() {
    return (simSettings.viewOptions & VIEW_READ_ONLY) != 0;
}

const char *QtAppServices::getDiagramDir() {
    return ::getDiagramDir();
}

// A frame switch restores the directory; the path is that frame's
// document's.
void QtAppServices::setDiagramDir(const char *directory) {
    ::setDiagramDir(directory);
    // Runs after the directory is set. A missing or empty name skips the path step.
    const char *name = getCurrentDiagramName();
    if (name && name[0]) setDiagramPathOnly(name);
}

bool QtAppServices::editBlockProperties(Node *node) {
    // The hook is fetched at each call. With no hook set the answer is false, and of the hook's
    // results only exactly 1 counts as true.
    auto edit = blockWindowHooks().editBlockProperties;
    return edit && edit(node) == 1;
}

// The add-ons changed the model's menus: the frame shows them again.
void QtAppServices::setMenuItemEnabled(int id, bool enabled) {
    // Dropped without notice while there is no application object or main frame.
    if (theApp() && theApp()->mainFrame()) theApp()->mainFrame()->setAddonItemEnabled(id, enabled);
}

void QtAppServices::redrawMenuBar() {
    if (theApp() && theApp()->mainFrame()) theApp()->mainFrame()->rebuildAddonMenus();
}
