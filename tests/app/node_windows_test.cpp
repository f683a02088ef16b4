// Block windows of the shown compound: which windows a block gets, showing
// and hiding them with their compound, moving with grid snap, and taking
// them down again with every per-type field that kept one.
#include "block_window_test_env.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/window_styles.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace blockwintest;

// The fixture classes here add nothing to BlockWindowFixture; they only sort the tests into named
// groups. Blocks, canvas and the recording of message boxes all come from the base.
class NodeWindowCreation : public BlockWindowFixture {};

// Each row is checked from the outside in: first the handle returned and kept in the node, its
// class, its record and its parent, then, for container blocks, the inner window and its own link
// back to the same node.
TEST_F(NodeWindowCreation, EachKindGetsTheWindowsOfItsClass) {
    struct Case {
        const char *type;
        const char *outerClass; // the block's window
        const char *innerClass; // the window inside a container, "" for none
        const char *title;
    } cases[] = {
        {"gain", "simNode", "", ""},
        {"plot", "nodeCanvas", "SimPlotNode", "Plot"},
        {"meter", "nodeCanvas", "SimStretchNode", "Meter"},
        {"histogram", "nodeCanvas", "SimPlotNode", "Histogram"},
        {"bezel", "nodeCanvas", "SimPlotNode", ""},
        {"comment", "nodeCanvas", "edit", ""},
        {"button", "button", "", ""},
        {"slider", "simNode", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Node *node = block(c.type);
        ASSERT_NE(node, nullptr);
        TnWindow window = createNodeWindow(node);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window, node->window);
        EXPECT_EQ(classOf(window), c.outerClass);
        EXPECT_EQ(tn::ui::getWindowRecord(window), node);
        EXPECT_EQ(tn::ui::getParentWindow(window), canvas->handle());
        if (c.innerClass[0]) {
            auto *box = qobject_cast<CBlockCanvas *>(widgetOf(node));
            ASSERT_NE(box, nullptr);
            CBlock *inner = box->innerWindow();
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(classOf(inner->handle()), c.innerClass);
            EXPECT_EQ(inner->node(), node);
            EXPECT_EQ(inner->title().toStdString(), c.title);
            // Kind 4 is the comment block. Its content is held in the textWindow field of its
            // record, which the next test looks at, so the comparison with the inner window is
            // left out for it.
            if (node->kind != 4) {
                EXPECT_EQ(getNodeContentWindow(node), inner->handle());
            }
        }
    }
}

// Different kinds keep their content window in different places: the meter and comment in a field
// of their record, the button in its CBlock object, the slider in typeRecord itself. Code that
// looks for a content window has to know which of these applies.
TEST_F(NodeWindowCreation, ContentWindowsAreKeptWhereTheBlockCodeLooks) {
    Node *meter = block("meter");
    Node *comment = block("comment");
    Node *button = block("button");
    Node *slider = block("slider");
    for (Node *node : {meter, comment, button, slider})
        ASSERT_NE(createNodeWindow(node), nullptr);

    auto *meterRecord = static_cast<MeterRecord *>(meter->typeRecord);
    EXPECT_EQ(meterRecord->window,
              qobject_cast<CBlockCanvas *>(widgetOf(meter))->innerWindow()->handle());

    // A comment's text is a rich-edit child bound to the block.
    TnWindow text = static_cast<CommentRecord *>(comment->typeRecord)->textWindow;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(classOf(text), "edit");
    EXPECT_EQ(tn::ui::getWindowRecord(text), comment);
    EXPECT_NE(qobject_cast<CEditBlock *>(widget(text)), nullptr);

    // A button's push button shows its state; a slider's track sits in the
    // lower half of its window, in the per-type word.
    CBlock *buttonWindow = blockWindowObject(button->window);
    ASSERT_NE(buttonWindow->buttonControl(), nullptr);
    EXPECT_EQ(buttonWindow->buttonControl()->text().toStdString(), "Off");
    // For a slider, typeRecord is not a pointer to a record but the track's window handle itself,
    // so it must not be dereferenced as a record.
    auto track = static_cast<TnWindow>(slider->typeRecord);
    EXPECT_EQ(classOf(track), "SimSlider");
    EXPECT_EQ(tn::ui::getParentWindow(track), slider->window);
    // The one pixel of slack allows for rounding of the half height. A window 33 high gives 33 / 2
    // = 16, so a track starting at 15 still passes.
    EXPECT_GE(widget(track)->y(), widgetOf(slider)->height() / 2 - 1);
}

