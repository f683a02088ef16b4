// Expression blocks in generated code: the text is read with the rules of
// the interpreter that evaluates it in the simulator (every decimal number
// a double, 32-bit integers that wrap, its own remainder of reals) and
// written again from its tokens as C that computes the same value. Nothing
// of the text is copied: a text that is not one expression of the
// language, names what the program cannot reach, or calls a function the
// simulator refuses, is refused.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the text of an expression block into one C expression. lex splits the text into tokens,
// and Translator reads them by recursive descent, building the C text from the innermost operands
// outward. Every partial result carries a flag telling a 32-bit integer from a real, and that flag
// decides between a plain C operator and a cgCint helper call. Whatever cannot be translated is
// thrown as a Refusal from the depth where it is found and caught in cgTranslateCintExpression,
// which hands back the reason. cgTranslateExpression turns such a reason into an error on the
// block and a marker in the code.
enum TokenKind { TOK_END, TOK_NUMBER, TOK_NAME, TOK_ARG, TOK_OP };

// The integer flag is set for hexadecimal numbers alone, so 3 is a real and 0x3 an integer. A
// default Token is the TOK_END that closes the list.
struct Token {
    TokenKind kind = TOK_END;
    std::string text; // a name or an operator; a number as C text
    bool integer = false;
    long long arg = 0;
};

// The text is a phrase, not a sentence, because cgTranslateExpression prints it after "refused: ".
struct Refusal {
    std::string why;
};

// Plain ASCII ranges, independent of the locale. A byte above 127 is no letter, matches no
// operator either, and so ends in a Refusal.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// The -1 also comes back for the terminating zero, so loops over hexadecimal digits stop at the
// end of the text.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A double as a C literal that reads back to the same bits.
std::string doubleLiteral(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text = buffer;
    // Without the point C would read a whole number as an int: 1/2 has to become (1. / 2.), which
    // is 0.5, and not 1 / 2, which is 0.
    if (text.find_first_of(".e") == std::string::npos) text += ".";
    return text;
}

std::string intLiteral(int32_t value) {
    // C has no literal for the smallest int, since the minus is applied to 2147483648, which does
    // not fit an int. Other negative numbers get parentheses so that a minus written before them
    // cannot join theirs into "--".
    if (value == INT32_MIN) return "(-2147483647-1)";
    return value < 0 ? "(" + std::to_string(value) + ")" : std::to_string(value);
}

// The operators of the language, longest first.
const char *const kOperators[] = {"<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>",
                                  "++",  "--",  "->", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
                                  "^=",  "+",   "-",  "*",  "/",  "%",  "<",  ">",  "&",  "|",
                                  "^",   "!",   "~",  "?",  ":",  "(",  ")",  ",",  "=",  "[",
                                  "]",   ".",   ";",  "{",  "}"};

