// The Analyze menu's commands: dispatch, the range and preference dialogs
// and the settings they keep in the ini profile, the host's events.
#include "analyze_fixture.h"

#include "analyze/anl_format.h"

namespace {

using anltest::AnalyzeFixture;
using tn::ui::FakeDlgHandle;

class AnalyzeCommandsTest : public AnalyzeFixture {};

TEST_F(AnalyzeCommandsTest, OnlyItsOwnCommandsAreAnsweredAndTheSelectionModesGoBack) {
    struct Case {
        int id;
        int answer;
    };
    // Answer 0 means the command is left to others. The last entry has a bit set above the low
    // word, 0x10000 + 1619 = 67155, and must still act as 1619. Both 1619 entries are needed: each
    // toggles reuse plots, and the check after the loop expects it to be off again.
    const Case cases[] = {
        {57600, 0}, {205, 0}, {247, 0}, {234, 0}, {254, 0}, {1619, 1}, {0x10000 | 1619, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(analyzeCmd(c.id), c.answer) << c.id;
    // 1619 twice: reuse plots back off.
    EXPECT_EQ(anl::settings().reusePlots, 0);
    EXPECT_NE(iniText().find("anlReusePlots=0"), std::string::npos) << iniText();
}

TEST_F(AnalyzeCommandsTest, AboutRunsWhateverTheHostVersionOthersAreRefusedByIt) {
    std::string version;
    // The script plays the user while the dialog is up inside analyzeCmd, so what it reads is
    // copied out and checked after the command returns.
    dialogs.script = [&](FakeDlgHandle &d) {
        version = d.itemText(100);
        d.click(IDOK);
    };
    EXPECT_EQ(analyzeCmd(245), 1);
    EXPECT_EQ(version, "Version 7.0.1165");
    // Comparing the whole list also proves that no second dialog was opened.
    EXPECT_EQ(dialogs.templates, std::vector<std::string>{"ANL_BANNER"});
}

TEST_F(AnalyzeCommandsTest, TheRangeDialogsRefuseEmptyRangesAndFewStepsAndWriteTheirKeys) {
    std::string caption;
    // Starts with the value the test does not expect, so a script that never ran would fail the
    // check below.
    bool autoShown = true;
    std::vector<std::string> shown;
    dialogs.script = [&](FakeDlgHandle &d) {
        caption = d.caption();
        autoShown = d.isItemVisible(1029);
        shown = {d.itemText(100), d.itemText(102), d.itemText(103), d.itemText(104)};
        EXPECT_EQ(d.focusItem(), 102);
        // Start and Stop are both 10, which shows that equal ends are refused as well as reversed
        // ones.
        d.type(102, "10");
        d.type(103, "10");
        d.click(IDOK); // not less: refused, the dialog stays
        EXPECT_FALSE(d.ended());
        d.type(103, "1000");
        d.type(104, "1");
        d.click(IDOK); // one step: refused
        EXPECT_FALSE(d.ended());
        d.type(104, "200");
        d.click(IDOK);
    };
    EXPECT_EQ(analyzeCmd(235), 1);
    EXPECT_EQ(caption, "Bode Frequency Range");
    EXPECT_FALSE(autoShown);
    // With an empty profile these are the defaults: .1 to 100 in 50 steps, with no zero before the
    // decimal point.
    EXPECT_EQ(shown, (std::vector<std::string>{"Frequency Range", ".1", "100", "50"}));
    EXPECT_TRUE(boxSaid("Start must be less than Stop"));
    EXPECT_TRUE(boxSaid("step count too low"));
    const anl::RangeRecord &f = anl::settings().frequencyRange;
    EXPECT_EQ(f.steps, 200);
    EXPECT_EQ(f.start, 10);
    EXPECT_EQ(f.stop, 1000);
    // Confirming the frequency dialog writes the root locus keys as well, here still at their
    // defaults.
    for (const char *line : {"freqSteps=200", "freqStart=10", "freqStop=1000", "rlocSteps=50",
                             "rlocStart=0", "rlocStop=100", "rlocAutoRange=1"})
        EXPECT_NE(iniText().find(line), std::string::npos) << line << "\n" << iniText();

    // The gain range: its caption, and Auto Range taken from the box.
    dialogs.script = [&](FakeDlgHandle &d) {
        caption = d.caption();
        shown = {d.itemText(100)};
        EXPECT_TRUE(d.isItemVisible(1029));
        // The box starts checked, as rlocAutoRange=1 above shows, so one click turns it off.
        d.click(1029);
        d.click(IDOK);
    };
    EXPECT_EQ(analyzeCmd(241), 1);
    EXPECT_EQ(caption, "Root Locus Gain Range");
    EXPECT_EQ(shown[0], "Gain Range");
    EXPECT_EQ(anl::settings().rootLocusAutoRange, 0);
    // The frequency dialog leaves Auto Range as it is.
    dialogs.script = [](FakeDlgHandle &d) { d.click(IDOK); };
    EXPECT_EQ(analyzeCmd(235), 1);
    EXPECT_EQ(anl::settings().rootLocusAutoRange, 0);
    EXPECT_NE(iniText().find("rlocAutoRange=0"), std::string::npos);

    // Keys edited in the file count at the next command; Cancel writes nothing.
    writeIni("freqSteps=7\nfreqStart=.5\nfreqStop=5e+001\n");
    dialogs.script = [&](FakeDlgHandle &d) {
        shown = {d.itemText(102), d.itemText(103), d.itemText(104)};
        d.click(IDCANCEL);
    };
    EXPECT_EQ(analyzeCmd(235), 1);
    // The stored 5e+001 is 5 times 10 and appears as 50, so the three-digit exponent is read as a
    // number and not shown as typed.
    EXPECT_EQ(shown, (std::vector<std::string>{".5", "50", "7"}));
    // Compares the whole text, so a rewritten number or an added default key would also be caught
    // after Cancel.
    EXPECT_EQ(iniText(), "[Tarnis]\nfreqSteps=7\nfreqStart=.5\nfreqStop=5e+001\n");
}

TEST_F(AnalyzeCommandsTest, PreferencesSetTheUnitsAndPrecisionAndKeepTheUnitsInTheFile) {
    dialogs.script = [](FakeDlgHandle &d) {
        EXPECT_EQ(d.focusItem(), 203);
        // The checks on 211, 212 and 216 pin down the defaults before the script picks 210, 213
        // and 215 in their place; without them the test could not tell a change from a value that
        // was there already.
        EXPECT_EQ(d.buttonState(211), BST_CHECKED);
        EXPECT_EQ(d.buttonState(212), BST_CHECKED);
        EXPECT_EQ(d.buttonState(216), BST_CHECKED);
        EXPECT_EQ(d.itemText(200), "1e-055");
        d.click(210);
        d.click(213);
        d.click(215);
        d.type(203, "3");
        d.type(200, "1e-20");
        d.click(IDOK);
    };
    // The precision and threshold are checked in the program's settings, the units both there and
    // in the file.
    EXPECT_EQ(analyzeCmd(246), 1);
    EXPECT_EQ(anl::displayPrecision(), 3);
    EXPECT_EQ(anl::settings().numeratorZero, 1e-20);
    EXPECT_EQ(anl::settings().frequencyUnits.current, 210);
    for (const char *line : {"phaseUnits=213", "magUnits=215", "freqUnits=210", "anlReusePlots=0"})
        EXPECT_NE(iniText().find(line), std::string::npos) << line;
    EXPECT_EQ(iniText().find("1e-20"), std::string::npos); // thresholds stay in the program
    // A later start reads them back; an id outside its group is ignored.
    anl::resetAddOn();
    writeIni("phaseUnits=213\nmagUnits=215\nfreqUnits=999\nanlReusePlots=1\n");
    // The reset above drops the values set through the dialog, so what is read here comes from the
    // file alone. The rejected 999 leaves 211, the default, and not the 210 chosen earlier, which
    // confirms the reset too.
    anl::readSettings();
    EXPECT_EQ(anl::settings().phaseUnits.current, 213);
    EXPECT_EQ(anl::settings().magnitudeUnits.current, 215);
    EXPECT_EQ(anl::settings().frequencyUnits.current, 211);
    EXPECT_EQ(anl::settings().reusePlots, 1);
}

TEST_F(AnalyzeCommandsTest, ThePlotsItMadeAreForgottenAsTheyGoAndTheCompensatorFollowsTheHost) {
    // The addresses are made up and point at no block, so the event code may compare them but must
    // not follow them.
    Node *plot = reinterpret_cast<Node *>(0x1000), *other = reinterpret_cast<Node *>(0x2000);
    anl::rememberedPlot(anl::NYQUIST) = plot;
    anl::rememberedPlot(anl::BODE_PHASE) = other;
    // Two plots are remembered and one goes: just the entry holding that pointer is cleared.
    EXPECT_EQ(analyzeEvent(253, plot), 0);
    EXPECT_EQ(anl::rememberedPlot(anl::NYQUIST), nullptr);
    EXPECT_EQ(anl::rememberedPlot(anl::BODE_PHASE), other);
    // Static so that the lambda below can reach it without a capture; a capturing lambda would not
    // convert to the plain function pointer.
    static int cleared = 0;
    anl::registerTemplates();
    void (*installed)() = anl::responseCommands().clearCompensatorDesign;
    anl::responseCommands().clearCompensatorDesign = [] { ++cleared; };
    analyzeEvent(256, other);
    EXPECT_EQ(anl::compensatorBlock(), other);
    analyzeEvent(256, nullptr);
    EXPECT_EQ(anl::compensatorBlock(), nullptr);
    // One call after both events shows that setting a compensator does not clear the design and
    // that the null event does.
    EXPECT_EQ(cleared, 1);
    // An event number without a handler has to pass without harm; the made-up pointer goes along
    // with it.
    analyzeEvent(999, plot);
    // The command table outlives the test, so the saved function is put back for the tests that
    // follow.
    anl::responseCommands().clearCompensatorDesign = installed;
}

TEST_F(AnalyzeCommandsTest, TheRootLocusOptionsEnableTheirRangeWithAutoRangeOff) {
    // The dialog is opened directly through dBox below and not by a menu command, so its template
    // is registered here by hand.
    anl::registerTemplates();
    dialogs.script = [](FakeDlgHandle &d) {
        // Auto range is on at the start, which keeps the range fields disabled.
        EXPECT_FALSE(d.isItemEnabled(102));
        EXPECT_FALSE(d.isItemEnabled(1026));
        d.click(1029); // auto range off
        EXPECT_TRUE(d.isItemEnabled(102));
        d.type(102, "-1");
        // Leaving the field is what triggers the gain check. The -1 is replaced by 5 before OK is
        // clicked, so the message expected below can't come from OK.
        d.leave(102);
        d.type(102, "5");
        d.type(103, "2");
        d.click(IDOK); // End not above Start
        EXPECT_FALSE(d.ended());
        d.type(103, "20");
        d.click(IDOK);
    };
    EXPECT_EQ(dBox("ANL_RLOC_OPTIONS", rootLocOptionDlg), IDOK);
    EXPECT_TRUE(boxSaid("Gain value must be >= 0"));
    EXPECT_TRUE(boxSaid("Start must be less than Stop"));
    EXPECT_EQ(anl::settings().rootLocusAutoRange, 0);
    // The values come from the accepted second OK, 5 to 20; the refused 5 to 2 left the dialog
    // open.
    EXPECT_EQ(anl::settings().gainRange.start, 5);
    EXPECT_EQ(anl::settings().gainRange.stop, 20);
}

} // namespace
