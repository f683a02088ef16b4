// Plug-in blocks of the test add-on library (tests/plugins): binding by
// name, the entry points of the menu table's blocks, a diagram of them that
// runs, and the libraries the host refuses.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/undo_journal.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Mirrors the counters of tests/plugins/tnaddon.c.
struct AddonCalls {
    int init, addonEvents, lastAddonEvent;
    int pa, pi, pc, ss, se, ic, step, wf, simStart, create;
    int32_t lastRunCount;
    int32_t lastSsCount;
    intptr_t ssBlock, seBlock;
};

class PluginBlocksTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installPluginBlockHooks();
        dir = fs::temp_directory_path() /
              ("tn_plugin_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        writeIni("addons70=tnaddon\n");
        loadAddonDlls();
        module = findAddonModule("tnaddon.dll");
        ASSERT_NE(module, nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
        calls = static_cast<AddonCalls *>(findDllProc(module, "tnaddonCalls"));
        ASSERT_NE(calls, nullptr);
        // The library may outlive a test of the same process.
        int init = calls->init;
        *calls = AddonCalls{};
        calls->init = init;
    }

    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        diagramReaderHooks().initDllNode = nullptr;
        setIniPath("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void writeIni(const std::string &extra) {
        // A new file each time: the profile keeps what it read.
        fs::path ini = dir / ("tarnis" + std::to_string(++iniCount) + ".ini");
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\n" << extra;
        setIniPath(ini.string());
    }

    fs::path writeDiagram(const fs::path &at, const std::string &body) {
        fs::create_directories(at.parent_path());
        std::ofstream(at)
            << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\n"
            << body << "cEOF\n";
        return at;
    }

    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::strcmp(b->name, name) == 0) return b;
        }
        return nullptr;
    }

    bool boxContains(const char *text) {
        for (const std::string &box : services.boxes)
            if (box.find(text) != std::string::npos) return true;
        return false;
    }

    void runAddonDiagram();

    fs::path dir;
    int iniCount = 0;
    void *module = nullptr;
    AddonCalls *calls = nullptr;
};

TEST_F(PluginBlocksTest, TheAddonsMenuTableBecomesUserRowsAndMenus) {
    EXPECT_EQ(calls->init, 1);
    // The category row first, then the block rows, ids from 880.
    EXPECT_TRUE(isUserBlockId(880));
    EXPECT_EQ(getNodeGenInfo(880)->kind, KIND_COMPOUND);
    NodeGenInfo *scale = getNodeGenInfo(881);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->kind, KIND_MENU_DLL);
    EXPECT_EQ(scale->inputs, 1);
    EXPECT_EQ(scale->paramCount, 2);
    EXPECT_STREQ(getUserBlockDllFuncName(scale), "tnaddon.tpaScale");
    EXPECT_EQ(findUserBlockByDllFunc("tnaddon.TPASCALE"), scale);
    EXPECT_EQ(findUserBlockByDllFunc("tnaddon.dll.tpaCount"), getNodeGenInfo(882));
    EXPECT_EQ(getNodeGenInfoFromNameIns("tnaddon.tpaCount", 0), getNodeGenInfo(882));

    // "&Test Blocks\Sub": a top-level menu right after "&Blocks", the
    // category popup inside Sub, one command per block row.
    MenuItem *bar = getMainMenu();
    int blocks = findMenuPos(bar, "&Blocks");
    ASSERT_LT(blocks + 1, int(bar->items.size()));
    MenuItem *top = bar->items[size_t(blocks + 1)].get();
    EXPECT_EQ(top->text, "&Test Blocks");
    MenuItem *category = findSubMenu(findSubMenu(top, "Sub"), "Tests");
    ASSERT_NE(category, nullptr);
    ASSERT_EQ(category->items.size(), 3u);
    EXPECT_EQ(category->items[0]->text, "Scale");
    EXPECT_EQ(category->items[0]->id, 881);
    EXPECT_EQ(category->items[2]->id, 883);

    // Its tnxEvent hears add-on events; a second load gives 0 quietly.
    EXPECT_EQ(broadcastAddonEvent(TSE_TIME_STEP, 0, 0), 1);
    EXPECT_EQ(calls->lastAddonEvent, TSE_TIME_STEP);
    services.boxes.clear();
    EXPECT_EQ(loadAddonDll("tnaddon"), 0);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(getAddonCount(), 1);
}

