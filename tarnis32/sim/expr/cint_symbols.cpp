// Types and their sizes, the symbol table with its scopes, storage
// assignment, binding to diagram variables, the error text and the resets.
#include "tarnis32/sim/expr/cint_internal.h"

#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

// The single interpreter state that the parser modes, memory, symbol lists and error text share.
// Functions here read modes such as declaring, level and evaluating from it, so callers must set
// those before calling and restore them after.
CintState cint;

CintNestingGuard::CintNestingGuard() {
    // Deeply nested text must not exhaust the host stack.
    if (++cint.nesting > 1000) {
        // A constructor that throws gets no destructor call, so the count is undone here by hand.
        --cint.nesting;
        // Errors may be muted at this point, and appendError would then drop the message that
        // explains the exception.
        cint.suppressErrors = 0;
        cintError("Expression or statement nested too deeply\n");
        throw CintFatal{};
    }
}

// ---- Types ------------------------------------------------------------------------

namespace {

using TypeKey = std::tuple<int32_t, const CintType *, uintptr_t>;

// Decides whether a type's tag or its count carries meaning; the conversions below must agree on
// this.
bool hasTag(int32_t code) {
    return code == CT_STRUCT || code == CT_UNION || code == CT_ENUM;
}

// Owns the derived types. Records are held by pointer and stay put as the map grows, so addresses
// handed out remain valid until cintResetAll clears it.
std::map<TypeKey, std::unique_ptr<CintType>> &internedTypes() {
    static std::map<TypeKey, std::unique_ptr<CintType>> types;
    return types;
}

// Indexed by type code, so the order must follow the code values.
const char *const kTypeNames[] = {"??",           "double",
                                  "float",        "int",
                                  "long",         "unsigned long",
                                  "char",         "unsigned char",
                                  "short",        "unsigned short",
                                  "char *",       "??",
                                  "??",           "*",
                                  "enum",         "??",
                                  "unsigned int", "[]",
                                  "void",         "struct",
                                  "union",        "??",
                                  "??",           "??",
                                  "??",           "<sTag>",
                                  "<uTag>"};

} // namespace

const CintType *cintBasicType(int32_t code) {
    static CintType basic[27];
    static bool ready = false;
    if (!ready) {
        for (int i = 0; i < 27; ++i) {
            basic[i].code = i;
            basic[i].target = nullptr;
            basic[i].tag = nullptr;
        }
        ready = true;
    }
    // Codes outside the table fall back to entry 0. These records are static and survive
    // cintResetAll, unlike interned ones.
    return code >= 0 && code < 27 ? &basic[code] : &basic[0];
}

// Equal arguments give the same record, so derived types can be compared by address. That holds
// only if target is itself a basic or interned type, because the key contains its address and not
// its contents.
const CintType *cintInternType(int32_t code, const CintType *target, int32_t count,
                               CintSymbol *tag) {
    // One key field serves both uses: the tag's address for structs, unions and enums, the element
    // count otherwise.
    uintptr_t extra = hasTag(code) ? reinterpret_cast<uintptr_t>(tag) : uintptr_t(uint32_t(count));
    if (!target && extra == 0) return cintBasicType(code);
    auto &types = internedTypes();
    TypeKey key{code, target, extra};
    auto found = types.find(key);
    if (found != types.end()) return found->second.get();
    auto record = std::make_unique<CintType>();
    record->code = code;
    record->target = target;
    if (hasTag(code))
        record->tag = tag;
    else
        record->count = count;
    const CintType *result = record.get();
    types.emplace(key, std::move(record));
    return result;
}

const CintType *cintPointerTo(const CintType *target) {
    return cintInternType(CT_POINTER, target, 0, nullptr);
}

const CintType *cintArrayOf(const CintType *element, int32_t count) {
    return cintInternType(CT_ARRAY, element, count, nullptr);
}

