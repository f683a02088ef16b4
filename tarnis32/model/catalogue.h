// The block-type catalogue: the built-in block types (whose rows also lay out
// the Blocks menu), the descriptors outside that table, the lookups by id,
// name and kind, small creation helpers, Convert To, the data-type and shape
// tables of the dialogs, and the system-variable blocks.
#pragma once

#include "tnuser.h"

#include <span>
#include <vector>

// ---- Ids and row roles ------------------------------------------------------

enum {
    BUILTIN_TYPE_FIRST_ID = 700, // id of built-in row 0; also its Blocks-menu command
    BUILTIN_TYPE_ROWS = 180,     // ids 700 to 879, the last being the end row
    USER_TYPE_FIRST_ID = 880,    // id of row 0 of the user-block table
};

// Kind codes of the rows that are no block type. Category markers and
// categories carry the compound kind (16).
enum { KIND_END_ROW = 0, KIND_SEPARATOR = -1 };
// Kinds of the inserted fixed-point conversions.
enum { KIND_CONVERT = 92, KIND_OVERFLOW_CHECK = 93 };

// The built-in table: BUILTIN_TYPE_ROWS rows, row i having id 700 + i.
NodeGenInfo *getBuiltinNodeTypes();
// The descriptors outside the table.
NodeGenInfo *getCompoundNodeType();
NodeGenInfo *getConvertNodeType();
NodeGenInfo *getOverflowCheckNodeType();

// A named row of kind 16 inside a table: opens a submenu, makes no block.
bool isCategoryRow(const NodeGenInfo *row);
// A row that makes blocks: named and not a category.
bool isBlockTypeRow(const NodeGenInfo *row);

// Registers every description text in the string table and lets the name
// and variable code find types and system variables. Call once at start-up.
void initCatalogue();

// One description of the string table: the tool tip, then after a line feed
// the type name.
struct TypeDescription {
    int id;
    const char *toolTip;
    const char *typeName;
};
std::span<const TypeDescription> getTypeDescriptions();

// ---- Step functions ---------------------------------------------------------

// The step function of blocks that compute nothing when evaluated (or that
// the engine computes elsewhere): it does nothing.
void emptyStepFunction(Node *node);
// The step function of every row the engine has not bound yet: reports, once
// per block, that the type cannot run, and marks the block in error.
void unboundStepFunction(Node *node);

// Gives every built-in or outside row of that exact name the engine's step
// function (null: the placeholder again); categories and the plug-in block
// type keep none. Returns the number of rows bound.
int bindStepFunction(const char *typeName, NodeStepFn fn);
// The rows whose step function is still the placeholder, in table order
// (outside rows last).
std::vector<const NodeGenInfo *> listUnboundStepRows();

// ---- Seams of the add-on registry and the diagram reader --------------------

// The user-block table of the add-on registry (rows ended by a row without
// a name), or null before it exists.
void setUserBlockTable(NodeGenInfo *rows);
NodeGenInfo *getUserBlockTable();
// Rows in use before the end row.
int getUserBlockCount();
// The "library.function" name of a user row; the add-on registry installs it.
using UserBlockNameFn = const char *(*)(const NodeGenInfo *row);
void setUserBlockNameProvider(UserBlockNameFn fn);

// The version of the diagram file being read (0 until its version record);
// the reader installs it, null restores the default of 0.
using FileVersionFn = float (*)();
void setFileVersionProvider(FileVersionFn fn);
float getReadingFileVersion();

// ---- Lookups ----------------------------------------------------------------

// Ids 700 to 879 give the built-in row, higher ids the user-block row
// (id - 880); beyond the user table's end row, a diagnostic and null.
NodeGenInfo *getNodeGenInfo(int id);
// 1 for the ids of the user rows in use, else 0.
int isUserBlockId(int id);

