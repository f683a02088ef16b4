// Plug-in libraries: finding and loading them by name, the add-on libraries
// named in the settings, the user library and user-block tables their menu
// tables fill (block type ids from 880), the program's menus as the model
// keeps them (commands of plug-in blocks, user menu commands from 5000) and
// the add-ons' state records in diagrams.
//
// A library is a shared object found by name in the plug-in directories:
// the directories of the settings key "pluginDirs" (section "Tarnis",
// separated by ';') and "plugins" beside the program. "name", "name.dll"
// and "name.so" all look for name.so, then libname.so. A library must
// export the interface version of tnuser.h.
#pragma once

#include "tnuser.h"

#include <memory>
#include <string>
#include <vector>

// ---- Finding and loading libraries ------------------------------------------

// Where a library name came from: the settings and the program itself are
// trusted; a name read from a diagram file may only load from the plug-in
// directories and the diagram's own directory unless the user agrees.
enum class LibraryOrigin { Trusted, Diagram };

// The plug-in directories in search order.
std::vector<std::string> getPluginDirectories();
// A diagram a D-Bus caller opened: the libraries beside it load only with
// the consent a library outside the plug-in directories needs.
void markRemotelyOpenedDiagram(const std::string &path);
// The file a library name stands for: path macros expanded, '\' read as
// '/', a drive letter dropped, ".dll" or ".so" taken off; a name with a
// directory part is looked for there, any other in the plug-in directories
// and then in extraDir (when given). "" when no file exists.
std::string findPluginLibrary(const char *name, const char *extraDir);

// Loads a library by name (see findPluginLibrary; a diagram origin also
// searches the directory of the diagram being read). Null on failure; with
// report set a failure shows "Error %d in 'LoadLibrary(%s)'". A library of
// another interface version is always refused with a message naming it.
void *loadUserDllFrom(const char *name, int report, LibraryOrigin origin);
// A trusted load (names from the settings or the program).
void *loadUserDll(const char *name, int report);
// The last load failure: LibraryError code (2 not found, 8 not loadable or
// refused), the system's text, and whether the version check refused it.
int getLastDllError();
const char *getLastDllErrorText();
bool lastDllWasRefused();
// Releases one load of a library.
void freeUserDll(void *module);

// The first export that exists of: the name; without its leading '_';
// the decorated form D ("_" + name, or the name when it starts with '_'
// or already holds '@'); D + "@N" for N = 0, 2, ... 24. Null when none.
void *findDllProc(void *module, const char *name);

// ---- Add-on libraries ------------------------------------------------------------

enum {
    MAX_ADDONS = 32,
    MAX_USER_DLLS = 63,
    USER_BLOCK_TABLE_ROWS = 1024, // at most 1023 used, then the end row
    USER_MENU_FIRST_ID = 5000,
};

struct AddonEntry {
    void *module;
    char name[32]; // base file name
};

struct UserDllEntry {
    char *name;     // the library's path without its extension (owned)
    char *menuText; // second text of its table's first row (owned; may be null)
};

// What the engine installs for the add-on registry.
struct AddonRegistryHooks {
    int (*addAddonEventFunc)(AddonEventFunc fn) = nullptr;
    int (*removeAddonEventFunc)(AddonEventFunc fn) = nullptr;
    // 1 when a block of the event-block list belongs to the library.
    int (*eventBlocksUseDll)(void *module) = nullptr;
    // Binds a plug-in block again (its parameter record re-made).
    void (*rebindPluginBlock)(Node *node) = nullptr;
};
AddonRegistryHooks &addonRegistryHooks();

// The add-on names of "addons70" (at most 4023 characters, comma-separated,
// nothing trimmed); without the key, the companion add-ons built beside the
// program, and *byDefault says so.
std::vector<std::string> addonLibraryNames(bool *byDefault);
// Loads every add-on of that list and redraws the menu bar; a default one
// that is not there is passed over without a word.
void loadAddonDlls();
// Loads one add-on ("name" gets ".dll" unless it ends so): 1 when loaded and
// registered; 0 when the load failed ("Can't load addon DLL '%s': error
// %d\n%s") or the library is an add-on already (released again, no message).
int loadAddonDll(const char *name);
// Calls the library's tnxInit (unless path is null) and registers its
// tnxEvent for add-on events.
void initAddonDll(const char *path, void *module);
// Appends {module, base name of path} to the add-on table; a full table
// has its last entry replaced.
void registerAddon(const char *path, void *module);
// The add-on of that base name (any case), or null.
void *findAddonModule(const char *name);
int getAddonCount();
const AddonEntry *getAddonEntry(int index);
// Unloads every add-on of that name unless its tnxEvent answers
// WM_TNX_GET_CODEGEN_TARGET with non-zero; plug-in blocks of the library
// are unbound the same way.
void unloadAddonDll(const char *name);
// loadAddonDll, then binds again every plug-in block that has a name but no
// library. The result of loadAddonDll.
int reloadAddonDll(const char *name);
// Frees every add-on and diagram-filter library and empties the tables
// (program end; tests).
void freeAddonDlls();

