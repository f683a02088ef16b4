// Events to add-on libraries and plug-in blocks: the registry, broadcast
// order and arguments, blocks in the undo buffer left out, and the run
// loop's broadcasts reaching both.
#include "engine_block_fixture.h"

#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/diagram_loader.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// One recorded call. The defaulted comparison covers all five fields, so a whole vector of calls
// can be checked against an expected list, order included. The add-on functions below store
// nullptr in `current` whatever block is current, so their expected entries don't depend on it.
struct Seen {
    std::string who;
    int code;
    intptr_t a;
    intptr_t b;
    Node *current; // the current block while it ran
    bool operator==(const Seen &) const = default;
};
// Shared by the callbacks below, which are plain functions with no way to reach the fixture. SetUp
// empties it, and tests clear it between broadcasts when they compare the whole list.
std::vector<Seen> seen;

intptr_t addonA(int code, intptr_t a, intptr_t b) {
    seen.push_back({"A", code, a, b, nullptr});
    return 0;
}
intptr_t addonB(int code, intptr_t a, intptr_t b) {
    seen.push_back({"B", code, a, b, nullptr});
    return 0;
}
intptr_t addonC(int code, intptr_t a, intptr_t b) {
    seen.push_back({"C", code, a, b, nullptr});
    return 0;
}
// Unloads C when it hears an event.
intptr_t unloadsC(int code, intptr_t a, intptr_t b) {
    // The call is recorded before C is removed, so the entry shows that this function ran while
    // the broadcast was still going through the registry.
    seen.push_back({"U", code, a, b, nullptr});
    removeAddonEventFunc(addonC);
    return 0;
}

intptr_t blockEvent(TnWindow window, int code, intptr_t w, intptr_t l) {
    // The current block is read inside the call, so the entry shows what the sender had set at
    // that moment. A non-null window is recorded only by the name "window".
    seen.push_back({window ? "window" : "block", code, w, l, getCurrentBlock()});
    // A value other than 0 lets a test tell an answer passed back from this entry from the 0 given
    // when there is nothing to call.
    return 77;
}

class PluginEventTest : public EngineBlockTest {
  protected:
    void SetUp() override {
        EngineBlockTest::SetUp();
        // The hook tables are shared by the whole process and are changed by
        // installPluginEventHooks(). They must be copied before that call, or TearDown would put
        // back the changed tables and later tests would run with them.
        savedRun = runControlHooks();
        savedOrdering = orderingHooks();
        savedLoader = diagramLoaderHooks();
        installPluginEventHooks();
        clearAddonEventFuncs();
        // The event list is global too: a block left on it would receive this test's broadcasts
        // and add entries to `seen`.
        freeListItems(&eventBlockList);
        seen.clear();
    }
    void TearDown() override {
        clearAddonEventFuncs();
        // The list and the current block may still point at this test's blocks, so both are let go
        // before the base fixture's TearDown runs.
        freeListItems(&eventBlockList);
        setCurrentBlock(nullptr);
        runControlHooks() = savedRun;
        orderingHooks() = savedOrdering;
        diagramLoaderHooks() = savedLoader;
        EngineBlockTest::TearDown();
    }
    // Makes a plug-in block and puts it on the event list. With `withEvent` false the block is
    // listed but blockEvent is not entered in its record, which gives the tests a block that
    // should stay silent.
    Node *eventBlock(bool withEvent = true) {
        Node *node = makePlugin(nullptr, 1, 1);
        if (withEvent) static_cast<PluginBlockRecord *>(node->typeRecord)->event = blockEvent;
        addEventBlock(node);
        return node;
    }
    static intptr_t asInt(const void *p) { return reinterpret_cast<intptr_t>(p); }

  private:
    RunControlHooks savedRun;
    OrderingHooks savedOrdering;
    DiagramLoaderHooks savedLoader;
};

// ---- Registry --------------------------------------------------------------------------

TEST_F(PluginEventTest, RegistryKeepsOrderWithoutDuplicates) {
    // The result is the position in the registry: 0 for A, 1 for B. Adding A again gives back its
    // old position 0 and leaves the count at 2; a null function gives -1.
    EXPECT_EQ(addAddonEventFunc(addonA), 0);
    EXPECT_EQ(addAddonEventFunc(addonB), 1);
    EXPECT_EQ(addAddonEventFunc(addonA), 0) << "a library registered twice";
    EXPECT_EQ(addAddonEventFunc(nullptr), -1);
    EXPECT_EQ(getAddonEventFuncCount(), 2);
    EXPECT_EQ(isAddonEventFuncRegistered(addonB), 1);
    EXPECT_EQ(isAddonEventFuncRegistered(addonC), 0);

    // The broadcast returns how many functions it covered, here 2.
    EXPECT_EQ(broadcastAddonEvent(TSE_PRE_SIM_START, 3, 1), 2);
    std::vector<Seen> expected = {{"A", TSE_PRE_SIM_START, 3, 1, nullptr},
                                  {"B", TSE_PRE_SIM_START, 3, 1, nullptr}};
    EXPECT_EQ(seen, expected) << "each event once, in registration order";

    // Removing answers 0 on success and -1 when the function is no longer registered. B then moves
    // up and is the one function left to hear the next event.
    EXPECT_EQ(removeAddonEventFunc(addonA), 0);
    EXPECT_EQ(removeAddonEventFunc(addonA), -1);
    EXPECT_EQ(isAddonEventFuncRegistered(addonA), 0);
    seen.clear();
    EXPECT_EQ(broadcastAddonEvent(TSE_TIME_STEP, 0, 0), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].who, "B");
}

