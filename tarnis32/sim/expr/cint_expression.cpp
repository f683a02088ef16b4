// The expression evaluator: a single-pass precedence-climbing parser that
// computes while it parses, or only checks when the evaluate switch is off;
// and the entry points through which the program evaluates its texts.
#include "tarnis32/sim/expr/cint_forms.h"

#include "tarnis32/model/node.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

using namespace cintforms;

// ---- Values -----------------------------------------------------------------------

bool cintTruth(const CintValue &v) {
    // The type decides which member of the cell is valid. A NaN counts as true, because it
    // compares unequal to 0.0; pointers and matrices are judged by the 32-bit address or id in the
    // cell.
    return cintIsReal(v.type) ? v.cell.d != 0.0 : v.cell.i != 0;
}

static double realOf(const CintValue &v) {
    return cintIsReal(v.type) ? v.cell.d : double(v.cell.i);
}

static int32_t intOf(const CintValue &v) {
    return cintIsReal(v.type) ? cintTruncate(v.cell.d) : v.cell.i;
}

// Converts only across the divide between real and integral. A real target gives CT_DOUBLE with
// target and tag cleared; an integral value going to another integral type comes back unchanged,
// its old type included, so narrowing is not done here.
CintValue cintConvert(const CintValue &v, const CintType &to) {
    CintValue r = v;
    if (cintIsReal(to.code)) {
        if (!cintIsReal(v.type)) r.cell.d = double(v.cell.i);
        r.type = CT_DOUBLE;
        r.target = nullptr;
        r.tag = nullptr;
    } else if (cintIsReal(v.type)) {
        // r is a copy, so its cell can be cleared while v is still read below. Clearing the eight
        // bytes first leaves nothing of the double beside the four bytes of the int.
        r.cell.d = 0;
        r.cell.i = cintTruncate(v.cell.d);
        cintSetValueType(r, to);
    }
    return r;
}

// Wraps a computed value. The cleared operand is not a place, so a later assignment, '&' or '++'
// on it is refused.
static inline CintOperand valueOperand(const CintValue &v) {
    CintOperand o{};
    o.v = v;
    return o;
}

// valueOperand(cintIntValue(0)) written in place: building the small value
// first and copying it stalls on every operand read.
static inline void setIntZero(CintOperand &o) {
    o = CintOperand{};
    o.v.type = CT_INT;
}

// An automatic symbol holds an offset from the running function's frame, so this result is good
// only while frameBase stays the same. A bound symbol's address is used as it stands, and the
// remaining classes go through cintStaticAddress.
static uint32_t symbolAddress(const CintSymbol *s) {
    if (s->storageClass == SC_AUTO) return cint.frameBase + uint32_t(s->address);
    if (s->storageClass == SC_BOUND) return uint32_t(s->address);
    return cintStaticAddress(s->address);
}

// ---- Tokens ------------------------------------------------------------------------

static int nextToken(CintValue &v) {
    return cintNextToken(&v);
}

// Serves two readers: the operator loop stops at these tokens without a message, and primary uses
// them to tell a missing operand from a token that is out of place. The token itself is pushed
// back for whoever is waiting for it.
static bool endsExpression(int code) {
    switch (code) {
    case TK_LINE_END:
    case TK_CR:
    case TK_EOF:
    case TK_FUNCTION_END:
    case TK_DECL_END:
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case ']':
    case '}':
        return true;
    default:
        return false;
    }
}

// A higher number binds tighter and 0 means no binary operator. In 2 + 3 * 4 the right side of '+'
// is read at level 12, so '*' with 13 is drawn into it and the result is 14. In 8 - 3 - 2 the
// second '-' does not exceed 12, so 8 - 3 is formed first and the result is 3. The evaluator and
// both compilers read this one table, which keeps their grouping the same.
static int binaryPrecedence(int code) {
    switch (code) {
    case '*':
    case '/':
    case '%':
        return 13;
    case '+':
    case '-':
        return 12;
    case TK_SHL:
    case TK_SHR:
        return 11;
    case '<':
    case '>':
    case TK_LE:
    case TK_GE:
        return 10;
    case TK_EQ:
    case TK_NE:
        return 9;
    case '&':
        return 8;
    case '^':
        return 7;
    case '|':
        return 6;
    case TK_AND:
        return 5;
    case TK_OR:
        return 4;
    case '?':
        return 3;
    case '=':
        return 2;
    default:
        return 0;
    }
}

// A token other than the wanted one is reported and pushed back, so parsing goes on as though the
// wanted one had been there.
static void expectToken(int wanted, const char *format, const char *what) {
    CintValue v;
    int code = nextToken(v);
    if (code == wanted) return;
    cintError(format, what);
    cintPushBack(code, v);
}

// ---- Arguments ---------------------------------------------------------------------

void cintCheckArgument(const CintSymbol *param, CintValue &arg, bool &varargs) {
    const CintType &p = param->type;
    // A parameter of type CT_NONE marks the open end of a parameter list. Once varargs is set,
    // readArguments stops checking, so the arguments from here on pass as they are.
    if (p.code == CT_NONE) {
        varargs = true;
        return;
    }
    // Arguments and parameters differ only as real or integral values.
    if (cintIsReal(p.code)) {
        arg = cintConvert(arg, p);
        return;
    }
    // An integral or pointer argument passes unchanged whatever non-real type the parameter has; a
    // real one draws the warning and is then cut to an integer.
    if (!cintIsReal(arg.type)) return;
    cintWarning("Arg type mismatch(%s vs %s)\n", cintTypeName(p.code), cintTypeName(arg.type));
    // A decimal literal for an int parameter is passed as the int it denotes.
    arg = cintConvert(arg, p);
}

// The arguments of one call; most calls need no heap.
class Arguments {
  public:
    // The first six values stay inline. The seventh copies those six into the vector and is
    // appended there, and from then on data() hands out the vector. The values are thus contiguous
    // in both cases, as entry.call needs them, but a pointer from data() is good only until the
    // next push_back.
    void push_back(const CintValue &v) {
        if (count < kInline)
            inline_[count] = v;
        else {
            if (more.empty()) more.assign(inline_, inline_ + kInline);
            more.push_back(v);
        }
        ++count;
    }
    const CintValue *data() const { return count <= kInline ? inline_ : more.data(); }
    size_t size() const { return size_t(count); }
    const CintValue &operator[](size_t i) const { return data()[i]; }

  private:
    static constexpr int kInline = 6;
    CintValue inline_[kInline];
    std::vector<CintValue> more;
    int count = 0;
};

// Reads "a, b, ...)" after the '(' of a call, checking each argument
// against params (every argument unchecked when check is false).
static void readArguments(const CintSymbol *params, bool check, Arguments &args) {
    // Reads up to and including the ')'. Each argument beyond the parameter list draws a warning
    // and is still added to args, while a call with too few arguments ends without a message here.
    CintValue v;
    int code = nextToken(v);
    if (code == ')') return;
    cintPushBack(code, v);
    const CintSymbol *p = params;
    bool varargs = !check;
    for (;;) {
        CintOperand a;
        // The comma has precedence 0 and ends an expression, so it stops the argument here and
        // works as a separator.
        cintExpression(0, a);
        CintValue value = a.v;
        if (!varargs) {
            if (!p) {
                cintWarning("Too many args for call\n");
            } else {
                cintCheckArgument(p, value, varargs);
                p = p->next;
            }
        }
        args.push_back(value);
        code = nextToken(v);
        if (code == ',') continue;
        if (code == ')') return;
        cintError("Missing ')' in function call");
        cintPushBack(code, v);
        return;
    }
}

static void callLibrary(int index, CintOperand &o) {
    // The arguments are read and checked in a checking pass too, so the token position and the
    // messages come out the same. Just the step count and the call itself depend on the evaluate
    // switch; without the call, a zero of the declared result type stands for the result.
    const CintLibraryEntry &entry = cintLibraryEntry(index);
    Arguments args;
    readArguments(entry.params, true, args);
    o = valueOperand(entry.resultType == CT_DOUBLE ? cintDoubleValue(0) : cintIntValue(0));
    if (cint.evaluating) {
        cintCountStep();
        o.v = entry.call(args.data(), int(args.size()));
    }
}

// Lays the arguments out as the callee's parameters and runs it.
static void callUser(CintSymbol *function, const Arguments &args, CintValue &result) {
    // The parameters are the symbols at scope level 1 of the function. The block they need is the
    // furthest end among them rather than a sum of sizes: an int at offset 0 and a double at
    // offset 8 give max(4, 16) = 16 bytes.
    const CintSymbol *params = function->function && function->function->scopes
                                   ? function->function->scopes->levels[1].head
                                   : nullptr;
    int64_t bytes = 0;
    for (const CintSymbol *p = params; p; p = p->next)
        bytes = std::max<int64_t>(bytes, int64_t(p->address) + cintTypeSizeQuiet(p->type));
    uint32_t saved = cint.sp;
    // Compared in signed 64 bits, because sp is unsigned and a large block would wrap it past the
    // bottom of the stack instead of falling below it.
    if (int64_t(cint.sp) - bytes < int64_t(kStackBottom)) {
        cintError("C Interpreter stack overflow\n");
        result = cintIntValue(0);
        return;
    }
    cint.sp -= uint32_t(bytes);
    // The block is cleared so that parameters without an argument read as zero. The loop below
    // stops at the shorter of the two lists, so surplus arguments are not stored.
    std::memset(cint.stack.data() + (cint.sp - kStackBottom), 0, size_t(bytes));
    size_t i = 0;
    for (const CintSymbol *p = params; p && i < args.size(); p = p->next, ++i)
        cintStore(args[i], cint.sp + uint32_t(p->address), p->type);
    cintCallFunction(function, &result);
    // An exception thrown inside the call skips this line; for texts evaluated through the entry
    // points below, the CintEntry destructor then puts sp back.
    cint.sp = saved;
}

static void callOperand(CintOperand &o) {
    CintSymbol *function = nullptr;
    // The symbol in the tag is preferred, and the id in the cell is looked up when there is none.
    // After the error for a non-function the argument list is still read, so parsing goes on
    // behind its ')' with an int 0 as the result.
    if (o.v.type == CT_FUNCTION)
        function = o.v.tag ? o.v.tag : cintFunctionById(o.v.cell.i);
    else
        cintError("Function type required for '()'\n");
    // A function known only from a declaration takes any arguments.
    bool check = function && function->function;
    const CintSymbol *params =
        check && function->function->scopes ? function->function->scopes->levels[1].head : nullptr;
    Arguments args;
    readArguments(params, check, args);
    int resultType = function ? function->resultType : CT_INT;
    CintValue result = cintIsReal(resultType) ? cintDoubleValue(0) : cintIntValue(0);
    // The arguments have been read completely by now, so calls nested in them have finished before
    // callUser moves the stack pointer for this one.
    if (cint.evaluating && function) callUser(function, args, result);
    o = valueOperand(result);
}

// ---- Operands ---------------------------------------------------------------------

