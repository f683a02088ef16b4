// The start-up menus of the model: the Blocks popup from the catalogue,
// user menu items and directories from the settings, the Fixed Point popup,
// the look-ups by text, the file filter list and the small host services.
#include "platform/core/ini_profile.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/user_menus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Stands in for the host's message box: it keeps the text of each message and answers OK at once.
// A test can then count and compare what the model reported, and an empty list proves that nothing
// was reported.
class Boxes : public BatchAppServices {
  public:
    std::vector<std::string> texts;
    int messageBox(const char *text, const char *, unsigned) override {
        texts.emplace_back(text);
        return IDOK;
    }
    void redrawMenuBar() override {}
};

// Gives a test empty menus, an empty command table, a directory of its own and the recording
// message box. The menus, the table, the options and the settings path are shared by the whole
// process, so they are put back afterwards.
class UserMenusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The flag is static because the fixture is built anew for every test, while the catalogue
        // is to be filled once per process.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&boxes);
        resetMenus();
        resetUserMenus();
        // The process id keeps parallel runs apart and the test name keeps the tests of one run
        // apart.
        dir = fs::temp_directory_path() /
              ("tn_menus_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Start-up changes option bits from the settings (see "wantFreqSpec" below), so the value
        // is kept for TearDown.
        savedOptions = AppOptions;
    }
    void TearDown() override {
        AppOptions = savedOptions;
        resetMenus();
        resetUserMenus();
        setIniPath("");
        // The services object is a member of this fixture and dies with it, so the model must let
        // go of it here.
        setAppServices(nullptr);
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes the given lines the whole of the program's settings section. A test may call it
    // repeatedly: the counter gives a new file name each time, so no line of an earlier call
    // remains.
    void useSettings(const std::string &lines) {
        fs::path ini = dir / ("tarnis" + std::to_string(++iniCount) + ".ini");
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed over.
        std::ofstream(ini) << "[Tarnis]\n" << lines;
        setIniPath(ini.string());
    }
    // Makes an empty file along with the directories above it; the menu tests need just its name.
    void touch(const fs::path &file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "";
    }
    MenuItem *blocks() { return findSubMenu(getMainMenu(), "&Blocks"); }

    Boxes boxes;
    fs::path dir;
    int iniCount = 0;
    uint32_t savedOptions = 0;
};

// The texts of a menu's items, popups marked "name>", separators "-".
std::vector<std::string> texts(const MenuItem *menu) {
    std::vector<std::string> list;
    // The separator flag is tested first, so a separator gives "-" whatever its other flags or
    // text.
    for (const auto &item : menu->items)
        list.push_back(item->flags & MENU_SEPARATOR ? "-"
                       : item->flags & MENU_POPUP   ? item->text + ">"
                                                    : item->text);
    return list;
}

TEST_F(UserMenusTest, BlocksPopupIsFilledFromTheCatalogueOnce) {
    useSettings("");
    initUserMenus(nullptr, nullptr);
    MenuItem *menu = blocks();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> top = texts(menu);
    // Ends the test before the fixed indexes below could read past a short list.
    ASSERT_GE(top.size(), 5u);
    EXPECT_EQ(top[0], "Animation>");
    EXPECT_EQ(top[2], "Arithmetic>");
    // The rows after the last category sit in the Blocks popup itself, after
    // a separator.
    auto embed = std::find(top.begin(), top.end(), "embed");
    ASSERT_NE(embed, top.end());
    // Stepping back is valid here because "embed" was found and the first entry is known to be
    // another one.
    EXPECT_EQ(*(embed - 1), "-");
    EXPECT_EQ(top.back(), "OLEobject");

    MenuItem *arithmetic = findSubMenu(menu, "Arithmetic");
    ASSERT_NE(arithmetic, nullptr);
    int gain = getNodeGenIdFromName("gain");
    // A block's menu command is the id the catalogue gives for its name, so both look-ups must
    // agree.
    EXPECT_EQ(findMenuIdByText("gain"), gain);
    EXPECT_EQ(findMenuIdByText("1/X"), getNodeGenIdFromName("1/X"));
    EXPECT_EQ(findMenuIdByText("Gain"), 0) << "texts compare exactly";
    // Ids run on from the first built-in one, so the last row has first + rows - 1.
    EXPECT_EQ(getRunningBlockId(), BUILTIN_TYPE_FIRST_ID + BUILTIN_TYPE_ROWS - 1);

    // A second start-up in the same process keeps the one filled menu.
    size_t count = menu->items.size();
    initUserMenus(nullptr, nullptr);
    EXPECT_EQ(blocks()->items.size(), count);
}

