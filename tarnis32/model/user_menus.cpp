/*
 * Builds the block menus and the user's own entries in them, and keeps the path behind each user
 * command. Entries come from single items and from directories named in the ini profile; both go
 * through addUserMenuEntry, which hands out the next command id, stores the path at the matching
 * index and inserts the menu item. initUserMenus runs the steps in the order they need and fills
 * the tree only once, while applyUserMenuItem and deleteUserMenuItem later change the profile and
 * the live menu together. The rest answers look-ups in these menus, builds the file dialog filter
 * texts, and serves environment reads and math error reports.
 */
#include "tarnis32/model/user_menus.h"

#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/path_macros.h"

#include "platform/core/ini_profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kSection[] = "Tarnis";

// The used mark tells a stored entry, even one with an empty path, from a slot that only exists
// because the vector was resized past it.
struct UserMenuEntry {
    unsigned flags = 0; // bit 0: open as a document
    std::string path;
    bool used = false;
};
std::vector<UserMenuEntry> userEntries; // index: command id - 5000
// Ids only count up until resetUserMenus, so the id of a deleted item is not given to a new one.
int nextUserCommand = USER_MENU_COMMAND_FIRST;
bool tableFullReported = false;
size_t blockMenuWalk = 0;                   // nextBlockMenu's position

// The index is n, and 0 means that the key has no menu item.
std::vector<int> keyCommands; // "userFileMenuItem<n>" -> its command id

// The same filters are kept twice, with bars and with zero bytes. An empty fileFilterList means
// that neither has been built yet.
std::string fileFilterList;
std::string fileFilterBytes;
char defaultExtension[4] = "tnx";

UserMenuEntry *entryOf(int id) {
    int index = id - USER_MENU_COMMAND_FIRST;
    if (index < 0 || index >= int(userEntries.size()) || !userEntries[size_t(index)].used)
        return nullptr;
    return &userEntries[size_t(index)];
}

// The position is checked against the exact text before use, so null comes back unless "&Blocks"
// really stands there. Callers must expect null.
MenuItem *blocksPopup() {
    MenuItem *bar = getMainMenu();
    int pos = findMenuPos(bar, "&Blocks");
    if (pos < 0 || pos >= int(bar->items.size()) || bar->items[size_t(pos)]->text != "&Blocks")
        return nullptr;
    return bar->items[size_t(pos)].get();
}

// The bar's popups from "&Blocks" on: the model's bar keeps "&File" and the
// popups the start-up and the add-ons add, so these are the block menus.
template <class Fn> bool forBlockPopups(Fn &&fn) {
    // Popups are visited in bar order until fn returns true, which also becomes the result. A
    // callback that returns false sees them all.
    MenuItem *bar = getMainMenu();
    int pos = findMenuPos(bar, "&Blocks");
    if (pos < 0 || pos >= int(bar->items.size())) return false;
    for (size_t i = size_t(pos); i < bar->items.size(); ++i)
        if ((bar->items[i]->flags & MENU_POPUP) && fn(bar->items[i].get())) return true;
    return false;
}

// The search is depth first, exact and case-sensitive, and compares the text of commands but not
// of popups. Since 0 means not found, a 0 from a nested popup lets the search go on.
int findIdIn(const MenuItem *menu, const char *text) {
    for (const auto &item : menu->items) {
        if (item->flags & MENU_POPUP) {
            if (int id = findIdIn(item.get(), text)) return id;
        } else if (!(item->flags & MENU_SEPARATOR) && item->text == text) {
            return item->id;
        }
    }
    return 0;
}

// Unlike findIdIn this changes every match, popups included, and goes on into a popup that
// matched. The host is told only about commands with an id; a popup's state changes in the model
// alone.
void setStateIn(MenuItem *menu, const char *text, bool enabled) {
    for (auto &item : menu->items) {
        if (item->text == text) {
            item->flags = enabled ? (item->flags & ~MENU_GRAYED) : (item->flags | MENU_GRAYED);
            if (item->id && !(item->flags & MENU_POPUP))
                appServices().setMenuItemEnabled(item->id, enabled);
        }
        if (item->flags & MENU_POPUP) setStateIn(item.get(), text, enabled);
    }
}

