// Diagram frames: each open diagram keeps its own settings, block list,
// root compound, connector classes and modified state while activation
// switches between frames; a frame refuses to close during a run.
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node_lifecycle.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests in one process share a single QApplication. It is created by the first test that needs it
// and never deleted, so it stays valid for every later one.
void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // The count and the argument array are static because QApplication keeps referring to them for
    // as long as it lives; locals would dangle after the return.
    static int argc = 1;
    static char name[] = "tn_app_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// Frees each entry's name, then the entry, then the item storage. Null slots are skipped. The List
// itself is not freed, because the caller passes the address of a member of a FrameDocument.
void freeConnectorClasses(List *list) {
    for (uint32_t i = 0; i < list->count; ++i)
        if (auto *entry = static_cast<ConnectorClass *>(list->items[i])) {
            gfreeIfSet(entry->name);
            gfree(entry);
        }
    freeListItems(list);
}

// The diagram state under test lives in process-wide globals, so SetUp saves the ones it must put
// back and TearDown restores them after all frames, nodes and lists of the test are gone.
class ChildFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        // A profile of this test's own: tests run in parallel.
        profileDir = std::make_unique<QTemporaryDir>();
        // setPath affects only QSettings objects created afterwards, so both formats are
        // redirected before any frame is opened.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profileDir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profileDir->path());
        // SetUp runs for each test, but the catalogue is filled just once per process.
        static bool catalogueReady = false;
        if (!catalogueReady) {
            initCatalogue();
            catalogueReady = true;
        }
        setAppServices(&services);
        savedSettings = simSettings;
        savedGlobal = getGlobalNodes();
        savedRoot = getRootCompound();
        setRootCompound(nullptr);
        setNodeCreateMode(0);
        main = std::make_unique<QMainWindow>();
        // The main window takes ownership of the area, so the raw pointer is good only while main
        // lives.
        main->setCentralWidget(area = new QMdiArea);
        main->resize(800, 600);
        // A child widget counts as visible only when its ancestors are shown, and the close test
        // checks isVisible on a frame.
        main->show();
    }

    void TearDown() override {
        // Frames refuse to close during a run, so the run flag is cleared before anything is
        // closed.
        setSimRunning(0);
        for (auto &doc : docs) {
            // Frames still open go first, without asking.
            doc->canClose = nullptr;
        }
        // The root pointers are copied out while the frames still exist, since they are read from
        // the frames' settings. A test that closes a frame itself must therefore take it out of
        // this list.
        for (CChildFrame *frame : frames) {
            Node *root = frame->settings.topLevelCompound;
            roots.push_back(root);
        }
        area->closeAllSubWindows();
        // No event loop runs here, so deferred deletions have to be delivered by hand; the null
        // receiver covers all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (Node *root : roots) {
            // Each root is made the current one before it is deleted; a null root is only set, not
            // deleted.
            setRootCompound(root);
            if (root) deleteNode(root, 0);
        }
        setRootCompound(savedRoot);
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        setSelection(nullptr);
        for (auto &doc : docs) {
            List *nodes = doc->globalNodes;
            // The document's own list becomes the global one before its nodes are deleted. Nodes
            // are taken from the end until the count is 0, and only then are the storage and the
            // list freed.
            setGlobalNodes(nodes);
            while (nodes && nodes->count > 0)
                if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
            if (nodes) {
                freeListItems(nodes);
                gfree(nodes);
            }
            freeConnectorClasses(&doc->connectorClasses);
        }
        // The global may still point into one of the documents, which are about to be destroyed.
        setConnectorClassList(nullptr);
        setGlobalNodes(savedGlobal);
        simSettings = savedSettings;
        setCanvasWindow(nullptr, nullptr);
        setCanvasClipHolder(nullptr);
        setAppServices(nullptr);
    }

    // A frame of a new document, shown and active.
    CChildFrame *openFrame(const char *path) {
        // The unique_ptr keeps a document at a fixed address when the vector grows, which matters
        // because the frame is given a raw pointer to it.
        docs.push_back(std::make_unique<FrameDocument>());
        docs.back()->path = path;
        auto *frame = new CChildFrame(docs.back().get());
        frames.push_back(frame);
        area->addSubWindow(frame);
        frame->activateFrame(-1);
        return frame;
    }

    // A block of the active diagram in its root compound.
    Node *addBlock() {
        // The node goes to whichever diagram is active through the globals, so a frame must be
        // opened first.
        Node *node = makeNode(getNodeGenInfoFromName("gain"), 10, 10, -1, -1);
        return node;
    }

    std::unique_ptr<QTemporaryDir> profileDir;
    BatchAppServices services;
    SimSettings savedSettings{};
    List *savedGlobal = nullptr;
    Node *savedRoot = nullptr;
    std::unique_ptr<QMainWindow> main;
    QMdiArea *area = nullptr;
    // Members are destroyed in reverse order, so the documents go before main. Frames have to be
    // deleted in TearDown, or they would outlive the documents they point to.
    std::vector<std::unique_ptr<FrameDocument>> docs;
    std::vector<CChildFrame *> frames;
    std::vector<Node *> roots;
};

