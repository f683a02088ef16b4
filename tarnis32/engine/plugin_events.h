// How the host tells plug-ins what happens: the registry of the add-on
// libraries' event functions, the blocks that receive simulation-wide block
// events, and the broadcasts the run, the ordering and the loader send.
#pragma once

#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstdint>

// ---- Add-on event functions -------------------------------------------------

// Registers fn (null is ignored) at the end of the registry; an already
// registered fn keeps its place. Its 0-based position.
int addAddonEventFunc(AddonEventFunc fn);
// Removes fn; the position it had, -1 when it was not registered.
int removeAddonEventFunc(AddonEventFunc fn);
// 1 when fn is registered, else 0.
int isAddonEventFuncRegistered(AddonEventFunc fn);
// Functions registered.
int getAddonEventFuncCount();
// Empties the registry (program end; tests).
void clearAddonEventFuncs();

// Calls every registered function with (code, a, b) in registration order;
// the answers are ignored. A function removed by an earlier one during the
// broadcast is not called. The number of functions registered at the start.
int broadcastAddonEvent(int code, intptr_t a, intptr_t b);

// ---- Blocks that receive broadcasts ------------------------------------------------

// eventBlockList (execution_order.h) holds them; each ordering rebuilds it.
// Appends the block unless listed already.
void addEventBlock(Node *block);
// Takes the block off the list (nothing when absent).
void removeEventBlock(Node *block);
// 1 when a listed block's plug-in record belongs to the library module.
int eventBlocksUseDll(void *module);

// The Event entry of a plug-in block, or null for any other block.
PluginEventFn getPluginEventEntry(Node *block);

// One block event through the block's Event entry, called with (the block's
// window, code, wParam, lParam). 0 when the block has no Event entry. The
// block is the current block during the call (not for
// WM_TNX_CONNECTOR_NAME, asked while another block may be running), and the
// previous current block is put back afterwards.
intptr_t sendPluginBlockEvent(Node *block, int code, intptr_t wParam, intptr_t lParam);

// For each block of eventBlockList in list order: the block becomes the
// current block (and stays so after the last one); a block held in the undo
// buffer is skipped; its Event entry, when it has one, gets (window, code,
// arg, the block).
void broadcastBlockEvent(int code, intptr_t arg);
// The same with the block's parameter record as lParam.
void broadcastBlockParamEvent(int code, intptr_t arg);

// Repaints the block once with the in-error bit set and once without.
void flashNode(Node *block);

// Installs the broadcasts into the run loop, the ordering and the loader,
// the event-block removal into the model, and (when nothing else has) the
// block event sender into the model.
void installPluginEventHooks();
