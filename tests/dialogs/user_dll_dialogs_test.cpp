// The dialogs of user DLL blocks on the fake dialog: "DLL Properties", the
// default parameter dialog from a plug-in's labels, and an add-on block's
// own set-up, with the test add-on library (tests/plugins/tnaddon.c).
#include "dialog_test_services.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// Mirrors the counters of tests/plugins/tnaddon.c.
struct AddonCalls {
    int init, addonEvents, lastAddonEvent;
    int pa, pi, pc, ss, se, ic, step, wf, simStart, create;
    int32_t lastRunCount;
    int32_t lastSsCount;
};

class UserDllDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        installPluginBlockHooks();
        dir = fs::temp_directory_path() / ("tn_dll_dialogs_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\naddons70=tnaddon\n";
        setIniPath(ini.string());
        loadAddonDlls();
        module = findAddonModule("tnaddon.dll");
        ASSERT_NE(module, nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
        calls = static_cast<AddonCalls *>(findDllProc(module, "tnaddonCalls"));
        scaleLabels = static_cast<const char **>(findDllProc(module, "tnaddonScaleLabels"));
        countLabels = static_cast<const char **>(findDllProc(module, "tnaddonCountLabels"));
        ASSERT_TRUE(calls && scaleLabels && countLabels);
        *scaleLabels = *countLabels = nullptr;
        calls->pc = 0;
    }
    void TearDown() override {
        for (Node *node : made)
            deleteNode(node, 0);
        List *nodes = getGlobalNodes();
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        setIniPath("");
        setAppServices(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Node *make(const NodeGenInfo *type) {
        Node *node = makeNode(type, 0, 0, -1, -1);
        made.push_back(node);
        return node;
    }
    Node *addon(const char *function) {
        return make(findUserBlockByDllFunc((std::string("tnaddon.") + function).c_str()));
    }

    DialogTestServices services;
    std::vector<Node *> made;
    fs::path dir;
    void *module = nullptr;
    AddonCalls *calls = nullptr;
    const char **scaleLabels = nullptr;
    const char **countLabels = nullptr;
};

// The name splits at its last '.'; OK joins it again with one '.', keeps the
// block's picture and binds the block to the library named.
TEST_F(UserDllDialogsTest, DllPropertiesSplitsAndJoinsTheName) {
    struct Case {
        const char *name, *library, *function, *typedLibrary, *result;
    };
    const Case cases[] = {
        {"blocks.v2.so.gainStep", "blocks.v2.so", "gainStep", nullptr, "blocks.v2.so.gainStep"},
        {"noPoint", "noPoint", "", nullptr, "noPoint."},
        {"lib.fn", "lib", "fn", "lib.", "lib.fn"}, // no second point
    };
    std::string picture = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *node = make(getNodeGenInfoFromName("userFunction"));
        setNodeName(node, c.name);
        getNodeImageSlots(node, node->kind);
        ASSERT_TRUE(loadImageSlot(node, 0, picture.c_str()));
        void *images = node->images;
        unsigned held = heldImageSlots(node);
        ASSERT_GT(held, 0u);
        services.script = [&c](FakeDlgHandle &d) {
            EXPECT_EQ(d.caption(), "DLL Properties");
            EXPECT_EQ(d.itemText(101), c.library);
            EXPECT_EQ(d.itemText(103), c.function);
            EXPECT_EQ(d.focusItem(), 101);
            if (c.typedLibrary) d.type(101, c.typedLibrary);
            d.pressEnter();
        };
        EXPECT_EQ(openBlockDialog(node, 1), 1);
        EXPECT_STREQ(node->name, c.result);
        EXPECT_EQ(services.templates.back(), "USER_FUNC");
        EXPECT_EQ(node->images, images);
        EXPECT_EQ(heldImageSlots(node), held);
    }
    // Cancel leaves the name.
    Node *node = make(getNodeGenInfoFromName("userFunction"));
    setNodeName(node, "keep.me");
    services.script = [](FakeDlgHandle &d) {
        d.type(101, "other");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 0);
    EXPECT_STREQ(node->name, "keep.me");
}

// An add-on block goes to its own set-up even from the Block Properties
// command: a PC entry that shows its own dialog, or labels for the default
// dialog filled through the block's layout.
TEST_F(UserDllDialogsTest, AddonBlocksUseTheirOwnSetUp) {
    Node *scale = addon("tpaScale");
    ASSERT_NE(scale, nullptr);
    services.templates.clear();
    EXPECT_EQ(openBlockDialog(scale, 1), 1);
    EXPECT_EQ(calls->pc, 1);
    EXPECT_TRUE(services.templates.empty()); // no dialog of the host's

    *scaleLabels = "Gain;Offset";
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "tpaScale properties");
        EXPECT_EQ(d.itemText(270), "Gain:");
        EXPECT_EQ(d.itemText(271), "Offset:");
        EXPECT_FALSE(d.isItemVisible(272));
        EXPECT_FALSE(d.isItemVisible(1002));
        EXPECT_EQ(d.itemText(1000), "2"); // the record through "F[2]"
        EXPECT_EQ(d.itemText(1001), "0.5");
        d.type(1000, "3*2");
        d.type(1001, "-1");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(scale, 1), 1);
    EXPECT_EQ(services.templates.back(), "NodeParam");
    EXPECT_EQ(scale->params[0], 6.0);
    EXPECT_EQ(scale->params[1], -1.0);

    // Cancel changes nothing and is not an accepted dialog.
    services.script = [](FakeDlgHandle &d) {
        d.type(1000, "9");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(scale, 1), 0);
    EXPECT_EQ(scale->params[0], 6.0);
}

