/*
 * Checks how blocks get their size, how a block's rectangle is moved and repainted, and how its
 * tabs are added, removed, retyped and numbered. The fixture puts a recorder in place of the
 * application services and sets the batch character cell before each test body runs. A test then
 * makes blocks, changes their tabs, text or records, calls the sizing code and compares the stored
 * rectangle with what the recorder was asked to do. Library blocks get their answers from a hook
 * that reads two namespace-scope variables, so SetUp resets these for each test.
 */
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The batch metrics, with window requests and editor answers recorded.
class CanvasRecorder : public RecordingAppServices {
  public:
    // One request to move a window. The rectangle is held by value because the caller passes only
    // a pointer, and the tests read it after the call has returned.
    struct Move {
        Node *node;
        RECT rect;
        bool toBottom;
    };
    Node *maximized = nullptr;
    bool displayMode = false;
    bool polynomials = false;
    unsigned inputLimit = 3; // the editor refuses tabs beyond these
    unsigned outputLimit = 2;
    // Makes addConnector report success without making a tab, so a caller that trusts the return
    // value alone would ask again forever.
    bool pretendToAdd = false;
    std::vector<Move> moves;
    std::vector<RECT> tracks, invalidated;
    std::vector<Wart *> invalidatedTabs;
    int clipAdds = 0, clipRemoves = 0, tabPlacements = 0;

    Node *getMaximizedNode() override { return maximized; }
    bool isDisplayMode() override { return displayMode; }
    bool isPolynomialDisplay() override { return polynomials; }
    void moveNodeWindow(Node *node, const RECT *rect, bool toBottom) override {
        moves.push_back({node, *rect, toBottom});
        diagramModified = true; // a real window move reports a change
    }
    void placeSliderTrack(Node *, const RECT *rect) override { tracks.push_back(*rect); }
    void invalidateCanvasRect(const RECT *rect) override { invalidated.push_back(*rect); }
    void invalidateWart(Wart *wart) override { invalidatedTabs.push_back(wart); }
    void addNodeToCanvasClip(Node *) override { ++clipAdds; }
    void removeNodeFromCanvasClip(Node *) override { ++clipRemoves; }
    void placeNodeWarts(Node *) override { ++tabPlacements; }
    // Stands in for the editor: a nonzero input selects the input list, otherwise the outputs. It
    // returns 0 once the list is at its limit, which is the signal for the caller to stop asking.
    int addConnector(Node *node, int input) override {
        if (pretendToAdd) return 1;
        List &tabs = input ? node->inputs : node->outputs;
        if (tabs.count >= (input ? inputLimit : outputLimit)) return 0;
        makeWart(node, input);
        return 1;
    }
    // The last tab is taken off its list before it is freed, so the list does not keep a pointer
    // to freed memory.
    int removeConnector(Node *node, int input) override {
        List &tabs = input ? node->inputs : node->outputs;
        if (tabs.count <= 1) return 0; // every block keeps one tab a side here
        freeWart(static_cast<Wart *>(removeLastMember(&tabs)));
        return 1;
    }
};

// A made-up handle that marks a block as having a window. No window is created, so the value must
// be cleared from each block before the base teardown.
TnWindow fakeWindow() {
    return reinterpret_cast<TnWindow>(uintptr_t(0x1000));
}

// The value the library hook returns, and below it the cell arguments it was given. They stand at
// namespace scope because the hook lambda captures nothing and so cannot reach fixture members.
intptr_t dllAnswer = 0;
std::vector<intptr_t> dllCellArguments;

class BlockSizingTest : public DiagramTest {
  protected:
    void SetUp() override {
        DiagramTest::SetUp();
        setAppServices(&canvas);
        initCanvasMetrics();
        outputToPrinter = false;
        dllAnswer = 0;
        dllCellArguments.clear();
        // Only event 1, the size question, is recorded and answered. Any other event gets 0, so it
        // cannot disturb the list of cell arguments.
        modelHooks().userBlockEvent = [](Node *, int event, intptr_t, intptr_t lParam) -> intptr_t {
            if (event != 1) return 0;
            dllCellArguments.push_back(lParam);
            return dllAnswer;
        };
    }
    void TearDown() override {
        modelHooks().userBlockEvent = nullptr;
        outputToPrinter = false;
        // The fake handles go before the base teardown runs. The recorder stays installed until
        // after it, and is then unhooked because it is a member of this fixture and is destroyed
        // with it.
        for (Node *node : windowed)
            node->window = nullptr;
        DiagramTest::TearDown();
        setAppServices(nullptr);
    }
    static int width(const Node *n) { return n->rect.right - n->rect.left; }
    static int height(const Node *n) { return n->rect.bottom - n->rect.top; }
    // Use this rather than setting the window directly: it also lists the block, and TearDown
    // clears the handle only on listed blocks.
    Node *withWindow(Node *node) {
        node->window = fakeWindow();
        windowed.push_back(node);
        return node;
    }

