// Statements, declarations, user functions and the program driver.
//
// A program is parsed first with the evaluate switch off: declarations are
// processed, statements checked and their tokens recorded, each control
// statement keeping the positions it jumps to in its own token record. When
// the parse produced no message the recorded statements outside functions
// run by replaying the list; every function replays its own body.
//
// Jumps into statements (goto, and a switch starting at its case) run the
// enclosing statements in skip mode: checked but not executed, until the
// target position is reached; from there on everything executes again, so
// loops around the target go on looping.
#include "tarnis32/sim/expr/cint_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct SwitchRecord {
    int32_t firstCase = -1;
    int32_t defaultPos = -1;
};

struct ParseState {
    std::vector<SwitchRecord> switches;
    std::vector<CintSymbol *> gotoLabels; // labels named by goto in the body being parsed
};
ParseState parsing;
// Functions the program being parsed defines.
std::vector<CintSymbol *> definedFunctions;

int next(CintValue &v) {
    return cintNextToken(&v);
}

int32_t lastIndex() {
    return cint.stream->lastIndex;
}

// Reads a token; true when it is wanted, else it is given back.
bool accept(int wanted) {
    CintValue v;
    int code = next(v);
    if (code == wanted) return true;
    cintPushBack(code, v);
    return false;
}

void expect(int wanted, const char *message) {
    if (!accept(wanted)) cintError("%s", message);
}

void setJumps(int32_t index, int32_t a, int32_t b = -1, int32_t c = -1, int32_t d = -1) {
    if (CintToken *t = cintRecordedToken(index)) t->jumps = CintJumps{{a, b, c, d}};
}

void parseExpression() {
    CintOperand o;
    cintExpression(0, o);
}

CintOperand evaluateNow() {
    bool evaluating = cint.evaluating;
    cint.evaluating = true;
    CintOperand o;
    try {
        cintExpression(0, o);
    } catch (...) {
        cint.evaluating = evaluating;
        throw;
    }
    cint.evaluating = evaluating;
    return o;
}

int32_t intOfValue(const CintValue &v) {
    return cintIsReal(v.type) ? cintTruncate(v.cell.d) : v.cell.i;
}

void checkGotoLabels() {
    for (CintSymbol *label : parsing.gotoLabels)
        if (!(label->flags & SF_DEFINED)) {
            cintError("Undefined symbol %s", label->name.c_str());
            label->flags |= SF_DEFINED; // reported once
        }
    parsing.gotoLabels.clear();
}

// The scalar elements of a (possibly nested) array type and their count.
const CintType *scalarElement(const CintType &type, int64_t &count) {
    count = 1;
    const CintType *t = &type;
    if (t->code != CT_ARRAY) return t;
    while (t && t->code == CT_ARRAY) {
        count *= std::max(t->count, 0);
        t = t->target;
    }
    return t ? t : cintBasicType(CT_DOUBLE);
}

uint32_t storageAddress(const CintSymbol *s) {
    return s->storageClass == SC_AUTO ? cint.frameBase + uint32_t(s->address)
                                      : cintStaticAddress(s->address);
}

// ---- Skip mode ------------------------------------------------------------------------

void startSkipping(int32_t target) {
    cint.skipping = true;
    cint.skipTarget = target;
    cint.evaluating = false;
    ++cint.suppressErrors;
}

void stopSkipping() {
    cint.skipping = false;
    cint.skipTarget = -1;
    cint.evaluating = true;
    if (cint.suppressErrors > 0) --cint.suppressErrors;
}

bool targetWithin(int32_t start, int32_t end) {
    return cint.skipTarget > start && cint.skipTarget < end;
}

} // namespace

// ---- Declarations ---------------------------------------------------------------------------

bool cintBeginsDeclaration(int code, const CintValue &v) {
    switch (code) {
    case TK_STATIC:
    case TK_EXTERN:
    case TK_TYPEDEF:
    case TK_VOID:
    case TK_CHAR:
    case TK_SHORT:
    case TK_INT:
    case TK_LONG:
    case TK_DOUBLE:
    case TK_FLOAT:
    case TK_SIGNED:
    case TK_UNSIGNED:
    case TK_STRUCT:
    case TK_UNION:
    case TK_ENUM:
        return true;
    case TK_SYMBOL:
        return v.tag && v.tag->storageClass == SC_TYPEDEF;
    default:
        return false;
    }
}

