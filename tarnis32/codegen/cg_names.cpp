// Names and literal texts of generated code.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/variables.h"

#include <cctype>
#include <cstring>

namespace {

constexpr size_t kIdentifierLimit = 255;
constexpr size_t kQuotedLimit = 128;
constexpr size_t kUnescapedLimit = 8000;

bool isIdentifierChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Where token starts in text at or after from, at identifier boundaries.
size_t findToken(const char *text, size_t from, const char *token) {
    size_t length = std::strlen(token);
    for (const char *p = std::strstr(text + from, token); p; p = std::strstr(p + 1, token)) {
        size_t at = size_t(p - text);
        bool before = at > 0 && (isIdentifierChar(text[at - 1]) || text[at - 1] == '.');
        bool after = isIdentifierChar(text[at + length]);
        if (!before && !after) return at;
    }
    return std::string::npos;
}

} // namespace

std::string makeIdentifier(const char *text) {
    std::string out;
    if (!text) return out;
    if (std::isdigit(static_cast<unsigned char>(*text))) out += '_';
    for (const char *c = text; *c && out.size() < kIdentifierLimit; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

std::string quoteCString(const char *text) {
    std::string out = "\"";
    for (const char *c = text ? text : ""; *c; ++c) {
        const char *pair = nullptr;
        switch (*c) {
        case '\t':
            pair = "\\t";
            break;
        case '\n':
            pair = "\\n";
            break;
        case '\r':
            pair = "\\r";
            break;
        case '"':
            pair = "\\\"";
            break;
        case '\\':
            pair = "\\\\";
            break;
        default:
            break;
        }
        size_t width = pair ? 2 : 1;
        // A pair cut in half would escape the closing quote.
        if (out.size() + width > kQuotedLimit) break;
        if (pair)
            out += pair;
        else
            out += *c;
    }
    out += '"';
    return out;
}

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
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string cgTranslateExpression(Node *block, const char *text) {
    std::string out;
    if (!text) return out;
    size_t copied = 0;
    resetCgTokenizer();
    for (const char *token = nextCgToken(text); token; token = nextCgToken(nullptr)) {
        std::string name = token;
        size_t at = findToken(text, copied, name.c_str());
        if (at == std::string::npos) continue;
        size_t start = at;
        while (start > copied && text[start - 1] == ':')
            --start;
        if (start < at) {
            // A scoped variable: its colons belong to the name.
            std::string scoped(text + start, at - start + name.size());
            out.append(text + copied, start - copied);
            if (Node *variable = lookupVariableNode(block, scoped.c_str())) {
                out += cgVariableName(variable);
            } else {
                out += scoped;
                setNodeErr(block);
                debMsg("Reference to undefined variable: '%s'", scoped.c_str());
                cgContext().errorBlocks.insert(block);
            }
        } else if (name.size() > 1 && name[0] == '$' && std::isalpha((unsigned char)name[1])) {
            // A system variable: left as it stands, its "$" would be taken
            // for the enable input.
            out.append(text + copied, at - copied);
            Node *variable = lookupVariableNode(block, name.c_str());
            out += variable ? cgVariableName(variable) : name;
        } else {
            out.append(text + copied, at - copied);
            out += name == "pi" ? "_NATURAL_CONSTANT_PI" : name;
        }
        copied = at + name.size();
    }
    out += text + copied;
    resetCgTokenizer();
    return out;
}
