// "Import Properties" and "Export Properties" on the fake dialog.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tn::ui;

namespace {

// Runs the property dialogs of the import, export and map blocks from scripts and checks what OK
// leaves in the node and its data record. Each test makes a block in a fresh global node list,
// sets services.script to play the user, calls openBlockDialog and then reads the record;
// reopening the same block shows whether the stored values return to the fields. The map tests add
// data files on disk, from which the dialog works out the size, the axis ranges and the mappings
// it offers. The list, the settings and the services are globals, so TearDown empties or restores
// them.
class DataFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        saved = simSettings;
        // The run from 0 to 10 is the base of the interval and point count sums in the export
        // test.
        simSettings.startTime = 0;
        simSettings.endTime = 10;
        simSettings.timeStep = 0.01;
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // Each removal shortens the list, which ends the loop; an empty entry is dropped without a
        // deletion.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        simSettings = saved;
    }
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        return makeNode(info, 0, 0, info->inputs, info->outputs);
    }
    static DataBlockRecord *record(Node *node) { return static_cast<DataBlockRecord *>(node->typeRecord); }

    DialogTestServices services;
    SimSettings saved;
};

// Over a span of 10, n points need an interval of 10 / (n - 1) and an interval t needs 10 / t + 1
// points: 5 points give 2.5, and 0.5 gives 21.
TEST_F(DataFileDialogTest, ExportIntervalAndPointCountRaiseEachOther) {
    Node *block = make("export");
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Export Properties");
        EXPECT_EQ(d.itemText(1589), "%D %M %d %h:%n:%s %y");
        EXPECT_EQ(d.itemText(811), "\\t");
        // Five points over 0 to 10 need an interval of at least 2.5.
        d.type(168, "5");
        EXPECT_EQ(d.itemText(165), "2.5");
        // An interval of 0.5 needs 21 points.
        d.type(165, "0.5");
        EXPECT_EQ(d.itemText(168), "21");
        // An interval of 1 needs just 11 points, fewer than the 21 already there, so the count
        // stays.
        d.type(165, "1");
        EXPECT_EQ(d.itemText(168), "21"); // never lowered
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(record(block)->pointCount, 21);
    EXPECT_DOUBLE_EQ(record(block)->interval, 1);
}

