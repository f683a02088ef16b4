/*
 * Feeds diagram files and short record texts to the diagram reader and checks the blocks, settings
 * and messages that result. The fixture's read() opens a text in global memory as the current file
 * and calls readDiagram, while load() passes a corpus file to loadDiagramFile. Both fill global
 * state such as the simulation settings, the block list, connector classes and aliases, so the
 * fixture resets it before a test and cleans up after it. A test that needs a fresh diagram
 * halfway calls endDiagram and then startDiagram. Messages are collected in app.boxes, and
 * app.answer is the reply that decides whether a questioned read goes on.
 */
#include "test_support.h"

#include "tarnis32/model/solver_settings.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include "platform/core/global_memory.h"
#include "platform/core/ini_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The blocks the application would show: the menu item checked by the
// display-mode record, the canvas font height.
class ReaderRecorder : public RecordingAppServices {
  public:
    std::vector<int> checkedItems;
    void checkMenuItem(int id, bool checked) override {
        // Calls that uncheck an item are left out, so the list holds the ids that were turned on,
        // in call order.
        if (checked) checkedItems.push_back(id);
    }
};

// An empty diagram with a root compound, read into from text or corpus
// files; every block is deleted after the test.
class DiagramReaderTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        setAppServices(&app);
        // The profile lies in this test's temporary directory, and tests write their settings
        // before the read that depends on them.
        setIniPath((temp.dir / "tarnis.ini").string());
        initCatalogue();
        setCanvasCharMetrics(8, 16);
        // The pixel positions expected below come from this cell size: a grid position of 10x4 is
        // 10 * 8 = 80 across and 4 * 16 = 64 down.
        setGridCellSize(8, 16);
        // Saved before anything is read, so that TearDown can put back the values the process had.
        savedSettings = simSettings;
        savedDefaults = modelDefaults();
        diagramReaderHooks() = DiagramReaderHooks{};
        resetMissingFileWarnings();
        // An accepted newer version is remembered across reads; a yes given in one test would
        // otherwise silence the question in the next.
        forgetNewerVersionAccepted();
        startDiagram();
    }
    void TearDown() override {
        // The blocks are deleted first, while the hooks, the base fixture and the application
        // services are still in place.
        endDiagram();
        diagramReaderHooks() = DiagramReaderHooks{};
        DiagramTest::TearDown();
        // A read may have replaced the comment with a newly allocated one. It is freed only if it
        // is not the saved pointer, because the next line puts that pointer back into use.
        if (simSettings.comment != savedSettings.comment) gfreeIfSet(simSettings.comment);
        simSettings = savedSettings;
        modelDefaults() = savedDefaults;
        setIniPath("");
        setTokenFileName(nullptr);
        setAppServices(nullptr);
    }

    // Clears what an earlier read may have left in global state, then makes a new root. It deletes
    // no blocks: with a diagram still open, call endDiagram first, or the old root pointer is
    // overwritten while its blocks stay in the global list.
    void startDiagram() {
        resetConnectorClasses();
        newLocalAliasMap();
        resetDiagramFileSettings();
        diagramProtection() = DiagramProtection{};
        setGridPositions(false);
        setRootCompound(nullptr);
        root = makeRootCompound();
    }
    void endDiagram() {
        // Empties the root's member list first, so the root no longer refers to blocks that are
        // about to be deleted.
        if (List *members = compoundMembers(root)) members->count = 0;
        setCurrentGroup(nullptr);
        setCurrentCompound(nullptr);
        List *nodes = getGlobalNodes();
        // Takes entries off the end until the list is empty. An entry can be null, since a file
        // may leave ids unused, and is then just dropped.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        // The root goes after all the listed blocks, and the global root pointer is cleared once
        // it is gone.
        deleteNode(root, 0);
        root = nullptr;
        setRootCompound(nullptr);
        resetConnectorClasses();
    }

    // Reads text as the current file (a memory string); the reader's answer.
    int read(const std::string &text, int mode = READ_NEW_DIAGRAM, Node *embed = nullptr) {
        // The extra byte is for the NUL that ends a memory string.
        GlobalHandle memory = globalAlloc(text.size() + 1);
        std::memcpy(globalLock(memory), text.data(), text.size());
        globalUnlock(memory);
        // A result of -1 means that the text could not be opened, which keeps it apart from the
        // reader's own 0 (abandoned) and 1 (read).
        int result = stringOpen(memory) ? readDiagram(mode, &hasEmbedded, embed) : -1;
        // The file slot is closed before the memory it was opened on is freed.
        stringClose();
        globalFree(memory);
        return result;
    }
    // Loads a corpus file as a new diagram.
    int load(const char *name, int mode = READ_NEW_DIAGRAM) {
        // Kept in a member because the reader's messages begin with the file's path, and tests
        // build the expected texts from it.
        path = (fs::path(TN_TEST_DATA) / "diagrams" / name).string();
        return loadDiagramFile(path.c_str(), mode, nullptr, nullptr);
    }

    // Ids are those of the file only when it was read into an empty diagram; blocks of an added
    // file are numbered after the ones already there.
    Node *block(int id) { return getNodeFromID(id); }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto &box : app.boxes)
            texts.push_back(box.text);
        return texts;
    }
    // Finds part of a message, for tests that do not depend on the path and line number in front;
    // boxTexts serves exact comparison.
    bool hasBox(const std::string &text) const {
        for (const auto &box : app.boxes)
            if (box.text.find(text) != std::string::npos) return true;
        return false;
    }

    TempDirTest temp;
    ReaderRecorder app;
    Node *root = nullptr;
    int hasEmbedded = 0;
    std::string path;
    SimSettings savedSettings{};
    ModelDefaults savedDefaults{};
};

Wart *in(Node *node, int n) {
    return getInputWart(node, n);
}
Wart *out(Node *node, int n) {
    return getOutputWart(node, n);
}
// A block's params array holds two runs: the first getNodeParamCount values, then the saved ones.
// With a count of 1, saved(node, 0) is params[1].
double saved(Node *node, int i) {
    return node->params[getNodeParamCount(node) + i];
}

// ---- Corpus files: every record of the format --------------------------------------

