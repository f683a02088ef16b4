/*
 * Keeps one current block and looks up its input signals by number; set the block before
 * evaluating.
 */
#include "tarnis32/model/expression_scope.h"

#include "tarnis32/model/node.h"

static Node *expressionNode = nullptr;

void setExpressionNode(Node *block) {
    expressionNode = block;
}

Node *getExpressionNode() {
    return expressionNode;
}

SIGNAL *getArgRefInput(int n) {
    if (!expressionNode) return nullptr;
    if (n < 1 || unsigned(n) > expressionNode->inputs.count) {
        debMsg("No connector for arg ref $%d", n);
        return nullptr;
    }
    const List &signals = expressionNode->inSignals;
    // The signal list may be shorter than the inputs; that gives null without a message.
    if (!signals.items || unsigned(n) > signals.count) return nullptr;
    return static_cast<SIGNAL *>(signals.items[n - 1]);
}