// Read-only mode takes away the sizing frame but leaves the caption, and Display Mode takes away
// both. The maximize box is expected in all three modes.
TEST_F(NodeWindowCreation, FrameStylesFollowTheDiagramMode) {
    struct Case {
        uint8_t viewOptions;
        bool caption;
        bool sizing;
    } cases[] = {
        {0, true, true},
        {VIEW_READ_ONLY, true, false},
        {VIEW_DISPLAY_MODE, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.viewOptions));
        // The mode has to be set before the window is made, since the styles are read from the
        // fresh window and nothing here asks an existing one to change its frame.
        simSettings.viewOptions = c.viewOptions;
        Node *plot = block("plot", 80, 80, 200, 120);
        ASSERT_NE(createNodeWindow(plot), nullptr);
        CBlock *inner = qobject_cast<CBlockCanvas *>(widgetOf(plot))->innerWindow();
        EXPECT_EQ(inner->hasCaption(), c.caption);
        EXPECT_EQ(inner->hasSizingFrame(), c.sizing);
        EXPECT_TRUE(inner->frameStyle() & WS_MAXIMIZEBOX);
        destroyNodeWindow(plot);
    }
}

TEST_F(NodeWindowCreation, DisplayModeLeavesOutTabColumnsAndWindowlessKinds) {
    Node *gain = block("gain", 40, 40, 96, 32);
    Node *variable = block("variable");
    Node *plot = block("plot", 200, 40, 200, 100);
    // The geometry expected below cuts a tab column off both sides, which is only right for a
    // block with tabs on the left and on the right. These checks make sure that gain is such a
    // block.
    ASSERT_GT(getLeftTabCount(gain), 0);
    ASSERT_GT(getRightTabCount(gain), 0);
    simSettings.viewOptions = VIEW_DISPLAY_MODE;
    EXPECT_EQ(createNodeWindow(variable), nullptr);
    EXPECT_EQ(variable->window, nullptr);

    ASSERT_NE(createNodeWindow(gain), nullptr);
    int tab = canvasMetrics().wartWidth;
    // RECT's right and bottom lie just outside the block, while this QRect constructor wants a
    // width and height, hence the differences.
    QRect model(gain->rect.left, gain->rect.top, gain->rect.right - gain->rect.left,
                gain->rect.bottom - gain->rect.top);
    // The window gives up one tab width on each side while the model rectangle stays whole. With
    // gain at x 40 and 96 wide, the window starts at 40 + tab and is 96 - 2 * tab wide.
    EXPECT_EQ(widgetOf(gain)->geometry(), model.adjusted(tab, 0, -tab, 0));

    // Outside Display Mode the inner window keeps room for the tabs.
    simSettings.viewOptions = 0;
    ASSERT_NE(createNodeWindow(plot), nullptr);
    CBlock *inner = qobject_cast<CBlockCanvas *>(widgetOf(plot))->innerWindow();
    // Room is kept only on a side that has tabs. The inner geometry is relative to the container,
    // so its left edge is either 0 or one tab width, whatever the plot's position on the canvas.
    int left = getLeftTabCount(plot) ? tab : 0, right = getRightTabCount(plot) ? tab : 0;
    EXPECT_EQ(inner->geometry(), QRect(left, 0, plot->rect.right - plot->rect.left - left - right,
                                       plot->rect.bottom - plot->rect.top));
}

