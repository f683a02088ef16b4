/*
 * Makes blocks with their connector tabs, and works out the data types of tabs, blocks and output
 * signals. makeNode drives the build: once initNodeByType has filled in the kind, makeWart adds
 * each tab to its block's list and then asks for the tab's type, label and side, which depend on
 * owner, number and position. Types come from the block kind, the plug-in or a hook;
 * inferNodeDataType later derives them from the signals that arrive. Where one int stands for a
 * tab on either side, inputs are 1, 2, 3 and outputs -1, -2, -3. The remaining functions look up
 * signal values, window records and tab counts.
 */
#include "tarnis32/model/node.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/shared_output.h"

#include <cmath>
#include <cstring>

namespace {

bool isOneOf(int kind, std::initializer_list<int> kinds) {
    for (int k : kinds)
        if (k == kind) return true;
    return false;
}

// Callers may pass count - 1 for an empty list: the unsigned index wraps to a huge value, fails
// the test and gives null.
Wart *tabAt(const List &list, unsigned index) {
    return index < list.count ? static_cast<Wart *>(list.items[index]) : nullptr;
}

// The buffer holds at least kLabelTextSize bytes, so "mag" still gets 65 while an 80-character
// text gets 81. The text must not point into the old labelText, which grealloc may move.
void setLabelText(Wart *wart, const char *text) {
    size_t length = std::strlen(text);
    size_t size = length + 1 > kLabelTextSize ? length + 1 : kLabelTextSize;
    wart->labelText = static_cast<char *>(grealloc(wart->labelText, unsigned(size)));
    std::memcpy(wart->labelText, text, length + 1);
}

// Gives tab index of an index or indexedAssign block its letter; the third
// input relabels the first two, erasing the old letters first.
void labelIndexInput(Wart *wart, int index) {
    Node *node = wart->owner;
    unsigned inputs = node->inputs.count;
    auto letterFor = [&](unsigned i) -> char {
        // With one or two inputs the first tab shows 'r'. With three, the letters are 'c', 'r' and
        // none, so adding the third tab turns the first from 'r' to 'c' and gives the second its
        // 'r'.
        if (inputs <= 2) return i == 0 ? 'r' : 0;
        return i == 0 ? 'c' : i == 1 ? 'r' : 0;
    };
    wart->label = letterFor(unsigned(index));
    if (inputs < 3) return;
    for (unsigned i = 0; i < 2; ++i) {
        Wart *other = tabAt(node->inputs, i);
        if (!other || other == wart) continue;
        char letter = letterFor(i);
        if (other->label != letter) {
            // Erased while the tab still holds the old letter; once label is overwritten, the
            // letter to remove is no longer known.
            if (other->label) appServices().eraseWartLabel(other);
            other->label = letter;
        }
    }
}

// Indexed by the 0-based input number. The bound of 10 in setWartDefaultLabel has to change
// together with this array.
const char *const kLight3DInputs[] = {"diffuse", "specular", "ambient", "position", "direction",
                                      "range",   "falloff",  "attenuation", "theta", "phi"};

// An index past the letters gives 0, no letter: "btf" labels inputs 0 to 2 and leaves input 3
// blank.
char letterOf(const char *letters, int index) {
    return index >= 0 && size_t(index) < std::strlen(letters) ? letters[index] : 0;
}

// The tab is signed, positive for inputs and negative for outputs. An answer of 0 to the type
// question means no choice; the plug-in is then asked whether the tab is a matrix, and the
// fallback applies if it says no.
int userConnectorType(Node *node, int tab, int fallback) {
    int type = int(userBlockEvent(node, WM_TNX_GET_CONNECTOR_TYPE, tab, 0));
    if (type != 0) return type;
    if (userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, tab, 0)) return T_MAT_DOUBLE;
    return fallback;
}

// Unlike userConnectorType, the hook's answer is taken as it is, even 0; the fallback serves when
// no hook is set.
int displayConnectorType(Node *node, int tab, int fallback) {
    auto fn = modelHooks().displayConnectorType;
    return fn ? fn(node, tab) : fallback;
}

