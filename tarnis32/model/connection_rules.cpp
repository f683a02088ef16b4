/*
 * Decides whether two tabs may be wired together, takes tabs off blocks, and keeps the list of
 * named connection classes whose index each tab stores in connClass. A connection passes a fixed
 * series of checks, and then both ends get the same matrix mode and the blocks' types are
 * inferred. Class access goes through one list, either an installed one or the module's own, where
 * entry 0 is the default class, so index 0 doubles as "not found". Because tabs hold bare indexes,
 * deleting a class renumbers the tabs of the diagram. Loading first calls beginConnectorClassMap,
 * then mapConnectorClass per class read, and then translates file indexes with
 * getMappedConnectorClass. The dialog procedure at the end edits one tab's class and that class's
 * colour.
 */
#include "tarnis32/model/connection_rules.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

constexpr int KIND_SUMMING_JUNCTION = 44;
constexpr int kClassNameMax = 64;

// ---- Connecting -------------------------------------------------------------

bool isOpenCompound(const Node *node) {
    // Other kinds of block have no inside, so their tabs are never seen reversed.
    if (!node || (node->kind != KIND_COMPOUND && node->kind != KIND_EMBED)) return false;
    // The current compound counts as open even when its NF_OPEN flag is clear.
    return node == getCurrentCompound() || (node->flags & NF_OPEN);
}

// Whether the tab acts as an input where it is drawn: the boundary tabs of
// the open compound are seen from inside, so they act reversed.
bool actsAsInput(const Wart *wart) {
    bool input = wart->flags & WF_INPUT;
    return isOpenCompound(wart->owner) ? !input : input;
}

// 2 a matrix tab, 1 a scalar-only one, 3 when both or neither flag is set.
int shapeOf(uint8_t flags) {
    // The result is a bit set of accepted shapes, so the shapes of two tabs can be combined with
    // &: an unflagged tab (3) against a matrix tab (2) leaves 2, while scalar-only (1) against
    // matrix (2) leaves 0, no common shape.
    int shape = ((flags & WF_MATRIX) ? 2 : 0) | ((flags & WF_SCALAR_ONLY) ? 1 : 0);
    return shape ? shape : 3;
}

// Blocks without a name never match, not even each other.
bool sameName(const Node *a, const Node *b) {
    return a->name && b->name && std::strcmp(a->name, b->name) == 0;
}

// Different classes may be joined freely unless at least one of them carries CCF_MEMBERS_ONLY,
// which limits it to tabs of its own class. An index outside the list has no record and so never
// clashes.
bool classesClash(const Wart *a, const Wart *b) {
    ConnectorClass *ca = getConnectorClass(a->connClass);
    ConnectorClass *cb = getConnectorClass(b->connClass);
    if (!ca || !cb || a->connClass == b->connClass) return false;
    return ((ca->flags | cb->flags) & CCF_MEMBERS_ONLY) != 0;
}

// A global variable whose writer lives in an enclosing compound may be
// defined again here. Returns false to refuse; *redefine is set when the
// user agreed.
bool checkVariableWriter(Node *variable, bool *redefine) {
    *redefine = false;
    // Only a variable that already has a writer needs a decision; everything else passes with
    // redefine left false.
    if (!variable || !isVariableNode(variable) || !getVariableWriter(variable)) return true;
    // Redefinition is offered only for a global variable with no defining variable of that name in
    // its own compound. Otherwise a second writer would land in the same scope, so it is refused
    // with a message.
    if (!isGlobalVariableNode(variable) ||
        findDefiningVariableIn(getParentCompound(variable), variable->name)) {
        winMsg("Variable already has input");
        return false;
    }
    if (mBox(MB_OKCANCEL, "Definition scoped variable is defined in layer above, redefine here?") !=
        IDOK)
        return false;
    *redefine = true;
    return true;
}

// A variable wired to a variable of its own name and scope.
bool isSelfConnection(Node *receiver, Node *source) {
    if (!receiver || !source || !isVariableNode(receiver) || !isVariableNode(source)) return false;
    if (!sameName(receiver, source)) return false;
    // Non-local variables of one name are the same variable wherever they stand, so the name alone
    // decides. Local ones are the same only within one compound.
    return !isLocalVariableNode(source) || getParentCompound(receiver) == getParentCompound(source);
}