TEST_F(UserMenusTest, UserItemsGoToTheirPopupsAndMalformedOnesEndTheReading) {
    // A value is path, text, then the popups from the inner one to the top level:
    // "Tank,Plant,Models" puts Tank into Plant inside Models. The missing key 1 is a gap that does
    // not end the reading, whereas key 4, which lacks the popup field, does, so key 5 never gets
    // its item.
    useSettings("userFileMenuItem0=/m/pump.tnx,Pump,Models\n"
                "userFileMenuItem2=/m/tank.tnx,Tank,Plant,Models\n"
                "userFileMenuItem3=/m/valve.tnx,Valve,\n"
                "userFileMenuItem4=/m/one.tnx,Lonely\n"
                "userFileMenuItem5=/m/late.tnx,Late,Models\n");
    initUserMenus(nullptr, nullptr);
    MenuItem *bar = getMainMenu();
    // "Models" is made right after "&Blocks".
    int blocksAt = findMenuPos(bar, "&Blocks");
    ASSERT_LT(blocksAt + 1, int(bar->items.size()));
    MenuItem *models = bar->items[size_t(blocksAt + 1)].get();
    EXPECT_EQ(models->text, "Models");
    // Pump was entered first, yet Plant stands before it: the place in a popup does not follow the
    // order of the keys.
    EXPECT_EQ(texts(models), (std::vector<std::string>{"Plant>", "Pump"}));
    EXPECT_EQ(texts(findSubMenu(models, "Plant")), (std::vector<std::string>{"Tank"}));
    // An empty top-level path: the Blocks popup.
    EXPECT_NE(findMenuIdByText("Valve"), 0);

    int pump = findMenuIdByText("Pump");
    // Commands are handed out as entries are added, so the first item read gets the first number.
    EXPECT_EQ(pump, USER_MENU_COMMAND_FIRST);
    EXPECT_STREQ(getUserMenuItemPath(pump), "/m/pump.tnx");
    EXPECT_EQ(isUserMenuItemOpen(pump), 0);
    EXPECT_STREQ(getUserMenuItemPath(findMenuIdByText("Tank")), "/m/tank.tnx");

    // The value with one comma is reported and the items after it are not read.
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Missing user file menu submenuName in tarnis.ini: /m/one.tnx,Lonely");
    EXPECT_EQ(findMenuIdByText("Late"), 0);

    // Both resets are needed for a second start-up: one drops the menu items, the other the table
    // of their paths. The recorded texts are cleared so that the count below covers the new
    // message alone.
    resetMenus();
    resetUserMenus();
    boxes.texts.clear();
    // With no comma at all even the item's text is missing, which has a message of its own.
    useSettings("userFileMenuItem0=/m/nothing.tnx\n");
    initUserMenus(nullptr, nullptr);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Missing user file menu item in tarnis.ini: /m/nothing.tnx");
}

