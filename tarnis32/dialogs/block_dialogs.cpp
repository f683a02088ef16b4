/*
 * Opens the properties dialog of a block and brings the block, its window and the diagram up to
 * date afterwards. openBlockDialog registers the dialogs, records the node and its kind for the
 * dialog procedures, and has runDialogOf choose a dialog by type code from the registry.
 * guardedBlockDialog wraps the run and restores a BlockSnapshot when an error ends it.
 * editBlockProperties enters the same way except for plots, which have a sheet of their own. The
 * registry, the plot sheet and the current dialog's kind and parameter count are static state
 * shared by these functions.
 */
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/custom_prop_dialog.h"
#include "tarnis32/dialogs/linear_dialogs.h"

#include "platform/ui/dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

const char *const kBlockDialogMissing = "The properties of the %s block are not available in this version";

namespace {

// The map is a function-local static so that it is built on first use, even when a registration
// comes from another file's static initialiser.
std::map<int, BlockDialogFn> &registry() {
    static std::map<int, BlockDialogFn> map;
    return map;
}

// openBlockDialog sets the kind before the dialog runs and does not reset it, so it has meaning
// only while a dialog is open.
int dlgKind = 0;
int dlgParamCount = 0;

enum : int {
    DLG_KIND_SLIDER = 74,
    DLG_KIND_STEP_FROM = 49,
    DLG_KIND_EVALUATE_FROM = 58,
    DLG_KIND_VIDEO = 108,
};

// Type codes whose dialog is a dialog of their own; every other code gets
// the generic parameter dialog.
bool hasOwnDialog(int code) {
    static const int codes[] = {1,  3,  5,  6,  7,  8,  16, 17, 18,  21,  46,  47,  48,  49,
                                50, 51, 56, 57, 58, 71, 73, 75, 77,  78,  79,  80,  81,  82,
                                83, 86, 89, 92, 102, 105, 106, 108, 123, 129, 130, 131, 132, 133,
                                136, 137};
    for (int c : codes)
        if (c == code) return true;
    return false;
}

const char *typeName(const Node *node) {
    return node->genInfo && node->genInfo->name ? node->genInfo->name : "unknown";
}

int missingDialog(Node *node) {
    mBox(MB_OK | MB_ICONINFORMATION, kBlockDialogMissing, typeName(node));
    return 0;
}

// The dialog of the type: the registered one, the dispatcher's own few, or
// the generic one. Its result.
int runDialogOf(Node *node, int fromCommand) {
    int code = node->kind;
    // A registered dialog wins over everything below. Testing count first keeps operator[] from
    // adding an empty entry for the code.
    if (BlockDialogFn dialog = registry().count(code) ? registry()[code] : nullptr)
        return dialog(node, fromCommand);
    // Without a registered dialog, code 2 is not in the list and gets the generic dialog, while
    // code 3 is listed, matches no case and ends in missingDialog with result 0.
    if (!hasOwnDialog(code)) return runGenericParamDialog(node, fromCommand);
    switch (code) {
    case 1: // the plot's labels go with its properties sheet
    case DLG_KIND_VIDEO:
        return 0;
    case DLG_KIND_STEP_FROM:
        stepFromBlock(node);
        return 0;
    case DLG_KIND_EVALUATE_FROM:
        evaluateFromBlock(node);
        return 0;
    default:
        return missingDialog(node);
    }
}

BlockDialogFn plotProperties = nullptr;

// What a block's dialog may have changed when an error ends it: put back as
// it was when the dialog opened.
class BlockSnapshot {
  public:
    // Must be built before the dialog starts. The parameter copy spans two doubles per parameter,
    // so a paramCount of 3 saves 6 values.
    explicit BlockSnapshot(Node *node)
        : node_(node), hadName_(node->name != nullptr), hadText_(node->text != nullptr),
          rect_(node->rect), dataType_(node->dataType), modified_(diagramModified) {
        // The strings are copied because the dialog may free or replace the node's own; the had
        // flags keep a null pointer apart from an empty string.
        if (hadName_) name_ = node->name;
        if (hadText_) text_ = node->text;
        // A plug-in block's parameters are its library's record, of a size
        // only the library knows.
        if (node->params && node->genInfo && node->kind != 75 && node->kind != 76 &&
            node->genInfo->paramCount > 0)
            params_.assign(node->params, node->params + 2 * node->genInfo->paramCount);
    }
    void restore() const {
        Node *node = node_;
        // The block may be gone by the time the dialog has failed, so nothing on the node is
        // touched until it is known to be live.
        if (!isLiveNode(node)) return;
        if (!hadName_) {
            gfreeIfSet(node->name);
            node->name = nullptr;
        } else if (!node->name || name_ != node->name) {
            setNodeName(node, name_.c_str());
        }
        if (!hadText_ || !node->text || text_ != node->text) {
            gfreeIfSet(node->text);
            node->text = hadText_ ? gstrdup(text_.c_str()) : nullptr;
        }
        if (!params_.empty() && node->params)
            std::copy(params_.begin(), params_.end(), node->params);
        node->dataType = dataType_;
        if (node->rect.left != rect_.left || node->rect.top != rect_.top ||
            node->rect.right != rect_.right || node->rect.bottom != rect_.bottom) {
            node->rect = rect_;
            updateNodeSize(node);
        }
        // Comes after the steps above so that a change flag raised by the dialog or by the
        // restoring itself is undone too.
        diagramModified = modified_;
        if (node->window) invalidateWin(node->window);
    }

