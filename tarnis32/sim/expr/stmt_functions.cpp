// Function definitions: parameter lists, the body parse and calls.
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

// ---- Functions ------------------------------------------------------------------------------

namespace cintstmt {

// Reads an old-style function definition: names in parentheses, then their type declarations, then
// a body that parseBlock reads while its tokens are recorded for later runs. DefinitionScope puts
// the surrounding parse state aside and brings it back on return or exception, so a definition can
// start while other code is being parsed. The new scope table ends up either with the finished
// CintFunction or in cint.retiredTables. The function symbol gets its new body only after the
// whole parse has succeeded.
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
    // Kept because the destructor must reset this same stream, whatever cint.stream points to by
    // then.
    CintStream *stream = cint.stream;
    CintTokenList *record = cint.stream->record;
    bool recording = cint.stream->recording;
    // Swapping with an empty ParseState hides the outer switches and goto labels, so a case in the
    // new body cannot attach to a switch around it.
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

// Declares the names between the parentheses, each as an automatic int until a later declaration
// gives another type. A wrong token is reported and passed over, but ';', '{' and the end of input
// are given back so that readFunction can go on from them.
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

} // namespace cintstmt

// Returns true only for a prototype followed by ','. In the other cases that return, done is set
// and the result is false.
bool DeclarationReader::readFunction(CintSymbol *s, int pointers) {
    bool nested = cint.inFunction || cint.level > 0;
    // A function declared inside a block still belongs to the global scope, so the local symbol is
    // swapped for the global one.
    if (nested) s = cintLookupGlobal(s->name) ? cintLookupGlobal(s->name) : cintNewGlobal(s->name);
    int resultType = pointers ? CT_POINTER : base.code;
    // A symbol that is already a function keeps its type and flags; only its result type is
    // renewed.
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
            // The name after ')' may be a typedef beginning the first
            // parameter declaration: looked up, not declared.
            cint.declaring = false;
            CintValue v;
            int code = next(v);
            if (code == ';' || code == ',') {
                // A token given back may still name a parameter: kept until the reset.
                cint.retiredTables.push_back(table);
                done = code == ';';
                return code == ',';
            }
            for (;;) {
                // Reads parameter declarations until a token starts none. That token is read again
                // here, as parseBlock also does after a refusal.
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
                // The table is already in retiredTables; clearing the pointer keeps the handler
                // below from adding it twice if the body throws.
                table = nullptr;
                // Its body is read as a block of the enclosing one.
                cint.table = scope.table;
                cint.level = scope.level;
                cint.declaring = false;
                cintStatement(code, &v);
                done = true;
                return false;
            }
            // Storage waits until here because the declarations just read may have replaced the
            // default int type.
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
            // The '{' was read before recording began, so it is added by hand as token 0, the
            // index at which parseBlock(0) then stores the block's end.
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
            // Checked after the body, since a goto may name a label further down, and before the
            // scope brings back the outer label list.
            checkGotoLabels();
            // Local offsets grow downwards, so a lowest offset of -24 gives a frame size of 24. It
            // must be read before the scope restores lowestOffset.
            s->address = -cint.lowestOffset;
        } catch (...) {
            // Once made, the function holds the table, so just one of the two is given up here.
            if (function)
                cintFreeFunction(function);
            else if (table)
                cint.retiredTables.push_back(table);
            throw;
        }
    }
    // The earlier body is dropped only now, so a parse that throws leaves the old definition in
    // place.
    if (s->function) cintFreeFunction(s->function);
    s->function = function;
    definedFunctions.push_back(s);
    done = true;
    return false;
}
