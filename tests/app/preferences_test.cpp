// The preference keys of "tarnis.ini": a first start writes them in their
// order, the flag word reads with and without "0x", and the display
// switches reach the canvas.
#include "shell_test_env.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/preferences.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/sim_settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using shelltest::ShellTest;

std::string slurp(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the program-wide values a test changes.
class PreferencesTest : public ShellTest {
  protected:
    // The program-wide values are saved before anything is changed. The profile path is set again
    // only after both variables have changed, and ini names the place where the tests then expect
    // the file. It is removed so that each test starts without a profile.
    void SetUp() override {
        ShellTest::SetUp();
        savedWord = preferenceWord();
        savedSettings = simSettings;
        savedRadius = connectRadiusInches();
        savedColor = displayMetrics().colorDevice;
        // The default place of the profile, under a configuration folder of
        // the test's own.
        if (const char *ini = std::getenv("TARNIS_INI")) savedIni = ini;
        unsetenv("TARNIS_INI");
        if (const char *xdg = std::getenv("XDG_CONFIG_HOME")) savedXdg = xdg;
        setenv("XDG_CONFIG_HOME", work.c_str(), 1);
        setIniPath("");
        ini = work / "tarnis" / "tarnis.ini";
        std::filesystem::remove(ini);
    }
    void TearDown() override {
        // The word goes back first because setting it also writes switches inside simSettings; the
        // full copy that follows then has the last say.
        setPreferenceWord(savedWord);
        simSettings = savedSettings;
        connectRadiusInches() = savedRadius;
        displayMetrics().colorDevice = savedColor;
        if (savedXdg.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
        if (!savedIni.empty()) setenv("TARNIS_INI", savedIni.c_str(), 1);
        // Applying the preferences sets this global from the frequency units, so it is put back to
        // 0 for the next test.
        isHertz = 0;
        ShellTest::TearDown();
    }
    void writeProfile(const std::string &text) {
        std::filesystem::create_directories(ini.parent_path());
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the program can read it.
        std::ofstream(ini) << text;
        setIniPath("");
    }

    std::filesystem::path ini;
    uint32_t savedWord = 0;
    SimSettings savedSettings{};
    double savedRadius = 0.5;
    uint8_t savedColor = 1;
    std::string savedIni, savedXdg;
};

TEST_F(PreferencesTest, FirstStartWritesTheKeysInOrderAndKeepsThemInForce) {
    ASSERT_FALSE(std::filesystem::exists(ini));
    connectRadiusInches() = 0.5;
    simSettings.frequencyUnits = 1;
    simSettings.autosaveMinutes = 0;
    simSettings.plotDataCount = 1000;
    // Off beforehand, so the 1 found in the defaults further down must come from the fresh
    // profile's flags.
    simSettings.notifySimEnd = 0;
    applyPreferences(0);
    // The flag word is hexadecimal without a prefix: 823 is 0x823. The plot count 1000 is 3*256 +
    // 14*16 + 8, or 3e8, and appears with the prefix under one key and without it under the other.
    EXPECT_EQ(slurp(ini), "[Tarnis]\nstateFlags=823\ncxRadius=0.5\nisHertz=1\n"
                          "warnNonIntegralClock=0\nwarnNonIntegralDelay=0\nautoSaveInterval=0x0\n"
                          "defaultPlottedPointMax=0x3e8\nsimProfPlotDataCount=3e8\n");
    // Scroll bars, colour and the end-of-run report are on in a fresh profile,
    // and the first diagram starts from them.
    EXPECT_TRUE(preferenceFlag(PF_HORZ_SCROLL_BAR));
    EXPECT_TRUE(preferenceFlag(PF_COLOR_DISPLAY));
    EXPECT_EQ(getSimDefaults()->notifySimEnd, 1);
    EXPECT_EQ(getSimDefaults()->frequencyUnits, 1);
    EXPECT_EQ(isHertz, 1);
}

TEST_F(PreferencesTest, FlagWordReadsWithOrWithoutPrefixAndWritesWithout) {
    // Both spellings must give 0x23; taken as decimal, 23 would be 0x17.
    for (const char *word : {"23", "0x23"}) {
        SCOPED_TRACE(word);
        writeProfile(std::string("[Tarnis]\nstateFlags=") + word +
                     "\ncxRadius=1.25\nautoSaveInterval=0xA\noptimizeMatrixUsage=3\n");
        // Starts with every flag set and the option bits clear, so a flag found off, or the matrix
        // option found on, was put there by the read.
        setPreferenceWord(0xFFFFFFFF);
        simSettings.optionBits = 0;
        EXPECT_EQ(readPreferences(), 1);
        EXPECT_EQ(preferenceWord(), 0x23u);
        EXPECT_TRUE(canvasState().horzScrollBar && canvasState().vertScrollBar);
        EXPECT_FALSE(canvasState().snapToGrid);
        EXPECT_FALSE(blockLabelSettings().trainingModeLabels);
        EXPECT_EQ(simSettings.notifySimEnd, 0);
        EXPECT_DOUBLE_EQ(connectRadiusInches(), 1.25);
        EXPECT_EQ(simSettings.autosaveMinutes, 10);
        EXPECT_TRUE(simSettings.optionBits & OPT_OPTIMIZE_MATRIX);
        writePreferences();
        EXPECT_NE(slurp(ini).find("stateFlags=23\n"), std::string::npos);
    }
}

TEST_F(PreferencesTest, OptionBitsKeepTheirPlacesAndTheCheckpointSwitchApart) {
    setPreferenceWord(0);
    simSettings.preferenceBits = PREF_CHECKPOINT;
    setPreferenceOption(PO_WARN_ALIAS_CONFLICT, true);
    setPreferenceOption(PO_RELOAD_LAST, true);
    setPreferenceOption(PO_AUTOSAVE, true);
    // The sum is 0x1A0000. Comparing the whole word also proves that the checkpoint switch, set
    // above, does not show up in it.
    EXPECT_EQ(preferenceWord(), (1u << 17) | (1u << 19) | (1u << 20));
    simSettings.realTimeFlags = RTF_RAISE_PRIORITY; // the run's priority request
    // The shift binds tighter than the mask, so this picks out bit 15, which follows the priority
    // request in the real-time flags and not a preference bit.
    EXPECT_EQ(preferenceWord() >> 15 & 1, 1u);
    simSettings.realTimeFlags = 0;
    EXPECT_TRUE(simSettings.preferenceBits & PREF_CHECKPOINT);
    setPreferenceWord(1u << 18);
    // Setting the word replaces the switches it covers, so the three options set above are gone,
    // while the checkpoint switch, which has no place in the word, stays.
    EXPECT_EQ(simSettings.preferenceBits, PREF_CHECKPOINT | PREF_SHOW_PRINTABLE_AREA);
    EXPECT_EQ(simSettings.autosaveOn & 1, 0);
}

TEST_F(PreferencesTest, ColourDisplayOffDrawsInBlackAndWhiteUntilSwitchedOn) {
    writeProfile("[Tarnis]\nstateFlags=23\nwantFreqSpec=9\n");
    applyPreferences(0);
    // The setting sits in four bits from bit 15 up: 9 is stored as 0x48000, and shifting and
    // masking gives 9 back.
    EXPECT_EQ((AppOptions >> 15) & 0xF, 9u); // the step unit of the sheets
    AppOptions = 0;
    detectColorDevice(nullptr);
    EXPECT_EQ(displayMetrics().colorDevice, 1);
    EXPECT_EQ(drawingMode(), 1);

    // The snapshot is taken before the flag changes and the preferences are applied after it, in
    // the same order as in the second round below.
    savePreferenceSnapshot();
    setPreferenceFlag(PF_COLOR_DISPLAY, false);
    applyPreferences(1);
    // Mode 1 is colour and 2 is black and white. Applying with 1 keeps the flag just changed in
    // memory; the 23 still in the profile does not bring colour back.
    EXPECT_EQ(drawingMode(), 2);
    EXPECT_EQ(displayMetrics().colorDevice, 0);
    initDisplayMetrics(nullptr, nullptr); // the canvas set up again stays black and white
    EXPECT_EQ(displayMetrics().colorDevice, 0);
    // The profile was rewritten too: 0x23 without the colour bit 0x20 leaves 3.
    EXPECT_NE(slurp(ini).find("stateFlags=3\n"), std::string::npos);

    savePreferenceSnapshot();
    setPreferenceFlag(PF_COLOR_DISPLAY, true);
    applyPreferences(1);
    EXPECT_EQ(drawingMode(), 1);
    EXPECT_EQ(displayMetrics().colorDevice, 1);
}

} // namespace
