// "World 3D Properties": fields chosen from the world's tree become the
// world3D block's inputs, and a changed mapping re-arranges the inputs so
// that wires follow their fields. The world is read by scenix.so from the
// program's plugins folder.
#include "dialog_test_services.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/world3d_dialog.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tn::ui;

namespace {

namespace fs = std::filesystem;

// Drives the World 3D dialog, and the re-arrangement of inputs behind it, on a small scene written
// to a temporary folder. The dialog tests set a script or a driver, open the dialog on a world3D
// block, act through these control numbers and then compare the world object's mapping with the
// block's inputs. The wire test leaves the dialog out and calls buildBindings and
// rearrangeWorld3DInputs itself. A mapping is a text of field paths, each closed by a semicolon,
// and the order of its paths is the order of the inputs.
enum { kFile = 1589, kLoad = 1818, kTree = 1816, kMap = 1819, kUnmap = 1820, kList = 1821, kDown = 1822,
       kUp = 1823, kShow = 1824 };

// The Qt dialog runs for real; message boxes are still recorded.
class QtDialogServices : public DialogTestServices {
public:
    intptr_t runModalDialog(const char *name, TnDialogProc proc, intptr_t param) override {
        // Naming the base class makes this a direct call, which passes over whatever
        // DialogTestServices does with a dialog.
        return QtAppServices::runModalDialog(name, proc, param);
    }
};

class World3DDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        installScene3DRecords();
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // The process id keeps test processes that run side by side out of each other's folder.
        dir = fs::temp_directory_path() / ("tn_world3d_dialog_" + std::to_string(getpid()));
        fs::create_directories(dir);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed on.
        std::ofstream(dir / "tarnis.ini") << "[Tarnis]\npluginDirs=" << TN_PROGRAM_PLUGINS << "\n";
        setIniPath((dir / "tarnis.ini").string());
        world = (dir / "arm.wrl").string();
        // The named nodes give the paths the tests use, such as Arm.translation and
        // Arm.Paint.diffuseColor. MyArm is there because its name ends in Arm, so
        // MyArm.translation ends in another valid path.
        std::ofstream(world) << "#VRML V2.0 utf8\nDEF Arm Transform { children Shape {\n"
                                "  appearance Appearance { material DEF Paint Material {} } geometry Box {} } }\n"
                                "DEF MyArm Transform {}\n";
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        // The nodes go while the services are still set and the world file is still on disk.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        setIniPath("");
        fs::remove_all(dir);
    }
    Node *make(const char *type) {
        const NodeGenInfo *info = getNodeGenInfoFromName(type);
        Node *node = makeNode(info, 0, 0, info->inputs, info->outputs);
        return node;
    }
    Node *worldBlock() {
        Node *block = make("world3D");
        // Only the path is set here. The scene is loaded later, by the dialog or by a test that
        // calls loadScene.
        world3DObject(block)->worldFile = world;
        return block;
    }
    // The tree item of the field at path (the dialog's world is loaded).
    static void *itemOf(DlgHandle &d, CWorldObject *w, const std::vector<void *> &items, const std::string &path) {
        for (void *item : items) {
            // Items without data have no field to ask the world about.
            if (!d.treeItemData(kTree, item)) continue;
            char text[1024] = {};
            // The last argument carries the number 1023 in a pointer. It is one less than the
            // zeroed buffer's size, so text of up to 1023 bytes still ends in a zero.
            w->getParam(0, d.treeItemData(kTree, item), text, reinterpret_cast<void *>(intptr_t(1023)));
            if (path == text) return item;
        }
        return nullptr;
    }
    static std::vector<std::string> listed(DlgHandle &d) {
        std::vector<std::string> out;
        for (int i = 0; i < d.comboCount(kList); ++i) out.push_back(d.comboItemText(kList, i));
        return out;
    }
    // Connectors are numbered from 1. A connector without a name gives an empty string, so the
    // result has one entry for each input and a comparison also checks the count.
    static std::vector<std::string> labels(Node *block) {
        std::vector<std::string> out;
        for (int n = 1; n <= int(block->inputs.count); ++n) {
            const char *name = world3DConnectorName(block, n);
            out.push_back(name ? name : "");
        }
        return out;
    }
    DialogTestServices services;
    fs::path dir;
    std::string world;
};

