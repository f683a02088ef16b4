/*
 * Connects blocks whose code lives in loadable libraries to the run loop, the diagram reader and
 * the block model. A block's name splits at its last dot into library and export, and entry points
 * are looked up through getDllNodeProc, which keeps the loaded module in the block's record.
 * Parameters are allocated first, filled by the library's PI and then, on request, binding sends
 * the create event and turns its answer into record flags. The start hook reads those flags to
 * choose between an initial pass and a normal start, both through SS; the finish hook calls SE.
 * installPluginBlockHooks makes all this reachable.
 */
#include "tarnis32/engine/plugin_blocks.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/engine/signal_kinds.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Bits of the record's flag bytes, as the create flags set them.
enum : uint8_t {
    // The REC_ bits belong to the record's flags and the REC2_ bit to its separate flags2, so the
    // two sets must not be mixed.
    REC_HAS_STATE = 0x04,
    REC_SIGNAL_RECORDS = 0x08,
    REC_AUTO_SIZE = 0x20,
    REC_CODEGEN_EVENTS = 0x40,
    REC2_EXECUTE_LAST = 0x01,
};
// Third node flag byte: wires to the block are drawn straight.
constexpr uint8_t kStraightWires = 0x04;

// Once set it stays set for the life of the program; every later create event carries it as its
// wParam.
bool placementSeen = false;

bool isPluginKind(const Node *block) {
    return block && (block->kind == KIND_USER_DLL || block->kind == KIND_MENU_DLL);
}

// The library and export parts of the block's name (128 characters each).
bool splitBlockName(const Node *block, const char *suffix, std::string &library,
                    std::string &entry) {
    // With the suffix SS, "flt.step" gives the library "flt" and the entry "stepSS". A name
    // without a dot names no export and gives false. The length limit on the entry applies after
    // the suffix is added.
    if (!block || !block->name) return false;
    const char *dot = std::strrchr(block->name, '.');
    if (!dot) return false;
    library.assign(block->name, size_t(dot - block->name));
    if (library.size() > 127) library.resize(127);
    entry = dot + 1;
    if (suffix) entry += suffix;
    if (entry.size() > 127) entry.resize(127);
    return true;
}

// Loads the block's library: by its name, then its file-name part, then the
// library the add-on registry knows under that name.
void *loadBlockLibrary(Node *block, const std::string &library, int report) {
    // The first attempt passes report 0 because a failure here is not final: the later names may
    // still succeed, and they get the caller's report value.
    void *module = loadUserDllFrom(library.c_str(), 0, LibraryOrigin::Diagram);
    // A refusal ends the search, so a library turned down under one name is not tried again under
    // the next.
    if (module || lastDllWasRefused()) return module;
    module = loadUserDllFrom(getFileNamePart(library.c_str()), report, LibraryOrigin::Diagram);
    if (module || lastDllWasRefused()) return module;
    if (const char *registered = getNodeDllName(block)) module = loadUserDll(registered, report);
    return module;
}

bool isUserFunctionItself(const Node *block) {
    return block->name && std::strcmp(block->name, "userFunction") == 0;
}

// ---- Run hooks ----

int pluginStart(Node *block, int *answer) {
    // A block with state is started twice, and NF_MARK tells the passes apart. With an IC function
    // in run 3, the unmarked pass calls SS with -1 and the marked one calls SS with 3. Without IC,
    // the unmarked pass already calls SS with 3 and the marked one returns at once, so SS sees the
    // run number once either way.
    PluginBlockRecord *record = getPluginRecord(block);
    bool hasState = record && (record->flags & REC_HAS_STATE);
    bool marked = block->flags & NF_MARK;
    if (hasState && !record->initialCondition && marked) {
        *answer = 1;
        return START_RETURN;
    }
    bool initialPass = hasState && !marked;
    startDllBlock(block, initialPass ? 1 : 0);
    record = getPluginRecord(block);
    // Sizing comes after SS has run.
    if (record && (record->flags & REC_SIGNAL_RECORDS)) sizeNodeMatrices(block, 1);
    if (block->window) appServices().redrawNode(block);
    if (initialPass) {
        // The initial pass executes the block here and only then marks it; the mark is what makes
        // the next start take the other path.
        executeSingleNodeConditional(block);
        block->flags |= NF_MARK;
        *answer = 1;
        return START_RETURN;
    }
    return START_THEN_TAIL;
}

void pluginResume(Node *block) {
    // A block without inputs is not started again when a run continues.
    if (block->inputs.count > 0) startDllBlock(block, 0);
}

void pluginFinish(Node *block) {
    callSE(block, getRunCount());
}

// ---- Model hooks ----

void pluginInitAtCreation(Node *block) {
    // The bare name userFunction has no dot, so there is no library to ask for parameters.
    if (isUserFunctionItself(block)) return;
    if (!block->params)
        allocDllNodeParams(block, 0);
    else
        callPI(block);
}

