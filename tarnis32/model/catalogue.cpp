/*
 * Finds block types by id, name or kind in the built-in table and in a plug-in table registered at
 * run time, and rebuilds an existing block as another type. Name lookups first translate names
 * used by older diagram files, going by the version being read, and try built-in rows before
 * plug-in ones. Step functions are bound by writing them into the rows, where a placeholder
 * function marks the unbound ones. The plug-in table, the two providers and the system variables'
 * blocks are shared state, null until the set functions and makeSystemVariableBlocks have filled
 * them.
 */
#include "tarnis32/model/catalogue.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/text_helpers.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

// Kept as a pointer, not copied, so the registered rows must outlive their use here. The table has
// to end in a row with a null name, which is where getUserBlockCount and findUserBlockByName stop.
NodeGenInfo *userBlockTable = nullptr;
UserBlockNameFn userBlockName = nullptr;
FileVersionFn fileVersion = nullptr;

// Type names of older diagram files and the last file version that used them.
struct TypeRename {
    const char *oldName;
    const char *newName;
    float lastVersion;
};
// A rename holds for files up to and including its last version. In a file of version 4.5 OLEitem
// is read as OLEobject, while crossProduct is left alone because 4.5 is above 3.0.
constexpr TypeRename kRenames[] = {
    {"wireLabel", "label", 2.0f},
    {"crossProduct", "multiply", 3.0f},
    {"OLEitem", "OLEobject", 4.5f},
};

struct DataTypeName {
    int code;
    const char *name;
};
// The order matters: the combo box is filled in it, and getDataTypeAt and getDataTypeIndex count
// by it. A type inserted in the middle shifts the index of those after it.
constexpr DataTypeName kDataTypes[] = {
    {T_CHAR, "char"},
    {T_UCHAR, "unsigned char"},
    {T_SHORT, "short"},
    {T_USHORT, "unsigned short"},
    {T_INT, "int"},
    {T_LONG, "long"},
    {T_ULONG, "unsigned long"},
    {T_FLOAT, "float"},
    {T_DOUBLE, "double"},
    {T_POINTER, "void *"},
    {T_COMBO_ITEM, "enum ComboItem"},
    {T_MAT_DOUBLE, "Matrix double"},
    {T_SCALED_INT, "Scaled int"},
    {T_STRING, "String"},
    {T_COMPLEX_SCALAR, "COMPLEX"},
    {T_MAT_COMPLEX, "Matrix COMPLEX"},
};

// getShapeIndex returns positions in this array, so Scalar is 0, Vector 1 and Matrix 2.
constexpr const char *kShapes[] = {"Scalar", "Vector", "Matrix"};

// The blocks stay null until makeSystemVariableBlocks runs. The names are matched by exact case,
// also against the literals in listSystemVariables.
SystemVariableCell systemVariables[SYSTEM_VARIABLE_COUNT] = {
    {"$firstPass", nullptr},  {"$lastPass", nullptr}, {"$runCount", nullptr},
    {"$randomSeed", nullptr}, {"$timeStep", nullptr}, {"$timeStart", nullptr},
    {"$timeEnd", nullptr},
};

bool namesEqual(const char *a, const char *b, int caseInsensitive) {
    return caseInsensitive ? compareNoCaseExact(a, b) == 0 : compareExact(a, b) == 0;
}

// Both conditions are needed: a nameless row of another kind lies inside the table, and the
// searches step over it instead of stopping.
bool isEndRow(const NodeGenInfo *row) {
    return !row->name && row->kind == KIND_END_ROW;
}

// The name a type had in files up to a version now has another.
const char *currentTypeName(const char *name, int caseInsensitive) {
    // Without a version provider this is 0, which is below every limit in the table, so all the
    // renames apply.
    float version = getReadingFileVersion();
    for (const TypeRename &rename : kRenames)
        if (version <= rename.lastVersion && namesEqual(name, rename.oldName, caseInsensitive))
            return rename.newName;
    return name;
}

