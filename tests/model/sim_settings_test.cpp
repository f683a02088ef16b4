// Simulation settings, the defaults record, the public state record and the
// system variables.
#include "tarnis32/model/sim_settings.h"

#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool hasStates = false;
bool answerStates() {
    return hasStates;
}
bool running = false;
bool answerRunning() {
    return running;
}
int conversionRuns = 0;
void countConversions() {
    ++conversionRuns;
}
bool embedMaps = false;
void storeEmbedMaps(bool on) {
    embedMaps = on;
}

class SimSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings, hooks and profile are globals, so they are copied before anything changes
        // them and put back in TearDown.
        saved = simSettings;
        savedHooks = simStateHooks();
        savedProfile = simProfile();
        // Starting from an empty hook record keeps hooks installed elsewhere out of the test; a
        // test adds what else it needs, as the new diagram test does with resetExecLists.
        simStateHooks() = SimStateHooks{};
        simStateHooks().hasStates = answerStates;
        simStateHooks().isRunning = answerRunning;
        simStateHooks().executeConversions = countConversions;
        simStateHooks().setEmbedMaps = storeEmbedMaps;
        hasStates = running = embedMaps = false;
        conversionRuns = 0;
    }
    void TearDown() override {
        simSettings = saved;
        simStateHooks() = savedHooks;
        simProfile() = savedProfile;
        // The defaults record is dropped too, because one test expects getSimDefaults to answer
        // null before the first ensureSimDefaults.
        freeSimDefaults();
    }
    SimSettings saved{};
    SimStateHooks savedHooks;
    SimProfile savedProfile{};
};

TEST_F(SimSettingsTest, SimInfoLayoutIsTheFixedPublicOne) {
    // Callers copy this record by byte count, so a moved field or a changed size would break them
    // without a compile error.
    EXPECT_EQ(sizeof(SIM_INFO), 56u);
    EXPECT_EQ(offsetof(SIM_INFO, hostVersion), 0u);
    EXPECT_EQ(offsetof(SIM_INFO, timeStep), 16u);
    EXPECT_EQ(offsetof(SIM_INFO, endTime), 24u);
    EXPECT_EQ(offsetof(SIM_INFO, notifySimEnd), 43u);
}

TEST_F(SimSettingsTest, GetStateCopiesAtMostTheCallersSize) {
    simSettings.startTime = 1;
    simSettings.timeStep = 0.5;
    simSettings.endTime = 9;
    simSettings.currentTime = 3;
    simSettings.autoRestart = 1;
    simSettings.integrationMethod = METHOD_RK4;
    hasStates = true;

    unsigned char buffer[100];
    // The fill pattern makes a write past the requested size visible: byte 40 must still hold 0xAB
    // after a copy of 40 bytes, and byte 56 after a request for 100.
    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(getTarnisState(buffer, 40), 0);
    SIM_INFO info;
    std::memcpy(&info, buffer, 40);
    EXPECT_EQ(info.hostVersion, 7.0f);
    EXPECT_EQ(info.startTime, 1.0);
    EXPECT_EQ(info.currentTime, 3.0);
    EXPECT_EQ(buffer[40], 0xAB); // the option bits were not asked for

    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(getTarnisState(buffer, 100), 0);
    std::memcpy(&info, buffer, sizeof info);
    EXPECT_EQ(info.autoRestart, 1);
    EXPECT_EQ(info.integrationMethod, METHOD_RK4 - METHOD_EULER);
    EXPECT_EQ(buffer[56], 0xAB); // never more than the record

    EXPECT_EQ(getTarnisState(nullptr, 56), -1);
    EXPECT_EQ(getTarnisState(buffer, -4), 0);
}

TEST_F(SimSettingsTest, MethodIndexIsZeroWithoutStateBlocks) {
    simSettings.integrationMethod = METHOD_BDF;
    SIM_INFO info;
    fillSimInfo(&info);
    EXPECT_EQ(info.integrationMethod, 0);
    // The method is reported only while the hook says there are state blocks; METHOD_BDF then
    // gives 8, the last of the nine indices 0 to 8.
    hasStates = true;
    fillSimInfo(&info);
    EXPECT_EQ(info.integrationMethod, 8);
}

