// "Compound Properties": a compound block's name, picture or colour,
// protection, local time step and bounds, enabled execution and password.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/password_field.h"
#include "tarnis32/dialogs/settings_dialogs.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kName = 105, kUseBitmap = 1855, kSelectImage = 219, kHide = 807;
constexpr int kLocalStep = 812, kStep = 1248, kLocalBounds = 813, kStart = 1249, kEnd = 1250;
constexpr int kImplicit = 814, kSetupSolver = 1706, kFromConstants = 810, kEnabled = 811;
constexpr int kBlockCount = 1247, kExecCount = 1246;
constexpr int kRetain = 815, kSeparateThread = 816, kSetColor = 221, kChooseColor = 1853, kSwatch = 1854;
constexpr int kHelp = 3, kHelpTopic = 2;
// Counted in bytes of the name's text; storeCompound cuts longer input without a message.
constexpr size_t kNameMax = 8000;
const char *const kCaption = "Compound Block";
constexpr int kBitmapFileType = 16;

DlgTemplate compoundTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    // Must match the "#1652" that runCompoundDialog asks for.
    t.number = 1652;
    t.caption = "Compound Properties";
    t.cx = 300;
    t.cy = 274;
    t.helpTopic = kHelpTopic;
    t.controls = {
        {-1, ControlClass::Static, "&Name:", 8, 8, 100, 10},
        {kName, ControlClass::Edit, "", 8, 20, 284, 28, CS_MULTILINE},
        {-1, ControlClass::Static, "Type Ctrl+ENTER to enter a new line", 8, 50, 180, 10},
        {kUseBitmap, ControlClass::CheckBox, "Use &Bitmap", 8, 64, 70, 12},
        {kSelectImage, ControlClass::Button, "&Select Image...", 82, 63, 70, 14},
        {-1, ControlClass::GroupBox, "Protection", 6, 82, 140, 76},
        {kHide, ControlClass::CheckBox, "&Hide in Display Mode", 14, 94, 128, 12},
        {IDC_PASSWORD_READ_ONLY, ControlClass::CheckBox, "Read &Only", 14, 108, 128, 12},
        {IDC_PASSWORD_LOCKED, ControlClass::CheckBox, "Loc&ked", 14, 122, 128, 12},
        {-1, ControlClass::Static, "&Password:", 14, 140, 40, 10},
        {IDC_PASSWORD, ControlClass::Edit, "", 58, 138, 80, 13, CS_PASSWORD},
        {kSetColor, ControlClass::CheckBox, "Set &Color", 8, 166, 60, 12},
        {kChooseColor, ControlClass::Button, "...", 70, 165, 20, 14},
        {kSwatch, ControlClass::Picture, "", 94, 165, 30, 14},
        {-1, ControlClass::GroupBox, "Execution", 152, 82, 142, 134},
        {kLocalStep, ControlClass::CheckBox, "&Local Time Step:", 160, 94, 80, 12},
        {kStep, ControlClass::Edit, "", 242, 93, 46, 13},
        {kSeparateThread, ControlClass::CheckBox, "Codegen as Separate Thread", 170, 108, 120, 12},
        {kLocalBounds, ControlClass::CheckBox, "Use Local &Bounds:", 160, 124, 128, 12},
        {-1, ControlClass::Static, "Start:", 170, 139, 30, 10},
        {kStart, ControlClass::Edit, "", 204, 137, 40, 13},
        {-1, ControlClass::Static, "End:", 170, 155, 30, 10},
        {kEnd, ControlClass::Edit, "", 204, 153, 40, 13},
        {kImplicit, ControlClass::CheckBox, "Use &Implicit Solver:", 170, 170, 118, 12},
        {kRetain, ControlClass::CheckBox, "&Retain State", 170, 184, 62, 12},
        {kSetupSolver, ControlClass::Button, "Setup Solver...", 234, 183, 58, 14},
        {kEnabled, ControlClass::CheckBox, "&Enabled Execution", 160, 200, 128, 12},
        {kFromConstants, ControlClass::CheckBox, "Create &Dialog from contained Dialog Constants", 8, 220, 284, 12},
        {-1, ControlClass::Static, "Blocks:", 8, 236, 60, 10},
        {kBlockCount, ControlClass::Static, "", 70, 236, 40, 10},
        {-1, ControlClass::Static, "Execution list:", 120, 236, 60, 10},
        {kExecCount, ControlClass::Static, "", 182, 236, 40, 10},
    };
    tn::ui::addOkCancelHelp(t, 130, 254, kHelp);
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(compoundTemplate());

