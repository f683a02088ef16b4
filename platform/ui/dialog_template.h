// Dialog templates: a dialog is a table of controls with numeric ids,
// positions in dialog units and styles, built into a window at run time.
// Templates are found by name or by number written as "#463".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tn::ui {

enum class ControlClass {
    Static,     // a label
    Edit,       // one-line text edit
    Button,     // push button
    CheckBox,   // two-state check box (CS_THREE_STATE: three states)
    Radio,      // radio button; consecutive radio rows form one group
    GroupBox,   // a frame with a title around other controls
    ComboList,  // drop-down list without an edit
    ComboEdit,  // drop-down list with an edit
    ListBox,
    Picture,    // an empty frame the dialog paints into (previews, swatches)
    UpDown,     // spin buttons stepping the number in the control just before it (its buddy)
    ReportList, // rows of text cells under titled columns (report_list.h)
    Tree,       // a tree of items, each with an image number and a data word
};

// Control styles.
enum : uint32_t {
    CS_HIDDEN = 0x1,      // starts hidden
    CS_DISABLED = 0x2,    // starts disabled
    CS_DEFAULT = 0x4,     // the default push button (Enter)
    CS_READ_ONLY = 0x8,   // edit that cannot be typed in
    CS_GROUP = 0x10,      // starts a new radio group even after another radio row
    CS_THREE_STATE = 0x20,
    CS_MULTILINE = 0x40,  // edit of several lines
    CS_SORTED = 0x80,     // combo or list keeps its items sorted
    CS_PASSWORD = 0x100,  // one-line edit that shows no typed character
};

struct DlgControl {
    int id;            // -1 for labels nobody addresses
    ControlClass cls;
    std::string text;
    int x, y, cx, cy;  // dialog units
    uint32_t style = 0;
};

struct DlgTemplate {
    std::string name;  // "Node12Param"; empty when only numbered
    int number = 0;    // 463; 0 when only named
    std::string caption;
    int cx = 0, cy = 0; // dialog units
    std::vector<DlgControl> controls;
    int helpTopic = 0;  // help topic the dialog's F1 names (0: the procedure decides)
};

// Appends the OK (default), Cancel and Help buttons side by side from x at
// y, 50 by 14 each and 6 apart.
void addOkCancelHelp(DlgTemplate &t, int x, int y, int helpId, const char *ok = "OK",
                     const char *cancel = "Cancel");

// Registers a template under its name and its number; a later one of the
// same name or number replaces the earlier. False (nothing registered) for
// a template with neither, or with two controls of one id.
bool registerDialogTemplate(DlgTemplate tmpl);
// The template named (case-insensitively) or numbered "#n"; null when none.
const DlgTemplate *findDialogTemplate(const char *nameOrNumber);
// The text "#n" that names a numbered template.
std::string templateNumberName(int number);

// The label of a control: the text of the nearest static control above it
// in the table (its label, as dialogs are laid out), without '&' and a
// trailing ':'; empty when there is none.
std::string controlLabel(const DlgTemplate &tmpl, int id);

} // namespace tn::ui
