/*
 * Runs template pages inside a tabbed sheet or a Qt wizard, both of which drive a page through the
 * same calls. create() builds a page's dialog when it is first shown, onSetActive marks its
 * activation, onKillActive may refuse a departure and onApply commits. The sheet tracks the page
 * on view in shown_ and uses switching_ to mute its own tab changes; the wizard wraps each page in
 * a HostedWizardPage. Pages are held as plain pointers and must outlive the sheet or wizard.
 */
#include "platform/ui/property_sheet.h"

#include "platform/ui/dialog_guard.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWizardPage>

namespace tn::ui {

namespace {

QString qtext(const std::string &s) {
    return QString::fromLocal8Bit(s.c_str());
}

// A wizard step that hosts a template page.
class HostedWizardPage : public QWizardPage {
  public:
    HostedWizardPage(PropertyPage *page) : page_(page) {
        setTitle(qtext(page->title()));
        layout_ = new QVBoxLayout(this);
        // completeChanged makes QWizard ask isComplete() again and update its buttons. The
        // callback holds this, so the destructor has to clear it, which needs the page to be still
        // alive.
        page->wizardButtonsChanged = [this] { emit completeChanged(); };
    }
    ~HostedWizardPage() override { page_->wizardButtonsChanged = nullptr; }
    bool isComplete() const override { return page_->wizardNextEnabled(); }
    // QWizard calls this when Next reaches the page, but by default not when Back returns to it,
    // so onSetActive does not run then.
    void initializePage() override {
        if (!page_->created()) layout_->addWidget(page_->create(this));
        page_->onSetActive();
    }
    // Qt cleans a page up when Back leaves it.
    void cleanupPage() override {
        QWizardPage::cleanupPage();
        page_->onWizardBack();
    }
    PropertyPage *page() const { return page_; }

  private:
    PropertyPage *page_;
    QVBoxLayout *layout_;
};

} // namespace

PropertyPage::~PropertyPage() = default;

void PropertyPage::setWizardNextEnabled(bool enabled) {
    // Stored first, because the callback makes the wizard read the state at once.
    nextEnabled_ = enabled;
    if (wizardButtonsChanged) wizardButtonsChanged();
}

namespace {
bool isHelpKey(QKeyEvent *event) {
    return event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier;
}
} // namespace

void PropertySheet::keyPressEvent(QKeyEvent *event) {
    int index = currentPage();
    if (isHelpKey(event) && index >= 0 && index < int(pages_.size()) && pages_[size_t(index)]->handle()) {
        pages_[size_t(index)]->handle()->contextHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WizardBase::keyPressEvent(QKeyEvent *event) {
    auto *hosted = dynamic_cast<HostedWizardPage *>(currentPage());
    if (isHelpKey(event) && hosted && hosted->page()->handle()) {
        hosted->page()->handle()->contextHelp();
        return;
    }
    QWizard::keyPressEvent(event);
}

// Builds the dialog once and later returns the same one, whatever the parent. handle_ is set
// before WM_INITDIALOG goes out, and onInitDialog runs after the procedure has answered.
QWidget *PropertyPage::create(QWidget *parent) {
    if (!handle_) {
        handle_ = std::make_unique<QtDlgHandle>(tmpl_, proc_, parent, true);
        handle_->send(WM_INITDIALOG, 0, 0);
        onInitDialog();
    }
    return handle_->dialog();
}

// ---- Sheets ----------------------------------------------------------------------

PropertySheet::PropertySheet(const std::string &caption, QWidget *owner) : QDialog(owner) {
    setWindowTitle(qtext(caption));
    auto *layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                             QDialogButtonBox::Apply,
                                         this);
    applyButton_ = buttons->button(QDialogButtonBox::Apply);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        runDialogHandler([this] {
            if (apply()) done(IDOK);
        });
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(IDCANCEL); });
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        runDialogHandler([this] {
            if (apply() && applied_) applied_();
        });
    });
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int index) { runDialogHandler([this, index] { pageChanged(index); }); });
}