TEST_F(NodeWindowCreation, StripChartGetsAScrollBarUnderItsPlot) {
    Node *strip = block("plot", 40, 40, 240, 120);
    auto *plot = static_cast<PlotRecord *>(strip->typeRecord);
    // The strip flag and scroll values go into the record before the window is made, because the
    // title, frame style and scroll bar are all checked right after creation. As the steps below
    // show, entry 0 is the page step, entry 2 the current position and entry 3 the upper limit.
    plot->plotFlags |= PLOT_STRIP;
    plot->stripScroll[0] = 10;
    plot->stripScroll[3] = 50;
    ASSERT_NE(createNodeWindow(strip), nullptr);
    auto *box = qobject_cast<CBlockCanvas *>(widgetOf(strip));
    CBlock *inner = box->innerWindow();
    EXPECT_EQ(inner->title().toStdString(), "Strip Chart");
    EXPECT_FALSE(inner->frameStyle() & WS_MAXIMIZEBOX);
    EXPECT_EQ(plot->stripScroll[1], -2);
    int bar = scrollBarHeight();
    // The bar is added below the block's own area: the container grows by its height, but the
    // model rectangle does not include it. Code that compares the two heights must allow for this
    // difference.
    EXPECT_EQ(box->height(), strip->rect.bottom - strip->rect.top + bar);
    auto *scroll = qobject_cast<QScrollBar *>(widget(getStripChartScrollBar(strip)));
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->maximum(), 50);
    // QRect::bottom() is the last row inside the rectangle, so the row after it is the first free
    // one. The bar therefore touches the plot without a gap or an overlap.
    EXPECT_EQ(scroll->y(), inner->geometry().bottom() + 1);

    // Lines by 1, pages by the page step, kept inside the range.
    struct Step {
        int code, position, expected;
    } steps[] = {
        {SB_LINERIGHT, 0, 1},  {SB_PAGERIGHT, 0, 11}, {SB_THUMBPOSITION, 48, 48},
        {SB_PAGERIGHT, 0, 50}, {SB_LINELEFT, 0, 49},  {SB_THUMBTRACK, -5, 0},
    };
    // The steps build on each other, so their order matters: 0 goes to 1, then 1 + 10 = 11, the
    // thumb sets 48, 48 + 10 = 58 is cut to 50, one line back gives 49, and a thumb at -5 is cut
    // to 0. The position argument counts only for the thumb codes. Record and scroll bar must
    // agree after each step.
    for (const Step &s : steps) {
        box->onHScroll(s.code, s.position);
        EXPECT_EQ(plot->stripScroll[2], s.expected);
        EXPECT_EQ(scroll->value(), s.expected);
    }
}

// A block's new window lies above those of the blocks before it, a bezel's
// below them all; a window made again goes back on top.
TEST_F(NodeWindowCreation, NewWindowsStackInTheOrderTheyAreMade) {
    Node *first = block("gain");
    Node *second = block("plot");
    Node *bezel = block("bezel");
    for (Node *node : {first, second, bezel})
        ASSERT_NE(createNodeWindow(node), nullptr);
    // Qt keeps a widget's children in stacking order, with the lowest first, and raise() and
    // lower() move a child within that list. Reading canvas->children() thus gives the order from
    // bottom to top. Other children of the canvas are passed over.
    auto stacking = [&] {
        std::vector<QWidget *> order;
        for (QObject *child : canvas->children())
            if (auto *widget = qobject_cast<QWidget *>(child))
                if (widget == widgetOf(first) || widget == widgetOf(second) || widget == widgetOf(bezel))
                    order.push_back(widget);
        return order;
    };
    // The extra parentheses are needed because braces do not protect commas inside a macro
    // argument. The bezel comes first, at the bottom, although it was made last.
    EXPECT_EQ(stacking(), (std::vector<QWidget *>{widgetOf(bezel), widgetOf(first), widgetOf(second)}));
    destroyNodeWindow(first);
    ASSERT_NE(createNodeWindow(first), nullptr);
    EXPECT_EQ(stacking(), (std::vector<QWidget *>{widgetOf(bezel), widgetOf(second), widgetOf(first)}));
}

// Without a canvas there is no parent for the window. Creation must then return null, leave the
// node's field null and fail quietly, with no message box recorded.
TEST_F(NodeWindowCreation, FailedCreationWithoutCanvasMakesNoWindow) {
    Node *gain = block("gain");
    setCanvasWindow(nullptr, nullptr);
    EXPECT_EQ(createNodeWindow(gain), nullptr);
    EXPECT_EQ(gain->window, nullptr);
    EXPECT_TRUE(screen.boxes.empty());
}

