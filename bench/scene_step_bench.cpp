// One simulation step of a world3D block: CopyData of ten bound inputs and
// the frame update, for worlds of 10^3 and 10^4 boxes (time per node).
#include "platform/gfx3d/recording_device.h"
#include "scenix/scenix_api.h"
#include "tnuser.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// C linkage carries no parameter types, so the linker can't catch a mismatch: these declarations
// must be kept in step with the definitions by hand.
extern "C" unsigned char VRML97Load(const char *, void **, int *, char *);
extern "C" void VRML97Clear(void *);
extern "C" void GetParam(int, void *, void *, void *);
extern "C" unsigned char CopyData(int, void **, SIGNAL **);

namespace {

void BM_CopyDataAndFrameMove(benchmark::State &state) {
    const int boxes = int(state.range(0));
    auto path = std::filesystem::temp_directory_path() / ("scene_step_" + std::to_string(boxes) + ".wrl");
    {
        // The inner scope closes the stream, so the whole text is on disk before VRML97Load opens
        // the file.
        std::ofstream out(path);
        out << "#VRML V2.0 utf8\n";
        for (int i = 0; i < boxes; ++i)
            out << "DEF T" << i << " Transform { translation " << i << " 0 0 children Shape { geometry Box {} } }\n";
    }
    void *scene = nullptr;
    int line = 0;
    char text[128] = {};
    if (!VRML97Load(path.c_str(), &scene, &line, text)) state.SkipWithError("world not read");
    gfx3d::RecordingDevice device;
    GetParam(4, scene, &device, nullptr);
    std::vector<void *> bindings(10);
    // Each input gets eight doubles, 64 bytes, for a MATRIX header and its elements; input i
    // starts at index 8 * i. The vectors are never resized, so the pointers taken below stay
    // valid.
    std::vector<double> storage(10 * 8);
    std::vector<SIGNAL> signals(10);
    std::vector<SIGNAL *> inputs(10);
    for (int i = 0; i < 10; ++i) {
        // Spreads the inputs evenly over the world: with 1,000 boxes they drive T0, T100 and so on
        // to T900. The names must match the DEF names written above.
        std::string p = "T" + std::to_string(i * (boxes / 10)) + ".translation";
        GetParam(1, p.data(), scene, &bindings[size_t(i)]);
        auto *m = reinterpret_cast<MATRIX *>(&storage[size_t(i) * 8]);
        // Three rows and one column, for the three components of a translation.
        m->rows = 3, m->cols = 1;
        signals[size_t(i)].type = T_MAT_DOUBLE;
        signals[size_t(i)].v.m = m;
        inputs[size_t(i)] = &signals[size_t(i)];
    }
    double t = 0;
    for (auto _ : state) {
        t += 0.01;
        // A new value each step, so no step hands over the same translation as the one before.
        for (int i = 0; i < 10; ++i) reinterpret_cast<MATRIX *>(&storage[size_t(i) * 8])->elements[1] = t;
        benchmark::DoNotOptimize(CopyData(10, bindings.data(), inputs.data()));
        GetParam(5, scene, &device, nullptr);
        // Emptied each time so that the recorded calls don't pile up over the iterations; this is
        // part of the measured time.
        device.log.clear();
    }
    // Counts every box in the world, not just the ten that are driven.
    state.SetItemsProcessed(state.iterations() * boxes);
    VRML97Clear(scene);
    std::filesystem::remove(path);
}
BENCHMARK(BM_CopyDataAndFrameMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
