/*
 * Turns the settings of a block into a map of macro values and expands templates with that map to
 * write a new project folder. The leave methods each check one group of settings and add its
 * macros, and allMacros runs them in sequence. The project name comes from setProjectNameMacros
 * instead, so both must have filled the map before generateProject is called. That function takes
 * a plain map, so it checks the values again through checkMacros before touching the disk, then
 * expands a list template and each template the list names.
 */
#include "blockgen/block_project.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tn::blockgen {

// A PinRecord stores its type as an index into this table, so reordering the rows changes the
// meaning of records already set. Only the second column reaches the generated text, and
// checkMacros accepts no type code outside it.
const std::array<PinTypeName, 8> kPinTypes = {{{"char", "T_CHAR"},
                                                {"short", "T_SHORT"},
                                                {"int", "T_INT"},
                                                {"long", "T_LONG"},
                                                {"scaledInt", "T_SCALED_INT"},
                                                {"float", "T_FLOAT"},
                                                {"double", "T_DOUBLE"},
                                                {"MATRIX", "T_MAT_DOUBLE"}}};

// Position k here names the macro that receives sections[k], so the order must agree with the CG_
// constants used as indexes; the item and help tables below are parallel to it.
const std::array<const char *, kCodeSections> kSectionMacros = {"CG_INCLUDE", "CG_INIT",     "CG_DECL",
                                                                "CG_MAIN",    "CG_PORT_REF", "CG_END"};
const std::array<const char *, kCodeSections> kSectionItems = {
    "Include File", "Init Code", "Static storage declarations", "Main-line Code", "Output port reference code", ""};
const std::array<const char *, kCodeSections> kSectionHelps = {
    "Change this to your include file name, or delete the text if you don't use an \"include\"",
    "The %d on 'myStruct%d' will expand into a unique identifier for this block. This allows codegen of multiple "
    "instances of the block",
    "This code will be emitted at file scope. It is intended to allow static declarations.",
    "This code is emitted in execution order for the main time step function. The %%1, %%2, etc. will expand to "
    "code for the corresponding input pin",
    "This code references the n'th result for multi-output blocks. It is not used for 0 or single output blocks.",
    "This code will be emitted after the main run has completed. For embedded systems this is usually left blank. "
    "For DLL's or standalone runs, this can be post run processing."};

// Section texts are stored already escaped, because they are pasted into C string literals: a line
// end is a backslash followed by n, and a quote carries its backslash. Raw characters would be
// refused by isStringLiteralBody when the page is left. The declaration and main-line sections
// depend on the connector counts, so openCodeGenPage fills them.
BlockWizardRules::BlockWizardRules() {
    sections[CG_INCLUDE] = "#include \\\"myfile.h\\\"";
    sections[CG_INIT] = "  myFuncInit(&myStruct%d);\\n";
    sections[CG_PORT_REF] = "myStruct%d.output[%d]";
    openCodeGenPage();
}

static std::vector<std::string> &labelsOf(BlockWizardRules &r, bool input) {
    return input ? r.inputLabels : r.outputLabels;
}

// Adding a label also adds a connector, rather than naming an existing unlabelled one: with a
// count of 3 and no labels, the first label makes the count 4. Empty text, or a count already at
// kMaxConnectors, changes nothing.
bool BlockWizardRules::addLabel(bool input, const std::string &text) {
    if (text.empty()) return false;
    int &count = input ? inputCount : outputCount;
    if (count >= kMaxConnectors) return false;
    labelsOf(*this, input).push_back(text);
    ++count;
    return true;
}

// Takes the connector away along with its label, the reverse of addLabel. Pin records stay where
// they are: they belong to connector positions, not to labels, and so do not shift with the labels
// that follow.
bool BlockWizardRules::removeLabel(bool input, int index) {
    auto &labels = labelsOf(*this, input);
    if (index < 0 || index >= int(labels.size())) return false;
    labels.erase(labels.begin() + index);
    int &count = input ? inputCount : outputCount;
    if (count > 0) --count;
    return true;
}