void inferNodeType(Node *node) {
    // The hook is optional; without it the step is skipped.
    if (auto fn = modelHooks().inferNodeType)
        if (node) fn(node);
}

// ---- Connection classes -------------------------------------------------------

List ownClassList;
// Null means ownClassList is in use. The pointer is borrowed: an installed list must outlive its
// use here.
List *installedClassList = nullptr;

// Indexed by a class's number in the file being read, giving its index in the current class list.
// Place 0 stays 0, the default class.
std::vector<uint16_t> classMap;
int classMapNext = 1;

void freeClass(ConnectorClass *entry) {
    if (!entry) return;
    gfreeIfSet(entry->name);
    gfree(entry);
}

// The name is duplicated, so the record owns its text and freeClass releases both. A null name is
// stored as an empty string.
ConnectorClass *newClass(const char *name, int colour, int flags) {
    auto *entry = static_cast<ConnectorClass *>(galloc(sizeof(ConnectorClass)));
    entry->name = gstrdup(name ? name : "");
    entry->colour = colour;
    entry->flags = flags;
    return entry;
}

// The class list in use; a list found empty gets its default class.
List &classList() {
    List &list = installedClassList ? *installedClassList : ownClassList;
    // This keeps index 0 occupied by the unnamed default class with colour -1, so classes added
    // through addConnectorClass start at index 1.
    if (list.count == 0) addListMember(&list, newClass("", -1, 0));
    return list;
}

// Every tab of the diagram: its blocks, the root compound, and the blocks
// held by the block clipboard, each once.
template <typename Visit>
void visitTabsOf(Node *node, std::unordered_set<Node *> &seen, Visit &visit) {
    // Marking the block before descending both stops repeats and ends the recursion. A second
    // visit would do harm, since clearConnectorClass lowers indexes in place and would lower them
    // twice.
    if (!node || !seen.insert(node).second) return;
    if (node->enableWart) visit(node->enableWart);
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        visit(static_cast<Wart *>(node->inputs.items[i]));
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        visit(static_cast<Wart *>(node->outputs.items[i]));
    List *members = node->kind == KIND_COMPOUND ? compoundMembers(node) : nullptr;
    // An embedded diagram's blocks are reached through its own root compound, which the recursive
    // call then treats like any other compound.
    if (node->kind == KIND_EMBED)
        if (Node *root = embeddedRoot(node)) visitTabsOf(root, seen, visit);
    if (members)
        for (uint32_t i = 0; i < members->count; ++i)
            visitTabsOf(static_cast<Node *>(members->items[i]), seen, visit);
}

template <typename Visit> void visitDiagramTabs(Visit visit) {
    // One set is shared by all three starting points, so a block reachable from more than one of
    // them is still visited once.
    std::unordered_set<Node *> seen;
    auto visitList = [&](List *list) {
        if (!list) return;
        for (uint32_t i = 0; i < list->count; ++i)
            visitTabsOf(static_cast<Node *>(list->items[i]), seen, visit);
    };
    visitList(getGlobalNodes());
    visitTabsOf(getRootCompound(), seen, visit);
    visitList(getBlockClipboard());
}

struct ColourName {
    const char *name;
    COLORREF colour;
};

// Colours are in COLORREF order, with red in the low byte: Red is 0xFF and Blue 0xFF0000.
// "Default" is 0xFFFFFFFF, which becomes -1 when stored as int32_t, the value
// createConnectorClassPen takes to mean the default wire pen. Lookups in both directions stop at
// the first matching row.
const ColourName kColourNames[] = {
    {"Default", 0xFFFFFFFFu}, {"Black", 0x0},     {"White", 0xFFFFFF}, {"Red", 0xFF},
    {"Green", 0xFF00},        {"Blue", 0xFF0000}, {"Yellow", 0xFFFF},  {"Magenta", 0xFF00FF},
    {"Cyan", 0xFFFF00},       {"Gray", 0x808080}, {"Beige", 0x80FFFF}, {"Maroon", 0x80},
    {"Green", 0x8000},        {"Navy", 0x800000}, {"Olive", 0x8080},   {"Purple", 0x800080},
    {"Teal", 0x808000},
};

