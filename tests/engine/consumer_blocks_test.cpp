/*
 * Runs display, light, stop, error, animate, lineDraw, real-time and button blocks one at a time
 * and checks what they store and what they ask of the user interface. The fixture installs a
 * recorder as the application services, so each drawing, sound or message request becomes a log
 * entry a test can compare. A test makes a block, feeds it from const blocks whose outputs it
 * writes by hand, then calls the kind's start hook, the block itself or its finish hook. Inputs
 * must be bound before a start hook that looks at them; the run helper binds them itself. Sound,
 * stop level and real-time tolerance outlive a block, so they are put back between tests.
 */
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/consumer_blocks.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/text_helpers.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records what the blocks ask of the user interface.
class DrawingRecorder : public BoxRecorder {
  public:
    // Kept in the order of the requests. Tests compare the whole list where the order or the
    // absence of other calls matters, and use has() where one call is enough.
    std::vector<std::string> calls;
    int originX = 0, originY = 0;
    void redrawNode(Node *) override { calls.push_back("redraw"); }
    void eraseNodeLabel(Node *) override { calls.push_back("eraseLabel"); }
    void messageBeep() override { calls.push_back("beep"); }
    void playSound(const char *file, int flags) override {
        calls.push_back("play " + std::string(file) + " " + std::to_string(flags));
    }
    void stopSound() override { calls.push_back("stopSound"); }
    // Logs position and size, not the right and bottom edges: a rectangle from 100,200 to 140,230
    // becomes "move 100,200 40x30".
    void moveNodeWindow(Node *, const RECT *r, bool) override {
        calls.push_back("move " + std::to_string(r->left) + "," + std::to_string(r->top) + " " +
                        std::to_string(r->right - r->left) + "x" +
                        std::to_string(r->bottom - r->top));
    }
    void invalidateNode(Node *) override { calls.push_back("invalidate"); }
    void addNodeToCanvasClip(Node *) override { calls.push_back("clipAdd"); }
    void removeNodeFromCanvasClip(Node *) override { calls.push_back("clipRemove"); }
    void updateCanvas() override { calls.push_back("updateCanvas"); }
    void ensureButtonControl(Node *) override { calls.push_back("button"); }
    // The origin is set by the test, so the shift from input coordinates to window coordinates can
    // be checked with known numbers.
    void getCanvasScrollOrigin(int *x, int *y) override {
        *x = originX;
        *y = originY;
    }
    // As the painter does: the line is drawn in XOR and marked drawn.
    void drawLineBlock(Node *node) override {
        auto *record = static_cast<LineDrawRecord *>(node->typeRecord);
        calls.push_back("line " + std::to_string(record->x1) + "," + std::to_string(record->y1) +
                        "-" + std::to_string(record->x2) + "," + std::to_string(record->y2));
        // Without the mark the next run would not know that a line is on the canvas, and the test
        // could not see the old line taken off before the new one.
        record->drawn = 1;
    }
    // Matches the complete entry, so a call logged with arguments is found only when they are
    // given too, as in "play high.wav 1".
    bool has(const std::string &call) const {
        for (const std::string &c : calls)
            if (c == call) return true;
        return false;
    }
};

// A stand-in block window: only its presence is looked at.
TnWindow fakeWindow() {
    static int window;
    return reinterpret_cast<TnWindow>(&window);
}

