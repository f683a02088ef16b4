// Declarations: specifiers, declarators, initializers and tags.
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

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
        // A plain name starts a declaration only when it is a typedef name; other names start an
        // expression or a label.
        return v.tag && v.tag->storageClass == SC_TYPEDEF;
    default:
        return false;
    }
}

namespace cintstmt {

// The symbol a declarator names, in the scope being declared into.
CintSymbol *declaredSymbol(CintSymbol *found) {
    if (!found) return nullptr;
    CintScope *scope = cintCurrentScope();
    if (!scope) {
        if (CintSymbol *global = cintLookupGlobal(found->name)) return global;
        return cintNewGlobal(found->name);
    }
    // Only the innermost scope is searched, so a name that exists further out gets a new symbol
    // here and is shadowed, not changed.
    for (CintSymbol *s = scope->head; s; s = s->next)
        if (s->name == found->name) return s;
    bool declaring = cint.declaring;
    cint.declaring = true;
    CintSymbol *s = cintNewSymbol(found->name.c_str());
    cint.declaring = declaring;
    return s;
}

// Makes a tag with an empty member scope and without SF_DEFINED. The flag is set once a body has
// been read, so a struct can be named, for example as a pointer target, before or inside its own
// definition.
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
    // The tag lookup switch covers just the one token that may be the name; it is off again before
    // the token after it is read.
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
    // A name already used for another kind of tag is reported, and reading goes on with a fresh
    // temporary tag, so the existing tag keeps its kind and members.
    if (tag && tag->type.code != kind) {
        cintError("Illegal tag redeclaration of %s.\n", name.c_str());
        tag = nullptr;
        name = "@temp" + std::to_string(cint.tempCounter++);
    }
    if (!tag) tag = newTag(name, kind);
    hasBody = code == '{';
    // Without a body the token belongs to the declarator, like the '*' in "struct s *p", and must
    // be given back. A '{' stays consumed, so the callers start at the first member or constant.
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
            // Given back so that the enclosing readers meet the end of input as well.
            cintPushBack(code, v);
            break;
        }
        // Members are read as ordinary declarations with the tag to fill. On failure
        // cintDeclaration has given the token back, so it is read again here to drop it; otherwise
        // the loop would meet the same token forever.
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
        // Declaring is on for the constant's name alone and off again before a value expression is
        // read.
        cint.declaring = true;
        CintValue v;
        int code = next(v);
        cint.declaring = false;
        if (code == '}') break;
        if (code != TK_SYMBOL || !v.tag) {
            cintError("Unexpected %s", cintTokenName(code));
            // A ';' or the end of input ends the list and is left for the caller. Other stray
            // tokens are dropped and the next one is tried.
            if (code == ';' || code == TK_EOF) {
                cintPushBack(code, v);
                break;
            }
            continue;
        }
        CintSymbol *constant = declaredSymbol(v.tag);
        // Reading the same enum again may set its constants anew without an error. A name that
        // already has some other type is reported, yet still becomes the constant.
        bool again = constant->storageClass == SC_ENUM_CONST && constant->type.tag == tag;
        if (constant->type.code != CT_NONE && constant->storageClass != SC_BOUND && !again)
            cintError("Redeclaration of %s.\n", constant->name.c_str());
        code = next(v);
        if (code == '=') {
            // An explicit value also restarts the count: {A, B = 5, C} gives 0, 5 and 6.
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
        // The sum is done unsigned because signed overflow is undefined: 2147483647 is followed by
        // -2147483648.
        value = int32_t(uint32_t(value) + 1);
        // After a comma the top of the loop accepts '}', so a trailing comma is allowed.
        if (code == ',') continue;
        if (code == '}') break;
        cintError("Unexpected %s", cintTokenName(code));
        cintPushBack(code, v);
        break;
    }
    tag->flags |= SF_DEFINED;
    return tag;
}

