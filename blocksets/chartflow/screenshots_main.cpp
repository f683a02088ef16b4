// Writes a picture of the state chart's rule editor with its state
// drop-down open (make screenshots), on the offscreen platform.
//   tn_chartflow_screenshots <output folder>
#include "blocksets/chartflow/rule_editor.h"
#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/report_list.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The editor binds the dialog calls weakly: this program must carry them.
const void *volatile keepDialogCalls[] = {
    reinterpret_cast<const void *>(&dBox), reinterpret_cast<const void *>(&registerDlgTemplate),
    reinterpret_cast<const void *>(&setDlgComboList), reinterpret_cast<const void *>(&getDlgItemLong),
    reinterpret_cast<const void *>(&fileDlg), reinterpret_cast<const void *>(&reportListInsertColumn)};

// Sends a key press without a release and handles it before returning. The event can live on the
// stack because sendEvent, unlike postEvent, does not take ownership.
void key(QWidget *w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_chartflow_screenshots <output folder>\n");
        return 2;
    }
    // Qt picks its platform while QApplication is constructed, so the variable must be set before
    // that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    std::string profile = folder.toStdString() + "/chartflow-profile";
    // A profile left by an earlier run is deleted, so that its settings cannot alter the picture.
    QDir(QString::fromStdString(profile)).removeRecursively();
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    QtAppServices services;
    setAppServices(&services);
    installRuleEditor();
    bool saved = false;
    QString path = folder + "/chartflow_rules.png";
    // The driver acts on the dialog that runRuleEditor opens below. It captures saved and path by
    // reference, so it is removed before main ends.
    tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &h) {
        // The cursor on the third row's target state, its drop-down open.
        QWidget *list = h.itemWidget(kRuleList);
        for (int k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Return}) key(list, k);
        auto *combo = qobject_cast<QComboBox *>(h.itemWidget(kRuleCombo));
        combo->showPopup();
        // Lets the popup be laid out and painted before it is grabbed.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QImage picture = h.dialog()->grab().toImage();
        QWidget *popup = combo->view()->window();
        // The popup is a window of its own, absent from the dialog's picture; its corner is
        // converted through screen coordinates to find where to paint it.
        QPoint at = h.dialog()->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        QPainter painter(&picture);
        painter.drawPixmap(at, popup->grab());
        painter.end();
        saved = picture.save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        combo->hidePopup();
        h.command(IDCANCEL);
    });
    // Each line holds a state, its target and a condition; the last state, Stop, has neither
    // target nor condition.
    std::string text = "Idle;Run;$1>0.5\nRun;Stop;$2>=1 && $1>0.8\nRun;Idle;$1<0.5\nStop;;\n";
    runRuleEditor(&text);
    tn::ui::setDialogDriver(nullptr);
    setAppServices(nullptr);
    // saved is still false if the driver did not run, so that also gives exit code 1.
    return saved ? 0 : 1;
}
