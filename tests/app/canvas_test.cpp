// The canvas: window classes and the window registry, canvas metrics from
// the diagram font, the canvas state, the drawing-object tables, the clip
// region and the pump that stops a run on F4, F5 and quit requests.
#include "engine/run_test_fixture.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/pump.h"
#include "platform/ui/ui_timer.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/node.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace tn::ui;

// QApplication keeps a reference to argc and the argv pointer for as long as it lives, hence the
// statics. It is not deleted, so later tests in the same process find it through instance() and
// return early.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tn_app_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Registering a class a second time fails, so the three names are removed before and after each
// test of the fixture.
void forgetCanvasClasses() {
    unregisterWindowClass(kWartClassName);
    unregisterWindowClass(kNodeCanvasClassName);
    unregisterWindowClass(kNodeClassName);
}

// Gives each test an unshown 400 by 300 canvas and no registered window classes; tests that need
// the classes register them themselves.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        forgetCanvasClasses();
        canvas = std::make_unique<CCanvasWidget>();
        canvas->resize(400, 300);
    }
    void TearDown() override {
        // The shared canvas state is cleared before the widget is deleted, so that it does not go
        // on pointing at a dead canvas.
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        canvas.reset();
        forgetCanvasClasses();
    }
    std::unique_ptr<CCanvasWidget> canvas;
};

// ---- Window classes and the registry ------------------------------------------

TEST_F(CanvasTest, TheThreeClassesAreRegisteredOnceWithTheirLook) {
    ASSERT_EQ(registerCanvasClasses(nullptr), 1);
    struct Expect {
        const char *name;
        bool doubleClicks;
        int cursor;
        bool fill;
    } table[] = {
        {"SimWart", true, Qt::UpArrowCursor, true},
        {"nodeCanvas", false, Qt::UpArrowCursor, false},
        {"SimNode", true, Qt::SizeAllCursor, false},
    };
    for (const Expect &e : table) {
        const WindowClass *cls = findWindowClass(e.name);
        ASSERT_NE(cls, nullptr) << e.name;
        EXPECT_EQ(cls->doubleClicks, e.doubleClicks) << e.name;
        EXPECT_EQ(cls->cursorShape, e.cursor) << e.name;
        EXPECT_EQ(cls->fillBackground, e.fill) << e.name;
    }
    // A second registration fails at the first class.
    EXPECT_EQ(registerCanvasClasses(nullptr), 0);
    EXPECT_EQ(findWindowClass("noSuchClass"), nullptr);
}

// Follows the link between a window and its record both ways, from creation to destruction. Once a
// window is gone, lookups by handle and by record must both come back empty, without a crash on
// the old handle.
TEST_F(CanvasTest, WindowsKnowTheirClassRecordAndParent) {
    ASSERT_EQ(registerCanvasClasses(nullptr), 1);
    TnWindow canvasWindow = canvas->handle();
    ASSERT_TRUE(isWindow(canvasWindow));
    EXPECT_STREQ(getWindowClassName(canvasWindow), kCanvasClassName);
    EXPECT_EQ(windowHandle(canvas.get()), canvasWindow);

    Node block{};
    Wart tab{};
    TnWindow blockWindow = createWindow("SimNode", canvasWindow, &block);
    TnWindow tabWindow = createWindow("SimWart", canvasWindow, &tab);
    ASSERT_NE(blockWindow, nullptr);
    ASSERT_NE(tabWindow, nullptr);
    EXPECT_EQ(createWindow("noSuchClass", canvasWindow, &block), nullptr);

    EXPECT_STREQ(getWindowClassName(blockWindow), "SimNode");
    EXPECT_EQ(getWindowRecord(blockWindow), &block);
    EXPECT_EQ(getParentWindow(blockWindow), canvasWindow);
    EXPECT_EQ(getParentWindow(canvasWindow), nullptr);
    EXPECT_EQ(windowWidget(blockWindow)->parentWidget(), canvas.get());
    EXPECT_FALSE(windowWidget(blockWindow)->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(windowWidget(blockWindow)->cursor().shape(), Qt::SizeAllCursor);
    EXPECT_EQ(findWindowOfRecord(&tab), tabWindow);
    // Children are listed in the order they were created.
    EXPECT_EQ(getChildWindows(canvasWindow), (std::vector<TnWindow>{blockWindow, tabWindow}));

    // The model reaches the record through the window word.
    installWindowWordAccess();
    EXPECT_EQ(getWindowNode(blockWindow), &block);
    Node other{};
    // Setting the node through the model also replaces the window's record, so the two are one
    // stored value and not copies that could drift apart.
    setWindowNode(blockWindow, &other);
    EXPECT_EQ(getWindowRecord(blockWindow), &other);

    destroyWindow(blockWindow);
    EXPECT_FALSE(isWindow(blockWindow));
    EXPECT_EQ(getWindowRecord(blockWindow), nullptr);
    EXPECT_EQ(findWindowOfRecord(&other), nullptr);
    EXPECT_EQ(getWindowNode(blockWindow), nullptr);

    // Child windows go with the canvas.
    canvas.reset();
    // The tab was never destroyed by itself; deleting its parent widget must take it out of the
    // registry too.
    EXPECT_FALSE(isWindow(tabWindow));
    EXPECT_FALSE(isWindow(canvasWindow));
    EXPECT_EQ(findWindowOfRecord(&tab), nullptr);
}

// A class colour reaches windows that already exist as well as those made later, so one window is
// created on each side of the change.
TEST_F(CanvasTest, ClassBackgroundFollowsTheCanvasColour) {
    ASSERT_EQ(registerCanvasClasses(nullptr), 1);
    Wart tab{};
    TnWindow before = createWindow("SimWart", canvas->handle(), &tab);
    setWindowClassBackground("SimWart", 0x0000FF);
    TnWindow after = createWindow("SimWart", canvas->handle(), &tab);
    for (TnWindow w : {before, after}) {
        QWidget *widget = windowWidget(w);
        EXPECT_TRUE(widget->autoFillBackground());
        // The colour number holds red in its lowest byte, so 0x0000FF is pure red, (255, 0, 0),
        // and not blue.
        EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(255, 0, 0));
    }
    setWindowClassBackground("SimWart", 0xFFFFFF);
}

