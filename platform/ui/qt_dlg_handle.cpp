/*
 * Builds dialog templates out of Qt widgets and turns their signals, keys and focus changes into
 * the commands and notifications a dialog procedure expects. The constructor creates the dialog
 * and its controls; those with an id of 0 or more enter widgets_, where the item calls look them
 * up and cast them to the widget type they need. runModal and runModeless send WM_INITDIALOG
 * before the dialog is shown, and end() closes it. A modal handle lives on its caller's stack,
 * while a modeless one deletes itself from the event loop after it has ended.
 */
#include "platform/ui/qt_dlg_handle.h"

#include "platform/ui/dialog_guard.h"
#include "platform/ui/report_list.h"

#include "platform/ui/window_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace tn::ui {
namespace {

// A function-local static exists from its first use, so a driver can be set at any point of
// start-up. An empty one means that runModal schedules nothing.
DialogDriver &driver() {
    static DialogDriver d;
    return d;
}

// The Windows class name under which a control's window is registered. Check boxes, radio buttons
// and group boxes are of class Button in Windows too, so the default covers them.
const char *classNameOf(ControlClass cls) {
    switch (cls) {
    case ControlClass::Static:
    case ControlClass::Picture:
        return "Static";
    case ControlClass::Edit:
        return "Edit";
    case ControlClass::ComboList:
    case ControlClass::ComboEdit:
        return "ComboBox";
    case ControlClass::ListBox:
        return "ListBox";
    case ControlClass::UpDown:
        return "msctls_updown32";
    case ControlClass::ReportList:
        return "SysListView32";
    case ControlClass::Tree:
        return "SysTreeView32";
    default:
        return "Button";
    }
}

// The dialog window: keys and the close box become the messages a dialog
// procedure gets; only the procedure ends the dialog.
class TemplateDialog : public QDialog {
  public:
    TemplateDialog(QtDlgHandle *handle, QWidget *owner, bool page)
        : QDialog(owner), handle_(handle), page_(page) {
        // QDialog makes itself a window even when it has a parent; plain widget flags embed a page
        // in its host instead.
        if (page) setWindowFlags(Qt::Widget);
    }
    // Does not close anything: the procedure gets IDOK and decides. end() closes through done(),
    // which does not come back here.
    void accept() override {
        if (!page_) handle_->command(IDOK);
    }
    // Escape and the close box both arrive here. If the procedure does not end the dialog it stays
    // visible, and QDialog then ignores the close.
    void reject() override {
        if (!page_) handle_->command(IDCANCEL);
    }

  protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_F1) {
            handle_->contextHelp();
            return;
        }
        // QDialog would press a default button or swallow Escape inside the page. Ignoring the
        // event passes it on to the parent widget, so that the host can act on it.
        if (page_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                      event->key() == Qt::Key_Escape)) {
            event->ignore();
            return;
        }
        QDialog::keyPressEvent(event);
    }

  private:
    QtDlgHandle *handle_;
    bool page_;
};

// EN_KILLFOCUS for edits.
class FocusWatcher : public QObject {
  public:
    FocusWatcher(QtDlgHandle *handle, int id, QObject *parent)
        : QObject(parent), handle_(handle), id_(id) {}
    bool eventFilter(QObject *, QEvent *event) override {
        // Closing a dialog also takes the focus away; the ended() test keeps that from reaching a
        // procedure that has already finished.
        if (event->type() == QEvent::FocusOut && !handle_->ended()) handle_->command(id_, EN_KILLFOCUS);
        return false;
    }

  private:
    QtDlgHandle *handle_;
    int id_;
};

