// The matrix-expression language: lexer, operand reader, the strictly
// left-to-right expression loop, statements and scripts, and the test
// whether a parameter text is a matrix expression.
#include "tarnis32/sim/expr/mat_expression.h"

#include "tarnis32/model/diagram_tokens.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/linear_algebra.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The deleter lets early returns in the parser drop a half-built matrix through gfree. Calling
// release() passes a matrix on to code that works with plain MATRIX pointers.
struct MatFree {
    void operator()(MATRIX *m) const { gfree(m); }
};
using Owned = std::unique_ptr<MATRIX, MatFree>;

// Longer names are still scanned whole, so the reader stays in step, but they are matched against
// neither the keywords nor the variables.
constexpr size_t kIdentifierLimit = 511;
// The parser is recursive, so this bounds how deep its calls can go for a given text.
constexpr int kNestingLimit = 200; // parentheses, brackets and prefix signs

// ---- Lexer state -------------------------------------------------------------------

struct LexState {
    // There is room for one token. A second push before the next read would overwrite the first.
    bool hasPushed = false;
    int pushed = 0;
    int last = 0;       // the token returned last
    int beforeLast = 0; // the one before it
    // Counts '[' but not '('. While it is above 0 a newline is read as a blank.
    int depth = 0;      // bracket depth
    // Parentheses are entered here just while a bracket is open, since the one question asked of
    // this string is whether its last character is '['.
    std::string open;   // the brackets and parentheses open, innermost last
    std::string ident;  // the identifier scanned last, whole
    std::string prevIdent;
    bool statement = false; // the first identifier may be an assignment target
    // The number of live Nesting objects, compared with kNestingLimit.
    int nesting = 0;
    bool reported = false; // this expression has shown its syntax message
};
// One state serves the whole parser, so reading a second text in the middle of an expression would
// destroy it. Entry points that can be reached that way save it first and put it back afterwards.
LexState lex;
char identifierText[kIdentifierLimit + 1];

struct Keyword {
    const char *name;
    int token;
};
// Searched in order and without regard to case. functionName searches it the other way, from token
// to name, so the spelling here also appears in error messages. The operator spellings never match
// a scanned name, because names start with a letter, '_', ':' or '$'.
const Keyword kKeywords[] = {
    {".^", MT_DOT_POW},
    {":", ':'},
    {">=", MT_GE},
    {"<=", MT_LE},
    {"~=", MT_NOT_EQUAL_SIGN},
    {"==", MT_EQUAL_SIGN},
    {"abs", MT_ABS},
    {"cos", MT_COS},
    {"sin", MT_SIN},
    {"sqrt", MT_SQRT},
    {"exp", MT_EXP},
    {"log", MT_LOG},
    {"log2", MT_LOG2},
    {"log10", MT_LOG10},
    {"all", MT_ALL},
    {"clear", MT_CLEAR},
    {"close", MT_CLOSE},
    {"diag", MT_DIAG},
    {"eq", MT_EQ},
    {"ne", MT_NE},
    {"eye", MT_EYE},
    {"function", MT_FUNCTION},
    {"inv", MT_INV},
    {"length", MT_LENGTH},
    {"max", MT_MAX},
    {"min", MT_MIN},
    {"ones", MT_ONES},
    {"zeros", MT_ZEROS},
    {"rand", MT_RAND},
    {"pi", MT_PI},
    {"reshape", MT_RESHAPE},
    {"size", MT_SIZE},
    {"sum", MT_SUM},
};

bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigitChar(int c) {
    return c >= '0' && c <= '9';
}
bool startsName(int c) {
    return isLetter(c) || c == '_';
}
bool continuesName(int c) {
    return isLetter(c) || isDigitChar(c) || c == '_';
}

// After these a blank inside brackets separates nothing: an operand is
// still to come.
bool awaitsOperand(int token) {
    switch (token) {
    case '[':
    case ';':
    case ',':
    case '(':
    case '+':
    case '-':
    case '*':
    case '/':
    case '\\':
    case '^':
    case '&':
    case '|':
    case '<':
    case '>':
    case '=':
    case ':':
    case MT_DOT_MUL:
    case MT_DOT_POW:
    case MT_DOT_DIV:
    case MT_EQ:
    case MT_NE:
    case MT_SEPARATOR:
        return true;
    default:
        return false;
    }
}

// Characters that cannot start an element: a blank before them is no
// separator.
bool joinsPrevious(int c, FileSlot *slot) {
    // '+' and '-' are left out on purpose of the rule: "[1 -2]" and "[1 - 2]" both give the two
    // elements 1 and -2, while "[1 * 2]" gives the single element 2. ':' is left out too, so a
    // blank before it yields a separator, and literalRange then joins the parts.
    switch (c) {
    case ']':
    case ';':
    case ',':
    case '*':
    case '/':
    case '\\':
    case '^':
    case '&':
    case '|':
    case '<':
    case '>':
    case '=':
        return true;
    case '.': {
        // A point joins when it begins ".*", "./" or ".^". Otherwise it begins a number, so "[1
        // .5]" has two elements.
        int next = fpeekC(slot);
        return next == '*' || next == '/' || next == '^';
    }
    default:
        return false;
    }
}

// Leaving the newline in the slot lets it end the statement, or count as a blank inside brackets.
// Taking it makes the next line part of the same statement. At the end of input nothing is pushed
// back.
void skipToLineEnd(FileSlot *slot, bool takeNewline) {
    int c;
    while ((c = fgetC(slot)) != -1 && c != '\n') {
    }
    if (c == '\n' && !takeNewline) fungetC(c, slot);
}

// The caller has already taken the prefix and the first character. The rest is peeked before it is
// taken, so the character after the name stays in the slot. Returns the keyword's token, or
// MT_IDENTIFIER with the name in lex.ident.
int scanIdentifier(FileSlot *slot, std::string prefix, int first) {
    std::string text = std::move(prefix);
    text += char(first);
    while (continuesName(fpeekC(slot)))
        text += char(fgetC(slot));
    lex.prevIdent = std::move(lex.ident);
    lex.ident = std::move(text);
    size_t n = std::min(lex.ident.size(), kIdentifierLimit);
    std::memcpy(identifierText, lex.ident.data(), n);
    identifierText[n] = '\0';
    // A prefixed name is never a keyword, so ":sin" and "$sin" are looked up as variables while
    // "sin" is the function.
    if (lex.ident[0] != ':' && lex.ident[0] != '$' && lex.ident.size() <= kIdentifierLimit)
        if (int keyword = lookupMatKeyword(lex.ident.c_str())) return keyword;
    return MT_IDENTIFIER;
}

