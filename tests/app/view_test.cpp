// The diagram view: its canvas becomes and stops being the canvas window,
// each diagram frame keeps its own view, tool tips over block and tab
// windows, the 's' key of a captured plot, and Insert Object without an
// object server.
#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/bitmap_file.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextEdit>

#include "shell_test_env.h"
#include "view_test_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using shelltest::ensureApplication;

using viewtest::RecordingServices;

// Builds views directly or inside diagram frames and reads back the process-wide canvas window,
// current view and root compound that they install. The base fixture supplies recording services
// and a startup hook that bumps this counter; one derived fixture adds a main window with
// documents, the other a single view with hand-made block and tab windows. Input arrives as
// synthetic Qt events sent directly, so the handlers have run before the next check. The derived
// fixtures undo their own layer before calling the base TearDown, because the globals outlive each
// test.
int colourRefreshes = 0;

class ViewTest : public ::testing::Test {
  protected:
    // Services and hook go in before a test creates a view, since OnCreate already runs the colour
    // refresh. The hook's lambda captures nothing and therefore counts in a namespace variable.
    void SetUp() override {
        ensureApplication();
        setAppServices(&services);
        colourRefreshes = 0;
        hostStartupHooks().updateDiagramColors = [] { ++colourRefreshes; };
    }
    // The services object is a member of the fixture, so the global pointer to it must be cleared
    // before the fixture dies. Canvas and view are cleared too, or the next test would start with
    // stale ones.
    void TearDown() override {
        hostStartupHooks().updateDiagramColors = nullptr;
        setCanvasWindow(nullptr, nullptr);
        setCurrentView(nullptr);
        setAppServices(nullptr);
    }
    RecordingServices services;
};

// A 1 x 1 24-bit .bmp file.
std::string writeTinyBitmap(const std::string &path) {
    const unsigned char bytes[] = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // information header
        0, 0, 255, 0,                                   // one red pixel, padded
    };
    FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    return path;
}

} // namespace

TEST_F(ViewTest, CreationMakesItsCanvasTheCanvasWindowAndDestructionClearsIt) {
    QTemporaryDir dir;
    auto view = std::make_unique<CTarnisvcView>();
    // The name has to be set before OnCreate, because the bitmap is expected to be loaded as soon
    // as that returns.
    view->setBackgroundName(writeTinyBitmap((dir.path() + "/back.bmp").toStdString()));
    ASSERT_EQ(view->OnCreate(), 0);
    ASSERT_NE(view->canvas(), nullptr);
    EXPECT_EQ(view->widget(), static_cast<QWidget *>(view->canvas()));
    EXPECT_EQ(getCanvasWindow(), view->canvas()->handle());
    EXPECT_TRUE(view->viewFlags() & CTarnisvcView::VF_TOOL_TIPS);
    EXPECT_EQ(colourRefreshes, 1);
    ASSERT_NE(view->background(), nullptr);
    // The background is a packed bitmap that begins with its information header; a width of 1
    // matches the file just written.
    EXPECT_EQ(static_cast<BITMAPINFOHEADER *>(view->background())->biWidth, 1);

    // Made current by hand, so that the destruction below has a current view to clear as well as a
    // canvas window.
    setCurrentView(view.get());
    view.reset();
    EXPECT_EQ(getCanvasWindow(), nullptr);
    EXPECT_EQ(getCanvasView(), nullptr);
}

TEST_F(ViewTest, DestroyingAViewLeavesAnotherViewsCanvasInPlace) {
    auto first = std::make_unique<CTarnisvcView>();
    auto second = std::make_unique<CTarnisvcView>();
    ASSERT_EQ(first->OnCreate(), 0);
    ASSERT_EQ(second->OnCreate(), 0);
    // The view created last takes over the canvas window.
    EXPECT_EQ(getCanvasWindow(), second->canvas()->handle());
    setCurrentView(second.get());
    // The globals belong to the second view by now, so a destructor that cleared them
    // unconditionally would fail the next two checks.
    first.reset();
    EXPECT_EQ(getCanvasWindow(), second->canvas()->handle());
    EXPECT_EQ(getCanvasView(), second.get());
}

