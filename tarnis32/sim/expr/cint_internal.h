// Records and state shared by the parts of the C interpreter: lexer, symbol
// table, memory model, expressions, statements and the library.
//
// Memory model: the interpreter has a 32-bit address space of its own.
// Addresses are offsets into its areas, never host addresses:
//   [kStaticBase, kStaticBase + capacity)  globals, malloc, string literals
//   [kStackBottom, kStackTop)              arguments and frames (grows down)
//   [kHandleBase, ...)                     read-only host objects by handle
// Type 11 values (matrices) are ids into a matrix table, not addresses.
// Growing an area never moves an address.
#pragma once

#include "tarnis32/engine/batch_run.h"
#include "tarnis32/sim/expr/cint.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// ---- Codes --------------------------------------------------------------------

// Type codes; 1 to 11, 13 and 14 match the data-type codes of signals.
enum : int32_t {
    CT_NONE = 0,
    CT_DOUBLE = 1,
    CT_FLOAT = 2,
    CT_INT = 3,
    CT_LONG = 4,
    CT_ULONG = 5,
    CT_CHAR = 6,
    CT_UCHAR = 7,
    CT_SHORT = 8,
    CT_USHORT = 9,
    CT_STRING = 10,
    CT_MATRIX = 11,
    CT_POINTER = 13,
    CT_ENUM = 14,
    CT_UINT = 16,
    CT_ARRAY = 17,
    CT_VOID = 18,
    CT_STRUCT = 19,
    CT_UNION = 20,
    CT_FUNCTION = 22,
    CT_LABEL = 23,
    CT_STRUCT_TAG = 25,
    CT_UNION_TAG = 26,
};

// Storage classes.
enum : int32_t {
    SC_AUTO = 0,   // frame-relative
    SC_GLOBAL = 1, // pool storage
    SC_EXTERN = 2,
    SC_STATIC = 3,  // default and static
    SC_TYPEDEF = 4, // typedef name or prototype parameter
    SC_MEMBER = 5,
    SC_TAG = 6,
    SC_ENUM_CONST = 7,
    SC_LABEL = 8,
    SC_BOUND = 9, // bound to a diagram variable
};

// Token codes beyond the single characters.
enum : int32_t {
    TK_EOF = -1,
    TK_SYMBOL = 1,
    TK_CONSTANT = 2,
    TK_BUILTIN = 3,
    TK_RETURN = 4,
    TK_IF = 5,
    TK_ELSE = 6,
    TK_FOR = 7,
    TK_SWITCH = 8,
    TK_LINE_END = 10,
    TK_CR = 13,
    TK_WHILE = 128,
    TK_CASE = 129,
    TK_GOTO = 130,
    TK_STATIC = 131,
    TK_EXTERN = 132,
    TK_VOID = 133,
    TK_CHAR = 134,
    TK_SHORT = 135,
    TK_INT = 136,
    TK_LONG = 137,
    TK_DOUBLE = 138,
    TK_FLOAT = 139,
    TK_SIGNED = 140,
    TK_UNSIGNED = 141,
    TK_SHL = 142,
    TK_SHR = 143,
    TK_EQ = 144,
    TK_NE = 145,
    TK_GE = 146,
    TK_LE = 147,
    TK_INC = 148,
    TK_DEC = 149,
    TK_ADDRESS = 150,
    TK_DEREF = 151,
    TK_AND = 152,
    TK_OR = 153,
    TK_ARROW = 154,
    TK_SIZEOF = 155,
    TK_BREAK = 156,
    TK_CONTINUE = 157,
    TK_TYPEDEF = 161,
    TK_STRUCT = 162,
    TK_UNION = 163,
    TK_ENUM = 164,
    TK_DEFAULT = 165,
    TK_FUNCTION_END = 166,
    // Recorded only, never lexed:
    TK_ARG_REF = 170,   // "$n": read again whenever it is delivered
    TK_DECL_INIT = 171, // initializer of a local: symbol, value count
    TK_DECL_END = 172,
};

// Symbol flags.
enum : uint8_t {
    SF_STORAGE = 0x01,     // storage assigned
    SF_OWNS_MATRIX = 0x02, // the symbol owns its MATRIX
    SF_DEFINED = 0x04,     // labels: position recorded; tags: members read
};

// Address space.
constexpr uint32_t kStaticBase = 0x00010000;
constexpr uint32_t kStaticInitialSize = 32000;
constexpr uint32_t kStaticMaxSize = 64u << 20;
constexpr uint32_t kStackTop = 0x20000000;
constexpr uint32_t kStackSize = 1u << 20;
constexpr uint32_t kStackBottom = kStackTop - kStackSize;
constexpr uint32_t kHandleBase = 0x80000000;
constexpr int kHandleShift = 25; // 32 MB per handle
constexpr int kHandleCount = 64;
constexpr uint32_t kMatrixIdBase = 0x40000000;

