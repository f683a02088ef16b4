// Statements: the parse, recording each control statement's jump positions.
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

// ---- Statements: parse ---------------------------------------------------------------------

namespace cintstmt {

// Parses statements by recursive descent and stores, in the token that begins each control
// statement, the stream positions a later run jumps to. parseStatementAt picks a helper by the
// token just read; the helper reads nested statements through parseNext and calls setJumps, for
// most kinds after the body, when its end is known. Cases and defaults reach their switch through
// the stack parsing.switches, and goto labels are gathered in parsing.gotoLabels for a later
// check.
void parseStatementAt(int code, CintValue &v);

void parseNext() {
    CintValue v;
    int code = next(v);
    parseStatementAt(code, v);
}

void parseBlock(int32_t index) {
    // A block outside any function or level uses the one program table, which is kept from block
    // to block.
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
            // Given back so that every enclosing block meets the end of input too and stops.
            cintPushBack(code, v);
            break;
        }
        parseStatementAt(code, v);
    }
    setJumps(index, cintStreamPos());
    cintCloseLevel();
    if (topLevel) {
        // Top-level blocks share one frame size, the largest needed: lowest offsets of -16, -40
        // and -8 leave it at 40.
        cint.programFrameSize = std::max(cint.programFrameSize, -cint.lowestOffset);
        cint.level = 0;
    }
}

void parseCondition(const char *open, const char *close) {
    if (!accept('(')) cintError("%s", open);
    parseExpression();
    if (!accept(')')) cintError("%s", close);
}

// Stores the then start, the else start or -1, and the end. With 'if' at 0 in "if (a) b; else c;"
// these are 4, 7 and 9. An else goes to the nearest if, because the inner parseNext takes it
// first.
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

// Does not use parseCondition, because the position just after '(' is needed to test the condition
// again on each pass.
void parseWhile(int32_t index) {
    if (!accept('(')) cintError("Missing '(' after while\n");
    int32_t condStart = cintStreamPos();
    parseExpression();
    if (!accept(')')) cintError("Missing ')' after while\n");
    int32_t bodyStart = cintStreamPos();
    parseNext();
    setJumps(index, condStart, bodyStart, cintStreamPos());
}

// Stores the starts of condition, increment and body, then the end. An empty part's position is
// that of its closing ';' or ')'. With 'for' at 0, "for (;;) x;" gives 3, 4, 5 and 7.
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
    // Each nested switch gets its own record, which is also popped when the body throws, so the
    // stack stays matched to the open switches.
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
        // Cases form a chain from last to first through the second jump: cases at 10, 20 and 30
        // make firstCase 30, which leads to 20, then 10, then -1. The link is set before parseNext
        // so that "case 1: case 2:" chains in source order, and because a nested switch may move
        // the vector's records.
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
    // Set for the reading of one token only, so that the name after goto is looked up as a label.
    cint.labelLookup = true;
    CintValue v;
    int code = next(v);
    cint.labelLookup = false;
    if (code != TK_SYMBOL || !v.tag) {
        cintError("Bad label syntax\n");
        // The semicolon is already consumed, so going on to expect would report a second error.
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
    // Taken before anything else is read, since the next token would change the last index.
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
            // A goto lands on the statement after the colon, not on the label itself.
            v.tag->address = cintStreamPos();
            v.tag->flags |= SF_DEFINED;
            parseNext();
            return;
        }
        cintPushBack(after, colon);
    }
    // After a label name without ':', two tokens are given back, the later one first, so the
    // expression is read again from its start.
    cintPushBack(code, v);
    parseExpression();
    CintValue end;
    int after = next(end);
    if (after != ';') {
        cintError("Missing semicolon\n");
        // The offending token is passed over, unless it closes a block.
        bool inBlock = cint.inFunction || cint.level > 0;
        // In a block, "x = 1 }" still ends the block, because the '}' is given back to parseBlock.
        if ((after == '}' && inBlock) || after == TK_EOF) cintPushBack(after, end);
    }
}

} // namespace cintstmt