// ---- Showing and hiding with the compound -------------------------------------------------

class NodeWindowShowing : public BlockWindowFixture {};

// One set of blocks is taken through four states: shown at the top level, grouped into a compound,
// viewed from inside that compound, and dissolved again. At each stage a node's window field tells
// whether its level is the one on display.
TEST_F(NodeWindowShowing, WindowsFollowTheCompoundBeingShown) {
    Node *a = block("gain", 40, 40);
    Node *b = block("gain", 200, 40);
    Node *c = block("abs", 40, 200);
    showCurrentGroup();
    for (Node *node : {a, b, c}) {
        ASSERT_NE(node->window, nullptr);
        EXPECT_TRUE(widgetOf(node)->isVisible());
        EXPECT_TRUE(widgetOf(node)->isEnabled());
    }

    // The members of a new compound lose their windows, the compound gets one.
    Node *compound = compoundOf({a, b});
    EXPECT_EQ(a->window, nullptr);
    EXPECT_EQ(b->window, nullptr);
    ASSERT_NE(compound->window, nullptr);
    EXPECT_NE(c->window, nullptr);

    // Without a current group the top level is shown and nested blocks have none.
    List *top = getCurrentGroup();
    setCurrentGroup(nullptr);
    showCurrentGroup();
    EXPECT_EQ(a->window, nullptr);
    EXPECT_NE(compound->window, nullptr);
    EXPECT_NE(c->window, nullptr);

    // Inside the compound its members are shown.
    hideNode(compound);
    hideNode(c);
    setCurrentCompound(compound);
    setCurrentGroup(compoundMembers(compound));
    showCurrentGroup();
    EXPECT_NE(a->window, nullptr);
    EXPECT_NE(b->window, nullptr);
    EXPECT_EQ(c->window, nullptr);

    // Dissolving it back at the top level shows its members there.
    hideNode(a);
    hideNode(b);
    setCurrentCompound(getRootCompound());
    setCurrentGroup(top);
    showCurrentGroup();
    ASSERT_TRUE(dissolveCompound(compound, 0));
    for (Node *node : {a, b, c}) {
        ASSERT_NE(node->window, nullptr);
        EXPECT_TRUE(widgetOf(node)->isVisible());
    }
    EXPECT_EQ(compound->window, nullptr);
    // This has to stay after the last look at compound->window, since the node is gone once it is
    // deleted.
    deleteNode(compound, 0); // kept for undo by the dissolve
}

// Windows report moves and sizes back to the model, as the moving tests show. Here the changes
// start from the model, so that report must not mark the diagram as modified.
TEST_F(NodeWindowShowing, ShowingAndResizingByTheModelLeaveTheDiagramUnchanged) {
    Node *plot = block("plot", 80, 80, 240, 120);
    Node *meter = block("meter", 400, 80, 160, 120);
    diagramModified = false;
    showCurrentGroup();
    // Qt may deliver show and resize events later through its queue. Running them now brings any
    // late report from a window before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(diagramModified);
    // The last two arguments are a width and a height, not a right and bottom edge: the container
    // is expected to be 300 by 140.
    setNodeRect(plot, 80, 80, 300, 140);
    auto *box = qobject_cast<CBlockCanvas *>(widgetOf(plot));
    EXPECT_EQ(box->size(), QSize(300, 140));
    int tab = canvasMetrics().wartWidth;
    int tabs = (getLeftTabCount(plot) ? tab : 0) + (getRightTabCount(plot) ? tab : 0);
    EXPECT_EQ(box->innerWindow()->width(), 300 - tabs);
    EXPECT_FALSE(diagramModified);
    EXPECT_NE(meter->window, nullptr);
}