static void boundOperand(CintSymbol *s, SIGNAL *signal, CintOperand &o) {
    // The place fields are set for every type, ahead of the switch, so an assignment can store
    // into the variable even in the cases where its value is not loaded from that address.
    o.place = true;
    o.addr = uint32_t(s->address);
    o.placeType = s->type;
    switch (s->type.code) {
    case CT_STRING:
        o.v = cintIntValue(0);
        o.v.type = CT_STRING;
        o.v.target = cintBasicType(CT_CHAR);
        if (signal && signal->v.s && signal->v.s->text) {
            const SignalText *t = signal->v.s;
            // The handle covers size bytes when size exceeds length, else the text and its
            // terminating zero: size 64 with length 5 gives 64, and size 5 with length 5 gives 6.
            // Without a text the value stays a string with handle 0.
            uint32_t size = uint32_t(t->size > t->length ? t->size : t->length + 1);
            o.v.cell.i = int32_t(cintHostHandle(t->text, size));
        }
        return;
    case CT_POINTER:
        // A host pointer has no meaning in the interpreter's memory.
        o.v = cintIntValue(0);
        o.v.type = CT_POINTER;
        return;
    default:
        cintLoad(&o.v, o.addr, s->type);
        return;
    }
}

static void symbolOperand(CintSymbol *s, CintOperand &o) {
    setIntZero(o);
    // A null symbol gives a plain int 0 without a message, which is what setIntZero has just left
    // in o.
    if (!s) return;
    switch (s->storageClass) {
    case SC_ENUM_CONST:
        o.v.type = CT_ENUM;
        o.v.tag = s->type.tag;
        o.v.cell.i = s->address;
        return;
    // A member name met outside '.' and '->' gives its offset as an int.
    case SC_MEMBER:
        o.v.cell.i = s->address;
        return;
    case SC_LABEL:
    case SC_TYPEDEF:
    case SC_TAG:
        cintError("Undefined symbol %s", s->name.c_str());
        return;
    default:
        break;
    }
    SIGNAL *signal = nullptr;
    // Binding is tried before the test for undefined names, so a diagram variable is found ahead
    // of the automatic declaration below. A symbol that is bound already goes through it again,
    // because boundOperand needs the signal.
    if (s->type.code == CT_NONE || s->storageClass == SC_BOUND) cintBindVariable(s, &signal);
    if (s->type.code == CT_NONE) {
        if (!cint.allowUndeclared) {
            cintError("Undefined symbol %s", s->name.c_str());
            return;
        }
        // The declaration lasts: the symbol now has a type and storage, so later mentions of the
        // name skip this branch and load the stored value.
        s->type.code = CT_DOUBLE;
        s->storageClass = SC_GLOBAL;
        cintAssignGlobalStorage(s);
    }
    if (s->storageClass == SC_BOUND) {
        boundOperand(s, signal, o);
        return;
    }
    if (s->type.code == CT_FUNCTION) {
        o.v.type = CT_FUNCTION;
        o.v.tag = s;
        o.v.cell.i = cintFunctionIdOf(s);
        return;
    }
    o.place = true;
    o.addr = symbolAddress(s);
    o.placeType = s->type;
    cintLoad(&o.v, o.addr, s->type);
    // A matrix of one element reads as a double, so it can take part in arithmetic; cols 0 is
    // accepted as a single column. Place and address stay those of the variable, so an assignment
    // still goes to the matrix symbol.
    if (s->type.code == CT_MATRIX && cint.evaluating) {
        MATRIX *m = cintMatrixById(o.v.cell.i);
        if (m && m->rows == 1 && (m->cols == 1 || m->cols == 0))
            o.v = cintDoubleValue(m->elements[0]);
    }
}

// Skips the characters of a bracketed literal nobody can read.
static void skipMatrixText() {
    // Starts at depth 1 because the opening '[' has been read already; from "1, [2], 3]" the skip
    // ends at the last bracket. In expression mode a line end stops it and is put back, since the
    // evaluator needs it as the end of the text.
    int depth = 1;
    for (int c; depth > 0 && (c = cintGetChar()) != -1;) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        if (c == '\n' && cint.expressionMode) {
            cintUngetChar(c);
            break;
        }
    }
}

static void matrixLiteral(CintOperand &o) {
    setIntZero(o);
    CintStream &s = *cint.stream;
    // The literal is read from characters, which a replayed token list does not have. In a replay
    // the literal appears instead as the constant that the end of this function writes into the
    // recording.
    if (!s.slot || s.replay) {
        cintError("Unexpected %s", "[");
        return;
    }
    // evaluateText keeps no token list of a stream with this flag, so a single expression holding
    // a literal is read from its characters each time.
    s.uncacheable = true;
    int32_t recorded = s.recording ? s.lastIndex : -1;
    if (!cint.matrixReader) {
        cintError("Matrix constants are not available\n");
        skipMatrixText();
        s.operandEnded = true;
        return;
    }
    // The reader wants the slot to stand at the '[' that the tokenizer has already taken, so the
    // lookahead is flushed first and the bracket is put back in front of what follows.
    cintFlushLookahead();
    fungetC('[', s.slot);
    MATRIX *m = cint.matrixReader(s.slot);
    s.operandEnded = true;
    // A literal recorded into a program stays as long as the program; one
    // of a single expression (never kept as tokens) goes with the next
    // evaluation unless it was stored.
    int32_t id = cintMatrixId(m, recorded < 0 || cint.expressionMode);
    o.v.type = CT_MATRIX;
    o.v.cell.i = id;
    // Turns the recorded '[' into a constant that holds the matrix id. A replay of the program
    // then gets the finished matrix and does not come through this function.
    if (CintToken *t = cintRecordedToken(recorded)) {
        t->code = TK_CONSTANT;
        t->value = o.v;
    }
}

static void primary(int code, const CintValue &token, CintOperand &o) {
    setIntZero(o);
    switch (code) {
    case TK_CONSTANT:
        o.v = token;
        // The flag survives until an operator builds a new value. checkAssignment uses it to let a
        // literal zero go into a pointer.
        o.constant = true;
        return;
    case TK_SYMBOL:
        symbolOperand(token.tag, o);
        return;
    case TK_BUILTIN: {
        CintValue v;
        int next = nextToken(v);
        if (next == '(') {
            callLibrary(token.cell.i, o);
            return;
        }
        // A library name without a '(' gives a value of type CT_NONE; the token read in search of
        // the bracket is returned for the caller.
        cintPushBack(next, v);
        o.v.type = CT_NONE;
        return;
    }
    case '(':
        // The operand comes back with its place intact, so a bracketed variable such as (x) can
        // still be assigned to or stepped.
        cintExpression(0, o);
        expectToken(')', "Missing '%s'", ")");
        return;
    case '[':
        matrixLiteral(o);
        return;
    default:
        // A token that ends expressions is pushed back, because an enclosing construct, such as
        // the check for ')', still waits for it. Another unexpected token is dropped after its
        // message, so that parsing moves forward.
        if (endsExpression(code)) {
            cintError("Missing operand\n");
            cintPushBack(code, token);
            return;
        }
        cintError("Unexpected %s", cintTokenName(code));
        return;
    }
}

// ---- Prefix and postfix ---------------------------------------------------------

static void dereference(CintOperand &o) {
    int t = o.v.type;
    if (t != CT_POINTER && t != CT_STRING) {
        cintError("Attempt to dereference non-pointer expression");
        o.place = false;
        return;
    }
    uint32_t addr = uint32_t(o.v.cell.i);
    // A pointer with unknown target is taken as a pointer to double and a string as one to char.
    // subscriptBy uses the same defaults and increment the matching steps of 8 and 1 bytes, so the
    // three have to change together.
    const CintType *target =
        o.v.target ? o.v.target : cintBasicType(t == CT_STRING ? CT_CHAR : CT_DOUBLE);
    // For a function pointer the cell holds a function id and no memory address, so nothing is
    // loaded and the result is no place.
    if (target->code == CT_FUNCTION) {
        o = valueOperand(cintIntValue(int32_t(addr)));
        o.v.type = CT_FUNCTION;
        o.v.tag = cintFunctionById(int32_t(addr));
        return;
    }
    o.place = true;
    o.addr = addr;
    o.placeType = *target;
    cintLoad(&o.v, addr, *target);
}

static void addressOf(CintOperand &o) {
    // A function name has no place; its address is its id, wrapped as a pointer to CT_FUNCTION.
    // dereference turns that id back into the function.
    if (o.v.type == CT_FUNCTION && !o.place) {
        int32_t id = o.v.tag ? cintFunctionIdOf(o.v.tag) : o.v.cell.i;
        o = valueOperand(cintIntValue(id));
        o.v.type = CT_POINTER;
        o.v.target = cintBasicType(CT_FUNCTION);
        return;
    }
    if (!o.place) {
        cintError("Bad operand to '%s'\n", "&");
        return;
    }
    // The new pointer's target must outlive this operand, whose placeType is only a copy, so an
    // interned type is used. Count and tag are passed on just for the types that have them.
    const CintType &t = o.placeType;
    const CintType *target = cintInternType(
        t.code, t.target, t.code == CT_ARRAY ? t.count : 0,
        t.code == CT_STRUCT || t.code == CT_UNION || t.code == CT_ENUM ? t.tag : nullptr);
    o.v = cintIntValue(int32_t(o.addr));
    o.v.type = CT_POINTER;
    o.v.target = target;
    o.place = false;
}

static void increment(CintOperand &o, int code, bool prefix) {
    const char *name = code == TK_INC ? "++" : "--";
    // The type of the place decides what may be stepped, since the value can already be promoted:
    // a char place holds an int value.
    int t = o.placeType.code;
    bool scalar = cintIsReal(t) || cintIsIntegerScalar(t) || t == CT_POINTER || t == CT_STRING ||
                  t == CT_ENUM;
    if (!o.place || o.v.type == CT_NONE || !scalar) {
        cintError("Bad operand to '%s'\n", name);
        o.place = false;
        return;
    }
    CintValue old = o.v, stepped = o.v;
    int direction = code == TK_INC ? 1 : -1;
    if (cintIsReal(old.type)) {
        stepped.cell.d = old.cell.d + direction;
    } else {
        // Pointers move by the size of what they point to: '++' on a pointer to double at address
        // 1000 gives 1008. The addition below is done unsigned, so stepping past the int range
        // wraps around.
        int32_t step = 1;
        if (t == CT_POINTER || t == CT_STRING)
            step = o.placeType.target ? cintTypeSizeQuiet(*o.placeType.target)
                                      : (t == CT_STRING ? 1 : 8);
        stepped.cell.i = int32_t(uint32_t(old.cell.i) + uint32_t(direction * step));
    }
    // The stepped value is read back after the store, so that the prefix form gives what the place
    // really holds, which may be narrower than an int. A refused place, one outside its object, is
    // not written.
    if (cint.evaluating && !o.refused) {
        cintStore(stepped, o.addr, o.placeType);
        cintLoad(&stepped, o.addr, o.placeType);
    }
    o.v = prefix ? stepped : old;
    o.place = false;
}

static void sizeOf(CintOperand &o) {
    // A place is measured by its declared type and not by its value, which may be promoted: a char
    // variable gives 1 although it reads as an int.
    CintType type = o.place ? o.placeType : cintTypeOfValue(o.v);
    o = valueOperand(cintIntValue(cintTypeSize(type)));
}

