// The reference-counted output cells shared by variables and multi-output
// blocks.
#pragma once

#include "tnuser.h"

#include <cstdint>

struct SharedOutputRecord {
    uint32_t flags;    // bit 0 read from a vector file, bit 1 written
    uint32_t refCount; // blocks whose output cell points here
    Wart *driver;      // output tab driving the definition's input 1, or null
    uint32_t spare;
    SIGNAL cells[1];   // one per output, plus one spare
};

// The record of a block that shares its outputs, or null.
SharedOutputRecord *sharedOutputOf(const Node *node);

void makeSharedOutputRecord(Node *node);
void releaseSharedOutput(Node *node);
// Output n (1-based) of a block: its own cell, or the cell of its record.
SIGNAL *getOutputSignal(Node *node, int n);
// The variable block cached as the record's definition, or null.
Node *cachedDefinition(const SharedOutputRecord *record);
void setCachedDefinition(SharedOutputRecord *record, Node *definition);
