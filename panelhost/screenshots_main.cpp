// Pictures of the IPC control in a small form and of its "General" page,
// for people to look at (make screenshots).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "panelhost/tarnis_ctrl.h"

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(".");
    // A pool of the pictures' own, not the session's.
    qputenv("XDG_RUNTIME_DIR", folder.absolutePath().toLocal8Bit());

    QWidget form;
    form.setWindowTitle("Dashboard");
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel("Plant values shared with Tarnis:"));
    auto *speed = new CTarnisCtrl;
    speed->setIpcName("speed");
    speed->setIpcValue(3.5);
    auto *fresh = new CTarnisCtrl;
    auto *empty = new CTarnisCtrl;
    empty->setIpcName(QString());
    for (CTarnisCtrl *control : {speed, fresh, empty}) {
        control->setMinimumSize(240, 22);
        layout->addWidget(control);
    }
    form.resize(280, 130);
    form.show();
    bool ok = form.grab().save(folder.filePath("panelhost_form.png"));

    QDialog *page = speed->makePropertyPage(&form);
    page->show();
    ok = page->grab().save(folder.filePath("panelhost_general.png")) && ok;
    QDialog *about = speed->makeAboutBox(&form);
    about->show();
    ok = about->grab().save(folder.filePath("panelhost_about.png")) && ok;
    return ok ? 0 : 1;
}