TEST_F(SimSettingsTest, OptionBitsReportTheSettings) {
    simSettings.viewOptions = VIEW_READ_ONLY | VIEW_HIRES_CLOCK;
    simSettings.retainState = 1;
    simSettings.warnNumericOverflow = 1;
    simSettings.realTimeMode = 1;
    SIM_INFO info;
    fillSimInfo(&info);
    EXPECT_EQ(info.optionBits,
              SIF_READ_ONLY | SIF_RETAIN_STATE | SIF_WARN_OVERFLOW | SIF_REAL_TIME);
}

TEST_F(SimSettingsTest, SetStateTakesBackAllButRealTimeAndCodeGeneration) {
    simSettings.realTimeMode = 0;
    // This view bit has no counterpart in the option bits sent below. It must survive, which shows
    // that the call changes single view bits and does not overwrite the whole field.
    simSettings.viewOptions = VIEW_HIRES_CLOCK;
    SIM_INFO info{};
    info.startTime = 2;
    info.timeStep = 0.1;
    info.endTime = 4;
    info.currentTime = 2.5;
    info.optionBits = SIF_DISPLAY_MODE | SIF_RETAIN_STATE | SIF_GENERATING_CODE | SIF_EMBED_MAPS |
                      SIF_WARN_OVERFLOW | SIF_REAL_TIME;
    info.autoRestart = 1;
    info.notifySimEnd = 1;
    info.integrationMethod = 3;

    ASSERT_EQ(setTarnisState(&info), 0);
    EXPECT_EQ(simSettings.startTime, 2.0);
    EXPECT_EQ(simSettings.timeStep, 0.1);
    EXPECT_EQ(simSettings.endTime, 4.0);
    EXPECT_EQ(simSettings.currentTime, 2.5);
    EXPECT_EQ(simSettings.viewOptions, VIEW_HIRES_CLOCK | VIEW_DISPLAY_MODE);
    EXPECT_EQ(simSettings.retainState, 1);
    EXPECT_EQ(simSettings.warnNumericOverflow, 1);
    EXPECT_EQ(simSettings.realTimeMode, 0);
    EXPECT_TRUE(embedMaps);
    EXPECT_EQ(simSettings.autoRestart, 1);
    EXPECT_EQ(simSettings.notifySimEnd, 1);
    EXPECT_EQ(simSettings.integrationMethod, METHOD_RK4);

    // An index beyond the nine methods leaves the method alone.
    info.integrationMethod = 40;
    setTarnisState(&info);
    EXPECT_EQ(simSettings.integrationMethod, METHOD_RK4);
    EXPECT_EQ(setTarnisState(nullptr), -1);
}

TEST_F(SimSettingsTest, NewDiagramStartsFromTheDefaultsRecord) {
    EXPECT_EQ(getSimDefaults(), nullptr);
    SimSettings *defaults = ensureSimDefaults();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(ensureSimDefaults(), defaults);
    EXPECT_EQ(defaults->startTime, 0.0); // zero-filled
    simProfile() = SimProfile{1.0, 0.02, 5.0, METHOD_EULER, 200};
    applySimProfileToDefaults(defaults);
    defaults->notifySimEnd = 1;
    std::strcpy(defaults->author, "someone");

    // Profile values and the preferences set by hand arrive together. The solver limits 0.05 and 5
    // were not assigned here; they come from the calls under test, and the reset further down
    // replaces them with 1e-5 and 250.
    copySimDefaults();
    EXPECT_EQ(simSettings.startTime, 1.0);
    EXPECT_EQ(simSettings.stepInUse, 0.02);
    EXPECT_EQ(simSettings.maxAdaptiveStep, 5.0);
    EXPECT_EQ(simSettings.maxTruncationError, 0.05);
    EXPECT_EQ(simSettings.maxIterationCount, 5);
    EXPECT_EQ(simSettings.hostVersion, 7.0f);
    EXPECT_EQ(simSettings.plotDataCount, 200);
    EXPECT_EQ(simSettings.notifySimEnd, 1);
    EXPECT_STREQ(simSettings.author, "someone");

    // The reset of a new diagram applies the profile and the run's solver
    // defaults, and switches real-time pacing and optimization off.
    static int listResets;
    // A static can be used by the lambda without a capture, which keeps the lambda convertible to
    // a plain function pointer. It is zeroed here so that a repeated run in the same process
    // counts from zero.
    listResets = 0;
    simStateHooks().resetExecLists = [] { ++listResets; };
    simSettings.realTimeMode = 1;
    simSettings.optimizing = 1;
    resetSimSettings();
    EXPECT_EQ(listResets, 1);
    EXPECT_EQ(simSettings.endTime, 5.0);
    EXPECT_EQ(simSettings.integrationMethod, METHOD_EULER);
    EXPECT_EQ(simSettings.minStepSize, 1e-6);
    EXPECT_EQ(simSettings.maxAdaptiveStep, 1.0);
    EXPECT_EQ(simSettings.maxTruncationError, 1e-5);
    EXPECT_EQ(simSettings.maxIterationCount, 250);
    EXPECT_EQ(simSettings.realTimeMode, 0);
    EXPECT_EQ(simSettings.optimizing, 0);
    EXPECT_EQ(simSettings.notifySimEnd, 1); // a preference stays
}

