// Finding, replacing and renaming blocks, the variable-name dialogs and
// Find Block by ID, in the program on a diagram with nested compounds.
#include "app/shell_test_env.h"

#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/find_blocks.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/find_dialogs.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/variables.h"

#include <QAbstractButton>
#include <QMouseEvent>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using tn::ui::DlgHandle;
using tn::ui::QtDlgHandle;

namespace {

// Runs the real program on one diagram of eleven blocks with nested compounds and drives its find,
// replace and rename dialogs. The Find dialog stays open beside the program: openCommand() starts
// it from its menu command, and type() and press() work on it. The rename and variable dialogs are
// modal, so their answers are queued with driveDialogs() before the call that opens them. Results
// are read from the selection flags, the compound shown, the block names and the recorded message
// boxes. The search position and options live in a find state outside the dialog, which some tests
// reset.
class FindDialogsTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{
            "-nb", std::string(TN_TEST_DATA) + "/dialogs/find_blocks.tnx"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        // The tests name blocks by their fixed ids, so a changed diagram should stop here and not
        // fail in odd places later.
        ASSERT_EQ(getCurrentNodeCount(), 11);
    }
    void TearDown() override {
        // The driver and the open Find dialog go before the program, whose windows and blocks they
        // work on.
        tn::ui::setDialogDriver(nullptr);
        closeFindDlg();
        app.reset();
        ShellTest::TearDown();
    }
    static Node *block(int id) { return getNodeFromID(id); }
    static bool selected(int id) { return (block(id)->flags & NF_SELECTED) != 0; }
    // A block without a name reads as an empty string, as std::string cannot be made from null.
    static std::string name(int id) { return block(id)->name ? block(id)->name : ""; }
    // Clicks the real button of the dialog. A click on a disabled QAbstractButton does nothing, so
    // being enabled is asserted first. A failed ASSERT leaves this helper but not the calling
    // test.
    static void press(DlgHandle *d, int id) {
        auto *q = dynamic_cast<QtDlgHandle *>(d);
        ASSERT_NE(q, nullptr);
        auto *button = qobject_cast<QAbstractButton *>(q->itemWidget(id));
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    // Setting the text is followed by the change notice that typing would send, so that the dialog
    // can react, as when Find Next becomes enabled.
    static void type(DlgHandle *d, int id, const std::string &text) {
        d->setItemText(id, text);
        d->command(id, EN_CHANGE);
    }
    // Returns the Find dialog left open by the command, or null if there is none.
    DlgHandle *openCommand(int id) {
        app->mainFrame()->OnCommand(id);
        return openFindDialog();
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto &b : boxes)
            texts.push_back(b.text);
        return texts;
    }
    // Answers the next modal dialogs in turn.
    void driveDialogs(std::vector<std::function<void(QtDlgHandle &)>> steps) {
        // The driver may be copied, so the queue is held through a shared pointer and all copies
        // take steps from the same one.
        auto queue = std::make_shared<std::vector<std::function<void(QtDlgHandle &)>>>(std::move(steps));
        tn::ui::setDialogDriver([queue](QtDlgHandle &d) {
            // A dialog with no step left is cancelled, so an unexpected one cannot hang the test.
            if (queue->empty()) return d.end(IDCANCEL);
            auto step = queue->front();
            // The step leaves the queue before it runs, so a dialog opened from inside it gets the
            // next step and not the same one again.
            queue->erase(queue->begin());
            step(d);
        });
    }
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// Block 3 is at the top level, 4 lies inside compound 1 and 5 inside compound 2, so the view has
// to change with each match.
TEST_F(FindDialogsTest, FindNextWalksTheMatchesEnteringTheirCompoundsThenSaysItIsDone) {
    DlgHandle *d = openCommand(251);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption(), "Find");
    EXPECT_FALSE(d->isItemEnabled(IDOK)) << "nothing to find yet";
    type(d, IDC_FIND_TEXT, "pump");
    press(d, IDOK);
    EXPECT_TRUE(selected(3));
    EXPECT_EQ(getCurrentCompound(), getRootCompound());
    press(d, IDOK);
    EXPECT_FALSE(selected(3)) << "the first match is deselected";
    EXPECT_TRUE(selected(4));
    EXPECT_EQ(getCurrentCompound(), block(1));
    press(d, IDOK);
    EXPECT_TRUE(selected(5));
    EXPECT_EQ(getCurrentCompound(), block(2));
    EXPECT_TRUE(boxes.empty());
    // The fourth press finds no further match, so the box appears.
    press(d, IDOK);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Done searching for pump"});
    // And the next Find Next starts over.
    press(d, IDOK);
    EXPECT_TRUE(selected(3));
    EXPECT_EQ(getCurrentCompound(), getRootCompound());
    press(d, IDCANCEL);
    EXPECT_EQ(openFindDialog(), nullptr);
}

