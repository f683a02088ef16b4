// Statements: execution by replaying the recorded tokens.
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

namespace cintstmt {

// ---- Statements: execute ---------------------------------------------------------------------

void execStatement(int code, CintValue &v);

void execNext() {
    CintValue v;
    int code = next(v);
    execStatement(code, v);
}

const CintJumps &jumpsAt(int32_t index) {
    // Slots of -1 stand for "no such place", as with a missing else or default.
    static const CintJumps none{{-1, -1, -1, -1}};
    const CintToken *t = cintTokenAt(index);
    return t ? t->jumps : none;
}

bool evaluateCondition() {
    CintOperand o;
    // cintStatementExpression gets the first try; when it declines, the expression is evaluated
    // from the tokens. The same pairing is used for returns, plain initializers and expression
    // statements. A for loop also runs its first and last parts through here and ignores the
    // truth.
    if (!cintStatementExpression(o)) cintExpression(0, o);
    return cintTruth(o.v);
}

void execBlock(int32_t index) {
    int32_t end = jumpsAt(index).pos[0];
    // While skipping, a block without the target is passed over in one jump. One that contains it
    // is walked statement by statement, so that execStatement can notice the target.
    if (cint.skipping && !targetWithin(index, end)) {
        cintSeek(end);
        return;
    }
    for (;;) {
        CintValue v;
        int code = next(v);
        // Nested blocks consume their own '}', so this one closes the current block.
        if (code == '}') return;
        if (code == TK_EOF || code == TK_FUNCTION_END) {
            cintPushBack(code, v);
            return;
        }
        execStatement(code, v);
        if (cint.returnFlag || cint.breakFlag) {
            // The flag stays set, so enclosing blocks leave as well, until a loop or switch clears
            // the break or the function ends.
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
        // Still skipping means the target was not in the first branch, so the else is tried. If it
        // was found there, the else must not run.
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
    // Both branches end here; after a true condition this is what jumps over the else.
    cintSeek(end);
}

// A loop met while skipping to a target: its body runs as the first pass
// when the target is in it. True when that leaves the loop done with (the
// target is elsewhere, or a flag ends the loop); false when it goes on.
bool loopDoneWhileSkipping(int32_t index, int32_t bodyStart, int32_t end) {
    if (!targetWithin(index, end)) {
        cintSeek(end);
        return true;
    }
    // The condition is not tested before this pass, because a jump into a loop body lands behind
    // the test.
    cintSeek(bodyStart);
    execNext();
    if (cint.skipping) {
        cintSeek(end);
        return true;
    }
    if (cint.returnFlag || cint.breakFlag) {
        // The break is used up by this loop, while a return flag stays set for the levels above.
        cint.breakFlag = false;
        cintSeek(end);
        return true;
    }
    return false;
}

void execWhile(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t condStart = j.pos[0], bodyStart = j.pos[1], end = j.pos[2];
    if (cint.skipping && loopDoneWhileSkipping(index, bodyStart, end)) return;
    for (;;) {
        // Each pass goes back to the tokens of the condition, so it is evaluated afresh with the
        // current values.
        cintSeek(condStart);
        if (!evaluateCondition()) break;
        cintSeek(bodyStart);
        execNext();
        if (cint.returnFlag || cint.breakFlag) break;
        // Gives a stop request a chance in each pass, without which an endless loop could not be
        // interrupted here.
        cintCheckStopSignal();
    }
    cint.breakFlag = false;
    cintSeek(end);
}

void execFor(int32_t index) {
    const CintJumps &j = jumpsAt(index);
    int32_t condStart = j.pos[0], incrStart = j.pos[1], bodyStart = j.pos[2], end = j.pos[3];
    auto increment = [&] {
        cintSeek(incrStart);
        // A ')' right away means the increment is empty and there is nothing to evaluate.
        if (cintPeekToken() != ')') evaluateCondition();
    };
    if (cint.skipping) {
        if (loopDoneWhileSkipping(index, bodyStart, end)) return;
        // The body has just run as the first pass, so the loop goes on with the increment. The
        // initial expression is not run when a jump enters the loop.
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
        cintCheckStopSignal();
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
            // Once the target has been found inside, a break in the body belonged to this switch
            // and ends here.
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
    // Case tokens form a chain: slot 0 holds the value and slot 1 the next case. With case 1 at
    // index 20 and case 2 at 30, a value of 2 fails at 20, follows the link and makes 30 the
    // target.
    for (int32_t c = firstCase; c >= 0;) {
        const CintJumps &cj = jumpsAt(c);
        if (cj.pos[0] == value) {
            target = c;
            break;
        }
        // A case linked to itself ends the search, which would otherwise go round forever.
        if (cj.pos[1] == c) break;
        c = cj.pos[1];
    }
    if (target < 0) target = defaultPos;
    if (target < 0) {
        cintSeek(end);
        return;
    }
    // The body is entered in skip mode, which ends at the chosen label. From there statements run
    // on past later labels, giving C's fall-through.
    startSkipping(target);
    cintSeek(bodyStart);
    execNext();
    // If the body ended without meeting the label, skip mode must not leak into the statements
    // after the switch.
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
        if (!cintStatementExpression(o)) cintExpression(0, o);
        result = o.v;
        accept(';');
    }
    // In skip mode the expression is still read, to move past its tokens, but nothing is returned.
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
    // The exception unwinds all nested blocks and loops at once up to runActivation, which
    // restarts the list and skips to the label.
    if (code == TK_SYMBOL && v.tag && v.tag->storageClass == SC_LABEL) throw CintGoto{v.tag};
}

void execInitializer(const CintValue &head) {
    CintSymbol *s = head.tag;
    int32_t count = head.cell.i;
    // Without a symbol nothing is stored, but the expressions are still read so that the stream
    // reaches the end marker.
    uint32_t addr = s ? storageAddress(s) : 0;
    if (count < 0) {
        CintOperand o;
        if (!cintStatementExpression(o)) cintExpression(0, o);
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
        // For int a[4] = {7, 8} the values go to offsets 0 and 4; with i at 2, the step after the
        // loop clears (4 - 2) * 4 = 8 bytes from offset 8.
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
    // Braces are counted so that in "struct s { int a; } x;" the ';' inside the body does not end
    // the skip.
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
    // runStatementTree may carry out the whole statement itself. It is not asked while skipping,
    // since the target has to be found by walking the tokens.
    if (!cint.skipping && code != TK_EOF && code != TK_FUNCTION_END && runStatementTree(lastIndex()))
        return;
    CintNestingGuard guard;
    int32_t index = lastIndex();
    // Must come before the dispatch, so that the target statement itself already runs normally.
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
        // Moves past the label to the statement behind it; the slot differs because a case also
        // keeps its value and its link.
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
        // Declarations that were rewritten arrive as TK_DECL_INIT, so what gets here still has its
        // original tokens.
        skipDeclaration();
        return;
    }
    if (code == TK_SYMBOL && v.tag && v.tag->storageClass == SC_LABEL && accept(':')) {
        execNext();
        return;
    }
    cintPushBack(code, v);
    CintOperand o;
    if (!cintStatementExpression(o)) cintExpression(0, o);
    CintValue end;
    // A ';' is consumed, while a '}' or an end marker is given back so that the enclosing block
    // can see its own end.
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
            // Each goto comes back here. The frame is untouched, so variables keep their values
            // across the jump.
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
            // A loop built from gotos passes through here each time round, so it can be stopped as
            // well.
            cintCheckStopSignal();
            if (cint.skipping) stopSkipping();
            cint.returnFlag = cint.breakFlag = false;
            // A negative address means the label was named but has no place in the recorded
            // tokens.
            if (jump.label->address < 0) {
                cintError("Undefined symbol %s", jump.label->name.c_str());
                break;
            }
            startSkipping(jump.label->address);
        }
    }
    // Covers a label that was not reached, so that error suppression is balanced again for the
    // caller.
    if (cint.skipping) stopSkipping();
}

} // namespace cintstmt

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
    // Compared in 64 bits, since an unsigned subtraction would wrap to a large value when the
    // frame is bigger than the stack pointer.
    if (int64_t(cint.sp) - frameSize < int64_t(kStackBottom)) {
        cintError("C Interpreter stack overflow\n");
        return;
    }
    // Saves the caller's state as it is constructed and restores it when the call ends, by return
    // or by exception. It has to come after the early exits, because its destructor also takes
    // back the activation counted below.
    struct Activation {
        CintStream *stream = cint.stream;
        uint32_t frameBase = cint.frameBase, sp = cint.sp;
        size_t arrays = cint.stackArrays.size();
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
            cint.stackArrays.resize(std::min(arrays, cint.stackArrays.size()));
            --cint.activations;
        }
    } saved;
    ++cint.activations;
    CintStream body;
    body.replay = &function->function->body;
    cint.stream = &body;
    // The stack grows downward: with sp at 1000 and a frame of 48, the base becomes 1000 and sp
    // 952, and nested calls start below that.
    cint.frameBase = cint.sp;
    cint.sp -= uint32_t(frameSize);
    if (CintScopeTable *scopes = function->function->scopes) {
        // Registers the local arrays of all scopes, closed ones included, because the whole frame
        // is reserved at once. The destructor above trims the list back to its old length.
        auto take = [](const CintScope &scope) {
            for (CintSymbol *s = scope.head; s; s = s->next)
                if (s->storageClass == SC_AUTO && s->type.code == CT_ARRAY)
                    cintRegisterStackArray(cint.frameBase + uint32_t(s->address),
                                           uint32_t(std::max(cintTypeSizeQuiet(s->type), 0)));
        };
        for (const CintScope &scope : scopes->levels)
            take(scope);
        take(scopes->closed);
    }
    cint.returnFlag = cint.breakFlag = false;
    cint.executing = true;
    // Ending without return gives the function itself.
    cint.returnValue = cintIntValue(cintFunctionIdOf(function));
    cint.returnValue.type = CT_FUNCTION;
    cint.returnValue.tag = function;
    // The result has to be copied out before this function ends, as the destructor then puts the
    // caller's own return value back.
    runActivation(true);
    *result = cint.returnValue;
}