std::vector<Token> lex(const char *text) {
    std::vector<Token> tokens;
    const char *p = text;
    // Tells the two uses of ':' at the start of a token apart. In "1 ? 2 : 3" it follows an
    // operand and is the operator; in "1 ? :v : 3" the first one follows '?' and begins a name.
    bool operandEnded = false;
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        Token t;
        if (*p == '$' && isDigit(p[1])) {
            long long n = 0;
            // The cap keeps a long run of digits from overflowing; primary() later checks the
            // number against the block's input count.
            for (++p; isDigit(*p); ++p)
                n = std::min(n * 10 + (*p - '0'), 0x7FFFFFFFll);
            t.kind = TOK_ARG;
            t.arg = n;
        } else if (*p == '0' && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0) {
            // The interpreter wraps a hexadecimal number to 32 bits.
            double value = 0;
            for (p += 2; hexValue(*p) >= 0; ++p)
                value = value * 16 + hexValue(*p);
            // 0xFFFFFFFF is 4294967295 and becomes -1, and so does 0x1FFFFFFFF after the
            // remainder. An infinite value is replaced by 0 first, because its remainder would be
            // a NaN, whose conversion to an integer is undefined.
            double wrapped = std::isfinite(value) ? std::fmod(value, 4294967296.0) : 0.0;
            t.kind = TOK_NUMBER;
            t.integer = true;
            t.text = intLiteral(int32_t(uint32_t(wrapped)));
        } else if (isDigit(*p) || (*p == '.' && isDigit(p[1]))) {
            // Every decimal number is a double, also one without a point.
            std::string digits;
            bool dot = false;
            for (; isDigit(*p) || (*p == '.' && !dot); ++p) {
                dot |= *p == '.';
                digits += *p;
            }
            // The 'e' belongs to the number only when digits follow it. In "2e" the number ends at
            // 2, and the e becomes a name that the parser refuses as text after the end.
            if ((*p == 'e' || *p == 'E') &&
                (isDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && isDigit(p[2])))) {
                digits += 'e';
                ++p;
                if (*p == '+' || *p == '-') digits += *p++;
                while (isDigit(*p))
                    digits += *p++;
            }
            if (digits[0] == '.') digits.insert(digits.begin(), '0');
            double value = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
            t.kind = TOK_NUMBER;
            t.text = doubleLiteral(value);
        } else if (isLetter(*p) || *p == '$' || (*p == ':' && !operandEnded)) {
            std::string name(1, *p++);
            if (*p == ':') name += *p++;
            while (isLetter(*p) || isDigit(*p))
                name += *p++;
            t.kind = TOK_NAME;
            t.text = name;
        } else {
            // The first match wins, so the order of the table matters. "2--3" gives the single
            // operator "--", which has no level in the translator, and is refused instead of being
            // read as 2 - (-3).
            for (const char *op : kOperators)
                if (std::strncmp(p, op, std::strlen(op)) == 0) {
                    t.kind = TOK_OP;
                    t.text = op;
                    break;
                }
            // The kind is still the default TOK_END when no operator matched.
            if (t.kind != TOK_OP) {
                unsigned char c = static_cast<unsigned char>(*p);
                char shown[16];
                std::snprintf(shown, sizeof shown, c >= 32 && c < 127 ? "'%c'" : "character %u",
                              c >= 32 && c < 127 ? int(c) : int(c));
                throw Refusal{std::string(*p == '"' || *p == '\'' ? "a text or character constant"
                                                                  : "the character ") +
                              (*p == '"' || *p == '\'' ? "" : shown)};
            }
            p += t.text.size();
        }
        operandEnded = t.kind != TOK_OP || t.text == ")" || t.text == "]";
        tokens.push_back(t);
    }
    // The closing TOK_END lets peek() read without a bounds check: the parser steps over a token
    // only after seeing that it is something else.
    tokens.push_back(Token{});
    return tokens;
}

// Combined texts are wrapped in parentheses or in a call, so C's own precedence cannot regroup
// them when they become operands. The flag must agree with the type C gives the text, because
// combine() picks its operators by it.
struct Value {
    std::string text;
    bool integer = false;
};

// The math functions of the interpreter's library, as the C library has them.
struct MathFunction {
    const char *name;
    int arguments;
};
// The name serves both to recognise a call and to write it, so an entry must be spelled as the C
// library spells it.
const MathFunction kMathFunctions[] = {
    {"acos", 1}, {"asin", 1}, {"atan2", 2}, {"cos", 1},  {"cosh", 1}, {"exp", 1},
    {"fabs", 1}, {"fmod", 2}, {"log", 1},   {"log10", 1}, {"pow", 2},  {"sin", 1},
    {"sinh", 1}, {"sqrt", 1}, {"tan", 1},   {"tanh", 1}};
// The interpreter's other library functions: nothing of them in a program.
const char *const kOtherLibrary[] = {"ctime",  "free",   "malloc", "printf", "rand",
                                     "strcat", "strcmp", "strcpy", "time"};