// Swaps two labels and returns where the moved one now stands, or the unchanged index when either
// position is out of range. For a, b, c, moving index 0 by 2 gives c, b, a and returns 2; the
// labels between are not shifted along.
int BlockWizardRules::moveLabel(bool input, int index, int delta) {
    auto &labels = labelsOf(*this, input);
    if (index < 0 || index >= int(labels.size())) return index;
    int to = index + delta;
    if (to < 0 || to >= int(labels.size())) return index;
    std::swap(labels[size_t(index)], labels[size_t(to)]);
    return to;
}

// Grows the list on demand, so asking for index 4 of an empty list creates five default records.
// The index must not be negative, and a returned reference should not be held across another call,
// which may resize the list.
PinRecord &BlockWizardRules::pin(bool input, int index) {
    auto &pins = input ? inPins_ : outPins_;
    if (index >= int(pins.size())) pins.resize(size_t(index) + 1);
    return pins[size_t(index)];
}

// Reading must not grow the list, so a connector whose record was never made gets one shared
// default record.
const PinRecord &BlockWizardRules::pinOrDefault(bool input, int index) const {
    static const PinRecord fresh;
    const auto &pins = input ? inPins_ : outPins_;
    return index < int(pins.size()) ? pins[size_t(index)] : fresh;
}

// For two inputs the result is "  myFunc(&myStruct%d,%%1,%%2);" and an escaped line end. Pins are
// numbered from 1, and the doubled percent signs are part of the stored text.
std::string defaultMainLine(int inputs) {
    std::string text = "  myFunc(&myStruct%d";
    for (int k = 1; k <= inputs; ++k) text += ",%%" + std::to_string(k);
    return text + ");\\n";
}

std::string defaultDeclaration(int outputs) {
    return "static struct {\\n int input1;\\n  int input2;\\n  output[" + std::to_string(std::max(outputs, 1)) +
           "];\\n} myStruct%d;\\n";
}

// Regenerates both texts from the current counts, so a change of connectors shows up the next time
// the page opens. A section the user has edited is left alone, and its text then no longer follows
// the counts.
void BlockWizardRules::openCodeGenPage() {
    if (!declEdited_) sections[CG_DECL] = defaultDeclaration(outputCount);
    if (!mainEdited_) sections[CG_MAIN] = defaultMainLine(inputCount);
}

// Storing the same text again returns early, so merely passing through the page does not mark a
// section as edited. Once set, a mark stays even if the default text is typed back in.
void BlockWizardRules::editSection(int index, const std::string &text) {
    if (index < 0 || index >= kCodeSections || sections[size_t(index)] == text) return;
    sections[size_t(index)] = text;
    if (index == CG_DECL) declEdited_ = true;
    if (index == CG_MAIN) mainEdited_ = true;
}

// Returns false in every case, so a check can report and leave in one statement; a null error
// drops the text.
static bool fail(std::string *error, const std::string &text) {
    if (error) *error = text;
    return false;
}

// The casts to unsigned char matter: isdigit and isalnum are undefined for negative values, which
// plain char can give for bytes above 127. C keywords pass this test. substitute also uses it to
// tell macro names from other text.
bool isCIdentifier(const std::string &text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool isStringLiteralBody(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c < 0x20 || c == 0x7f) return false;
        if (c == '\\') {
            // Stepping over the escaped character keeps an escaped quote from being seen as a bare
            // one. A backslash at the very end fails, since it would escape the closing quote of
            // the literal.
            if (++i >= text.size()) return false;
            if (!std::strchr("ntrab0fv\\\"'?x", text[i])) return false;
        }
    }
    return true;
}

// Accepts blanks around the number, but nothing else: "12 " passes, since stol stops at 2 and the
// loop skips the blank, while "12x" stops short of the end. On failure count is left untouched.
bool BlockWizardRules::parseCount(const std::string &text, int *count, std::string *error) {
    size_t used = 0;
    // Starting at -1 is what rejects text made only of blanks: stol throws, used is reset to 0 and
    // the blank-skipping loop then reaches the end of the text, so only the negative value still
    // marks the failure.
    long value = -1;
    try {
        value = std::stol(text, &used);
    } catch (...) {
        used = 0;
    }
    while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used]))) ++used;
    if (used == 0 || used != text.size() || value < 0 || value > kMaxConnectors)
        return fail(error, "Please enter an integer between 0 and " + std::to_string(kMaxConnectors) + ".");
    *count = int(value);
    return true;
}