// Splits at commas; a field that starts with a double quote runs to its
// closing quote and may hold commas ("" inside is one quote).
std::vector<std::string> splitFields(const std::string &value) {
    // There is at least one field even for an empty value, so parseMenuDirValue can read fields[0]
    // unchecked. The value "a,b",1,c splits into a,b then 1 then c.
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        std::string field;
        if (at < value.size() && value[at] == '"') {
            size_t i = at + 1;
            bool closed = false;
            for (; i < value.size(); ++i) {
                if (value[i] == '"') {
                    if (i + 1 < value.size() && value[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += value[i];
            }
            // The quotes count only when a comma or the end follows the closing one. Otherwise the
            // field is read again from its start as plain text: "x"y,z gives "x"y and z.
            if (closed && (i == value.size() || value[i] == ',')) {
                fields.push_back(field);
                if (i == value.size()) break;
                at = i + 1;
                continue;
            }
            // No closing quote where one belongs: the text as it stands.
        }
        size_t comma = value.find(',', at);
        fields.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return fields;
}

// Writes a field so that splitFields reads it back unchanged. Quotes are needed only for a comma
// or a leading quote, because a quote further in has no special meaning there; a"b,c becomes
// "a""b,c".
std::string quoteField(const std::string &field) {
    if (field.find(',') == std::string::npos && (field.empty() || field[0] != '"')) return field;
    std::string text = "\"";
    for (char c : field) {
        if (c == '"') text += '"';
        text += c;
    }
    return text + "\"";
}

// Stops at the first regular file whose extension is exactly ".tnx", in lower case. A directory
// that cannot be read counts as holding none.
bool holdsDiagram(const fs::path &dir, bool below) {
    std::error_code error;
    if (!below) {
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".tnx" && it->is_regular_file(error)) return true;
        return false;
    }
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied,
                                             error),
         end;
         !error && it != end; it.increment(error))
        if (it->path().extension() == ".tnx" && it->is_regular_file(error)) return true;
    return false;
}

void walkDirectory(MenuItem *menu, const fs::path &dir, int flags) {
    std::error_code error;
    std::string name = dir.filename().string();
    // Checked before anything is inserted, so a directory without diagrams leaves no empty popup.
    // With MENU_DIR_SUBDIRS a diagram at any depth below is enough.
    if (!holdsDiagram(dir, flags & MENU_DIR_SUBDIRS)) return;
    if (!fs::is_directory(dir, error)) {
        debMsg("Unable to find Menu Directory '%s'", dir.string().c_str());
        return;
    }
    if (flags & MENU_DIR_SUBDIRS) {
        // An existing popup of that name is reused, so two directories with the same last name
        // under one menu share a popup.
        MenuItem *popup = findSubMenu(menu, name.c_str());
        if (!popup) {
            insertMenuItemSorted(menu, name.c_str(), nullptr, 0);
            popup = findSubMenu(menu, name.c_str());
            // insertMenuItemSorted appended a separator to the new popup.
            if (popup) popup->items.clear();
        }
        std::vector<fs::path> subdirs;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            if (it->is_directory(error)) subdirs.push_back(it->path());
        // Directory iteration has no set order. Sorting here and below hands out command ids in
        // the same order whenever the files are the same.
        std::sort(subdirs.begin(), subdirs.end());
        for (const fs::path &sub : subdirs)
            walkDirectory(popup, sub, flags);
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".tnx" && it->is_regular_file(error))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::string full = file.string();
        if (full.size() > 260) continue; // longer than the table keeps
        // The parent menu goes in together with the directory name, not the popup found above,
        // because the submenu is chosen by name. A file models/pump.tnx becomes the item "pump" in
        // the submenu "models", with or without MENU_DIR_SUBDIRS.
        addUserMenuEntry(menu, full.c_str(), name.c_str(), file.stem().string().c_str(),
                         flags & MENU_DIR_OPEN);
    }
}

} // namespace

// ---- The user menu command table ----------------------------------------------

