/*
 * Keeps each block as a small heap record that owns a separate zero-filled buffer, so the handle
 * stays valid while a resize may move the bytes. The lock count in the record ties the calls
 * together: locking hands out the buffer's address, and resizing is refused until the locks are
 * undone.
 */
#include "platform/core/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

struct GlobalMemory {
    size_t size;
    int lockCount;
    char *data; // never null, so that a block of size 0 still locks
};

GlobalHandle globalAlloc(size_t size) {
    char *data = static_cast<char *>(std::calloc(size ? size : 1, 1));
    if (!data) return nullptr;
    GlobalMemory *memory = new (std::nothrow) GlobalMemory{size, 0, data};
    if (!memory) std::free(data);
    return memory;
}

size_t globalSize(GlobalHandle memory) {
    return memory ? memory->size : 0;
}

GlobalHandle globalReAlloc(GlobalHandle memory, size_t size) {
    if (!memory || memory->lockCount > 0) return nullptr;
    char *data = static_cast<char *>(std::realloc(memory->data, size ? size : 1));
    if (!data) return nullptr;
    // realloc leaves the gained bytes undefined: growing from 4 to 10 clears the 6 bytes at offset
    // 4, while shrinking clears nothing.
    if (size > memory->size) std::memset(data + memory->size, 0, size - memory->size);
    memory->data = data;
    memory->size = size;
    return memory;
}

void *globalLock(GlobalHandle memory) {
    if (!memory) return nullptr;
    ++memory->lockCount;
    return memory->data;
}

bool globalUnlock(GlobalHandle memory) {
    if (!memory) return false;
    if (memory->lockCount > 0) --memory->lockCount;
    return memory->lockCount > 0;
}

int globalLockCount(GlobalHandle memory) {
    return memory ? memory->lockCount : 0;
}

GlobalHandle globalFree(GlobalHandle memory) {
    if (memory) {
        std::free(memory->data);
        delete memory;
    }
    return nullptr;
}
