// The add-on registry without the engine: the settings key, loading and
// refusing libraries, the user tables, the menu tables of a library and
// the menus the model keeps.
#include "platform/core/ini_profile.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the user interface: messages are collected and answered with IDOK, so no test
// waits for a click and each can check the exact wording.
class Boxes : public BatchAppServices {
  public:
    std::vector<std::string> texts;
    int redraws = 0;
    int messageBox(const char *text, const char *, unsigned) override {
        texts.emplace_back(text);
        return IDOK;
    }
    void redrawMenuBar() override { ++redraws; }
};

class AddonLibrariesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue is set up once per process, while the registry, services and directory are
        // renewed for each test.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&boxes);
        installAddonRegistry();
        // Process id and test name together keep parallel runs and neighbouring tests out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("tn_addons_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // Libraries are released while the message recorder is still installed. The services
        // pointer must be cleared before the fixture goes, because it points at the boxes member.
        freeAddonDlls();
        resetMenus();
        setIniPath("");
        setAppServices(nullptr);
        // With an error code, a failed cleanup does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void useSettings(const std::string &lines) {
        fs::path ini = dir / ("tarnis" + std::to_string(++iniCount) + ".ini");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed on. The given lines continue the [Tarnis] section, and each
        // call writes a new file name.
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << "\n" << lines;
        setIniPath(ini.string());
    }

    Boxes boxes;
    fs::path dir;
    int iniCount = 0;
};

TEST_F(AddonLibrariesTest, LibraryNamesMapToSharedObjectsInThePluginDirectories) {
    useSettings("");
    std::string expected = (fs::path(TN_TEST_PLUGINS) / "tnaddon.so").string();
    for (const char *name : {"tnaddon", "tnaddon.dll", "TNADDON.DLL", "tnaddon.so"}) {
        SCOPED_TRACE(name);
        // File names keep their case, so the capital spelling finds nothing, while a .dll ending
        // is exchanged for .so.
        EXPECT_EQ(findPluginLibrary(name, nullptr), name[0] == 'T' ? "" : expected);
    }
    // A directory part is searched there only, "lib" prefix included.
    fs::copy_file(expected, dir / "libtnlocal.so");
    EXPECT_EQ(findPluginLibrary((dir / "tnlocal.dll").string().c_str(), nullptr),
              (dir / "libtnlocal.so").string());
    // tnaddon exists in the plug-in directory but not in this one; a name with a directory must
    // not fall back to the former.
    EXPECT_EQ(findPluginLibrary((dir / "tnaddon").string().c_str(), nullptr), "");
    // An old Windows path: drive letter dropped, backslashes read as '/'.
    std::string old = "C:" + dir.string() + "\\tnlocal.dll";
    EXPECT_EQ(findPluginLibrary(old.c_str(), nullptr), (dir / "libtnlocal.so").string());
    // The second argument names a further directory for bare names, one that pluginDirs does not
    // list.
    EXPECT_EQ(findPluginLibrary("tnlocal", dir.string().c_str()), (dir / "libtnlocal.so").string());
}

TEST_F(AddonLibrariesTest, TheSettingsKeyLoadsEachLibraryOnce) {
    // The first two entries lead to the same library and must load it once; the third does not
    // exist and must not stop the rest.
    useSettings("addons70=tnaddon,tnaddon.dll,missing\n");
    loadAddonDlls();
    EXPECT_EQ(getAddonCount(), 1);
    EXPECT_STREQ(getAddonEntry(0)->name, "tnaddon.dll");
    // Loaded modules are found whatever the case of the name, unlike files on disk.
    EXPECT_EQ(findAddonModule("TNADDON.DLL"), getAddonEntry(0)->module);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Only the start of the text is fixed, because what follows the first line may vary. Error 2
    // is the Windows code for a file not found.
    EXPECT_EQ(boxes.texts[0].rfind("Can't load addon DLL 'missing': error 2\n", 0), 0u)
        << boxes.texts[0];
    EXPECT_GT(boxes.redraws, 0);
    EXPECT_EQ(getUserDllCount(), 1);
    EXPECT_STREQ(getUserDllName(0), "tnaddon");
    // Outside a load the export registers nothing.
    EXPECT_EQ(getPendingLibrary(), nullptr);
    // The table is passed without a length; the zeroed last row marks its end.
    USER_MENU_ITEM table[] = {{"X", "x", 1, 1, 0, nullptr}, {}};
    EXPECT_EQ(setUserBlockMenu(table), 0);
}

TEST_F(AddonLibrariesTest, ALibraryOfAnotherInterfaceVersionIsRefusedByName) {
    useSettings("");
    EXPECT_EQ(loadUserDll("tnbadver", 1), nullptr);
    // Both a refused and an absent library give null, so this flag is what tells them apart.
    EXPECT_TRUE(lastDllWasRefused());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("tnbadver.so' was built for plug-in interface version 999"),
              std::string::npos);
    EXPECT_EQ(loadUserDll("nothingHere", 1), nullptr);
    // The refusal message is still in the list, so the newest entry is the one to compare.
    EXPECT_EQ(boxes.texts.back(), "Error 2 in 'LoadLibrary(nothingHere)'");
}

