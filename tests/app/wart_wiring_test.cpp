// Wiring with the mouse on tab windows, the nearest-tab search, taking an
// input off its wire, the label toggles and the tab types.
#include "wart_test_fixture.h"

#include "tarnis32/model/compound.h"
#include "tarnis32/model/connections.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace warttest;

namespace {

// Two blocks side by side, not connected.
class WartWiringTest : public WartFixture {
  protected:
    // The base SetUp must run first: it creates the canvas and registers the window classes that
    // showTwoBlocks needs for its block and tab windows.
    void SetUp() override {
        WartFixture::SetUp();
        showTwoBlocks();
    }
    // Releases a drag begun on from at the canvas point (x, y).
    static void dragTo(Wart *from, int x, int y) {
        int ox = 0, oy = 0;
        // The handlers take points relative to the tab's own corner, so the corner is read first
        // and subtracted. With out at canvas (134, 62), the canvas point (305, 70) becomes (171,
        // 8); points left of or above the tab become negative.
        getWartWindowCanvasPos(from, &ox, &oy);
        wartLeftButtonDown(from, 4, 4, 0);
        wartMouseMove(from, x - ox, y - oy);
        wartLeftButtonUp(from, x - ox, y - oy);
    }
    // Fills in the drag state by hand, without a press, so that findNearestWart can be asked about
    // an exact point. The active flag stays false; TearDown resets the state.
    void setDragPoint(int x, int y, Wart *from) {
        wireDragState().source = from;
        wireDragState().currentX = x;
        wireDragState().currentY = y;
    }
};

} // namespace

TEST_F(WartWiringTest, DragFromAnOutputOntoAnInputConnects) {
    // The input's window covers 16 x 16 pixels from canvas (300, 62), so this point is a direct
    // hit and does not depend on the radius search.
    dragTo(out, 305, 70); // inside the input's window
    EXPECT_EQ(in->source, out);
    EXPECT_EQ(findListMember(&out->fanOut, in), 1);
    ASSERT_EQ(undoRecords().size(), 1u);
    EXPECT_EQ(undoRecords()[0].code, UNDO_CONNECT_BLOCKS);
    EXPECT_EQ(undoRecords()[0].object, out);
    EXPECT_EQ(undoRecords()[0].other, in);
    EXPECT_FALSE(wireDragState().active);
    // SetUp clears this flag after the canvas is made, so here it shows that connecting marks the
    // diagram as changed.
    EXPECT_TRUE(diagramModified);
}

// Sends real Qt events through the tab's widget, where the other wiring tests call the wart
// functions directly. This covers the translation from mouse button and position to those calls.
TEST_F(WartWiringTest, MouseEventsOnTheTabWindowWire) {
    QWidget *from = tn::ui::windowWidget(out->window);
    QPointF start(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, start, from->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &press);
    EXPECT_TRUE(wireDragState().active);
    // The release goes to the tab that was pressed, even though the mouse is over another one, so
    // the canvas point has to be mapped into that tab's coordinates: (305, 70) becomes (171, 8).
    QPointF over = QPointF(from->mapFrom(canvas.get(), QPoint(305, 70)));
    QMouseEvent release(QEvent::MouseButtonRelease, over, from->mapToGlobal(over), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &release);
    EXPECT_EQ(in->source, out);
    QMouseEvent right(QEvent::MouseButtonPress, start, from->mapToGlobal(start), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &right);
    EXPECT_EQ(getWartTipOwner(), out);
    QMouseEvent rightUp(QEvent::MouseButtonRelease, start, from->mapToGlobal(start),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &rightUp);
    EXPECT_EQ(getWartTipOwner(), nullptr);
}

TEST_F(WartWiringTest, DragFromAnInputFindsTheNearestOutput) {
    // The output's wire end is (151, 70), one pixel right of its 16 pixel wide tab and at its mid
    // height. The release is 19 pixels right and 5 below, about 20 in all and inside the 50 pixel
    // radius, but outside the tab's window.
    dragTo(in, 170, 75); // 19 pixels from the output's wire end
    EXPECT_EQ(in->source, out);
    ASSERT_EQ(undoRecords().size(), 1u);
    // The pair is stored in drag order, not as driver and driven: a drag from the input puts the
    // input first, though the connection itself still runs from out to in.
    EXPECT_EQ(undoRecords()[0].object, in) << "recorded from the tab the drag began on";
    EXPECT_EQ(undoRecords()[0].other, out);
}

