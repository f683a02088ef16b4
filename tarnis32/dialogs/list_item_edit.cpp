/*
 * A line edit that hands the focus back to its parent widget when Enter or Tab is pressed or the
 * focus is lost; it stores no text itself, so its owner has to read the edit.
 */
#include "tarnis32/dialogs/list_item_edit.h"

#include <QKeyEvent>

namespace {

bool endsEdit(const QKeyEvent *key) {
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

} // namespace

CListItemEdit::CListItemEdit(QWidget *parent) : QLineEdit(parent) {}

// Tab is taken before the widget's focus chain sees it; a shortcut
// override keeps Enter from the dialog's default button.
bool CListItemEdit::event(QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride && endsEdit(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress && endsEdit(static_cast<QKeyEvent *>(event))) {
        event->accept();
        giveFocusBack();
        return true;
    }
    return QLineEdit::event(event);
}

void CListItemEdit::keyPressEvent(QKeyEvent *event) {
    if (endsEdit(event)) {
        event->accept();
        giveFocusBack();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CListItemEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // A popup, such as the edit's own context menu, takes the focus only for a while and must not
    // end the edit.
    if (event->reason() != Qt::PopupFocusReason) giveFocusBack();
}

void CListItemEdit::giveFocusBack() {
    // Moving the focus triggers focusOutEvent, which calls this again; the hasFocus test stops the
    // repetition.
    if (QWidget *owner = parentWidget(); owner && !owner->hasFocus()) owner->setFocus(Qt::OtherFocusReason);
}
