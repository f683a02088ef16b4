// State-space blocks and transfer functions of several inputs or outputs
// (matrices from a file) in generated code: each input is written into the
// block's row of the transfer-function table, then the row takes them at
// its sample instants.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_xfer.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

bool cgIsLinearBlock(Node *block) {
    return block && (block->kind == KIND_TRANSFER_FUNCTION || block->kind == KIND_STATE_SPACE);
}

bool cgEmitXferPorts(Node *block, int index, bool feedsThrough) {
    auto *r = static_cast<LinearBlockRecord *>(block->typeRecord);
    int inputs = r && r->B ? (r->B->cols > 0 ? r->B->cols : 1) : 1;
    int outputs = r && r->C ? r->C->rows : 1;
    if (inputs == 1 && outputs == 1) return false;
    CgWriter &out = cgOut();
    for (int k = 1; k <= inputs; ++k) {
        out.print("  sim->xferFunInfo[%d].u[%d] = ", index, k - 1);
        emitInputExpression(block, k);
        out.put(";\n");
    }
    // Feed-through: the outputs now; else the state moves after the pass.
    out.print(feedsThrough ? "  simXferSample(%d);\n" : "  simXferLatch(%d);\n", index);
    return true;
}
