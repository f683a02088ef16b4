// Mouse editing through the program's own start-up: blocks placed from the
// block commands, the rubber band, selection moves and single-block drags,
// the connector tools with their tab highlight, the wheel.
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/connector_edit.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/view_align.h"
#include "tarnis32/app/view_drop.h"
#include "tarnis32/app/view_modes.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/variables.h"

#include "tarnis32/app/document.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextEdit>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <vector>

namespace {

using shelltest::Args;

// One call of the model's undo hook as the tests record it. The hook's third argument is dropped,
// so only the code and the object can be checked.
struct Undo {
    int code;
    void *object;
};
// The hook is a plain function pointer and its lambda can capture nothing, so the records go to a
// global. SetUp empties it, which keeps one test's records out of the next.
std::vector<Undo> undos;

// Starts the program on a diagram with the blocks "two" and "three" and drives it with synthetic
// mouse events. Tests arm a tool or a placement through the main frame's OnCommand, send presses,
// moves and releases to the canvas or to a block's own window, and then read the view's mode, the
// node rectangles, the selection and the recorded undo calls. The selection, the hooks and the
// simulation settings are global, so what a test changes there must be put back.
class MouseEditingTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        undos.clear();
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/app/mouse_two_blocks.tnx"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        // After the start-up, which gives the model the editing journal.
        savedUndo = modelHooks().addUndoRecord;
        modelHooks().addUndoRecord = [](int code, void *object, void *) { undos.push_back({code, object}); };
        view = getCanvasView();
        ASSERT_NE(view, nullptr);
        canvas = view->canvas();
        ASSERT_NE(canvas, nullptr);
        app->mainFrame()->resize(900, 700);
        // Lets the resize take effect before any test reads or uses a window position.
        QCoreApplication::processEvents();
        two = named("two");
        three = named("three");
        ASSERT_NE(two, nullptr);
        ASSERT_NE(three, nullptr);
        clearSelection();
    }
    void TearDown() override {
        // The pointers are checked because an ASSERT in SetUp may have stopped it before they were
        // set. Tool, mouse and selection are let go while the view and the nodes still exist;
        // app.reset() comes after that.
        if (view) view->disarmMouseTool();
        if (canvas) canvas->releaseMouse();
        clearSelection();
        app.reset();
        // processEvents alone does not carry out every deleteLater, so the deferred deletions are
        // sent explicitly. The round is repeated because destroying one object can post further
        // events or deletions.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        modelHooks().addUndoRecord = savedUndo;
        ShellTest::TearDown();
    }
    // Returns the first node with that name, or null. Empty slots and nodes without a name are
    // skipped, since strcmp must not be given null.
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            auto *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // A block command's id is the first block id plus the type's row in the built-in table: row 5
    // gives ID_FIRST_BLOCK_TYPE + 5. The type must exist, because the pointer difference has a
    // meaning only inside that one table.
    static int blockCommand(const char *type) {
        NodeGenInfo *rows = getBuiltinNodeTypes();
        NodeGenInfo *row = getNodeGenInfoFromName(type);
        return ID_FIRST_BLOCK_TYPE + int(row - rows);
    }
    static QWidget *windowOf(Node *node) { return tn::ui::windowWidget(node->window); }
    // Mouse events straight to a widget (Qt's offscreen platform has no grab).
    static void send(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::LeftButton,
                     Qt::KeyboardModifiers keys = Qt::NoModifier) {
        // Qt's buttons() is the state after the event: a press includes its button, a release of
        // the only button leaves none. For a move, the button argument means the one held during
        // it.
        Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        if (type == QEvent::MouseMove && button == Qt::NoButton) buttons = Qt::NoButton;
        // A move has no button of its own, so button() must be NoButton there even while one is
        // held. The global point is worked out from the widget's place at the moment of sending.
        QMouseEvent event(type, QPointF(p), w->mapToGlobal(QPointF(p)), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, keys);
        QCoreApplication::sendEvent(w, &event);
    }
    void press(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        send(canvas, QEvent::MouseButtonPress, p, Qt::LeftButton, keys);
    }
    // Moves with the left button held by default, as in a drag. Pass Qt::NoButton for plain
    // hovering, which the placing and connector tools follow.
    void move(QPoint p, Qt::MouseButton held = Qt::LeftButton) { send(canvas, QEvent::MouseMove, p, held); }
    void release(QPoint p) { send(canvas, QEvent::MouseButtonRelease, p); }
    // Copies the selection in list order, so a test can compare it with a vector. A missing list
    // counts as an empty selection.
    std::vector<Node *> selected() {
        std::vector<Node *> out;
        List *s = getSelection();
        for (uint32_t i = 0; s && i < s->count; ++i) out.push_back(static_cast<Node *>(s->items[i]));
        return out;
    }

    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    CTarnisvcView *view = nullptr;
    CCanvasWidget *canvas = nullptr;
    Node *two = nullptr;
    Node *three = nullptr;
    void (*savedUndo)(int, void *, void *) = nullptr;
};

} // namespace

// Follows the view's mouse mode through one placement: 1 after the command, 2 once the mouse has
// moved over the canvas, and 0 again after the click.
TEST_F(MouseEditingTest, ABlockCommandPlacesItsBlockWhereTheCanvasIsClicked) {
    uint32_t before = getCurrentGroup()->count;
    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("gain")), 1);
    EXPECT_EQ(view->m_nMouseMode, 1);
    // Kept in a local, because the view's own pointer is null again once the block has been
    // placed.
    Node *placing = view->m_pPlacingNode;
    ASSERT_NE(placing, nullptr);
    move(QPoint(150, 120), Qt::NoButton);
    EXPECT_EQ(view->m_nMouseMode, 2);
    EXPECT_FALSE(viewOutlineRect().isEmpty()); // the outline follows the mouse
    move(QPoint(160, 130), Qt::NoButton);
    EXPECT_EQ(viewOutlineRect().topLeft(), QPoint(160, 130));
    press(QPoint(160, 130));
    release(QPoint(160, 130));
    EXPECT_EQ(view->m_nMouseMode, 0);
    EXPECT_EQ(view->m_pPlacingNode, nullptr);
    EXPECT_TRUE(viewOutlineRect().isEmpty());
    EXPECT_EQ(placing->rect.left, 160);
    EXPECT_EQ(placing->rect.top, 130);
    EXPECT_EQ(getCurrentGroup()->count, before + 1);
    EXPECT_EQ(findListMember(getCurrentGroup(), placing) > 0, true);
    ASSERT_NE(placing->window, nullptr);
    EXPECT_TRUE(windowOf(placing)->isVisible());
    EXPECT_EQ(windowOf(placing)->pos(), QPoint(160, 130));
    ASSERT_FALSE(undos.empty());
    // The record is the last one made and names the new node itself. A block dropped from a drag
    // is expected to leave the same code.
    EXPECT_EQ(undos.back().code, 1645);
    EXPECT_EQ(undos.back().object, placing);
}

