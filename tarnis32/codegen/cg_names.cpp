// Names and literal texts of generated code.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"


#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Counts the underscore that makeIdentifier may put in front as well.
constexpr size_t kIdentifierLimit = 255;
// Counts one quote only. quoteCString adds 1 for the other, so at most 127 characters of escaped
// text stand between the two quotes.
constexpr size_t kQuotedLimit = 128;
constexpr size_t kUnescapedLimit = 8000;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Different texts can give the same name: "a b" and "a-b" both become "a_b", so a caller that
// needs unique names must add something of its own. A leading digit is kept behind an underscore
// ("2nd" becomes "_2nd"). Null or empty text gives an empty string, which is no identifier.
std::string makeIdentifier(const char *text) {
    std::string out;
    if (!text) return out;
    if (std::isdigit(static_cast<unsigned char>(*text))) out += '_';
    for (const char *c = text; *c && out.size() < kIdentifierLimit; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

// A limit of 0 means no limit. Otherwise it bounds the whole result, both quotes included for a
// string, and the text is cut before the first piece that would not fit. Null text counts as
// empty.
std::string cgEscapeText(const char *text, CgTextUse use, size_t limit) {
    std::string out = use == CG_TEXT_STRING ? "\"" : "";
    size_t closing = use == CG_TEXT_STRING ? 1 : 0;
    char previous = 0;
    for (const char *c = text ? text : ""; *c; previous = *c++) {
        unsigned char u = static_cast<unsigned char>(*c);
        std::string piece(1, *c);
        if (use == CG_TEXT_STRING) {
            switch (*c) {
            case '\t': piece = "\\t"; break;
            case '\n': piece = "\\n"; break;
            case '\r': piece = "\\r"; break;
            case '"': piece = "\\\""; break;
            case '\\': piece = "\\\\"; break;
            // "??" could begin a trigraph.
            case '?': piece = previous == '?' ? "\\?" : "?"; break;
            default:
                if (u < 32 || u == 127) {
                    char octal[8];
                    // Three digits, because an octal escape takes no more than three: byte 1
                    // followed by the character '2' becomes "\0012", where a shorter "\12" would
                    // read back as a newline.
                    std::snprintf(octal, sizeof octal, "\\%03o", unsigned(u));
                    piece = octal;
                }
                break;
            }
        } else {
            // A comment ends at no "*/", opens no nested "/*", and stays on
            // its line.
            if (u < 32 || u == 127) piece = "?";
            else if (*c == '/' && previous == '*') piece = " /";
            else if (*c == '*' && previous == '/') piece = " *";
            else if (*c == '?' && previous == '?') piece = " ?";
        }
        // An escape cut in half would escape the closing quote.
        if (limit && out.size() + piece.size() + closing > limit) break;
        out += piece;
    }
    if (use == CG_TEXT_STRING) out += '"';
    return out;
}

std::string quoteCString(const char *text) {
    return cgEscapeText(text, CG_TEXT_STRING, kQuotedLimit + 1);
}

// The first character is skipped as the opening quote without being looked at, so unquoted text
// loses its first letter. Reading ends at the next unescaped quote, and what follows it is
// ignored.
std::string unescapeString(const char *quoted) {
    std::string out;
    if (!quoted || !*quoted) return out;
    for (const char *c = quoted + 1; *c && *c != '"' && out.size() < kUnescapedLimit; ++c) {
        if (*c != '\\' || !c[1]) {
            out += *c;
            continue;
        }
        char e = *++c;
        switch (e) {
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x': {
            int value = 0, digits = 0;
            // At most two digits are taken, where C would take as many as follow: "\x414" gives
            // 'A' and then '4'.
            while (digits < 2 && hexValue(c[1]) >= 0) {
                value = value * 16 + hexValue(*++c);
                ++digits;
            }
            // "\x" without a digit stands for the x itself.
            out += digits ? char(value) : 'x';
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int value = e - '0';
                for (int k = 0; k < 2 && c[1] >= '0' && c[1] <= '7'; ++k)
                    value = value * 8 + (*++c - '0');
                out += char(value);
            } else {
                // Covers the escaped quote, backslash and question mark that cgEscapeText writes.
                out += e;
            }
            break;
        }
    }
    return out;
}

std::string fileBaseName(const char *path) {
    std::string name = path ? path : "";
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    else if (name.size() >= 2 && name[1] == ':')
        name.erase(0, 2);
    // Looked for only after the folders are gone, so a dot in a folder name cuts nothing. Only the
    // last extension goes: "a.b.c" gives "a.b".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}