// Gathers specifiers in whatever order they come until a token is not one; that token is given
// back for the declarator. The parts are combined into a type later, by specifiedType.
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
            // Int does not override an earlier base, so "short int" stays short and "long int"
            // stays long.
            if (spec.base == CT_NONE) spec.base = CT_INT;
            break;
        case TK_LONG:
            // Keeps "double long" a double; in "long double" the later double replaces the long.
            // "long long" is simply long.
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
            // A typedef name counts as the type only while no type has been given. In "int T" the
            // T therefore falls through and is given back as the name being declared.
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
    // A typedef brings its complete type, including pointers and array sizes, so the other
    // specifiers are not consulted.
    if (spec.fromTypedef) return spec.type;
    CintType t{};
    // With no base named the type is int: "static x" declares an int and "unsigned x" an unsigned
    // int.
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

// Passes on the count for arrays and the tag for tagged types, with neutral values otherwise, so
// that leftover fields do not make equal types look different. sameType compares targets by
// pointer and relies on this interning.
const CintType *internOf(const CintType &t) {
    bool tagged = t.code == CT_STRUCT || t.code == CT_UNION || t.code == CT_ENUM;
    return cintInternType(t.code, t.target, tagged ? 0 : (t.code == CT_ARRAY ? t.count : 0),
                          tagged ? t.tag : nullptr);
}

// The declared type: pointers wrap the specified type, array sizes wrap
// from the last one outward, so int a[2][3] is 2 arrays of 3 ints.
CintType declaredType(const CintType &base, int pointers, const std::vector<int32_t> &dims) {
    CintType t = base;
    // Pointers are applied before the dimensions, so int *p[4] is an array of 4 pointers, not a
    // pointer to an array.
    for (int i = 0; i < pointers; ++i) {
        const CintType *inner = internOf(t);
        t = CintType{};
        t.code = CT_POINTER;
        t.target = inner;
    }
    // For int a[2][3] the first pass wraps int into an array of 3 and the second wraps that into
    // an array of 2. The test before the decrement keeps the unsigned index from running below
    // zero.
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
    // Values run through nested arrays in row order: for int a[2][3], value 4 lands in a[1][1], 16
    // bytes on with 4-byte ints. Values past the count are dropped, and elements without a value
    // are left as they are.
    for (size_t i = 0; i < values.size() && int64_t(i) < count; ++i)
        cintStore(values[i], addr + uint32_t(int64_t(i) * size), *element);
}

