// The image slots of blocks that show bitmaps (NodeImageSlot, node.h): 3 for
// a light block, 16 for animate and button blocks, 1 for any other block
// (imageSlotCount, node_records.h).
#pragma once

#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"

// The block's slot array, made when it has none (count by kind, geometry the
// grid cell); in an existing array every slot without a bitmap gets the
// default geometry again. With a null block a new array for kind is made and
// returned (the caller owns it). Null when the heap is exhausted.
NodeImageSlot *getNodeImageSlots(Node *node, int kind);

// The number of slots the block's array holds (0 without one), never more
// than its kind has.
unsigned heldImageSlots(const Node *node);

// Stores path (at most 255 characters) as the file name of the block's slot
// and loads the bitmap from it, replacing what the slot showed. False when
// slot is outside the array or the bitmap did not load (the slot then
// shows nothing).
bool loadImageSlot(Node *node, int slot, const char *path);

// Sets the four geometry values of a slot; when the third and fourth are
// both 1 they take the values of the first and second.
void setImageSlotGeometry(Node *node, int slot, const int values[4]);

// The name of the block's type descriptor (the pointer itself), or null.
const char *getTypeDescriptorName(const Node *node);
// Copies that name into buffer (room for size bytes); "" without one.
void copyNodeTypeName(const Node *node, char *buffer, int size);
