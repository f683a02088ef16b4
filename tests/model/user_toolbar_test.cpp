// The user tool bar's table: its ini values (the "stub" texts, runs of
// commas, quoted texts), the ids and tool tips of its buttons and their
// states.
#include "platform/core/ini_profile.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/user_toolbar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Gives a test an empty button table and a settings file of its own. The table, the view options
// and the settings path outlive a test, so TearDown clears them; saving goes to the file that
// loading read, and iniText shows the outcome.
class UserToolbarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        freeUserToolbar();
        dir = fs::temp_directory_path() /
              ("tn_usertool_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ini = dir / "tarnis.ini";
    }
    void TearDown() override {
        freeUserToolbar();
        // One test switches the diagram to read-only, and the flag would otherwise disable buttons
        // in the tests that follow.
        simSettings.viewOptions &= ~VIEW_READ_ONLY;
        setIniPath("");
        setAppServices(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Writes the file anew under the same name, so lines of an earlier call are lost.
    void useSettings(const std::string &lines) {
        std::ofstream(ini) << "[Tarnis]\n" << lines;
        setIniPath(ini.string());
    }
    std::string iniText() {
        std::ifstream in(ini);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    BatchAppServices services;
    fs::path dir, ini;
};

TEST_F(UserToolbarTest, ValuesReadIntoButtons) {
    // A value is command, parameter, bitmap and help text. A run of commas counts as one, so an
    // empty field must be written as the bare word stub; the same word in quotes is the text
    // itself. In "97,/m/part.tnx,,,stub,Add the part" the three commas are one separator and stub
    // is the empty bitmap.
    struct Case {
        const char *value;
        int defined;
        int command;
        const char *parameter;
        const char *help;
    };
    const Case cases[] = {
        {"126,gain,stub,stub", 1, 126, "gain", ""},
        {"126", 0, 0, "", ""},
        {"126,gain", 0, 0, "", ""},
        {"97,/m/part.tnx,,,stub,Add the part", 1, 97, "/m/part.tnx", "Add the part"},
        {"230,stub,stub,Open, then edit", 1, 230, "", "Open"}, // unquoted: as ever
        {"230,stub,stub,\"Open, then edit\"", 1, 230, "", "Open, then edit"},
        {"97,\"stub\",stub,\"stub\"", 1, 97, "stub", "stub"},
        {"97,\"/m/a,b.tnx\",stub,Add", 1, 97, "/m/a,b.tnx", "Add"},
        {"97,\"say \"\"hi\"\"\",stub,x", 1, 97, "say \"hi\"", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        UserToolButton row;
        parseUserToolButton(c.value, &row);
        EXPECT_EQ(row.defined, c.defined);
        EXPECT_EQ(row.command, c.command);
        // A refused value leaves command 0 even where a number was read, and its other fields are
        // not compared.
        if (!c.defined) continue;
        EXPECT_EQ(row.parameter, c.parameter);
        EXPECT_EQ(row.helpText, c.help);
        EXPECT_EQ(row.bitmap, nullptr);
        EXPECT_EQ(row.imageIndex, -1);
        // What is written reads back the same.
        UserToolButton back;
        // Texts with commas, quotes or the word stub come back whole only if the writer quotes
        // them.
        ASSERT_TRUE(parseUserToolButton(formatUserToolButton(row), &back));
        EXPECT_EQ(back.command, row.command);
        EXPECT_EQ(back.parameter, row.parameter);
        EXPECT_EQ(back.helpText, row.helpText);
    }
}

TEST_F(UserToolbarTest, ButtonsGetTheirIdsTipsAndStates) {
    useSettings("toolbar0=126,gain,stub,stub\n"
                "toolbar1=126\n"
                "toolbar2=230,stub,stub,Properties of a block\n"
                "toolbar3=x\n"
                "toolbar25=97,/m/part.tnx,stub,stub\n");
    loadUserToolbar();
    // Slots 0, 2 and 25 count; slot 1 has just a command and slot 3 no number.
    EXPECT_EQ(countUserButtons(), 3);
    // A block by name: id 484 + slot, the block's type, "gain block".
    EXPECT_EQ(userToolButtonId(0), 484);
    EXPECT_EQ(getUserToolButtonCommand(0), getNodeGenIdFromName("gain"));
    EXPECT_EQ(userToolButtonToolTip(484), "gain block");
    EXPECT_EQ(userToolButtonId(1), 0) << "a lone command is no button";
    // Another command keeps its id; its tip is the help text.
    EXPECT_EQ(userToolButtonId(2), 230);
    // Tips are asked for by slot, 484 + 2, even though this button's own id is 230.
    EXPECT_EQ(userToolButtonToolTip(486), "Properties of a block");
    // Slot 25 is routed like the first twenty.
    EXPECT_EQ(userToolButtonId(25), 509);
    EXPECT_STREQ(getUserToolButtonParam(25), "/m/part.tnx");

    // Buttons are numbered from 1 here, unlike the slots above: 1 is slot 0, 3 is slot 2, and 4 is
    // slot 3, which holds no button.
    EXPECT_EQ(isUserToolButtonEnabled(1), 1);
    EXPECT_EQ(isUserToolButtonEnabled(3), 1);
    EXPECT_EQ(isUserToolButtonEnabled(4), 0);
    simSettings.viewOptions |= VIEW_READ_ONLY;
    // Read-only disables the buttons that add something, the block in slot 0 and the file in slot
    // 25, while command 230 stays enabled.
    EXPECT_EQ(isUserToolButtonEnabled(1), 0);
    EXPECT_EQ(isUserToolButtonEnabled(26), 0);
    EXPECT_EQ(isUserToolButtonEnabled(3), 1);
}

TEST_F(UserToolbarTest, SavingWritesDefinedRowsAndDropsTheOthers) {
    useSettings("toolbar0=126,gain,stub,stub\ntoolbar4=97,stub,stub,Add\n");
    loadUserToolbar();
    // A fresh row is undefined, so saving has to remove its key from the file instead of leaving
    // the old line.
    userToolButtons()[4] = UserToolButton{};
    userToolButtons()[7].command = 230;
    userToolButtons()[7].defined = 1;
    // This help text is the very word that marks an empty field, so it must be saved in quotes or
    // it would be read back as no text.
    userToolButtons()[7].helpText = "stub";
    saveUserToolbar();
    std::string text = iniText();
    EXPECT_NE(text.find("toolbar0=126,gain,stub,stub"), std::string::npos) << text;
    EXPECT_EQ(text.find("toolbar4"), std::string::npos) << text;
    EXPECT_NE(text.find("toolbar7=230,stub,stub,\"stub\""), std::string::npos) << text;
}

TEST_F(UserToolbarTest, BitmapsLoadThroughTheCheckedLoader) {
    // A file that claims more pixels than it holds is refused, the button stays.
    fs::path bad = dir / "bad.bmp";
    // The explicit length keeps the zero bytes, at which the literal would otherwise end, and
    // binary mode writes them unchanged. The whole file is 14 bytes.
    std::ofstream(bad, std::ios::binary) << std::string("BM\x40\0\0\0\0\0\0\0\x36\0\0\0", 14);
    UserToolButton row;
    // Parsing succeeds although the image does not load: the row keeps the path and has a null
    // bitmap.
    ASSERT_TRUE(parseUserToolButton("126,gain," + bad.string() + ",stub", &row));
    EXPECT_EQ(row.bitmapPath, bad.string());
    EXPECT_EQ(row.bitmap, nullptr);
    EXPECT_EQ(row.defined, 1);
}

} // namespace