TEST_F(WartWiringTest, DragFollowsTheMouseAsAnOverlay) {
    wartLeftButtonDown(out, 4, 4, 0);
    const WireDragState &drag = wireDragState();
    EXPECT_TRUE(drag.active);
    EXPECT_EQ(drag.source, out);
    // The start is the press point on the canvas: the tab's corner (134, 62) plus (4, 4).
    EXPECT_EQ(drag.startX, 138);
    EXPECT_EQ(drag.startY, 66);
    wartMouseMove(out, 100, 30);
    // Moves are converted the same way: 134 + 100 and 62 + 30.
    EXPECT_EQ(drag.currentX, 234);
    EXPECT_EQ(drag.currentY, 92);
    EXPECT_EQ(drag.startX, 138) << "the fixed end stays";
    // A second press while dragging ends the drag without connecting.
    wartLeftButtonDown(out, 4, 4, 0);
    EXPECT_FALSE(drag.active);
    EXPECT_EQ(in->source, nullptr);
}

TEST_F(WartWiringTest, ReleaseNearAnInputConnectsWithinTheRadiusOnly) {
    // The input's wire end is (299, 70): 29 pixels left of it is inside the
    // 50 pixel radius, 60 pixels is not.
    dragTo(out, 240, 70);
    // Nothing is recorded for this failed attempt either, which is why the count at the end is
    // one.
    EXPECT_EQ(in->source, nullptr) << "59 pixels away";
    dragTo(out, 270, 70);
    EXPECT_EQ(in->source, out);
    EXPECT_EQ(undoRecords().size(), 1u);
}

TEST_F(WartWiringTest, DraggingAConnectedInputAwayDisconnectsIt) {
    // Connects the pair directly and adds no undo record, so the single record checked below comes
    // from the drag.
    ASSERT_EQ(redrawWireIfShown(out, in), 1);
    dragTo(in, 450, 300); // empty canvas, far from every tab
    EXPECT_EQ(in->source, nullptr);
    EXPECT_EQ(out->fanOut.count, 0u);
    ASSERT_EQ(undoRecords().size(), 1u);
    // The press takes the wire off and the drag goes on from out, so the record names the former
    // source first and the input second.
    EXPECT_EQ(undoRecords()[0].code, UNDO_DISCONNECT_BLOCKS);
    EXPECT_EQ(undoRecords()[0].object, out);
    EXPECT_EQ(undoRecords()[0].other, in);
}

TEST_F(WartWiringTest, DraggingItBackOntoTheSameInputLeavesItDisconnected) {
    // This connection leaves no undo record, so the count at the end covers the mouse actions
    // alone.
    ASSERT_EQ(redrawWireIfShown(out, in), 1);
    wartLeftButtonDown(in, 4, 4, 0);
    // The drag now continues from the former source.
    EXPECT_EQ(wireDragState().source, out);
    // The fixed end is now the wire end of out, (134 + 16 + 1, 62 + 8), not the point that was
    // pressed on the input.
    EXPECT_EQ(wireDragState().startX, 151);
    EXPECT_EQ(wireDragState().startY, 70);
    EXPECT_TRUE(wartDragInfo().startedByDisconnect);
    // Releasing over the input just taken off must not connect it again, although it is free and
    // directly under the mouse.
    wartLeftButtonUp(in, 6, 6); // over the input itself
    EXPECT_EQ(in->source, nullptr);
    // The input is unconnected now, so this press drags from the input itself and looks for an
    // output. The release lands at canvas (280, 68), about 129 pixels from the wire end of out and
    // beyond the radius.
    wartLeftButtonDown(in, 4, 4, 0);
    wartLeftButtonUp(in, -20, 6); // near it, on empty canvas
    EXPECT_EQ(in->source, nullptr);
    EXPECT_EQ(undoRecords().size(), 1u) << "one disconnect, no connect";
}

TEST_F(WartWiringTest, MovingTheWireToAnotherInputReconnectsIt) {
    Node *other = showWithTabs(makeCatalogueBlock("gain", nullptr), 300, 200);
    Wart *otherIn = getInputWart(other, 1);
    ASSERT_EQ(redrawWireIfShown(out, in), 1);
    // The second gain's input covers 16 pixels each way from canvas (300, 212), so the release
    // falls inside it.
    dragTo(in, 305, 220);
    EXPECT_EQ(in->source, nullptr);
    EXPECT_EQ(otherIn->source, out);
    // Moving a wire takes two records, the disconnect at the press and then the connect at the
    // release.
    ASSERT_EQ(undoRecords().size(), 2u);
    EXPECT_EQ(undoRecords()[1].code, UNDO_CONNECT_BLOCKS);
}

