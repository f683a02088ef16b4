// Per-type parameter records: which kinds own one, their values at
// creation, and how each is released.
#pragma once

#include "tnuser.h"

// Makes the block's per-type record (and sets what the kind sets at
// creation: data type, name, image slots).
void createTypeRecord(Node *node, const NodeGenInfo *type);
// Releases the per-type record and what it holds.
void destroyTypeRecord(Node *node);
// Kind-specific part of taking a block out of the diagram.
void preDestroyTypeRecord(Node *node);
