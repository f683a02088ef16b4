/*
 * Runs the host's start-up steps against a small ini file and checks what they leave in global
 * state. Values flow from the built-in simulation profile, overridden by ini keys, into the
 * defaults record, and from there into the settings of the diagram. Two hooks make the order
 * visible: the recorder collects step names, and sendCommand receives the commands that the
 * viewMode bits stand for. Because this state is global, the fixture resets the profile before a
 * test and removes the hooks after it.
 */
#include "shell_test_env.h"

#include "tarnis32/app/host_startup.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <cstring>

namespace {

using shelltest::ShellTest;

class HostStartupTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The fields are start, step, end, integration method and plot count. The profile is
        // global and tests change it, so each one begins again from the built-in values.
        simProfile() = SimProfile{0, 0.01, 1, 172, 0};
        setStartupRecorder(&steps);
    }
    void TearDown() override {
        // The recorder points at a member of this fixture, so it is detached before the fixture
        // goes.
        setStartupRecorder(nullptr);
        hostStartupHooks().sendCommand = nullptr;
        ShellTest::TearDown();
    }
    std::vector<std::string> steps;
};

TEST_F(HostStartupTest, MissingProfileKeysGiveTheBuiltInDefaults) {
    writeIni("[Tarnis]\nviewMode=0\n");
    readSimProfileDefaults();
    const SimSettings *d = getSimDefaults();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->startTime, 0.0);
    EXPECT_EQ(d->timeStep, 0.01);
    EXPECT_EQ(d->stepInUse, 0.01);
    EXPECT_EQ(d->endTime, 1.0);
    EXPECT_EQ(d->integrationMethod, 172);
    EXPECT_EQ(d->plotDataCount, 0);
    EXPECT_EQ(d->minStepSize, 1e-6);
    EXPECT_EQ(d->maxAdaptiveStep, 5.0);
    EXPECT_EQ(d->maxTruncationError, 0.05);
    EXPECT_EQ(d->maxIterationCount, 5);
    EXPECT_EQ(d->realTimeScale, 1.0);
}

TEST_F(HostStartupTest, ProfileKeysAreReadAndPlotCountIsHexadecimal) {
    writeIni("[Tarnis]\nsimProfStart=2\nsimProfStep=0.5\nsimProfEnd=20\nsimProfInteg=175\n"
             "simProfPlotDataCount=10\n");
    readSimProfileDefaults();
    const SimSettings *d = getSimDefaults();
    EXPECT_EQ(d->startTime, 2.0);
    EXPECT_EQ(d->timeStep, 0.5);
    EXPECT_EQ(d->endTime, 20.0);
    EXPECT_EQ(d->integrationMethod, 175);
    EXPECT_EQ(d->plotDataCount, 16);
}

// The plot count survives because it is written in the base it is read in: 300 goes out as 12c,
// and reading that as hexadecimal gives 300 again.
TEST_F(HostStartupTest, SavedProfileReadsBackAsAFreshStartWould) {
    writeIni("");
    simProfile() = SimProfile{0.25, 0.001, 3.5, 177, 300};
    saveSimProfileDefaults();
    SimSettings saved = *getSimDefaults();
    // A fresh start: built-in values, then the file.
    simProfile() = SimProfile{0, 0.01, 1, 172, 0};
    setIniPath((work / "tarnis.ini").string());
    readSimProfileDefaults();
    const SimSettings *d = getSimDefaults();
    EXPECT_EQ(d->startTime, saved.startTime);
    EXPECT_EQ(d->timeStep, saved.timeStep);
    EXPECT_EQ(d->endTime, saved.endTime);
    EXPECT_EQ(d->integrationMethod, 177);
    EXPECT_EQ(d->plotDataCount, 300);
    EXPECT_EQ(programProfile().getString("Tarnis", "simProfPlotDataCount"), "12c");
    // The preference key says the same, whichever is read last.
    EXPECT_EQ(programProfile().getString("Tarnis", "defaultPlottedPointMax"), "0x12c");
}