// Only the record's module pointer is cleared, which makes the next getDllNodeProc look the
// library up again.
void releasePluginLibrary(Node *block) {
    // The library stays loaded for the life of the program: its tnxEvent
    // may be registered for add-on events and other blocks may call it.
    if (PluginBlockRecord *record = getPluginRecord(block)) record->module = nullptr;
}

intptr_t pluginBlockEvent(Node *block, int code, intptr_t wParam, intptr_t lParam) {
    return callDllBlockEvent(block, code, wParam, lParam);
}

void rebindPluginBlock(Node *block) {
    allocDllNodeParams(block, 1);
}

// The layout reader's binding of a block matched to its user row.
void bindMatchedPluginBlock(Node *block) {
    allocDllNodeParams(block, 1);
    addEventBlock(block);
}

// The library's file name a plug-in block's group names ("Dn").
const char *pluginLibraryFile(Node *block) {
    // The returned pointer refers to this static string and holds only until the next call. For an
    // unregistered block "C:\lib\flt.step" the name is cut to "C:\lib\flt" and the answer is
    // "flt.so".
    static std::string file;
    const char *library = getNodeDllName(block);
    std::string part;
    if (!library && block->name)
        if (const char *dot = std::strrchr(block->name, '.')) {
            part.assign(block->name, size_t(dot - block->name));
            library = part.c_str();
        }
    if (!library) return nullptr;
    file = std::string(getFileNamePart(library)) + ".so";
    return file.c_str();
}

bool addonStateByName(const char *name, void **record, int *size, const char **layout) {
    void *module = findAddonModule(name);
    char *text = nullptr;
    void *state = nullptr;
    int bytes = module ? getAddonState(module, &text, &state) : 0;
    // The three outputs are written only on success; with no module, no bytes or no state the
    // caller's values stay as they were.
    if (bytes <= 0 || !state) return false;
    *record = state;
    *size = bytes;
    *layout = text;
    return true;
}

} // namespace

// The result points into path itself, so it lives no longer than path does. "a/b\flt" gives "flt",
// "C:flt" gives "flt", a path ending in a separator gives an empty string, and null comes back as
// null.
const char *getFileNamePart(const char *path) {
    if (!path) return path;
    const char *part = nullptr;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/') part = c + 1;
    if (part) return part;
    if (path[0] && path[1] == ':') return path + 2;
    return path;
}

// The answer sits in a static buffer that the next call overwrites, and it is cut to 79
// characters. A null name or one without a dot gives null.
const char *getDllFunctionName(const char *name) {
    static char buffer[80];
    const char *dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot) return nullptr;
    std::snprintf(buffer, sizeof buffer, "%s", dot + 1);
    return buffer;
}

// The kind check guards the cast: typeRecord is read as a plug-in record for the two plug-in kinds
// only. Callers rely on null for a null block or another kind.
PluginBlockRecord *getPluginRecord(Node *block) {
    if (!isPluginKind(block)) return nullptr;
    return static_cast<PluginBlockRecord *>(block->typeRecord);
}

void setBlockPlacementSeen() {
    placementSeen = true;
}

void *getDllNodeProc(Node *block, const char *suffix, int report) {
    PluginBlockRecord *record = getPluginRecord(block);
    std::string library, entry;
    if (!record || !splitBlockName(block, suffix, library, entry)) return nullptr;
    // A loaded module is kept, so later lookups skip the search. A failed load leaves null, so the
    // next lookup tries all names again.
    if (!record->module) record->module = loadBlockLibrary(block, library, report);
    if (!record->module) return nullptr;
    void *address = findDllProc(record->module, entry.c_str());
    if (!address && report) debMsg("Can't find '%s' in '%s'", entry.c_str(), library.c_str());
    return address;
}

// Replaces the whole parameter array, so earlier values are lost and pointers into it become
// stale; callers with values to restore must copy them in afterwards. The user row is set first
// because it decides the size.
void allocDllNodeParams(Node *block, int bind) {
    PluginBlockRecord *record = getPluginRecord(block);
    if (!record) return;
    if (block->name)
        if (NodeGenInfo *row = findUserBlockByDllFunc(block->name)) block->genInfo = row;
    // Sizes are in bytes, 8 for each double: a row with 3 parameters gives 24. PA is asked only
    // when the row yields 0, and a negative answer counts as none.
    int size = block->genInfo ? 8 * block->genInfo->paramCount : 0;
    int16_t kept = 0;
    if (size == 0)
        if (auto pa = reinterpret_cast<tnxPAFn>(getDllNodeProc(block, "PA", 0))) {
            size = pa(&kept);
            if (size < 0) size = 0;
        }
    gfreeIfSet(block->params);
    block->params = nullptr;
    if (size > 0) {
        block->params = static_cast<double *>(galloc(unsigned(size)));
        record->paShort = kept;
    } else {
        record->paShort = 0;
    }
    record->paramSize = size;
    // PI runs before binding, so the defaults are in place when the create event reaches the
    // library.
    callPI(block);
    if (bind) bindDllBlockFunctions(block);
}