TEST_F(CanvasTest, StartUpRegistersTheClassesAndStartsTheOneSecondTimer) {
    // The start-up call adds option bits to this global, so it is zeroed for an exact comparison
    // and put back at the end.
    uint32_t savedOptions = AppOptions;
    AppOptions = 0;
    uintptr_t timer = initCanvasClassesAndTimer(nullptr, 0, "-nb \"x.tnx\"");
    EXPECT_NE(timer, 0u);
    EXPECT_EQ(getOneSecondTimerId(), timer);
    EXPECT_TRUE(isThreadTimerActive(timer));
    EXPECT_NE(findWindowClass("SimNode"), nullptr);
    // The options are read from the same command line: -nb alone sets bit 0x1. The raw line is
    // kept as well, quotes included.
    EXPECT_EQ(AppOptions, 0x1u);
    EXPECT_STREQ(getRawCommandLine(), "-nb \"x.tnx\"");
    // The start-up pens: green wire and stub pens, magenta rubber band.
    ASSERT_NE(canvasPens().stubPen, nullptr);
    EXPECT_EQ(gdiPen(canvasPens().stubPen)->color(), QColor(0, 255, 0));
    EXPECT_EQ(gdiPen(canvasPens().rubberBandPen)->color(), QColor(255, 0, 255));
    killOneSecondTimer();
    // Stopping the timer also clears the stored id, so a stale id cannot be taken for a running
    // timer.
    EXPECT_EQ(getOneSecondTimerId(), 0u);
    EXPECT_FALSE(isThreadTimerActive(timer));
    AppOptions = savedOptions;
}

// ---- Canvas metrics --------------------------------------------------------------

TEST(CanvasMetrics, CharacterCellIsPositiveAndEven) {
    // Both sizes are rounded up to even numbers, so halving them loses nothing, and neither falls
    // below 2. Without an average width, the measured word is divided by its seven letters: 49 / 7
    // is 7, rounded up to 8. For a measured 3 the division gives 0, and the minimum of 2 applies.
    struct Case {
        TextMetrics metrics;
        int testingWidth;
        int charWidth;
        int lineHeight;
    } table[] = {
        {{7, 15, 1}, 49, 8, 16},  // odd width and height round up
        {{8, 14, 0}, 56, 8, 14},
        {{0, 13, 0}, 49, 8, 14},  // no average width: "testing" / 7
        {{0, 13, 0}, 0, 2, 14},   // nothing measurable: still positive and even
        {{0, 0, 0}, 3, 2, 2},
    };
    for (const Case &c : table) {
        CharCell cell = canvasCharCell(c.metrics, c.testingWidth);
        EXPECT_EQ(cell.charWidth, c.charWidth) << c.metrics.averageCharWidth << "/" << c.testingWidth;
        EXPECT_EQ(cell.lineHeight, c.lineHeight) << c.metrics.height;
    }
}

TEST_F(CanvasTest, MetricsFollowTheDiagramFont) {
    for (int pixels : {11, 16, 30}) {
        QFont font;
        font.setPixelSize(pixels);
        canvas->drawContext().selectFont(font);
        // Measures whatever font is selected in the draw context, so the selection above has to
        // come first.
        computeCanvasMetrics(&canvas->drawContext());
        QFontMetrics fm(font, canvas.get());
        int width = fm.averageCharWidth();
        // A font may report a negative leading; it counts as 0 here, so it does not shrink the
        // line.
        int height = fm.height() + std::max(fm.leading(), 0);
        // Adding the lowest bit rounds an odd number up and leaves an even one alone: 7 becomes 8,
        // 8 stays 8.
        width += width & 1;
        height += height & 1;
        const CanvasMetrics &m = canvasMetrics();
        EXPECT_EQ(m.charWidth, width) << pixels;
        EXPECT_EQ(m.lineHeight, height) << pixels;
        EXPECT_EQ(m.gridStepX, m.charWidth);
        EXPECT_EQ(m.gridStepY, m.lineHeight / 2);
        EXPECT_EQ(m.wartWidth, 2 * m.charWidth);
        EXPECT_EQ(m.wartHeight, m.lineHeight);
        EXPECT_EQ(m.defaultNodeWidth, 12 * m.charWidth);
        // The thick pen is a fifth of the line height but at least 2 wide; the thin pen is a
        // fifteenth but at least 1. For a line height of 20 the whole-number divisions give 4 and
        // 1; for 8 they give 1 and 0, so the minimums 2 and 1 apply.
        EXPECT_EQ(getThickPenWidth(), m.lineHeight / 5 > 1 ? m.lineHeight / 5 : 2);
        EXPECT_EQ(getThinPenWidth(), m.lineHeight / 15 > 0 ? m.lineHeight / 15 : 1);
        // The metric pens follow the new widths.
        ASSERT_NE(canvasPens().scalarWirePen, nullptr);
        EXPECT_EQ(canvasPens().wirePen, canvasPens().scalarWirePen);
        EXPECT_EQ(gdiPen(canvasPens().scalarWirePen)->width(), getThinPenWidth() > 1 ? getThinPenWidth() : 1);
    }
}

