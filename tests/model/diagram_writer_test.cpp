/*
 * Checks the text that the diagram writer produces, from single records up to whole saved files.
 * Tests typically build blocks, change settings or install hooks, run a writer function inside
 * capture, which collects what goes to slot 0, and compare the resulting lines. The settings,
 * hooks, connection classes and aliases are shared by the whole process, so the fixture saves or
 * resets them before a test and again after it. Block ids follow the order of creation, and
 * expected records such as I.2.i1=1.o1 depend on that order.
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
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the writer puts into a memory string on slot 0.
std::string capture(const std::function<void()> &write) {
    // 64 is just a starting size: captured texts run to more than 8000 characters, so the memory
    // has to grow while the writer works.
    GlobalHandle memory = globalAlloc(64);
    if (!stringOpen(memory)) return {};
    write();
    FileSlot *slot = getFileSlot(0);
    // The text is copied by position, the number of characters written, and before the slot is
    // closed and the memory freed.
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    return text;
}

// Splits at line ends without keeping them. A last line without a line end is included, while a
// final line end adds no empty entry: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The lines of text that begin with prefix.
std::vector<std::string> linesWith(const std::string &text, const std::string &prefix) {
    std::vector<std::string> found;
    for (const std::string &line : linesOf(text))
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Compares the whole line, so "PA=1" is not satisfied by "PA=10"; linesWith is the one to use for
// a prefix.
bool hasLine(const std::string &text, const std::string &line) {
    for (const std::string &l : linesOf(text))
        if (l == line) return true;
    return false;
}

std::string expectedFile(const char *name) {
    return readFile(fs::path(TN_TEST_DATA) / "diagrams" / name);
}

// EXPECT_NE reports an unknown name but lets the test go on with the null pointer.
const NodeGenInfo *typeNamed(const char *name) {
    const NodeGenInfo *type = getNodeGenInfoFromName(name);
    EXPECT_NE(type, nullptr) << name;
    return type;
}

class DiagramWriterTest : public DiagramTest {
  protected:
    // The base class is set up first, and the catalogue must be filled before typeNamed can find a
    // block type. The settings are saved before anything resets them. A new root compound comes
    // last, so that it starts from the reset state.
    void SetUp() override {
        DiagramTest::SetUp();
        initCatalogue();
        reserveGlobalNodes(64);
        // Fixes the character cell at 8 by 16, which is also the grid cell used when positions are
        // written in grid units; the expected numbers there depend on it.
        setCanvasCharMetrics(8, 16);
        savedSettings = simSettings;
        savedDefaults = modelDefaults();
        resetConnectorClasses();
        newLocalAliasMap();
        diagramWriterHooks() = DiagramWriterHooks{};
        setWriteClassesByName(false);
        setGridPositions(false);
        resetDiagramFileSettings();
        diagramProtection() = DiagramProtection{};
        setRootCompound(nullptr);
        root = makeRootCompound();
    }
    // The top-level list is emptied by setting its count, which leaves the blocks themselves
    // alone, before the base class cleans up and the root is deleted. The root pointer is cleared
    // after that because it would refer to a deleted node. Then the shared state is put back for
    // the next test.
    void TearDown() override {
        if (List *members = compoundMembers(root)) members->count = 0;
        setCurrentGroup(nullptr);
        DiagramTest::TearDown();
        deleteNode(root, 0);
        setRootCompound(nullptr);
        simSettings = savedSettings;
        modelDefaults() = savedDefaults;
        diagramWriterHooks() = DiagramWriterHooks{};
        setWriteClassesByName(false);
        setGridPositions(false);
        resetConnectorClasses();
        newLocalAliasMap();
        resetDiagramFileSettings();
        diagramProtection() = DiagramProtection{};
        std::error_code error;
        fs::remove_all(dir, error);
    }

    // With -1 the tab counts are left to the block type. A gain made that way is written without a
    // '#' part, while one made with 1 and 2 is written as #1,2.
    Node *block(const char *type, int x, int y, int inputs = -1, int outputs = -1) {
        return makeNode(typeNamed(type), x, y, inputs, outputs);
    }
    // A compound at (x, y) with the given members and boundary tabs.
    Node *compound(std::vector<Node *> members, int x, int y, int inputs, int outputs) {
        Node *c = makeNode(getCompoundNodeType(), x, y, inputs, outputs);
        // Members are gathered in a shared group that setCompoundGroup then hands to the new
        // compound. Without this reset, members gathered for an earlier compound could end up in
        // this one.
        resetCompoundGroup();
        for (Node *member : members) {
            addToCompoundGroup(member);
            setParent(member, c);
        }
        setCompoundGroup(c);
        return c;
    }
    // The third and sixth arguments of nodeConnect tell which kind of tab is meant: 0 for an
    // output tab, 1 for an input tab. An ordinary wire runs from 0 to 1. Connections at a
    // compound's border differ: from its input tab to a member is 1 to 1, and from a member to its
    // output tab is 0 to 0.
    static void wire(Node *from, int output, Node *to, int input) {
        nodeConnect(from, output, 0, to, input, 1);
    }

    Node *root = nullptr;
    // Made anew for each test object. The two random numbers in the name keep test processes that
    // run side by side out of each other's folder.
    fs::path dir = [] {
        std::random_device random;
        fs::path path = fs::temp_directory_path() /
                        ("tarnis-writer-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path);
        return path;
    }();
    SimSettings savedSettings{};
    ModelDefaults savedDefaults{};
};

// ---- A whole diagram --------------------------------------------------------------

// Gives a block its enable tab, as the editor does.
Wart *addEnableTab(Node *node) {
    Wart *wart = makeWart(node, 1);
    // makeWart puts the new tab among the inputs. It is taken off that list and numbered 0, so the
    // ordinary inputs keep their numbers and count, and its connection is written as i0.
    removeListMember(&node->inputs, wart);
    wart->number = 0;
    wart->dataType = T_INT;
    wart->flags |= WF_ENABLE;
    node->enableWart = wart;
    return wart;
}

// const -> gain -> plot, and gain -> compound(integrator) -> plot; a
// labelled tab, a connection class, a flipped, a tagged and an enabled
// block, a named block, and settings with texts that need escapes.
TEST_F(DiagramWriterTest, WholeDiagramMatchesTheExpectedText) {
    SimSettings &s = simSettings;
    std::strcpy(s.title, "Pump \"A\" at C:\\plant");
    std::strcpy(s.author, "R. Example");
    s.autoRestart = 1;
    s.retainState = 1;
    s.integrationMethod = METHOD_BDF;
    s.nonlinearSolver = 1;
    s.realTimeMode = 1;
    s.realTimeScale = 2;
    s.randomSeed = 5;
    s.endTime = 12.5;
    // The returned index is what a tab stores in connClass, as done for the gain's output below.
    int power = addConnectorClass("power", 0xFF, CCF_MEMBERS_ONLY);
    DiagramFileSettings &file = diagramFileSettings();
    optimizerSettings().errorTolerance = 0.001;
    optimizerSettings().maxIterations = 100;
    optimizerSettings().method = 664;
    file.printOptionL = 1;

    Node *source = block("const", 16, 32);
    // For a type with one parameter, params[0] is the running value and params[1] the saved one.
    // The writer puts out the saved one, so tests set that.
    source->params[1] = 2.5;
    Node *amp = block("gain", 120, 32);
    amp->params[1] = -0.125;
    setNodeName(amp, "amp");
    Node *p = block("plot", 400, 16, 2, 0);
    Node *integ = block("integrator", 40, 40);
    Node *box = compound({integ}, 240, 80, 1, 1);
    box->flags3 |= NF3_TAGGED;
    amp->flags |= NF_SIDES_SWAPPED;
    addEnableTab(p);

    wire(source, 1, amp, 1);
    wire(amp, 1, p, 1);
    // The way through the compound takes four connections: gain to the input tab, input tab to the
    // integrator inside, integrator to the output tab, and output tab to the plot.
    nodeConnect(amp, 1, 0, box, 1, 1);
    nodeConnect(box, 1, 1, integ, 1, 1);
    nodeConnect(integ, 1, 0, box, 1, 0);
    nodeConnect(box, 1, 0, p, 2, 1);
    nodeConnect(source, 1, 0, p, 0, 1);
    Wart *ampOut = getOutputWart(amp, 1);
    setConnectorLabel(ampOut, "y", 0, 0);
    ampOut->connClass = uint32_t(power);

    std::string text = capture([] {
        // writeDiagram does not write the end mark itself, so the test adds it to match the stored
        // file.
        writeDiagram();
        putString("cEOF\n");
    });
    EXPECT_EQ(text, expectedFile("write_whole.tnx"));
}

// A comment shown in an edit window gives its typed text to the writer.
TEST_F(DiagramWriterTest, ShownCommentTextIsCollectedBeforeItIsWritten) {
    struct Typing : BatchAppServices {
        std::vector<Node *> asked;
        // Stands in for the edit window: it frees the block's old text and stores a new one, as
        // the block owns its text. Each request is recorded, so the test can tell which blocks
        // were asked.
        void collectNodeText(Node *node) override {
            asked.push_back(node);
            gfreeIfSet(node->text);
            node->text = gstrdup("typed just now");
        }
    } typing;
    setAppServices(&typing);
    Node *note = block("comment", 16, 16);
    note->text = gstrdup("old text");
    Node *source = block("const", 16, 64);
    std::string text = capture([] {
        writeDiagram();
        putString("cEOF\n");
    });
    // The services object is local to this test, so the pointer to it has to be removed before the
    // test ends.
    setAppServices(nullptr);
    // The comment block is asked exactly once, and the const block not at all.
    EXPECT_EQ(typing.asked, std::vector<Node *>{note});
    EXPECT_NE(text.find("typed just now"), std::string::npos) << text;
    EXPECT_EQ(text.find("old text"), std::string::npos);
    (void)source;
}

// ---- Settings records ----------------------------------------------------------------

std::string header(int full = 1, Node *embed = nullptr) {
    // The 7 is the block count given to the header and comes back as Pc=7.
    return capture([&] { writeDiagramHeader(7, full, embed); });
}

// Each row starts from fresh settings, changes a few, and names lines that must be there in full
// and prefixes that must not occur. The first row pins down the defaults and the records that are
// left out when their setting is unused.
TEST_F(DiagramWriterTest, HeaderRecordsFollowTheSettings) {
    struct Case {
        const char *what;
        std::function<void()> set;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"defaults",
         [] {},
         {"PW=0", "PV=7.000A4", "PS=0", "PE=1", "PP=0.01", "PI=172", "PX=1", "PN=1e-06", "PL=250",
          "PT=1e-05", "Pc=7", "Pe=0", "Pf=0x0", "Ps=0,0,0,0,0,0"},
         {"PA=", "Pb=", "POt=", "POc=", "POa=", "PvS=", "Pw=", "Pl=", "PR",
          "Pd=", "Pt=", "Pxi=", "PC="}},
        {"auto restart alone", [] { simSettings.autoRestart = 1; }, {"PA=1"}, {}},
        {"auto restart keeping states",
         [] {
             // The two settings share one record: 1 for the restart alone and 3 when the states
             // are kept as well.
             simSettings.autoRestart = 1;
             simSettings.retainState = 1;
         },
         {"PA=3"},
         {}},
        // Retaining states means nothing without the automatic restart.
        {"retain state alone", [] { simSettings.retainState = 1; }, {}, {"PA="}},
        {"checkpoint interval",
         [] {
             simSettings.realTimeFlags = RTF_CHECKPOINT;
             simSettings.checkpointInterval = 0.5;
         },
         {"Pb=0.5"},
         {}},
        {"checkpointed run",
         [] {
             // A checkpointed diagram adds the current time to its start time. It is written with
             // 14 digits, so the last digit of 2.123456789012345 is lost.
             simSettings.checkpointed = 1;
             simSettings.startTime = 1;
             simSettings.currentTime = 2.123456789012345;
         },
         {"PS=1,2.1234567890123"},
         {}},
        {"CVODE method with its solver",
         [] {
             // For this method the solver choice follows the method number, while the default
             // method is written as a bare PI=172.
             simSettings.integrationMethod = METHOD_ADAMS_MOULTON;
             simSettings.nonlinearSolver = 1;
         },
         {"PI=177,1"},
         {}},
        {"real time at scale 1", [] { simSettings.realTimeMode = 1; }, {"PR="}, {}},
        {"real time at scale 4",
         [] {
             // The scale is written when it is not 1; at scale 1 the record is just "PR=", which
             // still marks real time as on.
             simSettings.realTimeMode = 1;
             simSettings.realTimeScale = 4;
         },
         {"PR=4"},
         {}},
        {"read-only, display mode, options",
         [] {
             // The two view bits are written as two separate records, PW and Pe, while the diagram
             // options go out together as a hex number.
             simSettings.viewOptions = VIEW_READ_ONLY | VIEW_DISPLAY_MODE;
             simSettings.diagramOptions = 3;
         },
         {"PW=1", "Pe=1", "Pf=0x3"},
         {}},
        {"seed", [] { simSettings.randomSeed = 42; }, {"Pd=42"}, {}},
        {"startup file",
         [] { std::strcpy(simSettings.startupFile, "$lib\\start \"1\".c"); },
         {"PvS=\"$lib\\\\start \\\"1\\\".c\""},
         {}},
        {"infinite and undefined times",
         [] {
             simSettings.endTime = INFINITY;
             simSettings.startTime = -INFINITY;
             simSettings.timeStep = NAN;
         },
         {"PE=inf", "PS=-inf", "PP=nan"},
         {}},
        {"top level tagged", [] { getRootCompound()->flags3 |= NF3_TAGGED; }, {"Pt=1"}, {}},
        {"implicit solver",
         [] {
             // The fields go out as mode, iterations, tolerance, relaxation and perturbation. With
             // default settings there is no PC record.
             implicitSolverSettings().mode = 2;
             implicitSolverSettings().maxIterations = 10;
             implicitSolverSettings().errorTolerance = 1e-4;
             implicitSolverSettings().relaxation = 1;
             implicitSolverSettings().perturbation = 1e-7;
         },
         {"PC=2,10,0.0001,1,1e-07"},
         {}},
        {"scroll state",
         [] {
             // The record's order differs from the structure's: maximum, minimum and position,
             // first horizontal and then vertical. That turns 3, 900, 0 and 4, 700, 1 into
             // 900,0,3,700,1,4.
             auto *record = static_cast<CompoundRecord *>(getRootCompound()->typeRecord);
             record->scroll =
                 ScrollState{/*hPos*/ 3,   /*hMax*/ 900, /*hMin*/ 0, /*vPos*/ 4,
                             /*vMax*/ 700, /*vMin*/ 1};
         },
         {"Ps=900,0,3,700,1,4"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous row. The rows change settings, file settings, the root's flags and
        // its scroll state, so all four have to be reset, or one row's records would show up in
        // the next.
        simSettings = savedSettings;
        resetDiagramFileSettings();
        getRootCompound()->flags3 = 0;
        *static_cast<CompoundRecord *>(getRootCompound()->typeRecord) = [] {
            // Works on a copy of the root's record and clears nothing but the scroll state, so
            // that the other fields of the record keep their values.
            CompoundRecord r = *static_cast<CompoundRecord *>(getRootCompound()->typeRecord);
            r.scroll = {};
            return r;
        }();
        c.set();
        std::string text = header();
        // rfind with position 0 looks at the very start alone, which makes it a test for a prefix.
        EXPECT_EQ(text.rfind("; Tarnis Block Diagram Format (TBDF)\n", 0), 0u);
        for (const std::string &line : c.present)
            EXPECT_TRUE(hasLine(text, line)) << line << "\n" << text;
        for (const std::string &key : c.absent)
            EXPECT_TRUE(linesWith(text, key).empty()) << key << "\n" << text;
    }
}

