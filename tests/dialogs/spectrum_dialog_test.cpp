// "Spectrum Display Properties" on the fake dialog: the record shown and
// stored, the sections edited in turn, the refusals of OK, Cancel, and the
// enable tab.
#include "dialog_test_services.h"

#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// Control ids of the dialog, as a plain enum so that they convert to the int the fake dialog's
// calls take.
enum : int {
    UPPER = 1589,
    LOWER = 1685,
    SECTIONS = 1686,
    SECTION = 1682,
    SECTION_END = 1683,
    SECTION_COLOR = 1684,
    SECTION_SWATCH = 1696,
    BACKGROUND = 1687,
    BACKGROUND_SWATCH = 1688,
    GRID = 1689,
    GRID_STEP = 1690,
    GRID_COLOR = 1691,
    GRID_SWATCH = 1697,
    PEAKS = 1692,
    TRIGGER = 1698,
    SMOOTH = 1699,
};

// It stands outside the fixture because the colour picker is a lambda without captures and could
// not reach a member.
std::vector<uint32_t> picks; // the colours the colour dialog answers, in turn

// Makes a real spectrumDisplay block and keeps a byte copy of its record. Tests run the dialog on
// the block through openBlockDialog and then read the record, or ask untouched() whether it still
// equals the copy.
class SpectrumDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // This must come before makeNode, or the block would be made without the record the tests
        // read.
        registerDisplayBlocks(); // the record with its defaults comes from there
        const NodeGenInfo *info = getNodeGenInfoFromName("spectrumDisplay");
        block = makeNode(info, 0, 0, info->inputs, info->outputs);
        record = static_cast<SpectrumDisplayRecord *>(block->typeRecord);
        // The copy below reads through this pointer, so a missing record has to stop the test
        // here.
        ASSERT_NE(record, nullptr);
        std::memcpy(&saved, record, sizeof saved);
        picks.clear();
        setDialogColorPicker([](TnWindow, uint32_t *colour) {
            // With no colours left the picker answers 0, as if the user had cancelled, and leaves
            // the colour unwritten. A test gets a cancelled colour dialog by clicking once more
            // than it has picks.
            if (picks.empty()) return 0;
            *colour = picks.front();
            picks.erase(picks.begin());
            return 1;
        });
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // The block belongs to the global list and is deleted here through it, so tests must not
        // delete it themselves.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        setDialogColorPicker(nullptr);
    }
    // The record pointer was taken in SetUp, so this relies on the dialog storing into the block's
    // existing record. Comparing bytes covers all fields at once.
    bool untouched() const { return std::memcmp(&saved, record, sizeof saved) == 0; }
    static uint32_t swatch(FakeDlgHandle &d, int id) {
        // The odd starting value survives if the control has no colour, so the comparison with an
        // expected colour fails instead of matching by chance.
        uint32_t c = 0xDEADBEEF;
        d.itemColor(id, &c);
        return c;
    }
    // Section i (0-based) chosen and its end typed and left.
    static void setEnd(FakeDlgHandle &d, int i, const std::string &text) {
        // The section is chosen first because the end field shows and edits the selected section
        // alone.
        d.choose(SECTION, i);
        d.type(SECTION_END, text);
        d.leave(SECTION_END);
    }

    DialogTestServices services;
    Node *block = nullptr;
    SpectrumDisplayRecord *record = nullptr;
    SpectrumDisplayRecord saved{};
};

