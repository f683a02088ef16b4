// Path macros in file names: $name, $(name), ($name) and (name) stand for a
// directory or a value, taken from the first of
//   1. the variables of the diagram (through the lookup the variables code
//      installs; it also answers "runCount"),
//   2. the diagram's local path aliases,
//   3. the keys of section "Directories" of "tarnis.ini" (the global aliases).
// A name runs from after the opener to the first ')', '.', '/' or '\' or the
// end of the text, so "$lib.dll" names "lib" and keeps its extension, while
// "$dir$file" names "dir$file" (write "$(dir)$(file)"). A name nothing knows
// (or whose value is empty) is left as written.
#pragma once

#include "platform/core/ini_profile.h"

#include <map>
#include <string>

// The local path aliases of one diagram: name to path, names without case.
// A value starting with '*' was inherited from a diagram read into this one;
// it is used without the '*'.
using LocalAliasMap = std::map<std::string, std::string, NoCaseLess>;

// The active diagram's local alias map.
LocalAliasMap &getLocalAliasMap();
// Installs the map of the diagram that becomes active.
void setLocalAliasMap(LocalAliasMap map);
// Copies every entry of map with a non-empty name and value into the active
// diagram's map, replacing entries of the same name.
void mergeLocalAliases(const LocalAliasMap &map);
// Starts a new, empty map for the active diagram.
void newLocalAliasMap();
// The value of a local alias without its inherited mark; false when the
// alias is missing.
bool lookupLocalAlias(const std::string &name, std::string &value);

// Answers a macro name from the diagram's variables: true with the value
// text, false when no variable has the name.
using PathVariableLookup = bool (*)(const std::string &name, std::string &value);
// Installs the variables' lookup (null: none).
void setPathVariableLookup(PathVariableLookup lookup);

// The longest text an expansion produces; substituted values are cut to fit.
constexpr size_t kMaxExpandedPath = 1999;

// The text with its path macros expanded, pass after pass while a '$' is
// left (values may hold macros), 32 passes at most. Null gives "", a text
// longer than kMaxExpandedPath is returned unexpanded.
std::string expandPathMacros(const char *text);
// The same without the ini file's aliases (the code generator's source
// step): variables and local aliases only.
std::string expandLocalPathMacros(const char *text);
