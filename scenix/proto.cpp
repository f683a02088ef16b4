/*
 * Parses a prototype's interface into typed fields and writes its body out with values put in
 * place of the IS references. The declarations are read once in the constructor and supply the
 * types by which instance values are parsed later. Lookups prefer an instance value and fall back
 * to the declared field, so expanding the body mixes both. The two lists own their fields, and
 * replacing the instance values deletes the earlier ones.
 */
#include "scenix/proto.h"

#include <cstring>

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::vector<std::string> splitWords(const char *text) {
    std::vector<std::string> words;
    if (!text) return words;
    const char *p = text;
    while (*p) {
        while (*p && isSeparator(*p))
            ++p;
        const char *b = p;
        while (*p && !isSeparator(*p))
            ++p;
        // Trailing separators leave an empty range at the end, which this test drops. Null text
        // gives no words.
        if (p > b) words.emplace_back(b, p);
    }
    return words;
}

// How many value words a type takes; -1 for the types that make no field.
int valueWords(uint32_t type) {
    switch (static_cast<FieldType>(type)) {
    case FieldType::SFBool:
    case FieldType::SFFloat:
    case FieldType::SFInt32:
    case FieldType::SFTime:
    case FieldType::SFString:
        return 1;
    case FieldType::SFVec2f:
        return 2;
    case FieldType::SFVec3f:
    case FieldType::SFColor:
        return 3;
    case FieldType::SFRotation:
        return 4;
    default:
        return -1;
    }
}

// A field of type from words[at ..]; a missing word reads as 0.
Field *makeValue(uint32_t type, const std::vector<std::string> &words, size_t at) {
    // With only "1 2" left, an SFVec3f becomes (1, 2, 0). A missing SFBool reads "0", which is not
    // "TRUE" and so gives false.
    auto word = [&](int k) -> const char * {
        return at + k < words.size() ? words[at + k].c_str() : "0";
    };
    auto num = [&](int k) { return float(textToDouble(word(k))); };
    switch (static_cast<FieldType>(type)) {
    case FieldType::SFBool:
        return new SFBool(std::strcmp(word(0), "TRUE") == 0);
    case FieldType::SFFloat:
        return new SFFloat(num(0));
    case FieldType::SFInt32:
        return new SFInt32(textToInt(word(0)));
    // Time keeps the full double, while the other real numbers are narrowed to float by num.
    case FieldType::SFTime:
        return new SFTime(textToDouble(word(0)));
    case FieldType::SFString:
        return new SFString(word(0));
    case FieldType::SFVec2f:
        return new SFVec2f(num(0), num(1));
    case FieldType::SFVec3f:
        return new SFVec3f(num(0), num(1), num(2));
    case FieldType::SFColor:
        return new SFColor(num(0), num(1), num(2));
    case FieldType::SFRotation:
        return new SFRotation(num(0), num(1), num(2), num(3));
    default:
        return nullptr;
    }
}

void deleteAll(std::vector<FieldEntry> &list) {
    for (auto &e : list)
        if (e.owned) delete e.field;
    list.clear();
}

