// The binding tables walked over a fake dialog: record to controls,
// controls to record, the text form and the diagram-file form.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/sim/expr/cint.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace tn::ui;

namespace {

// The tables reach these members through offsetof, and the tests fill them by position, as in
// {2.5, 7, 0, 1, "abc", 2, 0}. A member moved or inserted here silently shifts those initialisers,
// so change both together.
struct Record {
    double gain;
    int32_t count;
    int32_t choice; // radio group 301-303
    uint8_t flag;
    char name[8];
    int32_t colour;
    double extra;
};

// The null entry ends the list and is not an entry itself: a combo box filled from it holds three.
const char *const kColours[] = {"Red", "Green", "Blue", nullptr};

// Builds one table row, leaving everything not passed at zero. What extra means depends on the
// kind: a text row (10) carries its buffer size there, a combo row (14) the address of its string
// list.
DlgFieldDesc row(int kind, int id, size_t offset, intptr_t extra = 0) {
    DlgFieldDesc d{};
    d.kind = int8_t(kind);
    d.controlId = id;
    d.offset = int32_t(offset);
    d.extra = extra;
    return d;
}
// A zeroed row, so kind 0, ends a table. The walking functions get only a pointer and no length,
// so each table needs it as its last row.
const DlgFieldDesc kEnd{};

// The order of the controls matters. The static texts stand directly before edits 101 and 102, and
// the refusal messages expected below start with those captions, "&Gain:" appearing as "Gain:".
DlgTemplate fieldsTemplate() {
    DlgTemplate t;
    t.name = "FIELDS_TEST";
    t.cx = 200;
    t.cy = 100;
    auto add = [&](int id, ControlClass cls, const char *text = "") {
        t.controls.push_back({id, cls, text, 0, 0, 10, 10});
    };
    add(-1, ControlClass::Static, "&Gain:");
    add(101, ControlClass::Edit);
    add(-1, ControlClass::Static, "Count:");
    add(102, ControlClass::Edit);
    add(301, ControlClass::Radio, "one");
    add(302, ControlClass::Radio, "two");
    add(303, ControlClass::Radio, "three");
    add(104, ControlClass::CheckBox, "flag");
    add(105, ControlClass::Edit);
    add(106, ControlClass::ComboList);
    add(107, ControlClass::Edit);
    add(108, ControlClass::Edit);
    return t;
}

// Gives each test a fresh dialog and its own services, so message boxes counted in one test do not
// carry over to the next.
class DialogFieldsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        dialog = std::make_unique<FakeDlgHandle>(fieldsTemplate(), nullptr);
        window = dialog->window();
    }
    // The dialog goes first, so that its destruction still runs with the services installed.
    void TearDown() override {
        dialog.reset();
        setAppServices(nullptr);
    }
    // One row per control, but the three radio rows share one offset: the group is a single field
    // holding the id of the checked button. In the text form these eight rows therefore give six
    // pieces. Callers keep the returned vector in a local, since the walk uses its data directly.
    std::vector<DlgFieldDesc> all() {
        return {row(1, 101, offsetof(Record, gain)),
                row(3, 102, offsetof(Record, count)),
                row(3, 301, offsetof(Record, choice)),
                row(3, 302, offsetof(Record, choice)),
                row(3, 303, offsetof(Record, choice)),
                row(6, 104, offsetof(Record, flag)),
                row(10, 105, offsetof(Record, name), sizeof(Record::name)),
                row(14, 106, offsetof(Record, colour), reinterpret_cast<intptr_t>(kColours)),
                kEnd};
    }

    DialogTestServices services;
    std::unique_ptr<FakeDlgHandle> dialog;
    TnWindow window = nullptr;
};

