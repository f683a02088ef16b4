/*
 * Builds the seven wizard pages as dialog templates and ties the five between welcome and finish
 * to page classes that copy their controls into the shared rules and their macros into the
 * caller's dictionary. The pages find both through one global session pointer, which SessionScope
 * sets before the wizard gets its pages and puts back at the end. Such a page fills its controls
 * from the rules and on leaving writes them back and runs its leave rule; a refusal keeps the
 * dictionary as it was. Clicks and selections go to static procedures, which find their page by
 * its fixed position in the session's list.
 */
#include "blockgen/block_wizard.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/property_sheet.h"
#include "tnuser.h"

#include <QApplication>
#include <QMessageBox>

#include <set>

namespace tn::blockgen {
namespace {

using namespace tn::ui;

// Controls of the pages.
constexpr int kBaseName = 1000, kBlockName = 1001;
// Control numbers are unique only within a page: 1001 is the block name on the names page and the
// input count here, and 1014 is both the output "+" and the top menu name. Pair a number only with
// the handle of its own page.
constexpr int kInCount = 1001, kOutCount = 1002, kInLabels = 1003, kOutLabels = 1004, kInAdd = 1005,
              kInDel = 1006, kInUp = 1007, kInDown = 1008, kOutAdd = 1014, kOutDel = 1010, kOutUp = 1011,
              kOutDown = 1013;
constexpr int kCustomTypes = 1020, kInPin = 1021, kOutPin = 1022, kOutType = 1023, kInDim1 = 1024,
              kInType = 1025, kInDim2 = 1026, kInDim1Label = 1027, kInDim2Label = 1028, kOutDim1Label = 1029,
              kOutDim1 = 1030, kOutDim2Label = 1031, kOutDim2 = 1032;
constexpr int kWantCode = 1029, kSection = 1030, kCode = 1031, kSectionHelp = 1036;
constexpr int kMenu1 = 1014, kMenu2 = 1015, kMenu3 = 1016, kWantDialog = 1009;

// Full-width items start at x 8 and are 284 wide, which leaves the same margin on the right: 8 +
// 284 + 8 = 300.
constexpr int kPageCx = 300, kPageCy = 170;

// The number only goes into the template's name and is not the step: step 1 has 120 and becomes
// BlockWizard120, while step 4 has 9.
DlgTemplate page(int number, const char *caption) {
    DlgTemplate t;
    t.name = std::string("BlockWizard") + std::to_string(number);
    t.caption = caption;
    t.cx = kPageCx;
    t.cy = kPageCy;
    return t;
}

// The default id of -1 is for texts that no page method touches later. A static text that changes
// at run time, such as the section help, is pushed with an id of its own instead.
void text(DlgTemplate &t, const char *s, int x, int y, int cx, int cy, int id = -1) {
    t.controls.push_back({id, ControlClass::Static, s, x, y, cx, cy});
}

DlgTemplate welcomeTemplate() {
    DlgTemplate t = page(120, "Tarnis Block Library Wizard - Step 1 of 7");
    text(t, "Welcome to the Tarnis Block Library Wizard", 10, 10, 280, 12);
    text(t,
         "This wizard guides you in the creation of a Tarnis add-on block library. This library will create a new "
         "block in Tarnis and call your custom C or C++ code at each time step.",
         10, 32, 280, 40);
    text(t,
         "Once the source code is created by this wizard, edit the file 'cvn.cpp' to add the functionality of your "
         "block.",
         10, 80, 280, 30);
    return t;
}

DlgTemplate namesTemplate() {
    DlgTemplate t = page(119, "Tarnis Block Library Wizard - Step 2 of 7");
    t.controls.push_back({-1, ControlClass::GroupBox, "Base Function Name", 8, 6, 284, 72});
    t.controls.push_back({kBaseName, ControlClass::Edit, "", 16, 20, 140, 13});
    text(t,
         "The base function name must be a legal 'C' identifier. That is, only alphanumerics and underscore are "
         "allowed. The name cannot start with a number.",
         16, 40, 268, 32);
    t.controls.push_back({-1, ControlClass::GroupBox, "Block Name", 8, 84, 284, 72});
    t.controls.push_back({kBlockName, ControlClass::Edit, "", 16, 98, 140, 13});
    text(t,
         "The block name can consist of any character. This name appears on the block after it in placed in the "
         "diagram.",
         16, 118, 268, 32);
    return t;
}

DlgTemplate connectorsTemplate() {
    DlgTemplate t = page(117, "Tarnis Block Library Wizard - Step 3 of 7");
    text(t, "Block Input Count:", 8, 10, 80, 10);
    t.controls.push_back({kInCount, ControlClass::Edit, "", 90, 8, 40, 13});
    text(t, "Block Output Count:", 150, 10, 80, 10);
    t.controls.push_back({kOutCount, ControlClass::Edit, "", 232, 8, 40, 13});
    text(t, "Labels:", 8, 32, 60, 10);
    t.controls.push_back({kInLabels, ControlClass::ComboEdit, "", 8, 44, 122, 80});
    text(t, "Labels:", 150, 32, 60, 10);
    t.controls.push_back({kOutLabels, ControlClass::ComboEdit, "", 150, 44, 122, 80});
    // Buttons stand 30 apart and are 26 wide, so 4 stays free between them. The two rows start at
    // 8 and 150, in line with the label combos above.
    struct B {
        int id;
        const char *label;
        int x;
    } buttons[] = {{kInAdd, "+", 8},    {kInDel, "-", 38},    {kInUp, "up", 68},    {kInDown, "dn", 98},
                   {kOutAdd, "+", 150}, {kOutDel, "-", 180}, {kOutUp, "up", 210}, {kOutDown, "dn", 240}};
    for (const B &b : buttons) t.controls.push_back({b.id, ControlClass::Button, b.label, b.x, 62, 26, 14});
    text(t,
         "Add connectors and connector labels. Use the '+' button to add a label and the '-' to remove one. Use the "
         "'up' and 'dn' buttons to reorder the selected label. Labels are optional, but you should supply the "
         "connector counts now.",
         8, 90, 284, 48);
    return t;
}

DlgTemplate typesTemplate() {
    DlgTemplate t = page(9, "Tarnis Block Library Wizard - Step 4 of 7");
    text(t,
         "By default, you will get 8 byte float values into and out of your block. If you want to have custom types "
         "such as integer, scaledInt, or MATRIX, check the \"Want Custom Data Types\" box below. Then choose the "
         "type for each connector.",
         8, 6, 284, 40);
    t.controls.push_back({kCustomTypes, ControlClass::CheckBox, "Want Custom Data Types", 8, 48, 150, 12});
    // One loop lays out both boxes: the first spans 8 to 148, the second 152 to 292. The controls
    // start disabled, and the label texts fit the default type, scaled int; enable() and relabel()
    // correct both when the page becomes active.
    struct Side {
        const char *title;
        int x, pin, type, l1, e1, l2, e2;
    } sides[] = {{"Inputs", 8, kInPin, kInType, kInDim1Label, kInDim1, kInDim2Label, kInDim2},
                 {"Outputs", 152, kOutPin, kOutType, kOutDim1Label, kOutDim1, kOutDim2Label, kOutDim2}};
    for (const Side &s : sides) {
        t.controls.push_back({-1, ControlClass::GroupBox, s.title, s.x, 64, 140, 100});
        text(t, "Pin:", s.x + 8, 80, 40, 10);
        t.controls.push_back({s.pin, ControlClass::ComboList, "", s.x + 50, 78, 80, 80, CS_DISABLED});
        text(t, "Type:", s.x + 8, 98, 40, 10);
        t.controls.push_back({s.type, ControlClass::ComboList, "", s.x + 50, 96, 80, 80, CS_DISABLED});
        t.controls.push_back({s.l1, ControlClass::Static, "Radix:", s.x + 8, 116, 40, 10, CS_DISABLED});
        t.controls.push_back({s.e1, ControlClass::Edit, "", s.x + 50, 114, 40, 13, CS_DISABLED});
        t.controls.push_back({s.l2, ControlClass::Static, "Word Size:", s.x + 8, 134, 40, 10, CS_DISABLED});
        t.controls.push_back({s.e2, ControlClass::Edit, "", s.x + 50, 132, 40, 13, CS_DISABLED});
    }
    return t;
}

DlgTemplate codeTemplate() {
    DlgTemplate t = page(122, "Tarnis Block Library Wizard - Step 5 of 7");
    t.controls.push_back({kWantCode, ControlClass::CheckBox, "I want my block to generate C code.", 8, 6, 200, 12});
    text(t, "Don't worry about getting the code right just now, you can change it later.", 8, 22, 284, 10);
    text(t, "Delete the code if you don't want it.", 8, 34, 284, 10);
    // The section combo and the code box start disabled; enable() opens them only while the check
    // box above is ticked.
    t.controls.push_back({kSection, ControlClass::ComboList, "", 8, 48, 160, 80, CS_DISABLED});
    t.controls.push_back({kCode, ControlClass::Edit, "", 8, 66, 284, 52, CS_MULTILINE | CS_DISABLED});
    t.controls.push_back({kSectionHelp, ControlClass::Static, "", 8, 124, 284, 40});
    return t;
}

DlgTemplate menuTemplate() {
    DlgTemplate t = page(118, "Tarnis Block Library Wizard - Step 6 of 7");
    text(t, "Top Level Menu Name:", 8, 10, 120, 10);
    t.controls.push_back({kMenu1, ControlClass::Edit, "", 130, 8, 150, 13});
    text(t, "Block Category Name (optional):", 8, 28, 120, 10);
    t.controls.push_back({kMenu2, ControlClass::Edit, "", 130, 26, 150, 13});
    text(t, "Block Name:", 8, 46, 120, 10);
    t.controls.push_back({kMenu3, ControlClass::Edit, "", 130, 44, 150, 13});
    t.controls.push_back({kWantDialog, ControlClass::CheckBox, "Include Custom Qt Dialog", 8, 64, 150, 12});
    text(t,
         "Add your block to a menu. Give the menu names you wish to use for your block. If you use \"&&Blocks\" for "
         "your top level menu, your block will appear in the standard &Blocks menu. You must have at least a top "
         "level and a block name.",
         8, 84, 284, 48);
    return t;
}

DlgTemplate finishTemplate() {
    DlgTemplate t = page(121, "Tarnis Block Library Wizard - Step 7 of 7");
    text(t,
         "Clicking Finish creates a Tarnis block library project that will add a block to the Tarnis menu and run "
         "your code at each timestep of Tarnis.\n\n Look at the \"time step function\" comments in the file "
         "cvn.cpp to add behavior to your block.",
         8, 10, 284, 60);
    return t;
}

// The wizard that runs: its pages reach the rules and the dictionary here.
struct Session;
// Null unless a SessionScope is alive, so the static procedures test it first. The page methods
// use it untested and may therefore run only during such a scope.
Session *session = nullptr;

// The constant false lets a page report the problem and refuse to close in one return statement.
// The message box hangs on the active window, not on the page's handle.
bool refuse(DlgHandle *d, const std::string &message) {
    QMessageBox::warning(QApplication::activeWindow(), "Tarnis Block Library Wizard",
                         QString::fromStdString(message));
    (void)d;
    return false;
}

// A page that sets its own macros: leaving it again replaces what it set
// before, so a box unchecked on the way back takes its macros out.
class MacroPage : public PropertyPage {
  public:
    MacroPage(const DlgTemplate &t, TnDialogProc proc, std::set<std::string> owned)
        : PropertyPage(t, proc), owned_(std::move(owned)) {}