// Run only from a start-up program or the console; an expression that
// calls them is refused by the simulator.
bool isProcessFunction(const std::string &name) {
    // The rfind at position 0 is a prefix test: execl and execvp match, as does any other name
    // that begins with exec.
    return name == "system" || name == "exit" || name == "abort" || name.rfind("exec", 0) == 0 ||
           name == "popen" || name == "fork" || name == "spawn";
}

// The grammar runs conditional, binary, unary, primary. Each of these starts with "at" on its
// first token and leaves it just behind its last one. The token list is held by reference and must
// outlive the object.
class Translator {
  public:
    Translator(Node *block, const std::vector<Token> &tokens) : block(block), tokens(tokens) {}

    Value expression() {
        Value v = conditional();
        // A complete expression may be followed by nothing: "1 2" stops after the 1 and is refused
        // here.
        if (peek().kind != TOK_END)
            throw Refusal{"'" + describe(peek()) + "' after the end of the expression"};
        return v;
    }

  private:
    Node *block;
    const std::vector<Token> &tokens;
    size_t at = 0;
    int depth = 0;

    const Token &peek() const { return tokens[at]; }
    bool isOp(const char *op) const { return peek().kind == TOK_OP && peek().text == op; }
    static std::string describe(const Token &t) {
        if (t.kind == TOK_ARG) return "$" + std::to_string(t.arg);
        return t.text;
    }
    void expect(const char *op) {
        if (!isOp(op))
            throw Refusal{std::string("'") + op + "' expected" +
                          (peek().kind == TOK_END ? " at the end" : " before '" + describe(peek()) + "'")};
        ++at;
    }
    // For the bitwise and shift operators, which C does not define on doubles.
    static std::string asInt(const Value &v) { return v.integer ? v.text : "cgCintInt(" + v.text + ")"; }

    // Nesting deeper than any diagram needs is refused, not followed.
    struct Deeper {
        explicit Deeper(int &d) : d(d) {
            // Each parenthesis costs two steps, one in conditional() and one in unary(): 99 nested
            // ones reach 200, the hundredth is refused. When this throws, the destructor does not
            // run and the count stays raised, which is harmless because the whole translation is
            // given up.
            if (++d > 200) throw Refusal{"an expression nested too deep"};
        }
        ~Deeper() { --d; }
        int &d;
    };

    Value conditional() {
        Deeper guard(depth);
        Value c = binary(0);
        if (!isOp("?")) return c;
        ++at;
        Value a = conditional();
        expect(":");
        // Reading the last branch as a conditional again makes the operator group to the right: a
        // ? b : c ? d : e is a ? b : (c ? d : e).
        Value b = conditional();
        Value r;
        // With one real branch C converts the other to double, so the result is a real.
        r.integer = a.integer && b.integer;
        r.text = "(" + c.text + " ? " + a.text + " : " + b.text + ")";
        return r;
    }

    // Binary operators from the loosest level.
    static int level(const std::string &op) {
        // Short rows are filled with null pointers, hence the test of o. An operator in no row,
        // such as ")" or "?", gets -1, which is below any minimum and ends the operand in
        // binary().
        static const char *const levels[][4] = {{"||"},       {"&&"},       {"|"},
                                                {"^"},        {"&"},        {"==", "!="},
                                                {"<", ">", "<=", ">="},     {"<<", ">>"},
                                                {"+", "-"},   {"*", "/", "%"}};
        for (int l = 0; l < 10; ++l)
            for (const char *o : levels[l])
                if (o && op == o) return l;
        return -1;
    }

    Value binary(int minimum) {
        Value left = unary();
        for (;;) {
            if (peek().kind != TOK_OP) return left;
            std::string op = peek().text;
            int l = level(op);
            if (l < minimum) return left;
            ++at;
            // Asking for a tighter level on the right groups equal operators to the left. In 8-3-2
            // the inner call, with minimum 9, returns 3 at the second minus (level 8), so the text
            // is ((8. - 3.) - 2.).
            Value right = binary(l + 1);
            left = combine(op, left, right);
        }
    }

