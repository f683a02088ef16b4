// The neural-net block's set-up. The network engine is absent from this
// system: only the settings are kept.
#include "tarnis32/dialogs/block_dialogs.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/engine/blocks/neural_net_block.h"
#include "tarnis32/model/neural_net_records.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <string>

using tn::ui::ControlClass;
using tn::ui::DlgHandle;
using tn::ui::DlgTemplate;

namespace {

// The five method ids follow the order of the stored method number, so id - 560 is that number:
// 563 is method 3, Probabilistic. The radio captions in the template keep the same order.
constexpr int kFirstMethod = 560, kLastMethod = 564;
// The momentum label's id has to be NN_MOMENTUM + 1, the id that pair gives it, for showMethod to
// rename the right control.
constexpr int kMomentumLabel = 572, kFileName = 160;
constexpr int kFind = 566, kRead = 565, kBrowse = 162, kReset = 556, kHelp = 3;
// Longest weight file name kept at OK, in bytes.
constexpr size_t kFileNameMax = 64;

DlgTemplate neuralNetTemplate() {
    DlgTemplate t;
    t.name = "NEURALNET";
    t.caption = "Neural Net Properties";
    t.cx = 300;
    t.cy = 206;
    // An edit and its label, which has the next id where the method
    // enables the pair (the weight range's label has none: 560 is a method).
    auto pair = [&](int id, const char *label, int x, int y) {
        t.controls.push_back({id == NN_WEIGHT_RANGE ? -1 : id + 1, ControlClass::Static, label, x, y + 2, 70, 10});
        t.controls.push_back({id, ControlClass::Edit, "", x + 72, y, 62, 13});
    };
    t.controls.push_back({-1, ControlClass::GroupBox, "Method", 6, 4, 138, 82});
    const char *methods[] = {"Back Propagation", "BP/Momentum", "Kohonen/LVQ", "Probabilistic",
                             "General Regression"};
    // The rows are 13 units apart: the fifth button starts at 16 + 13 * 4 = 68 and ends at 79,
    // inside the group box that ends at 86.
    for (int i = 0; i < 5; ++i)
        t.controls.push_back({kFirstMethod + i, ControlClass::Radio, methods[i], 14, 16 + 13 * i, 120, 11});
    pair(NN_INPUTS, "Inputs:", 152, 6);
    pair(NN_OUTPUTS, "Outputs:", 152, 22);
    pair(NN_CATEGORIES, "Categories:", 152, 38);
    pair(NN_HIDDEN_LAYERS, "Hidden Layers:", 152, 54);
    pair(NN_NEURONS, "Neurons/Layer:", 152, 70);
    pair(NN_LEARN_RATE, "Learn Rate:", 6, 94);
    pair(NN_MOMENTUM, "Momentum:", 6, 110);
    pair(NN_WEIGHT_RANGE, "Weight Range:", 6, 126);
    pair(NN_MAX_EPOCHS, "Max Epochs:", 152, 94);
    t.controls.push_back({NN_READ_WEIGHTS, ControlClass::CheckBox, "Read Weights at Sim Start", 152, 112, 140, 10});
    t.controls.push_back({NN_LEARN, ControlClass::CheckBox, "Learn", 152, 124, 140, 10});
    t.controls.push_back({NN_SAVE_WEIGHTS, ControlClass::CheckBox, "Save Weights at Sim End", 152, 136, 140, 10});
    t.controls.push_back({-1, ControlClass::Static, "Weight File:", 6, 152, 60, 10});
    t.controls.push_back({kFileName, ControlClass::Edit, "", 68, 150, 130, 13});
    t.controls.push_back({kFind, ControlClass::Button, "Find", 202, 150, 44, 14});
    t.controls.push_back({kBrowse, ControlClass::Button, "Browse", 250, 150, 44, 14});
    t.controls.push_back({kRead, ControlClass::Button, "Read", 202, 168, 44, 14});
    t.controls.push_back({kReset, ControlClass::Button, "Reset", 250, 168, 44, 14});
    tn::ui::addOkCancelHelp(t, 6, 186, kHelp);
    return t;
}
const bool registered = tn::ui::registerDialogTemplate(neuralNetTemplate());

// Besides null pointers, a record allocated smaller than NeuralNetRecord is turned down, so the
// field functions never read or write past its end.
NeuralNetRecord *recordOf(Node *node) {
    return node && node->typeRecord && size_t(gsize(node->typeRecord)) >= sizeof(NeuralNetRecord)
               ? static_cast<NeuralNetRecord *>(node->typeRecord)
               : nullptr;
}

// Checks the method's button, names the momentum field after it and
// enables the fields the method uses.
void showMethod(DlgHandle &d, const NeuralNetRecord &r, int button) {
    // Checks one button and clears the others in the range, which keeps exactly one method chosen.
    d.checkRadioButton(kFirstMethod, kLastMethod, button);
    bool backProp = button == 560 || button == 561;
    d.setItemText(kMomentumLabel, backProp ? "Momentum:" : button == 562 ? "Neighborhood:" : "Smoothing:");
    // Only the two back-propagation methods take a layer count; Kohonen shows 0 and the last two
    // show 1. The count comes from the record, so going back to back propagation shows the stored
    // number and not one typed since.
    d.setItemUInt(NN_HIDDEN_LAYERS, backProp ? unsigned(r.hiddenLayers) : button == 562 ? 0u : 1u);
    TnWindow w = d.window();
    // Each call switches a field together with its label. For Kohonen (562) this leaves
    // categories, neighborhood, learn rate and max epochs enabled, and disables neurons, outputs
    // and hidden layers.
    enableDlgItemPair(w, NN_NEURONS, button != 562);
    enableDlgItemPair(w, NN_OUTPUTS, button != 562 && button != 563);
    enableDlgItemPair(w, NN_CATEGORIES, button == 562 || button == 563);
    enableDlgItemPair(w, NN_MOMENTUM, button != 560);
    enableDlgItemPair(w, NN_HIDDEN_LAYERS, backProp);
    enableDlgItemPair(w, NN_LEARN_RATE, button >= 560 && button <= 562);
    enableDlgItemPair(w, NN_MAX_EPOCHS, button == 562);
}

// Falls back to the first method when no button is checked, so the number stored at OK is always 0
// to 4.
int checkedMethod(DlgHandle &d) {
    for (int id = kFirstMethod; id <= kLastMethod; ++id)
        if (d.buttonState(id)) return id;
    return kFirstMethod;
}

// The node comes from getDlgNode at every message, so the last parameter is unused and the dialog
// is started with 0. Without a node, or with an unsuitable record, messages are left unhandled.
intptr_t neuralNetDlg(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    Node *node = getDlgNode();
    DlgHandle *d = tn::ui::findDlgHandle(window);
    NeuralNetRecord *r = recordOf(node);
    if (!d || !r) return 0;
    switch (message) {
    case WM_INITDIALOG:
        // The fields are filled from the record before showMethod runs, since showMethod then
        // replaces the hidden-layer count with what the method calls for.
        setDlgFields(window, getNeuralNetFieldTable(), r);
        d->setItemText(kFileName, node->name ? node->name : "");
        // A stored method outside 0 to 4 is shown as Back Propagation: 7 gives button 560.
        showMethod(*d, *r, kFirstMethod + (r->method >= 0 && r->method <= 4 ? r->method : 0));
        return 0;
    case WM_COMMAND: {
        int id = int(TN_LOWORD(wParam));
        if (id >= kFirstMethod && id <= kLastMethod) {
            showMethod(*d, *r, id);
            return 1;
        }
        switch (id) {
        case kFind:
            // The field is refreshed from the node's name after a file has been chosen.
            if (browseNodeFile(window, node)) d->setItemText(kFileName, node->name ? node->name : "");
            return 1;
        case kRead:
            neuralNetFileIO(node, 0);
            return 1;
        case kBrowse:
            // Opens the name as it stands in the field, even if OK has not stored it yet.
            viewFileInNotepad(d->itemText(kFileName).c_str());
            return 1;
        case kReset:
            return 1;
        case IDOK: {
            // A positive result keeps the dialog open, and the method and file name are then not
            // stored.
            if (getDlgFields(window, getNeuralNetFieldTable(), r) > 0) return 1;
            // Turns the checked id back into the method number, the reverse of the step at
            // WM_INITDIALOG: 562 becomes 2.
            r->method = checkedMethod(*d) - kFirstMethod;
            std::string name = d->itemText(kFileName);
            if (name.size() > kFileNameMax) name.resize(kFileNameMax);
            setNodeName(node, name.c_str());
            d->end(IDOK);
            return 1;
        }
        }
        break;
    }
    }
    // Cancel and Help have no case above and are passed on here.
    return blockDialogTail(*d, message, wParam, node, kHelp);
}

// The node parameter is unused because the procedure asks for the node itself.
int neuralNetDialog(Node *, int) {
    (void)registered;
    return int(runBlockDialog("NEURALNET", neuralNetDlg, 0));
}

// Ties this dialog to block kind 73 during static initialization.
const bool dialogRegistered = (registerBlockDialog(73, neuralNetDialog), true);

} // namespace

void registerNeuralNetDialog() {
    (void)dialogRegistered;
}
