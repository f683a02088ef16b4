/*
 * Loads small diagram files written by the tests and checks the block graph they produce, along
 * with the message boxes, hook calls and settings changed on the way. The fixture builds an empty
 * root compound, the loader fills it, and tests reach the blocks by their one-based ids, which
 * follow the order of creation. Loader hooks, simulation settings and warning counters are shared
 * by the whole process, so setup and teardown must reset them. Embedded files make up the largest
 * group: their wiring, cycles, missing or refused files and rereading. Later tests cover titles,
 * grid placement and the binding of variables after a load.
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
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include "platform/core/ini_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Log of the hook calls. It has namespace scope so that hook lambdas without captures can append
// to it.
std::vector<std::string> calls;

// Adds the wait cursor's last state and the progress messages to the boxes the base class records.
class LoaderRecorder : public RecordingAppServices {
  public:
    bool waiting = false;
    std::vector<std::string> progress;
    void setWaitCursor(bool wait) override { waiting = wait; }
    void startProgress(int, const char *message) override { progress.push_back(message); }
};

// Diagram files written into the test's own directory (the current one) and
// loaded into an empty diagram.
class DiagramLoaderTest : public DiagramTest {
  protected:
    // The base fixture runs first, because the recorder set here has to replace the one in use.
    // The settings are copied before a load can change them, and the diagram is started last, once
    // the catalogue and the metrics are in place.
    void SetUp() override {
        DiagramTest::SetUp();
        setAppServices(&app);
        setIniPath((temp.dir / "tarnis.ini").string());
        initCatalogue();
        setCanvasCharMetrics(8, 16);
        savedSettings = simSettings;
        diagramLoaderHooks() = DiagramLoaderHooks{};
        diagramReaderHooks() = DiagramReaderHooks{};
        // The missing-file count and the consent to newer versions outlive a load. Left over from
        // another test, they would suppress boxes that are counted here.
        resetMissingFileWarnings();
        forgetNewerVersionAccepted();
        calls.clear();
        startDiagram();
    }
    // The diagram goes first, while the services and the base fixture still exist. The services
    // pointer is cleared at the end, since app is a member and dies with the fixture.
    void TearDown() override {
        endDiagram();
        diagramLoaderHooks() = DiagramLoaderHooks{};
        modelHooks().loadEmbeddedDiagram = nullptr;
        clearFileRecordHooks();
        DiagramTest::TearDown();
        // savedSettings is a plain copy and shares the comment pointer. The text is freed only if
        // a load put another one in its place; otherwise the restored settings would point to
        // freed memory.
        if (simSettings.comment != savedSettings.comment) gfreeIfSet(simSettings.comment);
        simSettings = savedSettings;
        setIniPath("");
        setAppServices(nullptr);
    }

    void startDiagram() {
        resetConnectorClasses();
        newLocalAliasMap();
        setRootCompound(nullptr);
        root = makeRootCompound();
    }
    // Deletes the blocks and then the root, leaving the ground ready for startDiagram.
    void endDiagram() {
        // The root forgets its members without deleting them, because the loop below deletes the
        // same nodes through the global list.
        if (List *members = compoundMembers(root)) members->count = 0;
        // The current group and compound may be among the nodes about to go, so they must not stay
        // set.
        setCurrentGroup(nullptr);
        setCurrentCompound(nullptr);
        List *nodes = getGlobalNodes();
        // The count shrinks with each removal, which ends the loop; a null entry is dropped
        // without a delete.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        deleteNode(root, 0);
        root = nullptr;
        setRootCompound(nullptr);
        resetConnectorClasses();
    }

    // Binary mode keeps line ends as written, so a file is as long as its text. The check of the
    // recorded file size relies on that.
    void writeFile(const std::string &name, const std::string &text) {
        std::ofstream(temp.dir / name, std::ios::binary) << text;
    }
    int load(const std::string &name, int mode = READ_NEW_DIAGRAM) {
        return loadDiagramFile(name.c_str(), mode, nullptr, nullptr);
    }
    // Counts the boxes that contain the text, not how often it occurs in one of them.
    int countBoxes(const std::string &text) const {
        int n = 0;
        for (const auto &box : app.boxes)
            if (box.text.find(text) != std::string::npos) ++n;
        return n;
    }
    // Returns the embed block with the lowest id, or null if there is none.
    Node *embedBlock() {
        for (int id = 1; id <= getCurrentNodeCount(); ++id)
            if (Node *node = getNodeFromID(id); node && node->kind == KIND_EMBED) return node;
        return nullptr;
    }

    TempDirTest temp;
    LoaderRecorder app;
    Node *root = nullptr;
    SimSettings savedSettings{};
};

// Valid for embed blocks only, since the cast does not check the node's kind.
EmbedRecord *embedRecord(Node *node) {
    return static_cast<EmbedRecord *>(node->typeRecord);
}
Wart *in(Node *node, int n) {
    return getInputWart(node, n);
}
Wart *out(Node *node, int n) {
    return getOutputWart(node, n);
}

const char *const kBanner = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\n";

// A file holding one compound with an input, an output and a gain inside.
std::string subDiagram(const char *extraFlags = "") {
    return std::string(kBanner) + "N.1=\"Compound\"@10x10#1,1" + extraFlags +
           "\nN.2=\"gain\"(3)@20x20<M>\nG.1=2,\nI.2.i1=1.i1\nI.1.o1=2.o1\ncEOF\n";
}

// A diagram with a const feeding an embed block of that file and a plot.
std::string mainDiagram(const char *file) {
    // The ids matter to the tests: 1 is the const, 2 the embed block and 3 the plot. Blocks from
    // the embedded file get the ids from 4 on.
    return std::string(kBanner) + "N.1=\"const\"(1)@10x10\nN.2=\"embed\"@60x10#1,1\nEn=\"" + file +
           "\"\nN.3=\"plot\"@120x10#1,0\nI.2.i1=1.o1\nI.3.i1=2.o1\ncEOF\n";
}

// ---- Loading ---------------------------------------------------------------------------

TEST_F(DiagramLoaderTest, NewDiagramIsReadBoundAndRepaired) {
    // Block 2 has the input wire and so writes the variable; block 3 has the same name and no
    // input, so it reads it.
    writeFile("vars.tnx", std::string(kBanner) +
                              "N.1=\"const\"(1)@10x10\nN.2=\"variable\"@60x10\nn=\"speed\"\n"
                              "N.3=\"variable\"@60x60#0,1\nn=\"speed\"\nI.2.i1=1.o1\ncEOF\n");
    DiagramLoaderHooks &hooks = diagramLoaderHooks();
    hooks.clearEventBlocks = [] { calls.push_back("clear"); };
    // Returning 0 reports that nothing was found. Both searches run once for each of the three
    // blocks, which explains the repeated entries in the expected log.
    hooks.findLostBlocks = [](Node *) {
        calls.push_back("lost");
        return 0;
    };
    hooks.findMoreLostBlocks = [](Node *) {
        calls.push_back("more");
        return 0;
    };
    hooks.resetCanvasScroll = [] { calls.push_back("scroll"); };
    hooks.restoreStatusPanes = [] { calls.push_back("panes"); };
    hooks.broadcastDiagramLoaded = [] { calls.push_back("loaded"); };
    // These two values are set to see what the load does with them: real-time mode must be off
    // after a new diagram, and the caller's token file name must be back in place.
    simSettings.realTimeMode = 1;
    setTokenFileName("caller");

    ASSERT_EQ(load("vars.tnx"), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    ASSERT_EQ(getCurrentNodeCount(), 3);
    Node *writer = getNodeFromID(2), *reader = getNodeFromID(3);
    EXPECT_EQ(getVariableDefinition(reader), writer);
    EXPECT_EQ(sharedOutputOf(reader), sharedOutputOf(writer));
    // The order is part of the check: event blocks are cleared before reading, the searches follow
    // once the blocks exist, and the broadcast comes last, when the diagram is complete.
    EXPECT_EQ(calls, (std::vector<std::string>{"clear", "lost", "lost", "lost", "more", "more",
                                               "more", "scroll", "panes", "loaded"}));
    EXPECT_EQ(app.progress,
              (std::vector<std::string>{"Connecting blocks...", "Finding lost blocks...",
                                        "Finding more lost blocks...", "Mapping variables..."}));
    EXPECT_EQ(simSettings.realTimeMode, 0);
    // The file does not mention the implicit solver, so these are the values a new diagram starts
    // with.
    EXPECT_EQ(implicitSolverSettings().maxIterations, 10);
    EXPECT_EQ(implicitSolverSettings().errorTolerance, 0.0001);
    EXPECT_FALSE(app.waiting);
    EXPECT_FALSE(isDiagramLoading());
    EXPECT_STREQ(getTokenFileName(), "caller");
}

TEST_F(DiagramLoaderTest, ForeignFileIsReadByAFilter) {
    writeFile("model.mdl", "Model { }\n");
    // A filter builds the blocks itself and returns 1 for success; the loader adds nothing of its
    // own here.
    diagramLoaderHooks().readByFilter = [](const char *path) {
        calls.push_back(path);
        makeNode(getNodeGenInfoFromName("gain"), 0, 0, -1, -1);
        return 1;
    };
    ASSERT_EQ(load("model.mdl"), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"model.mdl"});
    EXPECT_EQ(getCurrentNodeCount(), 1);

    // Diagram, sound and MAT files are never offered to a filter.
    writeFile("sound.WAV", "; Tarnis\ncEOF\n");
    // Adding a file keeps the blocks already there, so the count of 1 is the gain from before. The
    // unchanged call log shows that the filter was not asked.
    ASSERT_EQ(load("sound.WAV", READ_ADD_FILE), 1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(getCurrentNodeCount(), 1);

    // A filter that fails fails the load and leaves nothing behind.
    diagramLoaderHooks().readByFilter = [](const char *) {
        // The block is made before the failure is reported, so the loader has to take it away
        // again.
        makeNode(getNodeGenInfoFromName("gain"), 0, 0, -1, -1);
        return 0;
    };
    EXPECT_EQ(load("model.mdl", READ_ADD_FILE), 0);
    EXPECT_EQ(getCurrentNodeCount(), 1);
}

// A failed load must undo its own work and leave the earlier diagram as it was.
TEST_F(DiagramLoaderTest, FailedLoadLeavesNoneOfItsBlocks) {
    Node *existing = makeNode(getNodeGenInfoFromName("const"), 0, 0, -1, -1);
    // By the time the bad group line comes, the file has made a filled compound, a wire and a
    // named variable, so there is something of each sort to undo. G.3 names a variable where a
    // compound is needed, and the answer to that message ends the load.
    writeFile("abort.tnx", std::string(kBanner) +
                               "N.1=\"Compound\"@0x0\nN.2=\"gain\"(1)@0x0<M>\nG.1=2,\n"
                               "N.3=\"variable\"@0x0\nn=\"v\"\nI.3.i1=2.o1\nG.3=1,\n"
                               "N.4=\"gain\"(1)@0x0\ncEOF\n");
    app.answer = IDABORT; // to "Bad node for group(3)"
    EXPECT_EQ(load("abort.tnx", READ_ADD_FILE), 0);
    EXPECT_EQ(getCurrentNodeCount(), 1);
    EXPECT_EQ(getNodeFromID(1), existing);
    List *top = compoundMembers(root);
    ASSERT_EQ(top->count, 1u);
    EXPECT_EQ(top->items[0], existing);
    // A variable still waiting for its writer would refer to a deleted block.
    EXPECT_EQ(getPendingVariableCount(), 0u);
    EXPECT_FALSE(app.waiting);

    // A cancelled password fails the load as well.
    app.answer = IDIGNORE;
    writeFile("locked.tnx",
              std::string(kBanner) + "N.1=\"gain\"(1)@0x0\nPw=\"secret\"\nPl=1\ncEOF\n");
    EXPECT_EQ(load("locked.tnx", READ_ADD_FILE), 0);
    EXPECT_EQ(getCurrentNodeCount(), 1);
}

// Adding the same file twice would give "speed" two writers. The block added later gets a new
// name, so the wires of both copies stay valid and no box reports a second input.
TEST_F(DiagramLoaderTest, AddedFileRenamesAVariableThatWouldBeDefinedTwice) {
    std::string text = std::string(kBanner) +
                       "N.1=\"const\"(1)@10x10\nN.2=\"variable\"@60x10\nn=\"speed\"\nI.2.i1=1.o1\n"
                       "cEOF\n";
    writeFile("speed.tnx", text);
    ASSERT_EQ(load("speed.tnx"), 1);
    ASSERT_EQ(load("speed.tnx", READ_ADD_FILE), 1);
    ASSERT_EQ(getCurrentNodeCount(), 4);
    Node *first = getNodeFromID(2), *second = getNodeFromID(4);
    EXPECT_STREQ(first->name, "speed");
    ASSERT_NE(second->name, nullptr);
    EXPECT_STRNE(second->name, "speed");
    // rfind with position 0 tests for a prefix. The new name is the old one, an '@' and a further
    // part that is not checked.
    EXPECT_EQ(std::string(second->name).rfind("speed@", 0), 0u) << second->name;
    // Separate records keep the two variables from overwriting each other's value.
    EXPECT_NE(sharedOutputOf(first), sharedOutputOf(second));
    EXPECT_EQ(countBoxes("already has input connection"), 0);
}

// ---- Embedded diagrams -------------------------------------------------------------------

TEST_F(DiagramLoaderTest, EmbeddedDiagramBecomesTheBlocksContent) {
    // The flag gives the compound an enable tab, so that its wiring can be checked too.
    writeFile("sub.tnx", subDiagram("<c>"));
    writeFile("main.tnx", mainDiagram("sub.tnx"));
    ASSERT_EQ(load("main.tnx"), 1);
    EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
    ASSERT_EQ(getCurrentNodeCount(), 5);
    Node *source = getNodeFromID(1), *embed = getNodeFromID(2), *plot = getNodeFromID(3);
    Node *inner = getNodeFromID(4), *gain = getNodeFromID(5);
    ASSERT_EQ(embed->kind, KIND_EMBED);
    EmbedRecord *record = embedRecord(embed);
    // The compound hangs on the embed block through the record and its parent pointer. It is not a
    // member of the root compound, which the search returning -1 confirms.
    EXPECT_EQ(record->root, inner);
    EXPECT_EQ(inner->parent, embed);
    EXPECT_TRUE(inner->flags & NF_IN_COMPOUND);
    EXPECT_TRUE(inner->flags & NF_EMBEDDED);
    // The mark reaches the blocks inside the compound but not the embed block, which belongs to
    // the outer file.
    EXPECT_TRUE(gain->flags & NF_EMBEDDED);
    EXPECT_FALSE(embed->flags & NF_EMBEDDED);
    EXPECT_FALSE(record->flags & 4u);
    // Time and size of the file are kept with the block; a later change on disk shows as a
    // difference from them.
    EXPECT_EQ(record->fileTime, getFileModTime("sub.tnx"));
    EXPECT_EQ(record->fileSize, int64_t(subDiagram("<c>").size()));
    EXPECT_EQ(findListIndex(compoundMembers(root), inner), -1);

    // The outer wires end at the block's tabs, which drive the compound's.
    EXPECT_EQ(in(embed, 1)->source, out(source, 1));
    EXPECT_EQ(in(inner, 1)->source, in(embed, 1));
    EXPECT_EQ(in(gain, 1)->source, in(inner, 1));
    EXPECT_EQ(out(inner, 1)->source, out(gain, 1));
    EXPECT_EQ(out(embed, 1)->source, out(inner, 1));
    EXPECT_EQ(in(plot, 1)->source, out(embed, 1));
    ASSERT_NE(embed->enableWart, nullptr);
    EXPECT_EQ(inner->enableWart->source, embed->enableWart);
}

TEST_F(DiagramLoaderTest, EmbedBlockTakesTheCompoundsTabCounts) {
    writeFile("wide.tnx", std::string(kBanner) + "N.1=\"Compound\"@10x10#3,2\ncEOF\n");
    // The main file declares one input and one output for the embed block, while the compound has
    // three and two. The counts of the embedded file win.
    writeFile("main.tnx", mainDiagram("wide.tnx"));
    ASSERT_EQ(load("main.tnx"), 1);
    Node *embed = embedBlock();
    ASSERT_NE(embed, nullptr);
    EXPECT_EQ(embed->inputs.count, 3u);
    EXPECT_EQ(embed->outputs.count, 2u);
    Node *inner = embeddedRoot(embed);
    ASSERT_NE(inner, nullptr);
    // The added tabs have to be joined as well, not only the one the file declared.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(in(inner, i)->source, in(embed, i));
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(out(embed, i)->source, out(inner, i));
    EXPECT_TRUE(embed->flags2 & NF2_SHARED_OUTPUT);
    EXPECT_NE(getOutputSignal(embed, 2), nullptr);
}

// The load as a whole still succeeds: the error stays with the embed block, which remains empty,
// and the outer diagram's three blocks can be edited.
TEST_F(DiagramLoaderTest, EmbeddedFileNamingItselfIsACycle) {
    writeFile("self.tnx", mainDiagram("self.tnx"));
    ASSERT_EQ(load("self.tnx"), 1);
    Node *embed = embedBlock();
    ASSERT_NE(embed, nullptr);
    EXPECT_EQ(countBoxes("Cycle detected in embedded blocks: cannot open file self.tnx"), 1);
    EXPECT_EQ(embeddedRoot(embed), nullptr);
    EXPECT_TRUE(embed->flags & NF_ERROR);
    EXPECT_EQ(getCurrentNodeCount(), 3);
}

TEST_F(DiagramLoaderTest, ChainOfEmbeddedFilesBackToTheFirstIsACycle) {
    // a embeds b, whose compound holds an embed block of a.
    writeFile("a.tnx", mainDiagram("b.tnx"));
    writeFile("b.tnx",
              std::string(kBanner) +
                  "N.1=\"Compound\"@10x10#1,1\nN.2=\"embed\"@20x20#1,1<M>\nEn=\"./a.tnx\"\n"
                  "G.1=2,\ncEOF\n");
    // Five blocks result: three from a.tnx and the compound with its embed block from b.tnx. The
    // reference back to a.tnx is refused, although "./a.tnx" is spelled differently from the name
    // given to the load.
    ASSERT_EQ(load("a.tnx"), 1);
    EXPECT_EQ(countBoxes("Cycle detected in embedded blocks: cannot open file ./a.tnx"), 1);
    Node *outer = getNodeFromID(2);
    Node *innerCompound = embeddedRoot(outer);
    ASSERT_NE(innerCompound, nullptr);
    Node *innerEmbed = static_cast<Node *>(compoundMembers(innerCompound)->items[0]);
    EXPECT_EQ(innerEmbed->kind, KIND_EMBED);
    EXPECT_EQ(embeddedRoot(innerEmbed), nullptr);
    EXPECT_TRUE(innerEmbed->flags & NF_ERROR);
    EXPECT_EQ(getCurrentNodeCount(), 5);

    // The same check without a load under way: the enclosing embed block's
    // file and the diagram's own file.
    EXPECT_EQ(isEmbedCycle(innerEmbed, "b.tnx"), 1);
    // The path is resolved before the comparison, so the detour through sub still means b.tnx, and
    // no such directory has to exist.
    EXPECT_EQ(isEmbedCycle(innerEmbed, "./sub/../b.tnx"), 1);
    EXPECT_EQ(isEmbedCycle(innerEmbed, "B.tnx"), 0); // names differ by case
    EXPECT_EQ(isEmbedCycle(innerEmbed, "c.tnx"), 0);
}

// The first two files each bring the question and two error boxes. The third brings the question
// and then the notice that further warnings are suppressed, and the fourth brings nothing. That
// gives three questions but two of each error.
TEST_F(DiagramLoaderTest, FourMissingEmbeddedFiles) {
    std::string text = kBanner;
    for (int i = 1; i <= 4; ++i)
        text += "N." + std::to_string(i) + "=\"embed\"@10x" + std::to_string(40 * i) +
                "#1,1\nEn=\"missing" + std::to_string(i) + ".tnx\"\n";
    writeFile("many.tnx", text + "cEOF\n");
    app.answer = IDNO; // to the question about the current directory
    ASSERT_EQ(load("many.tnx"), 1);
    EXPECT_EQ(countBoxes("does not exist. Use current directory for missing file path?"), 3);
    EXPECT_EQ(countBoxes("Can't open missing1.tnx"), 1);
    EXPECT_EQ(countBoxes("Can't open missing2.tnx"), 1);
    EXPECT_EQ(countBoxes("Can't open"), 2);
    EXPECT_EQ(countBoxes("Error reading file missing1.tnx"), 1);
    EXPECT_EQ(countBoxes("Error reading file missing2.tnx"), 1);
    EXPECT_EQ(countBoxes("Error reading file"), 2);
    EXPECT_EQ(countBoxes("File 'missing3.tnx' does not exist either. Additional warnings are "
                         "suppressed so you can load the diagram and fix it."),
              1);
    EXPECT_EQ(countBoxes("missing4"), 0);
    // Suppressing the boxes must not hide the failure, so the fourth block carries the error flag
    // like the others.
    for (int id = 1; id <= 4; ++id) {
        EXPECT_TRUE(getNodeFromID(id)->flags & NF_ERROR);
        EXPECT_EQ(embeddedRoot(getNodeFromID(id)), nullptr);
    }
}

// A placed embed block whose file was never chosen reads quietly.
TEST_F(DiagramLoaderTest, EmbedBlockWithoutAFileAsksNothing) {
    writeFile("unset.tnx", std::string(kBanner) + "N.1=\"embed\"@10x10\ncEOF\n");
    ASSERT_EQ(load("unset.tnx"), 1);
    EXPECT_TRUE(app.boxes.empty());
    EXPECT_EQ(embeddedRoot(getNodeFromID(1)), nullptr);
}

TEST_F(DiagramLoaderTest, MissingFileFoundInTheCurrentDirectory) {
    writeFile("sub.tnx", subDiagram());
    writeFile("main.tnx", mainDiagram("/no/such/dir/sub.tnx"));
    // Answering yes drops the directory from the path and looks for sub.tnx in the current one,
    // where the file was written.
    app.answer = IDYES;
    ASSERT_EQ(load("main.tnx"), 1);
    EXPECT_EQ(countBoxes("File '/no/such/dir/sub.tnx' does not exist. Use current directory"), 1);
    EXPECT_NE(embeddedRoot(embedBlock()), nullptr);
}

struct RefusedEmbed {
    const char *contents;
    const char *message;
};

// The embedded file must have a single compound and nothing else at its top level. A refused file
// costs the embed block its content and sets its error flag, but the outer load succeeds and keeps
// its three blocks.
TEST_F(DiagramLoaderTest, EmbeddedFileWithoutOneTopLevelCompoundLeavesNothingBehind) {
    const RefusedEmbed cases[] = {
        {"N.1=\"Compound\"@0x0\nN.2=\"gain\"(1)@0x0\nN.3=\"gain\"(1)@0x0<M>\nG.1=3,\ncEOF\n",
         "Error: embedded file contains multiple blocks at the top level."},
        {"N.1=\"gain\"(1)@0x0\ncEOF\n",
         "Error: embedded file does not have a compound as the top level."},
        {"cEOF\n", "Embedded diagram must have one compound block at top layer"},
    };
    for (const RefusedEmbed &c : cases) {
        SCOPED_TRACE(c.message);
        // The fixture starts one diagram per test, so each case replaces it by hand and clears the
        // boxes that the counts below rely on.
        endDiagram();
        startDiagram();
        app.boxes.clear();
        writeFile("sub.tnx", std::string(kBanner) + c.contents);
        writeFile("main.tnx", mainDiagram("sub.tnx"));
        ASSERT_EQ(load("main.tnx"), 1);
        // Two boxes appear: one with the particular reason, then a general one naming the file.
        EXPECT_EQ(countBoxes(c.message), 1);
        EXPECT_EQ(countBoxes("File sub.tnx must contain a single compound at the top level"), 1);
        EXPECT_EQ(getCurrentNodeCount(), 3);
        Node *embed = embedBlock();
        EXPECT_EQ(embeddedRoot(embed), nullptr);
        EXPECT_TRUE(embed->flags & NF_ERROR);
        EXPECT_EQ(compoundMembers(root)->count, 3u);
    }
}

TEST_F(DiagramLoaderTest, NewerVersionOfEmbeddedFilesIsAskedAboutOnce) {
    std::string sub = subDiagram();
    // The replacement has the same eight characters in length, so the rest of the version line is
    // untouched.
    sub.replace(sub.find("PV=7.000"), 8, "PV=9.000");
    std::string main = mainDiagram("sub.tnx");
    main.replace(main.find("PV=7.000"), 8, "PV=9.000");
    writeFile("sub.tnx", sub);
    writeFile("main.tnx", main);
    app.answer = IDYES;
    ASSERT_EQ(load("main.tnx"), 1);
    // Both files are newer, but the consent given for the main file covers the file it embeds.
    EXPECT_EQ(countBoxes("is newer than this Tarnis"), 1);
    EXPECT_NE(embeddedRoot(embedBlock()), nullptr);

    // The next top-level load asks again.
    endDiagram();
    startDiagram();
    ASSERT_EQ(load("main.tnx"), 1);
    EXPECT_EQ(countBoxes("is newer than this Tarnis"), 2);
}

TEST_F(DiagramLoaderTest, ChangedEmbeddedFileIsReadAgain) {
    installDiagramLoader();
    writeFile("sub.tnx", subDiagram());
    writeFile("main.tnx", mainDiagram("sub.tnx"));
    ASSERT_EQ(load("main.tnx"), 1);
    Node *embed = embedBlock();
    Node *before = embeddedRoot(embed);
    ASSERT_NE(before, nullptr);

    // The flag makes the new compound recognisable by its tagged bit. Comparing the pointers would
    // prove little, because the memory of the old compound may be used again.
    writeFile("sub.tnx", subDiagram("<G>"));
    // Both writes may fall within the resolution of the file time, so the time is moved on by five
    // seconds to make the change visible.
    fs::last_write_time(temp.dir / "sub.tnx",
                        fs::last_write_time(temp.dir / "sub.tnx") + std::chrono::seconds(5));
    app.answer = IDOK;
    checkEmbeddedFiles();
    EXPECT_EQ(countBoxes("'sub.tnx' has changed on disk, reread?"), 1);
    Node *after = embeddedRoot(embed);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->flags3 & NF3_TAGGED);
    EXPECT_EQ(embedRecord(embed)->fileTime, getFileModTime("sub.tnx"));
    // The old compound and its gain are gone: three outer blocks and two new inner ones.
    EXPECT_EQ(getCurrentNodeCount(), 5);
}

// ---- Title probe and placement --------------------------------------------------------------

TEST_F(DiagramLoaderTest, TitleProbe) {
    // The comment line POc comes before the title POt and must not be mistaken for it. The escaped
    // quotes belong to the title and do not end it.
    writeFile("titled.tnx", "; Tarnis Block Diagram Format (TBDF)\nPA=1\nPOc=\"comment\"\n"
                            "POt=\"Pump \\\"A\\\" station\"\nN.1=\"gain\"(1)@0x0\ncEOF\n");
    writeFile("old.tnx", "; Tarnis\nPO=\"Old one\"\ncEOF\n");
    // The title has to stand before the first block. The probe stops there, so it need not read a
    // whole diagram.
    writeFile("late.tnx", "; Tarnis\nN.1=\"gain\"(1)@0x0\nPOt=\"too late\"\ncEOF\n");
    // The size passed is the number of characters without the terminator, hence one byte more than
    // 180.
    char title[181];
    EXPECT_EQ(readDiagramTitle("titled.tnx", title, 180), 1);
    EXPECT_STREQ(title, "Pump \"A\" station");
    EXPECT_EQ(readDiagramTitle("titled.tnx", title, 4), 1);
    EXPECT_STREQ(title, "Pump");
    EXPECT_EQ(readDiagramTitle("old.tnx", title, 180), 1);
    EXPECT_STREQ(title, "Old one");
    EXPECT_EQ(readDiagramTitle("late.tnx", title, 180), 0);
    // A file that cannot be opened gives 0 without a message, as the empty box list at the end
    // shows.
    EXPECT_EQ(readDiagramTitle("none.tnx", title, 180), 0);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(DiagramLoaderTest, PlacementSnapsToTheGridInGridMode) {
    Node *node = makeNode(getNodeGenInfoFromName("gain"), 0, 0, -1, -1);
    setGridPositions(true);
    int x = 21, y = 37;
    // The grid is one character cell, 8 by 16 as set up by the fixture. Positions go down to the
    // next multiple: 21 becomes 16 and 37 becomes 32. The size is not snapped, so the right edge
    // is 16 + 30 = 46.
    snapNodeRect(node, &x, &y, 30, 10);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 32);
    EXPECT_EQ(node->rect.right, 46);
    EXPECT_EQ(node->rect.bottom, 42);
    placeNode(node, 45, 50);
    EXPECT_EQ(node->rect.left, 40);
    EXPECT_EQ(node->rect.top, 48);
    EXPECT_EQ(node->rect.right - node->rect.left, 30);
    // A new size leaves the top left corner where it is: 40 + 12 = 52.
    setNodeSize(node, 12, 14);
    EXPECT_EQ(node->rect.left, 40);
    EXPECT_EQ(node->rect.right, 52);
    // Grid mode is a global setting, so it has to be off again before the test ends; placement
    // then takes 45 as it is.
    setGridPositions(false);
    placeNode(node, 45, 50);
    EXPECT_EQ(node->rect.left, 45);
}

} // namespace

// ---- Variables read back -----------------------------------------------------------------

// Every reader of a name shares its writer's record and knows its writer,
// whatever the name's scope and wherever the writer stands in the file.
TEST_F(DiagramLoaderTest, EveryReaderOfANameIsBoundToItsWriter) {
    struct Case {
        const char *name;
        bool writerFirst;
    } cases[] = {
        {"::g", true}, {"::g", false}, {"g", true}, {"g", false}, {":g", true}, {":g", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.writerFirst ? ", writer first" : ", readers first"));
        // "%w" and "%r" are placeholders for the block's id, which depends on the order in the
        // file.
        std::string writer = std::string("N.%w=\"variable\"@60x10\nn=\"") + c.name + "\"\n";
        std::string reader = std::string("N.%r=\"variable\"@60x60\nn=\"") + c.name + "\"\n";
        std::string text = std::string(kBanner) + "N.1=\"const\"(1)@10x10\n";
        int writerId = c.writerFirst ? 2 : 4;
        // The block is taken by value because the reader text is used twice and each use needs its
        // placeholder. The two characters from the first '%' on are replaced.
        auto put = [&](std::string block, int id) {
            block.replace(block.find('%'), 2, std::to_string(id));
            text += block;
        };
        if (c.writerFirst) {
            put(writer, 2);
            put(reader, 3);
            put(reader, 4);
        } else {
            put(reader, 2);
            put(reader, 3);
            put(writer, 4);
        }
        // This wire is what makes the block a writer; in the file it otherwise looks like the
        // readers.
        text += "I." + std::to_string(writerId) + ".i1=1.o1\ncEOF\n";
        writeFile("names.tnx", text);
        ASSERT_EQ(load("names.tnx"), 1);
        Node *w = getNodeFromID(writerId);
        for (int id = 2; id <= 4; ++id) {
            if (id == writerId) continue;
            SCOPED_TRACE(id);
            Node *r = getNodeFromID(id);
            EXPECT_EQ(sharedOutputOf(r), sharedOutputOf(w));
            EXPECT_EQ(getVariableDefinition(r), w);
            // The definition is the variable block, whereas the writer is the output tab that
            // drives it, here the const's.
            EXPECT_EQ(getVariableWriter(r), getOutputWart(getNodeFromID(1), 1));
        }
        EXPECT_TRUE(app.boxes.empty()) << app.boxes[0].text;
        // The next case reuses the same names, so it needs an empty diagram in which none of them
        // is defined yet.
        endDiagram();
        startDiagram();
    }
}

// Named and wired as in the editor, saved by the writer and opened again:
// the readers read the writer's value, the readers standing first in the file.
TEST_F(DiagramLoaderTest, GlobalVariableSavedAndOpenedAgainKeepsItsReaders) {
    Node *readers[2];
    // The readers are made first and get the ids 1 and 2, so after saving they stand before the
    // const, 3, and the writer, 4.
    for (Node *&reader : readers) {
        reader = makeNode(getNodeGenInfoFromName("variable"), 10, 60, -1, -1);
        setNodeName(reader, "::g");
        // Binding goes by name, so the name has to be set first. No writer exists yet at this
        // point.
        bindVariable(reader);
    }
    Node *source = makeNode(getNodeGenInfoFromName("const"), 10, 10, -1, -1);
    Node *writer = makeNode(getNodeGenInfoFromName("variable"), 60, 10, -1, -1);
    setNodeName(writer, "::g");
    bindVariable(writer);
    // Until this wire is made, the three variable blocks do not differ. The assertion below makes
    // sure that the editor's binding works before the file is put to the test.
    nodeConnect(source, 1, 0, writer, 1, 1);
    for (Node *reader : readers) ASSERT_EQ(getVariableDefinition(reader), writer);
    // Saving returns 0 for success, unlike loading, which returns 1.
    ASSERT_EQ(saveDiagramFile("saved.tnx"), 0);
    endDiagram();
    startDiagram();

    ASSERT_EQ(load("saved.tnx"), 1);
    ASSERT_EQ(getCurrentNodeCount(), 4);
    Node *written = getNodeFromID(4);
    for (int id = 1; id <= 2; ++id) {
        SCOPED_TRACE(id);
        Node *reader = getNodeFromID(id);
        EXPECT_EQ(getVariableDefinition(reader), written);
        EXPECT_EQ(getVariableWriter(reader), getOutputWart(getNodeFromID(3), 1));
    }
    // No variable may be left waiting for a writer after the load.
    EXPECT_EQ(getPendingVariableCount(), 0u);
}
