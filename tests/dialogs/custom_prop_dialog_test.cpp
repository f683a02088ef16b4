// Custom Properties on the fake dialog, in table mode (a dialogTable
// block's row chooser) and in compound mode (the panel of dialogConstant
// blocks), its run-time layout, and Dialog Table Properties.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/custom_prop_dialog.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// Builds small diagrams in the global node list and runs the dialogs on them through scripted fake
// handles. make, constant, compound and table create the blocks, and table also writes the data
// file into a scratch folder. Each block stays in the global list even when a compound holds it,
// so the tear-down finds them all there. The scripts address controls by id, so the checks also
// pin down how ids are given out: fields count up from 1602 and their labels from 614.
class CustomPropDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        registerDialogTableDialogs();
        // This flag is global. Clearing it here means that a true value later comes from the
        // test's own dialog run.
        diagramModified = false;
        dir = fs::temp_directory_path() / ("tn-custom-prop-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // Each block is taken off the list before it is deleted, so the loop ends when the list is
        // empty, and a null entry is skipped. The list itself is freed after that.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        fs::remove_all(dir);
    }
    // Uses the catalogue's own input and output counts for the type. The rectangle is then set by
    // hand, 20 high from top, because the compound panel orders its constants by their top edge.
    Node *make(const char *type, int top = 0) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        Node *node = makeNode(info, 10, top, info->inputs, info->outputs);
        node->rect.top = top;
        node->rect.bottom = top + 20;
        return node;
    }
    // The modes used here are 0 for a number, 1 for a check box and 2 for a choice from items,
    // which are separated by newlines. For a choice, value is the position in the list: 1 in
    // "slow\nfast\nfaster" is "fast".
    Node *constant(const char *name, int top, int mode, double value, const char *items = nullptr) {
        Node *node = make("dialogConstant", top);
        setNodeName(node, name);
        auto *record = static_cast<DialogConstantRecord *>(node->typeRecord);
        record->mode = mode;
        record->value = value;
        // The record gets its own heap copy, since the caller passes a string literal.
        if (items) record->listItems = gstrdup(items);
        return node;
    }
    // Links each member both ways, through the member list and through parent and the flag. With
    // panel set, the compound shows its own panel, and an outer compound then doesn't collect the
    // constants inside it.
    Node *compound(std::vector<Node *> members, bool panel = true) {
        Node *c = make("compound");
        auto *record = static_cast<CompoundRecord *>(c->typeRecord);
        if (!record->members) record->members = static_cast<List *>(galloc(sizeof(List)));
        // Members stay in the global list too, as in a read diagram: the
        // tear-down frees every block from there.
        for (Node *member : members) {
            addListMember(record->members, member);
            member->parent = c;
            member->flags |= NF_IN_COMPOUND;
        }
        if (panel) record->flags |= COMPOUND_FD;
        return c;
    }
    // Writes text as the block's table file and records its path and the starting row. The file is
    // written in binary so that its line ends stay as given. Nothing is parsed here; the table is
    // read when the dialog runs.
    Node *table(const std::string &text, int row = 0) {
        fs::path file = dir / "gains.csv";
        std::ofstream(file, std::ios::binary) << text;
        Node *block = make("dialogTable");
        auto *record = static_cast<DialogTableRecord *>(block->typeRecord);
        std::snprintf(record->tableFile, sizeof record->tableFile, "%s", file.c_str());
        record->selectedRow = row;
        return block;
    }
    static DialogTableRecord *rec(Node *block) { return static_cast<DialogTableRecord *>(block->typeRecord); }
    DialogTestServices services;
    fs::path dir;
};

