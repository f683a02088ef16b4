// The data-exchange helper on the fake dialog, and property sheets and
// wizards of template pages offscreen.
#include "dialog_test_services.h"

#include "platform/ui/dlg_exchange.h"
#include "platform/ui/property_sheet.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

DlgTemplate pageTemplate(const char *caption) {
    DlgTemplate t;
    t.caption = caption;
    t.cx = 120;
    t.cy = 40;
    t.controls = {
        {101, ControlClass::Edit, "", 4, 4, 60, 12},
        {102, ControlClass::Edit, "", 4, 20, 60, 12},
        {201, ControlClass::Radio, "a", 70, 4, 30, 10},
        {202, ControlClass::Radio, "b", 70, 16, 30, 10},
        {103, ControlClass::CheckBox, "c", 70, 28, 30, 10},
        {104, ControlClass::ComboList, "", 4, 30, 40, 30},
    };
    return t;
}

TEST(DlgExchangeTest, LoadStoreAndRefusals) {
    FakeDlgHandle d(pageTemplate("p"), nullptr);
    d.comboAdd(104, "x");
    d.comboAdd(104, "y");
    double step = 0.01;
    int32_t count = 5;
    int method = 1, check = 1, choice = 1;
    DlgExchange x;
    x.number(101, &step, 0, 1).integer(102, &count, 1, 10).radio(201, 202, &method).check(103, &check)
        .combo(104, &choice);
    x.load(d);
    EXPECT_EQ(d.itemText(101), "0.01");
    EXPECT_EQ(d.itemText(102), "5");
    EXPECT_EQ(d.buttonState(202), 1);
    EXPECT_EQ(d.comboSelection(104), 1);

    struct Case {
        const char *step, *count;
        bool stored;
        const char *message;
        int selected;
    } cases[] = {
        {"2", "5", false, "Please enter a number between 0 and 1.", 101},
        {"0.5x", "5", false, "Please enter a number.", 101},
        {"0.5", "11", false, "Please enter an integer between 1 and 10.", 102},
        {"0.5", "2.5", false, "Please enter an integer between 1 and 10.", 102},
        {" 0.5 ", "7", true, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + " / " + c.count);
        d.type(101, c.step);
        d.type(102, c.count);
        d.click(201);
        std::string message;
        EXPECT_EQ(x.store(d, &message), c.stored);
        EXPECT_EQ(message, c.message);
        if (!c.stored) {
            EXPECT_EQ(step, 0.01); // nothing stored
            EXPECT_EQ(method, 1);
            EXPECT_EQ(d.selectedAllItem(), c.selected);
        }
    }
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(method, 0);
}

// A page that refuses to be left while its first edit is empty, and counts
// what it was asked.
class CountingPage : public PropertyPage {
  public:
    using PropertyPage::PropertyPage;
    void onInitDialog() override { ++inits; }
    bool onKillActive() override { return !handle()->itemText(101).empty(); }
    bool onApply() override {
        ++applies;
        return true;
    }
    int inits = 0, applies = 0;
};

TEST(PropertySheetTest, PagesCreatedWhenShownAndApplied) {
    ensureDialogTestApplication();
    CountingPage first(pageTemplate("Range")), second(pageTemplate("Method")),
        third(pageTemplate("Unused"));
    PropertySheet sheet("Simulation Properties", nullptr);
    sheet.addPage(&first);
    sheet.addPage(&second);
    sheet.addPage(&third);
    QTimer::singleShot(0, &sheet, [&] {
        EXPECT_TRUE(first.created());
        EXPECT_FALSE(second.created());
        // An empty first edit keeps the first page.
        sheet.setCurrentPage(1);
        EXPECT_EQ(sheet.currentPage(), 0);
        first.handle()->setItemText(101, "1");
        sheet.setCurrentPage(1);
        EXPECT_EQ(sheet.currentPage(), 1);
        second.handle()->setItemText(101, "2");
        EXPECT_TRUE(sheet.apply());
        EXPECT_EQ(first.applies, 1);
        sheet.done(IDOK);
    });
    EXPECT_EQ(sheet.run(), IDOK);
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.applies, 1);
    EXPECT_FALSE(third.created());
    EXPECT_EQ(third.applies, 0);
}