// The element at addr of the object base points into: loaded, or refused
// when it lies outside that object.
static void elementAt(CintOperand &o, uint32_t base, uint32_t addr, const CintType &type) {
    o.place = true;
    o.addr = addr;
    o.placeType = type;
    o.refused = false;
    // Elements of the common types read straight from the bytes once the
    // object check has found them.
    int c = type.code;
    // Taken only while evaluating, and only when the object check yields bytes. A null from
    // cintElementBytes falls through to the general path, which makes its own check and reports
    // the address if it is bad.
    if (cint.evaluating && (c == CT_CHAR || c == CT_UCHAR || c == CT_INT || c == CT_DOUBLE)) {
        uint32_t size = c == CT_DOUBLE ? 8 : c == CT_INT ? 4 : 1;
        if (const uint8_t *p = cintElementBytes(base, addr, size)) {
            cintSetValueType(o.v, type);
            o.v.cell.d = 0;
            if (c == CT_DOUBLE) {
                std::memcpy(&o.v.cell.d, p, 8);
            } else if (c == CT_INT) {
                std::memcpy(&o.v.cell.i, p, 4);
            } else {
                // Both char types are promoted to int here, the signed one with its sign: the byte
                // 0xFF reads as -1 for CT_CHAR and as 255 for CT_UCHAR.
                o.v.type = CT_INT;
                o.v.cell.i = c == CT_CHAR ? int32_t(int8_t(*p)) : int32_t(*p);
            }
            return;
        }
    }
    if (cint.evaluating && !cintSameObject(base, addr, uint32_t(cintTypeSizeQuiet(type)))) {
        cintReportAddress(addr);
        // A refused operand keeps its place and type and reads as zero, so the rest of the
        // expression goes on. assign and increment test the flag and leave out the store.
        o.refused = true;
        cintSetValueType(o.v, type);
        if (type.code >= CT_CHAR && type.code <= CT_USHORT) o.v.type = CT_INT;
        o.v.cell.d = 0;
        return;
    }
    cintLoad(&o.v, addr, type);
}

void cintforms::elementOperand(CintOperand &o, uint32_t base, uint32_t addr, const CintType &type) {
    elementAt(o, base, addr, type);
}

static void subscriptBy(CintOperand &o, const CintOperand &index);

static void subscript(CintOperand &o) {
    CintOperand index;
    cintExpression(0, index);
    expectToken(']', "Missing ']'%s", "");
    subscriptBy(o, index);
}

static void subscriptBy(CintOperand &o, const CintOperand &index) {
    // Kept apart from reading the index, so that the compiled statement form can call it with base
    // and index both lying on its stack.
    int t = o.v.type;
    if (t != CT_POINTER && t != CT_ARRAY && t != CT_STRING) {
        cintError("Missing array or pointer type for subscript.\n");
        o.place = false;
        return;
    }
    // A real index is truncated. An index of a type that is neither real nor integral is reported,
    // and element 0 is used.
    int32_t i = 0;
    if (cintIsReal(index.v.type))
        i = cintTruncate(index.v.cell.d);
    else if (cintIsIntegerScalar(index.v.type))
        i = index.v.cell.i;
    else
        cintError("%s typed subscript expression, expecting int\n", cintTypeName(index.v.type));
    const CintType *element =
        o.v.target ? o.v.target : cintBasicType(t == CT_STRING ? CT_CHAR : CT_DOUBLE);
    uint32_t base = uint32_t(o.v.cell.i);
    uint32_t size = uint32_t(cintTypeSizeQuiet(*element));
    // The product is formed in signed 64 bits and then cut to 32, so a negative index moves
    // backwards: base 1000, index -1 and size 8 give 992. Whether that address belongs to the
    // object is decided in elementAt.
    uint32_t addr = base + uint32_t(int64_t(i) * size);
    elementAt(o, base, addr, *element);
}

static void member(CintOperand &o, bool arrow) {
    CintSymbol *tag = nullptr;
    // A struct value carries its address in the cell just as a pointer does, so '.' and '->' share
    // the same sum of base and member offset at the end.
    uint32_t base = uint32_t(o.v.cell.i);
    if (!arrow) {
        if (o.v.type == CT_STRUCT || o.v.type == CT_UNION)
            tag = o.v.tag;
        else
            cintError("Struct or union type required for '.' operator\n");
    } else if (o.v.type == CT_POINTER) {
        const CintType *t = o.v.target;
        if (t && (t->code == CT_STRUCT || t->code == CT_UNION)) tag = t->tag;
    } else if (!cint.evaluating) {
        cintError("Struct or union pointer type required for '->' operator\n");
    }
    // The lookup mode is on for exactly one token, so that the name after '.' or '->' is searched
    // among the members of tag. It must be off again before the next token, which is an ordinary
    // name once more.
    cint.memberLookup = true;
    cint.memberTag = tag;
    CintValue v;
    int code = nextToken(v);
    cint.memberLookup = false;
    cint.memberTag = nullptr;
    CintSymbol *m = code == TK_SYMBOL ? v.tag : nullptr;
    if (!m || m->storageClass != SC_MEMBER) {
        std::string name = code == TK_SYMBOL ? (m ? m->name : cint.lastName) : cintTokenName(code);
        cintError("Unknown struct member '%s'\n", name.c_str());
        // A token that is no name is returned after the message, so a ')' or ';' behind a stray
        // '.' still closes what it belongs to.
        if (code != TK_SYMBOL) cintPushBack(code, v);
        setIntZero(o);
        return;
    }
    elementAt(o, base, base + uint32_t(m->address), m->type);
}

static void postfix(CintOperand &o) {
    // Suffixes apply from left to right, each to the result of the one before: p->a[2] finds the
    // member first and then its element. After '++' or '--' the operand is no place any more, so a
    // second one on it is refused.
    for (;;) {
        CintValue v;
        int code = nextToken(v);
        switch (code) {
        case '(':
            callOperand(o);
            break;
        case '[':
            subscript(o);
            break;
        case '.':
            member(o, false);
            break;
        case TK_ARROW:
            member(o, true);
            break;
        case TK_INC:
        case TK_DEC:
            increment(o, code, false);
            break;
        default:
            cintPushBack(code, v);
            return;
        }
    }
}

static void unary(CintOperand &o) {
    // Brackets, prefix operators and operands come through here, so the guard counts the depth of
    // recursion and can stop a deeply nested text.
    CintNestingGuard guard;
    CintValue v;
    int code = nextToken(v);
    switch (code) {
    case '!':
        unary(o);
        if (cintIsReal(o.v.type)) {
            cintError("Non integral operand to '!'\n");
        } else {
            o = valueOperand(cintIntValue(o.v.cell.i == 0));
        }
        // The result of '!' is a computed value. Clearing the place matters after the error as
        // well, where o is still the original operand.
        o.place = false;
        return;
    case '~':
        unary(o);
        if (cintIsReal(o.v.type))
            cintError("Non integer operand to '~'\n");
        else
            o = valueOperand(cintIntValue(~o.v.cell.i));
        o.place = false;
        return;
    case '-': {
        unary(o);
        // valueOperand clears the constant flag, so it is carried across by hand; that way -0
        // still counts as a literal zero for a pointer.
        bool constant = o.constant;
        if (cintIsReal(o.v.type))
            o = valueOperand(cintDoubleValue(-o.v.cell.d));
        else
            o = valueOperand(cintIntValue(int32_t(0u - uint32_t(o.v.cell.i))));
        o.constant = constant;
        return;
    }
    case '+':
        unary(o);
        o.place = false;
        return;
    case '*':
    case TK_DEREF:
        unary(o);
        dereference(o);
        return;
    case '&':
    case TK_ADDRESS:
        unary(o);
        addressOf(o);
        return;
    case TK_INC:
    case TK_DEC:
        unary(o);
        increment(o, code, true);
        return;
    case TK_SIZEOF:
        unary(o);
        sizeOf(o);
        return;
    default:
        // The prefix cases call unary again before they act, so suffixes bind tighter than
        // prefixes: -a[1] negates the element, and *p++ steps p and then reads through its old
        // value.
        primary(code, v, o);
        postfix(o);
        return;
    }
}

// ---- Binary operators -------------------------------------------------------------

static CintValue arithmetic(int op, const CintValue &l, const CintValue &r) {
    // One real operand makes the comparisons and the four basic operations real. Logic and bit
    // operators choose for themselves, the latter by truncating a real operand to an int.
    bool real = cintIsReal(l.type) || cintIsReal(r.type);
    switch (op) {
    // Both operands have been computed before '&&' and '||' arrive here, so the right side's calls
    // and stores take place whatever the left side gives.
    case TK_AND:
        return cintIntValue(cintTruth(l) && cintTruth(r));
    case TK_OR:
        return cintIntValue(cintTruth(l) || cintTruth(r));
    case '<':
        return cintIntValue(real ? realOf(l) < realOf(r) : l.cell.i < r.cell.i);
    case '>':
        return cintIntValue(real ? realOf(l) > realOf(r) : l.cell.i > r.cell.i);
    case TK_LE:
        return cintIntValue(real ? realOf(l) <= realOf(r) : l.cell.i <= r.cell.i);
    case TK_GE:
        return cintIntValue(real ? realOf(l) >= realOf(r) : l.cell.i >= r.cell.i);
    case TK_EQ:
        return cintIntValue(real ? realOf(l) == realOf(r) : l.cell.i == r.cell.i);
    case TK_NE:
        return cintIntValue(real ? realOf(l) != realOf(r) : l.cell.i != r.cell.i);
    case '&':
        return cintIntValue(intOf(l) & intOf(r));
    case '|':
        return cintIntValue(intOf(l) | intOf(r));
    case '^':
        return cintIntValue(intOf(l) ^ intOf(r));
    case TK_SHL:
        // The count is masked to 0 through 31, since C++ leaves larger shifts undefined: 1 << 33
        // shifts by 1 and gives 2. The left shift is done unsigned so that a negative left operand
        // has a defined result.
        return cintIntValue(int32_t(uint32_t(intOf(l)) << (intOf(r) & 31)));
    case TK_SHR:
        return cintIntValue(intOf(l) >> (intOf(r) & 31));
    default:
        break;
    }
    if (real) {
        double a = realOf(l), b = realOf(r);
        switch (op) {
        case '*':
            return cintDoubleValue(a * b);
        case '/':
            // A zero divisor needs no test here: by the IEEE rules the quotient becomes an
            // infinity, or NaN for 0.0 / 0.0.
            return cintDoubleValue(a / b);
        case '+':
            return cintDoubleValue(a + b);
        case '-':
            return cintDoubleValue(a - b);
        case '%':
            // The remainder of reals is an int. Adding 0.5 before truncating rounds a positive
            // remainder to the nearest whole: 7.3 % 4 leaves 3.3, which becomes 3.8 and then 3.
            return cintIntValue(cintTruncate(std::fmod(a, b) + 0.5));
        default:
            return cintDoubleValue(a);
        }
    }
    // Both operands are integral from here on. Product, sum and difference are formed unsigned,
    // because signed overflow is undefined in C++; 2147483647 + 1 wraps to -2147483648.
    int32_t a = l.cell.i, b = r.cell.i;
    switch (op) {
    case '*':
        return cintIntValue(int32_t(uint32_t(a) * uint32_t(b)));
    case '+':
        return cintIntValue(int32_t(uint32_t(a) + uint32_t(b)));
    case '-':
        return cintIntValue(int32_t(uint32_t(a) - uint32_t(b)));
    case '/':
        // An integer division by zero gives the left operand, so 7 / 0 is 7, and '%' below does
        // the same.
        if (b == 0) return cintIntValue(a);
        // -1 is handled apart because -2147483648 / -1 does not fit an int and would trap on
        // common processors. The unsigned negation wraps to -2147483648 instead.
        if (b == -1) return cintIntValue(int32_t(0u - uint32_t(a)));
        return cintIntValue(a / b);
    case '%':
        if (b == 0) return cintIntValue(a);
        if (b == -1) return cintIntValue(0);
        return cintIntValue(a % b);
    default:
        return cintIntValue(a);
    }
}