// Reads one token. For MT_NUMBER the digits stay in the slot, and whoever accepts the token must
// call freadDataValue to take them. This makes peeking at a number harmless, since pushing back
// the token is enough.
int matScanToken(FileSlot *slot) {
    // A pushed token returns before any bookkeeping, because its first scan already changed depth
    // and open. Counting a '[' or ']' twice would leave them wrong.
    if (lex.hasPushed) {
        lex.hasPushed = false;
        return lex.pushed;
    }
    bool skipped = false;
    int c;
    for (;;) {
        c = fgetC(slot);
        // A newline inside brackets is just a blank, so it separates elements but does not start a
        // row. ';' does that.
        if (c == ' ' || c == '\t' || c == '\r' || (c == '\n' && lex.depth > 0)) {
            skipped = true;
            continue;
        }
        if (c == '%') { // a comment; its newline is read again
            skipToLineEnd(slot, false);
            continue;
        }
        if (c == '.' && fpeekC(slot) == '.') {
            fgetC(slot);
            if (fpeekC(slot) == '.') { // "..." continues the statement on the next line
                skipToLineEnd(slot, true);
                skipped = true;
                continue;
            }
        }
        break;
    }
    // Blanks separate elements directly inside brackets, not inside
    // parentheses there.
    bool inBrackets = !lex.open.empty() && lex.open.back() == '[';
    // lex.last still holds the token before this one, because matGetToken updates it after the
    // scan. The pushed-back character is read by the next call, which sees no blank before it and
    // so returns the real token.
    if (skipped && inBrackets && c != -1 && !awaitsOperand(lex.last) && !joinsPrevious(c, slot)) {
        fungetC(c, slot);
        return MT_SEPARATOR;
    }
    if (c == -1) return MT_END;
    if (c == '.') {
        switch (fpeekC(slot)) {
        case '*':
            fgetC(slot);
            return MT_DOT_MUL;
        case '^':
            fgetC(slot);
            return MT_DOT_POW;
        case '/':
            fgetC(slot);
            return MT_DOT_DIV;
        default:
            // The point goes back as well, so that freadDataValue sees the number from its
            // beginning, as in ".5".
            fungetC(c, slot);
            return MT_NUMBER;
        }
    }
    if (isDigitChar(c)) {
        fungetC(c, slot);
        return MT_NUMBER;
    }
    if (c == '[') {
        ++lex.depth;
        lex.open += '[';
        return '[';
    }
    if (c == ']') {
        if (lex.depth > 0) --lex.depth;
        // Erasing from the '[' to the end of the string also drops parentheses left open inside
        // it. Otherwise a missing ')' would keep later blanks in an outer bracket from separating
        // elements.
        size_t at = lex.open.rfind('[');
        if (at != std::string::npos) lex.open.erase(at);
        return ']';
    }
    if (c == '(' && lex.depth > 0) lex.open += '(';
    if (c == ')' && !lex.open.empty() && lex.open.back() == '(') lex.open.pop_back();
    // A colon directly before a name belongs to that name, and so does a double colon. A range
    // that ends in a variable therefore needs a blank after its colon: "1: n" has a ':' token,
    // while "1:n" has the name ":n". If no name follows "::", the second colon goes back and is
    // read as a token of its own.
    if (c == ':') {
        int next = fpeekC(slot);
        if (startsName(next)) return scanIdentifier(slot, ":", fgetC(slot));
        if (next == ':') {
            fgetC(slot);
            if (startsName(fpeekC(slot))) return scanIdentifier(slot, "::", fgetC(slot));
            fungetC(':', slot);
        }
        return ':';
    }
    if (startsName(c)) return scanIdentifier(slot, "", c);
    if (c == '$' && (startsName(fpeekC(slot)) || isDigitChar(fpeekC(slot))))
        return scanIdentifier(slot, "$", fgetC(slot)); // a block input or a system variable
    return c;
}

// The parser reads through this function and not through matScanToken, because the blank rule and
// the range test in readLiteral depend on last and beforeLast being current.
int matGetToken(FileSlot *slot) {
    int token = matScanToken(slot);
    lex.beforeLast = lex.last;
    lex.last = token;
    return token;
}

// Must be given the token just read. Restoring last makes the next matGetToken produce the same
// last and beforeLast as the first time. lex.ident is not touched, so a pushed MT_IDENTIFIER still
// finds its name there.
void matUngetToken(int token) {
    lex.hasPushed = true;
    lex.pushed = token;
    lex.last = lex.beforeLast;
}

// ---- Values ------------------------------------------------------------------------

int colsOf(const MATRIX *m) {
    // A matrix with cols 0 is a column vector. Code that needs a width should ask here and not
    // read cols directly.
    return m->cols ? m->cols : 1;
}
// Zero or negative rows count as empty. The product is formed in 64 bits so that two large int
// sizes do not overflow.
long long countOf(const MATRIX *m) {
    return m->rows <= 0 ? 0 : (long long)m->rows * colsOf(m);
}
bool isScalar(const MATRIX *m) {
    return m->rows == 1 && colsOf(m) == 1;
}
// The number used where a matrix stands for a scalar argument. An empty matrix gives 0, so callers
// that must refuse one test countOf first.
double first(const MATRIX *m) {
    return countOf(m) > 0 ? m->elements[0] : 0.0;
}

// One syntax message per expression: what failed first says where.
void badArgument(const char *what) {
    // Parsing goes on after a message, and the errors that follow from the first are kept quiet
    // until resetMatLexer or the next statement of a script clears the flag.
    if (lex.reported) return;
    lex.reported = true;
    debMsg("Error in Matrix expression. Bad argument to %s", what);
}
void expected(const char *what) {
    if (lex.reported) return;
    lex.reported = true;
    debMsg("Error in Matrix constant. Expected %s", what);
}

// A zero-filled rows x cols matrix (either size 0: the empty 0 x 0 one).
// Sizes are checked by the caller.
Owned newMatrix(int rows, int cols, Owned reuse = nullptr) {
    if (rows <= 0 || cols <= 0) rows = cols = 0;
    // matReDecl takes over the reused matrix, so ownership is released before the call and just
    // the returned pointer is kept. The flags are cleared afterwards so that a result never starts
    // out marked as shared.
    MATRIX *m = matReDecl(reuse.release(), rows, cols);
    m->flags = 0;
    m->dim3 = 0;
    std::fill_n(m->elements, size_t(rows) * size_t(cols), 0.0);
    return Owned(m);
}

// Passing reuse overwrites that matrix, so anything still needed from it must be read beforehand.
Owned scalarValue(double x, Owned reuse = nullptr) {
    Owned m = newMatrix(1, 1, std::move(reuse));
    m->elements[0] = x;
    return m;
}

Owned copyOf(const MATRIX *m) {
    Owned copy(matDup(m));
    // The copy belongs to the expression alone, so it must not carry the shared mark of the
    // variable it came from.
    copy->flags = 0;
    if (copy->rows < 0) copy->rows = 0;
    return copy;
}

// A size read from text: finite, not negative, whole part taken, and the
// element count within the limit.
bool textSize(double rows, double cols, int *r, int *c, const char *what) {
    // A NaN fails the finite test. The limits are checked in double before the conversion to int,
    // so neither the conversion nor the product can overflow. 2.9 is accepted as 2. r and c are
    // written on success only.
    auto ok = [](double x) {
        return std::isfinite(x) && x >= 0 && x <= double(kMatTextElementLimit);
    };
    if (!ok(rows) || !ok(cols) ||
        std::trunc(rows) * std::trunc(cols) > double(kMatTextElementLimit)) {
        badArgument(what);
        return false;
    }
    *r = int(rows);
    *c = int(cols);
    return true;
}

// The row start, start + step, ... not beyond end; a step of 0 counts as 1,
// an end before the start (for the step's sign) gives the empty matrix.
Owned rangeRow(double start, double step, double end, double slack) {
    if (step == 0) step = 1;
    // q counts steps, and slack makes up for a quotient that rounding left just under a whole
    // number. For 0, 0.1, 0.3 the quotient is 2.9999999999999996; with 1e-14 added it truncates to
    // 3, which gives four elements and not three.
    double q = (end - start) / step + slack;
    if (!std::isfinite(start) || !std::isfinite(q) || q >= double(kMatTextElementLimit)) {
        badArgument(":");
        return newMatrix(0, 0);
    }
    double f = std::trunc(q);
    // For 3 to 1 with step 1, q is about -2 and the row is empty.
    if (f < 0) return newMatrix(0, 0);
    int n = int(f) + 1;
    Owned row = newMatrix(1, n);
    // Each element is computed from the start, so rounding errors do not add up along the row.
    for (int i = 0; i < n; ++i)
        row->elements[i] = start + i * step;
    return row;
}

// ---- Variables -----------------------------------------------------------------------

// A copy of the value the name stands for: a C-interpreter matrix variable,
// else a diagram or system variable seen from the expression block; null
// for an unknown name.
Owned lookupMatVariable(const std::string &name) {
    if (name.empty() || name.size() > kIdentifierLimit) return nullptr;
    if (name[0] == '$' && isDigitChar(name[1])) { // "$n": input n of the expression block
        // A matrix input is copied, and any other signal type is turned into a 1 x 1 value. An
        // input that does not exist makes the name unknown.
        SIGNAL *input = getArgRefInput(std::atoi(name.c_str() + 1));
        if (!input) return nullptr;
        if (getSignalType(input) == T_MAT_DOUBLE) return input->v.m ? copyOf(input->v.m) : nullptr;
        return scalarValue(matEngineLinks().signalToDouble(input));
    }
    cintIsGlobalName(name.c_str()); // declares the interpreter's constants when missing
    // The interpreter's variable comes before a diagram variable of the same name. A copy is
    // needed because the operators write their result into their left operand and would otherwise
    // change the variable.
    if (MATRIX *m = cintGetMatrixVar(name.c_str())) return copyOf(m);
    SIGNAL *signal = nullptr;
    if (!lookupVariableSignal(getExpressionNode(), name.c_str(), &signal) || !signal)
        return nullptr;
    if (getSignalType(signal) == T_MAT_DOUBLE) {
        getSignalValuePtr(signal); // sizes a missing matrix through its owner
        return signal->v.m ? copyOf(signal->v.m) : nullptr;
    }
    return scalarValue(matEngineLinks().signalToDouble(signal));
}

