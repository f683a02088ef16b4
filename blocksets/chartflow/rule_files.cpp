// Reading and writing rule files.
#include "blocksets/chartflow/rule_files.h"

#include <fstream>
#include <iterator>

std::string withNewlines(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the second half of a pair, so "a\r\nb\rc" becomes "a\nb\nc" and no blank line
            // appears.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool readRuleFile(const std::string &path, std::string *text) {
    // Binary, so the line ends arrive as stored and withNewlines alone decides about them.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // A NUL would end the rule text early: what follows it is not a rule.
    content = content.substr(0, content.find('\0'));
    *text = withNewlines(content);
    return true;
}

bool writeRuleFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    // Closing flushes the buffer, so a write that fails only then still shows in the stream's
    // state tested below.
    out.close();
    return bool(out);
}