// Three constants are clicked in at (200, -5). The negative height is brought to 0, and each block
// lands one character cell right of the one before, so the lefts run x, x + cell, x + 2 * cell.
// Only the differences are checked, which leaves the first x open.
TEST_F(MouseEditingTest, PlacementsAboveTheCanvasAtOneXStepOneCharacterRight) {
    int cell = view->m_sizeCharCell.x();
    int xs[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("const")), 1);
        // Must be read before the press, which ends the placement and clears the view's pointer.
        Node *placing = view->m_pPlacingNode;
        move(QPoint(200, -5), Qt::NoButton);
        press(QPoint(200, -5));
        release(QPoint(200, -5));
        EXPECT_EQ(placing->rect.top, 0);
        xs[i] = placing->rect.left;
    }
    EXPECT_EQ(xs[1] - xs[0], cell);
    EXPECT_EQ(xs[2] - xs[1], cell);
}

TEST_F(MouseEditingTest, TheRubberBandSelectsWhatItTouchesAndAnEmptyBandClears) {
    // The band from (20, 20) to (100, 100) meets "two", whose corner is at (40, 40), and stays
    // clear of "three" at (300, 200).
    press(QPoint(20, 20));
    EXPECT_EQ(view->m_bRubberBand, 1);
    move(QPoint(100, 100));
    EXPECT_TRUE(rubberBandState().shown);
    release(QPoint(100, 100));
    EXPECT_FALSE(rubberBandState().shown);
    EXPECT_EQ(view->m_bRubberBand, 0);
    EXPECT_EQ(selected(), std::vector<Node *>{two});
    EXPECT_TRUE(two->flags & NF_SELECTED);
    // Dragged up and left: the band is normalised.
    press(QPoint(600, 400));
    // No move is sent between press and release, so the band's far corner has to come from the
    // release itself. Put in order, it runs from (250, 150) to (600, 400).
    release(QPoint(250, 150));
    EXPECT_EQ(selected(), std::vector<Node *>{three});
    // A band of no size clears the selection.
    press(QPoint(700, 500));
    release(QPoint(700, 500));
    EXPECT_TRUE(selected().empty());
}

TEST_F(MouseEditingTest, ShiftOnTheCanvasTogglesTheLevelControlDoesNothing) {
    // With one block selected and the other not, a single toggle of the whole level shows in both
    // directions: "two" loses its mark and "three" gains one.
    toggleNodeSelected(two);
    press(QPoint(700, 500), Qt::ShiftModifier);
    release(QPoint(700, 500));
    EXPECT_FALSE(two->flags & NF_SELECTED);
    EXPECT_TRUE(three->flags & NF_SELECTED);
    press(QPoint(700, 500), Qt::ControlModifier);
    // With Control held the press does not even start a band, so the release that follows has no
    // empty band with which to clear the selection.
    EXPECT_EQ(view->m_bRubberBand, 0);
    release(QPoint(700, 500));
    EXPECT_TRUE(three->flags & NF_SELECTED);
}

TEST_F(MouseEditingTest, DraggingASelectedBlockMovesTheSelectionByTheDrag) {
    toggleNodeSelected(two);
    toggleNodeSelected(three);
    // Copies, not references: the drag changes the nodes' rectangles, and the old corners are
    // needed to measure it.
    RECT a = two->rect, b = three->rect;
    QWidget *w = windowOf(two);
    send(w, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(view->m_nMouseMode, 3);
    EXPECT_FALSE(w->isVisible()); // the outline stands for the selection
    EXPECT_FALSE(viewOutlineRect().isEmpty());
    ASSERT_FALSE(undos.empty());
    // The record is expected at the press, before either block has moved, so that it can hold the
    // old positions.
    EXPECT_EQ(undos.back().code, 318);
    // The points are local to the block's window. From (5, 5) to (35, 25) is 30 right and 20 down,
    // and the release repeats the last point and so adds nothing.
    send(w, QEvent::MouseMove, QPoint(35, 25));
    send(w, QEvent::MouseButtonRelease, QPoint(35, 25));
    EXPECT_EQ(view->m_nMouseMode, 0);
    EXPECT_EQ(two->rect.left, a.left + 30);
    EXPECT_EQ(two->rect.top, a.top + 20);
    EXPECT_EQ(three->rect.left, b.left + 30);
    EXPECT_EQ(three->rect.top, b.top + 20);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(two->rect.left, two->rect.top));
}

TEST_F(MouseEditingTest, AMoveAboveTheOriginDropsThatPartOfTheMove) {
    toggleNodeSelected(two);
    RECT a = two->rect;
    QWidget *w = windowOf(two);
    send(w, QEvent::MouseButtonPress, QPoint(5, 5));
    // The mouse goes 20 right and 105 up. From a top of 40 that would end at -65, so the vertical
    // part cannot be applied as it is, while the 20 across must still arrive in full.
    send(w, QEvent::MouseMove, QPoint(25, -100));
    send(w, QEvent::MouseButtonRelease, QPoint(25, -100));
    EXPECT_EQ(two->rect.left, a.left + 20);
    EXPECT_GE(two->rect.top, 0);
}

