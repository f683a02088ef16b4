// Plug-in blocks: a block whose behaviour lives in a library, named
// "library.function". Its entry points are the function itself (the step)
// and the function name with a suffix: PA (parameter record size), PI
// (record initialised), PC (own dialog), SS and SE (run start and end),
// Event (block events), WF (window function) and IC (initial step).
// Libraries are found and loaded by the add-on registry
// (addon_libraries.h: loadUserDll, findDllProc).
#pragma once

#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/node_record_types.h"
#include "tnuser.h"

#include <cstdint>

// The part of a path after its last '\' or '/', else after a leading drive
// letter and ':', else the path itself.
const char *getFileNamePart(const char *path);
// The part of "library.function" after the last '.', in a static buffer of
// at most 80 characters; null without a '.'.
const char *getDllFunctionName(const char *name);

// The export named by the block's function name followed by suffix (null:
// the step entry itself) in the block's library, which is loaded on first
// use; null when not found. With report set, a missing export is reported
// ("Can't find '%s' in '%s'").
void *getDllNodeProc(Node *block, const char *suffix, int report);

// (Re)makes the block's parameter record: the user row's slots (8 bytes
// each) or PA's answer; zero-filled, then PI. With bind set the block is
// bound to its library.
void allocDllNodeParams(Node *block, int bind);
// PI (parameter record) when the library exports it and the block has a
// record.
void callPI(Node *block);
// Binds Event, the create flags, the step, IC and WF entries, and registers
// the library for add-on events.
void bindDllBlockFunctions(Node *block);
// The run start of a plug-in block: SS (with -1 when icMode and an IC entry
// exist, else the run count) and WM_TNX_SIM_START. A block without a step
// entry gives "Can't open DLL function %s" and stops the run.
int startDllBlock(Node *block, int icMode);
// SS and SE with a run count; their answers, 0 when not exported.
int callSS(Node *block, int n);
int callSE(Node *block, int n);
// The block's Event entry's answer, 0 without one; the block is the current
// block during the call (not for WM_TNX_CONNECTOR_NAME).
intptr_t callDllBlockEvent(Node *block, int code, intptr_t wParam, intptr_t lParam);
// A block of a menu row whose Event entry answered WM_TNX_CREATE with
// TBF_MENU_ONLY: the row is a command, sent to that entry as WM_COMMAND
// (the command id, 0). 1 when it was such a row.
int runMenuOnlyCommand(Node *block, int commandId);
// callDllBlockEvent with lParam the block, for plug-in blocks only (0 for
// others); the block is re-sized after the events that change its text.
intptr_t sendDllBlockEvent(Node *block, int code, intptr_t wParam);
// Non-zero when the block has an Event entry.
int dllNodeHasEvent(Node *block);

// The plug-in block record, or null for other blocks.
PluginBlockRecord *getPluginRecord(Node *block);
// Sets the program-wide placement flag (a block was placed with the mouse).
void setBlockPlacementSeen();

// Binds a plug-in block whose name was just read from a diagram (the
// reader's initDllNode hook): its user row when one matches, the entry
// points, the parameter record, the event-block list.
void bindDllNodeFromFile(Node *block, int nParams, const double *params);

// Installs the run hooks of plug-in blocks, the model's plug-in hooks, the
// reader's binding hook (when none is set) and the add-on registry's engine
// functions; also the registry itself and the diagram filters.
void installPluginBlockHooks();