// The flags are bits: 1 marks the entries as opening, 4 descends into subdirectories, and 5 = 4 +
// 1 does both. Items are named after the files without their extension, and files of other types,
// like notes.txt, are left out.
TEST_F(UserMenusTest, MenuDirectoryFlagsChooseSubdirectoriesAndOpening) {
    fs::path root = dir / "models";
    touch(root / "pump.tnx");
    touch(root / "notes.txt");
    touch(root / "plant" / "tank.tnx");
    touch(root / "plant" / "deep" / "valve.tnx");
    fs::create_directories(root / "empty");

    struct Case {
        int flags;
        std::vector<std::string> models; // the "models" popup
        bool subdirs;
        int open;
    };
    const Case cases[] = {
        {0, {"pump"}, false, 0},
        {1, {"pump"}, false, 1},
        {4, {"plant>", "pump"}, true, 0},
        {5, {"plant>", "pump"}, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        resetMenus();
        resetUserMenus();
        useSettings("userMenuDir0=" + root.string() + "," + std::to_string(c.flags) + ",Library\n");
        initUserMenus(nullptr, nullptr);
        MenuItem *library = findSubMenu(getMainMenu(), "Library");
        ASSERT_NE(library, nullptr);
        // The directory gets a popup under its own last name, inside the popup that the value asks
        // for.
        MenuItem *models = findSubMenu(library, "models");
        ASSERT_NE(models, nullptr);
        EXPECT_EQ(texts(models), c.models);
        int pump = findMenuIdByText("pump");
        EXPECT_EQ(getUserMenuItemPath(pump), (root / "pump.tnx").string());
        EXPECT_EQ(isOpenUserMenuCommand(pump), c.open);
        if (c.subdirs) {
            MenuItem *plant = findSubMenu(models, "plant");
            ASSERT_NE(plant, nullptr);
            // The descent does not stop at the first level: "deep" lies two levels below the root.
            EXPECT_EQ(texts(plant), (std::vector<std::string>{"deep>", "tank"}));
            EXPECT_EQ(texts(findSubMenu(plant, "deep")), (std::vector<std::string>{"valve"}));
            EXPECT_EQ(isOpenUserMenuCommand(findMenuIdByText("valve")), c.open);
            // A directory without diagrams makes no popup.
            EXPECT_EQ(findSubMenu(models, "empty"), nullptr);
        } else {
            // Without bit 4 the files of subdirectories give no items at all, not even in the
            // parent's popup.
            EXPECT_EQ(findMenuIdByText("tank"), 0);
        }
        EXPECT_TRUE(boxes.texts.empty());
    }

    // No menu path: the Blocks popup; a missing directory is reported.
    resetMenus();
    resetUserMenus();
    // Key 3 has neither flags nor menu path, so flags 0 apply.
    useSettings("userMenuDir3=" + (root / "plant").string() + "\nuserMenuDir7=" +
                (dir / "gone").string() + ",1,Library\n");
    initUserMenus(nullptr, nullptr);
    ASSERT_NE(findSubMenu(blocks(), "plant"), nullptr);
    // "deep" is absent, since the default flags do not descend.
    EXPECT_EQ(texts(findSubMenu(blocks(), "plant")), (std::vector<std::string>{"tank"}));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Unable to find Menu Directory '" + (dir / "gone").string() + "'");
}

TEST_F(UserMenusTest, TheCommandTableHoldsAtMost4095Entries) {
    useSettings("");
    MenuItem *menu = getMenuForPath("Many");
    ASSERT_NE(menu, nullptr);
    int last = 0;
    // The open flag alternates with the index so that neighbouring entries differ. The last index,
    // 4094, is even and so has 0, and the one before it has 1; an entry off by one would show.
    for (int i = 0; i < USER_MENU_TABLE_SIZE; ++i)
        last = addUserMenuEntry(menu, "/m/a.tnx", nullptr, ("item" + std::to_string(i)).c_str(), i & 1);
    EXPECT_EQ(last, USER_MENU_COMMAND_FIRST + USER_MENU_TABLE_SIZE - 1);
    EXPECT_EQ(isUserMenuItemOpen(last), 0);
    EXPECT_EQ(isUserMenuItemOpen(last - 1), 1);
    EXPECT_TRUE(boxes.texts.empty());
    // Once the table is full the result is 0, which is no command, and the menu gets no item
    // either, as its size shows below.
    EXPECT_EQ(addUserMenuEntry(menu, "/m/b.tnx", nullptr, "extra", 0), 0);
    // A second refusal stays silent, so a long list of surplus items does not bring a box for
    // each.
    EXPECT_EQ(addUserMenuEntry(menu, "/m/c.tnx", nullptr, "more", 0), 0);
    ASSERT_EQ(boxes.texts.size(), 1u) << "reported once";
    EXPECT_EQ(boxes.texts[0], "Too many user menu items ('extra')");
    EXPECT_EQ(menu->items.size(), size_t(USER_MENU_TABLE_SIZE));
    // One past the last command has no path, and a number below the range is no user command
    // either.
    EXPECT_EQ(getUserMenuItemPath(USER_MENU_COMMAND_FIRST + USER_MENU_TABLE_SIZE), nullptr);
    EXPECT_EQ(isOpenUserMenuCommand(1), 0);
}

TEST_F(UserMenusTest, FixedPointPopupTakesTheBlockCommands) {
    useSettings("wantFreqSpec=9\n");
    // An add-on brings the popup, with an item of one of the commands.
    initUserMenus(
        [] {
            // The hook runs after the Blocks popup is filled, so "abs" can be looked up here, and
            // before the Fixed Point popup takes the block commands, so what it inserts is already
            // there by then.
            int abs = findMenuIdByText("abs");
            ASSERT_NE(abs, 0);
            insertMenuItemSorted(findSubMenu(getMainMenu(), "&Blocks"), "&Fixed Point", "old abs",
                                 abs);
        },
        nullptr);
    MenuItem *fixed = findSubMenu(blocks(), "&Fixed Point");
    ASSERT_NE(fixed, nullptr);
    std::vector<std::string> list = texts(fixed);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(list[0], "-");
    // "old abs" has the same command as the block's own entry and is replaced, which leaves that
    // command once in the popup.
    EXPECT_EQ(list[1], "abs") << "the item of the same command went first";
    EXPECT_NE(std::find(list.begin(), list.end(), "transferFunction (filter)"), list.end());
    EXPECT_EQ(list.back(), "!=");
    // "wantFreqSpec" 9: bits 15 and 18.
    EXPECT_EQ(AppOptions & (0xFu << 15), (1u << 15) | (1u << 18));
}

TEST_F(UserMenusTest, RequestsGreyItemsByTextAndTheWalkVisitsBlockPopups) {
    // The user item shares its text with a block on purpose, to show that greying goes by text and
    // not by command.
    useSettings("userFileMenuItem0=/m/pump.tnx,gain,Models\n");
    initUserMenus(nullptr, nullptr);
    EXPECT_EQ(greyBlockMenuItem("gain"), 1);
    MenuItem *arithmetic = findSubMenu(blocks(), "Arithmetic");
    int greyed = 0;
    for (const auto &item : arithmetic->items)
        if (item->text == "gain") greyed += (item->flags & MENU_GRAYED) != 0;
    EXPECT_EQ(greyed, 1);
    MenuItem *models = findSubMenu(getMainMenu(), "Models");
    EXPECT_TRUE(models->items[0]->flags & MENU_GRAYED) << "every item of that text";
    // The second argument is the enabled state: true takes the grey flag off again, in the user's
    // popup too.
    EXPECT_EQ(setBlockMenuItemState("gain", true), 1);
    EXPECT_FALSE(models->items[0]->flags & MENU_GRAYED);
    // The result is 1 even when no item has the text, so it is no sign that something was found.
    EXPECT_EQ(greyBlockMenuItem("no such block"), 1);

    // This look-up ignores case, unlike the one by item text, and gives -1 when nothing matches.
    EXPECT_EQ(findMenuPosition(getMainMenu(), "models"), findMenuPos(getMainMenu(), "Models"));
    EXPECT_EQ(findMenuPosition(getMainMenu(), "&Nothing"), -1);

    // The walk keeps its place between calls: the Blocks popup, then the user's top-level popup,
    // then null. The null ends one walk and makes the next call begin again.
    EXPECT_EQ(nextBlockMenu(), blocks());
    EXPECT_EQ(nextBlockMenu(), models);
    EXPECT_EQ(nextBlockMenu(), nullptr);
    EXPECT_EQ(nextBlockMenu(), blocks()) << "the walk starts again";
}

// Fields are directory, flags and menu path; missing ones read as 0 and empty. Quotes let a field
// hold commas, and a doubled quote inside them stands for one. A quote that is never closed is
// taken as an ordinary character, so the comma after it still separates.
TEST_F(UserMenusTest, MenuDirectoryValuesReadQuotedFields) {
    struct Case {
        const char *value;
        const char *directory;
        int flags;
        const char *menuPath;
    };
    const Case cases[] = {
        {"/m/lib", "/m/lib", 0, ""},
        {"/m/lib,5", "/m/lib", 5, ""},
        {"/m/lib,4,Diagrams\\Plant", "/m/lib", 4, "Diagrams\\Plant"},
        {"\"/m/a,b\",1,Diagrams", "/m/a,b", 1, "Diagrams"},
        {"/m/lib,1,\"Plant, old\"", "/m/lib", 1, "Plant, old"},
        {"\"/m/say \"\"hi\"\"\",0,X", "/m/say \"hi\"", 0, "X"},
        {"\"/m/open,1,X", "\"/m/open", 1, "X"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        MenuDirValue v = parseMenuDirValue(c.value);
        EXPECT_EQ(v.directory, c.directory);
        EXPECT_EQ(v.flags, c.flags);
        EXPECT_EQ(v.menuPath, c.menuPath);
        // What the settings page writes reads back the same.
        MenuDirValue back = parseMenuDirValue(formatMenuDirValue(v));
        EXPECT_EQ(back.directory, v.directory);
        EXPECT_EQ(back.flags, v.flags);
        EXPECT_EQ(back.menuPath, v.menuPath);
    }
}

TEST_F(UserMenusTest, FileFilterListStartsWithTheDiagramType) {
    buildFileFilters();
    EXPECT_EQ(getFileFilterList(), "Tarnis Diagram Files (*.tnx)|*.tnx|");
    const std::string &bytes = getFileFilterBytes();
    // The length is given because the text holds zero bytes and would otherwise end at the first:
    // 28 characters, a zero, 5 characters and two zeros make 36.
    EXPECT_EQ(bytes, std::string("Tarnis Diagram Files (*.tnx)\0*.tnx\0\0", 36));
    EXPECT_STREQ(getDefaultExtension(), "tnx");
    EXPECT_EQ(getDialogFileFilter(), "Tarnis Diagram Files (*.tnx);;All Files (*)");
}

TEST_F(UserMenusTest, EnvironmentEntriesAreCutToTheBuffer) {
    char buffer[300];
    std::string longValue(400, 'v');
    setenv("TN_MENU_TEST_LONG", longValue.c_str(), 1);
    unsetenv("TN_MENU_TEST_UNSET");
    // 259 characters and the terminator fill 260 bytes, less than the 300 given here, so the cut
    // is the function's own limit.
    EXPECT_EQ(std::string(getEnvEntry(buffer, "TN_MENU_TEST_LONG")), std::string(259, 'v'));
    // The buffer is left without any terminator, so an empty result proves that the function wrote
    // one for an unset variable.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ(getEnvEntry(buffer, "TN_MENU_TEST_UNSET"), "");
    unsetenv("TN_MENU_TEST_LONG");
}

TEST_F(UserMenusTest, MathErrorsAreReportedExceptUnderflow) {
    MathErrorRecord underflow{4, "exp", -1000, 0, 5};
    // Result 1 means the error is dealt with. The return value starts at 5 to show that an
    // underflow is turned into 0, without a message.
    EXPECT_EQ(reportMathError(&underflow), 1);
    EXPECT_EQ(underflow.retval, 0);
    EXPECT_TRUE(boxes.texts.empty());

    const struct {
        int type;
        const char *text;
    } cases[] = {{1, "Domain error in sqrt(-1)"},
                 {2, "Singularity error in sqrt(-1)"},
                 {3, "Overflow error in sqrt(-1)"},
                 {5, "Full precision loss error in sqrt(-1)"},
                 {6, "Partial precision loss error in sqrt(-1)"},
                 {9, "Math error in sqrt(-1)"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        boxes.texts.clear();
        // The value starts at 0 and must come back as 1.0. The message names the function and its
        // first argument, and a type outside the known ones, such as 9, gets the general wording.
        MathErrorRecord record{c.type, "sqrt", -1, 0, 0};
        EXPECT_EQ(reportMathError(&record), 1);
        EXPECT_EQ(record.retval, 1.0);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], c.text);
    }
}

} // namespace

