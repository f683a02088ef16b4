// The plot properties sheet: the record shown on its pages and written back
// on OK, driven on fake pages as a user would, and once through the Qt sheet.
#include "dialog_test_services.h"

#include "tarnis32/app/block_window.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/plot_properties.h"
#include "tarnis32/dialogs/template_sheet.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/plot_buffers.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// The values double as tab positions: the Qt test passes LABELS to setCurrentIndex and expects
// "Traces" at index 4 of five tabs. Reordering them would send the scripts to the wrong page.
enum Page { OPTIONS, LABELS, AXIS, APPEARANCE, TRACES };

// A test adjusts the plot record through p, hands edit() a script that works the sheet's pages,
// and checks the record again once the sheet has closed. The globals the sheet depends on
// (services, node list, model hook, simulation settings) are set up before each test and put back
// after it, so no test sees another's state.
class PlotPropertiesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        savedHook = modelHooks().destroyPlotParams;
        // The hook is global, so the earlier value is kept for TearDown, which needs this one in
        // place while it deletes the blocks.
        modelHooks().destroyPlotParams = destroyPlotParams;
        savedSettings = simSettings;
        simSettings.startTime = 0;
        simSettings.endTime = 200;
        simSettings.timeStep = 0.1;
        block = makeNode(getNodeGenInfoFromName("plot"), 0, 0, 2, 0);
        // The cast holds because the block was made from the "plot" type. The block owns the
        // record, so p must not be used after the block is deleted.
        p = static_cast<PlotRecord *>(block->typeRecord);
        p->runRange.low = 0, p->runRange.high = 200;
        p->xBounds = {0, 10, 1};
        p->yBounds = {-1, 1, 1};
        std::strcpy(p->title, "Sine");
        // Trace 0 gets five samples and the other traces get none here, so the longest trace has 5
        // points, the number the Options page is expected to show.
        for (int k = 0; k < 5; ++k) addDListValue(&p->traces[0].samples, k);
    }
    void TearDown() override {
        // The empty script replaces the test's own, whose captures must not outlive the test. The
        // Qt test installs no script and relies on none being left over.
        runSheetsOnFakes({});
        List *nodes = getGlobalNodes();
        // The blocks are reached through the global list and not through the fixture's pointers,
        // so a block added by a derived fixture is deleted too. A null entry is taken off the list
        // and skipped.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        // Restored only after the loop above, so that deleteNode still ran with destroyPlotParams
        // installed.
        modelHooks().destroyPlotParams = savedHook;
        simSettings = savedSettings;
    }
    // Runs the sheet with the script standing in for the user: 1 on OK.
    int edit(std::function<void(FakeSheet &)> script) {
        // The script is only stored here; it runs inside editPlotProperties, which returns after
        // the script has ended the sheet. Locals captured by a script are therefore still alive
        // when it runs.
        runSheetsOnFakes(std::move(script));
        return editPlotProperties(block);
    }

    DialogTestServices services;
    void (*savedHook)(Node *) = nullptr;
    SimSettings savedSettings{};
    Node *block = nullptr;
    PlotRecord *p = nullptr;
};

TEST_F(PlotPropertiesTest, PagesShowTheRecord) {
    p->axisFlags |= PLOT_AXIS_LOG_Y;
    p->viewFlags |= PLOT_VIEW_DECIBEL;
    // With Log Y and decibels both set, the Axis page shows 20 * log10 of each bound: 0.01 becomes
    // -40 and 1 becomes 0. The record itself keeps the plain values.
    p->yBounds = {0.01, 1, 1};
    // Index 5 is the sixth trace, the one whose marker and colour the Traces page shows here. The
    // two values differ, so mixing up the two combo boxes would fail the test.
    p->traceMarkers[5] = 4;
    p->traceColors[5] = 9;
    EXPECT_EQ(edit([](FakeSheet &s) {
                  FakeDlgHandle &o = s.show(OPTIONS);
                  EXPECT_EQ(o.buttonState(1102), 1);
                  EXPECT_EQ(o.buttonState(1103), 1);
                  EXPECT_TRUE(o.isItemEnabled(1103));
                  EXPECT_FALSE(o.isItemEnabled(1106)); // truncating only with the spectrum
                  EXPECT_EQ(o.itemText(1116), "5");    // the longest trace
                  EXPECT_EQ(o.comboCount(1212), 3);
                  FakeDlgHandle &l = s.show(LABELS);
                  EXPECT_EQ(l.itemText(1129), "Sine");
                  FakeDlgHandle &a = s.show(AXIS);
                  EXPECT_EQ(a.itemText(1156), "-40");
                  EXPECT_EQ(a.itemText(1155), "0");
                  EXPECT_EQ(a.comboItemText(1159, 3), "Minutes");
                  FakeDlgHandle &t = s.show(TRACES);
                  EXPECT_EQ(t.comboSelection(1611), 4);
                  EXPECT_EQ(t.comboSelection(1221), 9);
                  s.cancel();
              }),
              0);
    // A lower bound of 0 has no decade: it shows as -100 dB.
    p->yBounds.low = 0;
    edit([](FakeSheet &s) {
        EXPECT_EQ(s.show(AXIS).itemText(1156), "-100");
        s.cancel();
    });
}

