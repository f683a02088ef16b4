// Tab places on their blocks, wire end points, the geometry and pens of
// wires between blocks, moving tabs across, unlinking and inserting a block
// into a wire, and the canvas painting of wires and feedback.
#include "diagram_canvas_fixture.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/model/connection_rules.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <string>

namespace {

using tn::ui::DcPoint;

constexpr int kPlain = 250; // a kind with no rules of its own
constexpr int kSlider = 74;
constexpr int kCompound = 16;

// An enable tab as the diagram reader makes it.
Wart *addEnableTab(Node *node, int side) {
    // makeWart puts the new tab in the block's input list, so it is taken out again. After that
    // in(node, 1) still means the first plain input, and the enable tab is reached through
    // node->enableWart alone.
    Wart *wart = makeWart(node, 1);
    removeListMember(&node->inputs, wart);
    wart->number = 0;
    wart->flags = uint8_t(wart->flags | WF_ENABLE);
    setWartSide(wart, side);
    node->enableWart = wart;
    return wart;
}

// Top edge of the tab measured from its block's corner, not from the canvas. A block at (10, 20)
// gives the same values as one at (0, 0); getWartCanvasOrigin is the call that adds the block's
// place.
int yOf(Wart *w) {
    int x, y;
    getWartPosition(w, &x, &y);
    return y;
}
int xOf(Wart *w) {
    int x, y;
    getWartPosition(w, &x, &y);
    return x;
}

class TabPlacement : public DiagramCanvasTest {};

// Tabs are 16 pixels high and the block 64. Each side is cut into equal slots, and a tab is
// centred in its slot. Three tabs give slots of 64 / 3 = 21 with the centre at 10, so the tops are
// 10 - 8 = 2, then 23 and 44. Snapping rounds those down to multiples of 8, which gives 0, 16 and
// 40.
TEST_F(TabPlacement, SideTabsShareTheHeightInSlots) {
    struct Case {
        const char *what;
        int tabs;
        bool compact;
        bool snap;
        std::vector<int> ys;
    };
    const Case cases[] = {
        {"one tab centred", 1, false, false, {24}},
        {"two slots", 2, false, false, {8, 40}},
        {"three slots", 3, false, false, {2, 23, 44}},
        {"four slots", 4, false, false, {0, 16, 32, 48}},
        {"compact spacing: one line each", 3, true, false, {0, 16, 32}},
        {"snapped to the half-line grid", 3, false, true, {0, 16, 40}},
    };
    for (const Case &c : cases) {
        Node *node = block(kPlain, c.tabs, c.tabs, 10, 20, 96, 64);
        // Both settings are written on each pass, so no case inherits them from the one before.
        // They are set after the block is made, which works because a tab's place is worked out
        // when it is asked for.
        simSettings.compactTabSpacing = c.compact;
        canvasState().snapToGrid = c.snap;
        for (int i = 0; i < c.tabs; ++i) {
            EXPECT_EQ(yOf(in(node, i + 1)), c.ys[i]) << c.what << " input " << i + 1;
            EXPECT_EQ(xOf(in(node, i + 1)), 0) << c.what;
            EXPECT_EQ(yOf(out(node, i + 1)), c.ys[i]) << c.what << " output " << i + 1;
            EXPECT_EQ(xOf(out(node, i + 1)), 96 - 16) << c.what;
        }
    }
}

// The enable tab counts as one more tab on its side although it is not in the input list. With two
// inputs the left side has three slots of 48 / 3 = 16, and the plain inputs move down to the
// second and third.
TEST_F(TabPlacement, EnableTabTakesTheFirstSlotOfItsSide) {
    Node *node = block(kPlain, 2, 1, 0, 0, 96, 48);
    Wart *enable = addEnableTab(node, SIDE_LEFT);
    place(node, 0, 0, 96, 48);
    int counts[4];
    countWartsPerSide(node, counts);
    EXPECT_EQ(counts[SIDE_LEFT], 3);
    EXPECT_EQ(counts[SIDE_RIGHT], 1);
    EXPECT_EQ(yOf(enable), 0); // slot 16: 0 + 8 - 8
    EXPECT_EQ(yOf(in(node, 1)), 16);
    EXPECT_EQ(yOf(in(node, 2)), 32);
    // On top it leaves the side slots alone and sits between the side tabs.
    setWartSide(enable, SIDE_TOP);
    EXPECT_EQ(yOf(in(node, 1)), 4); // slot 24: 0 + 12 - 8
    EXPECT_EQ(yOf(enable), 0);
    // A top or bottom tab is centred in the width that the side tabs leave free. Here tabs stand
    // on both sides, so the free part runs from 16 to 80 and the tab starts at 40.
    EXPECT_EQ(xOf(enable), (96 - 16) / 2);
    setWartSide(enable, SIDE_BOTTOM);
    EXPECT_EQ(yOf(enable), 48 - 16);
}

// Counterpart of the centred case above. With a tab only on the right, the free width runs from 0
// to 80 and the top tab starts at 32. Once the output has left the right side too, the whole width
// is free and the start is 40.
TEST_F(TabPlacement, TopTabWithoutLeftTabsShiftsLeft) {
    Node *node = block(kPlain, 1, 1, 0, 0, 96, 48);
    setWartSide(in(node), SIDE_TOP);
    // No left tab: both tab widths come off; the output is on the right.
    EXPECT_EQ(xOf(in(node)), (96 - 16 - 16) / 2);
    setWartSide(out(node), SIDE_BOTTOM);
    EXPECT_EQ(xOf(in(node)), (96 - 16) / 2);
}

TEST_F(TabPlacement, SwappedSidesPutInputsRight) {
    Node *node = block(kPlain, 1, 1, 0, 0, 96, 32);
    // The flag must be set before makeWart, because the check is on the side a newly made tab
    // gets. The input that block() made is older than the flag and is not looked at.
    node->flags |= NF_SIDES_SWAPPED;
    Wart *input = makeWart(node, 1);
    place(node, 0, 0, 96, 32);
    EXPECT_EQ(wartSide(input), SIDE_RIGHT);
    EXPECT_TRUE(input->flags & WF_SWAPPED);
    EXPECT_EQ(xOf(input), 96 - 16);
}

// Only the upper 32 of the 64 pixels count for a slider's tabs. One tab is then centred at 16 and
// starts at 8, where a plain block of this height would have it at 24.
TEST_F(TabPlacement, SliderUsesTheUpperHalf) {
    Node *node = block(kSlider, 1, 1, 0, 0, 96, 64);
    EXPECT_EQ(yOf(in(node)), 16 - 8);
}

// The tabs of an open compound are spread over the canvas, here 640 by 480, instead of over the
// block's own 96 by 32. Two inputs share the height in slots of 240, so their centres are at 120
// and 360; the single output is centred at 240.
TEST_F(TabPlacement, OpenCompoundTabsStandOnTheCanvasEdges) {
    Node *compound = block(kCompound, 2, 1, 300, 300, 96, 32);
    compound->flags |= NF_OPEN;
    for (Wart *w : {in(compound, 1), in(compound, 2), out(compound)})
        w->flags |= WF_PASS_THROUGH;
    // An output boundary tab flipped to the left still stands at the right.
    setWartSide(out(compound), SIDE_LEFT);
    EXPECT_EQ(xOf(in(compound, 1)), 0);
    EXPECT_EQ(yOf(in(compound, 1)), 120 - 8);
    EXPECT_EQ(yOf(in(compound, 2)), 240 + 120 - 8);
    EXPECT_EQ(xOf(out(compound)), 640 - 16);
    EXPECT_EQ(yOf(out(compound)), 240 - 8);
    // Canvas coordinates: the compound's own place is not added, and its
    // wires leave towards the inside.
    DcPoint origin = getWartCanvasOrigin(in(compound, 1));
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 112);
    EXPECT_EQ(getWireSide(in(compound, 1)), SIDE_RIGHT);
    EXPECT_EQ(getWireSide(out(compound)), SIDE_LEFT);
}

