// A second program holding IPC controls. Commands:
//   names          the names of the first two controls, and the first
//                  one's text and slot around its first painting
//   get NAME       a control of NAME reads its value
//   set NAME VALUE a control of NAME sets it
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "panelhost/tarnis_ctrl.h"

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QByteArray command = argv[1];
    if (command == "names") {
        CTarnisCtrl first, second;
        first.resize(200, 24);
        int before = first.slotIndex();
        first.grab();
        std::printf("%s %s %d %d\n", qPrintable(first.ipcName()), qPrintable(second.ipcName()),
                    before, first.slotIndex());
        std::printf("%s\n", qPrintable(first.displayText()));
        return 0;
    }
    if (argc < 3) return 2;
    CTarnisCtrl control;
    control.setIpcName(QString::fromUtf8(argv[2]));
    if (command == "get") {
        std::printf("%g\n", control.getIpcValue());
        return 0;
    }
    if (command == "set" && argc == 4) {
        control.setIpcValue(std::strtod(argv[3], nullptr));
        return 0;
    }
    return 2;
}
