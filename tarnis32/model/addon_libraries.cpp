/*
 * Finds and loads plug-in libraries, keeps the tables of add-ons, user libraries and user-block
 * rows, and builds the menu tree that shows their blocks. A load resolves a name to a file, opens
 * it and checks its interface version; loadAddonDll then runs the library's tnxInit, during which
 * the library hands in its block table through setUserBlockMenu. That call depends on the pending
 * library name set just before, so tables are accepted only inside this window. Rows, library
 * entries and menu pointers refer to each other by index or address, so unloading has to repair
 * them together.
 */
#include "tarnis32/model/addon_libraries.h"

#include "platform/core/dynamic_library.h"
#include "platform/core/ini_profile.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char *kSection = "Tarnis";

// ---- Library search state ----

int lastError = 0;
// Belongs to the latest load attempt: loadUserDllFrom clears code, text and refusal flag on entry,
// so a caller must read them before the next load.
std::string lastErrorText;
// Set when a file was found but turned away, by the permission check or by its interface version,
// as opposed to a file that was missing or failed to open.
bool lastRefused = false;

void setLastError(int code, std::string text, bool refused) {
    lastError = code;
    lastErrorText = std::move(text);
    lastRefused = refused;
}

// The length test comes first because text.size() - n is unsigned and would wrap for a text
// shorter than the tail.
bool endsWithNoCase(const std::string &text, const char *tail) {
    size_t n = std::strlen(tail);
    return text.size() >= n && equalsNoCase(std::string_view(text).substr(text.size() - n), tail);
}

// The name as a Linux path: '\' as '/', a drive letter dropped.
std::string mapOldPath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    // "C:\tools\blocks.dll" has become "C:/tools/blocks.dll" by now and ends as
    // "/tools/blocks.dll"; "C:blocks.dll" ends as the relative "blocks.dll".
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        name.erase(0, 2);
    return name;
}

// The error_code overload turns an unreadable or missing path into false instead of an exception.
bool isFile(const fs::path &p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// One spelling for each path, with links resolved as far as the path exists, so that two paths can
// be compared as strings. Also applied to whole file paths, for the answer map and the remotely
// opened set. On failure only "." and ".." are tidied away.
std::string canonicalDir(const fs::path &p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal().string() : c.string();
}

// The candidates of one directory: base.so, then libbase.so.
std::string findIn(const fs::path &dir, const std::string &base) {
    for (const std::string &file : {base + ".so", "lib" + base + ".so"}) {
        // An empty dir leaves the bare file name, which is then looked up in the current working
        // directory.
        fs::path p = dir.empty() ? fs::path(file) : dir / file;
        if (isFile(p)) return p.string();
    }
    return {};
}

// The directory of the diagram being read or shown, or "".
std::string diagramDirectory() {
    // While a file is being read it takes precedence over the diagram on display, because library
    // names met by the reader belong to the file.
    if (isDiagramLoading()) {
        const char *file = getTokenFileName();
        if (file && *file) return fs::path(file).parent_path().string();
    }
    const char *dir = appServices().getDiagramDir();
    return dir ? dir : "";
}

// True when nobody can answer a question: the batch services are installed, or message boxes are
// switched off by option.
bool isBatchRun() {
    return dynamic_cast<BatchAppServices *>(&appServices()) != nullptr ||
           (AppOptions & AO_NO_MESSAGE_BOXES);
}

// A library outside the plug-in and diagram directories that a diagram
// names: loaded only when the user agrees, in a batch run only when the
// settings allow it.
// The answers given so far, by library path: a library is asked about once.
std::map<std::string, bool> diagramLibraryAnswers;

bool askLoadFromDiagram(const std::string &path);

// Diagrams a D-Bus caller opened (canonical paths): their directory is
// the caller's choice, not the user's.
std::set<std::string> remotelyOpened;

std::string currentDiagramFile() {
    if (isDiagramLoading()) {
        const char *file = getTokenFileName();
        if (file && *file) return file;
    }
    const char *path = appServices().getDiagramPath();
    return path ? path : "";
}

// Decides by directory first and by question second. The library's directory must equal an allowed
// one exactly, so a subdirectory of a plug-in directory does not count. Expects a path with links
// already resolved where possible, as loadUserDllFrom passes it.
bool mayLoadFromDiagram(const std::string &path) {
    std::string dir = canonicalDir(fs::path(path).parent_path());
    std::vector<std::string> allowed = getPluginDirectories();
    // The diagram's own directory counts as allowed unless the diagram was opened remotely, since
    // then the caller chose the directory and could have placed the library there.
    if (!remotelyOpened.count(canonicalDir(currentDiagramFile())))
        allowed.push_back(diagramDirectory());
    for (const std::string &a : allowed)
        if (!a.empty() && canonicalDir(a) == dir) return true;
    std::string key = canonicalDir(path);
    auto known = diagramLibraryAnswers.find(key);
    // A refusal is remembered like a consent, so a diagram with many blocks from one library asks,
    // or reports in a batch run, once. freeAddonDlls forgets the answers.
    if (known != diagramLibraryAnswers.end()) return known->second;
    bool answer = askLoadFromDiagram(path);
    diagramLibraryAnswers[key] = answer;
    return answer;
}

} // namespace

void markRemotelyOpenedDiagram(const std::string &path) {
    // Stored in the same canonical form that mayLoadFromDiagram uses for its look-up; a different
    // spelling here would make the look-up miss and allow the diagram's directory.
    remotelyOpened.insert(canonicalDir(fs::absolute(path)));
}