namespace {

// Customize Menu edits key n under the command key n got at start-up, even
// when directory entries or gaps came first.
TEST_F(UserMenusTest, ApplyAndDeleteUseTheCommandOfTheirKey) {
    fs::path lib = dir / "lib";
    touch(lib / "a.tnx");
    touch(lib / "b.tnx");
    useSettings("userFileMenuItem3=/m/pump.tnx,Pump,Parts\nuserMenuDir0=" + lib.string() +
                ",0,Library\n");
    initUserMenus(nullptr, nullptr);
    // The command cannot be worked out from the key's number, because directory entries have taken
    // numbers before it; it has to be asked for. Key 0 has no value in the settings and so no
    // command.
    int pump = userMenuItemCommand(3);
    ASSERT_EQ(pump, findMenuIdByText("Pump"));
    EXPECT_EQ(userMenuItemCommand(0), 0);
    int a = findMenuIdByText("a");
    ASSERT_NE(a, 0);

    // Apply of key 3 replaces the Pump item, leaving the directory's entries.
    UserMenuItemValue value;
    value.path = "/m/tank.tnx";
    value.text = "Tank";
    value.submenu = "Vessels";
    value.topPath = "Parts";
    // The old command is returned, so the entry is changed in place and the directory's commands
    // do not move.
    EXPECT_EQ(applyUserMenuItem(3, value), pump);
    EXPECT_EQ(findMenuIdByText("Pump"), 0);
    EXPECT_EQ(findMenuIdByText("Tank"), pump);
    EXPECT_STREQ(getUserMenuItemPath(pump), "/m/tank.tnx");
    EXPECT_STREQ(getUserMenuItemPath(a), (lib / "a.tnx").c_str());
    // Applying also writes the setting, in the field order that start-up reads.
    EXPECT_EQ(programProfile().getString("Tarnis", "userFileMenuItem3"),
              "/m/tank.tnx,Tank,Vessels,Parts");
    EXPECT_EQ(findSubMenu(getMainMenu(), "Parts")->items.size(), 1u) << "the emptied level goes";

    // A key without a command gets a new one; 5000 + 0 is a directory entry's.
    value.text = "Valve";
    // Without a submenu the item goes straight into "Parts"; the path is still the one set above.
    value.submenu = "";
    int valve = applyUserMenuItem(0, value);
    EXPECT_NE(valve, USER_MENU_COMMAND_FIRST);
    EXPECT_EQ(findMenuIdByText("Valve"), valve);
    EXPECT_EQ(userMenuItemCommand(0), valve);

    // Delete takes key 3's item away and its emptied popups, nothing else.
    deleteUserMenuItem(3);
    EXPECT_EQ(findMenuIdByText("Tank"), 0);
    // "Vessels" goes with its last item, while "Parts" stays because Valve is still in it.
    EXPECT_EQ(findSubMenu(findSubMenu(getMainMenu(), "Parts"), "Vessels"), nullptr);
    EXPECT_EQ(findMenuIdByText("a"), a);
    EXPECT_EQ(findMenuIdByText("Valve"), valve);
    EXPECT_EQ(programProfile().getString("Tarnis", "userFileMenuItem3"), "");
    deleteUserMenuItem(0);
    // Valve was the last item, so now the top-level popup goes as well.
    EXPECT_EQ(findSubMenu(getMainMenu(), "Parts"), nullptr);
}

} // namespace

namespace {

// A request names a block or category in any case: the catalogue finds it.
TEST_F(UserMenusTest, RemovingByCatalogueNameTakesTheCommandOrTheCategory) {
    useSettings("");
    initUserMenus(nullptr, nullptr);
    int gain = findMenuIdByText("gain");
    ASSERT_NE(gain, 0);
    // Menu texts compare exactly, so "GAIN" matches no item by itself; the catalogue turns the
    // name into the command, and that is what gets removed.
    removeBlockMenuItem("GAIN");
    EXPECT_EQ(findMenuIdByText("gain"), 0);
    EXPECT_NE(findMenuIdByText("abs"), 0);
    ASSERT_NE(findSubMenu(blocks(), "Transcendental"), nullptr);
    // A category name takes the whole popup, so its blocks, such as "sin", can no longer be found
    // either.
    removeBlockMenuItem("transcendental");
    EXPECT_EQ(findSubMenu(blocks(), "Transcendental"), nullptr);
    EXPECT_EQ(findMenuIdByText("sin"), 0);
    size_t count = blocks()->items.size();
    // An unknown name must leave the menu as it is.
    removeBlockMenuItem("no such block");
    EXPECT_EQ(blocks()->items.size(), count);
}

} // namespace
