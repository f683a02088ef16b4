/*
 * Splits model text into tokens, always holding one character of look-ahead in current_. A call to
 * next() hands out the pushed-back token if there is one, and otherwise scans, with words and
 * numbers gathered by their own methods. Characters come from an exchangeable source, and reset()
 * or swapSource() has to set one before tokens can be read. The line counter is shared by all
 * sources and moves only when scanning passes a line feed.
 */
#include "mdlport/framework/lexer.h"

#include "mdlport/framework/host.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mdl {

namespace {

struct Keyword {
    const char *text;
    int code;
};

// Searched in this order; a word that is none of them is T_WORD.
const Keyword keywords[] = {
    {"Block", T_BLOCK},
    {"BlockType", T_BLOCKTYPE},
    {"Name", T_NAME},
    {"Position", T_POSITION},
    {"Ports", T_PORTS},
    {"Line", T_LINE},
    {"SrcBlock", T_SRCBLOCK},
    {"SrcPort", T_SRCPORT},
    {"DstBlock", T_DSTBLOCK},
    {"DstPort", T_DSTPORT},
    {"Branch", T_BRANCH},
    {"Points", T_POINTS},
    {"Annotation", T_ANNOTATION},
    {"Text", T_TEXT},
    {"System", T_SYSTEM},
    {"Location", T_LOCATION},
    {"Model", T_MODEL},
    {"BlockDefaults", T_BLOCKDEFAULTS},
    {"AnnotationDefaults", T_ANNOTATIONDEFAULTS},
    {"Array", T_ARRAY},
    {"LineDefaults", T_LINEDEFAULTS},
    {"Library", T_MODEL},
    {"SolverCC", T_SOLVERCC},
    {"BlockParameterDefaults", T_BLOCKPARAMETERDEFAULTS},
};

// Plain ASCII ranges, independent of the locale and false for kEndOfInput and for bytes above 127.
bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

} // namespace

// The default case relies on the enum's numbering: every code from T_BLOCKTYPE (29) to T_LOCATION
// (40) counts as a word, so a punctuation code must not be placed in that range.
bool isWordToken(int code) {
    switch (code) {
    case T_BLOCK: case T_LINE: case T_SYSTEM: case T_MODEL: case T_BLOCKDEFAULTS:
    case T_ANNOTATIONDEFAULTS: case T_LINEDEFAULTS: case T_PORTS: case T_BLOCKPARAMETERDEFAULTS:
    case T_ARRAY: case T_SOLVERCC: case T_WORD:
        return true;
    default:
        return code >= T_BLOCKTYPE && code <= T_LOCATION;
    }
}

int &lexerLine() {
    static int line = 0;
    return line;
}

int HostCharSource::read() {
    int c = getC();
    // The mask keeps a byte within 0 to 255, so that it cannot be mistaken for kEndOfInput.
    return c < 0 ? kEndOfInput : (c & 0xFF);
}

int FileCharSource::read() {
    int c = std::fgetc(file_);
    if (c != EOF) return c;
    if (std::ferror(file_)) {
        // errno may be 0 here, and EIO then keeps the message from naming success as the reason.
        const char *reason = std::strerror(errno ? errno : EIO);
        std::string dir = currentDirectoryText();
        bool absolute = !name_.empty() && name_[0] == '/';
        filterMessage("Error while working with file: %s%s%s\n%s", absolute ? "" : dir.c_str(),
                      absolute || dir.empty() ? "" : "/", name_.c_str(), reason);
        // With the error flag cleared and the position at the end, the next read meets a plain end
        // of file and the message is not shown again.
        std::clearerr(file_);
        std::fseek(file_, 0, SEEK_END);
    }
    return kEndOfInput;
}

int TextCharSource::read() {
    if (at_ < text_.size()) return static_cast<unsigned char>(text_[at_++]);
    // Once the text is used up, reading goes on in then_, so characters taken for a look-ahead can
    // be replayed before the rest of their source.
    return then_ ? then_->read() : kEndOfInput;
}

MdlLexer &MdlLexer::instance() {
    static MdlLexer lexer;
    return lexer;
}

void MdlLexer::reset(CharSource *source) {
    text_.clear();
    integer_ = 0;
    real_ = 0;
    pushed_ = false;
    lexerLine() = 0;
    tokenLine_ = 1;
    source_ = source;
    current_ = kEndOfInput;
    // Scanning starts from current_, so the first character has to be loaded here, after source_
    // is set.
    readChar();
}

// The saved look-ahead character has already left the old source and would be lost without
// restore(). The current token's text and values and the shared line counter are not part of the
// state; a caller that needs them has to keep them itself.
MdlLexer::State MdlLexer::swapSource(CharSource *source) {
    State saved{source_,     current_,       pushed_,     pushedCode_,
                pushedText_, pushedInteger_, pushedReal_, pushedLine_};
    pushed_ = false;
    source_ = source;
    current_ = kEndOfInput;
    readChar();
    return saved;
}

void MdlLexer::restore(const State &state) {
    source_ = state.source;
    current_ = state.current;
    pushed_ = state.pushed;
    pushedCode_ = state.pushedCode;
    pushedText_ = state.pushedText;
    pushedInteger_ = state.pushedInteger;
    pushedReal_ = state.pushedReal;
    pushedLine_ = state.pushedLine;
}

int MdlLexer::readChar() {
    current_ = source_ ? source_->read() : kEndOfInput;
    return current_;
}

