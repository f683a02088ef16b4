// The rule editor's table without its window: loading a rule text, the
// cell cursor and its keys, the row commands, in-place editing and the
// known state names, and rule files imported and exported.
#include "blocksets/chartflow/chart_rules.h"
#include "blocksets/chartflow/rule_files.h"
#include "blocksets/chartflow/rule_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Row = RuleTable::Row;

// Builds a fresh table per call, with the cursor on row 0, so a test can load the same text twice
// without sharing any cursor, editor or name state.
RuleTable loaded(const std::string &text) {
    RuleTable t;
    t.load(text);
    return t;
}

TEST(RuleTable, LoadsEveryLineAndKnowsTheStatesOfTheFirstColumn) {
    // One text covers the line forms: both line endings, a blank line that yields no row, and
    // "A;C;x;y", which splits at its first two semicolons only and so keeps "x;y" as the
    // condition.
    RuleTable t = loaded("A;B;$1>0\r\nB;A;$1<0\nA;C;x;y\nlonely\n\nD;E\n");
    ASSERT_EQ(t.rows().size(), 5u);
    EXPECT_EQ(t.rows()[0], (Row{"A", "B", "$1>0"}));
    EXPECT_EQ(t.rows()[1], (Row{"B", "A", "$1<0"}));
    EXPECT_EQ(t.rows()[2], (Row{"A", "C", "x;y"}));
    // A line short of separators is kept as far as it goes, and what follows
    // it too.
    EXPECT_EQ(t.rows()[3], (Row{"lonely", "", ""}));
    EXPECT_EQ(t.rows()[4], (Row{"D", "E", ""}));
    // C and E stand only in the target column, so loading does not make them known. The repeated A
    // is listed once, and the order is that of first appearance.
    EXPECT_EQ(t.knownNames(), (std::vector<std::string>{"A", "B", "lonely", "D"}));
    // Writing gives every row both separators and a plain newline, so "lonely" comes back as
    // "lonely;;" and the carriage return is gone.
    EXPECT_EQ(t.text(), "A;B;$1>0\nB;A;$1<0\nA;C;x;y\nlonely;;\nD;E;\n");

    // A long text must come back unchanged, which rules out a fixed row limit below 1500.
    std::string many;
    for (int i = 0; i < 1500; ++i) many += "S" + std::to_string(i) + ";S0;1\n";
    EXPECT_EQ(loaded(many).rows().size(), 1500u);
    EXPECT_EQ(loaded(many).text(), many);
}

TEST(RuleTable, DownOnTheLastRowAppendsOneEmptyRow) {
    RuleTable t = loaded("A;B;$1>0\nB;A;$1<0\n");
    EXPECT_EQ(t.knownNames(), (std::vector<std::string>{"A", "B"}));
    t.down();
    EXPECT_EQ(t.row(), 1);
    // The cursor is on row 1, the last of two, so this call adds row 2 and moves onto it. The next
    // call finds that empty row already last and adds nothing.
    t.down();
    EXPECT_EQ(t.rows().size(), 3u);
    EXPECT_EQ(t.row(), 2);
    t.down();
    EXPECT_EQ(t.rows().size(), 3u);
    EXPECT_EQ(t.row(), 2);
    // OK with the empty row: a line of two semicolons.
    EXPECT_EQ(t.text(), "A;B;$1>0\nB;A;$1<0\n;;\n");
}

