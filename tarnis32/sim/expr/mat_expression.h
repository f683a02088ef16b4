// The matrix-expression language: a small MATLAB-like language for matrix
// values read from a file slot. It serves matrix-valued parameters, ".m"
// data files, state-space text files, start-up scripts and the console, and
// shares its variables with the C interpreter. Evaluation is strictly left
// to right (1+2*3 is 9). User-interface thread only: the lexer state is
// process-wide.
#pragma once

#include "tnuser.h"

#include "tarnis32/model/file_slots.h"

// Keyword tokens (lookupMatKeyword); operators and punctuation are their
// own characters.
enum MatToken : int {
    MT_END = -1,
    MT_SEPARATOR = 32, // a blank between elements inside brackets
    MT_NUMBER = 256,
    MT_IDENTIFIER,
    MT_DOT_MUL,
    MT_DOT_POW,
    MT_DOT_DIV,
    MT_GE = 300,
    MT_LE,
    MT_NOT_EQUAL_SIGN,
    MT_EQUAL_SIGN,
    MT_ABS,
    MT_COS,
    MT_SIN,
    MT_SQRT,
    MT_EXP,
    MT_LOG,
    MT_LOG2,
    MT_LOG10,
    MT_ALL,
    MT_CLEAR,
    MT_CLOSE,
    MT_DIAG,
    MT_EQ,
    MT_NE,
    MT_EYE,
    MT_FUNCTION,
    MT_INV,
    MT_LENGTH,
    MT_MAX,
    MT_MIN,
    MT_ONES,
    MT_ZEROS,
    MT_RAND,
    MT_PI,
    MT_RESHAPE,
    MT_SIZE,
    MT_SUM,
};

// Largest element count a size read from text may ask for.
constexpr long long kMatTextElementLimit = 1LL << 24;

// Evaluates the next expression of slot, blank lines skipped. m, when given
// and not shared (MATF_SHARED), is reused for the result (use the returned
// pointer; m is then consumed); a shared m is left alone. At the end of the
// input the result is a 1 x 1 matrix. The caller owns the result.
MATRIX *readMatExpression(FileSlot *slot, MATRIX *m);
// Evaluates one statement: an expression, or an assignment "name = e" or
// "name(i, j) = e" that stores into the C interpreter's matrix variable of
// that name. m is treated as by readMatExpression. The caller owns the
// result unless it is flagged shared (then it is a variable's own matrix);
// null for an empty statement.
MATRIX *evalMatStatement(FileSlot *slot, MATRIX *m);
// Evaluates statement after statement to the end of the input; statements
// end at ',', ';' or the newline. m, when given and not shared, is freed.
void runMatScript(FileSlot *slot, MATRIX *m);
// Nonzero when the parameter text yields a matrix (*type T_MAT_DOUBLE) or
// a complex constant "(re, im)" (*type 16). Makes block the expression block.
int isMatrixExpression(Node *block, const char *text, int *type);
// The keyword's token, 0 when name is none (case-insensitive).
int lookupMatKeyword(const char *name);
// The identifier scanned last (at most 511 characters).
const char *getMatIdentifier();
// Forgets the pushed-back token, the remembered tokens and the bracket depth.
void resetMatLexer();

// The matrix text evaluates to as a new matrix (the caller owns it).
MATRIX *readMatExpressionText(const char *text);
// The matrix field (from 0) of the block's parameter text stands for, as a
// new matrix the caller owns; null when the field is no matrix expression.
MATRIX *evalParamMatrix(Node *block, int field);

// What the language takes from the engine above it, which fills these in
// (installMatrixLanguage): a cell's value as a double, and a block's
// buffered parameter field.
struct MatEngineLinks {
    double (*signalToDouble)(const SIGNAL *signal) = nullptr;
    char *(*paramField)(Node *block, int field) = nullptr;
};
MatEngineLinks &matEngineLinks();

// What the language offers: the C interpreter's literal reader, the
// parameter fields' matrix test, the sizing's parameter source and the
// ordering's name test (the engine installs them in its tables).
struct MatLanguageServices {
    MATRIX *(*literalReader)(FileSlot *slot);
    int (*parameterFieldTest)(const char *text);
    bool (*paramTextMatrixSize)(Node *node, int field, int *rows, int *cols);
    bool (*isMatrixLanguageName)(const char *name);
};
MatLanguageServices matLanguageServices();