// Rows the engine may bind: block rows of the built-in table and the rows
// outside it; the plug-in block type runs its library's function instead.
bool isBindableRow(const NodeGenInfo *row) {
    return isBlockTypeRow(row) && row->kind != KIND_USER_DLL && row->kind != KIND_MENU_DLL;
}

// Visits the built-in table by its fixed row count, then the three types kept outside it, which
// are passed on without the isBindableRow test.
template <typename Fn> void forEachBindableRow(Fn fn) {
    NodeGenInfo *table = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        if (isBindableRow(&table[i])) fn(&table[i]);
    for (NodeGenInfo *row :
         {getCompoundNodeType(), getConvertNodeType(), getOverflowCheckNodeType()})
        fn(row);
}

// Matches exact case and skips category rows; the result is null if the table has no such type.
NodeGenInfo *builtinTypeNamed(const char *name) {
    int id;
    return findNodeGenInfoByName(name, getBuiltinNodeTypes(), &id, 0, 1);
}

// The unsigned index also covers an empty list: count - 1 then wraps to the largest value, fails
// the test and gives null.
Wart *tabAt(const List &list, unsigned index) {
    return index < list.count ? static_cast<Wart *>(list.items[index]) : nullptr;
}

// Adds or frees tabs at the end of a side until it holds n.
void setSideCount(Node *node, bool input, unsigned n) {
    List &tabs = input ? node->inputs : node->outputs;
    // Tabs go from the end, so the lowest-numbered ones remain the same objects when a block
    // changes its type.
    while (tabs.count > n)
        if (auto *wart = static_cast<Wart *>(removeLastMember(&tabs))) freeWart(wart);
    // Ends only because makeWart adds the new tab to the block's own list, which raises the count
    // tested here.
    while (tabs.count < n)
        makeWart(node, input);
}

// The tabs that stayed take the types and matrix marks that a fresh block
// of the kind gives its tabs.
void retypeTabs(Node *node) {
    for (int side = 0; side < 2; ++side) {
        List &tabs = side == 0 ? node->inputs : node->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            Wart *wart = tabAt(tabs, i);
            int type = getWartDefaultType(wart);
            bool lastInput = side == 0 && i + 1 == tabs.count;
            // For kinds 59 and 80 the last input is the matrix one, whatever the general default
            // says.
            if (lastInput && (node->kind == 59 || node->kind == 80)) type = T_MAT_DOUBLE;
            wart->dataType = uint32_t(type);
            wart->flags &= uint8_t(~(WF_MATRIX | WF_SCALAR_ONLY));
            if (isMatrixType(type)) {
                wart->flags |= WF_MATRIX;
                // One matrix output is enough to make the whole block's data type a matrix. The
                // output cell's type is therefore copied from it only after this loop.
                if (side == 1) node->dataType = T_MAT_DOUBLE;
            } else if (!acceptsMatrixInput(node)) {
                wart->flags |= WF_SCALAR_ONLY;
            }
        }
    }
    if (node->kind == 81)
        if (Wart *last = tabAt(node->outputs, node->outputs.count - 1)) last->flags |= WF_MATRIX;
    node->output.type = node->dataType;
    // Signals are numbered from 1 and list positions from 0, hence the i + 1. An output without a
    // signal is passed over.
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        if (SIGNAL *s = getOutputSignal(node, int(i) + 1))
            s->type = uint8_t(tabAt(node->outputs, i)->dataType);
}

void relabelTabs(Node *node) {
    for (int side = 0; side < 2; ++side) {
        List &tabs = side == 0 ? node->inputs : node->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            Wart *wart = tabAt(tabs, i);
            // A kept tab still carries the label of the old type. The pointer is cleared right
            // after the release so that setWartDefaultLabel does not meet freed text.
            gfreeIfSet(wart->labelText);
            wart->labelText = nullptr;
            wart->flags &= uint8_t(~(WF_PLOT_TAB | WF_PASS_THROUGH));
            setWartDefaultLabel(wart, side == 0, int(i));
        }
    }
}