  protected:
    bool store(bool (BlockWizardRules::*leave)(Macros &, std::string *) const);
    // Must name every macro the page's leave rule can set. A name left out would not be erased by
    // store() and would outlive the choice that produced it.
    std::set<std::string> owned_;
};

struct Session {
    BlockWizardRules *rules;
    Macros *macros;
    std::vector<PropertyPage *> pages;
};

// The rule fills a fresh dictionary, so a refusal leaves the session's macros untouched. After
// success the owned names are erased before the new ones go in; merging alone would keep a macro
// that the rule no longer sets.
bool MacroPage::store(bool (BlockWizardRules::*leave)(Macros &, std::string *) const) {
    Macros fresh;
    std::string error;
    if (!(session->rules->*leave)(fresh, &error)) return refuse(handle(), error);
    for (const auto &name : owned_) session->macros->erase(name);
    for (auto &[name, value] : fresh) (*session->macros)[name] = value;
    return true;
}

class NamesPage : public MacroPage {
  public:
    // No dialog procedure is needed, since nothing on this page reacts while it is open; the
    // fields are read once, on leaving.
    NamesPage() : MacroPage(namesTemplate(), nullptr, {"BASE_FUNCTION_NAME", "BLOCK_NAME"}) {}
    void onInitDialog() override {
        handle()->setItemText(kBaseName, session->rules->baseFunctionName);
        handle()->setItemText(kBlockName, session->rules->blockName);
    }
    bool onKillActive() override {
        // The rules take the typed text before it is checked, so a refused name stays in the rules
        // while the dictionary keeps its earlier value.
        session->rules->baseFunctionName = handle()->itemText(kBaseName);
        session->rules->blockName = handle()->itemText(kBlockName);
        return store(&BlockWizardRules::leaveNames);
    }
};

class ConnectorsPage : public MacroPage {
  public:
    ConnectorsPage()
        : MacroPage(connectorsTemplate(), proc,
                    {"INPUT_COUNT", "OUTPUT_COUNT", "INPUT_LABEL_NAMES", "OUTPUT_LABEL_NAMES"}) {}
    void onInitDialog() override { show(true, -1), show(false, -1); }
    // Counts are parsed first; if one is refused, && skips the leave rule and the user sees a
    // single message.
    bool onKillActive() override { return readCounts() && store(&BlockWizardRules::leaveConnectors); }