TEST_F(DiagramReaderTest, SettingsRecords) {
    ASSERT_EQ(load("read_settings.tnx"), 1);
    // The text after << is evaluated only when the expectation fails, so boxes[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    const SimSettings &s = simSettings;
    EXPECT_EQ(s.autoRestart, 1);
    EXPECT_EQ(s.retainState, 1);
    EXPECT_EQ(s.checkpointInterval, 2.5);
    EXPECT_TRUE(s.realTimeFlags & RTF_CHECKPOINT);
    // The text holds quotes and a backslash, so this also checks that the escapes of a quoted
    // field are undone.
    EXPECT_STREQ(s.title, "Plant \"one\" at C:\\work");
    EXPECT_STREQ(s.author, "A. Author");
    EXPECT_STREQ(s.startupFile, "start.tnl");
    EXPECT_TRUE(s.viewOptions & VIEW_READ_ONLY);
    EXPECT_TRUE(s.viewOptions & VIEW_DISPLAY_MODE);
    EXPECT_EQ(app.checkedItems, std::vector<int>{107});
    EXPECT_FLOAT_EQ(getReadFileVersion(), 7.0f);
    EXPECT_EQ(s.startTime, 0.5);
    EXPECT_EQ(s.currentTime, 0.75);
    EXPECT_EQ(s.checkpointed, 1);
    EXPECT_EQ(s.endTime, 12.5);
    EXPECT_EQ(s.timeStep, 0.02);
    // The step in use follows the step of the file as soon as it is read, without a run being
    // started.
    EXPECT_EQ(s.stepInUse, 0.02);
    EXPECT_EQ(s.integrationMethod, METHOD_ADAMS_MOULTON);
    EXPECT_EQ(s.nonlinearSolver, 1);
    EXPECT_EQ(s.maxAdaptiveStep, 0.5);
    EXPECT_EQ(s.minStepSize, 1e-7);
    EXPECT_EQ(s.maxIterationCount, 5); // 0 in a file means 5
    EXPECT_EQ(s.maxTruncationError, 0.001);
    EXPECT_EQ(s.realTimeMode, 1);
    EXPECT_EQ(s.realTimeScale, 2.0);
    EXPECT_EQ(s.diagramOptions, 3);
    EXPECT_EQ(s.randomSeed, 42.0);

    const LOGFONT &font = modelDefaults().font;
    // By that rule a height of 14 would give 2 - 14 = -12. The canvas has to be given the same
    // converted value.
    EXPECT_EQ(font.lfHeight, -12); // a height above 0 is kept as 2 - height
    EXPECT_EQ(app.getCanvasFontHeight(), -12);
    EXPECT_STREQ(font.lfFaceName, "Courier");
    EXPECT_EQ(font.lfPitchAndFamily, 49);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfClipPrecision, 2);
    EXPECT_EQ(font.lfItalic, 1);
    EXPECT_EQ(font.lfQuality, 3);
    EXPECT_EQ(font.lfOutPrecision, 4);

    const DiagramFileSettings &f = diagramFileSettings();
    const OptimizerSettings &o = optimizerSettings();
    EXPECT_EQ(o.errorTolerance, 0.01);
    EXPECT_EQ(o.maxIterations, 50);
    EXPECT_EQ(o.method, 2);
    EXPECT_EQ(o.optimizationOn, 1);
    const ImplicitSolverSettings &c = implicitSolverSettings();
    EXPECT_EQ(c.mode, 2);
    EXPECT_EQ(c.maxIterations, 25);
    EXPECT_EQ(c.errorTolerance, 0.5);
    EXPECT_EQ(c.perturbation, 0.125);
    EXPECT_EQ(f.printOptionL, 1);
    EXPECT_EQ(f.printOptionP, 2);
    EXPECT_EQ(f.printOptionT, 3);
    EXPECT_EQ(f.printOptionF, 4);
    EXPECT_TRUE(f.hasPrintMargins);
    EXPECT_EQ(f.printMargins[3], 1.25);
    ASSERT_TRUE(f.hasCodeGen);
    EXPECT_EQ(f.codeGen.heapSize, 4096);
    EXPECT_EQ(f.codeGen.stackSize, 2048);
    EXPECT_STREQ(f.codeGen.periodicFunctionName, "cgStep");
    EXPECT_EQ(f.codeGen.optionBits, 5);
    EXPECT_STREQ(f.codeGen.targetName, "Host");

    int width, height;
    getSavedScreenSize(&width, &height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // The scroll state of the top level is kept in the root compound's own type record.
    const ScrollState &scroll = static_cast<CompoundRecord *>(root->typeRecord)->scroll;
    EXPECT_EQ(scroll.hMax, 500);
    EXPECT_EQ(scroll.hMin, 0); // the file's minimum is not used
    EXPECT_EQ(scroll.hPos, 10);
    EXPECT_EQ(scroll.vMax, 300);
    EXPECT_EQ(scroll.vMin, 20);
    EXPECT_EQ(scroll.vPos, 30);
    // The extent is one more than the largest scroll position: 500 + 1 = 501 and 300 + 1 = 301.
    getDiagramExtent(&width, &height);
    EXPECT_EQ(width, 501);
    EXPECT_EQ(height, 301);
    EXPECT_TRUE(root->flags3 & NF3_TAGGED);
    EXPECT_STREQ(getRealTimeInitText(), "b1=1,2,3");

    EXPECT_STREQ(getConnectorClassName(1), "power");
    EXPECT_EQ(getConnectorClassRecord(1)->colour, 255);
    EXPECT_EQ(getConnectorClassRecord(1)->flags, 1);
    EXPECT_STREQ(getConnectorClassName(2), "signal");
    // Class numbers on tabs index the same table as getConnectorClassName, so 2 is "signal" here.
    EXPECT_EQ(in(block(2), 1)->connClass, 2u);
    EXPECT_EQ(in(block(2), 1)->source, out(block(1), 1));

    std::string value;
    EXPECT_TRUE(lookupLocalAlias("data", value));
    EXPECT_EQ(value, "/tmp/plant data");
    // An alias defined with an empty value is still found; the return value, not the text, tells
    // whether the name exists.
    EXPECT_TRUE(lookupLocalAlias("lib", value));
    EXPECT_EQ(value, "");
}

// A huge saved screen must not overflow the scroll limits taken from it.
TEST_F(DiagramReaderTest, ScrollStateAfterAHugeSavedScreenIsHeldToRange) {
    // The width 2809999999 is above the largest signed 32-bit number, 2147483647, and the scroll
    // record asks for 40000. The limit ends at 32767, the largest signed 16-bit number, while the
    // position 5 is within range and kept.
    ASSERT_EQ(read("; Tarnis\nPD=2809999999x0\nPs=40000,0,5,0,0,0\ncEOF\n"), 1);
    const ScrollState &scroll = static_cast<CompoundRecord *>(root->typeRecord)->scroll;
    EXPECT_EQ(scroll.hMax, 32767);
    EXPECT_EQ(scroll.hPos, 5);
}