namespace {

struct Specifiers {
    int storageClass = -1;
    bool isTypedef = false;
    int base = CT_NONE;
    bool isUnsigned = false;
    CintSymbol *tag = nullptr;
    bool fromTypedef = false;
    CintType type{};
};

// An initializer of a local, to be run each time its declaration executes.
struct PendingInit {
    CintSymbol *symbol;
    int32_t count; // values of a brace list; -1 for one expression
    int32_t start, end;
    uint16_t line;
};

// The symbol a declarator names, in the scope being declared into.
CintSymbol *declaredSymbol(CintSymbol *found) {
    if (!found) return nullptr;
    CintScope *scope = cintCurrentScope();
    if (!scope) {
        if (CintSymbol *global = cintLookupGlobal(found->name)) return global;
        return cintNewGlobal(found->name);
    }
    for (CintSymbol *s = scope->head; s; s = s->next)
        if (s->name == found->name) return s;
    bool declaring = cint.declaring;
    cint.declaring = true;
    CintSymbol *s = cintNewSymbol(found->name.c_str());
    cint.declaring = declaring;
    return s;
}

CintSymbol *newTag(const std::string &name, int kind) {
    auto *tag = new CintSymbol{};
    tag->name = name;
    tag->storageClass = SC_TAG;
    tag->type.code = kind;
    tag->members = new CintScope;
    cintAddToScope(cint.tags, tag);
    return tag;
}

// "struct", "union" or "enum" [name] already read up to the name.
CintSymbol *readTagName(int kind, bool &hasBody) {
    cint.tagLookup = true;
    CintValue v;
    int code = next(v);
    cint.tagLookup = false;
    std::string name;
    CintSymbol *tag = nullptr;
    if (code == TK_SYMBOL) {
        tag = v.tag;
        name = tag ? tag->name : cint.lastName;
        code = next(v);
    } else {
        name = "@temp" + std::to_string(cint.tempCounter++);
    }
    if (tag && tag->type.code != kind) {
        cintError("Illegal tag redeclaration of %s.\n", name.c_str());
        tag = nullptr;
        name = "@temp" + std::to_string(cint.tempCounter++);
    }
    if (!tag) tag = newTag(name, kind);
    hasBody = code == '{';
    if (!hasBody) cintPushBack(code, v);
    return tag;
}

CintSymbol *readStructSpecifier(bool isUnion) {
    bool hasBody;
    CintSymbol *tag = readTagName(isUnion ? CT_UNION_TAG : CT_STRUCT_TAG, hasBody);
    if (!hasBody) return tag;
    if (tag->flags & SF_DEFINED) {
        // A second definition replaces the members; recorded tokens may
        // still point at the old ones, so they are kept until the reset.
        for (CintSymbol *m = tag->members->head; m;) {
            CintSymbol *nextMember = m->next;
            cint.retired.push_back(m);
            m = nextMember;
        }
        tag->members->head = tag->members->tail = nullptr;
        tag->address = 0;
    }
    for (;;) {
        CintValue v;
        int code = next(v);
        if (code == '}') break;
        if (code == TK_EOF) {
            cintPushBack(code, v);
            break;
        }
        if (!cintDeclaration(code, &v, tag)) {
            next(v);
            cintError("Unexpected %s", cintTokenName(code));
        }
    }
    tag->flags |= SF_DEFINED;
    return tag;
}

CintSymbol *readEnumSpecifier() {
    bool hasBody;
    CintSymbol *tag = readTagName(CT_ENUM, hasBody);
    if (!hasBody) return tag;
    int32_t value = 0;
    for (;;) {
        cint.declaring = true;
        CintValue v;
        int code = next(v);
        cint.declaring = false;
        if (code == '}') break;
        if (code != TK_SYMBOL || !v.tag) {
            cintError("Unexpected %s", cintTokenName(code));
            if (code == ';' || code == TK_EOF) {
                cintPushBack(code, v);
                break;
            }
            continue;
        }
        CintSymbol *constant = declaredSymbol(v.tag);
        bool again = constant->storageClass == SC_ENUM_CONST && constant->type.tag == tag;
        if (constant->type.code != CT_NONE && constant->storageClass != SC_BOUND && !again)
            cintError("Redeclaration of %s.\n", constant->name.c_str());
        code = next(v);
        if (code == '=') {
            CintOperand o = evaluateNow();
            value = intOfValue(o.v);
            code = next(v);
        }
        constant->storageClass = SC_ENUM_CONST;
        constant->type.code = CT_ENUM;
        constant->type.target = nullptr;
        constant->type.tag = tag;
        constant->address = value;
        constant->flags |= SF_STORAGE;
        value = int32_t(uint32_t(value) + 1);
        if (code == ',') continue;
        if (code == '}') break;
        cintError("Unexpected %s", cintTokenName(code));
        cintPushBack(code, v);
        break;
    }
    tag->flags |= SF_DEFINED;
    return tag;
}

void readSpecifiers(int code, CintValue v, Specifiers &spec) {
    for (;;) {
        switch (code) {
        case TK_STATIC:
            spec.storageClass = SC_STATIC;
            break;
        case TK_EXTERN:
            spec.storageClass = SC_EXTERN;
            break;
        case TK_TYPEDEF:
            spec.isTypedef = true;
            break;
        case TK_SIGNED:
            break;
        case TK_UNSIGNED:
            spec.isUnsigned = true;
            break;
        case TK_VOID:
            spec.base = CT_VOID;
            break;
        case TK_CHAR:
            spec.base = CT_CHAR;
            break;
        case TK_SHORT:
            spec.base = CT_SHORT;
            break;
        case TK_INT:
            if (spec.base == CT_NONE) spec.base = CT_INT;
            break;
        case TK_LONG:
            spec.base = spec.base == CT_DOUBLE ? CT_DOUBLE : CT_LONG;
            break;
        case TK_DOUBLE:
            spec.base = CT_DOUBLE;
            break;
        case TK_FLOAT:
            spec.base = CT_FLOAT;
            break;
        case TK_STRUCT:
        case TK_UNION:
        case TK_ENUM: {
            if (spec.base != CT_NONE || spec.fromTypedef)
                cintError("Bad type declaration syntax.\n");
            if (code == TK_ENUM) {
                spec.tag = readEnumSpecifier();
                spec.base = CT_ENUM;
            } else {
                spec.tag = readStructSpecifier(code == TK_UNION);
                spec.base = code == TK_UNION ? CT_UNION : CT_STRUCT;
            }
            break;
        }
        case TK_SYMBOL:
            if (v.tag && v.tag->storageClass == SC_TYPEDEF && spec.base == CT_NONE &&
                !spec.fromTypedef && !spec.isUnsigned) {
                spec.fromTypedef = true;
                spec.type = v.tag->type;
                break;
            }
            [[fallthrough]];
        default:
            cintPushBack(code, v);
            return;
        }
        code = next(v);
    }
}

CintType specifiedType(const Specifiers &spec) {
    if (spec.fromTypedef) return spec.type;
    CintType t{};
    int base = spec.base == CT_NONE ? CT_INT : spec.base;
    if (spec.isUnsigned) {
        switch (base) {
        case CT_CHAR:
            base = CT_UCHAR;
            break;
        case CT_SHORT:
            base = CT_USHORT;
            break;
        case CT_LONG:
            base = CT_ULONG;
            break;
        case CT_INT:
            base = CT_UINT;
            break;
        default:
            break;
        }
    }
    t.code = base;
    if (base == CT_STRUCT || base == CT_UNION || base == CT_ENUM) t.tag = spec.tag;
    return t;
}

const CintType *internOf(const CintType &t) {
    bool tagged = t.code == CT_STRUCT || t.code == CT_UNION || t.code == CT_ENUM;
    return cintInternType(t.code, t.target, tagged ? 0 : (t.code == CT_ARRAY ? t.count : 0),
                          tagged ? t.tag : nullptr);
}

// The declared type: pointers wrap the specified type, array sizes wrap
// from the last one outward, so int a[2][3] is 2 arrays of 3 ints.
CintType declaredType(const CintType &base, int pointers, const std::vector<int32_t> &dims) {
    CintType t = base;
    for (int i = 0; i < pointers; ++i) {
        const CintType *inner = internOf(t);
        t = CintType{};
        t.code = CT_POINTER;
        t.target = inner;
    }
    for (size_t i = dims.size(); i-- > 0;) {
        const CintType *inner = internOf(t);
        t = CintType{};
        t.code = CT_ARRAY;
        t.target = inner;
        t.count = std::max(dims[i], 0);
    }
    return t;
}

bool sameType(const CintType &a, const CintType &b) {
    if (a.code != b.code || a.target != b.target) return false;
    if (a.code == CT_STRUCT || a.code == CT_UNION || a.code == CT_ENUM) return a.tag == b.tag;
    return a.code != CT_ARRAY || a.count == b.count;
}

// Stores the values of a brace list over the scalar elements at addr.
void storeList(CintSymbol *s, uint32_t addr, const std::vector<CintValue> &values) {
    int64_t count;
    const CintType *element = scalarElement(s->type, count);
    int32_t size = cintTypeSizeQuiet(*element);
    for (size_t i = 0; i < values.size() && int64_t(i) < count; ++i)
        cintStore(values[i], addr + uint32_t(int64_t(i) * size), *element);
}

class DeclarationReader {
  public:
    DeclarationReader(const Specifiers &spec, CintSymbol *fillingTag,
                      std::vector<PendingInit> *inits)
        : spec(spec), base(specifiedType(spec)), fillingTag(fillingTag), inits(inits) {}