class ConsumerBlockTest : public EngineBlockTest {
  protected:
    // The base set-up comes first, so that the services installed here are the ones in force when
    // the test body runs.
    void SetUp() override {
        EngineBlockTest::SetUp();
        setAppServices(&drawing);
    }
    void TearDown() override {
        playSound(nullptr, 0); // the sound state is the program's
        // The handles point at a plain static int, so they are taken off the blocks before the
        // base class's tear-down gets to see them.
        for (Node *node : windowed)
            node->window = nullptr;
        // Needed only after clearStopLevel(): these tests leave a stop pending, which would
        // otherwise reach the next test.
        if (stopped) vectorizeDiagram();
        setRealTimeErrorTolerance(0);
        EngineBlockTest::TearDown();
    }
    // The value is written straight into the output. As run() executes only the block under test,
    // the const block never overwrites it, and a test can change it between two runs.
    Node *source(double value) {
        Node *node = make("const");
        node->output.type = T_DOUBLE;
        node->output.v.d = value;
        return node;
    }
    Node *withWindow(Node *node) {
        node->window = fakeWindow();
        windowed.push_back(node);
        return node;
    }
    // Binds again on every call, so links added since the last run take effect. The list holds
    // just this block: its sources are read but not executed.
    void run(Node *block) {
        bindNodeInputs(block);
        void *items[1];
        List list = single(items, block);
        executeNodeList(&list);
    }
    // Does not bind inputs; the caller does that first when the hook depends on them. A kind
    // without a start hook gives a failed expectation and -1 instead of a call through null.
    static int start(Node *block) {
        int answer = 1;
        auto hook = getKindRunHooks(block->kind).start;
        EXPECT_NE(hook, nullptr);
        return hook ? hook(block, &answer) : -1;
    }
    // Reset (as the command does) takes back the stop of an earlier run.
    void clearStopLevel() {
        simSettings.checkpointed = 0;
        vectorizeDiagram();
        // Tells TearDown() to reset the diagram once more, after the test has raised its own stop.
        stopped = true;
        if (getStopLevel() != 0) GTEST_SKIP() << "a real-time stop is pending from an earlier run";
    }
    static double value(Node *block, int n = 1) { return block->params[n - 1]; }
    // The entered values lie behind the working ones in the same array. With one parameter,
    // params[0] is the working value and params[1] the entered one; n counts from 1 as in value().
    static double entered(Node *block, int n = 1) {
        return block->params[getNodeParamCount(block) + n - 1];
    }

    DrawingRecorder drawing;
    std::vector<Node *> windowed;
    bool stopped = false;
};

// ---- Display ----------------------------------------------------------------------

TEST_F(ConsumerBlockTest, DisplayShowsEachInputType) {
    struct Case {
        SIGNAL input;
        double value;           // Value afterwards (started at -1)
        const char *text;       // the output string, or null
        double real, imaginary; // the output of a complex input
    };
    auto cell = [](int type) {
        SIGNAL s{};
        s.type = uint8_t(type);
        return s;
    };
    SIGNAL real = cell(T_DOUBLE);
    real.v.d = 2.5;
    SIGNAL single = cell(T_FLOAT);
    single.v.d = 0.75;
    SIGNAL whole = cell(T_INT);
    whole.v.i = -7;
    // All 32 bits set: read as unsigned this is 4294967295, where a signed reading would show -1.
    SIGNAL wide = cell(T_ULONG);
    wide.v.i = -1;
    // The radix point counts from the top of the word, so 16 - 10 = 6 bits are fraction and a
    // stored 3 means 3 / 2^6 = 0.046875.
    SIGNAL scaled = cell(T_SCALED_INT);
    scaled.v.si.radixPoint = 10;
    scaled.v.si.wordLength = 16;
    scaled.v.si.value = 3;
    SIGNAL complexValue = cell(T_COMPLEX_SCALAR);
    complexValue.v.d = 1;
    complexValue.x.im = 2;
    SignalText text{5, 5, const_cast<char *>("hello")};
    SIGNAL string = cell(T_STRING);
    string.v.s = &text;
    // String and complex inputs expect -1, the starting value: they go to the block's output and
    // leave the Value parameter alone.
    const Case cases[] = {
        {real, 2.5, nullptr, 0, 0},        {single, 0.75, nullptr, 0, 0},
        {whole, -7, nullptr, 0, 0},        {wide, 4294967295.0, nullptr, 0, 0},
        {scaled, 3.0 / 64, nullptr, 0, 0}, {string, -1, "hello", 0, 0},
        {complexValue, -1, nullptr, 1, 2},
    };
    for (const Case &c : cases) {
        std::string what = "case " + std::to_string(&c - cases);
        Node *from = make("const");
        from->output = c.input;
        // The copy above also replaced the owner with the empty one of the test's cell, so it is
        // set back to the block that holds the signal.
        from->output.owner = from;
        Node *display = make("display");
        link(from, display);
        display->params[0] = -1;
        run(display);
        EXPECT_EQ(value(display), c.value) << what;
        if (c.text) {
            ASSERT_EQ(display->output.type, T_STRING) << what;
            EXPECT_STREQ(display->output.v.s->text, c.text) << what;
            // The display's string is released here, and the type set back to a number so that the
            // output no longer claims to hold one.
            freeSignalString(&display->output);
            display->output.type = T_DOUBLE;
        }
        if (c.input.type == T_COMPLEX_SCALAR) {
            EXPECT_EQ(display->output.type, T_COMPLEX_SCALAR) << what;
            EXPECT_EQ(display->output.v.d, c.real) << what;
            EXPECT_EQ(display->output.x.im, c.imaginary) << what;
        }
        from->output.type = T_DOUBLE; // the string record is the test's
        from->output.v.d = 0;
    }
}