    CanvasRecorder canvas;
    std::vector<Node *> windowed;
};

TEST_F(BlockSizingTest, MetricsFollowTheCharacterCell) {
    const CanvasMetrics &m = canvasMetrics();
    EXPECT_EQ(m.charWidth, 8);
    EXPECT_EQ(m.lineHeight, 16);
    EXPECT_EQ(m.gridStepX, 8);
    EXPECT_EQ(m.gridStepY, 8);
    EXPECT_EQ(m.wartWidth, 16);
    EXPECT_EQ(m.wartHeight, 16);
    EXPECT_EQ(m.defaultNodeWidth, 96);
    EXPECT_EQ(m.defaultNodeHeight, 16);
    // A font of odd or zero measures still gives positive, even cells.
    setCanvasCharMetrics(7, 0);
    // Width 7 is raised to 8 and height 0 to 2. The vertical grid step is half the line height, so
    // 2 gives 1 here just as 16 gives 8 above.
    EXPECT_EQ(canvasMetrics().charWidth, 8);
    EXPECT_EQ(canvasMetrics().lineHeight, 2);
    EXPECT_EQ(canvasMetrics().gridStepY, 1);
    initCanvasMetrics();
}

// Sizes by kind with the batch metrics: 8 x 16 cells, text 8 per character,
// width = (characters + 2) x 8 plus a 16-pixel tab column per side with tabs.
// Blocks of these test types are named "test".
struct SizeCase {
    int kind;
    int inputs;
    int outputs;
    int width; // -1: not checked
    int height;
};

// In the first row "test" has 4 characters: (4 + 2) x 8 = 48, plus 16 for each of two tab columns,
// makes 80. Three inputs need 3 x 16 = 48 in height. Transpose shows 3 characters, so (3 + 2) x 8
// + 32 = 72. The eventDisplay row is a plain 95 x 8 = 760 by 5 x 16 = 80, with nothing added for
// its input tab.
TEST_F(BlockSizingTest, SizesByKind) {
    const SizeCase cases[] = {
        {30, 1, 1, 80, 16}, // one row of tabs: one cell (the minimum height)
        {30, 3, 1, 80, 48}, // rows of tabs
        {30, 1, 4, 80, 64}, // outputs count when more
        {30, 0, 0, 48, 16}, // no tabs: text and margins, minimum height
        {1, 3, 0, 64, 144}, // plot: 9 cells
        {3, 1, 0, 64, 144}, // meter
        {4, 0, 0, 48, 40},  // comment: 2.5 cells
        {74, 0, 1, -1, 32}, // slider: 2 cells
        {82, 1, 1, 80, 32}, // transferFunction without polynomial display
        {83, 1, 1, 80, 32}, // stateSpace: at least 2 cells
        {83, 3, 1, 80, 48},
        {100, 1, 1, 80, 32}, // invert
        {101, 1, 1, 72, 32}, // transpose, shown as "[]T"
        {86, 1, 1, 32, 16},  // expression: its measured text
        {88, 1, 1, 80, 32},  // inputs on top: a row more
        {87, 1, 1, 80, 32},  // output at the bottom
        {89, 1, 1, 80, 48},  // one input on top, and kind 89's extra row
        {KIND_COMPOUND, 0, 0, 48, 16},
        {KIND_COMPOUND, 2, 2, 80, 32},
        {136, 1, 0, 760, 80}, // eventDisplay: 95 cells by 5
    };
    for (const SizeCase &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        // No call to updateNodeSize follows, so the sizes checked are the ones a block already has
        // when make returns.
        Node *node = make(c.kind, c.inputs, c.outputs);
        if (c.width >= 0) {
            EXPECT_EQ(width(node), c.width);
        }
        EXPECT_EQ(height(node), c.height);
    }
}

