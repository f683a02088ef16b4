// The host heap: sizes, reuse through the free lists, double frees,
// grow-only realloc, large blocks, zero fill, exhaustion and threads.
// The heap is process-global, so pool tests start from a fresh chunk
// (heapDropFreeBlocks) and statistics are compared as differences.
#include "tarnis32/model/heap.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/run_abort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeader = 16; // a block's header, in front of the pointer

// Skips a test that looks at free-list internals when every block is a
// system allocation of its own.
#define SKIP_UNLESS_POOL()                                                                         \
    do {                                                                                           \
        if (heapUsesSystemAllocator()) GTEST_SKIP() << "heap routed to the system allocator";      \
    } while (0)

class HeapTest : public testing::Test {
  protected:
    void SetUp() override { heapDropFreeBlocks(); }
};

bool allZero(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

bool aligned16(const void *p) {
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

char *at(void *p, ptrdiff_t offset) {
    return static_cast<char *>(p) + offset;
}

TEST_F(HeapTest, SizesRoundUpToSixteenAndBlocksComeZeroedAndAligned) {
    struct Case {
        unsigned request;
        int size;
    };
    const Case cases[] = {{1, 16},      {15, 16},       {16, 16},      {17, 32},
                          {240, 240},   {241, 256},     {250, 256},    {256, 256},
                          {1000, 1008}, {65280, 65280}, {70000, 70000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        void *p = galloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p));
        EXPECT_EQ(gsize(p), c.size);
        EXPECT_TRUE(allZero(p, c.size));
        EXPECT_EQ(gfree(p), 0);
    }
}

TEST_F(HeapTest, StatisticsCountEveryRequestBySize) {
    HeapCounters before = heapCounters();
    void *blocks[] = {galloc(1),    galloc(16),   galloc(100),
                      galloc(8176), galloc(8192), galloc(100000)};
    HeapCounters after = heapCounters();
    EXPECT_EQ(after.requests - before.requests, 6);
    auto added = [&](int index) { return after.histogram[index] - before.histogram[index]; };
    EXPECT_EQ(added(1), 2);   // 1 and 16
    EXPECT_EQ(added(7), 1);   // 100 -> 112
    EXPECT_EQ(added(511), 1); // 8176
    EXPECT_EQ(added(512), 2); // 8192 and everything above
    for (void *p : blocks)
        gfree(p);
}

TEST_F(HeapTest, SmallSizesAreReusedFromTheirExactSizeList) {
    SKIP_UNLESS_POOL();
    // Two requests that round to the same size share one list.
    const unsigned pairs[][2] = {{16, 9}, {100, 97}, {240, 226}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair[0]);
        void *p = galloc(pair[0]);
        gfree(p);
        long hits = heapCounters().cacheHits;
        void *q = galloc(pair[1]);
        EXPECT_EQ(q, p);
        EXPECT_EQ(heapCounters().cacheHits, hits + 1);
        gfree(q);
    }
}

TEST_F(HeapTest, ExactSizeListIsLastInFirstOut) {
    SKIP_UNLESS_POOL();
    void *a = galloc(64);
    void *b = galloc(64);
    gfree(a);
    gfree(b);
    EXPECT_EQ(galloc(64), b);
    EXPECT_EQ(galloc(64), a);
    gfree(a);
    gfree(b);
}

TEST_F(HeapTest, TwoHundredFiftySixBytesNeverUseAnExactSizeList) {
    SKIP_UNLESS_POOL();
    void *p = galloc(256);
    gfree(p);
    long hits = heapCounters().cacheHits;
    EXPECT_EQ(galloc(256), p); // first fit on the general list
    EXPECT_EQ(heapCounters().cacheHits, hits);
    gfree(p);
}