TEST_F(ViewTest, ACanvasSetBeforeCreationIsKept) {
    CTarnisvcView view;
    auto *canvas = new CCanvasWidget;
    view.setWidget(canvas);
    ASSERT_EQ(view.OnCreate(), 0);
    EXPECT_EQ(view.canvas(), canvas);
    EXPECT_EQ(getCanvasWindow(), canvas->handle());
}

// ---- Two diagram frames ---------------------------------------------------------

namespace {

// Frees the entries and their names, skipping null slots, and then the list's items. The List
// itself is left alone because it is embedded in a FrameDocument.
void freeConnectorClasses(List *list) {
    for (uint32_t i = 0; i < list->count; ++i)
        if (auto *entry = static_cast<ConnectorClass *>(list->items[i])) {
            gfreeIfSet(entry->name);
            gfree(entry);
        }
    freeListItems(list);
}

class ViewFrameTest : public ViewTest {
  protected:
    // Settings are redirected to a temporary directory so that frames neither read nor write the
    // user's own. The globals that frames replace are saved here and put back in TearDown.
    void SetUp() override {
        ViewTest::SetUp();
        profileDir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profileDir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profileDir->path());
        // Static, so the catalogue is set up once per process however many tests use the fixture.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        savedSettings = simSettings;
        savedGlobal = getGlobalNodes();
        savedRoot = getRootCompound();
        // The first frame then opens with no root compound left over from elsewhere.
        setRootCompound(nullptr);
        main = std::make_unique<QMainWindow>();
        main->setCentralWidget(area = new QMdiArea);
        main->resize(800, 600);
        main->show();
    }
    // The order matters: roots are read from the frames while these still exist, then windows are
    // closed, then nodes are deleted, then the documents' lists are freed, and only then do the
    // saved globals return.
    void TearDown() override {
        for (CChildFrame *frame : frames) roots.push_back(frame->settings.topLevelCompound);
        area->closeAllSubWindows();
        // No event loop runs here, so deletions posted by closing would stay pending; this
        // delivers them while the documents the frames point to are still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (Node *root : roots) {
            // Each tree is deleted with its own root installed as the root compound. A null root
            // is installed too, but there is nothing to delete for it.
            setRootCompound(root);
            if (root) deleteNode(root, 0);
        }
        setRootCompound(savedRoot);
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        setSelection(nullptr);
        // Frames hold raw pointers to these documents, so their contents are freed only after the
        // frames are gone.
        for (auto &doc : docs) {
            if (doc->globalNodes) {
                freeListItems(doc->globalNodes);
                gfree(doc->globalNodes);
            }
            freeConnectorClasses(&doc->connectorClasses);
        }
        // Cleared so that the global cannot keep naming a list inside a document that is about to
        // be destroyed.
        setConnectorClassList(nullptr);
        setGlobalNodes(savedGlobal);
        simSettings = savedSettings;
        setCanvasClipHolder(nullptr);
        // Takes the MDI area with it, which is the window's central widget.
        main.reset();
        ViewTest::TearDown();
    }
    // Opens a frame on a new, empty document and activates it. Documents and frames are appended
    // in step, so the second frame opened is frames[1].
    CChildFrame *openFrame(const char *path) {
        // Held by unique_ptr so that the address given to the frame stays the same when the vector
        // grows.
        docs.push_back(std::make_unique<FrameDocument>());
        docs.back()->path = path;
        auto *frame = new CChildFrame(docs.back().get());
        frames.push_back(frame);
        area->addSubWindow(frame);
        frame->activateFrame(-1);
        return frame;
    }
    // Events are pumped because activation may have effects that are posted rather than immediate.
    void activate(CChildFrame *frame) {
        area->setActiveSubWindow(frame);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QTemporaryDir> profileDir;
    SimSettings savedSettings{};
    List *savedGlobal = nullptr;
    Node *savedRoot = nullptr;
    std::unique_ptr<QMainWindow> main;
    QMdiArea *area = nullptr;
    std::vector<std::unique_ptr<FrameDocument>> docs;
    // Not owned. A test that closes a frame must first move its root into roots and then erase it
    // here; otherwise TearDown would read a destroyed frame.
    std::vector<CChildFrame *> frames;
    std::vector<Node *> roots; // of frames closed by the test
};

} // namespace