TEST_F(AddonLibrariesTest, MenuTableRowsBecomeUserRowsWithTheirIds) {
    useSettings("");
    ASSERT_EQ(loadAddonDll("tnaddon"), 1);
    // One category row and three block rows.
    EXPECT_EQ(getUserBlockCount(), 4);
    NodeGenInfo *rows = getUserBlockRows();
    EXPECT_EQ(rows[0].kind, KIND_COMPOUND); // the category
    EXPECT_EQ(rows[1].kind, 76);
    // Parameters are counted in units of 8 bytes: 16 / 8 = 2.
    EXPECT_EQ(rows[1].paramCount, 2);           // 16 bytes
    EXPECT_EQ(rows[2].paramCount, 0);           // PA sizes it
    EXPECT_STREQ(rows[1].name, "userFunction"); // once its command exists
    EXPECT_STREQ(getUserBlockDescription(&rows[1]), "Scales its input");
    // A row's type id is USER_TYPE_FIRST_ID plus its index, so id and row can be converted either
    // way.
    EXPECT_EQ(getNodeGenInfo(USER_TYPE_FIRST_ID + 1), &rows[1]);
    // The lookup takes "library.function" and ignores case, but both halves must match: the same
    // function under another library name finds nothing.
    EXPECT_EQ(findUserBlockByDllFunc("tnaddon.tpascale"), &rows[1]);
    EXPECT_EQ(findUserBlockByDllFunc("other.tpaScale"), nullptr);
    EXPECT_EQ(findUserBlockByDllFunc("tnaddon.Tests"), nullptr);

    MenuItem *bar = getMainMenu();
    ASSERT_EQ(bar->items.size(), 3u);
    EXPECT_EQ(bar->items[2]->text, "&Test Blocks");
    MenuItem *sub = findSubMenu(bar->items[2].get(), "sub");
    ASSERT_NE(sub, nullptr);
    MenuItem *tests = findSubMenu(sub, "Tests");
    ASSERT_NE(tests, nullptr);
    std::vector<int> ids;
    for (auto &item : tests->items)
        ids.push_back(item->id);
    // Menu ids are handed out in row order and the next free one is 884. Other tests in this
    // process may load the same library first, so the numbering has to start over for each test.
    EXPECT_EQ(ids, (std::vector<int>{881, 882, 883}));
    EXPECT_EQ(getRunningBlockId(), 884);

    // Requests grey and remove items by their text; a popup left empty goes.
    setBlockMenuItemEnabled("Counter", false);
    EXPECT_TRUE(tests->items[1]->flags & MENU_GRAYED);
    // The text shown in the menu is the key, not the function name. With Scale gone, Counter moves
    // from index 1 to 0.
    removeBlockMenuItem("Scale");
    ASSERT_EQ(tests->items.size(), 2u);
    EXPECT_EQ(tests->items[0]->text, "Counter");
}

TEST_F(AddonLibrariesTest, MenuPathsAndUserCommandsKeepTheirOrder) {
    MenuItem *bar = getMainMenu();
    // Menu positions count from 0, and -1 means not found.
    EXPECT_EQ(findMenuPos(bar, "&File"), 0);
    EXPECT_EQ(findMenuPos(bar, "&Nothing"), -1);
    // Popups missing along the path are created, so this one call makes Tools, Zeta and Alpha.
    MenuItem *deep = getMenuForPath("&Tools\\Zeta\\Alpha");
    MenuItem *beta = getMenuForPath("&Tools\\Beta");
    ASSERT_NE(deep, nullptr);
    ASSERT_NE(beta, nullptr);
    MenuItem *tools = findSubMenu(bar, "&Tools");
    ASSERT_EQ(bar->items[2].get(), tools); // right after "&Blocks"
    ASSERT_EQ(tools->items.size(), 2u);
    // Beta stands before Zeta although Zeta was created first: the order is alphabetical, not that
    // of creation.
    EXPECT_EQ(tools->items[0]->text, "Beta");
    EXPECT_EQ(tools->items[1]->text, "Zeta");
    EXPECT_EQ(getMenuForPath("&Tools"), tools);

    addUserMenuItem("", "Mine", "second", 2);
    // The item with id 1 is added after id 2 yet ends up above it, so the id decides the place.
    addUserMenuItem("", "Mine", "first", 1);
    addUserMenuItem("", "Mine", "first again", 1); // same id: replaced
    // An empty menu name puts the popup under main submenu 1.
    MenuItem *mine = findSubMenu(getMainSubMenu(1), "Mine");
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(mine->items.size(), 2u);
    EXPECT_EQ(mine->items[0]->text, "first again");
    EXPECT_EQ(mine->items[0]->id, USER_MENU_FIRST_ID + 1);
    EXPECT_EQ(mine->items[1]->id, USER_MENU_FIRST_ID + 2);
    removeUserMenuItem("", "Mine", 0, 1);
    removeUserMenuItem("", "Mine", 0, 2);
    EXPECT_EQ(findSubMenu(getMainSubMenu(1), "Mine"), nullptr); // empty popups go
}

TEST_F(AddonLibrariesTest, AFullUserLibraryTableRefusesFurtherTables) {
    useSettings("");
    // Each copy is a library of its own name.
    for (int i = 0; i < MAX_USER_DLLS + 1; ++i) {
        // Copies are needed because one library under one name loads only once. With a limit of 64
        // the loop makes 65, so the last must be turned away.
        fs::path copy = dir / ("tncopy" + std::to_string(i) + ".so");
        fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnaddon.so", copy);
        loadAddonDll(copy.string().c_str());
    }
    EXPECT_EQ(getUserDllCount(), MAX_USER_DLLS);
    EXPECT_EQ(getAddonCount(), MAX_ADDONS);
    // The whole list is searched because other messages may have been recorded as well.
    EXPECT_NE(std::find(boxes.texts.begin(), boxes.texts.end(), "User DLL count (64) exceeded"),
              boxes.texts.end());
}

} // namespace