// True when every target level of a matches b's (an unknown level matches).
static bool targetsMatch(const CintType *a, const CintType *b) {
    // The walk stops as soon as either chain runs out, which is why a pointer with unknown target
    // matches every other. Pointers to pointers to int and to double agree at the first level and
    // differ at the second. Structs and unions are compared by tag symbol, not by layout.
    for (; a && b; a = a->target, b = b->target) {
        if (a->code != b->code) return false;
        if ((a->code == CT_STRUCT || a->code == CT_UNION) && a->tag != b->tag) return false;
    }
    return true;
}

static void checkAssignment(const CintOperand &l, const CintOperand &r) {
    // Runs in the checking pass alone, where assign calls it in place of the store. Real and
    // integral left sides reach the default and accept what they are given, since the store
    // converts.
    const CintType &t = l.placeType;
    switch (t.code) {
    case CT_ARRAY:
        cintError("Illegal left hand side of assignment.");
        return;
    case CT_STRUCT:
    case CT_UNION:
    case CT_ENUM:
        if (r.v.type != t.code || r.v.tag != t.tag) cintError("Type mismatch for assignment.");
        return;
    case CT_POINTER: {
        int a = r.v.type;
        // A literal zero may be written as 0 or 0.0. The constant flag keeps a computed real zero
        // from passing as one.
        bool zero = r.constant && (cintIsReal(a) ? r.v.cell.d == 0.0 : r.v.cell.i == 0);
        bool pointer = a == CT_POINTER || a == CT_ARRAY || a == CT_STRING;
        const CintType *rt = a == CT_STRING && !r.v.target ? cintBasicType(CT_CHAR) : r.v.target;
        // Three things may go into a pointer: an address whose target types agree, a value of type
        // int, and a literal zero.
        if ((pointer && targetsMatch(t.target, rt)) || a == CT_INT || zero) return;
        cintError("Pointer type mismatch in assignment.");
        return;
    }
    default:
        return;
    }
}

static void assign(CintOperand &l, const CintOperand &r) {
    if (!l.place) {
        cintError("Illegal left hand side of assignment.");
        // After the message the right side stands as the result, without its place, so the
        // enclosing expression can go on with a value.
        l = r;
        l.place = false;
        return;
    }
    // The two passes share this code: the checking one compares types and stores nothing, the
    // evaluating one stores without comparing again.
    if (!cint.evaluating)
        checkAssignment(l, r);
    else if (!l.refused)
        cintStore(r.v, l.addr, l.placeType);
    // The result takes the kind of the left side and not of the right: assigning 2.75 to an int
    // place gives 2 as the value of the expression.
    CintValue result =
        cintIsReal(l.placeType.code) ? cintDoubleValue(realOf(r.v)) : cintIntValue(intOf(r.v));
    l = valueOperand(result);
}

// Reads one operand and then folds in operators that bind tighter than minPrec, computing as it
// goes; out holds the result so far. The first token that does not belong is pushed back, so the
// caller reads it next.
void cintExpression(int minPrec, CintOperand &out) {
    CintNestingGuard guard;
    unary(out);
    for (;;) {
        CintValue v;
        int code = nextToken(v);
        int prec = binaryPrecedence(code);
        if (prec == 0) {
            if (!endsExpression(code)) cintError("Unexpected %s", cintTokenName(code));
            cintPushBack(code, v);
            return;
        }
        if (prec <= minPrec) {
            cintPushBack(code, v);
            return;
        }
        // Each binary operator counts as a step, but only while evaluating, so a checking pass
        // uses up none of a step limit.
        if (cint.evaluating) cintCountStep();
        if (code == '=') {
            // Assignment does not chain: a further '=' ends the expression.
            CintOperand right;
            cintExpression(2, right);
            assign(out, right);
            return;
        }
        if (code == '?') {
            // Both alternatives are always evaluated.
            CintOperand yes, no;
            cintExpression(3, yes);
            expectToken(':', "Missing '%s'", ":");
            cintExpression(3, no);
            // The result is real when either alternative is, whichever is chosen, so its type does
            // not depend on the condition: 1 ? 2 : 0.5 gives 2.0.
            bool real = cintIsReal(yes.v.type) || cintIsReal(no.v.type);
            const CintValue &chosen = cintTruth(out.v) ? yes.v : no.v;
            out =
                valueOperand(real ? cintDoubleValue(realOf(chosen)) : cintIntValue(chosen.cell.i));
            continue;
        }
        CintOperand right;
        cintExpression(prec, right);
        out = valueOperand(arithmetic(code, out.v, right.v));
    }
}

// ---- Entry ----------------------------------------------------------------------------

CintEntry::CintEntry()
    : stream(cint.stream), evaluating(cint.evaluating), expressionMode(cint.expressionMode),
      executing(cint.executing), skipping(cint.skipping), returnFlag(cint.returnFlag),
      breakFlag(cint.breakFlag), declaring(cint.declaring), memberLookup(cint.memberLookup),
      tagLookup(cint.tagLookup), labelLookup(cint.labelLookup), inFunction(cint.inFunction),
      skipTarget(cint.skipTarget), suppressErrors(cint.suppressErrors),
      activations(cint.activations), level(cint.level), storageClass(cint.storageClass),
      nesting(cint.nesting), sp(cint.sp), frameBase(cint.frameBase), returnValue(cint.returnValue),
      table(cint.table), fillingTag(cint.fillingTag), input(cint.input),
      frameOffset(cint.frameOffset), lowestOffset(cint.lowestOffset),
      paramOffset(cint.paramOffset) {
    // An evaluation can start while another is under way. The members above have copied the outer
    // one's state, so the resets below touch just the new evaluation.
    cintEnter();
    cint.skipping = false;
    cint.skipTarget = -1;
    cint.suppressErrors = 0;
    cint.declaring = cint.memberLookup = cint.tagLookup = cint.labelLookup = false;
    cint.fillingTag = nullptr;
    // Only the outermost entry starts from an empty stack and outside every function. A nested one
    // keeps sp, so its calls are laid out below the frames still in use.
    if (cint.entryDepth == 1) {
        cint.table = nullptr;
        cint.level = 0;
        cint.inFunction = false;
        cint.activations = 0;
        cint.sp = cint.frameBase = kStackTop;
    }
}

CintEntry::~CintEntry() {
    // Runs when an exception passes through as well. Each field saved by the constructor has its
    // line here, so a field added to one list must be added to the other.
    cint.stream = stream;
    cint.evaluating = evaluating;
    cint.expressionMode = expressionMode;
    cint.executing = executing;
    cint.skipping = skipping;
    cint.returnFlag = returnFlag;
    cint.breakFlag = breakFlag;
    cint.declaring = declaring;
    cint.memberLookup = memberLookup;
    cint.tagLookup = tagLookup;
    cint.labelLookup = labelLookup;
    cint.inFunction = inFunction;
    cint.skipTarget = skipTarget;
    cint.suppressErrors = suppressErrors;
    cint.activations = activations;
    cint.level = level;
    cint.storageClass = storageClass;
    cint.nesting = nesting;
    cint.sp = sp;
    cint.frameBase = frameBase;
    cint.returnValue = returnValue;
    cint.table = table;
    cint.fillingTag = fillingTag;
    cint.input = input;
    cint.frameOffset = frameOffset;
    cint.lowestOffset = lowestOffset;
    cint.paramOffset = paramOffset;
    cintLeave();
}

namespace {

// ---- Read-once form -------------------------------------------------------------------
//
// The tokens of a cached expression made into operations of a small stack
// machine, for the common texts: literals, "$n", names, the unary and
// binary operators, ?: and library calls. Each operation calls what the
// evaluator would call at that point (symbolOperand, cintArgRefValue,
// arithmetic, cintCheckArgument, the library entry), so types, messages
// and side effects stay the evaluator's; only reading the tokens again is
// saved. A text with anything else keeps being replayed.

enum class Op : uint8_t { Constant, Arg, Symbol, Negate, Plus, Not, Complement, Binary, Select,
                          CheckArg, TooManyArgs, Call };

// One operation of the compiled form. Which fields count depends on op: value for Constant, symbol
// for Symbol, param for CheckArg. The pointers are not owned and lead into the symbol tables, so
// code of an older generation must not be run.
struct Instruction {
    Op op;
    int32_t code = 0; // operator, "$n" number, library index
    int32_t count = 0; // arguments of a call
    CintValue value{};
    CintSymbol *symbol = nullptr;
    const CintSymbol *param = nullptr;
};

// The compilers give up on an expression that needs more than 32 stack entries. The run loops have
// room for 33 and rely on this, since they do not test their stack pointer.
constexpr int kCompiledStack = 32;
constexpr int kCompiledNesting = 64;

// The arguments of a library call after its '(', checked as readArguments
// checks them, for either compiler below: its operations check each
// argument against its parameter (or say there are too many) and then call.
template <class C> void compileLibraryCall(C &c, int index) {
    using Ins = typename decltype(c.code)::value_type;
    using O = decltype(Ins::op);
    const CintLibraryEntry &entry = cintLibraryEntry(index);
    const CintSymbol *p = entry.params;
    bool varargs = false;
    int count = 0;
    if (c.peek() == ')') {
        ++c.pos;
    } else {
        for (;;) {
            c.expression(0);
            if (!c.ok) return;
            ++count;
            if (!varargs) {
                if (!p) {
                    // The warning becomes an operation because it has to appear on each run, as it
                    // does with the evaluator, and not once while compiling.
                    c.push({O::TooManyArgs}, 0);
                } else {
                    if (p->type.code == CT_NONE) {
                        varargs = true;
                    } else {
                        Ins i{O::CheckArg};
                        i.param = p;
                        c.push(i, 0);
                    }
                    p = p->next;
                }
            }
            int next = c.peek();
            ++c.pos;
            if (next == ',') continue;
            if (next == ')') break;
            c.ok = false;
            return;
        }
    }
    Ins i{O::Call};
    i.code = index;
    i.count = count;
    // The call takes its arguments off the stack and leaves one result: three arguments change the
    // depth by 1 - 3 = -2, none at all by +1.
    c.push(i, 1 - count);
}

// A literal, "$n", a name, a library call or a parenthesised expression,
// for either compiler below.
template <class C> void compilePrimary(C &c, const CintToken &t) {
    using Ins = typename decltype(c.code)::value_type;
    using O = decltype(Ins::op);
    // A case that succeeds returns. A break leads to the end of the function, where the compile is
    // given up and the text is left to the evaluator; a library name without a '(' goes that way.
    Ins i{O::Constant};
    switch (t.code) {
    case TK_CONSTANT:
        i.value = t.value;
        c.push(i, 1);
        return;
    case TK_ARG_REF:
        i.op = O::Arg;
        // Only the number is compiled in. The argument's value is fetched at each run, since it
        // can differ from one run to the next.
        i.code = t.value.cell.i;
        c.push(i, 1);
        return;
    case TK_SYMBOL:
        i.op = O::Symbol;
        i.symbol = t.value.tag;
        c.push(i, 1);
        return;
    case TK_BUILTIN:
        if (c.peek() != '(') break;
        ++c.pos;
        compileLibraryCall(c, t.value.cell.i);
        return;
    case '(':
        c.expression(0);
        if (c.peek() != ')') break;
        ++c.pos;
        return;
    default:
        break;
    }
    c.ok = false;
}

class ExpressionCompiler {
  public:
    explicit ExpressionCompiler(const CintTokenList &tokens) : tokens(tokens) {}