    // Position 2 is the third entry of Pages::all(), so the cast holds only while that order
    // stands. Answers 1 for a button it dealt with, including one stopped by a bad count, and 0
    // for everything else.
    static intptr_t proc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
        if (!session || message != WM_COMMAND || TN_HIWORD(wParam) != BN_CLICKED) return 0;
        auto *self = static_cast<ConnectorsPage *>(session->pages[2]);
        if (!self->handle()) return 0;
        int id = int(TN_LOWORD(wParam));
        bool input = id == kInAdd || id == kInDel || id == kInUp || id == kInDown;
        int combo = input ? kInLabels : kOutLabels;
        int selected = self->handle()->comboSelection(combo);
        BlockWizardRules &r = *session->rules;
        // Typed counts must reach the rules first, because the label buttons change them and
        // show() writes the result back over the field. With 3 typed, adding a label gives 4;
        // without this step the typed 3 would be lost.
        if (!self->readCounts()) return 1;
        if (id == kInAdd || id == kOutAdd) {
            // A selection of -1 makes show() clear the text for the next label. If nothing was
            // added, the previous selection stands.
            if (r.addLabel(input, self->handle()->itemText(combo))) selected = -1;
        } else if (id == kInDel || id == kOutDel) {
            if (r.removeLabel(input, selected)) selected = -1;
        } else if (id == kInUp || id == kOutUp) {
            // The list is rebuilt below, so the new position has to be carried over; a second
            // click then moves the same label again.
            selected = r.moveLabel(input, selected, -1);
        } else if (id == kInDown || id == kOutDown) {
            selected = r.moveLabel(input, selected, 1);
        } else {
            return 0;
        }
        self->show(input, selected);
        return 1;
    }