// With nothing connected, the start hook publishes the stored parameter as the output, and a later
// run leaves that parameter as it was.
TEST_F(ConsumerBlockTest, AnUnfedDisplayShowsItsStoredValue) {
    Node *display = withWindow(make("display"));
    display->params[0] = 4.5;
    bindNodeInputs(display);
    EXPECT_EQ(start(display), START_THEN_TAIL);
    EXPECT_EQ(display->output.type, T_DOUBLE);
    EXPECT_EQ(display->output.v.d, 4.5);
    EXPECT_TRUE(drawing.has("redraw"));
    run(display);
    EXPECT_EQ(value(display), 4.5) << "an unconnected input changes nothing";
}

TEST_F(ConsumerBlockTest, DisplayRecordsTheShapeOfAMatrixInput) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    declareSignalMatrix(&matrix->output, 2, 3);
    for (int i = 0; i < 6; ++i)
        matrix->output.v.m->elements[i] = i + 1;
    Node *display = make("display");
    link(matrix, display);
    bindNodeInputs(display);
    auto *record = static_cast<DisplayRecord *>(display->typeRecord);
    start(display);
    EXPECT_TRUE(record->flags & DISPLAY_MATRIX);
    EXPECT_EQ(record->matrixRows, 2);
    EXPECT_EQ(record->matrixCols, 3);
    ASSERT_EQ(display->output.type, T_MAT_DOUBLE);
    EXPECT_EQ(display->output.v.m->rows, 2);
    EXPECT_EQ(display->output.v.m->cols, 3);
    run(display);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(display->output.v.m->elements[i], i + 1);

    // A plain vector counts as one column.
    declareSignalMatrix(&matrix->output, 4, 0);
    // The shape is taken by the start hook, so a changed declaration needs another start to be
    // seen. Zero columns marks the plain vector and is recorded as 1.
    start(display);
    EXPECT_EQ(record->matrixRows, 4);
    EXPECT_EQ(record->matrixCols, 1);

    // A scalar input clears the matrix bit.
    Node *scalar = make("display");
    link(source(1), scalar);
    bindNodeInputs(scalar);
    // Set by hand, as if left over from an earlier matrix input, so that the check below proves
    // the start hook clears it.
    static_cast<DisplayRecord *>(scalar->typeRecord)->flags |= DISPLAY_MATRIX;
    start(scalar);
    EXPECT_FALSE(static_cast<DisplayRecord *>(scalar->typeRecord)->flags & DISPLAY_MATRIX);
    EXPECT_TRUE(recorder.boxes.empty() && drawing.boxes.empty());
}

// Two starts with the same bad input must leave a single message box, and the display stays marked
// as in error.
TEST_F(ConsumerBlockTest, AMatrixInputWithoutAMatrixIsReportedOncePerRun) {
    Node *matrix = make("const");
    makeNodeMatrix(matrix);
    matrix->output.type = T_MAT_DOUBLE;
    matrix->output.v.m = nullptr;
    matrix->output.owner = nullptr; // nothing can size it
    Node *display = make("display");
    link(matrix, display);
    bindNodeInputs(display);
    start(display);
    start(display);
    ASSERT_EQ(drawing.boxes.size(), 1u);
    EXPECT_EQ(drawing.boxes[0], "Bad matrix input to display");
    EXPECT_TRUE(display->flags & NF_ERROR);
}

// During the run only the working value follows the input. The finish hook copies it to the
// entered value and rewrites the label, so "1" becomes "3.25".
TEST_F(ConsumerBlockTest, AtRunEndTheDisplayedValueBecomesTheEnteredOne) {
    Node *display = make("display");
    display->text = gstrdup("1");
    link(source(3.25), display);
    run(display);
    EXPECT_EQ(value(display), 3.25);
    drawing.calls.clear();
    getKindRunHooks(display->kind).finish(display);
    EXPECT_EQ(entered(display), 3.25);
    EXPECT_STREQ(display->text, "3.25");
    EXPECT_TRUE(drawing.has("redraw"));
}

