// The in-place edit of list items keeps Enter and Tab to itself and gives
// the focus back to its owner.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/list_item_edit.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TEST(ListItemEditTest, EnterAndTabEndTheEditAtTheOwner) {
    ensureDialogTestApplication();
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Tab)}) {
        SCOPED_TRACE(key);
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *owner = new QWidget(&dialog);
        owner->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(owner);
        auto *next = new QPushButton("next", &dialog);
        auto *ok = new QPushButton("OK", &dialog);
        ok->setDefault(true);
        layout->addWidget(next);
        layout->addWidget(ok);
        int pressed = 0;
        QObject::connect(ok, &QPushButton::clicked, [&] { ++pressed; });
        auto *edit = new CListItemEdit(owner);
        dialog.show();
        dialog.activateWindow();
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(edit->hasFocus());
        edit->setText("alias");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &press);
        QCoreApplication::processEvents();
        EXPECT_EQ(pressed, 0);            // the default button stays up
        EXPECT_TRUE(owner->hasFocus());   // not the next control
        EXPECT_FALSE(next->hasFocus());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(edit->text(), "alias");
    }
}

} // namespace
