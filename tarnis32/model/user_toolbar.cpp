/*
 * Keeps a fixed table of user-defined tool buttons and converts each row to and from one line of
 * ini text. Loading reads each key, splits its value into fields and fills the row, bitmap
 * included; saving runs the other way and deletes the keys of rows without a command. The
 * remaining functions answer questions about a row by position or button id, and they check the
 * range first. Rows own their bitmaps, so a row must be released or parsed again rather than
 * overwritten.
 */
#include "tarnis32/model/user_toolbar.h"

#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/sim_settings.h"

#include "platform/core/ini_profile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

const char kSection[] = "Tarnis";
// Limits in characters, applied by cutting: VALUE_LIMIT to the whole ini value before it is split,
// TEXT_LIMIT to a parameter or help text, TIP_LIMIT only to the tool tip shown.
enum { TEXT_LIMIT = 127, VALUE_LIMIT = 260, TIP_LIMIT = 80 };

UserToolButton liveTable[USER_TOOL_SLOTS];

// The bitmap is a raw pointer, so it has to be released before the reset drops the only reference
// the table holds. The reset also puts imageIndex back to -1.
void freeRow(UserToolButton &row) {
    if (row.bitmap) gfree(row.bitmap);
    row = UserToolButton{};
}

// Fields split at runs of commas; a field opened by a double quote runs to
// its closing quote ("" inside stands for one quote). quoted tells which
// fields were written in quotes.
std::vector<std::string> splitRuns(const std::string &value, std::vector<bool> *quoted) {
    // Example: 97,"a,b",,stub,Open gives the four fields 97 / a,b / stub / Open, with only the
    // second marked as quoted. An empty field can only be written as "", because bare commas merge
    // into one separator.
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < value.size()) {
        while (at < value.size() && value[at] == ',')
            ++at;
        if (at >= value.size()) break;
        std::string field;
        bool inQuotes = false;
        if (value[at] == '"') {
            size_t i = at + 1;
            for (; i < value.size(); ++i) {
                if (value[i] == '"') {
                    if (i + 1 < value.size() && value[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    // A closing quote counts only before a comma or at the end of the value.
                    // Otherwise, as in "ab"c, the field is read again from its opening quote as
                    // plain text, quotes included.
                    inQuotes = i + 1 == value.size() || value[i + 1] == ',';
                    break;
                }
                field += value[i];
            }
            if (inQuotes) {
                fields.push_back(field);
                quoted->push_back(true);
                at = i + 1;
                continue;
            }
            field.clear(); // no closing quote where one belongs: read plainly
        }
        size_t comma = value.find(',', at);
        fields.push_back(value.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        quoted->push_back(false);
        at = comma == std::string::npos ? value.size() : comma;
    }
    return fields;
}

// The inverse of splitRuns for one field. A text that is literally stub gets quotes so that it
// does not read back as empty, and inner quotes are doubled: a,"b" becomes "a,""b""". A quote
// later in a text without commas needs no quoting, since only a leading one opens a quoted field.
std::string quoted(const std::string &text) {
    if (text.empty()) return "stub";
    bool needs = text == "stub" || text.find(',') != std::string::npos || text[0] == '"';
    if (!needs) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string fieldText(const std::string &field, bool wasQuoted) {
    if (!wasQuoted && field == "stub") return "";
    return field.substr(0, TEXT_LIMIT);
}

bool isBlockTypeId(int id) {
    return id >= BUILTIN_TYPE_FIRST_ID && id < BUILTIN_TYPE_FIRST_ID + BUILTIN_TYPE_ROWS - 1;
}

} // namespace

UserToolButton *userToolButtons() {
    return liveTable;
}

// A value with too few fields clears command and defined but leaves the row's texts and bitmap as
// they were. The row must be initialised beforehand, because its old bitmap is released here.
bool parseUserToolButton(const std::string &value, UserToolButton *row) {
    std::vector<bool> wasQuoted;
    std::vector<std::string> fields = splitRuns(value, &wasQuoted);
    row->defined = 1;
    if (fields.size() < 4) {
        row->defined = 0;
        row->command = 0;
        return false;
    }
    row->command = std::atoi(fields[0].c_str());
    row->parameter = fieldText(fields[1], wasQuoted[1]);
    std::string path = wasQuoted[2] || fields[2] != "stub" ? fields[2] : "";
    if (row->bitmap) gfree(row->bitmap);
    row->bitmap = nullptr;
    row->bitmapPath.clear();
    if (!path.empty()) {
        std::error_code error;
        // A relative path is resolved against the current directory, and the full path is what
        // saving later writes. If resolving fails, the path is kept as written.
        row->bitmapPath = std::filesystem::absolute(path, error).string();
        if (error) row->bitmapPath = path;
        row->bitmap = loadBitmapFile(row->bitmapPath.c_str());
    }
    row->imageIndex = -1;
    row->helpText = fieldText(fields[3], wasQuoted[3]);
    return true;
}

std::string formatUserToolButton(const UserToolButton &row) {
    return std::to_string(row.command) + "," + quoted(row.parameter) + "," +
           quoted(row.bitmapPath) + "," + quoted(row.helpText);
}

void loadUserToolbar() {
    IniProfile &profile = programProfile();
    for (int k = 0; k < USER_TOOL_SLOTS; ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "toolbar%d", k);
        std::string value = profile.getString(kSection, key).substr(0, VALUE_LIMIT);
        if (value.size() < 2) continue;
        parseUserToolButton(value, &liveTable[k]);
    }
}

void saveUserToolbar() {
    IniProfile &profile = programProfile();
    for (int k = 0; k < USER_TOOL_SLOTS; ++k) {
        char key[16];
        std::snprintf(key, sizeof key, "toolbar%d", k);
        const UserToolButton &row = liveTable[k];
        if (!row.defined || !row.command) {
            profile.writeString(kSection, key, nullptr);
            continue;
        }
        profile.writeString(kSection, key, formatUserToolButton(row).c_str());
    }
}

void freeUserToolbar() {
    for (UserToolButton &row : liveTable)
        freeRow(row);
}

int countUserButtons() {
    int count = 0;
    for (const UserToolButton &row : liveTable)
        count += row.command != 0;
    return count;
}

// Takes a 1-based n, unlike the 0-based k of the getters below: n = 1 reads row 0. The four listed
// commands depend only on the read-only bit, not on defined.
int isUserToolButtonEnabled(int n) {
    if (n < 1 || n > USER_TOOL_SLOTS) return 0;
    const UserToolButton &row = liveTable[n - 1];
    switch (row.command) {
    case USER_TOOL_ADD_FILE:
    case USER_TOOL_BLOCK_COMMAND:
    case 207:
    case 208:
        return (simSettings.viewOptions & VIEW_READ_ONLY) == 0;
    default:
        return row.defined != 0;
    }
}

int getUserToolButtonCommand(int k) {
    if (k < 0 || k >= USER_TOOL_SLOTS) return 0;
    const UserToolButton &row = liveTable[k];
    if (row.command != USER_TOOL_BLOCK_COMMAND) return row.command;
    if (row.parameter.empty()) return 0;
    // The parameter holds a block type name, which is looked up on each call; a result that is not
    // positive is reported as 0.
    int id = getNodeGenIdFromName(row.parameter.c_str());
    return id > 0 ? id : 0;
}

// The pointer refers to the row's own string, so it is good only until that row is parsed again or
// freed. The same holds for the tip below.
const char *getUserToolButtonParam(int k) {
    if (k < 0 || k >= USER_TOOL_SLOTS || liveTable[k].parameter.empty()) return nullptr;
    return liveTable[k].parameter.c_str();
}

const char *getUserToolButtonTip(int k) {
    if (k < 0 || k >= USER_TOOL_SLOTS || liveTable[k].helpText.empty()) return nullptr;
    return liveTable[k].helpText.c_str();
}

void *getUserToolButtonBitmap(int k) {
    return k >= 0 && k < USER_TOOL_SLOTS ? liveTable[k].bitmap : nullptr;
}

// Block and file buttons get an id from their position, so several rows with the same command stay
// distinct and the id leads back to the row: row 3 with command 126 has id 487. Other commands
// serve as their own id.
int userToolButtonId(int k) {
    if (k < 0 || k >= USER_TOOL_SLOTS) return 0;
    int command = liveTable[k].command;
    if (command == USER_TOOL_ADD_FILE || command == USER_TOOL_BLOCK_COMMAND || isBlockTypeId(command))
        return USER_TOOL_FIRST_ID + k;
    return command;
}

std::string userToolButtonToolTip(int id) {
    int k = id - USER_TOOL_FIRST_ID;
    if (k < 0 || k >= USER_TOOL_SLOTS) return "";
    if (const char *help = getUserToolButtonTip(k)) return std::string(help).substr(0, TIP_LIMIT);
    int command = getUserToolButtonCommand(k);
    // The command was already resolved from the parameter for 126, so a row naming a block type
    // and a row holding a type id directly both get the type's name here.
    if (isBlockTypeId(command))
        if (const NodeGenInfo *row = getNodeGenInfo(command); row && row->name)
            return std::string(row->name) + " block";
    return "";
}