constexpr int kScopeLevels = 32;
constexpr int kMaxActivations = 31;
constexpr int kErrorTextSize = 4096;
constexpr int kOutputTextSize = 1024;

// ---- Records ------------------------------------------------------------------

struct CintSymbol;
struct CintFunction;

// A type: code, target or element type (pointers, arrays), element count
// (arrays) or defining tag (struct, union, enum). Records are interned, so
// equal types are one record.
struct CintType {
    int32_t code;
    const CintType *target;
    union {
        int32_t count;
        CintSymbol *tag;
    };
};

// A value: type code, target type, defining tag (array values: the element
// count), and the 8-byte cell (double for types 1 and 2, else a 32-bit
// integer, address or id in its first word). Symbol tokens carry their
// symbol in tag.
struct CintValue {
    int32_t type;
    const CintType *target;
    union {
        CintSymbol *tag;
        int32_t count;
    };
    union {
        double d;
        int32_t i;
    } cell;
};

struct CintSymbol {
    int32_t storageClass;
    CintType type;
    int32_t address; // pool offset, frame offset, member offset, enum value,
                     // label position, function frame size, tag size, or the
                     // handle address of a bound diagram variable
    std::string name;
    CintSymbol *next;          // next of the same scope, in creation order
    uint8_t flags;             // SF_*
    int32_t resultType;        // functions: declared result type code
    CintFunction *function;    // functions with a body
    int32_t functionId;        // functions: the word a function value holds
    struct CintScope *members; // tags: the member list
};

// Jump positions (indices into the token list) of control statements.
struct CintJumps {
    int32_t pos[4];
};

// A recorded token. Keyword tokens of control statements keep their jump
// positions in place of the value.
struct CintToken {
    int32_t code;
    union {
        CintValue value;
        CintJumps jumps;
    };
    uint16_t line;
};
using CintTokenList = std::vector<CintToken>;

// One scope list: head and tail, creation order.
struct CintScope {
    CintSymbol *head = nullptr;
    CintSymbol *tail = nullptr;
};

// The scopes of a function: level 1 parameters, 2 the body, deeper blocks
// below; closed levels keep their symbols (recorded tokens point at them).
struct CintScopeTable {
    CintScope levels[kScopeLevels];
    CintScope closed;
};

struct CintFunction {
    CintTokenList body; // '{' ... '}' and the end-of-function marker
    CintScopeTable *scopes = nullptr;
};

// One operand of an expression: its value and, when it is an assignable
// place, its address and the type stored there.
struct CintOperand {
    CintValue v;
    bool place;
    uint32_t addr;
    CintType placeType;
    bool constant; // a literal: its value is known while checking
    bool refused;  // an element outside its object: reported, never stored
};

// ---- Token stream -------------------------------------------------------------

// Where tokens come from: the lexer over a file slot (optionally recording
// into a list), or the replay of a recorded list.
struct CintStream {
    FileSlot *slot = nullptr;              // lexing source
    const CintTokenList *replay = nullptr; // replay source
    int32_t pos = 0;                       // replay position
    bool replayEndsExpression = false;     // past the end: line end, not an error
    CintTokenList *record = nullptr;       // recording target
    bool recording = false;
    // One pushed-back token: as delivered, and as lexed (for recording).
    bool pending = false;
    int32_t pendCode = 0;
    CintValue pendValue{};
    uint16_t pendLine = 0;
    int32_t pendIndex = -1; // its record, -1 when not recorded
    CintToken pendRaw{};
    int32_t lastIndex = -1; // record of the token delivered last
    int32_t lastCode = 0;   // its code as recorded
    CintToken lastRaw{};    // lexing: the token as lexed
    bool prematureReported = false;
    // Lexer state.
    bool operandEnded = false;
    int chars[4] = {}; // characters given back to the lexer
    int charCount = 0;
    // Set when the tokens of an expression cannot be replayed for a later
    // evaluation of the same text.
    bool uncacheable = false;
    bool lexError = false;
};

// ---- Interpreter state ----------------------------------------------------------

struct CintHandle {
    const uint8_t *data;
    uint32_t size;
};

struct CintMatrixEntry {
    MATRIX *m = nullptr;
    uint8_t generation = 0;
    bool temporary = false; // made by a literal; freed at the next entry unless kept
};

struct CintState {
    // Errors.
    std::string errorText;
    bool errorFlag = false;
    int line = 1;
    int suppressErrors = 0;

