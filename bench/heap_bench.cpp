// The host heap against the system allocator: exact-size lists, the
// general bins, blocks with a chunk of their own, growing buffers and
// several threads at once.
#include "tarnis32/model/heap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Model records: allocate a batch of small blocks, free them again.
void BM_SmallRecords(benchmark::State &state) {
    const unsigned size = static_cast<unsigned>(state.range(0));
    std::vector<void *> blocks(256);
    for (auto _ : state) {
        for (void *&p : blocks)
            p = galloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void *p : blocks)
            gfree(p);
    }
    state.SetItemsProcessed(state.iterations() * blocks.size());
}
BENCHMARK(BM_SmallRecords)->Arg(16)->Arg(64)->Arg(240);

void BM_SmallRecordsSystem(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<void *> blocks(256);
    for (auto _ : state) {
        for (void *&p : blocks)
            p = std::calloc(1, size);
        benchmark::DoNotOptimize(blocks.data());
        for (void *p : blocks)
            std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * blocks.size());
}
BENCHMARK(BM_SmallRecordsSystem)->Arg(16)->Arg(64)->Arg(240);

// A request and its free among the larger sizes when range(0) smaller free
// blocks are kept as well: the cost should not grow with them.
void BM_LargerAmongSmallerFree(benchmark::State &state) {
    heapDropFreeBlocks();
    std::vector<void *> smaller(static_cast<size_t>(state.range(0)));
    for (void *&p : smaller)
        p = galloc(272);
    for (void *p : smaller)
        gfree(p);
    for (auto _ : state) {
        void *p = galloc(2000);
        benchmark::DoNotOptimize(p);
        gfree(p);
    }
    heapDropFreeBlocks();
}
BENCHMARK(BM_LargerAmongSmallerFree)->Arg(0)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);

// Zero fill dominates: a block is cleared when it is freed.
void BM_MidSizeBuffer(benchmark::State &state) {
    const unsigned size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        void *p = galloc(size);
        benchmark::DoNotOptimize(p);
        gfree(p);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_MidSizeBuffer)->Arg(1024)->Arg(16384)->Arg(65280);

// Above the chunk size every block is a system allocation of its own.
void BM_LargeBlock(benchmark::State &state) {
    const unsigned size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        void *p = galloc(size);
        benchmark::DoNotOptimize(p);
        gfree(p);
    }
}
BENCHMARK(BM_LargeBlock)->Arg(70000)->Arg(1 << 20);

// A sample buffer grown step by step, as the export blocks do.
void BM_GrowingBuffer(benchmark::State &state) {
    const unsigned limit = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        void *p = nullptr;
        for (unsigned size = 64; size <= limit; size += size / 2 + 16)
            p = grealloc(p, size);
        benchmark::DoNotOptimize(p);
        gfree(p);
    }
}
BENCHMARK(BM_GrowingBuffer)->Arg(4096)->Arg(1 << 18);

// Contention on the heap's lock.
void BM_ThreadsSmallRecords(benchmark::State &state) {
    std::vector<void *> blocks(64);
    for (auto _ : state) {
        for (void *&p : blocks)
            p = galloc(48);
        benchmark::DoNotOptimize(blocks.data());
        for (void *p : blocks)
            gfree(p);
    }
    state.SetItemsProcessed(state.iterations() * blocks.size());
}
BENCHMARK(BM_ThreadsSmallRecords)->Threads(1)->Threads(2)->Threads(4)->Threads(8);

} // namespace

BENCHMARK_MAIN();
