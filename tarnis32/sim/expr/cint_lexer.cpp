// The lexer over the characters of a file slot, the token stream with its
// one-token push-back, recording into token lists and their replay.
#include "tarnis32/sim/expr/cint_internal.h"

#include "tarnis32/model/expression_scope.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

struct Keyword {
    const char *name;
    int code;
};

// Sorted by name for the binary search.
const Keyword kKeywords[] = {
    {"break", TK_BREAK},
    {"case", TK_CASE},
    {"char", TK_CHAR},
    {"continue", TK_CONTINUE},
    {"default", TK_DEFAULT},
    {"double", TK_DOUBLE},
    {"else", TK_ELSE},
    {"enum", TK_ENUM},
    {"extern", TK_EXTERN},
    {"float", TK_FLOAT},
    {"for", TK_FOR},
    {"goto", TK_GOTO},
    {"if", TK_IF},
    {"int", TK_INT},
    {"long", TK_LONG},
    {"return", TK_RETURN},
    {"short", TK_SHORT},
    {"signed", TK_SIGNED},
    {"sizeof", TK_SIZEOF},
    {"static", TK_STATIC},
    {"struct", TK_STRUCT},
    {"switch", TK_SWITCH},
    {"typedef", TK_TYPEDEF},
    {"union", TK_UNION},
    {"unsigned", TK_UNSIGNED},
    {"void", TK_VOID},
    {"while", TK_WHILE},
};

const Keyword kOperators[] = {
    {"<<", TK_SHL}, {">>", TK_SHR}, {"==", TK_EQ},    {"!=", TK_NE},     {">=", TK_GE},
    {"<=", TK_LE},  {"++", TK_INC}, {"--", TK_DEC},   {"&", TK_ADDRESS}, {"*", TK_DEREF},
    {"&&", TK_AND}, {"||", TK_OR},  {"->", TK_ARROW},
};

bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(int c) {
    return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

int escapeOf(int c) {
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 'f':
        return 12;
    case 'n':
        return 10;
    case 'r':
        return 13;
    case 't':
        return 9;
    case 'v':
        return 11;
    default:
        return '\\'; // the character itself is dropped
    }
}

CintStream &stream() {
    return *cint.stream;
}

void lexError() {
    stream().lexError = true;
}

} // namespace

// ---- Characters -----------------------------------------------------------------------

int cintGetChar() {
    CintStream &s = stream();
    if (s.charCount) return s.chars[--s.charCount];
    return s.slot ? fgetC(s.slot) : -1;
}

void cintUngetChar(int c) {
    CintStream &s = stream();
    if (c == -1 || s.charCount >= 4) return;
    s.chars[s.charCount++] = c;
}

void cintFlushLookahead() {
    CintStream &s = stream();
    // The deepest character is read last, so it goes back first.
    for (int i = 0; i < s.charCount; ++i)
        fungetC(s.chars[i], s.slot);
    s.charCount = 0;
}

// ---- Names ---------------------------------------------------------------------------------

int cintKeywordCode(const char *name) {
    if (!name) return 0;
    int lo = 0, hi = int(sizeof kKeywords / sizeof *kKeywords) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, kKeywords[mid].name);
        if (c == 0) return kKeywords[mid].code;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return 0;
}

const char *cintTokenName(int code) {
    static char single[2];
    switch (code) {
    case TK_EOF:
        return "End of file";
    case TK_SYMBOL:
        return "Symbol";
    case TK_CONSTANT:
    case TK_ARG_REF:
        return "Constant";
    case TK_BUILTIN:
        return "Builtin_function";
    default:
        break;
    }
    for (const Keyword &k : kKeywords)
        if (k.code == code) return k.name;
    for (const Keyword &k : kOperators)
        if (k.code == code) return k.name;
    single[0] = char(code);
    single[1] = 0;
    return single;
}

// ---- Lexer ---------------------------------------------------------------------------------

// End of the text or of a line: expressions end there, programs go on.
static int endOfInput() {
    return cint.expressionMode ? TK_LINE_END : TK_EOF;
}

static bool skipComment() {
    int previous = 0;
    for (;;) {
        int c = cintGetChar();
        if (c == -1) {
            cintError("End of file before end of comment.");
            lexError();
            return false;
        }
        if (c == '\n') ++cint.line;
        if (previous == '*' && c == '/') return true;
        previous = c;
    }
}