void storeUserMenuItemPath(int index, const char *path, int open) {
    // An index outside the table is ignored. Storing at a used index replaces the entry, which is
    // how applyUserMenuItem gives an item a new path under its old id.
    if (index < 0 || index >= USER_MENU_TABLE_SIZE) return;
    if (int(userEntries.size()) <= index) userEntries.resize(size_t(index) + 1);
    UserMenuEntry &entry = userEntries[size_t(index)];
    entry.path = path ? path : "";
    entry.flags = open ? 1u : 0u;
    entry.used = true;
}

// The pointer leads into the stored string, so copy it before anything stores another path or
// resets the table. Null means that no entry exists for the id.
const char *getUserMenuItemPath(int id) {
    UserMenuEntry *entry = entryOf(id);
    return entry ? entry->path.c_str() : nullptr;
}

int isUserMenuItemOpen(int id) {
    UserMenuEntry *entry = entryOf(id);
    return entry ? int(entry->flags & 1u) : 0;
}

int isOpenUserMenuCommand(int id) {
    return id < USER_MENU_COMMAND_FIRST ? 0 : isUserMenuItemOpen(id);
}

// Returns the new command id, or 0 when the table is full. The path is stored before the item is
// inserted, so an item in the menu has its path from the start.
int addUserMenuEntry(MenuItem *menu, const char *path, const char *submenu, const char *itemText,
                     int open) {
    int index = nextUserCommand - USER_MENU_COMMAND_FIRST;
    if (index >= USER_MENU_TABLE_SIZE) {
        // A directory walk may call this for many more files, so the message appears once until
        // the next reset.
        if (!tableFullReported) {
            tableFullReported = true;
            debMsg("Too many user menu items ('%s')", itemText ? itemText : "");
        }
        return 0;
    }
    int id = nextUserCommand++;
    storeUserMenuItemPath(index, path, open);
    insertMenuItemSorted(menu, submenu, itemText ? itemText : "", id);
    return id;
}

int nextUserMenuCommand() {
    return nextUserCommand;
}

// Clears only the tables, not the menu items. Items still in a menu would keep ids that no longer
// have an entry, so initUserMenus calls this only before it fills a fresh tree.
void resetUserMenus() {
    userEntries.clear();
    nextUserCommand = USER_MENU_COMMAND_FIRST;
    tableFullReported = false;
    blockMenuWalk = 0;
    keyCommands.clear();
}

// ---- Ini values ---------------------------------------------------------------

UserMenuItemValue parseUserMenuItem(const std::string &value) {
    // The fields are path, text, submenu and top path, split without any quoting. Whatever follows
    // the third comma, further commas included, belongs to the top path. The comma count is kept
    // so that readUserMenuItems can tell a missing field from an empty one.
    UserMenuItemValue v;
    size_t first = value.find(',');
    if (first == std::string::npos) {
        v.path = value;
        return v;
    }
    v.path = value.substr(0, first);
    v.commas = 1;
    size_t second = value.find(',', first + 1);
    if (second == std::string::npos) {
        v.text = value.substr(first + 1);
        return v;
    }
    v.commas = 2;
    v.text = value.substr(first + 1, second - first - 1);
    size_t third = value.find(',', second + 1);
    // With just two commas the last field is the top path, not the submenu: "a.tnx,Pump,&Tools"
    // puts Pump directly into "&Tools".
    if (third == std::string::npos) {
        v.topPath = value.substr(second + 1);
        return v;
    }
    v.commas = 3;
    v.submenu = value.substr(second + 1, third - second - 1);
    v.topPath = value.substr(third + 1);
    return v;
}

MenuDirValue parseMenuDirValue(const std::string &value) {
    MenuDirValue v;
    std::vector<std::string> fields = splitFields(value);
    v.directory = fields[0];
    // Text that is not a number gives 0, meaning no flags. When the field is missing, the default
    // of MenuDirValue stays.
    if (fields.size() > 1) v.flags = std::atoi(fields[1].c_str());
    if (fields.size() > 2) {
        v.menuPath = fields[2];
        // An unquoted path keeps whatever followed a further comma.
        for (size_t i = 3; i < fields.size(); ++i)
            v.menuPath += "," + fields[i];
    }
    return v;
}

std::string formatMenuDirValue(const MenuDirValue &value) {
    return quoteField(value.directory) + "," + std::to_string(value.flags) + "," +
           quoteField(value.menuPath);
}