TEST_F(DiagramReaderTest, CommentMaySpanLinesAndIsReplacedByTheNextOne) {
    // A bare newline inside the quotes comes out as "\r\n", and the escaped quotes come out as
    // plain ones.
    ASSERT_EQ(read("; Tarnis\nPOc=\"first line\nsecond \\\"line\\\"\"\ncEOF\n"), 1);
    EXPECT_STREQ(simSettings.comment, "first line\r\nsecond \"line\"");
    ASSERT_EQ(read("; Tarnis\nPOc=\"other\"\ncEOF\n"), 1);
    EXPECT_STREQ(simSettings.comment, "other");
    // A file added to the diagram brings its title; an embedded diagram's
    // texts are not the diagram's.
    ASSERT_EQ(read("; Tarnis\nPOt=\"added\"\ncEOF\n", READ_ADD_FILE), 1);
    EXPECT_STREQ(simSettings.title, "added");
    Node *embed = makeNode(getNodeGenInfoFromName("embed"), 0, 0, -1, -1);
    // Only the last argument differs from the read before it: given a block to embed into, the
    // reader leaves the title and comment of the open diagram alone.
    ASSERT_EQ(read("; Tarnis\nPOt=\"inner\"\nPOc=\"x\"\ncEOF\n", READ_ADD_FILE, embed), 1);
    EXPECT_STREQ(simSettings.title, "added");
    EXPECT_STREQ(simSettings.comment, "other");
}

TEST_F(DiagramReaderTest, BlockRecords) {
    ASSERT_EQ(load("read_blocks.tnx"), 1);
    // Only the file name is expected in the message, as the directory in front of it depends on
    // where the corpus lies.
    std::string name = fs::path(path).filename().string();
    // The only message: the custom block whose type is missing.
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_NE(app.boxes[0].text.find(name + ": line 14: Custom block bar not available"),
              std::string::npos)
        << app.boxes[0].text;
    // The count includes block 7, whose custom type could not be found: the reader still makes a
    // block for it, so that the ids in later records keep their meaning.
    ASSERT_EQ(getCurrentNodeCount(), 13);

    Node *source = block(1);
    EXPECT_STREQ(getNodeTypeName(source), "const");
    EXPECT_EQ(saved(source, 0), 2.5);
    EXPECT_STREQ(source->name, "source");
    EXPECT_EQ(source->rect.left, 16);
    EXPECT_EQ(source->rect.top, 32);

    Node *gain = block(2);
    EXPECT_EQ(saved(gain, 0), -0.125);
    EXPECT_EQ(gain->rect.left, 80); // grid cells of 8 x 16
    EXPECT_EQ(gain->rect.top, 64);
    // With the sides swapped, inputs sit on the right and outputs on the left.
    EXPECT_TRUE(gain->flags & NF_SIDES_SWAPPED);
    EXPECT_EQ(wartSide(in(gain, 1)), SIDE_RIGHT);
    EXPECT_EQ(wartSide(out(gain, 1)), SIDE_LEFT);

    Node *delay = block(3);
    EXPECT_EQ(saved(delay, 0), 0.0);
    EXPECT_EQ(saved(delay, 1), 128.0);

    Node *plot = block(4);
    EXPECT_EQ(plot->inputs.count, 2u);
    EXPECT_EQ(plot->rect.right - plot->rect.left, 64);
    EXPECT_EQ(plot->rect.bottom - plot->rect.top, 144);
    // The enable tab has number 0 and is held apart from the inputs, which is why the input count
    // above stays at 2.
    ASSERT_NE(plot->enableWart, nullptr);
    EXPECT_EQ(plot->enableWart->number, 0);
    EXPECT_TRUE(plot->enableWart->flags & WF_ENABLE);

    Node *comment = block(5);
    EXPECT_STREQ(comment->text, "first > second");
    EXPECT_EQ(comment->rect.right - comment->rect.left, 160);
    EXPECT_EQ(comment->rect.bottom - comment->rect.top, 96);
    // The last position read was in pixels.
    EXPECT_FALSE(getGridPositions());

    Node *foo = block(6);
    EXPECT_EQ(foo->kind, KIND_COMPOUND);
    EXPECT_STREQ(foo->name, "foo");
    Node *bar = block(7);
    // A block of an unavailable custom type gets the kind 255 and no type record, so code that
    // uses typeRecord has to allow for null.
    EXPECT_EQ(bar->kind, 255);
    EXPECT_TRUE(bar->flags2 & NF2_MENU_DLL);
    EXPECT_EQ(bar->typeRecord, nullptr);

    Node *typed = block(8);
    EXPECT_EQ(saved(typed, 0), 1.5);
    EXPECT_TRUE(typed->flags2 & 0x20);
    EXPECT_TRUE(typed->flags3 & NF3_TAGGED);
    EXPECT_EQ(typed->dataType, T_SCALED_INT);
    // The details of a scaled integer, its radix point and word length, are kept on the output
    // signal, while the block itself holds only the data type.
    EXPECT_EQ(getOutputSignal(typed, 1)->v.si.radixPoint, 3);
    EXPECT_EQ(getOutputSignal(typed, 1)->v.si.wordLength, 8);

    Node *display = block(9);
    // Loading copies the saved value into the working parameter, so both are 3.5, and the block's
    // name is made from that value.
    EXPECT_EQ(display->params[0], 3.5);
    EXPECT_EQ(saved(display, 0), 3.5);
    ASSERT_NE(display->name, nullptr);
    EXPECT_NE(std::string(display->name).find("3.5"), std::string::npos);
    Node *slider = block(10);
    EXPECT_EQ(slider->params[0], 7.0);
    EXPECT_EQ(saved(slider, 1), 100.0);
    // The same copying for a block with three parameters.
    Node *light = block(11);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(light->params[i], saved(light, i));

    // A short text is stored in the eight bytes of one double parameter. The ninth character stays
    // zero, so the copy ends in a NUL even if all eight bytes are used.
    char text[9] = {};
    double value = saved(block(12), 0);
    std::memcpy(text, &value, 8);
    EXPECT_STREQ(text, "abc");

    Node *sum = block(13);
    EXPECT_EQ(sum->inputs.count, 3u);
    EXPECT_EQ(sum->dataType, T_MAT_DOUBLE);
}

