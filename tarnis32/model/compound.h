// Per-type records of compound and embedded diagram blocks, as far as the
// model's walkers read them.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct CompoundRecord {
    void *reserved;
    List *members;   // blocks inside the compound
    char *title;
    char *texts[3];
    uint8_t flags;   // bit 5: treated as a subsystem
    int16_t offsetX; // placement offsets
    int16_t offsetY;
};

struct EmbedRecord {
    uint32_t flags;
    Node *root;      // root compound of the loaded embedded diagram, or null
};

// Member list of a compound block, or null.
List *compoundMembers(const Node *node);
// Root compound of an embedded diagram block's loaded diagram, or null.
Node *embeddedRoot(const Node *node);