    void read();

  private:
    bool readDeclarator();
    void readDimensions(CintValue &v, int &code, std::vector<int32_t> &dims, bool &open);
    void apply(CintSymbol *s, const CintType &type, bool open);
    void readInitializer(CintSymbol *s, bool open);
    bool readFunction(CintSymbol *s, int pointers);

    const Specifiers &spec;
    CintType base;
    CintSymbol *fillingTag;
    std::vector<PendingInit> *inits;
    bool done = false;
};

void DeclarationReader::read() {
    CintSymbol *savedTag = cint.fillingTag;
    cint.fillingTag = fillingTag;
    try {
        while (!done && readDeclarator()) {
        }
    } catch (...) {
        cint.fillingTag = savedTag;
        cint.declaring = false;
        throw;
    }
    cint.fillingTag = savedTag;
    cint.declaring = false;
}

// Reads one declarator and what follows it; true when another follows.
bool DeclarationReader::readDeclarator() {
    cint.declaring = true;
    CintValue v;
    int code = next(v);
    int pointers = 0;
    while (code == '*' || code == TK_DEREF) {
        ++pointers;
        code = next(v);
    }
    if (code == ';' && pointers == 0) return false; // "struct s {...};"
    if (code != TK_SYMBOL || !v.tag) {
        cint.declaring = false;
        cintError("Unexpected %s", cintTokenName(code));
        if (code != ';') cintPushBack(code, v);
        return false;
    }
    CintSymbol *s = declaredSymbol(v.tag);
    code = next(v);
    if (code == '(' && !fillingTag && !spec.isTypedef) return readFunction(s, pointers);
    std::vector<int32_t> dims;
    bool open = false;
    readDimensions(v, code, dims, open);
    apply(s, declaredType(base, pointers, dims), open);
    if (code == '=' && !spec.isTypedef && !fillingTag) {
        cint.declaring = false;
        readInitializer(s, open);
        code = next(v);
    } else if (open && !spec.isTypedef && !fillingTag) {
        cintAssignStorage(s);
    }
    cint.declaring = false;
    if (code == ',') return true;
    if (code == ';') return false;
    if (code == ')') {
        cintPushBack(code, v);
        return false;
    }
    cintError("Unexpected %s", cintTokenName(code));
    cintPushBack(code, v);
    return false;
}

void DeclarationReader::readDimensions(CintValue &v, int &code, std::vector<int32_t> &dims,
                                       bool &open) {
    while (code == '[') {
        cint.declaring = false;
        if (accept(']')) {
            if (!dims.empty()) cintError("Bad size to array declaration.");
            open = dims.empty();
            dims.push_back(0);
        } else {
            CintOperand size = evaluateNow();
            int32_t n = intOfValue(size.v);
            if (cintIsReal(size.v.type) && std::trunc(size.v.cell.d) != size.v.cell.d)
                cintError("Non integral array size expression\n");
            if (n < 0) {
                cintError("Bad size to array declaration.");
                n = 0;
            }
            dims.push_back(n);
            if (!accept(']')) cintError("Missing ']' in array declaration\n");
        }
        cint.declaring = true;
        code = next(v);
    }
}

void DeclarationReader::apply(CintSymbol *s, const CintType &type, bool open) {
    if (spec.isTypedef) {
        s->storageClass = SC_TYPEDEF;
        s->type = type;
        s->flags |= SF_STORAGE;
        return;
    }
    if (fillingTag) {
        s->type = type;
        cintAddMember(fillingTag, s);
        return;
    }
    if (cint.level == 1) { // a parameter's declaration: storage comes later
        s->type = type;
        s->storageClass = SC_AUTO;
        return;
    }
    bool global = cint.level == 0;
    if (s->storageClass == SC_BOUND || s->type.code == CT_NONE || s->storageClass == SC_TYPEDEF ||
        s->storageClass == SC_ENUM_CONST || s->type.code == CT_FUNCTION)
        s->flags &= uint8_t(~SF_STORAGE);
    // A global declared again keeps its storage and value unless its type changes.
    if ((s->flags & SF_STORAGE) && global && sameType(s->type, type)) return;
    if ((s->flags & SF_STORAGE) && !global) return;
    s->flags &= uint8_t(~SF_STORAGE);
    s->type = type;
    if (global)
        s->storageClass = spec.storageClass == SC_EXTERN ? SC_EXTERN : SC_STATIC;
    else
        s->storageClass = spec.storageClass >= 0 ? spec.storageClass : SC_AUTO;
    if (!open) cintAssignStorage(s);
}

void DeclarationReader::readInitializer(CintSymbol *s, bool open) {
    // Locals are initialized each time their declaration runs; globals and
    // statics now, with the evaluate switch on.
    bool local = s->storageClass == SC_AUTO;
    uint16_t line = uint16_t(cint.line);
    if (accept('{')) {
        if (s->type.code != CT_ARRAY)
            cintError("Attempt to initialize scalar variable %s", s->name.c_str());
        int32_t start = cintStreamPos();
        std::vector<CintValue> values;
        int32_t count = 0;
        int32_t end = start;
        for (;;) {
            CintValue v;
            int code = next(v);
            if (code == '}') {
                end = lastIndex();
                break;
            }
            cintPushBack(code, v);
            CintOperand o = local ? CintOperand{} : evaluateNow();
            if (local) cintExpression(0, o);
            if (values.size() < 1024) values.push_back(o.v);
            ++count;
            code = next(v);
            if (code == ',') continue;
            if (code == '}') {
                end = lastIndex();
                break;
            }
            cintError("Unexpected %s", cintTokenName(code));
            cintPushBack(code, v);
            end = cintStreamPos();
            break;
        }
        if (open && s->type.code == CT_ARRAY) {
            s->type.count = count;
            s->flags &= uint8_t(~SF_STORAGE);
            cintAssignStorage(s);
        }
        int64_t elements;
        scalarElement(s->type, elements);
        if (s->type.code == CT_ARRAY && count > elements)
            cintError("Too many initializers for %s", s->name.c_str());
        if (local) {
            if (inits) inits->push_back({s, count, start, end, line});
        } else if (s->type.code == CT_ARRAY) {
            bool evaluating = cint.evaluating;
            cint.evaluating = true;
            storeList(s, storageAddress(s), values);
            cint.evaluating = evaluating;
        }
        return;
    }
    if (open) cintAssignStorage(s);
    int32_t start = cintStreamPos();
    if (local) {
        CintOperand o;
        cintExpression(0, o);
        if (inits) inits->push_back({s, -1, start, cintStreamPos(), line});
        return;
    }
    CintOperand o = evaluateNow();
    bool evaluating = cint.evaluating;
    cint.evaluating = true;
    cintStore(o.v, storageAddress(s), s->type);
    cint.evaluating = evaluating;
}

// Replaces the recorded tokens of a local declaration, from start on, by
// one initializer record per initialized variable.
void rewriteDeclaration(int32_t start, const std::vector<PendingInit> &inits) {
    CintTokenList &list = *cint.stream->record;
    std::vector<CintToken> tail;
    for (const PendingInit &init : inits) {
        CintToken head{};
        head.code = TK_DECL_INIT;
        head.value.tag = init.symbol;
        head.value.cell.i = init.count;
        head.line = init.line;
        tail.push_back(head);
        for (int32_t i = init.start; i < init.end && size_t(i) < list.size(); ++i)
            tail.push_back(list[size_t(i)]);
        CintToken end{};
        end.code = TK_DECL_END;
        end.line = init.line;
        tail.push_back(end);
    }
    list.resize(size_t(start));
    list.insert(list.end(), tail.begin(), tail.end());
    cint.stream->lastIndex = -1;
}

} // namespace

