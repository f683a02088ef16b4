// The menus made at start-up beyond the menu resources: the Blocks popup
// filled from the catalogue, user menu items and whole directories of
// diagrams as commands from 5000 ("userFileMenuItem%d", "userMenuDir%d"),
// the Fixed Point popup, the menu look-ups by text, the open-file filter
// list and a few small host services.
#pragma once

#include "tnuser.h"

#include <string>

struct MenuItem;

enum {
    USER_MENU_COMMAND_FIRST = 5000,
    USER_MENU_TABLE_SIZE = 4095, // commands 5000 to 9094
    USER_MENU_KEY_COUNT = 4096,  // keys 0 to 4095 are read
    MENU_DIR_OPEN = 0x1,         // the directory's diagrams open as documents
    MENU_DIR_TOP_PATH = 0x2,     // its popup goes through the top-level path
    MENU_DIR_SUBDIRS = 0x4,      // subdirectories are walked
};

// ---- The user menu command table ----------------------------------------------

// Entry index (command 5000 + index) holds a copy of path and the open flag.
void storeUserMenuItemPath(int index, const char *path, int open);
// The stored path of a user command, or null.
const char *getUserMenuItemPath(int id);
int isUserMenuItemOpen(int id);
// As isUserMenuItemOpen; 0 for ids below 5000.
int isOpenUserMenuCommand(int id);
// Stores path and flag under the next free user command id and inserts the
// item sorted into menu (inside submenu when one is named). The id, or 0
// once the table is full ("Too many user menu items ('%s')", reported once).
int addUserMenuEntry(MenuItem *menu, const char *path, const char *submenu, const char *itemText,
                     int open);
// The id the next user menu entry gets.
int nextUserMenuCommand();
// Empties the table and the command counter (tests, program end).
void resetUserMenus();

// ---- Ini values ---------------------------------------------------------------

// "path,text[,submenu],top-level path": commas counts the commas found (0:
// only the path is filled; 1: path and text).
struct UserMenuItemValue {
    std::string path, text, submenu, topPath;
    int commas = 0;
};
UserMenuItemValue parseUserMenuItem(const std::string &value);

// "directory[,flags[,menu path]]": missing flags read as 0, a missing menu
// path as empty (the Blocks popup). A field may be written in double quotes
// to hold a comma.
struct MenuDirValue {
    std::string directory;
    int flags = 0;
    std::string menuPath;
};
MenuDirValue parseMenuDirValue(const std::string &value);
// The value text the settings page writes: fields holding a comma (or a
// double quote at their start) are quoted.
std::string formatMenuDirValue(const MenuDirValue &value);

// Reads "userFileMenuItem0" to "userFileMenuItem4095" into the menus; a
// malformed value is reported and ends the reading.
void readUserMenuItems();

// The command "userFileMenuItem<n>" has in the menus (got at start-up or
// by an Apply since), 0 when none. Start-up numbers commands in reading
// order, directory entries included, so 5000 + n is not that command.
int userMenuItemCommand(int n);
// Customize Menu's Apply of key n: the key is written as
// "path,text,submenu,top-level path" and the item (re)placed in the menu of
// the top-level path (the Blocks popup when empty) under key n's command,
// a new one when the key had none. The command, or 0 when the table is full.
int applyUserMenuItem(int n, const UserMenuItemValue &value);
// Customize Menu's Delete of key n: the key emptied, its command's item
// removed from the menus and popups left empty dropped.
void deleteUserMenuItem(int n);
// Reads "userMenuDir0" to "userMenuDir4095" and walks each directory.
void readUserMenuDirectories();
// One directory (macros expanded, '\' read as '/') walked into menu.
void addMenuDirectory(MenuItem *menu, const std::string &directory, int flags);

// ---- Start-up ------------------------------------------------------------------

// The Blocks popup from the built-in catalogue table, once per menu tree.
void fillBlocksMenu();
bool blocksMenuFilled();
// When the Blocks popup has a "&Fixed Point" popup: a separator and the
// fixed-point block commands.
void fillFixedPointMenu();
// "wantFreqSpec" (low four bits) into AppOptions bits 15 to 18.
void readFrequencySpecOption();
// The model's part of the start-up menus in order: Blocks, user items, the
// add-on libraries (loadAddons, may be null), directories, the filters
// (loadFilters), Fixed Point, "wantFreqSpec", the start-up greying.
void initUserMenus(void (*loadAddons)(), void (*loadFilters)());

// ---- Look-ups --------------------------------------------------------------------

// The command id of the first item with exactly that text in the popups from
// "&Blocks" on, each depth first; 0 when none.
int findMenuIdByText(const char *text);
// Every item with exactly that text from "&Blocks" on gets the state; 1.
int setBlockMenuItemState(const char *text, bool enabled);
int greyBlockMenuItem(const char *text);
// Position of the item with that text (any case); when absent 5 for
// "&Blocks", 0 for "&File", else -1.
int findMenuPosition(MenuItem *menu, const char *text);
// The Blocks popup, then the other block popups after it in the bar, then
// null (and the walk starts again).
MenuItem *nextBlockMenu();

// ---- File filters ----------------------------------------------------------------

// The open-file filter list "Tarnis Diagram Files (*.tnx)|*.tnx|" and each
// diagram filter's "description|pattern", ended by "|"; the default
// extension "tnx".
void buildFileFilters();
const std::string &getFileFilterList();
// The list with every '|' as a zero byte (ended by two zero bytes).
const std::string &getFileFilterBytes();
const char *getDefaultExtension();
// The list as a file dialog's filter: "description (pattern)" pairs joined
// by ";;" (the pattern added when the description does not name it).
std::string getDialogFileFilter();

// ---- Host services -----------------------------------------------------------------

// Copies the environment variable's value (at most 259 characters and a
// terminator; names of up to 63 characters) into buffer, "" when unset.
extern "C" TNAPI char *getEnvEntry(char *buffer, const char *name);

// A math library error as the caller saw it (type 1 domain, 2 singularity,
// 3 overflow, 4 underflow, 5 full and 6 partial precision loss).
struct MathErrorRecord {
    int type;
    const char *name;
    double arg1, arg2;
    double retval;
};
const char *mathErrorName(int type);
// Underflow gives 0 silently; any other error gives 1.0, shows "%s error in
// %s(%g)" and marks the executing block. Always 1 (handled).
int reportMathError(MathErrorRecord *record);

// A block filter accepting every block.
int alwaysTrue(Node *node);