// Makes the new type's record and parameters in place of the old ones. The
// block stays where it is in the compound tree, and a picture array the new
// kind does not replace stays with the block.
void remakeTypeParts(Node *node, const NodeGenInfo *type) {
    // These fields are saved because initNodeByType sets the block up afresh; all but the picture
    // fields are put back unconditionally after it.
    Node *parent = node->parent;
    uint8_t embedded = node->flags & NF_EMBEDDED;
    void *images = node->images;
    uint16_t imageCount = node->imageCount;
    uint8_t imageSlot = node->imageSlot;
    // Taking the old array off the block keeps initNodeByType away from it, and makes a non-null
    // images afterwards mean that the new kind made its own.
    node->images = nullptr;
    node->imageCount = 0;
    node->imageSlot = 0;

    initNodeByType(node, type);

    node->parent = parent;
    // Only the embedded bit comes from the old flags; the others are as the new type left them.
    node->flags = uint8_t((node->flags & ~NF_EMBEDDED) | embedded);
    if (!images) return;
    if (!node->images) {
        node->images = images;
        node->imageCount = imageCount;
        node->imageSlot = imageSlot;
        return;
    }
    // The new kind made its own slots: the old ones go.
    void *fresh = node->images;
    uint16_t freshCount = node->imageCount;
    uint8_t freshSlot = node->imageSlot;
    // freeImageSlots works on the block's own fields, so the old array is put back just long
    // enough to be released, and the new one is then restored.
    node->images = images;
    node->imageCount = imageCount;
    freeImageSlots(node);
    node->images = fresh;
    node->imageCount = freshCount;
    node->imageSlot = freshSlot;
}

} // namespace

// ---- Row roles and start-up -------------------------------------------------

bool isCategoryRow(const NodeGenInfo *row) {
    // A category heading is a named row with the compound kind. For this reason the searches that
    // skip categories cannot return a named compound row.
    return row && row->name && row->kind == KIND_COMPOUND;
}

bool isBlockTypeRow(const NodeGenInfo *row) {
    return row && row->name && !isCategoryRow(row);
}

void initCatalogue() {
    for (const TypeDescription &d : getTypeDescriptions()) {
        // The tip comes first and the type name after a line break, both in one string stored
        // under the description's id.
        std::string text = std::string(d.toolTip) + "\n" + d.typeName;
        setResourceString(unsigned(d.id), text.c_str());
    }
}

// ---- Step functions ---------------------------------------------------------

void emptyStepFunction(Node *) {}

// Stands in for a missing step function and reports the block's type as an error. Its address
// doubles as the mark that listUnboundStepRows looks for, so unbound rows must hold this very
// function.
void unboundStepFunction(Node *node) {
    if (!node) return;
    const char *name = node->genInfo && node->genInfo->name ? node->genInfo->name : "?";
    nodeErrMsg(node, "The %s block cannot run in this version", name);
}

// Binds each row with exactly this name and returns how many there were; 0 means that no bindable
// type has the name. A null fn puts the placeholder back.
int bindStepFunction(const char *typeName, NodeStepFn fn) {
    if (!typeName) return 0;
    int bound = 0;
    forEachBindableRow([&](NodeGenInfo *row) {
        if (compareExact(row->name, typeName) != 0) return;
        row->step = fn ? fn : unboundStepFunction;
        ++bound;
    });
    return bound;
}

std::vector<const NodeGenInfo *> listUnboundStepRows() {
    std::vector<const NodeGenInfo *> rows;
    forEachBindableRow([&](NodeGenInfo *row) {
        // A row whose step is null is not listed, only one that holds the placeholder.
        if (row->step == unboundStepFunction) rows.push_back(row);
    });
    return rows;
}

// ---- Seams ------------------------------------------------------------------

void setUserBlockTable(NodeGenInfo *rows) {
    userBlockTable = rows;
}
NodeGenInfo *getUserBlockTable() {
    return userBlockTable;
}

// Walks the table on each call, so the count follows the registered rows. Category rows count too,
// since ids are given by row position.
int getUserBlockCount() {
    int n = 0;
    if (userBlockTable)
        while (userBlockTable[n].name)
            ++n;
    return n;
}