static int lexNumber(int c, CintValue *v) {
    if (c == '0') {
        int x = cintGetChar();
        if (x == 'x' || x == 'X') {
            int d = cintGetChar();
            if (isHexDigit(d)) {
                double value = 0;
                while (isHexDigit(d)) {
                    value = value * 16 + hexValue(d);
                    d = cintGetChar();
                }
                cintUngetChar(d);
                double wrapped = std::isfinite(value) ? std::fmod(value, 4294967296.0) : 0.0;
                v->type = CT_INT;
                v->cell.i = int32_t(uint32_t(wrapped));
                return TK_CONSTANT;
            }
            cintUngetChar(d);
        }
        cintUngetChar(x);
    }
    std::string text(1, char(c));
    bool dot = c == '.';
    int n = cintGetChar();
    for (;;) {
        if (isDigit(n)) {
            text += char(n);
        } else if (n == '.' && !dot) {
            dot = true;
            text += char(n);
        } else {
            break;
        }
        n = cintGetChar();
    }
    if (n == 'e' || n == 'E') {
        bool exponent = false;
        int a = cintGetChar();
        if (isDigit(a)) {
            text += 'e';
            n = a;
            exponent = true;
        } else if (a == '+' || a == '-') {
            int b = cintGetChar();
            if (isDigit(b)) {
                text += 'e';
                text += char(a);
                n = b;
                exponent = true;
            } else {
                cintUngetChar(b);
                cintUngetChar(a);
            }
        } else {
            cintUngetChar(a);
        }
        while (exponent && isDigit(n)) {
            text += char(n);
            n = cintGetChar();
        }
    }
    cintUngetChar(n);
    double value = 0;
    const char *first = text.c_str();
    if (*first == '.') {
        text.insert(text.begin(), '0');
        first = text.c_str();
    }
    std::from_chars(first, first + text.size(), value);
    v->type = CT_DOUBLE;
    v->cell.d = value;
    return TK_CONSTANT;
}

static int lexCharacter(CintValue *v) {
    int c = cintGetChar();
    int value = c == '\\' ? escapeOf(cintGetChar()) : c;
    if (value == -1) value = 0;
    int close = cintGetChar();
    if (close != '\'') {
        cintError("Missing trailing ' in string constant\n");
        lexError();
        cintUngetChar(close);
    }
    v->type = CT_INT;
    v->cell.i = int32_t(int8_t(value));
    return TK_CONSTANT;
}

static int lexString(CintValue *v) {
    std::string text;
    for (;;) {
        int c = cintGetChar();
        if (c == -1) {
            cintError("Missing trailing \" in string constant\n");
            lexError();
            break;
        }
        if (c == '"') break;
        if (c == '\n') ++cint.line;
        if (c == '\\') {
            int e = cintGetChar();
            if (e == -1) continue;
            c = escapeOf(e);
        }
        if (text.size() < 65535) text += char(c);
    }
    // Every reading of a literal takes new space, so it is not replayed.
    stream().uncacheable = true;
    int32_t offset = cintPoolAlloc(uint32_t(text.size() + 1));
    v->type = CT_POINTER;
    v->target = cintBasicType(CT_CHAR);
    v->cell.i = 0;
    if (offset >= 0) {
        std::memcpy(cint.staticArea.data() + offset, text.c_str(), text.size() + 1);
        v->cell.i = int32_t(cintStaticAddress(offset));
    }
    return TK_CONSTANT;
}

static int lexIdentifier(int c, CintValue *v) {
    std::string name(1, char(c));
    int n = cintGetChar();
    if (n == ':') {
        name += ':';
        n = cintGetChar();
    }
    while (isLetter(n) || isDigit(n) || n == '_') {
        name += char(n);
        n = cintGetChar();
    }
    bool labelFollows = name.size() >= 2 && n == ':';
    cintUngetChar(n);
    if (int keyword = cintKeywordCode(name.c_str())) {
        // After default the colon is the label's colon, not a scoped name.
        stream().operandEnded = keyword == TK_DEFAULT;
        return keyword;
    }
    stream().operandEnded = true;
    int library = cintFindLibrary(name.c_str());
    if (library >= 0) {
        v->type = CT_INT;
        v->cell.i = library;
        return TK_BUILTIN;
    }
    v->tag = cintResolveIdentifier(name, labelFollows);
    return TK_SYMBOL;
}