TEST_F(BlockSizingTest, AnEnableTabAddsARow) {
    Node *gain = make(30, 1, 1);
    EXPECT_EQ(height(gain), 16);
    gain->enableWart = makeWart(gain, 1);
    // makeWart has put the new tab in the input list. It is taken out again so that it counts only
    // as the enable tab; left in, it would be a second input and could give the extra row by
    // itself.
    removeLastMember(&gain->inputs);
    EXPECT_TRUE(updateNodeSize(gain));
    EXPECT_EQ(height(gain), 32);
}

TEST_F(BlockSizingTest, FixedSizeKindsKeepTheirSize) {
    Node *plot = make(1, 2, 0);
    EXPECT_EQ(height(plot), 144);
    // This makes 14 inputs, which at 16 pixels a row would need 224 pixels. The plot still keeps
    // its 144.
    for (int i = 0; i < 12; ++i)
        makeWart(plot, 1);
    EXPECT_FALSE(updateNodeSize(plot));
    EXPECT_EQ(height(plot), 144);
    // A user-sized plot stays as the user made it.
    plot->rect.bottom = plot->rect.top + 300;
    EXPECT_FALSE(updateNodeSize(plot));
    EXPECT_EQ(height(plot), 300);
}

TEST_F(BlockSizingTest, LabelsTakeTheirTextsSize) {
    Node *label = make(21, 0, 0);
    // The longer line has 4 characters, 4 x 8 = 32 wide, and two lines are 2 x 16 = 32 high.
    // Unlike other blocks, a label gets no two-character margin.
    setNodeName(label, "ab\ncdef");
    EXPECT_TRUE(updateNodeSize(label));
    EXPECT_EQ(width(label), 32);
    EXPECT_EQ(height(label), 32);
}

TEST_F(BlockSizingTest, PolynomialDisplayMakesTransferFunctionsTaller) {
    // Must be set before make, which already sizes the block. With it the height is three cells
    // instead of the two in the table of sizes.
    canvas.polynomials = true;
    Node *tf = make(82, 1, 1);
    EXPECT_EQ(height(tf), 48);
}

TEST_F(BlockSizingTest, OpenCompoundsAreNotResized) {
    Node *compound = make(KIND_COMPOUND, 1, 1);
    compound->flags |= NF_OPEN;
    compound->rect.right = compound->rect.left + 500;
    for (int i = 0; i < 4; ++i)
        makeWart(compound, 1);
    EXPECT_FALSE(updateNodeSize(compound));
    EXPECT_EQ(width(compound), 500);
    // Once the compound is closed the same tabs do count: 1 + 4 inputs give 5 x 16 = 80.
    compound->flags &= uint8_t(~NF_OPEN);
    EXPECT_TRUE(updateNodeSize(compound));
    EXPECT_EQ(height(compound), 80);
}

TEST_F(BlockSizingTest, EmbedBlocksTakeTheSizeOfTheirRoot) {
    Node *embed = make(KIND_EMBED, 1, 1);
    Node *root = make(KIND_COMPOUND, 3, 1);
    setNodeName(root, "inner diagram");
    updateNodeSize(root);
    auto *record = static_cast<EmbedRecord *>(embed->typeRecord);
    record->root = root;
    // The embed block has one input of its own, so a height of 48 can only come from the three
    // inputs of its root.
    EXPECT_TRUE(updateNodeSize(embed));
    EXPECT_EQ(width(embed), width(root));
    EXPECT_EQ(height(embed), 48);
    // The root was made as a block in its own right, so the embed record lets go of it before
    // teardown.
    record->root = nullptr;
}

// A packed bitmap of the given size (information header only).
std::vector<int32_t> packedBitmap(int w, int h) {
    // Ten 32-bit values make the 40 bytes that the first one states. Width is the second value and
    // height the third, which is why a test can change the height through index 2.
    return {40, w, h, 0, 0, 0, 0, 0, 0, 0};
}