TEST(RuleTable, KeysMoveTheCursorWithinTheTable) {
    RuleTable t = loaded("A;B;1\nB;C;2\nC;D;3\nD;A;4\nE;A;5\n");
    // The steps form one walk: each starts where the one before ended, so the expected positions
    // depend on the order. Right stops at column 2, while tab goes on from (0,2) to (1,0) and
    // backtab returns to (0,2). Of five rows, paging down by 3 from row 0 reaches row 3 and then
    // stays there, short of the last row, 4.
    struct Step {
        const char *key;
        int row, column;
    } steps[] = {{"left", 0, 0},     {"right", 0, 1},  {"right", 0, 2},    {"right", 0, 2},
                 {"tab", 1, 0},      {"backtab", 0, 2}, {"backtab", 0, 1}, {"up", 0, 1},
                 {"pagedown", 3, 1}, {"pagedown", 3, 1}, {"pageup", 0, 1},  {"down", 1, 1}};
    for (const Step &s : steps) {
        std::string k = s.key;
        if (k == "left") t.left();
        if (k == "right") t.right();
        if (k == "tab") t.tab();
        if (k == "backtab") t.backTab();
        if (k == "up") t.up();
        if (k == "down") t.down();
        if (k == "pagedown") t.pageDown(3);
        if (k == "pageup") t.pageUp(3);
        EXPECT_EQ(std::make_pair(t.row(), t.column()), std::make_pair(s.row, s.column)) << k;
    }
    // A position outside the table is refused and the cursor stays put; the walk's last position,
    // (1,1), is still expected at the end.
    EXPECT_FALSE(t.moveTo(-1, 0));
    EXPECT_FALSE(t.moveTo(0, 3));
    // Tab and Shift+Tab wait while an editor is open.
    t.startEdit();
    t.tab();
    t.backTab();
    EXPECT_EQ(std::make_pair(t.row(), t.column()), std::make_pair(1, 1));
}

TEST(RuleTable, RowCommandsInsertDeleteAndMoveRows) {
    RuleTable t = loaded("A;B;1\nB;C;2\nC;D;3\nD;A;4\nE;A;5\n");
    t.moveTo(1, 2);
    // The new row is a copy of the current one, not an empty row, and the cursor goes to column 0
    // of row 1.
    t.insertRow();
    EXPECT_EQ(t.rows().size(), 6u);
    EXPECT_EQ(t.rows()[1], t.rows()[2]);
    EXPECT_EQ(std::make_pair(t.row(), t.column()), std::make_pair(1, 0));

    // Removes one of the two equal rows, which restores the starting text. The cursor stays on row
    // 1, whereas deleteRow below removes that row and leaves the cursor on row 2, now "D;A;4".
    t.deleteKey();
    EXPECT_EQ(t.text(), "A;B;1\nB;C;2\nC;D;3\nD;A;4\nE;A;5\n");
    EXPECT_EQ(t.row(), 1);
    t.deleteRow();
    EXPECT_EQ(t.text(), "A;B;1\nC;D;3\nD;A;4\nE;A;5\n");
    EXPECT_EQ(t.row(), 2);

    // Swaps row 2 with the row above it, and the cursor follows the moved row to row 1. On row 0
    // the same call has nothing to swap with and leaves the cursor there.
    t.rowUp();
    EXPECT_EQ(t.text(), "A;B;1\nD;A;4\nC;D;3\nE;A;5\n");
    EXPECT_EQ(t.row(), 1);
    t.moveTo(0, 0);
    t.rowUp();
    EXPECT_EQ(t.row(), 0);
    t.rowDown();
    EXPECT_EQ(t.text(), "D;A;4\nA;B;1\nC;D;3\nE;A;5\n");
    EXPECT_EQ(t.row(), 1);
    t.rowDown();
    EXPECT_EQ(t.text(), "D;A;4\nC;D;3\nA;B;1\nE;A;5\n");
    EXPECT_EQ(t.row(), 2);
    // Not into the last two rows.
    t.rowDown();
    EXPECT_EQ(t.row(), 2);
    EXPECT_EQ(t.text(), "D;A;4\nC;D;3\nA;B;1\nE;A;5\n");

    // Deleting the last rows leaves the cursor on a row that is there.
    RuleTable one = loaded("A;B;1\n");
    // A table keeps at least one row: deleting the only one leaves an empty row, written as ";;".
    one.deleteKey();
    EXPECT_EQ(one.rows().size(), 1u);
    EXPECT_EQ(one.text(), ";;\n");
}