TEST_F(MouseEditingTest, AnUnselectedBlockIsDraggedAloneAndClicksWithShiftToggle) {
    RECT a = two->rect;
    QWidget *w = windowOf(two);
    send(w, QEvent::MouseButtonPress, QPoint(5, 5));
    EXPECT_EQ(view->m_pDragNode, two);
    // A block dragged alone leaves another code than a dragged selection, which is expected to
    // give 318.
    EXPECT_EQ(undos.back().code, 8000);
    send(w, QEvent::MouseMove, QPoint(45, 15));
    send(w, QEvent::MouseButtonRelease, QPoint(45, 15));
    EXPECT_EQ(view->m_pDragNode, nullptr);
    EXPECT_EQ(two->rect.left, a.left + 40);
    EXPECT_EQ(two->rect.top, a.top + 10);
    EXPECT_EQ(windowOf(two)->pos(), QPoint(two->rect.left, two->rect.top));
    // Dragging an unselected block does not select it; that takes the click with Shift below.
    EXPECT_TRUE(selected().empty());
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::ShiftModifier);
    send(windowOf(two), QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(selected(), std::vector<Node *>{two});
}

TEST_F(MouseEditingTest, ReadOnlyDiagramsIgnoreShiftButToggleWithControl) {
    // simSettings is shared by the whole program, so the flag is taken off again at the end of the
    // test.
    simSettings.viewOptions |= VIEW_READ_ONLY;
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::ShiftModifier);
    send(windowOf(two), QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_TRUE(selected().empty());
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::ControlModifier);
    send(windowOf(two), QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(selected(), std::vector<Node *>{two});
    simSettings.viewOptions &= ~VIEW_READ_ONLY;
}

TEST_F(MouseEditingTest, RightClickOnABlockInErrorOnlyClearsTheMark) {
    int dialogs = 0;
    // The hook's lambda cannot capture the local counter, so it reaches it through a static
    // pointer that is set anew on each run.
    static int *count = nullptr;
    count = &dialogs;
    auto saved = blockWindowHooks().openBlockDialog;
    // The comma expression counts the call and then hands 0 back as the dialog's result, so no
    // real dialog opens.
    blockWindowHooks().openBlockDialog = [](Node *, int) { return ++*count, 0; };
    two->flags |= NF_ERROR;
    // The first right press is used up by removing the error mark. Only a block without the mark
    // gets as far as the dialog, which is why the same press is sent twice.
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
    EXPECT_FALSE(two->flags & NF_ERROR);
    EXPECT_EQ(dialogs, 0);
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton);
    EXPECT_EQ(dialogs, 1); // the next right-click opens the dialog
    blockWindowHooks().openBlockDialog = saved;
}

TEST_F(MouseEditingTest, AddConnectorOnABlockAndOnAHighlightedTab) {
    Node *sum = named("three");
    ASSERT_NE(sum, nullptr);
    // A gain takes no more inputs: the tool beeps, says so and stays armed.
    ASSERT_EQ(app->mainFrame()->OnCommand(221), 1);
    // Command 221 does nothing to the diagram yet; it only stores the tool function that the next
    // click on the canvas or a block will run.
    EXPECT_EQ(view->m_pfnMouseTool, addConnectorTool);
    QPoint left(sum->rect.left + 4, sum->rect.top + 4);
    send(windowOf(sum), QEvent::MouseButtonPress, QPoint(4, 4));
    EXPECT_EQ(sum->inputs.count, 1u);
    EXPECT_EQ(view->m_pfnMouseTool, addConnectorTool);
    bool told = false;
    // Looks through every message box collected so far, so other messages do not disturb the
    // check. The text names the block's type, gain, and not its name, "three".
    for (const shelltest::Box &box : boxes)
        if (box.text == "Cannot add input connector to gain") told = true;
    EXPECT_TRUE(told);
    // A click on empty canvas disarms it.
    press(QPoint(700, 500));
    EXPECT_EQ(view->m_pfnMouseTool, nullptr);
    (void)left;
}

// While the tool is armed, a line at the upper or lower edge of a tab shows where the new input
// would go. The test hovers over both halves, counts the redraws, and then clicks the lower half
// to insert an input.
TEST_F(MouseEditingTest, TheAddConnectorLineFollowsTheHalfOfTheTab) {
    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("summingJunction")), 1);
    Node *sum = view->m_pPlacingNode;
    move(QPoint(400, 300), Qt::NoButton);
    press(QPoint(400, 300));
    release(QPoint(400, 300));
    Wart *tab = getInputWart(sum, 1);
    ASSERT_NE(tab->window, nullptr);
    QWidget *tabWidget = tn::ui::windowWidget(tab->window);
    // The tab's rectangle in canvas coordinates, since the moves below are sent to the canvas and
    // not to the tab's own widget.
    QRect r(tabWidget->mapTo(canvas, QPoint()), tabWidget->size());
    // With at least four rows, the top row and the one below it both lie in the upper half, and
    // the bottom row lies in the lower half.
    ASSERT_GT(r.height(), 3);
    ASSERT_EQ(app->mainFrame()->OnCommand(221), 1);
    // Taken as a starting value, so that only the redraws caused by the moves below are counted.
    int redraws = view->m_nHiliteRedraws;
    move(QPoint(r.center().x(), r.top()), Qt::NoButton);
    EXPECT_EQ(view->m_hHiliteTab, tab->window);
    QRect upper = view->hiliteRect();
    // The line is two pixels high and straddles the tab's upper edge: for a tab whose top is 300
    // it covers rows 299 and 300.
    EXPECT_EQ(upper.height(), 2);
    EXPECT_EQ(upper.top(), r.top() - 1);
    move(QPoint(r.center().x() + 1, r.top() + 1), Qt::NoButton); // same half
    // The highlight is redrawn only when the half changes: one redraw for the top, none for the
    // move inside the same half, and a second for the bottom.
    EXPECT_EQ(view->m_nHiliteRedraws, redraws + 1);
    move(QPoint(r.center().x(), r.bottom()), Qt::NoButton);
    EXPECT_EQ(view->m_nHiliteRedraws, redraws + 2);
    EXPECT_GT(view->hiliteRect().top(), upper.top());
    // A click on the lower line inserts after tab 1.
    Wart *second = getInputWart(sum, 2);
    press(QPoint(r.center().x(), r.bottom()));
    // The junction had two inputs. The new one goes in as number 2, so the former second tab
    // becomes number 3 while both old tabs keep their objects, and with them any pointers to them.
    ASSERT_EQ(sum->inputs.count, 3u);
    EXPECT_EQ(getInputWart(sum, 1), tab);
    EXPECT_EQ(getInputWart(sum, 3), second);
    view->disarmMouseTool();
    // Remove Connector on the same block takes its last input.
    ASSERT_EQ(app->mainFrame()->OnCommand(223), 1);
    // A point three pixels inside the block's left edge and halfway down, computed from the node's
    // rectangle in canvas coordinates.
    press(QPoint(sum->rect.left + 3, (sum->rect.top + sum->rect.bottom) / 2));
    EXPECT_EQ(sum->inputs.count, 2u);
}