int cintDeclaration(int code, CintValue *v, CintSymbol *fillingTag) {
    if (!cintBeginsDeclaration(code, *v)) {
        cintPushBack(code, *v);
        return 0;
    }
    CintNestingGuard guard;
    CintStream &s = *cint.stream;
    bool rewrite = s.recording && s.record && !s.replay && !fillingTag;
    int32_t start = rewrite ? s.lastIndex : -1;
    Specifiers spec;
    CintValue first = *v;
    readSpecifiers(code, first, spec);
    std::vector<PendingInit> inits;
    DeclarationReader reader(spec, fillingTag, rewrite ? &inits : nullptr);
    reader.read();
    if (rewrite && start >= 0 && !s.pending && !cint.errorFlag) rewriteDeclaration(start, inits);
    return 1;
}

// ---- Functions ------------------------------------------------------------------------------

namespace {

void parseBlock(int32_t index);

// Saves what the parse of a function definition changes.
struct DefinitionScope {
    CintScopeTable *table = cint.table;
    int level = cint.level;
    bool declaring = cint.declaring;
    bool inFunction = cint.inFunction;
    int32_t frameOffset = cint.frameOffset, lowestOffset = cint.lowestOffset,
            paramOffset = cint.paramOffset;
    ParseState saved;
    CintStream *stream = cint.stream;
    CintTokenList *record = cint.stream->record;
    bool recording = cint.stream->recording;
    DefinitionScope() { std::swap(saved, parsing); }
    ~DefinitionScope() {
        cint.table = table;
        cint.level = level;
        cint.declaring = declaring;
        cint.inFunction = inFunction;
        cint.frameOffset = frameOffset;
        cint.lowestOffset = lowestOffset;
        cint.paramOffset = paramOffset;
        std::swap(saved, parsing);
        stream->record = record;
        stream->recording = recording;
        // A token given back inside the body is no record of the outer list.
        stream->pendIndex = -1;
    }
};

void readParameterNames() {
    CintValue v;
    if (accept(')')) return;
    for (;;) {
        int code = next(v);
        if (code != TK_SYMBOL || !v.tag) {
            cintError("Syntax error in arg list. Wanted a symbol, not a %s\n", cintTokenName(code));
            if (code == ')') return;
            if (code == ';' || code == '{' || code == TK_EOF) {
                cintPushBack(code, v);
                return;
            }
            continue;
        }
        CintSymbol *p = declaredSymbol(v.tag);
        p->storageClass = SC_AUTO;
        p->type = CintType{};
        p->type.code = CT_INT;
        code = next(v);
        if (code == ',') continue;
        if (code == ')') return;
        cintError("Bad argument syntax\n");
        cintPushBack(code, v);
        return;
    }
}

} // namespace