// The inner compound's own 10 by 10 rectangle plays no part. Its input is laid out on the 64 pixel
// high embed block, which gives y = 24, and the canvas origin adds that block's corner: (50 + 0,
// 60 + 24) = (50, 84).
TEST_F(TabPlacement, ClosedCompoundOfAnEmbedBlockIsPlacedOnTheEmbedBlock) {
    Node *embed = block(KIND_EMBED, 0, 0, 50, 60, 96, 64);
    Node *inner = block(kCompound, 1, 0, 0, 0, 10, 10);
    // The parent is set by hand and cleared again at the end, so the fixture takes both blocks
    // down as it made them, without a link between them.
    inner->parent = embed;
    EXPECT_EQ(getWartPlacementNode(in(inner)), embed);
    EXPECT_EQ(yOf(in(inner)), 24);
    DcPoint origin = getWartCanvasOrigin(in(inner));
    EXPECT_EQ(origin.x, 50);
    EXPECT_EQ(origin.y, 84);
    inner->parent = nullptr;
}

// placeNodeWarts answers 1 when it had to move a tab window and 0 when they already stood right,
// so a second call with nothing changed must give 0. moveWartWindow answers in the same way for a
// single tab.
TEST_F(TabPlacement, TabWindowsMoveToTheirPlaceOnce) {
    Node *node = block(kPlain, 2, 1, 40, 40, 96, 64);
    auto *blockWidget = new QWidget;
    node->window = tn::ui::attachWindow(blockWidget, "SimNode", node);
    std::vector<QWidget *> tabs;
    for (Wart *w : {in(node, 1), in(node, 2), out(node)}) {
        // The tab widgets are children of the block widget. Destroying the block's window at the
        // end takes them along, so the tabs' window fields have to be cleared before that.
        tabs.push_back(new QWidget(blockWidget));
        w->window = tn::ui::attachWindow(tabs.back(), "SimWart", w);
    }
    EXPECT_EQ(placeNodeWarts(node), 1);
    EXPECT_EQ(tabs[0]->geometry(), QRect(0, 8, 16, 16));
    EXPECT_EQ(tabs[1]->geometry(), QRect(0, 40, 16, 16));
    EXPECT_EQ(tabs[2]->geometry(), QRect(80, 24, 16, 16));
    EXPECT_EQ(placeNodeWarts(node), 0);
    EXPECT_EQ(moveWartWindow(in(node, 2)), 0);
    // Flipping moves the window across the block at once.
    flipWartSide(in(node, 2), 1);
    // Only x changes, from 0 to 96 - 16 = 80. The y of 40 is the second of two slots on the right
    // side as it was on the left.
    EXPECT_EQ(tabs[1]->pos(), QPoint(80, 40));
    for (Wart *w : {in(node, 1), in(node, 2), out(node)})
        w->window = nullptr;
    tn::ui::destroyWindow(node->window);
    node->window = nullptr;
}

