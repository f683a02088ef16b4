// The "ExpressionSetup" dialog of the expression block: the expression is
// parsed on the block's behalf before it is taken.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/blocks/expression_block.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/sim/expr/cint.h"

using tn::ui::DlgHandle;

namespace {

// The ids tie the template's controls to the code that reads and fills them; kHelp is also handed
// to blockDialogTail.
constexpr int kExpressionEdit = 1176, kErrorText = 1175, kParse = 1196, kHelp = 3;
// Applied both when the block's name is shown and when the edited text is read back, so a name of
// 300 characters is shown and stored as its first 256.
constexpr size_t kExpressionMax = 256;
const char *const kNoExpression = "No expression specified";

tn::ui::DlgTemplate expressionTemplate() {
    using namespace tn::ui;
    DlgTemplate t;
    t.name = "ExpressionSetup";
    t.caption = "Expression Properties";
    t.cx = 240;
    t.cy = 150;
    t.controls = {
        {-1, ControlClass::Static, "&Expression:", 8, 6, 120, 10},
        {kExpressionEdit, ControlClass::Edit, "", 8, 18, 224, 40, CS_MULTILINE},
        {-1, ControlClass::Static, "Parse errors:", 8, 64, 120, 10},
        {kErrorText, ControlClass::Edit, "", 8, 76, 224, 44, CS_MULTILINE | CS_READ_ONLY},
        {IDOK, ControlClass::Button, "OK", 8, 128, 50, 14, CS_DEFAULT},
        {kParse, ControlClass::Button, "&Parse", 66, 128, 50, 14},
        {IDCANCEL, ControlClass::Button, "Cancel", 124, 128, 50, 14},
        {kHelp, ControlClass::Button, "&Help", 182, 128, 50, 14},
    };
    return t;
}
// Registered during static initialization, so the template is known by name before
// editExpressionBlock asks for "ExpressionSetup".
const bool registered = tn::ui::registerDialogTemplate(expressionTemplate());

std::string cut(std::string text, size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

// OK or Parse: true when the dialog may end with the text taken.
bool parseExpression(DlgHandle &d, Node *node, bool ok) {
    std::string text = cut(d.itemText(kExpressionEdit), kExpressionMax);
    if (text.empty()) {
        mBox(MB_OK | MB_ICONINFORMATION, kNoExpression);
        return false;
    }
    // The block is set and the old error cleared before the parse; otherwise the text fetched
    // below could belong to an earlier expression.
    setExpressionNode(node);
    resetCintError();
    parseCEexpression(text.c_str());
    char error[1025];
    getCintError(error, sizeof error);
    d.setItemText(kErrorText, error);
    // Parse stops here even when there is no error, so only OK renames the block. With an error,
    // OK stops here too and the dialog stays open showing it.
    if (!ok || isCintErrorText(error)) return false;
    setNodeName(node, text.c_str());
    return true;
}

intptr_t expressionSetupDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    if (!d || !node) return 0;
    switch (message) {
    case WM_INITDIALOG:
        d->setItemText(kExpressionEdit, cut(node->name ? node->name : "", kExpressionMax));
        d->selectAllText(kExpressionEdit);
        return 0;
    case WM_COMMAND:
        switch (TN_LOWORD(wParam)) {
        case IDOK:
            // A refused text leaves the dialog open for correction; Parse below ignores the result
            // because it never closes the dialog.
            if (parseExpression(*d, node, true)) d->end(IDOK);
            return 1;
        case kParse:
            parseExpression(*d, node, false);
            return 1;
        }
        break;
    }
    // Commands without a case above, Cancel and Help among them, leave the switch and arrive here
    // with the other messages.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

// Both arguments are unused: the dialog procedure gets its block from getDlgNode.
int editExpressionBlock(Node *, int) {
    (void)registered;
    return int(runBlockDialog("ExpressionSetup", expressionSetupDlg, 0));
}

// The comma expression runs both registrations as part of initializing one constant, giving block
// types 86 and 89 the same editor.
const bool dialogsRegistered = (registerBlockDialog(86, editExpressionBlock),
                                registerBlockDialog(89, editExpressionBlock), true);

} // namespace

// Keeps this file's registrations in every program that opens block dialogs.
void registerExpressionDialog() {
    (void)dialogsRegistered;
}
