// Renaming blocks, naming variables from the list of the names their
// compound sees (with Find Def and Find Ref), and Find Block by ID.
#include "tarnis32/dialogs/find_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/find_blocks.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/var_name_list.h"
#include "tarnis32/model/variables.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstring>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kLabelGroup = 218, kNameEdit = 105, kSelectBitmap = 219, kUseBitmap = 220,
              kPictureExtra = 221;
constexpr int kVarCombo = 402, kVarHelp = 3, kDefinitionsBox = 1191;
constexpr int kFindDef = 4, kFindRef = 5, kSetVarHelp = 9;
constexpr int kIdEdit = 460;
constexpr size_t kNameMax = 256, kVarNameMax = 64;

// Both forms share one layout that hangs on the edit's height: 44 puts the bitmap button at y 72
// in a dialog 96 high, 12 puts it at 40 in one 64 high. Only the multi-line form has the "Use
// Bitmap" box, which renameDlgProc allows for when it reads the box.
DlgTemplate renameTemplate(bool multiLine) {
    DlgTemplate t;
    t.name = multiLine ? "multiLineString" : "BitmapRenameBlock";
    t.caption = multiLine ? "Label Properties" : "Rename Block";
    t.cx = 220;
    t.cy = multiLine ? 96 : 64;
    int editHeight = multiLine ? 44 : 12;
    t.controls = {
        {kLabelGroup, ControlClass::GroupBox, "", 6, 4, 150, editHeight + 18},
        {kNameEdit, ControlClass::Edit, "", 12, 16, 138, editHeight,
         multiLine ? uint32_t(tn::ui::CS_MULTILINE) : 0u},
        {kSelectBitmap, ControlClass::Button, multiLine ? "&Select Bitmap Image" : "Select Bitmap Image",
         6, editHeight + 28, 90, 14},
        {IDOK, ControlClass::Button, "OK", 162, 6, 52, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 162, 24, 52, 14},
    };
    if (multiLine)
        t.controls.push_back({kUseBitmap, ControlClass::CheckBox, "Use &Bitmap", 104, editHeight + 30,
                              52, 10});
    return t;
}

DlgTemplate nameVarTemplate() {
    DlgTemplate t;
    t.name = "NameVarDlgRes";
    t.caption = "Set Variable Name";
    t.cx = 200;
    t.cy = 60;
    t.controls = {
        {-1, ControlClass::Static, "Variable &Name:", 6, 6, 120, 10},
        {kVarCombo, ControlClass::ComboEdit, "", 6, 18, 130, 90},
        {IDOK, ControlClass::Button, "OK", 144, 6, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 144, 24, 50, 14},
        {kVarHelp, ControlClass::Button, "&Help", 144, 42, 50, 14},
    };
    return t;
}

DlgTemplate setVarNameTemplate() {
    DlgTemplate t;
    t.number = 468;
    t.name = "SetVarNameDlg";
    t.caption = "Set Variable Name";
    t.cx = 200;
    t.cy = 96;
    t.controls = {
        {-1, ControlClass::Static, "Variable &Name:", 6, 6, 120, 10},
        {kVarCombo, ControlClass::ComboEdit, "", 6, 18, 130, 90},
        {IDOK, ControlClass::Button, "&OK", 144, 6, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "&Cancel", 144, 24, 50, 14},
        {kSetVarHelp, ControlClass::Button, "&Help", 144, 42, 50, 14},
        {kFindDef, ControlClass::Button, "&Find Def", 144, 60, 50, 14},
        {kFindRef, ControlClass::Button, "&Find Ref", 144, 78, 50, 14},
    };
    return t;
}

DlgTemplate findIdTemplate() {
    DlgTemplate t;
    t.name = "FIND_NODE_ID";
    t.caption = "Find Block From ID";
    t.cx = 160;
    t.cy = 44;
    t.controls = {
        {-1, ControlClass::Static, "ID to find:", 6, 8, 44, 10},
        {kIdEdit, ControlClass::Edit, "", 52, 6, 46, 12},
        {IDOK, ControlClass::Button, "OK", 104, 6, 50, 14, tn::ui::CS_DEFAULT},
        {IDCANCEL, ControlClass::Button, "Cancel", 104, 24, 50, 14},
    };
    return t;
}

