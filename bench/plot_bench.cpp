// Redrawing a plot window: one trace of 1,000,000 samples painted whole into
// an image the size of a large plot window.
#include "platform/ui/draw_context.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_buffers.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace {

// The plot of node painted whole into image, once an iteration.
void paintWhole(benchmark::State &state, Node *node, QImage &image) {
    // Painter and context live for one iteration, so no painter is active on the image when the
    // next fill starts. The context is detached before either of them is destroyed.
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        tn::ui::DrawContext dc(&image);
        dc.attachPainter(&painter);
        RECT r{0, 0, image.width(), image.height()};
        paintPlot(&dc, node, &r, 0);
        dc.attachPainter(nullptr);
        benchmark::DoNotOptimize(image.bits());
    }
}

void BM_PaintMillionPointPlot(benchmark::State &state) {
    const unsigned n = unsigned(state.range(0));
    // The node is built by hand on the stack, with just the fields set here and the rest zero. It
    // is therefore never passed to deleteNode; its record and samples are freed one by one at the
    // end.
    Node node{};
    node.kind = KIND_PLOT;
    node.inputs.count = 1;
    auto *plot = static_cast<PlotRecord *>(galloc(sizeof(PlotRecord)));
    node.typeRecord = plot;
    plot->plotFlags = PLOT_TICKS_ONLY;
    plot->timeScale = 1;
    std::snprintf(plot->xLabel, sizeof plot->xLabel, "Time (sec)");
    reserveDList(&plot->traces[0].samples, n);
    // The values are written straight into the reserved storage, so the count has to be set by
    // hand afterwards. The sum stays within 1.1 either way, inside the y bounds of 1.2.
    for (unsigned k = 0; k < n; ++k) plot->traces[0].samples.values[k] = std::sin(k * 1e-4) + 0.1 * std::sin(k * 0.37);
    plot->traces[0].samples.count = n;
    plot->traces[0].sampleSpacing = 1e-5;
    // n samples span n - 1 spacings: 1,000,000 of them end at 9.99999.
    plot->runRange = {0, (n - 1) * 1e-5, 1};
    plot->xBounds = plot->runRange;
    plot->yBounds = {-1.2, 1.2, 1};
    QImage image(1000, 700, QImage::Format_RGB32);
    paintWhole(state, &node, image);
    // The samples go first, since the list that points to them lies inside the record.
    freeDList(&plot->traces[0].samples);
    gfree(plot);
}
BENCHMARK(BM_PaintMillionPointPlot)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One whole paint of a plot window as a run from the view shows it: eight
// traces of 10,001 samples in a small window.
void BM_PaintEightTraceWindow(benchmark::State &state) {
    const unsigned n = 10001;
    Node node{};
    node.kind = KIND_PLOT;
    node.inputs.count = 8;
    auto *plot = static_cast<PlotRecord *>(galloc(sizeof(PlotRecord)));
    node.typeRecord = plot;
    plot->plotFlags = PLOT_TICKS_ONLY;
    plot->timeScale = 1;
    for (int i = 0; i < 8; ++i) {
        reserveDList(&plot->traces[i].samples, n);
        // Each trace gets its own frequency and height: trace 0 has amplitude 0.5, trace 7 runs
        // eight times as fast with 0.5 + 0.05 * 7 = 0.85, still inside the y bounds of 1.
        for (unsigned k = 0; k < n; ++k)
            plot->traces[i].samples.values[k] = std::sin(k * 1e-3 * (i + 1)) * (0.5 + 0.05 * i);
        plot->traces[i].samples.count = n;
        plot->traces[i].sampleSpacing = 1e-3;
    }
    plot->runRange = {0, (n - 1) * 1e-3, 1};
    plot->xBounds = plot->runRange;
    plot->yBounds = {-1, 1, 1};
    QImage image(200, 150, QImage::Format_RGB32);
    paintWhole(state, &node, image);
    for (int i = 0; i < 8; ++i) freeDList(&plot->traces[i].samples);
    gfree(plot);
}
BENCHMARK(BM_PaintEightTraceWindow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // The final 0 keeps a value that is already set. The call must precede the QApplication, which
    // reads it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