TEST_F(BlockSizingTest, PicturesSetTheSizeOfPictureBlocks) {
    auto bitmap = packedBitmap(50, -70); // a top-down bitmap
    NodeImageSlot slot{bitmap.data(), nullptr};
    Node *light = make(47, 1, 0);
    // The block's own picture list is kept aside and put back at the end, because the slot and
    // bitmap used here are locals that are gone before teardown.
    void *ownImages = light->images;
    uint16_t ownCount = light->imageCount;
    light->images = &slot;
    light->imageCount = 1;
    light->imageSlot = 0;
    EXPECT_TRUE(updateNodeSize(light));
    EXPECT_EQ(width(light), 50);
    EXPECT_EQ(height(light), 70);

    Node *compound = make(KIND_COMPOUND, 1, 1);
    void *compoundImages = compound->images;
    uint16_t compoundCount = compound->imageCount;
    compound->images = &slot;
    compound->imageCount = 1;
    compound->imageSlot = 0;
    // The slot points at this same array, so the compound sees the new height at once. Its one row
    // of tabs needs 16 pixels, which wins over 8, while the width is the picture's 50 with no tab
    // columns added.
    bitmap[2] = 8; // lower than the compound's tab row
    EXPECT_TRUE(updateNodeSize(compound));
    EXPECT_EQ(width(compound), 50);
    EXPECT_EQ(height(compound), 16);

    light->images = ownImages;
    light->imageCount = ownCount;
    compound->images = compoundImages;
    compound->imageCount = compoundCount;
}

TEST_F(BlockSizingTest, BezelsScaleWithTheGridCell) {
    Node *bezel = make(5, 0, 0);
    EXPECT_EQ(width(bezel), 100);
    EXPECT_EQ(height(bezel), 100);
    // Stored at an 8 x 16 cell, shown with a 16 x 24 cell.
    int w = 100, h = 160;
    setCanvasCharMetrics(16, 24);
    // Both values are changed in place: 100 x 16 / 8 = 200 and 160 x 24 / 16 = 240.
    scaleToGridCell(&w, &h, 8, 16);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(w * 8, 100 * 16);  // the same number of cells across
    EXPECT_EQ(h * 16, 160 * 24); // and down
    initCanvasMetrics();
}

TEST_F(BlockSizingTest, DllBlocksAskTheirLibrary) {
    Node *dll = make(KIND_USER_DLL, 1, 1);
    auto *plugin = static_cast<PluginBlockRecord *>(dll->typeRecord);
    ASSERT_NE(plugin, nullptr);
    int initialWidth = width(dll);
    int initialHeight = height(dll);
    EXPECT_GT(initialWidth, 0);
    // Without an event function the block is not resized.
    for (int i = 0; i < 3; ++i)
        makeWart(dll, 1);
    // The block now has four inputs, yet its height stays as it was because there is no event
    // function to ask.
    EXPECT_FALSE(updateNodeSize(dll));
    EXPECT_EQ(height(dll), initialHeight);

    plugin->event = reinterpret_cast<PluginEventFn>(uintptr_t(1)); // never called: the hook answers
    // The answer packs the height in the high 16 bits and the width in the low 16, here 40 and
    // 120.
    dllAnswer = (40 << 16) | 120;
    EXPECT_TRUE(updateNodeSize(dll));
    EXPECT_EQ(width(dll), 120);
    EXPECT_EQ(height(dll), 40);
    ASSERT_FALSE(dllCellArguments.empty());
    // The question carries the character cell packed in the same way: line height 16 in the high
    // half, character width 8 in the low half.
    EXPECT_EQ(dllCellArguments.back(), 16 * 65536 + 8);

    // A library that answers nothing leaves the block sized by its tabs.
    dllAnswer = 0;
    EXPECT_TRUE(updateNodeSize(dll));
    // 1 + 3 inputs at 16 pixels a row.
    EXPECT_EQ(height(dll), 64);
    // The value 1 is not a real function, so it is not left in the record for teardown to find.
    plugin->event = nullptr;
}

TEST_F(BlockSizingTest, MaximisedBlocksAreLeftAlone) {
    Node *gain = make(30, 1, 1);
    canvas.maximized = gain;
    for (int i = 0; i < 3; ++i)
        makeWart(gain, 1);
    // Making the block may already have placed its tabs, so the count is compared with this value
    // and not with zero. Four inputs would otherwise have grown the block to 64.
    int placements = canvas.tabPlacements;
    EXPECT_FALSE(updateNodeSize(gain));
    EXPECT_EQ(height(gain), 16);
    EXPECT_EQ(canvas.tabPlacements, placements);
}