// Registers the five templates when the program's statics are initialised, before a dialog can ask
// for them by name or number.
const bool templatesRegistered =
    (tn::ui::registerDialogTemplate(renameTemplate(false)),
     tn::ui::registerDialogTemplate(renameTemplate(true)),
     tn::ui::registerDialogTemplate(nameVarTemplate()),
     tn::ui::registerDialogTemplate(setVarNameTemplate()),
     tn::ui::registerDialogTemplate(findIdTemplate()), true);

bool isPictureCapable(const Node *node) {
    if (!node) return false;
    switch (node->kind) {
    case 1: case 3: case 5: case 16: case 17: case 47: case 48: case 57:
    case 75: case 76: case 77: case 78: case 79:
        return true;
    default:
        return false;
    }
}

// Gives null when the block holds no images or when its slot number lies outside the slots held,
// so callers must test the result before they look at the picture.
NodeImageSlot *currentSlot(Node *node) {
    if (!node || !node->images || node->imageSlot >= heldImageSlots(node)) return nullptr;
    return static_cast<NodeImageSlot *>(node->images) + node->imageSlot;
}

// Lives on the caller's stack while the dialog runs. The name is both input and result, and the
// buffer must take 256 characters and the terminator.
struct RenameRun {
    const char *label;
    char *name;        // 257 bytes
    Node *block;       // the block the picture options work on, or null
};

// Cuts the text to max bytes and always ends it, so the target needs max + 1 bytes.
void copyName(char *to, const std::string &text, size_t max) {
    size_t n = std::min(text.size(), max);
    std::memcpy(to, text.data(), n);
    to[n] = 0;
}

