// Names of blocks and tabs, variable scopes and binding, the renaming of
// colliding variables after a paste or load, the name search, and the text
// by which a block is shown and named in messages.
#pragma once

#include "tnuser.h"

#include <ctime>

// Variable blocks: kind 71, and kind 60 (file-backed) behaves the same.
constexpr int KIND_VEC_VARIABLE = 60;

extern "C" {
TNAPI void setNodeName(Node *node, const char *text);
// A user DLL block's library-function text; any other block's name.
TNAPI void setDllName(Node *node, const char *text);
// Sets a tab's label text; byBlock 0 sets "show as a label block" to flag,
// otherwise "label set by the plug-in".
TNAPI void setConnectorLabel(Wart *wart, const char *text, int byBlock, int flag);
// The label text (or null) and, in *byBlock, whether the plug-in set it.
TNAPI const char *getConnectorLabel(Wart *wart, int ignored, int *byBlock);
// Makes a "label" block beside every tab whose label is to be shown as one.
TNAPI int makeAuxiliaryNodes(Node *node);
}

// Copies text into *field, reallocating it to max(length + 1, 65) bytes;
// null text does nothing.
void setGString(const char *text, char **field);

// ---- Scopes ---------------------------------------------------------------

bool isVariableNode(const Node *node); // kind 71 or 60
// One leading ':' (local) or two (global).
bool isLocalVariableName(const char *name);
bool isGlobalVariableName(const char *name);
bool isLocalVariableNode(const Node *node);
bool isGlobalVariableNode(const Node *node);

// The source of input 1, or null.
Wart *getFirstInputSource(const Node *node);
// The enclosing compound, looking through an embedded diagram block to its
// parent; null at the top.
Node *getParentCompound(const Node *node);
// The id of the enclosing compound; 0 at the top level.
int getParentId(const Node *node);
// The compound a variable's scope starts in: getParentCompound, with the
// root compound counted as the top level (null).
Node *getVariableScope(const Node *node);
// True when scope outer (null: the top level) is inner or encloses it.
bool scopeEncloses(const Node *outer, const Node *inner);
// The first member of compound (the top level for null or the root) that
// is a variable of that name with a connected input 1.
Node *findDefiningVariableIn(Node *compound, const char *name);

// ---- Binding --------------------------------------------------------------

// Binds a variable to the record of its name's scope (kinds 71 and 60 only).
void bindVariable(Node *node);
// bindVariable for a diagram being bound after loading: orphaned global
// variables go to the top level, plain names are matched against the
// sorted variable-name list (which the loader builds first).
void bindVariableChecked(Node *node);
// For blocks that share outputs: makes a missing record, then binds.
void rebindVariable(Node *node);
// The variable block that defines this one's value, or null.
Node *getVariableDefinition(Node *node);

// While collecting (paste and load), variables that would become a second
// definition wait on the pending list instead of being reported.
void setCollectingMode(int collect, int value);
int getCollectingMode();
void addPendingVariable(Node *node);
// A block that goes leaves the pending list (a load that failed part way
// leaves its variables there until the next one).
void forgetPendingVariable(const Node *node);
unsigned getPendingVariableCount();
// Binds the pending global variables and gives every other pending variable
// a unique name, shared with the same-named blocks at globalNodes positions
// first .. end - 1; empties the pending list.
void resolvePendingVariables(int first, int end);
// The same renaming with a running number ("%s@%d").
void renamePastedVariables(int first, int end);
// Binds the pending global variables, which wait for the whole file
// before their scopes are known; the others stay pending.
void bindPendingGlobalVariables();

// ---- Name search ----------------------------------------------------------

// What findNodeByName looks for; the Find dialogs set it.
struct NameSearchState {
    bool byType;             // match kind and type descriptor, not names
    int kind;                // wanted kind in byType mode
    const NodeGenInfo *type; // wanted type descriptor in byType mode
    bool variablesOnly;      // pass over blocks that are not variables
    bool definitionsOnly;    // ... and variables without a connected input 1
    bool allNames;           // compare every block's name, not only variables'
};
NameSearchState &nameSearchState();

// Prepares the search list for a name by its scope as seen from node (the
// current compound for null) and starts it from the beginning.
void setVarSearchScope(Node *node, const char *name);
void setFindStartIndex(int index);
// The next block of the search list whose name or parameter text field
// matches; null at the end of the list.
Node *findNodeByName(const char *text, int caseSensitive, int wholeName);

// The system variable block for a '$' name, else the first variable of
// that name in the scope seen from a block.
Node *lookupVariableNode(Node *from, const char *name);
// The cell a variable of that name reads (a system block's output for '$'
// names); false when there is none.
bool lookupVariableSignal(Node *from, const char *name, SIGNAL **out);

// ---- Block texts ----------------------------------------------------------

// How a display block formats its value (from its record).
struct DisplayFormat {
    int digits;         // significant digits
    int fractionDigits; // digits after the point when fixedFraction is set
    bool hex;
    bool leadingZero;
    bool fixedFraction;
};

// The text that shows and names a block: a constant or a shared buffer.
const char *getNodeText(Node *node);
const char *getNodeTypeName(const Node *node);
// The high-precision display option of the preferences (off at start).
void setHighPrecisionDisplay(bool on);
bool isHighPrecisionDisplay();
// "%.14g" with the high-precision display option, else "%.6g".
const char *getNumberFormat();
// A display block's value text, or '#' characters when it is too wide.
const char *formatDisplayValue(Node *node, double value);
// The system's 24-character time text of *time (of now for null).
const char *timeString(const std::time_t *time);
// Stores the time now and returns its text.
const char *nowString();