static bool checkText(const std::string &text, const char *field, std::string *error) {
    if (isStringLiteralBody(text)) return true;
    return fail(error, std::string("The ") + field +
                           " is pasted into a C string: it may not hold a double quote or a line break of its "
                           "own, and a backslash must begin an escape such as \\n.");
}

// Both names are checked before either macro is set, so a refusal adds nothing to the map. The
// base name must be an identifier, whereas the block name only has to fit a string literal.
bool BlockWizardRules::leaveNames(Macros &m, std::string *error) const {
    if (!isCIdentifier(baseFunctionName))
        return fail(error, "The base function name \"" + baseFunctionName +
                               "\" is not a legal 'C' identifier: only alphanumerics and underscore are allowed, "
                               "and it cannot start with a number.");
    if (!checkText(blockName, "block name", error)) return false;
    m["BASE_FUNCTION_NAME"] = baseFunctionName;
    m["BLOCK_NAME"] = blockName;
    return true;
}

// Pads with 0 up to count, so labels a and b with a count of 3 give "a","b",0. The padding always
// begins with a comma, which is why callers pass at least one label.
static std::string labelList(const std::vector<std::string> &labels, int count) {
    std::string text;
    for (const auto &label : labels) text += (text.empty() ? "\"" : ",\"") + label + "\"";
    for (int k = int(labels.size()); k < count; ++k) text += ",0";
    return text;
}

bool BlockWizardRules::leaveConnectors(Macros &m, std::string *error) const {
    if (inputCount < 0 || inputCount > kMaxConnectors || outputCount < 0 || outputCount > kMaxConnectors)
        return fail(error, "Please enter an integer between 0 and " + std::to_string(kMaxConnectors) + ".");
    // Fewer labels than connectors is fine, as labelList pads the rest; more would make a list
    // longer than the count.
    if (int(inputLabels.size()) > inputCount || int(outputLabels.size()) > outputCount)
        return fail(error, "There are more labels than connectors: raise the count or remove a label.");
    for (const auto *labels : {&inputLabels, &outputLabels})
        for (const auto &label : *labels)
            if (!checkText(label, "connector label", error)) return false;
    m["INPUT_COUNT"] = std::to_string(inputCount);
    m["OUTPUT_COUNT"] = std::to_string(outputCount);
    if (!inputLabels.empty()) m["INPUT_LABEL_NAMES"] = labelList(inputLabels, inputCount);
    if (!outputLabels.empty()) m["OUTPUT_LABEL_NAMES"] = labelList(outputLabels, outputCount);
    return true;
}

// Writes one record per line, with a comma leading each line but the first, the layout checkMacros
// reads back line by line. No connectors gives a plain "0". A type index outside kPinTypes falls
// back to kScaledIntItem.
static std::string descriptors(const BlockWizardRules &r, bool input, int count) {
    if (count == 0) return "0";
    std::string text;
    char line[96];
    for (int k = 0; k < count; ++k) {
        const PinRecord &p = r.pinOrDefault(input, k);
        int type = p.type >= 0 && p.type < int(kPinTypes.size()) ? p.type : kScaledIntItem;
        std::snprintf(line, sizeof line, "%s{%s,%d,%d}\n", k ? "," : "", kPinTypes[size_t(type)].code, p.dim1,
                      p.dim2);
        text += line;
    }
    return text;
}

// Has no failing case, as descriptors replaces bad type indexes itself. With customTypes off,
// WANT_SIGNALS is not set and checkMacros does not compare the number of descriptors with the
// counts.
bool BlockWizardRules::leaveTypes(Macros &m, std::string *) const {
    if (!customTypes) return true;
    m["WANT_SIGNALS"] = "TRUE";
    m["IN_ARG_DESCR"] = descriptors(*this, true, inputCount);
    m["OUT_ARG_DESCR"] = descriptors(*this, false, outputCount);
    return true;
}

bool BlockWizardRules::leaveCodeGen(Macros &m, std::string *error) const {
    if (!wantCodeGen) return true;
    // All sections are checked in a loop of their own first, so a bad one cannot leave the map
    // with half of them set.
    for (int k = 0; k < kCodeSections; ++k)
        if (!checkText(sections[size_t(k)], (std::string(kSectionMacros[size_t(k)]) + " code").c_str(), error))
            return false;
    m["WANT_CODE_GEN"] = "TRUE";
    for (int k = 0; k < kCodeSections; ++k) m[kSectionMacros[size_t(k)]] = sections[size_t(k)];
    return true;
}