TEST_F(World3DDialogTest, MappedFieldsBecomeTypedInputsInListOrder) {
    Node *block = worldBlock();
    CWorldObject *w = world3DObject(block);
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "World 3D Properties");
        EXPECT_EQ(d.itemText(kFile), world);
        std::vector<void *> items = d.treeItems(kTree);
        ASSERT_FALSE(items.empty());
        EXPECT_EQ(d.treeItemText(kTree, items[0]), "Root");
        EXPECT_FALSE(d.isItemEnabled(kMap)); // nothing chosen
        void *translation = itemOf(d, w, items, "Arm.translation");
        void *colour = itemOf(d, w, items, "Arm.Paint.diffuseColor");
        // Both items must exist before they are chosen. A failure here leaves the script without
        // pressing Enter, and the checks after the dialog then fail too.
        ASSERT_TRUE(translation && colour);
        d.chooseTreeItem(kTree, translation);
        EXPECT_TRUE(d.isItemEnabled(kMap));
        d.click(kMap);
        EXPECT_EQ(d.treeItemImage(kTree, translation), 2);
        EXPECT_FALSE(d.isItemEnabled(kMap)); // mapped once only
        d.chooseTreeItem(kTree, colour);
        d.click(kMap);
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Arm.translation", "Arm.Paint.diffuseColor"}));
        EXPECT_TRUE(d.isItemEnabled(kUp));
        EXPECT_FALSE(d.isItemEnabled(kDown)); // the last entry is chosen
        // Show: the entry's field is chosen in the tree.
        d.choose(kList, 0);
        d.click(kShow);
        EXPECT_EQ(d.treeSelection(kTree), translation);
        // A node (not a field) cannot be mapped.
        d.chooseTreeItem(kTree, items[0]);
        EXPECT_FALSE(d.isItemEnabled(kMap));
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(w->mapping, "Arm.translation;Arm.Paint.diffuseColor;");
    EXPECT_EQ(labels(block), (std::vector<std::string>{"Arm.translation", "Arm.Paint.diffuseColor"}));
    for (int n = 1; n <= 2; ++n) {
        auto *tab = getInputWart(block, n);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->dataType, uint32_t(T_MAT_DOUBLE));
        EXPECT_TRUE(tab->flags & WF_MATRIX);
    }
    // The message after the check is evaluated only when the check fails, so boxes[0] is read only
    // when there is a box.
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
}

TEST_F(World3DDialogTest, ReopenedDialogListsOnlyFieldsThatStillExistAndClearingTheFileUnloads) {
    Node *block = worldBlock();
    CWorldObject *w = world3DObject(block);
    // Gone.size names no field of the scene. The mapping is set by hand together with three
    // inputs, one for each entry, as if the world had changed since the block was last edited.
    w->mapping = "Arm.translation;Gone.size;Arm.Paint.diffuseColor;";
    for (int i = 0; i < 3; ++i) makeWart(block, 1);
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Arm.translation", "Arm.Paint.diffuseColor"}));
        void *translation = itemOf(d, w, d.treeItems(kTree), "Arm.translation");
        EXPECT_EQ(d.treeItemImage(kTree, translation), 2);
        d.choose(kList, 0);
        d.click(kUnmap);
        // Image 2 marks a mapped field, and unmapping puts the item back to image 0.
        EXPECT_EQ(d.treeItemImage(kTree, translation), 0);
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Arm.Paint.diffuseColor"}));
        EXPECT_EQ(d.comboSelection(kList), 0); // the entry now at that place
        // The selection stayed at place 0, so this second click removes the remaining entry
        // without another choice and leaves nothing to unmap.
        d.click(kUnmap);
        EXPECT_FALSE(d.isItemEnabled(kUnmap));
        // An empty file name has nothing to load. Enter then applies it, which drops the library
        // and the scene and leaves the block without inputs.
        d.type(kFile, "");
        EXPECT_FALSE(d.isItemEnabled(kLoad));
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    EXPECT_EQ(w->worldFile, "");
    EXPECT_EQ(w->library, nullptr);
    EXPECT_EQ(w->scene, nullptr);
    EXPECT_EQ(block->inputs.count, 0u);
}