// On OK the text goes into the run's buffer, and when the run has a block also into the block,
// together with its picture. Without a block the caller applies the name itself.
intptr_t renameDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *run = reinterpret_cast<RenameRun *>(d->userData());
    if (!run) return 0;
    bool pictures = isPictureCapable(run->block);
    switch (message) {
    case WM_INITDIALOG: {
        d->setItemText(kLabelGroup, run->label);
        d->setItemText(kNameEdit, run->name);
        for (int id : {kSelectBitmap, kUseBitmap, kPictureExtra})
            d->enableItem(id, pictures);
        NodeImageSlot *slot = pictures ? currentSlot(run->block) : nullptr;
        // The box opens checked when the block's current slot already has a picture.
        d->checkButton(kUseBitmap, slot && slot->picture ? 1 : 0);
        d->setFocusItem(kNameEdit);
        d->selectAllText(kNameEdit);
        return 0;
    }
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kSelectBitmap:
            // The chosen file's path becomes the name itself, because OK loads the picture from
            // whatever the name edit holds.
            if (const char *chosen = selectFileByType(16, nullptr)) {
                std::string path = makeDiagramRelativePath(chosen);
                d->setItemText(kNameEdit, path);
                d->checkButton(kUseBitmap, 1);
            }
            return 1;
        case IDOK: {
            std::string text = d->itemText(kNameEdit);
            // An empty name is refused and the dialog stays open, with the block unchanged.
            if (text.empty()) {
                appServices().messageBox("No name specified!", getProductName(), MB_OK | MB_ICONEXCLAMATION);
                return 1;
            }
            copyName(run->name, text, kNameMax);
            if (run->block) {
                setNodeName(run->block, run->name);
                if (pictures) {
                    // The old picture goes first in either case: clearing the box then leaves the
                    // slot without a picture, and a new load does not leave the old one behind.
                    if (NodeImageSlot *slot = currentSlot(run->block); slot && slot->picture) {
                        gfree(slot->picture);
                        slot->picture = nullptr;
                    }
                    // The single-line form has no box and counts as checked, so there OK goes on
                    // to load a picture by the name.
                    bool useBitmap = !d->hasItem(kUseBitmap) || d->buttonState(kUseBitmap) == 1;
                    if (useBitmap) {
                        // A block may hold no images yet, as currentSlot allows for, so its slots
                        // are asked for before one is loaded.
                        getNodeImageSlots(run->block, run->block->kind);
                        loadImageSlot(run->block, run->block->imageSlot, run->name);
                    }
                }
            }
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

struct VarRun {
    Node *block;  // the variable named, or null ("Find Variable")
    std::string name;
};

// Prefers the typed text and falls back on the selected list entry when the edit reads empty.
std::string comboText(DlgHandle *d) {
    std::string text = d->itemText(kVarCombo);
    if (text.empty() && d->comboSelection(kVarCombo) >= 0)
        text = d->comboItemText(kVarCombo, d->comboSelection(kVarCombo));
    return text;
}

// The list is built for the compound around the block, or for the current compound when there is
// no block; if there is neither, the root compound serves.
void fillFromList(DlgHandle *d, Node *block) {
    Node *compound = block ? getParentCompound(block) : getCurrentCompound();
    buildVarNameList(compound ? compound : getRootCompound());
    fillVarNameCombo(*d, kVarCombo);
    if (block && block->name) {
        d->setItemText(kVarCombo, block->name);
        d->selectAllText(kVarCombo);
    }
}

// Serves both naming a variable and, with no block in the run, "Find Variable". On OK it names the
// block itself, unlike setVarNameDlgProc, and also leaves the text in the run for the caller.
intptr_t nameVarDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *run = reinterpret_cast<VarRun *>(d->userData());
    if (!run) return 0;
    switch (message) {
    case WM_INITDIALOG:
        fillFromList(d, run->block);
        if (!run->block) d->setCaption("Find Variable");
        return 1;
    case WM_HELP:
        showBlockHelp(run->block);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            std::string text = comboText(d);
            // The cut comes before the trim, so a blank that ends up last is removed too: a name
            // of 70 characters with a single blank at the 64th becomes 63 long.
            if (text.size() > kVarNameMax) text.resize(kVarNameMax);
            trimTrailingBlanks(text);
            run->name = text;
            if (run->block) setNodeName(run->block, text.c_str());
            // A template without the definitions box stores false, so a setting from an earlier
            // search does not linger.
            findState().definitionsOnly =
                d->hasItem(kDefinitionsBox) && d->buttonState(kDefinitionsBox) == 1;
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        case kVarHelp:
            showBlockHelp(run->block);
            return 1;
        }
        return 0;
    }
    return 0;
}

// The name of the last reference search: Find Ref goes on from the last
// reference while the name stays.
std::string lastReferenceName;

void placeAtMouse(DlgHandle *d) {
    QWidget *w = tn::ui::windowWidget(d->window());
    if (!w) return;
    QPoint mouse = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(mouse);
    // The mouse can lie on no screen at all, for instance in a gap between monitors; the primary
    // screen is used then.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // The size must be settled first, because placeInside works from the frame's measurements.
    w->adjustSize();
    w->move(placeInside(mouse, w->frameGeometry().size(), screen->availableGeometry()));
}

// Find Def sets the scope each time and closes the dialog on a hit. Find Ref keeps the dialog
// open, so that pressing it again moves on to the next reference. Both look for the whole name
// with matching case, among variables only.
void showVariableSearch(DlgHandle *d, Node *block, bool definitions) {
    std::string text = comboText(d);
    trimTrailingBlanks(text);
    FindState &state = findState();
    state.byType = false;
    state.variablesOnly = true;
    state.definitionsOnly = definitions;
    if (definitions) {
        setVarSearchScope(block, text.c_str());
        // Ending with IDCANCEL closes the dialog without renaming the variable, since
        // editVariableName acts on IDOK only. When nothing is found the dialog stays open.
        if (findNextBlock(text.c_str(), FR_MATCHCASE | FR_WHOLEWORD)) d->end(IDCANCEL);
        return;
    }
    // Setting the scope only for a changed name lets repeated presses continue from the last hit;
    // setting it every time would lose that place.
    if (text != lastReferenceName) {
        setVarSearchScope(block, text.c_str());
        lastReferenceName = text;
    }
    if (findNextBlock(text.c_str(), FR_MATCHCASE | FR_WHOLEWORD)) return;
    std::string message = "No more references to " + text;
    appServices().messageBox(message.c_str(), getProductName(), MB_OK);
    // Forgetting the name makes the next press set the scope again, even for the same text.
    lastReferenceName.clear();
}

