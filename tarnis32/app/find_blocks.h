// Finding blocks by name or block type, replacing their names one at a time
// or all at once, and showing a found block: its compound opened, the
// canvas scrolled to it and the block selected.
#pragma once

#include "tnuser.h"

#include <string>

// The flags the Find and Replace dialogs hand to the frame.
enum : unsigned {
    FR_WHOLEWORD = 0x2,
    FR_MATCHCASE = 0x4,
    FR_FINDNEXT = 0x8,
    FR_REPLACE = 0x10,
    FR_REPLACEALL = 0x20,
    FR_DIALOGTERM = 0x40,
};

// Texts are kept to this many characters, as the dialogs' fields are.
constexpr size_t kFindTextMax = 260;

// One per program.
struct FindState {
    std::string findText, replaceText, lastSearch;
    // The current match and the last block whose name was replaced, each
    // with its id: a block deleted since (or another diagram's) no longer
    // answers to the id, and is then forgotten rather than touched.
    Node *match = nullptr;
    int matchId = -1;
    Node *replaced = nullptr;
    int replacedId = -1;
    bool byType = false;          // "Search for Block Type"
    bool variablesOnly = false;   // Match Variables Only
    bool definitionsOnly = false; // Match Variables Definitions Only
    const NodeGenInfo *type = nullptr; // the type looked for (byType), or null
    const List *searchNodes = nullptr; // the block list the search was started in
};
FindState &findState();

// Forgets the current match and the last search, keeping the options.
void resetFindState();
// The current match while it is still a block of the current diagram.
Node *currentFindMatch();

// Find Next and Replace: 1 when a block was found.
int findBlockText(const char *findText, const char *replaceText, unsigned flags);
// Replace All: the number of blocks renamed, the current match included.
int replaceAllBlockText(const char *findText, const char *replaceText, unsigned flags);
// The next block of the search list that matches, shown and selected (the
// previous match deselected); null at the end of the list.
Node *findNextBlock(const char *text, unsigned flags);
// Opens the block's compound, scrolls the canvas to it and selects it.
void showFoundBlock(Node *block);

// What the frame does with a request of the dialogs: Replace All reports
// "%d occurrences replaced"; a search that found nothing reports that it
// is done and starts the list over. Returns 1 when a block was found or
// replaced.
int onFindReplaceRequest(unsigned flags, const char *findText, const char *replaceText);
