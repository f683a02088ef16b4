// The "Menu Directory Settings" dialog: one entry of the menu directory list
// (the folder of diagrams, whether they open as new diagrams, whether
// subfolders count, and the menu that gets the items).
#pragma once

#include "tarnis32/model/user_menus.h"

#include <string>
#include <vector>

// An entry's text as the list keeps it, and its parse: a missing flag word
// means "open as new file", a missing header "Diagrams".
MenuDirValue parseMenuDirEntry(const std::string &text);
std::string formatMenuDirEntry(const MenuDirValue &value);
// The titles the header box offers: the menu bar's popups without their '&'
// marks, except File, Edit, View, Simulate, Tools, Window and Help.
std::vector<std::string> menuDirHeaderChoices();

// Runs the dialog preset from current (defaults when empty); IDOK with the
// entry's text in *entry, else IDCANCEL.
int editMenuDirEntry(const std::string &current, std::string *entry);