class WireEndPoints : public DiagramCanvasTest {};

// A wire ends just outside the tab, at the middle of its outer edge. The left end is 100 - 1 = 99
// and the top end 200 - 1 = 199. On the right it is 180 + 16 + 1 = 197, one pixel further out than
// the bottom end, which is the tab's origin plus 16 with nothing added.
TEST_F(WireEndPoints, PerSide) {
    Node *node = block(kPlain, 1, 1, 100, 200, 96, 32);
    // Tab origins: input (100, 208), output (180, 208).
    DcPoint p;
    getWireEndPoint(in(node), &p);
    EXPECT_EQ(p.x, 99);
    EXPECT_EQ(p.y, 216);
    getWireEndPoint(out(node), &p);
    EXPECT_EQ(p.x, 180 + 16 + 1);
    EXPECT_EQ(p.y, 216);
    setWartSide(in(node), SIDE_TOP);
    getWireEndPoint(in(node), &p);
    // With the output still on the right, the top tab starts at (96 - 32) / 2 = 32 inside the
    // block; 8 more reaches its middle, so x is 140.
    EXPECT_EQ(p.x, 100 + (96 - 32) / 2 + 8);
    EXPECT_EQ(p.y, 199);
    setWartSide(in(node), SIDE_BOTTOM);
    getWireEndPoint(in(node), &p);
    EXPECT_EQ(p.y, 200 + 32 - 16 + 16);
    EXPECT_EQ(getOppositeSide(SIDE_TOP), SIDE_BOTTOM);
    EXPECT_EQ(getOppositeSide(SIDE_LEFT), SIDE_RIGHT);
}