void placeWart(Wart *wart, int index) {
    Node *node = wart->owner;
    bool input = wart->flags & WF_INPUT;
    bool swapped = node->flags & NF_SIDES_SWAPPED;
    int side = input ? (swapped ? SIDE_RIGHT : SIDE_LEFT) : (swapped ? SIDE_LEFT : SIDE_RIGHT);
    // Kinds 87, 88 and 89 pin some tabs to a side whatever NF_SIDES_SWAPPED says. For kind 89,
    // input 0 goes to the top (0), output 0 to the right (1) and output 1 to the bottom (2).
    bool fixed = true;
    if (input && node->kind == 88)
        side = SIDE_TOP;
    else if (node->kind == 89)
        side = input ? index % 4 : (index + 1) % 4;
    else if (!input && node->kind == 87)
        side = SIDE_BOTTOM;
    else
        fixed = false;
    setWartSide(wart, side);
    if (fixed) {
        wart->labelBits |= WL_SIDE_FIXED;
        node->flags3 |= NF3_SIDES_FIXED;
    }
}

} // namespace

// ---- Tabs -----------------------------------------------------------------

int getWartDefaultType(Wart *wart) {
    // Owner, number and WF_INPUT must be set before this is called. Numbers here are 1-based,
    // unlike the 0-based index of setWartDefaultLabel.
    Node *node = wart->owner;
    int n = wart->number;
    int kind = node->kind;
    if (wart->flags & WF_INPUT) {
        switch (kind) {
        case 11: return n == 2 ? T_INT : T_DOUBLE;
        case 19: case 126: return T_INT;
        case 23: case 25: case 26: case 84: case 90: case 91: return n == 1 ? T_INT : T_DOUBLE;
        case 59: return n == 3 ? T_MAT_DOUBLE : T_INT;
        case KIND_USER_DLL: return userConnectorType(node, n, T_DOUBLE);
        case 80: case 95: case 97: case 99: case 100: case 101: case 103: case 104:
        case 107: case 108: case 119: case 120: case 124: case 125: return T_MAT_DOUBLE;
        case 82: return node->dataType;
        case 117: case 118: return T_COMPLEX_SCALAR;
        case 123: return n == 2 || n == 0 ? T_INT : T_MAT_DOUBLE;
        case 127: return n <= 2 ? T_INT : n == 3 ? T_MAT_DOUBLE : T_DOUBLE;
        case 137: return n == 1 ? T_INT : T_STRING;
        case 106: case 129: case 130: case 131: case 132: case 133:
            return displayConnectorType(node, n, T_DOUBLE);
        default: return T_DOUBLE;
        }
    }
    switch (kind) {
    case 19: case 20: case 112: case 126: return T_INT;
    case KIND_USER_DLL: return userConnectorType(node, -n, node->dataType);
    case 81: case 97: case 100: case 101: case 102: case 103: case 104: case 107: case 119:
    case 120: case 127: return T_MAT_DOUBLE;
    case 124: case 125: return n == 1 ? T_DOUBLE : T_INT;
    case 130: case 131: case 132: case 133: return displayConnectorType(node, -n, node->dataType);
    // Other outputs follow the block's own type, so the answer changes when node->dataType does;
    // refreshWartTypes relies on this.
    default: return node->dataType;
    }
}