  private:
    // Stops at the first bad count and puts the focus on its field. The input count is handled
    // first, so it may already be stored when the output count is refused.
    bool readCounts() {
        BlockWizardRules &r = *session->rules;
        std::string error;
        for (auto [id, count] : {std::pair{kInCount, &r.inputCount}, std::pair{kOutCount, &r.outputCount}}) {
            if (!BlockWizardRules::parseCount(handle()->itemText(id), count, &error)) {
                handle()->setFocusItem(id);
                return refuse(handle(), error);
            }
        }
        return true;
    }
    // Redraws one side from the rules, which hold the real list and count; the combo is only a
    // copy. The reset comes before the items are added, since otherwise each redraw would repeat
    // the labels.
    void show(bool input, int selected) {
        BlockWizardRules &r = *session->rules;
        int combo = input ? kInLabels : kOutLabels;
        handle()->comboReset(combo);
        for (const auto &label : input ? r.inputLabels : r.outputLabels) handle()->comboAdd(combo, label);
        handle()->comboSetSelection(combo, selected);
        if (selected < 0) handle()->setItemText(combo, "");
        handle()->setItemText(input ? kInCount : kOutCount, std::to_string(input ? r.inputCount : r.outputCount));
    }
};

class TypesPage : public MacroPage {
  public:
    TypesPage() : MacroPage(typesTemplate(), proc, {"WANT_SIGNALS", "IN_ARG_DESCR", "OUT_ARG_DESCR"}) {}
    void onInitDialog() override {
        // Items go in by kPinTypes order, so the combo's selection is itself the type number kept
        // in a PinRecord, such as 4 for scaled int and 7 for matrix.
        for (int combo : {kInType, kOutType})
            for (const auto &type : kPinTypes) handle()->comboAdd(combo, type.item);
        handle()->checkButton(kCustomTypes, session->rules->customTypes ? BST_CHECKED : BST_UNCHECKED);
    }
    // The pins offered are the connectors there are now.
    void onSetActive() override {
        // Runs on each activation because the user may have gone back and changed the counts. The
        // list shows pin numbers from 1 while shown() counts from 0, so "1" is record 0. A side
        // without connectors gets -1.
        BlockWizardRules &r = *session->rules;
        for (bool input : {true, false}) {
            int combo = input ? kInPin : kOutPin;
            handle()->comboReset(combo);
            int count = input ? r.inputCount : r.outputCount;
            for (int k = 1; k <= count; ++k) handle()->comboAdd(combo, std::to_string(k));
            shown(input) = count > 0 ? 0 : -1;
            handle()->comboSetSelection(combo, shown(input));
            showPin(input);
        }
        enable();
    }
    bool onKillActive() override {
        // The visible pin's values live only in the controls until the pin is switched or the page
        // is left, so both sides are stored before the leave rule reads the records.
        storePin(true), storePin(false);
        session->rules->customTypes = handle()->buttonState(kCustomTypes) == BST_CHECKED;
        return store(&BlockWizardRules::leaveTypes);
    }

