// String routines and path qualification.
#include "tarnis32/model/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// ASCII only, so that the answers never depend on the process locale.
inline unsigned char upperAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
inline unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// The difference is cut to eight bits, so unequal bytes never give 0, but the sign can differ from
// the unsigned order: 0xE0 against 0x41 is 159, which becomes -97.
inline int signed8Difference(unsigned char a, unsigned char b) {
    return static_cast<int8_t>(a - b);
}

} // namespace

// The const is cast away from a pointer into the caller's own text; write through it only if that
// text is modifiable. A c of 0 finds the terminator.
char *findChar(const char *text, int c) {
    return const_cast<char *>(std::strchr(text, c));
}

char *findLastChar(const char *text, int c) {
    return const_cast<char *>(std::strrchr(text, c));
}

// The end of either string counts as a match, so "ab" equals "abc" and an empty string equals
// everything. Use compareExact where length matters.
int compareN(const char *a, const char *b, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char ca = a[i], cb = b[i];
        if (ca == 0 || cb == 0) return 0;
        if (ca != cb) return signed8Difference(ca, cb);
    }
    return 0;
}

int compareNoCaseN(const char *a, const char *b, int n) {
    for (int i = 0; i < n; ++i) {
        unsigned char ca = upperAscii(a[i]), cb = upperAscii(b[i]);
        if (ca == 0 || cb == 0) return 0;
        if (ca != cb) return signed8Difference(ca, cb);
    }
    return 0;
}

int compareNoCase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char ca = upperAscii(*a), cb = upperAscii(*b);
        if (ca == 0 || cb == 0) return 0;
        if (ca != cb) return signed8Difference(ca, cb);
    }
}

int compareExact(const char *a, const char *b) {
    return std::strcmp(a, b);
}

// Here the terminator takes part in the comparison, so "ab" sorts before "abc". Folding to lower
// case puts '_' (95) before the letters.
int compareNoCaseExact(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char ca = lowerAscii(*a), cb = lowerAscii(*b);
        if (ca != cb || ca == 0) return int(ca) - int(cb);
    }
}

bool hasFileExtension(const char *path, const char *extension) {
    const char *name = path;
    // Only the last path component is searched, so the dot in "run.1/data" is not taken for an
    // extension.
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = std::strrchr(name, '.');
    // A name without a dot gets the empty string at its terminator, which matches an extension of
    // "" or ".".
    const char *own = dot ? dot + 1 : name + std::strlen(name);
    if (*extension == '.') ++extension;
    return compareNoCaseExact(own, extension) == 0;
}

char *findSubString(const char *text, const char *part) {
    return const_cast<char *>(std::strstr(text, part));
}

bool containsStringNoCase(const char *text, const char *part) {
    size_t length = std::strlen(part);
    for (; *text; ++text) {
        size_t i = 0;
        while (i < length && text[i] && upperAscii(text[i]) == upperAscii(part[i]))
            ++i;
        if (i == length) return true;
    }
    // Reached with an empty part only when text is empty too, as the loop never ran.
    return length == 0;
}

char *lowerString(char *text) {
    for (char *p = text; *p; ++p)
        *p = char(lowerAscii(*p));
    return text;
}

// No terminator is written when source has n or more characters: "abcd" with n = 3 stores just
// "abc".
char *copyStringN(char *destination, const char *source, int n) {
    for (int i = 0; i < n; ++i)
        if ((destination[i] = source[i]) == 0) break;
    return destination;
}

// n limits the characters taken from source, not the buffer: destination needs room for its
// present length plus n plus 1.
char *appendStringN(char *destination, const char *source, int n) {
    char *end = destination + std::strlen(destination);
    int i = 0;
    for (; i < n && source[i]; ++i)
        end[i] = source[i];
    end[i] = 0;
    return destination;
}

std::string mapOldPath(const char *path) {
    std::string text(path);
    for (char &c : text)
        if (c == '\\') c = '/';
    unsigned char first = text.empty() ? 0 : text[0];
    bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    // "C:\data\a.m" becomes "/data/a.m", while "C:a.m" becomes the relative "a.m".
    if (letter && text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    return text;
}

bool qualifyPath(char *out, const char *path, size_t outSize) {
    if (outSize == 0) return false;
    // A path holding '$' is copied as it stands, cut to fit, and still gives false; the other
    // failures leave out untouched.
    if (std::strchr(path, '$')) {
        size_t length = std::min(std::strlen(path), outSize - 1);
        std::memcpy(out, path, length);
        out[length] = 0;
        return false;
    }
    std::string mapped = mapOldPath(path);
    if (mapped.empty()) return false;

    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(mapped, error);
    if (error) return false;
    std::string text = full.lexically_normal().string();
    if (!text.empty() && text.back() == '/') {
        // A directory came out: name the file the input ended with.
        std::string name =
            mapped.substr(mapped.rfind('/') == std::string::npos ? 0 : mapped.rfind('/') + 1);
        if (name != "." && name != "..") text += name;
    }
    // The terminator needs its own byte, and a path that does not fit is refused, not cut.
    if (text.size() + 1 > outSize) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}
