// Templates built into Qt dialogs: the controls, the messages the
// procedure gets from user actions, and a block dialog run through the
// program's own modal runner.
#include "dialog_test_services.h"

#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// One call of the dialog procedure, reduced to what the tests compare. recordingProc() fills these
// in, and the tests check their order after working the widgets.
struct Message {
    unsigned message;
    int id;
    int code;
};
// Shared by the whole file because the dialog procedure is a plain function and cannot carry a
// test's own state. The fixture empties it before each test.
std::vector<Message> messages;

// Records every message and returns 0 for it, so it never ends a dialog itself.
intptr_t recordingProc(TnWindow, unsigned message, uintptr_t wParam, intptr_t lParam) {
    // WM_COMMAND packs the control id into the low word of wParam and the notification code into
    // the high word.
    messages.push_back({message, int(TN_LOWORD(wParam)), int(TN_HIWORD(wParam))});
    // WM_INITDIALOG has no control id of this kind, so id keeps the parameter of the run instead:
    // a run started with 42 records 42.
    if (message == WM_INITDIALOG) messages.back().id = int(lParam);
    return 0;
}

// Gives a fresh copy on each call, so a test can change its template without touching the others.
// CS_GROUP on 301 starts a second radio group, which leaves 201 and 202 as the first.
DlgTemplate testTemplate() {
    DlgTemplate t;
    t.name = "QT_TEST";
    t.caption = "Test";
    t.cx = 160;
    t.cy = 100;
    t.controls = {
        {-1, ControlClass::Static, "Value:", 4, 4, 40, 10},
        {101, ControlClass::Edit, "", 50, 4, 60, 12},
        {201, ControlClass::Radio, "a", 4, 20, 30, 10},
        {202, ControlClass::Radio, "b", 40, 20, 30, 10},
        {301, ControlClass::Radio, "c", 4, 34, 30, 10, CS_GROUP},
        {103, ControlClass::CheckBox, "three", 4, 48, 60, 10, CS_THREE_STATE},
        {104, ControlClass::ComboList, "", 70, 48, 60, 40},
        {105, ControlClass::Edit, "", 4, 62, 60, 12, CS_HIDDEN | CS_DISABLED},
        {IDOK, ControlClass::Button, "OK", 4, 80, 40, 14},
        {IDCANCEL, ControlClass::Button, "Cancel", 50, 80, 40, 14},
    };
    return t;
}