// A wheel step is 120 units and scrolls one line; smaller amounts add up in m_nWheelDelta. The two
// turns of 60 make one line up, the -240 makes two lines down and leaves 0, and the last -30 stays
// stored until more arrives.
TEST_F(MouseEditingTest, TheWheelScrollsWholeLinesAndKeepsTheRest) {
    ScrollState *s = getScrollState();
    ASSERT_NE(s, nullptr);
    // The range reaches below zero, so that the scroll up from 0 is not held at the upper end and
    // shows in vPos.
    s->vMin = -1000;
    s->vMax = 1000;
    s->vPos = 0;
    int line = canvasMetrics().lineHeight;
    view->OnMouseWheel(60, QPoint());
    EXPECT_EQ(s->vPos, 0);
    view->OnMouseWheel(60, QPoint());
    EXPECT_EQ(s->vPos, -line); // one line up
    view->OnMouseWheel(-240, QPoint());
    EXPECT_EQ(s->vPos, line); // two lines down
    EXPECT_EQ(view->m_nWheelDelta, 0);
    view->OnMouseWheel(-30, QPoint());
    EXPECT_EQ(view->m_nWheelDelta, -30);
}

// After a scroll the rectangles stay where the windows are: a band drawn
// around a window selects its block, and a block placed after the scroll
// is saved at its distance from those placed before.
TEST_F(MouseEditingTest, AfterAScrollBandsAndSavesUseThePlaceOnScreen) {
    // The range is set by hand, which gives the five lines room whatever the size of the small
    // diagram.
    ScrollState *s = getScrollState();
    ASSERT_NE(s, nullptr);
    s->vMin = 0;
    s->vMax = 1000;
    s->vPos = 0;
    view->OnMouseWheel(-600, QPoint()); // five lines down
    int scrolled = s->vPos;
    // Makes sure the canvas really moved by a good distance; without that the checks below would
    // hold even if scrolling were ignored.
    ASSERT_GT(scrolled, 40);
    QRect shown = windowOf(three)->geometry();
    EXPECT_EQ(shown.topLeft(), blockWindowGeometry(three).topLeft());
    // Node rectangles are kept relative to the visible canvas. The block stood at 200, so after a
    // scroll of, say, 80 its top is 120.
    EXPECT_EQ(three->rect.top, 200 - scrolled);
    // The band is drawn five pixels outside the window on every side, at the place where the
    // window is now shown.
    press(shown.topLeft() - QPoint(5, 5));
    release(shown.bottomRight() + QPoint(5, 5));
    EXPECT_EQ(selected(), std::vector<Node *>{three});
    clearSelection();

    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("gain")), 1);
    Node *placed = view->m_pPlacingNode;
    // Sixty pixels straight below the corner of "three" on screen, the distance looked for in the
    // saved file.
    QPoint at = shown.topLeft() + QPoint(0, 60);
    move(at, Qt::NoButton);
    press(at);
    release(at);
    // The name is how the block's record is found again in the file.
    setNodeName(placed, "placed");
    std::filesystem::path saved = work / "scrolled.tnx";
    ASSERT_TRUE(CTarnisvcDoc::documents().back()->OnSaveDocument(saved.c_str()));
    // The position written on the record line before each block's name.
    auto positionOf = [&](const std::string &name) {
        // Keeps the line read before the current one, because the position comes ahead of the
        // name. A line holding "@300x200" followed by the matching name line gives (300, 200); a
        // name that never appears gives (-1, -1).
        std::ifstream in(saved);
        std::string line, previous;
        while (std::getline(in, line)) {
            if (line == "n=\"" + name + "\"") {
                size_t at = previous.find('@');
                int x = 0, y = 0;
                if (at != std::string::npos) std::sscanf(previous.c_str() + at, "@%dx%d", &x, &y);
                return QPoint(x, y);
            }
            previous = line;
        }
        return QPoint(-1, -1);
    };
    // Differences are compared rather than absolute places, so an offset common to all saved
    // blocks does not matter, while a block saved with a different scroll from the rest would
    // show.
    EXPECT_EQ(positionOf("placed") - positionOf("three"), QPoint(0, 60));
    EXPECT_EQ(positionOf("two") - positionOf("three"), QPoint(40 - 300, 40 - 200));
}

TEST_F(MouseEditingTest, AlignStackFromTheFrameStacksTheBandedBlocks) {
    // The band from (10, 10) to (700, 500) takes in both blocks of the diagram.
    press(QPoint(10, 10));
    release(QPoint(700, 500));
    ASSERT_EQ(selected().size(), 2u);
    ASSERT_EQ(app->mainFrame()->OnCommand(643), 1);
    // Stacking moves "three" up or down until its top meets the bottom of "two". Its left stays at
    // 300, so the blocks are not lined up sideways.
    EXPECT_EQ(three->rect.top, two->rect.bottom);
    EXPECT_EQ(three->rect.left, 300);
    EXPECT_EQ(windowOf(three)->pos(), QPoint(three->rect.left, three->rect.top));
    EXPECT_EQ(undos.back().code, 318);
    clearSelection();
    EXPECT_EQ(app->mainFrame()->OnCommand(57642), 1); // Select All
    EXPECT_EQ(selected().size(), 2u);
}

