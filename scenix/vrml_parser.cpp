/*
 * Turns VRML97 text into nodes with a recursive descent parser that looks one token ahead.
 * Characters come from a stack of pushed-back text first and from the file after that, so a
 * prototype instance is handled by pushing its expanded body and scanning it like ordinary input.
 * DEF, PROTO and ROUTE are carried out inside the scanner and give the grammar no token; a DEF
 * name waits in the reader until the next node is created. The grammar creates each node, hands it
 * to the reader and brackets its body with pushNode and popNode, so the reader knows where nested
 * nodes belong. Errors are thrown through fail and end the parse, while warnings go to the reader
 * and reading goes on.
 */
#include "scenix/vrml_parser.h"

#include "scenix/node_types.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// The words the scanner returns as FieldKeyword outside a Script body. The set says nothing about
// which node has which field; parseNodeBody settles that with findFieldSpec. A field added to a
// node type must be listed here too, or its name arrives as a plain Name and is refused as a
// syntax error.
const std::unordered_set<std::string_view> &fieldKeywords() {
    static const std::unordered_set<std::string_view> words = {"ambientIntensity",
                                                               "appearance",
                                                               "attenuation",
                                                               "autoOffset",
                                                               "avatarSize",
                                                               "axisOfRotation",
                                                               "backUrl",
                                                               "bboxCenter",
                                                               "bboxSize",
                                                               "beamWidth",
                                                               "beginCap",
                                                               "bottom",
                                                               "bottomRadius",
                                                               "bottomUrl",
                                                               "ccw",
                                                               "center",
                                                               "children",
                                                               "choice",
                                                               "collide",
                                                               "collideTime",
                                                               "color",
                                                               "colorIndex",
                                                               "colorPerVertex",
                                                               "convex",
                                                               "coord",
                                                               "coordIndex",
                                                               "creaseAngle",
                                                               "crossSection",
                                                               "cutOffAngle",
                                                               "cycleInterval",
                                                               "description",
                                                               "diffuseColor",
                                                               "direction",
                                                               "diskAngle",
                                                               "emissiveColor",
                                                               "enabled",
                                                               "endCap",
                                                               "family",
                                                               "fieldOfView",
                                                               "fogType",
                                                               "fontStyle",
                                                               "frontUrl",
                                                               "geometry",
                                                               "groundAngle",
                                                               "groundColor",
                                                               "headlight",
                                                               "height",
                                                               "horizontal",
                                                               "image",
                                                               "info",
                                                               "intensity",
                                                               "jump",
                                                               "justify",
                                                               "key",
                                                               "keyValue",
                                                               "language",
                                                               "leftToRight",
                                                               "leftUrl",
                                                               "length",
                                                               "level",
                                                               "location",
                                                               "loop",
                                                               "material",
                                                               "maxAngle",
                                                               "maxBack",
                                                               "maxExtent",
                                                               "maxFront",
                                                               "maxPosition",
                                                               "minAngle",
                                                               "minBack",
                                                               "minFront",
                                                               "minPosition",
                                                               "normal",
                                                               "normalIndex",
                                                               "normalPerVertex",
                                                               "offset",
                                                               "on",
                                                               "orientation",
                                                               "parameter",
                                                               "pitch",
                                                               "point",
                                                               "position",
                                                               "priority",
                                                               "proxy",
                                                               "radius",
                                                               "range",
                                                               "repeatS",
                                                               "repeatT",
                                                               "rightUrl",
                                                               "rotation",
                                                               "scale",
                                                               "scaleOrientation",
                                                               "shininess",
                                                               "side",
                                                               "size",
                                                               "skyAngle",
                                                               "skyColor",
                                                               "solid",
                                                               "source",
                                                               "spacing",
                                                               "spatialize",
                                                               "specularColor",
                                                               "speed",
                                                               "spine",
                                                               "startTime",
                                                               "stopTime",
                                                               "string",
                                                               "style",
                                                               "texCoord",
                                                               "texCoordIndex",
                                                               "texture",
                                                               "textureTransform",
                                                               "title",
                                                               "top",
                                                               "topToBottom",
                                                               "topUrl",
                                                               "translation",
                                                               "transparency",
                                                               "type",
                                                               "url",
                                                               "value_changed",
                                                               "vector",
                                                               "visibilityLimit",
                                                               "visibilityRange",
                                                               "whichChild",
                                                               "whichChoice",
                                                               "xDimension",
                                                               "xSpacing",
                                                               "zDimension",
                                                               "zSpacing"};
    return words;
}

// Looked at only while a Script body is being scanned. A word listed here becomes a TypeKeyword,
// which is not yet permission to declare it: parseScriptBody decides which types a field or an
// event may have.
const std::unordered_set<std::string_view> &scriptTypeWords() {
    static const std::unordered_set<std::string_view> words = {
        "SFBool",     "SFFloat", "SFInt32", "SFTime",  "SFRotation", "SFNode",  "SFColor",
        "SFString",   "SFVec2f", "SFVec3f", "MFBool",  "MFFloat",    "MFInt32", "MFTime",
        "MFRotation", "MFNode",  "MFColor", "MFImage", "MFString",   "MFVec2f", "MFVec3f"};
    return words;
}