void setUserBlockNameProvider(UserBlockNameFn fn) {
    userBlockName = fn;
}
void setFileVersionProvider(FileVersionFn fn) {
    fileVersion = fn;
}
float getReadingFileVersion() {
    return fileVersion ? fileVersion() : 0.0f;
}

// ---- Lookups ----------------------------------------------------------------

NodeGenInfo *getNodeGenInfo(int id) {
    if (id < BUILTIN_TYPE_FIRST_ID) return nullptr;
    if (id < USER_TYPE_FIRST_ID) return &getBuiltinNodeTypes()[id - BUILTIN_TYPE_FIRST_ID];
    int index = id - USER_TYPE_FIRST_ID;
    if (!userBlockTable || index > getUserBlockCount()) {
        debMsg("Bad index to getNodeGenInfo(%d)", index);
        return nullptr;
    }
    return &userBlockTable[index];
}

// Ids of plug-in rows run from USER_TYPE_FIRST_ID up to, but not including, that value plus the
// count: with 3 rows the last valid offset is 2.
int isUserBlockId(int id) {
    return id >= USER_TYPE_FIRST_ID && id < USER_TYPE_FIRST_ID + getUserBlockCount() ? 1 : 0;
}

extern "C" NodeGenInfo *getNodeGenInfoFromNameIns(const char *name, int caseInsensitive) {
    if (!name) return nullptr;
    // Compound has no row that the table search would return, so it is answered first, in any case
    // and whatever caseInsensitive says.
    if (compareNoCaseExact(name, "Compound") == 0) return getCompoundNodeType();
    name = currentTypeName(name, caseInsensitive);
    int id;
    if (NodeGenInfo *row =
            findNodeGenInfoByName(name, getBuiltinNodeTypes(), &id, caseInsensitive, 1))
        return row;
    // Reached only when no built-in type matched, so a built-in type hides a plug-in block of the
    // same name. The plug-in search ignores case even for an exact lookup.
    return findUserBlockByName(name);
}

NodeGenInfo *getNodeGenInfoFromName(const char *name) {
    return getNodeGenInfoFromNameIns(name, 0);
}

// The first matching row wins. The id is the row's position added to BUILTIN_TYPE_FIRST_ID
// whichever table is searched, so it is a usable type id only for the built-in table; it is -1
// when nothing matches.
NodeGenInfo *findNodeGenInfoByName(const char *name, NodeGenInfo *table, int *id,
                                   int caseInsensitive, int skipCategories) {
    *id = -1;
    if (!name || !table) return nullptr;
    for (int i = 0; !isEndRow(&table[i]); ++i) {
        NodeGenInfo *row = &table[i];
        if (!row->name || (skipCategories && isCategoryRow(row))) continue;
        if (namesEqual(row->name, name, caseInsensitive)) {
            *id = BUILTIN_TYPE_FIRST_ID + i;
            return row;
        }
    }
    return nullptr;
}

int getNodeGenIdFromName(const char *name) {
    int id;
    findNodeGenInfoByName(name, getBuiltinNodeTypes(), &id, 0, 1);
    // Still -1 here when the name is unknown, as the search sets it before looking.
    return id;
}

NodeGenInfo *getNodeGenInfoByKind(int kind) {
    int id;
    return getNodeGenInfoByKindIn(kind, getBuiltinNodeTypes(), &id);
}

// Several rows can share a kind, and the first of them is returned. Named rows of the compound
// kind are categories to isBlockTypeRow, so asking for that kind finds nothing.
NodeGenInfo *getNodeGenInfoByKindIn(int kind, NodeGenInfo *table, int *id) {
    *id = -1;
    if (!table) return nullptr;
    for (int i = 0; !isEndRow(&table[i]); ++i) {
        NodeGenInfo *row = &table[i];
        if (isBlockTypeRow(row) && row->kind == kind) {
            *id = BUILTIN_TYPE_FIRST_ID + i;
            return row;
        }
    }
    return nullptr;
}

