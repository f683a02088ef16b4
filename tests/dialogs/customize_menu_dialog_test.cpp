// The Customize Menu dialog on a fake window: an item's key shown, Apply
// enabled only with its three texts, Apply and Delete acting on the
// command the key got at start-up.
#include "dialog_test_services.h"
#include "platform/core/ini_profile.h"
#include "platform/ui/fake_dlg_handle.h"
#include "tarnis32/dialogs/customize_menu_dialog.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/user_menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Starts each test with menus built from a small ini file: key 0 is a directory entry and key 1 a
// single diagram item. The menus, the ini path and the services are global, so they are reset both
// before and after a test.
class CustomizeMenuDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue is set up once per process, while the menus are rebuilt for each test.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        resetMenus();
        resetUserMenus();
        dir = fs::temp_directory_path() / ("tn_custmenu_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "lib");
        std::ofstream(dir / "lib" / "a.tnx") << "";
        // Key 1 holds the diagram's path, the item text, the submenu and the menu, in that order.
        // The dialog shows them in fields 1664, 1591, 1590 and 1589.
        std::ofstream(dir / "tarnis.ini")
            << "[Tarnis]\nuserMenuDir0=" << (dir / "lib").string()
            << ",0,Library\nuserFileMenuItem1=/m/pump.tnx,Pump,sub,Parts\n";
        // The path must be set before initUserMenus, which builds the menus from this file.
        setIniPath((dir / "tarnis.ini").string());
        initUserMenus(nullptr, nullptr);
    }
    void TearDown() override {
        setFileDialogResponder(nullptr);
        resetMenus();
        resetUserMenus();
        setIniPath("");
        setAppServices(nullptr);
        fs::remove_all(dir);
    }
    DialogTestServices services;
    fs::path dir;
};

TEST_F(CustomizeMenuDialogTest, ItemsAreShownAppliedAndDeleted) {
    int pump = userMenuItemCommand(1);
    ASSERT_NE(pump, 0);
    // The directory entry takes a command first, so an item's command can't be worked out as the
    // first command plus its key.
    ASSERT_NE(pump, USER_MENU_COMMAND_FIRST + 1) << "the fixture puts a directory entry first";
    setFileDialogResponder([](const FileDialogRequest &) { return std::string("/m/tank.tnx"); });
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.comboCount(1665), 90);
        // The list shows keys counted from 1 while positions count from 0: choosing position 1
        // picks key 1, shown as "2".
        EXPECT_EQ(d.comboItemText(1665, 89), "90");
        EXPECT_EQ(d.itemText(1664), "") << "key 0 is empty";
        d.choose(1665, 1);
        EXPECT_EQ(d.itemText(1664), "/m/pump.tnx");
        EXPECT_EQ(d.itemText(1591), "Pump");
        EXPECT_EQ(d.itemText(1590), "sub");
        EXPECT_EQ(d.itemText(1589), "Parts");
        // The three texts are filled in, yet Apply stays off until something has been changed.
        EXPECT_FALSE(d.isItemEnabled(1668));
        d.click(1221); // choose a diagram
        EXPECT_EQ(d.itemText(1664), "/m/tank.tnx");
        EXPECT_TRUE(d.isItemEnabled(1668));
        d.type(1591, "");
        EXPECT_FALSE(d.isItemEnabled(1668)) << "no item text";
        d.type(1591, "Tank");
        d.click(1668);
        EXPECT_FALSE(d.isItemEnabled(1668));
        // The renamed item keeps its command, and looking up the old text gives 0.
        EXPECT_EQ(findMenuIdByText("Tank"), pump);
        EXPECT_EQ(findMenuIdByText("Pump"), 0);
        EXPECT_STREQ(getUserMenuItemPath(pump), "/m/tank.tnx");
        EXPECT_NE(findMenuIdByText("a"), 0) << "the directory's entry stays";
        d.click(3);
        EXPECT_EQ(findMenuIdByText("Tank"), 0);
        EXPECT_NE(findMenuIdByText("a"), 0);
        EXPECT_EQ(d.itemText(1664), "");
        d.click(IDCANCEL);
    };
    // The run returns 1 although the dialog was closed with IDCANCEL. What Apply and Delete did is
    // already in effect by then.
    EXPECT_EQ(runCustomizeMenuDialog(), 1);
    EXPECT_EQ(programProfile().getString("Tarnis", "userFileMenuItem1"), "");
    // The item was the last one under "Parts", so that menu goes along with it.
    EXPECT_EQ(findSubMenu(getMainMenu(), "Parts"), nullptr);
}

} // namespace