// ---- Light ------------------------------------------------------------------------

TEST_F(ConsumerBlockTest, LightStatesSoundsAndBeep) {
    // The inputs sit on and beside the bounds 0 and 0.5. Both bounds belong to state 1: -0.1 gives
    // 0, 0 and 0.5 give 1, and 0.51 gives 2. Only state 2 beeps, though the beep is switched on
    // for every case.
    struct Case {
        double input;
        int state;
        bool beeps;
    } cases[] = {
        {-0.1, 0, false}, {0, 1, false}, {0.5, 1, false}, {0.51, 2, true}, {7, 2, true},
    };
    for (const Case &c : cases) {
        std::string what = "input " + std::to_string(c.input);
        Node *light = make("light");
        auto *record = static_cast<LightRecord *>(light->typeRecord);
        record->beep = 1;
        std::strcpy(record->sounds[0], "low.wav");
        std::strcpy(record->sounds[1], "mid.wav");
        std::strcpy(record->sounds[2], "high.wav");
        Node *from = source(c.input);
        link(from, light);
        bindNodeInputs(light);
        start(light); // the working bounds 0 and 0.5 and the first sound
        EXPECT_EQ(getLightState(light, c.input), c.state) << what;
        drawing.calls.clear();
        run(light);
        EXPECT_EQ(light->imageSlot, c.state) << what;
        EXPECT_EQ(drawing.has("beep"), c.beeps) << what;
        EXPECT_EQ(value(light), c.input) << what;
        // Unlike the display, which waits for the run's end, the light writes its entered value
        // during the run as well.
        EXPECT_EQ(entered(light), c.input) << what;
        // Ends whatever sound is playing, so the next case's light starts from silence.
        playSound(nullptr, 0);
    }
}

TEST_F(ConsumerBlockTest, LightPlaysTheSoundOfEachNewState) {
    Node *light = withWindow(make("light"));
    auto *record = static_cast<LightRecord *>(light->typeRecord);
    std::strcpy(record->sounds[0], "low.wav");
    std::strcpy(record->sounds[2], "high.wav");
    Node *from = source(0);
    link(from, light);
    bindNodeInputs(light);
    // An input of 0 would mean state 1, which has no sound here. That low.wav starts shows that
    // the hook goes by the state the block is still in, 0, and not by the input.
    start(light);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"play low.wav 9"}))
        << "the current state's sound repeats from the run start";

    drawing.calls.clear();
    from->output.v.d = 0.2; // state 1 has no sound: the playing one stops
    run(light);
    EXPECT_EQ(light->imageSlot, 1);
    EXPECT_TRUE(drawing.has("stopSound"));
    EXPECT_TRUE(drawing.has("redraw")) << "a block with a window is repainted";

    drawing.calls.clear();
    from->output.v.d = 3;
    // The number logged after the file name tells the two modes apart: 9 where the sound repeats,
    // 1 where this option makes it play once.
    simSettings.optionBits |= OPT_SOUND; // sounds play once
    run(light);
    EXPECT_TRUE(drawing.has("play high.wav 1"));
    // Silences the sound while the light stays in state 2, so the next runs show what an unchanged
    // state does when nothing is playing.
    playSound(nullptr, 0);
    drawing.calls.clear();
    run(light);
    EXPECT_TRUE(drawing.calls.empty()) << "the same state with the sound option starts nothing";

    simSettings.optionBits &= uint8_t(~OPT_SOUND);
    run(light);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"play high.wav 9"}))
        << "nothing playing: the state's sound starts again";
    drawing.calls.clear();
    run(light);
    EXPECT_TRUE(drawing.calls.empty()) << "it plays already";

    getKindRunHooks(light->kind).finish(light);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"stopSound"}));
    EXPECT_EQ(getPlayingSound(), nullptr);
}

// ---- Stop and error -----------------------------------------------------------------