// Compares with the full name the provider gives for a row, not with the row's own name; without a
// provider nothing is found.
NodeGenInfo *findUserBlockByName(const char *name) {
    if (!name || !userBlockTable || !userBlockName) return nullptr;
    for (NodeGenInfo *row = userBlockTable; row->name; ++row) {
        if (isCategoryRow(row)) continue;
        const char *full = userBlockName(row);
        if (full && compareNoCaseExact(full, name) == 0) return row;
    }
    return nullptr;
}

const char *getNodeGenInfoHelpName(const NodeGenInfo *row) {
    if (!row || !row->name) return nullptr;
    // The noise block shares the help entry of uniform.
    return compareExact(row->name, "noise") == 0 ? "uniform" : row->name;
}

// ---- Creation helpers -------------------------------------------------------

extern "C" Node *makePlotNode(int x, int y) {
    return makeNode(builtinTypeNamed("plot"), x, y, 0, 0);
}

Node *makeConstNode() {
    return makeNode(builtinTypeNamed("const"), 0, 0, 0, 1);
}

Node *makeExportNode(int n) {
    return makeNode(builtinTypeNamed("export"), 0, 0, n, 0);
}

Node *makeConvertNode(int inputType, int outputType, int kind) {
    bool overflowCheck = kind == KIND_OVERFLOW_CHECK;
    // The create mode is global to block creation, so the previous one is put back as soon as the
    // block is made.
    int previous = setNodeCreateMode(1);
    Node *node =
        makeNode(overflowCheck ? getOverflowCheckNodeType() : getConvertNodeType(), 0, 0, 1, 1);
    setNodeCreateMode(previous);
    node->dataType = uint8_t(outputType);
    // An overflow check passes its input's type on in the output cell, although the block's data
    // type is the output type; for a plain conversion the two agree.
    node->output.type = uint8_t(overflowCheck ? inputType : outputType);
    return node;
}

TabCountRange getTabCountRange(const NodeGenInfo *type) {
    // As many as a block's signal arrays hold.
    constexpr int kAny = 1024;
    if (!type) return {0, kAny, 0, kAny};
    const int in = type->inputs, out = type->outputs;
    // Inputs: at least its own (its step reads them), more are left
    // unread. Outputs: one at most for a block whose value is its own cell;
    // those with several may lose all but one.
    TabCountRange r{in, kAny, out > 1 ? 1 : out, out};
    // These two change only their own side of r, so a case that calls one keeps the general rule
    // for the other side.
    auto inputs = [&r](int lo, int hi) { r.minInputs = lo, r.maxInputs = hi; };
    auto outputs = [&r](int lo, int hi) { r.minOutputs = lo, r.maxOutputs = hi; };
    switch (type->kind) {
    case KIND_COMPOUND: // also the type of a block whose type is unknown
    case KIND_EMBED:
    case 60:            // vector variable
    case 73:            // neural net
    case KIND_USER_DLL:
    case KIND_MENU_DLL:
    case 77: case 78: case 79: // DDE blocks: their item ranges size them
    case 111:           // OLE object
        return {0, kAny, 0, kAny};
    case KIND_PLOT:
    case 2: // strip chart
    case KIND_METER:
        inputs(0, 8);
        break;
    case 7: // import
        outputs(1, 200);
        break;
    case 8: // export
        inputs(1, 200);
        break;
    case 19: // Boolean operators other than not
        // The row with a single input keeps the general range, which starts at 1.
        if (in > 1) inputs(2, kAny);
        break;
    case 39: // pulse train
        inputs(0, 2);
        break;
    case 44: case 63: case 66: case 67: // sum, product, min, max
        inputs(1, kAny);
        break;
    case 48: // animate
        inputs(1, 5);
        break;
    case 56: // map: one input per dimension
        inputs(1, 3);
        outputs(1, 200);
        break;
    case 59: // index
        inputs(2, 3);
        break;
    case 64: // pow
        inputs(1, 2);
        break;
    case KIND_VARIABLE:
        inputs(0, 1);
        outputs(0, 1);
        break;
    case 80: // vecToScalar
        outputs(1, kAny);
        break;
    case 81: // scalarToVec
        inputs(1, kAny);
        break;
    case 82: case 83: // transfer function, state space: MIMO
        inputs(1, kAny);
        outputs(1, kAny);
        break;
    case 84: // case
        inputs(2, 127);
        break;
    case 86: // expression
        inputs(0, kAny);
        break;
    case KIND_CONVERT: // a complex value comes as two inputs
        inputs(1, 2);
        break;
    case 106: // plot3D
        inputs(1, 8);
        break;
    case 116: // dialog table: one output per column
        outputs(1, kAny);
        break;
    case 129: // animation3D
        inputs(1, 16);
        break;
    default:
        break;
    }
    return r;
}