TEST_F(CanvasTest, TextExtentPacksWidthAndHeight) {
    QFont font;
    font.setPixelSize(14);
    canvas->drawContext().selectFont(font);
    QFontMetrics fm(font, canvas.get());
    uint32_t extent = getTextExtent(&canvas->drawContext(), "gain", 4);
    // The width sits in the low 16 bits and the height in the high 16 bits: a text 30 wide and 17
    // high comes back as 0x0011001E.
    EXPECT_EQ(int(extent & 0xFFFF), fm.horizontalAdvance("gain"));
    EXPECT_EQ(int(extent >> 16), fm.height());
    EXPECT_EQ(getTextExtent(&canvas->drawContext(), "gain", 0) & 0xFFFF, 0u);
}

// ---- Canvas state -----------------------------------------------------------------

TEST_F(CanvasTest, CanvasWindowAndSizeFollowTheView) {
    canvas->show();
    setCanvasWindow(canvas->handle(), &canvas->drawContext());
    EXPECT_EQ(getCanvasWindow(), canvas->handle());
    EXPECT_EQ(getCanvasWidget(), canvas.get());
    EXPECT_EQ(canvasState().canvasDC, &canvas->drawContext());
    EXPECT_EQ(canvasState().width, 400);
    EXPECT_EQ(canvasState().height, 300);
    // Size changes of the canvas are recorded.
    canvas->resize(640, 200);
    // The new size is expected straight after resize(), with no events processed in between.
    EXPECT_EQ(canvasState().width, 640);
    EXPECT_EQ(canvasState().height, 200);

    // Another view becomes the canvas; the first one's sizes no longer count.
    CCanvasWidget second;
    second.resize(120, 80);
    second.show();
    setCanvasWindow(second.handle(), &second.drawContext());
    EXPECT_EQ(getCanvasWindow(), second.handle());
    EXPECT_EQ(canvasState().canvasDC, &second.drawContext());
    EXPECT_EQ(canvasState().width, 120);
    canvas->resize(500, 500);
    // The first canvas changed size but is no longer the current one, so the recorded width stays
    // that of the second.
    EXPECT_EQ(canvasState().width, 120);
    // Let go before the local second canvas is destroyed at the end of the test.
    setCanvasWindow(nullptr, nullptr);
    EXPECT_EQ(getCanvasWindow(), nullptr);
    EXPECT_EQ(canvasState().canvasDC, nullptr);
}

TEST_F(CanvasTest, VirtualCanvasIsThreeByFourScreens) {
    ScreenRecord screen{};
    initDisplayMetrics(nullptr, &screen);
    ASSERT_GT(screen.horzRes, 0);
    int width = 0, height = 0;
    getCanvasExtent(&width, &height);
    EXPECT_EQ(width, 3 * screen.horzRes);
    EXPECT_EQ(height, 4 * screen.vertRes);
    EXPECT_EQ(screen.charWidth, canvasMetrics().charWidth);
    EXPECT_GE(displayMetrics().pixelsPer100, 1);
    // Pixels per inch, across and then down, so 1.5 inches across make 1.5 * 200 = 300 and half an
    // inch down makes 0.5 * 300 = 150.
    int pair[2] = {200, 300};
    setDeviceResolution(pair);
    EXPECT_EQ(inchesToPixelsX(1.5), 300);
    EXPECT_EQ(inchesToPixelsY(0.5), 150);
}

TEST_F(CanvasTest, MaximisedAndDraggedBlocks) {
    Node a{}, b{};
    setMaximizedNode(&a);
    setDraggedNode(&b);
    EXPECT_EQ(getMaximizedNode(), &a);
    EXPECT_EQ(getDraggedNode(), &b);
    // Both globals hold addresses of local nodes, so they are cleared before the nodes go out of
    // scope.
    setMaximizedNode(nullptr);
    setDraggedNode(nullptr);
    EXPECT_EQ(getMaximizedNode(), nullptr);
    EXPECT_EQ(invalidateWin(nullptr), 0);
    EXPECT_EQ(invalidateWin(canvas->handle()), 1);
}

// ---- Command line -----------------------------------------------------------------

TEST(CanvasCommandLine, OptionsSetTheirBits) {
    // Options are matched as words, and each one adds its bits: -nb and -ne together give 0x1 |
    // 0x10. Unknown ones such as -q, -z and -nx add nothing, and tabs separate words as blanks do.
    ensureSimDefaults();
    struct Case {
        const char *line;
        uint32_t bits;
    } table[] = {
        {"-re diagram.tnx", 0x8 | 0x10 | 0x20},
        {"-r", 0x8},
        {"-i", 0x1 | 0x2},
        {"-nb -ne", 0x1 | 0x10},
        {"-nx", 0},
        {"-o", 0x40},
        {"-q -z", 0},
        // Option-like text inside file names is no option.
        {"\"my -r file.tnx\" -i", 0x3},
        {"C:\\my diagrams\\a -r b.tnx", 0},
        {"file-r.txt -nb", 0x1},
        {"\t -ne\t", 0x10},
    };
    for (const Case &c : table) {
        // Zeroed for each row, because a scan adds bits and would otherwise keep those of the row
        // before.
        AppOptions = 0;
        scanCommandLineOptions(c.line, 1);
        EXPECT_EQ(AppOptions, c.bits) << c.line;
    }
    AppOptions = 0;
    simSettings.optimizing = 0;
}