// ---- Expressions ---------------------------------------------------------------------

Owned evalMatPrimary(FileSlot *slot, Owned current);
Owned parseRest(FileSlot *slot, Owned v);

// An expression, or null when its first token is a newline.
Owned parseMatrixExpression(FileSlot *slot, Owned current) {
    // The first token is looked at and pushed back, evalMatPrimary then reads the first operand,
    // and parseRest applies the operators after it. The newline is not pushed back. current is the
    // value to fall back on if no operand is found.
    int token = matGetToken(slot);
    if (token == '\n') return nullptr;
    matUngetToken(token);
    return parseRest(slot, evalMatPrimary(slot, std::move(current)));
}

// With no fallback value, a missing operand comes back as null, and the operators then leave their
// left side as it was.
Owned operand(FileSlot *slot) {
    return evalMatPrimary(slot, nullptr);
}

// Nesting beyond the limit gives up the rest of the input: nothing after it
// could be read in its place.
class Nesting {
  public:
    // Counting in the constructor and destructor keeps the level right on all return paths,
    // including those after an error.
    explicit Nesting(FileSlot *slot) : slot(slot) { ++lex.nesting; }
    ~Nesting() { --lex.nesting; }
    bool tooDeep() const {
        if (lex.nesting <= kNestingLimit) return false;
        badArgument("(");
        // Emptying the slot makes the outer levels meet the end of input and return. The pushed
        // token is dropped too, since it would otherwise be read after that end.
        while (fgetC(slot) != -1) {
        }
        lex.hasPushed = false;
        return true;
    }

  private:
    FileSlot *slot;
};

// "(" expression ["," expression ["," expression]] ")"; the count read.
int readArguments(FileSlot *slot, Owned args[3]) {
    // Arguments after the third are read and thrown away, so the parser still ends up behind the
    // ')'. A counted argument can be null: "max()" gives a count of 1 with args[0] null. Callers
    // therefore test the pointer as well as the count.
    int token = matGetToken(slot);
    if (token != '(') {
        expected("(");
        matUngetToken(token);
        return 0;
    }
    Nesting nesting(slot);
    if (nesting.tooDeep()) return 0;
    int n = 0;
    for (;;) {
        Owned e = parseMatrixExpression(slot, nullptr);
        if (n < 3) args[n] = std::move(e);
        ++n;
        token = matGetToken(slot);
        if (token == ',') continue;
        if (token != ')') {
            expected(")");
            matUngetToken(token);
        }
        break;
    }
    return std::min(n, 3);
}

// ---- Indexing ------------------------------------------------------------------------

struct IndexArg {
    bool all = false; // ':'
    Owned m;
};

// The arguments of name(...) after its '('; their count (at most 2 kept).
int readIndexArguments(FileSlot *slot, IndexArg out[2]) {
    // Zero means "()" or nesting that went too deep, and applyIndex then returns the whole value.
    // Arguments after the second are read and dropped to keep the parser in step.
    Nesting nesting(slot);
    if (nesting.tooDeep()) return 0;
    int n = 0;
    for (;;) {
        IndexArg arg;
        int token = matGetToken(slot);
        if (token == ':') {
            arg.all = true;
            // A ':' selects everything when ',' or ')' follows directly. Anything else up to the
            // next delimiter is read and ignored.
            token = matGetToken(slot);
            if (token != ',' && token != ')') {
                matUngetToken(token);
                parseMatrixExpression(slot, nullptr); // a stray rest after ':'
                token = matGetToken(slot);
            }
        } else if (token == ')' && n == 0) {
            return 0;
        } else {
            matUngetToken(token);
            arg.m = parseMatrixExpression(slot, nullptr);
            token = matGetToken(slot);
        }
        if (n < 2) out[n] = std::move(arg);
        ++n;
        if (token == ',') continue;
        if (token != ')') {
            expected(")");
            matUngetToken(token);
        }
        break;
    }
    return std::min(n, 2);
}

// The 0-based places an index argument selects; every index a whole
// number from 1 and, when extent is not -1, at most extent. ':' selects all
// of extent.
bool indexList(const IndexArg &arg, long long extent, std::vector<long long> &out,
               const std::string &what) {
    // With an extent of 3, index 3 gives place 2, while 0, 1.5 and 4 are refused. An extent of -1
    // lets an assignment name places the target does not have yet. After a failure out may hold
    // the places found so far, so callers must not use it.
    out.clear();
    if (arg.all) {
        for (long long i = 0; i < extent; ++i)
            out.push_back(i);
        return true;
    }
    if (!arg.m) {
        badArgument(what.c_str());
        return false;
    }
    long long n = countOf(arg.m.get());
    out.reserve(size_t(n));
    for (long long k = 0; k < n; ++k) {
        double x = arg.m->elements[k];
        bool whole = std::isfinite(x) && x == std::trunc(x) && x >= 1;
        // The text limit applies even without an extent, and keeps an index in an assignment from
        // asking for an enormous matrix.
        if (!whole || (extent >= 0 && x > double(extent)) || x > double(kMatTextElementLimit)) {
            badArgument(what.c_str());
            return false;
        }
        out.push_back((long long)x - 1);
    }
    return true;
}

// value(i) or value(i, j): the selected elements; the empty matrix after
// a bad index.
Owned applyIndex(Owned value, IndexArg *args, int count, const std::string &name) {
    if (count == 0) return value;
    std::string what = name + "()";
    MATRIX *v = value.get();
    std::vector<long long> rows, cols;
    if (count == 1) {
        // A single index counts through the elements by column, which is how they are stored. In a
        // 2 x 3 matrix index 5 is place 4, which is row 1 of column 3.
        if (!indexList(args[0], countOf(v), rows, what)) return newMatrix(0, 0);
        long long n = (long long)rows.size();
        // A vector keeps its orientation, ':' gives a column, a matrix the
        // index's shape.
        int r, c;
        if (args[0].all || (v->rows > 1 && colsOf(v) == 1)) {
            r = int(n), c = 1;
        } else if (v->rows == 1) {
            r = 1, c = int(n);
        } else {
            // ':' was dealt with above and indexList refuses a missing argument, so args[0].m is
            // not null here.
            r = args[0].m->rows, c = colsOf(args[0].m.get());
        }
        Owned out = newMatrix(r, c);
        for (long long k = 0; k < n && k < countOf(out.get()); ++k)
            out->elements[k] = v->elements[rows[size_t(k)]];
        return out;
    }
    // Reading passes the real sizes as extents, so an index past the edge is an error, where
    // storeIndexed would grow the target.
    if (!indexList(args[0], v->rows, rows, what) || !indexList(args[1], colsOf(v), cols, what))
        return newMatrix(0, 0);
    if (double(rows.size()) * double(cols.size()) > double(kMatTextElementLimit)) {
        badArgument(what.c_str());
        return newMatrix(0, 0);
    }
    Owned out = newMatrix(int(rows.size()), int(cols.size()));
    // Places may repeat or come in any order. Selecting column 1 twice gives two equal columns.
    for (size_t j = 0; j < cols.size(); ++j)
        for (size_t i = 0; i < rows.size(); ++i)
            out->elements[i + j * rows.size()] = v->elements[rows[i] + cols[j] * v->rows];
    return out;
}

Owned identifierOperand(FileSlot *slot, Owned current) {
    // The name is copied first because reading the index arguments can scan other names into
    // lex.ident.
    std::string name = lex.ident;
    Owned value = lookupMatVariable(name);
    int token = matGetToken(slot);
    if (token != '(') {
        matUngetToken(token);
        return value ? std::move(value) : std::move(current);
    }
    IndexArg args[2];
    // The arguments are read even if the name is unknown. Otherwise the text between the
    // parentheses would be taken for the rest of the expression.
    int count = readIndexArguments(slot, args);
    if (!value) return current;
    return applyIndex(std::move(value), args, count, name);
}

// ---- Literals ------------------------------------------------------------------------

struct LiteralRows {
    // The elements in reading order, row after row. This differs from the column order of the
    // finished matrix.
    std::vector<double> values;
    // Where each row begins in values. "[1 2; 3]" gives the values 1 2 3 and the starts 0 and 2.
    // The first start is always there, so back() is valid.
    std::vector<size_t> rowStart{0};
    bool full = false;