    // The operations, or false when the text is not of the kinds above or
    // would not read to its end without a message.
    bool compile(std::vector<Instruction> &out) {
        if (tokens.empty()) return false;
        for (const CintToken &t : tokens)
            if (t.line != 1) return false;
        expression(0);
        if (ok) {
            // Only line ends may follow.
            for (; pos < tokens.size(); ++pos)
                if (tokens[pos].code != TK_LINE_END && tokens[pos].code != TK_CR) ok = false;
        }
        // out is filled on success alone. A failed compile leaves it empty, and evaluateText reads
        // an empty list as a text to be replayed.
        if (ok) out = std::move(code);
        return ok;
    }

  private:
    int peek() const { return pos < tokens.size() ? tokens[pos].code : TK_LINE_END; }
    const CintToken *next() { return pos < tokens.size() ? &tokens[pos++] : nullptr; }
    // Follows the stack depth at compile time: stackChange is what the operation adds to or takes
    // from the stack when it runs.
    void push(const Instruction &i, int stackChange) {
        code.push_back(i);
        depth += stackChange;
        if (depth > kCompiledStack) ok = false;
    }

    void expression(int minPrec) {
        unary();
        while (ok) {
            int c = peek();
            int prec = binaryPrecedence(c);
            if (prec == 0) {
                if (!endsExpression(c)) ok = false;
                return;
            }
            if (prec <= minPrec) return;
            ++pos;
            // The stack of this form holds bare values without their places, so an assignment has
            // nowhere to store and is left to the evaluator.
            if (c == '=') {
                ok = false;
                return;
            }
            if (c == '?') {
                expression(3);
                if (peek() != ':') ok = false;
                ++pos;
                expression(3);
                push({Op::Select}, -2);
                continue;
            }
            expression(prec);
            Instruction i{Op::Binary};
            i.code = c;
            push(i, -1);
        }
    }

    void unary() {
        if (!ok) return;
        if (++nesting > kCompiledNesting) {
            ok = false;
            return;
        }
        // Prefix operators without a case here, such as '*' and '&', reach compilePrimary as
        // ordinary tokens and are refused there.
        const CintToken *t = next();
        if (!t) {
            ok = false;
            return;
        }
        switch (t->code) {
        case '!':
            unary();
            push({Op::Not}, 0);
            break;
        case '~':
            unary();
            push({Op::Complement}, 0);
            break;
        case '-':
            unary();
            push({Op::Negate}, 0);
            break;
        case '+':
            unary();
            push({Op::Plus}, 0);
            break;
        default:
            compilePrimary(*this, *t);
            // Calls of values, subscripts, members and ++/-- are not read here.
            switch (peek()) {
            case '(':
            case '[':
            case '.':
            case TK_ARROW:
            case TK_INC:
            case TK_DEC:
                ok = false;
                break;
            default:
                break;
            }
            break;
        }
        --nesting;
    }


    template <class C> friend void compilePrimary(C &compiler, const CintToken &t);
    template <class C> friend void compileLibraryCall(C &compiler, int index);

    const CintTokenList &tokens;
    size_t pos = 0;
    std::vector<Instruction> code;
    int depth = 0;
    int nesting = 0;
    bool ok = true;
};

// Runs compiled operations into result, as evaluateOne would.
void runCompiled(const std::vector<Instruction> &code, CintOperand &result) {
    // The compiler has fixed the stack use in advance, so one value remains in stack[0] at the
    // end. No steps are counted in this loop, since evaluateText chooses it only when no step
    // limit is set.
    CintValue stack[kCompiledStack + 1];
    int sp = 0;
    for (const Instruction &i : code) {
        switch (i.op) {
        case Op::Constant:
            stack[sp++] = i.value;
            break;
        case Op::Arg:
            stack[sp++] = cintArgRefValue(i.code);
            break;
        case Op::Symbol: {
            CintOperand o;
            // The symbol is looked at afresh on each run, so the current value is read, and
            // binding or an undefined name is dealt with as in the evaluator.
            symbolOperand(i.symbol, o);
            stack[sp++] = o.v;
            break;
        }
        case Op::Negate: {
            CintValue &v = stack[sp - 1];
            v = cintIsReal(v.type) ? cintDoubleValue(-v.cell.d)
                                   : cintIntValue(int32_t(0u - uint32_t(v.cell.i)));
            break;
        }
        // These values carry no place, so a unary plus has nothing to take away.
        case Op::Plus:
            break;
        case Op::Not: {
            CintValue &v = stack[sp - 1];
            if (cintIsReal(v.type))
                cintError("Non integral operand to '!'\n");
            else
                v = cintIntValue(v.cell.i == 0);
            break;
        }
        case Op::Complement: {
            CintValue &v = stack[sp - 1];
            if (cintIsReal(v.type))
                cintError("Non integer operand to '~'\n");
            else
                v = cintIntValue(~v.cell.i);
            break;
        }
        case Op::Binary: {
            // Lowering sp does not disturb the right operand; it can be read through r until the
            // next push. The result replaces the left operand.
            --sp;
            CintValue &l = stack[sp - 1];
            const CintValue &r = stack[sp];
            // The four real operations as arithmetic does them, the result
            // written in place.
            if ((cintIsReal(l.type) || cintIsReal(r.type)) &&
                (i.code == '+' || i.code == '-' || i.code == '*' || i.code == '/')) {
                double a = realOf(l), b = realOf(r);
                double x = i.code == '+' ? a + b : i.code == '-' ? a - b : i.code == '*' ? a * b : a / b;
                l.type = CT_DOUBLE;
                l.target = nullptr;
                l.tag = nullptr;
                l.cell.d = x;
                break;
            }
            l = arithmetic(i.code, l, r);
            break;
        }
        case Op::Select: {
            // The condition lies below the two alternatives and its slot takes the result:
            // condition 5 with alternatives 2 and 0.5 leaves 2.0 there.
            sp -= 2;
            const CintValue &yes = stack[sp], &no = stack[sp + 1];
            bool real = cintIsReal(yes.type) || cintIsReal(no.type);
            const CintValue &chosen = cintTruth(stack[sp - 1]) ? yes : no;
            stack[sp - 1] = real ? cintDoubleValue(realOf(chosen)) : cintIntValue(chosen.cell.i);
            break;
        }
        case Op::CheckArg: {
            bool varargs = false;
            cintCheckArgument(i.param, stack[sp - 1], varargs);
            break;
        }
        case Op::TooManyArgs:
            cintWarning("Too many args for call\n");
            break;
        case Op::Call: {
            const CintLibraryEntry &entry = cintLibraryEntry(i.code);
            // The arguments lie side by side on the stack in their written order, so the function
            // gets them in place. Its result then takes the slot of the first one, or a new slot
            // when there are none.
            sp -= i.count;
            stack[sp] = entry.call(stack + sp, i.count);
            ++sp;
            break;
        }
        }
    }
    result = valueOperand(stack[0]);
}

// ---- Read-once statement expressions ----------------------------------------------------
//
// The expressions of a program's statements (expression statements,
// conditions, returns, initializers) made into operations on a stack of
// operands the first time they run. Each operation calls what the evaluator
// calls at that point, so places, stores, memory checks and messages stay
// the evaluator's. Only expressions on one line are taken, so the line a
// message names is the one the evaluator would name; anything the operations
// do not cover is replayed as before.

class StatementCompiler {
  public:
    StatementCompiler(const CintTokenList &tokens, int32_t start) : tokens(tokens), pos(size_t(start)) {}

    bool compile(StatementCode &out) {
        if (pos >= tokens.size()) return false;
        line = tokens[pos].line;
        expression(0);
        // The token that ends the expression must exist in the list, because its position is where
        // reading resumes after a run.
        if (!ok || pos >= tokens.size()) return false;
        // The range includes the ending token, which the evaluator reads too. An expression whose
        // ';' stands on the next line is therefore left to replay.
        for (size_t i = first; i <= pos; ++i)
            if (tokens[i].line != line) return false;
        out.code = std::move(code);
        out.end = int32_t(pos);
        out.line = line;
        return true;
    }

  private:
    // Running off the list looks like the end of the file, which stops the expression quietly;
    // compile then refuses it, as pos has passed the last token.
    int peek() const { return pos < tokens.size() ? tokens[pos].code : TK_EOF; }
    void push(const SInstruction &i, int stackChange) {
        code.push_back(i);
        depth += stackChange;
        if (depth > kCompiledStack) ok = false;
    }

    void expression(int minPrec) {
        if (!ok) return;
        if (++nesting > kCompiledNesting) {
            ok = false;
            return;
        }
        unary();
        while (ok) {
            int c = peek();
            int prec = binaryPrecedence(c);
            if (prec == 0) {
                if (!endsExpression(c)) ok = false;
                break;
            }
            if (prec <= minPrec) break;
            ++pos;
            if (c == '=') {
                // The right side is read at level 2 and the loop is left after it, just as
                // cintExpression does, so a further '=' is not taken in.
                expression(2);
                push({SOp::Assign}, -1);
                break;
            }
            if (c == '?') {
                expression(3);
                if (peek() != ':') ok = false;
                ++pos;
                expression(3);
                push({SOp::Select}, -2);
                continue;
            }
            expression(prec);
            SInstruction i{SOp::Binary};
            i.code = c;
            push(i, -1);
        }
        --nesting;
    }

