#include "tarnis32/model/kept_records.h"

#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/file_slots.h"

#include <cstring>
#include <unordered_map>

namespace {

std::unordered_map<const Node *, std::vector<std::string>> &kept() {
    static std::unordered_map<const Node *, std::vector<std::string>> table;
    return table;
}

// The rest of the current line, its line end taken but not kept.
std::string restOfLine() {
    std::string text;
    for (int c = getC(); c != -1 && c != '\n'; c = getC())
        if (c != '\r') text += char(c);
    return text;
}

// A line that begins a record of the diagram rather than the item's data:
// blocks, tab attributes, connections, member lists and the end record.
bool beginsDiagramRecord(int c) {
    return c == -1 || c == 0 || std::strchr("NfIGc", c) != nullptr;
}

} // namespace

void keepRecordLine(const Node *node, const std::string &line) {
    if (node) kept()[node].push_back(line);
}

const std::vector<std::string> *keptRecordLines(const Node *node) {
    auto it = kept().find(node);
    return it == kept().end() ? nullptr : &it->second;
}

void forgetKeptRecords(const Node *node) {
    kept().erase(node);
}

void keepRestOfRecord(Node *node, int letter) {
    keepRecordLine(node, std::string(1, char(letter)) + restOfLine());
}

void keepOleItemRecord(Node *node) {
    std::vector<std::string> lines{"Oi" + restOfLine()};
    while (!beginsDiagramRecord(peekC()))
        lines.push_back(restOfLine());
    // Data running into the end of the input were cut short: no item, said
    // once, rather than a damaged item written back on the next save.
    if (peekC() == -1 || peekC() == 0) {
        readerMessage(MB_OK | MB_ICONEXCLAMATION,
                      "the embedded object's data end with the file; the OLEobject block is "
                      "read without its object");
        return;
    }
    for (const std::string &line : lines) keepRecordLine(node, line);
}

void writeKeptRecords(const Node *node) {
    if (const std::vector<std::string> *lines = keptRecordLines(node))
        for (const std::string &line : *lines) {
            putString(line.c_str());
            putC('\n');
        }
}