TEST_F(BlockSizingTest, WindowsFollowTheSizeWithoutMarkingTheDiagram) {
    Node *gain = withWindow(make(30, 1, 1));
    setNodeRect(gain, 40, 50, 0, 0);
    canvas.moves.clear();
    for (int i = 0; i < 2; ++i)
        makeWart(gain, 1);
    diagramModified = false;
    EXPECT_TRUE(updateNodeSize(gain));
    // The recorder sets this flag on every window move, so it can be false here only if
    // updateNodeSize puts the earlier value back after moving the window.
    EXPECT_FALSE(diagramModified);
    ASSERT_EQ(canvas.moves.size(), 1u);
    EXPECT_EQ(canvas.moves[0].rect.left, 40);
    EXPECT_EQ(canvas.moves[0].rect.top, 50);
    EXPECT_EQ(canvas.moves[0].rect.bottom, 50 + 48);
    EXPECT_FALSE(canvas.moves[0].toBottom);
    // These counters are never cleared, so they cover the whole test: the block left the canvas
    // clip and rejoined it exactly once.
    EXPECT_EQ(canvas.clipAdds, 1);
    EXPECT_EQ(canvas.clipRemoves, 1);
    // Nothing changes: nothing moves.
    EXPECT_FALSE(updateNodeSize(gain));
    EXPECT_EQ(canvas.moves.size(), 1u);
}

TEST_F(BlockSizingTest, DisplayModeKeepsNoRoomForTabs) {
    canvas.displayMode = true;
    Node *gain = withWindow(make(30, 1, 1));
    // An empty rectangle makes sure the size changes, since a block that already has its size is
    // not moved.
    gain->rect = RECT{100, 0, 100, 0};
    canvas.moves.clear();
    EXPECT_TRUE(updateNodeSize(gain));
    ASSERT_EQ(canvas.moves.size(), 1u);
    // The window is drawn in by one 16-pixel tab column on each side, 116 to 164, while the
    // block's stored rectangle keeps the full 100 to 180.
    EXPECT_EQ(canvas.moves[0].rect.left, 116);
    EXPECT_EQ(canvas.moves[0].rect.right, 100 + 80 - 16);
    EXPECT_EQ(gain->rect.left, 100);
}

TEST_F(BlockSizingTest, BezelsGoBehindAndSlidersGetTheirTrack) {
    Node *bezel = withWindow(make(5, 0, 0));
    bezel->rect.right = bezel->rect.left;
    canvas.moves.clear();
    EXPECT_TRUE(updateNodeSize(bezel));
    ASSERT_EQ(canvas.moves.size(), 1u);
    EXPECT_TRUE(canvas.moves[0].toBottom);

    Node *slider = withWindow(make(74, 0, 1));
    slider->rect = RECT{10, 20, 10, 20};
    EXPECT_TRUE(updateNodeSize(slider));
    ASSERT_EQ(canvas.tracks.size(), 1u);
    // A slider is two cells high. The track gets the lower one, 36 to 52, and the upper one is
    // left out of it.
    EXPECT_EQ(canvas.tracks[0].top, 20 + 16);
    EXPECT_EQ(canvas.tracks[0].bottom, 20 + 32);
    EXPECT_EQ(canvas.tracks[0].left, 10);
}

TEST_F(BlockSizingTest, PrintingOnlyStoresTheSize) {
    Node *plot = withWindow(make(1, 1, 0));
    plot->rect.bottom = plot->rect.top + 500;
    canvas.moves.clear();
    // On screen a plot keeps a height the user gave it. While printing it goes back to its
    // standard 144, and the window is not touched.
    outputToPrinter = true;
    EXPECT_TRUE(updateNodeSize(plot));
    EXPECT_EQ(height(plot), 144);
    EXPECT_TRUE(canvas.moves.empty());
}