// An up-down: two arrow buttons stacked; held down they repeat.
class UpDownWidget : public QWidget {
  public:
    explicit UpDownWidget(QWidget *parent) : QWidget(parent) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        up = arrow(Qt::UpArrow, "up");
        down = arrow(Qt::DownArrow, "down");
        column->addWidget(up);
        column->addWidget(down);
    }
    QToolButton *up, *down;

  private:
    QToolButton *arrow(Qt::ArrowType type, const char *name) {
        auto *b = new QToolButton(this);
        b->setArrowType(type);
        b->setObjectName(name);
        // While the button is held each repeat emits clicked, so one long press spins many steps.
        b->setAutoRepeat(true);
        // Without this a click on an arrow would take the focus from the buddy.
        b->setFocusPolicy(Qt::NoFocus);
        // Ignoring the size hints lets the two buttons share whatever height the template gives,
        // even less than a tool button asks for.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        return b;
    }
};

// The arrow keys in an up-down's buddy press its arrows.
class ArrowKeys : public QObject {
  public:
    ArrowKeys(QtDlgHandle *handle, int upDown, QObject *parent) : QObject(parent), handle_(handle), upDown_(upDown) {}
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
        // Up is +1 and Down is -1, the same steps the arrow buttons send. Returning true
        // afterwards keeps the key from the buddy itself.
        handle_->spin(upDown_, key == Qt::Key_Up ? 1 : -1);
        return true;
    }

  private:
    QtDlgHandle *handle_;
    int upDown_;
};

// Strings on the handle's side are in the locale's 8-bit encoding. The conversion stops at the
// first NUL, as it goes through c_str().
QString qtext(const std::string &s) {
    return QString::fromLocal8Bit(s.c_str());
}

// The way back from qtext; characters that the locale's encoding lacks do not survive it.
std::string stext(const QString &s) {
    return s.toLocal8Bit().toStdString();
}

} // namespace

void setDialogDriver(DialogDriver d) {
    driver() = std::move(d);
}

void QtDlgHandle::dialogUnits(const QWidget *widget, double *x, double *y) {
    QFontMetrics fm(widget ? widget->font() : QApplication::font());
    // The average width of the letters, as dialog units are defined.
    *x = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 / 4.0;
    *y = fm.height() / 8.0;
}

QtDlgHandle::QtDlgHandle(const DlgTemplate &tmpl, TnDialogProc proc, QWidget *owner, bool page)
    : DlgHandle(tmpl, proc) {
    build(owner, page);
}

// The members are emptied before the delete, so an item lookup made while the widgets are being
// destroyed finds nothing instead of a dying widget. If the owner has already destroyed the
// dialog, the pointer is null and the delete does nothing.
QtDlgHandle::~QtDlgHandle() {
    QDialog *d = dialog_.data();
    dialog_ = nullptr;
    widgets_.clear();
    delete d;
}

void QtDlgHandle::build(QWidget *owner, bool page) {
    dialog_ = new TemplateDialog(this, owner, page);
    const DlgTemplate &t = dialogTemplate();
    dialog_->setWindowTitle(qtext(t.caption));
    dialog_->setObjectName(qtext(t.name.empty() ? templateNumberName(t.number) : t.name));
    setWindow(attachWindow(dialog_, "#32770", nullptr));
    // Measured on the new dialog, so that the size and the positions below follow its own font.
    double ux, uy;
    dialogUnits(dialog_, &ux, &uy);
    dialog_->setFixedSize(int(t.cx * ux + 0.5), int(t.cy * uy + 0.5));
    // These two carry over from one control to the next, which makes the order of controls in the
    // template matter for radio groups and label keys.
    QButtonGroup *radioGroup = nullptr;
    QLabel *pendingLabel = nullptr;
    for (const DlgControl &c : t.controls) {
        QWidget *w = makeControl(c, radioGroup);
        int height = int(c.cy * uy + 0.5);
        // A combo's height in a template includes its drop-down list.
        if (c.cls == ControlClass::ComboList || c.cls == ControlClass::ComboEdit)
            height = std::min(height, w->sizeHint().height());
        w->setGeometry(int(c.x * ux + 0.5), int(c.y * uy + 0.5), int(c.cx * ux + 0.5), height);
        // The framed controls are siblings of the group box, not its children. At the bottom of
        // the stack it cannot cover them or take their clicks.
        if (c.cls == ControlClass::GroupBox) w->lower();
        if (c.style & CS_HIDDEN) w->hide();
        if (c.style & CS_DISABLED) w->setEnabled(false);
        // A label's '&' key goes to the control after it, as in a dialog.
        if (pendingLabel && c.cls != ControlClass::Static) {
            pendingLabel->setBuddy(w);
            pendingLabel = nullptr;
        }
        // Of several labels in a row the last one wins, since each replaces the one before it.
        if (c.cls == ControlClass::Static) pendingLabel = qobject_cast<QLabel *>(w);
        // A control with a negative id is placed and shown but cannot be looked up and sends no
        // commands. If an id occurs twice, the later control takes the entry in widgets_.
        if (c.id >= 0) {
            w->setObjectName(QString::number(c.id));
            widgets_[c.id] = w;
            registerItem(c.id, attachWindow(w, classNameOf(c.cls), nullptr));
            // Connected last: the control's initial text is already set and so sends no command,
            // and an up-down can find a buddy that came earlier in the template.
            connectControl(c, w);
        }
    }
}

