// The small settings dialogs on the fake dialog: Time Stamp Properties and
// its records, View Tool Bar, Optimization Setup and a compound's Implicit
// Solver Properties.
#include "dialog_test_services.h"

#include "platform/core/global_memory.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/settings_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/type_records.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// Fixture with an empty global node list and reset file settings. A test puts the user's actions
// in services.script, opens a dialog, and then reads the block or the settings. All of these hang
// on globals, so TearDown has to undo what SetUp and the tests install.
class SettingsDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // The list header comes from galloc because TearDown hands it back with gfree; the two
        // calls must stay paired.
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        resetDiagramFileSettings();
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // Removing a member shrinks the list whether or not it holds a node, so the loop also ends
        // when a member comes back null. Nodes are deleted before the list's own storage goes.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        resetDiagramFileSettings();
        // The optimizer test's hook writes through pointers to its own locals. Left installed, it
        // would write to dead stack memory when called from a later test.
        optimizerSetupRequest = nullptr;
        setAppServices(nullptr);
    }
    Node *timeStamp() {
        const NodeGenInfo *info = getNodeGenInfoFromName("timeStamp");
        EXPECT_NE(info, nullptr);
        return makeNode(info, 10, 10, info->inputs, info->outputs);
    }
    // The block's own records as the diagram file holds them.
    static std::string records(Node *node) {
        // The records go to file slot 0, opened on a memory block instead of a file, so the test
        // can compare the exact text a saved diagram would hold.
        GlobalHandle memory = globalAlloc(64);
        if (!stringOpen(memory)) return {};
        writeTypeRecords(node);
        FileSlot *slot = getFileSlot(0);
        // position is the number of characters written, so the copy needs no terminator. It must
        // be taken before stringClose and globalFree give up the buffer.
        std::string text(slot->text, slot->position);
        stringClose();
        globalFree(memory);
        return text;
    }
    DialogTestServices services;
};

TEST_F(SettingsDialogsTest, TimeStampStoresItsFormatAndUpdateMode) {
    Node *block = timeStamp();
    // A new block writes no record, although the dialog below already shows a default format. That
    // default reaches the records once OK is pressed.
    EXPECT_EQ(records(block), "");
    std::string format;
    // The starting values differ from the expected ones, so a script that never ran cannot pass
    // for a right answer.
    int mode = -1, modes = 0;
    services.script = [&](FakeDlgHandle &d) {
        format = d.itemText(1867);
        mode = d.comboSelection(1868);
        modes = d.comboCount(1868);
        d.click(IDOK);
    };
    // The dispatcher opens it for a timeStamp block.
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(format, "%M %d %y %h:%n:%s");
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(modes, 3);
    EXPECT_EQ(records(block), "Sf=\"%M %d %y %h:%n:%s\"\n");

    // Mode 2 writes both Ss and Sr, mode 1 writes Ss alone and mode 0 neither. The order runs
    // downwards so that each later case must drop a record the case before it had written.
    const struct {
        int mode;
        const char *written;
    } cases[] = {{2, "Sf=\"%h\"\nSs\nSr\n"}, {1, "Sf=\"%h\"\nSs\n"}, {0, "Sf=\"%h\"\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        services.script = [&](FakeDlgHandle &d) {
            d.type(1867, "%h");
            d.choose(1868, c.mode);
            d.click(IDOK);
        };
        EXPECT_EQ(timeStampDlg(block), 1);
        EXPECT_EQ(records(block), c.written);
    }
    // Cancel, and a format too long for the record, change nothing.
    services.script = [&](FakeDlgHandle &d) {
        // With 80 characters against a limit of 63, OK puts up a message and leaves the dialog
        // open, so the script has to end it with Cancel.
        d.type(1867, std::string(80, 'x'));
        d.click(IDOK);
        EXPECT_FALSE(d.ended());
        d.click(IDCANCEL);
    };
    EXPECT_EQ(timeStampDlg(block), 0);
    // This is the text left by the last case of the loop, format %h with mode 0.
    EXPECT_EQ(records(block), "Sf=\"%h\"\n");
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].find("at most 63 characters"), std::string::npos);
}

TEST_F(SettingsDialogsTest, ViewToolBarShowsAndReturnsTheBars) {
    // Button ids do not follow the array's order: 1238 is entry 0, 1242 is entry 2 and 1244 is
    // entry 8.
    bool shown[9] = {true, true, false, true, true, true, true, true, false};
    int main = -1, producer = -1;
    services.script = [&](FakeDlgHandle &d) {
        main = d.buttonState(1238);
        producer = d.buttonState(1242);
        d.click(1238); // Main off
        d.click(1244); // User on
        d.click(IDOK);
    };
    EXPECT_EQ(runViewToolBarDialog(shown), IDOK);
    EXPECT_EQ(main, 1);
    EXPECT_EQ(producer, 0);
    bool expected[9] = {false, true, false, true, true, true, true, true, true};
    EXPECT_TRUE(std::equal(shown, shown + 9, expected));

    // The array now holds the result of the first run. Cancel must drop both toggles and leave it
    // equal to expected.
    services.script = [&](FakeDlgHandle &d) {
        d.click(1243);
        d.click(1670);
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runViewToolBarDialog(shown), IDCANCEL);
    EXPECT_TRUE(std::equal(shown, shown + 9, expected));
}