    bool rowHasElements() const { return values.size() > rowStart.back(); }
    // The sum is taken in double and compared before inserting, so values never grows past the
    // limit.
    bool room(long long n) {
        if (double(values.size()) + double(n) <= double(kMatTextElementLimit)) return true;
        if (!full) badArgument("[]");
        full = true;
        return false;
    }
    // Elements are taken in storage order, by column. "[[1 2; 3 4] 5]" is therefore the single row
    // 1 3 2 4 5.
    void append(const MATRIX *m) {
        long long n = countOf(m);
        if (room(n)) values.insert(values.end(), m->elements, m->elements + n);
    }
};

// "a : b" or "a : s : b" after a blank inside brackets: the row's last
// element a becomes the range.
void literalRange(FileSlot *slot, LiteralRows &rows) {
    // Reads the next element of the row, passing over separators. A token that closes the element
    // or the literal is pushed back for readLiteral, and the null result tells that no value was
    // there.
    auto nextElement = [&]() -> Owned {
        int token;
        while ((token = matGetToken(slot)) == MT_SEPARATOR) {
        }
        if (token == ']' || token == ';' || token == ',' || token == MT_END) {
            matUngetToken(token);
            return nullptr;
        }
        matUngetToken(token);
        return parseMatrixExpression(slot, nullptr);
    };
    // The caller has checked that the current row has an element, so back() is that row's last
    // value.
    double start = rows.values.back();
    Owned end = nextElement();
    if (!end || countOf(end.get()) == 0) {
        badArgument(":");
        return;
    }
    double step = 1, last = first(end.get());
    int token;
    while ((token = matGetToken(slot)) == MT_SEPARATOR) {
    }
    // A second colon shows that the number read before was the step. "[0 : 2 : 6]" first reads 2
    // as the end, then makes it the step and 6 the end, giving 0 2 4 6.
    if (token == ':') {
        Owned third = nextElement();
        if (!third || countOf(third.get()) == 0) {
            badArgument(":");
            return;
        }
        step = last;
        last = first(third.get());
    } else {
        matUngetToken(token);
    }
    // The start is taken out just before the range goes in, because the range begins with it.
    // After a missing end the start remains as an ordinary element.
    rows.values.pop_back();
    Owned range = rangeRow(start, step, last, 1e-10);
    rows.append(range.get());
}

// The literal after its '[': elements separated by ',' or blanks, rows by
// ';'. Every element's values are laid into the current row one after the
// other; the matrix is declared once, at the end.
Owned readLiteral(FileSlot *slot) {
    Nesting nesting(slot);
    if (nesting.tooDeep()) return newMatrix(0, 0);
    LiteralRows rows;
    for (;;) {
        int token = matGetToken(slot);
        // The end of input closes the literal just as ']' does, so the elements read so far are
        // kept.
        if (token == ']' || token == MT_END) break;
        if (token == ';') {
            rows.rowStart.push_back(rows.values.size());
            continue;
        }
        // A stray ')' would end every element before it starts.
        if (token == ',' || token == MT_SEPARATOR || token == '\n' || token == ')') continue;
        // The separator before the colon tells "[1 : 3]" from a colon that follows ',' or ';'.
        // Without this branch evalMatPrimary would read the colon as an empty matrix and the range
        // would be lost.
        if (token == ':' && lex.beforeLast == MT_SEPARATOR && rows.rowHasElements()) {
            literalRange(slot, rows);
            continue;
        }
        if (token == MT_NUMBER) {
            // A bare number, the common element of data files, needs no
            // matrix of its own.
            double x = 0;
            freadDataValue(slot, &x);
            // The next token is just looked at. If it ends the element the number is stored at
            // once, otherwise parseRest continues with the number as its left value, as in "[2*3
            // 4]".
            int next = matGetToken(slot);
            matUngetToken(next);
            if (next == MT_SEPARATOR || next == ',' || next == ';' || next == ']' ||
                next == MT_END) {
                if (rows.room(1)) rows.values.push_back(x);
                continue;
            }
            Owned e = parseRest(slot, scalarValue(x));
            if (e) rows.append(e.get());
            continue;
        }
        matUngetToken(token);
        Owned e = parseMatrixExpression(slot, nullptr);
        // An element without a value, such as an unknown name standing alone, adds nothing and
        // does not become a 0.
        if (e) rows.append(e.get());
    }
    size_t rowCount = 0, width = 0;
    for (size_t r = 0; r < rows.rowStart.size(); ++r) {
        size_t end = r + 1 < rows.rowStart.size() ? rows.rowStart[r + 1] : rows.values.size();
        size_t n = end - rows.rowStart[r];
        // Empty rows at the end are not counted, so a ';' before ']' is harmless. An empty row
        // between others remains as zeros: "[1;;2]" has three rows, the middle one 0.
        if (n) rowCount = r + 1;
        width = std::max(width, n);
    }
    // The limit is tested again because short rows are padded to the widest one. Many short rows
    // and one long row can hold few values and still need a huge matrix.
    if (double(rowCount) * double(width) > double(kMatTextElementLimit)) {
        badArgument("[]");
        return newMatrix(0, 0);
    }
    Owned m = newMatrix(int(rowCount), int(width));
    for (size_t r = 0; r < rowCount; ++r) {
        size_t end = r + 1 < rows.rowStart.size() ? rows.rowStart[r + 1] : rows.values.size();
        // Turns row order into column order. For "[1 2; 3]" the values land in places 0, 2 and 1,
        // and place 3 keeps the zero from newMatrix.
        for (size_t k = rows.rowStart[r]; k < end; ++k)
            m->elements[r + (k - rows.rowStart[r]) * rowCount] = rows.values[k];
    }
    return m;
}

// ---- Functions -----------------------------------------------------------------------

const char *functionName(int token) {
    for (const Keyword &k : kKeywords)
        if (k.token == token) return k.name;
    return "";
}

// Works in place on the argument, which callFunction has checked for null and which nobody else
// holds.
Owned elementFunction(int token, Owned a) {
    MATRIX *m = a.get();
    switch (token) {
    case MT_SQRT:
        matSqrt(m, m);
        break;
    case MT_ABS:
        matAbs(m, m);
        break;
    case MT_SIN:
        matSin(m, m);
        break;
    case MT_COS:
        matCos(m, m);
        break;
    case MT_EXP:
        matExp(m, m);
        break;
    case MT_LOG:
        matLog(m, m);
        break;
    case MT_LOG2:
        matLog2(m, m);
        break;
    case MT_LOG10:
        matLog10(m, m);
        break;
    default:
        break;
    }
    return a;
}

Owned diagOf(const MATRIX *v, double kValue) {
    // The checks come before the conversion, since converting NaN or a huge double to an integer
    // is undefined.
    if (!std::isfinite(kValue) || kValue != std::trunc(kValue) ||
        std::fabs(kValue) > double(kMatTextElementLimit)) {
        badArgument("diag()");
        return nullptr;
    }
    long long k = (long long)kValue;
    int rows = v->rows, cols = colsOf(v);
    // A matrix gives its k-th diagonal as a column, and a vector becomes the diagonal of a square
    // matrix. Positive k lies above the main diagonal, negative k below it.
    if (rows > 1 && cols > 1) {
        // For a 2 x 3 matrix k = 1 gives min(2, 3 - 1) = 2 elements, at (0, 1) and (1, 2). k = -1
        // gives min(2 - 1, 3) = 1 element, at (1, 0). Zero or less means that the diagonal lies
        // outside.
        long long n =
            k >= 0 ? std::min<long long>(rows, cols - k) : std::min<long long>(rows + k, cols);
        if (n <= 0) {
            badArgument("diag()");
            return nullptr;
        }
        Owned d = newMatrix(int(n), 1);
        for (long long i = 0; i < n; ++i) {
            long long r = k >= 0 ? i : i - k, c = k >= 0 ? i + k : i;
            d->elements[i] = v->elements[r + c * rows];
        }
        return d;
    }
    long long n = countOf(v);
    // Two elements with k = 1 need a 3 x 3 matrix and go to (0, 1) and (1, 2).
    long long size = n + std::llabs(k);
    if (n == 0 || double(size) * double(size) > double(kMatTextElementLimit)) {
        badArgument("diag()");
        return nullptr;
    }
    Owned d = newMatrix(int(size), int(size));
    for (long long i = 0; i < n; ++i) {
        long long r = k >= 0 ? i : i - k, c = k >= 0 ? i + k : i;
        d->elements[r + c * size] = v->elements[i];
    }
    return d;
}