TEST_F(PluginEventTest, AnAddonUnloadedDuringABroadcastIsNotCalled) {
    addAddonEventFunc(unloadsC);
    addAddonEventFunc(addonC);
    addAddonEventFunc(addonA);
    // The result is 3 although two functions ran: C still counts but is skipped because U removed
    // it before its turn. A comes after C and must still get its call.
    EXPECT_EQ(broadcastAddonEvent(TSE_TIME_STEP, 0, 0), 3);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].who, "U");
    EXPECT_EQ(seen[1].who, "A");
}

// ---- Block broadcasts ------------------------------------------------------------------

TEST_F(PluginEventTest, BlockBroadcastInListOrderSkipsTheUndoBuffer) {
    Node *first = eventBlock();
    Node *held = eventBlock();
    held->flags3 |= NF3_REMOVED; // lies in the undo buffer
    Node *silent = eventBlock(false);
    Node *last = eventBlock();
    // Cleared so that the check after the broadcast shows a value the broadcast itself set.
    setCurrentBlock(nullptr);

    // Of the four listed blocks, `held` is skipped for its flag and `silent` because it has no
    // event entry. The last argument of each call is the block itself.
    broadcastBlockEvent(WM_TNX_PRE_SIM_START, 1);
    std::vector<Seen> expected = {{"block", WM_TNX_PRE_SIM_START, 1, asInt(first), first},
                                  {"block", WM_TNX_PRE_SIM_START, 1, asInt(last), last}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(getCurrentBlock(), last) << "the current block stays at the last one";

    seen.clear();
    // Same blocks and order, but this variant passes the block's parameter memory as the last
    // argument instead of the block.
    broadcastBlockParamEvent(WM_TNX_STOP_SIM, -1);
    expected = {{"block", WM_TNX_STOP_SIM, -1, asInt(first->params), first},
                {"block", WM_TNX_STOP_SIM, -1, asInt(last->params), last}};
    EXPECT_EQ(seen, expected);
    (void)silent;
}

TEST_F(PluginEventTest, EventEntryGetsTheBlockWindow) {
    Node *node = eventBlock();
    // A made-up handle is enough, since blockEvent just tests it against null. It is cleared again
    // below so that the teardown doesn't meet it.
    node->window = reinterpret_cast<TnWindow>(uintptr_t(0x1000));
    broadcastBlockEvent(WM_TNX_SIM_RESET, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].who, "window");
    node->window = nullptr;
}

TEST_F(PluginEventTest, EventBlockList) {
    Node *a = eventBlock();
    // eventBlock() has already listed the block, so this second add must leave the count at 1.
    addEventBlock(a);
    EXPECT_EQ(eventBlockList.count, 1u);
    auto *record = static_cast<PluginBlockRecord *>(a->typeRecord);
    // The addresses of two local variables serve as library handles; they are compared, not used.
    // The record's handle is reset at the end because it would otherwise point at a local that is
    // gone.
    int library = 0, other = 0;
    record->module = &library;
    EXPECT_EQ(eventBlocksUseDll(&library), 1);
    EXPECT_EQ(eventBlocksUseDll(&other), 0);
    EXPECT_EQ(eventBlocksUseDll(nullptr), 0);
    removeEventBlock(a);
    EXPECT_EQ(eventBlockList.count, 0u);
    EXPECT_EQ(eventBlocksUseDll(&library), 0);
    record->module = nullptr;
}

TEST_F(PluginEventTest, DeletingABlockTakesItOffTheList) {
    Node *a = eventBlock();
    Node *b = eventBlock();
    RmGlbNd(a);
    deleteNode(a, 0);
    seen.clear();
    // If deletion left the block on the list, this broadcast would go through a pointer to a
    // deleted block. One entry, for b, shows that it was taken off.
    broadcastBlockEvent(WM_TNX_SIM_RESET, 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].current, b);
}

