// The wizard's pages as a user steps through them: what each page's
// controls hold becomes the dictionary's macros when the page is left.
#if defined(TN_BLOCKGEN_WIZARD)
#include "blockgen/block_wizard.h"

#include "platform/ui/dlg_handle.h"
#include "platform/ui/property_sheet.h"
#include "tnuser.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

using namespace tn::blockgen;

// Qt allows one application object per process, so an existing one is kept. The last argument 0 of
// setenv leaves a platform chosen by the caller in place. argc and argv are static because
// QApplication refers to them for as long as it lives.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "tn_blockgen_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

TEST(BlockWizardTest, PagesFillTheDictionaryAsTheyAreLeft) {
    ensureApplication();
    BlockWizardRules rules;
    Macros m;
    BlockWizard w(nullptr, rules, m);
    w.wizard().show();
    // Set before any page has been left.
    EXPECT_EQ(m["PROJTYPE_DLL"], "1");
    // Moves one page on, which is when the page being left writes its macros. A lambda that
    // returns a value cannot use ASSERT, so the callers check the handle.
    auto step = [&](int page) {
        w.wizard().next();
        QApplication::processEvents();
        tn::ui::DlgHandle *h = w.page(page).handle();
        EXPECT_NE(h, nullptr) << page;
        return h;
    };
    tn::ui::DlgHandle *names = step(2);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->itemText(1000), "myFunc");
    names->setItemText(1000, "twice");

    tn::ui::DlgHandle *cx = step(3);
    ASSERT_NE(cx, nullptr);
    EXPECT_EQ(m["BASE_FUNCTION_NAME"], "twice");
    cx->setItemText(1001, "1");
    cx->setItemText(1003, "a");
    // The count typed above is 1 and each added label raises it by one, which makes 3. The last
    // input is therefore unnamed and shows up as 0 in the label list.
    cx->command(1005); // "+"
    cx->setItemText(1003, "b");
    cx->command(1005);
    EXPECT_EQ(cx->itemText(1001), "3");
    cx->comboSetSelection(1003, 0);
    cx->command(1008); // "dn": a moves below b and stays selected
    EXPECT_EQ(cx->comboSelection(1003), 1);
    cx->setItemText(1002, "2");

    tn::ui::DlgHandle *types = step(4);
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(m["INPUT_COUNT"], "3");
    EXPECT_EQ(m["INPUT_LABEL_NAMES"], "\"b\",\"a\",0");
    EXPECT_EQ(m.count("OUTPUT_LABEL_NAMES"), 0u);
    EXPECT_EQ(types->comboCount(1022), 2); // a pin per output
    // checkButton only sets the box; the command call tells the page about it, as a click would.
    // The selection boxes need their CBN_SELCHANGE for the same reason.
    types->checkButton(1020, BST_CHECKED);
    types->command(1020);
    EXPECT_TRUE(types->isItemEnabled(1023));
    types->comboSetSelection(1023, kMatrixItem);
    types->command(1023, CBN_SELCHANGE);
    EXPECT_EQ(types->itemText(1029), "Dim1:");
    // These two values belong to the first output and must be stored when the selection moves to
    // the second, as OUT_ARG_DESCR shows once the page is left.
    types->setItemText(1030, "3");
    types->setItemText(1032, "4");
    types->comboSetSelection(1022, 1); // the second output keeps the default
    types->command(1022, CBN_SELCHANGE);
    EXPECT_EQ(types->itemText(1029), "Radix:");

    tn::ui::DlgHandle *code = step(5);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(m["OUT_ARG_DESCR"], "{T_MAT_DOUBLE,3,4}\n,{T_SCALED_INT,1,16}\n");
    EXPECT_EQ(m.count("IN_ARG_DESCR"), 1u);
    code->checkButton(1029, BST_CHECKED);
    code->command(1029);
    code->comboSetSelection(1030, 3);
    code->command(1030, CBN_SELCHANGE);
    EXPECT_EQ(code->itemText(1031), "  myFunc(&myStruct%d,%%1,%%2,%%3);\\n");

    tn::ui::DlgHandle *menu = step(6);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(m["WANT_CODE_GEN"], "TRUE");
    EXPECT_EQ(m["CG_DECL"], "static struct {\\n int input1;\\n  int input2;\\n  output[2];\\n} myStruct%d;\\n");
    menu->checkButton(1009, BST_CHECKED);

    // Back to the types page: unchecking the box takes its macros out.
    w.wizard().back(), w.wizard().back();
    QApplication::processEvents();
    types->checkButton(1020, BST_UNCHECKED);
    types->command(1020);
    step(5), step(6), step(7);
    // Absence is tested with count, because m[name] would add an empty entry.
    EXPECT_EQ(m.count("WANT_SIGNALS"), 0u);
    EXPECT_EQ(m.count("OUT_ARG_DESCR"), 0u);
    EXPECT_EQ(m["WANT_DIALOG"], "1");
    EXPECT_EQ(m["L1_MENU_NAME"], "My Blocks");
    w.wizard().hide();
}

} // namespace
#endif