TEST_F(ViewFrameTest, EachFrameKeepsItsViewAndItsCanvasFollowsActivation) {
    CChildFrame *a = openFrame("a.tnx");
    CChildFrame *b = openFrame("b.tnx");
    ASSERT_NE(a->view(), nullptr);
    ASSERT_NE(b->view(), nullptr);
    EXPECT_NE(a->view(), b->view());
    EXPECT_EQ(a->view()->frame(), a);
    EXPECT_EQ(a->canvas(), a->view()->canvas());
    EXPECT_EQ(b->canvas(), b->view()->canvas());

    struct Step {
        // The second frame was opened last, so starting with the first makes each of the three
        // steps a real switch, including a return to a frame visited before.
        CChildFrame *activated;
    } steps[] = {{a}, {b}, {a}};
    for (const Step &step : steps) {
        activate(step.activated);
        EXPECT_EQ(getCanvasView(), step.activated->view());
        EXPECT_EQ(getActiveViewWindow(), step.activated->view());
        EXPECT_EQ(getCanvasWindow(), step.activated->canvas()->handle());
    }

    // Closing the active diagram hands the canvas to the one that stays;
    // the closed view going last must not take it away again.
    activate(b);
    // Has to be read before close, since the frame is destroyed two lines further on.
    roots.push_back(b->settings.topLevelCompound);
    b->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Index 1 is b, the second frame opened.
    frames.erase(frames.begin() + 1);
    EXPECT_EQ(getActiveDiagramFrame(), a);
    EXPECT_EQ(getCanvasView(), a->view());
    EXPECT_EQ(getCanvasWindow(), a->canvas()->handle());
}

// ---- Tool tips --------------------------------------------------------------------

namespace {

// Nodes and tab are zeroed members in which only the fields the tip code needs are filled in.
// Their names point to string literals and must not be freed.
class ViewTipTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        view = std::make_unique<CTarnisvcView>();
        ASSERT_EQ(view->OnCreate(), 0);
        view->resize(400, 300);
        view->show();
        gainInfo.name = "gain";
        plotInfo.name = "plot";
        makeBlock(gain, &gainInfo, 0, "k1");
        makeBlock(plot, &plotInfo, 1, nullptr);
        makeBlock(comment, &gainInfo, 4, "note");
        gainWindow = attachBlock(&gain, "simNode");
        plotWindow = attachBlock(&plot, "SimPlotNode");
        commentWindow = attachBlock(&comment, "edit");
        tab.owner = &gain;
        tabWindow = attachBlock(&tab, "simWart");
    }
    // Destroying the view takes the canvas and its child widgets along while the nodes their
    // windows refer to still exist.
    void TearDown() override {
        view.reset();
        ViewTest::TearDown();
    }
    static void makeBlock(Node &node, NodeGenInfo *info, int kind, const char *name) {
        node.kind = uint8_t(kind);
        node.genInfo = info;
        node.name = const_cast<char *>(name);
    }
    // A plain widget registered as a block or tab window of the canvas.
    TnWindow attachBlock(void *record, const char *className) {
        auto *widget = new QWidget(view->canvas());
        // The windows all share one rectangle; overlap does no harm because events are sent to a
        // chosen widget and not found by position.
        widget->setGeometry(10, 10, 40, 30);
        return tn::ui::attachWindow(widget, className, record);
    }
    static QWidget *widgetOf(TnWindow window) { return tn::ui::windowWidget(window); }
    static void enter(QWidget *widget) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(widget, &event);
    }
    // The button is passed twice: as the one that changed and as the set now held down.
    static void press(QWidget *widget, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
    static void move(QWidget *widget) {
        // Qt does not hand a move without pressed buttons to a widget that has tracking off.
        widget->setMouseTracking(true);
        QMouseEvent event(QEvent::MouseMove, QPointF(6, 6), QPointF(6, 6), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }

    std::unique_ptr<CTarnisvcView> view;
    NodeGenInfo gainInfo{};
    NodeGenInfo plotInfo{};
    Node gain{}, plot{}, comment{};
    Wart tab{};
    TnWindow gainWindow = nullptr, plotWindow = nullptr, commentWindow = nullptr,
             tabWindow = nullptr;
};

} // namespace

