// Sound, cursor, timer seconds, the Continue test and the menu refresh.
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/text_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Records what the model asks of the application.
class UiRecorder : public BatchAppServices {
  public:
    struct Sound {
        std::string file;
        int flags;
    };
    std::vector<Sound> played;
    int stops = 0;
    std::vector<bool> cursors;
    std::vector<int> panes;
    std::map<int, bool> enabled;
    std::map<int, bool> checked;
    bool displayMode = false;
    bool editingDisabled = false;
    std::vector<std::string> formats;

    // The name is copied into a std::string, so the entry stays valid after the caller's buffer is
    // gone.
    void playSound(const char *file, int flags) override { played.push_back({file, flags}); }
    void stopSound() override { ++stops; }
    void setWaitCursor(bool wait) override { cursors.push_back(wait); }
    void updateStatusPane(int pane) override { panes.push_back(pane); }
    void setMenuItemEnabled(int id, bool on) override { enabled[id] = on; }
    void checkMenuItem(int id, bool on) override { checked[id] = on; }
    bool isClipboardFormatAvailable(const char *format) override {
        // Comparing a std::string with the pointer compares contents, so the caller may pass any
        // copy of the format name.
        for (const auto &f : formats)
            if (f == format) return true;
        return false;
    }
    bool isDisplayMode() override { return displayMode; }
    bool isEditingDisabled() override { return editingDisabled; }
};

// The functions under test work on process-wide state: the application services, the run state
// provider, the current group and the block clipboard. The fixture installs its recorder for one
// test and puts that state back afterwards.
class TextMiscTest : public ::testing::Test {
  protected:
    void SetUp() override { setAppServices(&ui); }
    // The sound is stopped first, while the recorder is still there to take the stop. The services
    // pointer must then be cleared, because ui is destroyed together with the fixture.
    void TearDown() override {
        playSound(nullptr, 0);
        setAppServices(nullptr);
        setSimRunStateProvider(nullptr);
        setCurrentGroup(savedGroup);
        setBlockClipboard(savedClipboard);
    }
    UiRecorder ui;
    // These initializers run when the fixture is constructed, before SetUp and the test body, so
    // they hold the lists from before the test. One test installs lists from its own stack, and
    // TearDown must replace those pointers.
    List *savedGroup = getCurrentGroup();
    List *savedClipboard = getBlockClipboard();
};

TEST_F(TextMiscTest, SoundPlaysAsynchronouslyAndStopsOnlyWhatPlays) {
    playSound(nullptr, 0); // nothing plays: nothing to stop
    playSound("", 0);
    EXPECT_EQ(ui.stops, 0);
    EXPECT_EQ(getPlayingSound(), nullptr);

    playSound("alarm.wav", SND_LOOP);
    ASSERT_EQ(ui.played.size(), 1u);
    EXPECT_EQ(ui.played[0].file, "alarm.wav");
    // The caller asked only for SND_LOOP; playSound adds SND_ASYNC itself.
    EXPECT_EQ(ui.played[0].flags, SND_LOOP | SND_ASYNC);
    ASSERT_NE(getPlayingSound(), nullptr);
    EXPECT_STREQ(getPlayingSound(), "alarm.wav");

    // An empty name acts like null: it stops what is playing and clears the remembered name. That
    // is why the second stop below no longer reaches the application.
    playSound("", 0);
    EXPECT_EQ(ui.stops, 1);
    EXPECT_EQ(getPlayingSound(), nullptr);
    playSound(nullptr, 0);
    EXPECT_EQ(ui.stops, 1);
}

TEST_F(TextMiscTest, WaitCursorAndDialogsGoToTheApplication) {
    setWaitCursor(1);
    setWaitCursor(0);
    EXPECT_EQ(ui.cursors, (std::vector<bool>{true, false}));
    // Nobody can press a button in a batch run.
    EXPECT_EQ(runModalDialog("SIMPROFILE", nullptr, 0), IDCANCEL);
}

TEST_F(TextMiscTest, TimerTickStoresSecondsAndRefreshesTheTimePane) {
    // Cleared first, so that the 1 read below must come from the timer call.
    setOneSecondTick(0);
    // The last argument is in milliseconds: 123456 / 1000 gives 123, with the fraction dropped.
    tnxTimerProc(nullptr, 0, 1, 123456);
    EXPECT_EQ(getTickSeconds(nullptr), 123);
    int out = 0;
    EXPECT_EQ(getTickSeconds(&out), 123);
    EXPECT_EQ(out, 123);
    EXPECT_EQ(getOneSecondTick(), 1);
    EXPECT_EQ(ui.panes, (std::vector<int>{PANE_SIM_TIME}));

    // The clock keeps moving, so the stored second is checked against readings taken just before
    // and just after the update rather than against one exact value.
    uint64_t before = getSystemTickCount() / 1000;
    updateTickSeconds();
    uint64_t after = getSystemTickCount() / 1000;
    EXPECT_GE(uint64_t(getTickSeconds(nullptr)), before);
    EXPECT_LE(uint64_t(getTickSeconds(nullptr)), after);
}

// provideFakeRun receives nothing but the state to fill, so the tests hand it their values through
// this variable.
SimRunState fakeRun;
void provideFakeRun(SimRunState *state) {
    *state = fakeRun;
}