// Without options a text matches anywhere in a name and in either case. Whole word leaves "pump"
// with block 3, since 4 is named pump2, and "ump" with none.
TEST_F(FindDialogsTest, MatchOptionsDecideWhichNamesMatch) {
    const struct {
        const char *text;
        unsigned flags;
        std::vector<int> ids;
    } cases[] = {
        {"pump", 0, {3, 4, 5}},
        {"PUMP", 0, {3, 4, 5}},
        {"PUMP", FR_MATCHCASE, {}},
        {"pump", FR_WHOLEWORD, {3}},
        {"ump2", 0, {4}},
        {"ump", FR_WHOLEWORD, {}},
        {"gain", FR_WHOLEWORD | FR_MATCHCASE, {11}},
        {"outer", 0, {1}},
    };
    for (const auto &c : cases) {
        // Each case has to search from the start and not from the last match of the case before.
        resetFindState();
        std::vector<int> found;
        // The limit of 20 is above the number of blocks, so it ends the loop if the search should
        // go round without saying it is done.
        while (findBlockText(c.text, nullptr, c.flags) && found.size() < 20)
            found.push_back(int(currentFindMatch()->id));
        EXPECT_EQ(found, c.ids) << c.text << " flags " << c.flags;
    }
}

// The search keeps its match between calls, so deleting that block has to clear it, or the next
// replace would use a freed node.
TEST_F(FindDialogsTest, AMatchDeletedMeanwhileIsForgottenAndTheSearchStartsOver) {
    ASSERT_TRUE(findBlockText("pump", nullptr, 0));
    Node *pump2 = block(4);
    ASSERT_EQ(currentFindMatch(), block(3));
    deleteNode(block(3), 1);
    EXPECT_EQ(currentFindMatch(), nullptr);
    // A Replace now must not rename through the deleted match.
    ASSERT_TRUE(findBlockText("pump", "valve", FR_REPLACE));
    // With the match gone, Replace has nothing to rename and works as a first find: the search
    // starts over and stops at block 4, whose name is still unchanged.
    EXPECT_EQ(currentFindMatch(), pump2);
    EXPECT_STREQ(pump2->name, "pump2") << "found, not yet replaced";
}

// Replace renames the current match, if there is one. The first press finds 3, the second renames
// it, and the third and fourth find and rename 4 and 5 in one go. The fifth finds nothing left and
// reports the end.
TEST_F(FindDialogsTest, FirstReplaceFindsSecondReplacesAndLaterOnesFindAndReplace) {
    DlgHandle *d = openCommand(57641);
    ASSERT_NE(d, nullptr);
    type(d, IDC_FIND_TEXT, "pump");
    d->setItemText(IDC_REPLACE_TEXT, "valve");
    press(d, IDC_REPLACE);
    EXPECT_TRUE(selected(3));
    EXPECT_EQ(name(3), "pump") << "the first Replace only finds";
    press(d, IDC_REPLACE);
    EXPECT_EQ(name(3), "valve");
    EXPECT_EQ(name(4), "pump2");
    press(d, IDC_REPLACE);
    // The whole name becomes "valve", not "valve2", although just part of pump2 matched.
    EXPECT_EQ(name(4), "valve") << "found and replaced at once";
    EXPECT_TRUE(selected(4));
    press(d, IDC_REPLACE);
    EXPECT_EQ(name(5), "valve");
    EXPECT_TRUE(boxes.empty());
    press(d, IDC_REPLACE);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Finished replacing pump with valve"});
    EXPECT_TRUE(diagramModified);
    press(d, IDCANCEL);
}