namespace {

bool askLoadFromDiagram(const std::string &path) {
    // A batch run cannot ask, so the setting decides; it defaults to 0, which refuses and leaves a
    // message naming the setting.
    if (isBatchRun()) {
        if (programProfile().getInt(kSection, "allowDiagramLibraries", 0) != 0) return true;
        winMsg("The diagram names the library '%s' outside the plug-in directories; it was not "
               "loaded (setting allowDiagramLibraries)",
               path.c_str());
        return false;
    }
    char text[1200];
    std::snprintf(text, sizeof text,
                  "The diagram names the library\n%s\noutside the plug-in directories.\n"
                  "Load it and run its code?",
                  path.c_str());
    // The second button is the default, and any result other than IDYES refuses, so closing the
    // box or pressing Enter does not load the library.
    return appServices().messageBox(text, getProductName(),
                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// A library of this interface version; closes and reports any other.
bool checkInterfaceVersion(void *module, const std::string &path) {
    // The version is a data symbol inside the library, not a function, so it can be read without
    // running any function of the plug-in.
    auto *version =
        static_cast<const int32_t *>(findDynamicSymbol(module, TNX_INTERFACE_VERSION_SYMBOL));
    if (version && *version == TNX_INTERFACE_VERSION) return true;
    // Both values are copied out before the close, because version points into the library's
    // memory and is invalid once it is unloaded.
    bool hasVersion = version != nullptr;
    int found = hasVersion ? int(*version) : 0;
    closeDynamicLibrary(module);
    char text[600];
    if (hasVersion)
        std::snprintf(text, sizeof text,
                      "The library '%s' was built for plug-in interface version %d; this program "
                      "needs version %d",
                      path.c_str(), found, int(TNX_INTERFACE_VERSION));
    else
        std::snprintf(text, sizeof text,
                      "The library '%s' is no Tarnis plug-in (no interface version)", path.c_str());
    // The refusal flag tells loadAddonDll that the user has already seen a message, which keeps it
    // from adding a second one.
    setLastError(int(LibraryError::BadLibrary), text, true);
    winMsg("%s", text);
    return false;
}

// ---- Add-on and user tables ----

AddonEntry addons[MAX_ADDONS];
// Entries 0 to addonCount - 1 are in use without gaps; removal shifts the later ones down.
int addonCount = 0;
UserDllEntry userDlls[MAX_USER_DLLS];
// Rows refer to userDlls by index (userLibIndex), so removing an entry means renumbering the rows
// behind it.
int userDllCount = 0;
// One block of USER_BLOCK_TABLE_ROWS rows, allocated on first use and never moved until
// freeAddonDlls, so pointers to rows stay valid while menus and nodes use them. The first row
// without a name ends the table.
NodeGenInfo *userRows = nullptr;
// The host's copy of each row's menu row (the library's table may go with
// the library).
std::vector<USER_MENU_ITEM *> userRowCopies;
std::string pendingLibrary;
// True only while loadAddonDll initialises a library; it is what lets setUserBlockMenuExt know
// whose table it receives.
bool hasPendingLibrary = false;
AddonRegistryHooks registryHooks;

const char *const kUserFunctionName = "userFunction";

// Duplicates the row and its strings on the host heap; the result is released with freeMenuRow.
USER_MENU_ITEM *copyMenuRow(const USER_MENU_ITEM *item) {
    auto *copy = static_cast<USER_MENU_ITEM *>(galloc(sizeof(USER_MENU_ITEM)));
    *copy = *item;
    // Never null, because this text becomes the row's name and a row without a name would end the
    // table early.
    copy->menuText = gstrdup(item->menuText ? item->menuText : "");
    // A missing function name stays null, so that findUserBlockByDllFunc and
    // getUserBlockDllFuncName can tell such a row from one that names a function.
    copy->funcName = item->funcName ? gstrdup(item->funcName) : nullptr;
    copy->description = item->description ? gstrdup(item->description) : nullptr;
    return copy;
}

// The strings are freed before the row that holds their pointers. Null is accepted, as
// userRowCopies has a null slot for each unused row.
void freeMenuRow(USER_MENU_ITEM *copy) {
    if (!copy) return;
    gfreeIfSet(const_cast<char *>(copy->menuText));
    gfreeIfSet(const_cast<char *>(copy->funcName));
    gfreeIfSet(const_cast<char *>(copy->description));
    gfree(copy);
}

// In a user row the params field holds the host's USER_MENU_ITEM copy instead of parameter
// descriptions. Call this on user rows only; for a built-in row the cast would read a different
// type.
const USER_MENU_ITEM *menuRowOf(const NodeGenInfo *row) {
    return reinterpret_cast<const USER_MENU_ITEM *>(row->params);
}

// Tests by address whether the row lies in the user table, which works without reading the row and
// yields false for null.
bool isUserRow(const NodeGenInfo *row) {
    return userRows && row >= userRows && row < userRows + USER_BLOCK_TABLE_ROWS;
}

// The base name of a path: after the last '\', '/' or ':'.
const char *baseNameOf(const char *path) {
    const char *base = path;
    for (const char *c = path; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') base = c + 1;
    return base;
}

// The library part of "library.function": before the first '.', directory
// part removed.
std::string libraryPartOf(const char *text) {
    const char *base = baseNameOf(text);
    const char *dot = std::strchr(base, '.');
    // Cut at the first dot, so "C:\tools\blocks.dll" gives "blocks", and so does "blocks.gain";
    // this is what lets node names and library names be compared.
    return dot ? std::string(base, dot) : std::string(base);
}

// The library name an entry of the user table matches: its base name.
bool userDllMatches(int index, const std::string &library) {
    // The range test matters because rows of an unloaded library carry the index -1.
    if (index < 0 || index >= userDllCount) return false;
    const char *name = userDlls[index].name;
    return name && equalsNoCase(libraryPartOf(name), library);
}

// Null when the library has no tnxEvent; the callers test for that before calling or registering
// it.
AddonEventFunc addonEventOf(void *module) {
    return reinterpret_cast<AddonEventFunc>(findDllProc(module, "tnxEvent"));
}

// Asks a library whether it must stay loaded (it contributes a target).
bool libraryRefusesUnload(void *module) {
    AddonEventFunc event = module ? addonEventOf(module) : nullptr;
    return event && event(WM_TNX_GET_CODEGEN_TARGET, 0, 0) != 0;
}

// Returns the index of the library's entry, or -1 when the table is full. Both strings are copied
// to the host heap and freed by unloadAddonDll or freeAddonDlls.
int registerUserDll(const char *path, const char *menuText) {
    // A library may hand in several tables during one tnxInit. Comparing with the last entry is
    // enough to let consecutive tables with the same menu text share one entry.
    if (userDllCount > 0) {
        UserDllEntry &last = userDlls[userDllCount - 1];
        bool sameText = (!last.menuText && !menuText) ||
                        (last.menuText && menuText && std::strcmp(last.menuText, menuText) == 0);
        if (std::strcmp(last.name, path) == 0 && sameText) return userDllCount - 1;
    }
    if (userDllCount >= MAX_USER_DLLS) {
        debMsg("User DLL count (%d) exceeded", MAX_USER_DLLS + 1);
        return -1;
    }
    userDlls[userDllCount].name = gstrdup(path);
    userDlls[userDllCount].menuText = menuText ? gstrdup(menuText) : nullptr;
    return userDllCount++;
}

// The path without its extension ("blocks.dll" -> "blocks").
std::string withoutExtension(const std::string &path) {
    size_t slash = path.find_last_of("\\/:");
    size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a directory: "/a.b/blocks" is returned whole,
    // while "/a.b/blocks.dll" gives "/a.b/blocks".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// ---- Menus ----

std::unique_ptr<MenuItem> mainMenu;
// One past the id of the last row put into a menu. It is the upper bound for enableBlockMenuItems
// and the id given to a row of neither table.
int runningBlockId = BUILTIN_TYPE_FIRST_ID;
// Carries the start mode of the next appendBlockMenu call: -1 before the first call, MENU_POPUP to
// open a popup, MENU_SEPARATOR to begin with a separator, 0 for plain items.
int pendingMenuFlags = -1;
// Points into the tree owned by mainMenu, as does signalProducerMenu; both have to be cleared when
// their popup is erased.
MenuItem *booleanMenu = nullptr;
MenuItem *signalProducerMenu = nullptr;

std::unique_ptr<MenuItem> newItem(const char *text, int id, unsigned flags) {
    auto item = std::make_unique<MenuItem>();
    item->text = text ? text : "";
    item->id = id;
    item->flags = flags;
    return item;
}

// The position is clamped to 0 up to the item count, the last meaning append. The returned pointer
// survives later insertions, since the vector moves the unique_ptr and not the item.
MenuItem *insertPopup(MenuItem *menu, int pos, const char *text) {
    pos = std::clamp(pos, 0, int(menu->items.size()));
    menu->items.insert(menu->items.begin() + pos, newItem(text, 0, MENU_POPUP));
    return menu->items[size_t(pos)].get();
}

MenuItem *findOrInsertSortedPopup(MenuItem *menu, const char *text) {
    // An existing popup is reused whatever its case, so "filters" and "Filters" do not become two
    // popups.
    if (MenuItem *popup = findSubMenu(menu, text)) return popup;
    return insertPopup(menu, findMenuInsertPos(menu, text), text);
}

// The item of that id inside menu or its popups, with its parent.
bool findCommand(MenuItem *menu, int id, MenuItem **parent, size_t *pos) {
    // Searches depth first and gives back the parent and position, which a caller needs to erase
    // the item. Popups are skipped as matches because they carry the id 0; parent and pos are left
    // untouched when nothing is found.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem *item = menu->items[i].get();
        if (!(item->flags & MENU_POPUP) && item->id == id) {
            *parent = menu;
            *pos = i;
            return true;
        }
        if ((item->flags & MENU_POPUP) && findCommand(item, id, parent, pos)) return true;
    }
    return false;
}

// Works on the half-open range first to last - 1 and descends into popups, whose own flags stay as
// they are.
void setGrayed(MenuItem *menu, int first, int last, bool grayed) {
    for (auto &item : menu->items) {
        if (item->flags & MENU_POPUP)
            setGrayed(item.get(), first, last, grayed);
        else if (item->id >= first && item->id < last)
            item->flags = grayed ? (item->flags | MENU_GRAYED) : (item->flags & ~MENU_GRAYED);
    }
}

MenuItem *blocksMenu() {
    MenuItem *bar = getMainMenu();
    int pos = findMenuPos(bar, "&Blocks");
    // findMenuPos answers 5 for a missing "&Blocks", so the range and the text are checked again
    // before the position is used.
    if (pos < 0 || pos >= int(bar->items.size()) || bar->items[size_t(pos)]->text != "&Blocks")
        return nullptr;
    return bar->items[size_t(pos)].get();
}

// The menu of a user-menu path: the Blocks menu when empty.
MenuItem *userMenuFor(const char *path) {
    if (!path || !*path) return blocksMenu();
    return getMenuForPath(path);
}

// Removes popups left without items, innermost first; the menu bar's own
// entries stay.
void dropEmptyPopups(MenuItem *menu) {
    // Children go first, so a popup that held nothing but empty popups is itself empty when its
    // parent looks at it and disappears in the same pass.
    for (auto &item : menu->items)
        if (item->flags & MENU_POPUP) dropEmptyPopups(item.get());
    if (menu == mainMenu.get()) return;
    std::erase_if(menu->items, [](const std::unique_ptr<MenuItem> &item) {
        // The two remembered popups stay even when empty, because their raw pointers would
        // otherwise dangle.
        return (item->flags & MENU_POPUP) && item->items.empty() && item.get() != booleanMenu &&
               item.get() != signalProducerMenu;
    });
}

// The id of a row of the built-in or the user table.
int rowId(const NodeGenInfo *row) {
    // The id follows from the row's place in its table: the third built-in row gets
    // BUILTIN_TYPE_FIRST_ID + 2. findCatalogueEntry uses the same formula, so the two must change
    // together.
    NodeGenInfo *builtin = getBuiltinNodeTypes();
    if (row >= builtin && row < builtin + BUILTIN_TYPE_ROWS)
        return BUILTIN_TYPE_FIRST_ID + int(row - builtin);
    if (isUserRow(row)) return USER_TYPE_FIRST_ID + int(row - userRows);
    return runningBlockId;
}

// ---- Add-on states ----

struct AddonStateHolder {
    void *module;
    // Bytes allocated for copy; it grows with a larger state and does not shrink with a smaller
    // one.
    int size;
    void *copy; // host heap
};

} // namespace

// ---- Finding and loading libraries ------------------------------------------

std::vector<std::string> getPluginDirectories() {
    std::vector<std::string> dirs;
    std::string list = programProfile().getString(kSection, "pluginDirs");
    size_t start = 0;
    // The condition includes start == size so that a list without a final ";" ends properly: for
    // "a;b" the last round takes "b" and sets start to 4, past the size of 3. Empty pieces, as in
    // "a;;b", are dropped.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) dirs.push_back(mapOldPath(expandPathMacros(dir.c_str())));
        start = end + 1;
    }
    std::string program = getProgramDirectory();
    // Added last, so a library in a configured directory is preferred to one of the same name
    // beside the program.
    if (!program.empty()) dirs.push_back((fs::path(program) / "plugins").string());
    return dirs;
}

// Returns the path of an existing file or "". A name with a directory is looked up there alone; a
// bare name goes through the plug-in directories and then extraDir.
std::string findPluginLibrary(const char *name, const char *extraDir) {
    if (!name || !*name) return {};
    std::string path = mapOldPath(expandPathMacros(name));
    std::string base = path;
    // Names in settings and files may carry the Windows ending: "blocks.dll" becomes "blocks", and
    // findIn then tries "blocks.so" and "libblocks.so".
    if (endsWithNoCase(base, ".dll")) base = withoutExtension(base);
    if (endsWithNoCase(base, ".so")) base = withoutExtension(base);
    fs::path p(base);
    if (p.has_parent_path()) return findIn(p.parent_path(), p.filename().string());
    for (const std::string &dir : getPluginDirectories())
        if (std::string found = findIn(dir, base); !found.empty()) return found;
    // Tried last, so a library lying beside a diagram cannot replace a plug-in of the same name.
    if (extraDir && *extraDir) return findIn(extraDir, base);
    return {};
}

// Returns an open module of the right interface version, or null with the last error set. The
// caller owns the handle and gives it back with freeUserDll. A zero report silences the not-found
// and open-failure messages, but not the one about a wrong version.
void *loadUserDllFrom(const char *name, int report, LibraryOrigin origin) {
    setLastError(0, {}, false);
    if (!name) name = "";
    // 256 characters of the name, as the settings and files give it.
    std::string given(name, std::min<size_t>(std::strlen(name), 255));
    std::string diagramDir = origin == LibraryOrigin::Diagram ? diagramDirectory() : std::string();
    std::string path = findPluginLibrary(given.c_str(), diagramDir.c_str());
    if (path.empty()) {
        setLastError(int(LibraryError::NotFound), "No such file", false);
        if (report) winMsg("Error %d in 'LoadLibrary(%s)'", lastError, given.c_str());
        return nullptr;
    }
    if (origin == LibraryOrigin::Diagram) {
        // A link beside the diagram may point anywhere: the directory rule
        // looks at the file it resolves to, and that file is what loads.
        std::error_code ec;
        fs::path real = fs::canonical(path, ec);
        if (!ec) path = real.string();
        // Has to come before the open, because merely opening a shared library can run its
        // initialisers.
        if (!mayLoadFromDiagram(path)) {
            setLastError(int(LibraryError::BadLibrary), "Not allowed", true);
            return nullptr;
        }
    }
    LibraryError error = LibraryError::None;
    std::string text;
    void *module = openDynamicLibrary(path.c_str(), &error, &text);
    if (!module) {
        setLastError(int(error), text, false);
        if (report) winMsg("Error %d in 'LoadLibrary(%s)'", lastError, given.c_str());
        return nullptr;
    }
    // The check has closed the module when it fails, so closing it here would release it twice.
    if (!checkInterfaceVersion(module, path)) return nullptr;
    return module;
}

// Skips the diagram's directory and the permission check, so it must not be given a name that was
// read from a diagram.
void *loadUserDll(const char *name, int report) {
    return loadUserDllFrom(name, report, LibraryOrigin::Trusted);
}

int getLastDllError() {
    return lastError;
}
// The pointer is good until the next load attempt replaces the text.
const char *getLastDllErrorText() {
    return lastErrorText.c_str();
}
bool lastDllWasRefused() {
    return lastRefused;
}

void freeUserDll(void *module) {
    closeDynamicLibrary(module);
}

// Tries the spellings in which an exported C function may appear and returns the first hit. For
// "tnxEvent" these are "tnxEvent", "_tnxEvent" and then "_tnxEvent@0", "_tnxEvent@2" up to
// "_tnxEvent@24". Null means no spelling matched, or that module or name was missing.
void *findDllProc(void *module, const char *name) {
    if (!module || !name || !*name) return nullptr;
    if (void *p = findDynamicSymbol(module, name)) return p;
    // A caller may pass the decorated name while the library exports the plain one: "_step" is
    // also sought as "step".
    if (name[0] == '_')
        if (void *p = findDynamicSymbol(module, name + 1)) return p;
    std::string decorated = name[0] == '_' ? std::string(name) : "_" + std::string(name);
    // D as it stands comes first here: an ELF name cannot carry the "@N"
    // forms (the linker reads '@' as a symbol version), so "_name" is the
    // decorated spelling a library for this system can have.
    if (void *p = findDynamicSymbol(module, decorated.c_str())) return p;
    // The name already carries a suffix, so appending another would not give a usable spelling.
    if (std::strchr(name, '@')) return nullptr;
    for (int n = 0; n <= 24; n += 2) {
        std::string candidate = decorated + "@" + std::to_string(n);
        if (void *p = findDynamicSymbol(module, candidate.c_str())) return p;
    }
    return nullptr;
}

// ---- Add-on libraries ------------------------------------------------------------

AddonRegistryHooks &addonRegistryHooks() {
    // Returned by reference for the program to fill in. A hook may stay null; each use in this
    // registry tests it first.
    return registryHooks;
}

std::vector<std::string> addonLibraryNames(bool *byDefault) {
    // The default "\x01" tells a missing setting from an empty one: a missing setting selects the
    // built-in list, while an empty one means that no add-ons are wanted.
    std::string list = programProfile().getString(kSection, "addons70", "\x01");
    bool fallback = list == "\x01";
    if (byDefault) *byDefault = fallback;
    // The companion add-ons built into plugins/ beside the program.
    if (fallback) list = "freqlab32,tessera,chartflow,varlink,numbridge,soundio,tnxMentor";
    if (list.size() > 4023) list.resize(4023);
    std::vector<std::string> names;
    size_t start = 0;
    // Names are taken as they stand between the commas, without trimming blanks; empty pieces are
    // left out.
    while (!list.empty() && start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

void loadAddonDlls() {
    // Creates the user table before the first library is initialised, so it is in place even when
    // no library hands in rows.
    getUserBlockRows();
    bool byDefault = false;
    for (const std::string &name : addonLibraryNames(&byDefault)) {
        // An add-on from the built-in list may simply not be installed and is passed over in
        // silence; one the user listed goes on to loadAddonDll, which reports it as missing.
        if (byDefault && findPluginLibrary(name.c_str(), nullptr).empty()) continue;
        loadAddonDll(name.c_str());
    }
    redrawMenuBar();
}

// Returns 1 when the library was newly loaded and 0 on failure or when it was already there.
int loadAddonDll(const char *name) {
    if (!name || !*name) return 0;
    std::string path = name;
    // The table keeps the name with its ending, so "tessera" is registered as "tessera.dll";
    // findPluginLibrary takes the ending off again for the search.
    if (!endsWithNoCase(path, ".dll")) path += ".dll";
    void *module = loadUserDll(path.c_str(), 0);
    if (!module) {
        // A refused version has had its own message.
        if (!lastDllWasRefused())
            winMsg("Can't load addon DLL '%s': error %d\n%s", name, getLastDllError(),
                   getLastDllErrorText());
        return 0;
    }
    // The same handle in the table means the library is already loaded. The extra open is given
    // back, and tnxInit does not run a second time.
    for (int i = 0; i < addonCount; ++i)
        if (addons[i].module == module) {
            freeUserDll(module);
            return 0;
        }
    // Must be set before initAddonDll, since tnxInit calls back into setUserBlockMenu, which
    // returns 0 when no library is pending.
    pendingLibrary = path;
    hasPendingLibrary = true;
    initAddonDll(path.c_str(), module);
    registerAddon(path.c_str(), module);
    hasPendingLibrary = false;
    return 1;
}

void initAddonDll(const char *path, void *module) {
    if (!module) return;
    // With a null path tnxInit is skipped and only the event function is registered.
    if (path)
        if (auto init = reinterpret_cast<tnxInitFn>(findDllProc(module, "tnxInit"))) init();
    if (AddonEventFunc event = addonEventOf(module))
        if (registryHooks.addAddonEventFunc) registryHooks.addAddonEventFunc(event);
}

void registerAddon(const char *path, void *module) {
    int at = addonCount < MAX_ADDONS ? addonCount++ : MAX_ADDONS - 1;
    addons[at].module = module;
    // Only the file name is kept, cut to the size of the field; findAddonModule and unloadAddonDll
    // compare against this form.
    std::snprintf(addons[at].name, sizeof addons[at].name, "%s", baseNameOf(path ? path : ""));
}

// Expects the name with its ending, as registered: "tessera.dll" is found in any case, "tessera"
// is not.
void *findAddonModule(const char *name) {
    if (!name) return nullptr;
    for (int i = 0; i < addonCount; ++i)
        if (equalsNoCase(addons[i].name, name)) return addons[i].module;
    return nullptr;
}

int getAddonCount() {
    return addonCount;
}

const AddonEntry *getAddonEntry(int index) {
    return index >= 0 && index < addonCount ? &addons[index] : nullptr;
}

// Works in three steps: the add-on entry goes, then the library's user entries, and last the
// handles that single blocks hold. A library that answers that it must stay is left alone in each
// place.
void unloadAddonDll(const char *name) {
    if (!name) return;
    std::string file = name;
    // "tessera" gives the file "tessera.dll" for the add-on table and the library "tessera" for
    // user entries and node names.
    if (file.find('.') == std::string::npos) file += ".dll";
    std::string library = libraryPartOf(file.c_str());
    // The index advances only past entries that stay, because removing one moves the next into its
    // place.
    for (int i = 0; i < addonCount;) {
        if (!equalsNoCase(addons[i].name, file)) {
            ++i;
            continue;
        }
        void *module = addons[i].module;
        if (libraryRefusesUnload(module)) {
            ++i;
            continue;
        }
        // Looked up while the library is still open; after freeUserDll the address could no longer
        // be found or used.
        AddonEventFunc event = addonEventOf(module);
        // While event blocks use the library its event function stays registered at this point;
        // the loop over the nodes removes it when a block lets go of its module.
        bool inUse = registryHooks.eventBlocksUseDll && registryHooks.eventBlocksUseDll(module);
        if (event && !inUse && registryHooks.removeAddonEventFunc)
            registryHooks.removeAddonEventFunc(event);
        for (int u = 0; u < userDllCount;) {
            if (!userDllMatches(u, library)) {
                ++u;
                continue;
            }
            gfreeIfSet(userDlls[u].name);
            gfreeIfSet(userDlls[u].menuText);
            // Closes the gap and renumbers the rows to match. With entries 0, 1 and 2 and entry 1
            // removed, entry 2 moves to 1: rows that held 1 now hold -1, and rows that held 2 hold
            // 1. The index u stays to examine the entry that moved in.
            std::move(userDlls + u + 1, userDlls + userDllCount, userDlls + u);
            userDlls[--userDllCount] = UserDllEntry{};
            // Rows of later libraries follow their entries; the library's
            // own rows belong to none now.
            for (int r = 0; userRows && r < USER_BLOCK_TABLE_ROWS && userRows[r].name; ++r)
                if (userRows[r].userLibIndex == u)
                    userRows[r].userLibIndex = -1;
                else if (userRows[r].userLibIndex > u)
                    --userRows[r].userLibIndex;
        }
        freeUserDll(module);
        std::move(addons + i + 1, addons + addonCount, addons + i);
        addons[--addonCount] = AddonEntry{};
    }
    // Blocks of the library let go of it.
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *node = static_cast<Node *>(nodes->items[i]);
        // Nodes without a name or a type record cannot be tied to a library and are passed over.
        if (!node || node->kind != KIND_USER_DLL || !node->name || !node->typeRecord) continue;
        if (!equalsNoCase(libraryPartOf(node->name), library)) continue;
        auto *record = static_cast<PluginBlockRecord *>(node->typeRecord);
        if (!record->module || libraryRefusesUnload(record->module)) continue;
        // Nothing may call into the library once it is gone.
        if (AddonEventFunc event = addonEventOf(record->module))
            if (registryHooks.removeAddonEventFunc) registryHooks.removeAddonEventFunc(event);
        // Each block record has its own handle beside the one in the add-on table, so each is
        // closed here.
        freeUserDll(record->module);
        // The null module marks the block as unbound, which is what reloadAddonDll looks for; the
        // function pointers are cleared with it because they lead into the closed library.
        record->module = nullptr;
        record->step = nullptr;
        record->event = nullptr;
        record->initialCondition = nullptr;
        record->windowFunction = nullptr;
    }
}

// Loads the library and has the hook rebind blocks that have no module. Blocks that still hold one
// keep it. Returns 0 without rebinding when the load fails or the library is already in the table.
int reloadAddonDll(const char *name) {
    int loaded = loadAddonDll(name);
    if (!loaded) return 0;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *node = static_cast<Node *>(nodes->items[i]);
        if (!node || node->kind != KIND_USER_DLL || !node->name || !node->typeRecord) continue;
        // The test is for an unbound block, not for a particular library, so the hook receives
        // plug-in blocks of other unloaded libraries too.
        if (static_cast<PluginBlockRecord *>(node->typeRecord)->module) continue;
        if (registryHooks.rebindPluginBlock) registryHooks.rebindPluginBlock(node);
    }
    return loaded;
}

// Drops everything at once and, unlike unloadAddonDll, does not ask the libraries whether they
// must stay. Block records are not touched here.
void freeAddonDlls() {
    for (int i = 0; i < addonCount; ++i) {
        // The event function is unregistered before the close, so nobody can call an address in an
        // unloaded library.
        if (AddonEventFunc event = addonEventOf(addons[i].module))
            if (registryHooks.removeAddonEventFunc) registryHooks.removeAddonEventFunc(event);
        freeUserDll(addons[i].module);
        addons[i] = AddonEntry{};
    }
    addonCount = 0;
    freeDiagramFilters();
    for (int u = 0; u < userDllCount; ++u) {
        gfreeIfSet(userDlls[u].name);
        gfreeIfSet(userDlls[u].menuText);
        userDlls[u] = UserDllEntry{};
    }
    userDllCount = 0;
    if (userRows) {
        // The catalogue lets go of the table before its memory is freed.
        setUserBlockTable(nullptr);
        gfree(userRows);
        userRows = nullptr;
    }
    for (USER_MENU_ITEM *copy : userRowCopies)
        freeMenuRow(copy);
    userRowCopies.clear();
    hasPendingLibrary = false;
    // A later load of the same library from a diagram asks again.
    diagramLibraryAnswers.clear();
}

// ---- User libraries and user-block rows -------------------------------------

NodeGenInfo *getUserBlockRows() {
    if (!userRows) {
        // The row table and the list of copies are created together with equal length, so a row's
        // index also finds its copy.
        userRows = static_cast<NodeGenInfo *>(
            galloc(unsigned(sizeof(NodeGenInfo) * USER_BLOCK_TABLE_ROWS)));
        userRowCopies.assign(USER_BLOCK_TABLE_ROWS, nullptr);
        setUserBlockTable(userRows);
    }
    return userRows;
}

int getUserDllCount() {
    return userDllCount;
}

const char *getUserDllName(int index) {
    return index >= 0 && index < userDllCount ? userDlls[index].name : nullptr;
}

const char *getNodeDllName(Node *node) {
    if (!node || !node->name) return nullptr;
    std::string library = libraryPartOf(node->name);
    for (int i = 0; i < userDllCount; ++i)
        if (userDllMatches(i, library)) return userDlls[i].name;
    return nullptr;
}

// Maps a name such as "blocks.gain" to its row, or null. The directory part and the case of both
// names do not matter; the first matching row wins.
NodeGenInfo *findUserBlockByDllFunc(const char *text) {
    if (!text || !userRows) return nullptr;
    const char *base = baseNameOf(text);
    const char *dot = std::strchr(base, '.');
    if (!dot) return nullptr;
    std::string library(base, dot);
    const char *function = dot + 1;
    // Accepts the longer form as well: "blocks.dll.gain" splits into "blocks" and "dll.gain", and
    // dropping "dll." leaves "gain".
    if (std::strncmp(function, "dll.", 4) == 0 || std::strncmp(function, "DLL.", 4) == 0)
        function += 4;
    for (int i = 0; i < USER_BLOCK_TABLE_ROWS - 1 && userRows[i].name; ++i) {
        NodeGenInfo *row = &userRows[i];
        if (row->kind != KIND_MENU_DLL) continue;
        // The function name comes from the menu row copy, since appendBlockMenu has replaced
        // row->name by a common text.
        const USER_MENU_ITEM *item = menuRowOf(row);
        if (!item || !item->funcName || !equalsNoCase(item->funcName, function)) continue;
        if (userDllMatches(row->userLibIndex, library)) return row;
    }
    return nullptr;
}

const char *getUserBlockDllFuncName(const NodeGenInfo *row) {
    // The result lives in one static buffer that the next call overwrites, so a caller that keeps
    // the name must copy it.
    static char buffer[400];
    if (!row || !isUserRow(row) || row->kind != KIND_MENU_DLL) return nullptr;
    const USER_MENU_ITEM *item = menuRowOf(row);
    // Null for a row whose library was unloaded, because its index is then -1; such a row has no
    // function name to give.
    const char *library = getUserDllName(row->userLibIndex);
    if (!item || !item->funcName || !library) return nullptr;
    std::snprintf(buffer, sizeof buffer, "%s.%s", withoutExtension(library).c_str(),
                  item->funcName);
    return buffer;
}

const char *getUserBlockDescription(const NodeGenInfo *row) {
    // isUserRow has to be asked first, since only a user row has a menu row behind its params.
    if (!row || !isUserRow(row)) return nullptr;
    const USER_MENU_ITEM *item = menuRowOf(row);
    return item ? item->description : nullptr;
}

void setUserBlockNodeName(Node *node, const NodeGenInfo *row) {
    if (const char *name = getUserBlockDllFuncName(row)) setNodeName(node, name);
}

const char *getUserBlockMenuText(Node *node) {
    if (!node || !isUserRow(node->genInfo)) return nullptr;
    // The copy still has the text shown in the menu, whereas the row's name may read
    // "userFunction" by now.
    const USER_MENU_ITEM *item = menuRowOf(node->genInfo);
    return item ? item->menuText : nullptr;
}

// Lets code called from tnxInit learn which library is being initialised; null at other times.
const char *getPendingLibrary() {
    return hasPendingLibrary ? pendingLibrary.c_str() : nullptr;
}

extern "C" int setUserBlockMenu(USER_MENU_ITEM *table) {
    return setUserBlockMenuExt(table, 1);
}

// Called by a plug-in from its tnxInit. Copies the table into free user rows, ties them to the
// library's entry and appends them to a menu. Returns 0 when no library is pending, the table is
// null or the library table is full.
extern "C" int setUserBlockMenuExt(USER_MENU_ITEM *table, int blockMenu) {
    (void)blockMenu;
    if (!hasPendingLibrary || !table) return 0;
    NodeGenInfo *rows = getUserBlockRows();
    std::string library = withoutExtension(pendingLibrary);
    // A first row with inputs == -2 is a header, not a block: its funcName is the library's menu
    // text and its menuText the menu path for the blocks.
    const char *libraryText = table[0].inputs == -2 ? table[0].funcName : nullptr;
    int libIndex = registerUserDll(library.c_str(), libraryText);
    if (libIndex < 0) return 0;
    MenuItem *menu = blocksMenu();
    const USER_MENU_ITEM *item = table;
    if (table[0].inputs == -2) {
        menu = getMenuForPath(table[0].menuText);
        ++item;
    }
    int first = getUserBlockCount();
    int at = first;
    bool sawCategory = false;
    // The table ends at a row whose texts and numbers are all zero, so a plug-in must supply such
    // a row; one non-zero field is enough for a row to count.
    for (; item->menuText || item->funcName || item->inputs || item->outputs || item->paramBytes;
         ++item) {
        // The last row is never filled, which leaves room for the nameless row that ends the
        // table. Rows taken so far are kept.
        if (at >= USER_BLOCK_TABLE_ROWS - 1) {
            debMsg("User block count exceeded");
            break;
        }
        NodeGenInfo &row = rows[at];
        USER_MENU_ITEM *copy = copyMenuRow(item);
        userRowCopies[size_t(at)] = copy;
        row.name = copy->menuText;
        row.inputs = uint8_t(item->inputs);
        row.outputs = uint8_t(item->outputs);
        // Rounds bytes up to whole 8-byte parameters: 12 bytes give (12 + 7) / 8 = 2, 16 bytes
        // also give 2, and 0 stays 0.
        row.paramCount = (item->paramBytes + 7) / 8;
        row.params = reinterpret_cast<const NodeGenParam *>(copy);
        row.step = nullptr;
        // Only the first row can become the category. The sign is read from item because
        // row.inputs is a uint8_t, in which -1 has turned into 255.
        bool category = at == first && item->inputs < 0;
        if (item->inputs < 0) sawCategory = true;
        row.kind = category ? KIND_COMPOUND : KIND_MENU_DLL;
        row.description = 0;
        row.userLibIndex = int16_t(libIndex);
        ++at;
    }
    // Written before appendBlockMenu runs, as that function walks the rows until it meets one
    // without a name.
    rows[at] = NodeGenInfo{};
    if (at > first) {
        // Tells appendBlockMenu to turn the first new row into a popup that takes the rows after
        // it.
        pendingMenuFlags = sawCategory ? int(MENU_POPUP) : 0;
        if (menu) appendBlockMenu(menu, &rows[first]);
    }
    redrawMenuBar();
    return 1;
}

// ---- Menus -------------------------------------------------------------------------

MenuItem *getMainMenu() {
    // Built on first use, and again after resetMenus, with the two entries that other look-ups
    // rely on.
    if (!mainMenu) {
        mainMenu = newItem("", 0, MENU_POPUP);
        mainMenu->items.push_back(newItem("&File", 0, MENU_POPUP));
        mainMenu->items.push_back(newItem("&Blocks", 0, MENU_POPUP));
    }
    return mainMenu.get();
}

MenuItem *getMainSubMenu(int i) {
    MenuItem *bar = getMainMenu();
    // The index counts from the File entry: 0 is File itself, 1 the entry to its right.
    int pos = findMenuPos(bar, "&File") + i;
    return pos >= 0 && pos < int(bar->items.size()) ? bar->items[size_t(pos)].get() : nullptr;
}

// Compares exactly, with case and "&". For "&Blocks" and "&File" a fixed position comes back even
// when the entry is missing, so a caller must check the position before using it.
int findMenuPos(MenuItem *menu, const char *text) {
    if (!menu || !text) return -1;
    for (size_t i = 0; i < menu->items.size(); ++i)
        if (menu->items[i]->text == text) return int(i);
    if (std::strcmp(text, "&Blocks") == 0) return 5;
    if (std::strcmp(text, "&File") == 0) return 0;
    return -1;
}

// Gives the place of the first item that does not sort before the text: "Beta" among "Alpha" and
// "Gamma" gives 1. A leading "&" of the new text is ignored, and an equal text goes in front of
// the existing one.
int findMenuInsertPos(MenuItem *menu, const char *text) {
    if (!menu) return 0;
    if (text && *text == '&') ++text;
    std::string key = text ? text : "";
    for (size_t i = 0; i < menu->items.size(); ++i)
        if (!NoCaseLess()(menu->items[i]->text, key)) return int(i);
    return int(menu->items.size());
}

MenuItem *findSubMenu(MenuItem *menu, const char *text) {
    if (!menu || !text) return nullptr;
    for (auto &item : menu->items)
        if ((item->flags & MENU_POPUP) && equalsNoCase(item->text, text)) return item.get();
    return nullptr;
}

// Walks a path such as "Tools\Filters" and creates the levels that are missing. An empty path
// means the Blocks menu; null means the bar has no Blocks entry.
MenuItem *getMenuForPath(const char *path) {
    MenuItem *bar = getMainMenu();
    int blocks = findMenuPos(bar, "&Blocks");
    if (blocks < 0 || blocks >= int(bar->items.size()) ||
        bar->items[size_t(blocks)]->text != "&Blocks")
        return nullptr;
    if (!path || !*path) return bar->items[size_t(blocks)].get();
    std::string text = path;
    MenuItem *menu = nullptr;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string::npos) end = text.size();
        std::string level = text.substr(start, end - start);
        if (!menu) {
            menu = findSubMenu(bar, level.c_str());
            // A new top-level menu goes directly to the right of Blocks; deeper levels are sorted
            // into their parent instead.
            if (!menu) menu = insertPopup(bar, blocks + 1, level.c_str());
        } else if (!level.empty()) {
            // Empty levels after the first are ignored, so a trailing "\" changes nothing.
            menu = findOrInsertSortedPopup(menu, level.c_str());
        }
        start = end + 1;
    }
    return menu;
}