// Both ends of each range are included. A null type takes from 0 to 1024 tabs on either side.
bool tabCountsFitType(const NodeGenInfo *type, int inputs, int outputs) {
    TabCountRange r = getTabCountRange(type);
    return inputs >= r.minInputs && inputs <= r.maxInputs && outputs >= r.minOutputs &&
           outputs <= r.maxOutputs;
}

// Changes the type in place, so the block and the tabs it keeps remain the same objects for
// whatever points at them. The order is fixed: the old type's data is released while the block
// still has its old kind, then the new record is made, then the tabs are counted, typed and
// labelled, and the window comes last.
void convertNodeType(Node *node, const NodeGenInfo *type) {
    if (!node || !type) return;
    AppServices &app = appServices();
    // The sinusoid keeps flags, not a record, in its per-type word.
    if (node->kind == 35) node->typeRecord = nullptr;
    // Tested here for the old kind and again near the end for the new one, so a window made for
    // another kind is not carried into or out of kind 74.
    if (node->kind == 74) app.destroyNodeWindow(node);

    gfreeIfSet(node->name);
    // Each pointer is cleared once released, so the set-up in remakeTypeParts finds no freed
    // memory behind them.
    node->name = nullptr;
    destroyTypeRecord(node);
    gfreeIfSet(node->params);
    node->params = nullptr;
    gfreeIfSet(node->text);
    node->text = nullptr;
    remakeTypeParts(node, type);

    // The old shared record goes before the values are zeroed, and the flag is cleared so that
    // only the test below can set it again. Zeroing keeps bits of the old type's value from being
    // read as the new type.
    releaseSharedOutput(node);
    std::memset(&node->output.v, 0, sizeof node->output.v);
    std::memset(&node->output.x, 0, sizeof node->output.x);
    node->flags2 &= uint8_t(~NF2_SHARED_OUTPUT);

    setSideCount(node, true, type->inputs);
    setSideCount(node, false, type->outputs);

    // Decided after the tab counts are final. Kind 116 gets a shared output in any case, a
    // compound does not get one here.
    if (node->kind != KIND_COMPOUND && (node->kind == 116 || needsSharedOutput(node))) {
        node->flags2 |= NF2_SHARED_OUTPUT;
        makeSharedOutputRecord(node);
    }
    node->output.type = node->dataType;
    setNodeDataType(node, node->dataType);
    // New tabs already fit the type, but those kept from the old one do not; both passes therefore
    // run over all the tabs, and retypeTabs may still turn the block's data type into a matrix.
    retypeTabs(node);
    relabelTabs(node);

    if (node->kind == 74) app.destroyNodeWindow(node);
    app.showNode(node);
    // Follows showNode because without a window the size would only be stored in the rectangle and
    // no window moved.
    updateNodeSize(node);
    app.redrawNode(node);
}

// ---- Dialog tables ----------------------------------------------------------

void fillBlockTypeCombo(TnWindow combo) {
    AppServices &app = appServices();
    app.resetComboBox(combo);
    NodeGenInfo *table = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        if (isBlockTypeRow(&table[i])) app.addComboString(combo, table[i].name);
}

void fillDataTypeCombo(TnWindow combo) {
    AppServices &app = appServices();
    app.resetComboBox(combo);
    for (const DataTypeName &type : kDataTypes)
        app.addComboString(combo, type.name);
}