TEST_F(ViewTipTest, TipTextIsTheBlocksTypeAndName) {
    struct Case {
        TnWindow window;
        const char *text;
    } cases[] = {
        {gainWindow, "gain k1"},
        {plotWindow, "plot"},
        {tabWindow, "gain k1"}, // a tab shows its block's
        {commentWindow, ""},    // comments have no tip
    };
    // Type and name are joined by a space, and a block without a name gives the bare type with no
    // trailing space. The comment block carries a type and a name like the gain block, yet yields
    // nothing.
    for (const Case &c : cases) EXPECT_EQ(blockTipText(c.window).toStdString(), c.text);
    EXPECT_TRUE(blockTipText(nullptr).isEmpty());
    // A scroll bar's window word is no block.
    EXPECT_TRUE(blockTipText(attachBlock(&gain, "SCROLLBAR")).isEmpty());
    // The canvas is a registered window too, but no block's.
    EXPECT_TRUE(blockTipText(view->canvas()->handle()).isEmpty());
}

TEST_F(ViewTipTest, MouseOverBlockWindowsOwnsTheTipAndALeftPressHidesIt) {
    enter(widgetOf(gainWindow));
    EXPECT_EQ(view->m_hTipWnd, gainWindow);
    EXPECT_EQ(view->tipText(), "gain k1");
    EXPECT_TRUE(view->tipActive());

    // Only the left button hides the tip.
    press(widgetOf(gainWindow), Qt::RightButton);
    EXPECT_TRUE(view->tipActive());
    press(widgetOf(gainWindow), Qt::LeftButton);
    EXPECT_FALSE(view->tipActive());
    move(widgetOf(gainWindow)); // still the same window: the tip stays off
    EXPECT_FALSE(view->tipActive());

    // Entering a different window shows the tip again, even though the press had switched it off.
    move(widgetOf(plotWindow));
    EXPECT_EQ(view->m_hTipWnd, plotWindow);
    EXPECT_EQ(view->tipText(), "plot");
    EXPECT_TRUE(view->tipActive());

    // A widget inside a block window belongs to that block.
    auto *inner = new QTextEdit(widgetOf(gainWindow));
    // The viewport is a grandchild of the block's widget and is not registered itself, so the view
    // has to climb the parents to find the block.
    enter(inner->viewport());
    EXPECT_EQ(view->m_hTipWnd, gainWindow);

    // Windows outside the canvas are none of the view's business.
    QWidget stranger;
    // Class name and record equal those of the gain block, so being outside the canvas is the only
    // difference.
    TnWindow strangerWindow = tn::ui::attachWindow(&stranger, "simNode", &gain);
    enter(&stranger);
    EXPECT_EQ(view->m_hTipWnd, gainWindow);
    // The record is taken off before the local widget is destroyed.
    tn::ui::setWindowRecord(strangerWindow, nullptr);
}

TEST_F(ViewTipTest, MouseMessagesAreNeverConsumed) {
    // Counts the presses that reach the widget itself; if the view swallowed the event while
    // handling the tip, the count would stay 0.
    struct Probe : QWidget {
        using QWidget::QWidget;
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    };
    auto *probe = new Probe(view->canvas());
    tn::ui::attachWindow(probe, "simNode", &gain);
    press(probe, Qt::LeftButton);
    EXPECT_EQ(probe->presses, 1);
}