// max or min: of a vector its element, of a matrix a row of per-column
// values. The search starts from the first element; ties keep the later
// element for max and the earlier for min.
Owned extremum(const MATRIX *m, bool largest) {
    // Comparisons with NaN are false, so a NaN later in the data is passed over, while a NaN in
    // first place stays the result.
    auto better = [largest](double x, double best) { return largest ? x >= best : x < best; };
    int rows = m->rows, cols = colsOf(m);
    if (countOf(m) == 0) return newMatrix(0, 0);
    bool vector = rows == 1 || cols == 1;
    int outCols = vector ? 1 : cols;
    // A vector of either orientation is searched as one run of elements, which works because a row
    // and a column are stored alike.
    int length = vector ? int(countOf(m)) : rows;
    Owned out = newMatrix(1, outCols);
    for (int c = 0; c < outCols; ++c) {
        const double *x = m->elements + size_t(c) * rows;
        double best = x[0];
        for (int i = 1; i < length; ++i)
            if (better(x[i], best)) best = x[i];
        out->elements[c] = best;
    }
    return out;
}

Owned columnSums(const MATRIX *m) {
    // Sums run down the columns even if there is one row, so the sum of the row 1 2 3 is 1 2 3
    // again, where max gives 3. An empty matrix sums to 0.
    int rows = m->rows, cols = colsOf(m);
    if (countOf(m) == 0) return scalarValue(0);
    Owned out = newMatrix(1, cols);
    for (int c = 0; c < cols; ++c) {
        double s = 0;
        for (int r = 0; r < rows; ++r)
            s += m->elements[r + size_t(c) * rows];
        out->elements[c] = s;
    }
    return out;
}

// ones, zeros, rand, eye: r x c, c defaulting to r.
Owned filledMatrix(int token, Owned args[3], int count) {
    std::string what = std::string(functionName(token)) + "()";
    if (count < 1 || !args[0] || countOf(args[0].get()) == 0) {
        badArgument(what.c_str());
        return nullptr;
    }
    double r = first(args[0].get());
    // A second argument that is missing or empty falls back to the first, so ones(3) is 3 x 3.
    double c = count >= 2 && args[1] && countOf(args[1].get()) ? first(args[1].get()) : r;
    int rows, cols;
    if (!textSize(r, c, &rows, &cols, what.c_str())) return nullptr;
    Owned m = newMatrix(rows, cols);
    long long n = countOf(m.get());
    switch (token) {
    case MT_ONES:
        std::fill_n(m->elements, n, 1.0);
        break;
    case MT_RAND:
        for (long long i = 0; i < n; ++i)
            m->elements[i] = double(mtRandom()) * 2.3283064365386963e-10; // [0, 1)
        break;
    case MT_EYE:
        for (int i = 0; i < std::min(rows, cols); ++i)
            m->elements[i + size_t(i) * rows] = 1.0;
        break;
    // zeros ends up here, as newMatrix has already filled the matrix with 0.
    default:
        break;
    }
    return m;
}

Owned callFunction(FileSlot *slot, int token, Owned current) {
    Owned args[3];
    // The arguments are read before anything is checked, so even a refused call leaves the parser
    // behind its ')'. After an error the result is current, the value the caller passed in, which
    // may be null.
    int count = readArguments(slot, args);
    std::string what = std::string(functionName(token)) + "()";
    // The four functions that build a matrix from sizes have their arguments checked in
    // filledMatrix.
    bool needsMatrix = token != MT_ONES && token != MT_ZEROS && token != MT_RAND && token != MT_EYE;
    if (needsMatrix && (count < 1 || !args[0])) {
        badArgument(what.c_str());
        return current;
    }
    switch (token) {
    case MT_SQRT:
    case MT_ABS:
    case MT_SIN:
    case MT_COS:
    case MT_EXP:
    case MT_LOG:
    case MT_LOG2:
    case MT_LOG10:
        return elementFunction(token, std::move(args[0]));
    case MT_INV: {
        MATRIX *a = args[0].get();
        // matPseudoInverse leaves its result in a, so the argument itself is returned. The shape
        // is tested first so that it is called for square matrices only.
        if (a->rows == 0 || a->rows != colsOf(a) || !matPseudoInverse(a)) {
            badArgument("inv()");
            return current;
        }
        return std::move(args[0]);
    }
    case MT_DIAG: {
        double k = count >= 2 && args[1] ? first(args[1].get()) : 0.0;
        Owned d = diagOf(args[0].get(), k);
        return d ? std::move(d) : std::move(current);
    }
    case MT_ONES:
    case MT_ZEROS:
    case MT_RAND:
    case MT_EYE: {
        Owned m = filledMatrix(token, args, count);
        return m ? std::move(m) : std::move(current);
    }
    case MT_RESHAPE: {
        double r = count >= 2 && args[1] ? first(args[1].get()) : 1.0;
        double c = count >= 3 && args[2] ? first(args[2].get()) : 1.0;
        int rows, cols;
        if (!textSize(r, c, &rows, &cols, what.c_str())) return current;
        // The element count must stay the same, since just the sizes change and the elements keep
        // their storage order. The product is formed in 64 bits because each size alone may be
        // large.
        if ((long long)rows * cols != countOf(args[0].get())) {
            badArgument(what.c_str());
            return current;
        }
        if (rows == 0) return newMatrix(0, 0);
        args[0]->rows = rows;
        args[0]->cols = cols;
        return std::move(args[0]);
    }
    case MT_LENGTH:
        // The number of elements, not the longer side: a 2 x 3 matrix has length 6.
        return scalarValue(double(countOf(args[0].get())));
    case MT_MAX:
    case MT_MIN:
        return extremum(args[0].get(), token == MT_MAX);
    case MT_SIZE: {
        const MATRIX *a = args[0].get();
        // Without a second argument, or with one other than 2 or 3, the answer is the number of
        // rows. An empty matrix answers 0 for every dimension.
        double k = count >= 2 && args[1] ? first(args[1].get()) : 1.0;
        // A matrix declared with two sizes has a third of 1.
        double n = k == 2 ? colsOf(a) : k == 3 ? std::max(a->dim3, 1) : a->rows;
        if (a->rows == 0) n = 0;
        return scalarValue(n);
    }
    case MT_SUM:
        return columnSums(args[0].get());
    default:
        return current;
    }
}

// ---- Operands ------------------------------------------------------------------------

Owned evalMatPrimary(FileSlot *slot, Owned current) {
    Nesting nesting(slot);
    if (nesting.tooDeep()) return current;
    // Tokens that cannot start an operand are passed over. The loop still ends, because the
    // closing tokens and MT_END are pushed back and return current.
    for (;;) {
        int token = matGetToken(slot);
        switch (token) {
        case MT_NUMBER: {
            double x = 0;
            freadDataValue(slot, &x);
            return scalarValue(x, std::move(current));
        }
        case MT_IDENTIFIER:
            return identifierOperand(slot, std::move(current));
        case '(': {
            // Of several expressions separated by commas the last one with a value wins, so "(1,
            // 2)" is 2.
            Owned value;
            for (;;) {
                Owned e = parseMatrixExpression(slot, nullptr);
                if (e) value = std::move(e);
                token = matGetToken(slot);
                if (token == ',') continue;
                if (token != ')') {
                    expected(")");
                    matUngetToken(token);
                }
                break;
            }
            return value ? std::move(value) : std::move(current);
        }
        case '[':
            return readLiteral(slot);
        case '+':
            return evalMatPrimary(slot, std::move(current));
        // The sign applies to the next operand alone, before any operator. "-2^2" first makes -2
        // and then raises it to the power 2, which gives 4.
        case '-': {
            Owned o = evalMatPrimary(slot, std::move(current));
            if (o) matNeg(o.get(), o.get());
            return o;
        }
        case ':':
            return newMatrix(0, 0);
        case MT_PI:
            return scalarValue(3.141592653589793, std::move(current));
        case MT_ALL:
        case MT_CLEAR:
        case MT_CLOSE:
            continue;
        case MT_FUNCTION:
            skipToLineEnd(slot, false);
            continue;
        case MT_SQRT:
        case MT_ABS:
        case MT_SIN:
        case MT_COS:
        case MT_EXP:
        case MT_LOG:
        case MT_LOG2:
        case MT_LOG10:
        case MT_INV:
        case MT_DIAG:
        case MT_ONES:
        case MT_ZEROS:
        case MT_RAND:
        case MT_EYE:
        case MT_RESHAPE:
        case MT_LENGTH:
        case MT_MAX:
        case MT_MIN:
        case MT_SIZE:
        case MT_SUM:
            return callFunction(slot, token, std::move(current));
        case '\n':
        case MT_SEPARATOR:
        case ';':
        case MT_END:
        case ')':
        case ']':
        case ',':
            // Pushed back because these tokens belong to the reader that called, which needs them
            // to see its own end.
            matUngetToken(token);
            return current;
        default:
            continue; // skipped: the next token starts the operand
        }
    }
}

