// Mouse editing on a level of 1,000 and 10,000 shown blocks: a rubber band
// over half the level (selection cleared, every block tested, the touched
// ones selected) and a move of that selection by the view (outline, windows
// hidden, every block offset and shown again); the event loop runs between
// two gestures, untimed. per_block should stay flat as the level grows.
#include "support/model_scope.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Both buildLevel and halfway use this row length, so they must agree on it: 1,000 blocks fill 10
// rows and 10,000 fill 100.
constexpr int kColumns = 100;

// Leaves an open model whose root compound is the current group, so the caller still has to show
// it, and must end with endLevel to close the model again.
void buildLevel(int count) {
    modelscope::openModel(modelscope::Root::Made);
    const NodeGenInfo *gain = getNodeGenInfoFromName("gain");
    reserveGlobalNodes(unsigned(count));
    // Row by row, on a grid of 80 by 40: block 250 falls in column 50 of row 2, at x = 16 + 80 *
    // 50 = 4016 and y = 16 + 40 * 2 = 96.
    for (int i = 0; i < count; ++i) makeNode(gain, 16 + 80 * (i % kColumns), 16 + 40 * (i / kColumns), -1, -1);
    setCurrentGroup(compoundMembers(getRootCompound()));
}

// Takes down what buildLevel and showCurrentGroup set up. It runs before the benchmark's View goes
// out of scope, so the canvas still exists while the block windows are destroyed, and the
// selection is emptied while its nodes still exist.
void endLevel() {
    clearSelection();
    List *nodes = getGlobalNodes();
    beginCanvasBulkChange();
    for (uint32_t i = 0; i < nodes->count; ++i) destroyNodeWindow(static_cast<Node *>(nodes->items[i]));
    endCanvasBulkChange();
    // Only the count is reset here; the members themselves are not deleted by this line.
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

// Holds the canvas for one benchmark. The address of clip is registered as the clip holder, so the
// object has to stay where it was built until its destructor has withdrawn that address.
struct View {
    std::unique_ptr<CTarnisvcView> view;
    TnGdiObject clip = nullptr;
    View() {
        view = std::make_unique<CTarnisvcView>();
        view->resize(1600, 1200);
        view->OnCreate();
        view->show();
        setCanvasClipHolder(&clip);
    }
    // The body runs before the members are destroyed, so view is still alive for OnDestroy. The
    // holder is withdrawn before clip is deleted, which leaves no registered pointer to a deleted
    // object.
    ~View() {
        view->OnDestroy();
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        tn::ui::deleteGdiObject(clip);
    }
};

// The band from the top-left corner to the middle row.
QPoint halfway(int count) { return QPoint(16 + 80 * kColumns, 16 + 40 * (count / kColumns) / 2); }

// Call it after the timed loop, when the iteration count is final. The inverted rate gives time
// per block: 3 iterations over 1,000 blocks in 6 ms come to 2 microseconds.
void perBlock(benchmark::State &state, int count) {
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["per_block"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
}

void BM_RubberBandSelection(benchmark::State &state) {
    int count = int(state.range(0));
    View v;
    buildLevel(count);
    showCurrentGroup();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        // The press lands on empty canvas, as the first block is placed at (16, 16), so the drag
        // draws a band instead of moving a block. From the second iteration on, the selection left
        // by the previous one is there to be cleared.
        v.view->OnLButtonDown(Qt::NoModifier, QPoint(0, 0));
        v.view->OnMouseMove(Qt::NoModifier, halfway(count));
        v.view->OnLButtonUp(Qt::NoModifier, halfway(count));
        benchmark::DoNotOptimize(getSelection());
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    perBlock(state, count);
    endLevel();
}
BENCHMARK(BM_RubberBandSelection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SelectionMove(benchmark::State &state) {
    int count = int(state.range(0));
    View v;
    buildLevel(count);
    showCurrentGroup();
    // The selection is made once, outside the timing, and stays in place for all the moves below.
    v.view->OnLButtonDown(Qt::NoModifier, QPoint(0, 0));
    v.view->OnLButtonUp(Qt::NoModifier, halfway(count));
    QCoreApplication::processEvents();
    int step = 8;
    for (auto _ : state) {
        v.view->beginSelectionMove(QPoint(100, 100));
        v.view->OnMouseMove(Qt::NoModifier, QPoint(100 + step, 100));
        v.view->OnLButtonUp(Qt::NoModifier, QPoint(100 + step, 100));
        // The drags alternate between 8 to the right and 8 to the left, so the level doesn't drift
        // away however many iterations run.
        step = -step;
        // The event loop paints between two drags of a user.
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    perBlock(state, count);
    endLevel();
}
BENCHMARK(BM_SelectionMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
    // Qt reads this variable when the application object is built, so it has to be set before
    // that; a platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Has to come before the benchmarks run, because buildLevel looks up "gain" by name.
    initCatalogue();
    setCanvasCharMetrics(8, 16);
    setWartMetrics();
    registerBlockWindowClasses();
    setAppServices(&canvasAppServices());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setAppServices(nullptr);
    return 0;
}