// ---- Connector type dialog ------------------------------------------------------

Wart *setupWart = nullptr;

// A colour outside the table has no name and is shown as an empty field.
void showClassColour(TnWindow dialog, const ConnectorClass *entry) {
    const char *name = entry ? colourNameOf(COLORREF(entry->colour)) : nullptr;
    appServices().setDialogItemText(dialog, IDC_WART_COLOUR, name ? name : "");
}

void applyWartSetup(TnWindow dialog) {
    AppServices &app = appServices();
    char type[kClassNameMax + 1] = {};
    app.getDialogItemText(dialog, IDC_WART_TYPE, type, sizeof type);
    int index = 0;
    if (type[0]) {
        index = findConnectorClass(type);
        // An unknown type name creates a new class. Its colour of 0 is provisional, as the colour
        // field is stored into the record below.
        if (index == 0) index = addConnectorClass(type, 0, 0);
    }
    if (setupWart) setupWart->connClass = uint32_t(index);
    char colour[kClassNameMax + 1] = {};
    app.getDialogItemText(dialog, IDC_WART_COLOUR, colour, sizeof colour);
    // The colour belongs to the class and not to the tab, so the change reaches every wire whose
    // pen is made from this class.
    if (ConnectorClass *entry = getConnectorClass(unsigned(index)))
        entry->colour = int32_t(colourOf(colour));
}

} // namespace

// ---- Connecting ---------------------------------------------------------------

bool connectWarts(Wart *a, Wart *b) {
    if (!a || !b) return false;
    // 1. A block wired to itself, unless it is a compound seen from inside.
    if (a->owner == b->owner && !(a->owner && a->owner->kind == KIND_COMPOUND)) return false;
    // 2. Connection classes.
    if (classesClash(a, b)) {
        winMsg("Connection type mismatch.");
        return false;
    }
    // 3. Direction.
    bool aInput = actsAsInput(a);
    // Directions are compared as seen on the canvas: from inside an open compound its input tab
    // acts as an output, so it can feed a member's input.
    if (aInput == actsAsInput(b)) {
        winMsg("You must attach an input to an output.");
        return false;
    }
    Wart *input = aInput ? a : b;
    Wart *output = aInput ? b : a;
    // 4. Occupancy.
    if (input->source) {
        winMsg("Input already connected");
        return false;
    }
    // 5. A variable that already has a writer.
    bool redefine = false;
    // This may ask the user; cancelling ends the attempt with nothing linked.
    if (!checkVariableWriter(input->owner, &redefine)) return false;
    // 6. Control flow against data flow.
    if ((input->labelBits ^ output->labelBits) & WL_SIDE_FIXED) {
        winMsg("Can't connect control flow to data flow");
        return false;
    }
    // 7. The real ends of the connection.
    Wart *receiver = getOutWart(input);
    Wart *source = resolveSource(output);
    // An output with no real source behind it is refused without a message.
    if (!source) return false;
    if (isSelfConnection(receiver->owner, source->owner)) {
        // Both ends are marked in error, the receiver with the message and the source by flag
        // only.
        nodeErrMsg(receiver->owner, "Variable connected to self");
        setNodeErr(source->owner);
        return false;
    }
    // 8. Shapes; the output stands for its real source.
    uint8_t outputFlags = output->flags;
    // The matrix bit comes from the real source while the other flags stay the output's own. The
    // result is kept in a local and written back only once the shape check has passed.
    if (output != source)
        outputFlags = uint8_t((outputFlags & ~WF_MATRIX) | (source->flags & WF_MATRIX));
    int receiverShape = shapeOf(receiver->flags);
    int sourceShape = shapeOf(outputFlags);
    int combined = receiverShape & sourceShape;
    if (combined == 0) {
        winMsg("Can't connect a vector to a scalar");
        return false;
    }
    // 9. Connect.
    Node *variable = redefine ? input->owner : nullptr;
    // For an agreed redefinition the shared output record is made before the link, and the
    // variable is bound only after the wire exists.
    if (variable) makeSharedOutputRecord(variable);
    if (output != source) {
        output->flags = outputFlags;
        output->dataType = source->dataType;
    }
    linkWarts(output, input);
    // Mode 2 results only when the common shape is exactly matrix. For example, 3 against 2 gives
    // combined 2 and mode 2, while 3 against 3 leaves the shape open and 1 against 3 is scalar,
    // both giving mode 1.
    int mode = combined != 3 && (receiverShape & 2) && (sourceShape & 2) ? 2 : 1;
    setWartMatrixMode(input, mode);
    setWartMatrixMode(output, mode);
    inferNodeType(output->owner);
    inferNodeType(input->owner);
    if (variable) bindVariable(variable);
    return true;
}