void setWartDefaultLabel(Wart *wart, int input, int index) {
    Node *node = wart->owner;
    // The first switch covers kinds that treat inputs and outputs alike and returns at once; the
    // remaining kinds are split by side below. Just the letter is cleared here, any labelText
    // stays.
    wart->label = 0;
    switch (node->kind) {
    case 1: case 3: wart->flags |= WF_PLOT_TAB; return;
    case 16: case 17: wart->flags |= WF_PASS_THROUGH; return;
    case 117: setLabelText(wart, index == 0 ? "mag" : "phase"); return;
    case 118: setLabelText(wart, index == 0 ? "real" : "imag"); return;
    case 128: wart->label = letterOf("ymdhmsd", index); return;
    default: break;
    }
    if (input) {
        switch (node->kind) {
        case 9: case 11: wart->label = index == 1 ? 'b' : index == 2 ? 'r' : 0; break;
        case 10: wart->label = index == 1 ? 'u' : index == 2 ? 'l' : 0; break;
        case 18: wart->label = index % 2 == 0 ? 'x' : 'y'; break;
        case 20: case 54: wart->label = index == 0 ? 'l' : 'r'; break;
        case 23: case 25: wart->label = index == 0 ? 'b' : 'x'; break;
        case 24: wart->label = index == 0 ? 't' : 'x'; break;
        case 26: wart->label = letterOf("btf", index); break;
        case 44: wart->label = '+'; break;
        // Input 0 has no letter, so the string is read one place back: index 1 gives 'x' and index
        // 4 gives 'h'.
        case 48: wart->label = index >= 1 && index <= 4 ? "xywh"[index - 1] : 0; break;
        case 59: case 127: labelIndexInput(wart, index); break;
        case 131:
            if (index >= 0 && index < 10) setLabelText(wart, kLight3DInputs[index]);
            break;
        case 132: setLabelText(wart, "view"); break;
        case 133:
            // The hook counts inputs from 1. Without a hook, or when it returns null, the tab
            // keeps no text.
            if (auto fn = modelHooks().world3DConnectorName)
                if (const char *name = fn(node, index + 1)) setLabelText(wart, name);
            break;
        case 137: setLabelText(wart, index == 0 ? "type" : "event"); break;
        default: break;
        }
    } else {
        switch (node->kind) {
        case 89: wart->label = index == 1 ? 'T' : 'F'; break;
        case 124: case 125: wart->label = letterOf("vcr", index); break;
        default: break;
        }
    }
}

Wart *makeWart(Node *node, int input) {
    auto *wart = static_cast<Wart *>(galloc(sizeof(Wart)));
    List &tabs = input ? node->inputs : node->outputs;
    wart->owner = node;
    wart->number = int16_t(tabs.count + 1);
    // Flags are or-ed into the new record, so this counts on galloc returning zeroed memory.
    if (node->flags & NF_SIDES_SWAPPED) wart->flags |= WF_SWAPPED;
    if (input) wart->flags |= WF_INPUT;
    // The tab joins the list before its label is chosen, because labelIndexInput counts the inputs
    // with the new one included. Afterwards number equals index + 1.
    addListMember(&tabs, wart);
    int index = int(tabs.count) - 1;

    wart->dataType = uint32_t(getWartDefaultType(wart));
    setWartDefaultLabel(wart, input, index);
    placeWart(wart, index);

    bool matrix = isMatrixType(int(wart->dataType));
    // Asked separately because a plug-in may name a non-matrix type for the tab and still declare
    // it a matrix connector. Outputs are passed as negative numbers.
    if (!matrix && node->kind == KIND_USER_DLL)
        matrix = userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, input ? wart->number : -wart->number, 0) != 0;
    if (matrix) {
        wart->flags |= WF_MATRIX;
        // A matrix output makes the whole block a matrix block, so later outputs that default to
        // the block's type become matrix tabs too.
        if (!input) node->dataType = T_MAT_DOUBLE;
    } else if (!acceptsMatrixInput(node)) {
        wart->flags |= WF_SCALAR_ONLY;
    }
    return wart;
}

static void makeMatrixTab(Wart *wart) {
    if (!wart) return;
    wart->dataType = T_MAT_DOUBLE;
    wart->flags |= WF_MATRIX;
    // makeWart may have marked the tab scalar-only from its default type; the two flags must not
    // both stay set.
    wart->flags &= uint8_t(~WF_SCALAR_ONLY);
}