// The first typed character decides, apart from the two escapes and the empty text, which stands
// for a tab. Characters that can be part of a number, such as '-', '7', 'e' and '.', are refused.
TEST_F(DataFileDialogTest, ExportSeparatorTexts) {
    struct Case {
        const char *typed;
        bool accepted;
        uint8_t stored;
    } cases[] = {
        {"\\t", true, '\t'}, {"\\n", true, '\n'}, {"\\", true, '\\'}, {"", true, '\t'},
        {"x", true, 'x'},    {",  <comma>", true, ','}, {"-", false, 0}, {"7", false, 0},
        {"e", false, 0},     {".", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Node *block = make("export");
        // No case types a semicolon, so finding it afterwards proves that a refused text stored
        // nothing.
        record(block)->separator = ';';
        // The services outlive one pass of the loop; without this, the box count of a refused case
        // would include earlier messages.
        services.boxes.clear();
        services.script = [&](FakeDlgHandle &d) {
            d.type(811, c.typed);
            d.pressEnter();
            if (!c.accepted) {
                EXPECT_FALSE(d.ended());
                EXPECT_EQ(d.focusItem(), 811);
            }
        };
        // In a refused case the script ends with the dialog still open, and the call then gives 0.
        EXPECT_EQ(openBlockDialog(block, 1), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(record(block)->separator, c.stored);
            EXPECT_TRUE(services.boxes.empty());
        } else {
            EXPECT_EQ(record(block)->separator, ';');
            ASSERT_EQ(services.boxes.size(), 1u);
            EXPECT_EQ(services.boxes[0], std::string("Bad separator char: '") + c.typed[0] + "'");
        }
    }
}

TEST_F(DataFileDialogTest, ExportOptionsTriggerAndWavBitsStoreAndReopen) {
    Node *block = make("export");
    services.script = [](FakeDlgHandle &d) {
        d.type(160, "sound.wav");
        d.click(164); // external trigger
        // With an external trigger the fixed interval has no use, so its field is disabled. The
        // flush period in 181 waits for its own box, 180.
        EXPECT_FALSE(d.isItemEnabled(165));
        EXPECT_FALSE(d.isItemEnabled(181));
        d.click(180);
        EXPECT_TRUE(d.isItemEnabled(181));
        d.type(181, "3");
        d.click(159);
        d.click(1201);
        d.choose(1864, 1);
        d.type(812, "run of the pump");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    DataBlockRecord *r = record(block);
    EXPECT_STREQ(block->name, "sound.wav");
    // The external trigger gives the block an enable wart; going back to a fixed interval further
    // down takes it away again.
    EXPECT_NE(block->enableWart, nullptr);
    // DBA_APPEND is in the mask but not in the expected value, which checks that it stayed clear.
    EXPECT_EQ(r->optionsA & (DBA_TRIGGER | DBA_PERIODIC_FLUSH | DBA_NO_HEADER | DBA_APPEND),
              DBA_TRIGGER | DBA_PERIODIC_FLUSH | DBA_NO_HEADER);
    EXPECT_TRUE(r->optionsB & DBB_STAMPS);
    EXPECT_EQ(r->stampPosition, 1);
    EXPECT_DOUBLE_EQ(r->flushPeriod, 3);
    EXPECT_STREQ(r->comment, "run of the pump");
    EXPECT_EQ(r->precision, 8); // the first of the data bits chosen by default

    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(185), "&Data Bits:");
        // For a .wav name the list holds two sizes, row 0 for 8 bits and row 1 for 16. The file
        // name decides what the list offers, so the same list counts digits once the name ends in
        // .txt.
        ASSERT_EQ(d.comboCount(1015), 2);
        EXPECT_EQ(d.comboSelection(1015), 0);
        EXPECT_NE(d.buttonState(164), 0);
        EXPECT_EQ(d.itemText(812), "run of the pump");
        d.choose(1015, 1);
        d.click(163); // back to a fixed interval
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(r->precision, 16);
    EXPECT_EQ(block->enableWart, nullptr);
    EXPECT_FALSE(r->optionsA & DBA_TRIGGER);

    // A text file again: digits of precision 1 to 15.
    services.script = [](FakeDlgHandle &d) {
        d.type(160, "run.txt");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(185), "&Digits of Precision:");
        EXPECT_EQ(d.comboCount(1015), 15);
        // Rows count from 0 and digits from 1, so row 5 stores a precision of 6.
        d.choose(1015, 5);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(r->precision, 6);
}

TEST_F(DataFileDialogTest, ImportRowsColumnsOptionsAndMatrixDimension) {
    Node *block = make("import");
    DataBlockRecord *r = record(block);
    // Rows and columns are stored from 0 and shown from 1: a stored row 2 appears as "3", and a
    // typed column 4 is stored as 3.
    r->startRow = 2;
    r->startColumn = 1;
    // Mode 0 is shown as "Scalar", just like mode 1, which is what choosing Scalar stores later in
    // this test.
    r->outputMode = 0;
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Import Properties");
        EXPECT_EQ(d.itemText(170), "3");
        EXPECT_EQ(d.itemText(169), "2");
        EXPECT_EQ(d.itemText(1193), "Scalar");
        EXPECT_TRUE(d.isItemVisible(1200));
        // The box says interpolate while the flag says do not, so a checked box means a clear
        // DBB_NO_INTERPOLATION.
        EXPECT_NE(d.buttonState(1198), 0);
        d.type(170, "1");
        d.type(169, "4");
        d.click(1198); // no interpolation
        d.click(1200);
        d.click(164);
        d.type(167, "2");
        d.choose(1193, 2); // Matrix
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(r->startRow, 0);
    EXPECT_EQ(r->startColumn, 3);
    EXPECT_TRUE(r->optionsB & DBB_NO_INTERPOLATION);
    EXPECT_FALSE(r->optionsB & DBB_NO_EXTRAPOLATION);
    EXPECT_TRUE(r->optionsB & DBB_COMMA);
    EXPECT_TRUE(r->optionsA & DBA_TIME_COLUMN);
    // Unlike the start row and column, the time column is stored as typed, without subtracting 1.
    EXPECT_EQ(r->timeColumn, 2);
    // The list row plus 1 is stored, so Matrix in row 2 becomes mode 3 and Scalar in row 0 becomes
    // mode 1.
    EXPECT_EQ(r->outputMode, 3);
    EXPECT_EQ(block->dataType, T_MAT_DOUBLE);
    EXPECT_EQ(block->outputs.count, 1u);

    // Back to scalar: the matrix type goes.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1193), "Matrix");
        d.choose(1193, 0);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(r->outputMode, 1);
    EXPECT_EQ(block->dataType, T_DOUBLE);
}

TEST_F(DataFileDialogTest, RefusedNumberKeepsTheBlockAndCancelStoresNothing) {
    Node *block = make("import");
    DataBlockRecord *r = record(block);
    services.script = [](FakeDlgHandle &d) {
        // An unfinished expression is refused on Enter. The file name typed beside it must not
        // reach the block either.
        d.type(170, "3+");
        d.type(160, "elsewhere.txt");
        d.pressEnter();
        EXPECT_FALSE(d.ended());
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 0);
    EXPECT_EQ(r->startRow, 0);
    // The name may be null, so it is tested before strcmp reads it.
    EXPECT_FALSE(block->name && std::strcmp(block->name, "elsewhere.txt") == 0);
    // The one box comes from the refused Enter; leaving with Escape adds none.
    EXPECT_EQ(services.boxes.size(), 1u);
}

} // namespace

