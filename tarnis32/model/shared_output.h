// The reference-counted output cells shared by variables and multi-output
// blocks.
#pragma once

#include "tnuser.h"

#include <cstddef>
#include <cstdint>

struct SharedOutputRecord {
    uint32_t flags;    // bit 0 read from a vector file, bit 1 written
    uint32_t refCount; // blocks whose output cell points here
    Wart *driver;      // output tab driving the definition's input 1, or null
    uint32_t spare;
    SIGNAL cells[1]; // one per output, plus one spare; the owner word of
                     // cells[0] caches the defining variable block
};
static_assert(offsetof(SharedOutputRecord, cells) == 24, "SharedOutputRecord header");

// Bytes of a record for a block with n outputs.
constexpr size_t sharedOutputRecordSize(unsigned outputs) {
    return offsetof(SharedOutputRecord, cells) + sizeof(SIGNAL) * (outputs + 1);
}

// The record of a block that shares its outputs, or null.
SharedOutputRecord *sharedOutputOf(const Node *node);

// Gives a block with the shared-output flag a record of its own: one it
// holds alone stays, a shared one is left for a new one.
void makeSharedOutputRecord(Node *node);
// Drops the block's reference; the last reference frees the record.
void releaseSharedOutput(Node *node);
// Releases the block's own record and makes it share record instead.
void shareOutputRecord(Node *node, SharedOutputRecord *record);
// Output n (1-based) of a block: its own cell, or the cell of its record.
SIGNAL *getOutputSignal(Node *node, int n);
// The variable block cached as the record's definition, or null.
Node *cachedDefinition(const SharedOutputRecord *record);
void setCachedDefinition(SharedOutputRecord *record, Node *definition);