void insertMenuItemSorted(MenuItem *menu, const char *popupText, const char *itemText, int id) {
    if (!menu) return;
    MenuItem *target = popupText && *popupText ? findOrInsertSortedPopup(menu, popupText) : menu;
    // No text means a separator, which is appended at the end because it has nothing to be sorted
    // by.
    if (!itemText) {
        target->items.push_back(newItem("", 0, MENU_SEPARATOR));
        return;
    }
    MenuItem *parent = nullptr;
    size_t pos = 0;
    // Adding an id that the same menu already has replaces the old item, so its text can change
    // without leaving two commands. An item with that id in a deeper popup is left there.
    if (findCommand(target, id, &parent, &pos) && parent == target)
        target->items.erase(target->items.begin() + long(pos));
    int at = findMenuInsertPos(target, itemText);
    target->items.insert(target->items.begin() + at, newItem(itemText, id, 0));
}

void addUserMenuItem(const char *path, const char *popupText, const char *itemText, int n) {
    // The number n identifies the item; removeUserMenuItem finds it again by the same sum.
    insertMenuItemSorted(userMenuFor(path), popupText, itemText, USER_MENU_FIRST_ID + n);
    redrawMenuBar();
}

void removeUserMenuItem(const char *path, const char *popupText, int flag, int n) {
    (void)popupText;
    (void)flag;
    MenuItem *menu = userMenuFor(path);
    MenuItem *parent = nullptr;
    size_t pos = 0;
    // The id is enough to find the item in any popup below the menu, which is why the popup text
    // is not needed.
    if (menu && findCommand(menu, USER_MENU_FIRST_ID + n, &parent, &pos)) {
        parent->items.erase(parent->items.begin() + long(pos));
        // Starts at the bar, so a whole chain of popups left empty by the removal goes too.
        dropEmptyPopups(getMainMenu());
    }
    redrawMenuBar();
}