class WireGeometryTest : public DiagramCanvasTest {};

// Wires leaving one block are shifted so that their vertical runs do not cover each other. The run
// lies halfway between the end points: from 97 to 199 that is 97 + 51 = 148 for the lower wire,
// and 3 more for the upper one.
TEST_F(WireGeometryTest, ParallelWiresAreStaggeredThreePixelsApart) {
    Node *source = block(kPlain, 0, 2, 0, 0, 96, 64);
    Node *upper = block(kPlain, 1, 0, 200, 100);
    Node *lower = block(kPlain, 1, 0, 200, 200);
    linkWarts(out(source, 1), in(upper));
    linkWarts(out(source, 2), in(lower));
    WireGeometry a, b;
    ASSERT_TRUE(getWireGeometry(out(source, 1), in(upper), &a));
    ASSERT_TRUE(getWireGeometry(in(lower), out(source, 2), &b)); // either order
    EXPECT_EQ(a.output, out(source, 1));
    EXPECT_EQ(b.output, out(source, 2));
    EXPECT_EQ(a.offset - b.offset, 3);
    EXPECT_EQ(a.shape, 0);
    // Both run down at the middle, three pixels apart.
    auto pa = getWirePoints(out(source, 1), in(upper));
    auto pb = getWirePoints(out(source, 2), in(lower));
    // The sizes are asserted, not just expected, because the lines below read points[1] and would
    // run past the end of a shorter route.
    ASSERT_EQ(pa.size(), 5u);
    ASSERT_EQ(pb.size(), 5u);
    EXPECT_EQ(pa[1].x, 97 + 51 + 3);
    EXPECT_EQ(pb[1].x, 97 + 51);
    // The argument scales the shift: the upper wire, 3 pixels off the middle before, is now 6 off.
    // The change shows in the next getWireGeometry call without linking the wires again.
    setWireStagger(2);
    ASSERT_TRUE(getWireGeometry(out(source, 1), in(upper), &a));
    EXPECT_EQ(a.offset, 6);
}

// The shape word records how a tab differs from the usual layout of output right and input left,
// which has shape 0. A top input sets the vertical bit, and an input on the right the mirrored
// one.
TEST_F(WireGeometryTest, ShapeWordFromSidesMirrorsAndStraightBlocks) {
    Node *source = block(kPlain, 0, 1, 0, 0);
    Node *target = block(kPlain, 1, 0, 200, 100);
    linkWarts(out(source), in(target));
    WireGeometry g;
    setWartSide(in(target), SIDE_TOP);
    ASSERT_TRUE(getWireGeometry(out(source), in(target), &g));
    EXPECT_EQ(g.shape, WIRE_SHAPE_IN_VERTICAL);
    EXPECT_EQ(g.offset, 0);
    setWartSide(in(target), SIDE_RIGHT);
    // setWartSide is followed by setting the flag by hand. flipWartSide changes side and flag
    // together, and the mirrored shape is checked with both in place.
    in(target)->flags |= WF_SWAPPED;
    ASSERT_TRUE(getWireGeometry(out(source), in(target), &g));
    EXPECT_EQ(g.shape, WIRE_SHAPE_IN_MIRRORED);
    // Setting the flag on the target block alone is enough: the route shrinks to its two end
    // points, a single straight line.
    target->flags3 |= kNodeStraightWires;
    auto points = getWirePoints(out(source), in(target));
    EXPECT_EQ(points.size(), 2u);
}

