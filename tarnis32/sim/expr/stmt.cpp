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
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

// ---- Programs -------------------------------------------------------------------------------

namespace cintstmt {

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

} // namespace cintstmt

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
