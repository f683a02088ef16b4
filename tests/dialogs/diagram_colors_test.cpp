// The diagram colour table with its ini keys, the "Color Selection" and
// "Color Settings" dialogs and the colour combo boxes, on the fake dialog.
#include "dialog_test_services.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/dialogs/color_combo.h"
#include "tarnis32/dialogs/diagram_colors.h"
#include "tarnis32/model/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace tn::ui;

namespace {

// Checks the diagram colour table, its hexadecimal ini keys and the dialogs and combo boxes that
// edit it. updateDiagramColors() fills the table from the ini, or from defaults where a key is
// missing, and passes the colours on to canvasColors(). The tests change a colour through the
// table, a dialog or the ini and then look at the other places. These are program-wide, so SetUp
// saves the canvas colours and resets the table on an ini file of its own, and TearDown puts them
// back.
class DiagramColorsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        ini = (std::filesystem::temp_directory_path() /
               ("tn_dialog_colors_" + std::to_string(getpid()) + ".ini"))
                  .string();
        // A file left behind by an earlier run would replace the defaults that the tests expect.
        std::filesystem::remove(ini);
        setIniPath(ini);
        savedCanvas = canvasColors();
        resetDiagramColors();
    }
    void TearDown() override {
        canvasColors() = savedCanvas;
        resetDiagramColors();
        setIniPath("");
        std::filesystem::remove(ini);
        setAppServices(nullptr);
    }
    // Adds the section line itself; callers pass just the key lines.
    void writeIni(const std::string &text) {
        std::ofstream(ini) << "[Tarnis]\n" << text;
        setIniPath(ini);
    }
    DialogTestServices services;
    std::string ini;
    CanvasColors savedCanvas{};
};

TEST_F(DiagramColorsTest, DefaultsAndHexKeys) {
    updateDiagramColors();
    // With no key in the ini, the window background follows the system colour.
    EXPECT_EQ(COLORREF(getDiagramColor(COLOR_WINDOW)), getSystemColor(COLOR_WINDOW));
    EXPECT_EQ(getDiagramColor(COLOR_APPWORKSPACE), 0x7FFFFF);
    EXPECT_EQ(getDiagramColor(COLOR_WINDOWFRAME), 0xFF0000); // the first row of id 6
    EXPECT_EQ(getDiagramColor(COLOR_WINDOWTEXT), 0x0000FF);
    // An id without a row gives -1, which no colour value can be.
    EXPECT_EQ(getDiagramColor(99), -1);
    EXPECT_EQ(canvasColors().controlWire, 0x0000FFu);

    // Keys in hexadecimal, with or without "0x", customise their rows.
    resetDiagramColors();
    writeIni("window background=0x102030\ntext=405060\n");
    updateDiagramColors();
    // Values are COLORREFs with red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
    EXPECT_EQ(getDiagramColor(COLOR_WINDOW), 0x102030);
    EXPECT_EQ(canvasColors().background, 0x102030u);
    EXPECT_EQ(getDiagramColor(COLOR_WINDOWTEXT), 0x405060);

    setDiagramColor(COLOR_APPWORKSPACE, 0xABCDEF);
    // Setting a row reaches the plot background and the ini key at once, with no update call in
    // between.
    EXPECT_EQ(getPlotBackgroundColor(), 0xABCDEFu);
    int stored = 0;
    EXPECT_EQ(readIniHex("plot background", &stored), 1);
    EXPECT_EQ(stored, 0xABCDEF);
    setDiagramColor(42, 0x111111); // unknown: nothing
    EXPECT_EQ(getDiagramColor(42), -1);
}