    // Switches.
    bool evaluating = false;
    bool expressionMode = false;
    bool executing = false; // running recorded statements
    bool allowUndeclared = false;
    bool processAllowed = false;

    // Symbols.
    CintScope globals;
    std::unordered_map<std::string, CintSymbol *> globalIndex;
    CintScope tags;
    CintScope expressionLabels;
    std::vector<CintSymbol *> retired;           // replaced members, kept until reset
    std::vector<CintScopeTable *> retiredTables; // scopes of bodiless declarations
    CintScopeTable *table = nullptr;             // scopes of the function being parsed
    bool inFunction = false;
    int level = 0;
    int storageClass = SC_STATIC;
    int32_t frameOffset = 0;
    int32_t lowestOffset = 0;
    int32_t paramOffset = 0;
    bool declaring = false;
    CintSymbol *fillingTag = nullptr;
    bool memberLookup = false;
    CintSymbol *memberTag = nullptr;
    bool labelLookup = false;
    bool tagLookup = false;
    std::string lastName; // identifier of a lookup that found nothing
    int tempCounter = 0;
    int generation = 0; // changes whenever symbols or types may differ
    bool predefined = false;
    std::vector<CintSymbol *> functions; // by function id - 1

    // Memory.
    bool poolReady = false;
    std::vector<uint8_t> staticArea;
    uint32_t staticTop = 0;
    std::vector<uint32_t> objectStart; // static-area objects, ascending
    std::vector<uint32_t> objectEnd;
    std::vector<uint8_t> stack;
    // The local arrays of the running calls, as [start, end) stack
    // addresses, innermost call last: an element stays inside its array.
    std::vector<std::pair<uint32_t, uint32_t>> stackArrays;
    uint32_t sp = kStackTop;
    uint32_t frameBase = kStackTop;
    CintHandle handles[kHandleCount] = {};
    int nextHandle = 0;
    bool handlesUsed = false;
    std::vector<CintMatrixEntry> matrices;
    std::vector<uint32_t> freeMatrixIds;
    MATRIX *scalarMatrix = nullptr;
    int entryDepth = 0;

    // Token stream and programs.
    CintStream *stream = nullptr;
    CintTokenList programTokens;
    CintScopeTable *programScopes = nullptr;
    int32_t programFrameSize = 0;
    FileSlot *input = nullptr;

    // Execution.
    bool returnFlag = false;
    bool breakFlag = false;
    CintValue returnValue{};
    int activations = 0;
    bool skipping = false; // looking for skipTarget without executing
    int32_t skipTarget = -1;
    long long steps = 0;
    long long stepLimit = 0;
    int nesting = 0; // recursion of the parser and executor

    std::string output;
    std::string programResult;
    CintMatrixLiteralReader matrixReader = nullptr;
};

extern CintState cint;

// Thrown when an evaluation or run cannot go on (nesting, step limit); the
// message is already in the error text.
struct CintFatal {};
// Thrown by an executed goto; caught by the running function.
struct CintGoto {
    CintSymbol *label;
};

// Counts one level of parser or executor recursion for its lifetime.
class CintNestingGuard {
  public:
    CintNestingGuard();
    ~CintNestingGuard() { --cint.nesting; }
    CintNestingGuard(const CintNestingGuard &) = delete;
    CintNestingGuard &operator=(const CintNestingGuard &) = delete;
};

// Brackets every entry point (expression, program, main): keeps what an
// enclosing evaluation was doing and puts it back, also when an exception
// ends the evaluation.
class CintEntry {
  public:
    CintEntry();
    ~CintEntry();
    CintEntry(const CintEntry &) = delete;
    CintEntry &operator=(const CintEntry &) = delete;

  private:
    CintStream *stream;
    bool evaluating, expressionMode, executing, skipping, returnFlag, breakFlag;
    bool declaring, memberLookup, tagLookup, labelLookup, inFunction;
    int32_t skipTarget;
    int suppressErrors, activations, level, storageClass, nesting;
    uint32_t sp, frameBase;
    CintValue returnValue;
    CintScopeTable *table;
    CintSymbol *fillingTag;
    FileSlot *input;
    int32_t frameOffset, lowestOffset, paramOffset;
};

// ---- Types (cint_symbols.cpp) ----------------------------------------------------

const CintType *cintBasicType(int32_t code);
// The interned record of that code, target and count or tag.
const CintType *cintInternType(int32_t code, const CintType *target, int32_t count,
                               CintSymbol *tag);