// The underscore counts as a letter, so it may start a word. Input end, passed as -1, matches none
// of these character tests.
bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}
// The characters of a keyword as readWord collects them, narrower than the identifier rule below:
// "a:b" is read as the word "a", while isIdRest accepts the colon and takes it whole.
bool isNameChar(int c) {
    return isLetter(c) || isDigit(c) || c == '+' || c == '-';
}
// VRML97 identifiers, one rule for DEF, USE and ROUTE names: no control
// byte, blank or one of "#',.[\]{}, and no digit, '+' or '-' first.
bool isIdRest(int c) {
    // The first test also protects the strchr call: strchr finds the terminating zero as a match,
    // and -1 for input end must stop every reading loop. Bytes from 0x80 up pass, so names in
    // UTF-8 are accepted.
    return c > 0x20 && c != 0x7f && !std::strchr("\"#',.[\\]{}", c);
}
bool isIdFirst(int c) {
    return isIdRest(c) && !isDigit(c) && c != '+' && c != '-';
}
bool isIdentifier(const std::string &name) {
    // The cast matters where char is signed: a byte above 0x7f would otherwise be negative and
    // fail the test for control characters.
    if (name.empty() || !isIdFirst((unsigned char)name[0])) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return isIdRest((unsigned char)c); });
}
bool isHex(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits at runs of blanks and gives no empty words: " A  x " yields "A" and "x", and blank text
// yields an empty list. Callers therefore test the number of words before they index.
std::vector<std::string> splitBlanks(const std::string &text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace((unsigned char)text[i]))
            ++i;
        size_t b = i;
        while (i < text.size() && !isSpace((unsigned char)text[i]))
            ++i;
        // After trailing blanks i equals b at the end of the text, and this test keeps an empty
        // last word out.
        if (i > b) words.push_back(text.substr(b, i - b));
    }
    return words;
}

// The list fields whose elements need no context of their own.
bool ownContextList(const NodeTypeInfo &info, const FieldSpec &spec) {
    return (info.name == "Coordinate" && spec.name == "point") ||
           (info.name == "Color" && spec.name == "color") ||
           (info.name == "Normal" && spec.name == "vector") ||
           (info.name == "TextureCoordinate" && spec.name == "point");
}

// How many numbers an interpolator's value_changed is written with; 0 where
// the keyword is not accepted.
int valueChangedNumbers(const std::string &type) {
    // The count includes all numbers that follow the keyword, since parseNodeBody reads exactly
    // this many and drops them. For any other type the result 0 turns the keyword into a syntax
    // error.
    if (type == "NormalInterpolator" || type == "PositionInterpolator") return 3;
    if (type == "OrientationInterpolator") return 4;
    if (type == "ScalarInterpolator") return 2;
    return 0;
}

// Exposed fields win over plain ones, and events and private fields are not searched. The result
// is null when the node class has no such field, which callers meet with a scratch field or by
// dropping the value.
Field *fieldOf(VrmlNode *node, const char *name) {
    if (Field *f = node->getExposedField(name)) return f;
    return node->getField(name);
}

} // namespace

VrmlParser::VrmlParser(VrmlReader &reader, const char *data, size_t size, ReadProgress progress,
                       void *user)
    : reader_(reader), data_(data), size_(size), progress_(progress), user_(user) {}

// ---- Characters ------------------------------------------------------------

int VrmlParser::peekChar() {
    // Frames read to their end are dropped here, so whenever this returns, the top frame has an
    // unread character or the stack is empty. The unsigned cast keeps byte 0xff apart from the -1
    // that means input end.
    while (!frames_.empty()) {
        Frame &f = frames_.back();
        if (f.pos < f.text.size()) return (unsigned char)f.text[f.pos];
        frames_.pop_back();
    }
    return pos_ < size_ ? (unsigned char)data_[pos_] : -1;
}

// Takes one character. Only characters from the file move the line counter, so while pushed-back
// or expanded text is read, errors carry the file line on which that text was requested.
int VrmlParser::getChar() {
    int c = peekChar();
    if (c < 0) return c;
    if (!frames_.empty()) {
        ++frames_.back().pos;
        return c;
    }
    ++pos_;
    if (c == '\n') {
        ++line_;
        lineStart_ = pos_;
    }
    return c;
}

// Reached only for line breaks that scan or readRoute consume from the file. Breaks inside
// strings, DEF headers and PROTO bodies raise the line counter without a call, so the reported
// line can jump by more than one.
void VrmlParser::newLineRead() {
    if (progress_) progress_(line_, user_);
}

// The text is read before everything still pending, so the last push comes out first. A non-null
// proto marks the frame as the expansion of that prototype, which expandInstance uses to detect
// recursion; other pushed text passes null.
void VrmlParser::pushBack(std::string text, const Proto *proto) {
    if (text.empty()) return;
    frames_.push_back({std::move(text), 0, proto});
}