    static intptr_t proc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
        if (!session || message != WM_COMMAND) return 0;
        auto *self = static_cast<TypesPage *>(session->pages[3]);
        if (!self->handle()) return 0;
        int id = int(TN_LOWORD(wParam)), code = int(TN_HIWORD(wParam));
        if (id == kCustomTypes && code == BN_CLICKED) {
            self->enable();
            return 1;
        }
        if ((id == kInPin || id == kOutPin) && code == CBN_SELCHANGE) {
            bool input = id == kInPin;
            // By now the combo already shows the new pin, but shown() still names the old one.
            // Storing must come before shown() changes, or the old pin's values would land in the
            // new pin's record.
            self->storePin(input);
            self->shown(input) = self->handle()->comboSelection(id);
            self->showPin(input);
            return 1;
        }
        if ((id == kInType || id == kOutType) && code == CBN_SELCHANGE) {
            // Only the labels change here; the chosen type reaches the record later, through
            // storePin().
            self->relabel(id == kInType);
            return 1;
        }
        return 0;
    }

  private:
    // The pin whose values the side's controls hold, from 0, or -1 for none. Being a reference, it
    // can also be assigned to.
    int &shown(bool input) { return input ? inShown_ : outShown_; }
    void storePin(bool input) {
        if (shown(input) < 0) return;
        PinRecord &p = session->rules->pin(input, shown(input));
        int type = handle()->comboSelection(input ? kInType : kOutType);
        // With no type selected the record keeps the type it had, so -1 never gets into it.
        if (type >= 0) p.type = type;
        // atoi reads leading digits only: "12x" becomes 12, and text without a number becomes 0.
        p.dim1 = std::atoi(handle()->itemText(input ? kInDim1 : kOutDim1).c_str());
        p.dim2 = std::atoi(handle()->itemText(input ? kInDim2 : kOutDim2).c_str());
    }
    void showPin(bool input) {
        // With no connector, shown() is -1 and is raised to 0, so the disabled controls show some
        // record's values instead of using a negative index.
        const PinRecord &p = session->rules->pinOrDefault(input, std::max(shown(input), 0));
        handle()->comboSetSelection(input ? kInType : kOutType, p.type);
        handle()->setItemText(input ? kInDim1 : kOutDim1, std::to_string(p.dim1));
        handle()->setItemText(input ? kInDim2 : kOutDim2, std::to_string(p.dim2));
        relabel(input);
    }
    // The two numbers mean radix and word size for a scaled int, or two dimensions for a matrix.
    // Other types leave the label texts as they were and only grey them.
    void relabel(bool input) {
        int type = handle()->comboSelection(input ? kInType : kOutType);
        int l1 = input ? kInDim1Label : kOutDim1Label, l2 = input ? kInDim2Label : kOutDim2Label;
        bool on = handle()->buttonState(kCustomTypes) == BST_CHECKED && shown(input) >= 0;
        if (type == kScaledIntItem) {
            handle()->setItemText(l1, "Radix:");
            handle()->setItemText(l2, "Word Size:");
        } else if (type == kMatrixItem) {
            handle()->setItemText(l1, "Dim1:");
            handle()->setItemText(l2, "Dim2:");
        }
        bool dims = on && (type == kScaledIntItem || type == kMatrixItem);
        handle()->enableItem(l1, dims);
        handle()->enableItem(l2, dims);
    }
    void enable() {
        // A side is live only if the box is ticked and it has a pin to show. With 2 inputs and 0
        // outputs, ticking the box opens the input controls and leaves the output ones grey.
        bool on = handle()->buttonState(kCustomTypes) == BST_CHECKED;
        for (int id : {kInPin, kInType, kInDim1, kInDim2, kOutPin, kOutType, kOutDim1, kOutDim2})
            handle()->enableItem(id, on && shown(id == kInPin || id == kInType || id == kInDim1 || id == kInDim2) >= 0);
        relabel(true), relabel(false);
    }
    int inShown_ = -1, outShown_ = -1;
};

