// The "Preferences" sheet: the program's switches, the global path aliases
// (section "Directories" of "tarnis.ini"), the active diagram's local path
// aliases and the add-on library list.
#pragma once

#include <string>
#include <vector>

namespace tn::ui {
class PropertyPage;
}

// Runs the sheet; after OK the preferences are applied and written to the
// ini file. IDOK or IDCANCEL.
int runPreferencesSheet();
// While the sheet is open: its page n (0 to 3), else null (tests).
tn::ui::PropertyPage *preferencesPage(int n);

// The list pages' lines, without the closing "..." (tests).
std::vector<std::string> preferencesListLines(int page);
// Starts editing line index of a list page in place (the "..." line is
// index == count); the editor shows the line's text, all of it selected.
void beginPreferencesListEdit(int page, int index);
// The in-place editor of a list page while one is open, else null.
class CListItemEdit *preferencesListEditor(int page);
