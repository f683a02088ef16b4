/*
 * Holds the ini file as plain text lines and parses a line again whenever it is looked at, so
 * comments, blank lines and stray text survive edits made elsewhere in the file. Lookups take the
 * mutex, load the file if needed, find the section header and then search up to the next header. A
 * write edits a copy of the lines, replaces the file through a temporary one and only then makes
 * the copy the cache, so a failed save leaves the cached lines unchanged.
 */
#include "platform/core/ini_profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// What one line of the file is.
struct IniLine {
    enum Kind { Other, Section, Entry } kind = Other; // Other: blank, comment or stray text
    // Both views point into the parsed line and are valid only as long as that text is.
    std::string_view name;                            // section or key name, trimmed
    std::string_view value;                           // entry value, trimmed
    bool hasValue = false;                            // the entry line has a '='
};

IniLine parseLine(std::string_view line, bool first) {
    // A UTF-8 byte order mark would otherwise hide the '[' of a header on the first line or become
    // part of a key name.
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    IniLine out;
    std::string_view t = trim(line);
    // Only ';' at the start makes a comment: "# note" is an entry without a value, and a ';' after
    // a value belongs to the value.
    if (t.empty() || t[0] == ';') return out;
    if (t[0] == '[') {
        size_t close = t.find(']');
        out.kind = IniLine::Section;
        // For "[ A ] x" close is 4, so the three characters " A " are taken and trimmed to "A";
        // the text after the bracket is ignored. Without a ']' the rest of the line is the name.
        out.name = trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
        return out;
    }
    out.kind = IniLine::Entry;
    size_t eq = t.find('=');
    // Without a '=' eq is npos, and the whole line becomes the name.
    out.name = trim(t.substr(0, eq));
    if (eq != std::string_view::npos) {
        out.hasValue = true;
        out.value = trim(t.substr(eq + 1));
    }
    return out;
}

// The result's views point into lines[i], so copy what is needed before that string is changed or
// erased.
IniLine lineAt(const std::vector<std::string> &lines, size_t i) {
    return parseLine(lines[i], i == 0);
}

constexpr size_t npos = size_t(-1);

// Index of the first header of section, or npos.
size_t findSection(const std::vector<std::string> &lines, std::string_view section,
                   size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        IniLine l = lineAt(lines, i);
        if (l.kind == IniLine::Section && equalsNoCase(l.name, section)) return i;
    }
    return npos;
}

// Index of the next header after the one at header, or the line count.
size_t sectionEnd(const std::vector<std::string> &lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lineAt(lines, i).kind != IniLine::Section)
        ++i;
    return i;
}

// Index of the first entry of key in the section whose header is at header.
size_t findKey(const std::vector<std::string> &lines, size_t header, std::string_view key) {
    size_t end = sectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        IniLine l = lineAt(lines, i);
        if (l.kind == IniLine::Entry && equalsNoCase(l.name, key)) return i;
    }
    return npos;
}

// The lines of the file, line ends removed. False when the file is there
// but cannot be read (a missing file is an empty one).
bool readLines(const std::string &path, std::vector<std::string> &lines) {
    lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // True only when the file is known to be missing. If it exists, or if that cannot be found
        // out, the result is false, which later keeps writeString from replacing it.
        return !fs::exists(path, ec) && !ec;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Files with CRLF line ends are accepted; saveLines writes them back with '\n' alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return !in.bad();
}

// write may take only part of the text, so the loop advances by the count taken. An interrupted
// call is repeated; another error or a count of 0 gives up.
bool writeAll(int fd, const std::string &text) {
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Replaces the file by the lines through a temporary file in the same folder,
// so that a failure at any point leaves the old file as it was.
bool saveLines(const std::string &path, const std::vector<std::string> &lines) {
    std::error_code ec;
    fs::path target(path);
    if (fs::symlink_status(target, ec).type() == fs::file_type::symlink) {
        target = fs::weakly_canonical(target, ec); // replace the file, keep the link
        if (ec) return false;
    }
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return false;
    }
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += '\n';
    }
    // rename cannot cross file systems, hence a name right beside the target. mkstemp overwrites
    // the X's in place, so tmp then holds the real name that rename and unlink need.
    std::string tmp = target.string() + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st;
    // mkstemp creates the file for its owner alone, so the old file's permission bits are carried
    // over, or 0644 is used when there is none.
    mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The data is flushed before the rename, so that the target's name does not come to stand for
    // text still unwritten. The descriptor is closed even after a failed step, and an error from
    // closing also stops the rename.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::string homeDirectory() {
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

} // namespace

// Letters are folded and then compared as unsigned bytes, so the order does not depend on whether
// char is signed. "KEY" and "key" are equivalent, and "Key" sorts before "keys" because a prefix
// comes first.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
        if (x != y) return (unsigned char)x < (unsigned char)y;
    }
    return a.size() < b.size();
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string defaultIniPath() {
    if (const char *named = std::getenv("TARNIS_INI"); named && *named) return named;
    // XDG allows only an absolute path here; anything else is ignored.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/tarnis/tarnis.ini";
    std::string home = homeDirectory();
    if (home.empty()) return "tarnis.ini";
    return home + "/.config/tarnis/tarnis.ini";
}