TEST_F(DiagramReaderTest, TabAttributesConnectionsAndMembers) {
    ASSERT_EQ(load("read_wiring.tnx"), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    Node *source = block(1), *sum = block(2), *gain = block(3), *compound = block(4);
    Node *inner = block(5), *plot = block(6), *variable = block(7);

    EXPECT_EQ(in(sum, 2)->label, '-');
    // A side given in the file is marked as fixed on the tab, and the block as a whole is flagged
    // as having fixed sides.
    EXPECT_TRUE(in(sum, 2)->labelBits & WL_SIDE_FIXED);
    EXPECT_EQ(wartSide(in(sum, 2)), SIDE_BOTTOM);
    EXPECT_TRUE(sum->flags3 & NF3_SIDES_FIXED);
    EXPECT_STREQ(getConnectorClassName(int(in(sum, 2)->connClass)), "bus");
    EXPECT_EQ(in(sum, 1)->label, 'X');
    // An output's type is held twice, on the tab and on its signal, and the reader must set both
    // alike.
    EXPECT_EQ(out(sum, 1)->dataType, uint32_t(T_SCALED_INT));
    EXPECT_EQ(getOutputSignal(sum, 1)->type, T_SCALED_INT);
    EXPECT_EQ(getOutputSignal(sum, 1)->v.si.wordLength, 8);
    EXPECT_STREQ(out(sum, 1)->labelText, "sum \"out\"");
    EXPECT_TRUE(out(gain, 1)->flags & WF_MATRIX);
    EXPECT_EQ(out(gain, 1)->dataType, uint32_t(T_MAT_DOUBLE));

    EXPECT_EQ(in(sum, 1)->source, out(source, 1));
    EXPECT_EQ(in(sum, 2)->source, out(source, 1));
    EXPECT_EQ(out(source, 1)->fanOut.count, 3u); // and the plot's enable tab
    EXPECT_EQ(in(gain, 1)->source, out(sum, 1));
    // A wire crosses the border of a compound in two links. The gain feeds the compound's input
    // tab, which is the source of the inner block's input; on the way out, the inner output is the
    // source of the compound's output tab, which feeds the plot.
    EXPECT_EQ(in(compound, 1)->source, out(gain, 1));
    EXPECT_EQ(in(inner, 1)->source, in(compound, 1));
    EXPECT_EQ(out(compound, 1)->source, out(inner, 1));
    EXPECT_EQ(in(plot, 1)->source, out(compound, 1));
    ASSERT_NE(plot->enableWart, nullptr);
    EXPECT_EQ(plot->enableWart->source, out(source, 1));
    EXPECT_EQ(in(variable, 1)->source, out(gain, 1));
    // A variable block with a wired input is its own definition.
    EXPECT_EQ(getVariableDefinition(variable), variable);

    List *top = compoundMembers(root);
    ASSERT_NE(top, nullptr);
    // Seven blocks were read, but the inner one belongs to the compound only, so the top level
    // lists six.
    EXPECT_EQ(top->count, 6u);
    EXPECT_EQ(findListIndex(top, inner), -1);
    EXPECT_EQ(inner->parent, compound);
    EXPECT_TRUE(inner->flags & NF_IN_COMPOUND);
    ASSERT_NE(compoundMembers(compound), nullptr);
    EXPECT_EQ(compoundMembers(compound)->count, 1u);
    EXPECT_STREQ(compound->name, "inner");
}

TEST_F(DiagramReaderTest, RecordsOfEarlyVersions) {
    ASSERT_EQ(load("read_old_forms.tnx"), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    EXPECT_STREQ(simSettings.title, "Old title");
    EXPECT_EQ(modelDefaults().font.lfHeight, -10);
    EXPECT_EQ(implicitSolverSettings().mode, 1);
    EXPECT_EQ(implicitSolverSettings().maxIterations, 15);
    EXPECT_EQ(implicitSolverSettings().errorTolerance, 0.01);
    ASSERT_EQ(getCurrentNodeCount(), 3);
    Node *gain = block(1);
    EXPECT_STREQ(getNodeTypeName(gain), "gain");
    EXPECT_EQ(saved(gain, 0), 2.5);
    // In cells of 8 x 16 this is column 24 / 8 = 3 and row 32 / 16 = 2.
    EXPECT_EQ(gain->rect.left, 24);
    EXPECT_EQ(gain->rect.top, 32);
    EXPECT_TRUE(getGridPositions());
    EXPECT_EQ(in(gain, 1)->source, out(block(2), 1));
    // Version 2 files still call the label block wireLabel.
    EXPECT_STREQ(getNodeTypeName(block(3)), "label");
}

TEST_F(DiagramReaderTest, OldGridPositionsDoubleWithTheRemapSetting) {
    // Must be written before the load. With it, the position 24, 32 expected in the test above
    // becomes 48, 64.
    programProfile().writeString("Tarnis", "wantV2BlockRemap", "1");
    ASSERT_EQ(load("read_old_forms.tnx"), 1);
    EXPECT_EQ(block(1)->rect.left, 48);
    EXPECT_EQ(block(1)->rect.top, 64);
}

struct AddonState {
    double values[2];
};
// Kept outside the test so that the lambdas below, which capture nothing, can reach it.
AddonState addonState;

TEST_F(DiagramReaderTest, AddonStateRecordsFillTheNamedAddonsRecord) {
    addonState = AddonState{};
    DiagramReaderHooks &hooks = diagramReaderHooks();
    // Tells the reader where the state of a named add-on lies and how it is laid out; false means
    // that there is no add-on of that name.
    hooks.getAddonState = [](const char *name, void **record, const char **layout) {
        if (std::strcmp(name, "freqlab") != 0) return false;
        *record = &addonState;
        *layout = "F[2]";
        return true;
    };
    // The layout reader stands in for the one of the layout records.
    hooks.readAddonLayoutRecord = [] {
        // Leaves the header line of the record, then reads one number from each of the next two
        // lines. The cursor points at the record handed out by getAddonState, so the numbers land
        // in addonState.
        skipLine();
        auto *cursor = static_cast<double *>(getReadRecordCursor());
        for (int i = 0; i < 2; ++i) {
            parseFloat(cursor + i);
            skipLine();
        }
    };
    ASSERT_EQ(load("read_addon.tnx"), 1);
    EXPECT_EQ(addonState.values[0], 1.5);
    EXPECT_EQ(addonState.values[1], 2.5);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    EXPECT_EQ(getCurrentNodeCount(), 1);

    // Without a layout reader the record is skipped with a warning.
    endDiagram();
    // startDiagram does not touch the hooks: getAddonState stays set, and only the layout reader
    // is taken away below.
    startDiagram();
    hooks.readAddonLayoutRecord = nullptr;
    ASSERT_EQ(load("read_addon.tnx"), 1);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_NE(app.boxes[0].text.find("Bad add-on record encountered at line 5!"),
              std::string::npos);
}

// ---- Edge cases of the format -----------------------------------------------------------

TEST_F(DiagramReaderTest, SettingsOnlyFileWithoutEndRecordReadsToItsEnd) {
    // The last line has neither a newline nor an end record after it, yet its value is used, the
    // read counts as complete and no message is shown.
    EXPECT_EQ(read("; Tarnis\nPE=4\nPP=0.5"), 1);
    EXPECT_EQ(simSettings.endTime, 4.0);
    EXPECT_EQ(simSettings.timeStep, 0.5);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(DiagramReaderTest, BlockIdsAreOffsetByTheBlocksAlreadyThere) {
    for (int i = 0; i < 5; ++i)
        makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
    // Five blocks exist already, so the base is 5 and the file's block 3 becomes block 3 + 5 = 8.
    ASSERT_EQ(read("; Tarnis\nN.3=\"gain\"(2.5)*10x4\ncEOF\n", READ_ADD_FILE), 1);
    EXPECT_EQ(getReadBaseId(), 5);
    Node *gain = getNodeFromID(8);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->id, 8u);
    EXPECT_STREQ(getNodeTypeName(gain), "gain");
    EXPECT_EQ(gain->rect.left, 80);
    EXPECT_EQ(gain->rect.top, 64);
    EXPECT_EQ(saved(gain, 0), 2.5);
    // Ids 6 and 7 have no block, so the list has a gap that begins at 6, the number passed here.
    compactGlobalNodes(6);
}

TEST_F(DiagramReaderTest, ConnectionToTabZeroMakesTheEnableTab) {
    // Tab number 0 of an input stands for the enable tab. The reader makes it on demand, and it
    // does not count among the inputs.
    ASSERT_EQ(read("; Tarnis\nN.2=\"const\"(1)@0x0\nN.4=\"gain\"(1)@50x0\n"
                   "I.4.i1=2.o1\nI.4.i0=2.o1\ncEOF\n"),
              1);
    Node *source = getNodeFromID(2), *gain = getNodeFromID(4);
    ASSERT_TRUE(source && gain);
    EXPECT_EQ(in(gain, 1)->source, out(source, 1));
    ASSERT_NE(gain->enableWart, nullptr);
    EXPECT_EQ(gain->enableWart->source, out(source, 1));
    EXPECT_EQ(gain->inputs.count, 1u);
    // The text uses only ids 2 and 4, so the first gap is at 1.
    compactGlobalNodes(1);
}

TEST_F(DiagramReaderTest, TopLevelListOfAnAddedFileLeavesTheTopLevelAlone) {
    Node *existing = makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
    // Group 0 is the top level. In an added file its list must not replace the members already
    // there: the new block joins the existing one, which stays first.
    ASSERT_EQ(read("; Tarnis\nN.1=\"gain\"(1)@0x0\nG.0=1,\ncEOF\n", READ_ADD_FILE), 1);
    List *top = compoundMembers(root);
    ASSERT_EQ(top->count, 2u);
    EXPECT_EQ(top->items[0], existing);
}

TEST_F(DiagramReaderTest, AddingAFileKeepsTheDiagramsRunSettings) {
    // Chosen to differ from the file's 5, 6 and 0.5, so that a value taken over from the file
    // would show.
    simSettings.startTime = 1;
    simSettings.endTime = 2;
    simSettings.timeStep = 0.1;
    ASSERT_EQ(read("; Tarnis\nPS=5\nPE=6\nPP=0.5\nPV=7.000A4\nPc=3\nPxi=2\nPx=\"bus\",1,0\n"
                   "N.1=\"gain\"(1)@0x0\nf1.1.i=t1,\ncEOF\n",
                   READ_ADD_FILE),
              1);
    EXPECT_EQ(simSettings.startTime, 1.0);
    EXPECT_EQ(simSettings.endTime, 2.0);
    EXPECT_EQ(simSettings.timeStep, 0.1);
    // Unlike the run settings, the version and the connector classes of an added file are taken,
    // as its later records refer to them: t1 must come out as "bus".
    EXPECT_FLOAT_EQ(getReadFileVersion(), 7.0f);
    EXPECT_STREQ(getConnectorClassName(int(in(block(1), 1)->connClass)), "bus");
}

TEST_F(DiagramReaderTest, ClassesOfAnAddedFileMapOntoTheDiagramsClasses) {
    int power = addConnectorClass("power", 1, 0);
    // The file's classes are numbered in the order of their records: signal is 1 and power is 2.
    // So t2 has to give the diagram's existing power class, and t1 a newly added signal class.
    ASSERT_EQ(read("; Tarnis\nPxi=3\nPx=\"signal\",2,0\nPx=\"power\",3,0\n"
                   "N.1=\"gain\"(1)@0x0\nf1.1.i=t2,\nf1.1.o=t1,\ncEOF\n",
                   READ_ADD_FILE),
              1);
    EXPECT_EQ(in(block(1), 1)->connClass, uint32_t(power));
    EXPECT_STREQ(getConnectorClassName(int(out(block(1), 1)->connClass)), "signal");
}

TEST_F(DiagramReaderTest, ScrollStateWithoutScreenSizeTakesTheCanvasExtent) {
    // Stands in for the canvas; its size limits the scroll range when no screen size was saved.
    diagramReaderHooks().getCanvasExtent = [](int *width, int *height) {
        *width = 800;
        *height = 600;
    };
    // Zeros mean that no screen size is known, which sends the reader to the hook above.
    setSavedScreenSize(0, 0);
    ASSERT_EQ(read("; Tarnis\nPs=5000,40,10,3000,50,20\ncEOF\n"), 1);
    const ScrollState &scroll = static_cast<CompoundRecord *>(root->typeRecord)->scroll;
    // The largest position is the canvas size less one, 800 - 1 = 799 and 600 - 1 = 599, instead
    // of the file's 5000 and 3000. The minimums 40 and 50 give way to 0, and the positions 10 and
    // 20 are kept.
    EXPECT_EQ(scroll.hMax, 799);
    EXPECT_EQ(scroll.hMin, 0);
    EXPECT_EQ(scroll.vMax, 599);
    EXPECT_EQ(scroll.vMin, 0);
    EXPECT_EQ(scroll.hPos, 10);
    EXPECT_EQ(scroll.vPos, 20);
}

TEST_F(DiagramReaderTest, NewerFileVersionIsAskedAboutOnce) {
    const std::string text = "; Tarnis\nPV=9.000A4\nN.1=\"gain\"(1)@0x0\ncEOF\n";
    app.answer = IDYES;
    ASSERT_EQ(read(text), 1);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].text, "Diagram file version 9.00 is newer than this Tarnis.\nContinue?");
    EXPECT_EQ(app.boxes[0].type, unsigned(MB_YESNO | MB_ICONWARNING));
    // The same load reading a second file of that version does not ask.
    ASSERT_EQ(read(text, READ_ADD_FILE), 1);
    EXPECT_EQ(app.boxes.size(), 1u);

    // Without this the earlier yes would still hold, and the question would not be asked again.
    forgetNewerVersionAccepted();
    app.answer = IDNO;
    // Answering no makes the reader return 0, the same result as any abandoned read.
    EXPECT_EQ(read(text, READ_ADD_FILE), 0);
    EXPECT_EQ(app.boxes.size(), 2u);
}

