// The host heap: zero-filled blocks for the model and every plug-in, kept on
// the heap's own free lists once freed. Small sizes have exact-size lists;
// the rest, and what is left over when a larger block is split, are kept in
// one bin per size up to the chunk size, found through a bitmap, so that a
// request costs the same however many blocks are free (the tightest block
// that fits is always taken). Memory comes from the system in chunks
// and only blocks too large for a chunk ever go back. Each thread keeps its
// own cache of small free blocks, so that threads allocating at once do not
// queue at the lock for every record.
//
// Built with TN_SYSTEM_HEAP, every block is a system allocation of its own
// so that sanitizers and valgrind see each one; a table of live blocks keeps
// the size query, grow-only realloc and the double-free answer.
#include "tarnis32/model/heap.h"

#include "tarnis32/model/messages.h"

#include <algorithm>
#include <atomic>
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

// The shared free lists, the chunks and the counters of threads without a
// cache of their own are kept under this lock: the export writer threads
// allocate while the user-interface thread does.
std::mutex heapLock;
HeapCounters counters;
bool refuseNextRequest = false;

size_t roundSize(size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

size_t histogramIndex(size_t n) {
    return std::min<size_t>(n / kAlign, HEAP_HISTOGRAM_SIZE - 1);
}

// Requests of threads without a cache (and of the system-allocator build).
void countRequest(size_t n) {
    ++counters.requests;
    ++counters.histogram[histogramIndex(n)];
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
    size_t size;    // usable bytes, a multiple of 16; kFreeTag while free
    uintptr_t link; // kInUse while handed out, else the next free block (0: none)
};
static_assert(sizeof(BlockHeader) == kAlign, "block header keeps blocks aligned");
constexpr uintptr_t kInUse = UINTPTR_MAX;
// Set in the size word of every block on a free list or in a thread's
// cache, so that a second free is known without searching any list.
constexpr size_t kFreeTag = 1;

// At the start of every chunk, in front of the header of its first block.
struct ChunkHeader {
    uint64_t magic;    // kChunkMagic while the chunk is held from the system
    ChunkHeader *self; // the chunk's own address
};
static_assert(sizeof(ChunkHeader) == kAlign, "chunk header keeps blocks aligned");
constexpr uint64_t kChunkMagic = 0x4b4e4843534e5254ULL;
constexpr size_t kChunkOverhead = sizeof(ChunkHeader) + sizeof(BlockHeader);

BlockHeader *classLists[kClassCount]; // exact sizes below 256, last in first out

// The general bins: one list per size up to the chunk size (index size / 16),
// last in first out, with a bit for every bin that holds a block and a bit
// for every word of bits that is not zero.
constexpr size_t kBinCount = kChunkUsable / kAlign + 1;
constexpr size_t kBinWords = (kBinCount + 63) / 64;
static_assert(kBinWords <= 64, "one summary word covers every word of bin bits");
BlockHeader *bins[kBinCount];
uint64_t binBits[kBinWords];
uint64_t binSummary;
// Free blocks above the chunk size that are no chunk of ours: ascending size.
BlockHeader *oversizeList;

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
size_t sizeOf(const BlockHeader *h) {
    return h->size & ~kFreeTag;
}
bool isFree(const BlockHeader *h) {
    return h->link != kInUse && (h->size & kFreeTag);
}
void markFree(BlockHeader *h) {
    h->size |= kFreeTag;
}
void markInUse(BlockHeader *h) {
    h->size &= ~kFreeTag;
    h->link = kInUse;
}

// ---- Per-thread caches of small blocks ------------------------------------------

// How many blocks of one size a thread keeps before they go to the shared
// list, and how many it takes from there at once.
constexpr uint32_t kCacheLimit = 128;
constexpr uint32_t kCacheRefill = 32;

struct ClassCache {
    BlockHeader *head;
    BlockHeader *tail;
    uint32_t count;
};

// Plain data, so that it needs no construction and outlives the owner
// below: a thread whose cache has been handed back uses the shared lists.
struct ThreadCache {
    ClassCache classes[kClassCount];
    int state; // kCacheUnused, kCacheLive, kCacheGone
    // Counted by this thread only; read by heapCounters from any thread.
    std::atomic<long> requests;
    std::atomic<long> cacheHits;
    std::atomic<long> histogram[HEAP_HISTOGRAM_SIZE];
    ThreadCache *nextLive; // the caches heapCounters adds up (under the lock)
};
enum { kCacheUnused = 0, kCacheLive = 1, kCacheGone = 2 };

thread_local ThreadCache threadCache;
ThreadCache *liveCaches; // under the lock

void bump(std::atomic<long> &counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Puts a run of blocks (head .. tail, in order) in front of a shared list.
void pushSegmentLocked(BlockHeader *&list, BlockHeader *head, BlockHeader *tail) {
    tail->link = linkTo(list);
    list = head;
}

void flushClassLocked(ClassCache &cache, size_t index) {
    if (!cache.head) return;
    pushSegmentLocked(classLists[index], cache.head, cache.tail);
    cache = ClassCache{};
}

void retireCacheLocked(ThreadCache &tc) {
    for (size_t i = 0; i < kClassCount; ++i)
        flushClassLocked(tc.classes[i], i);
    counters.requests += tc.requests.load(std::memory_order_relaxed);
    counters.cacheHits += tc.cacheHits.load(std::memory_order_relaxed);
    for (int i = 0; i < HEAP_HISTOGRAM_SIZE; ++i)
        counters.histogram[i] += tc.histogram[i].load(std::memory_order_relaxed);
    for (ThreadCache **link = &liveCaches; *link; link = &(*link)->nextLive)
        if (*link == &tc) {
            *link = tc.nextLive;
            break;
        }
    tc.state = kCacheGone;
}

// Hands the thread's blocks and counts back when the thread ends.
struct ThreadCacheOwner {
    ~ThreadCacheOwner() {
        std::lock_guard<std::mutex> lock(heapLock);
        retireCacheLocked(threadCache);
    }
};

// The calling thread's cache, or null once it has been handed back.
ThreadCache *cacheOfThisThread() {
    ThreadCache &tc = threadCache;
    if (tc.state == kCacheLive) return &tc;
    if (tc.state == kCacheGone) return nullptr;
    static thread_local ThreadCacheOwner owner;
    (void)owner;
    std::lock_guard<std::mutex> lock(heapLock);
    tc.nextLive = liveCaches;
    liveCaches = &tc;
    tc.state = kCacheLive;
    return &tc;
}

// Takes up to kCacheRefill blocks from the front of the shared list, in
// their order, so that the thread hands them out last freed first.
void refillLocked(ClassCache &cache, size_t index) {
    BlockHeader *head = classLists[index];
    if (!head) return;
    BlockHeader *tail = head;
    uint32_t taken = 1;
    while (taken < kCacheRefill && tail->link) {
        tail = nextOf(tail);
        ++taken;
    }
    classLists[index] = nextOf(tail);
    tail->link = 0;
    cache.head = head;
    cache.tail = tail;
    cache.count = taken;
}

BlockHeader *popCached(ClassCache &cache) {
    BlockHeader *h = cache.head;
    cache.head = nextOf(h);
    if (!cache.head) cache.tail = nullptr;
    --cache.count;
    return h;
}

void pushCached(ClassCache &cache, BlockHeader *h) {
    h->link = linkTo(cache.head);
    if (!cache.head) cache.tail = h;
    cache.head = h;
    ++cache.count;
}

// ---- Shared lists ---------------------------------------------------------------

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
    block->size = usable | kFreeTag;
    block->link = 0;
    return block;
}

void pushBin(BlockHeader *h) {
    size_t i = sizeOf(h) / kAlign;
    h->link = linkTo(bins[i]);
    bins[i] = h;
    binBits[i / 64] |= uint64_t(1) << (i % 64);
    binSummary |= uint64_t(1) << (i / 64);
}

BlockHeader *popBin(size_t i) {
    BlockHeader *h = bins[i];
    bins[i] = nextOf(h);
    if (!bins[i]) {
        binBits[i / 64] &= ~(uint64_t(1) << (i % 64));
        if (!binBits[i / 64]) binSummary &= ~(uint64_t(1) << (i / 64));
    }
    return h;
}

// The first bin from i on that holds a block, or kBinCount.
size_t firstBinFrom(size_t i) {
    if (i >= kBinCount) return kBinCount;
    size_t word = i / 64;
    uint64_t bits = binBits[word] & (~uint64_t(0) << (i % 64));
    if (!bits) {
        uint64_t words = word + 1 < 64 ? binSummary & (~uint64_t(0) << (word + 1)) : 0;
        if (!words) return kBinCount;
        word = static_cast<size_t>(__builtin_ctzll(words));
        bits = binBits[word];
    }
    return word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
}

// Ahead of the first block at least as large.
void insertOversize(BlockHeader *h) {
    BlockHeader *pred = nullptr;
    BlockHeader *cur = oversizeList;
    while (cur && sizeOf(cur) < sizeOf(h)) {
        pred = cur;
        cur = nextOf(cur);
    }
    h->link = linkTo(cur);
    if (pred)
        pred->link = linkTo(h);
    else
        oversizeList = h;
}

// The first oversize block of at least n bytes, taken off its list, or null.
BlockHeader *takeOversize(size_t n) {
    BlockHeader *pred = nullptr;
    BlockHeader *cand = oversizeList;
    while (cand && sizeOf(cand) < n) {
        pred = cand;
        cand = nextOf(cand);
    }
    if (!cand) return nullptr;
    if (pred)
        pred->link = cand->link;
    else
        oversizeList = nextOf(cand);
    return cand;
}

// A free block in the general store: its bin, or the oversize list.
void keepGeneral(BlockHeader *h) {
    if (sizeOf(h) <= kChunkUsable)
        pushBin(h);
    else
        insertOversize(h);
}

// Leaves the first n bytes in the candidate; a remainder worth a header of
// its own goes to the bin of its size.
void splitBlock(BlockHeader *cand, size_t n) {
    size_t excess = sizeOf(cand) - n;
    if (excess <= sizeof(BlockHeader)) return;
    auto *rest = reinterpret_cast<BlockHeader *>(reinterpret_cast<char *>(cand + 1) + n);
    rest->size = (excess - sizeof(BlockHeader)) | kFreeTag;
    rest->link = 0;
    cand->size = n | kFreeTag;
    keepGeneral(rest);
}

// A block of at least n (rounded) bytes from the shared lists, or null when
// the system refuses. The request is counted by the caller.
void *allocLocked(size_t n, size_t &failedBytes, long *hits) {
    if (n < kClassLimit && classLists[n / kAlign]) {
        BlockHeader *h = classLists[n / kAlign];
        classLists[n / kAlign] = nextOf(h);
        ++*hits;
        markInUse(h);
        return h + 1;
    }
    BlockHeader *cand = nullptr;
    size_t bin = firstBinFrom(n / kAlign);
    if (bin < kBinCount)
        cand = popBin(bin);
    else
        cand = takeOversize(n);
    if (!cand && !(cand = newChunk(std::max(n, kChunkUsable), failedBytes))) return nullptr;
    splitBlock(cand, n);
    markInUse(cand);
    return cand + 1;
}

// Gives a block that fills a chunk of its own back to the system; false when
// the chunk in front of it is not one of ours.
bool releaseChunk(BlockHeader *h) {
    auto *chunk = reinterpret_cast<ChunkHeader *>(h) - 1;
    if (chunk->magic != kChunkMagic || chunk->self != chunk) return false;
    chunk->magic = 0;
    systemFree(chunk, kChunkOverhead + sizeOf(h));
    return true;
}

// Frees a block of 256 bytes or more, or a small one of a thread without a
// cache. The caller has cleared it.
void freeSharedLocked(BlockHeader *h) {
    size_t size = sizeOf(h);
    if (size < kClassLimit) {
        h->link = linkTo(classLists[size / kAlign]);
        classLists[size / kAlign] = h;
    } else {
        keepGeneral(h);
    }
    markFree(h);
}

long availableLocked(size_t n) {
    size_t per = std::max(n, kAlign);
    long count = 0;
    if (n < kClassLimit) {
        for (BlockHeader *h = classLists[n / kAlign]; h; h = nextOf(h))
            ++count;
        if (threadCache.state == kCacheLive) count += threadCache.classes[n / kAlign].count;
    }
    // A block in bin i holds at least i * 16 bytes.
    for (size_t i = firstBinFrom(n / kAlign); i < kBinCount && count < INT_MAX;
         i = firstBinFrom(i + 1))
        for (BlockHeader *h = bins[i]; h && count < INT_MAX; h = nextOf(h))
            count += static_cast<long>(sizeOf(h) / per);
    for (BlockHeader *h = oversizeList; h && count < INT_MAX; h = nextOf(h))
        if (sizeOf(h) >= n) count += static_cast<long>(sizeOf(h) / per);
    return count;
}

// Parked blocks count as never freed: freeing one again puts it back.
void park(BlockHeader *list) {
    if (!list) return;
    for (BlockHeader *h = list; h; h = nextOf(h))
        h->size &= ~kFreeTag;
    parkedLists().push_back(list);
}

void dropFreeBlocksLocked() {
    if (threadCache.state == kCacheLive)
        for (ClassCache &cache : threadCache.classes) {
            park(cache.head);
            cache = ClassCache{};
        }
    for (BlockHeader *&list : classLists) {
        park(list);
        list = nullptr;
    }
    for (size_t i = firstBinFrom(0); i < kBinCount; i = firstBinFrom(i + 1)) {
        park(bins[i]);
        bins[i] = nullptr;
    }
    std::fill(std::begin(binBits), std::end(binBits), 0);
    binSummary = 0;
    park(oversizeList);
    oversizeList = nullptr;
}

void *allocate(size_t size) {
    size_t n = roundSize(size);
    ThreadCache *tc = cacheOfThisThread();
    if (tc) {
        bump(tc->requests);
        bump(tc->histogram[histogramIndex(n)]);
        if (n < kClassLimit) {
            ClassCache &cache = tc->classes[n / kAlign];
            if (!cache.head) {
                std::lock_guard<std::mutex> lock(heapLock);
                refillLocked(cache, n / kAlign);
            }
            if (cache.head) {
                BlockHeader *h = popCached(cache);
                bump(tc->cacheHits);
                markInUse(h);
                return h + 1;
            }
        }
    }
    size_t failedBytes = 0;
    void *p;
    {
        std::lock_guard<std::mutex> lock(heapLock);
        if (!tc) countRequest(n);
        long hits = 0;
        p = allocLocked(n, failedBytes, &hits);
        if (tc) {
            if (hits) bump(tc->cacheHits);
        } else {
            counters.cacheHits += hits;
        }
    }
    if (!p) outOfMemory(failedBytes);
    return p;
}

// 0 when freed, 1 when the block already is free.
int release(void *p) {
    BlockHeader *h = headerOf(p);
    if (isFree(h)) return 1;
    size_t size = sizeOf(h);
    if (size > kChunkUsable) {
        std::lock_guard<std::mutex> lock(heapLock);
        if (releaseChunk(h)) return 0;
    }
    // Cleared now so that galloc never has to.
    std::memset(p, 0, size);
    ThreadCache *tc = size < kClassLimit ? cacheOfThisThread() : nullptr;
    if (!tc) {
        std::lock_guard<std::mutex> lock(heapLock);
        freeSharedLocked(h);
        return 0;
    }
    ClassCache &cache = tc->classes[size / kAlign];
    if (cache.count >= kCacheLimit) {
        // The whole run goes to the shared list in its order; what the
        // thread frees next is still handed out first.
        std::lock_guard<std::mutex> lock(heapLock);
        flushClassLocked(cache, size / kAlign);
    }
    pushCached(cache, h);
    markFree(h);
    return 0;
}

size_t blockSize(void *p) {
    return sizeOf(headerOf(p));
}

void addThreadCounters(HeapCounters &sum) {
    for (ThreadCache *tc = liveCaches; tc; tc = tc->nextLive) {
        sum.requests += tc->requests.load(std::memory_order_relaxed);
        sum.cacheHits += tc->cacheHits.load(std::memory_order_relaxed);
        for (int i = 0; i < HEAP_HISTOGRAM_SIZE; ++i)
            sum.histogram[i] += tc->histogram[i].load(std::memory_order_relaxed);
    }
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

void *allocate(size_t size) {
    size_t n = roundSize(size);
    size_t failedBytes = 0;
    void *p;
    {
        std::lock_guard<std::mutex> lock(heapLock);
        countRequest(n);
        p = allocLocked(n, failedBytes);
    }
    if (!p) outOfMemory(failedBytes);
    return p;
}

int release(void *p) {
    std::lock_guard<std::mutex> lock(heapLock);
    return freeLocked(p);
}

size_t blockSize(void *p) {
    std::lock_guard<std::mutex> lock(heapLock);
    return blockSizeLocked(p);
}

void addThreadCounters(HeapCounters &) {}

#endif

} // namespace

// A zero-filled block of at least size bytes; never null.
extern "C" void *galloc(unsigned size) {
    return allocate(size);
}

// Returns a block to the heap: 0 when freed, 1 when it was free already.
extern "C" int gfree(void *p) {
    if (!p) return 0;
    return release(p);
}

// The same block when it is large enough already, else a larger one holding
// the old contents; blocks never shrink.
extern "C" void *grealloc(void *p, unsigned size) {
    if (!p) return galloc(size);
    size_t old = blockSize(p);
    if (old >= size) return p;
    void *grown = allocate(size);
    if (!grown) return nullptr; // p stays as it was
    std::memcpy(grown, p, old);
    release(p);
    return grown;
}

// The block's recorded size: the rounded request, or more when not split.
extern "C" int gsize(void *p) {
    if (!p) return 0;
    return static_cast<int>(std::min<size_t>(blockSize(p), INT_MAX));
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
    HeapCounters sum = counters;
    addThreadCounters(sum);
    return sum;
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