bool BlockWizardRules::leaveMenu(Macros &m, std::string *error) const {
    if (!checkText(menu1, "top level menu name", error) || !checkText(menu2, "block category name", error) ||
        !checkText(menu3, "block name", error))
        return false;
    m["L1_MENU_NAME"] = menu1;
    m["L2_MENU_NAME"] = menu2;
    m["L3_MENU_NAME"] = menu3;
    // Set only when wanted, never to "0": $$IF takes any non-empty value as true, "0" included.
    if (wantDialog) m["WANT_DIALOG"] = "1";
    return true;
}

// Stops at the first group that fails, with the macros of the earlier groups already in m, so the
// map is complete only when the result is true. The project name macros are not set here.
bool BlockWizardRules::allMacros(Macros &m, std::string *error) const {
    m["PROJTYPE_DLL"] = "1";
    return leaveNames(m, error) && leaveConnectors(m, error) && leaveTypes(m, error) && leaveCodeGen(m, error) &&
           leaveMenu(m, error);
}

// Replaces each other byte with an underscore, then puts one in front of a leading digit: "my
// block-2" becomes my_block_2 and "2nd" becomes _2nd. An empty name gives "_". Different names can
// end up as the same identifier.
std::string safeIdentifier(const std::string &name) {
    std::string id;
    for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id.insert(0, "_");
    return id;
}

bool checkProjectName(const std::string &name, std::string *error) {
    // The emptiness test has to come first, since name[0] and back() need at least one character.
    // Slashes are not in the accepted set, so a name cannot reach into another folder.
    bool ok = !name.empty() && name.size() <= 64 && name[0] != '.' && name[0] != '-' && name[0] != ' ' &&
              name.back() != ' ' && std::all_of(name.begin(), name.end(), [](char c) {
                  return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_' || c == '-' ||
                         c == '.';
              });
    if (ok) return true;
    return fail(error, "The project name \"" + name +
                           "\" becomes file names and source text: use up to 64 letters, digits, blanks, '_', "
                           "'-' and '.', not starting with '.', '-' or a blank.");
}

// For "my block" the five values are "my block", "My block", "MY BLOCK", "my_block" and
// "MY_BLOCK". The first three keep blanks and hyphens, so only the safe pair can stand as
// identifiers.
void setProjectNameMacros(Macros &m, const std::string &name) {
    auto upper = [](std::string s) {
        for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    std::string root = name;
    std::string Root = name;
    if (!Root.empty()) Root[0] = char(std::toupper(static_cast<unsigned char>(Root[0])));
    std::string safe = safeIdentifier(name);
    m["root"] = root;
    m["Root"] = Root;
    m["ROOT"] = upper(root);
    m["Safe_root"] = safe;
    m["SAFE_ROOT"] = upper(safe);
}

// Makes one pass and does not rescan inserted values, so a value holding $$ is not expanded again.
// An unknown macro disappears from the line. An unpaired $$ is copied as it stands.
static std::string substitute(const std::string &line, const Macros &m) {
    std::string out;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t open = line.find("$$", pos);
        if (open == std::string::npos) break;
        size_t close = line.find("$$", open + 2);
        if (close == std::string::npos) break;
        std::string name = line.substr(open + 2, close - open - 2);
        // Only the opening $$ is copied here, because the second may open a real macro: in "a$$
        // b$$root$$" the text " b" is no name, and the search resumes so that $$root$$ is still
        // expanded.
        if (!isCIdentifier(name)) {
            out += line.substr(pos, open + 2 - pos);
            pos = open + 2;
            continue;
        }
        out += line.substr(pos, open - pos);
        auto it = m.find(name);
        if (it != m.end()) out += it->second;
        pos = close + 2;
    }
    return out + line.substr(pos);
}

