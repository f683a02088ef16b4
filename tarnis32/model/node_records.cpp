#include "tarnis32/model/node_records.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <cstring>

List *compoundMembers(const Node *node) {
    if (!node || node->kind != KIND_COMPOUND || !node->typeRecord) return nullptr;
    return static_cast<CompoundRecord *>(node->typeRecord)->members;
}

Node *embeddedRoot(const Node *node) {
    if (!node || node->kind != KIND_EMBED || !node->typeRecord) return nullptr;
    return static_cast<EmbedRecord *>(node->typeRecord)->root;
}

void createTypeRecord(Node *node, const NodeGenInfo *) {
    switch (node->kind) {
    case KIND_COMPOUND: {
        auto *record = static_cast<CompoundRecord *>(galloc(sizeof(CompoundRecord)));
        record->title = gstrdup("creating");
        node->typeRecord = record;
        break;
    }
    case KIND_EMBED: {
        auto *record = static_cast<EmbedRecord *>(galloc(sizeof(EmbedRecord)));
        record->flags = 0x2;
        node->typeRecord = record;
        break;
    }
    default:
        break;
    }
}

void preDestroyTypeRecord(Node *) {}

void destroyTypeRecord(Node *node) {
    if (!node->typeRecord) return;
    if (node->kind == KIND_COMPOUND) {
        auto *record = static_cast<CompoundRecord *>(node->typeRecord);
        if (record->members) {
            freeListItems(record->members);
            gfree(record->members);
        }
        gfreeIfSet(record->title);
        for (char *text : record->texts) gfreeIfSet(text);
    }
    gfree(node->typeRecord);
    node->typeRecord = nullptr;
}