namespace {

// Adds data files to the fixture above, for blocks whose dialog reads the file they name.
class MapDialogTest : public DataFileDialogTest {
  protected:
    // Writes text to a temporary file named after the process and returns its path, which is
    // remembered for removal in TearDown.
    std::string writeFile(const char *name, const char *text) {
        std::string path = (std::filesystem::temp_directory_path() /
                            (std::string("tn_map_") + std::to_string(getpid()) + "_" + name))
                               .string();
        FILE *f = std::fopen(path.c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
        files.push_back(path);
        return path;
    }
    void TearDown() override {
        // The nodes go first, then the files they name.
        DataFileDialogTest::TearDown();
        for (const std::string &path : files) std::remove(path.c_str());
    }
    std::vector<std::string> files;
};

TEST_F(MapDialogTest, MappingFollowsTheLoadedDataAndSizesTheInputs) {
    Node *block = make("map");
    DataBlockRecord *r = record(block);
    // The name is set before the dialog opens, so the file's size and range are there to show from
    // the start.
    setNodeName(block, writeFile("three.txt", "0 1 2\n1 3 4\n2 5 6\n").c_str());
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Map Properties");
        EXPECT_NE(d.buttonState(1200), 0);
        EXPECT_TRUE(d.isItemEnabled(1201)); // three columns can be a table
        // Three rows of three numbers can be read as a table, but not as a cube.
        EXPECT_FALSE(d.isItemEnabled(1202));
        // In 1-D the first column is the input, here 0, 1, 2, hence the range [0:2].
        EXPECT_EQ(d.itemText(1203), "3x3 [0:2]");
        d.click(1199); // no extrapolation
        d.click(1201);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_TRUE(r->optionsA & DBA_TABLE);
    EXPECT_FALSE(r->optionsA & DBA_3D);
    EXPECT_TRUE(r->optionsB & DBB_NO_EXTRAPOLATION);
    EXPECT_FALSE(r->optionsB & DBB_NO_INTERPOLATION);
    EXPECT_EQ(block->inputs.count, 2u);

    // Reopened as a table; 1-D again takes the second input away.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_NE(d.buttonState(1201), 0);
        // As a table, the first row and first column become the axes and the corner 0 belongs to
        // neither: 1 2 across and 1 2 down, so both ranges start at 1.
        EXPECT_EQ(d.itemText(1203), "3x3\nX=[1:2]\nY=[1:2]");
        // The extrapolation box stays off, as the first run stored it.
        EXPECT_EQ(d.buttonState(1199), 0);
        d.click(1200);
        EXPECT_EQ(d.itemText(1203), "3x3 [0:2]");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_FALSE(r->optionsA & DBA_TABLE);
    EXPECT_EQ(block->inputs.count, 1u);
}

TEST_F(MapDialogTest, ThreeDimensionalTableAndMissingFile) {
    Node *block = make("map");
    DataBlockRecord *r = record(block);
    // After the #3d line come three axis lines, each with a count of 2 and the two ends, and then
    // 2 x 2 x 2 = 8 values. The three axes give the block three inputs.
    setNodeName(block, writeFile("cube.txt", "#3d\n2 0 1\n2 0 10\n2 0 100\n1 2\n3 4\n5 6\n7 8\n").c_str());
    services.script = [](FakeDlgHandle &d) {
        EXPECT_NE(d.buttonState(1202), 0);
        EXPECT_TRUE(d.isItemEnabled(1202));
        EXPECT_EQ(d.itemText(1203), "2x2x2\nX=[0:1]\nY=[0:10]\nZ=[0:100]");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_TRUE(r->optionsA & DBA_3D);
    EXPECT_EQ(block->inputs.count, 3u);

    // A file that is not there: nothing to show, only 1-D.
    setNodeName(block, "/nonexistent/tn_map_missing.txt");
    // The record still carries DBA_3D from the first run. With no data to back it, the dialog
    // falls back to 1-D, and OK clears the flag and leaves one input.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1203), "");
        EXPECT_FALSE(d.isItemEnabled(1201));
        EXPECT_FALSE(d.isItemEnabled(1202));
        EXPECT_NE(d.buttonState(1200), 0);
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(block->inputs.count, 1u);
    EXPECT_FALSE(r->optionsA & (DBA_TABLE | DBA_3D));
}

} // namespace