TEST_F(BlockSizingTest, SetNodeRectKeepsZeroSizesAndRepaintsWhatItLeaves) {
    Node *gain = make(30, 1, 1);
    setNodeRect(gain, 0, 0, 80, 16);
    // A width or height of 0 means keep the present one. Moving right by 30 uncovers only the
    // strip from 0 to 30, and the last argument asks for that strip to be repainted.
    setNodeRect(gain, 30, 0, 0, 0, 1);
    EXPECT_EQ(gain->rect.left, 30);
    EXPECT_EQ(width(gain), 80);
    EXPECT_EQ(height(gain), 16);
    ASSERT_EQ(canvas.invalidated.size(), 1u);
    EXPECT_EQ(canvas.invalidated[0].left, 0);
    EXPECT_EQ(canvas.invalidated[0].right, 30);
    EXPECT_EQ(canvas.invalidated[0].bottom, 16);

    canvas.invalidated.clear();
    // The block goes from 30..110 by 0..16 to 30..70 by 0..10, which uncovers 70..110 on the right
    // and 10..16 at the bottom.
    setNodeRect(gain, 30, 0, 40, 10, 1); // shrinks: the right and bottom strips
    ASSERT_EQ(canvas.invalidated.size(), 2u);
    EXPECT_EQ(canvas.invalidated[0].left, 70);
    EXPECT_EQ(canvas.invalidated[0].right, 110);
    EXPECT_EQ(canvas.invalidated[1].top, 10);
    EXPECT_EQ(canvas.invalidated[1].bottom, 16);

    canvas.invalidated.clear();
    // Without the last argument the block moves and shrinks but no repaint is requested.
    setNodeRect(gain, 0, 0, 10, 10);
    EXPECT_TRUE(canvas.invalidated.empty());
}

// ---- Tab sets -------------------------------------------------------------------------

TEST_F(BlockSizingTest, TabCountsStopWhereTheEditorRefuses) {
    Node *node = make(30, 1, 1);
    // Five inputs are asked for but the recorder refuses the fourth, so the count stops at 3.
    // Going down, a request for 0 stops at 1 in the same way.
    setTabCounts(node, 5, 2);
    EXPECT_EQ(node->inputs.count, 3u);
    EXPECT_EQ(node->outputs.count, 2u);
    setTabCounts(node, 0, 1);
    EXPECT_EQ(node->inputs.count, 1u);
    EXPECT_EQ(node->outputs.count, 1u);
    // An editor that says yes without adding anything cannot hang it.
    canvas.pretendToAdd = true;
    setTabCounts(node, 4, 1);
    EXPECT_EQ(node->inputs.count, 1u);
}

TEST_F(BlockSizingTest, BatchRunsHaveNoEditorToChangeTabSets) {
    setAppServices(nullptr);
    Node *node = make(30, 1, 1);
    setTabCounts(node, 3, 3);
    EXPECT_EQ(node->inputs.count, 1u);
    // Put back so that the base teardown runs with the recorder installed, as in the other tests.
    setAppServices(&canvas);
}

TEST_F(BlockSizingTest, RetypeResetsFlagsAndTheDefaultType) {
    Node *node = make(30, 2, 1);
    Wart *input = static_cast<Wart *>(node->inputs.items[0]);
    // Starts away from the default so that the reset to T_DOUBLE is a real change. The tab is
    // repainted only when its type changes, hence one repaint after two calls.
    input->dataType = T_INT;
    // The last argument picks the flags: 2 sets matrix, 1 sets scalar only, and 0 clears both.
    retypeWart(input, 0, 2);
    EXPECT_TRUE(input->flags & WF_MATRIX);
    EXPECT_FALSE(input->flags & WF_SCALAR_ONLY);
    EXPECT_EQ(input->dataType, uint32_t(T_DOUBLE));
    ASSERT_EQ(canvas.invalidatedTabs.size(), 1u);
    retypeWart(input, 0, 1);
    EXPECT_FALSE(input->flags & WF_MATRIX);
    EXPECT_TRUE(input->flags & WF_SCALAR_ONLY);
    EXPECT_EQ(canvas.invalidatedTabs.size(), 1u); // the type did not change
    retypeWart(input, 0, 0);
    EXPECT_FALSE(input->flags & (WF_MATRIX | WF_SCALAR_ONLY));

    // The enable tab is left alone.
    node->enableWart = makeWart(node, 1);
    removeLastMember(&node->inputs);
    node->enableWart->flags |= WF_ENABLE;
    node->enableWart->dataType = T_INT;
    retypeWart(node->enableWart, 0, 2);
    EXPECT_FALSE(node->enableWart->flags & WF_MATRIX);
    EXPECT_EQ(node->enableWart->dataType, uint32_t(T_INT));
}

