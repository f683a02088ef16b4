// Dialog templates built into a QDialog at run time: each control of the
// table becomes a Qt widget at its place, Qt's signals reach the dialog
// procedure as the messages it expects, and the dialog runs modally or
// modeless.
#pragma once

#include "platform/ui/dlg_handle.h"

#include <QPointer>
#include <QDialog>

#include <functional>
#include <map>

class QWidget;
class QButtonGroup;

namespace tn::ui {

class QtDlgHandle : public DlgHandle {
  public:
    // Builds the dialog (hidden) as a window owned by owner; as a page it
    // is a child widget of owner instead (property sheets, wizards), and
    // Enter and Escape go on to the window that holds it.
    QtDlgHandle(const DlgTemplate &tmpl, TnDialogProc proc, QWidget *owner, bool page = false);
    ~QtDlgHandle() override;

    QDialog *dialog() const { return dialog_; }
    QWidget *itemWidget(int id) const;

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
    int focusItem() const override;
    void selectAllText(int id) override;
    void setCaption(const std::string &text) override;
    std::string caption() const override;
    void end(intptr_t result) override;
    void treeReset(int id) override;
    void *treeInsert(int id, void *parent, const std::string &text, int image, void *data) override;
    void *treeSelection(int id) const override;
    void treeSelect(int id, void *item) override;
    int treeItemImage(int id, void *item) const override;
    void treeSetItemImage(int id, void *item, int image) override;
    void *treeItemData(int id, void *item) const override;
    std::string treeItemText(int id, void *item) const override;

    // Runs modally: WM_INITDIALOG, then the event loop until the dialog
    // ends; its result.
    intptr_t runModal(intptr_t param);
    // Shows it modeless after WM_INITDIALOG; the handle deletes itself once
    // the dialog ends.
    void runModeless(intptr_t param);

    // The size of a dialog unit in pixels for the dialog's font.
    static void dialogUnits(const QWidget *widget, double *x, double *y);

  protected:
    void applyItemLook(int id) override;

  private:
    void build(QWidget *owner, bool page);
    QWidget *makeControl(const DlgControl &c, QButtonGroup *&radioGroup);
    void connectControl(const DlgControl &c, QWidget *widget);

    QPointer<QDialog> dialog_; // a page's window may go with its sheet first
    std::map<int, QWidget *> widgets_;
    int requestedFocus_ = 0;
    bool modeless_ = false;
    bool quietTree_ = false; // the procedure's own tree changes send nothing
};

// Runs the template modally with the procedure, owned by owner; -1 when no
// such template exists.
intptr_t runDialogTemplate(const char *nameOrNumber, TnDialogProc proc, intptr_t param,
                           QWidget *owner);
// The same, modeless: the running dialog, or null.
DlgHandle *createDialogTemplate(const char *nameOrNumber, TnDialogProc proc, intptr_t param,
                                QWidget *owner);

// Drives modal dialogs in place of the user (tests, pictures): called once
// inside each modal run, after WM_INITDIALOG, with the live dialog. Empty:
// the user drives.
using DialogDriver = std::function<void(QtDlgHandle &dialog)>;
void setDialogDriver(DialogDriver driver);

} // namespace tn::ui