TEST_F(ConsumerBlockTest, StopBlocksStopAtTheirInputLevel) {
    clearStopLevel();
    Node *idle = make("stop");
    link(source(0), idle);
    run(idle);
    EXPECT_EQ(getStopLevel(), 0) << "input 0 does nothing";
    Node *negative = make("stop");
    link(source(-2), negative);
    run(negative);
    EXPECT_EQ(getStopLevel(), 0);

    Node *first = make("stop");
    link(source(3.7), first);
    run(first);
    EXPECT_EQ(getStopLevel(), 3);
    Node *second = make("stop");
    link(source(5), second);
    run(second);
    EXPECT_EQ(getStopLevel(), 3) << "a pending stop is not raised by another stop block";
    EXPECT_FALSE(first->flags & NF_ERROR);
}

TEST_F(ConsumerBlockTest, AnErrorBlockMarksItselfAndStopsAtLevel2) {
    clearStopLevel();
    Node *quiet = make("error");
    link(source(0), quiet);
    run(quiet);
    EXPECT_EQ(getStopLevel(), 0);
    EXPECT_FALSE(quiet->flags & NF_ERROR);

    Node *error = make("error");
    // A negative input triggers an error block although it leaves a stop block idle. The level is
    // 2 whatever the size of the input.
    link(source(-1), error);
    run(error);
    EXPECT_TRUE(error->flags & NF_ERROR);
    EXPECT_EQ(getStopLevel(), 2);
    EXPECT_TRUE(drawing.boxes.empty()) << "the error block shows no message";
}

// ---- Animate and lineDraw -------------------------------------------------------------

TEST_F(ConsumerBlockTest, AnimateChoosesItsImage) {
    // With three images the slots are 0 to 2. The input is cut to a whole number and held in that
    // range: 7 gives 2, 1.9 gives 1 and -3 gives 0. Slot 0 is where a new block stands, so that
    // case repaints nothing.
    struct Case {
        double input;
        int image;
    } cases[] = {{7, 2}, {1.9, 1}, {-3, 0}, {2, 2}};
    for (const Case &c : cases) {
        Node *animate = withWindow(make("animate", 1, 0));
        animate->imageCount = 3;
        link(source(c.input), animate);
        drawing.calls.clear();
        run(animate);
        EXPECT_EQ(animate->imageSlot, c.image) << c.input;
        EXPECT_EQ(drawing.has("redraw"), c.image != 0) << "a changed image is repainted";
        EXPECT_EQ(drawing.has("eraseLabel"), c.image != 0);
    }
    Node *hidden = make("animate", 1, 0);
    hidden->imageCount = 3;
    link(source(2), hidden);
    run(hidden);
    EXPECT_EQ(hidden->imageSlot, 0) << "nothing without a window";
}

TEST_F(ConsumerBlockTest, AnimateMovesTheBlockInDisplayMode) {
    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    drawing.originX = 10;
    drawing.originY = 20;
    Node *animate = withWindow(make("animate", 5, 0));
    animate->imageCount = 3;
    animate->rect = RECT{0, 0, 40, 30};
    Node *image = source(0), *x = source(110.7), *y = source(220);
    link(image, animate, 1);
    link(x, animate, 2);
    link(y, animate, 3);
    // The inputs are canvas positions, and the scroll origin is taken off them: 110.7 - 10, cut to
    // a whole number, is 100, and 220 - 20 is 200.
    run(animate);
    EXPECT_EQ(animate->rect.left, 100);
    EXPECT_EQ(animate->rect.top, 200);
    EXPECT_EQ(animate->rect.right - animate->rect.left, 40) << "no size input keeps the size";
    // The full list fixes the order: the block joins the canvas clip before its window moves and
    // leaves it afterwards.
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"eraseLabel", "updateCanvas", "clipAdd",
                                                       "move 100,200 40x30", "clipRemove"}));

    drawing.calls.clear();
    run(animate);
    EXPECT_TRUE(drawing.calls.empty()) << "nothing changed";

    // Leaving a trail, after the start time: moved and repainted directly.
    static_cast<AnimateRecord *>(animate->typeRecord)->leaveTrail = 1;
    simSettings.startTime = 0;
    // Later than the start time, which the trail branch requires. With x at 60 the block lands at
    // 60 - 10 = 50, while y is unchanged and stays at 200.
    simSettings.currentTime = 0.1;
    x->output.v.d = 60;
    Node *width = source(25), *height = source(15);
    link(width, animate, 4);
    link(height, animate, 5);
    run(animate);
    EXPECT_EQ(animate->rect.left, 50);
    EXPECT_EQ(animate->rect.right - animate->rect.left, 25);
    EXPECT_EQ(animate->rect.bottom - animate->rect.top, 15);
    EXPECT_EQ(drawing.calls,
              (std::vector<std::string>{"eraseLabel", "move 50,200 25x15", "redraw"}));
}

