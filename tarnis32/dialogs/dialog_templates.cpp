// The templates of the generic parameter dialogs.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"

using namespace tn::ui;

namespace {

// The control id both templates hand to addOkCancelHelp for their help button.
constexpr int kHelp = 3;

// "Change Parameters": three labelled values and the block's label.
DlgTemplate changeParameters() {
    DlgTemplate t;
    // This template is identified by number, whereas node12Param sets a name.
    t.number = 463;
    t.caption = "Change Parameters";
    t.cx = 200;
    t.cy = 108;
    // Label and edit field of a value share the index i, as ids 270 + i and 1000 + i. The taller
    // edit starts 2 units higher to line up with its label.
    for (int i = 0; i < 3; ++i) {
        t.controls.push_back({270 + i, ControlClass::Static, "", 8, 10 + 18 * i, 96, 10});
        t.controls.push_back({1000 + i, ControlClass::Edit, "", 108, 8 + 18 * i, 84, 13});
    }
    t.controls.push_back({-1, ControlClass::Static, "&Label:", 8, 66, 96, 10});
    t.controls.push_back({1205, ControlClass::Edit, "", 108, 64, 84, 13});
    addOkCancelHelp(t, 19, 88, kHelp);
    return t;
}

// "Set User Block Parameters": twelve labelled values in two columns.
DlgTemplate node12Param() {
    DlgTemplate t;
    t.name = "Node12Param";
    t.caption = "Set User Block Parameters";
    t.cx = 330;
    t.cy = 150;
    t.controls.push_back({269, ControlClass::GroupBox, "Change function parameters", 6, 4, 318,
                          118});
    for (int i = 0; i < 12; ++i) {
        // Fills the left column first. Value 7 lands in column 1, row 1: label 277 at (170, 36)
        // and edit 1007 at (250, 34).
        int column = i / 6, row = i % 6;
        int x = 14 + column * 156;
        t.controls.push_back({270 + i, ControlClass::Static, "", x, 20 + 16 * row, 78, 10});
        t.controls.push_back({1000 + i, ControlClass::Edit, "", x + 80, 18 + 16 * row, 66, 13});
    }
    addOkCancelHelp(t, 84, 130, kHelp);
    return t;
}

} // namespace

void registerBlockDialogTemplates() {
    // Lets callers register repeatedly, since only the first call adds the templates.
    static bool done = false;
    if (done) return;
    done = true;
    registerDialogTemplate(changeParameters());
    registerDialogTemplate(node12Param());
}