void IniProfile::setPath(std::string path) {
    std::lock_guard lock(mutex_);
    explicitPath_ = std::move(path);
    // Only marks the cache stale; the next lookup or write reads the new file.
    loaded_ = false;
}

std::string IniProfile::path() const {
    std::lock_guard lock(mutex_);
    return explicitPath_.empty() ? defaultIniPath() : explicitPath_;
}

// The caller must hold mutex_. The default path is worked out anew on each call, so a changed
// environment variable leads to a reload once the result differs from loadedPath_. A failed read
// is remembered as well, through readable_.
void IniProfile::load() const {
    std::string p = explicitPath_.empty() ? defaultIniPath() : explicitPath_;
    if (loaded_ && p == loadedPath_) return;
    readable_ = readLines(p, lines_);
    loadedPath_ = std::move(p);
    loaded_ = true;
}

std::string IniProfile::getString(std::string_view section, std::string_view key,
                                  std::string_view def) const {
    std::lock_guard lock(mutex_);
    load();
    // When the file repeats a section, only its first copy is searched, and within it the first
    // entry of the key wins.
    size_t header = findSection(lines_, section);
    if (header == npos) return std::string(def);
    size_t at = findKey(lines_, header, key);
    if (at == npos) return std::string(def);
    IniLine l = lineAt(lines_, at);
    return l.hasValue ? std::string(l.value) : std::string(def);
}

int IniProfile::getInt(std::string_view section, std::string_view key, int def) const {
    // getString takes the mutex itself; locking it here as well would deadlock, since std::mutex
    // is not recursive.
    std::string text = getString(section, key);
    if (text.empty()) return def;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // The cap is one above INT_MAX so that "-2147483648" still gives INT_MIN. "99999999999"
        // stops at 2147483648 here and is lowered to INT_MAX below.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1; // saturate, never overflow
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return int(v);
}

bool IniProfile::writeString(const char *section, const char *key, const char *value) {
    if (!section) return false;
    std::lock_guard lock(mutex_);
    load();
    if (!readable_) return false; // saving would lose what could not be read
    std::vector<std::string> lines = lines_;
    size_t header = findSection(lines, section);

    if (!key) {
        if (header == npos) return true;
        // Every copy of the section goes; comments right above the next
        // section belong to that one and stay.
        while (header != npos) {
            size_t end = sectionEnd(lines, header);
            size_t cut = end;
            if (end < lines.size()) {
                while (cut > header + 1 && lineAt(lines, cut - 1).kind == IniLine::Other)
                    --cut;
                while (cut < end && trim(lines[cut]).empty())
                    ++cut;
            }
            lines.erase(lines.begin() + header, lines.begin() + cut);
            // The erase moved the following lines down to header, so the search resumes there
            // without skipping any.
            header = findSection(lines, section, header);
        }
    } else if (!value) {
        if (header == npos) return true;
        size_t at = findKey(lines, header, key);
        if (at == npos) return true;
        lines.erase(lines.begin() + at);
    } else if (header == npos) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::string(key) + "=" + value);
    } else {
        size_t at = findKey(lines, header, key);
        if (at != npos) {
            // The key keeps the spelling it has in the file, but blanks around '=' go: setting "3"
            // on "Size = 3" saves "Size=3", and setting it again returns without writing.
            std::string line = std::string(lineAt(lines, at).name) + "=" + value;
            if (line == lines[at]) return true;
            lines[at] = std::move(line);
        } else {
            // After the section's last entry, so trailing blank lines and
            // comments that lead into the next section stay where they are.
            size_t end = sectionEnd(lines, header);
            // Starting from the header puts the first key of an empty section right below it. With
            // entries at header + 1 and header + 2, the new one goes in at header + 3.
            size_t last = header;
            for (size_t i = header + 1; i < end; ++i)
                if (lineAt(lines, i).kind == IniLine::Entry) last = i;
            lines.insert(lines.begin() + last + 1, std::string(key) + "=" + value);
        }
    }
    // Saves to the path the lines were read from, without working out the default path again.
    if (!saveLines(loadedPath_, lines)) return false;
    lines_ = std::move(lines);
    return true;
}

std::vector<std::string> IniProfile::sectionKeys(std::string_view section) const {
    std::lock_guard lock(mutex_);
    load();
    std::vector<std::string> keys;
    size_t header = findSection(lines_, section);
    if (header == npos) return keys;
    size_t end = sectionEnd(lines_, header);
    for (size_t i = header + 1; i < end; ++i) {
        IniLine l = lineAt(lines_, i);
        if (l.kind != IniLine::Entry) continue;
        bool seen = false;
        // The first spelling of a repeated key is the one reported.
        for (const std::string &k : keys)
            seen = seen || equalsNoCase(k, l.name);
        if (!seen) keys.emplace_back(l.name);
    }
    return keys;
}

IniProfile &programProfile() {
    static IniProfile profile;
    return profile;
}

void setIniPath(const std::string &path) {
    programProfile().setPath(path);
}