bool DeclarationReader::readFunction(CintSymbol *s, int pointers) {
    bool nested = cint.inFunction || cint.level > 0;
    if (nested) s = cintLookupGlobal(s->name) ? cintLookupGlobal(s->name) : cintNewGlobal(s->name);
    int resultType = pointers ? CT_POINTER : base.code;
    if (s->type.code != CT_FUNCTION) {
        s->type = CintType{};
        s->type.code = CT_FUNCTION;
        s->storageClass = SC_GLOBAL;
        s->flags |= SF_STORAGE;
    }
    s->resultType = resultType;

    auto *table = new CintScopeTable;
    CintFunction *function = nullptr;
    {
        DefinitionScope scope;
        cint.table = table;
        cint.level = 1;
        cint.paramOffset = 0;
        cint.declaring = true;
        cint.fillingTag = nullptr;
        try {
            readParameterNames();
            CintValue v;
            int code = next(v);
            if (code == ';' || code == ',') {
                // A token given back may still name a parameter: kept until the reset.
                cint.retiredTables.push_back(table);
                done = code == ';';
                return code == ',';
            }
            cint.declaring = false;
            for (;;) {
                if (!cintDeclaration(code, &v, nullptr)) {
                    code = next(v);
                    break;
                }
                code = next(v);
            }
            if (code != '{') {
                cintError("Expected '{'\n");
                cintPushBack(code, v);
                cint.retiredTables.push_back(table);
                done = true;
                return false;
            }
            if (nested) {
                cintError("Can't have nested functions\n");
                cint.retiredTables.push_back(table);
                table = nullptr;
                // Its body is read as a block of the enclosing one.
                cint.table = scope.table;
                cint.level = scope.level;
                cint.declaring = false;
                cintStatement(code, &v);
                done = true;
                return false;
            }
            for (CintSymbol *p = table->levels[1].head; p; p = p->next) {
                p->storageClass = SC_AUTO;
                p->flags &= uint8_t(~SF_STORAGE);
                cintAssignStorage(p);
            }
            cint.declaring = false;
            cint.inFunction = true;
            cint.frameOffset = cint.lowestOffset = 0;
            function = new CintFunction;
            function->scopes = table;
            CintStream &stream = *cint.stream;
            stream.record = &function->body;
            stream.recording = true;
            CintToken open{};
            open.code = '{';
            open.line = uint16_t(cint.line);
            function->body.push_back(open);
            stream.lastIndex = 0;
            parseBlock(0);
            CintToken end{};
            end.code = TK_FUNCTION_END;
            end.line = uint16_t(cint.line);
            function->body.push_back(end);
            checkGotoLabels();
            s->address = -cint.lowestOffset;
        } catch (...) {
            if (function)
                cintFreeFunction(function);
            else if (table)
                cint.retiredTables.push_back(table);
            throw;
        }
    }
    if (s->function) cintFreeFunction(s->function);
    s->function = function;
    definedFunctions.push_back(s);
    done = true;
    return false;
}

// ---- Statements: parse ---------------------------------------------------------------------

