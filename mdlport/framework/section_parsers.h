// Section parsers: one per section keyword, found by the keyword's text in
// the parser registry; each reads its whole section and makes its item.
#pragma once

#include "mdlport/framework/model_items.h"

#include <string>
#include <unordered_map>

namespace mdl {

class SectionParser {
  public:
    virtual ~SectionParser() = default;
    // The created item, or null when the parser registers its items itself
    // or makes none.
    virtual ModelItem *parse() = 0;
    // True for parsers that leave the closing "}" of a nested section to
    // their caller.
    virtual bool leavesClose() const { return false; }

    ModelItem *target = nullptr;
};

using ParserFactory = SectionParser *(*)();

class ParserRegistry {
  public:
    static ParserRegistry &instance();
    bool registerParser(const std::string &keyword, ParserFactory factory);
    // The registered parser, else the common one (with a log warning).
    SectionParser *lookup(const std::string &text);
    SectionParser *lookupFor(const std::string &text, ModelItem *item);
    bool contains(const std::string &keyword) const { return map_.count(keyword) != 0; }

  private:
    std::unordered_map<std::string, ParserFactory> map_;
};

// Shared reading operations; every failure throws CSyntaxException.
void expect(int code, const char *message);
void expectEndOfLine();
void openSection();
void closeSection();
std::string readName();

enum class LineKind { Parameter, Section, Other };
// One line of a section body: a parameter (name and value), a name (or
// dotted names) followed by "{" (pushed back), or any other token (pushed
// back, its code in *token).
LineKind readParameterLine(std::string *name, std::string *value, int *token);
// The same after a name that was already read.
LineKind readParameterValue(std::string &name, std::string *value, int *token);
// Runs the nested section named name with target, closing it when the
// parser leaves that to its caller.
void parseNestedSection(const std::string &name, ModelItem *target);

// The driver's compile phase: every top-level section up to the end of input.
void readTopLevelSections();

// The library model files being read for reference blocks (innermost last).
std::vector<std::string> &openLibraries();

} // namespace mdl
