// Values through the shared pool's exports against plain memory copies:
// 10^7 set-and-get pairs each; the pool case reports its ratio to the copies
// as times_plain.
#include "varpool/varpool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// BM_PlainCopies and BM_PoolSetGet share this count through kPairs, and plainSeconds uses it as
// well, so the ratio compares equal work.
constexpr int kPairs = 10000000;

// The static local runs its lambda on the first call only, so the baseline is timed once and later
// calls return the same number. BM_PoolSetGet therefore has its divisor even when a filter leaves
// BM_PlainCopies out.
double plainSeconds() {
    static double seconds = [] {
        // Being volatile forces a real store and load per pass; otherwise the compiler could keep
        // the value in a register.
        volatile double cell = 0;
        double out = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPairs; ++i) {
            cell = i;
            out += cell;
        }
        benchmark::DoNotOptimize(out);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }();
    return seconds;
}

void BM_PlainCopies(benchmark::State &state) {
    volatile double cell = 0;
    for (auto _ : state) {
        double out = 0;
        for (int i = 0; i < kPairs; ++i) {
            cell = i;
            out += cell;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_PlainCopies)->Unit(benchmark::kMillisecond);

void BM_PoolSetGet(benchmark::State &state) {
    if (!VarlinkInitialize()) {
        state.SkipWithError("no pool");
        return;
    }
    int slot = VarlinkAddVar("bench.value", 0.0);
    // Fetched before start is read, so that the baseline loop is not counted in took.
    double base = plainSeconds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        double out = 0, v = 0;
        for (int i = 0; i < kPairs; ++i) {
            VarlinkSetVal(slot, i);
            VarlinkGetVal(slot, &v);
            out += v;
        }
        benchmark::DoNotOptimize(out);
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // took spans all iterations and base a single one: 2 iterations in 1.0 s against a base of
    // 0.05 s give 1.0 / 2 / 0.05 = 10.
    state.counters["times_plain"] = took / double(state.iterations()) / base;
    state.SetItemsProcessed(state.iterations() * kPairs);
    VarlinkDeleteEntry(slot);
}
BENCHMARK(BM_PoolSetGet)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // A pool of the benchmark's own, not the user's session one.
    std::string runtime = "/tmp/tn-bench-varpool-" + std::to_string(getpid());
    // Has to precede the benchmarks, since VarlinkInitialize is first called inside them.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