// 63 sets the six low bits, one per command. The commands do not go out in bit order: 20 sets the
// third and fifth bits, yet its commands 115 and 123 are the fourth and sixth of the full list.
TEST_F(HostStartupTest, ViewModeSendsTheTogglesInTheirOrder) {
    writeIni("[Tarnis]\nviewMode=63\n");
    // Static, so that the lambda can reach it without a capture. It is cleared before each
    // start-up so that the lists do not run together.
    static std::vector<int> sent;
    sent.clear();
    hostStartupHooks().sendCommand = [](QWidget *, int id) { sent.push_back(id); };
    hostStartUp(nullptr);
    EXPECT_EQ(sent, (std::vector<int>{238, 248, 118, 115, 124, 123}));

    sent.clear();
    writeIni("[Tarnis]\nviewMode=20\n"); // 0x4 and 0x10
    hostStartUp(nullptr);
    EXPECT_EQ(sent, (std::vector<int>{115, 123}));
}

// The profile has to be read before copySimDefaults, which hands the defaults to simSettings.
// hostStartUp runs nested in the frame's start-up, hence its closing entry before
// registerClipboardFormat; command 238 is the toggle for viewMode=1.
TEST_F(HostStartupTest, StartUpRunsInItsOrder) {
    writeIni("[Tarnis]\nviewMode=1\n");
    initOnMainFrameCreate(nullptr);
    std::vector<std::string> expected = {"updateDiagramColors",   "initTitleAndVersion",
                                         "applyPreferences",      "analyzeInit",
                                         "hostStartUp",           "loadDefaultFont",
                                         "readSimProfileDefaults",
                                         "copySimDefaults",       "initMenusAndPlugins",
                                         "broadcastWindowHandle", "makeSystemVariables",
                                         "makeRootCompound",      "initFloatingPoint",
                                         "command 238",           "initDdeServer",
                                         "loadUserToolbar",       "updateTitle",
                                         "resetNewDiagramState",  "buildFileFilters",
                                         "hostStartUp done",      "registerClipboardFormat"};
    EXPECT_EQ(steps, expected);
    // The settings of the diagram come from the defaults record.
    EXPECT_EQ(simSettings.timeStep, 0.01);
    EXPECT_EQ(simSettings.integrationMethod, 172);
    EXPECT_STRNE(getStartUpDirectory(), "");
}

TEST_F(HostStartupTest, SystemVariablesAreDetachedAndLeaveTheDiagramUnmodified) {
    writeIni("");
    // Set beforehand, so that false afterwards shows that start-up cleared it.
    diagramModified = true;
    hostStartUp(nullptr);
    EXPECT_FALSE(diagramModified);
    const char *names[] = {"$firstPass", "$lastPass",  "$runCount", "$randomSeed",
                           "$timeStep",  "$timeStart", "$timeEnd"};
    SystemVariableCell *table = getSystemVariableTable();
    List *nodes = getGlobalNodes();
    for (int i = 0; i < SYSTEM_VARIABLE_COUNT; ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(table[i].block, nullptr);
        EXPECT_STREQ(table[i].block->name, names[i]);
        // The variables must stay out of the global node list. A null list holds none of them, so
        // there is nothing to compare then.
        for (uint32_t n = 0; nodes && n < nodes->count; ++n)
            EXPECT_NE(nodes->items[n], table[i].block);
    }
    EXPECT_NE(getRootCompound(), nullptr);
}

TEST_F(HostStartupTest, TitleVersionAndUserName) {
    writeIni("[Tarnis]\ntnUser=Ada Lovelace\n");
    initTitleAndVersion();
    EXPECT_STREQ(getMainTitlePrefix(), "Tarnis32 ");
    EXPECT_STREQ(getVersionText(), "Tarnis32  Version 7.0A4");
    EXPECT_STREQ(getSimDefaults()->author, "Ada Lovelace");
    EXPECT_EQ(getSimDefaults()->hostVersion, 7.0f);
}

// Of the 200 characters, only as many are kept as fit the author array together with its
// terminating zero.
TEST_F(HostStartupTest, LongUserNameIsCut) {
    writeIni("[Tarnis]\ntnUser=" + std::string(200, 'u') + "\n");
    initTitleAndVersion();
    EXPECT_EQ(std::strlen(getSimDefaults()->author), sizeof getSimDefaults()->author - 1);
}

TEST_F(HostStartupTest, TextBuffersHoldEightThousandCharacters) {
    char *a = getTextBuffer(0);
    char *b = getTextBuffer(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // 7999 characters and the terminating zero take up 8000 bytes.
    std::memset(a, 'x', 7999);
    a[7999] = 0;
    EXPECT_EQ(std::strlen(a), 7999u);
    EXPECT_EQ(getTextBuffer(0), a);
}

} // namespace
