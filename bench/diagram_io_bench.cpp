// Writing and reading a generated diagram of 1,000 to 100,000 blocks: the
// time per block should stay the same whatever the size.
#include "support/model_scope.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times saving, loading and deleting of generated diagrams, and reports the time per block. The
// diagrams come either from buildDiagram, which makes blocks in the model, or from shapeText,
// which writes the file's text directly. A model is opened by startDiagram and must be closed by
// endDiagram before the next one; the loading benchmarks do this around each pass with the clock
// stopped. They also compare the block count after loading, so a loader that drops blocks cannot
// pass for a fast one.
fs::path benchFile() {
    // Drawn once per process: repeated calls name the same file, while two runs at the same time
    // do not collide.
    static const std::string tag = std::to_string(std::random_device{}());
    return fs::temp_directory_path() / ("tarnis-diagram-bench-" + tag + ".tnx");
}

// An empty diagram with its root compound.
void startDiagram() {
    // The catalogue and character metrics outlast a single model, so they are set up on the first
    // call only; the model is opened on every call.
    static bool catalogue = false;
    if (!catalogue) {
        initCatalogue();
        setCanvasCharMetrics(8, 16);
        catalogue = true;
    }
    modelscope::openModel(modelscope::Root::Made);
}

void endDiagram() {
    // The members go with the block list, not with their compound.
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

// Chains of gains fed by a constant, each chain ending in a plot, every
// tenth chain inside a compound of its own: count blocks in all.
void buildDiagram(int count) {
    const NodeGenInfo *constType = getNodeGenInfoFromName("const");
    const NodeGenInfo *gainType = getNodeGenInfoFromName("gain");
    const NodeGenInfo *plotType = getNodeGenInfoFromName("plot");
    // Reserved ahead, so that the block list need not grow step by step while the diagram is
    // built.
    reserveGlobalNodes(unsigned(count));
    int made = 0, chain = 0;
    while (made < count) {
        // The last chain is cut to what is left, so the total comes out exact. For count = 1000,
        // forty chains and four compounds make 804, nine more chains 984, and the last has 16
        // blocks.
        int length = std::min(20, count - made);
        Node *previous = makeNode(constType, 16, 16 * chain, -1, -1);
        previous->params[1] = chain + 0.5;
        std::vector<Node *> members{previous};
        // Stops one short to leave room for the plot: a chain of 20 is a constant, 18 gains and a
        // plot. A chain of 2 has no gain, and a chain of 1 is the constant alone.
        for (int i = 1; i < length - 1; ++i) {
            Node *gain = makeNode(gainType, 16 + 80 * i, 16 * chain, -1, -1);
            gain->params[1] = 1.0 + i / 64.0;
            nodeConnect(previous, 1, 0, gain, 1, 1);
            members.push_back(gain);
            previous = gain;
        }
        if (length > 1) {
            Node *plot = makeNode(plotType, 16 + 80 * length, 16 * chain, 1, 0);
            nodeConnect(previous, 1, 0, plot, 1, 1);
            members.push_back(plot);
        }
        made += int(members.size());
        // The compound counts as a block too, so it is left out when the chain has already reached
        // count; otherwise the total would be one too high.
        if (chain % 10 == 9 && made < count) {
            Node *box = makeNode(getCompoundNodeType(), 0, 16 * chain, 0, 0);
            // The group is collected anew for each compound: reset, add the members, then hand it
            // to the box. Without the reset, members of an earlier box could carry over.
            resetCompoundGroup();
            for (Node *member : members) {
                addToCompoundGroup(member);
                setParent(member, box);
            }
            setCompoundGroup(box);
            ++made;
        }
        ++chain;
    }
}

void setPerBlock(benchmark::State &state, int blocks) {
    state.SetItemsProcessed(int64_t(state.iterations()) * blocks);
    // The library multiplies the value by the iterations, divides by the time and inverts, which
    // leaves seconds per block: 10 passes over 1000 blocks in 0.02 s show as 2 microseconds.
    state.counters["per_block"] =
        benchmark::Counter(double(blocks), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_WriteDiagram(benchmark::State &state) {
    int count = int(state.range(0));
    startDiagram();
    buildDiagram(count);
    fs::path file = benchFile();
    for (auto _ : state)
        if (saveDiagramFile(file.c_str()) != 0) state.SkipWithError("save failed");
    // Has to be read before the file is removed below.
    state.counters["bytes_per_block"] = double(fs::file_size(file)) / count;
    setPerBlock(state, count);
    fs::remove(file);
    endDiagram();
}
BENCHMARK(BM_WriteDiagram)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadDiagram(benchmark::State &state) {
    int count = int(state.range(0));
    startDiagram();
    buildDiagram(count);
    fs::path file = benchFile();
    saveDiagramFile(file.c_str());
    // The model that made the file is closed first, so each pass loads into an empty diagram.
    endDiagram();
    for (auto _ : state) {
        state.PauseTiming();
        startDiagram();
        state.ResumeTiming();
        // If the file does not open, the read is not tried. Opening and closing the file are part
        // of the measured time.
        if (!fileOpen(file.c_str(), FS_TEXT) ||
            readDiagram(READ_NEW_DIAGRAM, nullptr, nullptr) != 1)
            state.SkipWithError("read failed");
        fileClose();
        state.PauseTiming();
        if (getCurrentNodeCount() != count) state.SkipWithError("blocks lost");
        endDiagram();
        // The clock must be running again when the loop comes round, as the library stops it
        // itself after the last pass.
        state.ResumeTiming();
    }
    setPerBlock(state, count);
    fs::remove(file);
}
BENCHMARK(BM_ReadDiagram)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Diagram texts of shapes that once cost more per block as they grew: one
// constant feeding every other block, a variable of its own name for every
// constant, and compounds nested one in the next, outermost first.
std::string shapeText(int shape, int count) {
    std::string text = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\n";
    std::string members = "G.0=";
    // Adds one block line, placed on a grid 100 wide with steps of 20: id 250 lands at 1000x40.
    auto block = [&](int id, const char *type, const std::string &tail) {
        text += "N." + std::to_string(id) + "=\"" + type + "\"@" + std::to_string(id % 100 * 20) +
                "x" + std::to_string(id / 100 * 20) + tail + "\n";
    };
    if (shape == 0) {
        // Block 1 is the constant and the rest are gains. The wires go in a second loop, after all
        // the blocks they name.
        for (int id = 1; id <= count; ++id) {
            block(id, id == 1 ? "const" : "gain", "");
            members += std::to_string(id) + ",";
        }
        text += members + "\n";
        for (int id = 2; id <= count; ++id)
            text += "I." + std::to_string(id) + ".i1=1.o1\n";
    } else if (shape == 1) {
        // Blocks come in pairs, an odd constant and the even variable it feeds. An odd count would
        // lose its last block and fail the caller's count check, so the sizes used must be even.
        for (int id = 1; id + 1 <= count; id += 2) {
            block(id, "const", "");
            block(id + 1, "variable", "\nn=\"v" + std::to_string(id) + "\"");
            members += std::to_string(id) + "," + std::to_string(id + 1) + ",";
        }
        text += members + "\n";
        for (int id = 1; id + 1 <= count; id += 2)
            text += "I." + std::to_string(id + 1) + ".i1=" + std::to_string(id) + ".o1\n";
    } else {
        for (int id = 1; id <= count; ++id)
            block(id, "Compound", id > 1 ? "<M>" : "");
        text += "G.0=1,\n";
        // Each compound lists just the next one as its member, so count blocks give count levels:
        // G.1=2, then G.2=3, and so on.
        for (int id = 1; id < count; ++id)
            text += "G." + std::to_string(id) + "=" + std::to_string(id + 1) + ",\n";
    }
    return text + "cEOF\n";
}

// Loading such a diagram and deleting it again: the time per block should
// stay the same whatever the size.
void BM_LoadAndDeleteShape(benchmark::State &state) {
    int shape = int(state.range(0)), count = int(state.range(1));
    fs::path file = benchFile();
    {
        std::FILE *out = std::fopen(file.c_str(), "w");
        std::string text = shapeText(shape, count);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        state.PauseTiming();
        startDiagram();
        state.ResumeTiming();
        if (loadDiagramFile(file.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1)
            state.SkipWithError("load failed");
        if (getCurrentNodeCount() != count) state.SkipWithError("blocks lost");
        // Deleting is timed along with loading, and must come after the count check, which needs
        // the blocks still there.
        deleteAllNodes();
        state.PauseTiming();
        endDiagram();
        state.ResumeTiming();
    }
    state.SetLabel(shape == 0 ? "fan-out" : shape == 1 ? "variables" : "nesting");
    setPerBlock(state, count);
    fs::remove(file);
}
BENCHMARK(BM_LoadAndDeleteShape)
    ->ArgsProduct({{0, 1, 2}, {5000, 50000}})
    ->Unit(benchmark::kMillisecond);

// The nesting loaded and deleted on a heap with its free lists set aside
// (range(0) 0) and on one that has since held and freed a diagram of
// 100,000 blocks (1): the time per block should be the same.
void BM_NestingAfterLargeDiagram(benchmark::State &state) {
    bool history = state.range(0) != 0;
    int count = int(state.range(1));
    fs::path file = benchFile();
    {
        std::FILE *out = std::fopen(file.c_str(), "w");
        std::string text = shapeText(2, count);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    // Both variants begin here, so blocks freed by earlier benchmarks do not blur the comparison;
    // the large diagram then puts its own history back for the second variant.
    heapDropFreeBlocks();
    if (history) {
        // Built and closed before the timed loop: only its effect on the heap is wanted, not its
        // cost.
        startDiagram();
        buildDiagram(100000);
        endDiagram();
    }
    for (auto _ : state) {
        state.PauseTiming();
        startDiagram();
        state.ResumeTiming();
        if (loadDiagramFile(file.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) != 1)
            state.SkipWithError("load failed");
        if (getCurrentNodeCount() != count) state.SkipWithError("blocks lost");
        deleteAllNodes();
        state.PauseTiming();
        endDiagram();
        state.ResumeTiming();
    }
    state.SetLabel(history ? "after 100,000 blocks" : "fresh heap");
    setPerBlock(state, count);
    fs::remove(file);
}
BENCHMARK(BM_NestingAfterLargeDiagram)
    ->ArgsProduct({{0, 1}, {5000, 50000}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