    void unary() {
        if (!ok) return;
        if (++nesting > kCompiledNesting || pos >= tokens.size()) {
            ok = false;
            return;
        }
        int c = tokens[pos].code;
        SInstruction i{SOp::Constant};
        switch (c) {
        case '!':
        case '~':
        case '-':
        case '+':
        case '*':
        case TK_DEREF:
        case '&':
        case TK_ADDRESS:
            ++pos;
            // The operand's operations come first and the operator's after them, so prefixes apply
            // from the inside out: -!x becomes Symbol, Not, Negate.
            unary();
            i.op = c == '!' ? SOp::Not : c == '~' ? SOp::Complement : c == '-' ? SOp::Negate
                 : c == '+' ? SOp::Plus : (c == '&' || c == TK_ADDRESS) ? SOp::AddressOf
                                                                         : SOp::Dereference;
            push(i, 0);
            break;
        case TK_INC:
        case TK_DEC:
            ++pos;
            unary();
            i.op = SOp::Increment;
            i.code = c;
            // A count of 1 marks the prefix form; the postfix one below leaves it at 0. The run
            // loop decides by it whether the new or the old value stays on the stack.
            i.count = 1;
            push(i, 0);
            break;
        default:
            compilePrimary(*this, tokens[pos++]);
            postfix();
            break;
        }
        --nesting;
    }


    void postfix() {
        while (ok) {
            switch (peek()) {
            case '[':
                ++pos;
                expression(0);
                if (peek() != ']') {
                    ok = false;
                    return;
                }
                ++pos;
                // Base and index are both on the stack at this point; the element takes the place
                // of the base, so one entry goes.
                push({SOp::Subscript}, -1);
                break;
            case TK_INC:
            case TK_DEC: {
                SInstruction i{SOp::Increment};
                i.code = tokens[pos++].code;
                push(i, 0);
                break;
            }
            case '(':
            case '.':
            case TK_ARROW:
                // Calls of values and members are replayed.
                ok = false;
                return;
            default:
                return;
            }
        }
    }

    template <class C> friend void compilePrimary(C &compiler, const CintToken &t);
    template <class C> friend void compileLibraryCall(C &compiler, int index);

    const CintTokenList &tokens;
    size_t pos;
    // Keeps the starting position for the line test while pos moves on. Members are initialised in
    // the order they are declared, so this one must stay below pos.
    size_t first = pos;
    std::vector<SInstruction> code;
    uint16_t line = 0;
    int depth = 0;
    int nesting = 0;
    bool ok = true;
};

// valueOperand written field by field: copying a whole operand built just
// before stalls on every operation.
inline void setPlainInt(CintOperand &o, int32_t i) {
    o.v.type = CT_INT;
    o.v.target = nullptr;
    o.v.tag = nullptr;
    // The int shares its bytes with the double, so the clearing has to come before the int is
    // written and not after.
    o.v.cell.d = 0;
    o.v.cell.i = i;
    o.place = o.constant = o.refused = false;
    o.addr = 0;
    o.placeType.code = 0;
    o.placeType.target = nullptr;
    o.placeType.tag = nullptr;
}
inline void setPlainDouble(CintOperand &o, double d) {
    setPlainInt(o, 0);
    o.v.type = CT_DOUBLE;
    o.v.cell.d = d;
}
void runStatementCode(const std::vector<SInstruction> &code, CintOperand &result) {
    // Whole operands are stacked here, places included, which is what lets this form assign, step,
    // subscript and take addresses where runCompiled cannot.
    CintOperand stack[kCompiledStack + 1];
    int sp = 0;
    for (const SInstruction &i : code) {
        switch (i.op) {
        case SOp::Constant: {
            CintOperand &o = stack[sp++];
            setIntZero(o);
            o.v = i.value;
            o.constant = true;
            break;
        }
        case SOp::Arg: {
            CintOperand &o = stack[sp++];
            setIntZero(o);
            o.v = cintArgRefValue(i.code);
            o.constant = true;
            break;
        }
        case SOp::Symbol: {
            // Locals of the two common types straight from the frame; the
            // stack range is all cintResolve would check for them.
            const CintSymbol *sym = i.symbol;
            // Slots are used again and still hold an earlier operand. The short paths below must
            // therefore set each field that a later operation reads; symbolOperand clears the
            // operand itself.
            CintOperand &o = stack[sp++];
            int type = sym ? sym->type.code : CT_NONE;
            if (sym && sym->storageClass == SC_AUTO && (type == CT_INT || type == CT_DOUBLE)) {
                // The address is worked out from the current frame at each run, because the same
                // operations serve each activation of a function, recursive ones included.
                uint32_t addr = cint.frameBase + uint32_t(sym->address);
                uint32_t size = type == CT_DOUBLE ? 8 : 4;
                // The variable has to lie wholly in the part of the stack in use, from sp up to
                // the top. The end is summed in 64 bits so that it cannot wrap. An address that
                // fails goes on to symbolOperand.
                if (addr >= cint.sp && addr >= kStackBottom && uint64_t(addr) + size <= kStackTop) {
                    o.place = true;
                    o.constant = o.refused = false;
                    o.addr = addr;
                    o.placeType = sym->type;
                    o.v.type = type;
                    o.v.target = sym->type.target;
                    o.v.tag = nullptr;
                    o.v.cell.d = 0;
                    // An int fills four bytes of the cell and a double all eight; the line above
                    // has cleared the rest.
                    std::memcpy(&o.v.cell, cint.stack.data() + (addr - kStackBottom), size);
                    break;
                }
            }
            // An array names its address, as cintLoad gives it.
            if (sym && type == CT_ARRAY &&
                (sym->storageClass == SC_AUTO || sym->storageClass == SC_GLOBAL ||
                 sym->storageClass == SC_EXTERN || sym->storageClass == SC_STATIC)) {
                uint32_t addr = symbolAddress(sym);
                o.place = true;
                o.constant = o.refused = false;
                o.addr = addr;
                o.placeType = sym->type;
                o.v.type = CT_ARRAY;
                o.v.target = sym->type.target;
                o.v.tag = nullptr;
                o.v.count = sym->type.count;
                o.v.cell.d = 0;
                o.v.cell.i = int32_t(addr);
                break;
            }
            symbolOperand(i.symbol, o);
            break;
        }
        case SOp::Subscript:
            --sp;
            subscriptBy(stack[sp - 1], stack[sp]);
            break;
        case SOp::Increment: {
            // An int on the stack, as increment steps it.
            CintOperand &o = stack[sp - 1];
            if (o.place && !o.refused && o.placeType.code == CT_INT && o.v.type == CT_INT &&
                cint.evaluating && o.addr >= cint.sp && o.addr >= kStackBottom &&
                uint64_t(o.addr) + 4 <= kStackTop) {
                // Adding ~0u is the same as subtracting 1 in 32-bit arithmetic, so 5 becomes 4,
                // and stepping past either end of the int range wraps.
                int32_t stepped = int32_t(uint32_t(o.v.cell.i) + (i.code == TK_INC ? 1u : ~0u));
                std::memcpy(cint.stack.data() + (o.addr - kStackBottom), &stepped, 4);
                if (i.count != 0) { // the prefix form gives the value read back
                    o.v.target = o.placeType.target;
                    o.v.tag = nullptr;
                    o.v.cell.d = 0;
                    o.v.cell.i = stepped;
                }
                o.place = false;
                break;
            }
            increment(o, i.code, i.count != 0);
            break;
        }
        case SOp::Dereference:
            dereference(stack[sp - 1]);
            break;
        case SOp::AddressOf:
            addressOf(stack[sp - 1]);
            break;
        case SOp::Negate: {
            CintOperand &o = stack[sp - 1];
            bool constant = o.constant;
            o = valueOperand(cintIsReal(o.v.type) ? cintDoubleValue(-o.v.cell.d)
                                                  : cintIntValue(int32_t(0u - uint32_t(o.v.cell.i))));
            o.constant = constant;
            break;
        }
        case SOp::Plus:
            stack[sp - 1].place = false;
            break;
        case SOp::Not: {
            CintOperand &o = stack[sp - 1];
            if (cintIsReal(o.v.type))
                cintError("Non integral operand to '!'\n");
            else
                o = valueOperand(cintIntValue(o.v.cell.i == 0));
            o.place = false;
            break;
        }
        case SOp::Complement: {
            CintOperand &o = stack[sp - 1];
            if (cintIsReal(o.v.type))
                cintError("Non integer operand to '~'\n");
            else
                o = valueOperand(cintIntValue(~o.v.cell.i));
            o.place = false;
            break;
        }
        case SOp::Binary: {
            cintCountStep();
            --sp;
            // Two ints: the operators that cannot fail, as arithmetic does them.
            if (stack[sp - 1].v.type == CT_INT && stack[sp].v.type == CT_INT) {
                int32_t a = stack[sp - 1].v.cell.i, b = stack[sp].v.cell.i, r;
                bool done = true;
                switch (i.code) {
                case '+': r = int32_t(uint32_t(a) + uint32_t(b)); break;
                case '-': r = int32_t(uint32_t(a) - uint32_t(b)); break;
                case '*': r = int32_t(uint32_t(a) * uint32_t(b)); break;
                case '<': r = a < b; break;
                case '>': r = a > b; break;
                case TK_LE: r = a <= b; break;
                case TK_GE: r = a >= b; break;
                case TK_EQ: r = a == b; break;
                case TK_NE: r = a != b; break;
                case '&': r = a & b; break;
                case '|': r = a | b; break;
                case '^': r = a ^ b; break;
                // Division, remainder, shifts, '&&' and '||' leave through here to arithmetic,
                // which holds the rules for zero divisors and shift counts.
                default: r = 0; done = false; break;
                }
                if (done) {
                    setPlainInt(stack[sp - 1], r);
                    break;
                }
            }
            // arithmetic gives plain ints and doubles only.
            CintValue r = arithmetic(i.code, stack[sp - 1].v, stack[sp].v);
            if (r.type == CT_DOUBLE)
                setPlainDouble(stack[sp - 1], r.cell.d);
            else
                setPlainInt(stack[sp - 1], r.cell.i);
            break;
        }
        case SOp::Assign: {
            cintCountStep();
            --sp;
            CintOperand &l = stack[sp - 1];
            const CintOperand &r = stack[sp];
            // assign reports the missing place and leaves the right side's value in the slot. Past
            // this point l is known to have a place.
            if (!l.place) {
                assign(l, r);
                break;
            }
            // An int into an int or char place: its bytes written straight.
            int c = l.placeType.code;
            if (!l.refused && cint.evaluating && r.v.type == CT_INT &&
                (c == CT_INT || c == CT_CHAR || c == CT_UCHAR)) {
                uint32_t width = c == CT_INT ? 4 : 1;
                // With no direct bytes for the address the store is not lost: control falls
                // through to cintStore, which takes places of every kind.
                if (uint8_t *p = cintElementBytes(l.addr, l.addr, width)) {
                    int32_t value = r.v.cell.i;
                    std::memcpy(p, &value, width); // little-endian: the low bytes
                    setPlainInt(l, value);
                    break;
                }
            }
            // assign while evaluating, its result built in place.
            if (!l.refused) cintStore(r.v, l.addr, l.placeType);
            if (cintIsReal(l.placeType.code))
                setPlainDouble(l, realOf(r.v));
            else
                setPlainInt(l, intOf(r.v));
            break;
        }
        case SOp::Select: {
            cintCountStep();
            sp -= 2;
            const CintValue &yes = stack[sp].v, &no = stack[sp + 1].v;
            bool real = cintIsReal(yes.type) || cintIsReal(no.type);
            const CintValue &chosen = cintTruth(stack[sp - 1].v) ? yes : no;
            stack[sp - 1] = valueOperand(real ? cintDoubleValue(realOf(chosen)) : cintIntValue(chosen.cell.i));
            break;
        }
        case SOp::CheckArg: {
            bool varargs = false;
            cintCheckArgument(i.param, stack[sp - 1].v, varargs);
            break;
        }
        case SOp::TooManyArgs:
            cintWarning("Too many args for call\n");
            break;
        case SOp::Call: {
            const CintLibraryEntry &entry = cintLibraryEntry(i.code);
            sp -= i.count;
            // The values sit inside larger operands on the stack, so they are copied into a
            // contiguous array for the library function.
            CintValue args[kCompiledStack + 1];
            for (int a = 0; a < i.count; ++a)
                args[a] = stack[sp + a].v;
            cintCountStep();
            CintValue r = entry.call(args, i.count);
            stack[sp++] = valueOperand(r);
            break;
        }
        }
    }
    // Field by field: the operand was just written that way, and a whole
    // copy stalls on reading it back.
    const CintOperand &top = stack[0];
    result.v.type = top.v.type;
    result.v.target = top.v.target;
    result.v.tag = top.v.tag;
    result.v.cell.d = top.v.cell.d;
    result.place = top.place;
    result.addr = top.addr;
    result.placeType.code = top.placeType.code;
    result.placeType.target = top.placeType.target;
    result.placeType.tag = top.placeType.tag;
    result.constant = top.constant;
    result.refused = top.refused;
}

// The operations of one token list, by the position their expression
// starts at: -1 not tried yet, -2 replayed.
} // namespace

