// The display parameter and colour procedures plug-ins use, on a template of
// a plug-in's own.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/dialog_fields.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

// The procedure finds its controls by id, so a plug-in may lay them out freely as long as the ids
// agree. Digits are typed into edit field 1048 here, not chosen from a list, which is why the
// procedure has to check them.
DlgTemplate displayTemplate() {
    DlgTemplate t;
    t.name = "PLUGIN_DISPLAY";
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        {-1, ControlClass::Static, "&Display Digits:", 4, 4, 60, 10},
        {1048, ControlClass::Edit, "", 70, 4, 40, 12},
        {1074, ControlClass::CheckBox, "&Allow Room for Exponential Notation", 4, 20, 150, 10},
        {1075, ControlClass::CheckBox, "Use &Hex Notation", 4, 34, 150, 10},
        {1076, ControlClass::CheckBox, "O&verride Default Colors", 4, 48, 150, 10},
        {1049, ControlClass::Button, "&Foreground...", 4, 62, 60, 14},
        {1051, ControlClass::Picture, "", 70, 62, 30, 14},
        {1050, ControlClass::Button, "&Background...", 4, 80, 60, 14},
        {1052, ControlClass::Picture, "", 70, 80, 30, 14},
        {IDOK, ControlClass::Button, "OK", 4, 100, 40, 14},
        {IDCANCEL, ControlClass::Button, "Cancel", 50, 100, 40, 14},
    };
    return t;
}

// The test has no fixture, so it sets the globals itself and must put them back at the end.
TEST(DisplayParamDialogTest, DigitsAreCheckedAndColoursStored) {
    DialogTestServices services;
    setAppServices(&services);
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    setCurrentCompound(nullptr);
    setCurrentGroup(nullptr);
    const NodeGenInfo *info = getNodeGenInfoFromName("display");
    Node *node = makeNode(info, 0, 0, info->inputs, info->outputs);
    auto *r = static_cast<DisplayRecord *>(node->typeRecord);
    ASSERT_NE(r, nullptr);
    // Both marks start at 0, so the 1s checked after OK can only come from the dialog.
    r->digitsSet = 0;
    r->overrideColor = 0;
    // The dialog is started without a parameter; the procedure learns its block from this global,
    // so it must be set before start().
    setDlgNode(node);
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0x0000ff;
        return 1;
    });

    FakeDlgHandle d(displayTemplate(), changeDisplayParamDlg);
    d.start();
    // With digitsSet at 0 the field shows a default, and either of two is accepted.
    EXPECT_TRUE(d.itemText(1048) == "6" || d.itemText(1048) == "15") << d.itemText(1048);
    EXPECT_EQ(d.buttonState(1076), 0);
    // Text that is not a number keeps the dialog open and becomes "1" without a message. The
    // single box counted below belongs to "51".
    d.type(1048, "many");
    d.pressEnter();
    EXPECT_FALSE(d.ended());
    EXPECT_EQ(d.itemText(1048), "1");
    // 51 is the first value above the range of 1 to 50.
    d.type(1048, "51");
    d.pressEnter();
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Display digits must be between 1 and 50");
    d.type(1048, "9");
    d.click(1075);
    d.click(1050); // a chosen colour turns the override on
    EXPECT_EQ(d.buttonState(1076), 1);
    d.pressEnter();
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(r->digits, 9);
    EXPECT_EQ(r->digitsSet, 1);
    EXPECT_TRUE(r->flags & 0x02);
    EXPECT_EQ(r->overrideColor, 1);
    EXPECT_EQ(r->backColor, 0x0000ffu);
    // Only the background was chosen, yet the override covers both colours, so the text colour
    // must hold a usable default.
    EXPECT_EQ(r->textColor, 0u); // the default text colour

    // Cancel keeps the record.
    FakeDlgHandle again(displayTemplate(), changeDisplayParamDlg);
    again.start();
    EXPECT_EQ(again.itemText(1048), "9");
    again.click(1049);
    again.type(1048, "3");
    again.pressEscape();
    EXPECT_EQ(r->digits, 9);
    EXPECT_EQ(r->textColor, 0u);

    setDialogColorPicker(nullptr);
    // The dialog's block is cleared before the block is deleted, so the global is not left
    // pointing at freed memory. The node list goes after the block.
    setDlgNode(nullptr);
    deleteNode(node, 0);
    List *nodes = getGlobalNodes();
    freeListItems(nodes);
    gfree(nodes);
    setGlobalNodes(nullptr);
    setAppServices(nullptr);
}

} // namespace
