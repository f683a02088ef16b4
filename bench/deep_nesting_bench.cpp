// Compounds nested one inside the next, loaded, ordered and run by the
// program in batch and closed again: the time per level should stay the
// same whatever the depth (the block tree, the ordering and the teardown
// walk the nesting without recursing, once).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path writeNesting(const fs::path &dir, int levels) {
    fs::path file = dir / ("nested_" + std::to_string(levels) + ".tnx");
    std::ofstream out(file);
    out << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.1\nPP=0.1\n";
    for (int i = 1; i <= levels; ++i)
        out << "N." << i << "=\"Compound\"@20x20\nn=\"c" << i << "\"\n";
    out << "N." << levels + 1 << "=\"const\"(1)@10x10\nG.0=1,\n";
    for (int i = 1; i <= levels; ++i)
        out << "G." << i << "=" << i + 1 << ",\n";
    out << "cEOF\n";
    return file;
}

void BM_LoadDeepNesting(benchmark::State &state) {
    int levels = int(state.range(0));
    fs::path dir = fs::temp_directory_path() / ("tn-bench-nesting-" + std::to_string(getpid()));
    fs::create_directories(dir / "home");
    fs::permissions(dir / "home", fs::perms::owner_all);
    fs::path file = writeNesting(dir, levels);
    std::string home = (dir / "home").string();
    std::string command = "cd '" + dir.string() + "' && HOME='" + home + "' XDG_CONFIG_HOME='" +
                          home + "' XDG_RUNTIME_DIR='" + home +
                          "' QT_QPA_PLATFORM=offscreen '" TN_PROGRAM "' -b -re '" +
                          file.filename().string() + "' > run.out 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("the run failed");
    state.counters["per_level"] = benchmark::Counter(
        double(state.iterations()) * levels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fs::remove_all(dir);
}
// The program runs as a child: its wall-clock time is the measure.
BENCHMARK(BM_LoadDeepNesting)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