TEST_F(PluginBlocksTest, EntryPointsAreFoundUnderTheirOtherSpellings) {
    // Plain, then without the leading underscore, then with one.
    EXPECT_EQ(findDllProc(module, "tpaScaleSS"), findDllProc(module, "_tpaScaleSS"));
    EXPECT_NE(findDllProc(module, "_tpaScaleSS"), nullptr);
    EXPECT_NE(findDllProc(module, "tpaCountSS"), nullptr);
    EXPECT_EQ(findDllProc(module, "tpaCountSS"), findDllProc(module, "_tpaCountSS"));
    EXPECT_EQ(findDllProc(module, "tpaCountSS@8"), nullptr);
    EXPECT_EQ(findDllProc(module, "noSuchEntry"), nullptr);

    EXPECT_STREQ(getFileNamePart("C:\\lib\\blocks.dll"), "blocks.dll");
    EXPECT_STREQ(getFileNamePart("/usr/lib/blocks.so"), "blocks.so");
    EXPECT_STREQ(getFileNamePart("C:blocks"), "blocks");
    EXPECT_STREQ(getDllFunctionName("dir.v2/tnaddon.tpaScale"), "tpaScale");
    EXPECT_EQ(getDllFunctionName("noDot"), nullptr);
}

TEST_F(PluginBlocksTest, MenuBlocksAreBoundWithTheirRecordsAndFlags) {
    Node *scale = makeNode(getNodeGenInfo(881), 0, 0, -1, -1);
    PluginBlockRecord *record = getPluginRecord(scale);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(scale->name, "tnaddon.tpaScale");
    EXPECT_EQ(record->paramSize, 16);
    ASSERT_NE(scale->params, nullptr);
    EXPECT_EQ(scale->params[0], 2.0); // PI ran
    EXPECT_NE(record->step, nullptr);
    EXPECT_EQ(record->createFlags, 0);
    EXPECT_NE(getDllNodeProc(scale, "PC", 0), nullptr);
    EXPECT_TRUE(dllNodeHasEvent(scale));

    // No parameter slots: PA sizes the record and its short is kept.
    Node *count = makeNode(getNodeGenInfo(882), 0, 0, -1, -1);
    record = getPluginRecord(count);
    EXPECT_EQ(calls->pa, 1);
    EXPECT_EQ(record->paramSize, 40);
    EXPECT_EQ(record->paShort, 7);
    EXPECT_EQ(scale->params[0], 2.0);
    EXPECT_EQ(count->params[1], 100.0);
    EXPECT_EQ(record->createFlags, TBF_HAS_STATE | TBF_USE_SIGNAL_DESCRIPTORS | TBF_WIRE_FLAG);
    EXPECT_EQ(record->flags & 0x0C, 0x0C);
    EXPECT_EQ(count->flags3 & 0x04, 0x04);
    EXPECT_NE(record->initialCondition, nullptr);
    EXPECT_NE(record->windowFunction, nullptr);

    // A state block with an IC entry starts with SS(-1) only; others get
    // SS(run count) and WM_TNX_SIM_START.
    EXPECT_EQ(startDllBlock(count, 1), 0);
    EXPECT_EQ(calls->ss, 1);
    EXPECT_EQ(calls->lastSsCount, -1);
    EXPECT_EQ(calls->simStart, 0);
    startDllBlock(scale, 0);
    EXPECT_EQ(calls->lastSsCount, getRunCount());
    EXPECT_EQ(calls->simStart, 1);

    // The About row answers TBF_MENU_ONLY: nothing is bound.
    Node *about = makeNode(getNodeGenInfo(883), 0, 0, -1, -1);
    record = getPluginRecord(about);
    EXPECT_EQ(record->step, nullptr);
    EXPECT_NE(record->event, nullptr);
}