// Works line by line: directives stand on a line of their own, and other lines are copied through
// substitute while the enclosing conditions hold. Each copied line gets a line feed, even a last
// one that had none. When the result is false, out may already hold part of the text.
bool expandTemplate(const std::string &text, const Macros &m, std::string *out, std::string *error) {
    struct Level {
        bool outer, cond, inElse;
    };
    std::vector<Level> stack;
    // outer records whether the enclosing level was active at the $$IF, so testing the top of the
    // stack covers the whole nesting. A level inside a skipped branch stays inactive in both its
    // halves.
    auto active = [&] { return stack.empty() || (stack.back().outer && (stack.back().cond != stack.back().inElse)); };
    out->clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t start = line.find_first_not_of(" \t");
        std::string word = start == std::string::npos ? "" : line.substr(start);
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t')) word.pop_back();
        if (word.rfind("$$//", 0) == 0) continue;
        if (word.rfind("$$IF(", 0) == 0 && word.back() == ')') {
            std::string name = word.substr(5, word.size() - 6);
            // Cuts the name out by position: "$$IF(X)" has 7 characters, so substr(5, 1) gives X.
            // The level is pushed even in a skipped branch, so that its $$ENDIF finds its own
            // entry.
            auto it = m.find(name);
            stack.push_back({active(), it != m.end() && !it->second.empty(), false});
            continue;
        }
        if (word == "$$ELSE" || word == "$$ENDIF") {
            if (stack.empty() || (word == "$$ELSE" && stack.back().inElse))
                return fail(error, "line " + std::to_string(number) + ": " + word + " without $$IF");
            if (word == "$$ELSE")
                stack.back().inElse = true;
            else
                stack.pop_back();
            continue;
        }
        if (active()) *out += substitute(line, m) + "\n";
    }
    if (!stack.empty()) return fail(error, "$$IF without $$ENDIF");
    return true;
}

std::string confirmationText(const Macros &m) {
    std::string out;
    const std::string *t = findTemplate("confirm.inf");
    if (t) expandTemplate(*t, m, &out, nullptr);
    return out;
}

// A missing macro reads as an empty string here. That passes the literal checks, but fails for the
// project name, the base function name and the counts.
bool checkMacros(const Macros &m, std::string *error) {
    auto get = [&](const char *name) {
        auto it = m.find(name);
        return it == m.end() ? std::string() : it->second;
    };
    if (!checkProjectName(get("root"), error)) return false;
    if (!isCIdentifier(get("BASE_FUNCTION_NAME")))
        return fail(error, "BASE_FUNCTION_NAME \"" + get("BASE_FUNCTION_NAME") + "\" is not a C identifier.");
    for (const char *count : {"INPUT_COUNT", "OUTPUT_COUNT"}) {
        int n = 0;
        if (!BlockWizardRules::parseCount(get(count), &n, error)) return fail(error, std::string(count) + ": " + *error);
    }
    // Pasted into string literals.
    for (const char *name : {"BLOCK_NAME", "L1_MENU_NAME", "L2_MENU_NAME", "L3_MENU_NAME", "CG_INCLUDE", "CG_INIT",
                             "CG_DECL", "CG_MAIN", "CG_PORT_REF", "CG_END"})
        if (!isStringLiteralBody(get(name)))
            return fail(error, std::string(name) + " may not hold a double quote or a line break of its own, and "
                                                   "a backslash must begin an escape.");
    // Pasted as initializer lists: quoted labels or 0, and type descriptors.
    for (const char *name : {"INPUT_LABEL_NAMES", "OUTPUT_LABEL_NAMES"}) {
        std::string list = get(name);
        size_t pos = 0;
        while (pos < list.size()) {
            if (list[pos] == '0') {
                ++pos;
            } else if (list[pos] == '"') {
                // An escape advances two places, so an escaped quote does not end the label. A
                // trailing backslash can push end beyond the list, which the size test below
                // catches.
                size_t end = pos + 1;
                while (end < list.size() && list[end] != '"') end += list[end] == '\\' ? 2 : 1;
                if (end >= list.size() || !isStringLiteralBody(list.substr(pos + 1, end - pos - 1)))
                    return fail(error, std::string(name) + " is not a list of quoted labels.");
                pos = end + 1;
            } else {
                return fail(error, std::string(name) + " is not a list of quoted labels.");
            }
            if (pos < list.size() && list[pos++] != ',') return fail(error, std::string(name) + " is not a list of quoted labels.");
        }
    }
    int inputs = std::atoi(get("INPUT_COUNT").c_str()), outputs = std::atoi(get("OUTPUT_COUNT").c_str());
    for (const char *name : {"INPUT_LABEL_NAMES", "OUTPUT_LABEL_NAMES"}) {
        std::string list = get(name);
        if (list.empty()) continue;
        int items = 1;
        bool quoted = false;
        // Counts commas outside quotes, so "a,b",0 is two items and not three. Padding zeros count
        // as items too.
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i] == '\\' && quoted) ++i;
            else if (list[i] == '"') quoted = !quoted;
            else if (list[i] == ',' && !quoted) ++items;
        }
        if (items > (name[0] == 'I' ? inputs : outputs))
            return fail(error, std::string(name) + " has more labels than connectors.");
    }
    bool signals = !get("WANT_SIGNALS").empty();
    for (const char *name : {"IN_ARG_DESCR", "OUT_ARG_DESCR"}) {
        std::istringstream in(get(name));
        std::string line;
        int lines = 0;
        bool zero = false;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line == "0") {
                zero = true;
                continue;
            }
            ++lines;
            char type[32];
            int a = 0, b = 0;
            char tail = 0;
            // The extra %c turns the result into 4 when anything follows the record, so a line
            // with trailing text is refused. The width of 31 leaves room in type for the
            // terminating null.
            if (std::sscanf(line.c_str(), ",{%31[A-Z_],%d,%d}%c", type, &a, &b, &tail) != 3 &&
                std::sscanf(line.c_str(), "{%31[A-Z_],%d,%d}%c", type, &a, &b, &tail) != 3)
                return fail(error, std::string(name) + ": \"" + line + "\" is not a connector type.");
            if (std::none_of(kPinTypes.begin(), kPinTypes.end(),
                             [&](const PinTypeName &t) { return std::string(t.code) == type; }))
                return fail(error, std::string(name) + ": unknown type " + type + ".");
        }
        int count = name[1] == 'N' ? inputs : outputs;
        // With two connectors there must be exactly two records; with none, a "0" line must be
        // present and no record. The syntax of the records is checked above even when signals is
        // false.
        if (signals && !(lines == count && (count > 0 || zero)))
            return fail(error, std::string(name) + " needs one connector type for each of the " +
                                   std::to_string(count) + " connectors (or 0 when there are none).");
    }
    return true;
}

