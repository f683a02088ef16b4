// "Unit Conversion Properties": the class and the two units of a
// unitConversion block, from the unit table.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/unit_table.h"

#include <algorithm>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kHelp = 3;
constexpr int kClassCombo = 1225, kFromCombo = 1215, kToCombo = 1214;
constexpr int KIND_UNIT_CONVERSION = 105;

DlgTemplate unitTemplate() {
    DlgTemplate t;
    t.number = 286;
    t.caption = "Unit Conversion Properties";
    t.cx = 200;
    t.cy = 84;
    t.controls = {
        {-1, ControlClass::Static, "Class:", 8, 10, 40, 10},
        {kClassCombo, ControlClass::ComboList, "", 50, 8, 142, 120},
        {-1, ControlClass::Static, "From:", 8, 28, 40, 10},
        {kFromCombo, ControlClass::ComboList, "", 50, 26, 142, 120},
        {-1, ControlClass::Static, "To:", 8, 46, 40, 10},
        {kToCombo, ControlClass::ComboList, "", 50, 44, 142, 120},
    };
    tn::ui::addOkCancelHelp(t, 19, 64, kHelp);
    return t;
}

// The comma expression registers the template while the program's statics are initialised; the
// constant exists only to make that happen.
const bool templateRegistered = (tn::ui::registerDialogTemplate(unitTemplate()), true);

} // namespace

// Lists the units of one class, or the whole table when classId is negative. The selection is a
// position within the listed entries, not a row of the unit table. The table ends at the entry
// without a name.
void fillUnitCombo(TnWindow dialog, int control, int selection, int classId) {
    DlgHandle *d = tn::ui::findDlgHandle(dialog);
    if (!d) return;
    d->comboReset(control);
    const UnitEntry *units = getUnitTable();
    for (int i = 0; units[i].name; ++i)
        if (classId < 0 || units[i].unitClass == classId) d->comboAdd(control, units[i].name);
    // A position past the end leaves the combo with nothing selected.
    d->comboSetSelection(control, selection < d->comboCount(control) ? selection : -1);
}

void fillUnitClassCombo(TnWindow dialog, int control, int selection) {
    DlgHandle *d = tn::ui::findDlgHandle(dialog);
    if (!d) return;
    d->comboReset(control);
    const UnitClassEntry *classes = getUnitClassTable();
    for (int i = 0; classes[i].name; ++i)
        d->comboAdd(control, classes[i].name);
    d->comboSetSelection(control, selection < d->comboCount(control) ? selection : -1);
}

// The record holds the class as a row of the class table and the units as rows of the whole unit
// table, while the unit combos count from the first unit of the class. With a first unit at row
// 10, fromUnit 12 shows as position 2 and is stored again as 10 + 2. This needs the units of a
// class to stand together in the table.
extern "C" intptr_t unitConvertSetupDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // Only WM_INITDIALOG brings the node in lParam, so it is kept in the handle for the messages
    // that follow.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    Node *node = reinterpret_cast<Node *>(d->userData());
    auto *record = node ? static_cast<UnitConversionRecord *>(node->typeRecord) : nullptr;
    if (!record) return 0;
    switch (message) {
    case WM_INITDIALOG: {
        // A class outside the table (a damaged record) opens as the first.
        int index = unitClassIdAt(record->unitClass) < 0 ? 0 : record->unitClass;
        int classId = unitClassIdAt(index);
        int first = firstUnitOfClass(classId);
        fillUnitClassCombo(window, kClassCombo, index);
        // A unit row below the class's first shows as the first unit.
        fillUnitCombo(window, kFromCombo, std::max(0, record->fromUnit - first), classId);
        fillUnitCombo(window, kToCombo, std::max(0, record->toUnit - first), classId);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kClassCombo:
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) {
                int classId = unitClassIdAt(d->comboSelection(kClassCombo));
                // A new class starts with its first unit in To and its second in From, so the two
                // differ. In a class of one unit From is left unselected, and OK then stores that
                // one unit.
                fillUnitCombo(window, kToCombo, 0, classId);
                fillUnitCombo(window, kFromCombo, 1, classId);
            }
            return 1;
        case IDOK: {
            int index = d->comboSelection(kClassCombo);
            int classId = unitClassIdAt(index);
            // Without a valid class nothing is written and the dialog stays open.
            if (classId < 0) return 1;
            int first = firstUnitOfClass(classId);
            record->unitClass = index;
            // A combo without a selection gives -1, which max turns into the first unit of the
            // class.
            record->toUnit = first + std::max(0, d->comboSelection(kToCombo));
            record->fromUnit = first + std::max(0, d->comboSelection(kFromCombo));
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

namespace {

int unitConversionDialog(Node *node, int) {
    (void)templateRegistered;
    if (!node->typeRecord) return 0;
    return int(runBlockDialog("#286", unitConvertSetupDlg, reinterpret_cast<intptr_t>(node)));
}

const bool dialogRegistered = (registerBlockDialog(KIND_UNIT_CONVERSION, unitConversionDialog), true);

} // namespace

// The registrations are done by this file's statics; the call itself does nothing more than refer
// to them.
void registerUnitConversionDialog() {
    (void)dialogRegistered;
}