TEST_F(BlockSizingTest, AnOutputFeedingAMatrixInputKeepsItsMatrixFlag) {
    Node *one = make(30, 1, 1);
    Node *matrixUser = make(30, 1, 1);
    Wart *output = static_cast<Wart *>(one->outputs.items[0]);
    Wart *downstream = static_cast<Wart *>(matrixUser->inputs.items[0]);
    downstream->flags |= WF_MATRIX;
    // The wire is made by hand, so both ends have to be set: the output's fan-out list and the
    // input's source.
    addListMember(&output->fanOut, downstream);
    downstream->source = output;
    output->flags |= WF_MATRIX;
    // A plain reset with 0 keeps the matrix flag, because this block has one input and one output
    // and feeds a matrix input. An explicit request for scalar, 1, still clears it.
    retypeWart(output, 0, 0);
    EXPECT_TRUE(output->flags & WF_MATRIX);
    retypeWart(output, 0, 1);
    EXPECT_FALSE(output->flags & WF_MATRIX);

    // Blocks with more tabs get the reset even so.
    Node *two = make(30, 2, 1);
    Wart *twoOutput = static_cast<Wart *>(two->outputs.items[0]);
    twoOutput->flags |= WF_MATRIX;
    addListMember(&twoOutput->fanOut, downstream);
    retypeWart(twoOutput, 0, 0);
    EXPECT_FALSE(twoOutput->flags & WF_MATRIX);
    // The input's source still names the first output, so this one-sided entry is removed before
    // the blocks are torn down.
    removeListMember(&twoOutput->fanOut, downstream);
}

TEST_F(BlockSizingTest, RenumberTabsCountsInListOrder) {
    Node *node = make(30, 3, 0);
    // The tabs now carry numbers that disagree with their places. Renumbering goes by place,
    // starting at 1, and ignores the old numbers.
    std::swap(node->inputs.items[0], node->inputs.items[2]);
    renumberTabs(&node->inputs);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<Wart *>(node->inputs.items[i])->number, int(i + 1));
    // A null list is accepted and nothing is done.
    renumberTabs(nullptr);
}

TEST_F(BlockSizingTest, DefaultDataTypesByKind) {
    const struct {
        int kind;
        int type;
    } cases[] = {{19, T_INT},         {20, T_INT},
                 {39, T_INT},         {72, T_INT},
                 {81, T_MAT_DOUBLE},  {97, T_MAT_DOUBLE},
                 {102, T_MAT_DOUBLE}, {120, T_MAT_DOUBLE},
                 {30, T_DOUBLE},      {KIND_USER_DLL, T_DOUBLE}};
    for (const auto &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Node *node = make(c.kind, 0, 1);
        EXPECT_EQ(defaultNodeDataType(node), c.type);
        // Picks a type that is sure to differ from the default: T_INT, or T_DOUBLE where T_INT is
        // itself the default.
        node->dataType = uint8_t(c.type == T_INT ? T_DOUBLE : T_INT);
        EXPECT_TRUE(dataTypeDiffersFromDefault(node));
        node->dataType = uint8_t(c.type);
        EXPECT_FALSE(dataTypeDiffersFromDefault(node));
    }
}

TEST_F(BlockSizingTest, DllBlocksTakeTheTypeTheirLibraryNames) {
    Node *dll = make(KIND_USER_DLL, 0, 1);
    auto *plugin = static_cast<PluginBlockRecord *>(dll->typeRecord);
    plugin->event = reinterpret_cast<PluginEventFn>(uintptr_t(1));
    // Static because the lambda below captures nothing: it can use static locals but not ordinary
    // ones.
    static int answerType;
    static bool answerMatrix;
    modelHooks().userBlockEvent = [](Node *, int event, intptr_t tab, intptr_t) -> intptr_t {
        // Tab -1 asks about the block as a whole; a question about a single tab would get 0.
        if (tab != -1) return 0;
        if (event == WM_TNX_GET_CONNECTOR_TYPE) return answerType;
        if (event == WM_TNX_IS_MATRIX_CONNECTOR) return answerMatrix;
        return 0;
    };
    answerType = T_INT;
    // A type named by the library wins, even when it also answers yes to matrix. Only when it
    // names none, with 0, does the matrix answer choose between T_MAT_DOUBLE and T_DOUBLE.
    answerMatrix = true;
    EXPECT_EQ(defaultNodeDataType(dll), T_INT);
    answerType = 0;
    EXPECT_EQ(defaultNodeDataType(dll), T_MAT_DOUBLE);
    answerMatrix = false;
    EXPECT_EQ(defaultNodeDataType(dll), T_DOUBLE);
    plugin->event = nullptr;
}

} // namespace