// A digit from the option is added to 170, so -I5 stores 175. Zero is no choice and leaves the
// method as it was, which the starting value 172 makes visible.
TEST(CanvasCommandLine, MethodDigitSetsTheDefaultsMethod) {
    SimSettings *defaults = ensureSimDefaults();
    int16_t saved = defaults->integrationMethod;
    defaults->integrationMethod = 172;
    scanCommandLineOptions("-I0", 1);
    EXPECT_EQ(defaults->integrationMethod, 172);
    scanCommandLineOptions("-I5 x.tnx", 1);
    EXPECT_EQ(defaults->integrationMethod, 175);
    // More than one digit, a letter, nothing at all, or a digit with text attached: each is
    // refused and the earlier 175 stays.
    for (const char *line : {"-I99", "-Ix", "-I", "-I3x y.tnx"}) {
        scanCommandLineOptions(line, 1);
        EXPECT_EQ(defaults->integrationMethod, 175) << line;
    }
    // The defaults are shared by the whole program, so the old method is put back for later tests.
    defaults->integrationMethod = saved;
    AppOptions = 0;
}

// ---- Drawing-object tables --------------------------------------------------------

TEST_F(CanvasTest, TablesAreMadeAgainAndDeletedWithoutLeaks) {
    int before = countGdiObjects();
    TnGdiObject pen = nullptr, brush = nullptr, wide = nullptr, dotted = nullptr;
    // A row names where the handle is stored, the kind of object (1 a pen, 2 a brush) and its
    // style, width or hatch, and colour. The GDI_WIDTH and GDI_COLOR entries stand for current
    // settings and are looked up when the object is made. The row with a null pointer ends the
    // table.
    const GdiTableRow table[] = {
        {&pen, 1, PS_SOLID, GDI_WIDTH_THICK, GDI_COLOR_LOOM_LINKS},
        {&brush, 2, BS_HATCHED, HS_CROSS, 0x00FF00},
        {&wide, 1, PS_SOLID, 5, 0x0000FF},
        {&dotted, 1, PS_DOT, 6, 0},
        {nullptr, 0, 0, 0, 0},
    };
    createGdiTable(table);
    createGdiTable(table); // the old handles are deleted first
    // Creating the table twice must still add four objects; had the first set been left behind,
    // the count would be eight higher.
    EXPECT_EQ(countGdiObjects(), before + 4);
    EXPECT_NE(pen, nullptr);
    EXPECT_EQ(gdiPen(pen)->width(), getThickPenWidth());
    EXPECT_EQ(gdiPen(pen)->color(), colourFromRef(canvasColors().loomLinks));
    EXPECT_EQ(gdiBrush(brush)->style(), Qt::CrossPattern);
    EXPECT_EQ(gdiPen(wide)->width(), 5);
    EXPECT_EQ(gdiPen(dotted)->style(), Qt::CustomDashLine);
    // Qt measures dash patterns in pen widths, so {1, 2} on a pen 6 wide draws 6 pixels and skips
    // 12.
    EXPECT_EQ(gdiPen(dotted)->dashPattern(), (QList<qreal>{1, 2}));
    deleteGdiTable(table);
    EXPECT_EQ(pen, nullptr);
    EXPECT_EQ(brush, nullptr);
    EXPECT_EQ(countGdiObjects(), before);
}

// ---- Clip region --------------------------------------------------------------------

TEST_F(CanvasTest, ClipRegionKeepsWiresOffBlockWindows) {
    // Walks the clip region through its states: block windows cut out, one block put back for a
    // drag, and a rebuild skipped. Block a covers x 10 to 59 and y 20 to 49, so (30, 30) probes
    // it; (120, 120) lies in b and (80, 80) in neither.
    ASSERT_EQ(registerCanvasClasses(nullptr), 1);
    TnGdiObject clip = nullptr;
    setCanvasClipHolder(&clip);
    setCanvasWindow(canvas->handle(), &canvas->drawContext());
    Node a{}, b{};
    a.window = createWindow("SimNode", canvas->handle(), &a);
    b.window = createWindow("SimNode", canvas->handle(), &b);
    windowWidget(a.window)->setGeometry(10, 20, 50, 30);
    windowWidget(b.window)->setGeometry(100, 100, 40, 40);
    List group{};
    // The shown group is global and is replaced by a local list, so the old one is kept to be put
    // back before the list goes away.
    List *savedGroup = getCurrentGroup();
    addListMember(&group, &a);
    addListMember(&group, &b);
    setCurrentGroup(&group);

    rebuildCanvasClip();
    ASSERT_NE(gdiRegion(clip), nullptr);
    EXPECT_FALSE(gdiRegion(clip)->contains(QPoint(30, 30)));
    EXPECT_FALSE(gdiRegion(clip)->contains(QPoint(120, 120)));
    EXPECT_TRUE(gdiRegion(clip)->contains(QPoint(80, 80)));
    // The region is also set on the draw context, since that is what clips the drawing itself.
    EXPECT_TRUE(canvas->drawContext().hasClip());
    EXPECT_FALSE(canvas->drawContext().clip().contains(QPoint(30, 30)));

    // A block about to be dragged joins the region again and stays in it.
    includeNodeInClip(&a);
    EXPECT_TRUE(gdiRegion(clip)->contains(QPoint(30, 30)));
    setDraggedNode(&a);
    // A full rebuild would normally cut a out again; being the dragged block is what exempts it,
    // while b is still cut out.
    rebuildCanvasClip();
    EXPECT_TRUE(gdiRegion(clip)->contains(QPoint(30, 30)));
    EXPECT_FALSE(gdiRegion(clip)->contains(QPoint(120, 120)));
    setDraggedNode(nullptr);

    // Painting suppressed: the region is left as it is.
    canvasState().suppressCanvasPaint = 1;
    rebuildCanvasClip();
    // No block is dragged any more, so a real rebuild would have cut a out. The point still being
    // inside shows that nothing was rebuilt.
    EXPECT_TRUE(gdiRegion(clip)->contains(QPoint(30, 30)));
    canvasState().suppressCanvasPaint = 0;

    setCurrentGroup(savedGroup);
    freeListItems(&group);
    deleteCanvasRegions();
    EXPECT_EQ(clip, nullptr);
}