TEST_F(SpectrumDialogTest, ShowsTheRecordAndOkStoresWhatWasEdited) {
    // The picks are used in click order: section 2's colour, the grid, then the background. The
    // second background click finds the list empty and so counts as cancelled.
    picks = {0x112233, 0x445566, 0x778899};
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Spectrum Display Properties");
        EXPECT_EQ(d.itemText(UPPER), "100");
        EXPECT_EQ(d.itemText(LOWER), "0");
        EXPECT_EQ(d.itemText(SECTIONS), "3");
        ASSERT_EQ(d.comboCount(SECTION), 3);
        EXPECT_EQ(d.comboItemText(SECTION, 2), "3");
        EXPECT_EQ(d.comboSelection(SECTION), 0);
        EXPECT_EQ(d.itemText(SECTION_END), "0.6");
        EXPECT_EQ(swatch(d, SECTION_SWATCH), 0x00FF00u);
        EXPECT_EQ(swatch(d, BACKGROUND_SWATCH), 0xF0F0F0u);
        EXPECT_EQ(swatch(d, GRID_SWATCH), 0xE1E1E1u);
        EXPECT_EQ(d.itemText(GRID_STEP), "0.1");
        EXPECT_EQ(d.buttonState(GRID), 0);
        // These three controls follow the grid check box: disabled here, enabled once GRID is
        // clicked further down.
        for (int id : {GRID_STEP, GRID_COLOR, GRID_SWATCH})
            EXPECT_FALSE(d.isItemEnabled(id)) << id;
        EXPECT_EQ(d.buttonState(PEAKS), 0);
        EXPECT_EQ(d.buttonState(TRIGGER), 0);
        EXPECT_EQ(d.buttonState(SMOOTH), 1);

        // The second section: its end and colour; the first keeps its own.
        d.choose(SECTION, 1);
        EXPECT_EQ(d.itemText(SECTION_END), "0.8");
        EXPECT_EQ(swatch(d, SECTION_SWATCH), 0x00FFFFu);
        d.type(SECTION_END, "0.7");
        d.click(SECTION_COLOR);
        EXPECT_EQ(swatch(d, SECTION_SWATCH), 0x112233u);
        // Nothing leaves the end field before this change of section, so the change itself must
        // save the typed 0.7 to section 2.
        d.choose(SECTION, 0); // the typed end goes with the change
        EXPECT_EQ(d.itemText(SECTION_END), "0.6");
        d.choose(SECTION, 1);
        EXPECT_EQ(d.itemText(SECTION_END), "0.7");

        // Five sections: the new ones copy the third; section 1 is shown.
        d.type(SECTIONS, "5");
        // The new count takes effect when its field is left. The section list is then rebuilt and
        // the selection goes back to the first section.
        d.leave(SECTIONS);
        EXPECT_EQ(d.comboCount(SECTION), 5);
        EXPECT_EQ(d.comboSelection(SECTION), 0);
        d.choose(SECTION, 4);
        EXPECT_EQ(d.itemText(SECTION_END), "1");
        EXPECT_EQ(swatch(d, SECTION_SWATCH), 0x0000FFu);
        // Section 3 is lowered after sections 4 and 5 were copied from it, so the copies keep
        // their end of 1 and the result is 0.6, 0.7, 0.9, 1, 1.
        setEnd(d, 2, "0.9");

        d.click(GRID);
        for (int id : {GRID_STEP, GRID_COLOR, GRID_SWATCH})
            EXPECT_TRUE(d.isItemEnabled(id)) << id;
        d.type(GRID_STEP, "0.25");
        d.click(GRID_COLOR);
        EXPECT_EQ(swatch(d, GRID_SWATCH), 0x445566u);
        d.click(BACKGROUND);
        EXPECT_EQ(swatch(d, BACKGROUND_SWATCH), 0x778899u);
        d.click(BACKGROUND); // the colour dialog cancelled
        EXPECT_EQ(swatch(d, BACKGROUND_SWATCH), 0x778899u);
        d.click(PEAKS);
        d.click(SMOOTH);
        d.click(TRIGGER);
        d.type(UPPER, "-20");
        // Limits may be expressions. 2*40 gives 80, which is above the -20 typed as the upper end,
        // so OK stores -20 as lower and 80 as upper.
        d.type(LOWER, "2*40"); // above the upper end: the two are swapped
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_EQ(services.templates.back(), "#500");
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front(); // no input: no run-start message
    EXPECT_EQ(record->upper, 80);
    EXPECT_EQ(record->lower, -20);
    EXPECT_EQ(record->sectionCount, 5);
    const double ends[] = {0.6, 0.7, 0.9, 1.0, 1.0};
    const uint32_t colours[] = {0x00FF00, 0x112233, 0x0000FF, 0x0000FF, 0x0000FF};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(record->sections[i].fraction, ends[i]) << i;
        EXPECT_EQ(record->sections[i].color, colours[i]) << i;
    }
    // Smoothing was on and its click turned it off, so its bit must be gone. The trigger is not
    // among these flags; it shows as the block's enable tab, checked below.
    EXPECT_EQ(record->flags, SPECTRUM_GRID | SPECTRUM_PEAKS);
    EXPECT_EQ(record->gridStep, 0.25);
    EXPECT_EQ(record->gridColor, 0x445566u);
    EXPECT_EQ(record->background, 0x778899u);
    EXPECT_NE(block->enableWart, nullptr);

    // Opened again: the trigger shows the tab, and clearing it takes the
    // tab away; the last section in use always ends at 1.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(TRIGGER), 1);
        EXPECT_EQ(d.buttonState(GRID), 1);
        EXPECT_TRUE(d.isItemEnabled(GRID_STEP));
        d.click(TRIGGER);
        // Twelve is cut to the maximum of 8 as soon as the field is left, before OK.
        d.type(SECTIONS, "12");
        d.leave(SECTIONS);
        EXPECT_EQ(d.itemText(SECTIONS), "8");
        EXPECT_EQ(d.comboCount(SECTION), 8);
        setEnd(d, 7, "0.95");
        // With one section left, the first becomes the last in use, so its end goes from 0.6 to 1
        // while its colour stays.
        d.type(SECTIONS, "0"); // not left: OK takes it, raised to 1
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 1);
    EXPECT_EQ(block->enableWart, nullptr);
    EXPECT_EQ(record->sectionCount, 1);
    EXPECT_DOUBLE_EQ(record->sections[0].fraction, 1.0);
    EXPECT_EQ(record->sections[0].color, 0x00FF00u);
}