// With duplicate names the first entry wins.
Field *byName(const std::vector<FieldEntry> &list, const char *name) {
    for (auto &e : list)
        if (std::strcmp(e.field->getName(), name) == 0) return e.field;
    return nullptr;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

Proto::Proto(const char *name, const char *body, const char *interfaceText)
    : name_(name), body_(body) {
    parseFields(interfaceText, Mode::Declaration);
}

Proto::~Proto() {
    deleteAll(declared_);
    deleteAll(values_);
    unlink();
}

// Pointers obtained earlier from getInstanceValue, or from findField for an instance value, are
// invalid after this call.
void Proto::setInstanceValues(const char *text) {
    deleteAll(values_);
    parseFields(text, Mode::Value);
}

void Proto::clearInstanceValues() {
    deleteAll(values_);
}

Field *Proto::getDeclaredField(int i) const {
    return i >= 0 && size_t(i) < declared_.size() ? declared_[size_t(i)].field : nullptr;
}

Field *Proto::getInstanceValue(int i) const {
    return i >= 0 && size_t(i) < values_.size() ? values_[size_t(i)].field : nullptr;
}

// The field returned still belongs to this object, so callers must not delete it.
Field *Proto::findField(const char *name) const {
    if (!name) return nullptr;
    if (Field *f = byName(values_, name)) return f;
    return byName(declared_, name);
}

uint32_t Proto::getDeclaredType(const char *name) const {
    if (!name) return 0;
    Field *f = byName(declared_, name);
    return f ? f->getType() : 0;
}

// Walks the words with one index that each branch moves forward, so the loop ends on any input. In
// Value mode with size as SFVec3f and on as SFBool, "size 1 2 3 on TRUE" takes words 1 to 3 for
// size and resumes at "on". Words that are neither a keyword nor a declared name are skipped
// singly.
void Proto::parseFields(const char *text, Mode mode) {
    std::vector<std::string> words = splitWords(text);
    for (size_t i = 0; i < words.size();) {
        const std::string &w = words[i];
        uint32_t type = 0;
        std::string name;
        int values = 0;
        if (mode == Mode::Declaration) {
            bool withValue = w == "field" || w == "exposedField";
            if (!withValue && w != "eventIn" && w != "eventOut") {
                ++i;
                continue;
            }
            // Text that ends too early gives type 0 or an empty name instead of reading past the
            // words.
            type = i + 1 < words.size() ? typeFromName(words[i + 1].c_str()) : 0;
            name = i + 2 < words.size() ? words[i + 2] : "";
            i += 3;
            values = withValue ? valueWords(type) : 0;
        } else {
            type = getDeclaredType(w.c_str());
            if (type == 0) {
                ++i;
                continue;
            }
            name = w;
            i += 1;
            values = valueWords(type);
        }
        // The index already stands behind the name, so a default left unread, such as NULL, is
        // stepped over by the next rounds.
        if (valueWords(type) < 0) continue; // no field for this type
        // Events carry no value in the interface and get an empty field of their type.
        Field *field = values > 0 ? makeValue(type, words, i) : makeField(type);
        if (values > 0) i += size_t(values);
        if (!field) continue;
        field->setName(name.c_str());
        field->clearChanged();
        (mode == Mode::Declaration ? declared_ : values_).push_back({1, field});
    }
}

// Splits the body into tokens and joins them again with single spaces, so runs of blanks shrink.
// With r set to 2.5, "radius IS r" comes out as "radius 2.5 ".
void Proto::getExpandedBody(std::string &out) const {
    out.clear();
    const char *p = body_.get();
    std::vector<std::string> tokens;
    while (*p) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++p;
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == '\n') {
            // Newlines are kept as tokens because a VRML comment runs to the end of its line;
            // without them it would swallow the code that follows.
            tokens.emplace_back(1, c);
            ++p;
        } else {
            const char *b = p;
            while (*p && !std::strchr(" \t\r{}[]\n", *p))
                ++p;
            tokens.emplace_back(b, p);
        }
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != "IS") {
            out += tokens[i];
            out += ' ';
            continue;
        }
        // Steps onto the name after IS, so that name is not copied to the output itself.
        if (++i >= tokens.size()) break;
        if (Field *f = findField(tokens[i].c_str())) {
            out += f->text();
            out += ' ';
            continue;
        }
        // Unresolved: the node field's name before IS goes too.
        if (!out.empty() && out.back() == ' ') out.pop_back();
        // For "Sphere { radius " the space and then "radius" are removed, leaving "Sphere { ". The
        // brace stays because the loop stops at the first character that is not part of a word.
        while (!out.empty() && isWordChar(out.back()))
            out.pop_back();
    }
}