TEST_F(DialogFieldsTest, RecordToControlsAndBack) {
    Record r{2.5, 7, 0, 1, "abc", 2, 0};
    auto table = all();
    setDlgFields(window, table.data(), &r);
    EXPECT_EQ(dialog->itemText(101), "2.5");
    EXPECT_EQ(dialog->itemText(102), "7");
    // A group whose field holds 0 checks its first button and takes its id.
    EXPECT_EQ(r.choice, 301);
    EXPECT_EQ(dialog->buttonState(301), 1);
    EXPECT_EQ(dialog->buttonState(104), 1);
    EXPECT_EQ(dialog->itemText(105), "abc");
    EXPECT_EQ(dialog->comboCount(106), 3);
    EXPECT_EQ(dialog->comboSelection(106), 2);
    // The first row is a number, so its text ends up selected for typing over.
    EXPECT_EQ(dialog->selectedAllItem(), 101);

    // Number fields are evaluated as expressions, so this reads back as 7.0.
    dialog->type(101, "2*3.5");
    dialog->type(102, "12");
    dialog->click(303);
    // A click toggles: the flag was loaded as 1, so this clears it.
    dialog->click(104);
    dialog->type(105, "a long name"); // cut to the field's 8 bytes
    dialog->choose(106, 0);
    EXPECT_EQ(getDlgFields(window, table.data(), &r), 0);
    EXPECT_EQ(r.gain, 7.0);
    EXPECT_EQ(r.count, 12);
    EXPECT_EQ(r.choice, 303);
    EXPECT_EQ(r.flag, 0);
    // Seven characters and the terminator fill the eight bytes, so the cut falls after the space.
    EXPECT_STREQ(r.name, "a long ");
    EXPECT_EQ(r.colour, 0);
}

// In the third case the number row comes first and is filled in, yet nothing is selected: a walk
// stopped by an unknown kind does not get as far as the selection step.
TEST_F(DialogFieldsTest, FocusStepAndWalkEnd) {
    struct Case {
        const char *name;
        std::vector<DlgFieldDesc> table;
        int selected; // control whose text was selected, 0 none
    } cases[] = {
        {"check box first", {row(6, 104, offsetof(Record, flag)), row(1, 101, 0), kEnd}, 0},
        {"number first", {row(1, 101, 0), row(6, 104, offsetof(Record, flag)), kEnd}, 101},
        {"unknown second row", {row(1, 101, 0), row(2, 102, 8), row(1, 107, 0), kEnd}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case keeps text and selection from an earlier case out of the
        // checks.
        FakeDlgHandle d(fieldsTemplate(), nullptr);
        Record r{1.5, 0, 0, 1, "", 0, 0};
        setDlgFields(d.window(), c.table.data(), &r);
        EXPECT_EQ(d.selectedAllItem(), c.selected);
        EXPECT_EQ(d.itemText(101), "1.5");
        // Rows after an unknown kind are not reached.
        if (c.table.size() > 3) {
            // Row 107 is bound to the same gain as 101, so it would show "1.5" had the walk gone
            // on.
            EXPECT_EQ(d.itemText(107), "");
        }
    }
}

TEST_F(DialogFieldsTest, RadioGroupReading) {
    auto table = all();
    Record r{};
    // The record is never loaded into the dialog, so 302 stands in the field while no button is
    // checked.
    r.choice = 302;
    dialog->type(102, "1");
    // None checked: the field keeps its value, the text form names the
    // first button.
    EXPECT_EQ(getDlgFields(window, table.data(), &r), 0);
    EXPECT_EQ(r.choice, 302);
    char text[200];
    // The pieces in order are the empty gain, count 1, the first button's id, the clear check box,
    // the empty name and combo index 0.
    getDlgFieldsStr(window, table.data(), text, sizeof text);
    EXPECT_STREQ(text, ";1;301;0;;0");
    // Two checked (set by the program): the last one wins.
    dialog->checkButton(301, 1);
    dialog->checkButton(303, 1);
    getDlgFields(window, table.data(), &r);
    EXPECT_EQ(r.choice, 303);
}

TEST_F(DialogFieldsTest, NumberTextsRefusedThenTakenAsTyped) {
    std::vector<DlgFieldDesc> table = {row(1, 101, offsetof(Record, gain)),
                                       row(3, 102, offsetof(Record, count)), kEnd};
    // Starting values other than 0 let a kept value be told from one evaluated to 0.
    Record r{4, 9, 0, 0, "", 0, 0};
    // The steps are one sequence over the same record and dialog, not separate cases. A text is
    // accepted the second time only because the step before refused it, and boxes is the running
    // total of messages shown. Reordering or removing a step changes what later ones expect.
    struct Step {
        const char *gain, *count;
        int refused;
        double gainAfter;
        int countAfter;
        size_t boxes;
    } steps[] = {
        {"2*", "9", 1, 4, 9, 1},      // refused: shown, value kept
        {"2*", "9", 0, 4, 9, 1},      // same text again: taken as typed
        {"2*", "x", 1, 4, 9, 2},      // a count that is no number
        {"3", "x", 0, 3, 9, 2},       // both taken
        {"[1;2]", "5", 0, 0, 5, 2},   // a matrix literal gives 0
        {"", "5", 0, 0, 5, 2},        // empty evaluates to 0
        {"system(\"true\")", "5", 1, 0, 5, 3}, // no process functions in fields
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.gain) + " / " + s.count);
        // Both texts are typed anew in each step, so a repeated text is recognised by its content
        // and not by the control having been left alone.
        dialog->type(101, s.gain);
        dialog->type(102, s.count);
        EXPECT_EQ(getDlgFields(window, table.data(), &r), s.refused);
        EXPECT_EQ(r.gain, s.gainAfter);
        EXPECT_EQ(r.count, s.countAfter);
        // This stops the test on a wrong count, because the checks after the loop index the first
        // three boxes.
        ASSERT_EQ(services.boxes.size(), s.boxes);
    }
    EXPECT_NE(services.boxes[0].find("Gain: \"2*\" cannot be evaluated."), std::string::npos);
    EXPECT_EQ(services.boxes[1], "Count: \"x\" is not a whole number.");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(services.boxes[2].rfind("Gain: \"system(", 0), 0u) << services.boxes[2];
    // The control refused last has its text selected, ready for correction.
    EXPECT_EQ(dialog->selectedAllItem(), 101);
}