void callPI(Node *block) {
    // Pasted blocks take their parameters from the clipboard's text.
    if (!block || !block->params || isPasting()) return;
    if (auto pi = reinterpret_cast<tnxPIFn>(getDllNodeProc(block, "PI", 0))) pi(block->params);
}

void bindDllBlockFunctions(Node *block) {
    PluginBlockRecord *record = getPluginRecord(block);
    if (!record || !block->name || isUserFunctionItself(block) || getNodeCreateMode() == 1) return;
    // The event function must be found first, because the create event goes through it and its
    // answer supplies the flags. Without one the answer is 0 and the flag bits below are cleared.
    record->event = reinterpret_cast<PluginEventFn>(getDllNodeProc(block, "Event", 0));
    auto flags = int32_t(callDllBlockEvent(block, WM_TNX_CREATE, placementSeen ? 1 : 0,
                                           reinterpret_cast<intptr_t>(block)));
    // This compares the whole answer, not one bit. A menu-only block stops here, so its step, IC
    // and WF exports are not looked up.
    if (flags == TBF_MENU_ONLY) {
        record->createFlags = TBF_MENU_ONLY;
        return;
    }
    record->createFlags = flags;
    // The step function is the export under its plain name and is the one lookup that reports
    // failure; IC and WF are optional and stay null silently.
    record->step = reinterpret_cast<PluginStepFn>(getDllNodeProc(block, nullptr, 1));
    record->initialCondition = reinterpret_cast<PluginStepFn>(getDllNodeProc(block, "IC", 0));
    record->windowFunction = reinterpret_cast<PluginWindowFn>(getDllNodeProc(block, "WF", 0));
    // Clears as well as sets, so binding again to a library that answers with fewer flags drops
    // the old ones.
    auto copyBit = [](uint8_t &byte, bool on, uint8_t bit) {
        byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    };
    copyBit(record->flags, flags & TBF_HAS_STATE, REC_HAS_STATE);
    copyBit(record->flags, flags & TBF_USE_SIGNAL_DESCRIPTORS, REC_SIGNAL_RECORDS);
    copyBit(record->flags, flags & TBF_AUTO_SIZE_OUTPUTS, REC_AUTO_SIZE);
    copyBit(record->flags, flags & TBF_CODEGEN_EVENTS, REC_CODEGEN_EVENTS);
    copyBit(record->flags2, flags & TBF_EXECUTE_LAST, REC2_EXECUTE_LAST);
    copyBit(block->flags3, flags & TBF_WIRE_FLAG, kStraightWires);
    if (record->module) initAddonDll(nullptr, record->module);
}

int startDllBlock(Node *block, int icMode) {
    PluginBlockRecord *record = getPluginRecord(block);
    if (!record) return 0;
    int n = getRunCount();
    if (!block->params) allocDllNodeParams(block, 0);
    // Without a step function the run is stopped through panic, after a message naming the block.
    if (!record->step) {
        nodeErrMsg(block, "Can't open DLL function %s", block->name ? block->name : "");
        panic(0);
        return 0;
    }
    // The initial pass sends no simulation start event; that follows only an SS call with the real
    // run number.
    if (icMode && record->initialCondition) return callSS(block, -1);
    int answer = callSS(block, n);
    if (record->event)
        callDllBlockEvent(block, WM_TNX_SIM_START, n, reinterpret_cast<intptr_t>(block));
    return answer;
}

// SS and SE run as their block's step does: a message or setBlockErr there
// names that block.
namespace {
struct ExecutingScope {
    // Saving the previous node lets scopes nest: an inner call gives the outer block back when it
    // ends. Copying is deleted because a copy's destructor would restore it a second time.
    explicit ExecutingScope(Node *node) : previous(executingNode) { executingNode = node; }
    ~ExecutingScope() { executingNode = previous; }
    ExecutingScope(const ExecutingScope &) = delete;
    ExecutingScope &operator=(const ExecutingScope &) = delete;
    Node *previous;
};
} // namespace

// SS and SE see their own block as the current one on every path (a
// continued run and the run end set none): a library that keeps a record
// for each instance finds it by that block.
int callSS(Node *block, int n) {
    auto ss = reinterpret_cast<tnxSSFn>(getDllNodeProc(block, "SS", 0));
    CurrentBlockScope current(block);
    ExecutingScope executing(block);
    // The library gets the address of a local copy, so writing to it does not change the caller's
    // run number.
    int32_t count = n;
    return ss ? int(ss(block->params, &count)) : 0;
}

