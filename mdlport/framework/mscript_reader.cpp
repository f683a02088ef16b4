/*
 * Reads a script of "name = value" statements and hands each name and value text to
 * WorkspaceList::setEntry, in script order. The string overload of read does the work through run;
 * the FILE overload first loads the whole stream, and readImportWorkspaceScript feeds it the file
 * an environment variable names. run takes names and "=" as tokens but values as raw text from
 * valuePart, all moving one position through the text. A statement that does not fit is dropped
 * and reading goes on.
 */
#include "mdlport/framework/mscript_reader.h"

#include "mdlport/framework/host.h"
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/translator.h"
#include "mdlport/framework/workspace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

namespace mdl {

namespace {

enum { TK_END, TK_STATEMENT_END, TK_SEMICOLON, TK_EQUALS, TK_NAME, TK_NUMBER, TK_OTHER };

// ASCII only, whatever the locale. The -1 at the end of the text is neither letter nor digit, so
// the scanning loops stop there.
bool isLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The key is "@" with the whole digit run, so "@12" is never taken as "@1" and "2"; an unknown key
// stays as written. With "@1" mapped to "5", "@1*@2" becomes "5*@2". Inserted text is not scanned
// again.
std::string substituted(const std::string &value, const std::map<std::string, std::string> &mask) {
    std::string out;
    size_t i = 0;
    while (i < value.size()) {
        if (value[i] == '@' && i + 1 < value.size() && isDigit((unsigned char)value[i + 1])) {
            size_t e = i + 1;
            while (e < value.size() && isDigit((unsigned char)value[e])) ++e;
            auto it = mask.find(value.substr(i, e - i));
            out += it == mask.end() ? value.substr(i, e - i) : it->second;
            i = e;
            continue;
        }
        out += value[i++];
    }
    return out;
}

} // namespace

void MScriptReader::skipLine() {
    for (int c = get(); c != -1 && c != '\n'; c = get()) {
    }
}

// Characters up to a line end or ";" outside brackets, trimmed.
std::string MScriptReader::valuePart() {
    while (peek() == ' ' || peek() == '\t') get();
    std::string part;
    int depth = 0;
    for (int c = peek(); c != -1; c = peek()) {
        // The terminator stays unread for run. Inside brackets it belongs to the value, so "[1;
        // 2]" is taken whole; an extra "]" makes depth negative, hence "<= 0".
        if (depth <= 0 && (c == '\n' || c == '\r' || c == ';')) break;
        if (c == '[') ++depth;
        if (c == ']') --depth;
        part += char(get());
    }
    return trimmed(part);
}

void MScriptReader::run(const std::map<std::string, std::string> &mask, WorkspaceList &workspace) {
    // Only a name fills text. A comment is skipped up to its line end, which still comes back as
    // TK_STATEMENT_END.
    auto token = [this](std::string &text) {
        for (;;) {
            int c = peek();
            if (c == ' ' || c == '\t' || c == '\r') {
                get();
            } else if (c == '%') {
                while (peek() != -1 && peek() != '\n') get();
            } else {
                break;
            }
        }
        text.clear();
        int c = get();
        if (c == -1) return TK_END;
        if (c == '\n') return TK_STATEMENT_END;
        if (c == ';') return TK_SEMICOLON;
        if (c == '=') return TK_EQUALS;
        if (isLetter(c)) {
            text += char(c);
            while (isLetter(peek()) || isDigit(peek()) || peek() == '_') text += char(get());
            return TK_NAME;
        }
        if (isDigit(c) || c == '-') {
            while (isDigit(peek()) || peek() == '.' || peek() == 'e' || peek() == 'E') get();
            return TK_NUMBER;
        }
        return TK_OTHER;
    };
    std::string text;
    for (;;) {
        int t = token(text);
        if (t == TK_END) return;
        if (t == TK_STATEMENT_END || t == TK_SEMICOLON) continue;
        try {
            if (t != TK_NAME) throw CSyntaxException{"Unknown instruction"};
            std::string name = text;
            if (token(text) != TK_EQUALS) throw CSyntaxException{"Unknown instruction"};
            std::string value;
            for (;;) {
                std::string part = valuePart();
                if (part.size() < 3 || part.compare(part.size() - 3, 3, "...") != 0) {
                    value += part;
                    break;
                }
                // Continued on the next line.
                size_t end = part.find_last_not_of('.');
                // "1 + ..." followed by a line "2" gives "1 + 2". An empty part ends the loop, so
                // dots at the end of the text cannot repeat it.
                value += end == std::string::npos ? std::string() : part.substr(0, end + 1);
                while (peek() == '\n' || peek() == '\r') get();
            }
            // A CSyntaxException thrown in here also costs the rest of the line, including
            // statements after a ";".
            workspace.setEntry(name, substituted(value, mask));
        } catch (const CSyntaxException &) {
            if (t == TK_STATEMENT_END) continue;
            // The rest of the line is skipped; a statement end just read ends it already.
            if (pos_ > 0 && (*text_)[pos_ - 1] == '\n') continue;
            skipLine();
        }
    }
}

void MScriptReader::read(const std::string &script, const std::map<std::string, std::string> &mask,
                         WorkspaceList &workspace) {
    // Borrowed for this call only. Running out of memory ends the reading quietly, without undoing
    // earlier setEntry calls.
    text_ = &script;
    pos_ = 0;
    try {
        run(mask, workspace);
    } catch (const std::bad_alloc &) {
    }
    text_ = nullptr;
}

void MScriptReader::read(std::FILE *file, const std::map<std::string, std::string> &mask,
                         WorkspaceList &workspace) {
    // A null file gives an empty script; closing the file is left to the caller.
    std::string script;
    try {
        char buffer[65536];
        size_t n;
        while (file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) script.append(buffer, n);
    } catch (const std::bad_alloc &) {
        return;
    }
    read(script, mask, workspace);
}

bool readImportWorkspaceScript(WorkspaceList &workspace) {
    const char *path = std::getenv(TNX_MDL_WORKSPACE_SCRIPT);
    // An unset or empty variable is no error, so no message appears.
    if (!path || !*path) return false;
    std::string name = path;
    ConversionLog().writeFormat("- MATLAB workspace script: %s\r\n", name.c_str());
    // A device or a pipe would be read without end.
    std::error_code ec;
    bool regular = std::filesystem::is_regular_file(name, ec);
    std::FILE *file = regular ? std::fopen(name.c_str(), "rb") : nullptr;
    if (!file) {
        filterMessage("Could not read the MATLAB workspace script\nFile: %s\n%s", name.c_str(),
                      regular || !std::filesystem::exists(name, ec) ? std::strerror(errno ? errno : ENOENT)
                                                                    : "It is not a regular file.");
        return false;
    }
    // With an empty mask "@1" stays as written. The result true means the file was opened, not
    // that every statement was accepted.
    MScriptReader().read(file, {}, workspace);
    std::fclose(file);
    return true;
}

} // namespace mdl