// ---- The pump of a run ---------------------------------------------------------------

struct PumpProbe {
    // Steers one run from inside: counts the steps, posts an event at step postAt, when the run is
    // surely under way, and ends the run itself if the pump does not. Level 1 marks a stop by the
    // probe and level 2 one by the pump, so a test can tell them apart.
    long steps = 0;
    long postAt = 3;
    long limit = 200000; // a run the pump does not stop ends here, with level 1
    std::function<void()> post;
    std::function<bool()> delivered; // once true the run is ended with level 1
};
// Step functions are plain function pointers, so they reach the test's probe through this global.
// While it is null, probeStep does nothing.
PumpProbe *probe = nullptr;

void sourceStep(Node *node) { node->output.v.d = simSettings.currentTime; }

void probeStep(Node *) {
    if (!probe) return;
    // The count goes up first, so the event is posted during step postAt itself, and delivery is
    // looked for from the following step on.
    ++probe->steps;
    if (probe->steps == probe->postAt && probe->post) probe->post();
    if (probe->steps > probe->postAt && probe->delivered && probe->delivered()) stopSimulation(1);
    if (probe->steps >= probe->limit) stopSimulation(1);
}

// Records key presses that reach a widget and quit requests that reach the
// application (and swallows those).
class EventRecorder : public QObject {
  public:
    int keys = 0;
    int quits = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) ++keys;
        if (event->type() == QEvent::Quit) {
            ++quits;
            // Returning true keeps the event from the application; a quit request passed on would
            // end the test program's event loop.
            return true;
        }
        return false;
    }
};

class CanvasPumpTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        ensureApplication();
        RunFixture::SetUp();
        // An end time this far off keeps the run from finishing by itself, so a stop comes from
        // the pump or from the probe.
        simSettings.endTime = 1e9;
        canvas = std::make_unique<CCanvasWidget>();
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
        installCanvasPump();
        // The probe is wired behind a source block, so it is called as part of the run's ordinary
        // steps.
        wire(makeTestBlock(sourceStep, 0, 1), makeTestBlock(probeStep, 1, 0));
        probe = &state;
    }
    void TearDown() override {
        // The probe is a member of this fixture, so the global pointer is cleared before anything
        // else is taken down.
        probe = nullptr;
        setCanvasWindow(nullptr, nullptr);
        canvas.reset();
        RunFixture::TearDown();
    }
    void postKey(QObject *to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The key is only prepared here and posted later from within the run, so the values are
        // captured by copy. postEvent takes ownership of the new event, which therefore must not
        // be deleted here.
        state.post = [to, key, modifiers] {
            QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, modifiers));
        };
    }
    PumpProbe state;
    std::unique_ptr<CCanvasWidget> canvas;
};

TEST_F(CanvasPumpTest, StopKeysOnTheCanvasStopTheRunWithLevelTwo) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
    } table[] = {{Qt::Key_F4, Qt::NoModifier}, {Qt::Key_F5, Qt::NoModifier}, {Qt::Key_F5, Qt::AltModifier}};
    for (const Case &c : table) {
        EventRecorder recorder;
        canvas->installEventFilter(&recorder);
        // Back to 0 for each row, since the probe posts only when the count equals postAt; a count
        // left over from the last run would already be past it.
        state.steps = 0;
        postKey(canvas.get(), c.key, c.modifiers);
        startSimulation();
        canvas->removeEventFilter(&recorder);
        EXPECT_EQ(getStopLevel(), 2) << c.key;
        // Staying below the limit shows that the key ended the run and not the probe's emergency
        // stop.
        EXPECT_LT(state.steps, state.limit) << c.key;
        // The pump takes the key before it is dispatched, so the filter on the canvas must not see
        // it.
        EXPECT_EQ(recorder.keys, 0) << "the stop key is consumed";
        EXPECT_EQ(isSimulationActive(), 0);
    }
}

TEST_F(CanvasPumpTest, OtherKeysAndOtherWindowsDoNotStopTheRun) {
    QWidget elsewhere;
    struct Case {
        QObject *to;
        int key;
        Qt::KeyboardModifiers modifiers;
    } table[] = {
        {canvas.get(), Qt::Key_F4, Qt::AltModifier}, // a system key: F4 only stops as a plain key
        {canvas.get(), Qt::Key_F6, Qt::NoModifier},
        {&elsewhere, Qt::Key_F5, Qt::NoModifier},
    };
    for (const Case &c : table) {
        EventRecorder recorder;
        c.to->installEventFilter(&recorder);
        state.steps = 0;
        postKey(c.to, c.key, c.modifiers);
        // Ends the run as soon as the key has reached its widget, so a key that does not stop the
        // run need not wait for 200000 steps. It is set for each row because it refers to that
        // row's recorder.
        state.delivered = [&recorder] { return recorder.keys > 0; };
        startSimulation();
        c.to->removeEventFilter(&recorder);
        // One key press must arrive: the pump passes on what it does not use, and does so while
        // the run is still going.
        EXPECT_EQ(recorder.keys, 1) << c.key;
        EXPECT_EQ(getStopLevel(), 1) << c.key;
    }
}