// Find Next has already moved to block 6, so a Replace All that went on from the next match would
// report 2. The expected 3 counts blocks 6, 7 and 10.
TEST_F(FindDialogsTest, ReplaceAllRightAfterFindNextCountsTheFoundBlock) {
    DlgHandle *d = openCommand(57641);
    ASSERT_NE(d, nullptr);
    type(d, IDC_FIND_TEXT, "flow");
    d->setItemText(IDC_REPLACE_TEXT, "feed");
    press(d, IDOK);
    ASSERT_TRUE(selected(6));
    press(d, IDC_REPLACE_ALL);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"3 occurrences replaced"});
    for (int id : {6, 7, 10})
        EXPECT_EQ(name(id), "feed") << id;
    // The variables read under their new name.
    EXPECT_EQ(getVariableDefinition(block(10)), block(6));
}

TEST_F(FindDialogsTest, BlockTypeModeListsTypesGreysTheNameOptionsAndFindsByType) {
    DlgHandle *d = openCommand(251);
    ASSERT_NE(d, nullptr);
    // Name mode offers the variable names seen from the top level.
    std::vector<std::string> names;
    for (int i = 0; i < d->comboCount(IDC_FIND_TEXT); ++i)
        names.push_back(d->comboItemText(IDC_FIND_TEXT, i));
    // Blocks 6, 7 and 10 all carry this name, but the list offers it once.
    EXPECT_EQ(std::count(names.begin(), names.end(), "flow"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "$gain"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "gain"), 0);
    // This local variable belongs to the inner compound and cannot be seen from the top level.
    EXPECT_EQ(std::count(names.begin(), names.end(), ":loc"), 0);

    press(d, IDC_BLOCK_TYPE);
    for (int id : {IDC_WHOLE_WORD, IDC_MATCH_CASE, IDC_VARIABLES_ONLY, IDC_DEFINITIONS_ONLY})
        EXPECT_FALSE(d->isItemEnabled(id)) << id;
    // The list is searched for one known type and not compared as a whole, so new block types do
    // not break the test.
    bool listsVariable = false;
    for (int i = 0; i < d->comboCount(IDC_FIND_TEXT); ++i)
        listsVariable |= d->comboItemText(IDC_FIND_TEXT, i) == "variable";
    EXPECT_TRUE(listsVariable);
    type(d, IDC_FIND_TEXT, "variable");
    press(d, IDOK);
    // In this mode the text is compared with the block type, so block 6 is found although it is
    // named flow.
    EXPECT_TRUE(selected(6));
    press(d, IDOK);
    EXPECT_TRUE(selected(7));
    EXPECT_FALSE(selected(6));

    // The second press switches back to names, and the four name options become available again.
    press(d, IDC_BLOCK_TYPE);
    for (int id : {IDC_WHOLE_WORD, IDC_MATCH_CASE, IDC_VARIABLES_ONLY, IDC_DEFINITIONS_ONLY})
        EXPECT_TRUE(d->isItemEnabled(id)) << id;
    // The mode is kept in the shared find state, so it is put back for the tests that follow.
    findState().byType = false;
}

// Of the three blocks named flow, just block 6 is the definition, so the second Find Next already
// reports the end.
TEST_F(FindDialogsTest, VariablesOnlyAndDefinitionsOnlyNarrowTheSearch) {
    DlgHandle *d = openCommand(251);
    ASSERT_NE(d, nullptr);
    type(d, IDC_FIND_TEXT, "flow");
    press(d, IDC_DEFINITIONS_ONLY);
    press(d, IDC_VARIABLES_ONLY);
    press(d, IDOK);
    EXPECT_TRUE(selected(6));
    press(d, IDOK);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Done searching for flow"});
    findState().variablesOnly = findState().definitionsOnly = false;
}