// ---- Operators -----------------------------------------------------------------------

bool sameShape(const MATRIX *a, const MATRIX *b) {
    return a->rows == b->rows && colsOf(a) == colsOf(b);
}

// Every pair of corresponding elements (a 1 x 1 side pairs with each).
template <class P> bool everyPair(const MATRIX *a, const MATRIX *b, P p) {
    // With a 1 x 1 side the other side sets the number of pairs. If such a pairing involves an
    // empty matrix there are no pairs and the answer is true. Shapes that do not fit give false.
    long long na = countOf(a), nb = countOf(b);
    if (na == 1 || nb == 1 || sameShape(a, b)) {
        long long n = std::max(na, nb);
        if (na == 0 || nb == 0) n = 0;
        for (long long i = 0; i < n; ++i)
            if (!p(a->elements[na == 1 ? 0 : i], b->elements[nb == 1 ? 0 : i])) return false;
        return true;
    }
    return false;
}

// True for an empty matrix, as it has no element that could be zero.
bool noZero(const MATRIX *m) {
    long long n = countOf(m);
    for (long long i = 0; i < n; ++i)
        if (m->elements[i] == 0) return false;
    return true;
}

Owned multiply(Owned v, Owned o) {
    // A 1 x 1 operand on either side scales the other in place and no product matrix is needed.
    if (isScalar(o.get())) {
        matScale(v.get(), v.get(), o->elements[0]);
        return v;
    }
    if (isScalar(v.get())) {
        matScale(o.get(), o.get(), v->elements[0]);
        return o;
    }
    // Two vectors within the limit can have a product far beyond it: a column times a row has as
    // many elements as the two lengths multiplied.
    if (double(v->rows) * double(colsOf(o.get())) > double(kMatTextElementLimit)) {
        badArgument("*");
        return v;
    }
    Owned product = newMatrix(v->rows, colsOf(o.get()));
    if (countOf(product.get()) == 0) return v;
    matMul(product.get(), v.get(), o.get()); // refuses shapes that do not conform
    // If the inner sizes differ, the left operand is the result and the untouched product is
    // freed. A 2 x 3 matrix times a 3 x 1 one passes this test and gives 2 x 1.
    if (colsOf(v.get()) != o->rows) return v;
    return product;
}

// Serves both '^' and ".^". Two operands that are not 1 x 1 must have the same shape.
Owned power(Owned v, Owned o) {
    if (isScalar(o.get())) {
        matPowScalar(v.get(), v.get(), o->elements[0]);
        return v;
    }
    if (isScalar(v.get())) {
        matScalarPow(o.get(), v->elements[0], o.get());
        return o;
    }
    if (!sameShape(v.get(), o.get())) {
        debMsg("Dimension mismatch (%d,%d)x(%d,%d) in element power", v->rows, v->cols, o->rows,
               o->cols);
        return v;
    }
    matElemPow(v.get(), v.get(), o.get());
    return v;
}

// Replaces the square left matrix with its inverse and multiplies that by the right operand.
Owned leftDivide(Owned v, Owned o) {
    MATRIX *a = v.get();
    if (a->rows == 0 || a->rows != colsOf(a) || !matPseudoInverse(a)) {
        badArgument("\\");
        return v;
    }
    Owned product = newMatrix(a->rows, colsOf(o.get()));
    if (countOf(product.get()) == 0) return v;
    matMul(product.get(), a, o.get());
    if (colsOf(a) != o->rows) return v;
    return product;
}

Owned range(FileSlot *slot, Owned v) {
    // The end is a single operand, not a whole expression, so in "1:2+3" the range is 1 2 and the
    // '+' is applied to that row.
    Owned o = operand(slot);
    int token = matGetToken(slot);
    Owned third;
    if (token == ':')
        third = operand(slot);
    else
        matUngetToken(token);
    if (!v || !o || countOf(v.get()) == 0 || countOf(o.get()) == 0 ||
        (third && countOf(third.get()) == 0)) {
        badArgument(":");
        return v;
    }
    double start = first(v.get()), end = first(o.get()), step = 1;
    // With two colons the middle number is the step: "0:2:6" gives 0 2 4 6.
    if (token == ':' && third) {
        step = end;
        end = first(third.get());
    }
    return rangeRow(start, step, end, 1e-14);
}

// Operators that combine the value with a next operand.
bool combines(int token) {
    // The transpose sign is missing here because it takes no second operand, and a missing value
    // must not turn into 0 on its account.
    switch (token) {
    case '+':
    case '-':
    case '*':
    case '/':
    case MT_DOT_DIV:
    case MT_DOT_MUL:
    case '^':
    case MT_DOT_POW:
    case '\\':
    case ':':
    case '<':
    case '>':
    case MT_EQ:
    case MT_NE:
    case '&':
    case '|':
        return true;
    default:
        return false;
    }
}

// Folds operators into v in reading order, with no precedence: "1+2*3" is 3 after the '+' and 9
// after the '*'. The operators read one operand each, and the loop runs until a token ends the
// expression.
Owned parseRest(FileSlot *slot, Owned v) {
    for (;;) {
        int token = matGetToken(slot);
        // An unknown name left no value: the rest still combines with 0.
        if (!v && combines(token)) v = scalarValue(0);
        switch (token) {
        case '+':
        case '-': {
            Owned o = operand(slot);
            if (!v || !o) break;
            if (token == '+')
                matAdd(v.get(), v.get(), o.get());
            else
                matSub(v.get(), v.get(), o.get());
            break;
        }
        case '*': {
            Owned o = operand(slot);
            if (v && o) v = multiply(std::move(v), std::move(o));
            break;
        }
        case '/':
        case MT_DOT_DIV: {
            Owned o = operand(slot);
            if (!v || !o) break;
            // '/' and "./" do the same here: a 1 x 1 divisor divides all of v, any other goes to
            // matElemDiv.
            if (isScalar(o.get()))
                matDivScalar(v.get(), v.get(), o->elements[0]);
            else
                matElemDiv(v.get(), v.get(), o.get());
            break;
        }
        case MT_DOT_MUL: {
            Owned o = operand(slot);
            if (v && o) matElemMul(v.get(), v.get(), o.get());
            break;
        }
        case '^':
        case MT_DOT_POW: {
            Owned o = operand(slot);
            if (v && o) v = power(std::move(v), std::move(o));
            break;
        }
        case '\\': {
            Owned o = operand(slot);
            if (v && o) v = leftDivide(std::move(v), std::move(o));
            break;
        }
        case '\'':
            if (v && countOf(v.get())) {
                // The sizes swap, so the result goes into a new matrix and v stays readable
                // meanwhile.
                Owned t = newMatrix(colsOf(v.get()), v->rows);
                transpose2(t.get(), v.get());
                v = std::move(t);
            }
            break;
        case ':':
            v = range(slot, std::move(v));
            break;
        case '<':
        case '>':
        case MT_EQ:
        case MT_NE:
        case '&':
        case '|': {
            Owned o = operand(slot);
            if (!v || !o) break;
            bool r = false;
            // The result is a single 0 or 1 for the whole comparison, not a matrix of them. The
            // row 1 2 3 > 2 gives 0 because 1 fails.
            const MATRIX *a = v.get(), *b = o.get();
            switch (token) {
            case '<':
                r = everyPair(a, b, [](double x, double y) { return x < y; });
                break;
            case '>':
                r = everyPair(a, b, [](double x, double y) { return x > y; });
                break;
            case MT_EQ:
                r = everyPair(a, b, [](double x, double y) { return x == y; });
                break;
            case MT_NE:
                // The opposite of MT_EQ as a whole, so one differing pair is enough, and shapes
                // that do not fit count as not equal.
                r = !everyPair(a, b, [](double x, double y) { return x == y; });
                break;
            case '&':
                r = noZero(a) && noZero(b);
                break;
            default:
                r = noZero(a) || noZero(b);
                break;
            }
            // r is complete before this point, as scalarValue overwrites the matrix that a points
            // to.
            v = scalarValue(r ? 1.0 : 0.0, std::move(v));
            break;
        }
        case MT_FUNCTION:
            skipToLineEnd(slot, false);
            break;
        case ')':
        case ',':
        case ';':
        case ']':
            // The closers belong to the enclosing argument list, parenthesis or literal, which
            // must read them itself. The tokens in the next group end the expression too but are
            // not pushed back.
            matUngetToken(token);
            return v;
        case '\n':
        case MT_SEPARATOR:
        case '[':
        case MT_NUMBER:
        case MT_IDENTIFIER:
        case MT_DIAG:
        case MT_ONES:
        case MT_ZEROS:
        case MT_EYE:
        case MT_RESHAPE:
        case MT_END:
            return v;
        default:
            break; // an operator in the wrong place
        }
    }
}