// Creates the widget for one control as a child of the dialog, without geometry or signals.
// radioGroup is kept by the caller between calls, so that neighbouring radio buttons end up in one
// group.
QWidget *QtDlgHandle::makeControl(const DlgControl &c, QButtonGroup *&radioGroup) {
    QString text = qtext(c.text);
    // A run of radio buttons ends at another kind of control or at a radio with CS_GROUP. With
    // three in a row and CS_GROUP on the third, the first two share a group and the third starts a
    // new one.
    if (c.cls != ControlClass::Radio || (c.style & CS_GROUP)) radioGroup = nullptr;
    switch (c.cls) {
    case ControlClass::Static: {
        auto *label = new QLabel(text, dialog_);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlClass::Picture: {
        auto *frame = new QLabel(dialog_);
        frame->setFrameShape(QFrame::Box);
        return frame;
    }
    case ControlClass::Edit:
        if (c.style & CS_MULTILINE) {
            auto *edit = new QPlainTextEdit(text, dialog_);
            edit->setReadOnly(c.style & CS_READ_ONLY);
            return edit;
        } else {
            auto *edit = new QLineEdit(text, dialog_);
            edit->setReadOnly(c.style & CS_READ_ONLY);
            if (c.style & CS_PASSWORD) edit->setEchoMode(QLineEdit::Password);
            return edit;
        }
    case ControlClass::Button: {
        auto *button = new QPushButton(text, dialog_);
        // Buttons in a QDialog are auto-default, which would let Enter press whichever has the
        // focus; the template's default button should keep that role.
        button->setAutoDefault(false);
        // IDOK becomes the default even without the style.
        if ((c.style & CS_DEFAULT) || c.id == IDOK) button->setDefault(true);
        return button;
    }
    case ControlClass::CheckBox: {
        auto *box = new QCheckBox(text, dialog_);
        box->setTristate(c.style & CS_THREE_STATE);
        return box;
    }
    case ControlClass::Radio: {
        auto *radio = new QRadioButton(text, dialog_);
        // Qt's own exclusivity works per parent, and the radios here share the dialog as parent,
        // so it would join separate groups into one. The QButtonGroup does the work instead.
        radio->setAutoExclusive(false);
        if (!radioGroup) radioGroup = new QButtonGroup(dialog_);
        radioGroup->addButton(radio);
        return radio;
    }
    case ControlClass::GroupBox:
        return new QGroupBox(text, dialog_);
    case ControlClass::ComboList:
    case ControlClass::ComboEdit: {
        auto *combo = new QComboBox(dialog_);
        combo->setEditable(c.cls == ControlClass::ComboEdit);
        // Otherwise Enter in the edit field would add the typed text to the list.
        if (c.cls == ControlClass::ComboEdit) combo->setInsertPolicy(QComboBox::NoInsert);
        return combo;
    }
    case ControlClass::ListBox:
        return new QListWidget(dialog_);
    case ControlClass::UpDown:
        return new UpDownWidget(dialog_);
    case ControlClass::ReportList:
        return new ReportList(dialog_);
    case ControlClass::Tree: {
        auto *tree = new QTreeWidget(dialog_);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        return tree;
    }
    }
    // Reached for a class without a case above; a blank widget still holds the control's place and
    // id.
    return new QWidget(dialog_);
}

// Picks the signals by widget type and sends them on under the control's id. Where Qt offers one,
// it uses a signal that only the user causes, so that values set by the procedure do not come back
// as commands. Labels, pictures and group boxes match no branch and stay silent. The dialog is the
// context object, so the connections end with it.
void QtDlgHandle::connectControl(const DlgControl &c, QWidget *w) {
    int id = c.id;
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        // clicked, unlike toggled, does not fire when checkButton changes the state.
        QObject::connect(button, &QAbstractButton::clicked, dialog_, [this, id, button] {
            // A radio button checks itself and clears its group, as an
            // automatic radio button does.
            if (auto *radio = qobject_cast<QRadioButton *>(button); radio && radio->group()) {
                for (QAbstractButton *other : radio->group()->buttons())
                    if (other != radio) other->setChecked(false);
                radio->setChecked(true);
            }
            command(id, BN_CLICKED);
        });
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // textEdited comes from typing but not from setText, so setItemText causes no EN_CHANGE
        // here.
        QObject::connect(edit, &QLineEdit::textEdited, dialog_, [this, id] { command(id, EN_CHANGE); });
        edit->installEventFilter(new FocusWatcher(this, id, edit));
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(w)) {
        QObject::connect(text, &QPlainTextEdit::textChanged, dialog_, [this, id, text] {
            // This widget has no signal for the user's changes alone, so having the focus stands
            // for being typed in.
            if (text->hasFocus()) command(id, EN_CHANGE);
        });
        text->installEventFilter(new FocusWatcher(this, id, text));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // activated also fires when the user picks the item that is already chosen.
        QObject::connect(combo, &QComboBox::activated, dialog_, [this, id] { command(id, CBN_SELCHANGE); });
        if (QLineEdit *line = combo->lineEdit())
            QObject::connect(line, &QLineEdit::textEdited, dialog_,
                             [this, id] { command(id, CBN_EDITCHANGE); });
    } else if (auto *tree = qobject_cast<QTreeWidget *>(w); tree && !qobject_cast<ReportList *>(w)) {
        QObject::connect(tree, &QTreeWidget::currentItemChanged, dialog_, [this, id] {
            // currentItemChanged fires for changes made by code as well; treeReset and treeSelect
            // raise quietTree_ around theirs.
            if (!quietTree_) command(id, CBN_SELCHANGE);
        });
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        QObject::connect(list, &QListWidget::currentRowChanged, dialog_,
                         [this, id] { command(id, CBN_SELCHANGE); });
    } else if (auto *report = qobject_cast<ReportList *>(w)) {
        report->setNotify([this, id](int code, int row, int column, int key, int modifiers) {
            // The record lives on the stack, so the pointer passed with WM_NOTIFY is good only
            // during the send; a procedure that needs the values later must copy them.
            DlgListNotify n{id, code, row, column, key, modifiers};
            send(WM_NOTIFY, uintptr_t(id), reinterpret_cast<intptr_t>(&n));
        });
    } else if (c.cls == ControlClass::UpDown) {
        // The cast rests on makeControl, which creates an UpDownWidget for this class.
        auto *arrows = static_cast<UpDownWidget *>(w);
        QObject::connect(arrows->up, &QToolButton::clicked, dialog_, [this, id] { spin(id, 1); });
        QObject::connect(arrows->down, &QToolButton::clicked, dialog_, [this, id] { spin(id, -1); });
        // The buddy is found only if the template lists it before the up-down; otherwise the arrow
        // keys stay unconnected. The filter belongs to the buddy and goes with it.
        if (QWidget *buddy = itemWidget(upDownBuddy(id))) buddy->installEventFilter(new ArrowKeys(this, id, buddy));
    }
}