TEST_F(WartWiringTest, NoWiringWhileReadOnlyInDisplayModeOrRunning) {
    // Each row turns on exactly one of the four conditions, so every one of them is shown to block
    // the drag by itself.
    struct Case {
        bool readOnly, lockedSetting, display, running;
    } cases[] = {{true, false, false, false},
                 {false, true, false, false},
                 {false, false, true, false},
                 {false, false, false, true}};
    uint8_t saved = simSettings.viewOptions;
    for (const Case &c : cases) {
        editor.readOnly = c.readOnly;
        // Built from the saved value each time, so the bit set for one row does not carry over
        // into the next.
        simSettings.viewOptions =
            uint8_t(c.lockedSetting ? saved | VIEW_READ_ONLY : saved & ~VIEW_READ_ONLY);
        editor.displayMode = c.display;
        setSimRunning(c.running);
        wartLeftButtonDown(out, 4, 4, 0);
        EXPECT_FALSE(wireDragState().active)
            << c.readOnly << c.lockedSetting << c.display << c.running;
    }
    // The fixture does not restore this global setting; left changed, it could block wiring in
    // later tests.
    simSettings.viewOptions = saved;
    setSimRunning(0);
}

TEST_F(WartWiringTest, CtrlClickOpensTheConnectorProperties) {
    // Static so that the lambda can set it without a capture. It outlives the test body, hence the
    // separate reset on the next line for repeated runs.
    static Wart *asked = nullptr;
    asked = nullptr;
    wartWindowHooks().connectorProperties = [](Wart *w) { asked = w; };
    wartLeftButtonDown(out, 4, 4, WMK_CONTROL);
    EXPECT_EQ(asked, out);
    EXPECT_FALSE(wireDragState().active);
    asked = nullptr;
    wartLeftButtonDown(out, 4, 4, WMK_CONTROL | WMK_SHIFT);
    EXPECT_EQ(asked, nullptr) << "Ctrl with Shift starts a drag";
    EXPECT_TRUE(wireDragState().active);
    // The fixture does not reset these hooks, so the test puts the defaults back itself. The drag
    // still active here is cleared by TearDown.
    wartWindowHooks() = WartWindowHooks{};
}

TEST_F(WartWiringTest, RefusedConnectionLeavesBothTabsAlone) {
    Node *second = showWithTabs(makeCatalogueBlock("const", nullptr), 50, 200);
    ASSERT_EQ(redrawWireIfShown(out, in), 1);
    // The input is taken: the rules refuse a second driver.
    EXPECT_EQ(redrawWireIfShown(getOutputWart(second, 1), in), 0);
    // The refusal must also keep the existing driver, not only return 0.
    EXPECT_EQ(in->source, out);
    EXPECT_EQ(redrawWireIfShown(out, getOutputWart(second, 1)), 0) << "output to output";
}

// ---- The nearest tab ------------------------------------------------------------

TEST_F(WartWiringTest, NearestTabBySideConnectionAndOwnBlock) {
    Node *near = showWithTabs(makeCatalogueBlock("gain", nullptr), 200, 50);
    Wart *nearIn = getInputWart(near, 1);
    Wart *nearOut = getOutputWart(near, 1);
    // Wire ends: near's input (199, 70), its output (301, 70); gain's input
    // (299, 70); the source's output (151, 70).
    setDragPoint(290, 70, out);
    // The input at x 299 is 9 pixels away and near's input 91. Near's output at x 301 is 11 away,
    // but outputs do not count with this flag.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), in);
    setDragPoint(160, 70, out);
    EXPECT_EQ(findNearestWart(FNW_INPUTS), nearIn);
    // Without the inputs flag the search wants outputs. The one at x 151 is closest but belongs to
    // the drag's own block, so near's output, 141 pixels away, wins over gain's at x 401.
    EXPECT_EQ(findNearestWart(0), nearOut) << "outputs of other blocks only";
    EXPECT_EQ(findNearestWart(FNW_ALL), out) << "every tab, the drag's own too";
    // The drag's own block is left out.
    setDragPoint(205, 70, nearOut);
    // Near's own input is only 6 pixels away and is skipped; the next free input is 94 pixels
    // away.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), in);
    EXPECT_EQ(findNearestWart(0), out);
    // Connected inputs are no candidates.
    nodeConnect(source, 1, 0, gain, 1, 1);
    setDragPoint(290, 70, out);
    // The input 9 pixels away is taken, so the answer moves to near's input at 91 pixels.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), nearIn);
    // The radius applies only when asked for.
    setDragPoint(500, 300, out);
    // Near's input is about 379 pixels from this point, so the same candidate is found without the
    // radius and lost with it.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), nearIn);
    EXPECT_EQ(findNearestWart(FNW_INPUTS | FNW_RADIUS), nullptr);
}

