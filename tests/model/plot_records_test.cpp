/*
 * Checks the plot lines of a diagram file, from text to PlotRecord and back. A test reads a
 * fixture file or a small text made by diagramWith, then looks at the fields of the block, at the
 * message boxes the recording services kept, or at the text written out again. The reader, the
 * writer hook and the destroy hook are shared by the whole process, so the fixture sets them up
 * for each test and takes them out afterwards. The two tests at the end call helper functions
 * without a diagram.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/sim_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void writePlotsOnly(Node *node) {
    writePlotRecords(node);
}

std::string fixture(const char *name) {
    return readFile(fs::path(TN_TEST_DATA) / "plots" / name);
}

// Counts boxes, not occurrences, so a result of 1 also shows that a message was not repeated.
int countBoxes(const RecordingAppServices &app, const std::string &text) {
    int n = 0;
    for (const auto &box : app.boxes)
        if (box.text.find(text) != std::string::npos) ++n;
    return n;
}

class PlotRecordsTest : public DiagramFileTest {
  protected:
    void SetUp() override {
        installPlotRecordReader();
        // Starts from default hooks, so that nothing set by an earlier test stays in force beside
        // writePlotsOnly.
        diagramWriterHooks() = DiagramWriterHooks{};
        diagramWriterHooks().writeTypeRecords = writePlotsOnly;
        DiagramFileTest::SetUp();
    }
    void TearDown() override {
        // The diagram is taken down before the hooks are cleared, because destroying a plot block
        // needs destroyPlotParams to free its samples.
        DiagramFileTest::TearDown();
        diagramWriterHooks() = DiagramWriterHooks{};
        setBlockRecordReader('p', nullptr);
        modelHooks().destroyPlotParams = nullptr;
    }

    // The records between the header and the connections, as the reader
    // needs them: one block of the given type followed by lines.
    static std::string diagramWith(const std::string &block, const std::string &lines) {
        return "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=2\n"
               "N.1=\"gain\"(2)@10x10\n" +
               block + "\n" + lines + "G.0=1,2,\ncEOF\n";
    }

    static PlotRecord *plotOf(Node *node) { return static_cast<PlotRecord *>(node->typeRecord); }
    const RecordingAppServices &app() const { return services.recorder; }
};

// ---- Round trips -----------------------------------------------------------------

TEST_F(PlotRecordsTest, EveryRecordReadsAndWritesBackByteForByte) {
    std::string text = fixture("plots_all_records.tnx");
    ASSERT_EQ(read(text), 1);
    // The comparison covers record order, number format and line ends, so the fixture has to be
    // exactly what the writer prints.
    EXPECT_EQ(write(), text);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(app().boxes.empty()) << app().boxes.front().text;
}

TEST_F(PlotRecordsTest, EveryRecordLandsInItsField) {
    ASSERT_EQ(read(fixture("plots_all_records.tnx")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    EXPECT_STREQ(p->title, "Pump \"A\" at C:\\plant");
    EXPECT_STREQ(p->subtitle, "second title");
    EXPECT_STREQ(p->xLabel, "Time (minutes)");
    EXPECT_STREQ(p->yLabel, "Pressure");
    EXPECT_EQ(p->xTrace, 1);
    // The line type is a small number stored from bit 6 up within axisFlags. It is compared apart
    // from the single-bit flags, which are checked below with this field masked out, so that a
    // stray bit fails the test too.
    EXPECT_EQ(p->axisFlags & PLOT_AXIS_LINE_TYPE, 2 << 6);
    EXPECT_EQ(p->timeUnit, 1);
    EXPECT_DOUBLE_EQ(p->timeScale, 1.0 / 60);
    EXPECT_EQ(p->plotFlags, PLOT_FIXED_BOUNDS | PLOT_XY | PLOT_OVERPLOT | PLOT_MARKERS);
    EXPECT_EQ(p->axisFlags & ~PLOT_AXIS_LINE_TYPE,
              PLOT_AXIS_LOG_X | PLOT_AXIS_LOG_Y | PLOT_AXIS_FREQUENCY);
    EXPECT_EQ(p->viewFlags,
              PLOT_VIEW_DECIBEL | PLOT_VIEW_XY_PAIRS | PLOT_VIEW_FIXED_TICKS | PLOT_VIEW_RETRACE);
    EXPECT_EQ(p->miscFlags, PLOT_MISC_KEPT);
    EXPECT_EQ(p->triggerInterval, 0.25);
    EXPECT_EQ(p->yBounds.low, 0.01);
    EXPECT_EQ(p->yBounds.high, 100);
    EXPECT_EQ(p->altYBounds.low, -5);
    EXPECT_EQ(p->altXBounds.high, 3);
    EXPECT_EQ(p->xBounds.scale, 1.0);
    EXPECT_EQ(p->maxPoints, 500);
    EXPECT_EQ(p->subPlotCount, 1);
    EXPECT_EQ(p->markerCount, 12);
    EXPECT_EQ(p->overPlotCount, 4);
    // Reading the over plot count also allocates the history slots.
    EXPECT_NE(p->overPlotBuffers[0], nullptr);
    EXPECT_EQ(p->colorOverride, 1);
    EXPECT_EQ(p->foreground, 255u);
    EXPECT_EQ(p->background, 0xFFFFFFu);
    EXPECT_EQ(p->xDivisions, 5);
    EXPECT_EQ(p->yDivisions, 4);
    EXPECT_EQ(p->retraceInterval, 2);
    EXPECT_EQ(p->retraceStart, 0.5);
    EXPECT_EQ(p->retraceEnd, 9.5);
    EXPECT_STREQ(p->traces[0].label, "in \"one\" \\ two");
    EXPECT_EQ(p->traces[1].bounds.low, -2);
    EXPECT_EQ(p->traces[7].bounds.high, 4.5);
    EXPECT_EQ(p->traceColors[0], 1);
    EXPECT_EQ(p->traceMarkers[0], 0);
    EXPECT_EQ(p->traceColors[1], 0);

    PlotRecord *s = plotOf(getNodeFromID(3));
    EXPECT_TRUE(s->plotFlags & PLOT_STRIP);
    EXPECT_EQ(s->stripBufferTime, 10);
    EXPECT_EQ(s->stripVisibleTime, 2.5);
}

TEST_F(PlotRecordsTest, CheckpointedTracesAreRestoredAndWrittenBack) {
    std::string text = fixture("plots_checkpoint.tnx");
    ASSERT_EQ(read(text), 1);
    EXPECT_TRUE(simSettings.checkpointed);
    PlotRecord *p = plotOf(getNodeFromID(2));
    const DList &t0 = p->traces[0].samples;
    ASSERT_EQ(t0.count, 4u);
    // The list has room for far more than the 4 samples stored in it. Count and capacity are
    // separate values in the record.
    ASSERT_GE(t0.capacity, 200u);
    EXPECT_EQ(t0.values[0], 0);
    EXPECT_EQ(t0.values[3], 1.5);
    EXPECT_EQ(p->traces[1].samples.count, 2u);
    EXPECT_EQ(p->traces[1].samples.values[1], -3e-07);
    // A trace without samples has no array at all, rather than an empty one.
    EXPECT_EQ(p->traces[2].samples.values, nullptr);
    EXPECT_EQ(p->readoutTrace, 0);
    EXPECT_EQ(p->sampleInterval, 1);
    EXPECT_EQ(p->traces[0].sampleSpacing, simSettings.timeStep);
    // The data's time range is the X axis as saved.
    EXPECT_EQ(p->runRange.low, p->xBounds.low);
    EXPECT_EQ(p->runRange.high, p->xBounds.high);

    PlotRecord *s = plotOf(getNodeFromID(3));
    EXPECT_EQ(s->stripBufferOffset, 1.5);
    EXPECT_EQ(s->stripViewTime, 0.75);
    EXPECT_EQ(s->traces[0].samples.count, 3u);
    EXPECT_EQ(write(), text);
}

TEST_F(PlotRecordsTest, WrappedStripChartReadsBackInTimeOrder) {
    // Samples are written only for a checkpointed simulation; without this the text would hold no
    // pD line.
    simSettings.checkpointed = 1;
    Node *strip = makeNode(getNodeGenInfoFromName("stripChart"), 0, 0, 1, 0);
    PlotRecord *s = plotOf(strip);
    s->maxPoints = 5;
    DList &ring = s->traces[0].samples;
    // The room must exist before memcpy fills it, since the copy goes past the list's own
    // bookkeeping.
    reserveDList(&ring, 5);
    // Newest sample at index 2; the oldest at 3.
    const double stored[] = {6, 7, 8, 4, 5};
    std::memcpy(ring.values, stored, sizeof stored);
    // In a wrapped ring, count is the position after the newest sample and not the number held.
    // With count 3 and start 3 the order in time is indexes 3, 4, 0, 1, 2, which gives 4, 5, 6, 7,
    // 8.
    ring.count = 3;
    s->ringStart = 3;
    std::string text = write();
    // The numbers after pD0 begin with the ring start, the samples present and the capacity. The
    // count is 5 here although the list's own count is 3, and the samples are already in order of
    // time.
    EXPECT_NE(text.find("pD0=3,5,5,0,0,0,4,5,6,7,8\n"), std::string::npos) << text;

    // Drops the diagram, so that what is checked next can come only from the text.
    restart();
    ASSERT_EQ(read(text), 1);
    Node *back = getNodeFromID(1);
    ASSERT_NE(back, nullptr);
    const DList &restored = plotOf(back)->traces[0].samples;
    ASSERT_EQ(restored.count, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(restored.values[i], 4 + i) << i;
    // Written again it starts at position 0 and keeps every sample.
    EXPECT_NE(write().find("pD0=0,5,5,0,0,0,4,5,6,7,8\n"), std::string::npos);
}

TEST_F(PlotRecordsTest, OverPlottedTraceSharesSlotZeroAndIsFreedOnce) {
    // The second pD0 line replaces the samples of the first, so 3 samples become 2. As po comes
    // before them, the history slots exist by then, and slot 0 has to follow the trace to the
    // array that holds 9 and 8.
    std::string text = diagramWith("N.2=\"plot\"@0x0@64x64#1,0",
                                   "po=3\npD0=0,3,3,0,0,0,1,2,3\npD0=0,2,3,0,0,0,9,8\n");
    ASSERT_EQ(read(text), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    ASSERT_TRUE(p->plotFlags & PLOT_OVERPLOT);
    ASSERT_NE(p->overPlotBuffers[0], nullptr);
    EXPECT_EQ(p->overPlotBuffers[0][0].values, p->traces[0].samples.values);
    EXPECT_EQ(p->traces[0].samples.count, 2u);
    EXPECT_EQ(p->traces[0].samples.values[0], 9);
    // Destroying the block frees the shared array once (the sanitizer build
    // sees a double free or a leak).
}

TEST_F(PlotRecordsTest, IdentityTraceMapIsNotWrittenAndStaysSet) {
    // The text has no pM line, so trace i keeps colour i and marker i. The writer leaves such a
    // map out, and reading the result gives the same map again.
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "pc=10\n")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    for (uint8_t i = 0; i < 8; ++i) {
        EXPECT_EQ(p->traceColors[i], i);
        EXPECT_EQ(p->traceMarkers[i], i);
    }
    std::string text = write();
    EXPECT_EQ(text.find("pM="), std::string::npos);
    EXPECT_EQ(text.find("pD"), std::string::npos); // not checkpointed
}

TEST_F(PlotRecordsTest, LogAxesWidenToDecadesWhateverTheFileHolds) {
    // pb and pbx give the high end first. The log flags come only afterwards in pf, so the bounds
    // already read have to be widened as well: 0.03..70 becomes 0.01..100 and 2..250 becomes
    // 1..1000.
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "pb=70,0.03\npbx=250,2\npf=XY\n")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    EXPECT_EQ(p->yBounds.low, 0.01);
    EXPECT_EQ(p->yBounds.high, 100);
    EXPECT_EQ(p->xBounds.low, 1);
    EXPECT_EQ(p->xBounds.high, 1000);
    // The second Y bounds keep what pb gave, unrounded.
    EXPECT_EQ(p->altYBounds.low, 0.03);
}

// ---- Refusals --------------------------------------------------------------------

TEST_F(PlotRecordsTest, RecordOfAnotherFamilyIsSkippedWithAWarning) {
    std::string text = diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "pt=\"kept\"\n");
    // The records after the gain block (line 4) are for a plot.
    text.insert(text.find("N.2="), "pt=\"stray\"\npD0=0,3,3,0,0,0,1,2,3\n");
    ASSERT_EQ(read(text), 1);
    EXPECT_EQ(countBoxes(app(), "Bad block record encountered at line 5!"), 1);
    EXPECT_EQ(countBoxes(app(), "Bad block record encountered at line 6!"), 1);
    EXPECT_EQ(app().boxes.size(), 2u);
    // The skipped pD0 line must have no side effect: had it been read, the simulation would count
    // as checkpointed.
    EXPECT_FALSE(simSettings.checkpointed);
    EXPECT_STREQ(plotOf(getNodeFromID(2))->title, "kept");
}

TEST_F(PlotRecordsTest, OversizedCountsAreRefusedOrClamped) {
    struct Case {
        const char *lines;
        const char *message; // null: no message
        uint32_t count;      // samples of trace 0
        int32_t maxPoints;
    };
    // The second number of pD0 is the sample count, the third the capacity. A bad capacity refuses
    // the line, while a bad count is only held to what the line holds and the list can take:
    // 1000000 with three values gives 3, and -5 gives 0.
    const Case cases[] = {
        // A capacity beyond what a plot may hold: refused, nothing allocated.
        {"pD0=0,3,2000000000,0,0,0,1,2,3\n", "Bad block record encountered", 0, 100},
        {"pD0=0,3,-1,0,0,0,1,2,3\n", "Bad block record encountered", 0, 100},
        {"pc=2147483647\n", "Bad block record encountered", 0, 100},
        // A count larger than the values present: only what was read counts.
        {"pD0=0,1000000,4,0,0,0,1,2,3\n", nullptr, 3, 100},
        // More values than the list has room for: read and dropped.
        {"pc=4\npD0=0,10,4,0,0,0,1,2,3,4,5,6,7,8,9,10\n", nullptr, 4, 4},
        // A count below what the line holds.
        {"pD0=0,2,4,0,0,0,1,2,3\n", nullptr, 2, 100},
        {"pD0=0,-5,4,0,0,0,1,2,3\n", nullptr, 0, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        // Each row needs a new diagram and an empty box list, or the messages of earlier rows
        // would be counted again.
        restart();
        services.recorder.boxes.clear();
        // pc=100 precedes the lines of each row, so a refused pc leaves 100 visible, while an
        // accepted pc=4 replaces it.
        ASSERT_EQ(
            read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", std::string("pc=100\n") + c.lines)), 1);
        PlotRecord *p = plotOf(getNodeFromID(2));
        EXPECT_EQ(p->traces[0].samples.count, c.count);
        // This must hold after any input, since code that walks the samples relies on count.
        EXPECT_LE(p->traces[0].samples.count, p->traces[0].samples.capacity);
        EXPECT_EQ(p->maxPoints, c.maxPoints);
        if (c.message)
            EXPECT_EQ(countBoxes(app(), c.message), 1);
        else
            EXPECT_TRUE(app().boxes.empty());
    }
}

TEST_F(PlotRecordsTest, OverPlotHistoryBeyondTheLimitIsRefused) {
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "po=2000000000\n")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    EXPECT_EQ(countBoxes(app(), "Over plot buffer is larger than total available memory"), 1);
    // The refusal leaves a plain plot: flag off, no slots, and a count of 8 instead of the number
    // asked for.
    EXPECT_FALSE(p->plotFlags & PLOT_OVERPLOT);
    EXPECT_EQ(p->overPlotBuffers[0], nullptr);
    EXPECT_EQ(p->overPlotCount, 8);
}

TEST_F(PlotRecordsTest, TraceIndexesOutsideTheEightAreHeldToThemAndSaid) {
    // An index above 7 is held to 7 and one below 0 to 0. The record still takes effect on that
    // trace, so pb.12=5,1 sets the high bound of trace 7 to 5.
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0",
                               "pb.12=5,1\npL.99=\"high\"\npL.-3=\"low\"\npD-1=0,1,4,0,0,0,7\n")),
              1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    EXPECT_EQ(p->traces[7].bounds.high, 5);
    EXPECT_STREQ(p->traces[7].label, "high");
    EXPECT_STREQ(p->traces[0].label, "low");
    EXPECT_EQ(p->traces[0].samples.count, 1u);
    // Each is said, with its line.
    EXPECT_EQ(countBoxes(app(), "Plot trace 12 does not exist: read as trace 7"), 1);
    EXPECT_EQ(countBoxes(app(), "Plot trace 99 does not exist: read as trace 7"), 1);
    EXPECT_EQ(countBoxes(app(), "Plot trace -3 does not exist: read as trace 0"), 1);
    EXPECT_EQ(countBoxes(app(), "Plot trace -1 does not exist: read as trace 0"), 1);
    // Four bad indexes give four boxes, one for each line.
    EXPECT_EQ(app().boxes.size(), 4u);
}

TEST_F(PlotRecordsTest, LongTraceLabelIsCutToItsField) {
    std::string label(300, 'x');
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "pL.3=\"" + label + "\"\npc=7\n")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    // The label field keeps 63 characters and the closing zero. The rest of the 300 must still be
    // consumed, or it would be taken for the next record.
    EXPECT_EQ(std::strlen(p->traces[3].label), 63u);
    EXPECT_EQ(p->maxPoints, 7); // the next record is read as usual
}

TEST_F(PlotRecordsTest, UnknownFlagLetterIsReportedAndTheRestApplied) {
    // Q is no flag, but x before it and F after it must both count. The carriage return at the end
    // of the line must not be reported as a second bad flag.
    ASSERT_EQ(read(diagramWith("N.2=\"plot\"@0x0@64x64#1,0", "pf=xQF\r\npq=3\npc=9\n")), 1);
    PlotRecord *p = plotOf(getNodeFromID(2));
    EXPECT_EQ(countBoxes(app(), "Bad plot flag encountered at line 6!"), 1);
    EXPECT_EQ(app().boxes.size(), 1u);
    EXPECT_TRUE(p->plotFlags & PLOT_XY);
    EXPECT_TRUE(p->plotFlags & PLOT_FIXED_BOUNDS);
    EXPECT_EQ(p->maxPoints, 9);
}

// ---- Helpers ------------------------------------------------------------------------

TEST(PlotBuffersTest, RescaleBoundsOrdersWidensAndSetsScale) {
    struct Case {
        AxisBounds in;
        int decades;
        AxisBounds out;
    };
    // Swapped ends are put in order, and a scale of 0 becomes 1 while another scale is kept. With
    // decades on, both ends move outward to powers of ten: 0.03..70 gives 0.01..100. A negative
    // low has no decade and becomes 0, and equal ends open to the decade around them, 0.5 to
    // 0.1..1.
    const Case cases[] = {
        {{5, 2, 0}, 0, {2, 5, 1}},           {{0.03, 70, 0}, 1, {0.01, 100, 1}},
        {{100, 1000, 3}, 1, {100, 1000, 3}}, {{-4, 20, 0}, 1, {0, 100, 1}},
        {{0.5, 0.5, 2}, 1, {0.1, 1, 2}},
    };
    for (const Case &c : cases) {
        // rescaleBounds writes through the pointer, so it works on a copy and the row keeps its
        // input for the failure text.
        AxisBounds b = c.in;
        rescaleBounds(&b, c.decades);
        EXPECT_DOUBLE_EQ(b.low, c.out.low) << c.in.low;
        EXPECT_DOUBLE_EQ(b.high, c.out.high) << c.in.high;
        EXPECT_EQ(b.scale, c.out.scale);
    }
}

TEST(PlotBuffersTest, TimeUnitScaleGivesUnitsPerSecondAndTheLabel) {
    // The longest label here, "Time (minutes)", needs 15 bytes with its closing zero.
    char label[16];
    EXPECT_DOUBLE_EQ(timeUnitScale(1, label), 1.0 / 60);
    EXPECT_STREQ(label, "Time (minutes)");
    EXPECT_DOUBLE_EQ(timeUnitScale(6, label), 1e6);
    EXPECT_STREQ(label, "Time (usec)");
    // Unit 5 is a year of 365 days: 365 * 86400 = 31536000 seconds.
    EXPECT_DOUBLE_EQ(timeUnitScale(5, nullptr), 1.0 / 31536000);
    // An unknown unit falls back to seconds, for the scale and the label alike.
    EXPECT_EQ(timeUnitScale(42, label), 1.0);
    EXPECT_STREQ(label, "Time (sec)");
}

} // namespace
