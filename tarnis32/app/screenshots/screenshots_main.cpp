// Writes pictures of the main window for people to look at: the example
// diagram just opened, and after Go. Runs on the offscreen platform.
//   tn_screenshots <output folder> <diagram>
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QDir>
#include <QMdiSubWindow>
#include <QPixmap>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool save(QWidget *window, const QString &path) {
    settle();
    bool ok = window->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tn_screenshots <output folder> <diagram>\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The pictures show the built-in settings, not the user's.
    std::string profile = folder.toStdString() + "/profile";
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    setenv("TARNIS_INI", (profile + "/tarnis.ini").c_str(), 1);

    std::string diagram = argv[2];
    char nb[] = "-nb";
    char *args[] = {argv[0], nb, diagram.data(), nullptr};
    int count = 3;
    CTarnisvcApp app(count, args);
    // Nobody is there to press a button: boxes take their default answer.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        return unattendedAnswer(type);
    });
    if (!app.InitInstance()) return 1;
    CMainFrame *frame = app.mainFrame();
    frame->setGeometry(0, 0, 1024, 700);
    if (QMdiSubWindow *child = frame->activeDiagramFrame()) child->setGeometry(10, 10, 760, 480);
    bool ok = save(frame, folder + "/main_window.png");
    frame->OnCommand(ID_GO);
    ok = save(frame, folder + "/main_window_after_go.png") && ok;
    QDir(QString::fromStdString(profile)).removeRecursively();
    return ok ? 0 : 1;
}