TEST_F(DialogFieldsTest, WarningsAloneDoNotRefuse) {
    std::vector<DlgFieldDesc> table = {row(1, 101, offsetof(Record, gain)), kEnd};
    Record r{};
    dialog->type(101, "1.0/4");
    EXPECT_EQ(getDlgFields(window, table.data(), &r), 0);
    // A quarter is exact in binary, so plain equality holds.
    EXPECT_EQ(r.gain, 0.25);
    EXPECT_FALSE(cintHasError());
}

TEST_F(DialogFieldsTest, TextForm) {
    auto table = all();
    Record r{};
    // The text form copies what was typed without evaluating it, so names with no value are fine
    // here.
    dialog->type(101, "a+b");
    dialog->type(102, "3");
    dialog->click(302);
    dialog->click(104);
    dialog->type(105, "nm");
    setDlgComboList(window, 106, kColours, 1);
    char text[200];
    getDlgFieldsStr(window, table.data(), text, sizeof text);
    EXPECT_STREQ(text, "a+b;3;302;1;nm;1");
    // The output size cuts the text; it stays terminated.
    char small[6];
    // "a+b;3" is five characters, which with the terminator exactly fills the six bytes.
    getDlgFieldsStr(window, table.data(), small, sizeof small);
    EXPECT_STREQ(small, "a+b;3");
    // A second row of unknown kind leaves the separator.
    std::vector<DlgFieldDesc> unknown = {row(1, 101, 0), row(4, 102, 0), kEnd};
    getDlgFieldsStr(window, unknown.data(), text, sizeof text);
    EXPECT_STREQ(text, "a+b;");
    (void)r;
}