TEST_F(SpectrumDialogTest, OkRefusesSectionsOutOfOrderAndABadGridStep) {
    const struct {
        const char *what;
        std::vector<std::string> ends; // the sections' ends typed, in order
        const char *step;
        const char *box;
        // After falling or negative ends the dialog shows the first section, even where the
        // message names section 2. The middle end of 1.5 shows section 2 itself. In the other
        // cases it stays on the third, which was typed last.
        int selected; // the section shown after the refusal (0-based)
        // The control whose text is selected after the refusal. It also steers the script:
        // GRID_STEP turns the grid on and UPPER types a broken upper limit.
        int focus;
    } cases[] = {
        {"falling ends", {"0.5", "0.4", "1"}, "0.1",
         "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section 1 must be less than 0.4",
         0, SECTION_END},
        {"a negative end", {"0.2", "-0.1", "0.5", "1"}, "0.1",
         "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section 2 must be non negative",
         0, SECTION_END},
        {"a negative first end", {"-0.2", "0.5", "1"}, "0.1",
         "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section 1 must be non negative",
         0, SECTION_END},
        {"a middle end above 1", {"0.2", "1.5", "1"}, "0.1",
         "Section upper ends must increase and stay between 0 and 1\n Thus, the upper end for the section 2 must be less than 1",
         1, SECTION_END},
        {"a step above 1", {"0.6", "0.8", "1"}, "1.5", "Grid step must be between 0 and 1", 2, GRID_STEP},
        {"a negative step", {"0.6", "0.8", "1"}, "-0.1", "Grid step must be between 0 and 1", 2, GRID_STEP},
        {"a section end that does not evaluate, left quietly", {"0.6", "0.8", "x*"}, "0.1",
         "Upper End: \"x*\" cannot be evaluated.", 2, SECTION_END},
        {"an upper end that does not evaluate", {"0.6", "0.8", "1"}, "0.1", "Upper Limit: \"2*\" cannot be evaluated.", 2,
         UPPER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts its own messages, so those of the case before must go first.
        services.boxes.clear();
        services.script = [&](FakeDlgHandle &d) {
            // The count is typed first because the section list must be long enough for the ends
            // that follow; one case needs a fourth section.
            d.type(SECTIONS, std::to_string(c.ends.size()));
            d.leave(SECTIONS);
            for (size_t i = 0; i < c.ends.size(); ++i)
                setEnd(d, int(i), c.ends[i]);
            if (c.focus == GRID_STEP) d.click(GRID); // a shown grid's step is checked
            d.type(GRID_STEP, c.step);
            // The field is not left, so the broken expression is first met by OK.
            if (c.focus == UPPER) d.type(UPPER, "2*");
            // The trigger is switched on in each case, so a refusal that had already added the
            // enable tab would be caught below.
            d.click(TRIGGER);
            d.pressEnter();
            EXPECT_FALSE(d.ended());
            EXPECT_EQ(d.comboSelection(SECTION), c.selected);
            // The dialog selects the whole text of the field to correct, so the user can type over
            // it.
            EXPECT_EQ(d.selectedAllItem(), c.focus);
            d.pressEscape();
        };
        EXPECT_EQ(openBlockDialog(block, 0), 0);
        // The count of one also shows that leaving a section end that cannot be evaluated put up
        // no message of its own; the single message comes from OK.
        ASSERT_EQ(services.boxes.size(), 1u);
        // rfind with position 0 asks whether the message starts with the expected text, so
        // anything after that is left open.
        EXPECT_EQ(services.boxes[0].rfind(c.box, 0), 0u) << services.boxes[0];
        EXPECT_TRUE(untouched());
        EXPECT_EQ(block->enableWart, nullptr);
    }
}

// Without the grid its step is not asked about: OK closes and the step
// stays what it was.
TEST_F(SpectrumDialogTest, AGridNotShownKeepsItsStepAndDoesNotStopOk) {
    // The test means something only while the default record has the grid off.
    ASSERT_FALSE(record->flags & SPECTRUM_GRID);
    const double step = record->gridStep;
    services.script = [&](FakeDlgHandle &d) {
        // The same 1.5 is refused above when the grid is on. Here it is neither checked nor
        // stored.
        d.type(GRID_STEP, "1.5");
        d.pressEnter();
        EXPECT_TRUE(d.ended());
    };
    openBlockDialog(block, 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(record->gridStep, step);
}

TEST_F(SpectrumDialogTest, CancelLeavesTheRecordAndTheTabAsTheyWere) {
    // The tab is added first, so the trigger click in the script asks for its removal and Cancel
    // has to leave it in place.
    addEnableWart(block);
    picks = {0x010203, 0x040506};
    services.script = [](FakeDlgHandle &d) {
        d.type(UPPER, "5");
        d.type(SECTIONS, "1");
        // Cutting the count to 1 changes the dialog's list at once but must not reach the record
        // before OK.
        d.leave(SECTIONS);
        EXPECT_EQ(d.comboCount(SECTION), 1);
        d.click(SECTION_COLOR);
        d.click(BACKGROUND);
        d.click(GRID);
        d.click(TRIGGER);
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 0), 0);
    EXPECT_TRUE(untouched());
    EXPECT_NE(block->enableWart, nullptr);
}

} // namespace
