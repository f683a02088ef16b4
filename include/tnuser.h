/*
 * tnuser.h - the Tarnis plug-in interface.
 *
 * Plain C, shared by the host program and every plug-in library. Records
 * declared here are read by separately built plug-ins, so their layouts are
 * fixed and checked below; never reorder a field.
 */
#ifndef TNUSER_H
#define TNUSER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TNAPI __attribute__((visibility("default")))
#else
#define TNAPI
#endif

/* ---- Data-type codes (one byte wherever stored) ------------------------ */
enum {
    T_NULL = 0,
    T_DOUBLE = 1,
    T_FLOAT = 2,
    T_INT = 3,
    T_LONG = 4,
    T_ULONG = 5,
    T_CHAR = 6,
    T_UCHAR = 7,
    T_SHORT = 8,
    T_USHORT = 9,
    T_STRING = 10,
    T_MAT_DOUBLE = 11,
    T_MAT_COMPLEX = 12,
    T_POINTER = 13,
    T_COMBO_ITEM = 14,
    T_SCALED_INT = 15
    /* 16 is the complex scalar; 17 to 22 are further matrix-like types. */
};

/* ---- Records the host owns --------------------------------------------- */
typedef struct Node Node;
typedef struct Wart Wart;
typedef struct MATRIX MATRIX;

/* Opaque handle of a window of the platform layer. */
typedef struct TnWindowRec *TnWindow;

typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

/* Text carried by a T_STRING signal; the text pointer is its third field. */
typedef struct SignalText {
    int32_t size;   /* bytes allocated for text */
    int32_t length; /* characters in use */
    char *text;
} SignalText;

/* The typed value on a connector. Plug-ins must not write bytes 16 to 31
   of a matrix output: the host keeps its size bookkeeping and owner there. */
typedef struct SIGNAL {
    unsigned char type; /* data-type code */
    unsigned char unused[7];
    union {
        double d;
        int32_t i;
        MATRIX *m;
        SignalText *s;
        void *p;
        struct {
            unsigned char radixPoint; /* byte 8 */
            unsigned char wordLength; /* byte 9 */
            unsigned char pad[2];
            int32_t value; /* byte 12; number = value / 2^(wordLength - radixPoint) */
        } si;
    } v;
    union {
        double im;           /* imaginary part of the complex scalar (byte 16) */
        int32_t matInfo[2];  /* matrix outputs: size bookkeeping */
    } x;
    Node *owner; /* block whose output this is; sizes a missing matrix */
} SIGNAL;

/* The growable pointer list. Slots from count to capacity are zero. */
typedef struct List {
    uint32_t capacity;
    uint32_t count;
    void **items;
} List;

/* A growable array of double samples. */
typedef struct DList {
    uint32_t capacity;
    uint32_t count;
    double *values;
} DList;

/* One parameter of a block type: its label and default. */
typedef struct NodeGenParam {
    const char *label;
    double value;
} NodeGenParam;

typedef void (*NodeStepFn)(Node *);

/* Block-type descriptor of the built-in catalogue and of plug-in types. */
typedef struct NodeGenInfo {
    const char *name;
    unsigned char inputs;
    unsigned char outputs;
    int32_t paramCount;
    const NodeGenParam *params; /* user rows: the USER_MENU_ITEM row */
    NodeStepFn step;
    int32_t kind;
    int32_t description; /* string-table id */
    int16_t userLibIndex;
} NodeGenInfo;

/* ---- Host heap --------------------------------------------------------- */
TNAPI void *galloc(unsigned size);
TNAPI int gfree(void *p);
TNAPI void *grealloc(void *p, unsigned size);
TNAPI int gsize(void *p);
TNAPI char *gstrdup(const char *text);
TNAPI int gfreeIfSet(void *p);
TNAPI int gallocAvailable(unsigned size);
TNAPI void gallocStats(void);
TNAPI void panic(int code);

/* ---- Messages ---------------------------------------------------------- */
enum {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
    MB_SYSTEMMODAL = 0x1000,
    MB_HELP = 0x4000
};