// ---- Statements ----------------------------------------------------------------------

// target(i, j) = e: e's element (a, b) goes to row i_a, column j_b, a 1 x 1
// e to every selected place; the target grows to the largest index.
bool storeIndexed(Owned &target, IndexArg *args, int count, const MATRIX *e,
                  const std::string &name) {
    std::string what = name + "()";
    bool scalar = isScalar(e);
    std::vector<long long> rows, cols;
    MATRIX *t = target.get();
    // With one index a row or an empty target is filled along its columns and a column along its
    // rows, and both may grow. A larger matrix has no single direction to grow in, so its indices
    // must lie inside it.
    if (count == 1) {
        bool row = t->rows <= 1;
        bool column = !row && colsOf(t) == 1;
        std::vector<long long> places;
        if (!row && !column) { // a matrix keeps its shape
            if (!indexList(args[0], countOf(t), places, what)) return false;
            for (size_t k = 0; k < places.size(); ++k)
                if (scalar || (long long)k < countOf(e))
                    t->elements[places[k]] = e->elements[scalar ? 0 : k];
            return true;
        }
        // What ':' covers: the existing elements when one number is spread over them, otherwise as
        // many places as e has values.
        long long extent = scalar ? (row ? (t->rows ? colsOf(t) : 0) : t->rows) : countOf(e);
        if (!indexList(args[0], args[0].all ? extent : -1, places, what)) return false;
        if (row) {
            rows.assign(1, 0);
            cols = std::move(places);
        } else {
            rows = std::move(places);
            cols.assign(1, 0);
        }
    } else {
        long long allRows = scalar ? t->rows : std::max<long long>(e->rows, 0);
        long long allCols = scalar ? colsOf(t) : colsOf(e);
        if (!indexList(args[0], args[0].all ? allRows : -1, rows, what) ||
            !indexList(args[1], args[1].all ? allCols : -1, cols, what))
            return false;
    }
    // An empty target counts as 0 columns, though colsOf would answer 1 for it.
    long long needRows = t->rows, needCols = t->rows ? colsOf(t) : 0;
    for (long long r : rows)
        needRows = std::max(needRows, r + 1);
    for (long long c : cols)
        needCols = std::max(needCols, c + 1);
    if (double(needRows) * double(needCols) > double(kMatTextElementLimit)) {
        badArgument(what.c_str());
        return false;
    }
    if (needRows > t->rows || needCols > (t->rows ? colsOf(t) : 0)) {
        if (t->rows == 0) { // the empty matrix grows from nothing
            target = newMatrix(int(needRows), int(needCols));
        } else {
            if (t->cols == 0) t->cols = 1;
            target.reset(matEnsureSize(target.release(), int(needRows), int(needCols)));
        }
        // The matrix may have been replaced, so the old pointer must not be used any more.
        t = target.get();
    }
    bool linear = count == 1;
    for (size_t b = 0; b < cols.size(); ++b)
        for (size_t a = 0; a < rows.size(); ++a) {
            // With one index either rows or cols has a single entry, and the running number along
            // the other picks the value from e. Storing to place 4 of a 1 x 2 row makes it 1 x 4
            // and writes element 3.
            long long k = linear ? (long long)(rows.size() == 1 ? b : a) : -1;
            double x;
            if (scalar) {
                x = e->elements[0];
            } else if (linear) {
                // Places for which e has no value keep what they hold.
                if (k >= countOf(e)) continue;
                x = e->elements[k];
            } else {
                if (a >= size_t(std::max(e->rows, 0)) || b >= size_t(colsOf(e))) continue;
                x = e->elements[a + b * size_t(e->rows)];
            }
            t->elements[rows[a] + cols[b] * t->rows] = x;
        }
    return true;
}

// name = e or name(i, j) = e; the bound matrix (shared) or, when the name
// could not take it, e itself.
MATRIX *assign(FileSlot *slot, const std::string &name, IndexArg *args, int count) {
    // A new name is declared before its expression is read, so that the
    // expression can use it: it starts as 1 x 1.
    if (name.size() <= kIdentifierLimit && !lookupMatVariable(name))
        if (CintSymbol *symbol = cintDeclareMatrixVar(name.c_str()))
            if (!cintGetMatrixVar(name.c_str())) cintSetMatrixVar(symbol, scalarValue(0).release());
    // The index arguments were read by the caller, so they were evaluated before this right-hand
    // side.
    Owned e = parseMatrixExpression(slot, nullptr);
    if (!e) return nullptr;
    if (name.size() > kIdentifierLimit) return e.release();
    CintSymbol *symbol = cintDeclareMatrixVar(name.c_str());
    if (!symbol) return e.release();
    Owned value;
    // -1 means that there were no parentheses and 0 that they were empty. Both replace the whole
    // variable.
    if (count <= 0) {
        value = std::move(e);
    } else {
        MATRIX *held = cintGetMatrixVar(name.c_str());
        // The store works on a copy, so a bad index leaves the variable as it was.
        value = held ? copyOf(held) : scalarValue(0);
        if (!storeIndexed(value, args, count, e.get(), name)) return nullptr;
    }
    // Taken, the matrix is flagged shared; a symbol that cannot hold a
    // matrix leaves it to the caller.
    MATRIX *m = value.release();
    cintSetMatrixVar(symbol, m);
    return m;
}

MATRIX *statement(FileSlot *slot, Owned current) {
    int token = matGetToken(slot);
    // Whether a name starts an assignment is known only after its index has been read. The
    // arguments are therefore kept and used either way: "x(2) = 5" passes them to assign, and
    // "x(2) + 5" uses them to select an element and goes on with parseRest.
    if (token == MT_IDENTIFIER && lex.statement) {
        std::string name = lex.ident;
        int next = matGetToken(slot);
        IndexArg args[2];
        int count = -1;
        if (next == '(') {
            count = readIndexArguments(slot, args);
            next = matGetToken(slot);
        }
        if (next == '=') return assign(slot, name, args, count);
        matUngetToken(next);
        Owned value = lookupMatVariable(name);
        Owned v;
        if (value)
            v = count >= 0 ? applyIndex(std::move(value), args, count, name) : std::move(value);
        else
            v = std::move(current);
        return parseRest(slot, std::move(v)).release();
    }
    if (token == '\n' || token == MT_END) return nullptr;
    matUngetToken(token);
    return parseRest(slot, evalMatPrimary(slot, std::move(current))).release();
}

// Takes ownership of a matrix passed in by a caller, to reuse or free it. A shared one still
// belongs to a variable, so it is left alone and the result is null.
Owned reusable(MATRIX *m) {
    return Owned(m && !(m->flags & MATF_SHARED) ? m : nullptr);
}

// ---- Installed services ----------------------------------------------------------------

MATRIX *literalReader(FileSlot *slot) {
    // Starts from a fresh state, so the literal can be read while another expression is half done.
    // If the first token is not '[' the result is null.
    LexState saved = std::move(lex);
    lex = LexState{};
    MATRIX *result = nullptr;
    if (matGetToken(slot) == '[') result = readLiteral(slot).release();
    lex = std::move(saved);
    return result;
}

