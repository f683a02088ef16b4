// Token helpers shared by the statement parse and execution, and skip mode.
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

namespace cintstmt {

ParseState parsing;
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

// Fills the jump slots that execution later steers by. For an if they are the then start, the else
// start and the end, and a negative else start means there is none. An index with no recorded
// token is ignored.
void setJumps(int32_t index, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (CintToken *t = cintRecordedToken(index)) t->jumps = CintJumps{{a, b, c, d}};
}

void parseExpression() {
    CintOperand o;
    cintExpression(0, o);
}

// Turns evaluation on for one expression, since array sizes and enum values are needed while still
// parsing. The old setting is put back on the throwing path too.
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
    // int a[2][3] gives the int type and a count of 2 * 3 = 6; a type that is no array gives
    // itself and 1.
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
    // Locals are offsets from the current frame, so recursive calls get their own copies.
    return s->storageClass == SC_AUTO ? cint.frameBase + uint32_t(s->address)
                                      : cintStaticAddress(s->address);
}

// ---- Skip mode ------------------------------------------------------------------------

void startSkipping(int32_t target) {
    cint.skipping = true;
    cint.skipTarget = target;
    cint.evaluating = false;
    // Counted rather than set, so suppression that was already in force outlives stopSkipping.
    ++cint.suppressErrors;
}

void stopSkipping() {
    cint.skipping = false;
    cint.skipTarget = -1;
    cint.evaluating = true;
    if (cint.suppressErrors > 0) --cint.suppressErrors;
}

bool targetWithin(int32_t start, int32_t end) {
    // Both ends are exclusive: execStatement has already ended the skip when the start token
    // itself is the target.
    return cint.skipTarget > start && cint.skipTarget < end;
}

} // namespace cintstmt