// ---- The 's' key ---------------------------------------------------------------------

TEST_F(ViewTipTest, SKeyTogglesSnapToDataOnlyForACapturedPlot) {
    // beginBlockCapture takes no view argument; the capture lands in the view made current here.
    setCurrentView(view.get());
    auto *plotRecord = static_cast<PlotRecord *>(galloc(sizeof(PlotRecord)));
    plot.typeRecord = plotRecord;
    auto *meterRecord = static_cast<PlotRecord *>(galloc(sizeof(PlotRecord)));
    Node meter{};
    // The meter gets a full-sized plot record, so only its kind can keep the key from working.
    meter.kind = 3;
    meter.typeRecord = meterRecord;

    struct Case {
        Node *captured;
        int key;
        PlotRecord *record;
        uint8_t after; // miscFlags after the key, from 0x01
    } cases[] = {
        {&plot, 's', plotRecord, 0x05},
        {&plot, 's', plotRecord, 0x01}, // again: back off
        {&plot, 'S', plotRecord, 0x01},
        {&plot, 'x', plotRecord, 0x01},
        {&meter, 's', meterRecord, 0x01},
        {nullptr, 's', plotRecord, 0x01},
    };
    // Set once and not between rows, so the rows depend on their order: 's' turns 0x01 into 0x05
    // by flipping 0x04, the second 's' flips it back, and the remaining rows must leave 0x01 as it
    // is.
    plotRecord->miscFlags = meterRecord->miscFlags = 0x01;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The null row begins no capture, so the key finds no node and endBlockCapture returns 0.
        if (c.captured) beginBlockCapture(c.captured, 5);
        EXPECT_EQ(view->m_pCaptureNode, c.captured);
        view->OnChar(c.key);
        EXPECT_EQ(c.record->miscFlags, c.after);
        EXPECT_EQ(endBlockCapture(), c.captured ? 1 : 0);
        EXPECT_EQ(view->m_pCaptureNode, nullptr);
    }

    // The key typed on the canvas reaches the view.
    beginBlockCapture(&plot, 4);
    EXPECT_EQ(view->m_nCaptureMode, 4);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, "s");
    QCoreApplication::sendEvent(view->canvas(), &key);
    // The rows left 0x01 behind, so 0x05 means the key was handled exactly once; a second handling
    // would have flipped the bit back.
    EXPECT_EQ(plotRecord->miscFlags, 0x05);
    endBlockCapture();

    // A plot whose record is too small to be one is left alone.
    Node stub{};
    stub.kind = 1;
    // Same kind as the plot, so only the size of the record tells them apart.
    stub.typeRecord = galloc(4);
    beginBlockCapture(&stub, 5);
    view->OnChar('s');
    // Byte 3 is the last of the four allocated, so the check itself stays inside the block.
    EXPECT_EQ(static_cast<uint8_t *>(stub.typeRecord)[3], 0);
    endBlockCapture();
    gfree(stub.typeRecord);
    gfree(meterRecord);
    gfree(plotRecord);
    // The node is a fixture member and outlives the record, so it must not keep the freed pointer
    // while the view is torn down.
    plot.typeRecord = nullptr;
}

// ---- Embedded objects ----------------------------------------------------------------

TEST_F(ViewTest, InsertObjectReportsThatNoObjectCanBeMade) {
    // OnCreate is not called, so the report has to work without a canvas.
    CTarnisvcView view;
    view.insertOleObject();
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].text, kFailedToCreateObject);

    // A Mathcad object waiting to be inserted asks for the Mathcad server.
    view.m_bInsertFromFile = true;
    view.m_strInsertFile = "sheet.xmcd";
    view.insertOleObject();
    // The request is used up even though it failed, so a later insert starts as an ordinary one.
    EXPECT_FALSE(view.m_bInsertFromFile);
    EXPECT_TRUE(view.m_strInsertFile.empty());
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[1].text, "Can't find Mathcad OLE Server");
    EXPECT_FALSE(view.IsSelected(nullptr));
}
