/*
 * Stores block names and connector labels in heap strings that grow on demand, and makes label
 * blocks out of tab labels. The setters share setGString for the storage. makeAuxiliaryNodes goes
 * through the inputs and then the outputs, and has makeTabLabel place a label block for each tab
 * that has WL_AUX_LABEL set and a text that is not empty.
 */
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include <cstring>
#include <string>

void setGString(const char *text, char **field) {
    // Null leaves the field as it was, while an empty string empties it.
    if (!text) return;
    size_t length = std::strlen(text);
    // The buffer gets at least kLabelTextSize bytes, however short the text is.
    size_t size = length + 1 > kLabelTextSize ? length + 1 : kLabelTextSize;
    // The text may live in the field itself.
    std::string copy(text, length);
    *field = static_cast<char *>(grealloc(*field, unsigned(size)));
    std::memcpy(*field, copy.c_str(), length + 1);
}

extern "C" void setNodeName(Node *node, const char *text) {
    if (node) setGString(text, &node->name);
}

extern "C" void setDllName(Node *node, const char *text) {
    if (!node) return;
    auto setText = modelHooks().setDllFunctionText;
    // A plug-in block falls back to its node name when no hook is installed.
    if (node->kind == KIND_USER_DLL && setText)
        setText(node, text);
    else
        setNodeName(node, text);
}

extern "C" void setConnectorLabel(Wart *wart, const char *text, int byBlock, int flag) {
    if (!wart) return;
    setGString(text, &wart->labelText);
    uint8_t bit = byBlock ? WL_PLUGIN_LABEL : WL_AUX_LABEL;
    if (flag)
        wart->labelBits |= bit;
    else
        wart->labelBits &= uint8_t(~bit);
}

extern "C" const char *getConnectorLabel(Wart *wart, int, int *byBlock) {
    if (!wart) return nullptr;
    if (byBlock) *byBlock = (wart->labelBits & WL_PLUGIN_LABEL) ? 1 : 0;
    return wart->labelText;
}

namespace {

// A new block made in the current compound goes into compound instead.
void moveIntoCompound(Node *node, Node *compound) {
    // Taken out of the current group first, or the block would be a member of two lists.
    if (List *group = getCurrentGroup()) removeListMember(group, node);
    node->parent = compound;
    // Both flags describe the old place. NF_EMBEDDED is then taken from the new compound, and
    // NF_IN_COMPOUND returns only when that compound has a member list.
    node->flags &= uint8_t(~(NF_IN_COMPOUND | NF_EMBEDDED));
    if (compound) node->flags |= compound->flags & NF_EMBEDDED;
    if (List *members = compoundMembers(compound)) {
        addListMember(members, node);
        node->flags |= NF_IN_COMPOUND;
    }
}

void makeTabLabel(Node *node, Wart *tab, const NodeGenInfo *labelType) {
    std::string text = tab->labelText;
    AppServices &app = appServices();
    int tabX = 0, tabY = 0;
    app.getWartPosition(tab, &tabX, &tabY);
    RECT extent{};
    // The width is needed because an input's label ends at its tab: with rect.left 100, tabX 0 and
    // a text 40 wide, x is 60. An output's label starts half a character right of the block and
    // needs no width.
    app.measureNodeText(node, text.c_str(), &extent);
    // The horizontal grid step is the canvas font's character width.
    int x = (tab->flags & WF_INPUT) ? node->rect.left + tabX - (extent.right - extent.left)
                                    : node->rect.right + app.charWidth() / 2;
    int y = node->rect.top + tabY;
    Node *label = makeNode(labelType, x, y, -1, -1);
    if (node->parent != getCurrentCompound()) moveIntoCompound(label, node->parent);
    if (auto flag = modelHooks().flagAuxiliaryLabel) flag(label);
    setNodeName(label, text.c_str());
}

} // namespace

extern "C" int makeAuxiliaryNodes(Node *node) {
    const NodeGenInfo *labelType = getNodeGenInfoFromName("label");
    // The result is 1 here too, so it does not tell whether labels were made.
    if (!node || !labelType) return 1;
    for (List *tabs : {&node->inputs, &node->outputs}) {
        for (uint32_t i = 0; i < tabs->count; ++i) {
            auto *tab = static_cast<Wart *>(tabs->items[i]);
            if (tab && (tab->labelBits & WL_AUX_LABEL) && tab->labelText && *tab->labelText)
                makeTabLabel(node, tab, labelType);
        }
    }
    return 1;
}