// One of the operators that start with c.
static int lexOperator(int c) {
    auto follows = [](int wanted) {
        int n = cintGetChar();
        if (n == wanted) return true;
        cintUngetChar(n);
        return false;
    };
    CintStream &s = stream();
    switch (c) {
    case '!':
        return follows('=') ? int(TK_NE) : '!';
    case '&':
        if (follows('&')) return TK_AND;
        return s.operandEnded ? '&' : int(TK_ADDRESS);
    case '|':
        return follows('|') ? int(TK_OR) : '|';
    case '+':
        return follows('+') ? int(TK_INC) : '+';
    case '-':
        if (follows('-')) return TK_DEC;
        return follows('>') ? int(TK_ARROW) : '-';
    case '<':
        if (follows('=')) return TK_LE;
        return follows('<') ? int(TK_SHL) : '<';
    case '>':
        if (follows('=')) return TK_GE;
        return follows('>') ? int(TK_SHR) : '>';
    case '=':
        return follows('=') ? int(TK_EQ) : '=';
    case '*':
        return s.operandEnded ? '*' : int(TK_DEREF);
    case '%':
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case '?':
    case '[':
    case ']':
    case '^':
    case '{':
    case '}':
    case '~':
    case '/':
    case '.':
        return c;
    default:
        cintError("Unexpected character '%c'(%d)", c, c);
        lexError();
        return c;
    }
}

int cintLex(CintValue *v) {
    std::memset(v, 0, sizeof *v);
    CintStream &s = stream();
    int c;
    for (;;) {
        c = cintGetChar();
        if (c == ' ' || c == '\t') continue;
        if (c == '\n') {
            ++cint.line;
            if (cint.expressionMode) {
                s.operandEnded = false;
                return TK_LINE_END;
            }
            continue;
        }
        if (c == '\r') {
            if (cint.expressionMode) {
                s.operandEnded = false;
                return TK_CR;
            }
            continue;
        }
        if (c == -1) return endOfInput();
        if (c == '/') {
            int n = cintGetChar();
            if (n == '*') {
                if (!skipComment()) return endOfInput();
                continue;
            }
            if (n == '/') {
                while ((n = cintGetChar()) != -1 && n != '\n') {
                }
                cintUngetChar(n);
                continue;
            }
            cintUngetChar(n);
        }
        break;
    }
    if (c == '$') {
        int n = cintGetChar();
        if (isDigit(n)) {
            int64_t number = 0;
            while (isDigit(n)) {
                number = std::min<int64_t>(number * 10 + (n - '0'), 0x7FFFFFFF);
                n = cintGetChar();
            }
            cintUngetChar(n);
            s.operandEnded = true;
            v->cell.i = int32_t(number);
            return TK_ARG_REF;
        }
        cintUngetChar(n);
        return lexIdentifier(c, v);
    }
    if (isDigit(c) || c == '.') {
        bool number = isDigit(c);
        if (!number) {
            int n = cintGetChar();
            cintUngetChar(n);
            number = isDigit(n);
        }
        if (number) {
            s.operandEnded = true;
            return lexNumber(c, v);
        }
    }
    if (c == '\'') {
        s.operandEnded = true;
        return lexCharacter(v);
    }
    if (c == '"') {
        s.operandEnded = true;
        return lexString(v);
    }
    if (isLetter(c) || c == '_' || c == '@' || (c == ':' && !s.operandEnded))
        return lexIdentifier(c, v);
    int code = lexOperator(c);
    if (code == ')' || code == ']')
        s.operandEnded = true;
    else if (code != TK_AND && code != TK_INC && code != TK_DEC && code != TK_ARROW)
        s.operandEnded = false;
    return code;
}

// ---- Stream ---------------------------------------------------------------------------------

// The value of "$n": input n of the expression block, typed by its signal.
static CintValue argRefValue(int n) {
    CintValue v{};
    v.type = CT_INT;
    SIGNAL *signal = getArgRefInput(n);
    if (!signal) return v;
    switch (signal->type) {
    case T_DOUBLE:
    case T_FLOAT:
        v.type = CT_DOUBLE;
        v.cell.d = signal->v.d;
        break;
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
        v.cell.i = signal->v.i;
        break;
    case T_STRING:
        v.type = CT_POINTER;
        v.target = cintBasicType(CT_CHAR);
        if (signal->v.s && signal->v.s->text) {
            const SignalText *t = signal->v.s;
            uint32_t size = uint32_t(t->size > t->length ? t->size : t->length + 1);
            v.cell.i = int32_t(cintHostHandle(t->text, size));
        }
        break;
    case T_SCALED_INT:
        v.type = CT_DOUBLE;
        v.cell.d = std::ldexp(double(signal->v.si.value),
                              -(int(signal->v.si.wordLength) - int(signal->v.si.radixPoint)));
        break;
    default:
        break;
    }
    return v;
}

CintValue cintArgRefValue(int n) {
    return argRefValue(n);
}