TEST_F(SimSettingsTest, RunStepCount) {
    struct Case {
        double start, end, step;
        unsigned count;
    };
    // The count includes both ends: 0 to 10 in steps of 0.1 is 100 steps and 101 points. An empty
    // or reversed range and a zero or negative step give 1.
    const Case cases[] = {{0, 1, 0.01, 101}, {0, 10, 0.1, 101}, {2, 2, 0.5, 1},
                          {0, 1, 0, 1},      {1, 0, 0.1, 1},    {0, 1, -0.1, 1}};
    for (const Case &c : cases) {
        SimSettings s{};
        s.startTime = c.start;
        s.endTime = c.end;
        s.stepInUse = c.step;
        EXPECT_EQ(computeRunStepCount(&s), c.count) << c.start << " " << c.end << " " << c.step;
    }
    // getRunStepCount takes no settings of its own, so the providers are installed first to
    // connect it to simSettings: 2 / 0.5 + 1 = 5.
    installSimSettingsProviders();
    simSettings.startTime = 0;
    simSettings.endTime = 2;
    simSettings.stepInUse = 0.5;
    EXPECT_EQ(getRunStepCount(), 5u);
}

TEST_F(SimSettingsTest, SystemVariableValuesFollowTheEngine) {
    List *nodes = static_cast<List *>(galloc(sizeof(List)));
    setGlobalNodes(nodes);
    int previous = setNodeCreateMode(1);
    Node *lastPass = makeConstNode();
    setNodeCreateMode(previous);
    SystemVariableCell *table = getSystemVariableTable();
    table[SYSVAR_LAST_PASS].block = lastPass;

    EXPECT_EQ(getSysVarNode(SYSVAR_LAST_PASS), lastPass);
    // A variable whose table entry has no block, and the index 7, both answer null.
    EXPECT_EQ(getSysVarNode(SYSVAR_TIME_END), nullptr);
    EXPECT_EQ(getSysVarNode(7), nullptr);
    setLastPass(1);
    EXPECT_EQ(getSysVarValue(SYSVAR_LAST_PASS), 1.0);
    EXPECT_EQ(lastPass->params[0], 1.0);
    EXPECT_EQ(lastPass->params[1], 1.0);
    EXPECT_EQ(conversionRuns, 0);
    running = true;
    setSysVarValue(lastPass, 2);
    EXPECT_EQ(lastPass->output.v.d, 2.0);
    EXPECT_EQ(conversionRuns, 1); // converted copies follow during a run
    // A null node is ignored, and a variable without a block reads as 0.
    setSysVarValue(nullptr, 3);
    EXPECT_EQ(getSysVarValue(SYSVAR_TIME_END), 0.0);

    // The table entry is cleared before the node goes, so it does not point at freed memory. The
    // list is emptied, then freed, then withdrawn as the global one.
    table[SYSVAR_LAST_PASS].block = nullptr;
    deleteNode(lastPass, 0);
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
}

} // namespace