TEST_F(DiagramReaderTest, TheSettingSuppressesTheNewerVersionQuestion) {
    const std::string text = "; Tarnis\nPV=9.000A4\nN.1=\"gain\"(1)@0x0\ncEOF\n";
    app.answer = IDNO; // would abandon the read if it were asked
    struct Case {
        const char *value;
        int result;
        size_t boxes;
    } cases[] = {{"0", 1, 0}, {"1", 0, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        app.boxes.clear();
        // Each case starts as if no version had been accepted, so that only the setting decides
        // whether the question comes up.
        forgetNewerVersionAccepted();
        programProfile().writeString("Tarnis", "askNewerVersion", c.value);
        EXPECT_EQ(read(text), c.result);
        EXPECT_EQ(app.boxes.size(), c.boxes);
    }
    programProfile().writeString("Tarnis", "askNewerVersion", nullptr);
}

TEST_F(DiagramReaderTest, VersionNumbers) {
    // The number ends at a second point or at a letter: "7.000A4" gives 7, "2.5.3A4" gives 2.5,
    // and "3" without a point gives 3.
    struct Case {
        const char *record;
        float version;
    } cases[] = {{"PV=7.000A4", 7.0f}, {"PV=1.001", 1.001f}, {"PV=2.5.3A4", 2.5f}, {"PV=3", 3.0f}};
    for (const Case &c : cases) {
        ASSERT_EQ(read(std::string("; Tarnis\n") + c.record + "\ncEOF\n"), 1) << c.record;
        EXPECT_FLOAT_EQ(getReadFileVersion(), c.version) << c.record;
    }
}

TEST_F(DiagramReaderTest, RealTimeTextNeedsVersionAndIsNotTheStub) {
    // Copied, because the function returns a pointer to the live buffer that the reads below may
    // change.
    std::string before = getRealTimeInitText();
    ASSERT_EQ(read("; Tarnis\nPV=1.000\nPr=\"b9=9\"\ncEOF\n"), 1);
    EXPECT_EQ(getRealTimeInitText(), before);
    ASSERT_EQ(read("; Tarnis\nPV=7.000\nPr=\"stub\"\ncEOF\n"), 1);
    EXPECT_EQ(getRealTimeInitText(), before);
    // The same record that was ignored at version 1.000 is used from a file of version 1.001.
    ASSERT_EQ(read("; Tarnis\nPV=1.001\nPr=\"b9=9\"\ncEOF\n"), 1);
    EXPECT_STREQ(getRealTimeInitText(), "b9=9");
    // Writes the old text back into the global buffer, so that the one set here does not reach
    // later tests.
    std::snprintf(getRealTimeInitText(), 64, "%s", before.c_str());
}

TEST_F(DiagramReaderTest, RecordsAppliedToOneBlock) {
    Node *gain = makeNode(getNodeGenInfoFromName("gain"), 0, 0, -1, -1);
    // In this mode the block comes from setReadNode, not from an argument, so it has to be set
    // before the read and cleared afterwards.
    setReadNode(gain);
    // No banner is needed; the sub-records go to the block given.
    ASSERT_EQ(read("n=\"renamed\"\n", READ_INTO_NODE), 1);
    EXPECT_STREQ(gain->name, "renamed");
    EXPECT_TRUE(app.boxes.empty());
    setReadNode(nullptr);
}

TEST_F(DiagramReaderTest, NulCharacterEndsTheRead) {
    std::string text = "; Tarnis\nN.1=\"gain\"(1)@0x0\n";
    // Appended as a single character, since a string literal would be taken as ended at the NUL.
    text += '\0';
    text += "N.2=\"gain\"(1)@0x0\n";
    // A file (not a memory string, which ends at a NUL anyway).
    fs::path file = temp.dir / "nul.tnx";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the load opens it. Binary mode keeps the bytes as they are.
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_EQ(getCurrentNodeCount(), 1);
}

// ---- Bad files -------------------------------------------------------------------------

struct BadFile {
    const char *name;
    int blocks;                        // blocks after the read
    std::vector<std::string> messages; // each message, after the file's path and ": "
};

TEST_F(DiagramReaderTest, BadFilesReadWithTheirMessages) {
    const BadFile cases[] = {
        {"bad_unknown_records.tnx",
         2,
         {"line 5: Unexpected character in Tarnis diagram file (X).",
          "Bad block record encountered at line 8!", "Bad wart flag encountered at line 11!"}},
        {"bad_ids.tnx",
         3,
         {"line 6: Bad block id 0", "line 7: Bad block id -3", "line 8: Bad block id 2000000000",
          "line 10: Block 3 attempts to overwrite block 2", "line 11: Bad block id 0",
          "line 12: Bad block id -5", "line 13: Bad block id 9",
          "line 14: Bad block id 2000000000"}},
        {"bad_members.tnx",
         5,
         {"line 11: Bad member id 9", "line 11: Compound 'Compound' tries to contains root",
          "line 11: Compound 'Compound' is child of itself",
          "line 12: Compound 'Compound' is child of itself", "line 13: Bad node for group(4)",
          "Line 14: Bad input char 'x' (120)!"}},
        {"bad_connections.tnx",
         3,
         {"line 7: 2.2(gain) is missing input tab 5", "line 8: 1.1(const) is missing output tab 7",
          "Line 9: Bad input char 'x' (120)!", "Line 12: Bad input char ' ' (32)!"}},
        {"bad_no_end.tnx", 2, {}},
        {"bad_truncated.tnx", 2, {"line 5: Unexpected End of File"}},
        {"bad_no_banner.tnx", 1, {"line 1: This does not appear to be a Tarnis file. Continue?"}},
    };
    // Each file still loads with the result 1: a bad record costs a message, not the diagram. The
    // messages must match in number, order and exact text, down to "line" against "Line".
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.name);
        endDiagram();
        startDiagram();
        app.boxes.clear();
        ASSERT_EQ(load(c.name), 1);
        EXPECT_EQ(getCurrentNodeCount(), c.blocks);
        std::vector<std::string> texts = boxTexts();
        // Checked first, so that the loop below does not run past the shorter list; on failure the
        // first message is shown, if there is one.
        ASSERT_EQ(texts.size(), c.messages.size()) << (texts.empty() ? "" : texts[0]);
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(texts[i], path + ": " + c.messages[i]);
    }
}

