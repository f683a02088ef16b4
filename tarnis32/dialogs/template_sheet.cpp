/*
 * Runs a set of template pages as one property sheet, in a Qt sheet or through an installed
 * runner. Whichever runs creates the page dialogs, binds them with attach and lends the sheet two
 * callbacks, one that ends it as OK does and one that swaps a tab. Control messages come back
 * through one static procedure, which finds its page by the handle's user data. When a run is
 * over, the callbacks are cleared and the pages detached, because both refer to objects that go
 * away with the run. The fake sheet follows the same steps without a window.
 */
#include "tarnis32/dialogs/template_sheet.h"

#include "platform/ui/fake_dlg_handle.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"

#include <QMdiSubWindow>

using tn::ui::DlgHandle;
using tn::ui::FakeDlgHandle;

SheetPage::~SheetPage() = default;

void SheetPage::attach(DlgHandle *handle, TemplateSheet *sheet) {
    handle_ = handle;
    sheet_ = sheet;
    // Set before onInit, so a command that arrives while the controls are being filled already
    // finds its page.
    handle->setUserData(reinterpret_cast<intptr_t>(this));
    onInit(*handle);
}

intptr_t SheetPage::procedure(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    DlgHandle *handle = tn::ui::findDlgHandle(window);
    // WM_INITDIALOG comes before the page is bound: onInit follows it.
    auto *page = handle ? reinterpret_cast<SheetPage *>(handle->userData()) : nullptr;
    if (!page || message != WM_COMMAND) return 0;
    page->onCommand(*handle, int(TN_LOWORD(wParam)), int(TN_HIWORD(wParam)));
    return 1;
}

// The pages are detached when a run ends; callers keep them as locals
// declared after the sheet, so they are gone by now.
TemplateSheet::~TemplateSheet() = default;

// The old page is detached while the slot still names it, and the replacer runs after the swap
// because it reads the new page from pages(). With no run in progress only the list changes.
void TemplateSheet::replacePage(int index, SheetPage *page) {
    if (index < 0 || index >= int(pages_.size()) || pages_[size_t(index)] == page) return;
    pages_[size_t(index)]->detach();
    pages_[size_t(index)] = page;
    if (replacer_) replacer_(index);
}

namespace {

// A function-local static is built on first use, so a runner can be installed even during static
// initialisation.
SheetRunner &installedRunner() {
    static SheetRunner runner;
    return runner;
}

// The owner of sheets: the active diagram frame, else the main window.
QWidget *sheetOwner() {
    CMainFrame *frame = getMainFrame();
    if (!frame) return nullptr;
    if (QMdiSubWindow *diagram = frame->activeDiagramFrame()) return diagram;
    return frame;
}

// A template page hosted in the Qt sheet.
class HostedPage : public tn::ui::PropertyPage {
  public:
    // Adapter between the two page types: the Qt sheet calls these overrides, and they pass the
    // call on with the dialog's handle. The page is bound in onInitDialog.
    HostedPage(SheetPage *page, TemplateSheet *sheet)
        : PropertyPage(page->dialogTemplate(), SheetPage::procedure), page_(page), sheet_(sheet) {}
    void onInitDialog() override { page_->attach(handle(), sheet_); }
    void onSetActive() override { page_->onSetActive(*handle()); }
    bool onKillActive() override { return page_->onKillActive(*handle()); }
    bool onApply() override { return page_->onOK(*handle()); }

  private:
    SheetPage *page_;
    TemplateSheet *sheet_;
};

int runQtSheet(TemplateSheet &sheet, int startPage) {
    tn::ui::PropertySheet dialog(sheet.caption(), sheetOwner());
    std::vector<std::unique_ptr<HostedPage>> hosted;
    for (SheetPage *page : sheet.pages()) {
        hosted.push_back(std::make_unique<HostedPage>(page, &sheet));
        dialog.addPage(hosted.back().get());
    }
    // When a page refuses, apply() gives false and the dialog stays open.
    sheet.setEndWithOk([&dialog] {
        if (dialog.apply()) dialog.done(IDOK);
    });
    dialog.setAppliedHandler([&sheet] { sheet.applied(); });
    sheet.setPageReplacer([&](int index) {
        // The new wrapper is appended and the old one kept until the run ends, so after a
        // replacement the order in hosted no longer matches the tabs. Growing the vector moves the
        // pointers, not the wrappers the dialog refers to.
        hosted.push_back(std::make_unique<HostedPage>(sheet.pages()[size_t(index)], &sheet));
        dialog.replacePage(index, hosted.back().get());
    });
    int result = dialog.run(startPage);
    // Both callbacks capture locals of this function by reference and must be gone before it
    // returns.
    sheet.setEndWithOk({});
    sheet.setPageReplacer({});
    for (SheetPage *page : sheet.pages())
        page->detach();
    return result;
}

} // namespace

