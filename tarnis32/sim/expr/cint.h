// The C interpreter (Cint): every number a user types is a C expression
// evaluated here, and C start-up files and program texts run here. There is
// one interpreter in the program, used from the user-interface thread only.
#pragma once

#include "tnuser.h"

#include "tarnis32/model/file_slots.h"

struct CintSymbol;

extern "C" {
// Evaluates text as one C expression; the value as a double and, when
// typeOut is given, the type code of the result (enum reported as int).
// Empty text gives 0.0 and leaves typeOut untouched. Errors go to the error
// text and never change the value contract.
TNAPI double C_expressionTyped(const char *text, int *typeOut);
TNAPI double C_expression(const char *text);
// Parses and type-checks text without computing; the length of the error
// text (0: acceptable).
TNAPI int parseCEexpression(const char *text);
// Copies at most min(size, 4096) - 1 characters of the error text and a
// terminating zero into buffer when given; the length of the error text.
TNAPI int getCintError(char *buffer, int size);
TNAPI void resetCintError(void);
}
// The type code text would give, found without computing anything (so
// without side effects); 0 when the text does not parse.
int cintExpressionType(const char *text);

// ---- Interpreter state ------------------------------------------------------

// Prepares a new text: clears the error text, line 1, allocates the memory
// pool on first use and declares pi, e and inf when missing.
void cintReset();
// Forgets every program: symbols, types, functions, token lists, memory
// contents and the automatic declaration of undefined names; then cintReset.
void cintResetAll();
// Declares a global double with that value; nothing when the name exists.
// 1 when declared.
int cintDefineDouble(const char *name, double value);
// Appends "line %d: " and the formatted message to the error text.
void cintError(const char *format, ...);
// cintError with "Warning: " in front of the message.
void cintWarning(const char *format, ...);

// ---- Names ------------------------------------------------------------------

// The keyword's token code, 0 for any other name.
int cintKeywordCode(const char *name);
// 1 when name is one of the library functions.
int cintIsLibraryName(const char *name);
// 1 when a global interpreter symbol of that name exists (the predefined
// constants included) or name is a library function.
int cintIsGlobalName(const char *name);

// ---- Matrix variables shared with the matrix-expression language --------------

// The MATRIX a name stands for: a matrix variable's own, a diagram matrix
// variable's, or for a scalar one static 1x1 matrix (reused by every call).
// Null for an unknown name.
MATRIX *cintGetMatrixVar(const char *name);
// The existing symbol of that name, or a new global matrix variable.
CintSymbol *cintDeclareMatrixVar(const char *name);
// Makes m the symbol's matrix; a matrix the symbol owned before is freed.
// The interpreter then owns m and marks it shared (MATF_SHARED).
void cintSetMatrixVar(CintSymbol *symbol, MATRIX *m);

// Reads one bracketed matrix literal from slot, starting at its '[', into a
// new MATRIX (the caller owns it); null when none could be read. The
// matrix-expression language installs its operand reader here.
using CintMatrixLiteralReader = MATRIX *(*)(FileSlot *slot);
void cintSetMatrixLiteralReader(CintMatrixLiteralReader reader);

// ---- Programs ---------------------------------------------------------------

// Parses and runs the C file at path; the error text of the first parse
// that had one, else null (also when the file cannot be opened).
const char *cintRunFile(const char *path);
// The same for a program text; null for empty text.
const char *cintRunText(const char *text);
// Parses the program text of input to its end and, when the parse gave no
// message, runs its statements outside functions. The first 2048
// characters of the error text, or null.
const char *cintParseProgram(FileSlot *input);
// Calls the program's main; "No main function\n" when there is none.
void cintRunMain();
// From now until the next cintResetAll an undefined name becomes a global
// double of value 0.
void cintAllowUndeclared();
// What printf wrote since the last program text was parsed (at most 1024
// characters).
const char *cintGetOutputText();

// system, execl and exit run only while this is on: in a program the user
// runs as a start-up program or from the workspace console.
void cintAllowProcessFunctions(bool allow);
bool cintProcessFunctionsAllowed();
class CintProcessPermission {
  public:
    CintProcessPermission() : previous(cintProcessFunctionsAllowed()) {
        cintAllowProcessFunctions(true);
    }
    ~CintProcessPermission() { cintAllowProcessFunctions(previous); }
    CintProcessPermission(const CintProcessPermission &) = delete;
    CintProcessPermission &operator=(const CintProcessPermission &) = delete;

  private:
    bool previous;
};

// Asked when system, execl or exit is called while the process functions
// are not allowed: true lets the call run. Without a gate they are refused.
// Returns the gate set before.
using CintProcessGate = bool (*)(const char *function);
CintProcessGate cintSetProcessGate(CintProcessGate gate);

// Ends any evaluation or run after this many statements and operands (0: no
// limit) with an error; for callers that must not hang on a runaway loop.
void cintSetStepLimit(long long steps);
