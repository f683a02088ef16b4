// A dialog without a display: the controls of a template kept as plain
// values, driven by a test as a user would (type, leave, click, choose,
// F1), with the same messages to the procedure as the Qt dialog.
#pragma once

#include "platform/ui/dlg_handle.h"

#include <map>
#include <memory>
#include <vector>

namespace tn::ui {

class FakeDlgHandle : public DlgHandle {
  public:
    FakeDlgHandle(const DlgTemplate &tmpl, TnDialogProc proc);
    ~FakeDlgHandle() override;

    // WM_INITDIALOG with the init parameter; its answer.
    intptr_t start(intptr_t param = 0);
    // The user's actions. type replaces the text and sends EN_CHANGE;
    // leave sends EN_KILLFOCUS; click toggles a check box (three states in
    // turn for a three-state one), checks a radio button and clears the
    // rest of its group, then sends BN_CLICKED (also for a push button);
    // choose selects an item and sends CBN_SELCHANGE; pressHelp sends
    // WM_HELP; pressEnter and pressEscape click OK and Cancel. An up-down
    // is enabled and shown with its buddy.
    void type(int id, const std::string &text);
    void leave(int id);
    void click(int id);
    void choose(int id, int index);
    void pressHelp();
    // The up-down's arrows pressed (presses times).
    void spinUp(int id, int presses = 1) { spin(id, presses); }
    void spinDown(int id, int presses = 1) { spin(id, -presses); }
    // The user selects a tree item (CBN_SELCHANGE).
    void chooseTreeItem(int id, void *item);
    void pressEnter() { click(IDOK); }
    void pressEscape() { click(IDCANCEL); }

    TnWindow itemWindow(int id) const override;
    bool hasItem(int id) const override;
    void setItemText(int id, const std::string &text) override;
    std::string itemText(int id) const override;
    void checkButton(int id, int state) override;
    int buttonState(int id) const override;
    void comboReset(int id) override;
    int comboAdd(int id, const std::string &text) override;
    void comboSetSelection(int id, int index) override;
    int comboSelection(int id) const override;
    int comboCount(int id) const override;
    std::string comboItemText(int id, int index) const override;
    void enableItem(int id, bool enable) override;
    bool isItemEnabled(int id) const override;
    void showItem(int id, bool show) override;
    bool isItemVisible(int id) const override;
    void setFocusItem(int id) override;
    int focusItem() const override { return focus_; }
    void selectAllText(int id) override;
    void setCaption(const std::string &text) override { caption_ = text; }
    std::string caption() const override { return caption_; }
    void end(intptr_t result) override { markEnded(result); }
    void treeReset(int id) override;
    void *treeInsert(int id, void *parent, const std::string &text, int image, void *data) override;
    void *treeSelection(int id) const override;
    void treeSelect(int id, void *item) override;
    int treeItemImage(int id, void *item) const override;
    void treeSetItemImage(int id, void *item, int image) override;
    void *treeItemData(int id, void *item) const override;
    std::string treeItemText(int id, void *item) const override;
    // A tree's items in insertion order, and an item's parent.
    std::vector<void *> treeItems(int id) const;
    void *treeParent(int id, void *item) const;

    // The control whose whole text was selected last (0: none).
    int selectedAllItem() const { return selectedAll_; }

  private:
    struct Control {
        ControlClass cls = ControlClass::Static;
        uint32_t style = 0;
        std::string text;
        int state = 0;
        std::vector<std::string> items;
        int selection = -1;
        bool enabled = true;
        bool visible = true;
        struct TreeNode {
            void *parent;
            std::string text;
            int image;
            void *data;
        };
        // Tree items; an item's handle is its node's address.
        std::vector<std::unique_ptr<TreeNode>> tree;
        void *treeSelection = nullptr;
        const TreeNode *treeNode(void *item) const;
    };
    Control *find(int id);
    const Control *find(int id) const;
    // The ids of the radio group a radio row belongs to.
    std::vector<int> radioGroupOf(int id) const;

    std::map<int, Control> controls_;
    std::unique_ptr<char> windowTag_;
    std::string caption_;
    int focus_ = 0;
    int selectedAll_ = 0;
};

} // namespace tn::ui