int TemplateSheet::run(int startPage) {
    // A sheet without pages counts as cancelled, and a start page out of range becomes the first.
    if (pages_.empty()) return IDCANCEL;
    if (startPage < 0 || startPage >= int(pages_.size())) startPage = 0;
    SheetRunner &runner = installedRunner();
    return runner ? runner(*this, startPage) : runQtSheet(*this, startPage);
}

void setSheetRunner(SheetRunner runner) {
    installedRunner() = std::move(runner);
}

// ---- Fakes ---------------------------------------------------------------------------

FakeSheet::FakeSheet(TemplateSheet &sheet) : sheet_(sheet), dialogs_(sheet.pages().size()) {
    sheet_.setEndWithOk([this] { ok(); });
    sheet_.setPageReplacer([this](int index) {
        // Dropping the dialog makes the next show() build one from the new page's template.
        if (index != shown_) dialogs_[size_t(index)].reset();
    });
}

FakeSheet::~FakeSheet() {
    sheet_.setEndWithOk({});
    sheet_.setPageReplacer({});
    for (SheetPage *page : sheet_.pages())
        page->detach();
}

FakeDlgHandle &FakeSheet::show(int index) {
    // A refusal returns the dialog of the page that stays, so the caller should compare shown()
    // with the index it asked for. Showing the current page again skips onKillActive but still
    // calls onSetActive.
    if (shown_ >= 0 && shown_ != index) {
        SheetPage *left = sheet_.pages()[size_t(shown_)];
        if (!left->onKillActive(*dialogs_[size_t(shown_)])) return *dialogs_[size_t(shown_)];
    }
    SheetPage *page = sheet_.pages()[size_t(index)];
    auto &dialog = dialogs_[size_t(index)];
    if (!dialog) {
        dialog = std::make_unique<FakeDlgHandle>(page->dialogTemplate(), SheetPage::procedure);
        dialog->start(0);
        page->attach(dialog.get(), &sheet_);
    }
    shown_ = index;
    page->onSetActive(*dialog);
    return *dialog;
}

FakeDlgHandle *FakeSheet::page(int index) const {
    return index >= 0 && index < int(dialogs_.size()) ? dialogs_[size_t(index)].get() : nullptr;
}

bool FakeSheet::apply() {
    if (ended_) return false;
    if (shown_ >= 0 && !sheet_.pages()[size_t(shown_)]->onKillActive(*dialogs_[size_t(shown_)]))
        return false;
    // Pages without a dialog are skipped. With pages 0 and 2 shown out of three, onOK runs on 0,
    // then 2; if 2 refuses it becomes the shown page, and 0 has already stored its values.
    for (size_t i = 0; i < dialogs_.size(); ++i) {
        if (!dialogs_[i]) continue;
        if (!sheet_.pages()[i]->onOK(*dialogs_[i])) {
            shown_ = int(i);
            return false;
        }
    }
    return true;
}

bool FakeSheet::pressApply() {
    if (!apply()) return false;
    sheet_.applied();
    return true;
}

bool FakeSheet::ok() {
    if (!apply()) return false;
    // From here on apply() and ok() give false and cancel() does nothing, so the first ending
    // decides the result.
    ended_ = true;
    result_ = IDOK;
    return true;
}

void FakeSheet::cancel() {
    if (ended_) return;
    ended_ = true;
    result_ = IDCANCEL;
}

void runSheetsOnFakes(std::function<void(FakeSheet &)> script) {
    if (!script) {
        setSheetRunner({});
        return;
    }
    // The runner keeps its own copy of the script, which must outlive this call. The fake is a
    // local, so its destructor detaches the pages before run() returns.
    setSheetRunner([script](TemplateSheet &sheet, int startPage) {
        FakeSheet fake(sheet);
        fake.show(startPage);
        script(fake);
        return fake.ended() ? fake.result() : IDCANCEL;
    });
}
