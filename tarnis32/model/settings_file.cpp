/*
 * Reads and writes single values in one section of the program's ini profile, and turns command
 * strings into command numbers. The readers get their text from valueText, which treats a missing
 * and an empty value alike; the numeric ones then return 0 and leave the output untouched, so a
 * caller can preset a default. The number writers format their value and hand it to
 * writeIniString. Commands go out through the function installed with setMainCommandPoster.
 */
#include "tarnis32/model/settings_file.h"

#include "platform/core/ini_profile.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Room the numeric readers give a value's text.
constexpr int kNumberTextSize = 32;
constexpr int kRealTextSize = 64;

struct CommandString {
    const char *text;
    int command;
};
constexpr CommandString kCommandStrings[] = {
    {"File.Exit", 57665},      {"File.Save", 57603},          {"File.Print", 57607},
    {"Simulate.Reset", 1585},  {"Simulate.ResetStates", 610}, {"Simulate.SnapStates", 247},
    {"Simulate.Go", 55},       {"Simulate.Stop", 56},         {"Simulate.Continue", 57},
    {"Simulate.CodeGen", 213}, {"Simulate.Step", 53},         {"View.Status", 59393},
};

PostCommandFn commandPoster = nullptr;

// The value's text cut to size - 1 characters; false when missing or empty.
bool valueText(const char *key, std::string &text, int size) {
    text = programProfile().getString(kIniSection, key);
    // Leaves room for the final zero: a size of 32 keeps 31 characters.
    if (text.size() >= size_t(size)) text.resize(size_t(size) - 1);
    return !text.empty();
}

} // namespace

int readIniString(const char *key, char *out, int size) {
    if (!out || size <= 0) return 0;
    std::string text;
    valueText(key, text, size);
    // The cut text and its final zero fit in size bytes; a missing value gives an empty string and
    // 0.
    std::memcpy(out, text.c_str(), text.size() + 1);
    return int(text.size());
}

int readIniInt(const char *key, int *out) {
    std::string text;
    if (!valueText(key, text, kNumberTextSize)) return 0;
    *out = std::atoi(text.c_str());
    return 1;
}

int readIniByte(const char *key, char *out) {
    std::string text;
    if (!valueText(key, text, kNumberTextSize)) return 0;
    *out = char(std::atoi(text.c_str()));
    return 1;
}

// Base 16 takes the "0x" that writeIniHex puts in front, but doesn't need it: "0x1f" and "1f" both
// give 31.
int readIniHex(const char *key, int *out) {
    std::string text;
    if (!valueText(key, text, kNumberTextSize)) return 0;
    *out = int(std::strtol(text.c_str(), nullptr, 16));
    return 1;
}

int readIniDouble(const char *key, double *out) {
    std::string text;
    if (!valueText(key, text, kRealTextSize)) return 0;
    // Read in the C form whatever the locale, as the writer writes it.
    const char *p = text.c_str();
    // from_chars accepts neither leading blanks nor a '+', so both are stepped over first.
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+') ++p;
    double value = 0.0;
    auto result = std::from_chars(p, text.c_str() + text.size(), value);
    *out = result.ec == std::errc() ? value : 0.0;
    // Text that is no number still counts as found and gives 0.0.
    return 1;
}

int writeIniString(const char *key, const char *text) {
    return programProfile().writeString(kIniSection, key, text) ? 1 : 0;
}

int writeIniInt(const char *key, int value) {
    char text[kNumberTextSize];
    std::snprintf(text, sizeof text, "%d", value);
    return writeIniString(key, text);
}

int writeIniHex(const char *key, int value) {
    char text[kNumberTextSize];
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return writeIniString(key, text);
}

int writeIniDouble(const char *key, double value) {
    char text[kRealTextSize];
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 6);
    *result.ptr = 0;
    return writeIniString(key, text);
}

int commandStringId(const char *text) {
    if (!text) return 0;
    for (const CommandString &row : kCommandStrings)
        if (equalsNoCase(row.text, text)) return row.command;
    return 0;
}

// Returns 1 for a known command even when no poster is installed and nothing is sent.
int execCommandString(const char *text) {
    int command = commandStringId(text);
    if (!command) return 0;
    if (commandPoster) commandPoster(command);
    return 1;
}

void setMainCommandPoster(PostCommandFn post) {
    commandPoster = post;
}