// Gives the file line being read, even while expanded text is being scanned. It is cut at 1024
// bytes, which bounds the result for files with very long lines, and the carriage return of a CR
// LF ending is removed.
std::string VrmlParser::currentLineText() const {
    size_t end = lineStart_;
    while (end < size_ && data_[end] != '\n' && end - lineStart_ < 1024)
        ++end;
    std::string text(data_ + lineStart_, end - lineStart_);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Never returns. Callers rely on that: they use pointers and tokens after a check without another
// branch, and parseNodeFieldValue ends in such a call without a return value.
void VrmlParser::fail(const std::string &message, int line, const std::string &token) {
    throw ParseError{message, line, token};
}

// ---- Scanner ---------------------------------------------------------------

VrmlParser::Token VrmlParser::scan() {
    // Loops because much of the input gives no token: blanks, comments, stray bytes, DEF, PROTO,
    // ROUTE and prototype instances are dealt with on the spot and scanning continues behind them.
    for (;;) {
        int c = peekChar();
        Token t;
        t.line = line_;
        if (c < 0) return t;
        if (c == ' ' || c == '\t') {
            getChar();
            continue;
        }
        if (c == '\n') {
            // peekChar has just dropped used-up frames, so an empty stack means that this break
            // stands in the file. Breaks in expanded text are not reported as progress.
            bool fromFile = frames_.empty();
            getChar();
            if (fromFile) newLineRead();
            continue;
        }
        if (c == '#') {
            // The line break itself is left in place, so the branch above counts and reports it.
            while ((c = peekChar()) >= 0 && c != '\n')
                getChar();
            continue;
        }
        // A Script's USE names its node by the same rule as every USE.
        if (std::exchange(scriptUseName_, false) && isIdFirst(c)) {
            // The identifier rule takes the name whole and before the keyword tests: "USE TRUE"
            // refers to a node called TRUE, and "USE box:1" is not cut at the colon. The flag is
            // cleared at the first character that is neither blank, line break nor comment, so it
            // affects one token at most.
            t.kind = Tok::Name;
            t.text = readIdentifier();
            return t;
        }
        switch (c) {
        case ',':
            getChar(), t.kind = Tok::Comma, t.text = ",";
            return t;
        case '{':
            getChar(), t.kind = Tok::LBrace, t.text = "{";
            return t;
        case '}':
            getChar(), t.kind = Tok::RBrace, t.text = "}";
            // A Script body holds no nested braces in this grammar, so the first closing brace
            // ends it and the ordinary keywords apply again from the next token on.
            scriptState_ = false;
            return t;
        case '[':
            getChar(), t.kind = Tok::LBracket, t.text = "[";
            return t;
        case ']':
            getChar(), t.kind = Tok::RBracket, t.text = "]";
            return t;
        case '"':
            scanString(t);
            return t;
        default:
            break;
        }
        // A plus sign does not start a number. It falls through to the stray bytes below and is
        // skipped, so "+5" is read as 5.
        if (c == '-' || c == '.' || isDigit(c)) {
            scanNumber(t);
            return t;
        }
        if (!isLetter(c)) {
            // Carriage returns and other stray bytes are passed over.
            getChar();
            continue;
        }
        std::string word = readWord();
        t.text = word;
        // Truth values become the integers 1 and 0, so SFBool values are read with takeInt and may
        // also be written as numbers. These words and NULL are tested ahead of the Script branch
        // because declared fields take them as values.
        if (word == "TRUE" || word == "FALSE") {
            t.kind = Tok::Number, t.intValue = word == "TRUE", t.number = t.intValue;
            return t;
        }
        if (word == "NULL") {
            t.kind = Tok::Null;
            return t;
        }
        // Inside a Script the words after a type are names chosen by the author of the scene.
        // Branching here, ahead of the node, field and prototype tests, lets "eventIn SFTime
        // Sphere" declare an event called Sphere instead of starting a node.
        if (scriptState_) {
            if (word == "url" || word == "directOutput" || word == "mustEvaluate" ||
                word == "field" || word == "eventIn" || word == "eventOut")
                t.kind = Tok::ScriptKeyword;
            else if (word == "USE")
                t.kind = Tok::UseWord, scriptUseName_ = true;
            else if (scriptTypeWords().count(word))
                t.kind = Tok::TypeKeyword;
            else
                t.kind = Tok::Name;
            return t;
        }
        if (word == "ON" || word == "OFF") {
            t.kind = Tok::Number, t.intValue = word == "ON", t.number = t.intValue;
            return t;
        }
        if (word == "DEF") {
            readDef();
            continue;
        }
        if (word == "USE") {
            t.kind = Tok::Use;
            // The text is empty when no identifier follows on the same line; takeUse then warns
            // and reading goes on.
            t.text = readUseName();
            return t;
        }
        if (word == "PROTO") {
            readProto();
            continue;
        }
        if (word == "ROUTE") {
            readRoute();
            continue;
        }
        // Built-in types are tested before field words and prototypes, so a PROTO that carries the
        // name of a built-in node or of a field is stored but not expanded.
        if (findNodeType(word)) {
            t.kind = Tok::NodeKeyword;
            // Set while the keyword is scanned, before the opening brace is read, so the first
            // word of the body already follows the Script rules.
            if (word == "Script") scriptState_ = true;
            return t;
        }
        if (fieldKeywords().count(word)) {
            t.kind = Tok::FieldKeyword;
            return t;
        }
        // Prototypes are stored as the scanner passes them, so an instance is recognised only
        // after its declaration in the text.
        if (Proto *proto = reader_.findProto(word.c_str())) {
            expandInstance(proto);
            continue;
        }
        t.kind = Tok::Name;
        return t;
    }
}

// True when the next character comes from the file, which allows a caller to move pos_ over data_
// directly. Such a loop must stop at a line break and leave it to getChar, or the line count goes
// wrong.
bool VrmlParser::readingFile() {
    while (!frames_.empty() && frames_.back().pos >= frames_.back().text.size())
        frames_.pop_back();
    return frames_.empty();
}

std::string VrmlParser::readWord() {
    if (readingFile()) {
        // Straight from the file: a word holds no line break.
        size_t b = pos_;
        while (pos_ < size_ && isNameChar((unsigned char)data_[pos_]))
            ++pos_;
        return std::string(data_ + b, pos_ - b);
    }
    // The slow path goes character by character because a word may start in pushed text and
    // continue in what lies below it: a pushed "x" followed by "yz" in the file gives "xyz".
    std::string word;
    while (isNameChar(peekChar()))
        word += char(getChar());
    return word;
}

// Produces Number for a plain integer or a hexadecimal value and Float for anything with a point
// or an exponent. The difference counts later: takeInt refuses a Float, so "1.0" cannot stand
// where an integer is required, while takeFloat accepts both.
void VrmlParser::scanNumber(Token &t) {
    std::string text;
    auto digits = [&] {
        while (isDigit(peekChar()))
            text += char(getChar());
    };
    // The prefix is looked for only after an unsigned leading zero and only with a small x. In
    // "-0x10" the number is -0, and "x10" follows as a separate name.
    if (peekChar() == '0') {
        text += char(getChar());
        if (peekChar() == 'x') {
            getChar();
            if (isHex(peekChar())) {
                // Unsigned arithmetic lets all 32 bits be used: 0xFFFFFFFF becomes -1 as an
                // integer, and the floating value follows it. With more than eight significant
                // digits the low 32 bits remain. Or-ing 0x20 maps capitals to small letters, so
                // 'F' gives 5 + 10 = 15.
                uint32_t value = 0;
                std::string hex = "0x";
                while (isHex(peekChar())) {
                    int h = getChar();
                    hex += char(h);
                    value = value * 16 + uint32_t(isDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                }
                t.kind = Tok::Number, t.text = hex, t.intValue = int32_t(value),
                t.number = t.intValue;
                return;
            }
            // "0x" with no digit: the 0, then a name from the x on.
            pushBack("x", nullptr);
            t.kind = Tok::Number, t.text = text, t.intValue = 0, t.number = 0;
            return;
        }
    } else if (peekChar() == '-') {
        text += char(getChar());
    }
    digits();
    bool integer = !text.empty() && text != "-";
    if (peekChar() == '.') {
        // The point alone decides, even with no digits behind it: "1." is a Float.
        integer = false;
        text += char(getChar());
        digits();
    }
    int e = peekChar();
    if (e == 'e' || e == 'E') {
        // The exponent belongs to the number only with its digits.
        getChar();
        // The letter and its sign must be consumed to see whether a digit follows, so they are
        // kept aside. In "2em" no digit follows the e, the text is pushed back, and the tokens are
        // the number 2 and the name "em".
        std::string exponent(1, char(e));
        int s = peekChar();
        if (s == '+' || s == '-') exponent += char(getChar());
        if (isDigit(peekChar())) {
            text += exponent;
            digits();
            integer = false;
        } else {
            pushBack(exponent, nullptr);
        }
    }
    t.text = text;
    t.number = textToDouble(text.c_str());
    if (integer) {
        t.kind = Tok::Number;
        t.intValue = textToInt(text.c_str());
    } else {
        t.kind = Tok::Float;
        t.intValue = 0;
    }
}

// Reads up to the closing quote, across line breaks if need be. Only an escaped quote and an
// escaped backslash are reduced to one character; any other backslash stays in the value, so \n
// remains two characters.
void VrmlParser::scanString(Token &t) {
    int startLine = line_;
    getChar(); // the opening quote
    std::string value;
    for (;;) {
        if (readingFile()) {
            // The plain run up to the next quote, backslash or line break at once.
            size_t b = pos_;
            // The run stops at a line break so that getChar takes it and counts the line.
            while (pos_ < size_ && data_[pos_] != '"' && data_[pos_] != '\\' && data_[pos_] != '\n')
                ++pos_;
            value.append(data_ + b, pos_ - b);
        }
        int c = getChar();
        if (c < 0)
            fail("string not closed before the end of the file", startLine,
                 "\"" + value.substr(0, 40));
        if (c == '"') break;
        if (c == '\\') {
            int n = peekChar();
            if (n == '"' || n == '\\') {
                value += char(getChar());
                continue;
            }
        }
        value += char(c);
    }
    t.kind = Tok::String;
    t.text = value;
    // scan set the line before the string was read, and errors for a string over several lines
    // should point at its start, as the message for an unclosed string does.
    t.line = startLine;
}

// Consumes everything up to the opening brace, keeps the name for the next node and pushes the
// rest back. For "DEF B1 Transform {" the name B1 is stored and "Transform {" is scanned next, so
// the node type passes through the ordinary keyword and prototype tests.
void VrmlParser::readDef() {
    int startLine = line_;
    std::string header;
    for (;;) {
        if (readingFile()) {
            size_t b = pos_;
            while (pos_ < size_ && data_[pos_] != '{' && data_[pos_] != '#' && data_[pos_] != '\n')
                ++pos_;
            header.append(data_ + b, pos_ - b);
        }
        int c = getChar();
        if (c < 0) fail("the file ends inside DEF", startLine, "DEF");
        if (c == '{') break;
        if (c == '#') {
            // The line break after the comment is left and joins the header, where it still
            // separates the words on either side.
            while (peekChar() >= 0 && peekChar() != '\n')
                getChar();
            continue;
        }
        header += char(c);
    }
    std::vector<std::string> words = splitBlanks(header);
    if (words.size() < 2)
        fail("DEF without a name and a node type", startLine, words.empty() ? "DEF" : words[0]);
    // Kept as written, but only an identifier can be reached by USE or ROUTE.
    if (!isIdentifier(words[0]))
        reader_.warn(startLine, "DEF name " + words[0] +
                                    " is not a VRML97 name: USE and ROUTE cannot reach it");
    // parseNode takes the name for the next node it creates. When the type is a prototype, that is
    // the first node of the expanded body, unless the body opens with a DEF of its own, which
    // replaces the name.
    reader_.pendingDef_ = words[0];
    std::string rest;
    for (size_t i = 1; i < words.size(); ++i)
        rest += words[i] + " ";
    // The brace was consumed as the end of the header, so it has to go back for parseNode to find
    // it.
    pushBack(rest + "{", nullptr);
}

std::string VrmlParser::readUseName() {
    // Only blanks and tabs are passed over. A name on the next line is not joined to the USE.
    while (peekChar() == ' ' || peekChar() == '\t')
        getChar();
    return readIdentifier();
}

std::string VrmlParser::readIdentifier() {
    std::string name;
    // Nothing is consumed in this case, so the unsuitable character is scanned as the next token.
    if (!isIdFirst(peekChar())) return name;
    while (isIdRest(peekChar()))
        name += char(getChar());
    return name;
}

// Stores a prototype as text, with nothing parsed until it is used. For "PROTO P [ ] { Group {
// children [ ] } }" the head is "P", the interface the text between the brackets, and the body
// "Group { children [ ] }": the node inside the outer braces, with its own braces.
void VrmlParser::readProto() {
    int startLine = line_;
    auto until = [&](char stop, std::string *into) {
        for (;;) {
            int c = getChar();
            if (c < 0) fail("the file ends inside PROTO", startLine, "PROTO");
            if (c == stop) return;
            if (into) *into += char(c);
        }
    };
    std::string head, interfaceText, body;
    until('[', &head);
    until(']', &interfaceText);
    until('{', nullptr);
    // This second brace opens the body's node, so what is collected before it is that node's type.
    // The brace is added back by hand because the helper does not store its stop character.
    until('{', &body);
    body += '{';
    // One brace is already open. Counting up and down finds its partner, so nested nodes stay
    // within the body.
    int depth = 1;
    while (depth > 0) {
        int c = getChar();
        if (c < 0) fail("the file ends inside PROTO", startLine, "PROTO");
        if (c == '#') {
            // Comments are dropped, their line break kept.
            while (peekChar() >= 0 && peekChar() != '\n')
                getChar();
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        body += char(c);
    }
    // Reads past the closing brace of the declaration itself, which is not part of the body.
    until('}', nullptr);
    std::vector<std::string> words = splitBlanks(head);
    std::string name = words.empty() ? "" : words[0];
    reader_.addProto(new Proto(name.c_str(), body.c_str(), interfaceText.c_str()));
}

// Takes the rest of the line as the route. Once dots are blanks, "A.x TO B.y" splits into A, x,
// TO, B and y, so TO must be the third word. Words after the fifth, such as a trailing comment,
// are ignored.
void VrmlParser::readRoute() {
    int startLine = line_;
    std::string text;
    bool fromFile = frames_.empty();
    bool endedLine = false;
    for (;;) {
        int c = getChar();
        if (c < 0) break;
        if (c == '\n') {
            endedLine = true;
            break;
        }
        text += char(c);
    }
    // This line break was consumed here and not by scan, so its progress call has to be made here.
    if (fromFile && endedLine) newLineRead();
    std::replace(text.begin(), text.end(), '.', ' ');
    std::vector<std::string> w = splitBlanks(text);
    bool complete = w.size() >= 5 && w[2] == "TO";
    // A ROUTE ends with its line, or with the file's last line when complete.
    if (!endedLine && !complete) fail("the file ends inside ROUTE", startLine, "ROUTE");
    if (!complete) {
        reader_.warn(startLine, "ROUTE not of the form ROUTE node.field TO node.field");
        return;
    }
    // A bad route is dropped with a warning and the scene is still read. Only a route cut off by
    // the end of the file is treated as an error.
    if (!isIdentifier(w[0]) || !isIdentifier(w[3])) {
        reader_.warn(startLine,
                     "ROUTE " + w[0] + " TO " + w[3] + " names a node by no VRML97 name");
        return;
    }
    reader_.addRouteAt(w[0].c_str(), w[1].c_str(), w[3].c_str(), w[4].c_str(), startLine);
}

// Replaces an instance by the text of its expanded body, which is pushed in front of the remaining
// input and then scanned as if it had been written there.
void VrmlParser::expandInstance(Proto *proto) {
    int startLine = line_;
    int nested = 0;
    // Frames with unread text that belong to a prototype are the expansions this instance stands
    // in. Meeting the same prototype among them means it uses itself. Used-up frames are skipped,
    // so instances that follow one another do not count as nested.
    for (const Frame &f : frames_) {
        if (!f.proto || f.pos >= f.text.size()) continue;
        if (f.proto == proto)
            fail(std::string("prototype ") + proto->getName() + " is used in its own body",
                 startLine, proto->getName());
        ++nested;
    }
    if (nested >= kMaxExpansionDepth)
        fail("prototype instances nested too deeply", startLine, proto->getName());
    for (;;) {
        int c = getChar();
        if (c < 0)
            fail(std::string("the file ends inside an instance of ") + proto->getName(), startLine,
                 proto->getName());
        if (c == '{') break;
    }
    std::string values;
    for (;;) {
        int c = getChar();
        if (c < 0)
            fail(std::string("the file ends inside an instance of ") + proto->getName(), startLine,
                 proto->getName());
        if (c == '}') break;
        values += char(c);
    }
    // All instances share the one Proto object, so the values are set just for this expansion and
    // cleared at once; otherwise they would remain for the next instance.
    proto->setInstanceValues(values.c_str());
    std::string expanded;
    proto->getExpandedBody(expanded);
    proto->clearInstanceValues();
    // The total runs over the whole parse and never falls, so it bounds expansions that follow one
    // another as well as nested ones. The limit grows with the input: a file of 1000 bytes may add
    // 64000 bytes to the fixed budget.
    expanded_ += expanded.size();
    if (expanded_ > kExpansionBudget + 64 * size_)
        fail("prototype expansions grow too large", startLine, proto->getName());
    // The prototype goes with the frame so that the recursion check above can recognise it while
    // the body is being read.
    pushBack(std::move(expanded), proto);
}

// ---- Tokens ------------------------------------------------------------------

const VrmlParser::Token &VrmlParser::peek() {
    // Scanning can store a prototype, add a route or set the waiting DEF name, so a peek is not
    // free of effects and its place among other steps matters. The token is kept, so repeated
    // peeks scan once.
    if (!havePeek_) {
        peek_ = scan();
        havePeek_ = true;
    }
    return peek_;
}

VrmlParser::Token VrmlParser::take() {
    peek();
    havePeek_ = false;
    // Moves the kept token out. References obtained from peek refer to the same object, so callers
    // must finish with them before they call take.
    return std::move(peek_);
}

void VrmlParser::syntaxError(const Token &t, const std::string &detail) {
    // At the end of input there is no token to show, so the current line is reported and the
    // detail is dropped.
    if (t.kind == Tok::End) fail("syntax error: the file ends too early", line_, "");
    fail(detail.empty() ? "syntax error" : "syntax error: " + detail, t.line, t.text);
}

void VrmlParser::expect(Tok kind, const char *what) {
    const Token &t = peek();
    if (t.kind != kind) syntaxError(t, std::string(what) + " expected");
    take();
}

int32_t VrmlParser::takeInt() {
    const Token &t = peek();
    // Number covers decimal and hexadecimal integers and the truth words, so TRUE is accepted here
    // as 1.
    if (t.kind != Tok::Number) syntaxError(t, "an integer expected");
    return take().intValue;
}

double VrmlParser::takeFloat() {
    const Token &t = peek();
    if (t.kind != Tok::Number && t.kind != Tok::Float) syntaxError(t, "a number expected");
    return take().number;
}

void VrmlParser::skipNumbers(int count) {
    // The values are dropped but still checked: anything that is not a number is a syntax error.
    for (int i = 0; i < count; ++i)
        takeFloat();
}

// ---- Grammar -----------------------------------------------------------------

void VrmlParser::parseWorld() {
    while (peek().kind != Tok::End)
        parseStatement();
}

void VrmlParser::parseStatement() {
    // A statement is a USE or a node of a type allowed among children; NULL and loose names are
    // errors. DEF, PROTO and ROUTE need no case, because the peek has already dealt with them.
    const Token &t = peek();
    if (t.kind == Tok::Use) {
        takeUse();
        return;
    }
    if (t.kind == Tok::NodeKeyword && isChildStatementType(t.text)) {
        parseNode();
        return;
    }
    if (t.kind == Tok::NodeKeyword) syntaxError(t, t.text + " cannot stand here");
    syntaxError(t, "a node expected");
}

VrmlNode *VrmlParser::takeUse() {
    Token t = take();
    // An undefined name costs only this reference: it is warned about and null is returned, which
    // a node field then stores as its value.
    VrmlNode *referent = reader_.lookupDef(t.text);
    if (!referent) {
        reader_.warn(t.line, "USE of the undefined name " +
                                 (t.text.empty() ? std::string("(none)") : t.text));
        return nullptr;
    }
    VrmlNode *instance = VrmlNode::createReference(referent);
    reader_.addNode(instance, false);
    return instance;
}

VrmlNode *VrmlParser::parseNode() {
    Token keyword = take();
    // Nodes nest by recursion, so the limit is tested before anything is created, to end the parse
    // with an error instead of exhausting the call stack.
    if (depth_ >= kMaxNesting) fail("parser stack overflow", keyword.line, keyword.text);
    const NodeTypeInfo *info = findNodeType(keyword.text);
    VrmlNode *node = createNode(keyword.text.c_str());
    if (!node || !info) syntaxError(keyword, "no node class for " + keyword.text);
    // The name is set before registerDef, which receives only the node. It is cleared at once so
    // that nodes in the body do not inherit it; an empty name leaves the node unnamed.
    node->setName(reader_.pendingDef_.c_str());
    reader_.pendingDef_.clear();
    // The node goes to the reader while its parent is still the current context, and only then
    // becomes the context itself. With the two calls swapped, it would be added while it was its
    // own context.
    reader_.addNode(node, false);
    // Registered before the body is read, so a USE inside the body can already look the name up.
    reader_.registerDef(node);
    reader_.pushNode(node, VrmlReader::kNodeContext);
    ++depth_;
    expect(Tok::LBrace, "{");
    if (keyword.text == "Script")
        parseScriptBody(node);
    else
        parseNodeBody(node, *info);
    --depth_;
    // Runs after the body, when the fields hold the values from the file and the children have
    // been read, and while the node is still the current context.
    node->initialize();
    reader_.popNode();
    // One comma after a node is optional. This peek may already carry out a following DEF or
    // ROUTE, which is why the node is finished and popped first.
    if (peek().kind == Tok::Comma) take();
    return node;
}

void VrmlParser::parseNodeBody(VrmlNode *node, const NodeTypeInfo &info) {
    // One flag for each entry of the type's field table. It tells the first occurrence of a field
    // from a repeated one, which decides whether a list is cleared or extended.
    std::vector<bool> seen(info.fields.size(), false);
    for (;;) {
        const Token &t = peek();
        if (t.kind == Tok::RBrace) {
            take();
            return;
        }
        if (t.kind != Tok::FieldKeyword) syntaxError(t, "a field of " + info.name + " expected");
        // Handled ahead of the field table: the numbers are read and dropped, and no field of the
        // node receives them.
        if (t.text == "value_changed") {
            int n = valueChangedNumbers(info.name);
            if (n == 0) syntaxError(t, "value_changed is not a field of " + info.name);
            take();
            skipNumbers(n);
            continue;
        }
        const FieldSpec *spec = findFieldSpec(info, t.text);
        // Events are in the same table but take no value in a node body, so only exposed and plain
        // fields pass.
        if (!spec || (spec->kind != FieldKind::ExposedField && spec->kind != FieldKind::Field))
            syntaxError(t, t.text + " is not a field of " + info.name);
        // The subtraction holds only because spec points into info.fields. The context number
        // passed on counts from one: the third field has index 2 and context 3.
        size_t index = size_t(spec - info.fields.data());
        // Other repeated lists are extended, but the points of a Coordinate may be given only
        // once.
        if (seen[index] && info.name == "Coordinate" && spec->name == "point")
            syntaxError(t, "point given twice");
        take();
        parseFieldValue(node, info, *spec, int32_t(index + 1), !seen[index]);
        seen[index] = true;
    }
}

void VrmlParser::parseFieldValue(VrmlNode *node, const NodeTypeInfo &info, const FieldSpec &spec,
                                 int32_t context, bool firstTime) {
    uint32_t type = spec.type;
    if (type == uint32_t(FieldType::MFNode)) {
        // Nodes under "children" are added in the node's own context, which parseNode has pushed.
        // Other node lists push their field number, so the reader can tell which field the nodes
        // belong to.
        parseStatementList(node, context, spec.name != "children");
        return;
    }
    if (type == uint32_t(FieldType::SFNode)) {
        // The child was already handed to the reader when it was parsed. Here only the field is
        // pointed at it, or at null after NULL or an undefined USE.
        VrmlNode *child = parseNodeFieldValue(spec);
        Field *f = fieldOf(node, spec.name.c_str());
        if (f && f->getType() == type) static_cast<SFNode *>(f)->setValue(child);
        return;
    }
    // A class that lacks the field still reads its value, into a scratch field.
    Field *target = fieldOf(node, spec.name.c_str());
    std::unique_ptr<Field> scratch;
    // The type is compared as well as the presence, because the casts below are unchecked and rely
    // on the field having exactly the type from the table.
    if (!target || target->getType() != type) {
        scratch.reset(makeField(type));
        target = scratch.get();
    }
    if (type == uint32_t(FieldType::SFImage)) {
        auto *image = static_cast<SFImage *>(target);
        // Cleared on every occurrence, so a repeated image replaces the earlier one, unlike the
        // lists below. The brackets are required, and the loop takes integers only.
        image->clear();
        expect(Tok::LBracket, "[");
        while (peek().kind == Tok::Number)
            image->addValue(take().intValue);
        expect(Tok::RBracket, "]");
        return;
    }
    uint32_t element = elementTypeOf(type);
    // An element type of 0 means that the field holds a single value and not a list.
    if (element == 0) {
        parseSingleValue(target, type);
        return;
    }
    // A list given in the file replaces the default; a repeated one adds to it.
    if (firstTime) static_cast<MField *>(target)->clear();
    bool push = !ownContextList(info, spec);
    if (push) reader_.pushNode(node, context);
    // A list of one element may be written without brackets, as in "point 1 2 3".
    if (peek().kind == Tok::LBracket)
        parseList(target, element);
    else
        parseElement(target, element);
    if (push) reader_.popNode();
}

void VrmlParser::parseStatementList(VrmlNode *node, int32_t context, bool pushContext) {
    if (pushContext) reader_.pushNode(node, context);
    if (peek().kind == Tok::LBracket) {
        take();
        // At the end of the file the loop ends too: parseStatement meets the end token and throws.
        while (peek().kind != Tok::RBracket)
            parseStatement();
        take();
    } else {
        parseStatement();
    }
    if (pushContext) reader_.popNode();
}

VrmlNode *VrmlParser::parseNodeFieldValue(const FieldSpec &spec) {
    const Token &t = peek();
    if (t.kind == Tok::Null) {
        take();
        return nullptr;
    }
    if (t.kind == Tok::Use) return takeUse();
    if (t.kind == Tok::NodeKeyword) {
        // A field either accepts every type that may stand as a child or names its permitted types
        // one by one in the table.
        bool allowed = spec.anyChild ? isChildStatementType(t.text)
                                     : std::find(spec.allowed.begin(), spec.allowed.end(),
                                                 t.text) != spec.allowed.end();
        if (!allowed) syntaxError(t, t.text + " cannot stand in " + spec.name);
        return parseNode();
    }
    syntaxError(t, "a node, USE or NULL expected");
}

// The casts are unchecked, so the field must really be of the given type; callers ensure this by
// comparing types or by creating the field from the same type code.
void VrmlParser::parseSingleValue(Field *f, uint32_t type) {
    switch (static_cast<FieldType>(type)) {
    case FieldType::SFBool:
        static_cast<SFBool *>(f)->setValue(takeInt() != 0);
        break;
    case FieldType::SFInt32:
        static_cast<SFInt32 *>(f)->setValue(takeInt());
        break;
    case FieldType::SFFloat:
        static_cast<SFFloat *>(f)->setValue(float(takeFloat()));
        break;
    case FieldType::SFTime:
        static_cast<SFTime *>(f)->setValue(takeFloat());
        break;
    case FieldType::SFVec2f: {
        // Read in separate statements because C++ does not fix the order in which call arguments
        // are evaluated; two reads inside the call could swap x and y.
        float x = float(takeFloat());
        float y = float(takeFloat());
        static_cast<SFVec2f *>(f)->setValue(x, y);
        break;
    }
    case FieldType::SFVec3f:
    case FieldType::SFColor: {
        float v[3];
        for (float &c : v)
            c = float(takeFloat());
        static_cast<Vec3Field *>(f)->setValue(v);
        break;
    }
    case FieldType::SFRotation: {
        float v[4];
        for (float &c : v)
            c = float(takeFloat());
        static_cast<SFRotation *>(f)->setValue(v[0], v[1], v[2], v[3]);
        break;
    }
    case FieldType::SFString: {
        const Token &t = peek();
        if (t.kind != Tok::String) syntaxError(t, "a string expected");
        static_cast<SFString *>(f)->setValue(take().text.c_str());
        break;
    }
    default:
        // List and node types have no case here and end as a syntax error.
        syntaxError(peek(), "a value expected");
    }
}

void VrmlParser::parseElement(Field *list, uint32_t elementType) {
    // The pointer owns the element until it is complete, so an error thrown while its value is
    // read does not leak it.
    std::unique_ptr<Field> e(makeField(elementType));
    parseSingleValue(e.get(), elementType);
    // Loading a value is not to count as a change, so the mark is cleared before the element joins
    // the list.
    e->clearChanged();
    static_cast<MField *>(list)->add(e.release());
}

void VrmlParser::parseList(Field *list, uint32_t elementType) {
    // The caller has already seen the bracket. Commas between elements are optional: "[1 2, 3]"
    // gives three elements, and both "[]" and "[,]" give an empty list.
    take(); // [
    for (;;) {
        Tok k = peek().kind;
        if (k == Tok::RBracket) break;
        if (k == Tok::Comma) {
            // The one comma allowed after the last element or in an empty list.
            take();
            if (peek().kind != Tok::RBracket) syntaxError(peek(), "] expected");
            break;
        }
        parseElement(list, elementType);
        if (peek().kind == Tok::Comma) take();
    }
    take(); // ]
}

// Besides its three fixed fields, a Script body declares fields and events of its own, each with a
// type and a name. A declared field must be followed by its value; an event has none.
void VrmlParser::parseScriptBody(VrmlNode *node) {
    static const uint32_t fieldTypes[] = {1, 2, 3, 8, 9, 7, 6, 4, 5};
    auto allowedField = [](uint32_t t) {
        return std::find(std::begin(fieldTypes), std::end(fieldTypes), t) != std::end(fieldTypes);
    };
    auto allowedEvent = [&](uint32_t t) {
        // The range test depends on the order of the FieldType values from MFFloat to MFRotation;
        // inserting or moving one there changes which events are accepted.
        return allowedField(t) ||
               (t >= uint32_t(FieldType::MFFloat) && t <= uint32_t(FieldType::MFRotation));
    };
    for (;;) {
        const Token &t = peek();
        if (t.kind == Tok::RBrace) {
            take();
            return;
        }
        if (t.kind != Tok::ScriptKeyword) syntaxError(t, "a Script field or declaration expected");
        std::string word = take().text;
        if (word == "url") {
            Field *f = fieldOf(node, "url");
            std::unique_ptr<Field> scratch;
            if (!f || f->getType() != uint32_t(FieldType::MFString))
                scratch.reset(f = new MFString);
            // Cleared on every occurrence, so a second url replaces the first, unlike repeated
            // lists in other nodes.
            static_cast<MField *>(f)->clear();
            if (peek().kind == Tok::LBracket)
                parseList(f, uint32_t(FieldType::SFString));
            else
                parseElement(f, uint32_t(FieldType::SFString));
            continue;
        }
        if (word == "directOutput" || word == "mustEvaluate") {
            // The value is read before the field is looked up, so it is consumed even when the
            // node has no such field.
            int32_t v = takeInt();
            if (Field *f = fieldOf(node, word.c_str());
                f && f->getType() == uint32_t(FieldType::SFBool))
                static_cast<SFBool *>(f)->setValue(v != 0);
            continue;
        }
        const Token &typeToken = peek();
        if (typeToken.kind != Tok::TypeKeyword) syntaxError(typeToken, "a field type expected");
        // The type is taken from the token, and its text used in the message, before take moves
        // the token out.
        uint32_t type = typeFromName(typeToken.text.c_str());
        bool isField = word == "field";
        if (isField ? !(allowedField(type) || type == uint32_t(FieldType::SFNode))
                    : !allowedEvent(type))
            syntaxError(typeToken, typeToken.text + " cannot be declared by " + word + " here");
        take();
        const Token &nameToken = peek();
        // The scanner sorts reserved words first, so url, a type word, NULL or TRUE cannot be
        // declared as a name.
        if (nameToken.kind != Tok::Name) syntaxError(nameToken, "a name expected");
        std::string name = take().text;
        std::unique_ptr<Field> f(makeField(type));
        if (isField && type == uint32_t(FieldType::SFNode)) {
            // After NULL the new field keeps the value it was created with.
            if (peek().kind == Tok::Null) {
                take();
            } else {
                expect(Tok::UseWord, "NULL or USE");
                const Token &ref = peek();
                if (ref.kind != Tok::Name) syntaxError(ref, "a node name expected");
                // The field refers to the named node itself; no reference node is created as
                // takeUse would do. An undefined name is stored as null without a warning.
                static_cast<SFNode *>(f.get())->setValue(reader_.lookupDef(take().text));
            }
        } else if (isField) {
            parseSingleValue(f.get(), type);
        }
        // As with list elements, the initial value must not look like a change when the node's
        // fields are examined later.
        f->clearChanged();
        // The word chooses the list. Ownership passes to the node, since these calls leave their
        // owned argument at its default of true.
        if (isField)
            node->addField(name.c_str(), f.release());
        else if (word == "eventIn")
            node->addEventIn(name.c_str(), f.release());
        else
            node->addEventOut(name.c_str(), f.release());
    }
}