// Inputs 1 to 4 stand for x1, y1, x2 and y2. Values are cut to whole numbers, so 10.9 is stored as
// 10, and the points are stored even when nothing is drawn.
TEST_F(ConsumerBlockTest, LineDrawStoresItsPointsAndRedrawsInDisplayMode) {
    Node *line = make("lineDraw");
    auto *record = static_cast<LineDrawRecord *>(line->typeRecord);
    record->x1 = 1;
    record->y1 = 2;
    record->x2 = 3;
    record->y2 = 4;
    Node *x1 = source(10.9), *y2 = source(-5);
    link(x1, line, 1);
    link(y2, line, 4);
    run(line);
    EXPECT_EQ(record->x1, 10);
    EXPECT_EQ(record->y1, 2) << "unconnected inputs keep their points";
    EXPECT_EQ(record->x2, 3);
    EXPECT_EQ(record->y2, -5);
    EXPECT_TRUE(drawing.calls.empty()) << "outside display mode nothing is drawn";

    simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    x1->output.v.d = 12;
    run(line);
    // A single entry, because no line was drawn by the run outside display mode and there is none
    // to take off.
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"line 12,2-3,-5"}));
    drawing.calls.clear();
    // Drawing the same line twice in XOR restores the pixels under it, so the old end point 12
    // must appear once more before the line to 14.
    x1->output.v.d = 14;
    run(line);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"line 12,2-3,-5", "line 14,2-3,-5"}))
        << "the drawn line is taken off in XOR, then the new one drawn";
    drawing.calls.clear();
    run(line);
    EXPECT_TRUE(drawing.calls.empty()) << "unchanged points draw nothing";
}

// ---- Real-time I/O and the button ---------------------------------------------------

TEST_F(ConsumerBlockTest, ARealTimeChannelWithoutBoardsStopsTheRunStart) {
    // Without tolerance the start hook does not return: it shows two messages and throws RunAbort
    // with code 6, which the test catches to go on with the same block.
    Node *in = make("rt-DataIn");
    bool aborted = false;
    try {
        CommandFrame frame;
        start(in);
    } catch (const RunAbort &abort) {
        aborted = true;
        EXPECT_EQ(abort.code, 6);
    }
    EXPECT_TRUE(aborted);
    ASSERT_EQ(drawing.boxes.size(), 2u);
    EXPECT_EQ(drawing.boxes[0], "Kestrel.sys has not been started");
    EXPECT_EQ(drawing.boxes[1], "Cannot initialize real time unit, check installation.");

    // Tolerated, the run goes on; without a board no value counts as good:
    // each channel marks its block and shows the error once.
    setRealTimeErrorTolerance(1);
    Node *out = make("rt-DataOut");
    EXPECT_EQ(start(out), START_THEN_TAIL);
    // The failed start may have left its mark, so it is cleared; the flag checked below then has
    // to come from the runs.
    in->flags &= uint8_t(~NF_ERROR);
    in->output.v.d = 5;
    run(in);
    run(in);
    // The output still holds the 5 written by hand: a failed read leaves the last value in place.
    EXPECT_EQ(in->output.v.d, 5.0);
    link(source(2), out);
    run(out);
    EXPECT_TRUE(in->flags & NF_ERROR);
    EXPECT_TRUE(out->flags & NF_ERROR);
    // Two boxes date from the aborted start, so the tolerated start, both runs of the input
    // channel and the run of the output channel together added just two.
    ASSERT_EQ(drawing.boxes.size(), 4u);
    EXPECT_EQ(drawing.boxes[3], "Kestrel.sys has not been started");
}

// The start hook needs no inputs here. It asks the user interface for the control exactly once and
// makes no other request.
TEST_F(ConsumerBlockTest, AButtonGetsItsControlAtRunStart) {
    Node *button = make("button");
    EXPECT_EQ(start(button), START_THEN_TAIL);
    EXPECT_EQ(drawing.calls, (std::vector<std::string>{"button"}));
}

} // namespace
