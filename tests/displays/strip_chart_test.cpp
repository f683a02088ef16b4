// Strip charts: the view's jumps, the rings moving on, the scroll ranges,
// the printed strips and the picture drawn from the ring.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/displays/strip_chart.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"
#include "tests/app/shell_test_env.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Each test gets one stripChart block whose record p is filled in by hand: a run from 0 to 100, a
// view 10 wide, 30 of kept time and a sample every 0.1. Tests change fields of p and call the
// layout, scroll or paint functions directly, so no simulation runs and the ring holds only what a
// test writes.
class StripChartTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        // Comes first because the tests use fonts and printers, which Qt supports only once an
        // application object exists.
        shelltest::ensureApplication();
        RunFixture::SetUp();
        // The hook is shared by the whole process. It is kept here and put back in TearDown only
        // after the base teardown, so it is still installed while that runs.
        saved = modelHooks().destroyPlotParams;
        modelHooks().destroyPlotParams = destroyPlotParams;
        block = makeNode(getNodeGenInfoFromName("stripChart"), 0, 0, 1, 0);
        p = static_cast<PlotRecord *>(block->typeRecord);
        ASSERT_TRUE(p->plotFlags & PLOT_STRIP);
        p->runRange = {0, 100, 1};
        p->stripVisibleTime = 10;
        p->stripBufferTime = 30;
        p->traces[0].sampleSpacing = 0.1;
    }
    void TearDown() override {
        RunFixture::TearDown();
        modelHooks().destroyPlotParams = saved;
    }
    // W across 300 pixels.
    void layOut(int width = 300) { ASSERT_EQ(layoutStripChart(block, false, width, 7, nullptr, nullptr), 1); }

    void (*saved)(Node *) = nullptr;
    Node *block = nullptr;
    // The block's own record, so it must not be used once the block is gone.
    PlotRecord *p = nullptr;
};

TEST_F(StripChartTest, TheViewJumpsToPutTheTimeAThirdFromTheLeft) {
    layOut();
    EXPECT_NEAR(p->xBounds.scale, 30, 0.5); // pixels per second
    // At 9.9 the time is still inside the view from 0 to 10, so nothing moves. At 10 it reaches
    // the right edge and the view jumps.
    EXPECT_EQ(scrollStripChart(block, 9.9, 7), 0);
    EXPECT_EQ(p->stripViewTime, 0);
    EXPECT_EQ(scrollStripChart(block, 10, 7), 1);
    // The left edge of the view is the ring's offset plus the view's place within the kept time.
    // After the jump at 10 it lies at 10 - 10/3 = 6.67, so the right edge is at 16.67: 16 leaves
    // the view alone and 16.7 moves it.
    double shown = (10 - p->stripBufferOffset - p->stripViewTime) / p->stripVisibleTime;
    EXPECT_NEAR(shown, 1.0 / 3, 1e-6);
    EXPECT_EQ(p->stripScroll[2], stripChartColumn(p, p->stripViewTime));
    // Nothing happens until the time reaches the right edge again.
    EXPECT_EQ(scrollStripChart(block, 16, 7), 0);
    EXPECT_EQ(scrollStripChart(block, 16.7, 7), 1);
}

TEST_F(StripChartTest, PastTheKeptTimeTheRingsMoveOn) {
    layOut();
    reserveDList(&p->traces[0].samples, 330);
    // The view goes to the end of the kept time first, then the rings move.
    double t = 10;
    // The limit on t ends the loop even if the rings never move, and the check below then fails
    // instead of the test hanging.
    while (p->stripBufferOffset == 0 && t < 100) {
        scrollStripChart(block, t, 7);
        t += 0.1;
    }
    EXPECT_GT(p->stripBufferOffset, 0);
    // The last full view starts at 30 - 10 = 20. It may stand beyond that by no more than the time
    // stripChartTimeAt gives for 14.
    EXPECT_LE(p->stripViewTime, p->stripBufferTime - p->stripVisibleTime + stripChartTimeAt(p, 14));
    // The ring start is the offset counted in samples, rounded, modulo the 330 places. An offset
    // of 5 gives 50, and one of 35 gives 350, which wraps to 20.
    unsigned expected = unsigned(p->stripBufferOffset / 0.1 + 0.5) % 330;
    EXPECT_EQ(p->ringStart, expected);
    // The buffer never runs past the end of the run.
    scrollStripChart(block, 100, 7);
    EXPECT_LE(p->stripBufferOffset, 100 - 30 + 1e-9);
}

TEST_F(StripChartTest, ScrollRangesAndPrintedStrips) {
    // A run shorter than W has nothing to scroll.
    p->runRange = {0, 5, 1};
    layOut();
    EXPECT_EQ(p->stripScroll[3], 0);
    // Strips are the shorter of kept time and run divided by the view, rounded up, and a page
    // takes four. Kept 100 over a run of 25 gives 3 strips on 1 page, while 100 over 100 gives 10
    // strips on 3 pages.
    struct Case {
        double kept, visible, run;
        int strips, pages;
    } cases[] = {{25, 10, 100, 3, 1}, {100, 10, 100, 10, 3}, {100, 10, 25, 3, 1}, {8, 10, 100, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << "/" << c.visible << " over " << c.run);
        p->stripBufferTime = c.kept, p->stripVisibleTime = c.visible, p->runRange = {0, c.run, 1};
        EXPECT_EQ(stripChartStrips(p), c.strips);
        EXPECT_EQ(stripChartPrintPages(p), c.pages);
    }
}