TEST_F(ChildFrameTest, FrameHoldsTreeAndViewWithTheCanvas) {
    CChildFrame *frame = openFrame("a.tnx");
    ASSERT_NE(frame->splitter(), nullptr);
    EXPECT_EQ(frame->splitter()->count(), 2);
    EXPECT_EQ(frame->splitter()->widget(0), static_cast<QWidget *>(frame->blockTree()));
    EXPECT_EQ(frame->splitter()->widget(1), static_cast<QWidget *>(frame->view()));
    EXPECT_EQ(frame->view()->widget(), static_cast<QWidget *>(frame->canvas()));
    EXPECT_EQ(getActiveDiagramFrame(), frame);
    EXPECT_EQ(getCanvasWindow(), frame->canvas()->handle());
    EXPECT_EQ(getCurrentView(), frame->view());
    EXPECT_STREQ(getCurrentDiagramName(), "a.tnx");
    // Pointer equality shows that the global is the document's own list and not a copy.
    EXPECT_EQ(getGlobalNodes(), frame->document()->globalNodes);
    EXPECT_EQ(getConnectorClassList(), &frame->document()->connectorClasses);
    EXPECT_EQ(getConnectorClassList()->count, 1u); // the default class
    EXPECT_NE(getRootCompound(), nullptr);
    EXPECT_EQ(simSettings.topLevelCompound, getRootCompound());
    EXPECT_EQ(getCurrentCompound(), getRootCompound());
    EXPECT_EQ(getCanvasClipHolder(), &frame->clipRegion);
    // The profile starts empty, so 100 is the width read before any frame has closed and stored
    // one.
    EXPECT_EQ(readSplitPos(), 100);
}

TEST_F(ChildFrameTest, EachDiagramKeepsItsOwnStateWhenFramesSwitch) {
    CChildFrame *a = openFrame("a.tnx");
    // These edits go to the global settings while a is active; they reach a's own copy only if the
    // switch to b stores them.
    simSettings.endTime = 5;
    simSettings.timeStep = 0.5;
    Node *gainA = addBlock();
    // With the default class this makes two for a, while b keeps one.
    addConnectorClass("bus", 0xFF, 0);
    diagramModified = true;
    Node *rootA = getRootCompound();

    CChildFrame *b = openFrame("b.tnx");
    EXPECT_EQ(getActiveDiagramFrame(), b);
    EXPECT_NE(getRootCompound(), rootA);
    EXPECT_EQ(getGlobalNodes()->count, 0u);
    simSettings.endTime = 7;
    Node *gainB1 = addBlock();
    Node *gainB2 = addBlock();
    // Set by hand so that b's flag differs from a's, whatever adding the blocks did to it.
    diagramModified = false;
    Node *rootB = getRootCompound();

    // b is active when the loop starts, so each row causes a real switch: a, b, a, b. The second
    // pass catches state that was loaded correctly once but stored wrongly when its frame was
    // left.
    struct Expect {
        CChildFrame *frame;
        double endTime;
        Node *root;
        std::vector<Node *> blocks;
        unsigned classes;
        bool modified;
        const char *name;
    } table[] = {
        {a, 5, rootA, {gainA}, 2, true, "a.tnx"},
        {b, 7, rootB, {gainB1, gainB2}, 1, false, "b.tnx"},
        {a, 5, rootA, {gainA}, 2, true, "a.tnx"},
        {b, 7, rootB, {gainB1, gainB2}, 1, false, "b.tnx"},
    };
    for (const Expect &e : table) {
        area->setActiveSubWindow(e.frame);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(getActiveDiagramFrame(), e.frame);
        EXPECT_EQ(simSettings.endTime, e.endTime);
        EXPECT_EQ(getRootCompound(), e.root);
        EXPECT_EQ(simSettings.topLevelCompound, e.root);
        EXPECT_EQ(getCurrentCompound(), e.root);
        List *nodes = getGlobalNodes();
        // This one is an ASSERT because the loop below indexes items by the expected count.
        ASSERT_EQ(nodes->count, e.blocks.size());
        for (size_t i = 0; i < e.blocks.size(); ++i) EXPECT_EQ(nodes->items[i], e.blocks[i]);
        EXPECT_EQ(getConnectorClassList()->count, e.classes);
        EXPECT_EQ(diagramModified, e.modified);
        EXPECT_STREQ(getCurrentDiagramName(), e.name);
        EXPECT_EQ(getCanvasWindow(), e.frame->canvas()->handle());
        EXPECT_EQ(getCanvasClipHolder(), &e.frame->clipRegion);
    }
}