// Non-zero flags enable and zero grays. The menu tree and the application's own menu are separate,
// so both are told.
void enableBlockMenuItems(int flags) {
    if (MenuItem *blocks = blocksMenu())
        setGrayed(blocks, BUILTIN_TYPE_FIRST_ID, runningBlockId, flags == 0);
    for (int id = BUILTIN_TYPE_FIRST_ID; id < runningBlockId; ++id)
        appServices().setMenuItemEnabled(id, flags != 0);
}

void enableToolsMenu(int flags) {
    // Grays only the Blocks popup itself; the items inside keep their own state for when it is
    // enabled again.
    if (MenuItem *blocks = blocksMenu())
        blocks->flags = flags ? (blocks->flags & ~MENU_GRAYED) : (blocks->flags | MENU_GRAYED);
    redrawMenuBar();
}

namespace {
// The item of that text inside menu or its popups, with its parent.
bool findText(MenuItem *menu, const char *text, MenuItem **parent, size_t *pos) {
    // Matches the text exactly and takes popups as well as commands; of several equal texts the
    // first in depth-first order is found.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem *item = menu->items[i].get();
        if (item->text == text) {
            *parent = menu;
            *pos = i;
            return true;
        }
        if ((item->flags & MENU_POPUP) && findText(item, text, parent, pos)) return true;
    }
    return false;
}
} // namespace