TEST_F(PlotPropertiesTest, OkStoresThePagesInTheRecord) {
    EXPECT_EQ(edit([](FakeSheet &s) {
                  FakeDlgHandle &a = s.show(AXIS);
                  // The range is typed backwards on purpose: 1154 is the lower x bound and 1153
                  // the upper, so 10 and 2 have to be stored in order, as low 2 and high 10.
                  a.type(1154, "10");
                  a.type(1153, "2");
                  a.type(1155, "5");
                  a.choose(1160, 1);
                  FakeDlgHandle &l = s.show(LABELS);
                  // Both texts are longer than the record keeps: the title is cut to 179
                  // characters and the trace label to 63, instead of running over the fields that
                  // follow.
                  l.type(1129, std::string(300, 't'));
                  l.type(1150, std::string(100, 'x'));
                  FakeDlgHandle &t = s.show(TRACES);
                  t.choose(1611, 7); // the sixth trace's marker
                  t.choose(1221, 3); // and its colour
                  FakeDlgHandle &o = s.show(OPTIONS);
                  o.click(1137);
                  o.type(1138, "4");
                  o.choose(1212, 2);
                  o.click(1136);
                  EXPECT_TRUE(s.ok());
              }),
              1);
    EXPECT_EQ(p->xBounds.low, 2);
    EXPECT_EQ(p->xBounds.high, 10);
    EXPECT_EQ(p->yBounds.high, 5);
    EXPECT_EQ(p->subPlotCount, 1);
    EXPECT_EQ(std::strlen(p->title), 179u);
    EXPECT_EQ(std::strlen(p->traces[5].label), 63u);
    EXPECT_EQ(p->traceMarkers[5], 7);
    EXPECT_EQ(p->traceColors[5], 3);
    EXPECT_EQ(p->traceMarkers[4], 4); // the others as they were
    EXPECT_TRUE(p->plotFlags & PLOT_MARKERS);
    EXPECT_EQ(p->markerCount, 4);
    // The line type is a field within axisFlags that starts at bit 6, so it is masked and shifted
    // down before the comparison. The third entry of combo 1212 has to arrive there as PLOT_STEPS.
    EXPECT_EQ((p->axisFlags & PLOT_AXIS_LINE_TYPE) >> 6, PLOT_STEPS);
    EXPECT_FALSE(p->plotFlags & PLOT_TICKS_ONLY); // a new plot's tick marks became grid lines
}

// The record holds seconds whatever unit the page shows: an upper bound of 60 reads as 1 minute,
// and the 2 typed over it is stored as 120. The combo position is not the stored unit either,
// since entry 3 is kept as timeUnit 1.
TEST_F(PlotPropertiesTest, TimeScalingShowsAndStoresInItsUnit) {
    p->xBounds = {0, 60, 1};
    EXPECT_EQ(edit([](FakeSheet &s) {
                  FakeDlgHandle &a = s.show(AXIS);
                  a.choose(1159, 3); // Minutes
                  EXPECT_EQ(a.itemText(1153), "1");
                  a.type(1153, "2");
                  // The Labels page has not been created when the unit changes, so the new axis
                  // label cannot be written to its control yet. The page has to pick it up when it
                  // is first shown.
                  EXPECT_EQ(s.page(LABELS), nullptr);
                  EXPECT_EQ(s.show(LABELS).itemText(1133), "Time (minutes)");
                  EXPECT_TRUE(s.ok());
              }),
              1);
    EXPECT_EQ(p->xBounds.high, 120);
    EXPECT_EQ(p->timeUnit, 1);
    EXPECT_STREQ(p->xLabel, "Time (minutes)");
}