class CodePage : public MacroPage {
  public:
    CodePage()
        : MacroPage(codeTemplate(), proc,
                    {"WANT_CODE_GEN", "CG_INCLUDE", "CG_INIT", "CG_DECL", "CG_MAIN", "CG_PORT_REF", "CG_END"}) {}
    void onInitDialog() override {
        // Stopping before CG_END keeps that section out of the list, and the remaining items have
        // the same index as their CodeSection value, so selected_ can index the sections directly.
        for (int k = 0; k < CG_END; ++k) handle()->comboAdd(kSection, kSectionItems[size_t(k)]);
        handle()->checkButton(kWantCode, session->rules->wantCodeGen ? BST_CHECKED : BST_UNCHECKED);
    }
    void onSetActive() override {
        // The rules must refresh the sections before showSection() copies one into the code box,
        // or the box would show code made for earlier counts.
        session->rules->openCodeGenPage();
        selected_ = 0;
        showSection();
        enable();
    }
    bool onKillActive() override {
        // The code box holds one section at a time, so the one on view has to be saved before the
        // rule looks at them all.
        session->rules->editSection(selected_, handle()->itemText(kCode));
        session->rules->wantCodeGen = handle()->buttonState(kWantCode) == BST_CHECKED;
        return store(&BlockWizardRules::leaveCodeGen);
    }
    static intptr_t proc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
        if (!session || message != WM_COMMAND) return 0;
        auto *self = static_cast<CodePage *>(session->pages[4]);
        if (!self->handle()) return 0;
        int id = int(TN_LOWORD(wParam)), code = int(TN_HIWORD(wParam));
        if (id == kWantCode && code == BN_CLICKED) {
            self->enable();
            return 1;
        }
        if (id == kSection && code == CBN_SELCHANGE) {
            // Saves under the old index while the box still holds that section's text; only then
            // may selected_ move on and the box be refilled.
            session->rules->editSection(self->selected_, self->handle()->itemText(kCode));
            // A selection of -1 becomes 0, since as a size_t it would index far outside the
            // sections array.
            self->selected_ = std::max(self->handle()->comboSelection(kSection), 0);
            self->showSection();
            return 1;
        }
        return 0;
    }

  private:
    void showSection() {
        handle()->comboSetSelection(kSection, selected_);
        handle()->setItemText(kCode, session->rules->sections[size_t(selected_)]);
        handle()->setItemText(kSectionHelp, kSectionHelps[size_t(selected_)]);
    }
    void enable() {
        bool on = handle()->buttonState(kWantCode) == BST_CHECKED;
        handle()->enableItem(kSection, on);
        handle()->enableItem(kCode, on);
    }
    int selected_ = 0;
};