// A session with the mouse, saved: a gain placed from its command, wired
// from the constant by dragging between their tabs, the new gain and the
// old one banded, dragged down together and aligned at the top.
TEST_F(MouseEditingTest, AnEditedDiagramSavesAsExpected) {
    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("gain")), 1);
    Node *placed = view->m_pPlacingNode;
    move(QPoint(160, 120), Qt::NoButton);
    press(QPoint(160, 120));
    release(QPoint(160, 120));
    // The name is written to the file, so it has to match the one in the expected diagram.
    setNodeName(placed, "placed");
    // Wire: from the constant's output tab onto the new gain's input tab.
    Wart *output = getOutputWart(two, 1);
    Wart *input = getInputWart(placed, 1);
    QWidget *from = tn::ui::windowWidget(output->window);
    QWidget *onto = tn::ui::windowWidget(input->window);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(onto, nullptr);
    send(from, QEvent::MouseButtonPress, QPoint(2, 2));
    // The tab that was pressed keeps receiving the mouse during the drag, so the drop point on the
    // other tab is turned into canvas coordinates and then into those of the first tab.
    QPoint over = from->mapFrom(canvas, onto->mapTo(canvas, QPoint(2, 2)));
    send(from, QEvent::MouseMove, over);
    send(from, QEvent::MouseButtonRelease, over);
    // A wire is held by the input end: its source points to the output tab that feeds it.
    ASSERT_EQ(input->source, output);
    // Band both gains, drag them 40 down, align their tops.
    press(QPoint(150, 110));
    // The band starts at x = 150, to the right of the constant, so just the two gains are caught
    // and the constant stays where it is.
    release(QPoint(700, 500));
    ASSERT_EQ(selected().size(), 2u);
    send(windowOf(placed), QEvent::MouseButtonPress, QPoint(3, 3));
    send(windowOf(placed), QEvent::MouseMove, QPoint(3, 43));
    send(windowOf(placed), QEvent::MouseButtonRelease, QPoint(3, 43));
    ASSERT_EQ(app->mainFrame()->OnCommand(644), 1); // Align Top
    clearSelection();
    std::filesystem::path saved = work / "edited.tnx";
    ASSERT_FALSE(CTarnisvcDoc::documents().empty());
    ASSERT_TRUE(CTarnisvcDoc::documents().back()->OnSaveDocument(saved.c_str()));
    auto read = [](const std::filesystem::path &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The screen it was drawn on is this machine's.
    auto screenFree = [](std::string text) {
        // Removes the whole PD line with its own line break and keeps the break before it:
        // "a\nPD=x\nb" becomes "a\nb". If the line is the last one and has no break, everything to
        // the end goes.
        size_t at = text.find("\nPD=");
        if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
        return text;
    };
    // Both texts pass through the same filter, since the expected file carries the PD line of the
    // screen it was saved on.
    EXPECT_EQ(screenFree(read(saved)), screenFree(read(std::string(TN_TEST_DATA) + "/app/mouse_edited.tnx")));
}

TEST_F(MouseEditingTest, DissolveCompoundIsOfferedWithACompoundAndTakesTheOneClicked) {
    EXPECT_FALSE(levelHasCompound());
    toggleNodeSelected(two);
    toggleNodeSelected(three);
    // The two selected blocks move into a new compound block, which takes their place in the
    // current group.
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    clearSelection();
    // The level is shown again so that the new compound has a window that can be clicked.
    showCurrentGroup();
    ASSERT_TRUE(levelHasCompound());
    ASSERT_NE(compound->window, nullptr);
    ASSERT_EQ(app->mainFrame()->OnCommand(208), 1);
    EXPECT_EQ(view->m_pfnMouseTool, dissolveCompoundTool);
    QRect r = windowOf(compound)->geometry();
    // The press goes to the canvas at the middle of the compound's window; the armed tool has to
    // find the block from that point. It serves for one click and is then disarmed.
    press(r.center());
    EXPECT_EQ(view->m_pfnMouseTool, nullptr);
    EXPECT_FALSE(levelHasCompound());
    // Dissolving puts the same node objects back into the level, so the pointers taken in SetUp
    // still hold.
    EXPECT_GT(findListMember(getCurrentGroup(), two), 0);
    EXPECT_GT(findListMember(getCurrentGroup(), three), 0);
}

TEST_F(MouseEditingTest, AutoConnectWiresTheBandedBlocksAndDisconnectUndoesIt) {
    // The gain dragged close beside the constant, within the connection radius.
    QWidget *w = windowOf(three);
    send(w, QEvent::MouseButtonPress, QPoint(2, 2));
    // The block is held at (2, 2), so its corner ends two pixels left of and above the mouse. A
    // target of right + 20 and top + 2 therefore puts it 18 pixels beside the constant, with the
    // tops level.
    QPoint to = w->mapFrom(canvas, QPoint(two->rect.right + 20, two->rect.top + 2));
    send(w, QEvent::MouseMove, to);
    send(w, QEvent::MouseButtonRelease, to);
    // Stops here if the drag ended elsewhere, because the connection below depends on this
    // distance.
    ASSERT_EQ(three->rect.left, two->rect.right + 18);
    press(QPoint(10, 10));
    release(QPoint(700, 500));
    ASSERT_EQ(selected().size(), 2u);
    // Command 633 wires the selected blocks and 634 takes the wires off again. The selection is
    // left alone between them, as both work on it.
    ASSERT_EQ(app->mainFrame()->OnCommand(633), 1);
    EXPECT_EQ(getInputWart(three, 1)->source, getOutputWart(two, 1));
    ASSERT_EQ(app->mainFrame()->OnCommand(634), 1);
    EXPECT_EQ(getInputWart(three, 1)->source, nullptr);
}

