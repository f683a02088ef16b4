// Find Next through and Replace All over 1,000 and 10,000 named blocks, and
// filling the block tree pane for as many compounds. per_block should stay
// flat as the count grows.
#include "support/model_scope.h"
#include "tarnis32/app/block_tree.h"
#include "tarnis32/app/find_blocks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// count blocks named "pump<i>" (or compounds "c<i>", each with a member
// list) at the top level.
void buildDiagram(int count, bool compounds) {
    modelscope::openModel(modelscope::Root::Made);
    const NodeGenInfo *type = compounds ? getCompoundNodeType() : getNodeGenInfoFromName("gain");
    reserveGlobalNodes(unsigned(count) * 2);
    for (int i = 0; i < count; ++i) {
        // A hundred blocks go to a row, 80 apart, and the rows lie 40 apart: block 250 stands at x
        // = 16 + 80 * 50 = 4016 and y = 16 + 40 * 2 = 96.
        Node *n = makeNode(type, 16 + 80 * (i % 100), 16 + 40 * (i / 100), -1, -1);
        std::string name = (compounds ? "c" : "pump") + std::to_string(i);
        setNodeName(n, name.c_str());
        if (compounds) {
            auto *record = static_cast<CompoundRecord *>(n->typeRecord);
            if (!record->members) record->members = static_cast<List *>(galloc(sizeof(List)));
        }
    }
    setCurrentGroup(compoundMembers(getRootCompound()));
}

void endDiagram() {
    // Selection and search state are cleared while the blocks still exist, before the model
    // closes.
    clearSelection();
    resetFindState();
    // The member list is emptied before the close because the blocks go with the block list, not
    // through their compound.
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

void perBlock(benchmark::State &state, int count) {
    // kIsRate divides by the elapsed seconds and kInvert turns the result over, which gives
    // seconds per block: 10 passes over 1,000 blocks in 0.02 s give 0.02 / 10,000, or 2
    // microseconds.
    state.counters["per_block"] = benchmark::Counter(
        double(state.iterations()) * count,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

// Find Next from the first match to the end of the list, as the user
// pressing Find Next until "Done searching".
void BM_FindNextThrough(benchmark::State &state) {
    int count = int(state.range(0));
    setAppServices(nullptr);
    buildDiagram(count, false);
    int found = 0;
    for (auto _ : state) {
        resetFindState();
        found = 0;
        // Each call goes on from the state the last one left, and a zero result ends the pass.
        // found restarts at zero, so the check below judges the last pass.
        while (findBlockText("pump", nullptr, 0))
            ++found;
    }
    if (found != count) state.SkipWithError("not every block was found");
    perBlock(state, count);
    endDiagram();
}

void BM_ReplaceAll(benchmark::State &state) {
    int count = int(state.range(0));
    setAppServices(nullptr);
    buildDiagram(count, false);
    int replaced = 0;
    bool forth = true;
    for (auto _ : state) {
        resetFindState();
        // Back and forth, so that every pass renames every block.
        replaced = forth ? replaceAllBlockText("pump", "valve", 0)
                         : replaceAllBlockText("valve", "pump", 0);
        // pump7 becomes valve7 in one pass and pump7 again in the next; without the turn, the
        // second pass would find nothing to replace.
        forth = !forth;
    }
    if (replaced != count) state.SkipWithError("not every block was replaced");
    perBlock(state, count);
    endDiagram();
}

void BM_FillTree(benchmark::State &state) {
    int count = int(state.range(0));
    setAppServices(nullptr);
    buildDiagram(count, true);
    int items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<CSimTree>();
        // Every pass fills a new tree, so item links from the previous one are cleared first,
        // outside the timed part.
        clearCompoundTreeItems(getRootCompound());
        state.ResumeTiming();
        tree->OnUpdate(0);
        state.PauseTiming();
        // The compounds are expected as children of the first top-level item; an empty tree counts
        // as 0 and so fails the check after the loop.
        items = tree->topLevelItemCount() ? tree->topLevelItem(0)->childCount() : 0;
        tree.reset();
        state.ResumeTiming();
    }
    if (items != count) state.SkipWithError("not every compound got an item");
    perBlock(state, count);
    endDiagram();
}

void args(benchmark::internal::Benchmark *b) {
    b->Arg(1000)->Arg(10000)->ArgName("blocks")->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_FindNextThrough)->Apply(args);
BENCHMARK(BM_ReplaceAll)->Apply(args);
BENCHMARK(BM_FillTree)->Apply(args);

} // namespace

int main(int argc, char **argv) {
    // The platform has to be set before QApplication is constructed, which reads it; a value
    // already in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    initCatalogue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