// The read-once forms of one token list: expressions by the position they
// start at (slot: -1 not tried yet, -2 replayed), and the statement layer's
// trees. Deques, so a form stays where it is while more are added.
struct CintListForms {
    // Holds one entry for each token of the list; a value of 0 or more is an index into code.
    std::vector<int32_t> slot;
    std::deque<StatementCode> code;
    std::vector<int32_t> treeSlot;
    std::deque<CintTreeNode> nodes;
    std::vector<int32_t> children;
    std::deque<cintforms::PureRun> pureRuns;
};

namespace {

struct StatementCache {
    std::unordered_map<const CintTokenList *, CintListForms> lists;
    // A shortcut past the hash lookup for the list used last. The pointer stays good while lists
    // grows, since an unordered_map does not move its elements; clear has to reset it.
    const CintTokenList *last = nullptr;
    CintListForms *lastForms = nullptr;
    int generation = -1;
    // Forms in use by a run are dropped only when it ends; meanwhile none
    // are handed out.
    int running = 0;
    bool stale = false;

    void clear() {
        lists.clear();
        last = nullptr;
        lastForms = nullptr;
        stale = false;
        // Taking over the current generation here keeps statementCache from clearing again at its
        // next call.
        generation = cint.generation;
    }
};

StatementCache &statementCache() {
    static StatementCache cache;
    // While a run is using forms, only the stale mark is set and the old generation number stays.
    // The test then succeeds again at each call, until the last cintFormsLeave clears the cache.
    if (cache.generation != cint.generation) {
        if (cache.running)
            cache.stale = true;
        else
            cache.clear();
    }
    return cache;
}

} // namespace

void cintForgetStatementCode() {
    // Forms are found by the address of their token list. If a list goes and a new one comes to
    // lie at the same address, the old forms would be taken for it unless they are dropped in
    // between.
    StatementCache &cache = statementCache();
    if (cache.running)
        cache.stale = true;
    else
        cache.clear();
}

void cintFormsEnter() {
    // Counts the runs in progress, which may be nested. Each call needs its cintFormsLeave, or a
    // clearing that was put off would not happen.
    ++statementCache().running;
}

void cintFormsLeave() {
    StatementCache &cache = statementCache();
    if (--cache.running == 0 && cache.stale) cache.clear();
}

CintListForms *cintFormsOfStream() {
    CintStream *s = cint.stream;
    // Forms stand in only for tokens being replayed in a real run. A checking pass, skipped code
    // and a run under a step limit are read token by token.
    if (!s || !s->replay || !cint.evaluating || cint.skipping || cint.stepLimit != 0) return nullptr;
    StatementCache &cache = statementCache();
    if (cache.stale) return nullptr;
    const CintTokenList *list = s->replay;
    if (cache.last != list) {
        cache.lastForms = &cache.lists[list];
        cache.last = list;
    }
    CintListForms &forms = *cache.lastForms;
    // A different length means the list has changed since its forms were made. Their positions no
    // longer fit the tokens, so everything starts over with untried entries.
    if (forms.slot.size() != list->size()) {
        forms = CintListForms{};
        forms.slot.assign(list->size(), -1);
        forms.treeSlot.assign(list->size(), -1);
    }
    return &forms;
}

const void *cintExpressionFormAt(CintListForms *forms, int32_t pos, int32_t *end) {
    const CintTokenList *list = cint.stream->replay;
    if (!forms || pos < 0 || size_t(pos) >= forms->slot.size()) return nullptr;
    int32_t slot = forms->slot[size_t(pos)];
    // Compiled the first time a run reaches this position. A failure is remembered as -2, so an
    // expression that cannot be compiled costs one attempt and is replayed from then on.
    if (slot == -1) {
        StatementCode sc;
        if (StatementCompiler(*list, pos).compile(sc)) {
            slot = int32_t(forms->code.size());
            forms->code.push_back(std::move(sc));
        } else {
            slot = -2;
        }
        forms->slot[size_t(pos)] = slot;
    }
    if (slot < 0) return nullptr;
    const StatementCode &sc = forms->code[size_t(slot)];
    if (end) *end = sc.end;
    return &sc;
}

void cintRunExpressionForm(const void *form, CintOperand &out) {
    const auto &sc = *static_cast<const StatementCode *>(form);
    // No tokens are read in this run, so the line number that messages use has to be set here.
    cint.line = sc.line;
    CintNestingGuard guard;
    runStatementCode(sc.code, out);
}

const void *cintTypedFormOf(const void *form) {
    const auto &sc = *static_cast<const StatementCode *>(form);
    // One attempt is made for each form. typedTried also records a failed one, after which the
    // null in typed is returned without another try.
    if (!sc.typedTried) {
        sc.typedTried = true;
        sc.typed = makeTypedForm(sc.code, sc.line);
    }
    return sc.typed.get();
}

int32_t &cintTreeSlot(CintListForms *forms, int32_t pos) {
    // The position is not checked, so it must lie within the token list. The reference is good
    // until cintFormsOfStream sets up the list's entries anew.
    return forms->treeSlot[size_t(pos)];
}

std::deque<CintTreeNode> &cintTreeNodes(CintListForms *forms) {
    return forms->nodes;
}

std::vector<int32_t> &cintTreeChildren(CintListForms *forms) {
    // Unlike the deques, this vector moves its contents when it grows, so entries should be
    // remembered by index and not by address.
    return forms->children;
}

cintforms::PureRun &cintforms::newPureRun(CintListForms *forms) {
    return forms->pureRuns.emplace_back();
}

bool cintStatementExpression(CintOperand &out) {
    CintStream *s = cint.stream;
    // A token that was pushed back is not at s->pos, so a form started there would miss it. The
    // second test keeps 4 * 64 = 256 levels in reserve: from nesting 744 on the evaluator reads
    // for itself, and its own limit applies. A false result means nothing was read.
    if (!s || s->pending || cint.nesting + 4 * kCompiledNesting >= 1000) return false;
    CintListForms *forms = cintFormsOfStream();
    int32_t end = 0;
    const void *form = forms ? cintExpressionFormAt(forms, s->pos, &end) : nullptr;
    if (!form) return false;
    // The operations never run statements (calls of user functions are
    // replayed), and forms stay put while more are added.
    cintRunExpressionForm(form, out);
    // Moves the stream to the token that ended the expression, so the caller finds its ';' or ')'
    // as it would after cintExpression.
    cintSeek(end);
    return true;
}

namespace {

// Token lists of expressions read before, by text; a text is lexed once and
// its tokens replayed (or its operations run) while symbols and types stay
// as they were.
struct CachedExpression {
    CintTokenList tokens;
    std::vector<Instruction> code; // empty: replayed
};

// Looked up by the text as given: no copy of it for every evaluation.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct ExpressionCache {
    std::unordered_map<std::string, CachedExpression, TextHash, std::equal_to<>> lists;
    int generation = -1;
    // The entry found last, by the text's address: a block evaluates its
    // own text step after step. Its characters are compared all the same,
    // since a buffer can be written over.
    const char *lastText = nullptr;
    const std::string *lastKey = nullptr;
    CachedExpression *last = nullptr;

    void clear() {
        lists.clear();
        lastText = nullptr;
        lastKey = nullptr;
        last = nullptr;
    }
    CachedExpression *find(const char *text) {
        if (last && text == lastText && std::strcmp(text, lastKey->c_str()) == 0) return last;
        auto found = lists.find(std::string_view(text));
        if (found == lists.end()) return nullptr;
        // Both pointers lead into the map's own nodes, which stay where they are as entries are
        // added. They end with clear, which resets them along with the map.
        lastText = text;
        lastKey = &found->first;
        last = &found->second;
        return last;
    }
};

ExpressionCache &expressionCache() {
    static ExpressionCache cache;
    // Recorded tokens hold pointers to symbols. A new generation therefore empties the cache
    // before a text is looked up in it.
    if (cache.generation != cint.generation) {
        cache.clear();
        cache.generation = cint.generation;
    }
    return cache;
}

constexpr size_t kCacheLimit = 4096;       // texts
constexpr size_t kCachedTokenLimit = 4096; // tokens of one text

void evaluateOne(CintOperand &result) {
    setIntZero(result);
    try {
        // A text of blanks is no expression and no error.
        CintValue v;
        // The first token is read only to see whether there is an expression at all. It is pushed
        // back, so cintExpression starts from the beginning, and a blank text leaves the int 0 in
        // result.
        int code = cintNextToken(&v);
        cintPushBack(code, v);
        if (code == TK_LINE_END || code == TK_CR) return;
        cintExpression(0, result);
    } catch (const CintFatal &) {
    }
}