// Right-clicks and double clicks by kind and keys.
TEST_F(MouseEditingTest, RightClicksAndDoubleClicksReachTheActionOfTheKind) {
    // What the replaced hooks saw: the mode of each dialog in order, and plain counts for the
    // slider editor and the selection menu.
    struct Calls {
        std::vector<int> dialogModes;
        int sliderEdits = 0;
        int selectionMenus = 0;
    };
    // The hook lambdas capture nothing, so they reach the local record through this static
    // pointer.
    static Calls *calls = nullptr;
    Calls record;
    calls = &record;
    // Both hook tables are copied whole, so the two assignments at the end restore them whatever
    // was replaced in between.
    BlockWindowHooks savedWindow = blockWindowHooks();
    BlockMouseHooks savedMouse = blockMouseHooks();
    blockWindowHooks().openBlockDialog = [](Node *, int mode) { return calls->dialogModes.push_back(mode), 0; };
    // Counts the call and answers as if the user had cancelled, so the caller has no new
    // parameters to apply.
    blockMouseHooks().editSliderParameters = [](Node *) { return ++calls->sliderEdits, int(IDCANCEL); };
    blockMouseHooks().showSelectionMenu = [](Node *, const QPoint &) { ++calls->selectionMenus; };

    send(windowOf(two), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
    // Ctrl on a gain (a const would offer the Signal Producer pop-up).
    send(windowOf(three), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton, Qt::ControlModifier);
    // A plain right press asks for the dialog in mode 0, and one with Control in mode 1.
    EXPECT_EQ(record.dialogModes, (std::vector<int>{0, 1}));
    // A double click is a right press, except on a compound.
    send(windowOf(three), QEvent::MouseButtonDblClick, QPoint(3, 3));
    EXPECT_EQ(record.dialogModes.size(), 3u);

    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("slider")), 1);
    Node *slider = view->m_pPlacingNode;
    move(QPoint(400, 300), Qt::NoButton);
    press(QPoint(400, 300));
    release(QPoint(400, 300));
    ASSERT_NE(slider->window, nullptr);
    send(windowOf(slider), QEvent::MouseButtonDblClick, QPoint(3, 3));
    // A double click on a slider goes to its parameter editor. The dialog count is still 3 at the
    // end of the test, so the general dialog was not opened as well.
    EXPECT_EQ(record.sliderEdits, 1);

    // On a selected block the right press opens the selection's menu instead of the block's
    // dialog, so one counter goes up and the other stands still.
    toggleNodeSelected(two);
    send(windowOf(two), QEvent::MouseButtonPress, QPoint(3, 3), Qt::RightButton);
    EXPECT_EQ(record.selectionMenus, 1);
    EXPECT_EQ(record.dialogModes.size(), 3u);
    blockWindowHooks() = savedWindow;
    blockMouseHooks() = savedMouse;
}

TEST_F(MouseEditingTest, DroppedBlockCommandsArePlacedAndDroppedDiagramsAdded) {
    // The caller owns the returned object, and the drag events only point to it, so it has to stay
    // alive for as long as they are used.
    std::unique_ptr<QMimeData> data(makeBlockCommandMime(blockCommand("const")));
    uint32_t before = getCurrentGroup()->count;
    ASSERT_TRUE(canvasAcceptsDrop(data.get()));
    // Qt hands a drop only to a widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(250, 90), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(250, 90), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(getCurrentGroup()->count, before + 1);
    // New nodes are appended to the group, so the dropped one sits at the old count.
    Node *dropped = static_cast<Node *>(getCurrentGroup()->items[before]);
    EXPECT_EQ(dropped->kind, 61);
    EXPECT_EQ(dropped->rect.left, 250);
    EXPECT_EQ(dropped->rect.top, 90);
    // A drop places the block at its point at once, without passing through the placing modes that
    // a block command uses.
    EXPECT_EQ(view->m_nMouseMode, 0);
    EXPECT_EQ(undos.back().code, 1645);
    ASSERT_NE(dropped->window, nullptr);
    EXPECT_TRUE(windowOf(dropped)->isVisible());

    // A diagram file dropped adds its blocks.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(std::string(TN_TEST_DATA) + "/app/mouse_two_blocks.tnx"))});
    EXPECT_TRUE(canvasAcceptsDrop(&files));
    QDragEnterEvent fileEnter(QPoint(30, 30), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &fileEnter);
    QDropEvent fileDrop(QPointF(30, 30), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &fileDrop);
    EXPECT_TRUE(fileDrop.isAccepted());
    // One constant from the first drop and two blocks from the file make three more than at the
    // start.
    EXPECT_EQ(getCurrentGroup()->count, before + 3);

    // Nothing is taken by a read-only diagram, nor foreign data.
    simSettings.viewOptions |= VIEW_READ_ONLY;
    EXPECT_FALSE(canvasAcceptsDrop(data.get()));
    simSettings.viewOptions &= ~VIEW_READ_ONLY;
    QMimeData text;
    text.setText("gain");
    EXPECT_FALSE(canvasAcceptsDrop(&text));
    EXPECT_FALSE(dropPaletteBlock(5, 10, 10)); // no block type
}

TEST_F(MouseEditingTest, ARightClickSwitchesACommentBetweenTextAndDragging) {
    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("comment")), 1);
    Node *comment = view->m_pPlacingNode;
    ASSERT_NE(comment, nullptr);
    move(QPoint(420, 60), Qt::NoButton);
    press(QPoint(420, 60));
    release(QPoint(420, 60));
    ASSERT_NE(comment->window, nullptr);
    auto *edit = windowOf(comment)->findChild<QTextEdit *>();
    ASSERT_NE(edit, nullptr);
    // In a QTextEdit the mouse events go to the viewport, the child that shows the text, so they
    // must be sent there and not to the edit itself.
    QWidget *text = edit->viewport();
    EXPECT_FALSE(isCommentTextEditMode(comment));
    // Outside text editing a press on the text drags the comment.
    send(text, QEvent::MouseButtonPress, QPoint(4, 4));
    EXPECT_EQ(view->m_pDragNode, comment);
    // The release goes to the block's window rather than the text, since the comment's window
    // handles the drag once it has begun.
    send(windowOf(comment), QEvent::MouseButtonRelease, QPoint(4, 4));
    EXPECT_EQ(view->m_pDragNode, nullptr);
    send(text, QEvent::MouseButtonPress, QPoint(4, 4), Qt::RightButton);
    EXPECT_TRUE(isCommentTextEditMode(comment));
    // Now the text takes the press.
    send(text, QEvent::MouseButtonPress, QPoint(4, 4));
    EXPECT_EQ(view->m_pDragNode, nullptr);
    send(text, QEvent::MouseButtonRelease, QPoint(4, 4));
    // The same right press switches back, so the text mode is a toggle and is not ended by clicks
    // of the left button.
    send(text, QEvent::MouseButtonPress, QPoint(4, 4), Qt::RightButton);
    EXPECT_FALSE(isCommentTextEditMode(comment));
}