// A wire from a block back to itself has an empty route, so callers must be ready for no points at
// all. Opening the block turns its tabs into canvas edge tabs, and the same link then gets a
// route.
TEST_F(WireGeometryTest, TabsOfOneBlockAreJoinedOnlyOnTheOpenCompound) {
    Node *node = block(kPlain, 1, 1, 0, 0);
    linkWarts(out(node), in(node));
    EXPECT_TRUE(getWirePoints(out(node), in(node)).empty());
    node->flags |= NF_OPEN;
    EXPECT_FALSE(getWirePoints(out(node), in(node)).empty());
}

class WirePens : public DiagramCanvasTest {
  protected:
    // Connector classes are kept outside the fixture's blocks and would carry over into the next
    // test, so they are reset here before the base class takes down the rest.
    void TearDown() override {
        resetConnectorClasses();
        DiagramCanvasTest::TearDown();
    }
};

// The pen depends on both tabs and on the kind of wire asked for. Each part changes one thing and
// compares with the scalar pen from the start, so whatever is changed must be put back before the
// next part.
TEST_F(WirePens, ChosenByControlClassAndMatrix) {
    Node *source = block(kPlain, 0, 1, 0, 0);
    Node *target = block(kPlain, 1, 0, 200, 0);
    Wart *o = out(source), *i = in(target);
    WirePenSpec scalar = chooseWirePen(o, i, WIRE_NORMAL);
    EXPECT_EQ(scalar.style, tn::ui::PS_SOLID);

    // Only the input becomes a matrix while the output keeps its type, and that already widens the
    // wire. The colour must stay that of the scalar pen.
    i->dataType = T_MAT_DOUBLE;
    WirePenSpec matrix = chooseWirePen(o, i, WIRE_NORMAL);
    EXPECT_GT(matrix.width, scalar.width);
    EXPECT_EQ(matrix.colour, scalar.colour);
    i->dataType = T_DOUBLE;

    WirePenSpec control = chooseWirePen(o, i, WIRE_CONTROL);
    EXPECT_EQ(control.style, tn::ui::PS_DASH);
    EXPECT_EQ(control.colour, canvasColors().controlWire);

    resetConnectorClasses();
    // addConnectorClass returns the number that a tab stores in connClass. Only the output gets
    // the class here, and its colour is enough to colour the wire.
    o->connClass = uint32_t(addConnectorClass("power", 0x0000FF, 0));
    WirePenSpec coloured = chooseWirePen(o, i, WIRE_NORMAL);
    EXPECT_EQ(coloured.colour, 0x0000FFu);
    EXPECT_EQ(coloured.width, 1);
    // On a wire coloured by its class, the matrix flag raises the width from 1 to 2.
    o->flags |= WF_MATRIX;
    EXPECT_EQ(chooseWirePen(o, i, WIRE_NORMAL).width, 2);
    // A class without a colour keeps the plain pen.
    o->connClass = uint32_t(addConnectorClass("plain", -1, 0));
    EXPECT_EQ(chooseWirePen(o, i, WIRE_NORMAL).colour, scalar.colour);
}