// A page replaced while the sheet runs: its tab shows the new page, which
// is made when shown; the old one is no longer applied.
TEST(PropertySheetTest, ReplacedPageTakesItsTab) {
    ensureDialogTestApplication();
    CountingPage first(pageTemplate("Options")), second(pageTemplate("Appearance")),
        third(pageTemplate("Appearance"));
    PropertySheet sheet("3D Plot Properties", nullptr);
    sheet.addPage(&first);
    sheet.addPage(&second);
    QTimer::singleShot(0, &sheet, [&] {
        first.handle()->setItemText(101, "1");
        sheet.setCurrentPage(1);
        second.handle()->setItemText(101, "2");
        sheet.setCurrentPage(0);
        sheet.replacePage(1, &third);
        EXPECT_FALSE(third.created());
        sheet.setCurrentPage(1);
        EXPECT_TRUE(third.created());
        third.handle()->setItemText(101, "3");
        sheet.replacePage(1, &second); // the shown page stays
        EXPECT_TRUE(sheet.apply());
        sheet.done(IDOK);
    });
    EXPECT_EQ(sheet.run(), IDOK);
    EXPECT_EQ(first.applies, 1);
    EXPECT_EQ(second.applies, 0);
    EXPECT_EQ(third.applies, 1);
}

TEST(PropertySheetTest, WizardStepsAndFinishes) {
    ensureDialogTestApplication();
    CountingPage first(pageTemplate("Step 1")), second(pageTemplate("Step 2"));
    WizardBase wizard("Import", nullptr);
    wizard.addPage(&first);
    wizard.addPage(&second);
    QTimer::singleShot(0, &wizard, [&] {
        wizard.next(); // refused: the first edit is empty
        EXPECT_FALSE(second.created());
        first.handle()->setItemText(101, "a");
        wizard.next();
        EXPECT_TRUE(second.created());
        second.handle()->setItemText(101, "b");
        wizard.button(QWizard::FinishButton)->click();
    });
    EXPECT_EQ(wizard.run(), IDOK);
    EXPECT_EQ(first.applies, 1);
    EXPECT_EQ(second.applies, 1);
}

} // namespace

namespace {

struct SpinMessage {
    int id, code;
};
std::vector<SpinMessage> spinMessages;

intptr_t spinProc(TnWindow, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_COMMAND) spinMessages.push_back({int(TN_LOWORD(wParam)), int(TN_HIWORD(wParam))});
    return 0;
}

DlgTemplate spinTemplate() {
    DlgTemplate t;
    t.caption = "Spin";
    t.cx = 120;
    t.cy = 40;
    t.controls = {
        {101, ControlClass::Edit, "", 4, 4, 40, 12},
        {111, ControlClass::UpDown, "", 44, 4, 10, 12},
        {102, ControlClass::Edit, "", 4, 20, 40, 12},
        {112, ControlClass::UpDown, "", 44, 20, 10, 12},
        {113, ControlClass::UpDown, "", 60, 20, 10, 12}, // its neighbour is an up-down: no number to step
    };
    return t;
}

} // namespace

