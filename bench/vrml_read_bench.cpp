// Reading flat VRML97 worlds of 10^3 to 10^6 nodes: time per node and the
// text read per second.
#include "scenix/vrml_reader.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Index i serves as both name and coordinate, so no two DEF names collide: i = 7 gives "DEF N7
// Group { bboxCenter 7 0.5 -2e1 }".
std::string flatWorld(int nodes) {
    std::string text = "#VRML V2.0 utf8\n";
    for (int i = 0; i < nodes; ++i)
        text += "DEF N" + std::to_string(i) + " Group { bboxCenter " + std::to_string(i) + " 0.5 -2e1 }\n";
    return text;
}

void BM_ReadFlatWorld(benchmark::State &state) {
    // Built once ahead of the loop, so generating the text is not timed.
    const std::string text = flatWorld(int(state.range(0)));
    for (auto _ : state) {
        // A fresh reader per pass keeps nodes from piling up; its construction and destruction are
        // timed too.
        VrmlReader reader;
        reader.loadFromMemory(text.data(), text.size(), "flat.wrl");
        if (!reader.getResult()) state.SkipWithError(reader.describeError().c_str());
        benchmark::DoNotOptimize(reader.getRoot()->firstChild());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadFlatWorld)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