void readUserMenuItems() {
    // Unused key numbers may lie between used ones. A value with fewer than two commas ends the
    // whole read, so later keys are not loaded, while a menu that cannot be found skips just its
    // own key.
    IniProfile &profile = programProfile();
    for (int n = 0; n < USER_MENU_KEY_COUNT; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "userFileMenuItem%d", n);
        std::string value = profile.getString(kSection, key);
        if (value.empty()) continue;
        UserMenuItemValue v = parseUserMenuItem(value);
        if (v.commas == 0) {
            debMsg("Missing user file menu item in tarnis.ini: %s", value.c_str());
            return;
        }
        if (v.commas == 1) {
            debMsg("Missing user file menu submenuName in tarnis.ini: %s", value.c_str());
            return;
        }
        MenuItem *menu = v.topPath.empty() ? blocksPopup() : getMenuForPath(v.topPath.c_str());
        if (!menu) continue;
        int id = addUserMenuEntry(menu, v.path.c_str(), v.submenu.c_str(), v.text.c_str(), 0);
        if (id) {
            // The numbers skipped on the way are filled with 0, which reads as no item.
            if (int(keyCommands.size()) <= n) keyCommands.resize(size_t(n) + 1, 0);
            keyCommands[size_t(n)] = id;
        }
    }
}

namespace {
// Removes every command item of id below menu; popups left empty go too.
bool removeCommand(MenuItem *menu, int id) {
    // The result says whether something left this menu's own list, not a deeper one. That is
    // enough for the caller, which erases a popup only if it lost an item and is now empty; popups
    // that were empty before stay. Popups directly on the bar are left to dropEmptyTopPopups.
    bool removed = false;
    for (auto it = menu->items.begin(); it != menu->items.end();) {
        MenuItem *item = it->get();
        if (item->flags & MENU_POPUP) {
            if (removeCommand(item, id) && item->items.empty() && menu != getMainMenu()) {
                it = menu->items.erase(it);
                removed = true;
                continue;
            }
        } else if (item->id == id) {
            it = menu->items.erase(it);
            removed = true;
            continue;
        }
        ++it;
    }
    return removed;
}

// A top-level popup emptied by a removal goes, but never "&File" or "&Blocks".
void dropEmptyTopPopups() {
    // "&Blocks" must survive even when empty, because blocksPopup and forBlockPopups find their
    // place by it.
    MenuItem *bar = getMainMenu();
    std::erase_if(bar->items, [](const std::unique_ptr<MenuItem> &item) {
        return (item->flags & MENU_POPUP) && item->items.empty() && item->text != "&File" &&
               item->text != "&Blocks";
    });
}

// Must give the same key that readUserMenuItems formats, or changes would be written where the
// next start-up does not look.
std::string userItemKey(int n) {
    return "userFileMenuItem" + std::to_string(n);
}
} // namespace

int userMenuItemCommand(int n) {
    return n >= 0 && n < int(keyCommands.size()) ? keyCommands[size_t(n)] : 0;
}

// The profile is written first, so the value is kept for the next start-up even when the menu is
// not found and 0 is returned. An item that already has a command keeps its id: it is taken out,
// given the new path and inserted again. Otherwise it gets a fresh id.
int applyUserMenuItem(int n, const UserMenuItemValue &value) {
    if (n < 0 || n >= USER_MENU_KEY_COUNT) return 0;
    // All three commas are written even around empty fields, so parseUserMenuItem cannot mistake
    // the submenu for the top path.
    std::string text =
        value.path + "," + value.text + "," + value.submenu + "," + value.topPath;
    programProfile().writeString(kSection, userItemKey(n).c_str(), text.c_str());
    MenuItem *menu = value.topPath.empty() ? blocksPopup() : getMenuForPath(value.topPath.c_str());
    if (!menu) return 0;
    int id = userMenuItemCommand(n);
    if (id) {
        removeCommand(getMainMenu(), id);
        storeUserMenuItemPath(id - USER_MENU_COMMAND_FIRST, value.path.c_str(), 0);
        insertMenuItemSorted(menu, value.submenu.c_str(), value.text.c_str(), id);
    } else {
        id = addUserMenuEntry(menu, value.path.c_str(), value.submenu.c_str(), value.text.c_str(), 0);
        if (!id) return 0;
        if (int(keyCommands.size()) <= n) keyCommands.resize(size_t(n) + 1, 0);
        keyCommands[size_t(n)] = id;
    }
    // Comes after the insertion, so that a top-level popup whose only item was just taken out and
    // put back is not dropped in between.
    dropEmptyTopPopups();
    redrawMenuBar();
    return id;
}

