// Parses and runs arbitrary bytes as a C program, then its main, then uses
// what it declared from an expression; runaway loops end at a step limit.
#include "tarnis32/model/app_services.h"
#include "tarnis32/sim/expr/cint.h"

#include <string>

namespace {

// Boxes are answered without a log file or standard error.
class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned type) override {
        return unattendedAnswer(type);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SilentServices services;
    static bool ready = false;
    if (!ready) {
        setAppServices(&services);
        cintSetStepLimit(20000);
        ready = true;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    cintResetAll();
    if (!cintRunText(text.c_str())) cintRunMain();
    C_expression("main()");
    getCintError(nullptr, 0);
    // Nothing of this input outlives it: what the interpreter keeps between
    // texts would otherwise be reported as leaked when its tables go at exit.
    cintResetAll();
    return 0;
}