class MenuPage : public MacroPage {
  public:
    MenuPage() : MacroPage(menuTemplate(), nullptr, {"L1_MENU_NAME", "L2_MENU_NAME", "L3_MENU_NAME", "WANT_DIALOG"}) {}
    void onInitDialog() override {
        BlockWizardRules &r = *session->rules;
        handle()->setItemText(kMenu1, r.menu1);
        handle()->setItemText(kMenu2, r.menu2);
        handle()->setItemText(kMenu3, r.menu3);
        handle()->checkButton(kWantDialog, r.wantDialog ? BST_CHECKED : BST_UNCHECKED);
    }
    bool onKillActive() override {
        BlockWizardRules &r = *session->rules;
        r.menu1 = handle()->itemText(kMenu1);
        r.menu2 = handle()->itemText(kMenu2);
        r.menu3 = handle()->itemText(kMenu3);
        r.wantDialog = handle()->buttonState(kWantDialog) == BST_CHECKED;
        return store(&BlockWizardRules::leaveMenu);
    }
};

struct Pages {
    PropertyPage welcome{welcomeTemplate()};
    NamesPage names;
    ConnectorsPage connectors;
    TypesPage types;
    CodePage code;
    MenuPage menu;
    PropertyPage finish{finishTemplate()};
    // This order is the step order, and the static procedures rely on it: connectors at 2, types
    // at 3, code at 4. The pointers lead into this object, so it must stay in place while they are
    // used.
    std::vector<PropertyPage *> all() { return {&welcome, &names, &connectors, &types, &code, &menu, &finish}; }
};

// Keeps the previous session and restores it, so scopes may nest if they end in reverse order. The
// global points at the member s, so a scope must not be copied or moved.
struct SessionScope {
    Session s;
    Session *before;
    SessionScope(BlockWizardRules &rules, Macros &macros, Pages &pages) : s{&rules, &macros, pages.all()} {
        before = session;
        session = &s;
        // No page owns this macro, so store() never erases it.
        macros["PROJTYPE_DLL"] = "1";
    }
    ~SessionScope() { session = before; }
};

} // namespace

// Member order matters: the session exists before the wizard is built, and destruction runs
// backwards, so the wizard goes first, then the session, and last the pages it was given.
struct BlockWizard::Parts {
    Pages pages;
    SessionScope scope;
    WizardBase wizard;
    Parts(QWidget *owner, BlockWizardRules &rules, Macros &macros)
        : scope(rules, macros, pages), wizard("Tarnis Block Library Wizard", owner) {
        for (PropertyPage *p : pages.all()) wizard.addPage(p);
    }
};

BlockWizard::BlockWizard(QWidget *owner, BlockWizardRules &rules, Macros &macros)
    : parts_(std::make_unique<Parts>(owner, rules, macros)) {}

// Defaulted here, where Parts is a complete type; the unique_ptr could not delete it from the
// header.
BlockWizard::~BlockWizard() = default;

WizardBase &BlockWizard::wizard() { return parts_->wizard; }

// Step 1 is index 0. A step outside 1 to 7 makes at() throw std::out_of_range.
PropertyPage &BlockWizard::page(int step) { return *parts_->pages.all().at(size_t(step - 1)); }

// Pages write straight into the caller's rules and dictionary, so after a cancel both still hold
// what the pages left so far have stored.
int runBlockWizard(QWidget *owner, BlockWizardRules &rules, Macros &macros) {
    BlockWizard w(owner, rules, macros);
    return w.wizard().run();
}

void showBlockWizardPages(void (*shot)(QWidget *wizard, int page, void *data), void *data) {
    BlockWizardRules rules;
    Macros macros;
    BlockWizard w(nullptr, rules, macros);
    w.wizard().show();
    // The wizard opens on page 1, so next() is called only from the second round on; 7 must match
    // the number of pages in Pages::all().
    for (int k = 1; k <= 7; ++k) {
        if (k > 1) w.wizard().next();
        // Lets Qt handle pending layout and paint events, so that the callback finds the new page
        // drawn.
        QApplication::processEvents();
        shot(&w.wizard(), k, data);
    }
    w.wizard().hide();
}

} // namespace tn::blockgen