void deleteUserMenuItem(int n) {
    if (n < 0 || n >= USER_MENU_KEY_COUNT) return;
    // An empty value is what readUserMenuItems skips, so the item stays away at the next start-up.
    programProfile().writeString(kSection, userItemKey(n).c_str(), "");
    if (int id = userMenuItemCommand(n)) {
        removeCommand(getMainMenu(), id);
        dropEmptyTopPopups();
        keyCommands[size_t(n)] = 0;
    }
    redrawMenuBar();
}

void addMenuDirectory(MenuItem *menu, const std::string &directory, int flags) {
    if (!menu || directory.empty()) return;
    std::string text = directory;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string expanded = expandPathMacros(text.c_str());
    // Done a second time because an expanded macro can bring in backslashes of its own.
    std::replace(expanded.begin(), expanded.end(), '\\', '/');
    // A drive letter means nothing here: "C:/models" is "/models".
    if (expanded.size() >= 2 && std::isalpha(static_cast<unsigned char>(expanded[0])) &&
        expanded[1] == ':')
        expanded.erase(0, 2);
    // With a trailing slash the path's filename would be empty, and walkDirectory uses it as the
    // submenu name. A lone "/" is kept. Taken through all the steps, "C:\models\" ends as
    // "/models".
    while (expanded.size() > 1 && expanded.back() == '/')
        expanded.pop_back();
    fs::path dir(expanded);
    std::error_code error;
    if (!fs::exists(dir, error)) {
        debMsg("Unable to find Menu Directory '%s'", directory.c_str());
        return;
    }
    // The path is made absolute so that the stored file paths do not depend on the current
    // directory when a command is chosen.
    walkDirectory(menu, fs::absolute(dir, error), flags);
}

void readUserMenuDirectories() {
    // A value without a directory skips only its own key, and a menu that is not found reaches
    // addMenuDirectory as null, which returns at once.
    IniProfile &profile = programProfile();
    for (int n = 0; n < USER_MENU_KEY_COUNT; ++n) {
        char key[32];
        std::snprintf(key, sizeof key, "userMenuDir%d", n);
        std::string value = profile.getString(kSection, key);
        if (value.empty()) continue;
        MenuDirValue v = parseMenuDirValue(value);
        if (v.directory.empty()) continue;
        MenuItem *menu = v.menuPath.empty() ? blocksPopup() : getMenuForPath(v.menuPath.c_str());
        addMenuDirectory(menu, v.directory, v.flags);
    }
}

// ---- Start-up ------------------------------------------------------------------

bool blocksMenuFilled() {
    // One built-in block name serves as the probe: if it is anywhere below "&Blocks", the menu
    // counts as filled. fillBlocksMenu and initUserMenus both rely on this to avoid adding
    // everything twice.
    MenuItem *blocks = blocksPopup();
    return blocks && findIdIn(blocks, getBuiltinNodeTypes()[2].name) != 0;
}

void fillBlocksMenu() {
    MenuItem *blocks = blocksPopup();
    if (!blocks || blocksMenuFilled()) return;
    NodeGenInfo *row = getBuiltinNodeTypes();
    NodeGenInfo *end = row + BUILTIN_TYPE_ROWS;
    while (row < end) {
        // The call returns the row at which it stopped. That row is examined here for the end mark
        // or a separator, and the loop then steps past it.
        row = appendBlockMenu(blocks, row);
        if (!row->name && row->kind == KIND_END_ROW) break;
        // A separator is added only after a real item, so the menu neither starts with one nor
        // shows two in a row.
        if (!row->name && row->kind == KIND_SEPARATOR && !blocks->items.empty() &&
            !(blocks->items.back()->flags & MENU_SEPARATOR))
            insertMenuItemSorted(blocks, nullptr, nullptr, 0);
        ++row;
    }
}