TEST_F(PlotPropertiesTest, DecibelCheckConvertsTheAxisPage) {
    // An upper bound of 100 is 20 * log10(100) = 40 dB. The lower bound of 0 has no logarithm, so
    // it is placed 60 dB below the upper one, at -20.
    p->yBounds = {0, 100, 1};
    edit([](FakeSheet &s) {
        // The Axis page is opened first so that the clicks on Options have existing text to
        // convert, both to decibels and back.
        FakeDlgHandle &a = s.show(AXIS);
        FakeDlgHandle &o = s.show(OPTIONS);
        EXPECT_FALSE(o.isItemEnabled(1103)); // decibels need Log Y
        o.click(1102);
        EXPECT_TRUE(o.isItemEnabled(1103));
        o.click(1103);
        EXPECT_EQ(a.itemText(1155), "40");
        EXPECT_EQ(a.itemText(1156), "-20"); // the upper bound - 60 dB
        o.click(1102);                      // Log Y off takes decibels with it
        EXPECT_EQ(o.buttonState(1103), 0);
        EXPECT_EQ(a.itemText(1155), "100");
        s.cancel();
    });
}

TEST_F(PlotPropertiesTest, CancelKeepsAllButTheImmediateButtons) {
    EXPECT_EQ(edit([](FakeSheet &s) {
                  s.show(LABELS).type(1129, "Changed");
                  s.show(AXIS).type(1155, "99");
                  s.show(OPTIONS).click(1093); // Clear Overplot empties the traces now
                  s.cancel();
              }),
              0);
    EXPECT_STREQ(p->title, "Sine");
    EXPECT_EQ(p->yBounds.high, 1);
    EXPECT_EQ(p->traces[0].samples.count, 0u);
}

TEST_F(PlotPropertiesTest, RefusedNumbersKeepTheSheetOpen) {
    // The script captures the fixture to count the message boxes: the refused number must raise
    // exactly one and leave the sheet open for another try.
    edit([this](FakeSheet &s) {
        FakeDlgHandle &a = s.show(AXIS);
        a.click(1118);
        a.type(1120, "0"); // the retrace interval must be at least 1e-100
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE(s.ended());
        ASSERT_EQ(services.boxes.size(), 1u);
        a.type(1120, "2");
        a.type(1119, "1");
        EXPECT_TRUE(s.ok());
    });
    EXPECT_TRUE(p->viewFlags & PLOT_VIEW_RETRACE);
    EXPECT_EQ(p->retraceInterval, 2);
    EXPECT_EQ(p->retraceStart, 1);
    EXPECT_EQ(p->xBounds.high, 2); // one sweep wide
}

TEST_F(PlotPropertiesTest, ExternalTriggerAddsAndRemovesTheEnableTab) {
    edit([](FakeSheet &s) {
        FakeDlgHandle &o = s.show(OPTIONS);
        EXPECT_FALSE(o.isItemEnabled(1141));
        o.click(1104);
        EXPECT_TRUE(o.isItemEnabled(1141));
        o.type(1141, "0.5");
        s.ok();
    });
    EXPECT_NE(block->enableWart, nullptr);
    EXPECT_EQ(p->triggerInterval, 0.5);
    // The second sheet starts from what the first one stored, so the same click now clears the
    // check box, and OK removes the enable tab again.
    edit([](FakeSheet &s) {
        s.show(OPTIONS).click(1104);
        s.ok();
    });
    EXPECT_EQ(block->enableWart, nullptr);
}