TEST_F(PluginEventTest, SingleEventHoldsTheCurrentBlockDuringTheCall) {
    Node *other = make("gain");
    Node *node = eventBlock();
    setCurrentBlock(other);
    // The block is current while its entry runs, and the block that was current before is put back
    // afterwards. The 77 is blockEvent's own answer.
    EXPECT_EQ(sendPluginBlockEvent(node, WM_TNX_GET_LABEL_TEXT, 0, asInt(node)), 77);
    EXPECT_EQ(seen.back().current, node);
    EXPECT_EQ(getCurrentBlock(), other);
    sendPluginBlockEvent(node, WM_TNX_CONNECTOR_NAME, -1, asInt(node));
    EXPECT_EQ(seen.back().current, other) << "connector names are asked in place";
    // A plug-in block without an event entry and a block that is no plug-in at all both answer 0.
    EXPECT_EQ(sendPluginBlockEvent(eventBlock(false), WM_TNX_GET_LABEL_TEXT, 0, 0), 0);
    EXPECT_EQ(sendPluginBlockEvent(other, WM_TNX_GET_LABEL_TEXT, 0, 0), 0);
    EXPECT_EQ(userBlockEvent(node, WM_TNX_GET_DESCRIPTION, 0, asInt(node)), 77)
        << "the model's block events go through the Event entry";
}

// ---- The run loop, the ordering and the loader -----------------------------------------------

TEST_F(PluginEventTest, RunAndOrderingBroadcastsReachBoth) {
    addAddonEventFunc(addonA);
    Node *node = eventBlock();
    EXPECT_TRUE(runControlHooks().addonEventsRegistered());

    // The same receivers are reached by three ways: the run loop's functions, the ordering hooks
    // and the loader hooks. The diagram-loaded event appears once in the expected list, for the
    // block, with no entry for add-on A.
    runBroadcastAddonEvent(TSE_POST_SIM_STOP, -1, 0);
    runBroadcastBlockParamEvent(WM_TNX_SNAP_STATES, 0);
    orderingHooks().broadcastAddonEvent(TSE_PRE_SIM_START, 2, 0);
    orderingHooks().broadcastBlockEvent(WM_TNX_PRE_SIM_START, 2);
    diagramLoaderHooks().broadcastDiagramLoaded();
    std::vector<Seen> expected = {
        {"A", TSE_POST_SIM_STOP, -1, 0, nullptr},
        {"block", WM_TNX_SNAP_STATES, 0, asInt(node->params), node},
        {"A", TSE_PRE_SIM_START, 2, 0, nullptr},
        {"block", WM_TNX_PRE_SIM_START, 2, asInt(node), node},
        {"block", WM_TNX_DIAGRAM_LOADED, 0, asInt(node), node},
    };
    EXPECT_EQ(seen, expected);
    removeAddonEventFunc(addonA);
    EXPECT_FALSE(runControlHooks().addonEventsRegistered());
}

TEST_F(PluginEventTest, FlashShowsTheBlockInErrorOnce) {
    // Notes at each redraw whether the error flag is set. The expected pair means one redraw with
    // the flag on and a second one after it is cleared.
    struct Painter : BoxRecorder {
        std::vector<bool> painted;
        void redrawNode(Node *node) override { painted.push_back(node->flags & NF_ERROR); }
    } painter;
    setAppServices(&painter);
    Node *node = make("gain");
    runControlHooks().flashNode(node);
    EXPECT_EQ(painter.painted, (std::vector<bool>{true, false}));
    EXPECT_FALSE(node->flags & NF_ERROR);
    // The painter is a local object, so the services must point back at the fixture's recorder
    // before it goes out of scope.
    setAppServices(&recorder);
}

TEST_F(PluginEventTest, HeaderCodesKeepTheirValues) {
    // Plug-in libraries are built with these numbers in them, so changing one would break
    // libraries already built. WM_TNX_CREATE and WM_TNX_ATTACH_DETACH share the value 3037, so the
    // code alone can't tell them apart.
    EXPECT_EQ(WM_TNX_CREATE, 3037);
    EXPECT_EQ(WM_TNX_CREATE, WM_TNX_ATTACH_DETACH);
    EXPECT_EQ(WM_TNX_STOP_SIM, WM_TNX_STOP_SIM_CODE);
    EXPECT_EQ(WM_TNX_POST_SIM_START, WM_TNX_POST_SIM_START_CODE);
    EXPECT_EQ(TSE_SIM_CONTINUE, TSE_SIM_CONTINUE_CODE);
    EXPECT_EQ(TBF_MENU_ONLY, -2);
    EXPECT_EQ(TBF_CODEGEN_PORT_STORAGE, 0x100);
    EXPECT_EQ(WM_TNX_FILTER_BEGIN, 5025);
}

} // namespace