TEST_F(NodeWindowShowing, DisablingNeedsAnActiveFrameAndShowingEnablesAgain) {
    Node *gain = block("gain");
    showNode(gain);
    ASSERT_TRUE(widgetOf(gain)->isEnabled());
    // With no main frame window set, disableAllNodeWindows leaves the blocks enabled. The same
    // call after the frame is set disables them, and showNode is then enough to enable the block
    // again.
    canvasState().mainFrameWindow = nullptr;
    disableAllNodeWindows();
    EXPECT_TRUE(widgetOf(gain)->isEnabled());
    canvasState().mainFrameWindow = host.get();
    disableAllNodeWindows();
    EXPECT_FALSE(widgetOf(gain)->isEnabled());
    showNode(gain);
    EXPECT_TRUE(widgetOf(gain)->isEnabled());
    EXPECT_TRUE(widgetOf(gain)->isVisible());
}

TEST_F(NodeWindowShowing, TabWindowsHideShowAndGoWithTheirBlock) {
    Node *gain = block("gain");
    showNode(gain);
    Wart *in = static_cast<Wart *>(gain->inputs.items[0]);
    Wart *out = static_cast<Wart *>(gain->outputs.items[0]);
    // The tabs are given windows by hand, so that hiding, showing and destroying can be checked
    // without depending on when tab windows are normally made.
    for (Wart *w : {in, out})
        w->window = createTabWindow("", nullptr, 0, 0, 16, 16, WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(classOf(in->window), "simWart");
    hideNodeWarts(gain);
    EXPECT_TRUE(widget(in->window)->isHidden());
    showNodeWarts(gain);
    EXPECT_FALSE(widget(out->window)->isHidden());
    // The handle is copied first because destroying the block clears in->window. Without the copy
    // there would be nothing left to ask whether the window itself is gone.
    TnWindow inWindow = in->window;
    destroyNodeWindow(gain);
    EXPECT_EQ(in->window, nullptr);
    EXPECT_EQ(out->window, nullptr);
    EXPECT_FALSE(tn::ui::isWindow(inWindow));
}

// ---- Destroying: every field that kept a window is cleared ---------------------------------

class NodeWindowDestruction : public BlockWindowFixture {};

// For each kind, the window is made and destroyed, then three things are checked: the fields that
// held handles are null, the handles no longer name windows, and the count of GDI objects is back
// where it started.
TEST_F(NodeWindowDestruction, EveryPerTypeFieldIsCleared) {
    const char *types[] = {"gain",      "plot",   "meter",  "comment", "bezel",
                           "histogram", "button", "slider", "label"};
    for (const char *type : types) {
        SCOPED_TRACE(type);
        Node *node = block(type);
        // Kind 21 is the label. Its own colours and font are switched on before creation so that a
        // brush and a font really get made; otherwise the release of both would go untested. A
        // negative lfHeight asks for a character height rather than a cell height.
        if (node->kind == 21) {
            auto *label = static_cast<LabelRecord *>(node->typeRecord);
            label->overrideColors = 1;
            label->overrideFont = 1;
            std::snprintf(label->font.lfFaceName, sizeof label->font.lfFaceName, "%s", "Sans");
            label->font.lfHeight = -12;
        }
        int objects = tn::ui::countGdiObjects();
        ASSERT_NE(createNodeWindow(node), nullptr);
        // Handles are copied while they are still valid, since the fields they come from are
        // cleared by the destruction being tested.
        std::vector<TnWindow> made{node->window};
        if (TnWindow content = getNodeContentWindow(node)) made.push_back(content);
        if (node->kind == 21) {
            auto *label = static_cast<LabelRecord *>(node->typeRecord);
            EXPECT_NE(label->brush, nullptr);
            EXPECT_NE(label->fontHandle, nullptr);
            EXPECT_GT(label->pointSize, 0);
        }
        destroyNodeWindow(node);
        EXPECT_EQ(node->window, nullptr);
        EXPECT_EQ(getNodeContentWindow(node), nullptr);
        for (TnWindow w : made)
            EXPECT_FALSE(tn::ui::isWindow(w));
        // The general checks above cover every kind. These cases look at the raw per-type field as
        // well, because a stale handle there could be used after its window is gone.
        switch (node->kind) {
        case 3:
            EXPECT_EQ(static_cast<MeterRecord *>(node->typeRecord)->window, nullptr);
            break;
        case 4:
            EXPECT_EQ(static_cast<CommentRecord *>(node->typeRecord)->textWindow, nullptr);
            break;
        case 5:
            EXPECT_EQ(static_cast<BezelRecord *>(node->typeRecord)->window, nullptr);
            break;
        case 6:
            EXPECT_EQ(static_cast<HistogramRecord *>(node->typeRecord)->window, nullptr);
            break;
        case 21: {
            auto *label = static_cast<LabelRecord *>(node->typeRecord);
            EXPECT_EQ(label->brush, nullptr);
            EXPECT_EQ(label->fontHandle, nullptr);
            break;
        }
        // Here typeRecord as a whole must become null, not a field within it.
        case 74:
            EXPECT_EQ(node->typeRecord, nullptr);
            break;
        default:
            break;
        }
        // A brush or font that was forgotten would leave the count higher than before, even if its
        // field had been cleared.
        EXPECT_EQ(tn::ui::countGdiObjects(), objects);
    }
}

TEST_F(NodeWindowDestruction, StripChartLosesItsScrollBarAndMaximisedBlockGoesBack) {
    Node *strip = block("plot", 40, 40, 240, 120);
    static_cast<PlotRecord *>(strip->typeRecord)->plotFlags |= PLOT_STRIP;
    Node *gain = block("gain", 400, 40);
    showCurrentGroup();
    TnWindow bar = getStripChartScrollBar(strip);
    ASSERT_NE(bar, nullptr);
    // Maximizing the strip chart hides the other block. Destroying the maximized window must undo
    // that too, or gain would stay hidden with no maximized block left to restore.
    qobject_cast<CBlockCanvas *>(widgetOf(strip))->innerWindow()->sysCommand(SC_MAXIMIZE);
    ASSERT_EQ(getMaximizedNode(), strip);
    ASSERT_TRUE(widgetOf(gain)->isHidden());
    destroyNodeWindow(strip);
    EXPECT_EQ(getStripChartScrollBar(strip), nullptr);
    EXPECT_FALSE(tn::ui::isWindow(bar));
    EXPECT_EQ(getMaximizedNode(), nullptr);
    EXPECT_FALSE(widgetOf(gain)->isHidden());
}

TEST_F(NodeWindowDestruction, LineBlockPenGoesWithItsWindowAndHiding) {
    Node *line = block("lineDraw");
    auto *record = static_cast<LineDrawRecord *>(line->typeRecord);
    int objects = tn::ui::countGdiObjects();
    ASSERT_NE(createNodeWindow(line), nullptr);
    EXPECT_NE(record->pen, nullptr);
    // hideNode does more than make the window invisible: it takes the window down, and the pen
    // goes with it. The pen must be both cleared in the record and released, which the object
    // count confirms.
    hideNode(line);
    EXPECT_EQ(record->pen, nullptr);
    EXPECT_EQ(line->window, nullptr);
    EXPECT_EQ(tn::ui::countGdiObjects(), objects);
}

// ---- Moving ------------------------------------------------------------------------------

class NodeWindowMoving : public BlockWindowFixture {};

// Snapping cuts off the remainder rather than rounding to the nearest or the lower step. With a
// step of 8, 13 becomes 8 and 21 becomes 16, but -13 becomes -8, not -16. The two checks on the
// step guard these numbers.
TEST_F(NodeWindowMoving, SnapToGridMovesTowardsZero) {
    ASSERT_EQ(canvasMetrics().gridStepX, 8);
    ASSERT_EQ(canvasMetrics().gridStepY, 8);
    struct Case {
        bool snap;
        int x, y, expectX, expectY;
    } cases[] = {
        {true, 13, 21, 8, 16},
        {true, -13, 5, -8, 0},
        {true, 24, 32, 24, 32},
        {false, 13, 21, 13, 21},
    };
    Node *gain = block("gain", 100, 100);
    showNode(gain);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        canvasState().snapToGrid = c.snap;
        // The width is taken before the move, because snapping may shift the block but must not
        // change its size.
        int width = gain->rect.right - gain->rect.left;
        moveNode(gain, c.x, c.y);
        EXPECT_EQ(gain->rect.left, c.expectX);
        EXPECT_EQ(gain->rect.top, c.expectY);
        EXPECT_EQ(gain->rect.right - gain->rect.left, width);
        EXPECT_EQ(widgetOf(gain)->pos(), QPoint(c.expectX, c.expectY));
    }
}

