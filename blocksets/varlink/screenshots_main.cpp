// Writes a picture of the blocks' properties dialogs (make screenshots), on
// the offscreen platform, with two variables in a pool of this run's own.
//   tn_varlink_screenshots <output folder>
#include "blocksets/varlink/varlink.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"
#include "varpool/varpool.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Goes false on the first picture that cannot be saved and stays so, which turns the exit code
// into 1.
bool ok = true;

// Takes no picture itself: it installs a driver that acts once a dialog runs, so each call has to
// come before the VarlinkPC or VarlinkWPC it is meant for. The driver ends with IDCANCEL, which
// closes the dialog and leaves the record unchanged.
void grab(const QString &folder, const QString &name) {
    tn::ui::setDialogDriver([folder, name](tn::ui::QtDlgHandle &h) {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QString path = folder + "/" + name + ".png";
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        h.command(IDCANCEL);
    });
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_varlink_screenshots <output folder>\n");
        return 2;
    }
    // Has to precede the QApplication constructor, which chooses the platform plug-in.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    std::string runtime = folder.toStdString() + "/varlink-runtime";
    QDir().mkpath(QString::fromStdString(runtime));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QtAppServices services;
    setAppServices(&services);
    if (!VarlinkInitialize()) return 1;
    VarlinkSetVal(VarlinkAddVar("speed"), 12.5);
    VarlinkSetVal(VarlinkAddVar("angle"), -0.75);
    tnxInit();
    // The name comes from the host heap because the record owns it and gfree releases it below.
    // The dialogs show 12.5, not the record's 0, since showValue looks "speed" up in the pool.
    VarlinkRecord record{gstrdup("speed"), 0, 0};
    grab(folder, "varlink_read");
    VarlinkPC(&record, 0);
    grab(folder, "varlink_write");
    VarlinkWPC(&record, 0);
    gfree(record.name);
    VarlinkDeleteVar("speed");
    VarlinkDeleteVar("angle");
    setAppServices(nullptr);
    return ok ? 0 : 1;
}
