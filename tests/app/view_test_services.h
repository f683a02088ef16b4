// Services for the view's tests: boxes are recorded with the busy flag as
// it stood, and a modal dialog calls its procedure once with the init
// message.
#pragma once

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/run_abort.h"

#include <string>
#include <vector>

namespace viewtest {

class RecordingServices : public BatchAppServices {
  public:
    struct Shown {
        std::string text;
        bool busy;
    };
    int messageBox(const char *text, const char *, unsigned type) override {
        boxes.push_back({text, commandFrameArmed()});
        return (type & 0xF) == MB_ABORTRETRYIGNORE ? IDIGNORE : IDOK;
    }
    intptr_t runModalDialog(const char *name, TnDialogProc proc, intptr_t param) override {
        templates.push_back(name);
        return proc ? proc(nullptr, 0x0110, 0, param) : 0;
    }
    std::vector<Shown> boxes;
    std::vector<std::string> templates;
};

} // namespace viewtest
