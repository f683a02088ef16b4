// The diagram report writer. Every line inside a section carries the
// indentation of the level being reported, two blanks per level.
#include "tarnis32/app/diagram_report.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/app/rtf_text.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <QTextDocument>

#include <cstring>

namespace {

// Writes the diagram report as plain text through the putString file layer. writeDiagramReport
// creates the file and writes the title lines and then, by flag, the aliases. It goes on either
// with a recursive walk from the top compound, where reportLevel reports one level and descends
// into its members, or with flat sections over the global node list. The section writers take a
// node list, so both paths share them. The current indentation and the flags are file-level state
// that must be set before the first line is written.
constexpr int kKindComment = 4;
constexpr int kKindBezel = 5;
constexpr int kKindImport = 7;
constexpr int kKindExport = 8;
constexpr int kKindAnimate = 48;
constexpr int kKindMap = 56;
constexpr int kKindButton = 57;
constexpr int kKindTransferFunction = 82;
constexpr int kKindStateSpace = 83;
// Upper bound on the image slots read from one block, whatever its imageCount says.
constexpr unsigned kMaxReportedImages = 64;

// Counted in levels, not blanks. reportLevel raises and lowers it in pairs, and it is 0 for the
// title lines, the aliases and the flat sections.
int indentation = 0;
int reportFlags = 0;

// One line's worth of text at the current indentation (no length limit).
void reportLine(const std::string &text) {
    for (int i = 0; i < indentation; ++i)
        putString("  ");
    putString(text.c_str());
    putString("\n");
}

// The blank line before the title goes straight to putString, so it carries no indentation. A
// section opened here is closed with reportRule.
void reportHeading(const char *title) {
    putString("\n");
    reportLine(std::string(title) + ":");
    reportLine("___________________");
}

void reportRule() {
    reportLine("___________________");
    putString("\n");
}

// Writes lines one by one so that each carries the indentation.
void reportText(const std::string &text) {
    // "a\r\n\nb\n" gives three lines: "a", an empty one and "b". The carriage return is dropped,
    // the blank line is kept, and the final newline adds no further line because start then equals
    // the size.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack a newline. Then end becomes the size, start moves past it and the
        // loop ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reportLine(line);
        start = end + 1;
    }
}

// Stands in for a null string, which must not reach std::string or its operators.
const char *textOr(const char *text) {
    return text ? text : "";
}

// The file names of the image images in order, stopping at the first empty one.
void imageSlotFiles(const Node *node, std::vector<std::string> &files) {
    auto *images = static_cast<const NodeImageSlot *>(node->images);
    if (!images) return;
    for (unsigned i = 0; i < node->imageCount && i < kMaxReportedImages; ++i) {
        // Slots behind a gap are not looked at: with paths in slots 0 and 2 only, slot 0 alone is
        // reported.
        if (!images[i].path || !images[i].path[0]) break;
        files.emplace_back(images[i].path);
    }
}

// The files one block refers to, by its kind.
std::vector<std::string> filesOfNode(const Node *node) {
    std::vector<std::string> files;
    switch (node->kind) {
    case kKindBezel: {
        auto *record = static_cast<const BezelRecord *>(node->typeRecord);
        auto *images = static_cast<const NodeImageSlot *>(node->images);
        // A bezel counts as using a file only while solidColor is 0. Otherwise nothing is listed,
        // even if its first slot has a path. Slots after the first are ignored.
        if (record && record->solidColor == 0 && images && node->imageCount > 0 && images[0].path &&
            images[0].path[0])
            files.emplace_back(images[0].path);
        break;
    }
    // For these kinds the block's name is itself the file name.
    case kKindImport:
    case kKindExport:
    case kKindMap:
        if (node->name && node->name[0]) files.emplace_back(node->name);
        break;
    case KIND_COMPOUND:
    case kKindAnimate:
    case kKindButton:
        imageSlotFiles(node, files);
        break;
    case KIND_EMBED: {
        auto *record = static_cast<const EmbedRecord *>(node->typeRecord);
        if (record && record->fileName[0]) files.emplace_back(record->fileName);
        break;
    }
    case kKindTransferFunction:
    case kKindStateSpace: {
        auto *record = static_cast<const LinearBlockRecord *>(node->typeRecord);
        // The name is taken as a file only when the flag says the block's data comes from one.
        // Without the flag it is left out of the list.
        if (record && (record->flags & LINEAR_FROM_FILE) && node->name && node->name[0])
            files.emplace_back(node->name);
        break;
    }
    default:
        break;
    }
    return files;
}