// An up-down steps the number in the control before it within its range,
// and the procedure hears of it as of a typed value.
TEST(UpDownTest, StepsItsBuddyWithinTheRange) {
    FakeDlgHandle d(spinTemplate(), spinProc);
    EXPECT_EQ(d.upDownBuddy(111), 101);
    EXPECT_EQ(d.buddyUpDown(102), 112);
    EXPECT_EQ(d.upDownBuddy(101), 0);
    d.setUpDownRange(111, 2, 255);
    d.setItemText(101, "50");
    EXPECT_EQ(d.itemText(101), "50"); // a range leaves the text
    spinMessages.clear();
    d.spinUp(111);
    EXPECT_EQ(d.itemText(101), "51");
    ASSERT_EQ(spinMessages.size(), 1u);
    EXPECT_EQ(spinMessages[0].id, 101);
    EXPECT_EQ(spinMessages[0].code, EN_CHANGE);
    d.spinDown(111, 3);
    EXPECT_EQ(d.itemText(101), "48");
    EXPECT_EQ(d.upDownPos(111), 48);

    struct Case {
        const char *text;
        int steps;
        const char *after;
    } cases[] = {
        {"255", 1, "255"}, // the top end stays
        {"2", -1, "2"},    // the bottom end stays
        {"254", 5, "255"}, // stops at the end
        {"300", -1, "254"}, // a number past the end counts from the end
        {" 7 ", 1, "8"},
        {"abc", 1, "49"}, // no number: from the last position
        {"", -1, "47"},
    };
    for (const Case &c : cases) {
        d.setUpDownPos(111, 48);
        d.setItemText(101, c.text);
        spinMessages.clear();
        d.spin(111, c.steps);
        EXPECT_EQ(d.itemText(101), c.after) << '"' << c.text << "\" " << c.steps;
        EXPECT_EQ(spinMessages.size(), std::string(c.text) == c.after ? 0u : 1u) << c.text;
    }

    // A step of 10; a reversed range counts down with the up arrow.
    d.setUpDownStep(112, 10);
    d.setUpDownRange(112, 100, 0);
    d.setUpDownPos(112, 50);
    EXPECT_EQ(d.itemText(102), "50");
    d.spinUp(112);
    EXPECT_EQ(d.itemText(102), "40");
    d.setUpDownPos(112, 500);
    EXPECT_EQ(d.itemText(102), "100");

    // Disabled or hidden with its buddy; then the arrows do nothing.
    d.enableItem(101, false);
    EXPECT_FALSE(d.isItemEnabled(111));
    d.showItem(101, false);
    EXPECT_FALSE(d.isItemVisible(111));
    d.setItemText(101, "20");
    d.spinUp(111);
    EXPECT_EQ(d.itemText(101), "20");
    d.enableItem(101, true);
    d.spinUp(111);
    EXPECT_EQ(d.itemText(101), "21");

    // Without a buddy the position alone moves.
    d.setUpDownRange(113, 0, 3);
    d.spinUp(113, 5);
    EXPECT_EQ(d.upDownPos(113), 3);
}

// The shared OK / Cancel / Help row and end of a procedure: Cancel ends the
// dialog, the Help button and F1 both call help, anything else is left to
// the procedure.
TEST(CancelHelpTailTest, ButtonsAndTheirMessages) {
    DlgTemplate t = pageTemplate("tail");
    addOkCancelHelp(t, 4, 50, 7);
    ASSERT_EQ(t.controls.size(), 9u);
    const DlgControl &ok = t.controls[6], &cancel = t.controls[7], &help = t.controls[8];
    EXPECT_EQ(ok.id, IDOK);
    EXPECT_EQ(ok.style, CS_DEFAULT);
    EXPECT_EQ(cancel.id, IDCANCEL);
    EXPECT_EQ(cancel.x, 60);
    EXPECT_EQ(help.id, 7);
    EXPECT_EQ(help.text, "&Help");
    EXPECT_EQ(help.x, 116);
    EXPECT_EQ(help.y, 50);
    static int helps = 0;
    TnDialogProc proc = [](TnWindow window, unsigned message, uintptr_t wParam, intptr_t) -> intptr_t {
        DlgHandle *d = findDlgHandle(window);
        return cancelHelpTail(*d, message, wParam, 7, [] { ++helps; });
    };
    FakeDlgHandle d(t, proc);
    d.start();
    helps = 0;
    EXPECT_EQ(d.command(7), 1);
    d.pressHelp();
    EXPECT_EQ(helps, 2);
    EXPECT_EQ(d.command(IDOK), 0); // OK is the procedure's own
    EXPECT_EQ(d.command(101, EN_CHANGE), 0);
    EXPECT_EQ(d.send(WM_INITDIALOG, 0, 0), 0);
    EXPECT_FALSE(d.ended());
    EXPECT_EQ(d.command(IDCANCEL), 1);
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDCANCEL);
    EXPECT_EQ(helps, 2);
}
