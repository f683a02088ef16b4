// The user tool bar's button table: 30 buttons, each a command from a fixed
// list with an optional parameter (a block type name or a file), its own
// bitmap and a help text, kept as "toolbar%d" in section "Tarnis".
#pragma once

#include <string>

enum {
    USER_TOOL_SLOTS = 30,
    USER_TOOL_FIRST_ID = 484, // button k has id 484 + k
    USER_TOOL_BLOCK_COMMAND = 126,
    USER_TOOL_ADD_FILE = 97,
};

struct UserToolButton {
    int command = 0;
    int reserved = 0;
    int defined = 0;
    std::string parameter;  // at most 127 characters
    std::string bitmapPath; // full path, or empty
    std::string helpText;   // at most 127 characters
    void *bitmap = nullptr; // packed bitmap of bitmapPath (loadBitmapFile)
    int imageIndex = -1;
};

// The live table (30 rows).
UserToolButton *userToolButtons();

// A value "command,parameter,bitmap,help": a run of commas is one
// separator, "stub" stands for an empty text, and a field in double quotes
// is read whole (commas and the text "stub" included). False, and the row
// left undefined, when fewer than four fields are there.
bool parseUserToolButton(const std::string &value, UserToolButton *row);
// The value written for a row ("stub" for empty texts, texts holding a
// comma, a leading quote or the text "stub" itself in double quotes).
std::string formatUserToolButton(const UserToolButton &row);

// Reads "toolbar0" to "toolbar29"; a value shorter than 2 characters
// leaves its row as it was. Bitmaps load through the checked loader.
void loadUserToolbar();
// Writes the 30 keys; an undefined row deletes its key.
void saveUserToolbar();
// Empties the table (tests, program end).
void freeUserToolbar();

// Rows 0 to 29 with a non-zero command.
int countUserButtons();
// n is 1-based: 97, 126, 207 and 208 while the diagram may change, any
// other command when the row is defined.
int isUserToolButtonEnabled(int n);
// The row's command; for 126 the block type id of the parameter (0 without).
int getUserToolButtonCommand(int k);
const char *getUserToolButtonParam(int k);
const char *getUserToolButtonTip(int k);
void *getUserToolButtonBitmap(int k);
// The id the bar gives row k's button: 484 + k for a block type or File
// Add, else the command itself.
int userToolButtonId(int k);
// The tool tip of a button id 484 to 523: the help text (80 characters at
// most), else for a block type "name block", else empty.
std::string userToolButtonToolTip(int id);