void fillFixedPointMenu() {
    static const char *const names[] = {"abs",        "and",     "convert",         "limit",
                                        "merge",      "not",     "or",              "sampleHold",
                                        "sqrt",       "transferFunction", "unitDelay", "xor",
                                        "-X",         ">",       "<",               "<=",
                                        ">=",         "==",      "!="};
    // Repeats ordinary block commands under "&Fixed Point" with the same ids, so either item gives
    // the same command. Items are appended directly and keep the order of the list above. Names
    // must already be in the block menus to be found; the others are skipped.
    MenuItem *blocks = blocksPopup();
    MenuItem *fixed = blocks ? findSubMenu(blocks, "&Fixed Point") : nullptr;
    if (!fixed) return;
    fixed->items.push_back(std::make_unique<MenuItem>());
    fixed->items.back()->flags = MENU_SEPARATOR;
    for (const char *name : names) {
        int id = findMenuIdByText(name);
        if (!id) continue;
        // An item with this id may already be in the popup; it is taken out first so that the
        // command is listed once, below the separator.
        std::erase_if(fixed->items, [id](const std::unique_ptr<MenuItem> &item) {
            return !(item->flags & (MENU_POPUP | MENU_SEPARATOR)) && item->id == id;
        });
        auto item = std::make_unique<MenuItem>();
        item->text = std::strcmp(name, "transferFunction") == 0 ? "transferFunction (filter)" : name;
        item->id = id;
        fixed->items.push_back(std::move(item));
    }
}

void readFrequencySpecOption() {
    int value = programProfile().getInt(kSection, "wantFreqSpec", 0);
    // Only the low four bits are kept and placed in bits 15 to 18, leaving the other options
    // alone. A value of 5 sets bits 15 and 17; 18 is cut to 2 and sets bit 16.
    AppOptions = (AppOptions & ~(0xFu << 15)) | ((uint32_t(value) & 0xFu) << 15);
}

// The order matters on a fresh start: ids are reset before any are handed out, "&Blocks" is filled
// before user items go in, and the fixed point popup comes last because it looks up names that
// must already be in the menus. Both loaders may be null, and they run on every call.
void initUserMenus(void (*loadAddons)(), void (*loadFilters)()) {
    // A menu tree is built once; a later start-up in the same process only
    // loads what is not loaded yet.
    bool fresh = !blocksMenuFilled();
    if (fresh) {
        resetUserMenus();
        fillBlocksMenu();
        readUserMenuItems();
    }
    if (loadAddons) loadAddons();
    if (fresh) readUserMenuDirectories();
    if (loadFilters) loadFilters();
    if (fresh) fillFixedPointMenu();
    readFrequencySpecOption();
    redrawMenuBar();
}

// ---- Look-ups --------------------------------------------------------------------

int findMenuIdByText(const char *text) {
    if (!text) return 0;
    int found = 0;
    // The callback stores the id and stops the walk at the first popup that has a match, so with
    // equal names the leftmost popup wins.
    forBlockPopups([&](MenuItem *popup) { return (found = findIdIn(popup, text)) != 0; });
    return found;
}

int setBlockMenuItemState(const char *text, bool enabled) {
    if (!text) return 1;
    forBlockPopups([&](MenuItem *popup) {
        setStateIn(popup, text, enabled);
        // Returning false keeps the walk going, so the item changes in each block menu that holds
        // it.
        return false;
    });
    redrawMenuBar();
    return 1;
}

int greyBlockMenuItem(const char *text) {
    return setBlockMenuItemState(text, false);
}

// The search ignores case, but the fixed answers after it need the exact text and are given even
// when the menu is null or lacks the item. A result of 5 or 0 is therefore no proof that such an
// item exists; check it against the item count before indexing.
int findMenuPosition(MenuItem *menu, const char *text) {
    if (menu && text)
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (equalsNoCase(menu->items[i]->text, text)) return int(i);
    if (text && std::strcmp(text, "&Blocks") == 0) return 5;
    if (text && std::strcmp(text, "&File") == 0) return 0;
    return -1;
}

