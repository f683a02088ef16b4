/*
 * Runs a dialog in memory, without real windows. The constructor turns the template's controls
 * into records keyed by id and registers their addresses as window handles; start then sends the
 * initialisation message. The methods that play the user, such as type, click and choose, change
 * the record first and then report through command, so a handler reads the new state. The item,
 * combo and tree setters change the same records without sending a command. Unknown ids are
 * ignored or answered with a neutral value.
 */
#include "platform/ui/fake_dlg_handle.h"

#include <algorithm>

namespace tn::ui {

FakeDlgHandle::FakeDlgHandle(const DlgTemplate &tmpl, TnDialogProc proc)
    : DlgHandle(tmpl, proc), windowTag_(new char(0)), caption_(tmpl.caption) {
    for (const DlgControl &c : tmpl.controls) {
        // Controls with a negative id get no record, so they cannot be looked up or operated.
        if (c.id < 0) continue;
        Control control;
        control.cls = c.cls;
        control.style = c.style;
        control.text = c.text;
        control.enabled = !(c.style & CS_DISABLED);
        control.visible = !(c.style & CS_HIDDEN);
        controls_.emplace(c.id, std::move(control));
    }
    // Handles are addresses that stay put: the tag for the dialog, the
    // map's nodes for the controls.
    setWindow(reinterpret_cast<TnWindow>(windowTag_.get()));
    // Registration waits until the map is filled. The addresses serve as handles from here on, so
    // entries must not be removed or replaced while the dialog lives.
    for (auto &[id, control] : controls_)
        registerItem(id, reinterpret_cast<TnWindow>(&control));
}

FakeDlgHandle::~FakeDlgHandle() = default;

// The constructor does not send WM_INITDIALOG itself, so call this before playing user input that
// relies on an initialised dialog.
intptr_t FakeDlgHandle::start(intptr_t param) {
    return send(WM_INITDIALOG, 0, param);
}

// Null means there is no such control. The other methods rely on this to accept any id.
FakeDlgHandle::Control *FakeDlgHandle::find(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

const FakeDlgHandle::Control *FakeDlgHandle::find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

// Walks the template in order. A group begins at a radio button with CS_GROUP or at the first one
// after another control, and ends before the next such point. With radios 1 (CS_GROUP), 2, 3
// (CS_GROUP), 4, asking for 2 gives {1, 2} and asking for 4 gives {3, 4}. An id that is no radio
// button gives an empty list.
std::vector<int> FakeDlgHandle::radioGroupOf(int id) const {
    std::vector<int> group;
    bool found = false;
    for (const DlgControl &c : dialogTemplate().controls) {
        if (c.cls != ControlClass::Radio || (c.style & CS_GROUP)) {
            if (found) break;
            group.clear();
            if (c.cls != ControlClass::Radio) continue;
        }
        group.push_back(c.id);
        if (c.id == id) found = true;
    }
    return found ? group : std::vector<int>{};
}

// The text is stored before the notification so that a handler can read it back. The code sent
// depends on the class: an editable combo reports CBN_EDITCHANGE, other controls EN_CHANGE.
void FakeDlgHandle::type(int id, const std::string &text) {
    if (!find(id)) return;
    setItemText(id, text);
    focus_ = id;
    command(id, find(id)->cls == ControlClass::ComboEdit ? CBN_EDITCHANGE : EN_CHANGE);
}

// Only sends the notification; focus_ keeps its value.
void FakeDlgHandle::leave(int id) {
    if (!find(id)) return;
    command(id, EN_KILLFOCUS);
}

void FakeDlgHandle::click(int id) {
    Control *c = find(id);
    if (!c || !c->enabled) return;
    // A three-state box cycles 0, 1, 2 and back to 0; a plain one switches between 0 and 1. A
    // radio button sets itself to 1 and the rest of its group to 0.
    if (c->cls == ControlClass::CheckBox)
        c->state = (c->style & CS_THREE_STATE) ? (c->state + 1) % 3 : !c->state;
    else if (c->cls == ControlClass::Radio)
        for (int member : radioGroupOf(id))
            find(member)->state = member == id;
    focus_ = id;
    command(id, BN_CLICKED);
}

void FakeDlgHandle::choose(int id, int index) {
    Control *c = find(id);
    if (!c || index < 0 || index >= int(c->items.size())) return;
    c->selection = index;
    // An editable combo has its own text, which must follow the choice. For a list combo, itemText
    // derives the text from the selection.
    if (c->cls == ControlClass::ComboEdit) c->text = c->items[index];
    command(id, CBN_SELCHANGE);
}

void FakeDlgHandle::pressHelp() {
    contextHelp();
}

// Gives the same address that the constructor registered. The cast is needed because the handle
// type is not const.
TnWindow FakeDlgHandle::itemWindow(int id) const {
    const Control *c = find(id);
    return c ? reinterpret_cast<TnWindow>(const_cast<Control *>(c)) : nullptr;
}

bool FakeDlgHandle::hasItem(int id) const {
    return find(id) != nullptr;
}

void FakeDlgHandle::setItemText(int id, const std::string &text) {
    if (Control *c = find(id)) c->text = text;
}

std::string FakeDlgHandle::itemText(int id) const {
    const Control *c = find(id);
    if (!c) return {};
    if (c->cls == ControlClass::ComboList)
        return c->selection >= 0 && c->selection < int(c->items.size()) ? c->items[c->selection]
                                                                         : std::string();
    return c->text;
}

// Stores the state as given. Unlike click, it does not clear the other radio buttons of a group.
void FakeDlgHandle::checkButton(int id, int state) {
    if (Control *c = find(id)) c->state = state;
}

int FakeDlgHandle::buttonState(int id) const {
    const Control *c = find(id);
    return c ? c->state : 0;
}

// The text of an editable combo is kept; only the list and the selection go.
void FakeDlgHandle::comboReset(int id) {
    if (Control *c = find(id)) {
        c->items.clear();
        c->selection = -1;
    }
}

int FakeDlgHandle::comboAdd(int id, const std::string &text) {
    Control *c = find(id);
    if (!c) return -1;
    if (c->style & CS_SORTED) {
        // Inserts after equal entries, so duplicates keep their order of arrival. Adding "b" to
        // "a", "c" returns index 1. The comparison is by character code, which puts capitals
        // before small letters.
        auto at = std::upper_bound(c->items.begin(), c->items.end(), text);
        return int(c->items.insert(at, text) - c->items.begin());
    }
    c->items.push_back(text);
    return int(c->items.size()) - 1;
}

void FakeDlgHandle::comboSetSelection(int id, int index) {
    Control *c = find(id);
    if (!c) return;
    // An index out of range clears the selection to -1, and an editable combo then keeps its text.
    c->selection = index >= 0 && index < int(c->items.size()) ? index : -1;
    if (c->cls == ControlClass::ComboEdit && c->selection >= 0) c->text = c->items[index];
}

int FakeDlgHandle::comboSelection(int id) const {
    const Control *c = find(id);
    return c ? c->selection : -1;
}

int FakeDlgHandle::comboCount(int id) const {
    const Control *c = find(id);
    return c ? int(c->items.size()) : 0;
}

std::string FakeDlgHandle::comboItemText(int id, int index) const {
    const Control *c = find(id);
    return c && index >= 0 && index < int(c->items.size()) ? c->items[index] : std::string();
}

void FakeDlgHandle::enableItem(int id, bool enable) {
    if (Control *c = find(id)) c->enabled = enable;
    // The up-down arrows paired with a field follow its state, here and in showItem; without such
    // a control, find returns null and nothing more happens.
    if (Control *arrows = find(buddyUpDown(id))) arrows->enabled = enable;
}

bool FakeDlgHandle::isItemEnabled(int id) const {
    const Control *c = find(id);
    return c && c->enabled;
}

void FakeDlgHandle::showItem(int id, bool show) {
    if (Control *c = find(id)) c->visible = show;
    if (Control *arrows = find(buddyUpDown(id))) arrows->visible = show;
}

bool FakeDlgHandle::isItemVisible(int id) const {
    const Control *c = find(id);
    return c && c->visible;
}

void FakeDlgHandle::setFocusItem(int id) {
    if (find(id)) focus_ = id;
}

void FakeDlgHandle::selectAllText(int id) {
    if (!find(id)) return;
    selectedAll_ = id;
    focus_ = id;
}

// Compares addresses without dereferencing item, so a pointer from before a treeReset can be
// checked too.
const FakeDlgHandle::Control::TreeNode *FakeDlgHandle::Control::treeNode(void *item) const {
    for (const auto &node : tree)
        if (node.get() == item) return node.get();
    return nullptr;
}

void FakeDlgHandle::chooseTreeItem(int id, void *item) {
    Control *c = find(id);
    if (!c || !c->enabled || !c->treeNode(item)) return;
    c->treeSelection = item;
    command(id, CBN_SELCHANGE);
}

void FakeDlgHandle::treeReset(int id) {
    if (Control *c = find(id)) {
        // This frees the nodes, so the selection has to be cleared with them.
        c->tree.clear();
        c->treeSelection = nullptr;
    }
}

// A parent must already be in this tree, so parents always precede their children in the list;
// null makes a root item. Each node has its own allocation, so the returned pointer stays valid as
// the tree grows, until treeReset.
void *FakeDlgHandle::treeInsert(int id, void *parent, const std::string &text, int image, void *data) {
    Control *c = find(id);
    if (!c || c->cls != ControlClass::Tree || (parent && !c->treeNode(parent))) return nullptr;
    c->tree.push_back(std::make_unique<Control::TreeNode>(Control::TreeNode{parent, text, image, data}));
    return c->tree.back().get();
}

void *FakeDlgHandle::treeSelection(int id) const {
    const Control *c = find(id);
    return c ? c->treeSelection : nullptr;
}

// Null clears the selection, and an item that is not in this tree is ignored. No command is sent,
// unlike chooseTreeItem.
void FakeDlgHandle::treeSelect(int id, void *item) {
    Control *c = find(id);
    if (c && (!item || c->treeNode(item))) c->treeSelection = item;
}

int FakeDlgHandle::treeItemImage(int id, void *item) const {
    const Control *c = find(id);
    const Control::TreeNode *node = c ? c->treeNode(item) : nullptr;
    return node ? node->image : -1;
}

void FakeDlgHandle::treeSetItemImage(int id, void *item, int image) {
    Control *c = find(id);
    if (auto *node = c ? const_cast<Control::TreeNode *>(c->treeNode(item)) : nullptr) node->image = image;
}

void *FakeDlgHandle::treeItemData(int id, void *item) const {
    const Control *c = find(id);
    const Control::TreeNode *node = c ? c->treeNode(item) : nullptr;
    return node ? node->data : nullptr;
}

std::string FakeDlgHandle::treeItemText(int id, void *item) const {
    const Control *c = find(id);
    const Control::TreeNode *node = c ? c->treeNode(item) : nullptr;
    return node ? node->text : std::string();
}

// Items come in order of insertion, which need not be the order in which a tree would show them.
std::vector<void *> FakeDlgHandle::treeItems(int id) const {
    std::vector<void *> items;
    if (const Control *c = find(id))
        for (const auto &node : c->tree) items.push_back(node.get());
    return items;
}

// Null stands both for a root item and for an item that is not in the tree.
void *FakeDlgHandle::treeParent(int id, void *item) const {
    const Control *c = find(id);
    const Control::TreeNode *node = c ? c->treeNode(item) : nullptr;
    return node ? node->parent : nullptr;
}

} // namespace tn::ui