// The heading waits for the first file found, so a list without files leaves no trace in the
// report. Files are not merged: one used by two blocks appears twice, in list order.
void reportFilesUsed(const List *list) {
    bool printed = false;
    for (unsigned i = 0; i < listCount(list); ++i) {
        auto *node = static_cast<const Node *>(getListItem(list, int(i)));
        if (!node) continue;
        for (const std::string &file : filesOfNode(node)) {
            if (!printed) reportHeading("Files used");
            printed = true;
            reportLine(file);
        }
    }
    if (printed) reportRule();
}

void reportComments(const List *list) {
    bool printed = false;
    for (unsigned i = 0; i < listCount(list); ++i) {
        auto *node = static_cast<const Node *>(getListItem(list, int(i)));
        if (!node || node->kind != kKindComment) continue;
        if (!printed) reportHeading("Comments");
        printed = true;
        // Comments can span several lines, so they go through reportText to keep the indentation
        // on each.
        reportText(commentReportText(node->text));
    }
    if (printed) reportRule();
}

void reportVariablesUsed(const List *list) {
    bool printed = false;
    for (unsigned i = 0; i < listCount(list); ++i) {
        auto *node = static_cast<const Node *>(getListItem(list, int(i)));
        if (!node || node->kind != KIND_VARIABLE) continue;
        if (!printed) reportHeading("Variables used");
        printed = true;
        // The ">>" prefix marks global variables. Each variable block gets its own line, so a name
        // used by three blocks is listed three times.
        reportLine(std::string(isGlobalVariableNode(node) ? ">>" : "") + textOr(node->name));
    }
    if (printed) reportRule();
}

// The names of the variables visible from compound, two blanks before each.
void printVarNameList(Node *compound) {
    // The build call has to come first, since the list fetched next is the one it fills. A null
    // compound is passed for the flat report.
    buildVarNameList(compound);
    List *names = getVarNameList();
    for (unsigned i = 0; i < listCount(names); ++i) {
        auto *node = static_cast<const Node *>(getListItem(names, int(i)));
        if (node) reportLine(std::string("  ") + textOr(node->name));
    }
}

void reportLocalAliases() {
    const LocalAliasMap &map = getLocalAliasMap();
    if (map.empty()) return;
    putString("\n_______________________\n");
    putString(("\n" + std::to_string(map.size()) + " local aliases:\n").c_str());
    for (const auto &[name, stored] : map) {
        // One leading '*' is a mark in the stored value and is not printed: "*5" under the name x
        // comes out as "x = 5".
        std::string value = !stored.empty() && stored[0] == '*' ? stored.substr(1) : stored;
        putString((name + " = " + value + "\n").c_str());
    }
    putString("\n_______________________\n");
}

// The whole "Directories" section of the program's profile, one key=value
// line each.
void reportGlobalAliases() {
    reportHeading("Global Aliases");
    IniProfile &profile = programProfile();
    for (const std::string &key : profile.sectionKeys("Directories"))
        reportLine(key + "=" + profile.getString("Directories", key));
    reportRule();
}

// Connectors without a label are skipped, and so is a null one, which lets reportLevel pass
// enableWart unchecked. Input 2 labelled "speed" prints as "Input 2: speed".
void reportConnector(const Wart *wart, bool input) {
    if (!wart || !wart->labelText || !wart->labelText[0]) return;
    // Input number 0 is the enable connector. Its label decides whether the line appears but is
    // not printed.
    if (input && wart->number == 0) {
        reportLine("Enabled input");
        return;
    }
    reportLine(std::string(input ? "In" : "Out") + "put " + std::to_string(wart->number) + ": " +
               wart->labelText);
}

Node *topLevelCompound() {
    return simSettings.topLevelCompound ? simSettings.topLevelCompound : getRootCompound();
}