// Gives the size in interpreter memory, where pointers, strings, matrices and functions take 4
// bytes whatever the host uses. Unknown codes also count as 4.
int32_t cintTypeSizeQuiet(const CintType &type) {
    switch (type.code) {
    case CT_DOUBLE:
        return 8;
    case CT_CHAR:
    case CT_UCHAR:
        return 1;
    case CT_SHORT:
    case CT_USHORT:
        return 2;
    case CT_VOID:
        return 0;
    case CT_ARRAY: {
        // Nested arrays multiply through the recursion: 4 arrays of 3 doubles give 4 * 24 = 96.
        // The product is 64-bit and then capped, so large dimensions cannot wrap to a small size.
        int64_t element = type.target ? cintTypeSizeQuiet(*type.target) : 8;
        int64_t size = element * std::max<int32_t>(type.count, 0);
        return int32_t(std::min<int64_t>(size, 0x7FFFFFFF));
    }
    case CT_STRUCT:
    case CT_UNION:
        // A tag symbol keeps the size of its struct or union in address, built up by
        // cintAddMember. A tag with no members yet counts as 0.
        return type.tag ? std::max(type.tag->address, 0) : 0;
    default:
        return 4;
    }
}

// Lists the codes that have a size by right; another code reports an error but still yields 4, so
// the caller can go on.
int32_t cintTypeSize(const CintType &type) {
    switch (type.code) {
    case CT_NONE:
    case CT_FLOAT:
    case CT_INT:
    case CT_LONG:
    case CT_ULONG:
    case CT_STRING:
    case CT_POINTER:
    case CT_ENUM:
    case CT_UINT:
    case CT_FUNCTION:
    case CT_DOUBLE:
    case CT_CHAR:
    case CT_UCHAR:
    case CT_SHORT:
    case CT_USHORT:
    case CT_ARRAY:
    case CT_VOID:
    case CT_STRUCT:
    case CT_UNION:
        return cintTypeSizeQuiet(type);
    default:
        cintError("Undefined variable\n");
        return 4;
    }
}

const char *cintTypeName(int32_t code) {
    return code >= 0 && code < int32_t(sizeof kTypeNames / sizeof *kTypeNames) ? kTypeNames[code]
                                                                               : "??";
}

// Rebuilds the type from a value and is the counterpart of cintSetValueType. A count is copied for
// arrays only, since other values may have something else there.
CintType cintTypeOfValue(const CintValue &v) {
    CintType t;
    t.code = v.type;
    t.target = v.target;
    if (hasTag(v.type))
        t.tag = v.tag;
    else
        t.count = v.type == CT_ARRAY ? v.count : 0;
    return t;
}

void cintSetValueType(CintValue &v, const CintType &type) {
    v.type = type.code;
    v.target = type.target;
    if (hasTag(type.code))
        v.tag = type.tag;
    else if (type.code == CT_ARRAY)
        v.count = type.count;
    else
        v.tag = nullptr;
}

// ---- Errors -------------------------------------------------------------------------

static void appendError(const char *message) {
    // While muted, neither the text nor errorFlag changes, so trial work leaves no trace.
    if (cint.suppressErrors) return;
    std::string &text = cint.errorText;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "line %d: ", cint.line);
    // Messages that already end in a line break get no second one; otherwise two characters are
    // reserved for "\r\n".
    bool separate = !text.empty() && text.back() != '\n' && text.back() != '\r';
    size_t added = (separate ? 2 : 0) + std::strlen(prefix) + std::strlen(message);
    // Set before the space check, so an error still counts when its message no longer fits.
    // Messages are dropped whole, not cut.
    cint.errorFlag = true;
    if (text.size() + added > size_t(kErrorTextSize)) return;
    if (separate) text += "\r\n";
    text += prefix;
    text += message;
}

void cintError(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    appendError(buffer);
}