TEST(RuleTable, GotoRuleStopsBeforeTheLastRow) {
    RuleTable t = loaded("A;B;1\nB;C;2\nC;D;3\nD;A;4\nE;A;5\n");
    // The result is the row actually reached. Five rows have indexes 0 to 4, so 99 is cut to 3 and
    // -4 is raised to 0; the cursor goes to column 0.
    EXPECT_EQ(t.gotoRule(99), 3);
    EXPECT_EQ(std::make_pair(t.row(), t.column()), std::make_pair(3, 0));
    EXPECT_EQ(t.gotoRule(-4), 0);
    EXPECT_EQ(t.row(), 0);
}

TEST(RuleTable, EditingACellCommitsOrCancelsAndLearnsNewStates) {
    RuleTable t = loaded("A;B;$1>0\nB;A;$1<0\n");
    t.moveTo(0, 1);
    // The column picks the editor: column 1 holds a state name and gets the combo, column 2 holds
    // a condition and gets the plain edit.
    EXPECT_EQ(t.startEdit(), RuleTable::Editor::StateCombo);
    t.commitEdit("C");
    EXPECT_EQ(t.rows()[0][1], "C");
    // A name committed in the target column is learnt at once, although loading takes names from
    // the first column only.
    EXPECT_EQ(t.knownNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(t.editor(), RuleTable::Editor::None);

    t.moveTo(1, 2);
    EXPECT_EQ(t.startEdit(), RuleTable::Editor::ConditionEdit);
    t.cancelEdit();
    EXPECT_EQ(t.rows()[1][2], "$1<0");

    // Enter opens the editor, and again commits and moves one cell right.
    t.enter("");
    EXPECT_EQ(t.editor(), RuleTable::Editor::ConditionEdit);
    t.enter("$1<=0");
    EXPECT_EQ(t.rows()[1][2], "$1<=0");
    // The move from (1,2) passes the end of the last row, so a third, empty row is appended and
    // the cursor lands on (2,0).
    EXPECT_EQ(std::make_pair(t.row(), t.column()), std::make_pair(2, 0));
    EXPECT_EQ(t.rows().size(), 3u);
    // A condition is no state name.
    EXPECT_EQ(t.knownNames().size(), 3u);
}

TEST(RuleFiles, AnImportedFileEditedIsExportedAsEditedAndOkKeepsTheRulelessState) {
    fs::path dir = fs::temp_directory_path() / ("tn_chartflow_files_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string text = "unchanged";
    // A failed read returns false and leaves the caller's text as it was.
    EXPECT_FALSE(readRuleFile((dir / "missing.stc").string(), &text));
    EXPECT_EQ(text, "unchanged");

    ASSERT_TRUE(readRuleFile(std::string(TN_TEST_DATA) + "/chartflow/two_states.stc", &text));
    EXPECT_EQ(text, "A;B;$1>0\nB;A;\nA;A;$2>1\n");
    RuleTable t;
    t.load(text);
    t.moveTo(0, 2);
    t.startEdit();
    t.commitEdit("$1>0.5");
    ASSERT_TRUE(writeRuleFile((dir / "out.stc").string(), t.text()));
    // Binary mode shows the bytes as written, with no newline translation on reading.
    std::ifstream in(dir / "out.stc", std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "A;B;$1>0.5\nB;A;\nA;A;$2>1\n");

    // OK: the rows compiled and normalised; B, without rules, stays defined.
    auto *record = static_cast<StateChartRecord *>(galloc(sizeof(StateChartRecord)));
    // Compiling has to come first, because the normalised text is made from the compiled record
    // together with the text. "B;A;" has no condition, so its target is dropped and it becomes
    // "B;;", placed after both rules of A.
    compileChartRules(record, t.text().c_str());
    EXPECT_EQ(normalisedRuleText(record, t.text().c_str()), "A;B;$1>0.5\nA;A;$2>1\nB;;\n");
    // The compiled rules are reached through the record, so they are released before the record
    // itself.
    freeChartRules(record);
    gfree(record);

    // A lone carriage return and a carriage return with newline each become one newline, so no
    // blank line appears between b and c.
    EXPECT_EQ(withNewlines("a\rb\r\nc\n"), "a\nb\nc\n");
    fs::remove_all(dir);
}

} // namespace