// The re-arrangement after OK: which inputs keep their wires.
TEST_F(World3DDialogTest, WiresFollowTheirFieldsWhenTheMappingChanges) {
    // Every input is wired under the before mapping; wired tells which inputs of the after mapping
    // still are. In "moved up", Arm.translation keeps its wire at input 2, while Arm.scale, now
    // ahead of it, comes out unwired. In the last case the path that stays is also the tail of the
    // removed one.
    struct Case {
        const char *name;
        const char *before, *after;
        std::vector<std::string> labels;
        std::vector<bool> wired; // by input, after
    } cases[] = {
        {"the first removed", "Arm.translation;Arm.scale;", "Arm.scale;", {"Arm.scale"}, {true}},
        {"one added between",
         "Arm.translation;Arm.scale;",
         "Arm.translation;Arm.Paint.diffuseColor;Arm.scale;",
         {"Arm.translation", "Arm.Paint.diffuseColor", "Arm.scale"},
         {true, false, true}},
        {"moved up", "Arm.translation;Arm.scale;", "Arm.scale;Arm.translation;", {"Arm.scale", "Arm.translation"},
         {false, true}},
        {"an entry ending another", "MyArm.translation;Arm.translation;", "Arm.translation;",
         {"Arm.translation"}, {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Node *block = worldBlock();
        CWorldObject *w = world3DObject(block);
        // No dialog is opened here, so the scene has to be loaded by hand before the bindings are
        // built from it.
        ASSERT_TRUE(w->loadScene());
        w->mapping = c.before;
        int n = int(splitMapping(c.before).size());
        for (int i = 1; i <= n; ++i) makeWart(block, 1);
        w->buildBindings(n);
        for (int i = 1; i <= n; ++i) {
            // Each input gets a const block of its own, so an input without a wire afterwards is
            // either new or has lost its wire.
            Node *source = make("const");
            linkWarts(getOutputWart(source, 1), getInputWart(block, i));
        }
        // The old mapping is copied before it is overwritten, because the re-arrangement needs
        // both: the old order comes as an argument, the new one is already in the world object.
        std::string old = w->mapping;
        w->mapping = c.after;
        // The count that buildBindings returns, not the number of entries asked for, is what the
        // re-arrangement gets.
        int m = w->buildBindings(int(splitMapping(c.after).size()));
        rearrangeWorld3DInputs(block, m, old);
        EXPECT_EQ(labels(block), c.labels);
        std::vector<bool> wired;
        for (int i = 1; i <= int(block->inputs.count); ++i) wired.push_back(getInputWart(block, i)->source != nullptr);
        EXPECT_EQ(wired, c.wired);
    }
}

TEST_F(World3DDialogTest, TheQtDialogShowsTheTreeAndMovesEntries) {
    QtDialogServices qt;
    setAppServices(&qt);
    Node *block = worldBlock();
    CWorldObject *w = world3DObject(block);
    w->mapping = "Arm.translation;Arm.Paint.diffuseColor;";
    // Shows that the driver ran; otherwise the checks inside it could be skipped without a
    // failure.
    bool driven = false;
    setDialogDriver([&](QtDlgHandle &d) {
        driven = true;
        EXPECT_EQ(d.caption(), "World 3D Properties");
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Arm.translation", "Arm.Paint.diffuseColor"}));
        void *root = nullptr;
        // The top item is the tree's root; an entry's Show selects its field.
        d.comboSetSelection(kList, 1);
        // The selection is set first and then announced, as a user's choice would be, so that the
        // dialog has taken it in before Show is pressed.
        d.command(kList, CBN_SELCHANGE);
        d.command(kShow);
        // Despite its name this holds the item Show selected, the field of entry 1, which is why
        // it has data and the mapped image.
        root = d.treeSelection(kTree);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(d.treeItemImage(kTree, root), 2);
        EXPECT_NE(d.treeItemData(kTree, root), nullptr);
        // Entry 1 changes places with entry 0 and the selection moves with it, so there is no
        // further way up.
        d.command(kUp);
        EXPECT_EQ(listed(d), (std::vector<std::string>{"Arm.Paint.diffuseColor", "Arm.translation"}));
        EXPECT_EQ(d.comboSelection(kList), 0);
        EXPECT_FALSE(d.isItemEnabled(kUp));
        d.command(IDOK);
    });
    EXPECT_EQ(openBlockDialog(block, 1), 1);
    // The driver refers to locals of this test, and qt is one as well, so both are taken out of
    // use before the test returns and TearDown deletes the nodes.
    setDialogDriver(nullptr);
    setAppServices(&services);
    EXPECT_TRUE(driven);
    EXPECT_EQ(w->mapping, "Arm.Paint.diffuseColor;Arm.translation;");
    EXPECT_EQ(labels(block), (std::vector<std::string>{"Arm.Paint.diffuseColor", "Arm.translation"}));
    EXPECT_TRUE(qt.boxes.empty()) << qt.boxes[0];
}

} // namespace
