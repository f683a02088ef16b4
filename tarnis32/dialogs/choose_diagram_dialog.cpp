// The Choose Diagram dialog on template 1642, and the frame's comparison
// commands that need it.
#include "tarnis32/dialogs/choose_diagram_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/app_services.h"

#include <QString>

#include <filesystem>
#include <map>

using tn::ui::DlgHandle;

namespace {

// Lets the user pick a second open diagram to compare with the active one. chooseOtherDiagram
// gathers the candidates, runs the modal dialog over their labels and turns the chosen index into
// a root and title. Labels, combo entries and choices share one order, so the combo's index can be
// used directly on the choices. A static initializer hands this chooser and the compare command to
// the code that calls them.
constexpr int kCombo = 1641;

tn::ui::DlgTemplate chooseDiagramTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 1642;
    // runChooseDiagramDialog opens the dialog by this name, so the two strings must match.
    t.name = "ChooseDiagram";
    t.caption = "Choose Diagram";
    t.cx = 220;
    t.cy = 62;
    t.controls.push_back({-1, ControlClass::Static, "Compare with:", 8, 8, 120, 10});
    t.controls.push_back({kCombo, ControlClass::ComboList, "", 8, 20, 204, 80});
    t.controls.push_back({IDOK, ControlClass::Button, "OK", 88, 42, 58, 14, CS_DEFAULT});
    t.controls.push_back({IDCANCEL, ControlClass::Button, "Cancel", 154, 42, 58, 14});
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(chooseDiagramTemplate());

// Carries the labels into the dialog and the chosen index out. It lives on the caller's stack
// during the modal run, and chosen stays -1 unless OK is pressed.
struct Run {
    std::vector<std::string> labels;
    int chosen = -1;
};

intptr_t chooseDiagramProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *run = reinterpret_cast<Run *>(d->userData());
    if (!run) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->comboReset(kCombo);
        for (const std::string &label : run->labels)
            d->comboAdd(kCombo, label);
        // Preselects the first entry, so OK pressed at once picks choice 0.
        if (!run->labels.empty()) d->comboSetSelection(kCombo, 0);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK:
            run->chosen = d->comboSelection(kCombo);
            d->end(IDOK);
            return 1;
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

std::string documentTitle(const CTarnisvcDoc *doc) {
    // "[*]" is Qt's placeholder for the modified mark in a window title; it is removed so that it
    // does not show in the list.
    if (doc->frame) return doc->frame->windowTitle().remove("[*]").toStdString();
    return std::filesystem::path(doc->path).filename().string();
}

int compareFrameCommand(int id) {
    return diagramCompareCommand(id);
}

// The comma expression installs both hooks during static initialization and then yields true for
// the flag.
const bool commandsInstalled = (mainFrameHooks().compareCommand = compareFrameCommand,
                                setDiagramChooser(chooseOtherDiagram), true);

} // namespace

std::vector<std::string> diagramChoiceLabels(const std::vector<DiagramChoice> &choices) {
    // Titles are counted in a pass of their own, so that the first of two equal titles gets its
    // folder too.
    std::map<std::string, int> count;
    for (const DiagramChoice &c : choices)
        ++count[c.title];
    std::vector<std::string> labels;
    for (const DiagramChoice &c : choices) {
        std::string label = c.title;
        // Two diagrams titled "plant" in /a and /b become "plant (/a)" and "plant (/b)", while a
        // title that occurs once stays bare. A path without a folder shows ".".
        if (count[c.title] > 1) {
            std::string folder = std::filesystem::path(c.path).parent_path().string();
            label += " (" + (folder.empty() ? std::string(".") : folder) + ")";
        }
        labels.push_back(label);
    }
    return labels;
}

int runChooseDiagramDialog(const std::vector<DiagramChoice> &choices) {
    (void)templateRegistered;
    (void)commandsInstalled;
    Run run;
    run.labels = diagramChoiceLabels(choices);
    intptr_t result = appServices().runModalDialog("ChooseDiagram", chooseDiagramProc,
                                                   reinterpret_cast<intptr_t>(&run));
    // Anything but OK with an index inside the choices counts as no choice, so callers can use a
    // result of 0 or more without a further check.
    if (result != IDOK || run.chosen < 0 || size_t(run.chosen) >= choices.size()) return -1;
    return run.chosen;
}

std::vector<DiagramChoice> otherOpenDiagrams() {
    std::vector<DiagramChoice> choices;
    CChildFrame *active = getActiveDiagramFrame();
    for (CTarnisvcDoc *doc : CTarnisvcDoc::documents()) {
        if (!doc->frame || doc->frame == active) continue;
        // The frame's top level compound is preferred, with the document's root as the fallback. A
        // document with neither is left out, so each choice has a root.
        Node *root = doc->frame->settings.topLevelCompound;
        if (!root) root = doc->rootCompound;
        if (root) choices.push_back({documentTitle(doc), doc->path, root});
    }
    return choices;
}

// The active title is ignored, and the active diagram is already left out of the choices. An empty
// result means that nothing was chosen.
ChosenDiagram chooseOtherDiagram(const char *) {
    std::vector<DiagramChoice> choices = otherOpenDiagrams();
    int index = runChooseDiagramDialog(choices);
    if (index < 0) return {};
    return {choices[size_t(index)].root, choices[size_t(index)].title};
}