// Each call returns the next block popup. After the last one it returns null once and starts over,
// so a caller should walk until null. The list is rebuilt on every call and only an index is
// remembered, so adding or removing popups during a walk shifts what comes next.
MenuItem *nextBlockMenu() {
    std::vector<MenuItem *> popups;
    forBlockPopups([&](MenuItem *popup) {
        popups.push_back(popup);
        return false;
    });
    if (blockMenuWalk >= popups.size()) {
        blockMenuWalk = 0;
        return nullptr;
    }
    return popups[blockMenuWalk++];
}

// ---- File filters ----------------------------------------------------------------

void buildFileFilters() {
    std::snprintf(defaultExtension, sizeof defaultExtension, "%s", "tnx");
    std::string list = "Tarnis Diagram Files (*.tnx)|*.tnx|";
    for (int i = 0, n = std::min(getFilterCount(), int(MAX_DIAGRAM_FILTERS)); i < n; ++i) {
        const FilterEntry *entry = getFilterEntry(i);
        if (!entry || !entry->fileType || !*entry->fileType) continue;
        // Filter texts may or may not end with their own bar; one is added only where it is
        // missing, so that descriptions and patterns stay paired.
        if (list.back() != '|') list += '|';
        list += entry->fileType;
    }
    if (list.back() != '|') list += '|';
    fileFilterList = list;
    fileFilterBytes = list;
    // The last bar becomes a zero byte and one more follows, so the text ends with two. Its length
    // must come from size(), since a C string read stops after the first part.
    std::replace(fileFilterBytes.begin(), fileFilterBytes.end(), '|', '\0');
    fileFilterBytes.push_back('\0');
}

const std::string &getFileFilterList() {
    // The list is built on first use and then kept. Filters added later appear only after
    // buildFileFilters runs again.
    if (fileFilterList.empty()) buildFileFilters();
    return fileFilterList;
}

const std::string &getFileFilterBytes() {
    if (fileFilterList.empty()) buildFileFilters();
    return fileFilterBytes;
}

const char *getDefaultExtension() {
    return defaultExtension;
}

std::string getDialogFileFilter() {
    std::vector<std::string> parts;
    const std::string &list = getFileFilterList();
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('|', at);
        if (end == std::string::npos) end = list.size();
        parts.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    std::string filter;
    // Parts are taken in pairs of description and pattern, and a description left without a
    // pattern is dropped. The pattern is added in parentheses only if the description lacks it:
    // "Text|*.txt" becomes "Text (*.txt)", while the diagram entry stays as it is.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) continue;
        std::string item = parts[i];
        if (item.find(parts[i + 1]) == std::string::npos) item += " (" + parts[i + 1] + ")";
        if (!filter.empty()) filter += ";;";
        filter += item;
    }
    return filter + (filter.empty() ? "" : ";;") + "All Files (*)";
}

// ---- Host services -----------------------------------------------------------------

extern "C" char *getEnvEntry(char *buffer, const char *name) {
    // The buffer must hold at least 260 bytes; a longer value is cut to fit. A null name or an
    // unset variable leaves an empty string, and a name is cut to 63 characters before the
    // look-up.
    if (!buffer) return buffer;
    buffer[0] = 0;
    if (!name) return buffer;
    char key[64];
    std::snprintf(key, sizeof key, "%s", name);
    if (const char *value = std::getenv(key)) std::snprintf(buffer, 260, "%s", value);
    return buffer;
}

// Type 4 has no name of its own here, as reportMathError deals with it before asking for one.
const char *mathErrorName(int type) {
    switch (type) {
    case 1:
        return "Domain";
    case 2:
        return "Singularity";
    case 3:
        return "Overflow";
    case 5:
        return "Full precision loss";
    case 6:
        return "Partial precision loss";
    default:
        return "Math";
    }
}

// The result is 1 on every path. Type 4 quietly gives 0 as the function's value; any other type
// gives 1.0, shows a message with the function's name and first argument, and calls setBlockErr.
int reportMathError(MathErrorRecord *record) {
    if (!record) return 1;
    if (record->type == 4) {
        record->retval = 0;
        return 1;
    }
    record->retval = 1.0;
    debMsg("%s error in %s(%g)", mathErrorName(record->type), record->name ? record->name : "",
           record->arg1);
    setBlockErr();
    return 1;
}

int alwaysTrue(Node *) {
    return 1;
}
