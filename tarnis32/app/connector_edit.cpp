/*
 * Adds and removes connector tabs on blocks, at the end of a side, at a chosen position or on the
 * side of a clicked point. canAddConnector and canRemoveWart hold the limits by block kind and ask
 * plug-in blocks for theirs; appendConnector itself does not ask them. It is the common way in for
 * new inputs and outputs: it makes the tab and its window, renews a shared output record, resizes
 * the block and marks the diagram modified. Enable tabs take a path of their own, because they are
 * kept outside the input and output lists.
 */
#include "tarnis32/app/connector_edit.h"

#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_reader_state.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"
#include "tarnis32/view3d/plot3d_block.h"

#include <QWidget>

#include <algorithm>

int hasNodeWindowOrShown(Node *block) {
    if (!block) return 0;
    // An open compound has no block window, as enterCompound destroys it, yet its boundary tabs
    // stand on the canvas and need windows.
    return (block->window || isOpenCompoundNode(block)) ? 1 : 0;
}

Wart *addEnableWart(Node *block) {
    if (!block) return nullptr;
    if (block->enableWart) return block->enableWart;
    // The reader makes enable tabs the same way; only the window is ours.
    Wart *wart = makeEnableTab(block);
    if (hasNodeWindowOrShown(block)) createWartWindow(wart);
    if (wart->window) moveWartWindow(wart);
    return wart;
}

void removeEnableWart(Node *block) {
    if (!block || !block->enableWart) return;
    Wart *wart = block->enableWart;
    // The wires are erased while the tab still exists; freeWart below frees it.
    if (wart->window) eraseWartWires(wart);
    // freeWart unhooks the inner compound's enable tab of an embedded
    // diagram, which names this one as its source.
    block->enableWart = nullptr;
    freeWart(wart);
    updateNodeSize(block);
}

void toggleEnableWart(Node *block) {
    if (!block || (block->kind != KIND_COMPOUND && block->kind != KIND_EMBED)) return;
    if (block->enableWart)
        removeEnableWart(block);
    else
        addEnableWart(block);
}

// ---- Adding and removing tabs ------------------------------------------------------------

const char *const kCannotAddInputConnector = "Cannot add input connector to %s";