void refreshWartTypes(Node *node) {
    for (int side = 0; side < 2; ++side) {
        List &tabs = side == 0 ? node->inputs : node->outputs;
        for (uint32_t i = 0; i < tabs.count; ++i) {
            Wart *wart = static_cast<Wart *>(tabs.items[i]);
            int type = getWartDefaultType(wart);
            // Tabs that already have their default type are left alone. A differing type set
            // earlier through setConnectorType is replaced by the default.
            if (uint32_t(type) == wart->dataType) continue;
            wart->dataType = uint32_t(type);
            if (type == T_MAT_DOUBLE)
                wart->flags |= WF_MATRIX;
            else
                wart->flags &= uint8_t(~WF_MATRIX);
            if (side == 1) {
                // The block and the output's signal follow the changed tab. Later outputs in this
                // loop that default to the block's type then see the new one.
                node->dataType = uint8_t(type);
                if (SIGNAL *s = getOutputSignal(node, int(i) + 1)) s->type = uint8_t(type);
            }
        }
    }
    appServices().redrawNode(node);
}

void retypeAfterDisconnect(Wart *input) {
    if ((input->flags & WF_MATRIX) && (input->flags & WF_PASS_THROUGH) && input->fanOut.count == 0)
        setWartMatrixMode(input, 0);
    // The driver is found through input->source, so this has to run before clearWartSource.
    Wart *source = input->source;
    if (!source) return;
    // Accepts both states of the driver's list: the input already removed (count 0) or still there
    // as its single entry. If the driver feeds another tab, its matrix mode must stay.
    bool drovesOnlyThis = source->fanOut.count == 0 ||
                          (source->fanOut.count == 1 && source->fanOut.items[0] == input);
    if (!drovesOnlyThis) return;
    bool passThroughUnfed = (source->flags & WF_PASS_THROUGH) && !source->source;
    Node *owner = source->owner;
    Wart *firstInput = tabAt(owner->inputs, 0);
    // A matrix-capable owner counts as unfed when its first input has no source; the other inputs
    // are not looked at.
    bool matrixBlockUnfed = acceptsMatrixInput(owner) && !(firstInput && firstInput->source);
    if (passThroughUnfed || matrixBlockUnfed) setWartMatrixMode(source, 0);
}

bool clearWartSource(Wart *input) {
    bool had = input->source != nullptr;
    // The driver's fanOut still lists this input afterwards. freeWart calls here while walking
    // that list, so removing the entry would shift items under its loop.
    input->source = nullptr;
    if (SharedOutputRecord *record = sharedOutputOf(input->owner)) record->driver = nullptr;
    return had;
}

Wart *setConnectorType(Node *node, int n, int type) {
    if (n == 0) return nullptr;
    // The sign picks the side: 2 is the second input, -1 the first output. 0 or a number past the
    // end returns null and changes nothing.
    Wart *wart = n > 0 ? tabAt(node->inputs, unsigned(n - 1)) : tabAt(node->outputs, unsigned(-n - 1));
    if (!wart) return nullptr;
    wart->dataType = uint32_t(type);
    if (isMatrixType(type))
        wart->flags |= WF_MATRIX;
    else
        wart->flags &= uint8_t(~WF_MATRIX);
    if (n < 0)
        if (SIGNAL *s = getOutputSignal(node, -n)) s->type = uint8_t(type);
    return wart;
}

// ---- Data types -----------------------------------------------------------

int mergeDataTypes(int a, int b) {
    // T_NULL is neutral, which lets inferNodeDataType start from it and fold in one signal after
    // another.
    if (a == b || a == T_NULL) return b;
    if (b == T_NULL) return a;
    // Precedence, strongest first: the earliest entry equal to either type wins, so 4 and 9 merge
    // to 4. The message appears when neither type is listed.
    static const int order[] = {10, 11, 16, 1, 2, 15, 4, 3, 9, 8, 6, 7};
    for (int type : order)
        if (type == a || type == b) return type;
    debMsg("Unknown type");
    return a;
}

int numberDataType(double x) {
    // 3.0 is an integer; 2.5 leaves 0.5 after truncation and is a double. The limit is symmetric,
    // so -2147483648 counts as a double as well.
    if (std::fabs(x) > 2147483647.0 || std::fabs(x - std::trunc(x)) >= 1e-14) return T_DOUBLE;
    return T_INT;
}