// Null for an unknown id. qobject_cast passes null through, so callers can cast the result without
// testing it first.
QWidget *QtDlgHandle::itemWidget(int id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

TnWindow QtDlgHandle::itemWindow(int id) const {
    QWidget *w = itemWidget(id);
    return w ? windowHandle(w) : nullptr;
}

bool QtDlgHandle::hasItem(int id) const {
    return itemWidget(id) != nullptr;
}

// Sets whatever the control shows as its text: contents, label or title. An unknown id or a
// control without text is left alone.
void QtDlgHandle::setItemText(int id, const std::string &s) {
    QWidget *w = itemWidget(id);
    QString text = qtext(s);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(text);
        // setText leaves the cursor at the end, which would scroll a long text to its tail; this
        // shows its beginning.
        edit->setCursorPosition(0);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
        plain->setPlainText(text);
    else if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(w))
        button->setText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(w))
        group->setTitle(text);
    else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // A plain drop-down list can only show one of its items, so the text selects the equal
        // one. If none matches, findText gives -1 and the selection is cleared.
        if (combo->isEditable())
            combo->setEditText(text);
        else
            combo->setCurrentIndex(combo->findText(text));
    }
}

std::string QtDlgHandle::itemText(int id) const {
    QWidget *w = itemWidget(id);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) return stext(edit->text());
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) return stext(plain->toPlainText());
    if (auto *label = qobject_cast<QLabel *>(w)) return stext(label->text());
    if (auto *button = qobject_cast<QAbstractButton *>(w)) return stext(button->text());
    if (auto *group = qobject_cast<QGroupBox *>(w)) return stext(group->title());
    if (auto *combo = qobject_cast<QComboBox *>(w)) return stext(combo->currentText());
    return {};
}

