// The private ini file of the program ("tarnis.ini") and any other file in
// the same format: "[Section]" headers, "key=value" lines, ';' comments.
// Section and key names compare without regard to ASCII case; a value is the
// whole rest of its line with the blanks around it trimmed.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Orders names the way the profile compares them: ASCII letters without
// case. Usable as the comparator of a std::map keyed by name.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// True when two names are equal without regard to ASCII case.
bool equalsNoCase(std::string_view a, std::string_view b);

// One ini file, read on first use and kept in memory; every write goes to
// the file at once. Changes made to the file by others after the first read
// are not seen. Safe to use from several threads.
class IniProfile {
  public:
    // A profile of the program's default file (see defaultIniPath).
    IniProfile() = default;
    explicit IniProfile(std::string path) : explicitPath_(std::move(path)) {}

    // Uses another file from now on; an empty path goes back to the default.
    void setPath(std::string path);
    // The file read and written: the path set, else the default.
    std::string path() const;

    // The value of key in section, or def when either is missing or the key
    // line has no '='.
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view def = {}) const;
    // The leading decimal number of the value (optional sign, 0 when the
    // value does not start with a digit), or def when the key is missing or
    // its value is empty.
    int getInt(std::string_view section, std::string_view key, int def) const;
    // Sets key to value, creating the section and the key as needed. A null
    // value deletes the key, a null key deletes the whole section. False
    // (and nothing changed) when section is null, the file is there but could
    // not be read, or it cannot be saved.
    bool writeString(const char *section, const char *key, const char *value);
    // The key names of section in file order, each once; empty when the
    // section is missing.
    std::vector<std::string> sectionKeys(std::string_view section) const;

  private:
    // Reads the file when it was not read yet or the path changed.
    void load() const;

    mutable std::mutex mutex_;
    std::string explicitPath_;
    mutable bool loaded_ = false;
    mutable std::string loadedPath_;
    mutable std::vector<std::string> lines_; // the file's lines, line ends removed
    mutable bool readable_ = true;           // false: the file is there but unreadable
};

// Where "tarnis.ini" lives unless a path is set: the file named by the
// environment variable TARNIS_INI, else $XDG_CONFIG_HOME/tarnis/tarnis.ini,
// else ~/.config/tarnis/tarnis.ini.
std::string defaultIniPath();

// The program's own profile, "tarnis.ini".
IniProfile &programProfile();
// Points the program's profile at another file (from the command line, or a
// test's own file); an empty path restores the default.
void setIniPath(const std::string &path);
