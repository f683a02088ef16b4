// The Customize Toolbar dialog on a fake window: it edits a copy of the
// user buttons, OK puts the copy in force and writes it, Cancel changes
// nothing.
#include "dialog_test_services.h"
#include "platform/core/ini_profile.h"
#include "platform/ui/fake_dlg_handle.h"
#include "tarnis32/dialogs/customize_toolbar_dialog.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/user_toolbar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drives the Customize Toolbar dialog through a scripted fake window and compares the user buttons
// and the ini text before and after it. SetUp writes a private ini with one stored button and
// loads the toolbar from it; the scripts pick a button in list 1055 and a command in list 1015,
// and the tests then read userToolButtons() and the file. The toolbar is program-wide state, so it
// is freed before loading and again in TearDown, before the ini path is cleared.
class CustomizeToolbarDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The catalogue is built once per process and shared by the tests that follow, hence the
        // static flag.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = fs::temp_directory_path() / ("tn_custbar_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before loadUserToolbar() runs.
        std::ofstream(dir / "tarnis.ini") << "[Tarnis]\ntoolbar0=126,gain,stub,stub\n";
        setIniPath((dir / "tarnis.ini").string());
        freeUserToolbar();
        loadUserToolbar();
    }
    void TearDown() override {
        freeUserToolbar();
        setIniPath("");
        setAppServices(nullptr);
        fs::remove_all(dir);
    }
    std::string ini() const {
        std::ifstream in(dir / "tarnis.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The Function box position of a command of the list.
    static int functionOf(int id) {
        for (int i = 0; i < userToolCommandCount(); ++i)
            if (userToolCommand(i).id == id) return i + 1;
        return -1;
    }
    DialogTestServices services;
    fs::path dir;
};

TEST_F(CustomizeToolbarDialogTest, TheCommandListNamesItsPopupsAndParameters) {
    EXPECT_EQ(userToolCommandCount(), 41);
    EXPECT_STREQ(userToolCommandText(0), "Blocks->Block (P)");
    EXPECT_STREQ(userToolCommandText(functionOf(97) - 1), "File->Add (P)");
    EXPECT_STREQ(userToolCommandText(functionOf(230) - 1), "Edit->Block Properties");
}

TEST_F(CustomizeToolbarDialogTest, CancelLeavesTheButtonsAndTheIniAsTheyWere) {
    std::string before = ini();
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.comboSelection(1015), functionOf(126));
        d.choose(1015, 0); // <none>
        d.choose(1055, 3);
        d.choose(1015, functionOf(230));
        d.click(IDCANCEL);
    };
    EXPECT_EQ(runCustomizeToolbarDialog(), IDCANCEL);
    EXPECT_EQ(ini(), before);
    EXPECT_EQ(userToolButtons()[0].command, 126);
    EXPECT_EQ(userToolButtons()[3].command, 0);
}

TEST_F(CustomizeToolbarDialogTest, OkPutsTheEditedButtonsInForceAndWritesThem) {
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        d.choose(1055, 25);
        d.choose(1015, functionOf(126));
        EXPECT_TRUE(d.isItemVisible(1062)) << "a block is chosen by name";
        EXPECT_FALSE(d.isItemVisible(1053));
        int integrator = -1;
        // Searched by text, so the test does not depend on where the block stands in the list.
        for (int i = 0; i < d.comboCount(1062); ++i)
            if (d.comboItemText(1062, i) == "integrator") integrator = i;
        ASSERT_GE(integrator, 0);
        d.choose(1062, integrator);
        d.type(1054, "Integrate, then hold");
        d.choose(1055, 0); // the fields of button 26 are kept on the way
        EXPECT_EQ(d.itemText(1054), "");
        d.choose(1055, 25);
        EXPECT_EQ(d.itemText(1054), "Integrate, then hold");
        d.click(IDOK);
    };
    EXPECT_EQ(runCustomizeToolbarDialog(), IDOK);
    const UserToolButton &row = userToolButtons()[25];
    EXPECT_EQ(row.command, 126);
    EXPECT_EQ(row.parameter, "integrator");
    EXPECT_EQ(userToolButtonId(25), 509);
    // The description contains a comma, which also separates the fields, so it is written in
    // quotes.
    EXPECT_NE(ini().find("toolbar25=126,integrator,stub,\"Integrate, then hold\""),
              std::string::npos)
        << ini();
    EXPECT_NE(ini().find("toolbar0=126,gain,stub,stub"), std::string::npos);
}

} // namespace
