// Writes a picture of the blocks' properties dialogs (make screenshots), on
// the offscreen platform.
//   tn_numbridge_screenshots <output folder>
#include "blocksets/numbridge/numbridge.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

bool ok = true;

// Must be called before each dialog is opened. The driver runs later, while the dialog is up, so
// it holds copies of folder and name rather than references.
void grab(const QString &folder, const QString &name) {
    tn::ui::setDialogDriver([folder, name](tn::ui::QtDlgHandle &h) {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QString path = folder + "/" + name + ".png";
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        // One failed picture is enough to make the exit code 1.
        ok = ok && saved;
        // Cancel closes the dialog, which lets the call in main return, and leaves the record as
        // it was.
        h.command(IDCANCEL);
    });
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_numbridge_screenshots <output folder>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    QtAppServices services;
    setAppServices(&services);
    NumbridgeRecord record{};
    // The text comes from the host heap because the dialog's OK path resizes it there and gfree
    // releases it below.
    record.text = gstrdup("M");
    grab(folder, "numbridge_read");
    mlReadPC(&record, 0);
    grab(folder, "numbridge_write");
    // Shows the write dialog with its check box set, in contrast to the read one.
    record.once = 1;
    mlWritePC(&record, 0);
    gfree(record.text);
    record.text = gstrdup("$1*$2'");
    record.once = 0;
    grab(folder, "numbridge_expression");
    mlExprPC(&record, 0);
    gfree(record.text);
    setAppServices(nullptr);
    return ok ? 0 : 1;
}