static int deliver(const CintToken &raw, CintValue *v) {
    cint.line = raw.line;
    if (raw.code == TK_ARG_REF) {
        *v = argRefValue(raw.value.cell.i);
        return TK_CONSTANT;
    }
    *v = raw.value;
    return raw.code;
}

int cintNextToken(CintValue *v) {
    CintStream &s = stream();
    if (s.pending) {
        s.pending = false;
        if (s.recording && s.pendIndex < 0 && s.record && !s.replay) {
            s.record->push_back(s.pendRaw);
            s.pendIndex = int32_t(s.record->size()) - 1;
        }
        s.lastIndex = s.pendIndex;
        s.lastCode = s.pendRaw.code;
        if (s.replay && s.pos <= s.pendIndex) s.pos = s.pendIndex + 1;
        if (!s.replay) s.lastRaw = s.pendRaw;
        *v = s.pendValue;
        cint.line = s.pendLine;
        return s.pendCode;
    }
    if (s.replay) {
        if (size_t(s.pos) >= s.replay->size()) {
            std::memset(v, 0, sizeof *v);
            s.lastIndex = int32_t(s.replay->size());
            s.lastCode = s.replayEndsExpression ? TK_LINE_END : TK_EOF;
            if (s.replayEndsExpression) return TK_LINE_END;
            if (cint.executing && !cint.skipping && !s.prematureReported) {
                s.prematureReported = true;
                cintError("Internal error in Cint, premature token list end\n");
                cint.returnFlag = true;
            }
            return TK_EOF;
        }
        const CintToken &raw = (*s.replay)[size_t(s.pos)];
        s.lastIndex = s.pos++;
        s.lastCode = raw.code;
        return deliver(raw, v);
    }
    CintToken &raw = s.lastRaw;
    raw.code = cintLex(&raw.value);
    raw.line = uint16_t(cint.line);
    s.lastCode = raw.code;
    if (s.recording && s.record) {
        s.record->push_back(raw);
        s.lastIndex = int32_t(s.record->size()) - 1;
    } else {
        s.lastIndex = -1;
    }
    return deliver(raw, v);
}

void cintPushBack(int code, const CintValue &v) {
    CintStream &s = stream();
    // A replayed token is given back by stepping back, unless it is read
    // anew when delivered ("$n").
    if (s.replay && s.lastCode != TK_ARG_REF && s.lastIndex < int32_t(s.replay->size()) &&
        s.lastIndex + 1 == s.pos) {
        s.pos = s.lastIndex;
        return;
    }
    s.pending = true;
    s.pendCode = code;
    s.pendValue = v;
    s.pendLine = uint16_t(cint.line);
    s.pendIndex = s.lastIndex;
    if (s.replay) {
        s.pendRaw.code = s.lastCode;
    } else {
        s.pendRaw = s.lastRaw;
    }
}

int cintPeekToken() {
    CintValue v;
    int code = cintNextToken(&v);
    cintPushBack(code, v);
    return code;
}

int32_t cintStreamPos() {
    CintStream &s = stream();
    if (s.pending && s.pendIndex >= 0) return s.pendIndex;
    if (s.replay) return s.pos;
    return s.record ? int32_t(s.record->size()) : 0;
}

void cintSeek(int32_t pos) {
    CintStream &s = stream();
    s.pending = false;
    s.pos = pos;
}

void cintSetRecording(bool on) {
    CintStream &s = stream();
    // A pushed-back token that belongs to what follows must not stay in the list.
    if (!on && s.recording && s.pending && s.record && s.pendIndex >= 0 &&
        size_t(s.pendIndex) + 1 == s.record->size()) {
        s.record->pop_back();
        s.pendIndex = -1;
    }
    s.recording = on;
}

const CintToken *cintTokenAt(int32_t index) {
    CintStream &s = stream();
    const CintTokenList *list = s.replay ? s.replay : s.record;
    if (!list || index < 0 || size_t(index) >= list->size()) return nullptr;
    return &(*list)[size_t(index)];
}

CintToken *cintRecordedToken(int32_t index) {
    CintStream &s = stream();
    if (!s.record || s.replay || index < 0 || size_t(index) >= s.record->size()) return nullptr;
    return &(*s.record)[size_t(index)];
}

void cintStopBySignal() {
    cint.suppressErrors = 0;
    cintError("Execution stopped by signal %d\n", pendingStopSignal());
    throw CintFatal{};
}

void cintCountStep() {
    if (cint.stepLimit > 0 && ++cint.steps > cint.stepLimit) {
        cint.suppressErrors = 0;
        cintError("Execution stopped after %lld steps\n", cint.stepLimit);
        throw CintFatal{};
    }
}