TEST_F(TextMiscTest, ContinueNeedsAStopOrAnUnfinishedIdleRun) {
    // This must come before the provider is installed, since it checks the answer given without
    // one.
    EXPECT_FALSE(canContinueSim()); // no engine: no run ever happened
    // The values of a run are active, stopped, current time, start time and end time. A stop is
    // enough by itself; without one the run must be idle and its time strictly between start and
    // end, so 0.5 of 0 to 1 can continue while 0.0 and 1.0 cannot.
    struct {
        SimRunState run;
        bool can;
    } cases[] = {
        {{false, true, 0.0, 0.0, 1.0}, true},  // stopped, even at the start
        {{true, true, 0.5, 0.0, 1.0}, true},   // a stop is pending
        {{true, false, 0.5, 0.0, 1.0}, false}, // running on
        {{false, false, 0.5, 0.0, 1.0}, true},
        {{false, false, 0.0, 0.0, 1.0}, false}, // at the start time
        {{false, false, 1.0, 0.0, 1.0}, false}, // reached the end
        {{false, false, 2.0, 0.0, 1.0}, false},
    };
    setSimRunStateProvider(provideFakeRun);
    for (const auto &c : cases) {
        fakeRun = c.run;
        EXPECT_EQ(canContinueSim(), c.can)
            << c.run.active << c.run.stopped << " t=" << c.run.currentTime;
    }
}

TEST_F(TextMiscTest, MenuRefreshTouchesOnlyThePopupAsked) {
    ui.displayMode = true;
    updateEditMenus(2);
    EXPECT_EQ(ui.checked, (std::map<int, bool>{{107, true}}));
    EXPECT_TRUE(ui.enabled.empty());

    // The recorder keeps its entries from call to call, so they are cleared to see what the next
    // refresh sets by itself.
    ui.checked.clear();
    updateEditMenus(3);
    EXPECT_EQ(ui.enabled, (std::map<int, bool>{{57, false}}));
    EXPECT_TRUE(ui.checked.empty());

    ui.enabled.clear();
    updateEditMenus(1);
    EXPECT_EQ(ui.enabled.size(), 3u);
    EXPECT_FALSE(ui.enabled.count(57));

    ui.enabled.clear();
    // With editing disabled, the refresh for 0 sets item 57 and leaves the paste items alone,
    // which the next test sees it set while editing is allowed.
    ui.editingDisabled = true;
    updateEditMenus(0);
    EXPECT_EQ(ui.enabled, (std::map<int, bool>{{57, false}}));
    EXPECT_TRUE(ui.checked.empty());
}

TEST_F(TextMiscTest, PasteItemsFollowClipboardRunAndDisplayMode) {
    Node compound{}, gain{};
    compound.kind = KIND_COMPOUND;
    gain.kind = 2;
    void *groupItems[] = {&gain, &compound};
    List group{2, 2, groupItems};
    void *clipItems[] = {&gain};
    List clipboard{1, 0, clipItems};
    setCurrentGroup(&group);
    setBlockClipboard(&clipboard);
    setSimRunStateProvider(provideFakeRun);

    // Paste needs blocks in the block clipboard or the "Tarnis" format, and paste link needs the
    // "Link" format. A run in progress or display mode turns both off, whatever is available.
    struct {
        bool running;
        bool display;
        bool clipBlocks;
        std::vector<std::string> formats;
        bool pasteLink, paste;
    } cases[] = {
        {false, false, false, {}, false, false},
        {false, false, true, {}, false, true},
        {false, false, false, {"Tarnis"}, false, true},
        {false, false, false, {"Link"}, true, false},
        {true, false, true, {"Link", "Tarnis"}, false, false},
        {false, true, true, {"Link", "Tarnis"}, false, false},
    };
    for (const auto &c : cases) {
        fakeRun = SimRunState{c.running, false, 0.0, 0.0, 1.0};
        ui.displayMode = c.display;
        ui.formats = c.formats;
        // Only the count changes; with 0 the list is empty although its item array still points to
        // the gain block.
        clipboard.count = c.clipBlocks ? 1 : 0;
        ui.enabled.clear();
        updateEditMenus(0);
        EXPECT_EQ(ui.enabled[114], c.pasteLink);
        EXPECT_EQ(ui.enabled[203], c.paste);
        EXPECT_TRUE(ui.enabled[208]);
    }

    // The gain block comes first in the array, so a count of 1 hides the compound, and item 208
    // loses the block that had kept it enabled.
    group.count = 1; // only the gain block
    updateEditMenus(1);
    EXPECT_FALSE(ui.enabled[208]);
    setCurrentGroup(nullptr);
    // Set to true beforehand, so the false below can only come from the refresh without a group.
    ui.enabled[208] = true;
    updateEditMenus(1);
    EXPECT_FALSE(ui.enabled[208]);
}

// The counter belongs to the caller and is added to, not reset. The same node passed twice counts
// twice, so a walk must visit each block once.
TEST(CountBlocks, AddsOnePerCall) {
    int count = 0;
    Node a{};
    countBlocks(&a, &count);
    countBlocks(&a, &count);
    EXPECT_EQ(count, 2);
}

} // namespace
