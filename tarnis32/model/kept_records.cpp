/*
 * Keeps lines of text per node in a table outside the node and writes them back in the order read.
 * The key is the node's address, so forgetKeptRecords has to run when a node goes away; otherwise
 * a later node at the same address would inherit its lines.
 */
#include "tarnis32/model/kept_records.h"

#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/ole_item_data.h"

#include <unordered_map>

namespace {

std::unordered_map<const Node *, std::vector<std::string>> &kept() {
    static std::unordered_map<const Node *, std::vector<std::string>> table;
    return table;
}

// The rest of the current line, its line end taken but not kept.
std::string restOfLine() {
    std::string text;
    // getC gives -1 at the end of input, so a last line without a line end is still returned.
    for (int c = getC(); c != -1 && c != '\n'; c = getC())
        if (c != '\r') text += char(c);
    return text;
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
    forgetOleItemData(node);
}

// Letter 'U' followed by "=3" is kept as "U=3".
void keepRestOfRecord(Node *node, int letter) {
    keepRecordLine(node, std::string(1, char(letter)) + restOfLine());
}

void keepOleItemRecord(Node *node) {
    readOleItemRecord(node);
}

void writeKeptRecords(const Node *node) {
    if (const std::vector<std::string> *lines = keptRecordLines(node))
        for (const std::string &line : *lines) {
            putString(line.c_str());
            putC('\n');
        }
    writeOleItemRecord(node);
}