// ---- Removing tabs --------------------------------------------------------------

void removeWart(Node *node, int n, int input) {
    // Numbers start at 1 for listed tabs; any n below 1 is treated as the enable tab, whatever
    // input says.
    Wart *wart = getWart(node, n, input);
    if (!wart) return;
    bool enable = n < 1;
    AppServices &app = appServices();
    // Labels and wires are erased while the tab still exists and is still attached, since the
    // drawing calls need it. For an output, the wires of the whole block are erased.
    app.eraseWartLabel(wart);
    app.eraseNodeLabel(node);
    if (input || enable)
        app.eraseWartWires(wart);
    else
        app.eraseOutputWires(node);

    List &tabs = input ? node->inputs : node->outputs;
    if (enable)
        node->enableWart = nullptr;
    else
        removeListMember(&tabs, wart);
    // The shared record is released and built again so that it reflects the output list without
    // the removed tab.
    if (!input && !enable && (node->flags2 & NF2_SHARED_OUTPUT)) {
        releaseSharedOutput(node);
        makeSharedOutputRecord(node);
    }
    if (wart->number == 1) wart->number = -1;
    freeWart(wart);

    // The enable tab is in neither list, so removing it shifts no numbers. Otherwise the later
    // tabs move down one place and their default labels are set again for the new zero-based
    // positions.
    if (!enable) {
        renumberTabs(&tabs);
        // A summing junction's signs belong to the user.
        if (node->kind != KIND_SUMMING_JUNCTION)
            for (uint32_t i = 0; i < tabs.count; ++i)
                setWartDefaultLabel(static_cast<Wart *>(tabs.items[i]), input, int(i));
    }

    app.placeNodeWarts(node);
    updateNodeSize(node);
    // An open compound is seen from inside, so the whole canvas is repainted instead of one block.
    if (isOpenCompound(node)) {
        app.invalidateCanvas();
        app.updateStatusBar();
    } else {
        app.redrawNode(node);
    }
    diagramModified = true;
}

void removeLastWart(Node *node, int input) {
    if (!node) return;
    int count = int(input ? node->inputs.count : node->outputs.count);
    // The count is also the last tab's number. The test matters: passing 0 would make removeWart
    // take the enable tab instead.
    if (count > 0) removeWart(node, count, input);
}

// ---- Connection classes -----------------------------------------------------------

void setConnectorClassList(List *list) {
    // Null goes back to the module's own list. The list installed before is neither freed nor
    // emptied.
    installedClassList = list;
}

List *getConnectorClassList() {
    return &classList();
}

int addConnectorClass(const char *name, int colour, int flags) {
    List &list = classList();
    // No check for duplicates is made here; mapConnectorClass and applyWartSetup look the name up
    // first and add only when it is not found.
    addListMember(&list, newClass(name, colour, flags));
    return int(list.count) - 1;
}

int resetConnectorClasses() {
    // The list is picked directly, not through classList(), which would first add a default record
    // to an empty list only for it to be freed again.
    List &list = installedClassList ? *installedClassList : ownClassList;
    for (uint32_t i = 0; i < list.count; ++i)
        freeClass(static_cast<ConnectorClass *>(list.items[i]));
    list.count = 0;
    if (list.items) std::memset(list.items, 0, sizeof(void *) * list.capacity);
    // Called for its side effect: the emptied list gets its default class back, so index 0 is
    // valid again. Tabs are not touched and keep the indexes they had.
    classList();
    return 0;
}