// Member records that would make a compound its own ancestor are refused in
// whatever order the nesting was read, and every other joining is kept.
TEST_F(DiagramReaderTest, MemberLoopsAreRefusedWhateverTheOrder) {
    struct Case {
        const char *name;
        std::vector<std::string> members; // G records after five compounds
        int loops;                        // "is child of itself" messages
        std::vector<int> parents;         // parent id of blocks 1..5 (0: the root)
    };
    // In the first case the records build the chain 1 > 2 > 3 > 4 > 5, and "5=1" then asks for
    // block 1 inside its own descendant. Only that joining is refused, which leaves the parents 0,
    // 1, 2, 3, 4. "Two chains joined" reaches the same nesting from separate pieces, so it must
    // bring no message.
    const Case cases[] = {
        {"outer first, closed at the top",
         {"1=2,", "2=3,", "3=4,", "4=5,", "5=1,"},
         1,
         {0, 1, 2, 3, 4}},
        {"inner first, closed at the top",
         {"4=5,", "3=4,", "2=3,", "1=2,", "5=1,"},
         1,
         {0, 1, 2, 3, 4}},
        {"closed in the middle", {"1=2,", "2=3,", "3=4,", "4=5,", "4=2,"}, 1, {0, 1, 2, 3, 4}},
        {"a compound in itself", {"1=2,", "3=3,"}, 1, {0, 1, 0, 0, 0}},
        {"two chains joined", {"1=2,", "4=5,", "3=4,", "2=3,"}, 0, {0, 1, 2, 3, 4}},
        {"a tree, then its root below a leaf", {"1=2,3,", "3=4,5,", "4=1,"}, 1, {0, 1, 1, 3, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        endDiagram();
        startDiagram();
        app.boxes.clear();
        std::string text = "; Tarnis\n";
        for (int i = 1; i <= 5; ++i)
            text += "N." + std::to_string(i) + "=\"Compound\"@0x0\n";
        // All five start at the top level, so a block that no later record moves keeps the root as
        // its parent.
        text += "G.0=1,2,3,4,5,\n";
        for (const std::string &record : c.members)
            text += "G." + record + "\n";
        ASSERT_EQ(read(text), 1);
        int loops = 0;
        for (const std::string &box : boxTexts())
            if (box.find("is child of itself") != std::string::npos) ++loops;
        EXPECT_EQ(loops, c.loops);
        for (int i = 1; i <= 5; ++i) {
            Node *parent = block(i)->parent;
            // The root is written as 0 in the table, and block ids start at 1 while the vector
            // starts at 0.
            EXPECT_EQ(parent == root ? 0 : int(parent->id), c.parents[size_t(i - 1)]) << i;
        }
    }
}

TEST_F(DiagramReaderTest, BadFilesLeaveAConsistentModel) {
    ASSERT_EQ(load("bad_members.tnx"), 1);
    Node *first = block(1), *second = block(2), *gain = block(3), *other = block(4), *c5 = block(5);
    List *top = compoundMembers(root);
    // Of the five blocks only two stay at the top: second is inside first, and gain and c5 are
    // inside second.
    ASSERT_EQ(top->count, 2u);
    EXPECT_EQ(top->items[0], first);
    EXPECT_EQ(top->items[1], other);
    EXPECT_EQ(second->parent, first);
    EXPECT_EQ(gain->parent, second);
    EXPECT_EQ(c5->parent, second);
    EXPECT_EQ(compoundMembers(second)->count, 2u);
    // The loop the file asked for was refused: the root is above everything.
    EXPECT_EQ(first->parent, root);
    EXPECT_TRUE(first->flags & NF_ERROR);

    endDiagram();
    startDiagram();
    ASSERT_EQ(load("bad_connections.tnx"), 1);
    // The second record for the same input replaced the first wire.
    EXPECT_EQ(in(block(2), 1)->source, out(block(3), 1));
    // Replacing a wire has to change both ends: the old source loses its entry in the fan-out
    // list, or it would go on naming an input that no longer points back to it.
    EXPECT_EQ(out(block(1), 1)->fanOut.count, 0u);
    EXPECT_EQ(out(block(3), 1)->fanOut.count, 1u);
}

TEST_F(DiagramReaderTest, HugeCountsAndCoordinatesAreRefusedOrBounded) {
    // The first position uses the limits of a signed 32-bit number, and the second block asks for
    // far more than a grid position can turn into pixels. Neither stops the read.
    ASSERT_EQ(read("; Tarnis\nPc=2000000000\nN.1=\"plot\"@2147483647x-2147483648#99999,0\n"
                   "N.2=\"gain\"(1)*999999999x999999999@0x0@999999999x5\ncEOF\n"),
              1);
    ASSERT_EQ(getCurrentNodeCount(), 2);
    EXPECT_EQ(block(1)->inputs.count, 8u); // the type's count
    EXPECT_TRUE(hasBox("Bad connector counts #99999,0 for plot"));
    // Coordinates are held within 1 << 24, or 16777216, in either direction, which leaves room for
    // further arithmetic in 32 bits.
    EXPECT_LE(block(1)->rect.left, 1 << 24);
    EXPECT_GE(block(1)->rect.top, -(1 << 24));
}

TEST_F(DiagramReaderTest, AbortAnsweredToAMessageAbandonsTheRead) {
    app.answer = IDABORT;
    // Block 1 is a gain and cannot hold members, so its group record brings a message. The abort
    // ends the read there with 0: block 1, read before, stays in the diagram, and block 2 is not
    // reached.
    EXPECT_EQ(read("; Tarnis\nN.1=\"gain\"(1)@0x0\nG.1=2,\nN.2=\"gain\"(1)@0x0\ncEOF\n"), 0);
    EXPECT_TRUE(hasBox("Bad node for group(1)"));
    EXPECT_EQ(getCurrentNodeCount(), 1);
}

TEST_F(DiagramReaderTest, GarbageNeverCrashesTheReader) {
    const char *inputs[] = {
        "",
        "\xff\xfe\x01\x02",
        ";\nN.",
        ";\nN.1=\"",
        ";\nN.1=\"gain\"(",
        ";\nN.1=\"gain\"(\"",
        ";\nN.1=\"gain\"<",
        ";\nN.1=\"gain\"@",
        ";\nN.1=\"gain\"@1x",
        ";\nN.1=\"gain\"@1x1#",
        ";\nN.1=\"gain\"@1x1<T",
        ";\nN.1=\"gain\"@1x1<T15@",
        ";\nN=",
        ";\nN=gain(",
        ";\nI.",
        ";\nI.1.i",
        ";\nG.",
        ";\nG.0=",
        ";\nf1.",
        ";\nPw=",
        ";\nPw=\"",
        ";\nPn=1,2,3,\"",
        ";\nPs=1,2",
        ";\nPV=",
        ";\nPV=9999999999999999999999.99999999999999999999999999999999999999999999999999999",
        ";\nN.1=\"Compound\"@0x0\nN.2=\"Compound\"@0x0\nG.1=2,\nG.2=1,\nG.1=1,\n",
        ";\nN.1=\"gain\"@0x0\nI.1.i1=1.i1\nI.1.o1=1.i1\nI.1.i1=1.o1\nI.1.i1=1.o1\n",
        ";\nN.1=\"embed\"@0x0\nEn=\"\nEs=\"\"x\n",
    };
    // Each message is answered with ignore, so the reader goes on as far as the input lets it
    // instead of stopping at the first complaint.
    app.answer = IDIGNORE;
    for (const char *text : inputs) {
        SCOPED_TRACE(text);
        endDiagram();
        startDiagram();
        // The result is not looked at, since either answer will do; the test passes if the reads,
        // and the clean-up of what they left behind, come to an end.
        read(text);
    }
}

// ---- Passwords -----------------------------------------------------------------------------

// A diagram text whose records after the password field are scrambled by
// the file slot, as the writer leaves them.
std::string scrambledText(const std::string &head, const std::string &rest) {
    GlobalHandle memory = globalAlloc(64);
    stringOpen(memory);
    putString(head.c_str());
    // Scrambling starts here, between the two parts: the head with the password field stays
    // readable, because the reader needs that field before it can undo the rest.
    fileEncrypt(1, 0);
    putString(rest.c_str());
    FileSlot *slot = getFileSlot(0);
    // The length comes from the slot's position rather than from a search for a NUL. The copy has
    // to be made before the slot is closed and its memory freed.
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    return text;
}

// Held outside the function because answerPassword is a plain function used as a hook and has no
// other way to get the answer.
std::string typedAnswer;
int answerPassword(const char *, char *answer, int size) {
    // Writes at most size characters, the NUL included, so a longer answer would be cut to fit the
    // caller's buffer.
    std::snprintf(answer, size_t(size), "%s", typedAnswer.c_str());
    return IDOK;
}

TEST_F(DiagramReaderTest, ProtectedDiagramOpensWithItsPasswordOnly) {
    std::string stored = hashDiagramPassword("open sesame");
    // The readable part ends one character after the closing quote, so the newline is the first
    // scrambled character.
    std::string text =
        scrambledText("; Tarnis\nPw=\"" + stored + "\"x", "\nPl=1\nN.1=\"gain\"(2)@0x0\ncEOF\n");
    // Nothing after the field can be read without undoing the scrambling.
    EXPECT_EQ(text.find("gain"), std::string::npos);
    diagramReaderHooks().askPassword = answerPassword;

    typedAnswer = "open sesame";
    ASSERT_EQ(read(text), 1);
    EXPECT_EQ(getCurrentNodeCount(), 1);
    // The diagram keeps the stored form found in the file, not the answer that was typed.
    EXPECT_STREQ(diagramProtection().password, stored.c_str());
    EXPECT_TRUE(diagramProtection().isProtected);
    EXPECT_TRUE(diagramProtection().unlocked);

    // The whole password counts, not its first ten characters.
    endDiagram();
    startDiagram();
    typedAnswer = "open sesameX";
    EXPECT_EQ(read(text), 0);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].text, "Incorrect password.");
    EXPECT_EQ(app.boxes[0].type, unsigned(MB_OK | MB_ICONINFORMATION));
    // The password field comes before the block records, so a wrong answer ends the read before
    // any block is made.
    EXPECT_EQ(getCurrentNodeCount(), 0);
}