TEST_F(PlotPropertiesTest, ReadCoordinatesEndsTheSheetAsOk) {
    // Starts away from zero so that the reset made by Read Coordinates can be seen.
    p->cursorPoint = {5, 7};
    EXPECT_EQ(edit([](FakeSheet &s) {
                  s.show(LABELS).type(1129, "Kept");
                  // The click ends the sheet by itself, with no call to ok(), yet the title typed
                  // on the other page must still be stored.
                  s.show(OPTIONS).click(1096);
                  EXPECT_TRUE(s.ended());
              }),
              1);
    EXPECT_TRUE(p->plotFlags & PLOT_READ_COORDINATES);
    EXPECT_EQ(p->cursorPoint.x, 0);
    EXPECT_STREQ(p->title, "Kept");
}

TEST_F(PlotPropertiesTest, FrequencyDomainConvertsOnOk) {
    // Setting the count to 0 drops the fixture's five samples, leaving exactly 64, a power of two.
    // At the time step of 0.1, 64 points span 63 steps, which gives the 6.3 used for both ranges.
    p->traces[0].samples.count = 0;
    for (int k = 0; k < 64; ++k) addDListValue(&p->traces[0].samples, std::sin(k * 0.5));
    p->xBounds = {0, 6.3, 1};
    p->runRange = {0, 6.3, 1};
    edit([](FakeSheet &s) {
        FakeDlgHandle &o = s.show(OPTIONS);
        o.click(1100);
        EXPECT_EQ(o.buttonState(1102), 1); // Log Y forced
        EXPECT_FALSE(o.isItemEnabled(1107));
        EXPECT_TRUE(o.isItemEnabled(1106));
        s.ok();
    });
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_FREQUENCY);
    EXPECT_TRUE(p->axisFlags & PLOT_AXIS_LOG_Y);
    EXPECT_STREQ(p->xLabel, "Frequency (Hz)");
    // The time label is set aside while the frequency label is shown, so that leaving the
    // frequency domain can bring it back.
    EXPECT_STREQ(p->savedXLabel, "Time (sec)");
    EXPECT_EQ(p->traces[0].samples.count, 33u); // 64 points: 32 + 1 powers
    edit([](FakeSheet &s) {
        s.show(OPTIONS).click(1100);
        s.ok();
    });
    EXPECT_FALSE(p->axisFlags & PLOT_AXIS_FREQUENCY);
    EXPECT_FALSE(p->axisFlags & PLOT_AXIS_LOG_Y);
    EXPECT_STREQ(p->xLabel, "Time (sec)");
    // Going back restores all 64 time samples, though the trace held only 33 powers in between.
    EXPECT_EQ(p->traces[0].samples.count, 64u);
}

TEST_F(PlotPropertiesTest, BlockDialogOpensTheSheet) {
    // The script is installed directly, since edit() would call editPlotProperties itself and
    // bypass the block dialog route under test.
    runSheetsOnFakes([](FakeSheet &s) {
        s.show(LABELS).type(1129, "From a double click");
        s.ok();
    });
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_STREQ(p->title, "From a double click");
}

// Block Properties from the menu: OK changes the diagram, Cancel does not.
TEST_F(PlotPropertiesTest, BlockPropertiesMarksTheDiagramModifiedOnOk) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // Cleared on each pass, so the flag seen after the call comes from that pass alone.
        diagramModified = false;
        runSheetsOnFakes([ok](FakeSheet &s) {
            s.show(LABELS).type(1129, "From the menu");
            if (ok)
                s.ok();
            else
                s.cancel();
        });
        ASSERT_NE(blockWindowHooks().editBlockProperties, nullptr);
        EXPECT_EQ(blockWindowHooks().editBlockProperties(block), ok ? 1 : 0);
        EXPECT_EQ(diagramModified, ok);
    }
    // The last pass leaves this global set, so it is cleared for the tests that follow.
    diagramModified = false;
}

TEST_F(PlotPropertiesTest, QtSheetRunsThePages) {
    bool driven = false;
    // editPlotProperties blocks in the sheet's modal event loop, so the user's part is queued
    // beforehand. The timer fires once that loop runs, when the active modal widget is the sheet.
    QTimer::singleShot(0, [&] {
        QWidget *sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), "Plot Properties");
        auto *tabs = sheet->findChild<QTabWidget *>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->count(), 5);
        EXPECT_EQ(tabs->tabText(4), "Traces");
        tabs->setCurrentIndex(LABELS);
        // The Qt controls carry their numeric id as object name, which is how the title field is
        // found on its tab.
        auto *title = tabs->widget(LABELS)->findChild<QLineEdit *>("1129");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), "Sine");
        title->setText("Typed in Qt");
        sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        driven = true;
        // A refused page would keep it open: the test ends either way.
        if (sheet->isVisible()) static_cast<QDialog *>(sheet)->reject();
    });
    EXPECT_EQ(editPlotProperties(block), 1);
    // Shows that the timer's steps were reached, and that the sheet did not close in some other
    // way.
    EXPECT_TRUE(driven);
    EXPECT_STREQ(p->title, "Typed in Qt");
}

} // namespace