namespace {

void parseStatementAt(int code, CintValue &v);

void parseNext() {
    CintValue v;
    int code = next(v);
    parseStatementAt(code, v);
}

void parseBlock(int32_t index) {
    bool topLevel = !cint.inFunction && cint.level == 0;
    if (topLevel) {
        if (!cint.programScopes) cint.programScopes = new CintScopeTable;
        cint.table = cint.programScopes;
        cint.level = 1;
    }
    cintOpenLevel();
    CintValue v;
    for (;;) {
        int code = next(v);
        if (!cintDeclaration(code, &v, nullptr)) break;
    }
    for (;;) {
        int code = next(v);
        if (code == '}') break;
        if (code == TK_EOF) {
            cintPushBack(code, v);
            break;
        }
        parseStatementAt(code, v);
    }
    setJumps(index, cintStreamPos());
    cintCloseLevel();
    if (topLevel) {
        cint.programFrameSize = std::max(cint.programFrameSize, -cint.lowestOffset);
        cint.level = 0;
    }
}

void parseCondition(const char *open, const char *close) {
    if (!accept('(')) cintError("%s", open);
    parseExpression();
    if (!accept(')')) cintError("%s", close);
}

void parseIf(int32_t index) {
    parseCondition("Missing '(' after if\n", "Missing ')' after if\n");
    int32_t thenStart = cintStreamPos();
    parseNext();
    int32_t elseStart = -1;
    if (accept(TK_ELSE)) {
        elseStart = cintStreamPos();
        parseNext();
    }
    setJumps(index, thenStart, elseStart, cintStreamPos());
}

void parseWhile(int32_t index) {
    if (!accept('(')) cintError("Missing '(' after while\n");
    int32_t condStart = cintStreamPos();
    parseExpression();
    if (!accept(')')) cintError("Missing ')' after while\n");
    int32_t bodyStart = cintStreamPos();
    parseNext();
    setJumps(index, condStart, bodyStart, cintStreamPos());
}

void parseFor(int32_t index) {
    if (!accept('(')) cintError("Missing '(' after for\n");
    if (cintPeekToken() != ';') parseExpression();
    expect(';', "Missing semicolon\n");
    int32_t condStart = cintStreamPos();
    if (cintPeekToken() != ';') parseExpression();
    expect(';', "Missing semicolon\n");
    int32_t incrStart = cintStreamPos();
    if (cintPeekToken() != ')') parseExpression();
    if (!accept(')')) cintError("Missing ')' after for\n");
    int32_t bodyStart = cintStreamPos();
    parseNext();
    setJumps(index, condStart, incrStart, bodyStart, cintStreamPos());
}

void parseSwitch(int32_t index) {
    parseCondition("Missing '(' after switch\n", "Missing ')' after switch\n");
    int32_t bodyStart = cintStreamPos();
    parsing.switches.emplace_back();
    try {
        parseNext();
    } catch (...) {
        parsing.switches.pop_back();
        throw;
    }
    SwitchRecord record = parsing.switches.back();
    parsing.switches.pop_back();
    setJumps(index, record.firstCase, record.defaultPos, bodyStart, cintStreamPos());
}

void parseCase(int32_t index) {
    if (parsing.switches.empty()) cintError("Unexpected %s", "case");
    CintOperand value = evaluateNow();
    if (!accept(':')) cintError("Unexpected %s", "case");
    if (!parsing.switches.empty()) {
        SwitchRecord &record = parsing.switches.back();
        setJumps(index, intOfValue(value.v), record.firstCase, cintStreamPos());
        record.firstCase = index;
    }
    parseNext();
}

void parseDefault(int32_t index) {
    if (parsing.switches.empty()) cintError("Unexpected %s", "default");
    if (!accept(':')) cintError("Unexpected %s", "default");
    if (!parsing.switches.empty()) parsing.switches.back().defaultPos = index;
    setJumps(index, cintStreamPos());
    parseNext();
}

void parseGoto() {
    cint.labelLookup = true;
    CintValue v;
    int code = next(v);
    cint.labelLookup = false;
    if (code != TK_SYMBOL || !v.tag) {
        cintError("Bad label syntax\n");
        if (code == ';') return;
        cintPushBack(code, v);
    } else if (v.tag->storageClass != SC_LABEL) {
        cintError("%s is not a label!\n", v.tag->name.c_str());
    } else {
        parsing.gotoLabels.push_back(v.tag);
    }
    expect(';', "Missing semicolon\n");
}

void parseStatementAt(int code, CintValue &v) {
    CintNestingGuard guard;
    int32_t index = lastIndex();
    switch (code) {
    case '{':
        parseBlock(index);
        return;
    case TK_IF:
        parseIf(index);
        return;
    case TK_WHILE:
        parseWhile(index);
        return;
    case TK_FOR:
        parseFor(index);
        return;
    case TK_SWITCH:
        parseSwitch(index);
        return;
    case TK_CASE:
        parseCase(index);
        return;
    case TK_DEFAULT:
        parseDefault(index);
        return;
    case TK_RETURN:
        if (accept(';')) return;
        parseExpression();
        expect(';', "Missing semicolon\n");
        return;
    case TK_BREAK:
        expect(';', "Missing semicolon\n");
        return;
    case TK_CONTINUE:
        cintError("Unexpected %s", "continue");
        return;
    case TK_GOTO:
        parseGoto();
        return;
    case ';':
        return;
    case TK_EOF:
        cintPushBack(code, v);
        return;
    default:
        break;
    }
    if (code == TK_SYMBOL && v.tag && v.tag->storageClass == SC_LABEL) {
        CintValue colon;
        int after = next(colon);
        if (after == ':') {
            v.tag->address = cintStreamPos();
            v.tag->flags |= SF_DEFINED;
            parseNext();
            return;
        }
        cintPushBack(after, colon);
    }
    cintPushBack(code, v);
    parseExpression();
    CintValue end;
    int after = next(end);
    if (after != ';') {
        cintError("Missing semicolon\n");
        // The offending token is passed over, unless it closes a block.
        bool inBlock = cint.inFunction || cint.level > 0;
        if ((after == '}' && inBlock) || after == TK_EOF) cintPushBack(after, end);
    }
}

// ---- Statements: execute ---------------------------------------------------------------------

void execStatement(int code, CintValue &v);

void execNext() {
    CintValue v;
    int code = next(v);
    execStatement(code, v);
}

const CintJumps &jumpsAt(int32_t index) {
    static const CintJumps none{{-1, -1, -1, -1}};
    const CintToken *t = cintTokenAt(index);
    return t ? t->jumps : none;
}

bool evaluateCondition() {
    CintOperand o;
    cintExpression(0, o);
    return cintTruth(o.v);
}

void execBlock(int32_t index) {
    int32_t end = jumpsAt(index).pos[0];
    if (cint.skipping && !targetWithin(index, end)) {
        cintSeek(end);
        return;
    }
    for (;;) {
        CintValue v;
        int code = next(v);
        if (code == '}') return;
        if (code == TK_EOF || code == TK_FUNCTION_END) {
            cintPushBack(code, v);
            return;
        }
        execStatement(code, v);
        if (cint.returnFlag || cint.breakFlag) {
            cintSeek(end);
            return;
        }
    }
}

void execIf(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t thenStart = j.pos[0], elseStart = j.pos[1], end = j.pos[2];
    if (cint.skipping) {
        if (!targetWithin(index, end)) {
            cintSeek(end);
            return;
        }
        cintSeek(thenStart);
        execNext();
        if (cint.skipping && elseStart >= 0) {
            cintSeek(elseStart);
            execNext();
        }
        cintSeek(end);
        return;
    }
    accept('(');
    bool truth = evaluateCondition();
    if (truth) {
        cintSeek(thenStart);
        execNext();
    } else if (elseStart >= 0) {
        cintSeek(elseStart);
        execNext();
    }
    cintSeek(end);
}

// After a body found the skip target: whether a flag ends the loop.
bool bodyEndedLoop(int32_t end) {
    if (cint.returnFlag || cint.breakFlag) {
        cint.breakFlag = false;
        cintSeek(end);
        return true;
    }
    return false;
}

void execWhile(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t condStart = j.pos[0], bodyStart = j.pos[1], end = j.pos[2];
    if (cint.skipping) {
        if (!targetWithin(index, end)) {
            cintSeek(end);
            return;
        }
        cintSeek(bodyStart);
        execNext();
        if (cint.skipping) {
            cintSeek(end);
            return;
        }
        if (bodyEndedLoop(end)) return;
    }
    for (;;) {
        cintSeek(condStart);
        if (!evaluateCondition()) break;
        cintSeek(bodyStart);
        execNext();
        if (cint.returnFlag || cint.breakFlag) break;
    }
    cint.breakFlag = false;
    cintSeek(end);
}

void execFor(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t condStart = j.pos[0], incrStart = j.pos[1], bodyStart = j.pos[2], end = j.pos[3];
    auto increment = [&] {
        cintSeek(incrStart);
        if (cintPeekToken() != ')') evaluateCondition();
    };
    if (cint.skipping) {
        if (!targetWithin(index, end)) {
            cintSeek(end);
            return;
        }
        cintSeek(bodyStart);
        execNext();
        if (cint.skipping) {
            cintSeek(end);
            return;
        }
        if (bodyEndedLoop(end)) return;
        increment();
    } else {
        accept('(');
        if (cintPeekToken() != ';') evaluateCondition();
    }
    for (;;) {
        cintSeek(condStart);
        // An empty condition is true, as in C.
        if (cintPeekToken() != ';' && !evaluateCondition()) break;
        cintSeek(bodyStart);
        execNext();
        if (cint.returnFlag || cint.breakFlag) break;
        increment();
        cintCountStep();
    }
    cint.breakFlag = false;
    cintSeek(end);
}

void execSwitch(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t firstCase = j.pos[0], defaultPos = j.pos[1], bodyStart = j.pos[2], end = j.pos[3];
    if (cint.skipping) {
        if (targetWithin(index, end)) {
            cintSeek(bodyStart);
            execNext();
            if (!cint.skipping) cint.breakFlag = false;
        }
        cintSeek(end);
        return;
    }
    accept('(');
    CintOperand o;
    cintExpression(0, o);
    int32_t value = intOfValue(o.v);
    int32_t target = -1;
    for (int32_t c = firstCase; c >= 0;) {
        const CintJumps &cj = jumpsAt(c);
        if (cj.pos[0] == value) {
            target = c;
            break;
        }
        if (cj.pos[1] == c) break;
        c = cj.pos[1];
    }
    if (target < 0) target = defaultPos;
    if (target < 0) {
        cintSeek(end);
        return;
    }
    startSkipping(target);
    cintSeek(bodyStart);
    execNext();
    if (cint.skipping) stopSkipping();
    cint.breakFlag = false;
    cintSeek(end);
}

void execReturn() {
    CintValue v;
    int code = next(v);
    CintValue result{};
    result.type = CT_VOID;
    if (code != ';') {
        cintPushBack(code, v);
        CintOperand o;
        cintExpression(0, o);
        result = o.v;
        accept(';');
    }
    if (!cint.skipping) {
        cint.returnValue = result;
        cint.returnFlag = true;
    }
}

void execGoto() {
    CintValue v;
    int code = next(v);
    accept(';');
    if (cint.skipping) return;
    if (code == TK_SYMBOL && v.tag && v.tag->storageClass == SC_LABEL) throw CintGoto{v.tag};
}

void execInitializer(const CintValue &head) {
    CintSymbol *s = head.tag;
    int32_t count = head.cell.i;
    uint32_t addr = s ? storageAddress(s) : 0;
    if (count < 0) {
        CintOperand o;
        cintExpression(0, o);
        if (s) cintStore(o.v, addr, s->type);
        accept(TK_DECL_END);
        return;
    }
    int64_t elements = 0;
    const CintType *element = s ? scalarElement(s->type, elements) : cintBasicType(CT_INT);
    int32_t size = cintTypeSizeQuiet(*element);
    int64_t i = 0;
    for (;;) {
        CintValue v;
        int code = next(v);
        if (code == TK_DECL_END || code == TK_EOF) break;
        cintPushBack(code, v);
        CintOperand o;
        cintExpression(0, o);
        if (s && i < elements) cintStore(o.v, addr + uint32_t(i * size), *element);
        ++i;
        accept(',');
    }
    // The elements no value was given for start at zero, as in C.
    if (s && cint.evaluating && i < elements) {
        uint32_t bytes = uint32_t((elements - i) * size);
        if (uint8_t *p = cintResolve(addr + uint32_t(i * size), bytes, true))
            std::memset(p, 0, bytes);
    }
}

// A declaration left as it was read: its effect happened at the parse.
void skipDeclaration() {
    int depth = 0;
    for (;;) {
        CintValue v;
        int code = next(v);
        if (code == TK_EOF || code == TK_FUNCTION_END) {
            cintPushBack(code, v);
            return;
        }
        if (code == '{') ++depth;
        if (code == '}') --depth;
        if (code == ';' && depth <= 0) return;
    }
}

void execStatement(int code, CintValue &v) {
    CintNestingGuard guard;
    int32_t index = lastIndex();
    if (cint.skipping && index == cint.skipTarget) stopSkipping();
    cintCountStep();
    switch (code) {
    case '{':
        execBlock(index);
        return;
    case TK_IF:
        execIf(index);
        return;
    case TK_WHILE:
        execWhile(index);
        return;
    case TK_FOR:
        execFor(index);
        return;
    case TK_SWITCH:
        execSwitch(index);
        return;
    case TK_CASE:
    case TK_DEFAULT:
        cintSeek(code == TK_CASE ? jumpsAt(index).pos[2] : jumpsAt(index).pos[0]);
        execNext();
        return;
    case TK_RETURN:
        execReturn();
        return;
    case TK_BREAK:
        accept(';');
        if (!cint.skipping) cint.breakFlag = true;
        return;
    case TK_GOTO:
        execGoto();
        return;
    case TK_DECL_INIT:
        execInitializer(v);
        return;
    case ';':
    case '}':
        return;
    case TK_EOF:
    case TK_FUNCTION_END:
        cintPushBack(code, v);
        return;
    default:
        break;
    }
    if (cintBeginsDeclaration(code, v)) {
        skipDeclaration();
        return;
    }
    if (code == TK_SYMBOL && v.tag && v.tag->storageClass == SC_LABEL && accept(':')) {
        execNext();
        return;
    }
    cintPushBack(code, v);
    CintOperand o;
    cintExpression(0, o);
    CintValue end;
    int after = next(end);
    // Whatever happens, the replay moves on.
    if (after != ';' && (after == '}' || after == TK_EOF || after == TK_FUNCTION_END))
        cintPushBack(after, end);
}

// Runs a recorded list as one activation: a function's body, or the
// statements outside functions. A goto starts it again in skip mode.
void runActivation(bool functionBody) {
    const CintTokenList &list = *cint.stream->replay;
    for (;;) {
        try {
            cintSeek(0);
            if (functionBody) {
                execNext();
            } else {
                while (size_t(cintStreamPos()) < list.size() && !cint.returnFlag) {
                    execNext();
                    cint.breakFlag = false;
                }
            }
            break;
        } catch (const CintGoto &jump) {
            if (cint.skipping) stopSkipping();
            cint.returnFlag = cint.breakFlag = false;
            if (jump.label->address < 0) {
                cintError("Undefined symbol %s", jump.label->name.c_str());
                break;
            }
            startSkipping(jump.label->address);
        }
    }
    if (cint.skipping) stopSkipping();
}

} // namespace