// There is room for one token: a second call before next() replaces the first. Text, values and
// line are copied because the next scan overwrites them.
void MdlLexer::pushBack(int code) {
    pushed_ = true;
    pushedCode_ = code;
    pushedText_ = text_;
    pushedInteger_ = integer_;
    pushedReal_ = real_;
    pushedLine_ = tokenLine_;
}

int MdlLexer::next() {
    if (pushed_) {
        pushed_ = false;
        text_ = pushedText_;
        integer_ = pushedInteger_;
        real_ = pushedReal_;
        tokenLine_ = pushedLine_;
        return pushedCode_;
    }
    return scan();
}

// The caller has checked the first character, a letter or '$'. After it '-' and '/' belong to the
// word, so "a-1" is one token, while a '.' ends it.
int MdlLexer::word() {
    text_.clear();
    text_ += char(current_);
    readChar();
    while (isLetter(current_) || isDigit(current_) || current_ == '-' || current_ == '/' ||
           current_ == '_') {
        text_ += char(current_);
        readChar();
    }
    for (const Keyword &k : keywords)
        if (text_ == k.text) return k.code;
    return T_WORD;
}

// Sets integer_ for a real number too, from the digits before the point: "2.7" gives 2 and 2.7.
// For T_INTEGER, real_ keeps its former value. A '-' with no digits after it is the integer 0.
int MdlLexer::number() {
    text_.clear();
    text_ += char(current_);
    readChar();
    while (isDigit(current_)) {
        text_ += char(current_);
        readChar();
    }
    errno = 0;
    long long value = std::strtoll(text_.c_str(), nullptr, 10);
    // Large values are limited, not wrapped: 3000000000 becomes 2147483647.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    integer_ = int(value);
    bool real = false;
    if (current_ == '.') {
        real = true;
        text_ += '.';
        readChar();
        while (isDigit(current_)) {
            text_ += char(current_);
            readChar();
        }
    }
    if (current_ == 'e' || current_ == 'E') {
        real = true;
        text_ += char(current_);
        readChar();
        if (current_ == '+' || current_ == '-') {
            text_ += char(current_);
            readChar();
        }
        while (isDigit(current_)) {
            text_ += char(current_);
            readChar();
        }
    }
    if (!real) return T_INTEGER;
    real_ = std::strtod(text_.c_str(), nullptr);
    return T_REAL;
}

int MdlLexer::scan() {
    for (;;) {
        int c = current_;
        // Set again on every round, since blanks, comments and continuations may have moved to a
        // later line. The counter holds line feeds passed, hence the + 1.
        tokenLine_ = lexerLine() + 1;
        if (isLetter(c) || c == '$') return word();
        if (isDigit(c) || c == '-') return number();
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
            readChar();
            continue;
        case '\n':
            // Directly adjacent line feeds give a single T_EOL; a blank or carriage return between
            // them starts another.
            while (current_ == '\n') {
                ++lexerLine();
                readChar();
            }
            text_.clear();
            return T_EOL;
        case '#':
        case '%':
            while (current_ != '\n' && current_ != kEndOfInput) readChar();
            // The comment takes its line feed along, so no T_EOL comes from its line.
            if (current_ == '\n') {
                ++lexerLine();
                readChar();
            }
            continue;
        case '.':
            readChar();
            if (current_ == '.') {
                readChar();
                if (current_ == '.') {
                    while (current_ != '\n' && current_ != kEndOfInput) readChar();
                    // Three dots continue the line: the rest of it is dropped with its line feed,
                    // and the next line's tokens follow without a T_EOL.
                    if (current_ == '\n') {
                        ++lexerLine();
                        readChar();
                    }
                    continue;
                }
                text_ = "..";
                readChar();
                return T_OTHER;
            }
            text_ = ".";
            return T_OTHER;
        case '"':
            text_.clear();
            readChar();
            while (current_ != '"' && current_ != kEndOfInput) {
                // The backslash stays in the text and the character after it is taken unseen, so
                // \" does not end the string. Users of the text get it still escaped.
                if (current_ == '\\') {
                    text_ += '\\';
                    readChar();
                    if (current_ == kEndOfInput) break;
                }
                if (current_ == '\n') ++lexerLine();
                text_ += char(current_);
                readChar();
            }
            if (current_ == '"') readChar();
            return T_STRING;
        case '\'':
            text_.clear();
            readChar();
            for (;;) {
                if (current_ == kEndOfInput) break;
                if (current_ == '\'') {
                    readChar();
                    // Two quotes in a row stand for one: 'it''s' gives it's. Backslashes have no
                    // special meaning in this form.
                    if (current_ != '\'') break;
                }
                if (current_ == '\n') ++lexerLine();
                text_ += char(current_);
                readChar();
            }
            return T_STRING;
        // The look-ahead stays at the end, so further calls return T_END again.
        case kEndOfInput:
            text_.clear();
            return T_END;
        default:
            break;
        }
        // Built from c, because the look-ahead moves on before the code is chosen.
        text_ = std::string(1, char(c));
        readChar();
        switch (c) {
        case '{': return T_LBRACE;
        case '}': return T_RBRACE;
        case '[': return T_LBRACKET;
        case ']': return T_RBRACKET;
        case ',': return T_COMMA;
        case ';': return T_SEMICOLON;
        case '(': return T_LPAREN;
        case ')': return T_RPAREN;
        case '=': return T_EQUALS;
        case '!': return T_BANG;
        case '>': return T_GREATER;
        case '<': return T_LESS;
        default: return T_OTHER;
        }
    }
}

} // namespace mdl
