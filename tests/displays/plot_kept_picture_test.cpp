// A plot window's kept picture during a run: the samples a run adds are
// drawn into it step by step, and the picture it ends with is the one a
// single full paint of the same data gives; the readout stays over it.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/plot_buffers.h"
#include "tests/app/shell_test_env.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using tn::ui::DrawContext;

constexpr int kWidth = 400, kHeight = 300;

class PlotKeptPictureTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        shelltest::ensureApplication();
        RunFixture::SetUp();
        saved = modelHooks().destroyPlotParams;
        modelHooks().destroyPlotParams = destroyPlotParams;
        window = std::make_unique<QWidget>();
        window->resize(kWidth, kHeight);
        font = QFont("DejaVu Sans");
        font.setPixelSize(12);
    }
    void TearDown() override {
        window.reset();
        RunFixture::TearDown();
        modelHooks().destroyPlotParams = saved;
    }
    Node *plot(int inputs) { return makeNode(getNodeGenInfoFromName("plot"), 0, 0, inputs, 0); }
    static PlotRecord *rec(Node *node) { return static_cast<PlotRecord *>(node->typeRecord); }

    // One paint of the window: through its kept picture, or whole.
    QImage paint(Node *node, bool kept, bool *whole = nullptr) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        DrawContext dc(window.get());
        dc.selectFont(font);
        dc.attachPainter(&painter);
        RECT r{0, 0, kWidth, kHeight};
        if (kept) {
            bool w = paintPlotKept(&dc, node, &r, window.get());
            if (whole) *whole = w;
        } else {
            paintPlot(&dc, node, &r, 0);
        }
        dc.attachPainter(nullptr);
        return image;
    }
    static int differing(const QImage &a, const QImage &b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) ++n;
        return n;
    }
    // Differing pixels that are more than another stacking of two traces
    // (both pixels in trace colours) or a stroke's end moved by a pixel (the
    // colour, or for a trace any trace's, is in the other picture next to it).
    static int strayPixels(const QImage &a, const QImage &b) {
        auto trace = [](QRgb c) { return c != 0xFFFFFF && c != 0; };
        // The colour, or for a trace colour any trace's, next to the pixel.
        auto near = [&](const QImage &image, int x, int y, QRgb colour) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int px = x + dx, py = y + dy;
                    if (px >= 0 && py >= 0 && px < image.width() && py < image.height() &&
                        ((image.pixel(px, py) & 0xFFFFFF) == colour ||
                         (trace(colour) && trace(image.pixel(px, py) & 0xFFFFFF))))
                        return true;
                }
            return false;
        };
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                QRgb ca = a.pixel(x, y) & 0xFFFFFF, cb = b.pixel(x, y) & 0xFFFFFF;
                if (ca == cb || (trace(ca) && trace(cb))) continue;
                if (!near(b, x, y, ca) || !near(a, x, y, cb)) {
                    ++n;
                }
            }
        return n;
    }
    void (*saved)(Node *) = nullptr;
    std::unique_ptr<QWidget> window;
    QFont font;
};

struct Case {
    const char *name;
    int inputs;
    std::function<void(PlotRecord *)> setUp;
    // Sample k of trace i.
    std::function<double(int i, int k)> value;
};

double wave(int i, int k) { return std::sin(0.05 * k * (i + 1)) * (1 + 0.3 * i); }