  private:
    Node *node_;
    bool hadName_, hadText_;
    std::string name_, text_;
    std::vector<double> params_;
    RECT rect_;
    uint8_t dataType_;
    bool modified_;
};

// A block's dialog runs with the unwind flag set, so that a serious error
// inside it (a panic) ends it: the dialog closes, the error is reported
// (a panic's cause was shown already) and the block is as it was.
int guardedBlockDialog(Node *node, const std::function<int()> &dialog) {
    // The snapshot lives outside the guarded command so that it outlasts an unwind. A result set
    // before the error is dropped: 0 is returned, which the callers take as not accepted.
    BlockSnapshot before(node);
    int result = 0;
    if (runGuardedCommand([&] { result = dialog(); }) == GuardedOutcome::Completed) return result;
    before.restore();
    return 0;
}

void installHooks() {
    blockWindowHooks().openBlockDialog = openBlockDialog;
    blockWindowHooks().editBlockProperties = editBlockProperties;
}

// Block windows open their dialogs here once this is linked in.
const bool hooksInstalled = (installHooks(), true);

} // namespace

void registerBlockDialog(int typeCode, BlockDialogFn dialog) {
    if (dialog)
        registry()[typeCode] = dialog;
    else
        registry().erase(typeCode);
}

void registerPlotPropertiesDialog(BlockDialogFn dialog) {
    plotProperties = dialog;
}

int editBlockProperties(Node *node) {
    if (!node) return 0;
    // A plot bypasses openBlockDialog, where kind 1 without a registered dialog just gives 0.
    if (node->kind != 1) return openBlockDialog(node, 1);
    if (!plotProperties) return missingDialog(node);
    if (guardedBlockDialog(node, [node] { return plotProperties(node, 1); }) != IDOK) return 0;
    // As from the block's own right click: repainted and the diagram changed.
    if (node->window) invalidateWin(node->window);
    diagramModified = true;
    return 1;
}

int getDlgKind() {
    return dlgKind;
}

int getDlgParamCount() {
    return dlgParamCount;
}

void setDlgParamCount(int count) {
    dlgParamCount = count;
}

int countLabeledParams(const NodeGenInfo *type) {
    if (!type || !type->params) return 0;
    int n = 0;
    // Stops at the first row without a label, even if later rows have one: labels "a", "b", null,
    // "d" with a paramCount of 4 give 2.
    while (n < type->paramCount && type->params[n].label)
        ++n;
    return n;
}

const char *localizedDlgName(const char *name) {
    return name;
}

intptr_t runBlockDialog(const char *templateName, TnDialogProc proc, intptr_t param) {
    registerBlockDialogTemplates();
    intptr_t result = appServices().runModalDialog(templateName, proc, param);
    return result;
}

intptr_t blockDialogTail(tn::ui::DlgHandle &dialog, unsigned message, uintptr_t wParam, Node *node,
                         int helpId) {
    return tn::ui::cancelHelpTail(dialog, message, wParam, helpId, [node] { showBlockHelp(node); });
}

extern "C" int openBlockDialog(Node *node, int fromCommand) {
    if (!node) return 0;
    (void)hooksInstalled;
    // These calls run on each opening, so every one of them has to tolerate being repeated.
    registerExpressionDialog();
    registerVectorDialogs();
    registerNeuralNetDialog();
    registerLinearDialogs();
    registerPictureDialogs();
    registerUnitConversionDialog();
    registerDialogTableDialogs();
    registerDisplayConstantDialogs();
    registerButtonDialog();
    registerEventDialogs();
    registerCompoundDialogs();
    registerEmbedDialog();
    registerScene3DDialogs();
    registerDataFileDialogs();
    registerMapDialog();
    registerDdeLinkDialog();
    registerMeterDialog();
    registerHistogramDialog();
    registerSpectrumDialog();
    registerUserDllDialogs();
    saveNodeLabelRect(node);
    // Dialog procedures get their block through getDlgNode, as appearanceDlgProc does, so this
    // must come before the dialog runs.
    setDlgNode(node);
    dlgKind = node->kind;
    // Variable blocks return from here, so the evaluation, resizing and repainting below are not
    // done for them; a result of 1 from the rename dialog counts as accepted.
    if (node->kind == KIND_VARIABLE) {
        BlockDialogFn rename = registry().count(KIND_VARIABLE) ? registry()[KIND_VARIABLE] : nullptr;
        if (!rename) return missingDialog(node);
        return guardedBlockDialog(node, [&] { return rename(node, fromCommand); }) == 1 ? 1 : 0;
    }
    int result = guardedBlockDialog(node, [node, fromCommand] { return runDialogOf(node, fromCommand); });
    bool accepted = result == IDOK;
    // Done for a cancelled dialog as well, since it comes before the accepted test. A slider is
    // synchronised only when the first condition fails.
    if (isStatelessLocalBlock(node) && isSimulationActive()) {
        executeNodeList(mainExecList);
    } else if (node->kind == DLG_KIND_SLIDER) {
        if (auto sync = blockWindowHooks().syncSliderFromParams) sync(node);
    }
    if (!accepted) return 0;
    evalConstParam(node);
    eraseSavedNodeLabel();
    updateNodeSize(node);
    if (node->window) invalidateWin(node->window);
    diagramModified = true;
    return 1;
}

extern "C" void showBlockHelp(Node *node) {
    if (!node) return;
    char name[80];
    copyNodeTypeName(node, name, sizeof name);
    // name is a local buffer passed as an integer, so showHelp must have finished with the text
    // when it returns.
    showHelp(tn::ui::windowWidget(getCanvasWindow()), HELP_KEYWORD, reinterpret_cast<uintptr_t>(name));
}