// What the dialog holds between opening and OK. It lives on the stack of runCompoundDialog, and
// its address travels through the dialog parameter into the handle's user data.
struct CompoundWork {
    Node *node = nullptr;
    PasswordFieldState password;
    uint32_t colour = 0; // the Set Color colour, 0xBBGGRR
    CompoundSolverFields solver{}; // edited by Setup Solver..., stored on OK
};

// Checks the kind before the cast, since typeRecord has another type for other kinds of node. Null
// means that the node is not a compound, and both the procedure and runCompoundDialog stop on it.
CompoundRecord *recordOf(Node *node) {
    return node && node->kind == KIND_COMPOUND ? static_cast<CompoundRecord *>(node->typeRecord) : nullptr;
}

// Looks at slot 0 only, the one storeCompound loads. The count is tested first because without
// slots there is no array to index.
bool hasPicture(Node *node) {
    if (heldImageSlots(node) == 0) return false;
    return static_cast<NodeImageSlot *>(node->images)[0].picture != nullptr;
}

// Fifteen digits keep a typed decimal readable: 0.1 shows as 0.1, where 17 digits would show
// 0.10000000000000001.
std::string numberText(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}

bool checked(DlgHandle &d, int id) { return d.buttonState(id) == BST_CHECKED; }
void check(DlgHandle &d, int id, bool on) { d.checkButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// Derives the enabled state from the check boxes alone, so it can run again after any change.
// Disabling a box does not clear its tick, which is why storeCompound repeats these conditions
// when it writes the flags.
void applyEnabling(DlgHandle &d) {
    d.enableItem(kStep, checked(d, kLocalStep));
    bool bounds = checked(d, kLocalBounds);
    for (int id : {kSetupSolver, kStart, kEnd, kImplicit, kRetain})
        d.enableItem(id, bounds);
    // Needs a local step and no local bounds: ticking the bounds greys this box even while the
    // step stays ticked.
    d.enableItem(kSeparateThread, checked(d, kLocalStep) && !bounds);
}

// The execution count stays blank, rather than 0, when the compound has no execution record.
void showCompoundCounts(DlgHandle &d, Node *compound) {
    d.setItemText(kBlockCount, std::to_string(countTreeNodes(compound)));
    const SubsystemExec *exec = getSubsystemExec(compound);
    d.setItemText(kExecCount, exec ? std::to_string(exec->execList.count) : "");
}

void initCompound(DlgHandle &d, CompoundWork &work) {
    Node *node = work.node;
    CompoundRecord *r = recordOf(node);
    d.setItemText(kName, node->name ? node->name : "");
    d.selectAllText(kName);
    d.setFocusItem(kName);
    check(d, kUseBitmap, hasPicture(node));
    check(d, kHide, r->flags & COMPOUND_OPTION_3);
    check(d, IDC_PASSWORD_READ_ONLY, r->flags & COMPOUND_OPTION_2);
    check(d, IDC_PASSWORD_LOCKED, r->flags & COMPOUND_PROTECTED);
    // A zero step means none was set. The simulation's step is written into the record at once, so
    // with a time step of 0.01 the field opens with 0.01 even if the local step is off.
    if (r->localStep == 0) r->localStep = simSettings.timeStep;
    d.setItemText(kStep, numberText(r->localStep));
    check(d, kLocalStep, r->flags & COMPOUND_SUBSYSTEM);
    d.setItemText(kStart, numberText(r->clock[0]));
    d.setItemText(kEnd, numberText(r->clock[1]));
    check(d, kLocalBounds, r->flags2 & COMPOUND2_CLOCK);
    check(d, kImplicit, r->flags2 & COMPOUND2_IMPLICIT);
    // A copy is edited, so changes made through Setup Solver... reach the record only on OK.
    work.solver = r->hasSolver ? r->solver : defaultCompoundSolverFields();
    check(d, kFromConstants, r->flags & COMPOUND_FD);
    check(d, kRetain, r->flags2 & COMPOUND2_RETAIN);
    check(d, kSeparateThread, r->flags3 & COMPOUND3_GT);
    check(d, kSetColor, r->flags2 & COMPOUND2_ACTIVE_VALUE);
    // Drops the top byte, leaving the 0xBBGGRR form that the swatch and the picker work with.
    work.colour = uint32_t(r->activeValue) & 0xFFFFFF;
    d.setItemColor(kSwatch, work.colour);
    check(d, kEnabled, node->enableWart != nullptr);
    // The length is bounded by the array, so a password that fills it without a terminating zero
    // is not read past its end.
    work.password.stored = std::string(r->password, strnlen(r->password, sizeof r->password));
    work.password.editable = (r->flags & COMPOUND_UNLOCKED) != 0;
    // The placeholder is cleared in the record, while the working copy still holds it for the
    // password rules.
    if (work.password.stored == kPasswordUnderConstruction) r->password[0] = 0;
    showPasswordField(d, work.password);
    showCompoundCounts(d, node);
    // Has to follow the check calls above, since it reads the boxes back from the dialog.
    applyEnabling(d);
}

// Changes one bit and leaves the others: 0x05 with bit 0x04 off gives 0x01. The cast is needed
// because the operators widen to int.
void setBit(uint8_t &flags, uint8_t bit, bool on) {
    flags = uint8_t(on ? flags | bit : flags & ~bit);
}

// Works in two stages: everything that can refuse is asked first, and the node and record are
// written only afterwards. A refused password, name or number therefore leaves the compound as it
// was and the dialog open. A new check belongs above the call to setNodeName.
bool storeCompound(DlgHandle &d, CompoundWork &work) {
    Node *node = work.node;
    CompoundRecord *r = recordOf(node);
    std::string stored;
    PasswordChange change = applyPasswordRules(d, work.password, &stored);
    if (change == PasswordChange::Refused) return false;
    std::string name = d.itemText(kName);
    if (name.size() > kNameMax) name.resize(kNameMax);
    if (name.empty()) {
        appServices().messageBox("No name specified!", kCaption, MB_OK | MB_ICONINFORMATION);
        d.setFocusItem(kName);
        return false;
    }
    // Starting from the stored values means that a field whose box is unticked is not read and
    // keeps its old number.
    double step = r->localStep, start = r->clock[0], end = r->clock[1];
    bool localStep = checked(d, kLocalStep), bounds = checked(d, kLocalBounds);
    if (localStep && readDlgDouble(d, kStep, &step) == FieldRead::Refused) return false;
    if (bounds && (readDlgDouble(d, kStart, &start) == FieldRead::Refused ||
                   readDlgDouble(d, kEnd, &end) == FieldRead::Refused))
        return false;

    setNodeName(node, name.c_str());
    // The name doubles as the picture's path. Slots are requested first and then counted, because
    // the load needs slot 0 to exist.
    if (checked(d, kUseBitmap)) {
        getNodeImageSlots(node, node->kind);
        // A picture that does not load leaves the compound without one.
        if (heldImageSlots(node) > 0) loadImageSlot(node, 0, name.c_str());
    } else if (heldImageSlots(node) > 0) {
        freeImageSlots(node);
    }
    // An unchanged password falls through both branches and stays. A set one is cut to the array's
    // size and always terminated.
    if (change == PasswordChange::Set)
        std::snprintf(r->password, sizeof r->password, "%s", stored.c_str());
    else if (change == PasswordChange::Removed)
        r->password[0] = 0;
    setBit(r->flags, COMPOUND_OPTION_3, checked(d, kHide));
    setBit(r->flags, COMPOUND_OPTION_2, checked(d, IDC_PASSWORD_READ_ONLY));
    setBit(r->flags, COMPOUND_PROTECTED, checked(d, IDC_PASSWORD_LOCKED));
    setBit(r->flags, COMPOUND_SUBSYSTEM, localStep);
    setBit(r->flags, COMPOUND_FD, checked(d, kFromConstants));
    setBit(r->flags2, COMPOUND2_CLOCK, bounds);
    // The box may still be ticked while greyed, so the bounds are tested again; the same holds for
    // the two flags further down.
    setBit(r->flags2, COMPOUND2_IMPLICIT, bounds && checked(d, kImplicit));
    // Without the implicit flag the edited solver fields are dropped, and the record keeps those
    // it had.
    if (r->flags2 & COMPOUND2_IMPLICIT) {
        r->solver = work.solver;
        r->hasSolver = true;
    }
    setBit(r->flags2, COMPOUND2_RETAIN, bounds && checked(d, kRetain));
    setBit(r->flags3, COMPOUND3_GT, localStep && !bounds && checked(d, kSeparateThread));
    bool colour = checked(d, kSetColor);
    setBit(r->flags2, COMPOUND2_ACTIVE_VALUE, colour);
    // Unticking leaves the stored colour alone, so the swatch shows it again the next time the
    // dialog opens.
    if (colour) r->activeValue = int32_t(work.colour);
    r->localStep = step;
    r->clock[0] = start;
    r->clock[1] = end;
    // The call flips the state, so it is made only when the box and the node disagree; an
    // unconditional call would remove a wart that should stay.
    if (checked(d, kEnabled) != (node->enableWart != nullptr)) toggleEnableWart(node);
    // Must follow the password update above, because an empty password leaves the compound
    // unlocked whatever the field's state was.
    setBit(r->flags, COMPOUND_UNLOCKED, work.password.editable || r->password[0] == 0);
    return true;
}

// Puts the chosen file into the name field, from which storeCompound later loads the picture. The
// full path is preferred, with the returned name used when there is none. Cancelling the file
// dialog leaves the name and the box alone.
void selectImage(DlgHandle &d) {
    const char *chosen = selectFileByType(kBitmapFileType, "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||");
    if (!chosen) return;
    const char *path = getFileDlgPath();
    d.setItemText(kName, path && path[0] ? path : chosen);
    check(d, kUseBitmap, true);
}

intptr_t compoundDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // Stored before it is read back on the next line, so that WM_INITDIALOG itself already finds
    // the work record.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<CompoundWork *>(d->userData());
    if (!work || !recordOf(work->node)) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initCompound(*d, *work);
        // By the Win32 convention zero means that the focus was already placed; initCompound puts
        // it on the name.
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDC_PASSWORD:
            // Edits are followed as they are typed, while the pending password is checked only
            // when the field loses the focus.
            if (TN_HIWORD(wParam) == EN_CHANGE) passwordFieldChanged(*d, work->password);
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) checkPendingPassword(*d, work->password);
            return 1;
        case kLocalStep:
        case kLocalBounds:
        case kSeparateThread:
            applyEnabling(*d);
            return 1;
        case kSetupSolver:
            editCompoundSolverSettings(work->solver);
            return 1;
        case kSelectImage:
            selectImage(*d);
            check(*d, kSetColor, false);
            return 1;
        // Use Bitmap and Set Color exclude each other.
        case kUseBitmap:
            if (checked(*d, kUseBitmap)) check(*d, kSetColor, false);
            return 1;
        case kSetColor:
            if (checked(*d, kSetColor)) check(*d, kUseBitmap, false);
            return 1;
        case kChooseColor: {
            // Starts the picker on the current colour. A result other than 1 leaves the colour and
            // both boxes alone.
            uint32_t chosen = work->colour;
            if (runDialogColorPicker(window, &chosen) == 1) {
                work->colour = chosen & 0xFFFFFF;
                d->setItemColor(kSwatch, work->colour);
                check(*d, kSetColor, true);
                check(*d, kUseBitmap, false);
            }
            return 1;
        }
        case IDOK:
            // Ends only when everything was stored; after a refusal the user can correct the field
            // and try again.
            if (storeCompound(*d, *work)) d->end(IDOK);
            return 1;
        }
        break;
    }
    return tn::ui::cancelHelpTail(*d, message, wParam, kHelp,
                                  [] { showHelp(nullptr, HELP_DIALOG, kHelpTopic); });
}

// Returns IDCANCEL without opening anything when the node is not a compound. Any result but IDOK
// also counts as a cancel.
int runCompoundDialog(Node *node, int) {
    if (!recordOf(node)) return IDCANCEL;
    CompoundWork work;
    work.node = node;
    work.password.caption = kCaption;
    intptr_t result = runBlockDialog("#1652", compoundDlg, reinterpret_cast<intptr_t>(&work));
    // Runs after OK and Cancel alike: the password field is stopped while its state still exists,
    // and then the password text is wiped before the stack record goes away.
    stopPasswordField(work.password);
    wipeText(work.password.stored);
    return result == IDOK ? IDOK : IDCANCEL;
}

} // namespace

// Ties the dialog to the compound kind. It has to run before a properties request for a compound
// can be routed to runCompoundDialog.
void registerCompoundDialogs() {
    (void)templateRegistered;
    registerBlockDialog(KIND_COMPOUND, runCompoundDialog);
}