// state is 0 for clear, 1 for checked and 2 for the third state. Only a three-state box knows 2;
// on other buttons it counts as checked.
void QtDlgHandle::checkButton(int id, int state) {
    auto *button = qobject_cast<QAbstractButton *>(itemWidget(id));
    if (!button) return;
    if (auto *box = qobject_cast<QCheckBox *>(button); box && box->isTristate())
        box->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
    else if (QButtonGroup *group = button->group(); group && state == 0 && button->isChecked()) {
        // An exclusive group keeps its checked button; a dialog may clear them all.
        bool exclusive = group->exclusive();
        // Exclusivity is lifted just for this change and then put back as it was.
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(exclusive);
    } else {
        button->setChecked(state != 0);
    }
}

// The counterpart of checkButton, with the same 0, 1 and 2; an id that is no button reads as 0.
int QtDlgHandle::buttonState(int id) const {
    auto *button = qobject_cast<QAbstractButton *>(itemWidget(id));
    if (!button) return 0;
    if (auto *box = qobject_cast<QCheckBox *>(button); box && box->isTristate())
        return box->checkState() == Qt::PartiallyChecked ? 2 : box->checkState() == Qt::Checked;
    return button->isChecked() ? 1 : 0;
}

// The combo calls serve list boxes too. At most one of the two casts succeeds, so the other line
// does nothing.
void QtDlgHandle::comboReset(int id) {
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id))) combo->clear();
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id))) list->clear();
}