PropertySheet::~PropertySheet() = default;

void PropertySheet::addPage(PropertyPage *page) {
    pages_.push_back(page);
    // A placeholder holds the tab until the page is first shown.
    auto *holder = new QWidget;
    new QVBoxLayout(holder);
    // The first tab added becomes current and emits currentChanged; the flag keeps pageChanged
    // from creating that page already.
    switching_ = true;
    tabs_->addTab(holder, qtext(page->title()));
    switching_ = false;
}

void PropertySheet::replacePage(int index, PropertyPage *page) {
    if (index < 0 || index >= int(pages_.size()) || index == shown_) return;
    pages_[size_t(index)] = page;
    auto *holder = new QWidget;
    new QVBoxLayout(holder);
    QWidget *old = tabs_->widget(index);
    switching_ = true;
    tabs_->removeTab(index);
    tabs_->insertTab(index, holder, qtext(page->title()));
    switching_ = false;
    // removeTab does not delete the widget. The old holder may contain the old page's dialog, so
    // it stays hidden under the sheet, which deletes it with its other children.
    old->hide();
    old->setParent(this);
}

void PropertySheet::pageChanged(int index) {
    if (switching_ || index < 0 || index >= int(pages_.size())) return;
    // A page that refuses to be left keeps the view: the tab goes back under switching_, so the
    // change back is not handled as a new one.
    if (shown_ >= 0 && shown_ != index && !pages_[size_t(shown_)]->onKillActive()) {
        switching_ = true;
        tabs_->setCurrentIndex(shown_);
        switching_ = false;
        return;
    }
    PropertyPage *page = pages_[size_t(index)];
    if (!page->created()) tabs_->widget(index)->layout()->addWidget(page->create(tabs_->widget(index)));
    shown_ = index;
    page->onSetActive();
}

int PropertySheet::currentPage() const {
    return tabs_->currentIndex();
}

void PropertySheet::setCurrentPage(int index) {
    tabs_->setCurrentIndex(index);
    // setCurrentIndex emits nothing if the tab is already current, as tab 0 is before the first
    // run, so the page is activated from here.
    if (shown_ != index) pageChanged(index);
}

// Applies the created pages in tab order and stops at the first refusal. Pages before that one
// have already applied and are not rolled back.
bool PropertySheet::apply() {
    if (shown_ >= 0 && !pages_[size_t(shown_)]->onKillActive()) return false;
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (!pages_[i]->created()) continue;
        if (!pages_[i]->onApply()) {
            setCurrentPage(int(i));
            return false;
        }
    }
    return true;
}

int PropertySheet::run(int startPage) {
    setCurrentPage(startPage);
    ModalLoopGuard guard([this] { QDialog::done(IDCANCEL); });
    int result = exec();
    guard.rethrow();
    // Escape ends exec() with 0, which is reported as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

// ---- Wizards ---------------------------------------------------------------------

WizardBase::WizardBase(const std::string &caption, QWidget *owner) : QWizard(owner) {
    setWindowTitle(qtext(caption));
    setOption(QWizard::NoBackButtonOnStartPage, true);
}

WizardBase::~WizardBase() = default;

void WizardBase::addPage(PropertyPage *page) {
    pages_.push_back(page);
    QWizard::addPage(new HostedWizardPage(page));
}

bool WizardBase::validateCurrentPage() {
    auto *hosted = dynamic_cast<HostedWizardPage *>(currentPage());
    if (hosted && !hosted->page()->onKillActive()) return false;
    // An id of -1 means this is the last page. The created pages then apply in the order they were
    // added, and a refusal keeps the wizard where it is.
    if (nextId() == -1)
        for (PropertyPage *page : pages_)
            if (page->created() && !page->onApply()) return false;
    return QWizard::validateCurrentPage();
}

int WizardBase::run() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

} // namespace tn::ui
