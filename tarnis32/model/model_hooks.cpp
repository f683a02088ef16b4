/*
 * Holds the one hook table and calls through it, with a default for each wrapper whose slot is
 * null. An installed hook replaces the default completely, so it has to do all of that work
 * itself.
 */
#include "tarnis32/model/model_hooks.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"

ModelHooks &modelHooks() {
    static ModelHooks hooks;
    return hooks;
}

bool acceptsMatrixInput(Node *node) {
    auto fn = modelHooks().acceptsMatrixInput;
    return fn ? fn(node) : false;
}

// Mode 0 clears the matrix bit and gives the default type, 1 sets the bit
// when the default type is a matrix, 2 forces a matrix.
void setWartMatrixMode(Wart *wart, int mode) {
    if (auto fn = modelHooks().setWartMatrixMode) return fn(wart, mode);
    if (mode == 2) {
        wart->dataType = T_MAT_DOUBLE;
        wart->flags |= WF_MATRIX;
        return;
    }
    wart->flags &= uint8_t(~WF_MATRIX);
    wart->dataType = uint32_t(getWartDefaultType(wart));
    if (mode == 1 && wart->dataType == T_MAT_DOUBLE) wart->flags |= WF_MATRIX;
}

void setNodeDataType(Node *node, int type) {
    if (auto fn = modelHooks().setNodeDataType) return fn(node, type);
    node->dataType = uint8_t(type);
    for (uint32_t i = 0; i < node->outputs.count; ++i) {
        static_cast<Wart *>(node->outputs.items[i])->dataType = uint32_t(type);
        // Signals are numbered from 1, so items[0] goes with signal 1. An output without a signal
        // gets the type on its tab only.
        if (SIGNAL *s = getOutputSignal(node, int(i) + 1)) s->type = uint8_t(type);
    }
}

intptr_t userBlockEvent(Node *node, int event, intptr_t wParam, intptr_t lParam) {
    auto fn = modelHooks().userBlockEvent;
    return fn ? fn(node, event, wParam, lParam) : 0;
}