TEST_F(NodeWindowMoving, OnlyARealMoveChangesTheDiagram) {
    Node *gain = block("gain", 40, 40);
    showNode(gain);
    diagramModified = false;
    // The target equals the present position, and 40 is a multiple of the grid step of 8, so
    // snapping cannot turn this into a real move.
    moveNode(gain, 40, 40);
    EXPECT_FALSE(diagramModified);
    offsetNode(gain, TnPoint{16, 8});
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(gain->rect.left, 56);
    moveNodeToPoint(gain, TnPoint{0, 0});
    EXPECT_EQ(widgetOf(gain)->pos(), QPoint(0, 0));
}

TEST_F(NodeWindowMoving, MovedAnimateBlockKeepsItsNewPosition) {
    Node *animate = block("animate", 40, 40);
    showNode(animate);
    canvasState().snapToGrid = 1;
    // Both coordinates are snapped before they are stored: 101 goes down to 96 and 67 to 64. The
    // animate block keeps a position in its own record, which has to match the window.
    showMovedNode(animate, 101, 67);
    auto *record = static_cast<AnimateRecord *>(animate->typeRecord);
    EXPECT_EQ(record->x, 96);
    EXPECT_EQ(record->y, 64);
    EXPECT_EQ(widgetOf(animate)->pos(), QPoint(96, 64));
    EXPECT_FALSE(widgetOf(animate)->isHidden());
}