// Run start, continued run and run end: SS and SE see their own block as the
// current one, whatever block was current before, and leave that one current.
TEST_F(PluginBlocksTest, StartAndEndEntriesSeeTheirOwnBlockAsCurrent) {
    Node *scale = makeNode(getNodeGenInfo(881), 0, 0, -1, -1);
    Node *other = makeNode(getNodeGenInfo(881), 0, 0, -1, -1);
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_GT(scale->inputs.count, 0u);
    const auto key = reinterpret_cast<intptr_t>(scale);
    struct Case {
        const char *path;
        void (*call)(Node *);
        intptr_t AddonCalls::*seen;
    } cases[] = {
        {"run start", [](Node *b) { startDllBlock(b, 0); }, &AddonCalls::ssBlock},
        {"continued run", resumeNodeForContinue, &AddonCalls::ssBlock},
        {"run end", finishNodeAtRunEnd, &AddonCalls::seBlock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        calls->ssBlock = calls->seBlock = 0;
        Node *before = setCurrentBlock(other);
        c.call(scale);
        EXPECT_EQ(calls->*c.seen, key);
        EXPECT_EQ(getCurrentBlock(), other);
        setCurrentBlock(before);
    }
}

void PluginBlocksTest::runAddonDiagram() {
    fs::path file = fs::path(TN_TEST_DATA) / "plugins" / "addon_blocks.tnx";
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    Node *count = named("tnaddon.tpaCount");
    ASSERT_NE(count, nullptr);
    Node *user = getNodeFromID(4);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->genInfo, getNodeGenInfo(881)); // bound to its menu row
    EXPECT_NE(getPluginRecord(user)->step, nullptr);
    EXPECT_GE(findListIndex(&eventBlockList, user), 0);

    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    EXPECT_NEAR(simSettings.currentTime, 1.0, 1e-9);
    Node *scale = getNodeFromID(2);
    double t = simSettings.currentTime;
    EXPECT_NEAR(getOutputSignal(scale, 1)->v.d, 2 * t + 0.5, 1e-9);
    EXPECT_NEAR(getOutputSignal(user, 1)->v.d, 2 * (2 * t + 0.5) + 0.5, 1e-9);

    // The state block is started first through IC with SS(-1), then with
    // the main list like the Scale blocks: SS(run count) and
    // WM_TNX_SIM_START.
    EXPECT_GE(calls->ic, 1);
    EXPECT_GE(calls->ss, 4);
    EXPECT_GE(calls->simStart, 3);
    auto *counted = reinterpret_cast<int32_t *>(reinterpret_cast<char *>(count->params) + 16);
    EXPECT_EQ(*counted, getRunCount());
    EXPECT_GT(getOutputSignal(count, 1)->v.d, 100.0);
    EXPECT_EQ(calls->se, 3);
    EXPECT_EQ(calls->lastRunCount, getRunCount());
    EXPECT_GT(calls->addonEvents, 0);
}

TEST_F(PluginBlocksTest, ADiagramOfTheAddonsBlocksLoadsAndRuns) {
    runAddonDiagram();
}

// The same file read through the layout records' binding of plug-in blocks.
TEST_F(PluginBlocksTest, TheDiagramAlsoLoadsThroughTheLayoutReaders) {
    installLayoutRecordReaders();
    runAddonDiagram();
}

TEST_F(PluginBlocksTest, ALibraryOfAnotherInterfaceVersionIsRefused) {
    services.boxes.clear();
    EXPECT_EQ(loadAddonDll("tnbadver"), 0);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_NE(services.boxes[0].find("tnbadver.so"), std::string::npos);
    EXPECT_NE(services.boxes[0].find("interface version 999"), std::string::npos);
    EXPECT_EQ(getAddonCount(), 1);
}

TEST_F(PluginBlocksTest, AMissingEntryPointIsReportedAndStopsTheRun) {
    fs::path file =
        writeDiagram(dir / "missing.tnx", "N.1=\"userFunction\"@16x16\nn=\"tnaddon.noSuch\"\n"
                                          "N.2=\"display\"@100x16\nI.2.i1=1.o1\n");
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_TRUE(boxContains("Can't find 'noSuch' in 'tnaddon'"));
    services.boxes.clear();
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(boxContains("Can't open DLL function tnaddon.noSuch"));
    EXPECT_EQ(isSimulationActive(), 0);
}