TEST_F(CanvasPumpTest, QuitRequestStopsTheRunAndStillEndsTheProgramAfterIt) {
    state.post = [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); };
    startSimulation();
    // The pump both stops the run and keeps the request for later. Dropping it would leave the
    // program open after the user asked to quit.
    EXPECT_EQ(getStopLevel(), 2);
    EXPECT_LT(state.steps, state.limit);
    // The request is pending again once the run no longer pumps.
    EventRecorder recorder;
    // The filter counts the request and swallows it, so that running the pending events does not
    // quit the test application.
    qApp->installEventFilter(&recorder);
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&recorder);
    EXPECT_EQ(recorder.quits, 1);
}

TEST_F(CanvasPumpTest, PumpWithNothingPendingDispatchesNothing) {
    // Empties the queue first, or events left by the set-up could be what the pump reports on.
    QCoreApplication::processEvents();
    PumpResult result = pumpPendingEvents(canvas.get());
    EXPECT_FALSE(result.stopKey);
    EXPECT_FALSE(result.quitRequested);
}

}  // namespace

// ---- Scrolling ----------------------------------------------------------------------

namespace {

class DisplayModeServices : public BatchAppServices {
  public:
    bool isDisplayMode() override { return true; }
};

// The scroll hooks set below are lambdas without captures, so they count and record through these
// globals, which SetUp resets.
int tagMarkerInvalidations = 0;
std::vector<std::pair<Node *, int>> offsetCalls;

// Builds a shown compound by hand around an 800 by 600 diagram area, with a canvas inside a
// scrolling view. The compound's record holds the scroll state that the tests set and read, and
// the hooks record what a scroll reports.
class CanvasScrollTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        getDiagramExtent(&savedExtent[0], &savedExtent[1]);
        setDiagramExtent(800, 600);
        view = std::make_unique<CCanvasView>();
        canvas = new CCanvasWidget;
        view->setWidget(canvas);
        view->resize(300, 200);
        setCanvasWindow(canvas->handle(), &canvas->drawContext());
        compound.kind = KIND_COMPOUND;
        compound.typeRecord = &record;
        setCurrentCompound(&compound);
        setCurrentGroup(&group);
        savedMetrics = canvasMetrics();
        // A fixed grid instead of one taken from the font, with different steps for the two axes,
        // so that snapped positions are known numbers and mixed-up axes show.
        canvasMetrics().gridStepX = 8;
        canvasMetrics().gridStepY = 6;
        tagMarkerInvalidations = 0;
        offsetCalls.clear();
        canvasScrollHooks() = CanvasScrollHooks{};
        canvasScrollHooks().invalidateTagMarker = [] { ++tagMarkerInvalidations; };
        // Packs both offsets into one number, dx + 1000 * dy, so a move of 20 down is recorded as
        // 20000.
        canvasScrollHooks().offsetNode = [](Node *node, int dx, int dy) { offsetCalls.push_back({node, dx + 1000 * dy}); };
    }
    void TearDown() override {
        canvasScrollHooks() = CanvasScrollHooks{};
        canvasState().horzScrollBar = canvasState().vertScrollBar = canvasState().snapToGrid = 0;
        setMaximizedNode(nullptr);
        // The compound, the group and the view all belong to the fixture, so the globals that
        // point at them are cleared before it goes away.
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        setCanvasWindow(nullptr, nullptr);
        setAppServices(nullptr);
        canvasMetrics() = savedMetrics;
        view.reset();
        setDiagramExtent(savedExtent[0], savedExtent[1]);
    }
    // A state with the ranges of the 800 x 600 area at the given position.
    void place(int h, int v) {
        // The fields run position, maximum, minimum, first across and then down. The maximum is
        // the last pixel of the area, 800 - 1 and 600 - 1.
        record.scroll = ScrollState{int16_t(h), 799, 0, int16_t(v), 599, 0};
    }
    std::unique_ptr<CCanvasView> view;
    CCanvasWidget *canvas = nullptr;
    CompoundRecord record{};
    Node compound{};
    List group{};
    CanvasMetrics savedMetrics{};
    int savedExtent[2] = {0, 0};
};

} // namespace

TEST_F(CanvasScrollTest, StateIsTheShownCompoundsAndStartsAtTheDiagramArea) {
    EXPECT_EQ(getScrollState(), &record.scroll);
    // A null state is refused with 0; otherwise the old positions 5 and 7 are reset along with the
    // ranges.
    EXPECT_EQ(initScrollState(nullptr), 0);
    record.scroll = ScrollState{5, 0, 0, 7, 0, 0};
    EXPECT_NE(initScrollState(&record.scroll), 0);
    const ScrollState &s = record.scroll;
    EXPECT_EQ(s.hPos, 0);
    EXPECT_EQ(s.vPos, 0);
    EXPECT_EQ(s.hMin, 0);
    EXPECT_EQ(s.hMax, 799);
    EXPECT_EQ(s.vMin, 0);
    EXPECT_EQ(s.vMax, 599);
    // With no compound shown there is no state to scroll, and scrollCanvas has to cope with that
    // by returning 0.
    setCurrentCompound(nullptr);
    EXPECT_EQ(getScrollState(), nullptr);
    EXPECT_EQ(scrollCanvas(10, true), 0);
}

