// Property sheets and wizards whose pages are dialog templates: a sheet
// shows its pages as tabs with OK, Cancel and Apply; a wizard steps through
// them with Back, Next and Finish. Pages come to life when first shown, may
// refuse to be left, and apply their values when the sheet is accepted.
#pragma once

#include "platform/ui/qt_dlg_handle.h"

#include <QDialog>
#include <QWizard>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTabWidget;
class QPushButton;

namespace tn::ui {

class PropertyPage {
  public:
    PropertyPage(const DlgTemplate &tmpl, TnDialogProc proc = nullptr) : tmpl_(tmpl), proc_(proc) {}
    virtual ~PropertyPage();

    // The tab or step title: the template's caption.
    std::string title() const { return tmpl_.caption; }
    // The page's controls; null until the page was first shown.
    QtDlgHandle *handle() const { return handle_.get(); }
    bool created() const { return handle_ != nullptr; }

    // After WM_INITDIALOG, when the page is first shown.
    virtual void onInitDialog() {}
    // The page becomes the shown one.
    virtual void onSetActive() {}
    // The page is left (another page, OK, Next): false keeps it shown.
    virtual bool onKillActive() { return true; }
    // OK, Apply or Finish, for every page that was shown: false keeps the
    // sheet open on this page.
    virtual bool onApply() { return true; }
    // In a wizard: Back leaves this page for the one before.
    virtual void onWizardBack() {}

    // Builds the page's widget inside parent (once) and initialises it.
    QWidget *create(QWidget *parent);

    // In a wizard: whether Next (or Finish) may be pressed; the wizard's
    // button follows at once.
    void setWizardNextEnabled(bool enabled);
    bool wizardNextEnabled() const { return nextEnabled_; }
    // Set by the wizard that hosts the page: told when the state changes.
    std::function<void()> wizardButtonsChanged;

  private:
    DlgTemplate tmpl_;
    TnDialogProc proc_;
    std::unique_ptr<QtDlgHandle> handle_;
    bool nextEnabled_ = true;
};

class PropertySheet : public QDialog {
  public:
    PropertySheet(const std::string &caption, QWidget *owner);
    ~PropertySheet() override;
    // The sheet does not own its pages.
    void addPage(PropertyPage *page);
    // Another page in a tab that is not the shown one; the old page's
    // controls stay hidden until the sheet goes.
    void replacePage(int index, PropertyPage *page);
    // Runs modally from that page: IDOK or IDCANCEL.
    int run(int startPage = 0);
    // The current page's kill-active check, then every shown page's apply;
    // false (and that page shown) when one refuses.
    bool apply();
    int currentPage() const;
    void setCurrentPage(int index);
    QPushButton *applyButton() const { return applyButton_; }
    // Runs after the Apply button's apply succeeded.
    void setAppliedHandler(std::function<void()> handler) { applied_ = std::move(handler); }

  protected:
    // F1 outside the page's controls: the current page's help.
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void pageChanged(int index);

    QTabWidget *tabs_;
    QPushButton *applyButton_;
    std::function<void()> applied_;
    std::vector<PropertyPage *> pages_;
    int shown_ = -1;
    bool switching_ = false;
};

class WizardBase : public QWizard {
  public:
    WizardBase(const std::string &caption, QWidget *owner);
    ~WizardBase() override;
    void addPage(PropertyPage *page);
    // IDOK when finished (every shown page applied), else IDCANCEL.
    int run();
    bool validateCurrentPage() override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    std::vector<PropertyPage *> pages_;
};

} // namespace tn::ui