// Pasted text follows the rule of opened files, and pasted plug-in blocks
// keep the parameters the text gives them: no PI call while it is read.
TEST_F(PluginBlocksTest, PastedTextAsksForOutsideLibrariesAndCallsNoPI) {
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", elsewhere / "tnother.so");
    std::string outside = "; Tarnis Block Diagram Format (TBDF)\nPc=1\nN.1=\"userFunction\"@16x16\nn=\"" +
                          (elsewhere / "tnother").string() + ".tpaScale\"\nG.0=1,\ncEOF\n";
    ASSERT_TRUE(parsePasteText(outside.data(), outside.size()));
    EXPECT_TRUE(boxContains("outside the plug-in directories"));
    ASSERT_TRUE(hasClipboardBlocks());
    Node *tpl = static_cast<Node *>(getBlockClipboard()->items[0]);
    EXPECT_EQ(getPluginRecord(tpl)->module, nullptr);
    freeBlockClipboard();

    int before = calls->pi;
    std::string inside = "; Tarnis Block Diagram Format (TBDF)\nPc=1\nN.1=\"userFunction\"@16x16\n"
                         "n=\"tnaddon.tpaScale\"\nG.0=1,\ncEOF\n";
    ASSERT_TRUE(parsePasteText(inside.data(), inside.size()));
    EXPECT_EQ(calls->pi, before);
    EXPECT_FALSE(isPasting());
    freeBlockClipboard();
}

TEST_F(PluginBlocksTest, ALibraryOutsideThePluginDirectoriesIsRefusedInBatchRuns) {
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", elsewhere / "tnother.so");
    std::string body =
        "N.1=\"userFunction\"@16x16\nn=\"" + (elsewhere / "tnother").string() + ".tpaScale\"\n";
    fs::path file = writeDiagram(dir / "diagram" / "outside.tnx", body);
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    Node *block = getNodeFromID(1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(getPluginRecord(block)->module, nullptr);
    // Asked (and refused) once, however many entry points were looked up.
    EXPECT_EQ(std::count_if(services.boxes.begin(), services.boxes.end(),
                            [](const std::string &box) {
                                return box.find("outside the plug-in directories") !=
                                       std::string::npos;
                            }),
              1);
    TearDown();
    SetUp();

    // A setting allows it.
    writeIni("allowDiagramLibraries=1\n");
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", elsewhere / "tnother.so");
    file = writeDiagram(dir / "diagram" / "outside.tnx", body);
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_NE(getPluginRecord(getNodeFromID(1))->module, nullptr);
    EXPECT_NE(getPluginRecord(getNodeFromID(1))->step, nullptr);
}

TEST_F(PluginBlocksTest, ALibraryBesideTheDiagramLoadsWithoutAsking) {
    fs::path beside = dir / "diagram";
    fs::create_directories(beside);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", beside / "libtnlocal.so");
    fs::path file = writeDiagram(beside / "local.tnx",
                                 "N.1=\"userFunction\"@16x16\nn=\"tnlocal.dll.tpaScale\"\n");
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_NE(getPluginRecord(getNodeFromID(1))->step, nullptr);
    EXPECT_FALSE(boxContains("outside"));
}

// A link beside the diagram to a library elsewhere is judged by where it
// points: asked about (refused in a batch run), never loaded quietly.
TEST_F(PluginBlocksTest, ALinkBesideTheDiagramIsJudgedByItsTarget) {
    fs::path beside = dir / "diagram";
    fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(beside);
    fs::create_directories(elsewhere);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", elsewhere / "tnfar.so");
    fs::create_symlink(elsewhere / "tnfar.so", beside / "tnlinked.so");
    fs::path file = writeDiagram(beside / "linked.tnx",
                                 "N.1=\"userFunction\"@16x16\nn=\"tnlinked.tpaScale\"\n");
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_EQ(getPluginRecord(getNodeFromID(1))->module, nullptr);
    EXPECT_TRUE(boxContains((elsewhere / "tnfar.so").string().c_str()));

    // A link inside the diagram's own directory stays a library beside it.
    TearDown();
    SetUp();
    services.boxes.clear();
    fs::create_directories(beside);
    fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", beside / "tnreal.so");
    fs::create_symlink(beside / "tnreal.so", beside / "tnalias.so");
    file =
        writeDiagram(beside / "alias.tnx", "N.1=\"userFunction\"@16x16\nn=\"tnalias.tpaScale\"\n");
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    EXPECT_NE(getPluginRecord(getNodeFromID(1))->step, nullptr);
    EXPECT_FALSE(boxContains("outside"));
}

TEST_F(PluginBlocksTest, AnAddonIsUnloadedUnlessItNamesATarget) {
    Node *scale = makeNode(getNodeGenInfo(881), 0, 0, -1, -1);
    addEventBlock(scale);
    auto event = reinterpret_cast<AddonEventFunc>(findDllProc(module, "tnxEvent"));
    ASSERT_TRUE(isAddonEventFuncRegistered(event));

    *static_cast<int *>(findDllProc(module, "tnaddonKeep")) = 1;
    unloadAddonDll("tnaddon");
    EXPECT_EQ(getAddonCount(), 1);
    EXPECT_NE(getPluginRecord(scale)->step, nullptr);

    *static_cast<int *>(findDllProc(module, "tnaddonKeep")) = 0;
    unloadAddonDll("tnaddon");
    EXPECT_EQ(getAddonCount(), 0);
    EXPECT_EQ(getUserDllCount(), 0);
    EXPECT_FALSE(isAddonEventFuncRegistered(event));
    PluginBlockRecord *record = getPluginRecord(scale);
    EXPECT_EQ(record->module, nullptr);
    EXPECT_EQ(record->step, nullptr);
    EXPECT_EQ(record->event, nullptr);
    EXPECT_EQ(broadcastAddonEvent(TSE_TIME_STEP, 0, 0), 0);
    // The rows keep the host's copy of their menu rows.
    EXPECT_STREQ(getUserBlockDescription(getNodeGenInfo(881)), "Scales its input");

    // Loaded again, the block is bound again.
    ASSERT_EQ(reloadAddonDll("tnaddon"), 1);
    module = findAddonModule("tnaddon.dll");
    EXPECT_NE(getPluginRecord(scale)->step, nullptr);
    EXPECT_NE(getPluginRecord(scale)->module, nullptr);
}

} // namespace