// Pens form a stack on top of the pen that was current at the start. Handles are compared, so a
// pop has to bring back the very same pen object and not just one that looks alike.
TEST_F(WirePens, PushAndPopRestoreTheCurrentPen) {
    TnGdiObject before = getCurrentWirePen();
    pushWirePen(1);
    TnGdiObject matrix = getCurrentWirePen();
    ASSERT_NE(tn::ui::gdiPen(matrix), nullptr);
    pushWirePen(0);
    EXPECT_NE(getCurrentWirePen(), matrix);
    popWirePen();
    EXPECT_EQ(getCurrentWirePen(), matrix);
    popWirePen();
    EXPECT_EQ(getCurrentWirePen(), before);
    popWirePen(); // one too many is harmless
    EXPECT_EQ(getCurrentWirePen(), before);
    deleteWirePens();
}

class WireEditing : public DiagramCanvasTest {};

// The second argument picks the axis: 1 swaps left and right, 0 swaps top and bottom. A tab on the
// other axis stays put. WF_SWAPPED follows the left and right flips, so a second flip clears it
// again.
TEST_F(WireEditing, FlipMovesOnlyTabsOfTheAskedOrientation) {
    Node *node = block(kPlain, 1, 1, 0, 0);
    setWartSide(out(node), SIDE_TOP);
    flipWartSide(in(node), 1);
    EXPECT_EQ(wartSide(in(node)), SIDE_RIGHT);
    EXPECT_TRUE(in(node)->flags & WF_SWAPPED);
    flipWartSide(in(node), 0); // a side tab: left alone
    EXPECT_EQ(wartSide(in(node)), SIDE_RIGHT);
    flipWartSide(out(node), 1); // a top tab: left alone
    EXPECT_EQ(wartSide(out(node)), SIDE_TOP);
    flipWartSide(out(node), 0);
    EXPECT_EQ(wartSide(out(node)), SIDE_BOTTOM);
    flipWartSide(in(node), 1);
    EXPECT_EQ(wartSide(in(node)), SIDE_LEFT);
    EXPECT_FALSE(in(node)->flags & WF_SWAPPED);
}

// A wire is stored twice, as the input's source pointer and as an entry in the output's fanOut
// list, and both have to go together. The result is 1 for the single wire cut, and 0 for an input
// already open or a null tab.
TEST_F(WireEditing, DisconnectAllUnlinksBothWays) {
    Node *source = block(kPlain, 0, 1, 0, 0);
    Node *a = block(kPlain, 1, 0, 200, 0);
    Node *b = block(kPlain, 1, 0, 200, 100);
    linkWarts(out(source), in(a));
    linkWarts(out(source), in(b));

    // The second argument tells which kind of tab is passed: 1 for an input, 0 for an output.
    // Cutting at one input must leave the other wire of the same output alone.
    EXPECT_EQ(disconnectAllWires(in(a), 1), 1);
    EXPECT_EQ(in(a)->source, nullptr);
    ASSERT_EQ(out(source)->fanOut.count, 1u);
    EXPECT_EQ(out(source)->fanOut.items[0], in(b));
    EXPECT_EQ(disconnectAllWires(in(a), 1), 0);

    EXPECT_EQ(disconnectAllWires(out(source), 0), 1);
    EXPECT_EQ(out(source)->fanOut.count, 0u);
    EXPECT_EQ(in(b)->source, nullptr);
    EXPECT_EQ(disconnectAllWires(nullptr, 0), 0);
}

// The old wire is replaced by two: source to inserted block, and inserted block to input 2 of the
// target. The source's fanOut must still have one entry, since a leftover link to the target would
// make it two.
TEST_F(WireEditing, InsertOnInputPortRewiresThroughTheInsertedBlock) {
    Node *source = block(kPlain, 0, 1, 0, 0);
    Node *target = block(kPlain, 2, 0, 400, 100, 96, 32);
    Node *inserted = block(kPlain, 1, 1, 0, 300, 80, 32);
    linkWarts(out(source), in(target, 2));

    insertNodeOnInputPort(inserted, target, 2);
    EXPECT_EQ(in(target, 2)->source, out(inserted));
    EXPECT_EQ(in(inserted)->source, out(source));
    ASSERT_EQ(out(source)->fanOut.count, 1u);
    EXPECT_EQ(out(source)->fanOut.items[0], in(inserted));
    // Left of the target, one line down per input number.
    EXPECT_EQ(inserted->rect.top, 100 + 16);
    // The right edge is 400 - 48 = 352. With the width kept at 80 the left edge becomes 272, so
    // the block is moved and not resized.
    EXPECT_EQ(inserted->rect.right, 400 - 6 * 8);
    EXPECT_EQ(inserted->rect.right - inserted->rect.left, 80);
}

