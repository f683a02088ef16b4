// Block (Node) and connector tab (Wart) records, block creation and the
// data-type rules of connectors.
#pragma once

#include "tnuser.h"

#include <cstdint>

// Node flags.
enum : uint8_t {
    NF_MARK = 0x01,         // scratch mark of ordering and code generation
    NF_SELECTED = 0x02,
    NF_IN_COMPOUND = 0x04,  // member of a compound's member list
    NF_MARK2 = 0x08,        // scratch mark of ordering and comparison
    NF_EMBEDDED = 0x10,     // belongs to an embedded diagram (never written)
    NF_OPEN = 0x20,         // compound whose contents are shown
    NF_SIDES_SWAPPED = 0x40,
    NF_ERROR = 0x80,
};
// Node flags 2.
enum : uint8_t {
    NF2_SHARED_OUTPUT = 0x02, // has a SharedOutputRecord
    NF2_MENU_DLL = 0x04,      // user DLL block made from a plug-in menu entry
    NF2_DETACHED = 0x08,      // not in globalNodes
};
// Node flags 3.
enum : uint8_t {
    NF3_REMOVED = 0x01,
    NF3_SIDES_FIXED = 0x02,
    NF3_DLL_BOUND = 0x04,
    NF3_CONST = 0x08,
    NF3_ORDER = 0x10,
    NF3_TAGGED = 0x20,
    NF3_DIFFERENT = 0x80,
};

// Block kinds named by the model.
enum : uint8_t {
    KIND_PLOT = 1,
    KIND_METER = 3,
    KIND_COMPOUND = 16,
    KIND_EMBED = 17,
    KIND_VARIABLE = 71,
    KIND_USER_DLL = 75,
    KIND_MENU_DLL = 76,
};

// The complex scalar data type (no name in the plug-in interface).
constexpr int T_COMPLEX_SCALAR = 16;

struct Node {
    uint8_t kind;     // kind code of the type descriptor
    uint8_t dataType; // data-type code
    uint8_t flags;    // NF_*
    uint8_t flags2;   // NF2_*; bits 0, 4-7 belong to canvas, writer, ordering
    uint8_t flags3;   // NF3_*
    Wart *enableWart; // optional enable input, or null
    List inputs;      // input tabs in tab order
    List inSignals;   // one SIGNAL* per input, filled at run start
    List outputs;     // output tabs in tab order
    uint32_t id;      // position in globalNodes + 1; 0 outside it
    TnWindow window;  // block window, or null
    Node *parent;     // enclosing compound; null for the root
    union {
        Node *copy;       // while duplicating: the copy of this block
        intptr_t savedPos; // while printing: x | y << 16
    };
    RECT rect;          // canvas rectangle
    int32_t savedRight; // while printing: saved edges
    int32_t savedBottom;
    char *name;         // label; variable name; "library.function" of DLL blocks
    double *params;     // 2n doubles (working, then set); plug-in record for menu blocks
    SIGNAL output;      // value of a one-output block, or points to the shared record
    unsigned char savedOutput[16]; // output saved at run start
    void *typeRecord;   // per-type parameter record, or null
    const NodeGenInfo *genInfo;
    void *images;       // NodeImageSlot array, or null
    char *text;         // expression, comment or parameter text
    Node *localStepNode; // enclosing block with a local time step
    uint16_t imageCount;
    uint8_t imageSlot;
};

// Wart flags.
enum : uint8_t {
    WF_INPUT = 0x01,
    WF_PASS_THROUGH = 0x02, // stands for a connection across a compound boundary
    WF_PLOT_TAB = 0x04,     // every tab of plot and meter blocks
    WF_SWAPPED = 0x08,      // owner's sides were swapped when made
    WF_MATRIX = 0x20,
    WF_SCALAR_ONLY = 0x40,
    WF_ENABLE = 0x80,
};
// Wart label bits.
enum : uint8_t {
    WL_AUX_LABEL = 0x01,   // label shown as a separate label block
    WL_PLUGIN_LABEL = 0x02,
    WL_SIDE_FIXED = 0x04,
    WL_SIDE_MASK = 0x18,   // 0 top, 1 right, 2 bottom, 3 left
    WL_SIDE_SHIFT = 3,
};
enum { SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3 };

struct Wart {
    uint8_t flags;      // WF_*
    uint8_t labelBits;  // WL_* and the side
    char label;         // letter drawn beside the tab, 0 for none
    int16_t number;     // 1-based within its side's inputs or outputs; enable tab 0
    TnWindow window;
    Node *owner;
    Wart *source;       // input: the driving output tab
    List fanOut;        // output: the inputs it drives
    char *labelText;    // heap text of at least 65 bytes, or null
    uint32_t dataType;
    uint32_t connClass; // connection class index; 0 is the default class
};

inline int wartSide(const Wart *w) { return (w->labelBits & WL_SIDE_MASK) >> WL_SIDE_SHIFT; }
inline void setWartSide(Wart *w, int side) {
    w->labelBits = uint8_t((w->labelBits & ~WL_SIDE_MASK) | ((side & 3) << WL_SIDE_SHIFT));
}
inline bool isMatrixType(int type) { return type == 11 || type == 12 || (type >= 17 && type <= 22); }

// One image slot of a block: a loaded picture, or none.
struct NodeImageSlot {
    void *picture;         // packed bitmap on the host heap, or null
    char *path;            // heap text of kImagePathSize bytes: the bitmap's file, or null
    uint32_t flags = 0;
    int32_t geometry[4] = {}; // width, height, then a second width and height
};
constexpr unsigned kImagePathSize = 256;

// Size of label and name texts.
constexpr unsigned kLabelTextSize = 65;

Node *makeDefaultNode(const NodeGenInfo *type);
Wart *makeWart(Node *node, int input);
int getWartDefaultType(Wart *wart);
void setWartDefaultLabel(Wart *wart, int input, int index);
void refreshWartTypes(Node *node);
void retypeAfterDisconnect(Wart *input);
bool clearWartSource(Wart *input);
int mergeDataTypes(int a, int b);
int numberDataType(double x);
void inferNodeDataType(Node *node);
Wart *setConnectorType(Node *node, int n, int type);
// Elements and sizes of a matrix (rows, and columns or 1 for a vector).
double *matrixElementsOf(MATRIX *m);
void matrixDimsOf(const MATRIX *m, int *rows, int *columns);
void *getSignalValuePtr(SIGNAL *signal);
void getSignalMatDims(SIGNAL *signal, int *rows, int *columns);
int getSignalType(const SIGNAL *signal);
// The platform layer gives access to the first window word of block and
// tab windows, where their record is kept.
void setWindowWordAccess(Node *(*get)(TnWindow), void (*set)(TnWindow, Node *));
Node *getWindowNode(TnWindow window);
void setWindowNode(TnWindow window, Node *node);
int getNodeParamCount(const Node *node);
int getLeftTabCount(const Node *node);
int getRightTabCount(const Node *node);
bool nodeHasImage(const Node *node);
bool needsSharedOutput(const Node *node);
