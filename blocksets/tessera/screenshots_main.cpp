// Writes a picture of every dialog of the Tessera block set (make
// screenshots), on the offscreen platform.
//   tn_tessera_screenshots <output folder>
#include "blocksets/tessera/dialogs.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Turns false at the first picture that fails to save and stays so; main makes it the exit code.
bool ok = true;

// Saves the picture of the next modal dialog under this name.
void grab(const QString &folder, const QString &name) {
    // The driver runs after grab has returned, once a dialog is open, so folder and name are
    // captured by value.
    tn::ui::setDialogDriver([folder, name](tn::ui::QtDlgHandle &h) {
        // Several rounds let events that trigger further events, such as layout and painting,
        // finish before the picture is taken.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QString path = folder + "/" + name + ".png";
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        // Cancels the dialog so that the modal call in main can return without a user.
        h.command(IDCANCEL);
    });
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_tessera_screenshots <output folder>\n");
        return 2;
    }
    // Must precede the QApplication, which chooses its platform plugin on construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    std::string profile = folder.toStdString() + "/tessera-profile";
    // Starts from an empty configuration folder, so settings left there by an earlier run cannot
    // alter the pictures.
    QDir(QString::fromStdString(profile)).removeRecursively();
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    QtAppServices services;
    setAppServices(&services);
    // Prints message boxes and answers them at once, so the run does not wait for a user.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        return unattendedAnswer(type);
    });
    tessera::registerDialogs();
    for (const char *name : {"eigenvalues", "linearSolve", "matrixSize", "polyRoots", "vectorSort"}) {
        grab(folder, QString("tessera_") + name);
        tessera::runSharedDialog(name);
    }
    // Sample values for the dialogs to show. Each grab must come before its dialog call.
    int32_t window = 5, order = 3, type = 2, rows = 3, cols = 3;
    uint8_t flags = 1;
    tessera::MergeRecord merge{1};
    grab(folder, "tessera_meanSmooth");
    tessera::runSmoothDialog(&window, false);
    grab(folder, "tessera_medianSmooth");
    tessera::runSmoothDialog(&window, true);
    grab(folder, "tessera_matrixMerge");
    tessera::runMergeDialog(&merge);
    grab(folder, "tessera_polyFit");
    tessera::runPolyFitDialog(&order, &flags);
    grab(folder, "tessera_splineFit");
    tessera::runSplineDialog(&type, &flags);
    grab(folder, "tessera_matrixIn");
    tessera::runGridSizeDialog("matrixIn", &rows, &cols);
    grab(folder, "tessera_matrixConst");
    tessera::runGridSizeDialog("matrixConst", &rows, &cols);
    grab(folder, "tessera_matrixOut");
    tessera::runGridOutDialog(&flags);
    // The hooks are cleared while services still exists, so no pointer to it outlives main.
    tn::ui::setDialogDriver(nullptr);
    setMessageBoxResponder(nullptr);
    setAppServices(nullptr);
    return ok ? 0 : 1;
}