// A name the menus do not show as it is written: the catalogue row of that
// name in any case, its command or (for a category) its popup in the Blocks
// popup.
static bool findCatalogueEntry(const char *text, MenuItem **parent, size_t *pos) {
    MenuItem *blocks = blocksMenu();
    NodeGenInfo *rows = getBuiltinNodeTypes();
    if (!blocks) return false;
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i) {
        if (!rows[i].name || !equalsNoCase(rows[i].name, text)) continue;
        if (isCategoryRow(&rows[i])) {
            for (size_t k = 0; k < blocks->items.size(); ++k)
                if ((blocks->items[k]->flags & MENU_POPUP) &&
                    equalsNoCase(blocks->items[k]->text, rows[i].name)) {
                    *parent = blocks;
                    *pos = k;
                    return true;
                }
            return false;
        }
        // The command is found by the id that rowId gave the row, so it works even though the menu
        // shows the name in a different case.
        return findCommand(blocks, BUILTIN_TYPE_FIRST_ID + i, parent, pos);
    }
    return false;
}

void removeBlockMenuItem(const char *text) {
    MenuItem *blocks = getMainMenu();
    MenuItem *parent = nullptr;
    size_t pos = 0;
    if (!blocks || !text) return;
    // The exact text is tried first, over the whole bar; the catalogue is the fallback for a name
    // in another case.
    if (!findText(blocks, text, &parent, &pos) && !findCatalogueEntry(text, &parent, &pos)) return;
    // Cleared before the erase destroys the popup, since dropEmptyPopups and the getters still use
    // these pointers.
    if (parent->items[pos].get() == booleanMenu) booleanMenu = nullptr;
    if (parent->items[pos].get() == signalProducerMenu) signalProducerMenu = nullptr;
    parent->items.erase(parent->items.begin() + long(pos));
    dropEmptyPopups(blocks);
    redrawMenuBar();
}

