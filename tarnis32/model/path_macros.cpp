#include "tarnis32/model/path_macros.h"

namespace {

constexpr int kMaxPasses = 32;

LocalAliasMap &activeAliases() {
    static LocalAliasMap map;
    return map;
}

PathVariableLookup variableLookup = nullptr;
// Set while expandLocalPathMacros runs: the ini file's aliases are not asked.
bool localOnly = false;

// The value a macro name stands for; empty when nothing has it.
std::string lookupMacro(const std::string &name) {
    std::string value;
    if (variableLookup && variableLookup(name, value) && !value.empty()) return value;
    if (lookupLocalAlias(name, value) && !value.empty()) return value;
    if (localOnly) return {};
    return programProfile().getString("Directories", name);
}

// Recognises a macro opened at text[at] ('$' or '('): true with its value
// and the index just past it.
bool substituteMacro(const std::string &text, size_t at, std::string &value, size_t &end) {
    size_t name = at + 1;
    char second = text[at] == '$' ? '(' : '$';
    if (name < text.size() && text[name] == second) ++name;
    size_t stop = text.find_first_of(")./\\", name);
    if (stop == std::string::npos) stop = text.size();
    if (stop == name) return false;
    value = lookupMacro(text.substr(name, stop - name));
    if (value.empty()) return false;
    // A closing ')' belongs to the macro; '.', '/' and '\' belong to the path.
    end = (stop < text.size() && text[stop] == ')') ? stop + 1 : stop;
    return true;
}

// One substitution pass from in to out; true when a macro was replaced.
bool expandOnce(const std::string &in, std::string &out) {
    out.clear();
    bool replaced = false;
    size_t i = 0;
    while (i < in.size() && out.size() < kMaxExpandedPath) {
        std::string value;
        size_t end;
        if ((in[i] == '$' || in[i] == '(') && substituteMacro(in, i, value, end)) {
            out.append(value, 0, kMaxExpandedPath - out.size());
            i = end;
            replaced = true;
        } else {
            out += in[i++];
        }
    }
    return replaced;
}

} // namespace

LocalAliasMap &getLocalAliasMap() {
    return activeAliases();
}

void setLocalAliasMap(LocalAliasMap map) {
    activeAliases() = std::move(map);
}

void mergeLocalAliases(const LocalAliasMap &map) {
    LocalAliasMap &active = activeAliases();
    for (const auto &[name, value] : map)
        if (!name.empty() && !value.empty()) active[name] = value;
}

void newLocalAliasMap() {
    activeAliases().clear();
}

bool lookupLocalAlias(const std::string &name, std::string &value) {
    const LocalAliasMap &active = activeAliases();
    auto it = active.find(name);
    if (it == active.end()) return false;
    const std::string &v = it->second;
    value = (!v.empty() && v[0] == '*') ? v.substr(1) : v;
    return true;
}

void setPathVariableLookup(PathVariableLookup lookup) {
    variableLookup = lookup;
}

std::string expandPathMacros(const char *text) {
    if (!text) return {};
    std::string current(text);
    if (current.size() > kMaxExpandedPath) return current;
    std::string next;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // A pass that replaces nothing leaves the text as it was, and so
        // would every further one.
        if (!expandOnce(current, next)) break;
        current.swap(next);
        if (current.find('$') == std::string::npos) break;
    }
    return current;
}

std::string expandLocalPathMacros(const char *text) {
    struct Restore {
        bool was;
        ~Restore() { localOnly = was; }
    } restore{localOnly};
    localOnly = true;
    return expandPathMacros(text);
}