// Returns the index of the new item, or -1 if the id is neither a combo nor a list box. In a
// sorted combo the index can lie before existing items, whose indexes then move up by one.
int QtDlgHandle::comboAdd(int id, const std::string &s) {
    QString text = qtext(s);
    bool sorted = false;
    for (const DlgControl &c : dialogTemplate().controls)
        if (c.id == id) sorted = c.style & CS_SORTED;
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id))) {
        int at = combo->count();
        // Stops at the first greater item, so equal texts keep the order they were added in: "Fig"
        // added to "Apple", "Pear" passes "Apple" and goes to index 1. The comparison is by
        // character code, so capitals sort before small letters.
        if (sorted)
            for (at = 0; at < combo->count() && combo->itemText(at) <= text; ++at) {
            }
        // Inserting can change the edit field, so what the user typed is saved here and put back
        // below.
        QString edit = combo->isEditable() ? combo->currentText() : QString();
        combo->insertItem(at, text);
        // A Windows combo adds items without choosing one.
        if (combo->count() == 1) combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->setEditText(edit);
        return at;
    }
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id))) {
        list->addItem(text);
        return list->count() - 1;
    }
    return -1;
}

void QtDlgHandle::comboSetSelection(int id, int index) {
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id)))
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id))) {
        // A list box reports each change of row, whoever makes it; blocking its signals keeps this
        // one from coming back as a command.
        QSignalBlocker quiet(list);
        list->setCurrentRow(index);
    }
}

int QtDlgHandle::comboSelection(int id) const {
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id))) {
        // Typing does not reset the combo's index. If "Red" at index 2 was chosen and the field
        // now says "Redd", the index is still 2 but the answer is -1, as the text is no longer
        // that item.
        if (combo->isEditable() && combo->currentIndex() >= 0 &&
            combo->itemText(combo->currentIndex()) != combo->currentText())
            return -1;
        return combo->currentIndex();
    }
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id))) return list->currentRow();
    return -1;
}

int QtDlgHandle::comboCount(int id) const {
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id))) return combo->count();
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id))) return list->count();
    return 0;
}

std::string QtDlgHandle::comboItemText(int id, int index) const {
    if (auto *combo = qobject_cast<QComboBox *>(itemWidget(id))) return stext(combo->itemText(index));
    // item() is null for an index outside the list, which gives an empty string.
    if (auto *list = qobject_cast<QListWidget *>(itemWidget(id)))
        return list->item(index) ? stext(list->item(index)->text()) : std::string();
    return {};
}

void QtDlgHandle::enableItem(int id, bool enable) {
    if (QWidget *w = itemWidget(id)) w->setEnabled(enable);
    // An up-down goes with its buddy.
    if (QWidget *arrows = itemWidget(buddyUpDown(id))) arrows->setEnabled(enable);
}

bool QtDlgHandle::isItemEnabled(int id) const {
    QWidget *w = itemWidget(id);
    return w && w->isEnabled();
}

// As in enableItem, the up-down follows its buddy, so that no lone arrows remain.
void QtDlgHandle::showItem(int id, bool show) {
    if (QWidget *w = itemWidget(id)) w->setVisible(show);
    if (QWidget *arrows = itemWidget(buddyUpDown(id))) arrows->setVisible(show);
}

bool QtDlgHandle::isItemVisible(int id) const {
    QWidget *w = itemWidget(id);
    // isHidden tells whether the control itself was hidden. isVisible would be false for every
    // control until the dialog is shown, and so during WM_INITDIALOG.
    return w && !w->isHidden();
}

void QtDlgHandle::setFocusItem(int id) {
    if (QWidget *w = itemWidget(id)) {
        requestedFocus_ = id;
        // With this reason a line edit leaves its selection alone, whereas a Tab reason would
        // select its text.
        w->setFocus(Qt::OtherFocusReason);
    }
}

int QtDlgHandle::focusItem() const {
    // The offscreen platform gives no window the focus; the last request
    // then stands for it.
    QWidget *focused = QApplication::focusWidget();
    // The focus may sit in a child of the control, such as the line edit of an editable combo,
    // hence the ancestor test.
    for (auto &[id, w] : widgets_)
        if (w == focused || (focused && w->isAncestorOf(focused))) return id;
    return requestedFocus_;
}