TEST_F(DiagramReaderTest, CancelledOrBatchPasswordQuestionAbandonsTheRead) {
    std::string text = "; Tarnis\nPw=\"" + hashDiagramPassword("x") + "\"\nPl=1\ncEOF\n";
    EXPECT_EQ(read(text), 0); // the batch dialog is cancelled
    diagramReaderHooks().askPassword = [](const char *, char *, int) { return int(IDCANCEL); };
    EXPECT_EQ(read(text), 0);
    // Cancelling is silent, whereas a wrong answer shows "Incorrect password."
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(DiagramReaderTest, EmptyPasswordOfAScrambledFileIsTheDefaultPassword) {
    // The reader takes the default from this setting, so it must be in the profile before the
    // read.
    programProfile().writeString("Tarnis", "defaultPassword", "plant-room");
    std::string text = scrambledText("; Tarnis\nPw=\"\"x", "\nPl=1\nN.1=\"gain\"(2)@0x0\ncEOF\n");
    diagramReaderHooks().askPassword = answerPassword;
    typedAnswer = "plant-room";
    ASSERT_EQ(read(text), 1);
    EXPECT_EQ(getCurrentNodeCount(), 1);
    // The empty field is replaced by the stored form of the default password, so the diagram does
    // not end up without one.
    EXPECT_TRUE(checkDiagramPassword(diagramProtection().password, "plant-room"));
    // The default read from the profile is global and the fixture does not reset it, so it is put
    // back here.
    setDefaultDiagramPassword(nullptr);
}

TEST_F(DiagramReaderTest, PasswordUnderConstructionIsNoPassword) {
    // The word "creating" in the field counts as no password. No askPassword hook is set, so a
    // question would have been cancelled and the read would have returned 0.
    ASSERT_EQ(read("; Tarnis\nPw=\"creating\"\nN.1=\"gain\"(2)@0x0\ncEOF\n"), 1);
    EXPECT_STREQ(diagramProtection().password, "");
}

} // namespace

