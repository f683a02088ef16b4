/*
 * Starts the program on small diagrams and moves into and out of compound blocks, checking what
 * each move changes: the current level, which blocks have windows, and the read-only and display
 * states. The fixture loads a diagram and looks up its blocks; the tests then call enterCompound()
 * directly or through the application services and read the state back. Password dialogs run
 * inside the call that opens them, so their answer has to be queued beforehand. Message boxes are
 * collected in a list that the tests inspect. The menu position test stands apart and needs no
 * running program.
 */
#include "shell_test_env.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/app/compound_entry.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <string>

namespace {

using shelltest::Args;

// Positions count from 0 in the plain bar of nine menus. An empty entry in front moves 3 to 4, and
// with a tenth entry named Add-On 7 becomes 8. Bars of nine or fewer entries return the number
// unchanged, even when it lies past their end, such as 9 in a bar of eight.
TEST(MenuPosition, CountedForThePlainMenuBar) {
    const std::vector<std::string> plain = {"&File", "&Edit", "&View", "&Simulate", "&Text",
                                            "&Blocks", "&Tools", "&Window", "&Help"};
    std::vector<std::string> maximised = plain;
    maximised.insert(maximised.begin(), "");
    std::vector<std::string> addOn = plain;
    addOn.insert(addOn.begin() + 8, "Add-On");
    std::vector<std::string> noHelp(plain.begin(), plain.end() - 1);
    std::vector<std::string> shortBar = {"&File", "&View"};
    const struct {
        const std::vector<std::string> *bar;
        int position, adjusted;
    } cases[] = {
        {&plain, 3, 3},   {&maximised, 3, 4}, {&maximised, 5, 6}, {&addOn, 7, 8},
        {&plain, 8, 8},   {&maximised, 7, 8}, {&noHelp, 7, 7},    {&noHelp, 9, 9},
        {&shortBar, 7, 7}, {&maximised, 6, 7},
    };
    for (const auto &c : cases)
        EXPECT_EQ(adjustMenuPosition(*c.bar, c.position), c.adjusted) << c.position << " of " << c.bar->size();
}

class CompoundEntryTest : public shelltest::ShellTest {
  protected:
    // The program goes before the environment it was started in.
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    // A failed ASSERT leaves only this function, not the test that called it. After that, start()
    // finds its blocks missing and fails on its own check.
    void load(const char *file) {
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/app/" + file});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    // In compounds.tnx the blocks sub and top stand on the outermost level, and one and inner
    // stand inside sub.
    void start() {
        load("compounds.tnx");
        sub = nodeNamed("sub");
        one = nodeNamed("one");
        inner = nodeNamed("inner");
        top = nodeNamed("top");
        ASSERT_TRUE(sub && one && inner && top);
    }
    // The global list covers all levels, so blocks inside a compound are found before it has been
    // entered.
    static Node *nodeNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (unsigned i = 0; nodes && i < nodes->count; ++i) {
            Node *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Protects a compound as if it had been saved that way: the flag is set and the hash of the
    // password is stored, never the password itself. The node must be a compound, because its
    // record is cast without a check.
    void lock(Node *compound, const char *password) {
        auto *r = static_cast<CompoundRecord *>(compound->typeRecord);
        r->flags |= COMPOUND_PROTECTED;
        std::snprintf(r->password, sizeof r->password, "%s", hashDiagramPassword(password).c_str());
    }
    // Answers the next modal dialog: types the text and presses OK, or
    // presses Cancel for a null text. Counts the dialogs answered.
    void answerNextDialog(const char *typed) {
        // The timer fires once an event loop runs, which is the dialog's own loop while the tested
        // call is waiting in it. The text pointer is kept until then, so callers pass string
        // literals.
        QTimer::singleShot(0, [this, typed] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // No dialog is up yet, so it tries again on the next turn of the event loop.
            if (!dialog) return answerNextDialog(typed);
            ++dialogs;
            if (auto *edit = dialog->findChild<QLineEdit *>()) {
                // Remembered because the dialog is gone by the time the test can look at it.
                echo = edit->echoMode();
                edit->setText(typed ? typed : "");
            }
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == (typed ? "OK" : "Cancel")) button->click();
        });
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    Node *sub = nullptr, *one = nullptr, *inner = nullptr, *top = nullptr;
    int dialogs = 0;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
};

TEST_F(CompoundEntryTest, EnteringShowsTheLevelAndLeavingShowsTheOuterOne) {
    start();
    Node *root = getRootCompound();
    ASSERT_EQ(getCurrentCompound(), root);
    // Only blocks on the level being shown have windows, so a window pointer tells which level is
    // on the canvas.
    ASSERT_TRUE(sub->window && top->window);
    EXPECT_FALSE(one->window);

    EXPECT_NE(enterCompound(sub), 0);
    EXPECT_EQ(getCurrentCompound(), sub);
    EXPECT_EQ(getCurrentGroup(), compoundMembers(sub));
    EXPECT_TRUE(sub->flags & NF_OPEN);
    // The open mark moves with the level: sub gains it and the root loses it, and on the way back
    // the reverse.
    EXPECT_FALSE(root->flags & NF_OPEN);
    EXPECT_FALSE(sub->window) << "the entered compound is the canvas, not a block";
    EXPECT_FALSE(top->window);
    EXPECT_TRUE(one->window && inner->window);
    EXPECT_NE(std::string(getTitleText()).find("sub"), std::string::npos) << getTitleText();

    // Entering the open compound again changes nothing.
    EXPECT_EQ(enterCompound(sub), 0);
    EXPECT_EQ(getCurrentCompound(), sub);
    EXPECT_TRUE(one->window);

    // The request interface and the block window reach it through the services.
    appServices().enterCompound(root);
    EXPECT_EQ(getCurrentCompound(), root);
    EXPECT_TRUE(root->flags & NF_OPEN);
    EXPECT_FALSE(sub->flags & NF_OPEN);
    EXPECT_TRUE(sub->window && top->window);
    EXPECT_FALSE(one->window || inner->window);
    EXPECT_EQ(enterCompound(top), 0) << "a block that is no compound";
    EXPECT_EQ(enterCompound(nullptr), 0);
    EXPECT_EQ(getCurrentCompound(), root);
}

TEST_F(CompoundEntryTest, ALockedCompoundOpensOnlyWithItsPassword) {
    start();
    lock(sub, "open2day");
    EXPECT_TRUE(appServices().isCompoundLocked(sub));

    // Queued before the call, because enterCompound() does not return until its dialog is closed.
    answerNextDialog(nullptr);
    EXPECT_EQ(enterCompound(sub), 0);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(boxes.empty()) << "Cancel says nothing";
    EXPECT_EQ(echo, QLineEdit::Password) << "the answer is not shown";

    // Wrong only in the last letter, so a comparison of just the beginning would let it through.
    answerNextDialog("open2dax");
    EXPECT_EQ(enterCompound(sub), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Wrong Password");
    EXPECT_EQ(getCurrentCompound(), getRootCompound());
    EXPECT_FALSE(one->window);

    answerNextDialog("open2day");
    EXPECT_NE(enterCompound(sub), 0);
    // One dialog each for the cancelled, the wrong and the right answer; the count must still be 3
    // after the compound is entered again.
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(getCurrentCompound(), sub);
    EXPECT_FALSE(appServices().isCompoundLocked(sub)) << "unlocked until the diagram is read again";

    // Once unlocked it opens without asking.
    enterCompound(getRootCompound());
    EXPECT_NE(enterCompound(sub), 0);
    EXPECT_EQ(dialogs, 3);
}

TEST_F(CompoundEntryTest, AReadOnlyCompoundMakesItsLevelReadOnlyWithoutTouchingTheDiagram) {
    start();
    auto *r = static_cast<CompoundRecord *>(sub->typeRecord);
    r->flags |= COMPOUND_OPTION_2;
    // Cleared first, so that a read-only answer further down can only come from the compound that
    // was entered.
    simSettings.viewOptions &= uint8_t(~VIEW_READ_ONLY);
    ASSERT_FALSE(appServices().isDiagramReadOnly());
    enterCompound(sub);
    EXPECT_TRUE(appServices().isDiagramReadOnly());
    EXPECT_FALSE(simSettings.viewOptions & VIEW_READ_ONLY) << "the saved option stays as it was";
    enterCompound(getRootCompound());
    EXPECT_FALSE(appServices().isDiagramReadOnly());
    // The state goes with its diagram: another one opened meanwhile is not read-only.
    enterCompound(sub);
    // Opened while the first diagram is still inside its read-only compound, so a state kept for
    // the whole program would show up here.
    ASSERT_EQ(openDocumentByName((std::string(TN_TEST_DATA) + "/app/lost_block.tnx").c_str()), 1);
    EXPECT_FALSE(appServices().isDiagramReadOnly());
}

TEST_F(CompoundEntryTest, DisplayModeFollowsTheEnteredCompound) {
    start();
    auto *r = static_cast<CompoundRecord *>(sub->typeRecord);
    // This flag on the compound's record is what puts its level into display mode; leaving for the
    // root ends it again.
    r->flags |= COMPOUND_OPTION_4;
    enterCompound(sub);
    EXPECT_TRUE(appServices().isDisplayMode());
    enterCompound(getRootCompound());
    EXPECT_FALSE(appServices().isDisplayMode());
}

TEST_F(CompoundEntryTest, FlippingSwapsTheSidesAndTwiceRestoresThem) {
    start();
    ASSERT_TRUE(top->window && top->outputs.count == 1);
    auto *out = static_cast<Wart *>(top->outputs.items[0]);
    int side = wartSide(out);
    ASSERT_TRUE(requestHooks().flipNodeHorizontal) << "the request interface flips through the hook";
    // The first flip goes through the hook and the second is called directly. They cancel out only
    // if both act on the same side flag.
    requestHooks().flipNodeHorizontal(top);
    EXPECT_TRUE(top->flags & NF_SIDES_SWAPPED);
    EXPECT_NE(wartSide(out), side);
    flipNodeHorizontal(top);
    EXPECT_FALSE(top->flags & NF_SIDES_SWAPPED);
    EXPECT_EQ(wartSide(out), side);
}

TEST_F(CompoundEntryTest, WindowClassesAndTabMarks) {
    start();
    EXPECT_EQ(isWindowOfClass(getCanvasWindow(), kCanvasClassName), 1);
    EXPECT_EQ(isWindowOfClass(getCanvasWindow(), "tarniscanvas"), 0) << "the case counts";
    EXPECT_EQ(isWindowOfClass(nullptr, kCanvasClassName), 0);
    markNodeWarts(inner);
    // Bit 0x02 must be set on each input after the call, although inner has no window while the
    // root level is shown.
    for (uint32_t i = 0; i < inner->inputs.count; ++i)
        EXPECT_TRUE(static_cast<Wart *>(inner->inputs.items[i])->flags & 0x02);
    EXPECT_TRUE(getDrawDC()) << "the canvas draws through its cached context";
}

TEST_F(CompoundEntryTest, BoundaryVariablesStandBesideTheirTabs) {
    load("boundary.tnx");
    Node *box = nodeNamed("box"), *vin = nodeNamed("vin"), *vout = nodeNamed("vout");
    ASSERT_TRUE(box && vin && vout);
    // Measured before entering, because entering moves the block; the size is needed for the
    // expected position and to show that it stayed the same.
    int width = vout->rect.right - vout->rect.left, height = vout->rect.bottom - vout->rect.top;
    ASSERT_NE(enterCompound(box), 0);
    const CanvasMetrics &m = canvasMetrics();
    int x = 0, y = 0;
    getWartPosition(static_cast<Wart *>(box->inputs.items[0]), &x, &y);
    // The input variable stands two tab widths from the left edge and half a line below its tab:
    // with a tab width of 6, a line height of 16 and a tab at y 40, that is left 12 and top 48.
    EXPECT_EQ(vin->rect.left, 2 * m.wartWidth);
    EXPECT_EQ(vin->rect.top, y + m.lineHeight / 2);
    getWartPosition(static_cast<Wart *>(box->outputs.items[0]), &x, &y);
    // The output variable ends two tab widths before its tab, but its left edge never goes beyond
    // 900. With a width of 60 and a tab width of 6, a tab at x 700 gives 628, while one at 1200
    // would give 1128 and is held at 900.
    EXPECT_EQ(vout->rect.left, std::min(900, x - width - 2 * m.wartWidth));
    EXPECT_EQ(vout->rect.top, y + m.lineHeight / 2);
    EXPECT_EQ(vout->rect.bottom - vout->rect.top, height) << "the block keeps its size";
}

TEST_F(CompoundEntryTest, AnimationHomesAndOldExpressionConstants) {
    load("boundary.tnx");
    Node *mover = nodeNamed("mover"), *choice = nodeNamed("choice");
    ASSERT_TRUE(mover && choice && mover->typeRecord && choice->typeRecord);
    auto *home = static_cast<AnimateRecord *>(mover->typeRecord);
    // In display mode moveAnimateHome() takes the block's present place as its new home; outside
    // it, the same call moves the block back to the stored home.
    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    moveNode(mover, 320, 240);
    moveAnimateHome(mover);
    // Compared with the block's rectangle and not with 320, so the test holds even if moveNode()
    // settles on a slightly different place.
    EXPECT_EQ(home->x, mover->rect.left);
    EXPECT_EQ(home->y, mover->rect.top);
    simSettings.viewOptions &= uint8_t(~VIEW_DISPLAY_MODE);
    moveNode(mover, 40, 40);
    moveAnimateHome(mover);
    EXPECT_EQ(mover->rect.left, home->x) << "back home outside display mode";
    EXPECT_EQ(mover->rect.top, home->y);

    // A version 5 file kept no expression text: mode 3 becomes a number.
    auto *constant = static_cast<DialogConstantRecord *>(choice->typeRecord);
    constant->mode = 3;
    repositionLostNode(choice);
    EXPECT_EQ(constant->mode, 0);
    // Only mode 3 is converted; other modes, such as 2, pass through unchanged.
    constant->mode = 2;
    repositionLostNode(choice);
    EXPECT_EQ(constant->mode, 2);
}

TEST_F(CompoundEntryTest, AProtectedDiagramAsksForItsPasswordWhenRead) {
    std::string path = (work / "protected.tnx").string();
    FILE *file = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(file);
    // The Pw line holds the hash of the password, as the program itself stores it, and a single
    // constant named "kept" shows whether the diagram was read.
    std::fprintf(file, "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPw=\"%s\"\nPl=1\nPc=1\n"
                       "N.1=\"const\"(1)@16x16\nn=\"kept\"\ncEOF\n",
                 hashDiagramPassword("plant7").c_str());
    std::fclose(file);
    for (const char *typed : {"plant8", "plant7"}) {
        SCOPED_TRACE(typed);
        // The earlier program must be gone before the next one starts, and its messages are
        // cleared so that they don't count for this round.
        app.reset();
        boxes.clear();
        answerNextDialog(typed);
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", path});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        // The return value is not checked: the block and the message tell whether the password was
        // accepted.
        app->InitInstance();
        bool right = std::strcmp(typed, "plant7") == 0;
        EXPECT_EQ(nodeNamed("kept") != nullptr, right);
        bool told = false;
        for (const auto &box : boxes) told |= box.text == "Incorrect password.";
        EXPECT_EQ(told, !right);
    }
    // One question for each start: a wrong password ends the attempt and is not asked for again.
    EXPECT_EQ(dialogs, 2);
}

// The counterpart of the conversion above: the same call leaves mode 3 alone when the loaded
// diagram is a newer one, so the outcome depends on the file that was read and not just on the
// block.
TEST_F(CompoundEntryTest, NewerFilesKeepTheirExpressionConstants) {
    start();
    DialogConstantRecord record{};
    record.mode = 3;
    Node constant{};
    constant.kind = 110;
    // The record lives on the stack and the node belongs to no diagram, so nothing here has to be
    // freed.
    constant.typeRecord = &record;
    constant.rect = {10, 10, 40, 30};
    repositionLostNode(&constant);
    EXPECT_EQ(record.mode, 3);
}

} // namespace
