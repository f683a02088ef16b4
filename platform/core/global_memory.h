// Movable memory blocks addressed by handle, as the Windows global memory
// calls give them: memory text streams and the clipboard hand such blocks
// from one owner to the next. A block is zero-filled when made and when
// grown; its bytes are reached by locking it. Not for use from several
// threads on the same block.
#pragma once

#include <cstddef>

struct GlobalMemory;
using GlobalHandle = GlobalMemory *;

// A new zero-filled block of size bytes, unlocked; null when memory is short.
GlobalHandle globalAlloc(size_t size);
// The block's size in bytes; 0 for null.
size_t globalSize(GlobalHandle memory);
// Resizes the block, zero-filling what it gains; the handle stays the same.
// Null (and the block unchanged) when memory is short or the block is
// locked, since a locked block's address must not move.
GlobalHandle globalReAlloc(GlobalHandle memory, size_t size);
// The block's bytes, counting one more lock; null for a null handle.
void *globalLock(GlobalHandle memory);
// Counts one lock less; true while the block is still locked.
bool globalUnlock(GlobalHandle memory);
// The lock count (for checks).
int globalLockCount(GlobalHandle memory);
// Frees the block, locked or not; returns null (the Windows convention).
GlobalHandle globalFree(GlobalHandle memory);