// A free block of 320 bytes heads the general list; what a request leaves
// of it decides whether it is split.
TEST_F(HeapTest, FirstFitSplitsOnlyWhenTheRemainderIsWorthAHeader) {
    SKIP_UNLESS_POOL();
    struct Case {
        unsigned request;
        int handedOut;
        int remainder; // 0: not split
    };
    const Case cases[] = {{272, 272, 32}, {288, 288, 16}, {300, 320, 0}, {320, 320, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        heapDropFreeBlocks();
        void *p = galloc(320);
        gfree(p);
        void *q = galloc(c.request);
        EXPECT_EQ(q, p);
        EXPECT_EQ(gsize(q), c.handedOut);
        if (c.remainder) {
            void *rest = galloc(c.remainder);
            EXPECT_EQ(rest, at(p, c.handedOut + kHeader));
            EXPECT_EQ(gsize(rest), c.remainder);
        }
    }
}

TEST_F(HeapTest, GeneralListServesTheSmallestFittingBlockFreed) {
    SKIP_UNLESS_POOL();
    void *large = galloc(1024);
    void *small = galloc(512);
    void *middle = galloc(768);
    gfree(large);
    gfree(small);
    gfree(middle);
    // Freed blocks are kept in ascending size, so first fit is the tightest.
    EXPECT_EQ(galloc(600), middle);
    EXPECT_EQ(galloc(300), small);
    EXPECT_EQ(galloc(1000), large);
}

// Free blocks of sizes that fall in different words of the heap's bin
// bits, the largest in the last bin: each request gets the tightest that
// fits, however far it lies, and none when none fits.
TEST_F(HeapTest, GeneralBinsServeTheTightestFitAcrossTheirWholeRange) {
    SKIP_UNLESS_POOL();
    const unsigned sizes[] = {992, 1024, 4000, 65280};
    struct Case {
        unsigned request;
        int served; // index into sizes, -1: a new chunk
    };
    const Case cases[] = {{256, 0},  {992, 0},  {1000, 1},  {1024, 1},
                          {1025, 2}, {4001, 3}, {65280, 3}, {65281, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // Each block from a chunk of its own, whose remainder is set aside.
        void *blocks[4];
        for (int i = 0; i < 4; ++i) {
            heapDropFreeBlocks();
            blocks[i] = galloc(sizes[i]);
        }
        heapDropFreeBlocks();
        for (void *p : blocks)
            gfree(p);
        void *q = galloc(c.request);
        if (c.served >= 0)
            EXPECT_EQ(q, blocks[c.served]);
        else
            for (void *p : blocks)
                EXPECT_NE(q, p);
        EXPECT_TRUE(allZero(q, c.request));
        gfree(q);
    }
    heapDropFreeBlocks();
}

TEST_F(HeapTest, SecondFreeOfABlockAnswersOneAndChangesNothing) {
    EXPECT_EQ(gfree(nullptr), 0);
    EXPECT_EQ(gfreeIfSet(nullptr), 0);
    for (unsigned size : {48u, 1000u}) {
        SCOPED_TRACE(size);
        void *p = galloc(size);
        EXPECT_EQ(gfree(p), 0);
        EXPECT_EQ(gfree(p), 1);
        EXPECT_EQ(gfreeIfSet(p), 1);
        if (heapUsesSystemAllocator()) continue;
        // The block is on its free list once: handed out once, not twice.
        void *first = galloc(size);
        void *second = galloc(size);
        EXPECT_EQ(first, p);
        EXPECT_NE(second, p);
        gfree(first);
        gfree(second);
    }
}

TEST_F(HeapTest, ReallocNeverShrinksAndGrowsIntoAZeroFilledCopy) {
    auto *p = static_cast<unsigned char *>(galloc(100));
    for (int i = 0; i < 100; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(grealloc(p, 10), p);
    EXPECT_EQ(grealloc(p, 112), p); // within the recorded size
    EXPECT_EQ(gsize(p), 112);

    auto *q = static_cast<unsigned char *>(grealloc(p, 1000));
    ASSERT_NE(q, p);
    EXPECT_EQ(gsize(q), 1008);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(q[i], i + 1) << i;
    EXPECT_TRUE(allZero(q + 100, 1008 - 100));
    EXPECT_EQ(gfree(p), 1) << "the old block was freed";
    EXPECT_EQ(gfree(q), 0);

    void *fresh = grealloc(nullptr, 40);
    EXPECT_EQ(gsize(fresh), 48);
    EXPECT_TRUE(allZero(fresh, 48));
    gfree(fresh);
}

TEST_F(HeapTest, AvailableCountsExactListAndGeneralBlocks) {
    SKIP_UNLESS_POOL();
    // A fresh chunk of 65280: 48 handed out, 65280 - 48 - 16 left.
    void *p = galloc(48);
    const int rest = 65280 - 48 - 16;
    EXPECT_EQ(gallocAvailable(48), rest / 48);
    EXPECT_EQ(gallocAvailable(40), rest / 48); // same rounded size
    gfree(p);
    EXPECT_EQ(gallocAvailable(48), 1 + rest / 48);
    EXPECT_EQ(gallocAvailable(rest), 1);
    EXPECT_EQ(gallocAvailable(rest + 1), 0);
    EXPECT_EQ(gallocAvailable(100000), 0);
}

TEST_F(HeapTest, BlockAboveChunkSizeGoesBackToTheSystem) {
    size_t held = heapCounters().systemBytes;
    void *p = galloc(70000);
    EXPECT_GE(heapCounters().systemBytes - held, 70000u);
    EXPECT_EQ(gfree(p), 0);
    EXPECT_EQ(heapCounters().systemBytes, held);
    EXPECT_EQ(gallocAvailable(70000), 0);
}

TEST_F(HeapTest, ChunkSizedBlockStaysWithTheHeap) {
    SKIP_UNLESS_POOL();
    void *p = galloc(65280);
    size_t held = heapCounters().systemBytes;
    EXPECT_EQ(gfree(p), 0);
    EXPECT_EQ(heapCounters().systemBytes, held);
    EXPECT_EQ(gallocAvailable(65280), 1);
    EXPECT_EQ(galloc(65280), p);
    gfree(p);
}

// A large block whose chunk header is not one of ours is never handed to
// the system's free; it is kept like any other free block.
TEST_F(HeapTest, LargeBlockOutsideAChunkOfOursIsKept) {
    SKIP_UNLESS_POOL();
    constexpr size_t kSize = 70000;
    alignas(16) static unsigned char zeroHeader[32 + kSize];
    alignas(16) static unsigned char copiedHeader[32 + kSize];
    // A real chunk's header copied elsewhere names the real chunk, not this one.
    void *real = galloc(kSize);
    std::memcpy(copiedHeader, at(real, -32), 16);
    gfree(real);

    for (unsigned char *fake : {zeroHeader, copiedHeader}) {
        heapDropFreeBlocks();
        uint64_t header[2] = {kSize, UINT64_MAX}; // size, in use
        std::memcpy(fake + 16, header, sizeof header);
        void *block = fake + 32;
        std::memset(block, 0x5a, kSize);
        size_t held = heapCounters().systemBytes;
        EXPECT_EQ(gfree(block), 0);
        EXPECT_EQ(heapCounters().systemBytes, held);
        EXPECT_EQ(gallocAvailable(kSize), 1);
        EXPECT_EQ(galloc(kSize), block);
        EXPECT_TRUE(allZero(block, kSize));
    }
    heapDropFreeBlocks();
}

TEST_F(HeapTest, ReusedBlocksComeBackZeroed) {
    for (unsigned size : {16u, 100u, 240u, 256u, 1000u, 65280u, 70000u}) {
        SCOPED_TRACE(size);
        void *p = galloc(size);
        std::memset(p, 0xa5, gsize(p));
        gfree(p);
        void *q = galloc(size);
        if (!heapUsesSystemAllocator() && size <= 65280) {
            EXPECT_EQ(q, p);
        }
        EXPECT_TRUE(allZero(q, gsize(q)));
        gfree(q);
    }
}

TEST_F(HeapTest, StrdupCopiesTextWithItsTerminator) {
    EXPECT_EQ(gstrdup(nullptr), nullptr);
    const char *text = "Gain\tblock \"K\"";
    char *copy = gstrdup(text);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    EXPECT_GE(gsize(copy), static_cast<int>(std::strlen(text) + 1));
    char *empty = gstrdup("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(gsize(empty), 16);
    gfree(copy);
    gfree(empty);
}

// Records message boxes instead of showing or logging them.
class RecordingServices : public BatchAppServices {
  public:
    std::vector<std::string> texts;
    int messageBox(const char *text, const char *, unsigned type) override {
        texts.emplace_back(text ? text : "");
        return unattendedAnswer(type);
    }
};

struct ServicesGuard {
    explicit ServicesGuard(AppServices *services) { setAppServices(services); }
    ~ServicesGuard() { setAppServices(nullptr); }
};

std::string outOfMemoryText(unsigned request) {
    // The system is asked for the chunk with its headers, or for the bare block.
    unsigned long bytes = heapUsesSystemAllocator() ? request : request + 32;
    char text[96];
    std::snprintf(text, sizeof text, "Out of memory (requesting %lx bytes), save your work", bytes);
    return text;
}

TEST_F(HeapTest, RefusedSystemMemoryWarnsAndAbortsTheCommand) {
    RecordingServices services;
    ServicesGuard guard(&services);
    CommandFrame frame;

    heapRefuseNextSystemRequest();
    try {
        galloc(70000);
        ADD_FAILURE() << "galloc returned after the system refused";
    } catch (const RunAbort &abort) {
        EXPECT_EQ(abort.code, 1);
    }
    ASSERT_EQ(services.texts.size(), 1u);
    EXPECT_THAT(services.texts[0], testing::HasSubstr(outOfMemoryText(70000)));

    // A refused grow leaves the old block as it was.
    auto *p = static_cast<unsigned char *>(galloc(100));
    p[99] = 7;
    heapRefuseNextSystemRequest();
    EXPECT_THROW(grealloc(p, 70000), RunAbort);
    EXPECT_EQ(gsize(p), 112);
    EXPECT_EQ(p[99], 7);
    EXPECT_EQ(gfree(p), 0);

    void *later = galloc(70000);
    EXPECT_EQ(gsize(later), 70000);
    gfree(later);
}

// Prints message boxes on standard error, for the death test to match.
class StderrServices : public BatchAppServices {
  public:
    int messageBox(const char *text, const char *, unsigned type) override {
        std::fprintf(stderr, "%s\n", text ? text : "");
        return unattendedAnswer(type);
    }
};

TEST_F(HeapTest, RefusedSystemMemoryOutsideACommandEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StderrServices services;
            setAppServices(&services);
            heapRefuseNextSystemRequest();
            galloc(70000);
        },
        testing::ExitedWithCode(EXIT_FAILURE), "Out of memory \\(requesting [0-9a-f]+ bytes\\)");
}

// Several threads allocate, grow and free at once; every block keeps its
// own contents and every new block comes zeroed.
TEST(HeapThreads, ConcurrentUseKeepsEveryBlocksContents) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    constexpr int kLive = 48;
    const unsigned sizes[] = {1, 24, 100, 240, 256, 700, 4000, 66000};
    std::atomic<int> faults{0};

    auto worker = [&](int thread) {
        struct Live {
            unsigned char *p = nullptr;
            size_t size = 0;
            unsigned char mark = 0;
        };
        std::vector<Live> live(kLive);
        auto intact = [](const Live &b) {
            for (size_t i = 0; i < b.size; ++i)
                if (b.p[i] != b.mark) return false;
            return true;
        };
        uint32_t seed = 2654435761u * (thread + 1);
        for (int round = 0; round < kRounds; ++round) {
            seed = seed * 1664525u + 1013904223u;
            Live &b = live[(seed >> 8) % kLive];
            if (!b.p) {
                unsigned size = sizes[(seed >> 16) % std::size(sizes)];
                b.p = static_cast<unsigned char *>(galloc(size));
                b.size = size;
                if (!aligned16(b.p) || !allZero(b.p, gsize(b.p))) ++faults;
                b.mark = static_cast<unsigned char>(thread * 16 + round % 16 + 1);
                std::memset(b.p, b.mark, b.size);
                continue;
            }
            if (!intact(b)) ++faults;
            if ((seed >> 24) % 4 == 0) {
                size_t grown = b.size < 100000 ? b.size * 2 + 8 : b.size + 16;
                auto *q = static_cast<unsigned char *>(grealloc(b.p, grown));
                if (!allZero(q + b.size, grown - b.size) || !intact({q, b.size, b.mark})) ++faults;
                b.p = q;
                b.size = grown;
                std::memset(b.p, b.mark, b.size);
            } else {
                if (gfree(b.p) != 0) ++faults;
                b = Live{};
            }
        }
        for (Live &b : live) {
            if (b.p && (!intact(b) || gfree(b.p) != 0)) ++faults;
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, t);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(faults.load(), 0);
}

// A small block freed in one thread waits in that thread's cache; the
// heap's answers about it stay those of one shared heap.
TEST(HeapThreads, BlocksFreedInAnotherThreadAnswerAsFree) {
    void *p = galloc(48);
    std::thread([p] { EXPECT_EQ(gfree(p), 0); }).join();
    EXPECT_EQ(gfree(p), 1) << "freed already, though by the other thread";
    void *q = galloc(64);
    std::thread([q] {
        EXPECT_EQ(gfree(q), 0);
        EXPECT_EQ(gfree(q), 1);
    }).join();
}

TEST(HeapThreads, StatisticsCountTheRequestsOfEveryThread) {
    HeapCounters before = heapCounters();
    std::atomic<bool> counted{false}, done{false};
    std::thread running([&] {
        gfree(galloc(32));
        gfree(galloc(32));
        counted = true;
        while (!done)
            std::this_thread::yield();
    });
    std::thread([] { gfree(galloc(32)); }).join();
    while (!counted)
        std::this_thread::yield();
    HeapCounters during = heapCounters();
    done = true;
    running.join();
    EXPECT_EQ(during.requests - before.requests, 3) << "running and ended threads alike";
    EXPECT_EQ(during.histogram[2] - before.histogram[2], 3);
    EXPECT_EQ(heapCounters().requests, during.requests) << "nothing lost when a thread ends";
}

// What a thread kept when it ended serves the next requests of that size.
TEST(HeapThreads, AnEndedThreadsBlocksGoBackToTheSharedLists) {
    if (heapUsesSystemAllocator()) GTEST_SKIP() << "heap routed to the system allocator";
    heapDropFreeBlocks();
    std::vector<void *> freed;
    std::thread([&] {
        for (int i = 0; i < 8; ++i)
            freed.push_back(galloc(176));
        for (void *p : freed)
            gfree(p);
    }).join();
    EXPECT_GE(gallocAvailable(176), 8);
    long hits = heapCounters().cacheHits;
    void *again = galloc(176);
    EXPECT_EQ(again, freed.back()) << "last freed, first handed out";
    EXPECT_EQ(heapCounters().cacheHits, hits + 1);
    gfree(again);
}

} // namespace