TEST_F(NodeWindowMoving, ModelFollowsAWindowMovedOnTheCanvas) {
    Node *gain = block("gain", 40, 40);
    Node *plot = block("plot", 200, 200, 200, 120);
    showCurrentGroup();
    // Here the widget is moved directly, without moveNode, so the new rectangle can only come from
    // the window telling the model about its move.
    widgetOf(gain)->move(104, 64);
    EXPECT_EQ(gain->rect.left, 104);
    EXPECT_EQ(gain->rect.top, 64);
    widgetOf(plot)->move(160, 48);
    EXPECT_EQ(plot->rect.left, 160);
    EXPECT_EQ(plot->rect.top, 48);

    // In Display Mode the window sits right of where the tab column was.
    simSettings.viewOptions = VIEW_DISPLAY_MODE;
    // Hiding and showing makes the window anew, which is how the changed mode takes effect on its
    // position.
    hideNode(gain);
    showNode(gain);
    int tab = canvasMetrics().wartWidth;
    EXPECT_EQ(widgetOf(gain)->x(), 104 + tab);
    // The way back must subtract the tab width that was added for display: a window at 120 + tab
    // means a block at 120. If it did not, each move would push the block further right by one
    // tab.
    widgetOf(gain)->move(120 + tab, 64);
    EXPECT_EQ(gain->rect.left, 120);
}
} // namespace

namespace {

using namespace blockwintest;

class NodeWindowPreferences : public BlockWindowFixture {};

TEST_F(NodeWindowPreferences, ParameterBlocksAreSizedAgainBySelector) {
    Node *constant = block("const", 40, 40);
    Node *wave = block("sinusoid", 200, 40);
    Node *abs = block("abs", 400, 40);
    ASSERT_GT(getNodeParamCount(wave), 0);
    ASSERT_EQ(getNodeParamCount(abs), 0);
    showCurrentGroup();
    // The natural sizes are kept before all three blocks are stretched to 300 by 90. Left and top
    // stay the same, so comparing right and bottom edges later is enough to compare sizes.
    RECT constSize = constant->rect, waveSize = wave->rect;
    for (Node *node : {constant, wave, abs}) setNodeRect(node, node->rect.left, node->rect.top, 300, 90);
    // Selector 1 brings the const block back to its natural size and leaves the sinusoid
    // stretched; selector 2 then resizes the sinusoid. The abs block has no parameters and keeps
    // its 300 in both passes.
    resizeParameterNodes(1);
    EXPECT_EQ(constant->rect.right, constSize.right);
    EXPECT_EQ(constant->rect.bottom, constSize.bottom);
    EXPECT_EQ(widgetOf(constant)->width(), constSize.right - constSize.left);
    EXPECT_EQ(wave->rect.right - wave->rect.left, 300);
    resizeParameterNodes(2);
    EXPECT_EQ(wave->rect.right, waveSize.right);
    EXPECT_EQ(abs->rect.right - abs->rect.left, 300);
}

} // namespace

