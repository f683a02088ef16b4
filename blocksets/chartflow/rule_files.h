// State-chart rule files (".stc", ".txt", ".csv"): the rule text, one line
// of "state;to state;condition" a rule.
#pragma once

#include <string>

// The file's text with every line end ("\r\n", "\r" or "\n") made "\n";
// false (text unchanged) when it cannot be read.
bool readRuleFile(const std::string &path, std::string *text);
// Writes text (lines ending in "\n"), creating or truncating the file;
// false when it cannot be written.
bool writeRuleFile(const std::string &path, const std::string &text);
// text with every line end made "\n".
std::string withNewlines(const std::string &text);