TEST_F(WireEditing, InsertOnAnOpenInputOrWithoutTabsKeepsWhatIsThere) {
    Node *source = block(kPlain, 0, 1, 0, 0);
    Node *target = block(kPlain, 1, 0, 400, 100);
    Node *inserted = block(kPlain, 1, 1, 0, 300);
    Node *sink = block(kPlain, 1, 0, 0, 200); // no output to drive anything
    insertNodeOnInputPort(inserted, target, 1);
    EXPECT_EQ(in(target)->source, out(inserted));
    EXPECT_EQ(in(inserted)->source, nullptr);

    Node *other = block(kPlain, 1, 0, 400, 300);
    linkWarts(out(source), in(other));
    // A block without an output could not feed the input. Linking it anyway would cost the
    // existing wire, so the call has to leave everything as it was; the same holds for an unknown
    // input number and a null block below.
    insertNodeOnInputPort(sink, other, 1);
    EXPECT_EQ(in(other)->source, out(source));
    insertNodeOnInputPort(inserted, other, 5); // no such input
    EXPECT_EQ(in(other)->source, out(source));
    insertNodeOnInputPort(nullptr, other, 1);
    EXPECT_EQ(in(other)->source, out(source));
}

class WirePainting : public DiagramCanvasTest {
  protected:
    // Paints on a white image of canvas size, first the wires and then the feedback on top, which
    // covers the dragged wire and the rubber band. The painter is ended before the image is
    // returned, because an image must not be copied or read while a painter is still active on it.
    QImage paint(const QRect &area) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        tn::ui::DrawContext dc(&image);
        dc.attachPainter(&painter);
        paintCanvasWires(&dc, area);
        paintCanvasFeedback(&dc, area);
        painter.end();
        return image;
    }
    static bool dark(const QImage &image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
    static int darkCount(const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += dark(image, x, y);
        return n;
    }
};

// The sampled points are taken from getWirePoints, so the painting is held to the computed route
// and not to fixed pixels. The point (600, 20) lies right of the target and above it, away from
// the route.
TEST_F(WirePainting, WiresOfTheShownCompoundAlongTheirRoute) {
    Node *source = block(kPlain, 0, 1, 0, 0, 96, 32);
    Node *target = block(kPlain, 1, 0, 300, 200, 96, 32);
    linkWarts(out(source), in(target));
    auto points = getWirePoints(out(source), in(target));
    ASSERT_EQ(points.size(), 5u);
    QImage image = paint(QRect(0, 0, 640, 480));
    // Middle of the vertical run and of the last horizontal piece.
    EXPECT_TRUE(dark(image, points[1].x, (points[1].y + points[2].y) / 2));
    EXPECT_TRUE(dark(image, (points[2].x + points[3].x) / 2, points[3].y));
    EXPECT_FALSE(dark(image, 600, 20));

    // An area the wire misses paints nothing; hidden wires are not painted.
    EXPECT_EQ(darkCount(paint(QRect(500, 10, 50, 50))), 0);
    setWiresShown(0);
    EXPECT_EQ(darkCount(paint(QRect(0, 0, 640, 480))), 0);
}

