// The scanner and the grammar of one read: input, look-ahead, line counter,
// Script state and prototype expansions live here, one set per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scenix/vrml_reader.h"

struct FieldSpec;
struct NodeTypeInfo;

class VrmlParser {
  public:
    // Nesting of node statements, prototype expansions inside each other and
    // the text all expansions of one read may add (the budget plus 64 times
    // the file's size).
    static constexpr int kMaxNesting = 1000;
    static constexpr int kMaxExpansionDepth = 64;
    static constexpr size_t kExpansionBudget = size_t(1) << 20;

    VrmlParser(VrmlReader &reader, const char *data, size_t size, ReadProgress progress,
               void *user);
    // Parses the whole input; throws ParseError at the first fault.
    void parseWorld();

    struct ParseError {
        std::string message;
        int line;
        std::string token;
    };
    // The text of the file line being read.
    std::string currentLineText() const;
    int line() const { return line_; }

  private:
    enum class Tok {
        End,
        Number,
        Float,
        String,
        Name,
        Null,
        Use,     // USE with its name (initial state)
        UseWord, // USE as a plain word (Script state)
        Comma,
        LBrace,
        RBrace,
        LBracket,
        RBracket,
        NodeKeyword,
        FieldKeyword,
        ScriptKeyword,
        TypeKeyword,
    };
    struct Token {
        Tok kind = Tok::End;
        std::string text;
        int32_t intValue = 0;
        double number = 0;
        int line = 0;
    };
    struct Frame {
        std::string text;
        size_t pos = 0;
        const Proto *proto = nullptr;
    };

    // ---- Characters ----
    int peekChar();
    int getChar();
    void pushBack(std::string text, const Proto *proto);
    void newLineRead();
    // True when the next character comes from the file, not pushed-back text.
    bool readingFile();

    // ---- Scanner ----
    Token scan();
    void scanNumber(Token &t);
    void scanString(Token &t);
    std::string readWord();
    void readDef();
    std::string readUseName();
    // The longest identifier from here; "" when none starts here.
    std::string readIdentifier();
    void readProto();
    void readRoute();
    void expandInstance(Proto *proto);
    [[noreturn]] void fail(const std::string &message, int line, const std::string &token = {});

    // ---- Tokens ----
    const Token &peek();
    Token take();
    void expect(Tok kind, const char *what);
    [[noreturn]] void syntaxError(const Token &t, const std::string &detail = {});

    // ---- Grammar ----
    void parseStatement();
    VrmlNode *parseNode();
    void parseNodeBody(VrmlNode *node, const NodeTypeInfo &info);
    void parseScriptBody(VrmlNode *node);
    void parseFieldValue(VrmlNode *node, const NodeTypeInfo &info, const FieldSpec &spec,
                         int32_t context, bool firstTime);
    void parseStatementList(VrmlNode *node, int32_t context, bool pushContext);
    VrmlNode *parseNodeFieldValue(const FieldSpec &spec);
    VrmlNode *takeUse();
    void parseSingleValue(Field *field, uint32_t type);
    void parseElement(Field *list, uint32_t elementType);
    void parseList(Field *list, uint32_t elementType);
    void skipNumbers(int count);
    int32_t takeInt();
    double takeFloat();

    VrmlReader &reader_;
    const char *data_;
    size_t size_;
    size_t pos_ = 0;
    size_t lineStart_ = 0;
    int line_ = 1;
    ReadProgress progress_;
    void *user_;
    std::vector<Frame> frames_;
    size_t expanded_ = 0;
    bool scriptState_ = false;
    // A Script's USE was the last token: its name comes next.
    bool scriptUseName_ = false;
    bool havePeek_ = false;
    Token peek_;
    int depth_ = 0;
};