// The result is the shift of the contents, opposite in sign to the change of position: from 100 to
// 150 it is -50. Limits apply to the position, so 780 + 100 stops at 799 and the shift is only
// -19. Snapping rounds down: 60 + 10 is 70, which becomes 66 on a grid of 6.
TEST_F(CanvasScrollTest, ScrollStopsAtTheRangeAndSnapsDownToTheGrid) {
    struct Case {
        int start, delta;
        bool horizontal, snap;
        int expectedPos, expectedReturn;
    } cases[] = {
        {100, 50, true, false, 150, -50},
        {100, -150, true, false, 0, 100},  // stops at the minimum
        {780, 100, true, false, 799, -19}, // stops at the maximum
        {100, 13, true, true, 112, -12},   // 113 snapped down to 112
        {96, 5, true, true, 96, 0},        // snaps back: nothing scrolls
        {60, 10, false, true, 66, -6},     // vertical grid step 6
        {0, 0, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.delta);
        canvasState().snapToGrid = c.snap;
        place(c.horizontal ? c.start : 0, c.horizontal ? 0 : c.start);
        EXPECT_EQ(scrollCanvas(c.delta, c.horizontal), c.expectedReturn);
        EXPECT_EQ(c.horizontal ? record.scroll.hPos : record.scroll.vPos, c.expectedPos);
        // The other axis started at 0 and must stay there.
        EXPECT_EQ(c.horizontal ? record.scroll.vPos : record.scroll.hPos, 0);
    }
}

TEST_F(CanvasScrollTest, ScrollToNodeBringsABlockOutsideTheClientIntoView) {
    // What counts as visible is the viewport of the nearest scroll area around the canvas, since
    // the canvas can be larger than that. Its own size serves only when there is no such area.
    QSize client = canvas->size();
    for (QWidget *w = canvas->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            client = area->viewport()->size();
            break;
        }
    // A block out of view is brought to a third of the client, not just to its edge. With a client
    // 300 wide, a block at -50 and a position of 300 give 300 - 50 - 100 = 150. Past the right or
    // lower side, the block's far edge is used instead. Each axis is decided by itself.
    const int w3 = client.width() / 3, h3 = client.height() / 3;
    struct Case {
        RECT rect;
        int start, hPos, vPos; // start: both positions before
    } cases[] = {
        {{-50, 10, -30, 20}, 300, 300 - 50 - w3, 300},                         // left of the client
        {{10, 10, 20 + client.width(), 20}, 100, 100 + 20 + client.width() - w3, 100}, // past the right
        {{10, -40, 20, -30}, 300, 300, 300 - 40 - h3},                         // above
        {{10, 10, 20, client.height() + 5}, 100, 100, 100 + client.height() + 5 - h3}, // below
        {{-50, -40, -30, -30}, 300, 300 - 50 - w3, 300 - 40 - h3},             // both axes
        {{10, 10, 20, 20}, 300, 300, 300},                                     // in view: no scroll
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top);
        place(c.start, c.start);
        // Block rectangles are relative to the scrolled client, which is why the expected
        // positions add the start value.
        Node block{};
        block.rect = c.rect;
        scrollToNode(&block);
        EXPECT_EQ(record.scroll.hPos, c.hPos);
        EXPECT_EQ(record.scroll.vPos, c.vPos);
    }
    scrollToNode(nullptr); // nothing to do
}

// An open compound has its flag cleared during a scroll and set again afterwards, and both changes
// redraw the tag marker: two scrolls make four. Child windows move by the returned shift, here
// from x 50 to 20 and from y 40 to 28.
TEST_F(CanvasScrollTest, ScrollMovesBlockWindowsAndKeepsTheOpenFlag) {
    QWidget child(canvas);
    child.setGeometry(50, 40, 20, 10);
    compound.flags = NF_OPEN;
    place(0, 0);
    EXPECT_FALSE(isCanvasScrolling());
    EXPECT_EQ(scrollCanvas(30, true), -30);
    EXPECT_EQ(child.pos(), QPoint(20, 40));
    EXPECT_EQ(scrollCanvas(12, false), -12);
    EXPECT_EQ(child.pos(), QPoint(20, 28));
    EXPECT_EQ(compound.flags, NF_OPEN);
    EXPECT_EQ(tagMarkerInvalidations, 4); // cleared and restored, per scroll
    // A scroll holds back canvas painting while it works and must release it, or the canvas would
    // stay blank.
    EXPECT_EQ(canvasState().suppressCanvasPaint, 0);

    compound.flags = 0;
    EXPECT_EQ(scrollCanvas(8, true), -8);
    // The flag was not set, so there was nothing to clear or restore and the count stays at four.
    EXPECT_EQ(tagMarkerInvalidations, 4);
    EXPECT_EQ(child.pos(), QPoint(12, 28));

    // A shown canvas scrolls its windows itself.
    view->show();
    EXPECT_EQ(scrollCanvas(-10, true), 10);
    EXPECT_EQ(child.pos(), QPoint(22, 28));
    EXPECT_FALSE(isCanvasScrolling());
}