// Finds exact texts only, without the catalogue fallback of removeBlockMenuItem.
void setBlockMenuItemEnabled(const char *text, bool enabled) {
    MenuItem *blocks = getMainMenu();
    MenuItem *parent = nullptr;
    size_t pos = 0;
    if (!blocks || !text || !findText(blocks, text, &parent, &pos)) return;
    MenuItem *item = parent->items[pos].get();
    item->flags = enabled ? (item->flags & ~MENU_GRAYED) : (item->flags | MENU_GRAYED);
    // Popups and separators have the id 0, which names no command the application could enable.
    if (item->id) appServices().setMenuItemEnabled(item->id, enabled);
}

void redrawMenuBar() {
    appServices().redrawMenuBar();
}

// Appends the rows up to the next nameless one and returns that row. Its kind field is kept in
// pendingMenuFlags and decides how the next call begins, so groups have to be appended in table
// order.
NodeGenInfo *appendBlockMenu(MenuItem *menu, NodeGenInfo *row) {
    if (!menu || !row) return row;
    int &flags = pendingMenuFlags;
    if (flags == -1) flags = 0;
    // Runs at most once, as the body sets flags to 0: the first row becomes a popup and the
    // remaining rows go into it.
    while (flags == int(MENU_POPUP) && row->name) {
        const char *text = getNodeGenInfoHelpName(row);
        if (!text) text = row->name;
        MenuItem *popup = findOrInsertSortedPopup(menu, text);
        if (std::strcmp(text, "Boolean") == 0) booleanMenu = popup;
        if (std::strcmp(text, "Signal Producer") == 0) signalProducerMenu = popup;
        // A popup's row uses up an id although its menu item has id 0, which keeps ids in step
        // with row numbers.
        runningBlockId = rowId(row) + 1;
        flags = 0;
        ++row;
        menu = popup;
    }
    if (flags == int(MENU_SEPARATOR)) {
        menu->items.push_back(newItem("", 0, MENU_SEPARATOR));
        flags = 0;
    }
    unsigned first = unsigned(flags);
    for (; row->name; ++row) {
        int id = rowId(row);
        // Flags left from the previous group apply to the first item only. MENU_POPUP is masked
        // out because a row appended here is a command.
        menu->items.push_back(newItem(row->name, id, first & ~MENU_POPUP));
        first = 0;
        runningBlockId = id + 1;
        // Done after the menu item has taken the text. From here on the menu text has to be read
        // from the row's USER_MENU_ITEM copy.
        if (row->kind == KIND_MENU_DLL && isUserRow(row)) row->name = kUserFunctionName;
    }
    flags = row->kind;
    return row;
}