int parameterFieldTest(const char *text) {
    int type = 0;
    // isMatrixExpression makes its block the current expression node, so the node is set again
    // afterwards.
    Node *block = getExpressionNode();
    int result = isMatrixExpression(block, text, &type);
    setExpressionNode(block);
    return result ? type : 0;
}

bool paramTextMatrixSize(Node *node, int field, int *rows, int *cols) {
    // The size is found by evaluating the text in full, and the matrix is then freed. If there is
    // no matrix, rows and cols are not written.
    MATRIX *m = evalParamMatrix(node, field);
    if (!m) return false;
    *rows = m->rows;
    *cols = m->rows ? colsOf(m) : 0;
    gfree(m);
    return true;
}

bool isMatrixLanguageName(const char *name) {
    return name && lookupMatKeyword(name) != 0;
}

} // namespace

// ---- Interface -------------------------------------------------------------------------

void resetMatLexer() {
    // Leaves lex.statement alone, so entry points set it themselves after this call. A token still
    // pushed from an earlier read is dropped.
    lex.hasPushed = false;
    lex.last = lex.beforeLast = 0;
    lex.depth = 0;
    lex.open.clear();
    lex.nesting = 0;
    lex.reported = false;
}

// 0 means that the name is no keyword.
int lookupMatKeyword(const char *name) {
    if (!name) return 0;
    for (const Keyword &k : kKeywords)
        if (strcasecmp(k.name, name) == 0) return k.token;
    return 0;
}

const char *getMatIdentifier() {
    return identifierText;
}

namespace {

// After a name at the start of an expression: true, with the '=' taken,
// when an assignment follows it ("x = ..." but not "x == ...").
bool namesAssignment(FileSlot *slot) {
    // Works on characters, which is possible because the name has just been scanned and the slot
    // stands right behind it. Blanks passed over are not put back, as they mean nothing outside
    // brackets.
    int c = fgetC(slot);
    while (c == ' ' || c == '\t')
        c = fgetC(slot);
    if (c != '=') {
        fungetC(c, slot);
        return false;
    }
    int next = fpeekC(slot);
    if (next == '=') {
        fungetC(c, slot);
        return false;
    }
    return true;
}

} // namespace

// Takes over m unless it is shared, and always returns a matrix, a 1 x 1 zero if there is nothing
// to read. The result belongs to the caller.
MATRIX *readMatExpression(FileSlot *slot, MATRIX *m) {
    resetMatLexer();
    lex.statement = false;
    Owned current = reusable(m);
    if (!slot) return scalarValue(0, std::move(current)).release();
    int token;
    // Blank and "function" lines, and the end of a statement read before
    // ("num = [1]; den = [1 2 1];" holds two values).
    while ((token = matGetToken(slot)) == '\n' || token == ';' || token == ',' || token == MT_FUNCTION)
        if (token == MT_FUNCTION) skipToLineEnd(slot, false);
    if (token == MT_END) return scalarValue(0, std::move(current)).release();
    if (token == MT_IDENTIFIER && namesAssignment(slot)) {
        // "name = value", as the export block writes its ".m" files: the
        // value is read; no variable is set by reading a data file.
        token = matGetToken(slot);
        if (token == MT_END) return scalarValue(0, std::move(current)).release();
    }
    matUngetToken(token);
    Owned v = parseRest(slot, evalMatPrimary(slot, std::move(current)));
    return v ? v.release() : scalarValue(0).release();
}

// Unlike readMatExpression this can assign variables and can return null. After an assignment the
// result may be the variable's own matrix, so a caller must test MATF_SHARED before freeing it.
MATRIX *evalMatStatement(FileSlot *slot, MATRIX *m) {
    resetMatLexer();
    lex.statement = true;
    Owned current = reusable(m);
    if (!slot) return nullptr;
    MATRIX *result = statement(slot, std::move(current));
    lex.statement = false;
    return result;
}

void runMatScript(FileSlot *slot, MATRIX *m) {
    resetMatLexer();
    reusable(m); // freed
    if (!slot) return;
    lex.statement = true;
    for (;;) {
        int token = matGetToken(slot);
        if (token == MT_END) break;
        // Stray closers must be taken here. statement pushes ')' and ']' back without consuming
        // them, so the loop would otherwise never get past them.
        if (token == ',' || token == ';' || token == '\n' || token == ')' || token == ']') continue;
        matUngetToken(token);
        lex.reported = false;
        MATRIX *result = statement(slot, nullptr);
        // A shared result now belongs to a variable, so just the unshared ones are freed.
        if (result && !(result->flags & MATF_SHARED)) gfree(result);
    }
    lex.statement = false;
}

int isMatrixExpression(Node *block, const char *text, int *type) {
    // The block stays the current expression node after the return, which lets a following
    // evaluation find its variables. Callers that need the old node restore it.
    setExpressionNode(block);
    if (!text) return 0;
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    // An opening parenthesis is accepted for two numbers with a comma between them: "(1, 2" passes
    // as complex, while "(1+2)" stops at the '+' and gives 0.
    if (*p == '(') {
        char *end = nullptr;
        std::strtod(p + 1, &end);
        if (end == p + 1) return 0;
        while (*end == ' ' || *end == '\t')
            ++end;
        if (*end != ',') return 0;
        const char *second = end + 1;
        std::strtod(second, &end);
        if (end == second) return 0;
        if (type) *type = T_COMPLEX_SCALAR;
        return 1;
    }
    if (*p == '[') {
        if (type) *type = T_MAT_DOUBLE;
        return 1;
    }
    if (!startsName(*p) && *p != ':') return 0;
    std::string name;
    while (*p == ':' && name.size() < 2)
        name += *p++;
    if (!startsName(*p)) return 0;
    bool prefixed = !name.empty();
    while (continuesName(*p))
        name += *p++;
    if (!prefixed) {
        int keyword = lookupMatKeyword(name.c_str());
        // These keywords do not show by themselves that the text is a matrix, so the checks below
        // decide. Any other keyword settles it, and its token is the nonzero result.
        switch (keyword) {
        case 0:
        case MT_SQRT:
        case MT_EQ:
        case MT_PI:
        case MT_LOG:
        case MT_LOG10:
        case MT_SIN:
        case MT_COS:
        case MT_EXP:
            break;
        default:
            if (type) *type = T_MAT_DOUBLE;
            return keyword;
        }
    }
    SIGNAL *signal = nullptr;
    // A diagram variable at the start decides by its own type, and the rest of the text is not
    // examined.
    if (lookupVariableSignal(block, name.c_str(), &signal) && signal) {
        if (getSignalType(signal) != T_MAT_DOUBLE) return 0;
        if (type) *type = T_MAT_DOUBLE;
        return 1;
    }
    // Typed without computing, so that nothing the text does happens twice.
    if (cintExpressionType(text) != T_MAT_DOUBLE) return 0;
    if (type) *type = T_MAT_DOUBLE;
    return 1;
}

MATRIX *readMatExpressionText(const char *text) {
    // Sizing a variable's matrix may read a parameter text in the middle of
    // another expression: that one's lexer state comes back afterwards.
    LexState saved = lex;
    // The destructor puts the state back on both return paths.
    struct Restore {
        LexState &saved;
        ~Restore() { lex = std::move(saved); }
    } restore{saved};
    FileSlot *slot = ffileOpen(text ? text : "", -2, nullptr);
    if (!slot) {
        debMsg("Matrix expression: can't open input stream");
        return nullptr;
    }
    MATRIX *m = readMatExpression(slot, nullptr);
    ffileClose(slot);
    return m;
}

MATRIX *evalParamMatrix(Node *block, int field) {
    const char *buffered = matEngineLinks().paramField(block, field);
    if (!buffered) return nullptr;
    // Copied because evaluating the text can lead to other parameter texts being read while this
    // one is still in use.
    std::string text(buffered);
    Node *previous = getExpressionNode();
    int type = 0;
    MATRIX *m = nullptr;
    // A complex pair also passes the test, but with another type, and gives null here.
    if (isMatrixExpression(block, text.c_str(), &type) && type == T_MAT_DOUBLE)
        m = readMatExpressionText(text.c_str());
    setExpressionNode(previous);
    return m;
}

MatEngineLinks &matEngineLinks() {
    // Built on the first call, so other code can fill in the links at any time during start-up.
    // All callers share this one object.
    static MatEngineLinks links;
    return links;
}

MatLanguageServices matLanguageServices() {
    return {literalReader, parameterFieldTest, paramTextMatrixSize, isMatrixLanguageName};
}