// A compound can be renamed and the dialog words its label for that type; block 3 cannot, and gets
// a box in place of a dialog.
TEST_F(FindDialogsTest, RenameOffersTheLabelOfTheTypeAndRefusesOthers) {
    std::string label;
    driveDialogs({[&](QtDlgHandle &d) {
        label = d.itemText(218);
        EXPECT_EQ(d.caption(), "Label Properties");
        EXPECT_TRUE(d.isItemEnabled(219)) << "a compound can show a picture";
        EXPECT_EQ(d.itemText(105), "outer");
        // OK with an empty name shows a box and leaves the dialog open, so the same step can go on
        // to type a proper name.
        d.setItemText(105, "");
        press(&d, IDOK);
        EXPECT_FALSE(d.ended()) << "an empty name keeps the dialog";
        d.setItemText(105, "tank");
        press(&d, IDOK);
    }});
    EXPECT_EQ(renameBlock(block(1)), 1);
    EXPECT_EQ(label, "Compound &Name");
    EXPECT_EQ(name(1), "tank");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"No name specified!"});

    boxes.clear();
    EXPECT_EQ(renameBlock(block(3)), 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Cannot rename that block."});
    EXPECT_EQ(name(3), "pump");

    // Cancel gives 0 like a refused block, but without a box.
    driveDialogs({[](QtDlgHandle &d) { press(&d, IDCANCEL); }});
    EXPECT_EQ(renameBlock(block(2)), 0);
    EXPECT_EQ(name(2), "inner");
}

// The name doubles as the picture's file path. With 220 checked, OK loads that file into the
// block's image slot; unchecking it later drops the picture again.
TEST_F(FindDialogsTest, UseBitmapLoadsThePictureTheNameNames) {
    std::string bitmap = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    driveDialogs({[&](QtDlgHandle &d) {
        EXPECT_EQ(d.buttonState(220), 0);
        d.setItemText(105, bitmap);
        press(&d, 220);
        press(&d, IDOK);
    }});
    ASSERT_EQ(renameBlock(block(2)), 1);
    // Asserted first because the next line indexes the slot array.
    ASSERT_GT(heldImageSlots(block(2)), 0u);
    // images is an array and imageSlot picks the entry in use. The pointer is read again after the
    // second rename, so this relies on the array staying where it is.
    auto *slot = static_cast<NodeImageSlot *>(block(2)->images) + block(2)->imageSlot;
    EXPECT_NE(slot->picture, nullptr);

    driveDialogs({[&](QtDlgHandle &d) {
        EXPECT_EQ(d.buttonState(220), 1) << "the block shows a picture";
        press(&d, 220);
        press(&d, IDOK);
    }});
    ASSERT_EQ(renameBlock(block(2)), 1);
    EXPECT_EQ(slot->picture, nullptr) << "unchecked: the picture goes";
}

TEST_F(FindDialogsTest, RenamedVariableIsBoundUnderItsNewNameAndBlanksAreTrimmed) {
    // Block 7 starts out bound to the definition in block 6; without this, the null after the
    // rename would prove nothing.
    ASSERT_EQ(getVariableDefinition(block(7)), block(6));
    std::vector<std::string> offered;
    driveDialogs({[&](QtDlgHandle &d) {
                      EXPECT_EQ(d.caption(), "Set Variable Name");
                      d.setItemText(402, "drain \t ");
                      press(&d, IDOK);
                  },
                  [&](QtDlgHandle &d) {
                      for (int i = 0; i < d.comboCount(402); ++i)
                          offered.push_back(d.comboItemText(402, i));
                      d.setItemText(402, "flow");
                      press(&d, IDOK);
                  }});
    ASSERT_EQ(openBlockDialog(block(7), 1), 1);
    EXPECT_EQ(name(7), "drain");
    // Blanks and tabs after "drain" are gone from the name, and no definition has that name, so
    // the old link to block 6 must be dropped.
    EXPECT_EQ(getVariableDefinition(block(7)), nullptr);
    // From inside the inner compound its local variable is seen.
    ASSERT_EQ(renameBlock(block(10)), 1);
    EXPECT_NE(std::find(offered.begin(), offered.end(), ":loc"), offered.end());
    // Both queued steps are used up, so the driver cancels this dialog and the rename returns 0.
    ASSERT_EQ(renameBlock(block(7)), 0) << "no third dialog was answered";
}