const CintType *cintPointerTo(const CintType *target);
const CintType *cintArrayOf(const CintType *element, int32_t count);
// Size in bytes; "Undefined variable\n" for codes without a size.
int32_t cintTypeSize(const CintType &type);
int32_t cintTypeSizeQuiet(const CintType &type);
const char *cintTypeName(int32_t code);
inline bool cintIsReal(int32_t code) {
    return code == CT_DOUBLE || code == CT_FLOAT;
}
inline bool cintIsIntegerScalar(int32_t code) {
    return (code >= CT_INT && code <= CT_USHORT) || code == CT_UINT;
}
CintType cintTypeOfValue(const CintValue &v);
void cintSetValueType(CintValue &v, const CintType &type);

// ---- Symbols (cint_symbols.cpp) -------------------------------------------------

CintSymbol *cintLookup(const char *name);
CintSymbol *cintLookupGlobal(const std::string &name);
CintSymbol *cintNewSymbol(const char *name);
CintSymbol *cintNewGlobal(const std::string &name);
void cintAddToScope(CintScope &scope, CintSymbol *symbol);
CintScope *cintCurrentScope();
// Lookup as the lexer does it for an identifier just read.
CintSymbol *cintResolveIdentifier(const std::string &name, bool labelFollows);
CintSymbol *cintFindTag(const std::string &name);
CintSymbol *cintFindMember(CintSymbol *tag, const std::string &name);
void cintAssignStorage(CintSymbol *symbol);
// Binds a symbol without a type of its own to the diagram variable of its
// name, as seen from the expression block; 1 when bound. A symbol whose
// variable is gone loses its binding.
int cintBindVariable(CintSymbol *symbol, SIGNAL **signal = nullptr);
void cintAddMember(CintSymbol *tag, CintSymbol *member);
void cintAssignGlobalStorage(CintSymbol *symbol);
void cintOpenLevel();
void cintCloseLevel();
void cintFreeScopeTable(CintScopeTable *table);
void cintFreeFunction(CintFunction *function);
int32_t cintFunctionIdOf(CintSymbol *function);
CintSymbol *cintFunctionById(int32_t id);
void cintClearErrorText();

// ---- Memory (cint_memory.cpp) ---------------------------------------------------

void cintPoolInit();
void cintPoolClear();
// Offset of n fresh zeroed bytes of the static area; -1 when out of space.
int32_t cintPoolAlloc(uint32_t n);
inline uint32_t cintStaticAddress(int32_t offset) {
    return kStaticBase + uint32_t(offset);
}
// Host bytes behind [addr, addr + size) when they lie inside one object
// (and it is writable for write); null after "Memory address out of range".
uint8_t *cintResolve(uint32_t addr, uint32_t size, bool write);
uint8_t *cintResolveQuiet(uint32_t addr, uint32_t size, bool write);
// The zero-terminated text at addr, at most limit characters; false when
// addr is not readable.
bool cintReadString(uint32_t addr, std::string &out, size_t limit = 1u << 20);
// Bytes from addr to the end of its writable object; 0 when not writable.
uint32_t cintWritableExtent(uint32_t addr);
// True when [addr, addr + size) lies in the object base lies in.
// Makes [start, start + size) of the stack one local array for the checks.
void cintRegisterStackArray(uint32_t start, uint32_t size);
bool cintSameObject(uint32_t base, uint32_t addr, uint32_t size);
// Host bytes of [addr, addr + size) when base is a static or stack address
// and the range lies in its object; null otherwise (the caller then checks
// and reports as usual).
uint8_t *cintElementBytes(uint32_t base, uint32_t addr, uint32_t size);
// The addresses [lo, hi) an element of the array at base may take, as
// cintElementBytes checks them, and the bytes at lo; false when none may.
bool cintElementRange(uint32_t base, uint32_t &lo, uint32_t &hi, uint8_t *&host);
uint32_t cintReadableExtent(uint32_t addr);
void cintLoad(CintValue *v, uint32_t addr, const CintType &type);
void cintStore(const CintValue &v, uint32_t addr, const CintType &type);
void cintReportAddress(uint32_t addr);
// A read-only window on host bytes for this evaluation; 0 for null data.
uint32_t cintHostHandle(const void *data, uint32_t size);
void cintClearHandles();
// Matrix table.
int32_t cintMatrixId(MATRIX *m, bool temporary);
MATRIX *cintMatrixById(int32_t id);
void cintKeepMatrix(int32_t id);
void cintReleaseMatrix(int32_t id, bool freeIt);
void cintFreeTemporaryMatrices();
void cintFreeAllMatrices();
// Called at the start of every entry point; the outermost one starts a
// fresh evaluation (handles and temporary matrices of the last one go).
void cintEnter();
void cintLeave();
int32_t cintTruncate(double d);

