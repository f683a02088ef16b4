// The block project generator: the rules of the wizard's pages (without
// widgets, shared by the wizard and the command line), the macro
// dictionary they fill, the template expander and the writer of the
// generated project.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

namespace tn::blockgen {

using Macros = std::map<std::string, std::string>;

constexpr int kMaxConnectors = 128;

// The type items of the data types page, in combo order.
struct PinTypeName {
    const char *item; // as the combo shows it
    const char *code; // the interface's type code
};
extern const std::array<PinTypeName, 8> kPinTypes;
constexpr int kScaledIntItem = 4;
constexpr int kMatrixItem = 7;

struct PinRecord {
    int type = kScaledIntItem;
    int dim1 = 1;
    int dim2 = 16;
};

// The code generation page's sections, in combo order (the end section is
// not in the combo).
enum CodeSection { CG_INCLUDE, CG_INIT, CG_DECL, CG_MAIN, CG_PORT_REF, CG_END, kCodeSections };
extern const std::array<const char *, kCodeSections> kSectionMacros;
extern const std::array<const char *, kCodeSections> kSectionItems;
extern const std::array<const char *, kCodeSections> kSectionHelps;

class BlockWizardRules {
  public:
    BlockWizardRules();

    // Names page.
    std::string baseFunctionName = "myFunc";
    std::string blockName = "my block\\n2nd line";

    // Connectors page. "+" appends a label and raises the count (an empty
    // text adds nothing); "-" removes one and lowers the count; moving
    // answers the label's new place (it stays selected).
    int inputCount = 0, outputCount = 0;
    std::vector<std::string> inputLabels, outputLabels;
    bool addLabel(bool input, const std::string &text);
    bool removeLabel(bool input, int index);
    int moveLabel(bool input, int index, int delta);

    // Data types page: one record per connector up to the count.
    bool customTypes = false;
    PinRecord &pin(bool input, int index); // index from 0; grows the records
    const PinRecord &pinOrDefault(bool input, int index) const;

    // Code generation page. Opening it rebuilds the declaration and the
    // main-line code from the counts until the user edits them.
    bool wantCodeGen = false;
    std::array<std::string, kCodeSections> sections;
    void openCodeGenPage();
    void editSection(int index, const std::string &text);

    // Menu page.
    std::string menu1 = "My Blocks", menu2 = "My Block Category", menu3 = "My Block";
    bool wantDialog = false;

    // The pages' dismissals: each sets its macros; false (with a message
    // naming the field) keeps the page open and sets nothing.
    bool leaveNames(Macros &m, std::string *error) const;
    bool leaveConnectors(Macros &m, std::string *error) const;
    bool leaveTypes(Macros &m, std::string *error) const;
    bool leaveCodeGen(Macros &m, std::string *error) const;
    bool leaveMenu(Macros &m, std::string *error) const;
    // Wizard start, then every page as if left in turn.
    bool allMacros(Macros &m, std::string *error) const;

    // A count's text: 0 to 128, else false with the range message.
    static bool parseCount(const std::string &text, int *count, std::string *error);

  private:
    std::vector<PinRecord> inPins_, outPins_;
    bool declEdited_ = false, mainEdited_ = false;
};

// The default main-line code and declaration for the counts.
std::string defaultMainLine(int inputs);
std::string defaultDeclaration(int outputs);

// The project-name macros: root, Root, ROOT, Safe_root and SAFE_ROOT.
void setProjectNameMacros(Macros &m, const std::string &name);
// The name made a C identifier.
std::string safeIdentifier(const std::string &name);
// A project name that may become file names and source text: letters,
// digits, blank, '_', '-' and '.', not starting with '.' or '-'.
bool checkProjectName(const std::string &name, std::string *error);
// Whether text may stand between the double quotes of a C string literal
// as typed (its escapes kept, no quote or line break of its own).
bool isStringLiteralBody(const std::string &text);
bool isCIdentifier(const std::string &text);

// Expands a template: $$macro$$, $$IF(m) / $$ELSE / $$ENDIF lines ($$IF is
// true when m is set and not empty) and $$// comment lines. False with a
// message on an unbalanced $$IF.
bool expandTemplate(const std::string &text, const Macros &m, std::string *out, std::string *error);

// The generator's templates by file name (built in).
const std::string *findTemplate(const std::string &name);

// The confirmation text shown before writing.
std::string confirmationText(const Macros &m);

// Writes the project for the macros (project-name macros included) into
// folder, which must not exist or be empty; includeDir is where tnuser.h
// lies. The written files' names, or false with a message.
bool generateProject(const std::string &folder, const Macros &m, const std::string &includeDir,
                     std::vector<std::string> *written, std::string *error);

// Checks every macro the templates paste into source text.
bool checkMacros(const Macros &m, std::string *error);

} // namespace tn::blockgen