namespace {

// Adds a strip chart beside the plain plot the base fixture makes. The inherited p and edit()
// still refer to the plot, so tests here use s and editStrip(). The base TearDown deletes both
// blocks.
class StripPropertiesTest : public PlotPropertiesTest {
  protected:
    void SetUp() override {
        PlotPropertiesTest::SetUp();
        strip = makeNode(getNodeGenInfoFromName("stripChart"), 0, 0, 2, 0);
        s = static_cast<PlotRecord *>(strip->typeRecord);
        // A strip chart uses the same record type as a plot and is marked by this flag, so the
        // remaining setup makes sense only if it is set.
        ASSERT_TRUE(s->plotFlags & PLOT_STRIP);
        s->stripVisibleTime = 5;
        s->stripBufferTime = 20;
    }
    int editStrip(std::function<void(FakeSheet &)> script) {
        runSheetsOnFakes(std::move(script));
        return editPlotProperties(strip);
    }
    Node *strip = nullptr;
    PlotRecord *s = nullptr;
};

TEST_F(StripPropertiesTest, IntervalsAreShownAndStoredInTheTimeUnit) {
    EXPECT_EQ(editStrip([](FakeSheet &sheet) {
                  FakeDlgHandle &a = sheet.show(AXIS);
                  EXPECT_EQ(a.caption(), "Axis");
                  EXPECT_EQ(a.itemText(1000), "5");
                  // The second interval is what the buffer holds beyond the visible part: 20 - 5 =
                  // 15. On OK the two are added again, so 10 and 20 give a buffer time of 30.
                  EXPECT_EQ(a.itemText(1001), "15");
                  a.type(1000, "10");
                  a.type(1001, "20");
                  a.choose(1159, 3); // Minutes
                  EXPECT_EQ(a.itemText(1000), "0.166666666666667");
                  EXPECT_EQ(a.itemText(1001), "0.333333333333333");
                  sheet.show(TRACES).choose(1611, 2);
                  EXPECT_TRUE(sheet.ok());
              }),
              1);
    // The minutes pass through text of 15 digits, so 0.166666666666667 * 60 is not exactly 10 and
    // the comparison needs a tolerance.
    EXPECT_NEAR(s->stripVisibleTime, 10, 1e-9);
    EXPECT_NEAR(s->stripBufferTime, 30, 1e-9);
    EXPECT_EQ(s->timeUnit, 1);
    EXPECT_STREQ(s->xLabel, "Time (minutes)");
    EXPECT_EQ(s->traceMarkers[5], 2);
}

TEST_F(StripPropertiesTest, ALabelTypedByTheUserStays) {
    editStrip([](FakeSheet &sheet) {
        FakeDlgHandle &o = sheet.show(OPTIONS);
        EXPECT_EQ(o.caption(), "Options");
        o.click(1104); // External Trigger is kept, as on the plot sheet
        o.click(1139);
        sheet.show(LABELS).type(1133, "Pressure");
        FakeDlgHandle &a = sheet.show(AXIS);
        // A change of unit rewrites the x label only while it is the standard time caption. In the
        // test above it became "Time (minutes)"; here the typed text must survive.
        a.choose(1159, 7); // Years
        EXPECT_EQ(sheet.page(LABELS)->itemText(1133), "Pressure");
        sheet.show(LABELS).type(1152, "eighth");
        sheet.ok();
    });
    EXPECT_STREQ(s->xLabel, "Pressure");
    EXPECT_STREQ(s->traces[7].label, "eighth");
    EXPECT_NE(strip->enableWart, nullptr);
    EXPECT_TRUE(s->miscFlags & PLOT_MISC_RETAIN);
}

} // namespace