void writeConnectorClasses() {
    List &list = classList();
    // With only the default class there is nothing to write.
    if (list.count <= 1) return;
    // The count includes the default class, which gets no line of its own: a list of three gives
    // "Pxi=3" followed by two Px entries, numbered 1 and 2 by position.
    filePrint("Pxi=%d\n", int(list.count));
    for (uint32_t i = 1; i < list.count; ++i) {
        auto *entry = static_cast<ConnectorClass *>(list.items[i]);
        filePrint("Px=");
        writeQuotedString(entry->name, 8000, 0);
        filePrint(",%ld,%d\n", long(entry->colour), int(entry->flags));
    }
}

ConnectorClass *getConnectorClassRecord(int index) {
    return index < 0 ? nullptr : getConnectorClass(unsigned(index));
}

ConnectorClass *getConnectorClass(unsigned index) {
    List &list = classList();
    return index < list.count ? static_cast<ConnectorClass *>(list.items[index]) : nullptr;
}

const char *getConnectorClassName(int index) {
    ConnectorClass *entry = getConnectorClassRecord(index);
    return entry ? entry->name : nullptr;
}

const char *getConnectorLabelOrClass(Wart *wart) {
    if (!wart) return "";
    // The tab's own label wins; the class name is only a fallback, and it is empty for the default
    // class.
    if (wart->labelText && wart->labelText[0]) return wart->labelText;
    ConnectorClass *entry = getConnectorClass(wart->connClass);
    return entry && entry->name ? entry->name : "";
}

// The comparison is case-sensitive and the first match wins. A result of 0 means either the
// default class or no match, so callers that add classes treat it as missing.
int findConnectorClass(const char *name) {
    if (!name) return 0;
    List &list = classList();
    for (uint32_t i = 0; i < list.count; ++i) {
        auto *entry = static_cast<ConnectorClass *>(list.items[i]);
        if (entry && entry->name && std::strcmp(entry->name, name) == 0) return int(i);
    }
    return 0;
}

// A slot is free when it has no record or an empty name. The default class is unnamed too, so the
// search starts at 1 and 0 can mean that none is free.
int findFreeConnectorClassSlot() {
    List &list = classList();
    for (uint32_t i = 1; i < list.count; ++i) {
        auto *entry = static_cast<ConnectorClass *>(list.items[i]);
        if (!entry || !entry->name || !entry->name[0]) return int(i);
    }
    return 0;
}

void clearConnectorClass(unsigned index) {
    List &list = classList();
    // The default class can't be removed, since tabs of deleted classes fall back to it.
    if (index == 0 || index >= list.count) return;
    auto *entry = static_cast<ConnectorClass *>(list.items[index]);
    // List positions count from 1 here, hence the + 1. The record is freed only after it has left
    // the list.
    removeListItemAt(&list, int(index) + 1);
    freeClass(entry);
    // The tabs follow their classes down.
    visitDiagramTabs([index](Wart *wart) {
        if (!wart) return;
        // Removing class 2, for example, sends its tabs to 0, turns 3 into 2 and leaves 1 alone.
        if (wart->connClass == index)
            wart->connClass = 0;
        else if (wart->connClass > index)
            wart->connClass--;
    });
}

void beginConnectorClassMap(int n) {
    // One place more than n, because place 0 is reserved for the default class. A negative count
    // is taken as 0.
    classMap.assign(size_t(n < 0 ? 0 : n) + 1, 0);
    classMapNext = 1;
}

int mapConnectorClass(const char *name, int colour, int flags) {
    int index = 0;
    if (name && name[0]) {
        index = findConnectorClass(name);
        // A class already in the list keeps its own colour and flags; those passed in are used
        // only for a new one.
        if (index == 0) index = addConnectorClass(name, colour, flags);
    }
    // A file may hold more classes than its count said.
    if (size_t(classMapNext) >= classMap.size()) classMap.resize(size_t(classMapNext) + 1, 0);
    // Places are filled in call order, so classes must arrive in file order. With "A" already at
    // index 1, a file listing "B" then "A" adds B at 2 and maps 1 to 2 and 2 to 1. An unnamed
    // class maps to 0 but still takes its place, keeping later numbers aligned.
    classMap[size_t(classMapNext++)] = uint16_t(index);
    return index;
}