void DeclarationReader::read() {
    // The tag being filled is shared state, so the previous one is put back on both the normal and
    // the throwing path, and declaring is switched off on both.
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
    // Declaring is on while names and punctuation of the declarator are read. It is turned off
    // around size expressions and initializers, which use names instead of declaring them.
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
        // A ';' already ends the declaration and stays consumed; another token is left for
        // whatever reads next.
        if (code != ';') cintPushBack(code, v);
        return false;
    }
    CintSymbol *s = declaredSymbol(v.tag);
    code = next(v);
    // A '(' after the name makes this a function, except among struct members and in typedefs,
    // which go on to the dimensions and the checks at the end.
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
        // apply gives an open array no storage because its size is not known yet. With an
        // initializer readInitializer does it after counting; without one it happens here.
        cintAssignStorage(s);
    }
    cint.declaring = false;
    if (code == ',') return true;
    if (code == ';') return false;
    // The ')' closes something around the declaration, such as a parameter list, so it is left for
    // the reader of that.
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
            // Only the first dimension may be left empty. It is entered as 0 and marked open, to
            // be replaced by the number of initializers.
            if (!dims.empty()) cintError("Bad size to array declaration.");
            open = dims.empty();
            dims.push_back(0);
        } else {
            CintOperand size = evaluateNow();
            int32_t n = intOfValue(size.v);
            // A real size is fine when it is whole: 3.0 passes, while 3.5 is reported and then
            // used as 3.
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

// Gives the symbol its new type and decides whether it needs storage. Typedefs, struct members and
// parameters leave early, as no storage is assigned for them here; what remains are globals and
// locals.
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
    // The symbol was something other than a variable until now, so its storage mark says nothing
    // about this declaration. Without this an enum constant, which carries the mark, would be
    // taken for a variable that already has storage.
    if (s->storageClass == SC_BOUND || s->type.code == CT_NONE || s->storageClass == SC_TYPEDEF ||
        s->storageClass == SC_ENUM_CONST || s->type.code == CT_FUNCTION)
        s->flags &= uint8_t(~SF_STORAGE);
    // A global declared again keeps its storage and value unless its type changes.
    if ((s->flags & SF_STORAGE) && global && sameType(s->type, type)) return;
    if ((s->flags & SF_STORAGE) && !global) return;
    // With the mark still set, this is reached only by a global whose type changed; clearing it
    // has fresh storage assigned for the new type.
    s->flags &= uint8_t(~SF_STORAGE);
    s->type = type;
    // A global is static unless extern was written, which is what makes storageAddress use the
    // static area for it and not the current frame.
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
    // Taken before the values are read, since a list can run over several lines; the recorded
    // initializer carries the line where it began.
    uint16_t line = uint16_t(cint.line);
    if (accept('{')) {
        if (s->type.code != CT_ARRAY)
            cintError("Attempt to initialize scalar variable %s", s->name.c_str());
        // From just after '{' up to the closing '}', start and end cover the values without their
        // braces, which is the form execInitializer replays.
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
            // For a local the expression is read to record and count it; the value that gets
            // stored is worked out when the declaration runs.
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
        // int a[] = {1, 2, 3} gets its count of 3 here. Only now is the size known, so the storage
        // mark is cleared and storage assigned before anything is stored.
        if (open && s->type.code == CT_ARRAY) {
            s->type.count = count;
            s->flags &= uint8_t(~SF_STORAGE);
            cintAssignStorage(s);
        }
        int64_t elements;
        scalarElement(s->type, elements);
        if (s->type.code == CT_ARRAY && count > elements)
            cintError("Too many initializers for %s", s->name.c_str());
        // Without a list to collect in, a local's initializer is parsed and nothing more.
        if (local) {
            if (inits) inits->push_back({s, count, start, end, line});
        } else if (s->type.code == CT_ARRAY) {
            // evaluateNow has already put the old setting back, so evaluation is turned on again
            // for the stores.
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
        // A count of -1 marks a plain value; 0 or more marks a brace list with that many values.
        // execInitializer tells them apart by the sign.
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
    // "int x = 5, y;" becomes TK_DECL_INIT for x, the token 5 and TK_DECL_END; y leaves nothing
    // behind. The new tokens are built in a separate list first, because the resize below discards
    // the ones they are copied from.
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
    // The last token read may no longer exist at its old index.
    cint.stream->lastIndex = -1;
}

} // namespace cintstmt

// Returns 0 with the token given back when no declaration starts here, and 1 once one has been
// read, even if errors were reported on the way.
int cintDeclaration(int code, CintValue *v, CintSymbol *fillingTag) {
    if (!cintBeginsDeclaration(code, *v)) {
        cintPushBack(code, *v);
        return 0;
    }
    CintNestingGuard guard;
    CintStream &s = *cint.stream;
    // Rewriting applies while tokens are first being recorded. Struct members are left out, as
    // they cannot have initializers.
    bool rewrite = s.recording && s.record && !s.replay && !fillingTag;
    // Must be taken before the specifiers are read: it is the index of the declaration's first
    // token, and reading on moves lastIndex.
    int32_t start = rewrite ? s.lastIndex : -1;
    Specifiers spec;
    CintValue first = *v;
    readSpecifiers(code, first, spec);
    std::vector<PendingInit> inits;
    DeclarationReader reader(spec, fillingTag, rewrite ? &inits : nullptr);
    reader.read();
    // After an error, or with a token given back and still waiting, the recorded tokens stay as
    // they were read. Execution then steps over them with skipDeclaration.
    if (rewrite && start >= 0 && !s.pending && !cint.errorFlag) rewriteDeclaration(start, inits);
    return 1;
}