// Evaluates (or checks) text; false when no stream could be opened on it.
bool evaluateText(const char *text, CintOperand &result) {
    ExpressionCache &cache = expressionCache();
    if (CachedExpression *found = cache.find(text)) {
        // Step limits and deep nesting stop an evaluation part way: those
        // keep the evaluator's own reading.
        const std::vector<Instruction> &code = found->code;
        // The operations compute and cannot merely check, so a checking pass replays the tokens.
        // The nesting bound is the one cintStatementExpression uses.
        if (!code.empty() && cint.evaluating && cint.stepLimit == 0 &&
            cint.nesting + 4 * kCompiledNesting < 1000) {
            // The operations read no tokens; a stream at its end stands in
            // for the text's, so nothing is built for each evaluation.
            static const CintTokenList none;
            static CintStream ended;
            // One static stream serves every such evaluation, so its fields are set again each
            // time.
            ended.replay = &none;
            ended.replayEndsExpression = true;
            ended.pos = 0;
            ended.pending = false;
            cint.stream = &ended;
            setIntZero(result);
            try {
                runCompiled(code, result);
            } catch (const CintFatal &) {
            }
            return true;
        }
        CintStream s;
        s.replay = &found->tokens;
        s.replayEndsExpression = true;
        // The stream is a local of this function. The CintEntry of the caller puts the former
        // stream back, so one must be alive around each call.
        cint.stream = &s;
        evaluateOne(result);
        return true;
    }
    FileSlot *slot = ffileOpen(text, -2, nullptr);
    if (!slot) {
        debMsg("C expression: can't open input stream");
        return false;
    }
    CintTokenList recorded;
    CintStream s;
    s.slot = slot;
    s.record = &recorded;
    s.recording = true;
    cint.stream = &s;
    // Evaluating can itself change symbols or types. Tokens recorded across such a change are not
    // kept, which the comparison below makes sure of.
    int generation = cint.generation;
    try {
        evaluateOne(result);
    } catch (...) {
        // evaluateOne keeps CintFatal to itself; another exception passes through here, and the
        // slot still has to be closed before it goes on.
        ffileClose(slot);
        throw;
    }
    ffileClose(slot);
    if (!s.uncacheable && !s.lexError && generation == cint.generation &&
        recorded.size() <= kCachedTokenLimit) {
        // A full cache is emptied as a whole: with 4096 texts held, the next new one starts it
        // afresh.
        if (cache.lists.size() >= kCacheLimit) cache.clear();
        CachedExpression entry;
        // Must come before the tokens are moved on the next line, as the compiler only refers to
        // them. The result of compile is not needed, since an empty code list already means
        // replay. The operations thus serve from the second evaluation of a text.
        ExpressionCompiler(recorded).compile(entry.code);
        entry.tokens = std::move(recorded);
        cache.lists.emplace(std::string(text), std::move(entry));
    }
    return true;
}

double valueToDouble(const CintValue &v) {
    switch (v.type) {
    case CT_DOUBLE:
    case CT_FLOAT:
        return v.cell.d;
    case CT_MATRIX: {
        MATRIX *m = cintMatrixById(v.cell.i);
        // A matrix counts as its first element. A cols of 0 stands for one column, and a null
        // matrix or one without rows gives 0.0.
        int count = m ? m->rows * (m->cols ? m->cols : 1) : 0;
        return count > 0 ? m->elements[0] : 0.0;
    }
    case CT_VOID:
        return 0.0;
    default:
        return double(v.cell.i);
    }
}

} // namespace

extern "C" double C_expressionTyped(const char *text, int *typeOut) {
    // Returns before cintReset, so an error text from an earlier evaluation is still there after
    // an empty text.
    if (!text || !*text) return 0.0;
    // Must exist before the first change to the interpreter's state, since it saves that state now
    // and puts it back on every way out.
    CintEntry entry;
    cintReset();
    cint.expressionMode = true;
    cint.evaluating = true;
    cint.executing = false;
    CintOperand result;
    // Gives 1.0 when the text could not be opened as a stream; typeOut is left untouched in that
    // case.
    if (!evaluateText(text, result)) return 1.0;
    int type = result.v.type == CT_ENUM ? CT_INT : result.v.type;
    if (typeOut) *typeOut = type;
    return valueToDouble(result.v);
}

extern "C" double C_expression(const char *text) {
    return C_expressionTyped(text, nullptr);
}

extern "C" int parseCEexpression(const char *text) {
    if (!text || !*text) return 0;
    CintEntry entry;
    cintReset();
    cint.expressionMode = true;
    // With the switch off the same parser runs without calls and stores and makes its type tests
    // instead. Warnings go to the same error text, so an argument of the wrong kind counts against
    // the text as well.
    cint.evaluating = false;
    cint.executing = false;
    CintOperand result;
    evaluateText(text, result);
    return int(cint.errorText.size());
}

int cintExpressionType(const char *text) {
    if (!text || !*text) return 0;
    CintEntry entry;
    cintReset();
    cint.expressionMode = true;
    cint.evaluating = false;
    cint.executing = false;
    CintOperand result;
    // A single message, a warning included, makes the answer 0. An enum is reported as int, in
    // line with C_expressionTyped.
    if (!evaluateText(text, result) || !cint.errorText.empty()) return 0;
    return result.v.type == CT_ENUM ? CT_INT : result.v.type;
}

// ---- Names -----------------------------------------------------------------------------

int cintIsLibraryName(const char *name) {
    return name && cintFindLibrary(name) >= 0 ? 1 : 0;
}

int cintIsGlobalName(const char *name) {
    if (!name) return 0;
    if (cintFindLibrary(name) >= 0) return 1;
    // A name may be asked for before the first text is evaluated, so the constants are declared
    // here if need be; otherwise pi, e and inf would seem to be free names.
    if (!cint.predefined) {
        cintPoolInit();
        cintDefineDouble("pi", 3.141592653589793);
        cintDefineDouble("e", 2.718281828459045);
        cintDefineDouble("inf", 1e308);
        cint.predefined = true;
    }
    // Names that are only bound to diagram variables, or were merely
    // mentioned, are not the interpreter's.
    CintSymbol *s = cintLookupGlobal(name);
    return s && s->type.code != CT_NONE && s->storageClass != SC_BOUND ? 1 : 0;
}

// ---- Matrix variables ----------------------------------------------------------------------

static double signalToDoubleValue(SIGNAL *signal) {
    switch (signal->type) {
    case T_DOUBLE:
    case T_FLOAT:
    case T_COMPLEX_SCALAR:
        return signal->v.d;
    case T_SCALED_INT:
        // Scales by a power of two given by the bits below the radix point: value 640 with word
        // length 16 and radix point 8 is 640 / 2^8 = 2.5.
        return std::ldexp(double(signal->v.si.value),
                          -(int(signal->v.si.wordLength) - int(signal->v.si.radixPoint)));
    case T_STRING:
        return signal->v.s && signal->v.s->text ? std::atof(signal->v.s->text) : 0.0;
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
    case T_POINTER:
    case T_COMBO_ITEM:
        return double(signal->v.i);
    default:
        return 0.0;
    }
}

static MATRIX *scalarMatrix(double value) {
    if (!cint.scalarMatrix) {
        cint.scalarMatrix = matDecl(1, 1);
        cint.scalarMatrix->flags |= MATF_SHARED;
    }
    // The one matrix is overwritten by each call, so two scalar names give the same pointer. The
    // first value must be taken out before the second name is looked up.
    cint.scalarMatrix->elements[0] = value;
    return cint.scalarMatrix;
}

MATRIX *cintGetMatrixVar(const char *name) {
    if (!name) return nullptr;
    CintSymbol *s = cintLookupGlobal(name);
    if (!s) return nullptr;
    SIGNAL *signal = nullptr;
    if (s->type.code == CT_NONE || s->storageClass == SC_BOUND) cintBindVariable(s, &signal);
    if (s->storageClass == SC_BOUND && signal) {
        if (getSignalType(signal) == T_MAT_DOUBLE) {
            getSignalValuePtr(signal); // sizes a missing matrix through its owner
            return signal->v.m;
        }
        return scalarMatrix(signalToDoubleValue(signal));
    }
    // What remains must have memory outside a function's frame. An automatic variable has an
    // address only within its frame, an enum constant keeps its value in the address field, and a
    // symbol without SF_STORAGE has no memory to read.
    if (s->storageClass == SC_AUTO || s->storageClass == SC_ENUM_CONST || !(s->flags & SF_STORAGE))
        return nullptr;
    CintEntry entry;
    bool evaluating = cint.evaluating;
    // The value is wanted even when this is called during a checking pass, so evaluating is
    // switched on around the load and then put back.
    cint.evaluating = true;
    CintValue v;
    cintLoad(&v, cintStaticAddress(s->address), s->type);
    cint.evaluating = evaluating;
    if (s->type.code == CT_MATRIX) return cintMatrixById(v.cell.i);
    if (cintIsReal(v.type) || cintIsIntegerScalar(v.type) || v.type == CT_ENUM)
        return scalarMatrix(realOf(v));
    return nullptr;
}

CintSymbol *cintDeclareMatrixVar(const char *name) {
    if (!name || !*name) return nullptr;
    cintPoolInit();
    // An existing symbol is returned whatever its type; turning it into a matrix variable is left
    // to cintSetMatrixVar.
    if (CintSymbol *s = cintLookupGlobal(name)) return s;
    // The level is set to 0 while the symbol is created, so the variable becomes a global even
    // when a function is being parsed or run. It is put back before returning.
    int level = cint.level;
    cint.level = 0;
    CintSymbol *s = cintNewGlobal(name);
    s->type.code = CT_MATRIX;
    cintAssignGlobalStorage(s);
    cint.level = level;
    return s;
}

void cintSetMatrixVar(CintSymbol *s, MATRIX *m) {
    if (!s) return;
    int code = s->type.code;
    if (code != CT_MATRIX) {
        // A plain global (or a name so far bound to a diagram variable)
        // becomes the interpreter's matrix variable; others are left alone.
        bool convertible = code == CT_NONE || s->storageClass == SC_BOUND ||
                           ((s->storageClass == SC_GLOBAL || s->storageClass == SC_STATIC) &&
                            (cintIsReal(code) || cintIsIntegerScalar(code)));
        if (!convertible) return;
        // The variable stores a matrix id, which takes 4 bytes. An int or double global can keep
        // its memory, while a char with its single byte gets new storage.
        bool reuse = (s->flags & SF_STORAGE) && s->storageClass != SC_BOUND &&
                     cintTypeSizeQuiet(s->type) >= 4;
        s->type.code = CT_MATRIX;
        s->type.target = nullptr;
        s->type.tag = nullptr;
        s->storageClass = SC_GLOBAL;
        if (!reuse) {
            s->flags &= uint8_t(~SF_STORAGE);
            int level = cint.level;
            cint.level = 0;
            cintAssignGlobalStorage(s);
            cint.level = level;
        }
    }
    CintEntry entry;
    bool evaluating = cint.evaluating;
    cint.evaluating = true;
    uint32_t addr = cintStaticAddress(s->address);
    CintValue held;
    cintLoad(&held, addr, s->type);
    MATRIX *previous = cintMatrixById(held.cell.i);
    if (previous != m) {
        // The matrix held before is released only if this symbol owned it. Setting the same matrix
        // again skips the whole block, so it is neither freed nor stored anew.
        if (previous && (s->flags & SF_OWNS_MATRIX)) cintReleaseMatrix(held.cell.i, true);
        CintValue word = cintIntValue(cintMatrixId(m, false));
        // The id travels as an int value, so it is marked as a matrix before the store into the
        // matrix variable.
        word.type = CT_MATRIX;
        cintStore(word, addr, s->type);
    }
    if (m) m->flags |= MATF_SHARED;
    s->flags |= SF_OWNS_MATRIX;
    cint.evaluating = evaluating;
}

void cintSetMatrixLiteralReader(CintMatrixLiteralReader reader) {
    // While no reader is set, matrixLiteral reports that matrix constants are not available and
    // skips over the literal.
    cint.matrixReader = reader;
}
