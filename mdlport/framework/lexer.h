// The model-file lexer: one translator-wide instance reading characters from
// an exchangeable source (the host's current file, or a library model file
// opened for a reference block).
#pragma once

#include <cstdio>
#include <string>

namespace mdl {

// End of input, apart from every byte value.
constexpr int kEndOfInput = -1;

class CharSource {
  public:
    virtual ~CharSource() = default;
    // The next byte (0 to 255), or kEndOfInput.
    virtual int read() = 0;
};

// The host's current file (getC).
class HostCharSource : public CharSource {
  public:
    int read() override;
};

// An open file; a read error is reported once, then the input ends.
class FileCharSource : public CharSource {
  public:
    FileCharSource(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
    int read() override;

  private:
    std::FILE *file_;
    std::string name_;
};

// Bytes in memory (tests, the package check's look-ahead).
class TextCharSource : public CharSource {
  public:
    explicit TextCharSource(std::string text, CharSource *then = nullptr)
        : text_(std::move(text)), then_(then) {}
    int read() override;

  private:
    std::string text_;
    size_t at_ = 0;
    CharSource *then_;
};

enum Token {
    T_EOL = 0,
    T_OTHER = 1,
    T_BLOCK = 3,
    T_LINE = 4,
    T_SYSTEM = 5,
    T_INTEGER = 8,
    T_REAL = 9,
    T_STRING = 10,
    T_LBRACKET = 12,
    T_RBRACKET = 13,
    T_COMMA = 14,
    T_SEMICOLON = 15,
    T_LPAREN = 16,
    T_RPAREN = 17,
    T_EQUALS = 18,
    T_END = 19,
    T_BLOCKTYPE = 29,
    T_NAME = 30,
    T_POSITION = 31,
    T_SRCBLOCK = 32,
    T_SRCPORT = 33,
    T_DSTBLOCK = 34,
    T_DSTPORT = 35,
    T_BRANCH = 36,
    T_POINTS = 37,
    T_ANNOTATION = 38,
    T_TEXT = 39,
    T_LOCATION = 40,
    T_MODEL = 44,
    T_BLOCKDEFAULTS = 45,
    T_ANNOTATIONDEFAULTS = 46,
    T_LBRACE = 48,
    T_RBRACE = 49,
    T_BANG = 50,
    T_GREATER = 51,
    T_LESS = 52,
    T_LINEDEFAULTS = 53,
    T_PORTS = 54,
    T_BLOCKPARAMETERDEFAULTS = 58,
    T_ARRAY = 59,
    T_SOLVERCC = 60,
    T_WORD = 75,
};

// True for the keyword codes and plain words.
bool isWordToken(int code);

// The translator-wide line counter (line feeds consumed so far).
int &lexerLine();

class MdlLexer {
  public:
    static MdlLexer &instance();

    // Starts reading from source: line counter 0, nothing pushed back.
    void reset(CharSource *source);
    int next();
    void pushBack(int code);
    const std::string &text() const { return text_; }
    // The line (counted from 1) the current token stands on.
    int tokenLine() const { return tokenLine_; }
    int integerValue() const { return integer_; }
    double realValue() const { return real_; }

    // What a swap of the source keeps: the look-ahead and a pushed-back
    // token belong to the source they came from.
    struct State {
        CharSource *source;
        int current;
        bool pushed;
        int pushedCode;
        std::string pushedText;
        int pushedInteger;
        double pushedReal;
        int pushedLine;
    };
    State swapSource(CharSource *source);
    void restore(const State &state);

  private:
    int readChar();
    int scan();
    int word();
    int number();

    std::string text_;
    int integer_ = 0;
    double real_ = 0;
    bool pushed_ = false;
    int pushedCode_ = 0;
    std::string pushedText_;
    int pushedInteger_ = 0;
    double pushedReal_ = 0;
    int pushedLine_ = 0;
    int tokenLine_ = 1;
    CharSource *source_ = nullptr;
    int current_ = kEndOfInput;
};

} // namespace mdl