// Runs of 1,000 samples added in uneven chunks, painted through the kept
// picture after each chunk: the last picture equals one full paint.
TEST_F(PlotKeptPictureTest, AnIncrementalRunEndsWithTheFullPicture) {
    const Case cases[] = {
        {"lines", 2, [](PlotRecord *) {}, wave},
        {"clipped lines", 1, [](PlotRecord *p) { p->yBounds = {-0.5, 0.5, 1}; }, wave},
        {"points", 2, [](PlotRecord *p) { p->axisFlags |= PLOT_POINTS << 6; }, wave},
        {"steps with markers", 2,
         [](PlotRecord *p) {
             p->axisFlags |= PLOT_STEPS << 6;
             p->plotFlags |= PLOT_MARKERS;
             p->markerCount = 10;
         },
         wave},
        {"four traces in two sub-plots", 4, [](PlotRecord *p) { p->subPlotCount = 1; }, wave},
        {"retrace", 1,
         [](PlotRecord *p) {
             p->viewFlags |= PLOT_VIEW_RETRACE;
             p->retraceInterval = 2.5;
             p->retraceStart = 0, p->retraceEnd = 10;
             p->xBounds = {0, 2.5, 1};
         },
         wave},
        {"xy", 2,
         [](PlotRecord *p) {
             p->plotFlags |= PLOT_XY;
             p->xTrace = 0;
             p->xBounds = {-1, 1, 1};
         },
         [](int i, int k) { return i == 0 ? std::cos(0.01 * k) : std::sin(0.013 * k); }},
        {"gaps", 1, [](PlotRecord *) {},
         [](int, int k) { return k % 97 == 5 ? double(NAN) : std::sin(0.02 * k); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<QWidget>();
        window->resize(kWidth, kHeight);
        Node *node = plot(c.inputs);
        PlotRecord *p = rec(node);
        p->xBounds = {0, 10, 1};
        p->yBounds = {-2, 2, 1};
        p->runRange = {0, 10, 1};
        for (int i = 0; i < c.inputs; ++i) p->traces[i].sampleSpacing = 0.01;
        c.setUp(p);
        int added = 0, incremental = 0;
        const int chunks[] = {1, 2, 1, 7, 3, 50, 1, 1, 200, 13, 400};
        QImage last;
        for (int chunk : chunks) {
            for (int k = added; k < added + chunk; ++k)
                for (int i = 0; i < c.inputs; ++i) addDListValue(&p->traces[i].samples, c.value(i, k));
            added += chunk;
            bool whole = true;
            last = paint(node, true, &whole);
            if (!whole) ++incremental;
        }
        for (; added < 1001; ++added)
            for (int i = 0; i < c.inputs; ++i) addDListValue(&p->traces[i].samples, c.value(i, added));
        bool whole = true;
        last = paint(node, true, &whole);
        EXPECT_FALSE(whole);
        EXPECT_EQ(incremental, int(std::size(chunks)) - 1) << "only the first paint is whole";
        QImage full = paint(node, false);
        // Traces drawn chunk by chunk cross in another order and strokes
        // split at a chunk meet at other ends: pixels differ where a trace
        // runs through its neighbour or next to a stroke's end, hardly
        // anywhere else.
        EXPECT_LE(differing(last, full), kWidth * kHeight / 1000);
        EXPECT_LE(strayPixels(last, full), 4);
    }
}

TEST_F(PlotKeptPictureTest, TheReadoutIsDrawnOverThePictureAndLeavesNothingInIt) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->xBounds = {0, 1, 1};
    p->yBounds = {-1, 1, 1};
    p->runRange = {0, 1, 1};
    p->traces[0].sampleSpacing = 0.01;
    for (int k = 0; k < 50; ++k) addDListValue(&p->traces[0].samples, std::sin(0.1 * k));
    QImage before = paint(node, true);
    p->plotFlags |= PLOT_READ_COORDINATES;
    p->cursorPoint = {100, 60};
    p->readoutX = 0.5, p->readoutY = 0.25;
    bool whole = true;
    QImage reading = paint(node, true, &whole);
    EXPECT_FALSE(whole) << "the readout needs no full paint";
    EXPECT_GT(differing(before, reading), 100) << "cross and readout text shown";
    const int *a = p->plotArea;
    EXPECT_EQ(reading.pixel(a[0] + 100, a[1] + 5) & 0xFFFFFF, 0u) << "the cross's vertical line";
    QImage full = paint(node, false);
    bool ignored;
    EXPECT_EQ(differing(paint(node, true, &ignored), full), 0);
    p->plotFlags &= uint8_t(~PLOT_READ_COORDINATES);
    EXPECT_EQ(differing(paint(node, true), before), 0) << "the cross was never part of the kept picture";
}

TEST_F(PlotKeptPictureTest, ChangesTheKeptPictureDoesNotShowArePaintedWhole) {
    Node *node = plot(1);
    PlotRecord *p = rec(node);
    p->xBounds = {0, 1, 1};
    p->yBounds = {-1, 1, 1};
    p->runRange = {0, 1, 1};
    p->traces[0].sampleSpacing = 0.01;
    for (int k = 0; k < 50; ++k) addDListValue(&p->traces[0].samples, 0.5);
    bool whole = false;
    paint(node, true, &whole);
    EXPECT_TRUE(whole);
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"colours", [&] { p->colorOverride = 1, p->background = 0x00FFFF; }},
        {"title", [&] { std::snprintf(p->subtitle, sizeof p->subtitle, "%s", "Run 2"); }},
        {"a new run", [&] { p->traces[0].samples.count = 10; }},
        {"the font", [&] { font.setPixelSize(14); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        const QImage kept = paint(node, true, &whole);
        EXPECT_TRUE(whole);
        // Painted over the last picture, the kept image holds nothing of it.
        EXPECT_EQ(differing(kept, paint(node, false)), 0);
        paint(node, true, &whole);
        EXPECT_FALSE(whole);
    }
    // An index axis spaces all samples by their count: each paint is whole.
    p->axisFlags |= PLOT_AXIS_INDEX;
    paint(node, true, &whole);
    addDListValue(&p->traces[0].samples, 0.25);
    paint(node, true, &whole);
    EXPECT_TRUE(whole);
}

} // namespace
