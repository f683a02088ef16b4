// Showing a generated diagram of 1,000 to 100,000 blocks on a canvas: the
// windows of the shown level are made (showCurrentGroup) and the canvas is
// painted once (grabbed into an image), as when a diagram is opened; and
// closing it again (deleteAllNodes), as a new or another diagram does.
// per_block should stay flat as the diagram grows.
#include "support/model_scope.h"
#include "tarnis32/app/block_window_factory.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/app/canvas_widget.h"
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
#include "tarnis32/model/node_lifecycle.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

void startDiagram() {
    modelscope::openModel(modelscope::Root::Made);
}

void endDiagram() {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i)
        destroyNodeWindow(static_cast<Node *>(nodes->items[i]));
    if (List *members = compoundMembers(getRootCompound())) members->count = 0;
    modelscope::closeModel(modelscope::Root::Made);
}

// Rows of gains and sums on a grid, one plot in every hundred blocks.
void buildDiagram(int count) {
    const NodeGenInfo *gain = getNodeGenInfoFromName("gain");
    const NodeGenInfo *sum = getNodeGenInfoFromName("summingJunction");
    const NodeGenInfo *plot = getNodeGenInfoFromName("plot");
    reserveGlobalNodes(unsigned(count));
    for (int i = 0; i < count; ++i) {
        const NodeGenInfo *type = i % 100 == 99 ? plot : i % 2 ? sum : gain;
        makeNode(type, 16 + 80 * (i % 100), 16 + 40 * (i / 100), -1, -1);
    }
    setCurrentGroup(compoundMembers(getRootCompound()));
}

struct Canvas {
    std::unique_ptr<QWidget> host;
    CCanvasWidget *canvas = nullptr;
    TnGdiObject clip = nullptr;
    Canvas() {
        host = std::make_unique<QWidget>();
        host->resize(1600, 1200);
        canvas = new CCanvasWidget(host.get());
        canvas->setGeometry(0, 0, 1600, 1200);
        host->show();
        setCanvasClipHolder(&clip);
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
    }
    ~Canvas() {
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        tn::ui::deleteGdiObject(clip);
    }
};

void BM_ShowDiagramToFirstPaint(benchmark::State &state) {
    int count = int(state.range(0));
    Canvas view;
    startDiagram();
    buildDiagram(count);
    for (auto _ : state) {
        showCurrentGroup();
        QImage image = view.canvas->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        beginCanvasBulkChange();
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i)
            destroyNodeWindow(static_cast<Node *>(nodes->items[i]));
        endCanvasBulkChange();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["per_block"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    endDiagram();
}
BENCHMARK(BM_ShowDiagramToFirstPaint)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_CloseDiagram(benchmark::State &state) {
    int count = int(state.range(0));
    Canvas view;
    startDiagram();
    for (auto _ : state) {
        state.PauseTiming();
        buildDiagram(count);
        showCurrentGroup();
        QImage image = view.canvas->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
        // The event loop runs between opening and closing: the posted
        // events and repaints of the opening are done. The repaint itself
        // waits for the window's update timer, which one pass of the loop
        // does not reach, and until it comes every window shown is still on
        // Qt's dirty list, which each window hidden or destroyed searches.
        QApplication::processEvents();
        view.host->repaint();
        state.ResumeTiming();
        // As the document empties itself when a diagram closes.
        beginCanvasBulkChange();
        deleteAllNodes();
        endCanvasBulkChange();
    }
    state.counters["per_block"] = benchmark::Counter(
        double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    endDiagram();
}
BENCHMARK(BM_CloseDiagram)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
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
