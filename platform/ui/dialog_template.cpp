/*
 * Keeps a process-wide list of dialog templates that are registered at run time and looked up by
 * name or by "#n". A template that matches an earlier one takes over its slot, and a new one is
 * appended, so a pointer from a lookup stays valid but may later show a newer template. Two
 * further helpers append the usual button row and work out a control's label from the order of the
 * table.
 */
#include "platform/ui/dialog_template.h"

#include "tnuser.h"

#include <cstdlib>
#include <deque>
#include <set>
#include <strings.h>

namespace tn::ui {
namespace {

// A deque keeps the addresses that findDialogTemplate handed out.
std::deque<DlgTemplate> &templates() {
    static std::deque<DlgTemplate> list;
    return list;
}

// The number a "#n" text names, or 0.
int numberOf(const char *text) {
    // "#463" gives 463. "#12x", "#0" and "#65536" give 0, and findDialogTemplate then compares the
    // whole text as a name.
    if (!text || text[0] != '#') return 0;
    char *end = nullptr;
    long n = std::strtol(text + 1, &end, 10);
    return end && *end == 0 && n > 0 && n < 65536 ? int(n) : 0;
}

} // namespace

void addOkCancelHelp(DlgTemplate &t, int x, int y, int helpId, const char *ok, const char *cancel) {
    t.controls.push_back({IDOK, ControlClass::Button, ok, x, y, 50, 14, CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, cancel, x + 56, y, 50, 14});
    t.controls.push_back({helpId, ControlClass::Button, "&Help", x + 112, y, 50, 14});
}

bool registerDialogTemplate(DlgTemplate tmpl) {
    if (tmpl.name.empty() && tmpl.number == 0) return false;
    // Controls are found by id: a second control of an id would hide the first.
    std::set<int> ids;
    // Negative ids are not compared, so many labels can share -1.
    for (const DlgControl &c : tmpl.controls)
        if (c.id >= 0 && !ids.insert(c.id).second) return false;
    for (DlgTemplate &t : templates())
        if ((!tmpl.name.empty() && strcasecmp(t.name.c_str(), tmpl.name.c_str()) == 0) ||
            (tmpl.number && t.number == tmpl.number)) {
            // Assigned in place: pointers to t stay valid, but pointers into its old controls do
            // not.
            t = std::move(tmpl);
            return true;
        }
    templates().push_back(std::move(tmpl));
    return true;
}

const DlgTemplate *findDialogTemplate(const char *nameOrNumber) {
    if (!nameOrNumber || !*nameOrNumber) return nullptr;
    int number = numberOf(nameOrNumber);
    for (const DlgTemplate &t : templates()) {
        if (number ? t.number == number : strcasecmp(t.name.c_str(), nameOrNumber) == 0)
            return &t;
    }
    return nullptr;
}

std::string templateNumberName(int number) {
    return "#" + std::to_string(number);
}

std::string controlLabel(const DlgTemplate &tmpl, int id) {
    std::string label;
    bool found = false;
    // Table order decides, not the place on screen: each static passed replaces the label until
    // the control is reached. "&Width: " comes out as "Width". The id of a static itself counts as
    // not found.
    for (const DlgControl &c : tmpl.controls) {
        if (c.id == id && c.cls != ControlClass::Static) {
            found = true;
            break;
        }
        if (c.cls == ControlClass::Static) label = c.text;
    }
    if (!found) return {};
    std::string out;
    for (char ch : label)
        if (ch != '&') out += ch;
    while (!out.empty() && (out.back() == ':' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace tn::ui
