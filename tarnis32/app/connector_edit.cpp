#include "tarnis32/app/connector_edit.h"

#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

int hasNodeWindowOrShown(Node *block) {
    if (!block) return 0;
    return (block->window || isOpenCompoundNode(block)) ? 1 : 0;
}

Wart *addEnableWart(Node *block) {
    if (!block) return nullptr;
    if (block->enableWart) return block->enableWart;
    // The reader makes enable tabs the same way; only the window is ours.
    Wart *wart = makeEnableTab(block);
    if (hasNodeWindowOrShown(block)) createWartWindow(wart);
    if (wart->window) moveWartWindow(wart);
    return wart;
}

void removeEnableWart(Node *block) {
    if (!block || !block->enableWart) return;
    Wart *wart = block->enableWart;
    if (wart->window) eraseWartWires(wart);
    // freeWart unhooks the inner compound's enable tab of an embedded
    // diagram, which names this one as its source.
    block->enableWart = nullptr;
    freeWart(wart);
    updateNodeSize(block);
}

void toggleEnableWart(Node *block) {
    if (!block || (block->kind != KIND_COMPOUND && block->kind != KIND_EMBED)) return;
    if (block->enableWart)
        removeEnableWart(block);
    else
        addEnableWart(block);
}