// OK only puts the name into the run. editVariableName gives it to the block after the dialog has
// closed, so the block keeps its name while Find Def and Find Ref are used.
intptr_t setVarNameDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *run = reinterpret_cast<VarRun *>(d->userData());
    if (!run) return 0;
    switch (message) {
    case WM_INITDIALOG:
        placeAtMouse(d);
        // The name may be left over from an earlier opening; clearing it makes the first Find Ref
        // here set its own scope.
        lastReferenceName.clear();
        fillFromList(d, run->block);
        return 1;
    case WM_HELP:
        showBlockHelp(run->block);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kFindDef:
            showVariableSearch(d, run->block, true);
            return 1;
        case kFindRef:
            showVariableSearch(d, run->block, false);
            return 1;
        case IDOK: {
            std::string text = comboText(d);
            // Cut first and trimmed second, so the emptiness test below also catches a name made
            // of blanks.
            if (text.size() > kVarNameMax) text.resize(kVarNameMax);
            trimTrailingBlanks(text);
            if (text.empty()) {
                appServices().messageBox("No name specified!", getProductName(),
                                         MB_OK | MB_ICONEXCLAMATION);
                return 1;
            }
            run->name = text;
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        case kSetVarHelp:
            showBlockHelp(run->block);
            return 1;
        }
        return 0;
    }
    return 0;
}

// A renamed block takes its new size; a variable reads under its new name.
void afterRename(Node *block) {
    updateNodeSize(block);
    appServices().redrawNode(block);
    releaseSharedOutput(block);
    if (isVariableNode(block)) rebindVariable(block);
    diagramModified = true;
}

// Doubles as the list of kinds that can be renamed: null makes renameBlock refuse the block.
const char *renameLabel(int kind) {
    switch (kind) {
    case 3: return "Meter &Name";
    case 5: return "Bezel &Name";
    case 16: return "Compound &Name";
    case 21: return "&Wire Label";
    case 57: return "Button &Label";
    case 60: return "Vector &Name";
    case 71: return "Variable &Name";
    case 75: return "DLL lib.Function";
    case 77: case 78: case 79: return "DDE Server|Topic";
    default: return nullptr;
    }
}

// Outlives the dialog, so the next opening offers the last id that was accepted.
unsigned idToFind = 0;

intptr_t findIdDlgProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemUInt(kIdEdit, idToFind);
        d->selectAllText(kIdEdit);
        return 1;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK: {
            bool ok = false;
            unsigned id = d->itemUInt(kIdEdit, &ok);
            // Text that does not read as a whole number leaves idToFind as it was and keeps the
            // dialog open, with the focus back in the edit.
            if (!ok) {
                appServices().messageBox("ID to find: enter a block ID (a whole number of 0 or more).",
                                         getProductName(), MB_OK | MB_ICONEXCLAMATION);
                d->setFocusItem(kIdEdit);
                return 1;
            }
            idToFind = id;
            d->end(IDOK);
            return 1;
        }
        case IDCANCEL:
            d->end(IDCANCEL);
            return 1;
        }
        return 0;
    }
    return 0;
}

// The dialog of a variable block is its rename dialog, so renameBlock's result of 1 or 0 is passed
// on.
int variableBlockDialog(Node *node, int) {
    return renameBlock(node);
}
const bool dialogRegistered = (registerBlockDialog(KIND_VARIABLE, variableBlockDialog), true);
// A right click on a variable names it from the list of variables.
const bool rightClickHooked = (blockMouseHooks().editVariableName = editVariableName, true);

} // namespace