enum { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

/* With MB_HELP in type, text is a string-table id cast to a pointer. */
TNAPI int mBox(unsigned type, const char *text, ...);
TNAPI int winMsg(const char *text, ...);
TNAPI int debMsg(const char *text, ...);
TNAPI int beep(int always);
/* Marks the block whose entry is running as in error. */
TNAPI void setBlockErr(void);
/* Requests a stop of the running simulation; level 2 also ends a multi-run. */
TNAPI void stopSimulation(int level);
/* ---- C expressions ----------------------------------------------------- */
/* The value of text as one C expression of the host's interpreter; the
   inputs of the expression block (TRQ_SET_EXPRESSION_BLOCK) are $1, $2, ...
   An error is read with TRQ_GET_C_ERROR. */
TNAPI double C_expression(const char *text);

/* ---- Lists and iteration ----------------------------------------------- */
typedef int (*NodeFn)(Node *);
typedef int (*NodeDataFn)(Node *, void *);
typedef int (*NodeIntFn)(Node *, intptr_t);
typedef int (*ItemDataFn)(void *, void *);
typedef int (*WartFn)(Wart *, int);

TNAPI int addListMember(List *list, void *item);
TNAPI void insertListMember(List *list, void *item, int index);
TNAPI void *removeLastMember(List *list);
TNAPI void preallocDList(DList *d, const void *record);
TNAPI void preallocPlotData(DList *d, const void *plotRecord);
TNAPI int iterateAllNodes(NodeDataFn fn, void *data);
TNAPI int iterateAllNodes0(NodeFn fn);
TNAPI int iterateCandidates(NodeIntFn fn, intptr_t data);
TNAPI int iterateList2(List *list, ItemDataFn fn, void *data);
TNAPI int iterateChildren(Node *block, NodeFn fn);
TNAPI void iterateConnectors(Node *block, int input, WartFn fn);
TNAPI intptr_t operateNodeTree(Node *block, NodeDataFn fn, void *data);
TNAPI void operateNodeTreeReverse(Node *block, NodeDataFn fn, void *data);

/* ---- Blocks ------------------------------------------------------------ */
TNAPI Node *makeNode(const NodeGenInfo *type, int x, int y, int inputs, int outputs);
/* The type of a catalogue name (case-sensitive unless caseInsensitive), or
   null. */
TNAPI NodeGenInfo *getNodeGenInfoFromNameIns(const char *name, int caseInsensitive);
TNAPI void setNodeName(Node *node, const char *text);
/* Makes tab toTab of to driven by tab fromTab of from (1-based; the flags
   choose input or output tabs, input tab 0 is the enable tab). Inside a
   compound its own input tabs serve as sources, its output tabs as
   destinations. */
TNAPI void nodeConnect(Node *from, int fromTab, int fromInput, Node *to, int toTab, int toInput);
/* Compound building: blocks collected in the compound group become the
   members of the compound given to setCompoundGroup. */
TNAPI void resetCompoundGroup(void);
TNAPI int addToCompoundGroup(Node *node);
TNAPI void setParent(Node *node, Node *compound);
TNAPI void setCompoundGroup(Node *compound);

/* ---- File slots (slot 0 is the current file) --------------------------- */
typedef struct FileSlot FileSlot;

enum {
    FS_WRITE = 0x1,
    FS_READWRITE = 0x2,
    FS_APPEND = 0x8,
    FS_CREATE = 0x100,
    FS_TRUNCATE = 0x200,
    FS_TEXT = 0x4000
};

TNAPI FileSlot *fileOpen(const char *name, int mode);
TNAPI FileSlot *stringOpen(void *memoryHandle);
TNAPI void *getStringHandle(void);
TNAPI int getC(void);
TNAPI void ungetC(int c);
TNAPI void filePrint(const char *format, ...);
TNAPI void ffilePrint(FileSlot *slot, const char *format, ...);
TNAPI void farFilePrint(const char *format, ...);
TNAPI int fileWrite(FileSlot *slot, const void *data, int length);
TNAPI int fileClose(void);
TNAPI int stringClose(void);
TNAPI void resetFileP(FileSlot *slot, int rewind);
TNAPI int fileEncrypt(int on, int apply);
TNAPI int ffileEncrypt(FileSlot *slot, int on, int apply);

/* ---- Matrices ---- */
/* MATRIX flags. */
enum {
    MATF_SHARED = 0x2 /* shared: never reused as an expression's result */
};

/* The dense matrix of matrix signals. Element (r, c) is elements[r + c * rows]
   (column-major); in a three-dimensional matrix element (r, c, k) is
   elements[r + (c + k * cols) * rows]. The complex form holds one (real,
   imaginary) pair of doubles per element in the same order. The block comes
   from the host heap with room for one spare element; free it with gfree. */
struct MATRIX {
    uint32_t flags;     /* MATF_*; 0 after declaration */
    int32_t rows;
    int32_t cols;       /* 0: a plain vector of rows elements (column 0 only) */
    int32_t dim3;       /* third dimension; 0 unless declared with three */
    double elements[];  /* at byte 16 */
};

/* A zero-filled rows x cols matrix (cols 0: a vector of rows elements). */
TNAPI MATRIX *matDecl(int rows, int cols);
/* m (null: a new matrix) re-sized for rows x cols; use the returned pointer.
   Contents stay as they lie in storage; a block that fits is not moved. */
TNAPI MATRIX *matReDecl(MATRIX *m, int rows, int cols);
/* As matReDecl for the complex form. */
TNAPI MATRIX *cmatReDecl(MATRIX *m, int rows, int cols);
/* dst = the top-left aRows x aCols part of a times the bRows x bCols part of b. */
TNAPI void matMulX(MATRIX *dst, const MATRIX *a, const MATRIX *b, int aRows, int aCols, int bRows,
                   int bCols);
/* Singular value decomposition of the square matrix a. With b given, x
   receives the least-squares solution of a x = b (b's and x's elements as
   vectors of n doubles) and a is left holding U; with b null, a becomes its
   pseudo-inverse. Singular values below 1e-12 of the largest count as zero;
   returns how many did. */
TNAPI int singularValueDecomp(MATRIX *a, MATRIX *b, MATRIX *x);
/* ---- End of matrices ---- */

/* ---- Simulation state ---- */
/* SIM_INFO.optionBits. */
enum {
    SIF_READ_ONLY = 0x01,     /* the two edit-protection bits of the diagram */
    SIF_DISPLAY_MODE = 0x02,
    SIF_RETAIN_STATE = 0x08,
    SIF_GENERATING_CODE = 0x10, /* reported only; never set back */
    SIF_EMBED_MAPS = 0x20,    /* the code generator's embed-maps option */
    SIF_WARN_OVERFLOW = 0x40,
    SIF_REAL_TIME = 0x80      /* reported only; never set back */
};

/* The public copy of the simulation state (requests 21 and 60). */
typedef struct SIM_INFO {
    float hostVersion;   /* 7.0 */
    int32_t reserved0;   /* not written */
    double startTime;
    double timeStep;
    double endTime;
    double currentTime;
    unsigned char optionBits; /* SIF_* */
    unsigned char reserved1;
    unsigned char autoRestart;
    unsigned char notifySimEnd;
    unsigned char integrationMethod; /* method id - 170; 0 without state blocks */
    unsigned char reserved2[11];
} SIM_INFO;

/* Linearization for the analysis add-on. getStateDerivList appends the
   addresses of every integrator's state and derivative value of stateBlocks
   (and, with linearBlocks given, of the linear blocks' states and of the
   feed-through outputs flagged as system outputs), answering the number m
   of those output entries. calcACMatrix perturbs each state by central
   differences into A (and the derivative of *input into B), eliminating the
   last m algebraic entries into A, B, C and D through E; 1, or 0 when the
   matrices are too small or I - R22 cannot be inverted.
   getLinPerturbation: 0.1 x the time step of the current block. */
TNAPI int getStateDerivList(List *stateValues, List *derivValues, List *stateBlocks,
                            List *linearBlocks);
TNAPI int calcACMatrix(MATRIX *A, MATRIX *B, double *input, List *execList, List *stateValues,
                       List *derivValues, int m, MATRIX *C, MATRIX *D, MATRIX *E);
TNAPI void getLinPerturbation(double *out);
/* ---- End of simulation state ---- */

/* ---- Requests, events and block flags ---- */
/* The request record tnxRequest takes; tarnisRequest passes its own three
   arguments in this layout. value carries a number or a pointer. */
typedef struct REQUEST_REC {
    int32_t code;
    void *p;
    intptr_t value;
} REQUEST_REC;

/* The record request 24 (TRQ_SET_CONNECTOR_LABEL) takes as its value. */
typedef struct ConnectorLabelRequest {
    int32_t number; /* connector number from 1 */
    char *label;
    char input;     /* non-zero: an input connector */
} ConnectorLabelRequest;

/* Request codes of tarnisRequest and tnxRequest. A block argument may be
   null where the code works on "the current block". */
enum {
    TRQ_GET_CONSTRAINT_ERRORS = 1,
    TRQ_GET_UNKNOWNS = 2,
    TRQ_SET_UNKNOWNS = 3,
    TRQ_GET_SOLVER_INFO = 4,
    TRQ_EVALUATE_MODEL = 5,
    TRQ_GET_UNKNOWN_INPUTS = 6,
    TRQ_SET_USER_BLOCK_MENU = 7,
    TRQ_UPDATE_STATE_OUTPUTS = 8,
    TRQ_GET_VERSION = 9,
    TRQ_GET_BLOCK_PARAMS = 10,
    TRQ_SET_CONNECTOR_COUNT = 11,
    TRQ_GET_GLOBAL_CONSTRAINT_INPUTS = 12,
    TRQ_GET_GLOBAL_CONSTRAINT_BOUNDS = 13,
    TRQ_GET_COST_INPUTS = 14,
    TRQ_GET_PARAMETERS = 15,
    TRQ_GET_PARAMETER_BOUNDS = 16,
    TRQ_GET_PARAMETER_INPUTS = 17,
    TRQ_SET_PARAMETERS = 18,
    TRQ_RUN_SIMULATION = 19,
    TRQ_GET_OPTIMIZER_SETTINGS = 20,
    TRQ_GET_TARNIS_STATE = 21,
    TRQ_REMOVE_BLOCK_MENU_ITEM = 22,
    TRQ_GET_STARTUP_DIRECTORY = 23,
    TRQ_SET_CONNECTOR_LABEL = 24,
    TRQ_SNAP_STATES = 25,
    TRQ_GET_VERSION_LETTER = 26,
    TRQ_CLEAR_BLOCK_ERROR = 27,
    TRQ_GET_CONNECTOR_COUNT = 28,
    TRQ_GET_BLOCK_POSITION = 29,
    TRQ_SET_BLOCK_POSITION = 30,
    TRQ_SET_CONNECTOR_ATTR = 31,
    TRQ_GET_WINDOW_HANDLE = 32,
    TRQ_RESIZE_BLOCK_PARAMS = 33,
    TRQ_GET_BLOCK_INPUT = 34,
    TRQ_GET_BLOCK_OUTPUT = 35,
    TRQ_GET_CURRENT_BLOCK = 36,
    TRQ_IS_SIMULATING = 37,
    TRQ_GET_BLOCK_ID = 38,
    TRQ_GET_RANDOM_SEED = 39,
    TRQ_SET_RANDOM_SEED = 40,
    TRQ_GENERATE_CODE = 41,
    TRQ_DISABLE_MENU_ITEM = 42,
    TRQ_GET_CONNECTED_TAB = 43,
    TRQ_RESET_REALTIME_CLOCK = 44,
    TRQ_GET_BLOCK_TEXT = 47,
    TRQ_SET_BLOCK_NAME = 48,
    TRQ_GET_INTEG_STATE = 49,
    TRQ_ENABLE_MENU_ITEM = 50,
    TRQ_GET_CODEGEN_TARGET = 51,
    TRQ_GET_DIAGRAM_PATH = 52,
    TRQ_EXPAND_PATH = 53,
    TRQ_GET_STARTUP_FILE = 54,
    TRQ_SET_STARTUP_FILE = 55,
    TRQ_FLIP_BLOCK = 56,
    TRQ_READ_DIAGRAM_TEXT = 57,
    TRQ_GET_PRODUCT_NAME = 58,
    TRQ_EXECUTE_ALL = 59,
    TRQ_SET_TARNIS_STATE = 60,
    TRQ_RUN_C_PROGRAM = 61,
    TRQ_GET_C_ERROR = 62,
    TRQ_GET_SCROLL_ORIGIN = 63,
    TRQ_GET_CURRENT_COMPOUND = 64,
    TRQ_OPEN_COMPOUND = 65,
    TRQ_IS_SOLVING = 66,
    TRQ_EXPR_TO_C = 67,
    TRQ_GET_CODEGEN_MODE = 68,
    TRQ_SET_EXPRESSION_BLOCK = 69,
    TRQ_INVALIDATE_BLOCK = 70,
    TRQ_GET_CODEGEN_ENTRY_NAME = 71,
    TRQ_IS_DISPLAY_UPDATE = 72,
    TRQ_SHOW_HELP = 73,
    TRQ_LOG_MESSAGE = 74
};

/* The interface version tarnisRequest (TRQ_GET_VERSION) reports. */
enum { TNX_HOST_VERSION = 70 };

/* Host events. Codes 3024 to 3072 go to a plug-in block's Event entry
   (window, code, wParam, lParam) and, where marked, to add-ons; 4025 and
   up go to the add-ons' tnxEvent (code, a, b). */
#ifndef WM_DESTROY
#define WM_DESTROY 2 /* to add-ons: the main frame is destroyed */
#endif
enum {
    WM_TNX_GET_PARAM_DESC = 3024,
    WM_TNX_GET_BLOCK_NAME = 3025,
    WM_TNX_WINDOW_HANDLE = 3026,
    WM_TNX_STOP_SIM = 3027,
    WM_TNX_OPTIMIZER_SETUP = 3029,
    WM_TNX_SNAP_STATES = 3031,
    WM_TNX_CHECKPOINT_STATES = 3032,
    WM_TNX_DIAGRAM_LOADED = 3033,
    WM_TNX_BLOCK_SETUP = 3034,
    WM_TNX_ADD_CONNECTOR = 3035,
    WM_TNX_DEL_CONNECTOR = 3036,
    WM_TNX_CREATE = 3037,
    WM_TNX_DESTROY = 3038,
    WM_TNX_BLOCK_MOVED = 3039,
    WM_TNX_GET_BITMAP_NAME = 3040,
    WM_TNX_CONNECTOR_NAME = 3041,
    WM_TNX_SIM_START = 3042,
    WM_TNX_IS_MATRIX_CONNECTOR = 3044,
    WM_TNX_GET_CONNECTOR_TYPE = 3049,
    WM_TNX_GET_LABEL_TEXT = 3050,
    WM_TNX_SIM_RESTART = 3051,
    WM_TNX_SIM_CONTINUE = 3052,
    WM_TNX_SIM_RESET = 3053,
    WM_TNX_GET_CODEGEN_STRING = 3054,
    WM_TNX_ALLOW_UNCONNECTED_INPUT = 3055,
    WM_TNX_SIZE_OUTPUTS = 3056,
    WM_TNX_GET_CODEGEN_ALLOC_STRING = 3057,
    WM_TNX_GET_CODEGEN_START_STRING = 3058,
    WM_TNX_GET_CODEGEN_END_STRING = 3059,
    WM_TNX_GET_CODEGEN_TARGET = 3060,
    WM_TNX_GET_VARIABLE_REFS = 3062,
    WM_TNX_GET_DESCRIPTION = 3063,
    WM_TNX_GET_CODEGEN_PORT_STORAGE = 3064,
    WM_TNX_GET_CODEGEN_INCLUDE_STRING = 3065,
    WM_TNX_PRE_SIM_START = 3067,
    WM_TNX_GET_CODEGEN_POST_START_STRING = 3068,
    WM_TNX_GET_CODEGEN_POST_END_STRING = 3069,
    WM_TNX_ACCEPTS_TYPE = 3071,
    WM_TNX_POST_SIM_START = 3072,
    TSE_TIME_STEP = 4025,
    TSE_PRE_SIM_START = 4026,
    TSE_POST_SIM_START = 4027,
    TSE_POST_SIM_STOP = 4028,
    TSE_SIM_CONTINUE = 4029,
    TSE_GET_GLOBAL_PARAMS = 4030,
    TSE_CODEGEN_DECLARATIONS = 4031,
    TSE_CODEGEN_INIT = 4032,
    TSE_CODEGEN_HEADER = 4033,
    TSE_CODEGEN_ATTRIBUTE = 4034,
    TSE_CODEGEN_FUNC_QUALIFIER = 4035,
    TSE_CODEGEN_PRE_FUNCTION = 4036,
    TSE_CODEGEN_WAIT = 4037,
    TSE_VIEW_CHANGED = 4038,
    TSE_CODEGEN_STEP_BEGIN = 4039,
    TSE_CODEGEN_STEP_END = 4040,
    WM_TNX_FILTER_BEGIN = 5025
};

/* Block flags: a plug-in block's answer to WM_TNX_CREATE. */
enum {
    TBF_MENU_ONLY = -2, /* the menu row is a command: no block is made */
    TBF_HAS_STATE = 0x1,
    TBF_USE_SIGNAL_DESCRIPTORS = 0x2,
    TBF_AUTO_SIZE_OUTPUTS = 0x4,
    TBF_EXECUTE_LAST = 0x8,
    TBF_ACCEPTS_MATRIX_INPUT = 0x10,
    TBF_WIRE_FLAG = 0x20,
    TBF_CODEGEN_EVENTS = 0x40,
    TBF_CODEGEN_PORT_STORAGE = 0x100
};

/* An add-on library's event function (its tnxEvent): code and two
   arguments that carry a number, a pointer or a window; the answer is a
   number or a text pointer, by event. */
typedef intptr_t (*AddonEventFunc)(int code, intptr_t a, intptr_t b);

/* The request entry points. tarnisRequest answers the host-side codes
   itself and passes the rest to tnxRequest; every unknown code, and a
   failure, is -1. tnxRequest holds the matrix index base at 1 while it
   runs. tarnisInternalRequest serves the analysis add-on only. */
TNAPI intptr_t tarnisRequest(int code, void *p, intptr_t value);
TNAPI intptr_t tnxRequest(REQUEST_REC *rec, void *data);
TNAPI intptr_t tarnisInternalRequest(int type, intptr_t value);
/* The compensator design the analysis add-on hands over with
   tarnisInternalRequest 4 (then command 255); the add-on owns the arrays,
   (real, imaginary) pairs. */
typedef struct CompensatorDesign {
    int32_t zeroCount;
    double *zeros;
    int32_t poleCount;
    double *poles;
    double gain;
} CompensatorDesign;
/* ---- End of requests, events and block flags ---- */

/* ---- The diagram view and document ---- */
/* Dialog procedure: (dialog window, message, wParam, lParam) -> result. */
typedef intptr_t (*TnDialogProc)(TnWindow dialog, unsigned message, uintptr_t wParam,
                                 intptr_t lParam);
/* Runs a dialog template of the program modally with the procedure, owned
   by the active diagram; its result, 0 when an error ended it. */
TNAPI int dBox(const char *templateName, TnDialogProc proc);
/* The current diagram's path without its extension, then suffix (when
   given), into out (at least 256 bytes). */
TNAPI void getVariantOfBaseFile(char *out, const char *suffix);
/* Cuts name in place at its first '.'; where it cut, or null. */
TNAPI char *removeFileSuffix(char *name);
/* Creates or updates a block's window, shows and enables it. */
TNAPI void showNode(Node *node);
/* Puts inserted into the wire that feeds input n of target. */
TNAPI void insertNodeOnInputPort(Node *inserted, Node *target, int n);
/* ---- End of the diagram view and document ---- */

/* ---- Dialogs: messages, field binding and control helpers ---- */
/* Messages a dialog procedure gets. WM_COMMAND carries the control id in
   the low word of wParam and the notification in the high word, and the
   control's window in lParam; WM_INITDIALOG carries the init parameter in
   lParam. */
enum { WM_HELP = 0x0053, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111 };
enum {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
    CBN_EDITCHANGE = 5,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300
};
#define TN_LOWORD(w) ((unsigned)((uintptr_t)(w)&0xFFFF))
#define TN_HIWORD(w) ((unsigned)(((uintptr_t)(w) >> 16) & 0xFFFF))
#define TN_MAKEWPARAM(id, code) \
    ((uintptr_t)(((unsigned)(id)&0xFFFF) | (((unsigned)(code)&0xFFFF) << 16)))
enum { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

/* One row of a binding table; a row of kind 0 ends the table. */
typedef struct DlgFieldDesc {
    int8_t kind;       /* DLG_FIELD_*; 0 ends the table */
    uint8_t unused[3];
    int32_t controlId; /* the control that shows the field */
    int32_t offset;    /* byte offset of the field in the bound record */
    intptr_t extra;    /* text: field size in bytes; combo: const char ** items */
} DlgFieldDesc;
enum {
    DLG_FIELD_DOUBLE = 1, /* double, evaluated as a C expression */
    DLG_FIELD_UINT = 3,   /* 32-bit integer; a run of rows on one offset: radio group */
    DLG_FIELD_CHECK = 6,  /* byte 0/1 (2: third state) */
    DLG_FIELD_TEXT = 10,  /* char[extra] */
    DLG_FIELD_COMBO = 14  /* 32-bit 0-based index; extra lists the items */
};

/* Record -> controls, then the first row's text is selected and focused
   (not when the first row is a check box). */
TNAPI void setDlgFields(TnWindow dialog, const DlgFieldDesc *table, void *record);
/* Controls -> record. A number text that does not evaluate is shown as an
   error naming the field, which gets the focus, and its field keeps its
   value; the same unchanged text on the next call is taken as typed. The
   number of fields refused (0: all stored). */
TNAPI int getDlgFields(TnWindow dialog, const DlgFieldDesc *table, void *record);
/* The fields as one ';'-separated text (always terminated). */
TNAPI void getDlgFieldsStr(TnWindow dialog, const DlgFieldDesc *table, char *out, int size);
/* Controls from such a text; null sets nothing. */
TNAPI void setDlgFieldsStr(TnWindow dialog, const DlgFieldDesc *table, const char *text);
/* The numeric fields on the current line of the current diagram file. */
TNAPI void writeDlgFields(const DlgFieldDesc *table, const void *record);
TNAPI void readDlgFields(const DlgFieldDesc *table, void *record);

/* Controls by id. Missing controls are ignored (0, empty). */
TNAPI int setDlgItemText(TnWindow dialog, int id, const char *text);
TNAPI int getDlgItemText(TnWindow dialog, int id, char *buffer, int size);
TNAPI int setDlgItemDouble(TnWindow dialog, int id, double value);
TNAPI double getDlgItemDouble(TnWindow dialog, int id);
TNAPI int setDlgItemLong(TnWindow dialog, int id, int32_t value);
TNAPI int32_t getDlgItemLong(TnWindow dialog, int id);
TNAPI void checkDlgButton(TnWindow dialog, int id, int state);
TNAPI int isDlgButtonChecked(TnWindow dialog, int id);
TNAPI void checkRadioButton(TnWindow dialog, int firstId, int lastId, int checkId);
TNAPI void enableDlgItem(TnWindow dialog, int id, int enable);
TNAPI void showDlgItem(TnWindow dialog, int id, int show);
TNAPI void selectDlgItemText(TnWindow dialog, int id);
TNAPI TnWindow setDlgItemFocus(TnWindow dialog, int id);
TNAPI void enableDlgItemPair(TnWindow dialog, int id, int enable);
TNAPI void setDlgComboList(TnWindow dialog, int id, const char *const *list, int index);
TNAPI int getDlgComboIndex(TnWindow dialog, int id);
TNAPI void fillDlgComboNumbers(TnWindow dialog, int id, int from, int to, int index);
TNAPI void setShapeCombo(TnWindow dialog, int id, int shape);
TNAPI int getShapeCombo(TnWindow dialog, int id);
TNAPI void setDataTypeCombo(TnWindow dialog, int id);
TNAPI int getDataTypeCombo(TnWindow dialog, int id);
TNAPI void enableScaledIntFields(TnWindow dialog, int dataType);
/* Ends a running dialog with that result. */
TNAPI void endDlg(TnWindow dialog, intptr_t result);
/* The block whose properties dialog is open. */
TNAPI Node *getDlgNode(void);
/* The help topic of the block's type. */
TNAPI void showBlockHelp(Node *node);

/* A plug-in's own dialog templates: rows of controls with ids, positions
   and sizes in dialog units and styles, as the program's templates have. */
enum {
    DLG_CTL_STATIC, DLG_CTL_EDIT, DLG_CTL_BUTTON, DLG_CTL_CHECKBOX, DLG_CTL_RADIO,
    DLG_CTL_GROUPBOX, DLG_CTL_COMBOLIST, DLG_CTL_COMBOEDIT, DLG_CTL_LISTBOX, DLG_CTL_PICTURE,
    DLG_CTL_REPORTLIST = 11 /* rows of text cells under titled columns (reportList... calls) */
};
enum {
    DLG_STYLE_HIDDEN = 0x1, DLG_STYLE_DISABLED = 0x2, DLG_STYLE_DEFAULT = 0x4,
    DLG_STYLE_READ_ONLY = 0x8, DLG_STYLE_GROUP = 0x10, DLG_STYLE_THREE_STATE = 0x20,
    DLG_STYLE_MULTILINE = 0x40, DLG_STYLE_SORTED = 0x80
};
typedef struct DlgControlDesc {
    int32_t id;           /* -1 for labels nobody addresses */
    int32_t controlClass; /* DLG_CTL_... */
    const char *text;     /* label, button or initial text; may be null */
    int32_t x, y, cx, cy; /* dialog units */
    uint32_t style;       /* DLG_STYLE_... */
} DlgControlDesc;
/* Registers a template that dBox then finds by name (or as "#number" when
   number is not 0); a later one of the same name or number replaces it.
   1 when registered; 0 for a template with neither name nor number, with a
   control class out of range, or with two controls of one id. */
TNAPI int registerDlgTemplate(const char *name, int number, const char *caption, int cx, int cy,
                              const DlgControlDesc *controls, int count);
/* The properties dialog of a block type code: the Properties command of a
   block of that type calls it (fromCommand 1; 0 for a double click) and
   counts IDOK as accepted. Null gives the type back to the program. */
typedef int (*TnBlockDialog)(Node *node, int fromCommand);
TNAPI void registerBlockDlg(int typeCode, TnBlockDialog dialog);

/* Moves a control of a running dialog to x, y (pixels of the dialog) and
   sizes it cx by cy (a combo box keeps the height of its edit). */
TNAPI void moveDlgItem(TnWindow dialog, int id, int x, int y, int cx, int cy);

/* The report list (DLG_CTL_REPORTLIST) by id. Rows and columns count from
   0; widths are pixels. It moves no cursor of its own: its keys and clicks
   reach the dialog procedure as WM_NOTIFY, lParam a DlgListNotify. Calls on
   a control that is no report list, or out of range, do nothing (0, -1). */
enum { WM_NOTIFY = 0x004E };
enum {
    TN_LIST_KEYDOWN = 1,      /* key: TN_VK_*, modifiers: TN_KEY_SHIFT */
    TN_LIST_CLICK = 2,        /* left button pressed on row, column (-1: none) */
    TN_LIST_RIGHT_CLICK = 3,
    TN_LIST_DOUBLE_CLICK = 4
};
enum {
    TN_VK_TAB = 0x09, TN_VK_RETURN = 0x0D, TN_VK_ESCAPE = 0x1B, TN_VK_PRIOR = 0x21,
    TN_VK_NEXT = 0x22, TN_VK_LEFT = 0x25, TN_VK_UP = 0x26, TN_VK_RIGHT = 0x27, TN_VK_DOWN = 0x28,
    TN_VK_INSERT = 0x2D, TN_VK_DELETE = 0x2E
};
enum { TN_KEY_SHIFT = 0x1 };
enum { TN_LIST_FOCUSED = 0x1, TN_LIST_SELECTED = 0x2 };
typedef struct DlgListNotify {
    int32_t id;   /* the list */
    int32_t code; /* TN_LIST_* */
    int32_t row, column;
    int32_t key, modifiers;
} DlgListNotify;
/* The new column's index. */
TNAPI int reportListInsertColumn(TnWindow dialog, int id, int column, const char *title, int width);
TNAPI int reportListSetColumnWidth(TnWindow dialog, int id, int column, int width);
TNAPI int reportListColumnWidth(TnWindow dialog, int id, int column);
/* The new row's index (past the end: appended); column 0 gets text. */
TNAPI int reportListInsertRow(TnWindow dialog, int id, int row, const char *text);
TNAPI int reportListDeleteRow(TnWindow dialog, int id, int row);
TNAPI int reportListDeleteAllRows(TnWindow dialog, int id);
TNAPI int reportListRowCount(TnWindow dialog, int id);
TNAPI int reportListSetItemText(TnWindow dialog, int id, int row, int column, const char *text);
/* Copies the cell's text into buffer (always terminated); the length of
   the whole text, so a longer buffer can be asked for; -1 for no cell. */
TNAPI int reportListItemText(TnWindow dialog, int id, int row, int column, char *buffer, int size);
/* TN_LIST_FOCUSED and TN_LIST_SELECTED bits of a cell: the bits of mask
   become those of state. */
TNAPI int reportListSetItemState(TnWindow dialog, int id, int row, int column, unsigned state,
                                 unsigned mask);
TNAPI unsigned reportListItemState(TnWindow dialog, int id, int row, int column);
/* The cell's rectangle in pixels of the dialog; 0 for no cell. */
TNAPI int reportListCellRect(TnWindow dialog, int id, int row, int column, RECT *rect);
TNAPI int reportListEnsureVisible(TnWindow dialog, int id, int row);
TNAPI int reportListRowsPerPage(TnWindow dialog, int id);
/* The width of text in pixels in the list's font. */
TNAPI int reportListTextWidth(TnWindow dialog, int id, const char *text);
/* Enter and Esc in the control editorId, laid over a cell, reach the
   procedure as the list's TN_LIST_KEYDOWN while that control is shown. */
TNAPI int reportListAttachEditor(TnWindow dialog, int id, int editorId);

/* A file dialog opening in the diagram's folder at initialName (may be
   null or empty): save 0 asks for a file that exists, 1 for one to be
   written (asking before one is replaced). filter: "description|pattern|..."
   The chosen path into path (size bytes); 1 when chosen, 0 when cancelled
   or the path does not fit. */
TNAPI int fileDlg(int save, const char *filter, const char *defaultExtension, const char *title,
                  const char *initialName, char *path, int size);
/* ---- End of dialogs ---- */

/* ---- Grid windows: a table of text cells with fixed header rows and
   columns. Rows and columns count from 0, headers included. ---- */
enum { GRID_BORDER = 0x1, GRID_CLIENT_EDGE = 0x2 };
/* What the grid's mouse routine is told and what it answers. */
enum { GRID_MOUSE_DOWN, GRID_MOUSE_MOVE, GRID_MOUSE_UP, GRID_MOUSE_DOUBLE, GRID_MOUSE_RIGHT };
enum {
    GRID_HANDLE,          /* the grid handles the event */
    GRID_IGNORE,          /* nobody does */
    GRID_PARENT_DOWN,     /* the parent gets a left press at the point given back */
    GRID_PARENT_DOUBLE    /* the parent gets a left double click there */
};
/* x, y in the grid's coordinates; *px, *py preset to the point in the
   parent's and may be changed. */
typedef int (*TnGridMouseFn)(TnWindow grid, int event, int x, int y, int *px, int *py, void *user);
/* A cell's edit finished with that text (already in the cell). */
typedef void (*TnGridEditFn)(TnWindow grid, int row, int col, const char *text, void *user);
/* Null when the parent is not a window. */
TNAPI TnWindow gridCreate(TnWindow parent, int x, int y, int cx, int cy, uint32_t style);
TNAPI void gridDestroy(TnWindow grid);
/* cx or cy below 0: the parent's client width or height. */
TNAPI void gridMove(TnWindow grid, int x, int y, int cx, int cy);
TNAPI void gridSetRowCount(TnWindow grid, int rows);
TNAPI void gridSetColumnCount(TnWindow grid, int cols);
TNAPI int gridGetRowCount(TnWindow grid);
TNAPI int gridGetColumnCount(TnWindow grid);
TNAPI void gridSetFixedCounts(TnWindow grid, int rows, int cols);
TNAPI void gridSetEditable(TnWindow grid, int editable);
/* row or col -1: no focus cell. */
TNAPI void gridSetFocusCell(TnWindow grid, int row, int col);
/* printf-formats one int or double argument as the cell's text. */
TNAPI void gridSetItemTextInt(TnWindow grid, int row, int col, const char *format, int value);
TNAPI void gridSetItemTextDouble(TnWindow grid, int row, int col, const char *format, double value);
/* The text's length; at most size-1 bytes copied. */
TNAPI int gridGetItemText(TnWindow grid, int row, int col, char *buffer, int size);
TNAPI void gridSetColumnWidth(TnWindow grid, int col, int width);
TNAPI int gridGetColumnWidth(TnWindow grid, int col);
/* Inserts before col (-1: at the end) with that header text; the index. */
TNAPI int gridInsertColumn(TnWindow grid, const char *header, int col);
TNAPI int gridInsertRow(TnWindow grid, const char *header, int row);
TNAPI void gridDeleteColumn(TnWindow grid, int col);
TNAPI void gridDeleteRow(TnWindow grid, int row);
TNAPI void gridAutoSizeColumns(TnWindow grid);
/* vertical 1: the vertical bar. */
TNAPI int gridGetScrollPos(TnWindow grid, int vertical);
TNAPI void gridSetScrollPos(TnWindow grid, int vertical, int pos);
TNAPI uint32_t gridGetBkColor(TnWindow grid); /* 0xBBGGRR */
TNAPI void gridSetBkColor(TnWindow grid, uint32_t colour);
/* 1 with the cell under the point (grid coordinates), else 0. */
TNAPI int gridHitCell(TnWindow grid, int x, int y, int *row, int *col);
/* 1 when the point is on a row or column resize border. */
TNAPI int gridOnResizeBorder(TnWindow grid, int x, int y);
TNAPI void gridSetHandlers(TnWindow grid, TnGridMouseFn mouse, TnGridEditFn edit, void *user);
/* Lays the cells out again and repaints. */
TNAPI void gridRefresh(TnWindow grid);
/* ---- End of grid windows ---- */

/* ---- Plug-in libraries: menus, entry points, filters ---- */
/* The interface version of this header. Every plug-in library exports it
   (TNX_DECLARE_INTERFACE_VERSION in one of its source files); the host
   refuses a library that exports another version or none. */
enum { TNX_INTERFACE_VERSION = 1 };
#define TNX_INTERFACE_VERSION_SYMBOL "tnxInterfaceVersion"
#ifdef __cplusplus
#define TNX_DECLARE_INTERFACE_VERSION \
    extern "C" TNAPI const int32_t tnxInterfaceVersion = TNX_INTERFACE_VERSION
#else
#define TNX_DECLARE_INTERFACE_VERSION \
    TNAPI const int32_t tnxInterfaceVersion = TNX_INTERFACE_VERSION
#endif

/* One row of a plug-in's block menu table (setUserBlockMenu). A first row
   with inputs -2 is the header: menuText is the top-level menu (or a menu
   path with backslashes) and funcName the library's name. A row with
   negative inputs after it is a category; an all-zero row ends the table. */
typedef struct USER_MENU_ITEM {
    const char *menuText;
    const char *funcName;    /* function base name of the block's entries */
    int32_t inputs;
    int32_t outputs;
    int32_t paramBytes;      /* bytes of the block's parameter record */
    const char *description; /* tool tip and type name */
} USER_MENU_ITEM;

/* The type of a plug-in block's connector. */
typedef struct ARG_DESC {
    int32_t type; /* T_ code */
    int32_t dim1;
    int32_t dim2;
} ARG_DESC;

/* The host's record of an import through a diagram filter
   (WM_TNX_FILTER_BEGIN). */
typedef struct FilterStatus {
    int32_t version;            /* translation version x 100 (filter) */
    int32_t converted;          /* blocks converted (filter) */
    int32_t partiallyConverted; /* blocks converted in part (filter) */
    int32_t replaced;           /* blocks replaced by placeholders (filter) */
    char logFile[260];          /* conversion log (host; the filter may change it) */
    char modelName[260];        /* model that was converted (filter) */
} FilterStatus;

/* The environment variable that names a MATLAB workspace script for the
   Simulink filter: set by the host for one import, its assignments are read
   into the model's workspace before the model's callbacks. */
#define TNX_MDL_WORKSPACE_SCRIPT "TARNIS_MDL_WORKSPACE_SCRIPT"

/* Library entry points. */
typedef int32_t (*tnxInitFn)(void);
typedef AddonEventFunc tnxEventFn;
/* Block companions: X is the step entry, XPA ... XIC its companions. */
typedef void (*tnxStepFn)(void *params, void *inputs, void *outputs);
typedef int32_t (*tnxPAFn)(int16_t *slot);                  /* -> parameter record bytes */
typedef void (*tnxPIFn)(void *params);                      /* record initialised */
typedef int32_t (*tnxPCFn)(void *params, intptr_t window);  /* own dialog; 0: none shown */
typedef int32_t (*tnxSSFn)(void *params, int32_t *runCount); /* run start */
typedef int32_t (*tnxSEFn)(void *params, int32_t *runCount); /* run end */
typedef intptr_t (*tnxBlockEventFn)(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
typedef int (*tnxWFFn)(TnWindow window, int code, intptr_t wParam, intptr_t lParam);
typedef tnxStepFn tnxICFn;
/* aboutEvent: the Event entry of a library's About row. */
typedef tnxBlockEventFn aboutEventFn;
/* Diagram filters. */
typedef const char *(*filterInitFn)(TnWindow mainWindow); /* "description|pattern|..." */
typedef int (*filterEventFn)(TnWindow window, int event, void *data, const char *path);
typedef int (*readFileFn)(const char *path); /* 0 fails the load */

/* Registers a block menu table while the host loads the calling library
   (from its tnxInit); the table must stay valid while the library is
   loaded. setUserBlockMenu(t) is setUserBlockMenuExt(t, 1). 0 when no
   library is being loaded. */
TNAPI int setUserBlockMenu(USER_MENU_ITEM *table);
TNAPI int setUserBlockMenuExt(USER_MENU_ITEM *table, int blockMenu);
/* ---- End of plug-in libraries ---- */

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define TN_STATIC_ASSERT static_assert
#else
#define TN_STATIC_ASSERT _Static_assert
#endif

TN_STATIC_ASSERT(sizeof(SIGNAL) == 32, "SIGNAL is 32 bytes");
TN_STATIC_ASSERT(offsetof(CompensatorDesign, zeros) == 8 && offsetof(CompensatorDesign, poleCount) == 16 &&
                     offsetof(CompensatorDesign, poles) == 24 && offsetof(CompensatorDesign, gain) == 32 &&
                     sizeof(CompensatorDesign) == 40,
                 "CompensatorDesign layout");
TN_STATIC_ASSERT(offsetof(SIGNAL, v) == 8, "SIGNAL value at byte 8");
TN_STATIC_ASSERT(offsetof(SIGNAL, x) == 16, "SIGNAL bookkeeping at byte 16");
TN_STATIC_ASSERT(offsetof(SIGNAL, owner) == 24, "SIGNAL owner at byte 24");
TN_STATIC_ASSERT(offsetof(SIGNAL, v.si.wordLength) == 9, "scaled word length at byte 9");
TN_STATIC_ASSERT(offsetof(SIGNAL, v.si.value) == 12, "scaled value at byte 12");
TN_STATIC_ASSERT(offsetof(SignalText, text) == 8, "signal text pointer is the third word");
TN_STATIC_ASSERT(sizeof(List) == 16 && offsetof(List, items) == 8, "List layout");
TN_STATIC_ASSERT(sizeof(DList) == 16 && offsetof(DList, values) == 8, "DList layout");
TN_STATIC_ASSERT(sizeof(RECT) == 16, "RECT layout");
TN_STATIC_ASSERT(sizeof(NodeGenParam) == 16, "NodeGenParam layout");
TN_STATIC_ASSERT(offsetof(NodeGenInfo, paramCount) == 12 && offsetof(NodeGenInfo, params) == 16 &&
                     offsetof(NodeGenInfo, step) == 24 && offsetof(NodeGenInfo, kind) == 32 &&
                     offsetof(NodeGenInfo, userLibIndex) == 40 && sizeof(NodeGenInfo) == 48,
                 "NodeGenInfo layout");
TN_STATIC_ASSERT(offsetof(MATRIX, rows) == 4 && offsetof(MATRIX, cols) == 8 &&
                     offsetof(MATRIX, dim3) == 12 && offsetof(MATRIX, elements) == 16 &&
                     sizeof(MATRIX) == 16,
                 "MATRIX layout");

TN_STATIC_ASSERT(offsetof(SIM_INFO, startTime) == 8 && offsetof(SIM_INFO, currentTime) == 32 &&
                     offsetof(SIM_INFO, optionBits) == 40 && offsetof(SIM_INFO, autoRestart) == 42 &&
                     offsetof(SIM_INFO, integrationMethod) == 44 && sizeof(SIM_INFO) == 56,
                 "SIM_INFO layout");

TN_STATIC_ASSERT(offsetof(REQUEST_REC, p) == 8 && offsetof(REQUEST_REC, value) == 16 &&
                     sizeof(REQUEST_REC) == 24,
                 "REQUEST_REC layout");
TN_STATIC_ASSERT(offsetof(ConnectorLabelRequest, label) == 8 &&
                     offsetof(ConnectorLabelRequest, input) == 16 &&
                     sizeof(ConnectorLabelRequest) == 24,
                 "ConnectorLabelRequest layout");

TN_STATIC_ASSERT(offsetof(USER_MENU_ITEM, funcName) == 8 && offsetof(USER_MENU_ITEM, inputs) == 16 &&
                     offsetof(USER_MENU_ITEM, outputs) == 20 &&
                     offsetof(USER_MENU_ITEM, paramBytes) == 24 &&
                     offsetof(USER_MENU_ITEM, description) == 32 && sizeof(USER_MENU_ITEM) == 40,
                 "USER_MENU_ITEM layout");
TN_STATIC_ASSERT(sizeof(ARG_DESC) == 12 && offsetof(ARG_DESC, dim2) == 8, "ARG_DESC layout");
TN_STATIC_ASSERT(offsetof(FilterStatus, logFile) == 16 && offsetof(FilterStatus, modelName) == 276 &&
                     sizeof(FilterStatus) == 536,
                 "FilterStatus layout");

TN_STATIC_ASSERT(sizeof(DlgFieldDesc) == 24 && offsetof(DlgFieldDesc, controlId) == 4 &&
                     offsetof(DlgFieldDesc, offset) == 8 && offsetof(DlgFieldDesc, extra) == 16,
                 "DlgFieldDesc layout");
TN_STATIC_ASSERT(sizeof(DlgListNotify) == 24 && offsetof(DlgListNotify, key) == 16, "DlgListNotify layout");
TN_STATIC_ASSERT(sizeof(DlgControlDesc) == 40 && offsetof(DlgControlDesc, text) == 8 &&
                     offsetof(DlgControlDesc, x) == 16 && offsetof(DlgControlDesc, style) == 32,
                 "DlgControlDesc layout");

#endif /* TNUSER_H */
