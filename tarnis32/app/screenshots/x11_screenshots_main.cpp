// Writes the picture a user sees: the program started on an X server (make
// screenshots runs it under xvfb-run), two diagrams open and tiled, taken
// from the server's root window.
//   tn_x11_screenshots <output folder> <diagram> <second diagram> [3D scene diagram] [3D plot diagram]
//     [3D world diagram]
#include "tarnis32/app/application.h"
#include "tarnis32/app/diagram_compare.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "platform/ui/qt_dlg_handle.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

ChosenDiagram secondDiagram;
ChosenDiagram chooseSecond(const char *) { return secondDiagram; }

void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 4 || argc > 7) {
        std::fprintf(stderr, "usage: tn_x11_screenshots <output folder> <diagram> <second diagram> [3D scene diagram] "
                             "[3D plot diagram] [3D world diagram]\n");
        return 2;
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "tn_x11_screenshots: no X server (run it under xvfb-run)\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    // The picture shows the built-in settings, not the user's.
    std::string profile = folder.toStdString() + "/x11-profile";
    QDir(QString::fromStdString(profile)).removeRecursively();
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    setenv("TARNIS_INI", (profile + "/tarnis.ini").c_str(), 1);
    // The scene library of a 3D world comes from the program's plugins folder.
    QDir().mkpath(QString::fromStdString(profile));
    if (FILE *ini = std::fopen((profile + "/tarnis.ini").c_str(), "w")) {
        std::fprintf(ini, "[Tarnis]\npluginDirs=%s\n", TN_PROGRAM_PLUGINS);
        std::fclose(ini);
    }

    // Opening a diagram changes the working directory: paths are made whole first.
    std::string first = std::filesystem::absolute(argv[2]).string();
    std::string second = std::filesystem::absolute(argv[3]).string();
    std::string scene = argc >= 5 ? std::filesystem::absolute(argv[4]).string() : std::string();
    std::string plots = argc >= 6 ? std::filesystem::absolute(argv[5]).string() : std::string();
    std::string worlds = argc == 7 ? std::filesystem::absolute(argv[6]).string() : std::string();
    char nb[] = "-nb";
    char *args[] = {argv[0], nb, first.data(), nullptr};
    int count = 3;
    CTarnisvcApp app(count, args);
    // Nobody is there to press a button; taking pictures never writes a diagram.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        unsigned buttons = type & 0xF;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return int(IDNO);
        return unattendedAnswer(type);
    });
    if (!app.InitInstance()) return 1;
    CMainFrame *frame = app.mainFrame();
    frame->setGeometry(0, 0, 1200, 760);
    frame->show();
    QMdiSubWindow *firstFrame = frame->activeDiagramFrame();
    bool ok = openDocumentByName(second.c_str()) != 0;
    secondDiagram = {getRootCompound(), std::filesystem::path(second).filename().string()};
    frame->OnCommand(57651); // Window > Tile
    settle(1000);
    QString path = folder + "/two_diagrams_tiled_x11.png";
    QScreen *screen = QGuiApplication::primaryScreen();
    ok = ok && screen && screen->grabWindow(0, 0, 0, 1200, 760).save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());

    // Show Differences of the first diagram against the second: the new
    // read-only diagram with its marks, tiled beside the two.
    mainFrameHooks().compareCommand = diagramCompareCommand;
    setDiagramChooser(chooseSecond);
    frame->mdiArea()->setActiveSubWindow(firstFrame);
    settle(300);
    frame->OnCommand(636);
    frame->OnCommand(57651);
    settle(1000);
    QString diffPath = folder + "/diagram_differences_x11.png";
    bool diffOk = screen && screen->grabWindow(0, 0, 0, 1200, 760).save(diffPath, "PNG");
    std::printf("%s %s\n", diffOk ? "wrote" : "could not write", diffPath.toLocal8Bit().constData());
    ok = ok && diffOk;

    // A 3D scene opened beside the others and run: its view draws the mesh.
    if (!scene.empty()) {
        bool sceneOk = openDocumentByName(scene.c_str()) != 0;
        frame->OnCommand(57651);
        settle(500);
        startSimulation();
        settle(1500);
        QString scenePath = folder + "/scene3d_x11.png";
        sceneOk = sceneOk && screen && screen->grabWindow(0, 0, 0, 1200, 760).save(scenePath, "PNG");
        std::printf("%s %s\n", sceneOk ? "wrote" : "could not write", scenePath.toLocal8Bit().constData());
        ok = ok && sceneOk;
    }
    // The 3D plots of each style run beside the diagrams.
    if (!plots.empty()) {
        // Beside the first diagram only: the others are closed first.
        for (QMdiSubWindow *w : frame->mdiArea()->subWindowList())
            if (w != firstFrame) w->close();
        settle(300);
        bool plotOk = openDocumentByName(plots.c_str()) != 0;
        frame->OnCommand(57651);
        settle(500);
        startSimulation();
        settle(2500);
        QString plotPath = folder + "/plot3d_x11.png";
        plotOk = plotOk && screen && screen->grabWindow(0, 0, 0, 1200, 760).save(plotPath, "PNG");
        std::printf("%s %s\n", plotOk ? "wrote" : "could not write", plotPath.toLocal8Bit().constData());
        ok = ok && plotOk;
    }
    // A VRML world moved by a sinusoid: its properties dialog as the user
    // opens it, then the world drawn in the animation window during the run.
    if (!worlds.empty()) {
        for (QMdiSubWindow *w : frame->mdiArea()->subWindowList())
            if (w != firstFrame) w->close();
        settle(300);
        bool worldOk = openDocumentByName(worlds.c_str()) != 0;
        frame->OnCommand(57651);
        settle(500);
        Node *block = nullptr;
        if (List *nodes = getGlobalNodes())
            for (uint32_t i = 0; i < nodes->count; ++i)
                if (auto *b = static_cast<Node *>(nodes->items[i]); b && b->kind == 133) block = b;
        QString dialogPath = folder + "/world3d_dialog_x11.png";
        bool dialogOk = false;
        tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &d) {
            settle(300);
            dialogOk = d.dialog()->grab().save(dialogPath, "PNG");
            d.command(IDCANCEL);
        });
        if (block) editBlockProperties(block);
        tn::ui::setDialogDriver(nullptr);
        std::printf("%s %s\n", dialogOk ? "wrote" : "could not write", dialogPath.toLocal8Bit().constData());
        startSimulation();
        settle(2000);
        QString worldPath = folder + "/world3d_x11.png";
        worldOk = worldOk && dialogOk && screen && screen->grabWindow(0, 0, 0, 1200, 760).save(worldPath, "PNG");
        std::printf("%s %s\n", worldOk ? "wrote" : "could not write", worldPath.toLocal8Bit().constData());
        ok = ok && worldOk;
    }
    QDir(QString::fromStdString(profile)).removeRecursively();
    return ok ? 0 : 1;
}