TEST_F(CustomPropDialogTest, TableModeChoosesARowAndShowsItsNumbers) {
    Node *block = table("Name,Gain,Offset\nlow,1,0\nhigh,10,0.5\n");
    // %r stands for the chosen row's name: with row 0 the title reads "Mode: low", and after row 1
    // is accepted the caption reads "Mode: high".
    setNodeName(block, "Mode: %r");
    std::vector<std::string> rows, gains;
    std::string title, labels;
    services.script = [&](FakeDlgHandle &d) {
        title = d.caption();
        for (int i = 0; i < d.comboCount(1601); ++i)
            rows.push_back(d.comboItemText(1601, i));
        labels = d.itemText(615) + "|" + d.itemText(616);
        // Taken before and after the choice, to show that picking a row refills the number fields
        // at once, without OK.
        gains.push_back(d.itemText(1603) + " " + d.itemText(1604));
        d.choose(1601, 1);
        gains.push_back(d.itemText(1603) + " " + d.itemText(1604));
        d.type(1603, "99"); // edits stay in the dialog
        d.click(IDOK);
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(title, "Mode: low Properties");
    EXPECT_EQ(rows, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(labels, "Gain:|Offset:");
    // Numbers are shown without a leading zero, so 0.5 in the file appears as ".5".
    EXPECT_EQ(gains, (std::vector<std::string>{"1 0", "10 .5"}));
    EXPECT_EQ(rec(block)->selectedRow, 1);
    EXPECT_STREQ(dialogTableRowName(rec(block)), "high");
    EXPECT_STREQ(dialogTableCaption(block), "Mode: high");
    ASSERT_NE(rec(block)->table, nullptr);
    // Elements lie row by row, three to a row with the name column counted: row 1, column 1 is
    // index 1 + 1 * 3 = 4, the Gain of "high".
    EXPECT_EQ(rec(block)->table->elements[1 + 1 * 3], 10); // the file's number, not the edit
    EXPECT_TRUE(diagramModified);

    // Cancel keeps the row.
    services.script = [](FakeDlgHandle &d) {
        d.choose(1601, 0);
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runDialogTable(block), IDCANCEL);
    EXPECT_EQ(rec(block)->selectedRow, 1);
}

// Tab-separated this time, and with no text column to name the rows. The header line is not
// offered as a row, so the chooser lists "1" and "3".
TEST_F(CustomPropDialogTest, NumbersOnlyTableNamesItsRowsByTheFirstColumn) {
    Node *block = table("A\tB\n1\t2\n3\t4\n");
    std::vector<std::string> rows;
    services.script = [&](FakeDlgHandle &d) {
        for (int i = 0; i < d.comboCount(1601); ++i)
            rows.push_back(d.comboItemText(1601, i));
        d.click(IDOK);
    };
    EXPECT_EQ(runDialogTable(block), IDOK);
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "3"}));
    EXPECT_STREQ(dialogTableRowName(rec(block)), "1");
}

// A block without a file gets the properties dialog in place of the row chooser. The second half
// gives it a path that doesn't exist, which leads to the same dialog after a message.
TEST_F(CustomPropDialogTest, WithoutAFileTheTablePropertiesNameOne) {
    Node *block = make("dialogTable");
    fs::path file = dir / "t.csv";
    std::ofstream(file) << "Name,Gain,Offset\nlow,1,0\nhigh,10,0.5\n";
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Dialog Table Properties");
        EXPECT_EQ(d.itemText(1650), "dialogTable");
        d.type(1649, file.string());
        d.type(1650, "Gains %r");
        d.click(IDOK);
    };
    EXPECT_EQ(runDialogTable(block), IDOK);
    // The last template opened is still the properties one, so accepting a file name doesn't go on
    // to the row chooser in the same run.
    EXPECT_EQ(services.templates.back(), "#1643");
    EXPECT_STREQ(rec(block)->tableFile, file.c_str());
    EXPECT_STREQ(block->name, "Gains %r");
    EXPECT_STREQ(dialogTableCaption(block), "Gains low");
    EXPECT_EQ(block->outputs.count, 3u);

    // A missing file says so, then the properties dialog follows; a name
    // too long for the record is refused there.
    std::snprintf(rec(block)->tableFile, sizeof rec(block)->tableFile, "%s", (dir / "gone.csv").c_str());
    // Cleared so that the count of two below covers this run alone: the missing file first, then
    // the refused name.
    services.boxes.clear();
    services.script = [&](FakeDlgHandle &d) {
        // 300 characters exceed the limit of 259 that the message gives. OK must leave the dialog
        // open, and after Cancel the record still holds the old path.
        d.type(1649, std::string(300, 'x'));
        d.click(IDOK);
        EXPECT_FALSE(d.ended());
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runDialogTable(block), IDCANCEL);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0], "Can't find dialog table file '" + (dir / "gone.csv").string() + "'");
    EXPECT_NE(services.boxes[1].find("at most 259"), std::string::npos);
    EXPECT_STREQ(rec(block)->tableFile, (dir / "gone.csv").c_str());
}

