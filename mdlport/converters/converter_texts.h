// Small text helpers the converter units share: printf formatting into a
// string, the parameter text with its default, and the native "%d;%d" size.
#pragma once

#include "mdlport/framework/converter.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace mdl {

inline std::string textf(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline std::string textf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::vsnprintf(out.data(), out.size() + 1, format, again);
    va_end(again);
    return out;
}

// The block's own or default text of a parameter, else the Simulink default.
inline std::string settingText(const BlockConverter &block, const char *name,
                               const char *defaultText) {
    std::string text = block.getParameter(name);
    return text.empty() ? std::string(defaultText) : text;
}

// The scalarToVec text of a size: rows and columns.
inline std::string shapeText(const DimensionPair &d) {
    return textf("%d;%d", d.rows, d.columns);
}

// Input n's size (1-based) when the block has it and it is known, else scalar.
inline DimensionPair knownInput(const BlockConverter &block, int n = 1) {
    const DimensionArray &in = block.dimensions[P_IN];
    if (n > in.size()) return scalarDimensions;
    const DimensionPair &d = in.elementAt(n - 1);
    return d == unknownDimensions || !d.isSet() ? scalarDimensions : d;
}

// A known vector or matrix small enough to be built element by element
// (larger ones, which only a damaged or hostile file gives, stay whole).
inline bool elementWise(const DimensionPair &d) {
    return d.isNonScalar() && d.elementCount() >= 1 && d.elementCount() <= kMaxPortCount;
}

// A text for a quoted diagram record: a backslash before each double
// quote and backslash.
inline std::string recordQuoted(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A native table block reads the file its name gives: the whole absolute
// path, which its parameter text may hold only in part.
inline void nameFile(Node *block, const std::string &path) {
    applyNodeScript(block, ("n=\"" + recordQuoted(path) + "\"\ncEOF").c_str());
}

} // namespace mdl