// Local aliases: the document defines them; an inserted diagram adds its
// own as inherited and keeps the first of a name, telling the user of a
// different one only with the preference on.
TEST_F(DiagramReaderTest, InsertedDiagramKeepsTheFirstAliasAndWarnsOfAConflict) {
    simSettings.preferenceBits = 0;
    ASSERT_EQ(read("; Tarnis\nPBi=1\nPB=\"lib=/data\"\ncEOF\n"), 1);
    std::string value;
    ASSERT_TRUE(lookupLocalAlias("lib", value));
    EXPECT_EQ(value, "/data");

    ASSERT_EQ(read("; Tarnis\nPBi=2\nPB=\"lib=/other\"\nPB=\"extra=/x\"\ncEOF\n", READ_ADD_FILE), 1);
    EXPECT_EQ(getLocalAliasMap()["lib"], "/data");
    // The asterisk in front marks the alias as inherited from the inserted diagram; code that
    // reads the map directly sees it as part of the value.
    EXPECT_EQ(getLocalAliasMap()["extra"], "*/x");
    EXPECT_FALSE(hasBox("Conflicting"));

    simSettings.preferenceBits = PREF_WARN_ALIAS_CONFLICT;
    ASSERT_EQ(read("; Tarnis\nPB=\"lib=/other\"\nPB=\"extra=/x\"\ncEOF\n", READ_ADD_FILE), 1);
    EXPECT_EQ(getLocalAliasMap()["lib"], "/data");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Conflicting local alias definitions: /data, /other"});
}
