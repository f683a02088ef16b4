/*
 * Parses M matrix expressions into trees, works out the dimensions and real values of those trees,
 * and prints the results. MExprParser runs a recursive-descent Parser over the text; MExpression
 * keeps the tree, and two parallel walks, dims and eval, give its shape and its numbers. Variables
 * are looked up from currentScope, parsed on first use and cached in their WorkspaceEntry, so
 * evaluating a name re-enters MExpression. Parsing has to come before checkDimensions or evaluate,
 * and matrices are held row by row. currentScope, variableDepth and the random generator are
 * shared by all calls, so use this from one thread at a time.
 */
#include "mdlport/framework/mexpr.h"

#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/workspace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <unordered_map>

namespace mdl {

namespace {

// The order is data: a function's kind is its index here plus MX_FIRST_FUNCTION. With the first
// kind at 26, "sin" at index 6 becomes 32, which is the case elementFunction uses for it.
// Inserting or moving a name shifts all kinds after it and breaks the K_ constants and those
// cases.
const char *const functionNames[] = {
    "inv", "zeros", "ones", "eye", "rand", "diag", "sin", "sinh", "asin", "asinh", "cos", "cosh",
    "acos", "acosh", "tan", "tanh", "atan", "atan2", "atanh", "sec", "sech", "asec", "asech", "csc",
    "csch", "acsc", "acsch", "cot", "coth", "acot", "acoth", "exp", "log", "log10", "log2", "pow2",
    "realpow", "reallog", "realsqrt", "sqrt", "nextpow2", "abs", "angle", "complex", "conj", "imag",
    "real", "unwrap", "isreal", "cplxpair", "fix", "floor", "ceil", "round", "mod", "rem", "sign",
    "size", "length"};

// Built once, on the first call, from functionNames. The parser looks up each name it meets here,
// so a listed name is taken as a function and cannot serve as a variable.
const std::unordered_map<std::string, int> &functionMap() {
    static const std::unordered_map<std::string, int> map = [] {
        std::unordered_map<std::string, int> m;
        int kind = MX_FIRST_FUNCTION;
        for (const char *n : functionNames) m[n] = kind++;
        return m;
    }();
    return map;
}

// These restate positions in functionNames, with gaps for the functions that need no name of their
// own in the code. They have to agree with the kinds that functionMap hands out.
enum {
    K_INV = 26, K_ZEROS, K_ONES, K_EYE, K_RAND, K_DIAG, K_ATAN2 = 43, K_POW2 = 61, K_REALPOW = 62,
    K_NEXTPOW2 = 66, K_ANGLE = 68, K_CPLXPAIR = 75, K_MOD = 80, K_REM = 81, K_SIZE = 83,
    K_LENGTH = 84
};

// Both dimsOf and functionValue ask this, so shape and value agree on which functions need two
// arguments. A call of one of them with a single argument is unknown in both walks.
bool twoArgumentElementFunction(int k) {
    return k == K_ATAN2 || k == K_POW2 || k == K_REALPOW || k == K_MOD || k == K_REM;
}

// ---- Lexer and parser --------------------------------------------------------------

enum TokenType { T_END, T_NUMBER, T_STRING, T_NAME, T_OP, T_NEWLINE };

// Two-character operators as codes above 255.
enum { OP_EMUL = 256, OP_EDIV, OP_ELDIV, OP_EPOW, OP_TRANSPOSE };

// op holds either the character itself or one of the OP_ codes. text is the raw source of a name,
// number or string, and a string keeps its quotes.
struct Token {
    TokenType type = T_END;
    int op = 0;
    std::string text;
    // In brackets: the token starts a further element of the row.
    bool elementStart = false;
};

// Thrown anywhere in the lexer or parser and caught in MExprParser, which turns it into an
// expression without a tree.
struct ParseFailure {};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// c is one of the characters of set (the end of text is none of them).
bool oneOf(const char *set, char c) {
    // strchr also finds the terminating zero of set, so without the first test the end of text
    // would match every set.
    return c != '\0' && std::strchr(set, c) != nullptr;
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Recursive descent with one token of lookahead in tok. From loosest to tightest the levels are
// range, sum, product, sign, power, transpose and primary, each a method that calls the next
// tighter one. The parser keeps a reference to the text, which must outlive it.
class Parser {
  public:
    // The first token is read at once, so every parsing method may assume that tok is current. It
    // also means that the constructor can throw.
    Parser(const std::string &text, size_t position) : s(text), pos(position) { next(); }

    // Accepts the text as one complete expression: newlines may follow it, but any other token
    // left over makes the whole text fail.
    std::unique_ptr<MExprNode> whole() {
        auto tree = expression(true);
        while (tok.type == T_NEWLINE) next();
        if (tok.type != T_END) throw ParseFailure{};
        return tree;
    }
    // Stops at the first token that cannot continue the expression and leaves it unread in tok,
    // with its place in tokenStart. That token has been lexed already, so a character the lexer
    // rejects directly after the expression fails the prefix too.
    std::unique_ptr<MExprNode> prefix() { return expression(true); }
    // Where the token after the expression began.
    size_t tokenStart = 0;

  private:
    const std::string &s;
    size_t pos;
    Token tok;
    // Whether the last token could close an operand. It decides if a quote is a transpose or opens
    // a string, and if a blank inside brackets can separate two elements.
    bool prevEndsOperand = false;
    // The open brackets, innermost last. Blanks separate elements only directly inside '[': in [f
    // (1 -2)] the inner minus subtracts, because '(' is on top there.
    std::vector<char> groups;

    bool inBrackets() const { return !groups.empty() && groups.back() == '['; }
    char at(size_t i) const { return i < s.size() ? s[i] : '\0'; }

    // Reads one token into tok. The meaning of blanks and quotes depends on groups and
    // prevEndsOperand as they are at this moment, so callers must push or pop groups before they
    // advance, not after.
    void next() {
        bool space = false;
        for (;;) {
            while (pos < s.size() && isBlank(s[pos])) ++pos, space = true;
            // compare is valid for pos up to the text size and throws beyond it; the lexer never
            // moves pos past the end. A continuation counts as a blank, so it can separate two
            // elements of a row.
            if (s.compare(pos, 3, "...") == 0) {
                // The rest of the line continues on the next.
                while (pos < s.size() && s[pos] != '\n') ++pos;
                if (pos < s.size()) ++pos;
                space = true;
                continue;
            }
            break;
        }
        tokenStart = pos;
        Token t;
        bool ends = false;
        char c = at(pos);
        if (pos >= s.size() || c == '%') {
            pos = s.size();
            t.type = T_END;
        } else if (c == '\n') {
            ++pos;
            t.type = T_NEWLINE;
        } else if (isLetter(c)) {
            size_t b = pos;
            while (pos < s.size() && (isLetter(s[pos]) || isDigit(s[pos]) || s[pos] == '_')) ++pos;
            t.type = T_NAME;
            t.text = s.substr(b, pos - b);
            ends = true;
        } else if (isDigit(c) || (c == '.' && isDigit(at(pos + 1)))) {
            size_t b = pos;
            while (isDigit(at(pos))) ++pos;
            // 1./x divides element-wise.
            if (at(pos) == '.' && !oneOf("*/\\^'", at(pos + 1))) {
                ++pos;
                while (isDigit(at(pos))) ++pos;
            }
            // The letter belongs to the number only when digits follow, after an optional sign.
            // The step of two passes the letter and the sign or first digit, and the loop takes
            // the rest: 1e-3 is one token, while 2e is the number 2 and then the name e.
            if ((at(pos) == 'e' || at(pos) == 'E') &&
                (isDigit(at(pos + 1)) || ((at(pos + 1) == '+' || at(pos + 1) == '-') && isDigit(at(pos + 2))))) {
                pos += 2;
                while (isDigit(at(pos))) ++pos;
            }
            t.type = T_NUMBER;
            t.text = s.substr(b, pos - b);
            ends = true;
        } else if (c == '\'' && (!prevEndsOperand || (inBrackets() && space))) {
            // A quote opens a string where no operand has just ended, or after a blank inside
            // brackets. So [a' b'] holds two transposes, while [a 'b'] holds a variable and a
            // string.
            size_t b = pos++;
            for (;;) {
                if (pos >= s.size()) throw ParseFailure{};
                if (s[pos] == '\'') {
                    // A doubled quote is a quote inside the string and does not end it. Both
                    // characters stay in the token text.
                    if (at(pos + 1) == '\'') {
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                ++pos;
            }
            t.type = T_STRING;
            t.text = s.substr(b, pos - b);
            ends = true;
        } else if (c == '.' && oneOf("*/\\^'", at(pos + 1))) {
            // The codes stand in the same order as the characters of the search string, so the
            // position of the match picks the operator.
            static const int codes[] = {OP_EMUL, OP_EDIV, OP_ELDIV, OP_EPOW, OP_TRANSPOSE};
            t.type = T_OP;
            t.op = codes[std::strchr("*/\\^'", at(pos + 1)) - "*/\\^'"];
            pos += 2;
            ends = t.op == OP_TRANSPOSE;
        } else if (oneOf("()[],;:+-*/\\^'", c)) {
            t.type = T_OP;
            t.op = c;
            ++pos;
            ends = c == ')' || c == ']' || c == '\'';
        } else {
            // Comparison, logic and other characters are not understood.
            throw ParseFailure{};
        }
        // Marks tokens that begin a new element after a blank. [a (1)] has two elements but [a(1)]
        // has one, since primary takes '(' as an index only when it is unmarked.
        if (inBrackets() && prevEndsOperand && space) {
            if (t.type == T_NAME || t.type == T_NUMBER || t.type == T_STRING) t.elementStart = true;
            if (t.type == T_OP && (t.op == '(' || t.op == '[')) t.elementStart = true;
            // A sign starts an element when a blank stands before it but not after it: [1 -2] has
            // two elements, [1 - 2] and [1-2] have one. pos is already behind the sign here.
            if (t.type == T_OP && (t.op == '+' || t.op == '-') && !isBlank(at(pos)) && at(pos) != '\n')
                t.elementStart = true;
        }
        prevEndsOperand = ends;
        tok = std::move(t);
    }

    bool isOp(int op) const { return tok.type == T_OP && tok.op == op; }
    void expect(int op) {
        if (!isOp(op)) throw ParseFailure{};
        next();
    }

    // Trees and nesting deeper than this are no parameter of a model: the
    // expression is unknown, and the walks over the tree stay shallow.
    static constexpr int kMaxHeight = 400;

    // Builds every tree node and takes ownership of the children. The height is checked from the
    // children passed in, before they are attached, so a long chain such as 1+1+1+... fails once
    // it gets too high.
    static std::unique_ptr<MExprNode> node(int kind, std::unique_ptr<MExprNode> l = nullptr,
                                           std::unique_ptr<MExprNode> r = nullptr) {
        auto n = std::make_unique<MExprNode>();
        n->kind = kind;
        n->height = 1 + std::max(l ? l->height : 0, r ? r->height : 0);
        if (n->height > kMaxHeight) throw ParseFailure{};
        n->left = std::move(l);
        n->right = std::move(r);
        return n;
    }

    int nesting = 0;
    // Counts open recursive calls. node checks a tree only after its parts are parsed, so this
    // guard is what stops input like a long run of '(' or '-' from exhausting the stack. A count
    // left raised by the throw does no harm, as the failure ends the parse.
    struct Nested {
        int &n;
        explicit Nested(int &count) : n(count) {
            if (++n > kMaxHeight) throw ParseFailure{};
        }
        ~Nested() { --n; }
    };

    // a:b becomes RANGE(a, b) and a:s:b becomes RANGE(a, RANGE(s, b)), the layout rangeParts
    // expects. The bounds are sums, so 1:n+1 runs to n+1.
    std::unique_ptr<MExprNode> expression(bool allowRange) {
        Nested guard(nesting);
        auto a = sum();
        if (!allowRange || !isOp(':')) return a;
        next();
        auto b = sum();
        if (!isOp(':')) return node(MX_RANGE, std::move(a), std::move(b));
        next();
        auto c = sum();
        return node(MX_RANGE, std::move(a), node(MX_RANGE, std::move(b), std::move(c)));
    }

    std::unique_ptr<MExprNode> sum() {
        auto a = product();
        // A sign marked as an element start is left for row, which begins the next element with
        // it. Without this test [1 -2] would be the single number -1.
        while ((isOp('+') || isOp('-')) && !tok.elementStart) {
            int kind = tok.op == '+' ? MX_ADD : MX_SUB;
            next();
            a = node(kind, std::move(a), product());
        }
        return a;
    }

    std::unique_ptr<MExprNode> product() {
        auto a = unary();
        for (;;) {
            int kind = isOp('*') ? MX_MUL : isOp('/') ? MX_DIV : isOp('\\') ? MX_LDIV
                     : isOp(OP_EMUL) ? MX_EMUL : isOp(OP_EDIV) ? MX_EDIV : isOp(OP_ELDIV) ? MX_ELDIV : 0;
            if (!kind) return a;
            next();
            a = node(kind, std::move(a), unary());
        }
    }

    // The sign binds looser than the power: -2^2 is -4.
    std::unique_ptr<MExprNode> unary() {
        // The guard is needed because each sign recurses without passing through expression. The
        // operand is read by power once the signs are used up, which gives the sign its looser
        // binding.
        Nested guard(nesting);
        if (isOp('+') || isOp('-')) {
            int kind = tok.op == '+' ? MX_PLUS : MX_MINUS;
            next();
            return node(kind, unary());
        }
        return power();
    }

    std::unique_ptr<MExprNode> power() {
        auto a = postfix();
        while (isOp('^') || isOp(OP_EPOW)) {
            int kind = tok.op == '^' ? MX_POW : MX_EPOW;
            next();
            // The loop makes powers group from the left: 2^3^2 is (2^3)^2 = 64.
            a = node(kind, std::move(a), exponent());
        }
        return a;
    }

    // 2^-1 is 0.5.
    std::unique_ptr<MExprNode> exponent() {
        Nested guard(nesting);
        if (isOp('+') || isOp('-')) {
            int kind = tok.op == '+' ? MX_PLUS : MX_MINUS;
            next();
            return node(kind, exponent());
        }
        // Takes just the signed operand and not a further power, so 2^-3^2 is (2^-3)^2 = 0.015625.
        return postfix();
    }

    std::unique_ptr<MExprNode> postfix() {
        auto a = primary();
        while (isOp('\'') || isOp(OP_TRANSPOSE)) {
            int kind = tok.op == '\'' ? MX_CTRANSPOSE : MX_TRANSPOSE;
            next();
            a = node(kind, std::move(a));
        }
        return a;
    }

    std::unique_ptr<MExprNode> primary() {
        if (tok.type == T_NUMBER || tok.type == T_STRING) {
            auto n = node(MX_LITERAL);
            n->text = tok.text;
            next();
            return n;
        }
        if (isOp('(')) {
            // The group is pushed before the next token is read and popped before the closing one
            // is passed, so that the first token inside is lexed by the inner rules and the first
            // token after by the outer ones. All bracket cases below keep this order.
            groups.push_back('(');
            next();
            auto e = expression(true);
            groups.pop_back();
            expect(')');
            return e;
        }
        if (isOp('[')) {
            groups.push_back('[');
            next();
            auto m = rows();
            groups.pop_back();
            expect(']');
            return m ? std::move(m) : node(MX_EMPTY);
        }
        if (tok.type != T_NAME) throw ParseFailure{};
        std::string name = tok.text;
        next();
        if (int kind = mFunctionKind(name)) {
            // A function needs its parentheses, empty ones included, and takes at most two
            // arguments: a second comma fails at the closing parenthesis. An absent argument stays
            // a null child, which dims and eval treat as unknown, while zeros, ones, eye and rand
            // without arguments give a scalar.
            if (!isOp('(')) throw ParseFailure{};
            groups.push_back('(');
            next();
            auto n = node(kind);
            if (!isOp(')')) {
                n->left = expression(true);
                if (isOp(',')) {
                    next();
                    n->right = expression(true);
                }
            }
            groups.pop_back();
            expect(')');
            n->text = name;
            return n;
        }
        if (isOp('(') && !tok.elementStart) {
            groups.push_back('(');
            next();
            // An indexed variable keeps its name in text and its indices in an INDEX_PAIR on the
            // right. The right child of the pair stays null for a(i), and that is how indexDims
            // and indexValue tell a linear index from a row and column pair.
            auto pair = node(MX_INDEX_PAIR, index());
            if (isOp(',')) {
                next();
                pair->right = index();
            }
            groups.pop_back();
            expect(')');
            auto n = node(MX_INDEXED, nullptr, std::move(pair));
            n->text = name;
            return n;
        }
        auto n = node(MX_VARIABLE);
        n->text = name;
        return n;
    }

    std::unique_ptr<MExprNode> index() {
        // A colon standing alone means the whole extent. It is caught here because expression
        // cannot begin with one.
        if (isOp(':')) {
            next();
            return node(MX_ALL);
        }
        return expression(true);
    }

    bool rowEnd() const { return isOp(';') || tok.type == T_NEWLINE; }

    // Null for [].
    std::unique_ptr<MExprNode> rows() {
        // Rows are separated by semicolons or newlines, and empty rows are skipped, so [1 2;;3 4]
        // has two. The list becomes a chain leaning to the right, ROWS(first, ROWS(second, null)),
        // which rowSource counts along.
        std::vector<std::unique_ptr<MExprNode>> list;
        for (;;) {
            while (rowEnd()) next();
            if (isOp(']')) break;
            list.push_back(row());
            if (!rowEnd() && !isOp(']')) throw ParseFailure{};
        }
        if (list.empty()) return nullptr;
        std::unique_ptr<MExprNode> tail;
        for (size_t i = list.size(); i-- > 0;)
            tail = node(MX_ROWS, std::move(list[i]), std::move(tail));
        return tail;
    }

    std::unique_ptr<MExprNode> row() {
        std::vector<std::unique_ptr<MExprNode>> list;
        list.push_back(expression(true));
        for (;;) {
            if (isOp(',')) {
                next();
                // A comma before the end of a row is allowed: [1, 2,] has two elements.
                if (isOp(']') || rowEnd()) break;
                list.push_back(expression(true));
            } else if (tok.elementStart) {
                list.push_back(expression(true));
            } else {
                break;
            }
        }
        std::unique_ptr<MExprNode> tail;
        // Built from the last element back, so the chain reads left to right. Each element adds
        // one to the height: with kMaxHeight at 400, a row of plain numbers can have 399 elements,
        // because the last literal takes a level as well.
        for (size_t i = list.size(); i-- > 0;) tail = node(MX_ROW, std::move(list[i]), std::move(tail));
        return tail;
    }
};

// ---- Values ------------------------------------------------------------------------

ModelItem *currentScope = nullptr;
// Counts variables being resolved inside one another, across scopes and across the dims and eval
// walks. DepthGuard keeps it balanced.
int variableDepth = 0;
// Variables that refer to each other end here.
constexpr int kMaxVariableDepth = 40;

// Makes scope the starting point for name lookup and restores the earlier one on every exit.
// Evaluation nests, because a variable's own expression is read in the scope that holds it, so the
// old value has to come back.
struct ScopeGuard {
    ModelItem *saved;
    explicit ScopeGuard(ModelItem *scope) : saved(currentScope) { currentScope = scope; }
    ~ScopeGuard() { currentScope = saved; }
};

// Dimensions without columns have no rows either, and a row count of 0 with columns present counts
// as one row. Code here should ask rowsOf and colsOf instead of reading the fields directly.
int rowsOf(const DimensionPair &d) {
    if (d.columns <= 0) return 0;
    return d.rows == 0 ? 1 : d.rows;
}
int colsOf(const DimensionPair &d) {
    return d.columns < 0 ? 0 : d.columns;
}
// Brings a size into its standard form: nothing gives emptyDimensions, 1 by 1 gives
// scalarDimensions, and more than kMaxElements gives unknownDimensions. Callers keep r and c small
// enough for their product to fit a long long.
DimensionPair make(long long r, long long c) {
    if (r <= 0 || c <= 0) return emptyDimensions;
    if (r * c > kMaxElements) return unknownDimensions;
    if (r == 1 && c == 1) return scalarDimensions;
    return {int(r), int(c)};
}
bool isUnknown(const DimensionPair &d) {
    return d == unknownDimensions;
}
bool isEmpty(const DimensionPair &d) {
    return d == emptyDimensions;
}
bool isSquare(const DimensionPair &d) {
    return rowsOf(d) == colsOf(d) && colsOf(d) > 0;
}

enum Status { OK, NO_VALUE, UNKNOWN };

// A result with its shape and its elements row by row. UNKNOWN means that not even the dimensions
// could be found; NO_VALUE means that the expression yields no numbers, as [] does. When operands
// are combined, UNKNOWN wins over NO_VALUE.
struct Value {
    DimensionPair d = unknownDimensions;
    std::vector<double> v;
    Status status = UNKNOWN;
    int rows() const { return rowsOf(d); }
    int cols() const { return colsOf(d); }
    bool scalar() const { return status == OK && v.size() == 1; }
};

Value ok(DimensionPair d, std::vector<double> v) {
    Value r;
    r.d = d;
    r.v = std::move(v);
    r.status = OK;
    return r;
}
Value noValue() {
    Value r;
    r.d = emptyDimensions;
    r.status = NO_VALUE;
    return r;
}
Value unknown() {
    return Value{};
}

double truncated(double x) {
    return std::trunc(x);
}

WorkspaceEntry *findName(const std::string &name, ModelItem **where) {
    return SystemContainer::instance().findVariable(currentScope, name, where);
}

DimensionPair dims(const MExprNode *n);
Value eval(const MExprNode *n);

// A variable's entry with its expression parsed and dimensioned in the scope
// that holds it; null when unresolved or referring to itself.
WorkspaceEntry *variableEntry(const std::string &name, ModelItem **where) {
    WorkspaceEntry *e = findName(name, where);
    // A busy entry is already being worked on further up the call chain, so meeting it again means
    // that the variable depends on itself. The value test catches a variable defined as just its
    // own name before any parsing.
    if (!e || e->value == name || e->busy) return nullptr;
    if (!e->parsed) {
        // Set before the work, so a text that fails to parse is not tried again. Once it is set, a
        // changed value has no effect here until the flag is cleared.
        e->parsed = true;
        MExprParser().parse(e->value, e->expression);
        // dims and the parser swallow every exception, so control always reaches the line that
        // clears busy.
        e->busy = true;
        e->expression.evaluatedDimensions = unknownDimensions;
        e->expression.checkDimensions(*where);
        e->busy = false;
    }
    return e;
}

// Always completes its construction and reports the limit through tooDeep instead of throwing, so
// the destructor undoes the count in either case.
struct DepthGuard {
    bool tooDeep;
    DepthGuard() : tooDeep(++variableDepth > kMaxVariableDepth) {}
    ~DepthGuard() { --variableDepth; }
};

DimensionPair variableDims(const std::string &name) {
    if (name == "pi" || name == "inf") return scalarDimensions;
    DepthGuard guard;
    if (guard.tooDeep) return unknownDimensions;
    ModelItem *where = nullptr;
    WorkspaceEntry *e = variableEntry(name, &where);
    return e ? e->expression.evaluatedDimensions : unknownDimensions;
}

Value variableValue(const std::string &name) {
    if (name == "pi") return ok(scalarDimensions, {M_PI});
    // Here inf is the largest finite double, not an infinity. pi and inf are answered before any
    // lookup, so a workspace variable of the same name is never consulted.
    if (name == "inf") return ok(scalarDimensions, {1.7976931348623157e308});
    DepthGuard guard;
    if (guard.tooDeep) return unknown();
    ModelItem *where = nullptr;
    WorkspaceEntry *e = variableEntry(name, &where);
    if (!e) return unknown();
    MExpression &x = e->expression;
    if (!e->tried) {
        // A variable is evaluated once and its numbers are reused, so a variable defined with rand
        // keeps the same numbers on each use. busy guards the evaluation against cycles just as it
        // guards the dimension check.
        e->tried = e->busy = true;
        x.evaluate(where);
        e->busy = false;
    }
    // evaluate leaves unknown dimensions when the value could not be determined and empty ones
    // when there is none, so the status can be rebuilt from the cached entry.
    if (!x.valuesSet) return x.evaluatedDimensions == unknownDimensions ? unknown() : noValue();
    return ok(x.evaluatedDimensions, x.values);
}

// A child evaluated as one number (its first element).
bool number(const MExprNode *n, double *out) {
    // On failure out is left untouched, so callers have to test the result before using it.
    Value v = eval(n);
    if (v.status != OK || v.v.empty()) return false;
    *out = v.v[0];
    return true;
}

// The count of start, start + step, ... toward end; -1 when too many.
long long rangeCount(double start, double step, double end) {
    // A zero step, or NaN anywhere, gives an empty range. A step pointing away from end makes span
    // negative and has the same effect: 5:1 is empty.
    if (!(step != 0) || std::isnan(start) || std::isnan(end) || std::isnan(step)) return 0;
    double span = (end - start) / step;
    if (span < 0) return 0;
    // The tolerance grows with the larger bound but is at least one rounding unit of 1. For
    // 0:0.1:0.3 the quotient is just below 3 and floor gives 2; the next value,
    // 0.30000000000000004, lies within the tolerance of 0.3, so the count becomes 4.
    double tolerance = std::ldexp(1.0, -52) * std::max({1.0, std::fabs(start), std::fabs(end)});
    double n = std::floor(span);
    // Written as a negation so that an infinite span is caught as well, before the cast to an
    // integer.
    if (!(n < double(kMaxElements))) return -1;
    // A last value within rounding of end still counts.
    if (std::fabs(start + (n + 1) * step - end) <= tolerance * 4) n += 1;
    return (long long)n + 1;
}

bool rangeParts(const MExprNode *n, double *start, double *step, double *end) {
    *step = 1;
    if (!number(n->left.get(), start)) return false;
    if (n->right && n->right->kind == MX_RANGE)
        return number(n->right->left.get(), step) && number(n->right->right.get(), end);
    return number(n->right.get(), end);
}

// Size arguments of zeros, ones, eye and rand.
DimensionPair sizeArguments(const MExprNode *n) {
    if (!n->left) return scalarDimensions;
    if (n->right) {
        double m, k;
        if (!number(n->left.get(), &m) || !number(n->right.get(), &k)) return unknownDimensions;
        // Clamping before the cast bounds the product in make to 1e18, which fits a long long. The
        // order of min and max also turns NaN into -1, so it gives an empty size.
        return make((long long)std::max(-1.0, std::min(truncated(m), 1e9)),
                    (long long)std::max(-1.0, std::min(truncated(k), 1e9)));
    }
    Value a = eval(n->left.get());
    if (a.status != OK) return unknownDimensions;
    auto clampInt = [](double x) { return (long long)std::max(-1.0, std::min(truncated(x), 1e9)); };
    // One number n means n by n, and a vector of two gives rows and columns, so zeros(size(a))
    // works.
    if (a.v.size() == 1) return make(clampInt(a.v[0]), clampInt(a.v[0]));
    if (a.v.size() == 2) return make(clampInt(a.v[0]), clampInt(a.v[1]));
    return unknownDimensions;
}

DimensionPair diagDims(const MExprNode *n) {
    DimensionPair x = dims(n->left.get());
    if (isUnknown(x)) return x;
    double k = 0;
    if (n->right && !number(n->right.get(), &k)) return unknownDimensions;
    long long kk = (long long)std::max(-1e9, std::min(truncated(k), 1e9));
    int r = rowsOf(x), c = colsOf(x);
    if (r == 1 || c == 1) {
        // A vector goes onto a diagonal of a square matrix that has room for the offset: 3
        // elements with offset -1 need 4 by 4.
        long long m = (long long)r * c + std::llabs(kk);
        return make(m, m);
    }
    // A matrix yields its diagonal as a column. For 3 by 4, offset 1 gives min(3, 3) = 3 elements,
    // offset -1 gives min(2, 4) = 2, and offset 4 gives none.
    long long len = kk >= 0 ? std::min<long long>(r, c - kk) : std::min<long long>(r + kk, c);
    return make(len, 1);
}

DimensionPair indexDims(const MExprNode *n) {
    DimensionPair x = variableDims(n->text);
    if (isUnknown(x)) return x;
    const MExprNode *pair = n->right.get();
    const MExprNode *i = pair ? pair->left.get() : nullptr, *j = pair ? pair->right.get() : nullptr;
    if (!i) return unknownDimensions;
    if (!j) {
        if (i->kind == MX_ALL) return make((long long)rowsOf(x) * colsOf(x), 1);
        // With one index the result takes the shape of the index, not that of the variable.
        // Whether the positions exist is checked in indexValue.
        return dims(i);
    }
    // emptyDimensions only fills the place of a bare colon here so that the unknown test passes;
    // its count is taken from the variable below.
    DimensionPair di = i->kind == MX_ALL ? emptyDimensions : dims(i);
    DimensionPair dj = j->kind == MX_ALL ? emptyDimensions : dims(j);
    if (isUnknown(di) || isUnknown(dj)) return unknownDimensions;
    long long ci = i->kind == MX_ALL ? rowsOf(x) : (long long)rowsOf(di) * colsOf(di);
    long long cj = j->kind == MX_ALL ? colsOf(x) : (long long)rowsOf(dj) * colsOf(dj);
    return make(ci, cj);
}

DimensionPair concatenation(const DimensionPair &l, const DimensionPair &r, bool stacking) {
    if (isUnknown(l) || isUnknown(r)) return unknownDimensions;
    // An empty part drops out, so [[] 1 2] has the shape of [1 2]. concatenate follows the same
    // rule for the values.
    if (isEmpty(l)) return r;
    if (isEmpty(r)) return l;
    if (!stacking && rowsOf(l) == rowsOf(r)) return make(rowsOf(l), (long long)colsOf(l) + colsOf(r));
    if (stacking && colsOf(l) == colsOf(r)) return make((long long)rowsOf(l) + rowsOf(r), colsOf(l));
    return unknownDimensions;
}

DimensionPair transposed(const DimensionPair &d) {
    if (isUnknown(d) || d.isScalar() || isEmpty(d)) return d;
    return make(colsOf(d), rowsOf(d));
}

DimensionPair dimsOf(const MExprNode *n) {
    if (!n) return unknownDimensions;
    auto L = [&] { return dims(n->left.get()); };
    auto R = [&] { return dims(n->right.get()); };
    switch (n->kind) {
    case MX_ADD: case MX_SUB: case MX_EMUL: case MX_EDIV: case MX_ELDIV: case MX_EPOW: {
        DimensionPair l = L(), r = R();
        if (isUnknown(l) || isUnknown(r)) return unknownDimensions;
        return DimensionPair::combine(l, r);
    }
    case MX_MUL: {
        DimensionPair l = L(), r = R();
        if (isUnknown(l) || isUnknown(r)) return unknownDimensions;
        if (l.isScalar()) return r;
        if (r.isScalar()) return l;
        if (colsOf(l) == rowsOf(r)) return make(rowsOf(l), colsOf(r));
        return unknownDimensions;
    }
    case MX_DIV: case MX_LDIV: {
        DimensionPair l = L(), r = R();
        if (isUnknown(l) || isUnknown(r)) return unknownDimensions;
        if (l.isScalar()) return r;
        if (r.isScalar()) return l;
        if (isSquare(l) && l == r) return l;
        return unknownDimensions;
    }
    case MX_POW: {
        DimensionPair r = R();
        return isUnknown(r) ? r : L();
    }
    case MX_PLUS: case MX_MINUS: return L();
    case MX_CTRANSPOSE: case MX_TRANSPOSE: return transposed(L());
    case MX_VARIABLE: return variableDims(n->text);
    case MX_LITERAL: return scalarDimensions;
    case MX_INDEXED: return indexDims(n);
    case MX_ROW: return n->right ? concatenation(L(), R(), false) : L();
    case MX_ROWS: return n->right ? concatenation(L(), R(), true) : L();
    case MX_RANGE: {
        double start, step, end;
        if (!rangeParts(n, &start, &step, &end)) return unknownDimensions;
        long long count = rangeCount(start, step, end);
        return count < 0 ? unknownDimensions : make(1, count);
    }
    case K_INV: {
        DimensionPair l = L();
        return isSquare(l) ? l : unknownDimensions;
    }
    case K_ZEROS: case K_ONES: case K_EYE: case K_RAND: return sizeArguments(n);
    case K_DIAG: return diagDims(n);
    case K_NEXTPOW2: case K_LENGTH: return isUnknown(L()) ? unknownDimensions : scalarDimensions;
    case K_SIZE:
        if (isUnknown(L())) return unknownDimensions;
        return n->right ? scalarDimensions : DimensionPair{1, 2};
    default: break;
    }
    // These functions are parsed but have no value here: their dimensions are empty and
    // functionValue returns no value for the same range of kinds.
    if (n->kind >= K_ANGLE && n->kind <= K_CPLXPAIR) return emptyDimensions;
    if (twoArgumentElementFunction(n->kind)) {
        DimensionPair l = L(), r = R();
        if (isUnknown(l) || isUnknown(r)) return unknownDimensions;
        return DimensionPair::combine(l, r);
    }
    if (n->kind >= MX_FIRST_FUNCTION && n->kind <= MX_LAST_FUNCTION) return n->right ? unknownDimensions : L();
    return emptyDimensions;
}

DimensionPair dims(const MExprNode *n) {
    try {
        // Size arguments are evaluated and may allocate, so a failure inside the walk becomes
        // unknown dimensions and does not reach the caller.
        return dimsOf(n);
    } catch (...) {
        return unknownDimensions;
    }
}

// ---- Evaluators --------------------------------------------------------------------

using Matrix = std::vector<double>;

// Products and inverses costing more multiplications than this have no value.
constexpr long long kMaxWork = 1LL << 30;

// Compares by division so that the product of all three cannot overflow. For an n by n inverse the
// bound 2^30 allows n up to 1024, as 1024^3 is exactly 2^30.
bool tooMuchWork(long long a, long long b, long long c) {
    return a * b > kMaxWork / std::max(c, 1LL);
}

// a is ar by ac and b is ac by bc; the caller has checked that they fit. The middle loop runs over
// k so that the inner one walks along rows of b and out, which lie together in memory.
Matrix multiply(const Matrix &a, int ar, int ac, const Matrix &b, int bc) {
    Matrix out(size_t(ar) * bc, 0.0);
    for (int i = 0; i < ar; ++i)
        for (int k = 0; k < ac; ++k) {
            double x = a[size_t(i) * ac + k];
            for (int j = 0; j < bc; ++j) out[size_t(i) * bc + j] += x * b[size_t(k) * bc + j];
        }
    return out;
}

// Gauss-Jordan with partial pivoting; false when singular.
bool invert(Matrix &a, int n) {
    if (tooMuchWork(n, n, n)) return false;
    // inv starts as the identity and receives the same row operations as a. Once a has been
    // reduced to the identity, inv holds the inverse.
    Matrix inv(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) inv[size_t(i) * n + i] = 1;
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[size_t(r) * n + c]) > std::fabs(a[size_t(p) * n + c])) p = r;
        double pivot = a[size_t(p) * n + c];
        // Only an exact zero or NaN as the best pivot ends the work. By then a may be partly
        // reduced, so callers pass a copy they can discard.
        if (pivot == 0 || std::isnan(pivot)) return false;
        if (p != c)
            for (int j = 0; j < n; ++j) {
                std::swap(a[size_t(p) * n + j], a[size_t(c) * n + j]);
                std::swap(inv[size_t(p) * n + j], inv[size_t(c) * n + j]);
            }
        for (int j = 0; j < n; ++j) {
            a[size_t(c) * n + j] /= pivot;
            inv[size_t(c) * n + j] /= pivot;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c) continue;
            double f = a[size_t(r) * n + c];
            if (f == 0) continue;
            for (int j = 0; j < n; ++j) {
                a[size_t(r) * n + j] -= f * a[size_t(c) * n + j];
                inv[size_t(r) * n + j] -= f * inv[size_t(c) * n + j];
            }
        }
    }
    a.swap(inv);
    return true;
}

// Takes its operands by value and reuses the buffer of one for the result. A single number is
// applied to each element of the other operand and the result keeps that operand's shape; f always
// receives the left operand first.
template <typename F> Value elementWise(Value a, Value b, F f) {
    if (a.status != OK || b.status != OK) return a.status == UNKNOWN || b.status == UNKNOWN ? unknown() : noValue();
    if (a.v.size() == 1) {
        for (double &x : b.v) x = f(a.v[0], x);
        return b;
    }
    if (b.v.size() == 1) {
        for (double &x : a.v) x = f(x, b.v[0]);
        return a;
    }
    if (a.v.size() != b.v.size()) return noValue();
    for (size_t i = 0; i < a.v.size(); ++i) a.v[i] = f(a.v[i], b.v[i]);
    return a;
}

Value matrixPower(Value a, double e) {
    int n = a.rows();
    long long k = (long long)std::max(-1e15, std::min(truncated(e), 1e15));
    // The exponent was limited to 1e15, below 2^50, and each binary digit costs at most two
    // products. The estimate of 2 * 52 products therefore covers every exponent, and it admits
    // matrices up to 217 by 217.
    if (tooMuchWork(n, n, (long long)n * 2 * 52)) return noValue();
    if (k < 0) {
        if (!invert(a.v, n)) return noValue();
        k = -k;
    }
    Matrix result(size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) result[size_t(i) * n + i] = 1;
    Matrix base = a.v;
    bool first = true;
    // Repeated squaring: for exponent 5, binary 101, the result takes a, the base becomes a^2 and
    // then a^4, and one product gives a^5. The first factor is copied instead of multiplied, and
    // the identity set above is the answer for exponent 0.
    while (k > 0) {
        if (k & 1) {
            result = first ? base : multiply(result, n, n, base, n);
            first = false;
        }
        k >>= 1;
        if (k) base = multiply(base, n, n, base, n);
    }
    a.v = std::move(result);
    return a;
}

Value concatenate(Value l, Value r, bool stacking) {
    if (l.status == UNKNOWN || r.status == UNKNOWN) return unknown();
    // A part without a value counts as empty here, so it disappears as long as the other part has
    // numbers. An unknown part has already made the whole unknown.
    bool le = l.status != OK || l.v.empty(), re = r.status != OK || r.v.empty();
    if (le && re) return noValue();
    if (le) return r;
    if (re) return l;
    if (stacking) {
        if (l.cols() != r.cols()) return noValue();
        DimensionPair d = make((long long)l.rows() + r.rows(), l.cols());
        if (isUnknown(d)) return unknown();
        // Rows are stored one after another, so stacking is a plain append. Joining side by side
        // has to interleave the rows, which the loop below does.
        l.v.insert(l.v.end(), r.v.begin(), r.v.end());
        return ok(d, std::move(l.v));
    }
    if (l.rows() != r.rows()) return noValue();
    int rows = l.rows(), lc = l.cols(), rc = r.cols();
    DimensionPair d = make(rows, (long long)lc + rc);
    if (isUnknown(d)) return unknown();
    Matrix out;
    out.reserve(size_t(rows) * (lc + rc));
    for (int i = 0; i < rows; ++i) {
        out.insert(out.end(), l.v.begin() + size_t(i) * lc, l.v.begin() + size_t(i + 1) * lc);
        out.insert(out.end(), r.v.begin() + size_t(i) * rc, r.v.begin() + size_t(i + 1) * rc);
    }
    return ok(d, std::move(out));
}

// Positions of one index, 1-based, or false when outside 1..limit.
bool positions(const Value &i, long long limit, std::vector<long long> &out) {
    for (double x : i.v) {
        // Fractions are cut off, so 2.7 selects position 2. The negated test also rejects NaN,
        // which would pass a plain check for being too small or too large.
        double t = truncated(x);
        if (!(t >= 1 && t <= double(limit))) return false;
        out.push_back((long long)t);
    }
    return true;
}

Value indexValue(const MExprNode *n) {
    Value x = variableValue(n->text);
    if (x.status != OK) return x;
    const MExprNode *pair = n->right.get();
    const MExprNode *in = pair ? pair->left.get() : nullptr, *jn = pair ? pair->right.get() : nullptr;
    if (!in) return unknown();
    int rows = x.rows(), cols = x.cols();
    if (!jn) {
        if (in->kind == MX_ALL) {
            Matrix out;
            // Storage runs along rows but a(:) runs down columns, hence the column loop outside:
            // [1 2;3 4] gives 1, 3, 2, 4.
            for (int c = 0; c < cols; ++c)
                for (int r = 0; r < rows; ++r) out.push_back(x.v[size_t(r) * cols + c]);
            return ok(make((long long)rows * cols, 1), std::move(out));
        }
        Value i = eval(in);
        if (i.status != OK) return i;
        std::vector<long long> p;
        if (!positions(i, (long long)rows * cols, p)) return noValue();
        Matrix out;
        for (long long k : p) {
            // Linear positions count down the columns. In [1 2 3;4 5 6] position 4 gives r = 3 % 2
            // = 1 and c = 3 / 2 = 1, so the stored index is 1 * 3 + 1 = 4 and the element is 5.
            long long r = (k - 1) % rows, c = (k - 1) / rows;
            out.push_back(x.v[size_t(r * cols + c)]);
        }
        return ok(i.d, std::move(out));
    }
    std::vector<long long> pi, pj;
    if (in->kind == MX_ALL) {
        for (int r = 1; r <= rows; ++r) pi.push_back(r);
    } else {
        Value i = eval(in);
        if (i.status != OK) return i;
        if (!positions(i, rows, pi)) return noValue();
    }
    if (jn->kind == MX_ALL) {
        for (int c = 1; c <= cols; ++c) pj.push_back(c);
    } else {
        Value j = eval(jn);
        if (j.status != OK) return j;
        if (!positions(j, cols, pj)) return noValue();
    }
    DimensionPair d = make((long long)pi.size(), (long long)pj.size());
    if (isUnknown(d)) return unknown();
    Matrix out;
    // Indices may repeat or run backwards: each pair of positions is copied in the order given, so
    // a([2 1],:) swaps two rows.
    for (long long r : pi)
        for (long long c : pj) out.push_back(x.v[size_t((r - 1) * cols + (c - 1))]);
    if (out.empty()) return noValue();
    return ok(d, std::move(out));
}

// The seed is fixed, so a run that makes the same calls in the same order draws the same numbers.
// All uses of rand share this one sequence.
std::mt19937_64 &generator() {
    static std::mt19937_64 g(20240601u);
    return g;
}

// The cases are kinds from functionNames, so they move with that table. Arguments outside a
// function's real domain follow the C library: sqrt(-1) and log(-1) give NaN, not a complex
// number. The kinds not listed here are dealt with in functionValue before this is reached.
double elementFunction(int kind, double x) {
    switch (kind) {
    case 32: return std::sin(x);
    case 33: return std::sinh(x);
    case 34: return std::asin(x);
    case 35: return std::asinh(x);
    case 36: return std::cos(x);
    case 37: return std::cosh(x);
    case 38: return std::acos(x);
    case 39: return std::acosh(x);
    case 40: return std::tan(x);
    case 41: return std::tanh(x);
    case 42: return std::atan(x);
    case 44: return std::atanh(x);
    case 45: return 1 / std::cos(x);
    case 46: return 1 / std::cosh(x);
    case 47: return std::acos(1 / x);
    case 48: return std::acosh(1 / x);
    case 49: return 1 / std::sin(x);
    case 50: return 1 / std::sinh(x);
    case 51: return std::asin(1 / x);
    case 52: return std::asinh(1 / x);
    case 53: return 1 / std::tan(x);
    case 54: return 1 / std::tanh(x);
    case 55: return std::atan(1 / x);
    case 56: return std::atanh(1 / x);
    case 57: return std::exp(x);
    case 58: case 63: return std::log(x);
    case 59: return std::log10(x);
    case 60: return std::log2(x);
    case 64: case 65: return std::sqrt(x);
    case 67: return std::fabs(x);
    case 76: return std::trunc(x);
    case 77: return std::floor(x);
    case 78: return std::ceil(x);
    case 79: return std::round(x);
    case 82: return x > 0 ? 1.0 : x < 0 ? -1.0 : x == 0 ? 0.0 : x;
    default: return x;
    }
}

double twoArgumentFunction(int kind, double a, double b) {
    switch (kind) {
    case K_ATAN2: return std::atan2(a, b);
    // pow2(a, b) is a * 2^b. The clamp keeps the cast to int defined and loses nothing, since a
    // double has overflowed or reached zero long before an exponent of 100000.
    case K_POW2: return std::ldexp(a, int(std::max(-100000.0, std::min(truncated(b), 100000.0))));
    case K_REALPOW: return std::pow(a, b);
    case K_REM: return std::fmod(a, b);
    case K_MOD: {
        if (b == 0) return a;
        double r = std::fmod(a, b);
        // The result takes the sign of the divisor: mod(-1, 3) is -1 + 3 = 2 and mod(5, -3) is 2 -
        // 3 = -1. rem keeps the sign of the dividend, so rem(-1, 3) is -1.
        return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
    }
    default: return 0;
    }
}

double nextPow2(double x) {
    double m = std::fabs(truncated(x));
    if (m <= 1 || std::isnan(m)) return 0;
    if (std::isinf(m)) return HUGE_VAL;
    int e;
    // frexp gives a fraction from 0.5 up to but not including 1. An exact power of two has
    // fraction 0.5 and is its own answer: 8 is 0.5 * 2^4 and gives 3, while 9 is 0.5625 * 2^4 and
    // gives 4.
    double f = std::frexp(m, &e);
    return f == 0.5 ? e - 1 : e;
}

// The functions that build or measure matrices are handled first, then those of two arguments, and
// what remains is applied element by element. Sizes come from the helpers that dimsOf uses, so the
// two walks cannot disagree about them.
Value functionValue(const MExprNode *n) {
    int k = n->kind;
    if (k >= K_ANGLE && k <= K_CPLXPAIR) return noValue();
    if (k == K_ZEROS || k == K_ONES || k == K_EYE || k == K_RAND) {
        DimensionPair d = sizeArguments(n);
        if (isUnknown(d)) return unknown();
        if (isEmpty(d)) return noValue();
        int r = rowsOf(d), c = colsOf(d);
        Matrix out(size_t(r) * c, k == K_ONES ? 1.0 : 0.0);
        if (k == K_EYE)
            for (int i = 0; i < std::min(r, c); ++i) out[size_t(i) * c + i] = 1;
        if (k == K_RAND)
            for (double &x : out) x = std::generate_canonical<double, 53>(generator());
        return ok(d, std::move(out));
    }
    if (k == K_SIZE || k == K_LENGTH || k == K_NEXTPOW2) {
        // size and length need only the dimensions, so they work for an argument whose numbers
        // cannot be computed.
        DimensionPair d = dims(n->left.get());
        if (isUnknown(d)) return unknown();
        int r = d.isScalar() ? 1 : rowsOf(d), c = d.isScalar() ? 1 : colsOf(d);
        if (k == K_LENGTH) return ok(scalarDimensions, {double(std::max(r, c))});
        if (k == K_NEXTPOW2) {
            if (isEmpty(d)) return noValue();
            if (d.isScalar()) {
                double x;
                if (!number(n->left.get(), &x)) return noValue();
                return ok(scalarDimensions, {nextPow2(x)});
            }
            return ok(scalarDimensions, {nextPow2(std::max(r, c))});
        }
        if (!n->right) return ok({1, 2}, {double(r), double(c)});
        double which;
        if (!number(n->right.get(), &which)) return unknown();
        // Any dimension other than the first two has extent 1, as in size(a, 3).
        return ok(scalarDimensions, {which == 1 ? double(r) : which == 2 ? double(c) : 1.0});
    }
    if (k == K_DIAG) {
        Value x = eval(n->left.get());
        if (x.status != OK) return x;
        double kd = 0;
        if (n->right && !number(n->right.get(), &kd)) return unknown();
        // Called before the offset is cast, since it rejects offsets that leave no diagonal or
        // would need too large a matrix. The indices computed below therefore stay inside the
        // matrix.
        DimensionPair d = diagDims(n);
        if (isUnknown(d)) return unknown();
        if (isEmpty(d)) return noValue();
        long long off = (long long)truncated(kd);
        int r = x.rows(), c = x.cols();
        if (r == 1 || c == 1) {
            int m = rowsOf(d);
            Matrix out(size_t(m) * m, 0.0);
            for (size_t i = 0; i < x.v.size(); ++i) {
                // A positive offset moves the elements to the right, a negative one down. diag([5
                // 6], -1) is 3 by 3, with 5 at row 1, column 0 and 6 at row 2, column 1, counted
                // from 0.
                long long row = off >= 0 ? (long long)i : (long long)i - off;
                long long col = off >= 0 ? (long long)i + off : (long long)i;
                out[size_t(row * m + col)] = x.v[i];
            }
            return ok(d, std::move(out));
        }
        Matrix out;
        for (int i = 0; i < rowsOf(d); ++i) {
            long long row = off >= 0 ? i : i - off, col = off >= 0 ? i + off : i;
            out.push_back(x.v[size_t(row * c + col)]);
        }
        return ok(d, std::move(out));
    }
    if (k == K_INV) {
        Value x = eval(n->left.get());
        if (x.status != OK) return x;
        // invert overwrites x.v, which is this call's own copy, so the numbers cached for a
        // variable stay as they were.
        if (!isSquare(x.d) || !invert(x.v, x.rows())) return noValue();
        return x;
    }
    if (twoArgumentElementFunction(k)) {
        if (!n->right) return unknown();
        return elementWise(eval(n->left.get()), eval(n->right.get()),
                           [k](double a, double b) { return twoArgumentFunction(k, a, b); });
    }
    if (n->right) return unknown();
    Value x = eval(n->left.get());
    if (x.status != OK) return x;
    for (double &e : x.v) e = elementFunction(k, e);
    return x;
}

Value evalOf(const MExprNode *n) {
    if (!n) return unknown();
    switch (n->kind) {
    case MX_LITERAL:
        // A string counts as the single number 0; its text is reached through hasStringLiteral and
        // rowSourceText. The quote kept by the lexer tells the two kinds of literal apart.
        return ok(scalarDimensions, {n->text[0] == '\'' ? 0.0 : std::strtod(n->text.c_str(), nullptr)});
    case MX_VARIABLE: return variableValue(n->text);
    case MX_INDEXED: return indexValue(n);
    case MX_ADD: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return a + b; });
    case MX_SUB: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return a - b; });
    case MX_EMUL: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return a * b; });
    case MX_EDIV: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return a / b; });
    case MX_ELDIV: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return b / a; });
    case MX_EPOW: return elementWise(eval(n->left.get()), eval(n->right.get()), [](double a, double b) { return std::pow(a, b); });
    case MX_PLUS: return eval(n->left.get());
    case MX_MINUS: {
        Value a = eval(n->left.get());
        for (double &x : a.v) x = -x;
        return a;
    }
    // Values are real, so both transposes are the same operation here.
    case MX_CTRANSPOSE: case MX_TRANSPOSE: {
        Value a = eval(n->left.get());
        if (a.status != OK) return a;
        int r = a.rows(), c = a.cols();
        Matrix out(a.v.size());
        for (int i = 0; i < r; ++i)
            for (int j = 0; j < c; ++j) out[size_t(j) * r + i] = a.v[size_t(i) * c + j];
        return ok(transposed(a.d), std::move(out));
    }
    case MX_MUL: {
        Value a = eval(n->left.get()), b = eval(n->right.get());
        if (a.status != OK || b.status != OK) return a.status == UNKNOWN || b.status == UNKNOWN ? unknown() : noValue();
        if (a.v.size() == 1 || b.v.size() == 1)
            return elementWise(std::move(a), std::move(b), [](double x, double y) { return x * y; });
        if (a.cols() != b.rows() || tooMuchWork(a.rows(), a.cols(), b.cols())) return noValue();
        DimensionPair d = make(a.rows(), b.cols());
        return ok(d, multiply(a.v, a.rows(), a.cols(), b.v, b.cols()));
    }
    case MX_DIV: case MX_LDIV: {
        Value a = eval(n->left.get()), b = eval(n->right.get());
        if (a.status != OK || b.status != OK) return a.status == UNKNOWN || b.status == UNKNOWN ? unknown() : noValue();
        bool left = n->kind == MX_LDIV;
        // The references pick the operand to invert without moving either one, so the product
        // below still has a on the left and b on the right for both operators.
        Value &divisor = left ? a : b, &dividend = left ? b : a;
        if (divisor.v.size() == 1) {
            for (double &x : dividend.v) x /= divisor.v[0];
            return std::move(dividend);
        }
        if (!isSquare(a.d) || a.d != b.d) return noValue();
        int m = a.rows();
        if (tooMuchWork(m, m, m) || !invert(divisor.v, m)) return noValue();
        // The divisor is its inverse now: inv(a) * b, or a * inv(b).
        return ok(a.d, multiply(a.v, m, m, b.v, m));
    }
    case MX_POW: {
        Value a = eval(n->left.get()), b = eval(n->right.get());
        if (a.status != OK || b.status != OK) return a.status == UNKNOWN || b.status == UNKNOWN ? unknown() : noValue();
        if (a.v.size() == 1 && b.v.size() == 1) return ok(scalarDimensions, {std::pow(a.v[0], b.v[0])});
        if (b.v.size() == 1 && isSquare(a.d)) return matrixPower(std::move(a), b.v[0]);
        return noValue();
    }
    case MX_ROW: case MX_ROWS:
        if (!n->right) return eval(n->left.get());
        return concatenate(eval(n->left.get()), eval(n->right.get()), n->kind == MX_ROWS);
    case MX_RANGE: {
        double start, step, end;
        if (!rangeParts(n, &start, &step, &end)) return unknown();
        long long count = rangeCount(start, step, end);
        if (count < 0) return unknown();
        if (count == 0) return noValue();
        // Each value is computed from start instead of by adding up the steps, so rounding errors
        // do not accumulate along the range.
        Matrix out(static_cast<size_t>(count));
        for (long long i = 0; i < count; ++i) out[size_t(i)] = start + double(i) * step;
        // The last value is the end when it was reached within rounding.
        if (std::fabs(out.back() - end) <= std::fabs(step) * 1e-10) out.back() = end;
        return ok(make(1, count), std::move(out));
    }
    default: break;
    }
    if (n->kind >= MX_FIRST_FUNCTION && n->kind <= MX_LAST_FUNCTION) return functionValue(n);
    return noValue();
}

