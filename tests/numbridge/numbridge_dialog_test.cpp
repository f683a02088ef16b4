// The blocks' properties dialogs in the host, on the fake dialog with a
// script for the user.
#include "dialogs/dialog_test_services.h"

#include "blocksets/numbridge/numbridge.h"

#include <gtest/gtest.h>

#include <string>

using tn::ui::FakeDlgHandle;

namespace {

// One row per kind of block: the function that opens its dialog, the caption expected and the
// label of its check box.
struct Case {
    int32_t (*open)(void *, intptr_t);
    const char *caption;
    const char *check;
};

} // namespace

// Each dialog shows its record and stores text and flag on OK; Cancel
// keeps the record; the face names the text.
TEST(NumbridgeDialog, DialogsStoreTextAndFlag) {
    DialogTestServices dialogs;
    // The services are global and point at a local object, so they are set back to null before the
    // test ends.
    setAppServices(&dialogs);
    const Case cases[] = {
        {mlReadPC, "MatLab Read Variable Block Properties", "Read Var Once at Sim Start"},
        {mlWritePC, "MatLab Write Variable Block Properties", "Write Variable Once at Sim End"},
        {mlExprPC, "MatLab Expression Block Properties", "Execute Expression Once at Sim Start"},
    };
    for (const Case &c : cases) {
        NumbridgeRecord record{};
        // The text is allocated with gstrdup because the record's text is released with gfree at
        // the end of each round.
        record.text = gstrdup("x");
        std::string caption, shown;
        // The script plays the user while the dialog is open. It fills caption and shown by
        // reference, so both can be checked once open returns.
        dialogs.script = [&](FakeDlgHandle &d) {
            caption = d.caption();
            shown = d.itemText(1003);
            // The zeroed record has once at 0, so the box starts unchecked and one click must
            // store 1.
            EXPECT_EQ(d.buttonState(1004), BST_UNCHECKED);
            d.type(1003, "$1*$2'");
            d.click(1004);
            d.click(IDOK);
        };
        EXPECT_EQ(c.open(&record, 0), 0);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(shown, "x");
        // The last template recorded belongs to the dialog just opened. The check box label is
        // looked up there by its id, 1004.
        const tn::ui::DlgTemplate *t = tn::ui::findDialogTemplate(dialogs.templates.back().c_str());
        ASSERT_NE(t, nullptr);
        bool labelled = false;
        for (const auto &control : t->controls)
            labelled |= control.id == 1004 && control.text == c.check;
        EXPECT_TRUE(labelled) << c.caption;
        EXPECT_STREQ(record.text, "$1*$2'");
        EXPECT_EQ(record.once, 1);

        // The second round types a new text but cancels, so the record must still hold the text
        // stored by OK.
        dialogs.script = [](FakeDlgHandle &d) {
            d.type(1003, "other");
            d.click(IDCANCEL);
        };
        c.open(&record, 0);
        EXPECT_STREQ(record.text, "$1*$2'");
        gfree(record.text);
    }
    // The event function returns a pointer as an integer, hence the cast back to text. These
    // messages are answered without a record, so null is passed.
    EXPECT_STREQ(reinterpret_cast<const char *>(mlReadEvent(nullptr, WM_TNX_GET_PARAM_DESC, 0, 0)), "IsFI");
    EXPECT_EQ(mlExprEvent(nullptr, WM_TNX_CREATE, 0, 0), TBF_USE_SIGNAL_DESCRIPTORS);
    EXPECT_EQ(mlExprEvent(nullptr, WM_TNX_ADD_CONNECTOR, 0, 1), 1);
    EXPECT_EQ(mlExprEvent(nullptr, WM_TNX_DEL_CONNECTOR, 0, 0), 0);
    EXPECT_EQ(mlWriteEvent(nullptr, WM_TNX_IS_MATRIX_CONNECTOR, 1, 0), 1);
    setAppServices(nullptr);
}