TEST_F(ChildFrameTest, CloseIsRefusedWhileARunIsActive) {
    CChildFrame *a = openFrame("a.tnx");
    // The end times differ, 3 for a and 9 for b, so the check after closing can tell whose
    // settings are active.
    simSettings.endTime = 3;
    CChildFrame *b = openFrame("b.tnx");
    simSettings.endTime = 9;
    roots.push_back(b->settings.topLevelCompound);

    setSimRunning(1);
    EXPECT_FALSE(b->close());
    EXPECT_TRUE(b->isVisible());
    // A refused close must not leave the closing bit set, or the frame would stay open while
    // marked as closing.
    EXPECT_EQ(b->frameFlags() & CChildFrame::CF_CLOSING, 0u);
    EXPECT_EQ(getActiveDiagramFrame(), b);
    setSimRunning(0);

    // A document that refuses (save cancelled) keeps the frame open.
    b->document()->canClose = [] { return false; };
    EXPECT_FALSE(b->close());
    EXPECT_EQ(b->frameFlags() & CChildFrame::CF_CLOSING, 0u);
    b->document()->canClose = nullptr;

    // Closing the active diagram leaves the other's settings active.
    roots.push_back(b->settings.topLevelCompound);
    // b is taken out before it closes, since TearDown reads the settings of every frame still
    // listed.
    frames.erase(std::find(frames.begin(), frames.end(), b));
    EXPECT_TRUE(b->close());
    // Runs the deferred deletion now, so the checks below see the globals after b is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(getActiveDiagramFrame(), a);
    EXPECT_EQ(simSettings.endTime, 3);
    EXPECT_EQ(getRootCompound(), a->settings.topLevelCompound);
    EXPECT_EQ(getGlobalNodes(), a->document()->globalNodes);
    EXPECT_EQ(getCanvasWindow(), a->canvas()->handle());
    EXPECT_EQ(getPendingDiagramFrame(), nullptr);
}

TEST_F(ChildFrameTest, TheTreePaneWidthIsKeptOnClose) {
    CChildFrame *a = openFrame("a.tnx");
    a->splitter()->setSizes({140, 400});
    // The splitter fits the requested sizes to the space it has, so 140 may not be the real width;
    // the actual one is read back for the comparison.
    int width = a->splitter()->sizes().first();
    // The root is kept for TearDown to delete, as the frame can no longer supply it once closed.
    roots.push_back(a->settings.topLevelCompound);
    frames.clear();
    EXPECT_TRUE(a->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(readSplitPos(), width);
    // With no frame left to take over, the globals must be null and not point at the destroyed
    // frame.
    EXPECT_EQ(getActiveDiagramFrame(), nullptr);
    EXPECT_EQ(getCanvasWindow(), nullptr);
    EXPECT_EQ(getCanvasClipHolder(), nullptr);
}

}  // namespace
