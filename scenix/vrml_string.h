// A counted byte string with value semantics: node names, type names and
// field names of the scene library.
#pragma once

#include <string>
#include <string_view>

class VrmlString {
  public:
    VrmlString() = default;
    VrmlString(const char *text) { set(text); }

    // Null and "" both make the string empty.
    void set(const char *text) { text_ = text ? text : ""; }
    void set(std::string_view text) { text_.assign(text); }
    const char *get() const { return text_.c_str(); }
    int length() const { return static_cast<int>(text_.size()); }
    bool empty() const { return text_.empty(); }
    const std::string &str() const { return text_; }

    // Byte comparison like strcmp; -1 against a null text.
    int compareTo(const char *other) const;
    // 0 when the prefix (suffix) matches, -1 for a null argument or a suffix
    // longer than the string, otherwise the strncmp result.
    int startsWith(const char *prefix) const;
    int endsWith(const char *suffix) const;
    // Compares count bytes at pos with other at otherOffset; -1 for a
    // negative or out-of-range position.
    int regionCompare(int pos, const char *other, int otherOffset, int count) const;

    bool operator==(const VrmlString &other) const { return text_ == other.text_; }

  private:
    std::string text_;
};