// Blocks with a window move along with the canvas. In display mode some have none, so compounds
// without a window and variables must be shifted through the offset hook, while other kinds are
// passed over.
TEST_F(CanvasScrollTest, DisplayModeMovesWindowlessCompoundsAndVariables) {
    Node windowless{}, windowed{}, variable{}, other{};
    windowless.kind = KIND_COMPOUND;
    windowed.kind = KIND_COMPOUND;
    windowed.window = canvas->handle();
    variable.kind = KIND_VARIABLE;
    other.kind = 1;
    void *items[] = {&windowless, &windowed, &variable, &other};
    // The list borrows the local items array, so it is emptied again at the end of the test,
    // before the array goes out of scope.
    group = List{4, 4, items};
    place(100, 100);
    scrollCanvas(10, true);
    EXPECT_TRUE(offsetCalls.empty()); // not in Display Mode

    DisplayModeServices services;
    setAppServices(&services);
    scrollCanvas(-20, false);
    // Scrolling up by 20 takes the position from 100 to 80 and shifts the contents down by 20,
    // hence 20000 for both blocks.
    std::vector<std::pair<Node *, int>> expected{{&windowless, 20000}, {&variable, 20000}};
    EXPECT_EQ(offsetCalls, expected);
    group = List{};
}

// The state and the bars are kept in step both ways: scrolling the canvas moves the bars, and
// moving a bar scrolls the canvas.
TEST_F(CanvasScrollTest, SwitchedOnBarsShowTheStateAndFollowTheCanvas) {
    place(40, 30);
    applyScrollState(&record.scroll);
    QScrollBar *h = view->horizontalScrollBar();
    QScrollBar *v = view->verticalScrollBar();
    EXPECT_EQ(h->maximum(), 0); // both bars off: untouched

    canvasState().horzScrollBar = 1;
    canvasState().vertScrollBar = 1;
    updateCanvasScrollBars();
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    applyScrollState(&record.scroll);
    view->resize(320, 220); // the view's own layout leaves the ranges alone
    EXPECT_EQ(h->minimum(), 0);
    EXPECT_EQ(h->maximum(), 799);
    EXPECT_EQ(h->value(), 40);
    EXPECT_EQ(v->maximum(), 599);
    EXPECT_EQ(v->value(), 30);

    scrollCanvas(16, true);
    EXPECT_EQ(h->value(), 56);

    // The user drags a bar: the canvas scrolls, snapped to the grid.
    canvasState().snapToGrid = 1;
    h->setValue(75);
    // 75 is snapped down to 72, nine steps of 8, and the bar is then set to 72 as well, so that it
    // does not show a position the canvas is not at.
    EXPECT_EQ(record.scroll.hPos, 72);
    EXPECT_EQ(h->value(), 72);

    canvasState().vertScrollBar = 0;
    updateCanvasScrollBars();
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Ranges that are all zero count as not yet known and are filled in from the diagram area. Unlike
// initScrollState, this keeps the positions, so a diagram reopens where it was.
TEST_F(CanvasScrollTest, UnknownRangesAreComputedKeepingThePositions) {
    canvasState().horzScrollBar = 1;
    record.scroll = ScrollState{24, 0, 0, 18, 0, 0};
    applyScrollState(&record.scroll);
    EXPECT_EQ(record.scroll.hMax, 799);
    EXPECT_EQ(record.scroll.vMax, 599);
    EXPECT_EQ(record.scroll.hPos, 24);
    EXPECT_EQ(record.scroll.vPos, 18);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 24);
}

TEST_F(CanvasScrollTest, RangesGrowToIncludeAPointUnlessABlockIsMaximised) {
    canvasState().vertScrollBar = 1;
    place(0, 50);
    applyScrollState(&record.scroll);
    // A range grows only on the side the point lies beyond: 100 is within 0..799 and changes
    // nothing, while -40 becomes the new vertical minimum.
    extendScrollRanges(&record.scroll, 100, -40);
    EXPECT_EQ(record.scroll.vMin, -40);
    EXPECT_EQ(record.scroll.vMax, 599);
    EXPECT_EQ(record.scroll.hMax, 799);
    EXPECT_EQ(view->verticalScrollBar()->minimum(), -40);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    extendScrollRanges(&record.scroll, 900, 700);
    EXPECT_EQ(record.scroll.hMax, 900);
    EXPECT_EQ(record.scroll.vMax, 700);

    Node block{};
    setMaximizedNode(&block);
    // A maximised block fills the canvas, so points far outside leave the ranges alone, and the
    // bars stay off even when switched on.
    extendScrollRanges(&record.scroll, 2000, -300);
    EXPECT_EQ(record.scroll.hMax, 900);
    EXPECT_EQ(record.scroll.vMin, -40);
    canvasState().horzScrollBar = 1;
    updateCanvasScrollBars();
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(CanvasScrollTest, TheReaderGetsTheCanvasExtentAndAppliesReadStates) {
    // The hooks are global to the reader, so the earlier set is kept and put back at the end.
    DiagramReaderHooks saved = diagramReaderHooks();
    installCanvasScrollHooks();
    ASSERT_NE(diagramReaderHooks().getCanvasExtent, nullptr);
    ASSERT_NE(diagramReaderHooks().applyScrollState, nullptr);
    int w = 0, h = 0, cw = 0, ch = 0;
    diagramReaderHooks().getCanvasExtent(&w, &h);
    getCanvasExtent(&cw, &ch);
    EXPECT_EQ(w, cw);
    EXPECT_EQ(h, ch);
    canvasState().horzScrollBar = 1;
    // A state as read from a diagram, position 64 between -10 and 700 across. Its minimum differs
    // from 0, so the bar shows whether the read range is used rather than a computed one.
    const ScrollState read{64, 700, -10, 0, 500, 0};
    diagramReaderHooks().applyScrollState(&read);
    EXPECT_EQ(view->horizontalScrollBar()->minimum(), -10);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 700);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 64);
    diagramReaderHooks() = saved;
}
