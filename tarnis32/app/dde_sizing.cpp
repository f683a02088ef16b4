// The DDE blocks' connectors follow the R1C1 ranges of their items; a
// DDEreceive range too large for scalar outputs becomes one matrix output.
#include "tarnis32/app/dde_server.h"

#include "tarnis32/app/connector_edit.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/dde_text.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tnuser.h"

namespace {

constexpr int kDde = 77, kDdeReceive = 78, kDdeSend = 79;

DdeBlockRecord *recordOf(Node *node) {
    return node ? static_cast<DdeBlockRecord *>(node->typeRecord) : nullptr;
}

DdeConnectorSizes sizesOf(Node *node, DdeBlockRecord *r) {
    return ddeConnectorSizes(node->kind, r->sendItem, r->receiveItem, int(node->inputs.count),
                             int(node->outputs.count), r->outputDimension);
}

// The pre-run sizing asks a matrix DDEreceive block for its output's size.
bool replySize(Node *node, int *rows, int *cols) {
    DdeBlockRecord *r = recordOf(node);
    if (!r) return false;
    DdeConnectorSizes s = sizesOf(node, r);
    if (s.outputDimension < 2 || s.rows < 1) return false;
    *rows = s.rows;
    *cols = s.columns;
    return true;
}

} // namespace

void installDdeSizing() { matrixSizingSources().ddeReplySize = replySize; }

void sizeDdeBlockConnectors(Node *node) {
    DdeBlockRecord *r = recordOf(node);
    if (!r || (node->kind != kDde && node->kind != kDdeReceive && node->kind != kDdeSend)) return;
    DdeConnectorSizes s = sizesOf(node, r);
    setConnectorCounts(node, s.inputs, s.outputs);
    r->severalColumns = s.severalColumns;
    if (node->kind == kDdeSend && s.matrixInput) {
        setInputsMatrix(node, 1);
        makeNodeMatrix(node);
    }
    if (node->kind != kDdeReceive) return;
    r->outputDimension = s.outputDimension;
    if (s.outputDimension < 2) return;
    // The record keeps the received matrix; the output holds its own copy
    // of that shape, which the received text fills.
    MATRIX **held = s.outputDimension == 3 ? &r->receiveMatrix : &r->receiveVector;
    *held = matReDecl(*held, s.rows, s.columns);
    makeNodeMatrix(node);
    declareSignalMatrix(getOutputSignal(node, 1), s.rows, s.columns);
}

void sizeAllDdeBlocks() {
    List *nodes = getGlobalNodes();
    if (!nodes) return;
    for (uint32_t i = 0; i < nodes->count; ++i) sizeDdeBlockConnectors(static_cast<Node *>(nodes->items[i]));
}