int getRunningBlockId() {
    return runningBlockId;
}
MenuItem *getBooleanMenu() {
    return booleanMenu;
}
MenuItem *getSignalProducerMenu() {
    return signalProducerMenu;
}

// Clears the remembered popup pointers along with the tree they point into, and restarts the ids.
// The user rows stay; their menu items do not come back by themselves.
void resetMenus() {
    mainMenu.reset();
    runningBlockId = BUILTIN_TYPE_FIRST_ID;
    pendingMenuFlags = -1;
    booleanMenu = signalProducerMenu = nullptr;
}

// ---- Add-on states in diagrams ----------------------------------------------

int getAddonState(void *module, char **layout, void **record) {
    AddonEventFunc event = module ? addonEventOf(module) : nullptr;
    if (!event) return 0;
    return int(event(TSE_GET_GLOBAL_PARAMS, reinterpret_cast<intptr_t>(layout),
                     reinterpret_cast<intptr_t>(record)));
}

void writeAddonStates() {
    for (int i = 0; i < addonCount; ++i) {
        char *layout = nullptr;
        void *record = nullptr;
        int size = getAddonState(addons[i].module, &layout, &record);
        // A state without a layout cannot be written as text, so it is skipped here, while
        // saveAddonStates needs only the record.
        if (size <= 0 || !layout || !record) continue;
        filePrint("Qn=\"");
        for (const char *c = addons[i].name; *c; ++c) {
            // Quotes and backslashes are escaped so they do not end the quoted name: a"b.dll is
            // written as a\"b.dll.
            if (*c == '"' || *c == '\\') filePrint("\\");
            filePrint("%c", *c);
        }
        filePrint("\"\n");
        writeRecordByLayout('Q', layout, record);
    }
}