TEST_F(SettingsDialogsTest, OptimizationSetupEditsTheDiagramsOptimizerSettings) {
    OptimizerSettings &s = optimizerSettings();
    s = OptimizerSettings{};
    // Never set up: the defaults are shown.
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(660), "50");
        EXPECT_EQ(d.itemText(661), "1");
        EXPECT_EQ(d.buttonState(664), 1);
        EXPECT_FALSE(d.isItemEnabled(1194));
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runOptimizeDlg(), IDCANCEL);
    // The second run starts from known values, with 667 as the method because button 1194 is
    // enabled for it.
    s.errorTolerance = 1.0;
    s.maxIterations = 50;
    s.method = 667;
    int asked = 0, methodWhileAsked = 0;
    // The hook lambda captures nothing, so these statics carry the addresses of the locals to it.
    // They are assigned separately because a static's initialiser would run just once, while the
    // locals are new on each run of the test.
    static int *askedCount;
    static int *methodSeen;
    askedCount = &asked;
    methodSeen = &methodWhileAsked;
    optimizerSetupRequest = [] {
        ++*askedCount;
        *methodSeen = optimizerSettings().method;
    };
    std::vector<bool> advanced;
    services.script = [&](FakeDlgHandle &d) {
        advanced.push_back(d.isItemEnabled(1194));
        d.click(665); // Polak Ribiere
        advanced.push_back(d.isItemEnabled(1194));
        d.click(667);
        advanced.push_back(d.isItemEnabled(1194));
        // Pressed while 667 is selected, so the hook must see 667. Method 666 is chosen
        // afterwards, which keeps the method seen by the hook apart from the one OK stores.
        d.click(1194);
        d.click(666);
        d.type(660, "120");
        d.type(661, "1e-3");
        d.click(662);
        d.click(IDOK);
    };
    EXPECT_EQ(runOptimizeDlg(), IDOK);
    // Button 1194 follows the selected method at once: enabled for 667, disabled for 665, enabled
    // again on the return to 667.
    EXPECT_EQ(advanced, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(methodWhileAsked, 667);
    EXPECT_EQ(s.method, 666);
    EXPECT_EQ(s.maxIterations, 120);
    EXPECT_DOUBLE_EQ(s.errorTolerance, 1e-3);
    EXPECT_EQ(s.optimizationOn, 1);

    // Cancel must drop the typed 7 and the changed method, leaving the 120 and 666 stored by the
    // OK before.
    services.script = [&](FakeDlgHandle &d) {
        d.type(660, "7");
        d.click(664);
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runOptimizeDlg(), IDCANCEL);
    EXPECT_EQ(s.method, 666);
    EXPECT_EQ(s.maxIterations, 120);
}

TEST_F(SettingsDialogsTest, CompoundSolverMethodOneOpensAsNoneAndCancelKeepsTheFields) {
    CompoundSolverFields fields = defaultCompoundSolverFields();
    // Method 1 has no button of its own. The dialog shows it as button 116, and OK then stores 0.
    fields.method = 1;
    // Bit 0 is clear in 0x82. Clicking check box 302 sets that bit alone, which gives 0x83.
    fields.flags = 0x82;
    int none = -1;
    services.script = [&](FakeDlgHandle &d) {
        none = d.buttonState(116);
        EXPECT_EQ(d.itemText(300), "50");
        d.click(302);
        d.type(307, "0.5");
        d.click(IDOK);
    };
    EXPECT_EQ(editCompoundSolverSettings(fields), IDOK);
    EXPECT_EQ(none, 1);
    EXPECT_EQ(fields.method, 0);
    EXPECT_EQ(fields.flags, 0x83); // other flag bits kept
    EXPECT_DOUBLE_EQ(fields.perturbation, 0.5);

    CompoundSolverFields before = fields;
    services.script = [&](FakeDlgHandle &d) {
        // A valid method change comes before the bad number, so a refusal that had already stored
        // part of the page would show in the comparison below.
        d.click(118);
        d.type(303, "not a number");
        d.click(IDOK);
        EXPECT_FALSE(d.ended()); // refused: the dialog stays
        d.click(IDCANCEL);
    };
    EXPECT_EQ(editCompoundSolverSettings(fields), IDCANCEL);
    // Comparing the whole structure also catches a change in a field this test does not name.
    EXPECT_EQ(std::memcmp(&before, &fields, sizeof fields), 0);

    services.script = [&](FakeDlgHandle &d) {
        // Button 117 is stored as 2, not 1, so the button's position in the group is not the
        // stored method number.
        d.click(117);
        d.click(IDOK);
    };
    EXPECT_EQ(editCompoundSolverSettings(fields), IDOK);
    EXPECT_EQ(fields.method, 2);
}

} // namespace