TEST_F(NodeWindowShowing, OpenCompoundsBoundaryTabsFollowTheCanvasSize) {
    // A compound fed from outside and feeding outside: one boundary tab each way.
    Node *source = block("const", 40, 40);
    Node *inside = block("gain", 200, 40);
    Node *sink = block("abs", 400, 40);
    wire(source, inside);
    wire(inside, sink);
    Node *compound = compoundOf({inside});
    ASSERT_EQ(compound->inputs.count, 1u);
    ASSERT_EQ(compound->outputs.count, 1u);
    hideNode(compound);
    hideNode(source);
    hideNode(sink);
    // The compound is marked open and made current before its members are shown, so that its own
    // tabs act as boundary tabs of the canvas.
    compound->flags |= NF_OPEN;
    setCurrentCompound(compound);
    setCurrentGroup(compoundMembers(compound));
    showCurrentGroup();
    auto *output = static_cast<Wart *>(compound->outputs.items[0]);
    const CanvasMetrics &m = canvasMetrics();
    struct Case {
        int width, height;
    } cases[] = {{800, 600}, {500, 300}, {900, 700}};
    // The canvas first shrinks and then grows, so a tab that follows in one direction only would
    // be noticed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        canvas->resize(c.width, c.height);
        resizeCanvas(c.width, c.height);
        ASSERT_NE(output->window, nullptr);
        QWidget *tab = widget(output->window);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->parentWidget(), canvas);
        // On the right edge, half way down.
        EXPECT_EQ(tab->x(), c.width - m.wartWidth);
        // The middle of the tab is compared with the middle of the canvas, with one line height of
        // slack. For a canvas 600 high, the tab's centre must lie within a line height of 300.
        EXPECT_NEAR(tab->y() + m.lineHeight / 2, c.height / 2, m.lineHeight);
    }
    destroyWartWindow(output);
    destroyWartWindow(static_cast<Wart *>(compound->inputs.items[0]));
    compound->flags &= uint8_t(~NF_OPEN);
    setCurrentCompound(getRootCompound());
}

namespace {
// A window frame of a few pixels, as some styles draw it.
class FramedServices : public RecordingServices {
  public:
    // The width must not be zero: with no frame, adding it a second time would change nothing and
    // the bezel test below could not tell.
    int getWindowBorder() override { return 3; }
};
} // namespace

TEST_F(NodeWindowShowing, BezelSizedByItsWindowKeepsThatSizeWithItsFrame) {
    FramedServices framed;
    setAppServices(&framed);
    Node *bezel = block("bezel", 40, 40);
    showCurrentGroup();
    QWidget *window = widgetOf(bezel);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    for (QSize wanted : {QSize(300, 200), QSize(120, 90)}) {
        SCOPED_TRACE(wanted.width());
        window->resize(wanted);
        // Pending events are run so that the size given to the window has reached the block before
        // updateNodeSize works from its record.
        QCoreApplication::processEvents();
        // Sized again from its record: the frame is not added a second time.
        for (int round = 0; round < 2; ++round) {
            updateNodeSize(bezel);
            EXPECT_EQ(bezel->rect.right - bezel->rect.left, wanted.width());
            EXPECT_EQ(bezel->rect.bottom - bezel->rect.top, wanted.height());
        }
    }
    destroyNodeWindow(bezel);
    // The framed object lives only as long as this test, so the fixture's own services are put
    // back after the last window call.
    setAppServices(&screen);
}
