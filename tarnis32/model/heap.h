// The host heap's internals that the program and its tests may look at.
// The public functions (galloc, gfree, ...) are declared in tnuser.h.
#pragma once

#include "tnuser.h"

#include <cstddef>

// Request statistics and the memory held from the system.
enum { HEAP_HISTOGRAM_SIZE = 513 };
struct HeapCounters {
    long requests;                       // every galloc, grealloc that grows, gstrdup
    long cacheHits;                      // requests served from a size-class list
    long histogram[HEAP_HISTOGRAM_SIZE]; // by rounded size / 16; the last counts all above
    size_t systemBytes;                  // bytes currently held from the system
};

// The counters, every thread's requests added up (a thread allocating
// meanwhile may be counted a request or two short).
HeapCounters heapCounters();

// True when the heap was built to hand every block to the system allocator
// (TN_SYSTEM_HEAP): no free lists, no reuse, no chunks.
bool heapUsesSystemAllocator();

// Test hooks.
// Sets every free list aside, the calling thread's cache of small blocks
// with them (the memory stays reachable but is never handed out again), so
// that the next requests come from a fresh chunk. Other threads keep their
// caches.
void heapDropFreeBlocks();
// Makes the next request for system memory fail as if the system refused it.
void heapRefuseNextSystemRequest();