int getMappedConnectorClass(int fileIndex) {
    // Numbers outside the map fall back to the default class.
    if (fileIndex < 0 || size_t(fileIndex) >= classMap.size()) return 0;
    return classMap[size_t(fileIndex)];
}

void fillConnectorClassCombo(TnWindow combo) {
    List &list = classList();
    // The unnamed default class is not offered; an empty type field selects it.
    for (uint32_t i = 1; i < list.count; ++i) {
        auto *entry = static_cast<ConnectorClass *>(list.items[i]);
        appServices().addComboString(combo, entry && entry->name ? entry->name : "");
    }
}

TnGdiObject createConnectorClassPen(Wart *wart) {
    AppServices &app = appServices();
    ConnectorClass *entry = wart ? getConnectorClass(wart->connClass) : nullptr;
    // A missing tab, an index outside the list and the colour -1 all give the default wire pen,
    // and the matrix width is then not applied here.
    if (!entry || entry->colour == -1) return app.getDefaultWirePen();
    int width = (wart->flags & WF_MATRIX) ? app.getMatrixWireWidth() : 1;
    return app.createSolidPen(COLORREF(entry->colour), width);
}

const char *colourNameOf(COLORREF colour) {
    for (const ColourName &row : kColourNames)
        if (row.colour == colour) return row.name;
    return nullptr;
}

// An unknown or null name gives 0, the same value as "Black".
COLORREF colourOf(const char *name) {
    if (!name) return 0;
    for (const ColourName &row : kColourNames)
        if (std::strcmp(row.name, name) == 0) return row.colour;
    return 0;
}

void fillColourCombo(TnWindow combo) {
    for (const ColourName &row : kColourNames)
        appServices().addComboString(combo, row.name);
}

// ---- Connector type dialog --------------------------------------------------------

extern "C" intptr_t wartSetupDlg(TnWindow dialog, unsigned message, uintptr_t wParam,
                                 intptr_t lParam) {
    AppServices &app = appServices();
    switch (message) {
    case WM_INITDIALOG: {
        // The tab arrives through lParam at creation only, so it is kept in setupWart until OK
        // applies the fields. That single pointer serves one open dialog at a time.
        setupWart = reinterpret_cast<Wart *>(lParam);
        ConnectorClass *entry = getConnectorClass(setupWart ? setupWart->connClass : 0);
        fillConnectorClassCombo(app.getDialogItem(dialog, IDC_WART_TYPE));
        app.setDialogItemText(dialog, IDC_WART_TYPE, entry && entry->name ? entry->name : "");
        fillColourCombo(app.getDialogItem(dialog, IDC_WART_COLOUR));
        showClassColour(dialog, entry);
        app.selectDialogItemText(dialog, IDC_WART_TYPE);
        return 1;
    }
    case WM_COMMAND: {
        int id = int(wParam & 0xFFFF);
        int code = int((wParam >> 16) & 0xFFFF);
        if (id == IDC_WART_TYPE && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
            char type[kClassNameMax + 1] = {};
            // On CBN_SELCHANGE the edit field still holds the old text, so the name is read from
            // the list selection. On CBN_EDITCHANGE the field is already up to date.
            if (code == CBN_SELCHANGE)
                app.getComboSelectionText(dialog, IDC_WART_TYPE, type, sizeof type);
            else
                app.getDialogItemText(dialog, IDC_WART_TYPE, type, sizeof type);
            // A name that matches no class finds index 0, so the default class's colour is shown
            // while a new name is being typed.
            showClassColour(dialog, getConnectorClass(unsigned(findConnectorClass(type))));
            return 1;
        }
        if (id == IDOK) {
            applyWartSetup(dialog);
            app.endDialog(dialog, IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            app.endDialog(dialog, IDCANCEL);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}
