// The pool's shared-memory layout, which separately built processes must
// agree on byte for byte, and the lock area that follows it in the object.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

constexpr int kVarpoolSlots = 4096;
constexpr int kVarpoolNameBytes = 32;
// Names compare and are stored on this many characters, so that a zero
// always ends them within their bytes.
constexpr int kVarpoolNameChars = kVarpoolNameBytes - 1;
constexpr uint32_t kVarpoolSizeStamp = 0x30010;

struct VarpoolHeader {
    uint32_t sizeStamp; // written last by the creator, checked by every attacher
    uint32_t reserved1;
    int32_t slotsInUse; // high-water mark of slots ever used; never shrinks
    uint32_t reserved2;
};

struct VarpoolEntry {
    char name[kVarpoolNameBytes]; // zero-terminated; empty: a free slot
    double value;                 // moves as one 8-byte copy
    int32_t useCount;
    uint32_t reserved;
};

struct VarpoolTable {
    VarpoolHeader header;
    VarpoolEntry entries[kVarpoolSlots];
};

// Beside the table: guards names and use counts, and counts the processes
// attached so that the last one removes the object.
struct VarpoolLockArea {
    pthread_mutex_t mutex;
    int32_t attachments;
    int32_t removed; // the name is gone: attach anew
};

struct VarpoolObject {
    VarpoolTable table;
    VarpoolLockArea lock;
};

static_assert(sizeof(VarpoolHeader) == 16);
static_assert(sizeof(VarpoolEntry) == 48);
static_assert(offsetof(VarpoolEntry, value) == 32);
static_assert(offsetof(VarpoolEntry, useCount) == 40);
static_assert(offsetof(VarpoolHeader, slotsInUse) == 8);
static_assert(offsetof(VarpoolTable, entries) == 16);
static_assert(sizeof(VarpoolTable) == kVarpoolSizeStamp);
static_assert(offsetof(VarpoolObject, lock) == kVarpoolSizeStamp);