    static Value combine(const std::string &op, const Value &a, const Value &b) {
        Value r;
        bool ints = a.integer && b.integer;
        r.integer = true;
        // Comparisons and logical operators give an int in C whatever their operands, so the flag
        // stays true here.
        if (op == "||" || op == "&&" || op == "==" || op == "!=" || op == "<" || op == ">" ||
            op == "<=" || op == ">=") {
            r.text = "(" + a.text + " " + op + " " + b.text + ")";
        } else if (op == "|" || op == "^" || op == "&") {
            r.text = "(" + asInt(a) + " " + op + " " + asInt(b) + ")";
        } else if (op == "<<" || op == ">>") {
            r.text = std::string(op == "<<" ? "cgCintShl(" : "cgCintShr(") + asInt(a) + ", " +
                     asInt(b) + ")";
        } else if (op == "%") {
            // C's % takes no doubles, hence a helper for reals. The result counts as an integer in
            // both cases: 7 % 4 + 0x1 becomes cgCintAdd(cgCintRealMod(7., 4.), 1).
            r.text = std::string(ints ? "cgCintMod(" : "cgCintRealMod(") + a.text + ", " +
                     b.text + ")";
        } else if (ints) {
            // Signed overflow is undefined in C, so integer arithmetic goes through helpers.
            // 0x7/0x2 becomes cgCintDiv(7, 2), while 7/2 is (7. / 2.); one real operand is enough
            // for the plain operators.
            const char *f = op == "+" ? "cgCintAdd(" : op == "-" ? "cgCintSub(" : op == "*" ? "cgCintMul(" : "cgCintDiv(";
            r.text = f + a.text + ", " + b.text + ")";
        } else {
            r.integer = false;
            r.text = "(" + a.text + " " + op + " " + b.text + ")";
        }
        return r;
    }

    // Looks only at the parenthesis and the name after it, so "(int + 1)" is refused as a cast
    // too.
    bool castAhead() const {
        if (!isOp("(") || tokens[at + 1].kind != TOK_NAME) return false;
        const std::string &n = tokens[at + 1].text;
        return n == "int" || n == "double" || n == "float" || n == "long" || n == "short" ||
               n == "char" || n == "unsigned" || n == "signed";
    }

    Value unary() {
        Deeper guard(depth);
        // The interpreter reads no cast in an expression: the simulator
        // reports the type's name.
        if (castAhead()) throw Refusal{"a cast to " + tokens[at + 1].text + ", which the simulator refuses"};
        if (peek().kind == TOK_OP) {
            std::string op = peek().text;
            if (op == "-" || op == "+" || op == "!" || op == "~") {
                ++at;
                Value v = unary();
                // Decimal numbers and inputs are reals, so !1 and !$1 are refused, while !(1 > 0)
                // passes because a comparison yields an integer.
                if ((op == "!" || op == "~") && !v.integer)
                    throw Refusal{"a real operand to '" + op + "', which the simulator refuses"};
                if (op == "+") return v;
                Value r;
                r.integer = v.integer;
                if (op == "-")
                    r.text = v.integer ? "cgCintSub(0, " + v.text + ")" : "(-" + v.text + ")";
                else
                    r.text = "(" + op + v.text + ")";
                return r;
            }
        }
        return primary();
    }

    Value primary() {
        const Token &t = peek();
        Value v;
        switch (t.kind) {
        case TOK_END:
            throw Refusal{at == 0 ? "an empty expression" : "an expression that ends early"};
        case TOK_NUMBER:
            ++at;
            v.text = t.text;
            v.integer = t.integer;
            return v;
        case TOK_ARG:
            ++at;
            if (t.arg < 1 || t.arg > (long long)block->inputs.count)
                throw Refusal{"$" + std::to_string(t.arg) + ", which names no input"};
            // The input stays in the text as a reference, ($1) for input 1. It counts as a real
            // whatever the type of its signal, since the flag is left false.
            v.text = "($" + std::to_string(t.arg) + ")";
            return v;
        case TOK_NAME:
            ++at;
            if (isOp("(")) return call(t.text);
            return name(t.text);
        case TOK_OP:
            if (t.text == "(") {
                ++at;
                v = conditional();
                expect(")");
                v.text = "(" + v.text + ")";
                return v;
            }
            throw Refusal{"the operator '" + t.text + "', which an expression of a block may not hold"};
        }
        throw Refusal{"an unreadable expression"};
    }

