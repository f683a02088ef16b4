// "Embed Properties": the file an embed block reads its diagram from, and
// the protection it shows of that diagram (passwords are changed in the
// embedded file itself).
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/password_field.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <cstdio>
#include <cstring>
#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

constexpr int kFile = 801, kSelectFile = 802, kLocked = 803, kReadOnly = 804, kPassword = 805;
constexpr int kBlockCount = 1247, kExecCount = 1246, kHelp = 3;
// Bits of EmbedRecord::flags. storeEmbed copies their state to the flags of the embedded diagram's
// own compound record.
constexpr uint32_t EMBED_LOCKED = 0x1, EMBED_READ_ONLY = 0x2;
constexpr int kDiagramFileType = 17;

DlgTemplate embedTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.number = 465;
    t.caption = "Embed Properties";
    t.cx = 260;
    t.cy = 150;
    t.controls = {
        {-1, ControlClass::Static, "&File Name:", 8, 8, 60, 10},
        {kFile, ControlClass::Edit, "", 8, 20, 180, 13},
        {kSelectFile, ControlClass::Button, "&Select File...", 194, 19, 58, 14},
        {kLocked, ControlClass::CheckBox, "&Locked", 8, 42, 60, 12, CS_DISABLED},
        {kReadOnly, ControlClass::CheckBox, "&Read Only", 74, 42, 60, 12, CS_DISABLED},
        {-1, ControlClass::Static, "&Password:", 8, 60, 40, 10},
        {kPassword, ControlClass::Edit, "", 52, 58, 80, 13, CS_PASSWORD},
        {-1, ControlClass::Static, "Note: Passwords can only be changed by editing the embedded file directly.", 8,
         78, 244, 18},
        {-1, ControlClass::Static, "Blocks:", 8, 102, 40, 10},
        {kBlockCount, ControlClass::Static, "", 50, 102, 40, 10},
        {-1, ControlClass::Static, "Execution list:", 100, 102, 60, 10},
        {kExecCount, ControlClass::Static, "", 162, 102, 40, 10},
    };
    tn::ui::addOkCancelHelp(t, 90, 128, kHelp);
    return t;
}
const bool templateRegistered = tn::ui::registerDialogTemplate(embedTemplate());

struct EmbedWork {
    // State for one run of the dialog. The unlocked flag tells whether the file name and the lock
    // may be shown and changed; initEmbed sets its first value and a correct password turns it on.
    Node *node = nullptr;
    bool unlocked = false;
};

EmbedRecord *recordOf(Node *node) {
    return node && node->kind == KIND_EMBED ? static_cast<EmbedRecord *>(node->typeRecord) : nullptr;
}
// Gives null when no diagram is loaded or its root is not a compound, so callers must test the
// result.
CompoundRecord *innerRecord(EmbedRecord *r) {
    Node *inner = r ? r->root : nullptr;
    return inner && inner->kind == KIND_COMPOUND ? static_cast<CompoundRecord *>(inner->typeRecord) : nullptr;
}

// Both counts are blank when no diagram is loaded. The execution count is also blank while the
// diagram has no execution data.
void showCounts(DlgHandle &d, Node *inner) {
    d.setItemText(kBlockCount, inner ? std::to_string(countTreeNodes(inner)) : "");
    const SubsystemExec *exec = inner ? getSubsystemExec(inner) : nullptr;
    d.setItemText(kExecCount, exec ? std::to_string(exec->execList.count) : "");
}

// Fills in the stored file name that initEmbed may have left out and enables the lock box.
// Whatever stood in the file field is replaced.
void showUnlocked(DlgHandle &d, EmbedWork &work) {
    EmbedRecord *r = recordOf(work.node);
    d.setItemText(kFile, r->fileName);
    d.enableItem(kLocked, true);
}

void initEmbed(DlgHandle &d, EmbedWork &work) {
    EmbedRecord *r = recordOf(work.node);
    const CompoundRecord *inner = innerRecord(r);
    bool hasPassword = r->password[0] != 0;
    // No password is asked for when none is set, or when the loaded diagram already carries
    // COMPOUND_UNLOCKED from an earlier unlock.
    work.unlocked = !hasPassword || (inner && (inner->flags & COMPOUND_UNLOCKED));
    showCounts(d, r->root);
    d.checkButton(kLocked, r->flags & EMBED_LOCKED ? BST_CHECKED : BST_UNCHECKED);
    d.checkButton(kReadOnly, r->flags & EMBED_READ_ONLY ? BST_CHECKED : BST_UNCHECKED);
    // The name of a locked diagram shows only once its password is given.
    bool hidden = (r->flags & EMBED_LOCKED) && hasPassword && !work.unlocked;
    d.setItemText(kFile, hidden ? "" : r->fileName);
    d.enableItem(kLocked, work.unlocked);
}

// Runs when the password field loses the focus and again on OK, so it returns at once if the
// diagram is already unlocked. A wrong or empty password changes nothing and shows no message.
void passwordTyped(DlgHandle &d, EmbedWork &work) {
    if (work.unlocked) return;
    EmbedRecord *r = recordOf(work.node);
    std::string typed = d.itemText(kPassword);
    // The empty and overlong cases are ruled out first, so checkDiagramPassword sees only text of
    // an accepted length.
    bool right = !typed.empty() && typed.size() <= PASSWORD_MAX_LENGTH + 1 &&
                 checkDiagramPassword(r->password, typed.c_str());
    // The typed text is wiped before the result is tested, so it is cleared for right and wrong
    // passwords alike.
    wipeText(typed);
    if (!right) return;
    work.unlocked = true;
    showUnlocked(d, work);
}

