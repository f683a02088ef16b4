/*
 * Creates and fills the array of bitmap slots that hangs off a block's images pointer. The array
 * is made on the first getNodeImageSlots call for the block; loading a bitmap or setting geometry
 * before that does nothing. Both reach a slot through one bounds check, which relies on the size
 * the heap records for the array.
 */
#include "tarnis32/model/image_slots.h"

#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/block_sizing.h"
#include "tnuser.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

void setDefaultGeometry(NodeImageSlot &slot) {
    slot.geometry[0] = slot.geometry[2] = gridCellWidth();
    slot.geometry[1] = slot.geometry[3] = gridCellHeight();
}

NodeImageSlot *makeSlots(unsigned count) {
    auto *slots = static_cast<NodeImageSlot *>(galloc(count * unsigned(sizeof(NodeImageSlot))));
    if (!slots) return nullptr;
    for (unsigned i = 0; i < count; ++i) {
        // Constructs the slot in raw heap memory, so geometry must be set afterwards.
        new (&slots[i]) NodeImageSlot{};
        setDefaultGeometry(slots[i]);
    }
    return slots;
}

NodeImageSlot *slotAt(Node *node, int slot) {
    if (!node || slot < 0 || unsigned(slot) >= heldImageSlots(node)) return nullptr;
    return static_cast<NodeImageSlot *>(node->images) + slot;
}

} // namespace

unsigned heldImageSlots(const Node *node) {
    if (!node || !node->images) return 0;
    // The heap may record more than was requested, so the kind's count caps the result; an array
    // shorter than that count caps it the other way.
    unsigned held = unsigned(gsize(node->images)) / unsigned(sizeof(NodeImageSlot));
    unsigned n = imageSlotCount(node->kind);
    return held < n ? held : n;
}

NodeImageSlot *getNodeImageSlots(Node *node, int kind) {
    if (!node) return makeSlots(imageSlotCount(kind));
    if (!node->images) {
        node->images = makeSlots(imageSlotCount(kind));
        return static_cast<NodeImageSlot *>(node->images);
    }
    // An existing array is never resized, and kind is ignored for it.
    auto *slots = static_cast<NodeImageSlot *>(node->images);
    for (unsigned i = 0, n = heldImageSlots(node); i < n; ++i)
        if (!slots[i].picture) setDefaultGeometry(slots[i]);
    return slots;
}

bool loadImageSlot(Node *node, int index, const char *path) {
    NodeImageSlot *slot = slotAt(node, index);
    if (!slot) return false;
    // The path buffer is allocated once and reused by later loads.
    if (!slot->path) slot->path = static_cast<char *>(galloc(kImagePathSize));
    if (slot->path) std::snprintf(slot->path, kImagePathSize, "%s", path ? path : "");
    gfreeIfSet(slot->picture);
    // An empty or null path just clears the slot and returns false; a failed load still keeps the
    // new path.
    slot->picture = slot->path && *slot->path ? loadBitmapFile(slot->path) : nullptr;
    return slot->picture != nullptr;
}

void setImageSlotGeometry(Node *node, int index, const int values[4]) {
    NodeImageSlot *slot = slotAt(node, index);
    if (!slot) return;
    for (int i = 0; i < 4; ++i)
        slot->geometry[i] = values[i];
    // For example, 5, 7, 1, 1 is stored as 5, 7, 5, 7.
    if (values[2] == 1 && values[3] == 1) {
        slot->geometry[2] = values[0];
        slot->geometry[3] = values[1];
    }
}

const char *getTypeDescriptorName(const Node *node) {
    return node && node->genInfo ? node->genInfo->name : nullptr;
}

void copyNodeTypeName(const Node *node, char *buffer, int size) {
    if (!buffer || size <= 0) return;
    const char *name = getTypeDescriptorName(node);
    std::snprintf(buffer, size_t(size), "%s", name ? name : "");
}