int callSE(Node *block, int n) {
    auto se = reinterpret_cast<tnxSEFn>(getDllNodeProc(block, "SE", 0));
    CurrentBlockScope current(block);
    ExecutingScope executing(block);
    int32_t count = n;
    return se ? int(se(block->params, &count)) : 0;
}

intptr_t callDllBlockEvent(Node *block, int code, intptr_t wParam, intptr_t lParam) {
    PluginBlockRecord *record = getPluginRecord(block);
    if (!record || !record->event) return 0;
    // The connector name query is forwarded without making the block current; other codes run
    // inside a scope that does.
    if (code == WM_TNX_CONNECTOR_NAME) return record->event(block->window, code, wParam, lParam);
    CurrentBlockScope current(block);
    return record->event(block->window, code, wParam, lParam);
}

int runMenuOnlyCommand(Node *block, int commandId) {
    PluginBlockRecord *record = getPluginRecord(block);
    // The answer 1 says that the block is menu-only and got the command; the library's own answer
    // is dropped.
    if (!record || !record->event || record->createFlags != TBF_MENU_ONLY) return 0;
    callDllBlockEvent(block, WM_COMMAND, commandId, 0);
    return 1;
}

intptr_t sendDllBlockEvent(Node *block, int code, intptr_t wParam) {
    if (!isPluginKind(block)) return 0;
    intptr_t answer = callDllBlockEvent(block, code, wParam, reinterpret_cast<intptr_t>(block));
    // The block is measured again after these two events, once the library has answered.
    if (code == WM_TNX_GET_BLOCK_NAME || code == WM_TNX_CONNECTOR_NAME) updateNodeSize(block);
    return answer;
}

int dllNodeHasEvent(Node *block) {
    PluginBlockRecord *record = getPluginRecord(block);
    return record && record->event ? 1 : 0;
}

void bindDllNodeFromFile(Node *block, int nParams, const double *params) {
    PluginBlockRecord *record = getPluginRecord(block);
    if (!record || !block->name) return;
    NodeGenInfo *row = findUserBlockByDllFunc(block->name);
    // This test has to come before allocDllNodeParams, which sets genInfo to the same row;
    // afterwards the rows would match and the menu flags would not be set.
    if (row && block->genInfo != row) {
        block->genInfo = row;
        block->flags2 |= NF2_MENU_DLL;
        record->flags |= PLUGIN_FROM_MENU;
    }
    // A block made from its menu row was bound when it was made.
    if (!record->step) allocDllNodeParams(block, 1);
    if (block->params && params) {
        // Copies no more than the array holds: 5 file values for a 24-byte array fill 3 entries.
        // With fewer values than entries, the rest keep what they had, such as the defaults from
        // PI.
        int room = gsize(block->params) / int(sizeof(double));
        for (int i = 0; i < nParams && i < room; ++i)
            block->params[i] = params[i];
    }
    // Done after allocation, since the parameter array may have been replaced above.
    setReadRecordCursor(block->params, block->params);
    addEventBlock(block);
    if (auto types = modelHooks().initDllNodeConnectorTypes) types(block);
}

void installPluginBlockHooks() {
    KindRunHooks hooks;
    hooks.start = pluginStart;
    hooks.resume = pluginResume;
    hooks.finish = pluginFinish;
    setKindRunHooks(KIND_USER_DLL, hooks);
    setKindRunHooks(KIND_MENU_DLL, hooks);

    ModelHooks &model = modelHooks();
    model.userBlockEvent = pluginBlockEvent;
    model.callUserBlockInit = pluginInitAtCreation;
    model.bindDllBlockFunctions = bindDllBlockFunctions;
    model.releaseUserDll = releasePluginLibrary;
    // A reader hook that is already installed is kept, while the other hooks here are overwritten.
    if (!diagramReaderHooks().initDllNode) diagramReaderHooks().initDllNode = bindDllNodeFromFile;

    LayoutHooks &layout = layoutHooks();
    layout.bindPluginBlock = bindMatchedPluginBlock;
    layout.pluginLibraryFile = pluginLibraryFile;
    layout.getAddonState = addonStateByName;
    layout.bindNamedPluginBlock = bindDllNodeFromFile;
    RequestHooks &requests = requestHooks();
    requests.removeBlockMenuItem = removeBlockMenuItem;
    requests.setBlockMenuItemEnabled = setBlockMenuItemEnabled;

    AddonRegistryHooks &registry = addonRegistryHooks();
    registry.addAddonEventFunc = addAddonEventFunc;
    registry.removeAddonEventFunc = removeAddonEventFunc;
    registry.eventBlocksUseDll = eventBlocksUseDll;
    registry.rebindPluginBlock = rebindPluginBlock;
    installAddonRegistry();
    installDiagramFilters();
}