// The file has a header line but no rows, so there is nothing to choose. The run returns IDCANCEL
// and the script is never called.
TEST_F(CustomPropDialogTest, AnEmptyTableClosesAtOnce) {
    Node *block = table("Only,a,header\n");
    bool shown = false;
    services.script = [&](FakeDlgHandle &) { shown = true; };
    EXPECT_EQ(runDialogTable(block), IDCANCEL);
    EXPECT_FALSE(shown);
}

// The blocks are made and added out of order, with tops 40, 10, 70 and 100, so the expected order
// on, gain, mode, expr can come just from sorting by top. That order also decides the field ids,
// 1602 to 1605.
TEST_F(CustomPropDialogTest, CompoundPanelShowsItsConstantsTopToBottomAndStoresThem) {
    Node *gain = constant("Gain", 40, 0, 2.5);
    Node *on = constant("Enabled", 10, 1, 0);
    Node *mode = constant("Mode", 70, 2, 1, "slow\nfast\nfaster");
    Node *expr = constant("Limit", 100, 0, 0);
    expr->text = gstrdup("2*3");
    // Inside a nested compound with its own panel: not collected.
    Node *hidden = constant("Hidden", 5, 0, 1);
    Node *inner = compound({hidden});
    Node *outer = compound({gain, on, mode, expr, inner});
    // The title drops the ".bmp" ending and closes up the double space, giving "Pump station".
    setNodeName(outer, "Pump  station.bmp");

    std::vector<Node *> collected = collectDialogConstants(outer);
    EXPECT_EQ(collected, (std::vector<Node *>{on, gain, mode, expr}));

    std::string title;
    std::vector<std::string> shown;
    services.script = [&](FakeDlgHandle &d) {
        title = d.caption();
        // Id 1602 is the check box and shows the block's name as its text, the others show their
        // values. The last one shows its expression "2*3", not the stored value 0.
        shown = {d.itemText(1602), d.itemText(1603),
                 d.comboItemText(1604, d.comboSelection(1604)), d.itemText(1605)};
        EXPECT_EQ(d.buttonState(1602), BST_UNCHECKED);
        // 1601 is the row chooser of table mode, which has no use in a compound's panel.
        EXPECT_FALSE(d.isItemVisible(1601));
        d.click(1602);
        d.type(1603, "oops");
        d.click(IDOK); // refused: no number
        EXPECT_FALSE(d.ended());
        d.type(1603, "7.25");
        d.choose(1604, 2);
        d.type(1605, "4+1");
        d.click(IDOK);
    };
    EXPECT_EQ(runCustomPropDlg(outer), IDOK);
    EXPECT_EQ(title, "Pump station Properties");
    EXPECT_EQ(shown, (std::vector<std::string>{"Enabled", "2.5", "fast", "2*3"}));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].find("\"oops\" is not a number"), std::string::npos);
    auto value = [](Node *n) { return static_cast<DialogConstantRecord *>(n->typeRecord)->value; };
    EXPECT_EQ(value(on), 1);
    EXPECT_EQ(value(gain), 7.25);
    EXPECT_EQ(value(mode), 2);
    // The typed "4+1" is both kept as text and evaluated, so value becomes 5.
    EXPECT_EQ(value(expr), 5);
    EXPECT_STREQ(expr->text, "4+1");
    EXPECT_EQ(static_cast<DialogConstantRecord *>(expr->typeRecord)->mode, 3); // text made it an expression
    EXPECT_EQ(value(hidden), 1);
}

