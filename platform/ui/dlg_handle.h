// A running dialog as its procedure sees it: controls addressed by id and
// the messages the procedure gets (WM_INITDIALOG, WM_COMMAND with clicked,
// EN_CHANGE, EN_KILLFOCUS and CBN_SELCHANGE, WM_HELP). The Qt dialog and
// the fake one of the tests both are one; the exported dialog functions
// find the handle of a dialog window here.
#pragma once

#include "platform/ui/dialog_template.h"
#include "tnuser.h"

#include <functional>
#include <map>
#include <string>

namespace tn::ui {

class DlgHandle {
  public:
    DlgHandle(const DlgTemplate &tmpl, TnDialogProc proc);
    virtual ~DlgHandle();
    DlgHandle(const DlgHandle &) = delete;
    DlgHandle &operator=(const DlgHandle &) = delete;

    // The dialog's window, and the window of one of its controls (null when
    // the dialog has no such control).
    TnWindow window() const { return window_; }
    virtual TnWindow itemWindow(int id) const = 0;
    const DlgTemplate &dialogTemplate() const { return tmpl_; }
    TnDialogProc procedure() const { return proc_; }

    // ---- Controls by id; missing controls are ignored ------------------
    virtual bool hasItem(int id) const = 0;
    virtual void setItemText(int id, const std::string &text) = 0;
    virtual std::string itemText(int id) const = 0;
    // Unsigned decimal text; *ok (when given) false for a text that is no
    // number, which gives 0.
    void setItemUInt(int id, unsigned value);
    unsigned itemUInt(int id, bool *ok = nullptr) const;
    // 0 clear, 1 checked, 2 the third state.
    virtual void checkButton(int id, int state) = 0;
    virtual int buttonState(int id) const = 0;
    // Checks checkId and clears the other buttons of first..last.
    void checkRadioButton(int first, int last, int checkId);
    virtual void comboReset(int id) = 0;
    virtual int comboAdd(int id, const std::string &text) = 0; // position, -1 none
    virtual void comboSetSelection(int id, int index) = 0;    // -1 clears
    virtual int comboSelection(int id) const = 0;             // -1 none
    virtual int comboCount(int id) const = 0;
    virtual std::string comboItemText(int id, int index) const = 0;
    virtual void enableItem(int id, bool enable) = 0;
    virtual bool isItemEnabled(int id) const = 0;
    virtual void showItem(int id, bool show) = 0;
    virtual bool isItemVisible(int id) const = 0;
    virtual void setFocusItem(int id) = 0;
    virtual int focusItem() const = 0; // id of the focused control, 0 none
    // Selects the whole text of an edit (or a combo's edit).
    virtual void selectAllText(int id) = 0;
    virtual void setCaption(const std::string &text) = 0;
    virtual std::string caption() const = 0;
    // Owner-drawn looks: a control filled with a colour (0xBBGGRR; swatches,
    // colour buttons) and a frame that marks the chosen one.
    void setItemColor(int id, uint32_t colour);
    bool itemColor(int id, uint32_t *colour) const;
    void setItemMarked(int id, bool marked);
    bool isItemMarked(int id) const;
    // The label a message names a control by (see controlLabel).
    std::string itemLabel(int id) const;

    // ---- Up-down controls (spin buttons) ------------------------------------
    // An up-down steps the integer in its buddy, the control just before it
    // in the table, within its range; the buddy shows the new value and its
    // procedure gets EN_CHANGE from the buddy, as for a typed value.
    // The buddy of an up-down, 0 for none.
    int upDownBuddy(int id) const;
    // The up-down that steps this control, 0 for none.
    int buddyUpDown(int buddy) const;
    // The range; lower may lie above upper, then the up arrow counts down.
    // A new range leaves the buddy's text as it is.
    void setUpDownRange(int id, int lower, int upper);
    bool upDownRange(int id, int *lower, int *upper) const;
    // How far one arrow press moves (1 unless set; at least 1).
    void setUpDownStep(int id, int step);
    // Sets the position within the range; the buddy shows it (no EN_CHANGE).
    void setUpDownPos(int id, int pos);
    // The position: the buddy's number within the range, else the last one set.
    int upDownPos(int id) const;
    // The arrows pressed: steps > 0 up, < 0 down. Nothing happens while the
    // up-down or its buddy is disabled, nor at the end of the range.
    void spin(int id, int steps);