// ---- Lexer and stream (cint_lexer.cpp) --------------------------------------------

int cintLex(CintValue *v);
int cintNextToken(CintValue *v);
void cintPushBack(int code, const CintValue &v);
int cintPeekToken();
// Index of the next token to be delivered in the recorded or replayed list.
int32_t cintStreamPos();
void cintSeek(int32_t pos);
void cintSetRecording(bool on);
const char *cintTokenName(int code);
const CintToken *cintTokenAt(int32_t index);
CintToken *cintRecordedToken(int32_t index);
// The next character of the lexing source, and giving characters back.
int cintGetChar();
void cintUngetChar(int c);
// Gives the lexer's look-ahead back to the slot before another reader takes
// over the characters.
void cintFlushLookahead();
void cintCountStep();
// A batch run's SIGINT or SIGTERM ends a loop that might never end: each
// loop pass asks (one load while none came).
[[noreturn]] void cintStopBySignal();
inline void cintCheckStopSignal() {
    if (pendingStopSignal()) cintStopBySignal();
}
// The value "$n" stands for now: input n of the expression block, typed by
// its signal.
CintValue cintArgRefValue(int n);

// ---- Expressions (cint_expression.cpp) ----------------------------------------------

// Reads one expression whose binary operators bind tighter than minPrec.
void cintExpression(int minPrec, CintOperand &out);
// Runs the statement expression at the replay position from its read-once
// form and leaves the stream at the token that ends it; false when it must
// be replayed with cintExpression.
bool cintStatementExpression(CintOperand &out);
// Drops those read-once forms (a function body they point into is freed).
void cintForgetStatementCode();

// A statement in read-once form, kept by the statement layer.
struct CintTreeNode {
    int32_t kind;
    int32_t start, end;      // its first token, the token after it
    const void *expr[3];     // expression forms, by kind
    const void *typed[3];    // their typed forms, where they have them
    int32_t exprPos[3];      // where each of them starts
    int32_t child[2];        // nodes of a body, then and else
    const CintTreeNode *body[2]; // the same nodes, once made
    int32_t firstChild, childCount; // a block's statements in the children list
    int32_t pureDepth;       // > 0: runs typed forms only, nested this deep
    const void *guards;      // then the symbols all of them name
};
struct CintListForms;
// The read-once forms of the list being replayed, or null when it must be
// replayed token by token (checking, skipping, a step limit, or forms that
// wait to be dropped).
CintListForms *cintFormsOfStream();
// The expression form starting at pos and the position of the token that
// ends it; null when that expression is replayed.
const void *cintExpressionFormAt(CintListForms *forms, int32_t pos, int32_t *end);
void cintRunExpressionForm(const void *form, CintOperand &out);
// Its typed form (cint_forms.h), or null when it has none.
const void *cintTypedFormOf(const void *form);
int32_t &cintTreeSlot(CintListForms *forms, int32_t pos); // -1 not tried, -2 replayed
std::deque<CintTreeNode> &cintTreeNodes(CintListForms *forms);
std::vector<int32_t> &cintTreeChildren(CintListForms *forms);
// Brackets a run of forms: dropping them waits until it ends.
void cintFormsEnter();
void cintFormsLeave();
bool cintTruth(const CintValue &v);
inline CintValue cintIntValue(int32_t i) {
    CintValue v{};
    v.type = CT_INT;
    v.cell.i = i;
    return v;
}
inline CintValue cintDoubleValue(double d) {
    CintValue v{};
    v.type = CT_DOUBLE;
    v.cell.d = d;
    return v;
}
// Converts an argument to the declared parameter type where they differ
// (after the warning); true when it matches or was converted.
void cintCheckArgument(const CintSymbol *param, CintValue &arg, bool &varargs);
CintValue cintConvert(const CintValue &v, const CintType &to);

// ---- Statements (stmt.cpp) ------------------------------------------------------

void cintStatement(int code, CintValue *v);
int cintDeclaration(int code, CintValue *v, CintSymbol *fillingTag);
void cintCallFunction(CintSymbol *function, CintValue *result);
bool cintBeginsDeclaration(int code, const CintValue &v);

// ---- Library (cint_library.cpp) ----------------------------------------------------

struct CintLibraryEntry {
    int32_t resultType;
    const char *name;
    CintValue (*call)(const CintValue *args, int count);
    const CintSymbol *params; // chain of class-4 symbols; type 0 accepts the rest
};
int cintLibraryCount();
const CintLibraryEntry &cintLibraryEntry(int index);
int cintFindLibrary(const char *name);