// ---- User libraries and user-block rows -------------------------------------

// The user-block table (allocated on first use and given to the catalogue).
NodeGenInfo *getUserBlockRows();
int getUserDllCount();
// The name of user library index, or null.
const char *getUserDllName(int index);
// The user library named by the part of the block's name before its first
// '.' (directory part removed), or null.
const char *getNodeDllName(Node *node);
// The block row named by "library.function" (".dll" after the library
// allowed; the function compared without case); categories skipped.
NodeGenInfo *findUserBlockByDllFunc(const char *text);
// "library.function" of a user row (static buffer), or null for other rows.
const char *getUserBlockDllFuncName(const NodeGenInfo *row);
// The description text of a user row's menu row, or null.
const char *getUserBlockDescription(const NodeGenInfo *row);
// Names the block with the row's full name.
void setUserBlockNodeName(Node *node, const NodeGenInfo *row);
// The menu text of the block's user row, or null.
const char *getUserBlockMenuText(Node *node);
// The library path being loaded (null when none).
const char *getPendingLibrary();

// ---- Menus -------------------------------------------------------------------------

// The program's menus as the model keeps them; the application builds its
// menu bar from this tree (AppServices::redrawMenuBar).
enum : unsigned {
    MENU_GRAYED = 0x01,
    MENU_POPUP = 0x10,
    MENU_SEPARATOR = 0x800,
};
struct MenuItem {
    std::string text;
    int id = 0;
    unsigned flags = 0;                           // MENU_*
    std::vector<std::unique_ptr<MenuItem>> items; // popups only
};

// The menu bar; it starts with "&File" and "&Blocks".
MenuItem *getMainMenu();
// The popup i positions after "&File", or null.
MenuItem *getMainSubMenu(int i);
// The position of the item with exactly that text; when absent 5 for
// "&Blocks", 0 for "&File", else -1.
int findMenuPos(MenuItem *menu, const char *text);
// The first position whose text compares >= text without case (a leading
// '&' of text ignored).
int findMenuInsertPos(MenuItem *menu, const char *text);
// The popup whose text equals text (any case), or null.
MenuItem *findSubMenu(MenuItem *menu, const char *text);
// Walks or creates the popups of a '\'-separated path from the menu bar
// (a new first level right after "&Blocks", deeper ones sorted); a plain
// name gives the top-level popup of that name (new after "&Blocks"). Null
// when the bar has no "&Blocks".
MenuItem *getMenuForPath(const char *path);
// Finds or creates the popup (sorted) and inserts the item sorted,
// replacing an item with the same id; a null item text appends a separator.
void insertMenuItemSorted(MenuItem *menu, const char *popupText, const char *itemText, int id);
// The user menu command 5000 + n in the menu of path (the Blocks menu when
// empty); removal destroys popups that become empty.
void addUserMenuItem(const char *path, const char *popupText, const char *itemText, int n);
void removeUserMenuItem(const char *path, const char *popupText, int flag, int n);
// Greys (flags 0) or enables the block commands 700 up to the running id.
void enableBlockMenuItems(int flags);
// Greys or enables the Blocks menu as a whole.
void enableToolsMenu(int flags);
// Removes the menu item or popup of that text (the first found in the menus
// from the bar down, so a library's own top-level menu is searched too);
// popups left empty go with it.
void removeBlockMenuItem(const char *text);
// Greys or enables the menu item of that text (found the same way).
void setBlockMenuItemEnabled(const char *text, bool enabled);
// Tells the application that the menus changed.
void redrawMenuBar();
// Appends one run of rows of a block-type table to menu (see the builder's
// pending flags) and returns the row it stopped at.
NodeGenInfo *appendBlockMenu(MenuItem *menu, NodeGenInfo *row);
// The builder's running block id and the popups remembered.
int getRunningBlockId();
MenuItem *getBooleanMenu();
MenuItem *getSignalProducerMenu();
// Drops the menus and the builder's state (tests).
void resetMenus();

// ---- Add-on states in diagrams ----------------------------------------------

// The add-on's answer to TSE_GET_GLOBAL_PARAMS: size, with *layout and
// *record filled in; 0 when it has no event function.
int getAddonState(void *module, char **layout, void **record);
// "Qn=" and the layout records of every add-on with a state.
void writeAddonStates();
// Each document's add-on states, one heap block per add-on in holder.
void saveAddonStates(List *holder);
void restoreAddonStates(List *holder);
void freeAddonStates(List *holder);

// Installs the name provider of the catalogue, the model's hooks and the
// writer's add-on states. Call once at start-up.
void installAddonRegistry();
