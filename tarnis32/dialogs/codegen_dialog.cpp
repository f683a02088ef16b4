// The Code Generation Properties dialog on template 6.
#include "tarnis32/dialogs/codegen_dialog.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_targets.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/settings_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

using tn::ui::DlgHandle;

namespace {

// Edits the code generation settings and starts a generation or build from them. runCodeGenDialog
// loads the settings and works out a default result file, initDialog fills the controls, and the
// selected target then decides which options are forced, locked or free. Most values live in the
// shared codeGenSettings object, while a selected compound has its own sizes and function name in
// a map. Code Gen and Compile store the controls and call generateAndBuild with the dialog still
// open; Quit stores the options and target without generating.
enum {
    kQuit = 1,
    kCancel = 2,
    kResultFile = 101,
    kResultDir = 103,
    kChooseDir = 161,
    kBrowse = 162,
    kCompile = 163,
    kDownload = 164,
    kCodeGen = 1185,
    kNesting = 1183,
    kInterface = 1188,
    kPeriodicName = 1189,
    kEmbedMaps = 1213,
    kTarget = 1578,
    kStackSize = 1589,
    kHeapSize = 1590,
    kFlash = 1671,
    kOnChipRam = 1672,
    kMinimizeRam = 1673,
    kCallable = 1675,
    kDescription = 1826,
};

tn::ui::DlgTemplate codeGenTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 6;
    // runCodeGenDialog opens the dialog by this name, so it has to match the string there.
    t.name = "CodeGenProperties";
    t.caption = "Code Generation Properties";
    t.cx = 300;
    t.cy = 212;
    auto add = [&](int id, ControlClass cls, const char *text, int x, int y, int cx, int cy,
                   uint32_t style = 0) { t.controls.push_back({id, cls, text, x, y, cx, cy, style}); };
    add(-1, ControlClass::Static, "Target:", 8, 10, 40, 10);
    add(kTarget, ControlClass::ComboList, "", 50, 8, 150, 80);
    add(kDescription, ControlClass::Static, "", 50, 24, 240, 10);
    add(-1, ControlClass::Static, "Result File:", 8, 42, 44, 10);
    add(kResultFile, ControlClass::Edit, "", 56, 40, 150, 13);
    add(kBrowse, ControlClass::Button, "&Browse...", 212, 40, 50, 13);
    add(-1, ControlClass::Static, "Result Dir:", 8, 60, 44, 10);
    add(kResultDir, ControlClass::Static, "", 56, 60, 206, 10);
    add(kChooseDir, ControlClass::Button, "...", 268, 58, 20, 13);
    add(-1, ControlClass::Static, "&Periodic Function Name:", 8, 78, 90, 10);
    add(kPeriodicName, ControlClass::Edit, "", 100, 76, 106, 13);
    add(-1, ControlClass::Static, "Stack size:", 8, 96, 44, 10);
    add(kStackSize, ControlClass::Edit, "", 56, 94, 50, 13);
    add(-1, ControlClass::Static, "Heap size:", 120, 96, 40, 10);
    add(kHeapSize, ControlClass::Edit, "", 164, 94, 50, 13);
    add(kNesting, ControlClass::CheckBox, "&Include Block Nesting as Comment", 8, 114, 140, 12);
    add(kInterface, ControlClass::CheckBox, "Include &Tarnis Communication Interface", 8, 128, 140,
        12);
    add(kEmbedMaps, ControlClass::CheckBox, "Embed &Maps in Code", 8, 142, 140, 12);
    add(kCallable, ControlClass::CheckBox, "Make Callable from &User App", 8, 156, 140, 12);
    add(kFlash, ControlClass::CheckBox, "Target &FLASH", 160, 114, 130, 12);
    add(kOnChipRam, ControlClass::CheckBox, "On-Chip &RAM Only", 160, 128, 130, 12);
    // Starts hidden; applyTargetFlags shows it for a target that leaves this choice to the user.
    add(kMinimizeRam, ControlClass::CheckBox, "Minimize Ram Usage", 160, 142, 130, 12, CS_HIDDEN);
    add(kCodeGen, ControlClass::Button, "Code &Gen", 8, 190, 56, 14, CS_DEFAULT);
    add(kCompile, ControlClass::Button, "&Compile...", 70, 190, 56, 14);
    add(kDownload, ControlClass::Button, "&Download...", 132, 190, 56, 14);
    add(kQuit, ControlClass::Button, "&Quit", 236, 190, 56, 14);
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(codeGenTemplate());

// What a compound keeps of its code generation while the program runs.
struct CompoundCodeGen {
    std::string functionName;
    std::string resultFile;
    int heapSize = 0;
    int stackSize = 0;
};
// Keyed by the node's address, so a compound keeps its entry when it is renamed. Pointers to
// entries stay valid while others are added, as std::map does not move its elements.
std::map<Node *, CompoundCodeGen> compoundSettings;
// The interface choice of the last generation made with a compound. It is kept apart because
// initDialog clears the shared setting when no compound is selected.
uint8_t rememberedInterface = 0;
// A position in the target combo, also saved in the settings file. It is the fallback when the
// target's name is not found, and generate derives pluginTarget from it.
int lastTargetIndex = 0;

struct DialogState {
    Node *compound = nullptr;
    std::string defaultResultFile;
    int flags = 0;
};

// Looking up a compound creates its entry if there is none. Null means that no compound is
// selected, and callers then use the shared settings.
CompoundCodeGen *compoundRecord(Node *compound) {
    return compound ? &compoundSettings[compound] : nullptr;
}

// Text that does not start with a number gives 0, and "12k" gives 12. For a compound, a stored 0
// is replaced by the shared size when the dialog next opens.
int itemInt(DlgHandle &d, int id) {
    return std::atoi(d.itemText(id).c_str());
}

// Works out both names afresh from the check boxes, so text typed into either field is replaced
// when one of them is clicked. A callable function takes the compound's name first, then the
// shared periodic name, then "cgMain". For a compound function Gain with both boxes ticked, the
// fields show "Gain" and "Gain.c"; without the interface the file goes back to the default.
void updateNameFields(DlgHandle &d, DialogState &state) {
    const CodeGenSettings &s = codeGenSettings();
    bool callable = d.buttonState(kCallable) == 1;
    CompoundCodeGen *record = compoundRecord(state.compound);
    d.enableItem(kPeriodicName, callable);
    std::string name = "cgMain";
    if (callable) {
        if (record && !record->functionName.empty())
            name = record->functionName;
        else if (*s.periodicFunctionName)
            name = s.periodicFunctionName;
    }
    d.setItemText(kPeriodicName, name);
    std::string file = state.defaultResultFile;
    if (callable && d.buttonState(kInterface) == 1 && record && !record->functionName.empty())
        file = record->functionName.substr(0, 251) + ".c";
    d.setItemText(kResultFile, file);
}

// Brings the controls into line with a target. It also overwrites the heap and stack fields with
// the target's own values, so a caller that wants other sizes shown must write them afterwards, as
// initDialog does.
void applyTargetFlags(DlgHandle &d, DialogState &state, const char *target) {
    int flags = targetFlags(target);
    state.flags = flags;
    d.setItemText(kHeapSize, std::to_string(int(targetAttribute(target, CG_ATTR_HEAP))));
    d.setItemText(kStackSize, std::to_string(int(targetAttribute(target, CG_ATTR_STACK))));
    bool withCompound = state.compound != nullptr;
    if (flags & CGT_EMBED_MAPS) {
        // These targets need the maps in the code, so the box is ticked and locked.
        d.enableItem(kEmbedMaps, false);
        d.checkButton(kEmbedMaps, 1);
        if (flags & CGT_MEMORY_OPTIONS) {
            // Each memory box is open unless the target rules that option out, and a ruled-out box
            // is also unticked, so that a tick left from the previous target is not stored.
            d.enableItem(kFlash, !(flags & CGT_NO_FLASH));
            d.enableItem(kOnChipRam, !(flags & CGT_NO_ON_CHIP_RAM));
            if (flags & CGT_NO_FLASH) d.checkButton(kFlash, 0);
            if (flags & CGT_NO_ON_CHIP_RAM) d.checkButton(kOnChipRam, 0);
        } else {
            // Without memory options there is nothing to choose: both boxes are ticked and locked.
            d.checkButton(kFlash, 1);
            d.checkButton(kOnChipRam, 1);
            d.enableItem(kFlash, false);
            d.enableItem(kOnChipRam, false);
        }
        // The interface needs both a selected compound and a target that supports it. If either is
        // missing, the box is cleared as well as disabled, because readCheckBoxes reads disabled
        // boxes too.
        bool interface = withCompound && (flags & CGT_INTERFACE);
        d.enableItem(kInterface, interface);
        if (!interface) d.checkButton(kInterface, 0);
        d.showItem(kMinimizeRam, (flags & CGT_USER_MINIMIZE) != 0);
    } else {
        d.enableItem(kOnChipRam, false);
        d.enableItem(kFlash, false);
        d.checkButton(kOnChipRam, 0);
        d.checkButton(kFlash, 0);
        // Here the user decides about the maps, starting from an unticked box each time such a
        // target is applied.
        d.enableItem(kEmbedMaps, true);
        d.checkButton(kEmbedMaps, 0);
        d.enableItem(kInterface, withCompound);
    }
}

void fillTargetList(DlgHandle &d, DialogState &state, const char *name, int fallback) {
    d.comboReset(kTarget);
    // The list is requested according to whether a compound is selected, so the saved name is
    // tried before the saved index.
    std::vector<std::string> targets = codeGenTargets(state.compound != nullptr);
    int found = -1;
    for (size_t i = 0; i < targets.size(); ++i) {
        d.comboAdd(kTarget, targets[i]);
        // The combo's prefix search, any case.
        if (found < 0 && name && *name && targets[i].size() >= std::strlen(name) &&
            strncasecmp(targets[i].c_str(), name, std::strlen(name)) == 0)
            found = int(i);
    }
    // Without a name match the fallback index is used if it lies inside the list, otherwise the
    // first entry. With 3 targets, a fallback of 5 selects 0.
    if (found < 0) found = fallback >= 0 && fallback < int(targets.size()) ? fallback : 0;
    d.comboSetSelection(kTarget, found);
}

std::string selectedTargetText(DlgHandle &d) {
    int i = d.comboSelection(kTarget);
    // With nothing selected the host target stands in, so callers get a target name in either
    // case.
    return i >= 0 ? d.comboItemText(kTarget, i) : std::string(kHostTarget);
}

// Leaves out the map and RAM usage boxes. Quit stores the map setting itself, and generate works
// out both after it knows the target.
void readCheckBoxes(DlgHandle &d) {
    CodeGenSettings &s = codeGenSettings();
    s.nestingComments = d.buttonState(kNesting) == 1;
    s.blockInterface = d.buttonState(kInterface) == 1;
    s.targetFlash = d.buttonState(kFlash) == 1;
    s.onChipRamOnly = d.buttonState(kOnChipRam) == 1;
    s.callableFromUserApp = d.buttonState(kCallable) == 1;
}

// Keeps the target by name and by index, in memory and in the settings file. The name is cut to
// fit its buffer.
void storeTarget(DlgHandle &d) {
    CodeGenSettings &s = codeGenSettings();
    lastTargetIndex = d.comboSelection(kTarget);
    std::snprintf(s.targetName, sizeof s.targetName, "%s", selectedTargetText(d).c_str());
    writeIniInt("LastCgTarget", lastTargetIndex);
    writeIniString("cgTargetName", s.targetName);
}

// Moves the controls into the settings and then generates, with a build as well if compile is set.
// The steps depend on their order: the target must be stored before pluginTarget is worked out,
// and pluginTarget before embedMaps.
void generate(DlgHandle &d, DialogState &state, bool compile) {
    CodeGenSettings &s = codeGenSettings();
    int heap = itemInt(d, kHeapSize), stack = itemInt(d, kStackSize);
    std::string file = d.itemText(kResultFile).substr(0, 256);
    // A compound keeps its own sizes and leaves the shared ones alone; without a compound the
    // shared ones are replaced.
    if (CompoundCodeGen *record = compoundRecord(state.compound)) {
        record->resultFile = file;
        record->heapSize = heap;
        record->stackSize = stack;
    } else {
        s.heapSize = heap;
        s.stackSize = stack;
    }
    std::snprintf(s.periodicFunctionName, sizeof s.periodicFunctionName, "%s",
                  d.itemText(kPeriodicName).c_str());
    // Taken from the settings buffer after the copy, so it has the same cut as the stored name. It
    // is empty when the code is not callable.
    std::string entry = d.buttonState(kCallable) == 1 ? s.periodicFunctionName : "";
    // "gain" becomes "gain.c", while a name that has an extension keeps it. The compound's record
    // was filled earlier and holds the text as typed.
    if (std::filesystem::path(file).extension().empty()) file += ".c";
    readCheckBoxes(d);
    if (state.compound) rememberedInterface = s.blockInterface;
    storeTarget(d);
    bool host = std::strcmp(s.targetName, kHostTarget) == 0;
    // 0 marks the two built-in targets. Any other target takes its list index, raised to 1 if the
    // index is 0 or less, so that it cannot pass for a built-in one: index 3 stays 3, index 0
    // becomes 1.
    s.pluginTarget = host || std::strcmp(s.targetName, kSimulationObjectTarget) == 0
                         ? 0
                         : uint8_t(lastTargetIndex > 0 ? lastTargetIndex : 1);
    // A non-zero pluginTarget embeds the maps whatever the box says; only the built-in targets
    // follow the box.
    s.embedMaps = s.pluginTarget || d.buttonState(kEmbedMaps) == 1;
    // Replaces the bit of value 2 and keeps the others: 5 becomes 7 with the box ticked, and 7
    // becomes 5 without it.
    s.modeBits = uint8_t((s.modeBits & ~2) | (d.buttonState(kMinimizeRam) == 1 ? 2 : 0));
    std::string description;
    if (state.compound && state.compound->name)
        description = std::string(state.compound->name).substr(0, 127);
    // A null description tells a run without a compound from one whose compound has no name, which
    // passes an empty string.
    generateAndBuild(file.c_str(), entry.c_str(), state.compound ? description.c_str() : nullptr,
                     compile, heap, stack);
}

// Fills the controls in a fixed order: check boxes before updateNameFields, which reads them, and
// the target list before the flags of the selected target. The sizes come after those flags, which
// write to the same fields.
void initDialog(DlgHandle &d, DialogState &state) {
    CodeGenSettings &s = codeGenSettings();
    state.compound = getSelectedCompound();
    CompoundCodeGen *record = compoundRecord(state.compound);
    // Derived from the compound's name once and then kept, so renaming the compound later does not
    // change its function name.
    if (record && record->functionName.empty())
        record->functionName = sanitizeFunctionName(state.compound->name ? state.compound->name : "");
    s.blockInterface = state.compound ? rememberedInterface : 0;
    d.enableItem(kInterface, state.compound != nullptr);
    d.checkButton(kNesting, s.nestingComments ? 1 : 0);
    d.checkButton(kInterface, s.blockInterface ? 1 : 0);
    d.checkButton(kFlash, s.targetFlash ? 1 : 0);
    d.checkButton(kOnChipRam, s.onChipRamOnly ? 1 : 0);
    d.checkButton(kCallable, s.callableFromUserApp ? 1 : 0);
    d.checkButton(kEmbedMaps, s.embedMaps ? 1 : 0);
    d.checkButton(kMinimizeRam, (s.modeBits & 2) ? 1 : 0);
    // Must be filled before updateNameFields, which reads it as its second choice.
    if (!*s.periodicFunctionName)
        std::snprintf(s.periodicFunctionName, sizeof s.periodicFunctionName, "%s",
                      record ? record->functionName.substr(0, 63).c_str() : "cgMain");
    updateNameFields(d, state);
    d.setItemText(kResultDir, codeGenDirectory());
    readIniInt("LastCgTarget", &lastTargetIndex);
    // Runs only while no target is set. The target named in the settings file then supplies the
    // first shared stack and heap sizes too.
    if (!*s.targetName) {
        readIniString("cgTargetName", s.targetName, int(sizeof s.targetName) - 1);
        s.stackSize = int(targetAttribute(s.targetName, CG_ATTR_STACK));
        s.heapSize = int(targetAttribute(s.targetName, CG_ATTR_HEAP));
    }
    fillTargetList(d, state, s.targetName, lastTargetIndex);
    std::string target = selectedTargetText(d);
    d.setItemText(kDescription, targetDescription(target.c_str()));
    applyTargetFlags(d, state, target.c_str());
    int heap = s.heapSize, stack = s.stackSize;
    if (record) {
        // A compound without a size takes over the shared one and keeps it: with 0 in the record
        // and 4096 shared, 4096 is stored and shown, and later changes to the shared size do not
        // reach this compound.
        if (record->heapSize == 0) record->heapSize = s.heapSize;
        if (record->stackSize == 0) record->stackSize = s.stackSize;
        heap = record->heapSize;
        stack = record->stackSize;
    }
    d.setItemText(kHeapSize, std::to_string(heap));
    d.setItemText(kStackSize, std::to_string(stack));
    d.selectAllText(kResultFile);
    d.setFocusItem(kResultFile);
    // Quit is open only while a result file is named; the kResultFile case applies the same rule
    // as the text changes.
    d.enableItem(kQuit, !d.itemText(kResultFile).empty());
}

intptr_t codeGenProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    // The state pointer comes only with this message, so it is stored before the read below; until
    // then messages return 0.
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *state = reinterpret_cast<DialogState *>(d->userData());
    if (!state) return 0;
    CodeGenSettings &s = codeGenSettings();
    switch (message) {
    case WM_INITDIALOG:
        initDialog(*d, *state);
        return 1;
    case WM_HELP:
        showHelp(nullptr, HELP_KEYWORD, reinterpret_cast<uintptr_t>("Generate code"));
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kQuit:
            readCheckBoxes(*d);
            s.embedMaps = d->buttonState(kEmbedMaps) == 1;
            storeTarget(*d);
            setCodeGenDirectory(d->itemText(kResultDir));
            writeIniString("codeGenDir", d->itemText(kResultDir).c_str());
            d->end(IDOK);
            return 1;
        // Skips the storing that Quit does. Settings already written by a generation or a change
        // of target stay as they are.
        case kCancel:
            d->end(IDCANCEL);
            return 1;
        // The chosen file is split: its folder becomes the result directory, in the settings and
        // on screen, and its name the result file.
        case kChooseDir:
            if (openFileDlg(4, nullptr, "C Files (*.c)|*.c||", "c", "Select C File", 0,
                            OFN_HIDEREADONLY)) {
                std::filesystem::path chosen(getFileDlgPath());
                setCodeGenDirectory(chosen.parent_path().string());
                d->setItemText(kResultDir, chosen.parent_path().string());
                d->setItemText(kResultFile, chosen.filename().string());
            }
            return 1;
        case kBrowse: {
            std::filesystem::path file(d->itemText(kResultFile));
            // A bare name is looked up in the result directory: "gain.c" with the directory "/out"
            // opens "/out/gain.c". An absolute path is used as it stands.
            if (file.is_relative()) file = std::filesystem::path(codeGenDirectory()) / file;
            viewFileInNotepad(file.c_str());
            return 1;
        }
        case kCompile:
        case kCodeGen:
            generate(*d, *state, TN_LOWORD(wParam) == kCompile);
            return 1;
        case kDownload: {
            std::string target = selectedTargetText(*d);
            // The returned value is not used; requesting this attribute from the target is all the
            // command does.
            targetAttribute(target.c_str(), CG_ATTR_DOWNLOAD);
            return 1;
        }
        case kInterface:
        case kCallable:
            updateNameFields(*d, *state);
            return 1;
        case kResultFile:
            d->enableItem(kQuit, !d->itemText(kResultFile).empty());
            return 1;
        case kTarget:
            if (TN_HIWORD(wParam) == CBN_SELCHANGE) {
                std::string target = selectedTargetText(*d);
                // The shared name changes at once, but the settings file is written only by
                // storeTarget, on Quit or a generation. applyTargetFlags also replaces typed sizes
                // with those of the new target.
                std::snprintf(s.targetName, sizeof s.targetName, "%s", target.c_str());
                applyTargetFlags(*d, *state, target.c_str());
                d->setItemText(kDescription, targetDescription(target.c_str()));
            }
            return 1;
        }
        return 0;
    }
    return 0;
}

int codeGenFrameCommand() {
    return runCodeGenDialog();
}
// Hooks the dialog into the main frame during static initialization; the comma expression then
// gives the flag its value.
const bool commandInstalled = (mainFrameHooks().codeGenDialog = codeGenFrameCommand, true);

} // namespace

int runCodeGenDialog() {
    (void)templateRegistered;
    (void)commandInstalled;
    // Must run before the dialog opens, since initDialog fills the controls from these settings.
    loadCodeGenSettingsFromDiagram();
    DialogState state;
    const char *path = appServices().getDiagramPath();
    std::filesystem::path diagram(path && *path ? path : "Diagram1");
    // The diagram's extension is replaced before the name is sanitized: "plant.abc" goes in as
    // "plant.c". A diagram without a path goes in as "Diagram1.c".
    state.defaultResultFile =
        sanitizeFunctionName(diagram.filename().replace_extension(".c").string().c_str());
    // The state stays on this stack frame, which outlives the dialog because the call is modal.
    return int(appServices().runModalDialog("CodeGenProperties", codeGenProc,
                                            reinterpret_cast<intptr_t>(&state)));
}