void cintStatement(int code, CintValue *v) {
    if (cint.executing)
        execStatement(code, *v);
    else
        parseStatementAt(code, *v);
}

void cintCallFunction(CintSymbol *function, CintValue *result) {
    *result = cintIntValue(0);
    if (!function || function->type.code != CT_FUNCTION || !function->function) {
        cintError("Bad function name '%s'\r\n", function ? function->name.c_str() : "");
        return;
    }
    if (cint.activations >= kMaxActivations) {
        cintError("Too many nested function calls\n");
        return;
    }
    int32_t frameSize = std::max(function->address, 0);
    if (int64_t(cint.sp) - frameSize < int64_t(kStackBottom)) {
        cintError("C Interpreter stack overflow\n");
        return;
    }
    struct Activation {
        CintStream *stream = cint.stream;
        uint32_t frameBase = cint.frameBase, sp = cint.sp;
        bool returnFlag = cint.returnFlag, breakFlag = cint.breakFlag, executing = cint.executing;
        CintValue returnValue = cint.returnValue;
        ~Activation() {
            cint.stream = stream;
            cint.frameBase = frameBase;
            cint.sp = sp;
            cint.returnFlag = returnFlag;
            cint.breakFlag = breakFlag;
            cint.executing = executing;
            cint.returnValue = returnValue;
            --cint.activations;
        }
    } saved;
    ++cint.activations;
    CintStream body;
    body.replay = &function->function->body;
    cint.stream = &body;
    cint.frameBase = cint.sp;
    cint.sp -= uint32_t(frameSize);
    cint.returnFlag = cint.breakFlag = false;
    cint.executing = true;
    // Ending without return gives the function itself.
    cint.returnValue = cintIntValue(cintFunctionIdOf(function));
    cint.returnValue.type = CT_FUNCTION;
    cint.returnValue.tag = function;
    runActivation(true);
    *result = cint.returnValue;
}