TEST_F(StripChartTest, TooWideAScrollMarksTheBlock) {
    // 300 pixels for 0.001 make 300000 pixels per unit of time, so 100 of kept time would need 30
    // million columns. The layout refuses with 0 and sets the error flag, which the next good
    // layout clears.
    p->stripVisibleTime = 0.001;
    p->stripBufferTime = 100;
    EXPECT_EQ(layoutStripChart(block, false, 300, 7, nullptr, nullptr), 0);
    EXPECT_TRUE(block->flags & NF_ERROR);
    p->stripVisibleTime = 10;
    layOut();
    EXPECT_FALSE(block->flags & NF_ERROR);
}

TEST_F(StripChartTest, TheRingIsDrawnInTimeOrder) {
    // A ring of 50 samples, wrapped: the oldest at index 20.
    reserveDList(&p->traces[0].samples, 50);
    DList &d = p->traces[0].samples;
    // Index 20 gives (20 + 30) % 50 = 0, the oldest sample. The 25 oldest, indices 20 to 44, are
    // low and the rest high, so drawing in index order would put the step in the wrong place.
    for (unsigned k = 0; k < 50; ++k) d.values[k] = (k + 30) % 50 < 25 ? -0.5 : 0.5;
    d.count = 20;
    p->ringStart = 20;
    p->stripBufferTime = 5, p->stripVisibleTime = 5;
    p->yBounds = {-1, 1, 1};
    simSettings.currentTime = 7; // 71 samples written: the ring is full
    // Agrees with ringStart: an offset of 2 at 0.1 a sample is 20 samples.
    p->stripBufferOffset = 2;
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    dc.selectFont(font);
    dc.attachPainter(&painter);
    RECT r{0, 0, 400, 300};
    paintStripChart(&dc, block, &r, 0);
    // The context outlives the painting, so it lets go of the painter before that ends.
    dc.attachPainter(nullptr);
    painter.end();
    // The first half of the view low, the second half high, in the trace colour.
    const QRgb red = 0xFF0000;
    // plotArea holds left, top, right, bottom in that order.
    int left = p->plotArea[0], right = p->plotArea[2], top = p->plotArea[1], bottom = p->plotArea[3];
    int mid = (top + bottom) / 2;
    // Counts pixels of exactly the trace colour in a half-open rectangle; the mask drops the alpha
    // byte.
    auto redIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += (image.pixel(x, y) & 0xFFFFFF) == red;
        return n;
    };
    // Only the outer quarters are looked at, since the trace steps from low to high in the middle
    // of the view.
    int quarter = (right - left) / 4;
    EXPECT_GT(redIn(left + 4, left + quarter, mid + 2, bottom - 1), 10);
    EXPECT_EQ(redIn(left + 4, left + quarter, top + 1, mid - 2), 0);
    EXPECT_GT(redIn(right - quarter, right - 4, top + 1, mid - 2), 10);
    EXPECT_EQ(redIn(right - quarter, right - 4, mid + 2, bottom - 1), 0);
}

TEST_F(StripChartTest, ReadoutGivesTheTimeAndValueUnderTheCursor) {
    p->stripBufferOffset = 20, p->stripViewTime = 5; // the view shows 25 to 35 s
    p->yBounds = {-1, 1, 1};
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.attachPainter(&painter);
    RECT r{0, 0, 400, 300};
    // Needed before the cursor is set, because cursorPoint is measured from the corner of the plot
    // area this call works out.
    paintStripChart(&dc, block, &r, 0); // lays the plot area out
    int width = p->plotArea[2] - p->plotArea[0], height = p->plotArea[3] - p->plotArea[1];
    p->plotFlags |= PLOT_READ_COORDINATES;
    // Half the width is 25 + 5 = 30. A quarter of the height down from 1 on an axis of length 2 is
    // 1 - 0.5 = 0.5. The tolerances below are one pixel each.
    p->cursorPoint = {width / 2, height / 4};
    paintStripChart(&dc, block, &r, 4);
    dc.attachPainter(nullptr);
    EXPECT_NEAR(p->readoutX, 30, 10.0 / width);
    EXPECT_NEAR(p->readoutY, 0.5, 2.0 / height);
}

} // namespace

namespace {

// Pages of a PDF as pdfinfo counts them; -1 when it cannot tell.
int pdfPages(const QString &path) {
    QProcess info;
    info.start("pdfinfo", {path});
    // A missing program, a timeout or a bad exit all give -1, which no case expects, so the print
    // test fails rather than passing unchecked.
    if (!info.waitForFinished(30000) || info.exitCode() != 0) return -1;
    for (const QString &line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
}

TEST_F(StripChartTest, StripsPrintFourToAPageOnPdf) {
    installPlotDisplays();
    struct Case {
        double kept, visible;
        int pages;
    } cases[] = {{25, 10, 1}, {100, 10, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << "/" << c.visible);
        p->stripBufferTime = c.kept, p->stripVisibleTime = c.visible, p->runRange = {0, 100, 1};
        // The process id keeps test processes running side by side from writing the same file.
        const QString path = QString::fromStdString(
            (std::filesystem::temp_directory_path() /
             ("tn_strip_print_" + std::to_string(getpid()) + ".pdf")).string());
        {
            // Painter and printer live in this inner scope so that the PDF is finished and closed
            // before pdfinfo reads it.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            QPainter painter(&printer);
            ASSERT_TRUE(printPagesOnto(painter, printer, block, PrintOptions{}));
            EXPECT_EQ(getPrintPageCount(), c.pages);
        }
        EXPECT_EQ(pdfPages(path), c.pages);
        QFile::remove(path);
    }
}

} // namespace