// Moves a window's corner so that the window fits the available area. With an area 1920 wide from
// 0, a window 200 wide asked for at x 1900 goes to 1720. The left and top limits are applied last,
// so a window larger than the area keeps its top left corner in view.
QPoint placeInside(QPoint at, QSize size, const QRect &available) {
    int x = at.x(), y = at.y();
    // QRect::right() is the last column inside the rectangle, hence the + 1 to get the edge;
    // bottom() works the same way.
    if (x + size.width() > available.right() + 1) x = available.right() + 1 - size.width();
    if (y + size.height() > available.bottom() + 1) y = available.bottom() + 1 - size.height();
    return {std::max(x, available.left()), std::max(y, available.top())};
}

// Shortens the text in place, taking blanks and tabs off the end only; a text made of nothing else
// becomes empty, and null is left alone.
void trimTrailingBlanks(char *text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = 0;
}

void trimTrailingBlanks(std::string &text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
}

// For callers with a name but no block: the null block switches the picture options off, and the
// result is only in name, which must have room for 257 bytes. Returns 1 on OK and 0 otherwise.
int runRenameDialog(const char *label, char *name) {
    (void)templatesRegistered;
    RenameRun run{label, name, nullptr};
    return runBlockDialog("BitmapRenameBlock", renameDlgProc, reinterpret_cast<intptr_t>(&run)) == IDOK;
}

// Chooses the dialog by the block's kind and runs afterRename once the new name is in place.
// Returns 1 when the name was accepted, and 0 on Cancel, for no block, or for a kind without a
// label.
int renameBlock(Node *block) {
    (void)templatesRegistered;
    (void)dialogRegistered;
    if (!block) return 0;
    const char *label = renameLabel(block->kind);
    if (!label) {
        appServices().messageBox("Cannot rename that block.", getProductName(), MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    // A nameless block first takes the name from its genInfo, so the dialog opens with a text to
    // edit.
    if (!block->name && block->genInfo && block->genInfo->name) setNodeName(block, block->genInfo->name);
    intptr_t result;
    if (block->kind == KIND_VARIABLE) {
        VarRun run{block, {}};
        // nameVarDlgProc gives the block its name on OK, so nothing is stored here afterwards.
        result = runBlockDialog(localizedDlgName("NameVarDlgRes"), nameVarDlgProc,
                                reinterpret_cast<intptr_t>(&run));
    } else {
        char name[kNameMax + 1] = {};
        if (block->name) copyName(name, block->name, kNameMax);
        bool multiLine = block->kind == 16 || block->kind == 21;
        // Kinds 16, 21 and 5 hand the block to the dialog, which names it and handles its picture.
        // For the others, such as 75, the dialog only fills the buffer and the name is stored
        // below.
        bool onBlock = multiLine || block->kind == 5;
        RenameRun run{label, name, onBlock ? block : nullptr};
        result = runBlockDialog(multiLine ? localizedDlgName("multiLineString") : "BitmapRenameBlock",
                                renameDlgProc, reinterpret_cast<intptr_t>(&run));
        if (result == IDOK && !onBlock) setNodeName(block, name);
    }
    if (result != IDOK) return 0;
    afterRename(block);
    // This comes after the naming, so the tree is told of the compound when it already has its new
    // name.
    if (block->kind == 16 || block->kind == KIND_EMBED) appServices().treeRenameCompound(block);
    return 1;
}

// Runs without a variable too, but then there is nothing to name and the result is 0.
int editVariableName(Node *variable) {
    (void)templatesRegistered;
    VarRun run{variable, {}};
    intptr_t result =
        runBlockDialog("#468", setVarNameDlgProc, reinterpret_cast<intptr_t>(&run));
    if (result != IDOK || !variable) return 0;
    setNodeName(variable, run.name.c_str());
    afterRename(variable);
    return 1;
}

void gotoBlockById() {
    (void)templatesRegistered;
    if (runBlockDialog("FIND_NODE_ID", findIdDlgProc, 0) != IDOK) return;
    // Ids outside the block list name no block (asking the list for them
    // would report an error).
    if (idToFind == 0 || idToFind > unsigned(getCurrentNodeCount())) return;
    // A number within the range may still belong to no block; nothing is shown then.
    if (Node *block = getNodeFromID(int(idToFind))) showFoundBlock(block);
}
