// The C interpreter against the same computations compiled with -O2: a
// block parameter evaluated once per step, and a loop-heavy program.
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/node.h"
#include "tarnis32/sim/expr/cint.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// Measures two workloads, a short parameter expression and a prime sieve, each once through
// C_expression and once as a compiled C function with C linkage. The interpreted parameter reads
// its inputs from a node that Inputs installs for the length of the case, while the interpreted
// sieve needs its program text loaded before the first call. Both interpreted cases also publish a
// times_native counter, for which secondsPerCall times the compiled function.
extern "C" double nativeParameter(const double *in1, const double *in2);
extern "C" int nativeSieve(int n);

namespace {

// The interpreted call spells this size as 0x2710, so both have to change together. It must not
// exceed 20000, the length of the composite array in both versions of the sieve.
constexpr int kSieveSize = 10000;

// Seconds per call of f, best of a few rounds: the compiled side of the
// ratio each interpreted case prints as times_native.
template <typename F> double secondsPerCall(F f, int calls) {
    // The minimum over the rounds is kept because interruptions by other work can only lengthen a
    // round.
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) f(i);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / calls);
    }
    return best;
}

// Scaled to a million calls because one iteration of the interpreted case makes a million
// evaluations: 5 ns per call is returned as 0.005 s. The DoNotOptimize calls keep the compiler
// from folding the input or dropping the sum.
double nativeParameterSeconds() {
    double sum = 0;
    double t = secondsPerCall(
        [&](int i) {
            double a = i * 1e-6, b = i;
            benchmark::DoNotOptimize(a);
            sum += nativeParameter(&a, &b);
            benchmark::DoNotOptimize(sum);
        },
        1000000);
    benchmark::DoNotOptimize(sum);
    return t * 1000000;
}

// Not scaled: one call is already the work of one interpreted iteration.
double nativeSieveSeconds() {
    return secondsPerCall(
        [](int) {
            int n = kSieveSize;
            benchmark::DoNotOptimize(n);
            int primes = nativeSieve(n);
            benchmark::DoNotOptimize(primes);
        },
        200);
}

using Clock = std::chrono::steady_clock;

// nativeSeconds must cover the work of one iteration, since the elapsed time is divided by the
// iteration count first.
void setRatio(benchmark::State &state, Clock::time_point start, double nativeSeconds) {
    std::chrono::duration<double> took = Clock::now() - start;
    state.counters["times_native"] = took.count() / double(state.iterations()) / nativeSeconds;
}

// Follows nativeSieve loop for loop, so the two counts can be compared. For n = 10 it marks 4, 6,
// 8 and 9 and counts 2, 3, 5 and 7, returning 4. The weighted sum only adds floating-point work
// and is not returned.
const char *kSieveProgram = R"(
char composite[20000];
int sieve(n) int n; {
    int i;
    int j;
    int count;
    double weighted;
    count = 0x0;
    weighted = 0;
    for (i = 0; i < n; i++) composite[i] = 0;
    for (i = 2; i < n; i++) {
        if (!composite[i]) {
            count++;
            weighted = weighted + i * 0.5;
            for (j = i + i; j < n; j = j + i) composite[j] = 1;
        }
    }
    return count;
}
)";

// Supplies $1 and $2 as two double signals. The node points into this object's own items array,
// which points at a and b, so a copy would still refer to the original; keep it in place. The
// destructor clears the expression node, so no pointer to the dead object stays behind.
struct Inputs {
    SIGNAL a{}, b{};
    void *items[2] = {&a, &b};
    Node node{};
    Inputs() {
        a.type = b.type = T_DOUBLE;
        node.inputs.count = 2;
        node.inSignals = List{2, 2, items};
        setExpressionNode(&node);
    }
    ~Inputs() { setExpressionNode(nullptr); }
};

// One million evaluations of a block parameter, as a run makes them.
void BM_ParameterInterpreted(benchmark::State &state) {
    Inputs in;
    double sum = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            in.a.v.d = i * 1e-6;
            in.b.v.d = i;
            // The text is passed anew each time, so whatever C_expression does to find or parse it
            // is part of the measurement.
            sum += C_expression("2*sin($1)+$2/3");
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000000);
    setRatio(state, start, nativeParameterSeconds());
}
BENCHMARK(BM_ParameterInterpreted)->Unit(benchmark::kMillisecond);

void BM_ParameterNative(benchmark::State &state) {
    double a = 0, b = 0, sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000000; ++i) {
            a = i * 1e-6;
            b = i;
            benchmark::DoNotOptimize(a);
            sum += nativeParameter(&a, &b);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ParameterNative)->Unit(benchmark::kMillisecond);

void BM_SieveInterpreted(benchmark::State &state) {
    cintResetAll();
    // A nonzero result means the text was not accepted; without the definition the calls below
    // would have no sieve to run.
    if (cintRunText(kSieveProgram)) {
        state.SkipWithError("the program did not parse");
        return;
    }
    double primes = 0;
    Clock::time_point start = Clock::now();
    for (auto _ : state)
        primes = C_expression("sieve(0x2710)");
    // Guards the comparison: timings of two programs that disagree on the number of primes would
    // mean nothing.
    if (primes != nativeSieve(kSieveSize)) state.SkipWithError("different results");
    state.counters["primes"] = primes;
    setRatio(state, start, nativeSieveSeconds());
}
BENCHMARK(BM_SieveInterpreted)->Unit(benchmark::kMillisecond);

void BM_SieveNative(benchmark::State &state) {
    int primes = 0;
    for (auto _ : state) {
        int n = kSieveSize;
        benchmark::DoNotOptimize(n);
        primes = nativeSieve(n);
        benchmark::DoNotOptimize(primes);
    }
    state.counters["primes"] = primes;
}
BENCHMARK(BM_SieveNative)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
