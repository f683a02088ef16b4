// Writes a picture of each of the block project wizard's seven pages
// (make screenshots), on the offscreen platform.
//   tn_blockgen_screenshots <output folder>
#include "blockgen/block_wizard.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

struct Shots {
    QString folder;
    bool ok = true;
};

// Callback for showBlockWizardPages; data is the Shots object that main hands over untyped, so the
// cast here and the argument there must agree. Page number 3 gives the file
// blockgen_wizard_page3.png in the folder.
void shot(QWidget *wizard, int page, void *data) {
    auto *shots = static_cast<Shots *>(data);
    QString path = shots->folder + QString("/blockgen_wizard_page%1.png").arg(page);
    bool saved = wizard->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
    // One failed save keeps ok false for the rest of the run, which makes the exit code 1.
    shots->ok = shots->ok && saved;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_blockgen_screenshots <output folder>\n");
        return 2;
    }
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    Shots shots{QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()};
    QDir().mkpath(shots.folder);
    tn::blockgen::showBlockWizardPages(shot, &shots);
    return shots.ok ? 0 : 1;
}