Value eval(const MExprNode *n) {
    try {
        Value v = evalOf(n);
        // Guarantees that an OK result of eval has at least one element, which lets callers read
        // v[0] after checking the status.
        if (v.status == OK && v.v.empty()) return noValue();
        return v;
    } catch (...) {
        return unknown();
    }
}

void append(std::string &out, double v) {
    out += formatNumber(v);
}

} // namespace

int mFunctionKind(const std::string &name) {
    auto it = functionMap().find(name);
    return it == functionMap().end() ? 0 : it->second;
}

// Writes the shortest text that reads back as the same double, whatever the locale: 0.1 stays 0.1.
// The buffer is ample for that form, so the error code is not examined.
std::string formatNumber(double value) {
    char text[64];
    auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// ---- MExpression -------------------------------------------------------------------

DimensionPair MExpression::checkDimensions(ModelItem *scope) {
    ScopeGuard guard(scope);
    DimensionPair d = tree ? dims(tree.get()) : unknownDimensions;
    // evaluate later replaces evaluatedDimensions with what it found, while analysedDimensions
    // keeps the result of this check.
    analysedDimensions = evaluatedDimensions = d;
    return d;
}

// Computes the numbers from tree, which must have been parsed before; text is what the format
// methods print when no value results. The returned pointer refers to values and lasts until they
// are next changed or cleared; null means there is no value.
const double *MExpression::evaluate(ModelItem *scope, const std::string &parameter,
                                    const std::string &defaultText) {
    if (!parameter.empty()) {
        // A scope that is null or takes no parameters gives a null item, and the text then falls
        // back to defaultText.
        auto *item = dynamic_cast<ParameterizedItem *>(scope);
        text = item ? item->lookupParameter(parameter) : std::string();
        if (text.empty()) text = defaultText;
    }
    ScopeGuard guard(scope);
    values.clear();
    valuesSet = false;
    Value v = tree ? eval(tree.get()) : unknown();
    if (v.status == OK) {
        values = std::move(v.v);
        valuesSet = true;
        evaluatedDimensions = v.d;
    } else {
        evaluatedDimensions = v.d;
    }
    return valuesSet ? values.data() : nullptr;
}

// Also gives the memory of the numbers back. text and the dimensions are left as they are, so
// after a failed parse the format methods still have the text to show.
void MExpression::clear() {
    values.clear();
    values.shrink_to_fit();
    valuesSet = false;
    tree.reset();
}

void MExpression::formatRow(int row, std::string &out, bool brackets) const {
    if (!valuesSet) {
        out = text;
        return;
    }
    out = brackets ? "[" : "";
    int rows = rowsOf(evaluatedDimensions), cols = colsOf(evaluatedDimensions);
    // If the dimensions do not match the number of elements, all of them are treated as one row,
    // so the index below stays within values.
    if (rows * cols != int(values.size())) rows = 1, cols = int(values.size());
    // Rows count from 1, and a number outside the matrix is moved to the nearest row. Each element
    // is followed by a blank, so a row prints as [1 2 ].
    int r = std::min(std::max(row, 1), rows) - 1;
    for (int c = 0; c < cols; ++c) {
        append(out, values[size_t(r) * cols + c]);
        out += ' ';
    }
    if (brackets) out += ']';
}

// Row and column count from 1, and smaller numbers are raised to 1. A position beyond the matrix
// gives the last element, so a scalar answers for every position; without values the result is 0.
void MExpression::elementValue(int row, int column, double &out) const {
    out = 0;
    if (!valuesSet || values.empty()) return;
    int rows = rowsOf(evaluatedDimensions), cols = colsOf(evaluatedDimensions);
    int r = std::max(row, 1), c = std::max(column, 1);
    long long at = (long long)(r - 1) * cols + (c - 1);
    if (r > rows || c > cols || at >= (long long)values.size()) at = (long long)values.size() - 1;
    out = values[size_t(at)];
}

void MExpression::formatElement(int row, int column, std::string &out) const {
    if (!valuesSet || values.empty()) {
        out = text;
        return;
    }
    double v;
    elementValue(row, column, v);
    out = formatNumber(v);
}

// Prints the matrix in M notation, so [1 2;3 4] becomes [1 2 ; 3 4 ]. A single number has no blank
// after it, and without values the source text is shown instead.
void MExpression::formatValues(std::string &out, bool brackets) const {
    if (!valuesSet || values.empty()) {
        out = text;
        return;
    }
    out.clear();
    if (values.size() == 1) {
        out = brackets ? "[" + formatNumber(values[0]) + "]" : formatNumber(values[0]);
        return;
    }
    int rows = rowsOf(evaluatedDimensions), cols = colsOf(evaluatedDimensions);
    if (rows * cols != int(values.size())) rows = 1, cols = int(values.size());
    if (brackets) out += '[';
    for (int r = 0; r < rows; ++r) {
        if (r) out += "; ";
        for (int c = 0; c < cols; ++c) {
            append(out, values[size_t(r) * cols + c]);
            out += ' ';
        }
    }
    if (brackets) out += ']';
}

namespace {

// Searches the tree and, through variables, the trees they are defined by. An indexed variable
// counts as having no string whatever it holds.
bool stringLiteralIn(const MExprNode *n) {
    if (!n) return false;
    if (n->kind == MX_LITERAL) return n->text.find('\'') != std::string::npos;
    if (n->kind == MX_INDEXED) return false;
    if (n->kind == MX_VARIABLE) {
        DepthGuard guard;
        if (guard.tooDeep) return false;
        ModelItem *where = nullptr;
        WorkspaceEntry *e = variableEntry(n->text, &where);
        if (!e) return false;
        ScopeGuard scope(where);
        // Walking the entry's tree could lead back to the same variable; while busy is set,
        // variableEntry returns null for it and the search stops there.
        e->busy = true;
        bool found = stringLiteralIn(e->expression.tree.get());
        e->busy = false;
        return found;
    }
    return stringLiteralIn(n->left.get()) || stringLiteralIn(n->right.get());
}

// Collects the source text of the literals in one row, following variables to their definitions.
// Strings keep their quotes and pieces are joined without a separator; operators, functions and
// indexed variables contribute nothing.
void rowSource(const MExprNode *n, int row, std::string &out) {
    if (!n) return;
    switch (n->kind) {
    case MX_VARIABLE: {
        DepthGuard guard;
        if (guard.tooDeep) return;
        ModelItem *where = nullptr;
        WorkspaceEntry *e = variableEntry(n->text, &where);
        if (!e) return;
        ScopeGuard scope(where);
        e->busy = true;
        rowSource(e->expression.tree.get(), row, out);
        e->busy = false;
        return;
    }
    case MX_LITERAL: out += n->text; return;
    case MX_ROW:
        rowSource(n->left.get(), row, out);
        rowSource(n->right.get(), row, out);
        return;
    case MX_ROWS:
        // Moves down the chain of rows, counting row down to 1. For row 2 of ['ab';'cd'] it goes
        // right once and then takes the left child, giving 'cd' with its quotes; a row past the
        // end meets a null child and adds nothing.
        if (row <= 1) rowSource(n->left.get(), 1, out);
        else rowSource(n->right.get(), row - 1, out);
        return;
    default: return;
    }
}

} // namespace

bool MExpression::hasStringLiteral(ModelItem *scope) const {
    ScopeGuard guard(scope);
    return stringLiteralIn(tree.get());
}

void MExpression::rowSourceText(ModelItem *scope, int row, std::string &out) const {
    ScopeGuard guard(scope);
    out.clear();
    rowSource(tree.get(), row, out);
}

// ---- MExprParser -------------------------------------------------------------------

void MExprParser::parse(const std::string &text, MExpression &expression) {
    // The old tree and values go first, so a text that cannot be parsed leaves an expression
    // without a tree, which evaluates to unknown, and not the previous one.
    expression.clear();
    try {
        Parser p(text, 0);
        expression.tree = p.whole();
    } catch (...) {
        expression.tree.reset();
    }
}

void MExprParser::parsePrefix(const std::string &text, int &position, MExpression &expression) {
    expression.clear();
    // Keeps the start within the text, which the lexer relies on.
    size_t start = position < 0 ? 0 : std::min(size_t(position), text.size());
    try {
        Parser p(text, start);
        expression.tree = p.prefix();
        // The position of the first token not used, with the blanks before it skipped: for "1 2"
        // from 0 it becomes 2, and parsing again from there reads the second number.
        position = int(p.tokenStart);
    } catch (...) {
        expression.tree.reset();
        // After a failure the position goes to the end, so a caller that steps through the text
        // does not meet the same place again.
        position = int(text.size());
    }
}

} // namespace mdl