extern "C" {
// The type of a name read from a diagram file or asked for by a plug-in:
// the Compound descriptor for "Compound" in any case; else the name renamed
// from older files, then the built-in rows (case-sensitive unless
// caseInsensitive), then the user rows by "library.function"; null if none.
TNAPI NodeGenInfo *getNodeGenInfoFromNameIns(const char *name, int caseInsensitive);
// A plot block at (x, y) without tabs; callers fill its record directly.
TNAPI Node *makePlotNode(int x, int y);
}
// getNodeGenInfoFromNameIns, case-sensitive.
NodeGenInfo *getNodeGenInfoFromName(const char *name);
// The first named row of a table (unnamed rows passed over, the end row
// stops) that matches, with *id = 700 + its index; null and -1 otherwise.
NodeGenInfo *findNodeGenInfoByName(const char *name, NodeGenInfo *table, int *id,
                                   int caseInsensitive, int skipCategories);
// The id of the first built-in type of exactly that name, or -1.
int getNodeGenIdFromName(const char *name);
// The first built-in type of that kind (categories passed over), or null.
NodeGenInfo *getNodeGenInfoByKind(int kind);
NodeGenInfo *getNodeGenInfoByKindIn(int kind, NodeGenInfo *table, int *id);
// The user row whose "library.function" name equals name in any case.
NodeGenInfo *findUserBlockByName(const char *name);
// The name used for help keywords and menu texts.
const char *getNodeGenInfoHelpName(const NodeGenInfo *row);

// ---- Tab counts ---------------------------------------------------------------

// The input and output counts a block of a type can have: its own, and what
// adding and removing connectors, or its dialog, can make of them. Blocks
// whose value lives in their own output cell keep it there only with at
// most one output, so a file claiming other counts is refused.
struct TabCountRange {
    int minInputs, maxInputs, minOutputs, maxOutputs;
};
TabCountRange getTabCountRange(const NodeGenInfo *type);
bool tabCountsFitType(const NodeGenInfo *type, int inputs, int outputs);

// ---- Creation helpers -------------------------------------------------------

// A "const" block with no input and one output at (0, 0).
Node *makeConstNode();
// An "export" block with n inputs at (0, 0).
Node *makeExportNode(int n);
// A detached conversion block (an overflow check for kind 93) with one input
// and one output; its data type is outputType, its output cell's type the
// input type for an overflow check and the output type otherwise.
Node *makeConvertNode(int inputType, int outputType, int kind);

// Convert To: makes the block a block of another type in place, keeping its
// wires on the tabs that remain.
void convertNodeType(Node *node, const NodeGenInfo *type);

// ---- Dialog tables ----------------------------------------------------------

// Every block type's name, for the Find dialog.
void fillBlockTypeCombo(TnWindow combo);
// Data types offered in dialogs, in their order.
void fillDataTypeCombo(TnWindow combo);
// The C name of a data type, "?" when unknown.
const char *getDataTypeCName(int code);
// The code at a combo position, -1 beyond the table.
int getDataTypeAt(int index);
// The combo position of a code, -1 when it is not offered.
int getDataTypeIndex(int code);
int getDataTypeCount();
// "Scalar", "Vector", "Matrix".
void fillShapeCombo(TnWindow combo);
// The position of a shape name in any case, -1 when unknown.
int getShapeIndex(const char *text);

// ---- System variables -------------------------------------------------------

// One system variable and the detached block that carries its value (null
// until start-up makes it).
struct SystemVariableCell {
    const char *name;
    Node *block;
};
enum { SYSTEM_VARIABLE_COUNT = 7 };
// "$firstPass", "$lastPass", "$runCount", "$randomSeed", "$timeStep",
// "$timeStart", "$timeEnd", in this order.
SystemVariableCell *getSystemVariableTable();

// The block of the system variable of exactly that name, or null.
Node *findSystemVariable(const char *name);
// The system-variable block a '$' variable block reads, or null.
Node *getSystemVariableOfNode(const Node *node);
// Lets a '$' variable read the system block's value without a wire that
// would be drawn or saved.
void bindSystemVariableInput(Node *variable, Node *system);
// The detached constant blocks behind the system variables, made once by the
// program's start-up; the ones already made are kept.
void makeSystemVariableBlocks();
// Adds the system-variable blocks to the variable-name list and clears the
// constant mark of those that change during a run.
void listSystemVariables();