TEST_F(CustomPropDialogTest, LayoutGrowsForLabelsAndListsAndTakesTwoColumnsWhenTall) {
    // Four number fields with short labels fit one column.
    CustomLayout four = layoutCustomControls({0, 0, 0, 0}, {20, 20, 20, 20}, {0, 0, 0, 0}, 40, 10);
    EXPECT_EQ(four.columns, 1);
    // Fields in a column stand 13 units apart, the same step that puts the sixth field of the
    // twelve 5 * 13 = 65 below the first.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(four.boxes[size_t(i)].fieldY, four.boxes[0].fieldY + 13 * i);
    EXPECT_GT(four.okY, four.boxes[3].fieldY + 12);

    // Twelve: taller than wide, so two columns; the sixth control starts the second.
    std::vector<int> kinds(12, 0), widths(12, 20), none(12, 0);
    CustomLayout twelve = layoutCustomControls(kinds, widths, none, 40, 10);
    // Controls fill the first column before the second: indexes 0 to 5 stay on the left, and index
    // 6 starts again at the top, 128 further right. Two columns of 128 make the width of 256.
    EXPECT_EQ(twelve.columns, 2);
    EXPECT_EQ(twelve.width, 256);
    EXPECT_EQ(twelve.boxes[6].fieldY, twelve.boxes[0].fieldY);
    EXPECT_EQ(twelve.boxes[6].labelX, twelve.boxes[0].labelX + 128);
    EXPECT_EQ(twelve.boxes[5].fieldY, twelve.boxes[0].fieldY + 5 * 13);
    EXPECT_EQ(twelve.cancelX - twelve.okX, twelve.width / 2);

    // A long label moves the fields right; a wide list widens them.
    CustomLayout wide = layoutCustomControls({0, 2}, {80, 20}, {0, 100}, 40, 10);
    // The label of 80 pushes the fields 24 to the right, from 60 to 84. The second control shares
    // that column and so moves too, though its own label is short.
    EXPECT_EQ(wide.boxes[0].fieldX, 60 + 24);
    EXPECT_EQ(wide.boxes[1].fieldW, 100 + 10 + 8);
    // One column's 128 grows by the 24 for the label and by 57 for the list, which makes 209.
    EXPECT_EQ(wide.width, 128 + 24 + 57);
    // A long title widens the dialog.
    EXPECT_EQ(layoutCustomControls({0}, {10}, {0}, 300, 10).width, 310);
}

// Tops fall from 100 for c0 to 45 for c11, so the panel must show the members in the reverse of
// the order they were added.
TEST_F(CustomPropDialogTest, ManyConstantsShowInTwoColumnsInOrder) {
    std::vector<Node *> members;
    for (int i = 0; i < 12; ++i)
        members.push_back(constant(("c" + std::to_string(i)).c_str(), 100 - i * 5, 0, i));
    Node *panel = compound(members);
    std::vector<std::string> labels;
    services.script = [&](FakeDlgHandle &d) {
        for (int i = 0; i < 12; ++i)
            labels.push_back(d.itemText(614 + i));
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runCustomPropDlg(panel), IDCANCEL);
    EXPECT_EQ(labels.front(), "c11:"); // the topmost first
    EXPECT_EQ(labels.back(), "c0:");
    // The laid-out template can still be looked up after the dialog has closed, so the positions
    // are read from it and not from the fake handle.
    const DlgTemplate *t = findDialogTemplate("#1564");
    ASSERT_NE(t, nullptr);
    // If neither control were found, both would stay -1 and their difference of 0 would fail the
    // check below.
    int firstX = -1, seventhX = -1;
    for (const DlgControl &c : t->controls) {
        if (c.id == 1602) firstX = c.x;
        if (c.id == 1608) seventhX = c.x;
    }
    // 1608 is the seventh field, 1602 + 6, and so the first of the right column, half the dialog's
    // width from the left one.
    EXPECT_EQ(seventhX - firstX, t->cx / 2);
}

} // namespace
