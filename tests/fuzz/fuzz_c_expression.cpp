// Evaluates and checks arbitrary bytes as one C expression, twice each (the
// second time from the kept tokens), with a block whose inputs answer $1
// to $3 and a diagram-free interpreter.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstring>
#include <string>

namespace {

// Boxes are answered without a log file or standard error.
class SilentServices : public BatchAppServices {
  public:
    int messageBox(const char *, const char *, unsigned type) override {
        return unattendedAnswer(type);
    }
};

Node *inputBlock() {
    static SIGNAL cells[3];
    static void *items[3] = {&cells[0], &cells[1], &cells[2]};
    static Node node{};
    static char abc[8] = "abc";
    static SignalText text{8, 3, abc};
    cells[0].type = T_DOUBLE;
    cells[0].v.d = 1.5;
    cells[1].type = T_INT;
    cells[1].v.i = -7;
    cells[2].type = T_STRING;
    cells[2].v.s = &text;
    node.inputs.count = 3;
    node.inSignals = List{3, 3, items};
    return &node;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static SilentServices services;
    static bool ready = false;
    if (!ready) {
        setAppServices(&services);
        cintSetStepLimit(20000);
        ready = true;
    }
    static int runs = 0;
    if (++runs % 2000 == 0) cintResetAll(); // keeps the pool from filling up
    setExpressionNode(inputBlock());
    std::string text(reinterpret_cast<const char *>(data), size);
    for (int i = 0; i < 2; ++i) {
        int type = 0;
        C_expressionTyped(text.c_str(), &type);
        parseCEexpression(text.c_str());
        char buffer[64];
        getCintError(buffer, sizeof buffer);
    }
    setExpressionNode(nullptr);
    return 0;
}