namespace {

// The enable-tab tool and the compensator tools act on the block clicked next.
TEST_F(MouseEditingTest, EnableTabAndCompensatorToolsTakeTheBlockClicked) {
    toggleNodeSelected(two);
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    clearSelection();
    showCurrentGroup();
    ASSERT_NE(compound->window, nullptr);
    for (int id : {125, 606}) {
        SCOPED_TRACE(id);
        // Each command is expected to turn the tab's presence round, so the second pass undoes the
        // first. The state is read before each click and no starting state is assumed.
        bool had = compound->enableWart != nullptr;
        ASSERT_EQ(app->mainFrame()->OnCommand(id), 1);
        press(windowOf(compound)->geometry().center());
        EXPECT_EQ(view->m_pfnMouseTool, nullptr);
        EXPECT_EQ(compound->enableWart != nullptr, !had);
    }

    // Without a design from the analysis add-on there is nothing to set.
    tarnisInternalRequest(4, 0);
    EXPECT_EQ(viewModeState(255), 0);
    // Only the address of the design is handed over, so it is static and cannot go away while the
    // program may still hold the pointer.
    static PoleZeroDesign design{};
    design.gain = 2;
    // The request's argument is an integer wide enough for a pointer, hence the cast.
    tarnisInternalRequest(4, reinterpret_cast<intptr_t>(&design));
    ASSERT_EQ(viewModeState(255), 1);
    ASSERT_EQ(app->mainFrame()->OnCommand(255), 1);
    Node *placed = view->m_pPlacingNode;
    ASSERT_NE(placed, nullptr);
    // The new block becomes the chosen compensator as soon as its placing begins, before the click
    // that sets it down.
    EXPECT_EQ(placed, getCompensatorBlock());
    press(QPoint(400, 300));
    release(QPoint(400, 300));
    ASSERT_NE(placed->window, nullptr);

    // Clicking the compensator again unselects it, a third time selects it.
    for (Node *expected : {static_cast<Node *>(nullptr), placed}) {
        ASSERT_EQ(app->mainFrame()->OnCommand(254), 1);
        press(windowOf(placed)->geometry().center());
        EXPECT_EQ(getCompensatorBlock(), expected);
    }
    // Takes the static design back out of the program, so that the next test starts without one.
    tarnisInternalRequest(4, 0);
}

} // namespace

TEST_F(MouseEditingTest, AButtonWithImagesIsPressedAndReleasedAtThePoint) {
    ASSERT_EQ(app->mainFrame()->OnCommand(blockCommand("button")), 1);
    Node *button = view->m_pPlacingNode;
    move(QPoint(400, 300), Qt::NoButton);
    press(QPoint(400, 300));
    release(QPoint(400, 300));
    ASSERT_NE(button->window, nullptr);
    auto *record = static_cast<ButtonRecord *>(button->typeRecord);
    ASSERT_NE(record, nullptr);
    // Three states with one image each; the loop below fills slots 0 to 2 to match.
    record->stateCount = 3;
    ASSERT_NE(getNodeImageSlots(button, button->kind), nullptr);
    const std::string bitmap = std::string(TN_TEST_DATA) + "/bitmaps/indexed_8bit.bmp";
    for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(loadImageSlot(button, slot, bitmap.c_str()));
    // The button was placed before it had images, so the control made for it is removed, and the
    // presses below go to the block's own window.
    destroyButtonControl(button);
    ASSERT_TRUE(nodeHasImage(button));
    QWidget *w = windowOf(button);
    QCoreApplication::processEvents();

    // One row gives the button's mode, whether the diagram is in display mode, the mouse button
    // used, and the state expected after the press and after the release.
    struct Case {
        int mode;
        bool displayMode;
        Qt::MouseButton mouse;
        int afterPress, afterRelease;
    };
    // From state 0; a push button is down only while held, the others keep
    // the state the press gave. In edit mode the left button drags instead.
    const Case cases[] = {
        {0, true, Qt::LeftButton, 1, 1},  {4, true, Qt::LeftButton, 1, 0},
        {4, false, Qt::RightButton, 1, 0}, {0, false, Qt::RightButton, 1, 1},
        {4, false, Qt::LeftButton, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " display " << c.displayMode << " button " << c.mouse);
        // State and output are both put back to 0, so that no row depends on how the one before it
        // ended.
        record->mode = c.mode;
        record->state = 0;
        button->output.v.i = 0;
        if (c.displayMode)
            simSettings.viewOptions |= VIEW_DISPLAY_MODE;
        else
            simSettings.viewOptions &= ~VIEW_DISPLAY_MODE;
        send(w, QEvent::MouseButtonPress, QPoint(2, 2), c.mouse);
        EXPECT_EQ(record->state, c.afterPress);
        // The block's output has to follow the state at once, on the press as well as on the
        // release.
        EXPECT_EQ(button->output.v.i, c.afterPress);
        send(w, QEvent::MouseButtonRelease, QPoint(2, 2), c.mouse);
        EXPECT_EQ(record->state, c.afterRelease);
        EXPECT_EQ(button->output.v.i, c.afterRelease);
    }
    // Vertical: the state is the band of the block's height under the mouse.
    record->mode = 2;
    record->state = 0;
    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    int height = button->rect.bottom - button->rect.top;
    // The height is split into as many bands as there are states. With three states and a height
    // of 30, the last row, 29, lies in the third band of ten and gives state 2.
    send(w, QEvent::MouseButtonPress, QPoint(2, height - 1), Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, QPoint(2, height - 1), Qt::LeftButton);
    EXPECT_EQ(record->state, 2);
    simSettings.viewOptions &= ~VIEW_DISPLAY_MODE;
}

// ---- Display blocks and wires while a block is dragged -----------------------------------