// Find Def (button 4) closes the dialog and shows the definition. Find Ref (button 5) leaves it
// open and moves to the next block of that name with each press.
TEST_F(FindDialogsTest, FindDefShowsTheDefinitionAndFindRefCyclesThroughTheReferences) {
    driveDialogs({[](QtDlgHandle &d) {
        EXPECT_EQ(d.itemText(402), "flow");
        press(&d, 4);
        EXPECT_TRUE(d.ended());
    }});
    // The result is 0 because no name was set, although the dialog ended through its own button;
    // the view has moved from block 10 to the top level.
    EXPECT_EQ(editVariableName(block(10)), 0);
    EXPECT_TRUE(selected(6));
    EXPECT_EQ(getCurrentCompound(), getRootCompound());

    std::vector<int> shown;
    // Gives 0 when there is no match, which marks the end of a round in the list.
    auto current = [] { return currentFindMatch() ? int(currentFindMatch()->id) : 0; };
    driveDialogs({[&](QtDlgHandle &d) {
        for (int i = 0; i < 5; ++i) {
            press(&d, 5);
            shown.push_back(current());
        }
        EXPECT_FALSE(d.ended());
        press(&d, IDCANCEL);
    }});
    EXPECT_EQ(editVariableName(block(6)), 0);
    // The references are 6, 7 and 10; the fourth press finds none and shows the box, and the fifth
    // begins again at 6.
    EXPECT_EQ(shown, (std::vector<int>{6, 7, 10, 0, 6}));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"No more references to flow"});
}

// Block 5 lies inside compound 2, so finding it has to open that compound as well as select the
// block.
TEST_F(FindDialogsTest, FindBlockByIdShowsTheBlockAndIgnoresAnUnknownId) {
    driveDialogs({[](QtDlgHandle &d) {
        d.setItemText(460, "5");
        press(&d, IDOK);
    }});
    app->mainFrame()->OnCommand(252);
    EXPECT_TRUE(selected(5));
    EXPECT_EQ(getCurrentCompound(), block(2));

    driveDialogs({[](QtDlgHandle &d) {
        EXPECT_EQ(d.itemText(460), "5") << "the last id is offered again";
        d.setItemText(460, "99");
        press(&d, IDOK);
    }});
    app->mainFrame()->OnCommand(252);
    // The id 99 belongs to no block, so the view stays where the first search left it.
    EXPECT_EQ(getCurrentCompound(), block(2));
    EXPECT_TRUE(boxes.empty()) << "an unknown id is ignored silently";
}

// The area is 800 by 600 and the dialog 200 by 100, so its corner may lie at most at 600, 500. A
// mouse at 790, 100 gives 600, 100, and negative positions become 0.
TEST(SetVariableNamePlacement, StaysInsideTheAvailableArea) {
    const QRect screen(0, 0, 800, 600);
    const struct {
        QPoint mouse, expected;
    } cases[] = {
        {{100, 100}, {100, 100}},
        {{790, 100}, {600, 100}},
        {{100, 590}, {100, 500}},
        {{799, 599}, {600, 500}},
        {{-50, -20}, {0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(placeInside(c.mouse, QSize(200, 100), screen), c.expected) << c.mouse.x();
}

TEST(TrimTrailingBlanks, DropsBlanksAndTabsAtTheEndOnly) {
    // An array and not a pointer to a literal, as the text is shortened in place. The blank in
    // front and the one between the letters stay.
    char text[] = " a b \t \t";
    trimTrailingBlanks(text);
    EXPECT_STREQ(text, " a b");
}

} // namespace

namespace {

// A right click on a variable block names it from the variable list.
TEST_F(FindDialogsTest, RightClickOnAVariableOpensSetVariableName) {
    QWidget *w = tn::ui::windowWidget(block(6)->window);
    ASSERT_NE(w, nullptr);
    // The checks inside the step run just when a dialog opens, so this flag is needed to notice
    // that none did.
    bool asked = false;
    driveDialogs({[&](QtDlgHandle &d) {
        asked = true;
        EXPECT_EQ(d.itemText(402), "flow");
        EXPECT_TRUE(d.hasItem(4)) << "Set Variable Name has Find Def";
        press(&d, IDCANCEL);
    }});
    // A full click needs both events. On release the list of held buttons is empty, because Qt
    // reports the state after the event.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::RightButton,
                          type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    // The dialog may be opened by a posted event, so the loop gives it, and events it posts in
    // turn, a few rounds to run.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(asked);
    EXPECT_EQ(name(6), "flow");
}

} // namespace