void inferNodeDataType(Node *node) {
    int kind = node->kind;
    if (!isOneOf(kind, {22, 23, 25, 26, 29, 41, 44, 55, 61, 62, 63, 64, 66, 67, 68, 71})) return;
    // Works from the signals reaching the inputs, which are filled in at run start; before that
    // the types stay as they are.
    if (node->inputs.count == 0 || node->inSignals.count == 0) return;

    auto signalType = [&](unsigned i) -> int {
        if (i >= node->inSignals.count) return T_NULL;
        auto *s = static_cast<SIGNAL *>(node->inSignals.items[i]);
        return s ? int(s->type) : int(T_NULL);
    };
    unsigned count = node->inSignals.count;
    int type = T_NULL;
    switch (kind) {
    // The first input of these kinds is an integer selector, so the type comes from the second
    // signal.
    case 23: case 25: type = signalType(1); break;
    case 41: case 55: type = signalType(count - 1); break;
    case 61: type = numberDataType(node->params ? node->params[0] : 0); break;
    // With no parameter array the value is taken as 0, hence an integer.
    case 62: type = mergeDataTypes(numberDataType(node->params ? node->params[0] : 0), signalType(0)); break;
    default:
        for (unsigned i = 0; i < count; ++i)
            if (node->inSignals.items[i]) type = mergeDataTypes(type, signalType(i));
        break;
    }
    // Stops when no signal gave a type, when nothing would change, or when the block does not have
    // exactly one output.
    if (type == T_NULL || type == node->dataType || node->outputs.count != 1) return;

    setNodeDataType(node, type);
    // Takes a 1-based tab number and skips missing tabs. The tabs retyped below are the data
    // inputs; selectors such as input 1 of kinds 23, 25 and 26 keep their type.
    auto retype = [&](unsigned n) {
        if (Wart *w = tabAt(node->inputs, n - 1)) w->dataType = uint32_t(type);
    };
    switch (kind) {
    case 23: case 25: retype(2); break;
    case 26: retype(2); retype(3); break;
    case 29: case 41: case 55: case 62: case 82: retype(1); break;
    default: break;
    }
    appServices().redrawNode(node);
}

// ---- Signals --------------------------------------------------------------

// A matrix output whose MATRIX is still missing is sized through its
// owning block first.
static MATRIX *signalMatrix(SIGNAL *signal) {
    if (!signal->v.m)
        if (auto fn = modelHooks().sizeSignalMatrix) fn(signal);
    // Read again after the hook, which may have allocated the matrix; the result can still be
    // null.
    return signal->v.m;
}

// What the pointer leads to depends on the signal's type: characters, matrix elements, the scaled
// integer's value, or the value union itself. Strings and matrices give null while they have no
// storage.
void *getSignalValuePtr(SIGNAL *signal) {
    switch (signal->type) {
    case T_STRING: return signal->v.s ? signal->v.s->text : nullptr;
    case T_MAT_DOUBLE: {
        MATRIX *m = signalMatrix(signal);
        return m ? matrixElementsOf(m) : nullptr;
    }
    case T_SCALED_INT: return &signal->v.si.value;
    default: return &signal->v;
    }
}

void getSignalMatDims(SIGNAL *signal, int *rows, int *columns) {
    *rows = *columns = 0;
    // Scalars and matrices that could not be sized report 0 by 0.
    if (signal->type != T_MAT_DOUBLE) return;
    if (MATRIX *m = signalMatrix(signal)) matrixDimsOf(m, rows, columns);
}

int getSignalType(const SIGNAL *signal) { return signal->type; }

// ---- Window words ---------------------------------------------------------

// Block and tab windows keep their record in their first window word; the
// platform layer owns the words, the model only names what goes there.
static Node *(*windowNodeGetter)(TnWindow) = nullptr;
static void (*windowNodeSetter)(TnWindow, Node *) = nullptr;

// Until this is called, getWindowNode returns null and setWindowNode does nothing.
void setWindowWordAccess(Node *(*get)(TnWindow), void (*set)(TnWindow, Node *)) {
    windowNodeGetter = get;
    windowNodeSetter = set;
}

Node *getWindowNode(TnWindow window) { return window && windowNodeGetter ? windowNodeGetter(window) : nullptr; }

