// The Code Generation Properties dialog on the fake dialog: the targets it
// offers, what a target's flags do to the options, and what Code Gen and
// Quit keep.
#include "dialog_test_services.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_targets.h"
#include "tarnis32/dialogs/codegen_dialog.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// Runs the code generation dialog against a real add-on target and checks the options it enables,
// the file it writes and the settings it keeps. The fixture writes an ini file that names the test
// add-on, loads it, and points the output at a temporary folder; each test then scripts the user
// on the fake dialog. Which targets are offered depends on both the loaded add-ons and the current
// selection. Settings, ini path and output folder are process-wide, so they are reset on both
// sides of a test.
enum {
    kQuit = 1, kResultFile = 101, kCodeGen = 1185, kInterface = 1188, kPeriodic = 1189,
    kEmbedMaps = 1213, kTarget = 1578, kStack = 1589, kHeap = 1590, kFlash = 1671,
    kOnChip = 1672, kCallable = 1675, kDescription = 1826
};

std::vector<std::string> comboItems(FakeDlgHandle &d) {
    std::vector<std::string> items;
    for (int i = 0; i < d.comboCount(kTarget); ++i)
        items.push_back(d.comboItemText(kTarget, i));
    return items;
}

// Looks a target up by its text, since its position changes with the selection and the add-ons; -1
// if it is not offered.
int indexOf(FakeDlgHandle &d, const std::string &target) {
    for (int i = 0; i < d.comboCount(kTarget); ++i)
        if (d.comboItemText(kTarget, i) == target) return i;
    return -1;
}

// The test add-on "tncgblock" offers the target "TestBoard" (flags 0x80,
// 0x4 and 0x40, stack 8192, heap 4096).
class CodeGenDialogTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Must follow the base SetUp, so that the dialog services are the ones in force during the
        // test.
        setAppServices(&dialogs);
        installPluginBlockHooks();
        codeGenSettings() = CodeGenSettings{};
        dir = fs::temp_directory_path() / ("tn_cgdlg_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS
                           << "\naddons70=tncgblock\n";
        // The ini path has to be set before loadAddonDlls, which finds the add-on through these
        // entries.
        setIniPath(ini.string());
        loadAddonDlls();
        setCodeGenDirectory(dir.string());
    }
    void TearDown() override {
        setCodeGenDirectory("");
        codeGenSettings() = CodeGenSettings{};
        // The base fixture gets its own services back before its TearDown runs, and the add-ons
        // are unloaded only after that.
        setAppServices(&services);
        RunFixture::TearDown();
        freeAddonDlls();
        clearAddonEventFuncs();
        setIniPath("");
        fs::remove_all(dir);
    }
    // Wires ramp to gain to display and then groups only the gain, so the compound has a
    // connection on each side. The blank in its name is there to test the function and file names
    // made from it.
    Node *compound() {
        Node *gain = makeCatalogueBlock("gain", nullptr);
        wire(makeCatalogueBlock("ramp", nullptr), gain);
        wire(gain, makeCatalogueBlock("display", nullptr));
        Node *c = compoundOf({gain});
        setNodeName(c, "my part");
        return c;
    }
    DialogTestServices dialogs;
    fs::path dir;
};

TEST_F(CodeGenDialogTest, TargetsOfferedWithAndWithoutACompound) {
    std::vector<std::string> offered;
    bool interfaceEnabled = true;
    dialogs.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Code Generation Properties");
        offered = comboItems(d);
        // With nothing selected there is no compound to build an interface for.
        interfaceEnabled = d.isItemEnabled(kInterface);
        EXPECT_EQ(d.itemText(kPeriodic), "cgMain");
        EXPECT_FALSE(d.isItemEnabled(kPeriodic));
        d.click(2);
    };
    runCodeGenDialog();
    EXPECT_EQ(offered, (std::vector<std::string>{"Host", "TestBoard"}));
    EXPECT_FALSE(interfaceEnabled);

    addToSelection(compound());
    dialogs.script = [&](FakeDlgHandle &d) {
        offered = comboItems(d);
        interfaceEnabled = d.isItemEnabled(kInterface);
        // Callable from a user app: the compound's name as the function.
        d.click(kCallable);
        EXPECT_TRUE(d.isItemEnabled(kPeriodic));
        // The blank in "my part" becomes an underscore, as a C function name cannot hold one.
        EXPECT_EQ(d.itemText(kPeriodic), "my_part");
        d.click(kInterface);
        EXPECT_EQ(d.itemText(kResultFile), "my_part.c");
        d.click(2);
    };
    runCodeGenDialog();
    EXPECT_EQ(offered, (std::vector<std::string>{"Host", "Simulation Object", "TestBoard"}));
    EXPECT_TRUE(interfaceEnabled);
}

// A target that always embeds maps checks and disables the box; back to
// Host the box is free and clear again. Code Gen for the target embeds
// maps whatever the box said, writes the target's texts, and leaves the
// diagram unmodified.
TEST_F(CodeGenDialogTest, TargetFlagsSetTheOptions) {
    diagramModified = false;
    dialogs.script = [&](FakeDlgHandle &d) {
        // Going to TestBoard, to Host and back shows that each choice sets the options afresh and
        // nothing of the former target remains.
        d.choose(kTarget, indexOf(d, "TestBoard"));
        EXPECT_EQ(d.buttonState(kEmbedMaps), 1);
        EXPECT_FALSE(d.isItemEnabled(kEmbedMaps));
        EXPECT_TRUE(d.isItemEnabled(kFlash));
        EXPECT_TRUE(d.isItemEnabled(kOnChip));
        EXPECT_EQ(d.itemText(kHeap), "4096");
        EXPECT_EQ(d.itemText(kStack), "8192");
        EXPECT_EQ(d.itemText(kDescription), "Test board");

        d.choose(kTarget, indexOf(d, "Host"));
        EXPECT_EQ(d.buttonState(kEmbedMaps), 0);
        EXPECT_TRUE(d.isItemEnabled(kEmbedMaps));
        EXPECT_FALSE(d.isItemEnabled(kFlash));
        EXPECT_EQ(d.itemText(kDescription), "");

        d.choose(kTarget, indexOf(d, "TestBoard"));
        // Typed without an extension; the file read below is board.c.
        d.type(kResultFile, "board");
        // Code Gen leaves the dialog open, so Quit is needed to end it; its id 1 is also IDOK, the
        // result expected here.
        d.click(kCodeGen);
        d.click(kQuit);
    };
    EXPECT_EQ(runCodeGenDialog(), IDOK);
    const CodeGenSettings &s = codeGenSettings();
    EXPECT_TRUE(s.embedMaps);
    EXPECT_NE(s.pluginTarget, 0);
    EXPECT_STREQ(s.targetName, "TestBoard");
    EXPECT_FALSE(diagramModified);
    std::ifstream in(dir / "board.c");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("/* board header */"), std::string::npos) << text.str();
    // The chosen target and folder also go to the program's profile, not just to the settings in
    // memory.
    EXPECT_EQ(programProfile().getString("Tarnis", "cgTargetName"), "TestBoard");
    EXPECT_EQ(programProfile().getString("Tarnis", "codeGenDir"), dir.string());
}

} // namespace