// Reads the embedded diagram again from its (new) file.
void reload(Node *block, EmbedRecord *r) {
    // The current compound may be the old diagram or lie somewhere inside it. Walking up the
    // parents finds that case, and the view then moves to the compound that holds the block, or to
    // the root, before the old tree is deleted.
    if (Node *old = r->root) {
        Node *current = getCurrentCompound();
        for (Node *p = current; p; p = p->parent)
            if (p == old) {
                appServices().enterCompound(block->parent ? block->parent : getRootCompound());
                break;
            }
        // The pointer is cleared before the deletion, so the record never refers to a freed tree.
        // If no load hook is set, it stays null.
        r->root = nullptr;
        deleteNode(old, 1);
    }
    if (auto load = modelHooks().loadEmbeddedDiagram) load(block);
}

void storeEmbed(DlgHandle &d, EmbedWork &work) {
    Node *node = work.node;
    EmbedRecord *r = recordOf(node);
    std::string file = d.itemText(kFile);
    // True when the file field shows the real name. For a locked diagram whose password was not
    // given, the field is no evidence of a new name, so its text is not compared with the stored
    // one.
    bool shown = work.unlocked || !(r->flags & EMBED_LOCKED) || !r->password[0];
    // A hidden name left empty is no new name.
    bool changed = shown && file != r->fileName;
    // A missing diagram is loaded again even under an unchanged name, so OK can serve as another
    // try. This path returns before the check boxes are read.
    if (changed || !r->root) {
        // Only a changed name is copied; snprintf cuts it to the size of the record's array and
        // always terminates it.
        if (changed) std::snprintf(r->fileName, sizeof r->fileName, "%s", file.c_str());
        reload(node, r);
        return;
    }
    // Only the two protection bits are rebuilt from the boxes. Other bits of the embed record keep
    // their values.
    uint32_t flags = r->flags & ~(EMBED_LOCKED | EMBED_READ_ONLY);
    if (d.buttonState(kLocked) == BST_CHECKED) flags |= EMBED_LOCKED;
    if (d.buttonState(kReadOnly) == BST_CHECKED) flags |= EMBED_READ_ONLY;
    r->flags = flags;
    // Mirrors the settings in the loaded diagram's own record. Storing COMPOUND_UNLOCKED there is
    // what lets initEmbed skip the password the next time the dialog opens.
    if (CompoundRecord *inner = innerRecord(r)) {
        auto set = [&](uint8_t bit, bool on) { inner->flags = uint8_t(on ? inner->flags | bit : inner->flags & ~bit); };
        set(COMPOUND_PROTECTED, flags & EMBED_LOCKED);
        set(COMPOUND_OPTION_2, flags & EMBED_READ_ONLY);
        set(COMPOUND_UNLOCKED, work.unlocked);
    }
}

void selectFile(DlgHandle &d) {
    const char *chosen = selectFileByType(kDiagramFileType, "Diagram Files (*.tnx)|*.tnx|All Files (*.*)|*.*||");
    if (!chosen) return;
    // The name is put into the field in a form relative to the diagram. Nothing is loaded until
    // OK, when storeEmbed compares the field with the stored name.
    d.setItemText(kFile, makeDiagramRelativePath(chosen));
}

intptr_t embedDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d) return 0;
    if (message == WM_INITDIALOG) d->setUserData(lParam);
    auto *work = reinterpret_cast<EmbedWork *>(d->userData());
    // Guards the handlers below, which use recordOf without a test of their own. Messages before
    // WM_INITDIALOG find no work and end here too.
    if (!work || !recordOf(work->node)) return 0;
    switch (message) {
    case WM_INITDIALOG:
        initEmbed(*d, *work);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case kPassword:
            // The password is checked only when the field is left, not at each key. Its other
            // notifications are taken as handled.
            if (TN_HIWORD(wParam) == EN_KILLFOCUS) passwordTyped(*d, *work);
            return 1;
        case kSelectFile:
            selectFile(*d);
            return 1;
        case IDOK:
            // Pressing Enter can trigger OK while the password field still has the focus, so the
            // password is checked here as well. It must come before storeEmbed, which depends on
            // work->unlocked.
            passwordTyped(*d, *work);
            storeEmbed(*d, *work);
            d->end(IDOK);
            return 1;
        case IDCANCEL:
            d->end(0);
            return 1;
        case kHelp:
            showBlockHelp(work->node);
            return 1;
        }
        return 0;
    case WM_HELP:
        showBlockHelp(work->node);
        return 1;
    }
    return 0;
}

// The work structure stays on this stack frame while the dialog runs. Any result other than IDOK,
// such as the 0 that Cancel ends with, is reported as IDCANCEL.
int runEmbedDialog(Node *node, int) {
    if (!recordOf(node)) return IDCANCEL;
    EmbedWork work;
    work.node = node;
    intptr_t result = runBlockDialog("#465", embedDlg, reinterpret_cast<intptr_t>(&work));
    return result == IDOK ? IDOK : IDCANCEL;
}

} // namespace

// Unlike the template, the dialog function is registered only when this is called, so the call
// must come before an embed block's properties are opened.
void registerEmbedDialog() {
    (void)templateRegistered;
    registerBlockDialog(KIND_EMBED, runEmbedDialog);
}