void setWindowNode(TnWindow window, Node *node) {
    if (window && windowNodeSetter) windowNodeSetter(window, node);
}

// ---- Queries --------------------------------------------------------------

int getNodeParamCount(const Node *node) { return node->genInfo ? node->genInfo->paramCount : 0; }

int getLeftTabCount(const Node *node) {
    return int(node->flags & NF_SIDES_SWAPPED ? node->outputs.count : node->inputs.count);
}

int getRightTabCount(const Node *node) {
    return int(node->flags & NF_SIDES_SWAPPED ? node->inputs.count : node->outputs.count);
}

bool nodeHasImage(const Node *node) {
    // imageSlot can lie past the array, for instance slot 0 with no images, so the range is tested
    // before the entry is read.
    if (!node->images || node->imageSlot >= node->imageCount) return false;
    return static_cast<const NodeImageSlot *>(node->images)[node->imageSlot].picture != nullptr;
}

bool needsSharedOutput(const Node *node) {
    int kind = node->kind;
    if (isOneOf(kind, {7, 8, 56, 60, 71, 73, 75, 76, 77, 78, 79, 80, 82, 83, 111})) return true;
    // Tested before the output count, so a compound with three outputs still gets no shared
    // record.
    if (kind == KIND_COMPOUND) return false;
    return node->outputs.count > 1;
}

// ---- Blocks ---------------------------------------------------------------

extern "C" Node *makeNode(const NodeGenInfo *type, int x, int y, int inputs, int outputs) {
    auto *node = static_cast<Node *>(galloc(sizeof(Node)));
    // -1 asks for the type's own tab count; 0 really means no tabs.
    if (inputs == -1) inputs = type->inputs;
    if (outputs == -1) outputs = type->outputs;
    // Starts with no size; updateNodeSize sets it once the tabs exist.
    setNodeRect(node, x, y, 0, 0);
    if (getNodeCreateMode() != 1) diagramModified = true;
    // Must come before the first makeWart, which reads the kind and data type set here.
    initNodeByType(node, type);

    for (int i = 0; i < inputs; ++i) makeWart(node, 1);
    // The last input of these kinds is the matrix whatever the count: with two inputs, kind 59
    // would otherwise leave input 2 an integer, since its default names a matrix for input 3
    // alone.
    if (inputs > 0 && (node->kind == 80 || node->kind == 59))
        makeMatrixTab(tabAt(node->inputs, node->inputs.count - 1));
    for (int i = 0; i < outputs; ++i) makeWart(node, 0);

    ModelHooks &hooks = modelHooks();
    if (node->kind == KIND_USER_DLL) {
        if (hooks.callUserBlockInit) hooks.callUserBlockInit(node);
        if (hooks.bindDllBlockFunctions) hooks.bindDllBlockFunctions(node);
    }
    if (node->kind == 81)
        if (Wart *last = tabAt(node->outputs, node->outputs.count - 1)) last->flags |= WF_MATRIX;

    // Copied after the outputs are made, because a matrix output may have changed the block's type
    // in makeWart.
    node->output.type = node->dataType;
    node->output.owner = node;

    int kind = node->kind;
    if (kind != KIND_COMPOUND) {
        if ((kind == 44 || kind == 63) && hooks.inferNodeMatrixType) hooks.inferNodeMatrixType(node);
        if (kind == 61) node->flags3 |= NF3_CONST;
        if (kind == 81 && hooks.makeNodeMatrix) hooks.makeNodeMatrix(node);
        if (kind == 116 || needsSharedOutput(node)) {
            node->flags2 |= NF2_SHARED_OUTPUT;
            makeSharedOutputRecord(node);
        }
    }
    if (node->kind == KIND_USER_DLL && hooks.initDllNodeConnectorTypes) hooks.initDllNodeConnectorTypes(node);
    updateNodeSize(node);
    // Registered last, so the block enters the global list with its tabs, output and size in
    // place.
    addGlobalNode(node);
    return node;
}

Node *makeDefaultNode(const NodeGenInfo *type) { return makeNode(type, 0, 0, -1, -1); }