    // ---- Tree controls -------------------------------------------------------
    // Items are handles that stay valid until the tree is reset; null is no
    // item (as a parent: the top level). Each keeps its image number (-1
    // for no item) and a data word. A selection the user makes reaches the
    // procedure as CBN_SELCHANGE, as a list's does.
    virtual void treeReset(int) {}
    virtual void *treeInsert(int, void *, const std::string &, int, void *) { return nullptr; }
    virtual void *treeSelection(int) const { return nullptr; }
    // Selects the item and opens its parents so that it shows.
    virtual void treeSelect(int, void *) {}
    virtual int treeItemImage(int, void *) const { return -1; }
    virtual void treeSetItemImage(int, void *, int) {}
    virtual void *treeItemData(int, void *) const { return nullptr; }
    virtual std::string treeItemText(int, void *) const { return {}; }

    // ---- The procedure ---------------------------------------------------
    // Sends a message to the procedure; 0 without one.
    intptr_t send(unsigned message, uintptr_t wParam, intptr_t lParam);
    // F1: WM_HELP to the procedure; a dialog whose procedure does not take
    // it gets the context help of its template (the handler below).
    void contextHelp();
    // WM_COMMAND from a control with a notification code.
    intptr_t command(int id, int notification = BN_CLICKED);
    // What a dialog without a procedure does: OK and Cancel end it.
    void defaultCommand(int id);
    // Ends the dialog with a result (modal: its run returns it).
    virtual void end(intptr_t result) = 0;
    bool ended() const { return ended_; }
    intptr_t result() const { return result_; }

    // A number text the binding refused on this control, kept so that the
    // same unchanged text is taken as typed the next time.
    const std::string *refusedText(int id) const;
    void setRefusedText(int id, const std::string &text);
    void clearRefusedText(int id);

    // A word the procedure may keep with its dialog (the window's user data).
    intptr_t userData() const { return userData_; }
    void setUserData(intptr_t data) { userData_ = data; }

  protected:
    // A control's colour or mark changed: the window shows it.
    virtual void applyItemLook(int) {}
    void setWindow(TnWindow window);
    void markEnded(intptr_t result) {
        ended_ = true;
        result_ = result;
    }
    void registerItem(int id, TnWindow item);

  private:
    DlgTemplate tmpl_;
    TnDialogProc proc_;
    TnWindow window_ = nullptr;
    bool ended_ = false;
    intptr_t result_ = 0;
    intptr_t userData_ = 0;
    std::map<int, std::string> refused_;
    std::map<int, TnWindow> items_;
    std::map<int, uint32_t> colors_;
    std::map<int, bool> marks_;
    struct UpDownState {
        int buddy = 0;
        int lower = 0, upper = 100;
        int step = 1;
        int pos = 0;
    };
    std::map<int, UpDownState> upDowns_;
};

// The end most procedures share, given the messages they did not take:
// Cancel ends the dialog with IDCANCEL, the Help button (helpId) and F1
// (WM_HELP) call help. 1 for a message it took, else 0.
intptr_t cancelHelpTail(DlgHandle &dialog, unsigned message, uintptr_t wParam, int helpId,
                        const std::function<void()> &help);

// What F1 shows for a dialog whose procedure does not answer WM_HELP
// (the application installs it); null: nothing.
using DialogHelpHandler = void (*)(const DlgTemplate &tmpl);
void setDialogHelpHandler(DialogHelpHandler handler);

// The dialog whose window (or one of whose controls' windows) this is;
// null for a window of no running dialog.
DlgHandle *findDlgHandle(TnWindow window);
// The dialog and the control id of a control window; false when the window
// is no dialog control.
bool findDlgItem(TnWindow item, DlgHandle **dialog, int *id);

} // namespace tn::ui