namespace {

// Starts the program on a diagram with display blocks, drags blocks by their windows and, for the
// wires, looks at the picture on the screen. Unlike the fixture above it shows the main window,
// because shownCanvas() grabs pixels, and it leaves the undo hook alone.
class DisplayDragTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/app/mouse_displays.tnx"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        app->mainFrame()->resize(1000, 700);
        app->mainFrame()->show();
        QCoreApplication::processEvents();
        canvas = getCanvasWidget();
        ASSERT_NE(canvas, nullptr);
    }
    void TearDown() override {
        clearSelection();
        app.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ShellTest::TearDown();
    }
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
            auto *n = static_cast<Node *>(nodes->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Local and global points are given separately, because a dragged window moves along under the
    // mouse: its local point can stay the same while the global one travels.
    static void send(QWidget *w, QEvent::Type type, QPoint local, QPoint global) {
        Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    // The window of the block that carries its caption.
    static BlockFrameWidget *captioned(Node *node) {
        // The caption may belong to the block's own window or to a frame inside it, so both are
        // searched. qobject_cast gives null when the outer window is of another class, hence the
        // test in the loop.
        QWidget *window = tn::ui::windowWidget(node->window);
        QList<BlockFrameWidget *> frames = window->findChildren<BlockFrameWidget *>();
        frames.prepend(qobject_cast<BlockFrameWidget *>(window));
        for (BlockFrameWidget *frame : frames)
            if (frame && frame->hasCaption()) return frame;
        return nullptr;
    }
    // What the program's window shows, in canvas coordinates.
    QImage shownCanvas() {
        // Several rounds, since handling a move or a layout can post repaints that must also be
        // done before the picture is taken.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        QWidget *top = canvas->window();
        // The whole top-level window is grabbed and the canvas cut out of it, so the child windows
        // lying over the canvas are in the picture and pixels can be addressed in canvas
        // coordinates.
        QImage all = QGuiApplication::primaryScreen()->grabWindow(top->winId()).toImage();
        return all.copy(QRect(canvas->mapTo(top, QPoint(0, 0)), canvas->size()));
    }

    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    QWidget *canvas = nullptr;
};

} // namespace

TEST_F(DisplayDragTest, ADisplayBlockMovesByItsCaption) {
    const QPoint by(40, 30);
    for (const char *name : {"plot", "strip", "meter"}) {
        SCOPED_TRACE(name);
        Node *node = named(name);
        ASSERT_NE(node, nullptr);
        BlockFrameWidget *frame = captioned(node);
        ASSERT_NE(frame, nullptr);
        // A point in the middle of the width and halfway down the caption, below the sizing
        // border. With a border of 4 and a caption of 18 it is at y = 13.
        QPoint grip(frame->width() / 2, frame->gripWidth() + frame->captionHeight() / 2);
        // If this point were on the border, the drag would not be a move by the caption, so the
        // test stops here rather than measure something else.
        ASSERT_EQ(frame->frameHitTest(grip), BlockFrameWidget::HitCaption);
        RECT before = node->rect;
        QPoint global = frame->mapToGlobal(grip);
        send(frame, QEvent::MouseButtonPress, grip, global);
        EXPECT_EQ(getDraggedNode(), node);
        // The window is expected to keep up with the mouse, so the grip stays the same local point
        // and only the global one has moved.
        send(frame, QEvent::MouseMove, grip, global + by);
        send(frame, QEvent::MouseButtonRelease, grip, global + by);
        EXPECT_EQ(getDraggedNode(), nullptr);
        EXPECT_EQ(node->rect.left - before.left, by.x());
        EXPECT_EQ(node->rect.top - before.top, by.y());
        // The width is unchanged, which tells a move from a resize.
        EXPECT_EQ(node->rect.right - node->rect.left, before.right - before.left);
        EXPECT_EQ(tn::ui::windowWidget(node->window)->pos(), blockWindowGeometry(node).topLeft());
    }
}

// The wires of a block being dragged reach its tabs at every step.
TEST_F(DisplayDragTest, WiresFollowABlockWhileItIsDragged) {
    Node *wave = named("wave");
    ASSERT_NE(wave, nullptr);
    Wart *output = getOutputWart(wave, 1);
    ASSERT_NE(output, nullptr);
    QWidget *block = tn::ui::windowWidget(wave->window);
    QWidget *tab = tn::ui::windowWidget(output->window);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(tab, nullptr);
    // Beside the output tab the wire leaves towards the displays.
    auto wireBesideTab = [&](const QImage &shown) {
        // The tab's place is read again on each call, so the check follows the block as it moves.
        QRect r(tab->mapTo(canvas, QPoint(0, 0)), tab->size());
        // The background colour is sampled eight pixels right of the tab and six above it, beside
        // the strip that is examined. Any pixel in the strip that differs from it counts as wire.
        QRgb background = shown.pixel(r.right() + 8, r.top() - 6);
        int marked = 0;
        for (int x = r.right() + 2; x <= r.right() + 8; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y) marked += shown.pixel(x, y) != background;
        return marked > 0;
    };
    // Checked before the drag as well, so a later success means that the wire is there and not
    // that the check finds one everywhere.
    ASSERT_TRUE(wireBesideTab(shownCanvas()));
    send(block, QEvent::MouseButtonPress, QPoint(3, 3), block->mapToGlobal(QPoint(3, 3)));
    ASSERT_EQ(getDraggedNode(), wave);
    // Down below every wire's old course.
    send(block, QEvent::MouseMove, QPoint(3, 153), block->mapToGlobal(QPoint(3, 153)));
    // From y = 3 to y = 153 is 150 down, which takes the block's top from 200 to 350. The
    // rectangle is already changed by the move, before the release.
    EXPECT_EQ(wave->rect.top, 350);
    EXPECT_TRUE(wireBesideTab(shownCanvas()));
    // The block now lies under the mouse, so the release is at the local point where it was first
    // taken hold of.
    send(block, QEvent::MouseButtonRelease, QPoint(3, 3), block->mapToGlobal(QPoint(3, 3)));
    EXPECT_TRUE(wireBesideTab(shownCanvas()));
}
