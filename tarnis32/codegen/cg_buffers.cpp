/*
 * Holds matrix buffers back until a function's other statements are written. cgBuffersOf picks the
 * buffers of one function, cgHoldBuffers marks them in cg.emitted before those statements, and
 * cgEmitBufferStatements lifts the marks and writes them. cgDeclareBufferInfo gives each the
 * record its statement names.
 */
#include "tarnis32/codegen/cg_buffers.h"

#include "tarnis32/codegen/cg_context.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

bool cgIsMatrixBuffer(Node *block) {
    return block && block->kind == KIND_BUFFER;
}

std::vector<Node *> cgBuffersOf(Node *compound) {
    std::vector<Node *> out;
    for (uint32_t i = 0; i < bufferList.count; ++i) {
        auto *b = static_cast<Node *>(bufferList.items[i]);
        if (!b) continue;
        Node *sub = getParentSubsystem(b);
        // A parent that is not a subsystem counts as the top level, so its buffers match a null
        // compound.
        if (!cgIsSubsystem(sub)) sub = nullptr;
        if (sub == compound) out.push_back(b);
    }
    return out;
}

void cgHoldBuffers(const std::vector<Node *> &buffers) {
    CodeGenState &cg = cgContext();
    for (Node *b : buffers)
        cg.emitted.insert(b);
}

std::string cgBufferInfoName(Node *block) {
    return "_bufferInfo" + std::to_string(block->id);
}

double cgBufferInterval(Node *block) {
    if (block->text && *block->text) return getNodeParam(block, 2);
    auto *record = static_cast<BufferRecord *>(block->typeRecord);
    return record ? record->timeStep : 0.0;
}

void cgDeclareBufferInfo(Node *block) {
    CodeGenState &cg = cgContext();
    if (!cgIsMatrixBuffer(block) || !cg.counters.insert(block).second) return;
    if (cgInstanceRecords()) {
        // Its last sample's time is the instance's own, as are its contents.
        cg.out.print("#define %s (sim->bufferInfos[%d])\n", cgBufferInfoName(block).c_str(),
                     int(cg.instanceBuffers.size()));
        // Must follow the print, which uses the size before this push as the index: the first
        // buffer is bufferInfos[0] and its interval instanceBuffers[0].
        cg.instanceBuffers.push_back(cgBufferInterval(block));
        return;
    }
    cg.out.print("static BUFFER_INFO %s={%.17g};\n", cgBufferInfoName(block).c_str(),
                 cgBufferInterval(block));
}

void cgEmitBufferStatements(const std::vector<Node *> &buffers) {
    CodeGenState &cg = cgContext();
    for (Node *b : buffers) {
        // Undoes cgHoldBuffers and drops any visited mark, so the block counts as unwritten when
        // its statement is asked for.
        cg.emitted.erase(b);
        cg.visited.erase(b);
        emitBlockStatement(b);
    }
}