// Copies the current state of each add-on into the holder list. Saving again into the same list
// updates the holder of each module instead of adding another.
void saveAddonStates(List *holder) {
    if (!holder) return;
    for (int i = 0; i < addonCount; ++i) {
        char *layout = nullptr;
        void *record = nullptr;
        int size = getAddonState(addons[i].module, &layout, &record);
        if (size <= 0 || !record) continue;
        AddonStateHolder *slot = nullptr;
        for (uint32_t k = 0; k < holder->count; ++k) {
            auto *h = static_cast<AddonStateHolder *>(holder->items[k]);
            if (h && h->module == addons[i].module) slot = h;
        }
        if (!slot) {
            slot = static_cast<AddonStateHolder *>(galloc(sizeof(AddonStateHolder)));
            slot->module = addons[i].module;
            addListMember(holder, slot);
        }
        // The buffer is replaced only when the state has outgrown it, so repeated saves normally
        // allocate nothing.
        if (slot->size < size) {
            gfreeIfSet(slot->copy);
            slot->copy = galloc(unsigned(size));
            slot->size = size;
        }
        // A plain byte copy: what pointers inside the record lead to is not duplicated.
        std::memcpy(slot->copy, record, size_t(size));
    }
}

void restoreAddonStates(List *holder) {
    if (!holder) return;
    for (uint32_t k = 0; k < holder->count; ++k) {
        auto *h = static_cast<AddonStateHolder *>(holder->items[k]);
        if (!h || !h->copy) continue;
        char *layout = nullptr;
        void *record = nullptr;
        // The record's address is asked for again rather than stored, so the bytes go to wherever
        // the library keeps its state now.
        int size = getAddonState(h->module, &layout, &record);
        if (size <= 0 || !record) continue;
        // The smaller size limits the copy: with 48 bytes saved and 32 reported now, 32 are
        // written, which stays inside both buffers.
        std::memcpy(record, h->copy, size_t(std::min(size, h->size)));
    }
}

void freeAddonStates(List *holder) {
    if (!holder) return;
    for (uint32_t k = 0; k < holder->count; ++k)
        if (auto *h = static_cast<AddonStateHolder *>(holder->items[k])) {
            // The copy goes first, since its pointer is stored in the holder freed next.
            gfreeIfSet(h->copy);
            gfree(h);
        }
    freeListItems(holder);
}

namespace {
// The reader's look-up of an add-on state by the name a "Qn" record gives.
bool findAddonState(const char *name, void **record, const char **layout) {
    void *module = findAddonModule(name);
    char *text = nullptr;
    void *state = nullptr;
    // The outputs are set only on success; the layout may still be null then, as only the size and
    // the record are tested.
    if (!module || getAddonState(module, &text, &state) <= 0 || !state) return false;
    *record = state;
    *layout = text;
    return true;
}
} // namespace

// Connects this registry to the model, the writer and the reader, which reach it through hooks.
// Until it has run, add-on states are not saved or written through these hooks.
void installAddonRegistry() {
    setUserBlockNameProvider(getUserBlockDllFuncName);
    ModelHooks &model = modelHooks();
    model.getUserBlockDllFuncName = getUserBlockDllFuncName;
    model.saveAddonStates = saveAddonStates;
    model.restoreAddonStates = restoreAddonStates;
    model.freeAddonStates = freeAddonStates;
    diagramWriterHooks().writeAddonStates = writeAddonStates;
    // A look-up that is already installed is kept, whereas the other hooks are overwritten.
    if (!diagramReaderHooks().getAddonState) diagramReaderHooks().getAddonState = findAddonState;
}
