/*
 * Evaluates a block's name text as a C expression, writes the value to the block's first output,
 * and reports an interpreter error in a message box. The interpreter's error state outlives a
 * call, so the evaluation resets it first and reads it right after. A separate helper sorts
 * interpreter text into real errors and lines that do not count.
 */
#include "tarnis32/engine/blocks/expression_block.h"

#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstring>
#include <string>

const char *const kExpressionErrorFormat = "Error '%s' in C expression: '%s'";

int isCintErrorText(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p) {
        while (*p == '\r' || *p == '\n')
            ++p;
        const char *end = p + std::strcspn(p, "\r\n");
        std::string line(p, end);
        p = end;
        // Lines carry the interpreter's "line N: " in front of the message.
        std::string message = line;
        if (line.rfind("line ", 0) == 0)
            if (size_t colon = line.find(": "); colon != std::string::npos) message = line.substr(colon + 2);
        if (message.empty()) continue;
        if (message.rfind("Warning:", 0) == 0 || line.rfind("Warning:", 0) == 0) continue;
        if (line.find("Undefined") != std::string::npos) continue;
        return 1;
    }
    return 0;
}

void evalExpressionBlock(Node *block) {
    if (!block || !block->name || !block->name[0]) return;
    setExpressionNode(block);
    resetCintError();
    double value = C_expression(block->name);
    if (SIGNAL *out = getOutputSignal(block, 1)) out->v.d = value;
    char error[2049];
    int length = getCintError(error, sizeof error);
    // A block already marked NF_ERROR stays quiet, so a bad expression does not raise a box at
    // every step.
    if (length > 0 && !(block->flags & NF_ERROR)) {
        setNodeErr(block);
        mBox(MB_OK | MB_ICONEXCLAMATION, kExpressionErrorFormat, error, block->name);
    }
}

void registerExpressionBlock() {
    bindStepFunction("expression", evalExpressionBlock);
}