TEST_F(DiagramWriterTest, HeaderKeepsTheFixedRecordOrder) {
    // Several records appear only when their setting is in use, so these are switched on to get
    // them into the sequence.
    simSettings.autoRestart = 1;
    simSettings.realTimeMode = 1;
    std::strcpy(simSettings.title, "t");
    addConnectorClass("bus", 0x00FF00, 0);
    getLocalAliasMap()["lib"] = "/opt/lib";
    diagramWriterHooks().getOptimizerLibraryText = [] { return "opt"; };
    // A hook writes straight to the slot being captured, so its record lands where the header
    // calls it: at the end of the sequence.
    diagramWriterHooks().writeAddonStates = [] { putString("Qn=\"addon\"\n"); };
    std::string text = header();
    const char *order[] = {
        "PA=", "POt=", "PW=", "PV=", "PS=",  "PE=",  "PP=",  "PI=",  "PX=",  "PN=",
        "PL=", "PT=",  "Pn=", "Pc=", "Po=",  "Ppl=", "Ppp=", "Ppt=", "Ppf=", "Pe=",
        "PD=", "PR=",  "Pf=", "Ps=", "Pa0=", "Pxi=", "Px=",  "PBi=", "PB=",  "Qn="};
    size_t at = 0;
    for (const char *key : order) {
        // The search begins just after the previous record's line end, so a record that comes too
        // early is not found. The line end in front of the key keeps it from matching inside
        // another line.
        size_t found = text.find(std::string("\n") + key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << text;
        at = found + 1;
    }
}

TEST_F(DiagramWriterTest, ConnectionClassesAliasesAndTextsAreQuoted) {
    addConnectorClass("bus \"hi\"", 0x00FF00, CCF_MEMBERS_ONLY);
    getLocalAliasMap()["data"] = "C:\\data";
    getLocalAliasMap()["inherited"] = "*/elsewhere";
    std::string comment(9000, 'c');
    // The settings keep a pointer into the local string, which must therefore live as long as
    // headers are written here.
    simSettings.comment = comment.data();
    std::string text = header();
    // Pxi is 2 after a single added class. In the Px record the colour 0x00FF00 appears as decimal
    // 65280, followed by the flags.
    EXPECT_TRUE(hasLine(text, "Pxi=2"));
    EXPECT_TRUE(hasLine(text, "Px=\"bus \\\"hi\\\"\",65280,1"));
    // Inherited aliases stay with the diagram they came from.
    EXPECT_TRUE(hasLine(text, "PBi=1"));
    EXPECT_TRUE(hasLine(text, "PB=\"data=C:\\\\data\""));
    EXPECT_TRUE(linesWith(text, "PB=\"inherited").empty());
    // The comment is cut at 8000 characters.
    EXPECT_TRUE(hasLine(text, "POc=\"" + std::string(8000, 'c') + "\""));

    // Only the full header carries the aliases; a list header does not.
    EXPECT_TRUE(linesWith(header(0), "PB").empty());
    // The option that writes classes by name leaves the class records out.
    setWriteClassesByName(true);
    EXPECT_TRUE(linesWith(header(), "Px").empty());
}

TEST_F(DiagramWriterTest, EmbeddedDiagramHeaderTakesTheEmbeddingBlocksTexts) {
    Node *embed = block("embed", 0, 0, 0, 0);
    diagramWriterHooks().getEmbedHeaderTexts = [](Node *, EmbedHeaderTexts *texts) {
        // Static because the hook hands out a pointer to the array, which is read after the hook
        // has returned.
        static const char *aliases[] = {"a=1", "b=2"};
        texts->title = "inner";
        texts->comment = nullptr;
        texts->author = "me";
        texts->aliases = aliases;
        texts->aliasCount = 2;
    };
    std::strcpy(simSettings.title, "outer");
    // Even with full set to 0 the aliases are written here, because they come from the embedding
    // block. A text the hook leaves null gives no record, and the outer title does not appear.
    std::string text = header(0, embed);
    EXPECT_TRUE(hasLine(text, "POt=\"inner\""));
    EXPECT_TRUE(hasLine(text, "POa=\"me\""));
    EXPECT_TRUE(linesWith(text, "POc").empty());
    EXPECT_TRUE(hasLine(text, "PBi=2"));
    EXPECT_TRUE(hasLine(text, "PB=\"b=2\""));
}

TEST_F(DiagramWriterTest, FullHeaderSnapshotsACheckpointedDiagramFirst) {
    // A static can be used by the hook without a capture. It is set to 0 explicitly because it
    // keeps its value if the test is run again in the same process.
    static int snaps;
    snaps = 0;
    diagramWriterHooks().snapStates = [] { ++snaps; };
    header();
    EXPECT_EQ(snaps, 0);
    simSettings.checkpointed = 1;
    // The snapshot needs both conditions: a checkpointed diagram and the full header. Two of the
    // three headers here meet only one or neither, so the count goes up just once.
    header(0);
    EXPECT_EQ(snaps, 0);
    header(1);
    EXPECT_EQ(snaps, 1);
}

// ---- Password ------------------------------------------------------------------------

TEST_F(DiagramWriterTest, PasswordFieldScramblesTheRestOfTheFile) {
    Node *g = block("gain", 8, 8);
    setNodeName(g, "secret-block");
    std::string stored = encodeLegacyDiagramPassword("pump");
    std::strcpy(diagramProtection().password, stored.c_str());
    diagramProtection().isProtected = true;
    fs::path file = dir / "locked.tnx";
    ASSERT_EQ(saveDiagramFile(file.c_str()), 0);
    std::string bytes = readFile(file);

    // The field ends with an 'x' directly after the closing quote. That is the last plain
    // character; scrambling starts with the line end behind it.
    std::string field = "\nPw=\"" + stored + "\"x";
    size_t at = bytes.find(field);
    // Has to stop the test when the field is not found, since the offsets below are computed from
    // at.
    ASSERT_NE(at, std::string::npos);
    std::string after = bytes.substr(at + field.size());
    // Nothing after the field can be found as text.
    EXPECT_EQ(after.find("PV="), std::string::npos);
    EXPECT_EQ(after.find("secret-block"), std::string::npos);
    EXPECT_EQ(after.find('\n'), std::string::npos);

    // Read back through a slot that descrambles after the 'x'.
    ASSERT_NE(fileOpen(file.c_str(), FS_TEXT), nullptr);
    std::string plain;
    for (int c; (c = getC()) != -1;) {
        plain += char(c);
        // Stops exactly after the 'x'. Descrambling has to be switched on at the same character
        // where the writer switched scrambling on, or the rest would not come out as text.
        if (plain.size() >= at + field.size()) break;
    }
    fileEncrypt(1, 1);
    for (int c; (c = getC()) != -1;)
        plain += char(c);
    fileClose();
    EXPECT_NE(plain.find("\nPl=1\nPV=7.000A4\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("n=\"secret-block\"\n"), std::string::npos);
    EXPECT_EQ(plain.substr(plain.size() - 5), "cEOF\n");
}

// An empty or null password and the marker "creating" write nothing. A stored form is written as
// it is, between quotes, and the password it was made from does not appear.
TEST_F(DiagramWriterTest, PasswordFieldWritesTheStoredFormOnly) {
    std::string hashed = hashDiagramPassword("a much longer password");
    struct Case {
        const char *stored;
        std::string expected;
    } cases[] = {
        {"", ""},
        {nullptr, ""},
        {"creating", ""},
        {hashed.c_str(), "Es=\"" + hashed + "\"x"},
    };
    for (const Case &c : cases) {
        std::string text = capture([&] { writePasswordField("Es", c.stored); });
        if (c.expected.empty()) {
            EXPECT_EQ(text, "");
            continue;
        }
        ASSERT_EQ(text.substr(0, c.expected.size()), c.expected);
        // The line end after the 'x' is already scrambled.
        ASSERT_EQ(text.size(), c.expected.size() + 1);
        EXPECT_NE(text.back(), '\n');
        EXPECT_EQ(text.find("a much longer"), std::string::npos);
    }
    // A password under construction writes neither field nor protection.
    std::strcpy(diagramProtection().password, "creating");
    diagramProtection().isProtected = true;
    std::string text = header();
    EXPECT_TRUE(linesWith(text, "Pw").empty());
    EXPECT_TRUE(linesWith(text, "Pl").empty());
}

// ---- Block records -------------------------------------------------------------------

std::string blockRecord(Node *node) {
    // Returns just the first line, so name and per-type records are dropped. A block that writes
    // nothing gives an empty string.
    std::string text = capture([&] { writeBlockRecords(node); });
    return linesOf(text).empty() ? "" : linesOf(text)[0];
}

// Without a text the values are written in parentheses, otherwise the text goes between '<' and
// '>'. A '>' inside gets a backslash in front, while other backslashes are left as they are, so
// paths stay readable.
TEST_F(DiagramWriterTest, ParameterText) {
    Node *g = block("gain", 0, 0);
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", "(1)"},
        {"2*x", "<2*x>"},
        {"a>b", "<a\\>b>"},
        {"C:\\dir\\file", "<C:\\dir\\file>"},
        {"a\\>b", "<a\\\\>b>"},
        {"\\\\srv", "<\\\\srv>"},
        // A final backslash would escape the closing '>': a blank follows.
        {"ends\\", "<ends\\ >"},
    };
    for (const Case &c : cases) {
        // The block owns its text, so the former one is freed before a new copy goes in. After the
        // loop the pointer is cleared, which makes the following calls write numbers again.
        gfreeIfSet(g->text);
        g->text = c.text[0] ? gstrdup(c.text) : nullptr;
        std::string out;
        formatParamText(g, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    gfreeIfSet(g->text);
    g->text = nullptr;

    // The saved half is written, in the C form, at most 30 values.
    g->params[0] = 99;
    g->params[1] = 1.0 / 3;
    std::string out;
    // The result is the number of parameters. The 99 in the running half must not appear.
    EXPECT_EQ(formatParamText(g, out), 1);
    EXPECT_EQ(out, "(0.33333333333333)");
    g->params[1] = -INFINITY;
    formatParamText(g, out);
    EXPECT_EQ(out, "(-inf)");

    Node *plain = block("plot", 0, 0, 1, 0);
    // out still holds "(-inf)" from the call before, so the empty result shows that the function
    // clears it even for a block without parameters.
    EXPECT_EQ(formatParamText(plain, out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(DiagramWriterTest, AtMostThirtyParametersAreWritten) {
    // Four more than the limit of 30, numbered from 1, so the expected text shows that the first
    // 30 are the ones kept.
    std::vector<double> defaults(34);
    for (size_t i = 0; i < defaults.size(); ++i)
        defaults[i] = double(i + 1);
    Node *many = makeNode(type(62, 1, 1, defaults), 0, 0, 1, 1);
    std::string out;
    formatParamText(many, out);
    std::string expected = "(";
    for (int i = 1; i <= 30; ++i)
        expected += (i > 1 ? "," : "") + std::to_string(i);
    EXPECT_EQ(out, expected + ")");
}

TEST_F(DiagramWriterTest, PositionsSizesAndTabCounts) {
    Node *g = block("gain", 24, 48);
    Node *p = block("plot", 80, 32, 3, 0);
    // A rectangle set by hand adds a second pair after the position. The #3,0 gives the numbers of
    // inputs and outputs.
    setNodeRect(p, 80, 32, 160, 96);
    Node *sum = block("gain", 8, 16, 1, 2);
    EXPECT_EQ(blockRecord(g), "N.1=\"gain\"(1)@24x48");
    EXPECT_EQ(blockRecord(p), "N.2=\"plot\"@80x32@160x96#3,0");
    EXPECT_EQ(blockRecord(sum), "N.3=\"gain\"(1)@8x16#1,2");
    // In grid cells (8 x 16) once a file was read that way.
    setGridPositions(true);
    // Positions are divided by the 8 by 16 cell, and '*' replaces '@' to mark the unit: 24x48
    // becomes 3x3, and the plot's 160x96 becomes 20x6.
    EXPECT_EQ(blockRecord(g), "N.1=\"gain\"(1)*3x3");
    EXPECT_EQ(blockRecord(p), "N.2=\"plot\"*10x2*20x6#3,0");
}

TEST_F(DiagramWriterTest, BlockFlagLetters) {
    Node *plain = block("gain", 0, 0);
    Node *g = block("gain", 0, 0);
    // An enable tab also forces the tab counts into the record. They read #1,1, so the enable tab
    // itself is not counted.
    addEnableTab(g);
    g->flags2 |= 0x20 | NF2_MENU_DLL;
    g->flags |= NF_SIDES_SWAPPED;
    g->flags3 |= NF3_TAGGED;
    Node *inner = block("gain", 0, 0);
    Node *box = compound({inner}, 0, 0, 0, 0);
    Node *logic = block("gain", 0, 0);
    // A data type other than the block type's own is written as T and its number. The plain gain,
    // which has its usual type, gets no letters.
    logic->dataType = T_INT;
    Node *untyped = block("gain", 0, 0);
    untyped->dataType = T_NULL;

    EXPECT_EQ(blockRecord(plain), "N.1=\"gain\"(1)@0x0");
    EXPECT_EQ(blockRecord(g), "N.2=\"gain\"(1)@0x0#1,1<cKRUG>");
    EXPECT_EQ(blockRecord(inner), "N.3=\"gain\"(1)@0x0<M>");
    EXPECT_EQ(blockRecord(box), "N.4=\"Compound\"@0x0");
    EXPECT_EQ(blockRecord(logic), "N.5=\"gain\"(1)@0x0<T3>");
    // No type yet: the kind's own, and no letter.
    EXPECT_EQ(blockRecord(untyped), "N.6=\"gain\"(1)@0x0");
    // Writing the record changes the block: the type that was still open is now filled in.
    EXPECT_EQ(untyped->dataType, T_DOUBLE);
}

TEST_F(DiagramWriterTest, ScaledIntegerAndMatrixTypes) {
    Node *fixed = block("gain", 0, 0);
    fixed->dataType = T_SCALED_INT;
    fixed->output.v.si.radixPoint = 4;
    fixed->output.v.si.wordLength = 16;
    EXPECT_EQ(blockRecord(fixed), "N.1=\"gain\"(1)@0x0<T15@4.16>");

    // A matrix block's size comes from the matrix that drives its input.
    Node *source = block("const", 0, 0);
    Node *user = block("gain", 0, 0);
    wire(source, 1, user, 1);
    // The type is set after wiring and by hand, as no simulation runs here that would produce a
    // matrix.
    source->output.type = T_MAT_DOUBLE;
    source->output.v.m = matDecl(3, 2);
    user->dataType = T_MAT_DOUBLE;
    EXPECT_EQ(blockRecord(user), "N.3=\"gain\"(1)@0x0<T11@3,2>");
    EXPECT_EQ(formatMatrixDims(getInputWart(user, 1)), "@3,2");
    EXPECT_EQ(formatMatrixDims(getOutputWart(source, 1)), "@3,2");
    // This block has no matrix of its own on its output, so no size can be given.
    EXPECT_EQ(formatMatrixDims(getOutputWart(user, 1)), "");
    // Frees the matrix and makes the block a plain double again, so that teardown does not come
    // across a freed pointer.
    gfree(source->output.v.m);
    source->output.v.m = nullptr;
    source->output.type = T_DOUBLE;
}

TEST_F(DiagramWriterTest, NameAndPerTypeRecordsFollowTheBlockRecord) {
    // Static so that the hook can reach it without a capture, and cleared because it would survive
    // a repeated run.
    static std::vector<Node *> typed;
    typed.clear();
    diagramWriterHooks().writeTypeRecords = [](Node *node) {
        typed.push_back(node);
        putString("Xt=1\n");
    };
    Node *g = block("gain", 0, 0);
    setNodeName(g, "say \"hi\"");
    std::string text = capture([&] { writeBlockRecords(g); });
    EXPECT_EQ(text, "N.1=\"gain\"(1)@0x0\nn=\"say \\\"hi\\\"\"\nXt=1\n");
    EXPECT_EQ(typed, std::vector<Node *>{g});
}

// Blocks stay out of the file for three separate reasons: they belong to an embedded diagram, they
// were removed, or they are a plot used for analysis. Their connections must stay out too, as a
// reader would find no block for the id.
TEST_F(DiagramWriterTest, BlocksThatAreNotWritten) {
    Node *embedded = block("gain", 0, 0);
    embedded->flags |= NF_EMBEDDED;
    Node *removed = block("gain", 0, 0);
    removed->flags3 |= NF3_REMOVED;
    Node *temporary = block("plot", 0, 0, 1, 0);
    static_cast<PlotRecord *>(temporary->typeRecord)->axisFlags |= PLOT_AXIS_ANALYSIS;
    Node *source = block("gain", 0, 0);
    wire(source, 1, temporary, 1);
    wire(removed, 1, source, 1);
    for (Node *node : {embedded, removed, temporary}) {
        EXPECT_EQ(capture([&] { writeBlockRecords(node); }), "") << node->id;
        // No record names a block the file leaves out.
        EXPECT_EQ(capture([&] { writeConnections(node); }), "") << node->id;
    }
    // This gain is written itself, but its driver is the removed block, so its input gets no
    // connection record.
    EXPECT_TRUE(linesWith(capture([&] { writeConnections(source); }), "I.").empty());
    // An embedded diagram's block is written with its own file, or as a
    // clipboard template.
    embedded->flags2 |= NF2_DETACHED;
    EXPECT_NE(capture([&] { writeBlockRecords(embedded); }), "");
}

TEST_F(DiagramWriterTest, ButtonAndSliderSaveTheirCurrentValue) {
    Node *button = block("button", 0, 0);
    // The state lives in the button's own record and not in its parameters. Writing copies it
    // over, which is why "(1)" appears and imageSlot is 1 afterwards.
    static_cast<ButtonRecord *>(button->typeRecord)->state = 1;
    Node *slider = block("slider", 0, 0);
    int n = getNodeParamCount(slider);
    // Just the running half is changed here. Writing copies it to the saved half, which begins at
    // index n, and then puts that out.
    slider->params[0] = 0.75;
    EXPECT_EQ(blockRecord(button), "N.1=\"button\"(1)@0x0<T3>");
    EXPECT_EQ(button->imageSlot, 1);
    std::string record = blockRecord(slider);
    EXPECT_EQ(slider->params[n], 0.75);
    EXPECT_NE(record.find("(0.75,"), std::string::npos) << record;
}

// ---- Tabs and connections ------------------------------------------------------------

std::string connections(Node *node) {
    return capture([&] { writeConnections(node); });
}

// Tab records name block, tab number and side, then the attributes. In f2.1.o=vlQt1, the v stands
// for the matrix flag, lQ for the label and t1 for the class number. A data type and a label text
// each get a line of their own.
TEST_F(DiagramWriterTest, TabAttributeRecords) {
    int bus = addConnectorClass("bus", 0xFF, 0);
    Node *source = block("const", 0, 0);
    Node *g = block("gain", 0, 0, 1, 2);
    Wart *in = getInputWart(g, 1);
    Wart *out1 = getOutputWart(g, 1);
    Wart *out2 = getOutputWart(g, 2);
    in->label = '-';
    in->labelBits |= WL_SIDE_FIXED;
    setWartSide(in, SIDE_BOTTOM);
    out1->flags |= WF_MATRIX;
    out1->label = 'Q';
    out1->connClass = uint32_t(bus);
    setConnectorLabel(out2, "phase", 0, 0);
    out2->dataType = T_INT;
    wire(source, 1, g, 1);
    std::string text = connections(g);
    EXPECT_TRUE(hasLine(text, "f2.1.o=vlQt1,")) << text;
    EXPECT_TRUE(hasLine(text, "f2.2.o=T3")) << text;
    EXPECT_TRUE(hasLine(text, "f2.2.o=n\"phase\"")) << text;
    EXPECT_TRUE(hasLine(text, "f2.1.i=-fs2")) << text;
    EXPECT_TRUE(hasLine(text, "I.2.i1=1.o1")) << text;

    // By name, the class becomes the tab's label record.
    setWriteClassesByName(true);
    text = connections(g);
    EXPECT_TRUE(hasLine(text, "f2.1.o=n\"bus\"")) << text;
    EXPECT_TRUE(hasLine(text, "f2.1.o=vlQ")) << text;
}

TEST_F(DiagramWriterTest, CompoundMemberListsAndBoundaryConnections) {
    Node *outside = block("const", 0, 0);
    Node *a = block("gain", 0, 0);
    Node *b = block("gain", 0, 0);
    Node *box = compound({a, b}, 0, 0, 1, 1);
    Node *sink = block("plot", 0, 0, 1, 0);
    getOutputWart(box, 1)->flags |= WF_MATRIX;
    // Ids follow creation: outside is 1, a and b are 2 and 3, the compound is 4 and the plot is 5.
    // A member fed through the border names the compound's input tab as its source, so a gets
    // I.2.i1=4.i1, and the compound's output names the member behind it in I.4.o1=3.o1.
    nodeConnect(outside, 1, 0, box, 1, 1);
    nodeConnect(box, 1, 1, a, 1, 1);
    wire(a, 1, b, 1);
    nodeConnect(b, 1, 0, box, 1, 0);
    nodeConnect(box, 1, 0, sink, 1, 1);
    addEnableTab(sink);
    nodeConnect(outside, 1, 0, sink, 0, 1);

    std::string text = capture([] {
        for (uint32_t id = 1; id <= 5; ++id)
            writeConnections(getNodeFromID(int(id)));
    });
    // The top-level list leaves out 2 and 3, which belong to the compound and are listed under it
    // instead.
    EXPECT_EQ(linesWith(text, "G."), (std::vector<std::string>{"G.0=1,4,5,", "G.4=2,3,"}));
    EXPECT_TRUE(hasLine(text, "I.2.i1=4.i1"));
    EXPECT_TRUE(hasLine(text, "I.3.i1=2.o1"));
    EXPECT_TRUE(hasLine(text, "f4.1.o=v"));
    EXPECT_TRUE(hasLine(text, "I.4.o1=3.o1"));
    EXPECT_TRUE(hasLine(text, "I.4.i1=1.o1"));
    EXPECT_TRUE(hasLine(text, "I.5.i1=4.o1"));
    EXPECT_TRUE(hasLine(text, "I.5.i0=1.o1"));
    // The compound's list comes before its tabs' records.
    EXPECT_LT(text.find("G.4="), text.find("I.4.o1="));
}

TEST_F(DiagramWriterTest, TopLevelListSkipsEmptyAndRepeatedEntries) {
    Node *a = block("gain", 0, 0);
    Node *b = block("gain", 0, 0);
    List *top = compoundMembers(root);
    // The block is already in the top-level list from its creation, so this makes a repeated
    // entry, and the root itself is added as a second one that must not be written.
    addListMember(top, a);
    addListMember(top, root);
    std::string text = connections(a);
    EXPECT_EQ(linesWith(text, "G.0="), std::vector<std::string>{"G.0=1,2,"});
    // The top-level list came out with the first block, and b has no connections, so nothing is
    // left to write for it.
    EXPECT_EQ(connections(b), "");
}

// ---- Lists of blocks -------------------------------------------------------------------

TEST_F(DiagramWriterTest, SelectionIsWrittenWithItsOwnIds) {
    Node *before = block("const", 0, 0);         // 1, not selected
    Node *a = block("gain", 10, 10);             // 2
    Node *inner = block("gain", 20, 20);         // 3
    Node *box = compound({inner}, 30, 30, 1, 1); // 4
    Node *after = block("plot", 40, 40, 2, 0);   // 5, not selected
    wire(before, 1, a, 1);                       // from outside: not written
    nodeConnect(a, 1, 0, box, 1, 1);             // inside: written
    nodeConnect(box, 1, 1, inner, 1, 1);
    nodeConnect(inner, 1, 0, box, 1, 0);
    nodeConnect(box, 1, 0, after, 1, 1); // to outside: not written either

    static int modeSeen;
    modeSeen = -1;
    // Notes whether selection mode is on while records are being written; the check after the call
    // shows that it is off again.
    diagramWriterHooks().writeTypeRecords = [](Node *) { modeSeen = isWritingSelection(); };
    List *selection = static_cast<List *>(galloc(sizeof(List)));
    // The order of the selection decides the new ids: the compound becomes 1, its member 2, and
    // the gain 3, although their ids in the diagram are 4, 3 and 2.
    addListMember(selection, box);
    addListMember(selection, a);
    std::string text = capture([&] { writeNodeList(selection, nullptr); });

    EXPECT_EQ(modeSeen, 1);
    EXPECT_EQ(isWritingSelection(), 0);
    EXPECT_TRUE(hasLine(text, "Pc=3"));
    EXPECT_EQ(linesWith(text, "N."),
              (std::vector<std::string>{"N.1=\"Compound\"@30x30#1,1", "N.2=\"gain\"(1)@20x20<M>",
                                        "N.3=\"gain\"(1)@10x10"}));
    EXPECT_EQ(linesWith(text, "G."), std::vector<std::string>{"G.1=2,"});
    // Written with the new ids. The gain's wire from the const and the compound's wire to the plot
    // have one end outside the selection, so neither appears.
    EXPECT_EQ(linesWith(text, "I."),
              (std::vector<std::string>{"I.2.i1=1.i1", "I.1.o1=2.o1", "I.1.i1=3.o1"}));
    // Members' connections come before their compound's.
    EXPECT_LT(text.find("I.2.i1"), text.find("I.1.o1"));
    // The diagram gets its own ids back.
    EXPECT_EQ(before->id, 1u);
    EXPECT_EQ(a->id, 2u);
    EXPECT_EQ(inner->id, 3u);
    EXPECT_EQ(box->id, 4u);
    EXPECT_EQ(after->id, 5u);
    freeListItems(selection);
    gfree(selection);
}

TEST_F(DiagramWriterTest, EmbeddedDiagramContentsAreWrittenAsAList) {
    // The contents of an embedded diagram: blocks of its file, at the top
    // of the list, are written without the member mark.
    Node *inner = block("gain", 0, 0);
    Node *deeper = block("gain", 0, 0);
    Node *box = compound({deeper}, 0, 0, 0, 0);
    Node *embeddedRoot = compound({inner, box}, 0, 0, 0, 0);
    // The flag alone would keep these blocks out of an ordinary file; written as a list, they do
    // appear. The container is not part of the output, and its direct members are numbered before
    // the deeper one.
    for (Node *node : {inner, deeper, box})
        node->flags |= NF_EMBEDDED;
    std::string text = capture([&] { writeNodeList(compoundMembers(embeddedRoot), nullptr); });
    EXPECT_EQ(linesWith(text, "N."),
              (std::vector<std::string>{"N.1=\"gain\"(1)@0x0", "N.2=\"Compound\"@0x0",
                                        "N.3=\"gain\"(1)@0x0<M>"}));
    EXPECT_EQ(linesWith(text, "G."), std::vector<std::string>{"G.2=3,"});
}

// ---- Saving ----------------------------------------------------------------------------

TEST_F(DiagramWriterTest, SaveReplacesTheFileOnlyWhenWrittenCompletely) {
    block("gain", 0, 0);
    fs::path file = dir / "plant.tnx";
    {
        // The inner block closes the stream, so the old contents are on disk before the save
        // starts.
        std::ofstream old(file);
        old << "old contents\n";
    }
    ASSERT_EQ(saveDiagramFile(file.c_str()), 0);
    std::string saved = readFile(file);
    EXPECT_EQ(saved.rfind("; Tarnis Block Diagram Format (TBDF)\n", 0), 0u);
    EXPECT_EQ(saved.substr(saved.size() - 5), "cEOF\n");
    // The new text is first written to a file of this name beside the target, and after a
    // successful save nothing of it may remain.
    EXPECT_FALSE(fs::exists(dir / "plant.tnx.tmp"));

    // A file the system refuses to let grow: the write fails part way and
    // the old file stays as it was.
    for (int i = 0; i < 200; ++i)
        block("gain", i, i);
    {
        std::ofstream old(file);
        old << "old contents\n";
    }
    struct rlimit limit, saved_limit;
    getrlimit(RLIMIT_FSIZE, &saved_limit);
    limit = saved_limit;
    // Two hundred block records of at least 18 characters come to more than 3600 bytes, so writing
    // hits this limit part way. Just the soft limit is lowered, which lets the process raise it
    // again afterwards.
    limit.rlim_cur = 2048;
    // By default SIGXFSZ ends the process when a file passes the limit. Ignored, it lets the write
    // fail with an error that the save can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    int result = saveDiagramFile(file.c_str());
    // The limit applies to every file the process writes, including redirected test output, so it
    // is lifted before the checks below can print anything.
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(readFile(file), "old contents\n");
    EXPECT_FALSE(fs::exists(dir / "plant.tnx.tmp"));

    // No directory to write into.
    EXPECT_EQ(saveDiagramFile((dir / "missing" / "x.tnx").c_str()), -1);
}

} // namespace