TEST_F(WartWiringTest, NearestTabTakesTheEnableInputAndIgnoresHiddenTabs) {
    Wart *enable = addEnableTab(gain);
    setWartSide(enable, SIDE_TOP);
    showTab(enable, 42, 0); // wire end (350, 49)
    setDragPoint(350, 40, out);
    // The enable tab is 9 pixels from the point and the ordinary input about 59, so the enable tab
    // has to take part in the search to be found.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), enable);
    // A block without windows is not on the canvas.
    Node *hidden = makeCatalogueBlock("gain", nullptr);
    (void)hidden;
    setDragPoint(0, 0, out);
    // From the corner the ordinary input is about 307 pixels away and the enable tab about 353.
    EXPECT_EQ(findNearestWart(FNW_INPUTS), in);
}

// ---- Taking an input off its wire --------------------------------------------

TEST_F(WartWiringTest, DisconnectWartAnswersWhetherAWireWent) {
    EXPECT_EQ(disconnectWart(in), 0) << "not connected";
    EXPECT_EQ(disconnectWart(out), 0) << "an output";
    EXPECT_EQ(disconnectWart(nullptr), 0);
    nodeConnect(source, 1, 0, gain, 1, 1);
    EXPECT_EQ(disconnectWart(in), 1);
    EXPECT_EQ(in->source, nullptr);
    // Both ends of the link must go: the input's source and the input's entry in the output's
    // fan-out list.
    EXPECT_EQ(findListMember(&out->fanOut, in), 0);
    EXPECT_EQ(disconnectWart(in), 0) << "only once";
}

TEST_F(WartWiringTest, BoundaryTabsOfTheOpenCompoundSitOnTheOtherSide) {
    // The gain is wired on both sides before it is enclosed, so the compound gets one boundary tab
    // for each of the two wires that cross its edge.
    Node *inner = makeCatalogueBlock("gain", nullptr);
    Node *sink = makeCatalogueBlock("display", nullptr);
    wire(source, inner);
    wire(inner, sink);
    Node *compound = compoundOf({inner});
    ASSERT_NE(compound, nullptr);
    Wart *boundaryIn = getInputWart(compound, 1);
    Wart *boundaryOut = getOutputWart(compound, 1);
    ASSERT_NE(boundaryIn, nullptr);
    ASSERT_NE(boundaryOut, nullptr);
    EXPECT_EQ(isWartOnInputSide(boundaryIn), 1) << "seen from outside";
    EXPECT_EQ(isWartOnInputSide(boundaryOut), 0);
    Node *previous = getCurrentCompound();
    // The open compound is changed only after the last ASSERT, so a failed one cannot return early
    // and leave it open for later tests.
    setCurrentCompound(compound);
    EXPECT_EQ(isWartOnInputSide(boundaryIn), 0) << "seen from inside";
    EXPECT_EQ(isWartOnInputSide(boundaryOut), 1);
    // Inside, the output boundary tab is the one to take off its wire.
    EXPECT_EQ(disconnectWart(boundaryIn), 0);
    EXPECT_EQ(disconnectWart(boundaryOut), 1);
    EXPECT_EQ(boundaryOut->source, nullptr);
    setCurrentCompound(previous);
    EXPECT_EQ(isWartOnInputSide(in), 1);
    EXPECT_EQ(isWartOnInputSide(out), 0);
}

// ---- Label toggles ----------------------------------------------------------------

