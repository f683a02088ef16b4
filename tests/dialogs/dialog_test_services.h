// Services for dialog tests: message boxes are recorded, and modal dialogs
// run on the fake dialog with a script standing in for the user.
#pragma once

#include "platform/ui/dialog_template.h"
#include "platform/ui/fake_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One Qt application per process (fonts measure block labels), with a
// private runtime folder.
inline void ensureDialogTestApplication() {
    if (QCoreApplication::instance()) return;
    static std::string runtime = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tn-dlg-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        return std::string(made ? made : "/tmp");
    }();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "tn_dialogs_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class DialogTestServices : public QtAppServices {
  public:
    using Script = std::function<void(tn::ui::FakeDlgHandle &dialog)>;
    DialogTestServices() { ensureDialogTestApplication(); }

    int messageBox(const char *text, const char *, unsigned) override {
        boxes.push_back(text ? text : "");
        return IDOK;
    }
    // Runs the template on a fake dialog: WM_INITDIALOG, then the script;
    // -1 when the template does not exist.
    intptr_t runModalDialog(const char *name, TnDialogProc proc, intptr_t param) override {
        templates.push_back(name ? name : "");
        const tn::ui::DlgTemplate *tmpl = tn::ui::findDialogTemplate(name);
        if (!tmpl) return -1;
        tn::ui::FakeDlgHandle dialog(*tmpl, proc);
        dialog.start(param);
        if (script) script(dialog);
        return dialog.ended() ? dialog.result() : intptr_t(IDCANCEL);
    }

    std::vector<std::string> boxes;
    std::vector<std::string> templates;
    Script script;
};