// An unknown code gives a question mark rather than null, so the result can be printed directly.
const char *getDataTypeCName(int code) {
    for (const DataTypeName &type : kDataTypes)
        if (type.code == code) return type.name;
    return "?";
}

// The reverse of getDataTypeIndex: 0 gives T_CHAR, and an index outside the table gives -1, as an
// unknown code does there.
int getDataTypeAt(int index) {
    return index >= 0 && index < getDataTypeCount() ? kDataTypes[index].code : -1;
}

int getDataTypeIndex(int code) {
    for (int i = 0; i < getDataTypeCount(); ++i)
        if (kDataTypes[i].code == code) return i;
    return -1;
}

int getDataTypeCount() {
    return int(std::size(kDataTypes));
}

void fillShapeCombo(TnWindow combo) {
    AppServices &app = appServices();
    app.resetComboBox(combo);
    for (const char *shape : kShapes)
        app.addComboString(combo, shape);
}

// Case is ignored, so "vector" gives 1; null or an unknown text gives -1.
int getShapeIndex(const char *text) {
    if (!text) return -1;
    for (int i = 0; i < int(std::size(kShapes)); ++i)
        if (compareNoCaseExact(text, kShapes[i]) == 0) return i;
    return -1;
}

// ---- System variables -------------------------------------------------------

SystemVariableCell *getSystemVariableTable() {
    return systemVariables;
}

// Names without a leading $ are turned away before the table is searched. Null can also mean that
// the name is known but its block has not been made yet.
Node *findSystemVariable(const char *name) {
    if (!name || name[0] != '$') return nullptr;
    for (const SystemVariableCell &cell : systemVariables)
        if (compareExact(cell.name, name) == 0) return cell.block;
    return nullptr;
}

Node *getSystemVariableOfNode(const Node *node) {
    // Only variables and vector variables can stand for a system variable; another kind of block
    // with such a name is not taken for one.
    if (!node || (node->kind != KIND_VARIABLE && node->kind != 60)) return nullptr;
    return findSystemVariable(node->name);
}

// The variable reads the system block through its record's writer. Its
// input stays out of the system block's fan-out: with no source recorded,
// the input could not take itself out again when the variable is destroyed.
void bindSystemVariableInput(Node *variable, Node *system) {
    if (!variable || !system) return;
    Wart *output = tabAt(system->outputs, 0);
    if (!output) return;
    Wart *input = tabAt(variable->inputs, 0);
    // A variable that is wired to the system block, or whose record already has it as driver, is
    // left as it is, so binding twice changes nothing.
    if (input && input->source && input->source->owner == system) return;
    SharedOutputRecord *record = sharedOutputOf(variable);
    if (input && record && record->driver == output) return;

    // A wire drawn into it is dropped: the system block drives it now, and
    // the old driver must not keep the input in its fan-out.
    if (input && input->source) disconnectInput(input);
    makeSharedOutputRecord(variable);
    if (!input) input = makeWart(variable, 1);
    // Fetched again because the record read above may have been null, or replaced when the shared
    // output was made.
    record = sharedOutputOf(variable);
    if (record) {
        // This driver link is the only connection to the system block. The variable also takes
        // over that block's data type and is entered as its own definition.
        record->driver = output;
        setNodeDataType(variable, system->dataType);
        setCachedDefinition(record, variable);
    }
    input->source = nullptr;
}

void makeSystemVariableBlocks() {
    int previous = setNodeCreateMode(1);
    for (SystemVariableCell &cell : systemVariables)
        if (!cell.block) {
            cell.block = makeConstNode();
            setNodeName(cell.block, cell.name);
        }
    setNodeCreateMode(previous);
}

void listSystemVariables() {
    for (const SystemVariableCell &cell : systemVariables)
        if (cell.block) insertVarName(cell.block);
    // These four lose the constant mark; $timeStep, $timeStart and $timeEnd keep theirs as it is.
    // A name whose block is not made yet is skipped.
    for (const char *name : {"$firstPass", "$lastPass", "$randomSeed", "$runCount"})
        if (Node *block = findSystemVariable(name)) block->flags3 &= uint8_t(~NF3_CONST);
}
