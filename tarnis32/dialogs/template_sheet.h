// Property sheets of template pages whose code works on the dialog handle
// alone: the same pages run in the Qt sheet of the program and on fake
// dialogs in the tests. A page keeps its values between showings (its
// controls exist only once it was shown), reacts to its controls' messages,
// may refuse to be left and stores its values when the sheet is accepted.
#pragma once

#include "platform/ui/dialog_template.h"
#include "platform/ui/dlg_handle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tn::ui {
class FakeDlgHandle;
}

class TemplateSheet;

class SheetPage {
  public:
    explicit SheetPage(tn::ui::DlgTemplate tmpl) : tmpl_(std::move(tmpl)) {}
    virtual ~SheetPage();
    SheetPage(const SheetPage &) = delete;
    SheetPage &operator=(const SheetPage &) = delete;

    const tn::ui::DlgTemplate &dialogTemplate() const { return tmpl_; }
    // The page's controls; null until the page was first shown.
    tn::ui::DlgHandle *handle() const { return handle_; }
    TemplateSheet *sheet() const { return sheet_; }

    // The controls exist: the page fills them from its values.
    virtual void onInit(tn::ui::DlgHandle &) {}
    // WM_COMMAND of a control (BN_CLICKED, EN_CHANGE, EN_KILLFOCUS, CBN_SELCHANGE).
    virtual void onCommand(tn::ui::DlgHandle &, int /*id*/, int /*code*/) {}
    virtual void onSetActive(tn::ui::DlgHandle &) {}
    // Leaving the page: false (with a message shown) keeps it.
    virtual bool onKillActive(tn::ui::DlgHandle &) { return true; }
    // OK or Apply, for a page that was shown.
    virtual bool onOK(tn::ui::DlgHandle &) { return true; }

    // The procedure every page's dialog runs: it finds the page through the
    // handle's user data.
    static intptr_t procedure(TnWindow window, unsigned message, uintptr_t wParam, intptr_t lParam);
    // The runner made the page's controls: the page binds them and fills them.
    void attach(tn::ui::DlgHandle *handle, TemplateSheet *sheet);
    void detach() { handle_ = nullptr; }

  private:
    tn::ui::DlgTemplate tmpl_;
    tn::ui::DlgHandle *handle_ = nullptr;
    TemplateSheet *sheet_ = nullptr;
};

class TemplateSheet {
  public:
    explicit TemplateSheet(std::string caption) : caption_(std::move(caption)) {}
    virtual ~TemplateSheet();
    // The sheet does not own its pages.
    void addPage(SheetPage *page) { pages_.push_back(page); }
    // While the sheet runs: another page in a tab that is not the shown one
    // (the old page loses its controls; shown again it starts anew).
    void replacePage(int index, SheetPage *page);
    void setPageReplacer(std::function<void(int index)> replacer) { replacer_ = std::move(replacer); }
    const std::vector<SheetPage *> &pages() const { return pages_; }
    const std::string &caption() const { return caption_; }

    // Runs modally from a page: IDOK or IDCANCEL.
    int run(int startPage = 0);
    // A page button that ends the sheet as OK does (every shown page stores
    // its values first).
    void endWithOk() {
        if (endWithOk_) endWithOk_();
    }
    // What the Apply button does once every shown page stored its values
    // (the sheet stays open); the runners call applied().
    void setApplyHandler(std::function<void()> handler) { applyHandler_ = std::move(handler); }
    void applied() {
        if (applyHandler_) applyHandler_();
    }
    // Set by the runner while the sheet runs.
    void setEndWithOk(std::function<void()> end) { endWithOk_ = std::move(end); }

  private:
    std::string caption_;
    std::vector<SheetPage *> pages_;
    std::function<void()> endWithOk_;
    std::function<void(int)> replacer_;
    std::function<void()> applyHandler_;
};

// What runs sheets: the Qt sheet when none is installed.
using SheetRunner = std::function<int(TemplateSheet &sheet, int startPage)>;
void setSheetRunner(SheetRunner runner);

// A sheet on fake dialogs, driven by a test as a user would: show pages,
// work their controls, then OK, Apply or Cancel.
class FakeSheet {
  public:
    explicit FakeSheet(TemplateSheet &sheet);
    ~FakeSheet();
    // The page becomes the shown one (the shown one is left first: false
    // when it refuses); its dialog.
    tn::ui::FakeDlgHandle &show(int index);
    // A page's dialog; null when it was never shown.
    tn::ui::FakeDlgHandle *page(int index) const;
    int shown() const { return shown_; }
    // The shown page is left, then every shown page stores its values:
    // false when one refuses (the sheet stays open).
    bool apply();
    // The Apply button: apply, then the sheet's apply handler.
    bool pressApply();
    // apply, then the sheet ends with IDOK.
    bool ok();
    void cancel();
    bool ended() const { return ended_; }
    int result() const { return result_; }

  private:
    TemplateSheet &sheet_;
    std::vector<std::unique_ptr<tn::ui::FakeDlgHandle>> dialogs_;
    int shown_ = -1;
    bool ended_ = false;
    int result_ = IDCANCEL;
};
// Installs a runner that runs every sheet on fakes with the script (which
// ends it, else it is cancelled); an empty script restores the Qt sheet.
void runSheetsOnFakes(std::function<void(FakeSheet &)> script);