TEST(WartLabels, TrueFalseSwapsOnlyThoseLetters) {
    struct Case {
        char before, after;
    } cases[] = {{'T', 'F'}, {'F', 'T'}, {'t', 't'}, {'+', '+'}, {0, 0}};
    for (const Case &c : cases) {
        Wart wart{};
        wart.label = c.before;
        toggleWartTrueFalse(&wart);
        EXPECT_EQ(wart.label, c.after) << c.before;
    }
    toggleWartTrueFalse(nullptr);
}

TEST_F(WartWiringTest, CtrlRightClickTogglesSignsAndTruthLabels) {
    Node *sum = showWithTabs(makeCatalogueBlock("summingJunction", nullptr), 50, 200);
    Wart *first = getInputWart(sum, 1);
    first->label = '+';
    wartRightButtonDown(first, WMK_CONTROL);
    EXPECT_EQ(first->label, '-');
    EXPECT_TRUE(diagramModified);
    wartRightButtonDown(first, WMK_CONTROL);
    EXPECT_EQ(first->label, '+');
    // Toggling takes the place of the value tip; one right click never does both on this input.
    EXPECT_EQ(getWartTipOwner(), nullptr);
    // On its output Ctrl+right click shows the value instead.
    wartRightButtonDown(getOutputWart(sum, 1), WMK_CONTROL);
    EXPECT_EQ(getWartTipOwner(), getOutputWart(sum, 1));
    wartRightButtonUp(getOutputWart(sum, 1));
    // Without Ctrl, or during a run, the sign stays.
    wartRightButtonDown(first, 0);
    EXPECT_EQ(first->label, '+');
    wartRightButtonUp(first);
    setSimRunning(1);
    wartRightButtonDown(first, WMK_CONTROL);
    EXPECT_EQ(first->label, '+');
    wartRightButtonUp(first);
    setSimRunning(0);

    Node *truth = makeTestBlock(nullptr, 1, 2, 89);
    getOutputWart(truth, 1)->label = 'T';
    getOutputWart(truth, 2)->label = 'F';
    // Clicking one output swaps the labels of both, so the pair keeps one T and one F. The run was
    // ended above, because labels do not toggle while one is active.
    wartRightButtonDown(getOutputWart(truth, 2), WMK_CONTROL);
    EXPECT_EQ(getOutputWart(truth, 1)->label, 'F');
    EXPECT_EQ(getOutputWart(truth, 2)->label, 'T');
}

// ---- Types ------------------------------------------------------------------------------

TEST_F(WartWiringTest, EffectiveTypeIsTheDrivingOutputsForInputs) {
    out->dataType = T_INT;
    in->dataType = T_DOUBLE;
    EXPECT_EQ(getWartEffectiveType(in), T_DOUBLE) << "unconnected: its own";
    nodeConnect(source, 1, 0, gain, 1, 1);
    // Once connected, the input's own T_DOUBLE is ignored, though it is still stored in the tab.
    EXPECT_EQ(getWartEffectiveType(in), T_INT);
    Wart *gainOut = getOutputWart(gain, 1);
    gainOut->dataType = T_FLOAT;
    EXPECT_EQ(getWartEffectiveType(gainOut), T_FLOAT) << "an output of a plain block is its own";
}

TEST_F(WartWiringTest, RefreshWartTypeTakesTheDefaultAndRedraws) {
    Wart *gainOut = getOutputWart(gain, 1);
    int type = getWartDefaultType(gainOut);
    // Drops redraws recorded while the blocks were set up, so that only those from refreshWartType
    // are counted.
    editor.redrawn.clear();
    refreshWartType(gainOut);
    EXPECT_TRUE(editor.redrawn.empty()) << "nothing changed";
    // Picks a type that is sure to differ from the default, whatever the catalogue gives, so the
    // refresh has something to correct.
    gainOut->dataType = uint32_t(type == T_INT ? T_DOUBLE : T_INT);
    gainOut->flags |= WF_MATRIX;
    refreshWartType(gainOut);
    EXPECT_EQ(int(gainOut->dataType), type);
    // The matrix flag has to follow the type: the one set above is cleared unless the default is
    // itself a double matrix.
    EXPECT_EQ(bool(gainOut->flags & WF_MATRIX), type == T_MAT_DOUBLE);
    EXPECT_EQ(int(gain->dataType), type) << "an output gives the block its type";
    EXPECT_EQ(int(gain->output.type), type);
    ASSERT_EQ(editor.redrawn.size(), 1u);
    EXPECT_EQ(editor.redrawn[0], gain);
}