// ---- Programs -------------------------------------------------------------------------------

namespace {

const char *parseProgram(FileSlot *slot) {
    cintClearErrorText();
    cintReset();
    cint.output.clear();
    ++cint.generation; // types and members may change
    cint.evaluating = false;
    cint.expressionMode = false;
    cint.executing = false;
    cint.programTokens.clear();
    cintFreeScopeTable(cint.programScopes);
    cint.programScopes = new CintScopeTable;
    cint.programFrameSize = 0;
    cint.lowestOffset = cint.frameOffset = 0;
    cint.table = cint.programScopes;
    cint.level = 0;
    cint.inFunction = false;
    parsing = ParseState{};
    definedFunctions.clear();
    CintStream s;
    s.slot = slot;
    s.record = &cint.programTokens;
    cint.stream = &s;
    try {
        for (;;) {
            cintSetRecording(false);
            CintValue v;
            int code;
            do {
                code = next(v);
            } while (code != TK_EOF && cintDeclaration(code, &v, nullptr));
            if (code == TK_EOF) break;
            cintSetRecording(true);
            code = next(v);
            if (code == TK_EOF) break;
            parseStatementAt(code, v);
        }
        checkGotoLabels();
    } catch (const CintFatal &) {
    }
    cintSetRecording(false);
    cint.table = nullptr;
    cint.level = 0;
    if (!cint.errorText.empty()) {
        // A body read with errors is no list to run: its function stays
        // declared only.
        for (CintSymbol *f : definedFunctions) {
            cintFreeFunction(f->function);
            f->function = nullptr;
        }
        definedFunctions.clear();
        cint.programResult = cint.errorText.substr(0, 2048);
        return cint.programResult.c_str();
    }
    CintStream run;
    run.replay = &cint.programTokens;
    cint.stream = &run;
    cint.evaluating = true;
    cint.executing = true;
    cint.returnFlag = cint.breakFlag = false;
    cint.frameBase = cint.sp;
    if (int64_t(cint.sp) - cint.programFrameSize >= int64_t(kStackBottom)) {
        cint.sp -= uint32_t(cint.programFrameSize);
        try {
            runActivation(false);
        } catch (const CintFatal &) {
        }
    } else {
        cintError("C Interpreter stack overflow\n");
    }
    cint.sp = cint.frameBase;
    cint.evaluating = false;
    cint.executing = false;
    return nullptr;
}

} // namespace

const char *cintParseProgram(FileSlot *input) {
    if (!input) return nullptr;
    CintEntry entry;
    cint.input = input;
    return parseProgram(input);
}

const char *cintRunFile(const char *path) {
    cint.programTokens.clear();
    if (!path) return nullptr;
    FileSlot *slot = ffileOpen(path, FS_TEXT, nullptr);
    if (!slot) return nullptr;
    const char *result = nullptr;
    try {
        CintEntry entry;
        cint.input = slot;
        while (!result && fpeekC(slot) != -1)
            result = parseProgram(slot);
    } catch (...) {
        ffileClose(slot);
        throw;
    }
    ffileClose(slot);
    return result;
}

const char *cintRunText(const char *text) {
    if (!text || !*text) return nullptr;
    FileSlot *slot = ffileOpen(text, -2, nullptr);
    if (!slot) return nullptr;
    const char *result = nullptr;
    try {
        CintEntry entry;
        cint.input = slot;
        result = parseProgram(slot);
    } catch (...) {
        ffileClose(slot);
        throw;
    }
    ffileClose(slot);
    return result;
}

void cintRunMain() {
    CintEntry entry;
    CintSymbol *main = cintLookupGlobal("main");
    if (!main || main->type.code != CT_FUNCTION) {
        cintError("No main function\n");
        return;
    }
    cint.evaluating = true;
    cint.expressionMode = false;
    cint.executing = true;
    CintValue result;
    try {
        cintCallFunction(main, &result);
    } catch (const CintFatal &) {
    }
}

const char *cintGetOutputText() {
    return cint.output.c_str();
}