    // The refusals are ordered from the most specific reason to the plain undefined function. Too
    // few arguments fail at the expected comma, too many at the closing parenthesis.
    Value call(const std::string &function) {
        if (isProcessFunction(function))
            throw Refusal{"a call of " + function + ", which the simulator refuses"};
        const MathFunction *math = nullptr;
        for (const MathFunction &f : kMathFunctions)
            if (function == f.name) math = &f;
        if (!math) {
            for (const char *other : kOtherLibrary)
                if (function == other)
                    throw Refusal{"a call of " + function + ", which generated code does not provide"};
            throw Refusal{"a call of the undefined function '" + function + "'"};
        }
        expect("(");
        std::string args;
        for (int k = 0; k < math->arguments; ++k) {
            if (k) expect(",");
            Value a = conditional();
            args += (k ? ", " : "") + a.text;
        }
        if (!isOp(")"))
            throw Refusal{std::string(math->name) + " takes " + std::to_string(math->arguments) +
                          (math->arguments == 1 ? " argument" : " arguments")};
        ++at;
        return Value{std::string(math->name) + "(" + args + ")", false};
    }

    // The constants are tested before the lookup, so a diagram variable called pi, e or inf cannot
    // be reached from an expression. Variables and system variables count as reals.
    Value name(const std::string &text) {
        if (text == "pi") return Value{"_NATURAL_CONSTANT_PI", false};
        if (text == "e") return Value{"2.718281828459045", false};
        if (text == "inf") return Value{"1e308", false};
        if (text == "int" || text == "double" || text == "sizeof" || text == "float" ||
            text == "char" || text == "long" || text == "return" || text == "if")
            throw Refusal{"the keyword '" + text + "' out of place"};
        for (const MathFunction &f : kMathFunctions)
            if (text == f.name) throw Refusal{"the function " + text + " without its arguments"};
        if (text[0] == '$') {
            if (const char *field = cgSystemVariableField(text.c_str())) return Value{field, false};
            throw Refusal{"the unknown system variable '" + text + "'"};
        }
        Node *variable = lookupVariableNode(block, text.c_str());
        if (!variable || variable->kind != KIND_VARIABLE)
            throw Refusal{"Reference to undefined variable: '" + text + "'"};
        if (cgIsMatrixBlock(variable))
            throw Refusal{"the matrix variable '" + text + "' read as a number"};
        return Value{cgVariableName(variable), false};
    }
};

} // namespace

// A null text is read as an empty one and refused. Success writes only *out, a refusal only *why.
bool cgTranslateCintExpression(Node *block, const char *text, std::string *out, std::string *why) {
    try {
        std::vector<Token> tokens = lex(text ? text : "");
        Translator translator(block, tokens);
        Value v = translator.expression();
        // The block's output is the double the interpreter returns.
        *out = v.integer ? "((CGDOUBLE)" + v.text + ")" : v.text;
        return true;
    } catch (const Refusal &r) {
        *why = r.why;
        return false;
    }
}

// Returns text in either case. For a refused block 7 it is <cgerr7>, which is not valid C, so the
// generated program cannot compile with it in place.
std::string cgTranslateExpression(Node *block, const char *text) {
    std::string out, why;
    if (cgTranslateCintExpression(block, text, &out, &why)) return out;
    if (block) {
        setNodeErr(block);
        cgContext().errorBlocks.insert(block);
    }
    debMsg("Code generation: expression block %u refused: %s", block ? block->id : 0u,
           why.c_str());
    char marker[32];
    std::snprintf(marker, sizeof marker, "<cgerr%u>", block ? block->id : 0u);
    return marker;
}