void cintWarning(const char *format, ...) {
    char buffer[1024];
    std::strcpy(buffer, "Warning: ");
    va_list args;
    va_start(args, format);
    // The text goes after the nine characters of "Warning: ". Since appendError handles it like an
    // error, a warning also sets errorFlag.
    std::vsnprintf(buffer + 9, sizeof buffer - 9, format, args);
    va_end(args);
    appendError(buffer);
}

void cintClearErrorText() {
    cint.errorText.clear();
    cint.errorFlag = false;
    cint.line = 1;
}

extern "C" void resetCintError(void) {
    cintClearErrorText();
}

// Returns the full text length even when less was copied, so a caller can detect truncation or
// pass a null buffer to ask for the length. With 50 characters and size 20, it copies 19, adds the
// terminator and returns 50.
extern "C" int getCintError(char *buffer, int size) {
    const std::string &text = cint.errorText;
    if (buffer && size > 0) {
        size_t n = std::min<size_t>({text.size(), size_t(size) - 1, size_t(kErrorTextSize)});
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return int(text.size());
}

// ---- Scopes ---------------------------------------------------------------------------

void cintAddToScope(CintScope &scope, CintSymbol *symbol) {
    // The link is part of the symbol, so a symbol can be in one scope list at a time.
    symbol->next = nullptr;
    if (scope.tail)
        scope.tail->next = symbol;
    else
        scope.head = symbol;
    scope.tail = symbol;
}

static CintSymbol *findInScope(const CintScope &scope, const std::string &name) {
    for (CintSymbol *s = scope.head; s; s = s->next)
        if (s->name == name) return s;
    return nullptr;
}

// The new symbol takes the storage class current in the parser. CT_NONE marks it as not yet
// declared, which binding and label lookup test for.
static CintSymbol *makeSymbol(const std::string &name) {
    auto *s = new CintSymbol{};
    s->name = name;
    s->storageClass = cint.storageClass;
    s->type.code = CT_NONE;
    s->type.target = nullptr;
    s->type.tag = nullptr;
    return s;
}

CintSymbol *cintLookupGlobal(const std::string &name) {
    auto found = cint.globalIndex.find(name);
    return found == cint.globalIndex.end() ? nullptr : found->second;
}

CintSymbol *cintNewGlobal(const std::string &name) {
    CintSymbol *s = makeSymbol(name);
    // The list owns the symbol and the index only speeds up lookup by name, so both must be
    // updated together.
    cintAddToScope(cint.globals, s);
    cint.globalIndex[name] = s;
    return s;
}

CintScope *cintCurrentScope() {
    // A struct or union body takes names ahead of the block around it, so members do not land
    // among the variables.
    if (cint.fillingTag) return cint.fillingTag->members;
    // Levels beyond the last list share that list, matching the overflow case in cintOpenLevel.
    if (cint.table && cint.level > 0)
        return &cint.table->levels[std::min(cint.level, kScopeLevels - 1)];
    return nullptr; // the global scope
}

CintSymbol *cintLookup(const char *name) {
    std::string key(name);
    // A declaration looks only in its own scope, so an inner block can declare a name that also
    // exists outside.
    if (cint.declaring) {
        CintScope *scope = cintCurrentScope();
        return scope ? findInScope(*scope, key) : cintLookupGlobal(key);
    }
    // Searches from the innermost block outward and stops at level 1, because level 0 holds labels
    // rather than variables.
    if (cint.table)
        for (int level = std::min(cint.level, kScopeLevels - 1); level >= 1; --level)
            if (CintSymbol *s = findInScope(cint.table->levels[level], key)) return s;
    return cintLookupGlobal(key);
}

CintSymbol *cintNewSymbol(const char *name) {
    // A name first used outside a declaration becomes global, whatever block it appears in.
    if (!cint.declaring) return cintNewGlobal(name);
    CintScope *scope = cintCurrentScope();
    if (!scope) return cintNewGlobal(name);
    CintSymbol *s = makeSymbol(name);
    if (cint.fillingTag) s->storageClass = SC_MEMBER;
    cintAddToScope(*scope, s);
    return s;
}

CintSymbol *cintFindTag(const std::string &name) {
    return findInScope(cint.tags, name);
}

// Accepts a null tag and a tag without a member list, so callers need not test for either.
CintSymbol *cintFindMember(CintSymbol *tag, const std::string &name) {
    return tag && tag->members ? findInScope(*tag->members, name) : nullptr;
}

// Labels live with the function being parsed (level 2); labels of the
// statements outside functions in the program's unused level 0; labels in
// expressions in a list of their own. None of them hides a variable.
static CintScope &labelScope() {
    if (!cint.table) return cint.expressionLabels;
    return cint.inFunction ? cint.table->levels[2] : cint.table->levels[0];
}

static CintSymbol *findLabel(const std::string &name) {
    for (CintSymbol *s = labelScope().head; s; s = s->next)
        if (s->storageClass == SC_LABEL && s->name == name) return s;
    return nullptr;
}

static CintSymbol *newLabel(const std::string &name) {
    CintSymbol *s = makeSymbol(name);
    s->storageClass = SC_LABEL;
    s->type.code = CT_LABEL;
    s->address = -1;
    cintAddToScope(labelScope(), s);
    return s;
}

// The lookup modes are tried in a fixed order: member, tag, label, then ordinary name. Member and
// tag lookups return null for an unknown name and record it in lastName; the other paths create a
// symbol instead.
CintSymbol *cintResolveIdentifier(const std::string &name, bool labelFollows) {
    if (cint.memberLookup) {
        CintSymbol *s = cintFindMember(cint.memberTag, name);
        if (!s) {
            cint.lastName = name;
            if (cint.stream) cint.stream->uncacheable = true;
        }
        return s;
    }
    if (cint.tagLookup) {
        CintSymbol *s = cintFindTag(name);
        if (!s) cint.lastName = name;
        return s;
    }
    if (cint.labelLookup) {
        if (CintSymbol *s = findLabel(name)) return s;
        bool declaring = cint.declaring;
        // With declaring off, cintLookup searches the enclosing scopes too; the old mode is
        // restored straight after.
        cint.declaring = false;
        CintSymbol *other = cintLookup(name.c_str());
        cint.declaring = declaring;
        // Only a name with a type or a binding takes precedence over a new label. A bare
        // placeholder symbol does not.
        if (other && (other->type.code != CT_NONE || other->storageClass == SC_BOUND)) return other;
        return newLabel(name);
    }
    // Even where a label could stand, a declared or bound variable of that name comes first, then
    // an existing label.
    if (labelFollows && !cint.declaring) {
        CintSymbol *s = cintLookup(name.c_str());
        if (s && (s->type.code != CT_NONE || s->storageClass == SC_BOUND)) return s;
        if (CintSymbol *label = findLabel(name)) return label;
        return newLabel(name);
    }
    if (CintSymbol *s = cintLookup(name.c_str())) return s;
    return cintNewSymbol(name.c_str());
}

void cintOpenLevel() {
    if (cint.level >= kScopeLevels - 1) {
        cintError("Symbol table overflow\n");
        // The level is still counted so that the matching cintCloseLevel brings it back in step.
        ++cint.level; // shares the deepest list
        return;
    }
    ++cint.level;
    // Level 1 holds parameters and level 2 starts the function body, so their offsets restart
    // here; deeper blocks go on from the current frame offset.
    if (cint.level == 1) cint.paramOffset = 0;
    if (cint.level == 2) cint.frameOffset = 0;
}

void cintCloseLevel() {
    if (cint.level <= 0) return;
    // Closing a level beyond the last list leaves the shared list alone, as the deepest real level
    // still uses it.
    if (cint.table && cint.level < kScopeLevels) {
        CintScope &scope = cint.table->levels[cint.level];
        if (scope.head) {
            // Symbols of a closed block are moved, not freed, so pointers to them stay valid until
            // the whole table is freed. Splicing by the tail avoids walking the list.
            if (cint.table->closed.tail)
                cint.table->closed.tail->next = scope.head;
            else
                cint.table->closed.head = scope.head;
            cint.table->closed.tail = scope.tail;
            scope.head = scope.tail = nullptr;
        }
    }
    --cint.level;
}

// ---- Freeing ----------------------------------------------------------------------------

static void freeSymbol(CintSymbol *s);

static void freeScope(CintScope &scope) {
    for (CintSymbol *s = scope.head; s;) {
        // The link must be read before the symbol that holds it is deleted.
        CintSymbol *next = s->next;
        freeSymbol(s);
        s = next;
    }
    scope.head = scope.tail = nullptr;
}

void cintFreeScopeTable(CintScopeTable *table) {
    if (!table) return;
    for (CintScope &scope : table->levels)
        freeScope(scope);
    freeScope(table->closed);
    delete table;
}

void cintFreeFunction(CintFunction *function) {
    if (!function) return;
    // Comes before the function's scopes and symbols are deleted below.
    cintForgetStatementCode();
    cintFreeScopeTable(function->scopes);
    delete function;
}

// Frees what the symbol owns, its function and its member list. This may recurse through
// freeScope, hence the declaration above. The type records it points to belong to the intern table
// and are left alone.
static void freeSymbol(CintSymbol *s) {
    if (s->function) cintFreeFunction(s->function);
    if (s->members) {
        freeScope(*s->members);
        delete s->members;
    }
    delete s;
}

// ---- Storage ---------------------------------------------------------------------------

void cintAssignGlobalStorage(CintSymbol *s) {
    int32_t size = cintTypeSizeQuiet(s->type);
    int32_t offset = cintPoolAlloc(uint32_t(size));
    // Without space the symbol points past every object, so it cannot be used.
    s->address = offset >= 0 ? offset : int32_t(kStaticMaxSize);
    // A static declared inside a block keeps SC_STATIC; anything else placed here becomes global.
    if (s->storageClass != SC_STATIC || cint.level == 0) s->storageClass = SC_GLOBAL;
    s->flags |= SF_STORAGE;
}

void cintAssignStorage(CintSymbol *s) {
    // Makes a repeated call harmless: a symbol that has storage keeps its address.
    if (s->flags & SF_STORAGE) return;
    // Members get an offset within their struct from cintAddMember, not a place in memory.
    if (s->storageClass == SC_MEMBER) return;
    if (cint.level == 0 || s->storageClass == SC_STATIC || s->storageClass == SC_EXTERN) {
        cintAssignGlobalStorage(s);
        return;
    }
    s->storageClass = SC_AUTO;
    if (cint.level == 1) {
        // As in C, an array parameter is really a pointer. It must change before its size is
        // taken, so it uses 4 bytes and not the whole array.
        if (s->type.code == CT_ARRAY) {
            s->type.code = CT_POINTER;
            s->type.count = 0;
        }
        // Parameters are packed upward from 0: a double followed by an int gets offsets 0 and 8.
        s->address = cint.paramOffset;
        cint.paramOffset += cintTypeSizeQuiet(s->type);
    } else {
        // Locals grow downward: an int followed by a double gets offsets -4 and -12. The sum is
        // 64-bit so that a very large array is caught by the check below.
        int64_t offset = int64_t(cint.frameOffset) - cintTypeSizeQuiet(s->type);
        if (offset < -int64_t(kStackSize)) {
            cintError("C Interpreter stack overflow\n");
            offset = -int64_t(kStackSize);
        }
        cint.frameOffset = int32_t(offset);
        s->address = cint.frameOffset;
        // Records the deepest offset reached, apart from frameOffset, which starts again at 0 with
        // each function body.
        cint.lowestOffset = std::min(cint.lowestOffset, cint.frameOffset);
    }
    s->flags |= SF_STORAGE;
}

void cintAddMember(CintSymbol *tag, CintSymbol *member) {
    int64_t size = cintTypeSizeQuiet(member->type);
    member->storageClass = SC_MEMBER;
    member->flags |= SF_STORAGE;
    // Union members all start at 0 and the largest sets the size. Struct members follow one
    // another without padding, so a char and then a double get offsets 0 and 1, for a size of 9.
    if (tag->type.code == CT_UNION_TAG) {
        member->address = 0;
        tag->address = int32_t(std::max<int64_t>(tag->address, size));
    } else {
        member->address = tag->address;
        // The cap keeps the running size positive, and it stays well inside 32 bits.
        tag->address = int32_t(std::min<int64_t>(int64_t(tag->address) + size, 0x3FFFFFFF));
    }
}

// ---- Binding -----------------------------------------------------------------------------

static void unbind(CintSymbol *s) {
    // Returns the symbol to its undeclared state, so the name can be declared or bound again
    // later.
    s->storageClass = SC_STATIC;
    s->type.code = CT_NONE;
    s->type.target = nullptr;
    s->type.tag = nullptr;
    s->address = 0;
}

int cintBindVariable(CintSymbol *s, SIGNAL **signalOut) {
    if (signalOut) *signalOut = nullptr;
    if (!s || s->storageClass == SC_LABEL) return 0;
    // A name declared in the program hides a diagram variable of the same name. An already bound
    // symbol goes on, so its handle and type are refreshed.
    if (s->type.code != CT_NONE && s->storageClass != SC_BOUND) return 0;
    SIGNAL *signal = nullptr;
    // If the variable has gone, a symbol bound to it earlier is unbound, so its old handle address
    // is not used again.
    if (!lookupVariableSignal(getExpressionNode(), s->name.c_str(), &signal) || !signal) {
        if (s->storageClass == SC_BOUND) unbind(s);
        return 0;
    }
    s->storageClass = SC_BOUND;
    s->type.target = nullptr;
    s->type.tag = nullptr;
    int type = getSignalType(signal);
    switch (type) {
    case T_DOUBLE:
    case T_FLOAT:
    case T_COMPLEX_SCALAR:
        s->type.code = CT_DOUBLE;
        s->address = int32_t(cintHostHandle(getSignalValuePtr(signal), 8));
        break;
    case T_STRING:
        s->type.code = CT_STRING;
        s->type.target = cintBasicType(CT_CHAR);
        // The handle covers the eight bytes of signal->v itself, not whatever it may refer to.
        s->address = int32_t(cintHostHandle(&signal->v, 8));
        break;
    case T_MAT_DOUBLE: {
        int rows = 0, cols = 0;
        getSignalMatDims(signal, &rows, &cols);
        void *data = getSignalValuePtr(signal);
        // A matrix is seen as an array of columns, so the first index selects the column. With 3
        // rows and 2 columns it is 2 arrays of 3 doubles, 48 bytes; a single column becomes a
        // plain array of 3.
        const CintType *column = cintArrayOf(cintBasicType(CT_DOUBLE), rows);
        s->type = cols <= 1 ? *column : *cintArrayOf(column, cols);
        // Computed in 64 bits and capped to one handle slot before narrowing, so a large matrix
        // cannot wrap to a small size.
        uint64_t bytes = uint64_t(std::max(rows, 0)) * uint64_t(std::max(cols, 1)) * 8;
        s->address =
            int32_t(cintHostHandle(data, uint32_t(std::min<uint64_t>(bytes, 1u << kHandleShift))));
        break;
    }
    case T_POINTER:
        s->type.code = CT_POINTER;
        s->address = int32_t(cintHostHandle(&signal->v, 8));
        break;
    default:
        // Integers of every width and scaled integers read as their int.
        s->type.code = CT_INT;
        s->address = int32_t(cintHostHandle(getSignalValuePtr(signal), 4));
        break;
    }
    if (signalOut) *signalOut = signal;
    return 1;
}

// ---- Functions --------------------------------------------------------------------------

int32_t cintFunctionIdOf(CintSymbol *function) {
    if (!function->functionId) {
        cint.functions.push_back(function);
        // Ids are the list position plus one, because 0 in functionId means none was assigned yet.
        function->functionId = int32_t(cint.functions.size());
    }
    return function->functionId;
}

CintSymbol *cintFunctionById(int32_t id) {
    // Rejects 0, negative and too large ids, so an arbitrary integer used as a function yields
    // nullptr.
    return id >= 1 && size_t(id) <= cint.functions.size() ? cint.functions[size_t(id) - 1]
                                                          : nullptr;
}

// ---- Resets ---------------------------------------------------------------------------------

int cintDefineDouble(const char *name, double value) {
    // An existing global is left as it is, and the 0 tells the caller that nothing was defined.
    if (!name || cintLookupGlobal(name)) return 0;
    int savedLevel = cint.level;
    // At level 0 the symbol becomes a plain global even when the current storage class is
    // SC_STATIC.
    cint.level = 0;
    CintSymbol *s = cintNewGlobal(name);
    s->type.code = CT_DOUBLE;
    cintAssignGlobalStorage(s);
    cint.level = savedLevel;
    CintValue v = cintDoubleValue(value);
    bool evaluating = cint.evaluating;
    // cintStore writes nothing while evaluating is off, so it is switched on for the initial value
    // and restored afterwards.
    cint.evaluating = true;
    cintStore(v, cintStaticAddress(s->address), s->type);
    cint.evaluating = evaluating;
    return 1;
}

// The light reset: it clears the error text and makes sure the pool and constants exist, but keeps
// globals, functions and matrices.
void cintReset() {
    cintClearErrorText();
    cintPoolInit();
    cint.storageClass = SC_STATIC;
    if (!cint.predefined) {
        cintDefineDouble("pi", 3.141592653589793);
        cintDefineDouble("e", 2.718281828459045);
        cintDefineDouble("inf", 1e308);
        cint.predefined = true;
    }
}

// Discards the program, its symbols, types and memory, then builds a fresh state. Pointers to
// symbols or interned types obtained earlier are invalid afterwards.
void cintResetAll() {
    cint.programTokens.clear();
    cint.programTokens.shrink_to_fit();
    cintFreeScopeTable(cint.programScopes);
    cint.programScopes = nullptr;
    cint.programFrameSize = 0;
    // Frees the matrices through their table, since symbols hold ids in interpreter memory and
    // freeing a symbol does not release one.
    cintFreeAllMatrices();
    freeScope(cint.globals);
    cint.globalIndex.clear();
    freeScope(cint.tags);
    freeScope(cint.expressionLabels);
    for (CintSymbol *s : cint.retired)
        freeSymbol(s);
    cint.retired.clear();
    for (CintScopeTable *table : cint.retiredTables)
        cintFreeScopeTable(table);
    cint.retiredTables.clear();
    cint.functions.clear();
    // Comes after the symbols that refer to these records are gone. The basic types are kept
    // elsewhere and survive.
    internedTypes().clear();
    cintPoolClear();
    cint.table = nullptr;
    cint.level = 0;
    cint.allowUndeclared = false;
    // Lets the final cintReset define the constants again. With the pool already empty, pi, e and
    // inf land at offsets 0, 8 and 16.
    cint.predefined = false;
    cint.tempCounter = 0;
    ++cint.generation;
    cintReset();
}

void cintAllowUndeclared() {
    // Stays in force until cintResetAll switches it off, unlike the process permission and step
    // limit below, which that reset leaves as they are.
    cint.allowUndeclared = true;
}

void cintAllowProcessFunctions(bool allow) {
    cint.processAllowed = allow;
}

bool cintProcessFunctionsAllowed() {
    return cint.processAllowed;
}

void cintSetStepLimit(long long steps) {
    // Sets the limit only; the count in cint.steps restarts at the next outermost cintEnter.
    cint.stepLimit = steps;
}