TEST_F(DiagramColorsTest, ColorSelectionDialog) {
    updateDiagramColors();
    // The window is built directly on the dialog procedure, so the test acts step by step and can
    // look at it between clicks, without a script.
    FakeDlgHandle d(*findDialogTemplate("COLORSEL"), selectColorDlg);
    d.start();
    EXPECT_EQ(d.comboCount(417), 5);
    EXPECT_EQ(d.comboItemText(417, 2), "loomLinks");
    // The window background's white is the first swatch.
    EXPECT_TRUE(d.isItemMarked(401));
    uint32_t c = 0;
    ASSERT_TRUE(d.itemColor(410, &c));
    EXPECT_EQ(c, 0x000080u);
    d.choose(417, 2); // loomLinks 0xFF0000 is swatch 404
    EXPECT_FALSE(d.isItemMarked(401));
    EXPECT_TRUE(d.isItemMarked(404));
    d.choose(417, 1); // plot background 0x7FFFFF is in no swatch
    for (int id = 401; id <= 416; ++id)
        EXPECT_FALSE(d.isItemMarked(id)) << id;
    // The plot background is still the chosen element, so this swatch becomes its colour.
    d.click(409);
    d.pressEnter();
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(getLastSelectedColor(), 0x80FFFFu);
    int stored = 0;
    EXPECT_EQ(readIniHex("plot background", &stored), 1);
    EXPECT_EQ(stored, 0x80FFFF);
    // The program colour follows at the next update.
    EXPECT_EQ(getDiagramColor(COLOR_APPWORKSPACE), 0x7FFFFF);
    updateDiagramColors();
    EXPECT_EQ(getDiagramColor(COLOR_APPWORKSPACE), 0x80FFFF);
}

TEST_F(DiagramColorsTest, ColorCombos) {
    FakeDlgHandle d(*findDialogTemplate("#101"), nullptr);
    CColorCombo combo;
    combo.colour = 0x123456; // in no list
    combo.subclassDlgItem(d, 1216);
    EXPECT_EQ(d.comboCount(1216), kColorComboItems);
    // A colour missing from the list leaves the box without a selection and the combo's own colour
    // untouched.
    EXPECT_EQ(d.comboSelection(1216), -1);
    EXPECT_EQ(combo.colour, 0x123456u);
    d.comboSetSelection(1216, 1);
    combo.onSelChange();
    EXPECT_EQ(combo.colour, 0x0000FFu);
    // A short list: items past it cannot be chosen.
    static const COLORREF shortList[] = {0x00FF00, 0x0000FF, 0xFFFFFFFF};
    // 0xFFFFFFFF ends the list and is not counted, so two colours remain.
    setColorTable(shortList);
    EXPECT_EQ(colorTableSize(), 2);
    EXPECT_EQ(findColorIndex(0x0000FF), 1);
    EXPECT_EQ(findColorIndex(0x000000), -1);
    // Row 5 lies past the two colours: the choice is dropped, the colour stays and the selection
    // returns to row 1.
    d.comboSetSelection(1216, 5);
    combo.onSelChange();
    EXPECT_EQ(combo.colour, 0x0000FFu);
    EXPECT_EQ(d.comboSelection(1216), 1);
    // The table is shared by the colour combos, so the standard list has to be put back for later
    // tests.
    setColorTable(standardColorList());
    EXPECT_EQ(colorTableSize(), 17);
    EXPECT_EQ(swapRedBlue(0x112233), 0x332211u);
    unsigned char a[24] = {1}, b[24] = {2};
    swapBounds(a, b);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(b[0], 1);
}

TEST_F(DiagramColorsTest, ColorsCommandStoresTheChosenColours) {
    updateDiagramColors();
    // Fixed to white, because the default follows the system colour and might not be in row 0.
    setDiagramColor(COLOR_WINDOW, 0xFFFFFF);
    // Cleared after the set-up, so that the flag found below comes from the dialog's OK.
    diagramModified = false;
    services.script = [](FakeDlgHandle &d) {
        // Preset: window background white (0), plot background 0x7FFFFF
        // is in no list entry, wires blue (2), text red (1).
        EXPECT_EQ(d.comboSelection(1216), 0);
        // A colour in no list entry shows as no selection. OK leaves such a row as it was, as the
        // check of the plot background below confirms.
        EXPECT_EQ(d.comboSelection(1217), -1);
        EXPECT_EQ(d.comboSelection(1218), 2);
        EXPECT_EQ(d.comboSelection(1219), 1);
        d.choose(1216, 7);  // yellow
        d.choose(1219, 16); // black
        d.pressEnter();
    };
    EXPECT_EQ(editDiagramColors(), 1);
    EXPECT_TRUE(diagramModified);
    // Yellow is red plus green, 0x00FFFF with red in the low byte.
    EXPECT_EQ(getDiagramColor(COLOR_WINDOW), 0x00FFFF);
    EXPECT_EQ(canvasColors().text, 0x000000u);
    EXPECT_EQ(getDiagramColor(COLOR_APPWORKSPACE), 0x7FFFFF); // kept
    services.script = [](FakeDlgHandle &d) { d.pressEscape(); };
    diagramModified = false;
    EXPECT_EQ(editDiagramColors(), 0);
    EXPECT_FALSE(diagramModified);
}

} // namespace
