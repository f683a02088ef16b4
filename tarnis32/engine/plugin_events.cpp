/*
 * Passes events from the host to plug-ins along two routes: add-on functions held in a registry,
 * and the Event entries of the blocks in eventBlockList. Both broadcasts walk a copy of their list
 * and check each entry against the live list before calling it, because a plug-in may unregister
 * functions or delete blocks while it answers. Block events go through getPluginEventEntry, which
 * gives null for blocks of other kinds. installPluginEventHooks hands these functions to the run
 * loop, the ordering, the loader and the model, which reach them through hook tables.
 */
#include "tarnis32/engine/plugin_events.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"

#include <vector>

namespace {

// The registry: event functions in registration order.
List addonEventFuncs;

void *asItem(AddonEventFunc fn) {
    return reinterpret_cast<void *>(fn);
}
AddonEventFunc asFunc(void *item) {
    return reinterpret_cast<AddonEventFunc>(item);
}

PluginBlockRecord *pluginRecordOf(Node *block) {
    // The kind test must come before the cast: only these two kinds are taken to keep a
    // PluginBlockRecord in typeRecord.
    if (!block || (block->kind != KIND_USER_DLL && block->kind != KIND_MENU_DLL)) return nullptr;
    return static_cast<PluginBlockRecord *>(block->typeRecord);
}

// The blocks of the list as they stand, so that an Event entry that changes
// the list (a block deleted or added) does not derail the walk.
std::vector<Node *> snapshotEventBlocks() {
    std::vector<Node *> blocks;
    // Reserving the full count first means the copy allocates at most once.
    blocks.reserve(eventBlockList.count);
    for (uint32_t i = 0; i < eventBlockList.count; ++i)
        blocks.push_back(static_cast<Node *>(eventBlockList.items[i]));
    return blocks;
}

// paramRecord chooses what the Event entry gets as lParam: the parameter record when true, the
// block itself when false.
void broadcastToBlocks(int code, intptr_t arg, bool paramRecord) {
    for (Node *block : snapshotEventBlocks()) {
        // A block an earlier Event entry removed is no longer listed.
        if (findListIndex(&eventBlockList, block) < 0 || !isLiveNode(block)) continue;
        // Set before the two tests below, so a removed block or one without an Event entry still
        // becomes current. No scope object restores the previous one.
        setCurrentBlock(block);
        if (block->flags3 & NF3_REMOVED) continue;
        PluginEventFn event = getPluginEventEntry(block);
        if (!event) continue;
        intptr_t lParam = paramRecord ? reinterpret_cast<intptr_t>(block->params)
                                      : reinterpret_cast<intptr_t>(block);
        event(block->window, code, arg, lParam);
    }
}

bool addonEventsRegistered() {
    return addonEventFuncs.count > 0;
}
void runAddonBroadcast(int code, intptr_t a, intptr_t b) {
    broadcastAddonEvent(code, a, b);
}
void broadcastDiagramLoaded() {
    broadcastBlockEvent(WM_TNX_DIAGRAM_LOADED, 0);
}

} // namespace

int addAddonEventFunc(AddonEventFunc fn) {
    if (!fn) return -1;
    // A second registration adds nothing, so one removal is enough to take a function out.
    int at = findListIndex(&addonEventFuncs, asItem(fn));
    if (at >= 0) return at;
    addListMember(&addonEventFuncs, asItem(fn));
    // The new item is last: a third function makes the count 3 and the answer 2.
    return int(addonEventFuncs.count) - 1;
}

int removeAddonEventFunc(AddonEventFunc fn) {
    if (!fn) return -1;
    return removeListMember(&addonEventFuncs, asItem(fn));
}

int isAddonEventFuncRegistered(AddonEventFunc fn) {
    return fn && findListIndex(&addonEventFuncs, asItem(fn)) >= 0 ? 1 : 0;
}

int getAddonEventFuncCount() {
    return int(addonEventFuncs.count);
}

void clearAddonEventFuncs() {
    freeListItems(&addonEventFuncs);
}

int broadcastAddonEvent(int code, intptr_t a, intptr_t b) {
    std::vector<AddonEventFunc> funcs;
    funcs.reserve(addonEventFuncs.count);
    for (uint32_t i = 0; i < addonEventFuncs.count; ++i)
        funcs.push_back(asFunc(addonEventFuncs.items[i]));
    for (AddonEventFunc fn : funcs)
        // An add-on unloaded by an earlier answer must not be called.
        if (isAddonEventFuncRegistered(fn)) fn(code, a, b);
    // Counts the copy, not the calls made: with three functions, if the first unregisters the
    // third, two are called and the answer is still 3.
    return int(funcs.size());
}

void addEventBlock(Node *block) {
    if (block && findListIndex(&eventBlockList, block) < 0) addListMember(&eventBlockList, block);
}

void removeEventBlock(Node *block) {
    if (block) removeListMember(&eventBlockList, block);
}

int eventBlocksUseDll(void *module) {
    if (!module) return 0;
    for (uint32_t i = 0; i < eventBlockList.count; ++i) {
        // Entries of other kinds give a null record and are passed over.
        PluginBlockRecord *record = pluginRecordOf(static_cast<Node *>(eventBlockList.items[i]));
        if (record && record->module == module) return 1;
    }
    return 0;
}

PluginEventFn getPluginEventEntry(Node *block) {
    PluginBlockRecord *record = pluginRecordOf(block);
    return record ? record->event : nullptr;
}

intptr_t sendPluginBlockEvent(Node *block, int code, intptr_t wParam, intptr_t lParam) {
    PluginEventFn event = getPluginEventEntry(block);
    if (!event) return 0;
    // Returns before the scope object below is made, so the current block stays untouched.
    if (code == WM_TNX_CONNECTOR_NAME) return event(block->window, code, wParam, lParam);
    // Puts the previous current block back on return, after the event's answer has been obtained.
    CurrentBlockScope current(block);
    return event(block->window, code, wParam, lParam);
}

void broadcastBlockEvent(int code, intptr_t arg) {
    broadcastToBlocks(code, arg, false);
}

void broadcastBlockParamEvent(int code, intptr_t arg) {
    broadcastToBlocks(code, arg, true);
}

void flashNode(Node *block) {
    if (!block) return;
    block->flags |= NF_ERROR;
    appServices().redrawNode(block);
    // The bit ends up clear whatever it was before the call, and the second redraw shows that
    // state.
    block->flags &= uint8_t(~NF_ERROR);
    appServices().redrawNode(block);
}

void installPluginEventHooks() {
    RunControlHooks &run = runControlHooks();
    run.broadcastAddonEvent = runAddonBroadcast;
    run.broadcastBlockEvent = broadcastBlockEvent;
    run.broadcastBlockParamEvent = broadcastBlockParamEvent;
    run.addonEventsRegistered = addonEventsRegistered;
    run.flashNode = flashNode;
    OrderingHooks &ordering = orderingHooks();
    ordering.broadcastAddonEvent = runAddonBroadcast;
    ordering.broadcastBlockEvent = broadcastBlockEvent;
    diagramLoaderHooks().broadcastDiagramLoaded = broadcastDiagramLoaded;
    ModelHooks &model = modelHooks();
    model.removeEventBlock = removeEventBlock;
    // The one hook set conditionally: a sender installed earlier stays, while the assignments
    // above replace whatever was there.
    if (!model.userBlockEvent) model.userBlockEvent = sendPluginBlockEvent;
}
