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