// Also checks that the control was built as the Qt class W. EXPECT_NE is used because the ASSERT
// forms cannot stand in a function that returns a value.
template <typename W> W *widget(QtDlgHandle &h, int id) {
    W *w = qobject_cast<W *>(h.itemWidget(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
}

// Delivers the key straight to the widget and returns when it has been handled, so neither focus
// nor an event loop is needed.
void key(QWidget *w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

class QtDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        ensureDialogTestApplication();
        messages.clear();
    }
    // The driver is process-wide. Clearing it here also covers a test that an ASSERT ended early.
    void TearDown() override { setDialogDriver(nullptr); }
};

TEST_F(QtDialogTest, ControlsAndTheirMessages) {
    // The dialog is built but not run, so the test can work its widgets directly and look at it
    // after each step.
    QtDlgHandle h(testTemplate(), recordingProc, nullptr);
    EXPECT_EQ(findDlgHandle(h.window()), &h);
    EXPECT_EQ(h.caption(), "Test");
    // Dialog units scale with the font: the edit lies right of the label.
    EXPECT_GT(h.itemWidget(101)->x(), h.itemWidget(201)->x());
    EXPECT_FALSE(h.isItemVisible(105));
    EXPECT_FALSE(h.isItemEnabled(105));

    widget<QRadioButton>(h, 201)->click();
    widget<QRadioButton>(h, 301)->click();
    widget<QRadioButton>(h, 202)->click();
    // Groups are separate: 202 clears 201 only.
    EXPECT_EQ(h.buttonState(201), 0);
    EXPECT_EQ(h.buttonState(202), 1);
    EXPECT_EQ(h.buttonState(301), 1);
    // Takes the first and last id of the range and then the one to check, so 202 is cleared as 201
    // is set.
    h.checkRadioButton(201, 202, 201);
    EXPECT_EQ(h.buttonState(201), 1);
    EXPECT_EQ(h.buttonState(202), 0);
    // A dialog may leave a whole group unchecked, and the group stays exclusive.
    h.checkButton(201, BST_UNCHECKED);
    EXPECT_EQ(h.buttonState(201), 0);
    EXPECT_EQ(h.buttonState(202), 0);
    // Clicked after the clearing to show that the group is exclusive again: 202 goes on, then 201
    // takes over.
    widget<QRadioButton>(h, 202)->click();
    widget<QRadioButton>(h, 201)->click();
    EXPECT_EQ(h.buttonState(202), 0);

    h.checkButton(103, BST_INDETERMINATE);
    EXPECT_EQ(h.buttonState(103), BST_INDETERMINATE);

    h.comboAdd(104, "x");
    h.comboAdd(104, "y");
    EXPECT_EQ(h.comboSelection(104), -1); // adding chooses nothing
    h.comboSetSelection(104, 1);
    EXPECT_EQ(h.itemText(104), "y");
    // Drops the messages of the radio clicks above, so that the expected list starts with the
    // combo box.
    messages.clear();
    // Qt raises activated only for a choice by the user, so it is sent by hand to stand for one.
    emit widget<QComboBox>(h, 104)->activated(0);

    widget<QLineEdit>(h, 101)->setText("set by program"); // no message
    // textEdited is the signal for typing and setText() does not raise it. That difference keeps
    // changes by the program from reaching the procedure.
    emit widget<QLineEdit>(h, 101)->textEdited("typed");
    key(h.dialog(), Qt::Key_F1);
    key(h.dialog(), Qt::Key_Escape);
    widget<QPushButton>(h, IDOK)->click();
    // Tuples can be compared and printed by the test library as they are, while Message has no
    // comparison.
    std::vector<std::tuple<unsigned, int, int>> got;
    for (const Message &m : messages)
        got.emplace_back(m.message, m.id, m.code);
    // One entry for each user action, in order. Escape arrives as a click on Cancel, and F1 with
    // both halves of wParam zero.
    std::vector<std::tuple<unsigned, int, int>> expected = {
        {WM_COMMAND, 104, CBN_SELCHANGE},
        {WM_COMMAND, 101, EN_CHANGE},
        {WM_HELP, 0, 0},
        {WM_COMMAND, IDCANCEL, BN_CLICKED},
        {WM_COMMAND, IDOK, BN_CLICKED},
    };
    EXPECT_EQ(got, expected);
    // Only the procedure ends the dialog.
    EXPECT_FALSE(h.ended());
}

TEST_F(QtDialogTest, ModalAndModelessRuns) {
    registerDialogTemplate(testTemplate());
    // A template with two controls of one id is refused.
    DlgTemplate twice = testTemplate();
    // Id 101 is already the edit control, so the added label repeats it.
    twice.name = "QT_TWICE";
    twice.controls.push_back({101, ControlClass::Static, "again", 0, 0, 10, 10});
    EXPECT_FALSE(registerDialogTemplate(twice));
    EXPECT_EQ(findDialogTemplate("QT_TWICE"), nullptr);
    // Without a template the run fails; without a procedure OK ends it.
    EXPECT_EQ(runDialogTemplate("NO_SUCH", nullptr, 0, nullptr), -1);
    // Serves both runs below. Without a procedure the click on OK has already ended the dialog
    // with IDOK; recordingProc() leaves it open, so the driver ends it with 7.
    setDialogDriver([](QtDlgHandle &h) {
        widget<QPushButton>(h, IDOK)->click();
        // A procedure that ignores OK keeps the dialog open.
        if (!h.ended()) h.end(7);
    });
    // The name is written in lower case on purpose: templates are found whatever the case.
    EXPECT_EQ(runDialogTemplate("qt_test", nullptr, 0, nullptr), IDOK);
    EXPECT_EQ(runDialogTemplate("QT_TEST", recordingProc, 42, nullptr), 7);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].message, unsigned(WM_INITDIALOG));
    EXPECT_EQ(messages[0].id, 42);
    setDialogDriver(nullptr);

    DlgHandle *modeless = createDialogTemplate("QT_TEST", nullptr, 0, nullptr);
    ASSERT_NE(modeless, nullptr);
    // Kept apart because the handle must not be used once the dialog has gone, while the window
    // value can still be looked up.
    TnWindow window = modeless->window();
    EXPECT_EQ(findDlgHandle(window), modeless);
    modeless->command(IDCANCEL);
    // Lets queued events run before the lookup, so closing need not be complete when command()
    // returns.
    QApplication::processEvents();
    EXPECT_EQ(findDlgHandle(window), nullptr);
}

class QtBlockDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // Allocated with galloc(), so TearDown() gives it back with gfree().
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
    }
    void TearDown() override {
        setDialogDriver(nullptr);
        List *nodes = getGlobalNodes();
        // The nodes go first, while the list is still the global one; then the list's storage, the
        // list and the global pointer. An empty slot is passed over.
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    // The real runner: Qt dialogs, boxes recorded.
    class Services : public DialogTestServices {
      public:
        // Goes round the scripted fake dialog of DialogTestServices. The qualified call is needed,
        // as a plain one would come straight back here.
        intptr_t runModalDialog(const char *name, TnDialogProc proc, intptr_t param) override {
            return QtAppServices::runModalDialog(name, proc, param);
        }
    } services;
};

TEST_F(QtBlockDialogTest, GainDialogOnQt) {
    const NodeGenInfo *gain = getNodeGenInfoFromName("gain");
    Node *node = makeNode(gain, 0, 0, 1, 1);
    std::vector<std::string> seen;
    setDialogDriver([&](QtDlgHandle &h) {
        seen.push_back(h.caption());
        auto *edit = widget<QLineEdit>(h, 1000);
        // The value is selected when the dialog opens, so typing replaces it.
        EXPECT_EQ(edit->selectedText().toStdString(), "1");
        EXPECT_TRUE(h.itemWidget(1001)->isHidden());
        // An unfinished expression: OK must refuse it with one box and stay open. The next text is
        // valid and gives 2 * 3.5 = 7.
        edit->setText("2*");
        key(edit, Qt::Key_Return); // the default button is OK
        seen.push_back(h.ended() ? "ended" : "open");
        edit->setText("2*3.5");
        widget<QPushButton>(h, IDOK)->click();
    });
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"gain Properties", "open"}));
    ASSERT_EQ(services.boxes.size(), 1u);
    // The parameter gets the computed value, while the node's text keeps the expression as typed.
    EXPECT_EQ(node->params[0], 7.0);
    EXPECT_STREQ(node->text, "2*3.5");
}

} // namespace

#include <QToolButton>

namespace {

// The Qt up-down: its arrow buttons and the arrow keys in the buddy step
// the number, the procedure gets EN_CHANGE, and it greys with its buddy.
TEST_F(QtDialogTest, UpDownArrowsStepTheBuddy) {
    DlgTemplate t;
    t.name = "QT_SPIN";
    t.cx = 100;
    t.cy = 30;
    // Nothing here names the buddy; the edit control 101 stands right before the up-down.
    t.controls = {{101, ControlClass::Edit, "", 4, 4, 40, 12}, {111, ControlClass::UpDown, "", 44, 4, 10, 12}};
    QtDlgHandle h(t, recordingProc, nullptr);
    h.setUpDownRange(111, 1, 240);
    // One below the top of the range, so the first click reaches 240 and the second has nowhere to
    // go.
    h.setUpDownPos(111, 239);
    QWidget *arrows = h.itemWidget(111);
    ASSERT_NE(arrows, nullptr);
    // The arrows are found by object name, so "up" and "down" have to stay as they are in the
    // control.
    QToolButton *up = arrows->findChild<QToolButton *>("up");
    QToolButton *down = arrows->findChild<QToolButton *>("down");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    // Beside its buddy, not over it.
    EXPECT_GE(arrows->x(), h.itemWidget(101)->geometry().right());
    EXPECT_GT(arrows->height(), 0);
    messages.clear();
    up->click();
    EXPECT_EQ(h.itemText(101), "240");
    up->click(); // the end of the range
    EXPECT_EQ(h.itemText(101), "240");
    // Two clicks but one message: at the limit the number does not change and nothing is sent.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 101);
    EXPECT_EQ(messages[0].code, EN_CHANGE);
    // The button goes from 240 to 239 and the Down key on to 238; the Up key then returns to 239.
    down->click();
    key(h.itemWidget(101), Qt::Key_Down);
    EXPECT_EQ(h.itemText(101), "238");
    key(h.itemWidget(101), Qt::Key_Up);
    EXPECT_EQ(h.itemText(101), "239");
    // Only the edit control is disabled, and later hidden; the arrows have to follow it.
    h.enableItem(101, false);
    EXPECT_FALSE(arrows->isEnabled());
    h.showItem(101, false);
    EXPECT_TRUE(arrows->isHidden());
}

} // namespace