void QtDlgHandle::selectAllText(int id) {
    QWidget *w = itemWidget(id);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) edit->selectAll();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) plain->selectAll();
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    setFocusItem(id);
}

// Rebuilds the control's style sheet from its colour and mark. With neither, the sheet is empty
// and the normal look returns.
void QtDlgHandle::applyItemLook(int id) {
    QWidget *w = itemWidget(id);
    if (!w) return;
    QString sheet;
    uint32_t c = 0;
    if (itemColor(id, &c)) {
        // Red is in the lowest byte, as in a Windows COLORREF: 0xC08000 gives red 0, green 128 and
        // blue 192, and a mark on it is drawn in 255, 127, 63.
        QColor fill(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
        sheet += QString("background-color: %1;").arg(fill.name());
        // The mark is drawn in the inverse of the fill, as a 3-pixel frame.
        if (isItemMarked(id)) {
            QColor inverse(255 - fill.red(), 255 - fill.green(), 255 - fill.blue());
            sheet += QString("border: 3px solid %1;").arg(inverse.name());
        } else {
            sheet += "border: 1px solid gray;";
        }
    } else if (isItemMarked(id)) {
        sheet += "border: 3px solid black;";
    }
    w->setStyleSheet(sheet);
}

namespace {

// Holds the image number next to the caller's data, which is stored under Qt::UserRole itself.
constexpr int kImageRole = Qt::UserRole + 1;

// The pictures of a tree's image numbers: a filled square in a colour of
// its own for each.
QIcon treeImage(int image) {
    static const QColor colours[] = {QColor(0, 128, 0), QColor(128, 128, 128), QColor(0, 0, 192),
                                     QColor(192, 128, 0)};
    // A negative number means no picture; it must not reach the modulo below, which would yield a
    // negative index.
    if (image < 0) return {};
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter paint(&picture);
    paint.setPen(Qt::black);
    // The colours repeat after four, so image 5 looks like image 1.
    paint.setBrush(colours[image % 4]);
    paint.drawRect(3, 3, 9, 9);
    return QIcon(picture);
}

// Valid only for pointers that came from treeInsert or treeSelection.
QTreeWidgetItem *treeItemOf(void *item) { return static_cast<QTreeWidgetItem *>(item); }

} // namespace

// Clearing deletes the items, so pointers obtained from treeInsert are dead afterwards.
void QtDlgHandle::treeReset(int id) {
    if (auto *tree = qobject_cast<QTreeWidget *>(itemWidget(id))) {
        quietTree_ = true;
        tree->clear();
        quietTree_ = false;
    }
}

// A null parent makes a top-level item. The tree owns the item, while data is kept as a bare
// number and never freed here. The returned pointer is the item's handle for the other tree calls.
void *QtDlgHandle::treeInsert(int id, void *parent, const std::string &text, int image, void *data) {
    auto *tree = qobject_cast<QTreeWidget *>(itemWidget(id));
    if (!tree) return nullptr;
    auto *item = parent ? new QTreeWidgetItem(treeItemOf(parent)) : new QTreeWidgetItem(tree);
    item->setText(0, qtext(text));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    treeSetItemImage(id, item, image);
    return item;
}

void *QtDlgHandle::treeSelection(int id) const {
    auto *tree = qobject_cast<QTreeWidget *>(itemWidget(id));
    return tree ? tree->currentItem() : nullptr;
}

// A null item clears the current one. The change is made quietly, so the procedure is not told of
// its own selection.
void QtDlgHandle::treeSelect(int id, void *item) {
    auto *tree = qobject_cast<QTreeWidget *>(itemWidget(id));
    if (!tree) return;
    quietTree_ = true;
    tree->setCurrentItem(treeItemOf(item));
    quietTree_ = false;
    if (item) tree->scrollToItem(treeItemOf(item)); // opens its parents
}

// The item pointer is enough to find the data, so the control id is not used. A null item gives
// -1, the same as no picture.
int QtDlgHandle::treeItemImage(int, void *item) const {
    return item ? treeItemOf(item)->data(0, kImageRole).toInt() : -1;
}

void QtDlgHandle::treeSetItemImage(int, void *item, int image) {
    if (!item) return;
    treeItemOf(item)->setData(0, kImageRole, image);
    treeItemOf(item)->setIcon(0, treeImage(image));
}

void *QtDlgHandle::treeItemData(int, void *item) const {
    return item ? reinterpret_cast<void *>(treeItemOf(item)->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

std::string QtDlgHandle::treeItemText(int, void *item) const {
    return item ? stext(treeItemOf(item)->text(0)) : std::string();
}

void QtDlgHandle::setCaption(const std::string &text) {
    dialog_->setWindowTitle(qtext(text));
}

std::string QtDlgHandle::caption() const {
    return stext(dialog_->windowTitle());
}

// The first call decides the result and later ones do nothing, so a handler may call it again
// without harm.
void QtDlgHandle::end(intptr_t result) {
    if (ended()) return;
    markEnded(result);
    if (modeless_) {
        dialog_->hide();
        QPointer<QDialog> d = dialog_;
        // end() is often called from within the procedure, with this handle's methods still on the
        // stack, so the delete waits for the event loop.
        QTimer::singleShot(0, d, [this] { delete this; });
    } else {
        // Makes exec() return. The value is cut to int here, which is why runModal returns
        // result() and not what exec() gives.
        dialog_->done(int(result));
    }
}

intptr_t QtDlgHandle::runModal(intptr_t param) {
    send(WM_INITDIALOG, 0, param);
    // The procedure may end the dialog during WM_INITDIALOG; entering exec() after that would show
    // it again and wait for a second end.
    if (ended()) return result();
    if (DialogDriver d = driver()) {
        QPointer<QDialog> alive = dialog_;
        // Zero delay queues the driver until the event loop runs, so it meets the dialog already
        // open inside exec().
        QTimer::singleShot(0, dialog_, [this, d, alive] {
            if (alive) d(*this);
        });
    }
    // Set up before the loop starts, with a way to end the dialog as cancelled; if it has already
    // ended, end() ignores the call.
    ModalLoopGuard guard([this] { end(IDCANCEL); });
    dialog_->exec();
    guard.rethrow();
    return result();
}

void QtDlgHandle::runModeless(intptr_t param) {
    // Must come before WM_INITDIALOG: if the procedure ends the dialog there, end() has to take
    // the modeless path, or the handle would not be deleted.
    modeless_ = true;
    send(WM_INITDIALOG, 0, param);
    if (ended()) return;
    dialog_->show();
}

// Returns -1 if there is no such template, otherwise the dialog's result. The handle is local, so
// the widgets are gone when this returns.
intptr_t runDialogTemplate(const char *nameOrNumber, TnDialogProc proc, intptr_t param,
                           QWidget *owner) {
    const DlgTemplate *tmpl = findDialogTemplate(nameOrNumber);
    if (!tmpl) return -1;
    QtDlgHandle handle(*tmpl, proc, owner);
    return handle.runModal(param);
}

DlgHandle *createDialogTemplate(const char *nameOrNumber, TnDialogProc proc, intptr_t param,
                                QWidget *owner) {
    const DlgTemplate *tmpl = findDialogTemplate(nameOrNumber);
    if (!tmpl) return nullptr;
    auto *handle = new QtDlgHandle(*tmpl, proc, owner);
    handle->runModeless(param);
    // An ended handle can still be read here because its deletion waits for the event loop.
    // Callers get null for it, as for an unknown template, and must not use a returned handle once
    // its dialog has ended.
    return handle->ended() ? nullptr : handle;
}

} // namespace tn::ui