// Refuses bad macros, a bad include folder or a folder with content before writing. A failure
// later leaves the files written so far, and calling again with the same folder is then refused
// because it is no longer empty. Names are appended to written, relative to folder; it may be
// null.
bool generateProject(const std::string &folder, const Macros &macros, const std::string &includeDir,
                     std::vector<std::string> *written, std::string *error) {
    if (!checkMacros(macros, error)) return false;
    if (includeDir.empty() || includeDir.find_first_of("\"\\$;\n\r") != std::string::npos ||
        !fs::exists(fs::path(includeDir) / "tnuser.h"))
        return fail(error, "The include folder \"" + includeDir + "\" does not hold tnuser.h.");
    std::error_code ec;
    fs::path dir(folder);
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))
            return fail(error, "The folder " + folder + " is not empty: the project needs a new or empty folder.");
    } else if (!fs::create_directories(dir, ec)) {
        return fail(error, "Cannot create the folder " + folder + ": " + ec.message());
    }
    // The caller's map is const, so the include folder is added to a copy.
    Macros m = macros;
    m["TARNIS_INCLUDE_DIR"] = includeDir;
    std::string list;
    // The file list is a template itself, so conditions can leave files out and destination names
    // can hold macros.
    if (!expandTemplate(*findTemplate("newproj.inf"), m, &list, error)) return false;
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        // Each entry is a template name, a tab and a destination; lines without a tab are skipped.
        if (line.empty() || tab == std::string::npos) continue;
        std::string source = line.substr(0, tab), dest = line.substr(tab + 1);
        const std::string *t = findTemplate(source);
        if (!t) return fail(error, "No template " + source);
        std::string text;
        if (!expandTemplate(*t, m, &text, error)) return fail(error, source + ": " + *error);
        // Opening a stream does not create folders, so a destination inside a subfolder that does
        // not exist ends in the error below.
        std::ofstream out(dir / dest, std::ios::binary);
        out << text;
        if (!out) return fail(error, "Cannot write " + (dir / dest).string());
        if (written) written->push_back(dest);
    }
    return true;
}

} // namespace tn::blockgen
