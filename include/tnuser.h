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
/* ---- End of simulation state ---- */

/* ---- Requests, events and block flags ---- */
/* ---- End of requests, events and block flags ---- */

/* ---- Plug-in libraries: menus, entry points, filters ---- */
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

#endif /* TNUSER_H */