TEST_F(WirePainting, DraggedWireAndRubberBand) {
    Node *source = block(kPlain, 0, 1, 0, 0, 96, 32);
    // The drag starts at (97, 16), the same place as the output's wire end point: 80 + 16 + 1
    // across and 8 + 8 down. The free end then follows moveDragWire, and y = 100 below is a height
    // between the two ends.
    beginDragWire(out(source), 97, 16);
    EXPECT_TRUE(wireDragState().active);
    moveDragWire(300, 200);
    auto points = getDragWirePoints();
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().y, 200);
    QImage image = paint(QRect(0, 0, 640, 480));
    EXPECT_TRUE(dark(image, points[1].x, 100));
    endDragWire();
    EXPECT_FALSE(wireDragState().active);
    EXPECT_TRUE(getDragWirePoints().empty());

    RECT band{400, 300, 500, 400};
    // No draw context is passed, so the call only records the band, and the next paint draws it.
    // Points on its top and left edges are dark while its middle stays white: the band is an
    // outline.
    drawRubberBand(nullptr, &band);
    EXPECT_TRUE(rubberBandState().shown);
    image = paint(QRect(0, 0, 640, 480));
    EXPECT_TRUE(dark(image, 450, 300));
    EXPECT_TRUE(dark(image, 400, 350));
    EXPECT_FALSE(dark(image, 450, 350));
    // A null rectangle takes the band away. No wire was ever linked in this test, so the picture
    // must now be completely white.
    drawRubberBand(nullptr, nullptr);
    EXPECT_FALSE(rubberBandState().shown);
    EXPECT_EQ(darkCount(paint(QRect(0, 0, 640, 480))), 0);
}

TEST_F(WirePainting, OnScreenOnlyBetweenShownTabWindows) {
    CCanvasWidget canvas;
    canvas.resize(640, 480);
    // The canvas hands out its own draw context by pointer. It is a local object, so the
    // registration is withdrawn on the last line, before the canvas goes out of scope.
    setCanvasWindow(canvas.handle(), &canvas.drawContext());
    Node *source = block(kPlain, 0, 1, 0, 0, 96, 32);
    Node *target = block(kPlain, 1, 0, 300, 200, 96, 32);
    std::vector<QWidget *> tabs;
    for (Node *node : {source, target}) {
        auto *widget = new QWidget(&canvas);
        widget->setGeometry(node->rect.left, node->rect.top, 96, 32);
        node->window = tn::ui::attachWindow(widget, "SimNode", node);
        Wart *w = node == source ? out(node) : in(node);
        tabs.push_back(new QWidget(widget));
        w->window = tn::ui::attachWindow(tabs.back(), "SimWart", w);
        // Run once the tab has its window, so that the tab widget is moved to its place. The end
        // point checked below relies on it: 300 - 1 = 299 and 200 + 8 + 8 = 216.
        placeNodeWarts(node);
    }
    linkWarts(out(source), in(target));
    // End points come from the tab windows, wherever the model says.
    DcPoint end;
    getWireEndPoint(in(target), &end);
    EXPECT_EQ(end.x, 299);
    EXPECT_EQ(end.y, 216);
    auto points = getWirePoints(out(source), in(target));
    ASSERT_EQ(points.size(), 5u);
    auto render = [&] {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::white);
        canvas.render(&image);
        return image;
    };
    QImage image = render();
    EXPECT_TRUE(dark(image, points[1].x, (points[1].y + points[2].y) / 2));
    // tabs[1] belongs to the target's input. Hiding it leaves the link in the model untouched, yet
    // the wire must no longer be painted.
    tabs[1]->hide();
    image = render();
    EXPECT_FALSE(dark(image, points[1].x, (points[1].y + points[2].y) / 2));
    for (Node *node : {source, target}) {
        // Each of the two blocks has a tab on one side only, so one of the two lookups gives null.
        for (Wart *w : {out(node), in(node)})
            if (w) w->window = nullptr;
        tn::ui::destroyWindow(node->window);
        node->window = nullptr;
    }
    setCanvasWindow(nullptr, nullptr);
}

} // namespace