namespace {

enum : int {
    KIND_INDEX = 59,
    KIND_CODE_73 = 73,
    KIND_DDE = 77,
    KIND_DDE_RECEIVE = 78,
    KIND_DDE_SEND = 79,
    KIND_OLE_OBJECT = 111,
};

ConnectorEditHooks editHooks{plot3DCanAddInput, plot3DCanRemoveInput};

bool isPluginBlock(const Node *block) {
    return block->kind == KIND_USER_DLL || block->kind == KIND_MENU_DLL;
}

// The plug-in's answer to a tab change; a block without an event entry
// allows every change.
bool pluginAllows(Node *block, int code, int position, int input) {
    if (!dllNodeHasEvent(block)) return true;
    return callDllBlockEvent(block, code, position, input ? 1 : 0) != 0;
}

// Without genInfo the count is 0: a relational block then refuses an added input, while a boolean
// block, which refuses at a count of 1, accepts it.
int typeInputCount(const Node *block) { return block->genInfo ? block->genInfo->inputs : 0; }

List &sideList(Node *block, int input) { return input ? block->inputs : block->outputs; }

// Numbers follow the place in the list, index 0 being number 1, so this has to run after a tab is
// moved within its side.
void renumberSide(Node *block, int input) {
    List &tabs = sideList(block, input);
    for (uint32_t i = 0; i < tabs.count; ++i) {
        auto *tab = static_cast<Wart *>(tabs.items[i]);
        tab->number = int16_t(i + 1);
        // A summing junction's signs are the user's.
        if (block->kind != KIND_SUMMING_JUNCTION) setWartDefaultLabel(tab, input, int(i));
    }
}

// Inputs right of the centre when the block's sides are swapped.
bool pointMeansInput(Node *block, const QPoint &point) {
    // With a block from 100 to 200 the centre is 150: x 160 is right of it and means an output, or
    // an input when the sides are swapped. The centre itself counts as left.
    bool right = point.x() > (block->rect.left + block->rect.right) / 2;
    bool swapped = (block->flags & NF_SIDES_SWAPPED) != 0;
    return right == swapped;
}

void openDialogInstead(Node *block) {
    // A mouse grab still held would keep mouse input from the dialog.
    if (QWidget *grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (editHooks.openBlockDialog)
        editHooks.openBlockDialog(block, 0);
    else if (auto open = blockWindowHooks().openBlockDialog)
        open(block, 0);
}

} // namespace

ConnectorEditHooks &connectorEditHooks() { return editHooks; }

bool canAddConnector(Node *block, int position, int input) {
    if (!block) return false;
    // This is the count before the new tab, so n < 8 allows eight. The position matters to plug-in
    // blocks alone; the other kinds ignore it.
    int n = int(sideList(block, input).count);
    switch (block->kind) {
    case KIND_PLOT:
    case KIND_METER:
        return input && n < 8;
    case KIND_IMPORT:
    case KIND_MAP:
        return !input && n < 200;
    case KIND_EXPORT:
        return input && n < 200;
    case KIND_COMPOUND:
    case KIND_EMBED:
    case KIND_OLE_OBJECT:
    case KIND_VEC_VARIABLE:
    case KIND_DDE:
        return true;
    case KIND_BOOLEAN:
        return input && typeInputCount(block) != 1; // not
    case KIND_RELATIONAL:
        return input && n < typeInputCount(block);
    case KIND_SUMMING_JUNCTION:
    case KIND_TIMES:
    case KIND_MIN:
    case KIND_MAX:
    case KIND_SCALAR_TO_VEC:
    case KIND_EXPRESSION:
    case KIND_DDE_SEND:
        return input;
    case KIND_PULSE_TRAIN:
    case KIND_POW:
        return input && n < 2;
    case KIND_ANIMATE:
        return input && n < 5;
    case KIND_INDEX:
        return input && n < 3;
    case KIND_VARIABLE:
        return input && n == 0;
    case KIND_CODE_73:
    case KIND_DDE_RECEIVE:
    case KIND_VEC_TO_SCALAR:
        return !input;
    case KIND_USER_DLL:
    case KIND_MENU_DLL:
        return pluginAllows(block, WM_TNX_ADD_CONNECTOR, position, input);
    case KIND_CASE:
        return input && n < 127;
    case KIND_PLOT3D:
        return input && editHooks.plot3DCanAddInput && editHooks.plot3DCanAddInput(block);
    case KIND_ANIMATION3D:
        return input && n < 16;
    default:
        return false;
    }
}

bool canRemoveWart(Wart *tab) {
    // Numbers below 1 turn away enable tabs, which carry number 0 and go through removeEnableWart.
    if (!tab || !tab->owner || tab->number < 1) return false;
    Node *block = tab->owner;
    int input = (tab->flags & WF_INPUT) ? 1 : 0;
    // The limits below read the count before the removal: n > 1 leaves at least one tab, n >= 3 at
    // least two.
    int n = int(sideList(block, input).count);
    if (n == 0) return false;
    switch (block->kind) {
    case KIND_PLOT:
    case KIND_METER:
    case KIND_HISTOGRAM:
    case KIND_IMPORT:
    case KIND_EXPORT:
    case KIND_ANIMATE:
    case KIND_DDE:
    case KIND_DDE_RECEIVE:
    case KIND_DDE_SEND:
    case KIND_VIDEO:
    case KIND_ANIMATION3D:
        return n > 1;
    case KIND_COMPOUND:
    case KIND_OLE_OBJECT:
        return true;
    case KIND_BOOLEAN:
    case KIND_SAMPLE_HOLD:
    case KIND_SUMMING_JUNCTION:
    case KIND_TIMES:
    case KIND_MIN:
    case KIND_MAX:
    case KIND_CASE:
        return input && n >= 3;
    case KIND_PULSE_TRAIN:
    case KIND_EXPRESSION:
        return input;
    case KIND_MAP:
    case KIND_VEC_TO_SCALAR:
        return !input && n >= 2;
    case KIND_INDEX:
        return input && n > 2 && tab->number == 2;
    case KIND_POW:
        return input && n > 1;
    case KIND_VARIABLE:
        // A variable's input may go when nothing feeds it.
        return input && !tab->source;
    case KIND_USER_DLL:
    case KIND_MENU_DLL:
        return pluginAllows(block, WM_TNX_DEL_CONNECTOR, tab->number, input);
    case KIND_PLOT3D:
        return input && editHooks.plot3DCanRemoveInput && editHooks.plot3DCanRemoveInput(block);
    default:
        return false;
    }
}

int appendConnector(Node *block, int input) {
    AppServices &app = appServices();
    // Output wires are erased before makeWart adds to the side they start from.
    if (!input) app.eraseOutputWires(block);
    Wart *tab = makeWart(block, input);
    app.eraseNodeLabel(block);
    if (tab && hasNodeWindowOrShown(block)) createWartWindow(tab);
    // The shared record depends on the number of outputs, so the old one is released and a new one
    // made once the tab has been added.
    if (!input && (block->flags2 & NF2_SHARED_OUTPUT)) {
        releaseSharedOutput(block);
        makeSharedOutputRecord(block);
    }
    int sized = updateNodeSize(block) ? 1 : 0;
    diagramModified = true;
    // The result is the size update's answer and does not tell whether a tab was made;
    // insertConnectorAt compares the counts for that.
    return sized;
}

void insertConnectorAt(Node *block, int position, int input) {
    if (!block) return;
    // Limits of the other kinds are not checked here, so callers ask canAddConnector first.
    if (isPluginBlock(block) && !pluginAllows(block, WM_TNX_ADD_CONNECTOR, position, input)) return;
    if (position <= 0) return;
    List &tabs = sideList(block, input);
    uint32_t before = tabs.count;
    appendConnector(block, input);
    if (tabs.count != before + 1) return;
    auto *tab = static_cast<Wart *>(tabs.items[tabs.count - 1]);
    if (block->kind == KIND_INDEX) {
        // This number holds until renumberSide replaces it by the place in the list; it is set
        // here ahead of setWartMatrixMode.
        tab->number = int16_t(position);
        setWartMatrixMode(tab, 1);
    }
    // Past the end means at the end.
    int at = std::min(position, int(tabs.count));
    // Positions are 1-based and the list 0-based: position 2 moves the tab to index 1, while
    // position 9 on a side now holding 4 tabs gives at = 4 and index 3, where the tab already is.
    moveListMember(&tabs, tab, at - 1);
    renumberSide(block, input);
    AppServices &app = appServices();
    app.placeNodeWarts(block);
    if (isOpenCompoundNode(block)) {
        app.invalidateCanvas();
    } else if (block->window) {
        if (tab->window) {
            // The tab's window was made while the tab was last on its side, so it is made again
            // for the new place.
            destroyWartWindow(tab);
            createWartWindow(tab);
        }
        app.redrawNode(block);
    }
}

int addInputConnector(Node *block) {
    if (!block) return 0;
    if (!canAddConnector(block, int(block->inputs.count), 1)) {
        beep(1);
        winMsg(kCannotAddInputConnector, getNodeTypeName(block));
        return 0;
    }
    // An index block's new input goes to the front, and the earlier ones move up by one number.
    if (block->kind == KIND_INDEX)
        insertConnectorAt(block, 1, 1);
    else
        appendConnector(block, 1);
    return 1;
}

int addOutputConnector(Node *block) {
    if (!block) return 0;
    if (!canAddConnector(block, int(block->outputs.count) + 1, 0)) {
        beep(1);
        return 0;
    }
    // appendConnector gives a shared output record its new size.
    appendConnector(block, 0);
    return 1;
}

int removeInputConnector(Node *block) {
    if (!block || block->inputs.count == 0) return 0;
    if (!canRemoveWart(static_cast<Wart *>(block->inputs.items[block->inputs.count - 1]))) return 0;
    removeLastWart(block, 1);
    return 1;
}

int removeOutputConnector(Node *block) {
    if (!block) return 0;
    int n = int(block->outputs.count);
    bool allowed = false;
    // These rules are the outputs' own and do not go through canRemoveWart: kinds not listed keep
    // at least one output. A plug-in is asked about position n, the last one.
    if (n > 0) {
        switch (block->kind) {
        case KIND_USER_DLL:
        case KIND_MENU_DLL:
            allowed = pluginAllows(block, WM_TNX_DEL_CONNECTOR, n, 0);
            break;
        case KIND_COMPOUND:
        case KIND_EMBED:
        case KIND_DDE:
        case KIND_OLE_OBJECT:
            allowed = true;
            break;
        default:
            allowed = n >= 2;
        }
    }
    if (!allowed) {
        beep(1);
        return 0;
    }
    removeLastWart(block, 0);
    return 1;
}

int setConnectorCounts(Node *block, int inputs, int outputs) {
    // Works past canAddConnector and canRemoveWart, so the caller answers for the limits. Tabs
    // change at the ends: a block with 3 inputs asked for 5 gets two more, and a negative count is
    // taken as 0 and clears the side.
    if (!block) return 0;
    while (int(block->inputs.count) < inputs) appendConnector(block, 1);
    while (int(block->inputs.count) > std::max(inputs, 0)) removeLastWart(block, 1);
    while (int(block->outputs.count) < outputs) appendConnector(block, 0);
    while (int(block->outputs.count) > std::max(outputs, 0)) removeLastWart(block, 0);
    return int(block->outputs.count);
}

int addConnectorAtPoint(Node *block, const QPoint &point) {
    if (!block) return 0;
    if (block->kind == KIND_SCALAR_TO_VEC) {
        openDialogInstead(block);
        return 0;
    }
    int result = pointMeansInput(block, point) ? addInputConnector(block) : addOutputConnector(block);
    // The dialog case above returns 0 without coming here, so the tool is rearmed after a refused
    // add alone.
    if (!result && editHooks.rearmOnCanvas) editHooks.rearmOnCanvas();
    return result;
}

int removeConnectorAtPoint(Node *block, const QPoint &point) {
    if (!block) return 0;
    if (block->kind == KIND_SCALAR_TO_VEC) {
        openDialogInstead(block);
        return 0;
    }
    return pointMeansInput(block, point) ? removeInputConnector(block) : removeOutputConnector(block);
}
