/*
 * Lets several blocks use one set of output cells through a reference-counted record that each
 * block's output cell points to. A block gets a record of its own from makeSharedOutputRecord,
 * trades it for another through shareOutputRecord and gives it up through releaseSharedOutput;
 * getOutputSignal turns an output number into a cell. The record also remembers the tab that
 * drives it and the block that defines it, so a leaving writer has to clear what it put there.
 */
#include "tarnis32/model/shared_output.h"

#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

namespace {

Wart *firstInputSource(const Node *node) {
    if (node->inputs.count == 0) return nullptr;
    auto *input = static_cast<Wart *>(node->inputs.items[0]);
    return input ? input->source : nullptr;
}

// A block leaving a record it still shares with others: a writer takes its
// writing along, and a block cached as the definition must not stay cached
// once it is gone.
void leaveRecord(SharedOutputRecord *record, Node *node) {
    // With input 1 wired, the leaving block is taken as the writer, so the blocks left behind have
    // neither driver nor definition until another is set.
    if (record->driver && firstInputSource(node)) {
        record->driver = nullptr;
        setCachedDefinition(record, nullptr);
    }
    if (cachedDefinition(record) == node) setCachedDefinition(record, nullptr);
}

} // namespace

SharedOutputRecord *sharedOutputOf(const Node *node) {
    if (!node || !(node->flags2 & NF2_SHARED_OUTPUT)) return nullptr;
    return static_cast<SharedOutputRecord *>(node->output.v.p);
}

Node *cachedDefinition(const SharedOutputRecord *record) {
    return record ? record->cells[0].owner : nullptr;
}

void setCachedDefinition(SharedOutputRecord *record, Node *definition) {
    if (record) record->cells[0].owner = definition;
}

void makeSharedOutputRecord(Node *node) {
    if (!(node->flags2 & NF2_SHARED_OUTPUT)) return;
    if (SharedOutputRecord *old = sharedOutputOf(node)) {
        if (old->refCount <= 1) return;
        old->refCount--;
        leaveRecord(old, node);
    }
    unsigned outputs = node->outputs.count;
    auto *record =
        static_cast<SharedOutputRecord *>(galloc(unsigned(sharedOutputRecordSize(outputs))));
    record->refCount = 1;
    record->driver = firstInputSource(node);
    if (record->driver) setCachedDefinition(record, node);
    for (unsigned i = 0; i < outputs; ++i) {
        auto *tab = static_cast<Wart *>(node->outputs.items[i]);
        // An empty tab slot falls back to the block's own data type.
        record->cells[i].type = uint8_t(tab ? tab->dataType : node->dataType);
    }
    node->output.v.p = record;
}

void releaseSharedOutput(Node *node) {
    SharedOutputRecord *record = sharedOutputOf(node);
    if (!record) return;
    if (record->driver && firstInputSource(node)) record->driver = nullptr;
    if (--record->refCount == 0) {
        // A block's own cells own their matrices; a variable's only copy
        // its writer's.
        if (!isVariableNode(node))
            for (unsigned i = 0; i < node->outputs.count; ++i) {
                SIGNAL &cell = record->cells[i];
                if (isMatrixType(cell.type) && cell.v.m) gfree(cell.v.m);
                cell.v.m = nullptr;
            }
        gfree(record);
    }
    else if (cachedDefinition(record) == node)
        setCachedDefinition(record, nullptr);
    node->output.v.p = nullptr;
}

void shareOutputRecord(Node *node, SharedOutputRecord *record) {
    // Sharing the record already held must stop here: releasing its last reference would free it
    // just before it is stored again.
    if (!record || !(node->flags2 & NF2_SHARED_OUTPUT) || sharedOutputOf(node) == record) return;
    releaseSharedOutput(node);
    node->output.v.p = record;
    record->refCount++;
}

SIGNAL *getOutputSignal(Node *node, int n) {
    if (!node || n < 1) return nullptr;
    if (node->flags2 & NF2_SHARED_OUTPUT) {
        SharedOutputRecord *record = sharedOutputOf(node);
        // The limit is one above the output count because each record has a spare cell: with 2
        // outputs, n = 3 still gives cells[2].
        if (!record || unsigned(n) > node->outputs.count + 1) return nullptr;
        return &record->cells[n - 1];
    }
    return n == 1 ? &node->output : nullptr;
}
