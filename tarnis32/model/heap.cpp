// The host heap: zero-filled blocks for the model and every plug-in, kept on
// the heap's own free lists once freed. Small sizes have exact-size lists;
// the rest share one first-fit list. Memory comes from the system in chunks
// and only blocks too large for a chunk ever go back.
//
// Built with TN_SYSTEM_HEAP, every block is a system allocation of its own
// so that sanitizers and valgrind see each one; a table of live blocks keeps
// the size query, grow-only realloc and the double-free answer.
#include "tarnis32/model/heap.h"

#include "tarnis32/model/messages.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifndef TN_SYSTEM_HEAP
#define TN_SYSTEM_HEAP 0
#endif

namespace {

constexpr size_t kAlign = 16;       // every size and every pointer handed out
constexpr size_t kClassLimit = 256; // sizes below this have exact-size lists
constexpr size_t kClassCount = kClassLimit / kAlign;
constexpr size_t kChunkUsable = 65280; // usable bytes of an ordinary chunk

// calloc's memory suits any fundamental type, which here means 16 bytes.
static_assert(alignof(std::max_align_t) >= kAlign, "system memory must be 16-byte aligned");

// Every heap operation holds this lock: the export writer threads allocate
// while the user-interface thread does.
std::mutex heapLock;
HeapCounters counters;
bool refuseNextRequest = false;

size_t roundSize(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

void countRequest(size_t n) {
    ++counters.requests;
    ++counters.histogram[std::min<size_t>(n / kAlign, HEAP_HISTOGRAM_SIZE - 1)];
}

// Zero-filled, 16-byte aligned system memory, or null when refused.
void *systemAlloc(size_t bytes) {
    if (refuseNextRequest) {
        refuseNextRequest = false;
        return nullptr;
    }
    void *mem = std::calloc(1, bytes);
    if (mem) counters.systemBytes += bytes;
    return mem;
}

void systemFree(void *mem, size_t bytes) {
    counters.systemBytes -= bytes;
    std::free(mem);
}

// Called without the lock: the message core and panic may allocate, and a
// command frame unwinds through here.
[[noreturn]] void outOfMemory(size_t bytes) {
    sysWarnMsg("Out of memory (requesting %lx bytes), save your work",
               static_cast<unsigned long>(bytes));
    panic(1);
    // No command frame could unwind, and there is no memory to hand out.
    closeLogFile();
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

#if !TN_SYSTEM_HEAP

// In front of every block. The caller's pointer is just behind it.
struct BlockHeader {
    size_t size;    // usable bytes, a multiple of 16
    uintptr_t link; // kInUse while handed out, else the next free block (0: none)
};
static_assert(sizeof(BlockHeader) == kAlign, "block header keeps blocks aligned");
constexpr uintptr_t kInUse = UINTPTR_MAX;

// At the start of every chunk, in front of the header of its first block.
struct ChunkHeader {
    uint64_t magic;    // kChunkMagic while the chunk is held from the system
    ChunkHeader *self; // the chunk's own address
};
static_assert(sizeof(ChunkHeader) == kAlign, "chunk header keeps blocks aligned");
constexpr uint64_t kChunkMagic = 0x4b4e4843534e5254ULL;
constexpr size_t kChunkOverhead = sizeof(ChunkHeader) + sizeof(BlockHeader);

BlockHeader *classLists[kClassCount]; // exact sizes below 256, last in first out
BlockHeader *generalList;             // the rest, ascending size as freed

// Lists set aside by heapDropFreeBlocks; never destroyed, so that what they
// hold stays reachable to the end.
std::vector<BlockHeader *> &parkedLists() {
    static auto *parked = new std::vector<BlockHeader *>;
    return *parked;
}

BlockHeader *headerOf(void *p) {
    return static_cast<BlockHeader *>(p) - 1;
}
BlockHeader *nextOf(const BlockHeader *h) {
    return reinterpret_cast<BlockHeader *>(h->link);
}
uintptr_t linkTo(BlockHeader *h) {
    return reinterpret_cast<uintptr_t>(h);
}

// The free list a block of this size is kept on.
BlockHeader *&listFor(size_t size) {
    return size < kClassLimit ? classLists[size / kAlign] : generalList;
}

// A chunk whose single block has the given usable size, or null.
BlockHeader *newChunk(size_t usable, size_t &failedBytes) {
    size_t bytes = kChunkOverhead + usable;
    auto *chunk = static_cast<ChunkHeader *>(systemAlloc(bytes));
    if (!chunk) {
        failedBytes = bytes;
        return nullptr;
    }
    chunk->magic = kChunkMagic;
    chunk->self = chunk;
    auto *block = reinterpret_cast<BlockHeader *>(chunk + 1);
    block->size = usable;
    block->link = 0;
    return block;
}

// Leaves the first n bytes in the candidate; a remainder worth a header of
// its own takes the candidate's place in the list.
void splitBlock(BlockHeader *cand, size_t n) {
    size_t excess = cand->size - n;
    if (excess <= sizeof(BlockHeader)) return;
    auto *rest = reinterpret_cast<BlockHeader *>(reinterpret_cast<char *>(cand + 1) + n);
    rest->size = excess - sizeof(BlockHeader);
    rest->link = cand->link;
    cand->link = linkTo(rest);
    cand->size = n;
}

// A block of at least n (rounded) bytes, or null when the system refuses.
void *allocLocked(size_t n, size_t &failedBytes) {
    countRequest(n);
    if (n < kClassLimit && classLists[n / kAlign]) {
        BlockHeader *h = classLists[n / kAlign];
        classLists[n / kAlign] = nextOf(h);
        ++counters.cacheHits;
        h->link = kInUse;
        return h + 1;
    }
    BlockHeader *pred = nullptr;
    BlockHeader *cand = generalList;
    while (cand && cand->size < n) {
        pred = cand;
        cand = nextOf(cand);
    }
    // A new chunk stands behind the last block, so its remainder ends the list.
    if (!cand && !(cand = newChunk(std::max(n, kChunkUsable), failedBytes))) return nullptr;
    splitBlock(cand, n);
    if (pred)
        pred->link = cand->link;
    else
        generalList = nextOf(cand);
    cand->link = kInUse;
    return cand + 1;
}

bool isOnFreeList(const BlockHeader *h) {
    for (const BlockHeader *f = listFor(h->size); f; f = nextOf(f))
        if (f == h) return true;
    return false;
}

// Ahead of the first block at least as large.
void insertGeneral(BlockHeader *h) {
    BlockHeader *pred = nullptr;
    BlockHeader *cur = generalList;
    while (cur && cur->size < h->size) {
        pred = cur;
        cur = nextOf(cur);
    }
    h->link = linkTo(cur);
    if (pred)
        pred->link = linkTo(h);
    else
        generalList = h;
}

// Gives a block that fills a chunk of its own back to the system; false when
// the chunk in front of it is not one of ours.
bool releaseChunk(BlockHeader *h) {
    auto *chunk = reinterpret_cast<ChunkHeader *>(h) - 1;
    if (chunk->magic != kChunkMagic || chunk->self != chunk) return false;
    chunk->magic = 0;
    systemFree(chunk, kChunkOverhead + h->size);
    return true;
}

// 0 when freed, 1 when the block already is on its free list.
int freeLocked(void *p) {
    BlockHeader *h = headerOf(p);
    if (h->link != kInUse && isOnFreeList(h)) return 1;
    if (h->size < kClassLimit) {
        h->link = linkTo(classLists[h->size / kAlign]);
        classLists[h->size / kAlign] = h;
    } else if (h->size > kChunkUsable && releaseChunk(h)) {
        return 0;
    } else {
        insertGeneral(h);
    }
    // Cleared now so that galloc never has to.
    std::memset(p, 0, h->size);
    return 0;
}

size_t blockSizeLocked(void *p) {
    return headerOf(p)->size;
}

long availableLocked(size_t n) {
    size_t per = std::max(n, kAlign);
    long count = 0;
    if (n < kClassLimit)
        for (BlockHeader *h = classLists[n / kAlign]; h; h = nextOf(h))
            ++count;
    for (BlockHeader *h = generalList; h && count < INT_MAX; h = nextOf(h))
        if (h->size >= n) count += static_cast<long>(h->size / per);
    return count;
}

void dropFreeBlocksLocked() {
    for (BlockHeader *&list : classLists) {
        if (list) parkedLists().push_back(list);
        list = nullptr;
    }
    if (generalList) parkedLists().push_back(generalList);
    generalList = nullptr;
}

#else // TN_SYSTEM_HEAP

// The live blocks and their rounded sizes. Never destroyed: blocks may be
// freed while the program exits. Keys are stored complemented so that leak
// checkers do not count the table as a reference to the block.
std::unordered_map<uintptr_t, size_t> &liveBlocks() {
    static auto *table = new std::unordered_map<uintptr_t, size_t>;
    return *table;
}

uintptr_t keyOf(void *p) {
    return ~reinterpret_cast<uintptr_t>(p);
}

size_t systemSize(size_t n) {
    return std::max(n, kAlign);
}

void *allocLocked(size_t n, size_t &failedBytes) {
    countRequest(n);
    void *p = systemAlloc(systemSize(n));
    if (!p) {
        failedBytes = systemSize(n);
        return nullptr;
    }
    liveBlocks().emplace(keyOf(p), n);
    return p;
}

int freeLocked(void *p) {
    auto it = liveBlocks().find(keyOf(p));
    if (it == liveBlocks().end()) return 1;
    systemFree(p, systemSize(it->second));
    liveBlocks().erase(it);
    return 0;
}

size_t blockSizeLocked(void *p) {
    auto it = liveBlocks().find(keyOf(p));
    return it == liveBlocks().end() ? 0 : it->second;
}

long availableLocked(size_t) {
    return 0;
}

void dropFreeBlocksLocked() {}

#endif

void *allocate(size_t size) {
    size_t failedBytes = 0;
    void *p;
    {
        std::lock_guard<std::mutex> lock(heapLock);
        p = allocLocked(roundSize(size), failedBytes);
    }
    if (!p) outOfMemory(failedBytes);
    return p;
}

} // namespace

// A zero-filled block of at least size bytes; never null.
extern "C" void *galloc(unsigned size) {
    return allocate(size);
}

// Returns a block to the heap: 0 when freed, 1 when it was free already.
extern "C" int gfree(void *p) {
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(heapLock);
    return freeLocked(p);
}

// The same block when it is large enough already, else a larger one holding
// the old contents; blocks never shrink.
extern "C" void *grealloc(void *p, unsigned size) {
    if (!p) return galloc(size);
    size_t failedBytes = 0;
    void *grown;
    {
        std::lock_guard<std::mutex> lock(heapLock);
        size_t old = blockSizeLocked(p);
        if (old >= size) return p;
        grown = allocLocked(roundSize(size), failedBytes);
        if (grown) {
            std::memcpy(grown, p, old);
            freeLocked(p);
        }
    }
    if (!grown) outOfMemory(failedBytes);
    return grown;
}

// The block's recorded size: the rounded request, or more when not split.
extern "C" int gsize(void *p) {
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(heapLock);
    return static_cast<int>(std::min<size_t>(blockSizeLocked(p), INT_MAX));
}

// A heap copy of text, or null for null.
extern "C" char *gstrdup(const char *text) {
    if (!text) return nullptr;
    size_t bytes = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(allocate(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

// gfree for a pointer that may be null.
extern "C" int gfreeIfSet(void *p) {
    return p ? gfree(p) : 0;
}

// How many requests of size the free lists could serve without new system
// memory.
extern "C" int gallocAvailable(unsigned size) {
    std::lock_guard<std::mutex> lock(heapLock);
    return static_cast<int>(std::min<long>(availableLocked(roundSize(size)), INT_MAX));
}

// Writes the request statistics to the log.
extern "C" void gallocStats(void) {
    HeapCounters snapshot = heapCounters();
    logMsg("# mem reqs = %ld,# cache hits= %ld\n", snapshot.requests, snapshot.cacheHits);
    for (int i = 0; i < HEAP_HISTOGRAM_SIZE; ++i)
        logMsg("# %d byte\t%d\n", i * static_cast<int>(kAlign),
               static_cast<int>(std::min<long>(snapshot.histogram[i], INT_MAX)));
}

HeapCounters heapCounters() {
    std::lock_guard<std::mutex> lock(heapLock);
    return counters;
}

bool heapUsesSystemAllocator() {
    return TN_SYSTEM_HEAP;
}

void heapDropFreeBlocks() {
    std::lock_guard<std::mutex> lock(heapLock);
    dropFreeBlocksLocked();
}

void heapRefuseNextSystemRequest() {
    std::lock_guard<std::mutex> lock(heapLock);
    refuseNextRequest = true;
}