// Labels from WM_TNX_BLOCK_SETUP and no layout: the record as doubles; seven
// labels open "Node12Param" with 7 to 11 hidden; a label with "name" is an
// 8-character text slot; labels past the record's size touch nothing.
TEST_F(UserDllDialogsTest, LabelsWithoutALayoutEditDoubles) {
    Node *count = addon("tpaCount");
    ASSERT_NE(count, nullptr);
    ASSERT_EQ(getPluginRecord(count)->paramSize, 40); // five doubles
    *countLabels = "Count;Start;Runs;Tag NAME;Five;Six;Seven";
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "tpaCount properties");
        EXPECT_EQ(d.itemText(276), "Seven:");
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(d.isItemVisible(270 + i), i < 7) << i;
            EXPECT_EQ(d.isItemVisible(1000 + i), i < 7) << i;
        }
        EXPECT_EQ(d.itemText(1001), "100"); // PI's start
        EXPECT_EQ(d.itemText(1005), "");    // past the record
        d.type(1000, "4");
        d.type(1003, "a long tag text");
        d.type(1005, "55");
        d.type(1006, "66");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(count, 0), 1);
    EXPECT_EQ(services.templates.back(), "Node12Param");
    EXPECT_EQ(calls->pc, 1);
    EXPECT_EQ(count->params[0], 4.0);
    EXPECT_EQ(count->params[1], 100.0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(count->params) + 24, 8), "a long t");

    // Shown again as text.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1003), "a long t");
        d.pressEscape();
    };
    EXPECT_EQ(openBlockDialog(count, 1), 0);

    // Without labels the library showed its own dialog.
    *countLabels = nullptr;
    services.templates.clear();
    EXPECT_EQ(openBlockDialog(count, 1), 1);
    EXPECT_TRUE(services.templates.empty());
}

} // namespace

namespace {

intptr_t noProc(TnWindow, unsigned, uintptr_t, intptr_t) { return 0; }

// Each layout letter moves its field to its control and back, aligned as the
// C struct is; nothing past the record's size is read or written.
TEST(UserDllExchangeTest, LayoutLettersMoveTheirFields) {
    DialogTestServices services;
    setAppServices(&services);
    registerBlockDialogTemplates();
    struct Record {
        double f;
        int32_t i;
        char c[8];
        char *s;
        int16_t j[2];
        MATRIX *m;
    };
    const char *layout = "Fic[8]sj[2]MF";
    Record r{};
    r.f = 1.5;
    r.i = -7;
    std::memcpy(r.c, "abc", 4);
    r.s = gstrdup("heap text");
    r.j[0] = 3;
    r.j[1] = -4;
    const DlgTemplate *tmpl = findDialogTemplate("Node12Param");
    ASSERT_NE(tmpl, nullptr);
    FakeDlgHandle d(*tmpl, noProc);
    exchangeDllParamFields(d, layout, &r, sizeof r, 1);
    EXPECT_EQ(d.itemText(1000), "1.5");
    EXPECT_EQ(d.itemText(1001), "-7");
    EXPECT_EQ(d.itemText(1002), "abc");
    EXPECT_EQ(d.itemText(1003), "heap text");
    EXPECT_EQ(d.itemText(1005), "-4");
    EXPECT_EQ(d.itemText(1006), "0"); // no matrix
    d.setItemText(1000, "2*3");
    d.setItemText(1001, "12.9");
    d.setItemText(1002, "longer than eight");
    d.setItemText(1003, std::string(300, 'x'));
    d.setItemText(1004, "9");
    exchangeDllParamFields(d, layout, &r, sizeof r, 0);
    EXPECT_EQ(r.f, 6.0);
    EXPECT_EQ(r.i, 12);
    EXPECT_STREQ(r.c, "longer "); // seven characters and the terminator
    EXPECT_EQ(std::strlen(r.s), 255u);
    EXPECT_EQ(r.j[0], 9);
    EXPECT_EQ(r.j[1], -4);

    // A record that ends inside the text pointer stops before it.
    d.setItemText(1000, "8");
    d.setItemText(1003, "kept out");
    char *text = r.s;
    exchangeDllParamFields(d, layout, &r, 28, 0);
    EXPECT_EQ(r.f, 8.0);
    EXPECT_EQ(r.s, text);
    gfree(r.s);
    setAppServices(nullptr);
}

} // namespace
