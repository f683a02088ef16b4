/*
 * Answers the events the host raises for a block from that block's BlockInfo, so a block supplies
 * data and a few hooks instead of its own switch. blockEvent reads lParam as the block and, for
 * the connector questions, wParam as a signed connector number. Records and signal cells are asked
 * from the host through tarnisRequest each time, and no state is kept between events.
 */
#include "blocksets/tessera/blocks.h"

namespace tessera {

namespace {

// A request's pointer answer; -1 (failed) and 0 are none.
void *pointerAnswer(intptr_t answer) {
    return answer == -1 ? nullptr : reinterpret_cast<void *>(answer);
}

// Connectors count from 1, inputs positive and outputs negative, while ports lists the inputs
// first. With 2 inputs, wParam 2 gives ports[1] and wParam -1 gives ports[2 + 1 - 1], the first
// output. Zero or a number past the declared count gives null.
const Port *portOf(const BlockInfo &info, intptr_t wParam) {
    if (wParam > 0 && wParam <= info.inputs) return &info.ports[wParam - 1];
    if (wParam < 0 && -wParam <= info.outputs) return &info.ports[info.inputs - wParam - 1];
    return nullptr;
}

} // namespace

void *blockRecord(Node *block) {
    return pointerAnswer(tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0));
}

void *blockInputs(Node *block) {
    if (!block) return nullptr;
    return pointerAnswer(tarnisRequest(TRQ_GET_BLOCK_INPUT, block, 0));
}

SIGNAL *blockOutputs(Node *block) {
    if (!block) return nullptr;
    return static_cast<SIGNAL *>(pointerAnswer(tarnisRequest(TRQ_GET_BLOCK_OUTPUT, block, 0)));
}

intptr_t blockEvent(const BlockInfo &info, int code, intptr_t wParam, intptr_t lParam) {
    Node *block = reinterpret_cast<Node *>(lParam);
    switch (code) {
    case WM_TNX_GET_PARAM_DESC:
        return reinterpret_cast<intptr_t>(info.layout);
    case WM_TNX_GET_BLOCK_NAME: {
        if (info.faceText) return reinterpret_cast<intptr_t>(info.faceText);
        // Callers pass the block or its record; the block the event is
        // for is the current one either way.
        intptr_t current = tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0);
        void *record = current == -1 ? nullptr : blockRecord(reinterpret_cast<Node *>(current));
        return record && info.faceTextFn ? reinterpret_cast<intptr_t>(info.faceTextFn(record)) : 0;
    }
    case WM_TNX_CREATE:
        return TBF_USE_SIGNAL_DESCRIPTORS;
    case WM_TNX_CONNECTOR_NAME: {
        const Port *port = portOf(info, wParam);
        return port ? reinterpret_cast<intptr_t>(port->name) : 0;
    }
    case WM_TNX_SIM_START:
        blockRecord(block);
        return 0;
    case WM_TNX_IS_MATRIX_CONNECTOR:
        return wParam > 0 && wParam <= info.matrixInputs ? 1 : 0;
    case WM_TNX_GET_CONNECTOR_TYPE: {
        if (info.allPortsDouble) return T_DOUBLE;
        const Port *port = portOf(info, wParam);
        return port ? port->type : 0;
    }
    case WM_TNX_SIZE_OUTPUTS: {
        if (!info.sizeOutputs) return 0;
        void *record = blockRecord(block);
        SIGNAL *outputs = blockOutputs(block);
        // The inputs are passed on unchecked, so a sizeOutputs hook has to cope with null there.
        if (record && outputs) info.sizeOutputs(record, blockInputs(block), outputs);
        return 0;
    }
    case WM_TNX_DESTROY: {
        void *record = blockRecord(block);
        if (record && info.destroy) info.destroy(block, record);
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace tessera