// Semicolons inside brackets do not separate, so "a;[1;2];c" is three pieces and not four. No
// record is passed, so the repeated offsets in the text rows do no harm.
TEST_F(DialogFieldsTest, SettingFromTheTextForm) {
    struct Case {
        const char *name;
        std::vector<DlgFieldDesc> table;
        const char *text;
        std::vector<std::pair<int, std::string>> texts;
    } cases[] = {
        {"bracketed second piece",
         {row(10, 105, 0, 8), row(3, 102, 8), row(10, 107, 16, 8), kEnd},
         "a;[1;2];c",
         {{105, "a"}, {102, "[1;2]"}, {107, "c"}}},
        {"bracketed first piece",
         {row(10, 105, 0, 8), row(10, 107, 0, 8), kEnd},
         "[1 2;3 4];x",
         {{105, "[1 2;3 4]"}, {107, "x"}}},
        {"empty middle piece",
         {row(10, 105, 0, 8), row(10, 107, 0, 8), row(10, 108, 0, 8), kEnd},
         "a;;c",
         {{105, "a"}, {107, ""}, {108, "c"}}},
        {"fewer pieces than fields",
         {row(10, 105, 0, 8), row(10, 107, 0, 8), row(10, 108, 0, 8), kEnd},
         "a",
         {{105, "a"}, {107, "old"}, {108, "old"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDlgHandle d(fieldsTemplate(), nullptr);
        // The old text tells an empty piece, which clears its control, from a missing piece, which
        // leaves it alone.
        d.setItemText(107, "old");
        d.setItemText(108, "old");
        setDlgFieldsStr(d.window(), c.table.data(), c.text);
        for (auto &[id, text] : c.texts)
            EXPECT_EQ(d.itemText(id), text) << id;
    }
    // Check boxes: an empty piece checks, "0" clears; radio and combo take
    // the number.
    std::vector<DlgFieldDesc> table = {row(6, 104, 0),
                                       row(3, 301, 4), row(3, 302, 4), row(3, 303, 4),
                                       row(14, 106, 8, reinterpret_cast<intptr_t>(kColours)),
                                       kEnd};
    // Three pieces serve five rows, as the radio group takes one piece for all its buttons.
    setDlgFieldsStr(window, table.data(), ";0;2");
    EXPECT_EQ(dialog->buttonState(104), 1);
    EXPECT_EQ(dialog->buttonState(301), 1); // raised to the first id
    EXPECT_EQ(dialog->comboSelection(106), 2);
    setDlgFieldsStr(window, table.data(), "0;303;1");
    EXPECT_EQ(dialog->buttonState(104), 0);
    EXPECT_EQ(dialog->buttonState(301), 0);
    EXPECT_EQ(dialog->buttonState(303), 1);
    setDlgFieldsStr(window, table.data(), nullptr); // sets nothing
    EXPECT_EQ(dialog->buttonState(303), 1);
}

TEST_F(DialogFieldsTest, ControlHelpers) {
    setDlgItemDouble(window, 101, 0.1);
    EXPECT_EQ(dialog->itemText(101), "0.1");
    EXPECT_EQ(getDlgItemDouble(window, 101), 0.1);
    setDlgItemLong(window, 102, -12);
    EXPECT_EQ(getDlgItemLong(window, 102), -12);
    fillDlgComboNumbers(window, 106, 2, 4, 1);
    // The first call adds 2, 3 and 4, so the 7 becomes the fourth entry, index 3, and ends up
    // selected.
    fillDlgComboNumbers(window, 106, 7, 7, 3); // appends, no emptying
    EXPECT_EQ(dialog->comboCount(106), 4);
    EXPECT_EQ(getDlgComboIndex(window, 106), 3);
    EXPECT_EQ(dialog->comboItemText(106, 3), "7");
    // A missing control also gives 0, which a caller cannot tell from the first entry being
    // selected.
    EXPECT_EQ(getDlgComboIndex(window, 999), 0);
    setShapeCombo(window, 106, 2);
    // The numbers filled in above must be gone by now, otherwise entry 2 would still be "4".
    EXPECT_EQ(dialog->itemText(106), "Vector");
    EXPECT_EQ(getShapeCombo(window, 106), 2);
    // The pair is the given id and the one after it, here 101 and 102.
    enableDlgItemPair(window, 101, 0);
    EXPECT_FALSE(dialog->isItemEnabled(101));
    EXPECT_FALSE(dialog->isItemEnabled(102));
    EXPECT_TRUE(dialog->isItemEnabled(104));
    EXPECT_EQ(setDlgItemFocus(window, 999), nullptr);
    EXPECT_NE(setDlgItemFocus(window, 105), nullptr);
    EXPECT_EQ(dialog->focusItem(), 105);
    showDlgItem(window, 107, 0);
    EXPECT_FALSE(dialog->isItemVisible(107));
    // Calls on a window of no dialog do nothing.
    EXPECT_EQ(getDlgItemDouble(nullptr, 101), 0.0);
    endDlg(window, 5);
    EXPECT_TRUE(dialog->ended());
    EXPECT_EQ(dialog->result(), 5);
}

} // namespace
