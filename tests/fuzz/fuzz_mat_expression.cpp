// Reads arbitrary bytes as matrix-language text: the first byte chooses an
// expression, a statement or a script, the rest is the text; parameter-field
// tests and the C interpreter's literal reader get the same text.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/engine/matrix_language_hooks.h"
#include "tarnis32/sim/expr/mat_expression.h"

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
        installMatrixLanguage();
        ready = true;
    }
    if (size < 1 || size > 4096) return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    FileSlot *slot = ffileOpen(text.c_str(), -2, nullptr);
    if (!slot) return 0;
    switch (data[0] % 3) {
    case 0:
        gfree(readMatExpression(slot, nullptr));
        break;
    case 1: {
        MATRIX *m = evalMatStatement(slot, nullptr);
        if (m && !(m->flags & MATF_SHARED)) gfree(m);
        break;
    }
    default:
        runMatScript(slot, nullptr);
        break;
    }
    ffileClose(slot);
    int type = 0;
    isMatrixExpression(nullptr, text.c_str(), &type);
    if (!text.empty() && text[0] == '[') C_expression(text.c_str());
    setExpressionNode(nullptr);
    cintResetAll(); // each input on its own: its variables and literals go
    return 0;
}