namespace {

// A copy of a plug-in block has a parameter record of the library's size
// with the block's values, its own memory, and the library's entry points;
// a copy pasted from the diagram text gets the text's values.
TEST_F(PluginBlocksTest, CopiesOfPluginBlocksKeepTheirParameterRecords) {
    fs::path file = fs::path(TN_TEST_DATA) / "plugins" / "addon_blocks.tnx";
    ASSERT_EQ(loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    for (int id : {2, 3, 4}) {
        SCOPED_TRACE(id);
        Node *block = getNodeFromID(id);
        ASSERT_NE(block, nullptr);
        PluginBlockRecord *from = getPluginRecord(block);
        ASSERT_NE(from, nullptr);
        ASSERT_GT(from->paramSize, 0);
        // Values PI would not give: the copy must take the block's.
        for (int i = 0; i < from->paramSize / 8; ++i)
            block->params[i] = 10.0 + i;
        Node *copy = copyNodeToGroup(block, 1);
        ASSERT_NE(copy, nullptr);
        PluginBlockRecord *to = getPluginRecord(copy);
        ASSERT_NE(to, nullptr);
        EXPECT_NE(to, from);
        EXPECT_EQ(to->paramSize, from->paramSize);
        ASSERT_NE(copy->params, block->params);
        EXPECT_EQ(std::memcmp(copy->params, block->params, size_t(from->paramSize)), 0);
        EXPECT_EQ(to->step, from->step);
        EXPECT_EQ(to->window, nullptr);
        copy->params[0] = -1;
        EXPECT_EQ(block->params[0], 10.0);
    }

    // Through the diagram text, as the program writes it: no PI while the
    // text is read, and the pasted block has the values the text gives.
    installTypeRecords();
    Node *scale = getNodeFromID(2);
    clearSelection();
    setNodeSelected(scale, 1);
    GlobalHandle memory = globalAlloc(64);
    ASSERT_TRUE(stringOpen(memory));
    writeNodeList(getSelection(), nullptr);
    putString("cEOF\n");
    FileSlot *slot = getFileSlot(0);
    std::string text(slot->text, slot->position);
    stringClose();
    globalFree(memory);
    clearSelection();
    int before = calls->pi;
    ASSERT_TRUE(parsePasteText(text.data(), text.size()));
    EXPECT_EQ(calls->pi, before);
    int count = getCurrentNodeCount();
    ASSERT_EQ(pasteNodesAt(300, 300), 1);
    Node *pasted = getNodeFromID(count + 1);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->params[0], scale->params[0]);
    EXPECT_EQ(pasted->params[1], scale->params[1]);
    EXPECT_NE(getPluginRecord(pasted)->step, nullptr);
    freeBlockClipboard();
    clearUndoJournal(); // the paste's record
}

} // namespace