// The level's title stands at the outer indentation and its contents one step deeper. The level's
// own sections come first, then its nested compounds and the roots of embedded diagrams, each by
// recursion in member order.
void reportLevel(Node *compound) {
    const bool top = compound == topLevelCompound();
    reportLine(std::string("Diagram Level: ") + (top ? "Top" : textOr(compound->name)));
    ++indentation;
    if (reportFlags & REPORT_CONNECTOR_LABELS) {
        for (unsigned i = 0; i < listCount(&compound->inputs); ++i)
            reportConnector(static_cast<const Wart *>(getListItem(&compound->inputs, int(i))),
                            true);
        reportConnector(compound->enableWart, true);
        for (unsigned i = 0; i < listCount(&compound->outputs); ++i)
            reportConnector(static_cast<const Wart *>(getListItem(&compound->outputs, int(i))),
                            false);
    }
    const List *members = compoundMembers(compound);
    if (reportFlags & REPORT_VARIABLES) reportVariablesUsed(members);
    if (reportFlags & REPORT_FILES) reportFilesUsed(members);
    if (reportFlags & REPORT_COMMENTS) reportComments(members);
    for (unsigned i = 0; i < listCount(members); ++i) {
        auto *member = static_cast<Node *>(getListItem(members, int(i)));
        if (!member) continue;
        if (member->kind == KIND_COMPOUND)
            reportLevel(member);
        else if (member->kind == KIND_EMBED)
            if (Node *inner = embeddedRoot(member)) reportLevel(inner);
    }
    // Must balance the increment above, or the levels that follow would be shifted to the right.
    --indentation;
}

// Counts compound blocks, not nesting depth: three compounds side by side give 3, which the report
// prints as "layers".
int countCompoundBlocks() {
    int count = 0;
    List *nodes = getGlobalNodes();
    for (unsigned i = 0; i < listCount(nodes); ++i) {
        auto *node = static_cast<const Node *>(getListItem(nodes, int(i)));
        if (node && node->kind == KIND_COMPOUND) ++count;
    }
    return count;
}

} // namespace

ReportOptions &reportOptions() {
    // One object for the whole program. Callers get a reference, so what they change is still
    // there at the next call.
    static ReportOptions options;
    return options;
}

std::string commentReportText(const char *stored) {
    if (!stored) return {};
    // Text that is not rich text is returned unchanged, line breaks included. Splitting it into
    // lines is left to reportText.
    if (!isRtfText(stored)) return stored;
    QTextDocument document;
    readRtf(stored, &document);
    return document.toPlainText().toStdString();
}

bool writeDiagramReport(const char *fileName, int flags) {
    if (!fileName || !fileName[0]) return false;
    // Both values are set anew for each report, because reportLevel reads the flags from
    // file-level state and not from a parameter.
    indentation = 0;
    reportFlags = flags;
    // Nothing may be written before this succeeds. On failure the function leaves without
    // fileClose, as no file was opened.
    if (!fileCreate(fileName)) return false;
    reportLine(std::string("Report for ") + textOr(appServices().getDiagramPath()) +
               " generated on " + timeString(nullptr));
    reportLine(std::string("Title: ") + simSettings.title);
    reportLine(std::string("Author: ") + simSettings.author);
    reportLine("Stats: " + std::to_string(getCurrentNodeCount()) + " blocks, " +
               std::to_string(countCompoundBlocks()) + " layers");
    if (simSettings.comment && simSettings.comment[0])
        reportLine(std::string("Log: ") + simSettings.comment);
    if (flags & REPORT_ALIASES) {
        reportLocalAliases();
        reportGlobalAliases();
    }
    // Connector labels are written only on this path; the flat report ignores their flag. Aliases,
    // written above, appear in both forms.
    if (flags & REPORT_BY_LEVEL) {
        if (Node *top = topLevelCompound()) reportLevel(top);
    } else {
        List *nodes = getGlobalNodes();
        // Unlike the other flat sections, this one prints its heading and rule even when there are
        // no names to list.
        if (flags & REPORT_VARIABLES) {
            reportHeading("Global Variables");
            printVarNameList(nullptr);
            reportRule();
        }
        if (flags & REPORT_FILES) reportFilesUsed(nodes);
        if (flags & REPORT_COMMENTS) reportComments(nodes);
    }
    fileClose();
    return true;
}
