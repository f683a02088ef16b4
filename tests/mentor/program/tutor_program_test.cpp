// The program started as a user starts it, the tutorial add-on loaded from
// the plug-in folder through "addons70": the &Tutor menu follows the
// diagram's tutorial, a tutorial block and its messages are made from the
// menu, and balloons are shaped, dragged, zoomed and saved with the diagram.
#include "app/shell_test_env.h"

#include "tnwindows.h"
#include "mentor/tutorial.h"
#include "mentor/tutorial_block.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QCoreApplication>
#include <QEvent>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextEdit>

#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>

namespace {

using shelltest::Args;

// Runs the whole program inside one test. A test calls start first, since the menu, canvas and
// record helpers look at the running program; they search afresh on each call, and those that
// return a pointer give null when what they look for is not there.
class TutorProgramTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Nothing is saved unless a test says where.
        setFileDialogResponder([](const FileDialogRequest &) { return std::string(); });
        answer = IDNO;
    }
    void TearDown() override {
        answer = IDNO;
        // The test body has returned by now, and a responder it installed may refer to its local
        // variables. It is replaced before the events below can ask for a file name.
        setFileDialogResponder([](const FileDialogRequest &) { return std::string(); });
        // What the commands left for the event loop (deferred deletes,
        // zero-time timers) runs before the program goes.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        // processEvents leaves deferred deletes in the queue, so they are sent explicitly while
        // the program still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app.reset();
        // Destroying the program can queue further deletes; they are carried out before the base
        // class tears down its part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setFileDialogResponder(nullptr);
        ShellTest::TearDown();
    }
    CMainFrame *start(const std::string &addons = "tnxMentor") {
        // The settings must be on disk before InitInstance, because the add-on folder and the
        // add-on name reach the program only through them.
        writeIni(std::string("[Tarnis]\npluginDirs=") + TN_PLUGIN_DIR + "\naddons70=" + addons + "\n");
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    QMenu *tutorMenu(CMainFrame *frame) {
        for (QAction *a : frame->menuBar()->actions())
            if (a->text() == "&Tutor") return a->menu();
        return nullptr;
    }
    QAction *item(CMainFrame *frame, const char *text) {
        QMenu *menu = tutorMenu(frame);
        if (!menu) return nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Enabled state of the authoring items, in menu order.
    std::string states(CMainFrame *frame) {
        // As the user opening the menu sees it.
        if (QMenu *menu = tutorMenu(frame)) Q_EMIT menu->aboutToShow();
        // One character per item: 1 for enabled, 0 for disabled, ? for an item that is not in the
        // menu. "010000" means that Design Mode alone can be chosen.
        std::string out;
        for (const char *t : {"Tutorial", "Design Mode", "New Message", "Start New Part", "Start New Module",
                              "Organize..."}) {
            QAction *a = item(frame, t);
            out += a ? (a->isEnabled() ? '1' : '0') : '?';
        }
        return out;
    }
    void run(CMainFrame *frame, const char *text) {
        QAction *a = item(frame, text);
        // A failed assertion leaves only this helper; the calling test goes on with its next line.
        ASSERT_NE(a, nullptr) << text;
        // The command number is taken from the action and sent straight to the frame, so an item
        // that is disabled in the menu would run all the same.
        frame->OnCommand(a->data().toInt());
    }
    QWidget *canvas() {
        CTarnisvcView *view = getCanvasView();
        // The view hands out its canvas as a window handle, which is the widget's address under
        // another type.
        return view ? reinterpret_cast<QWidget *>(view->canvas()) : nullptr;
    }
    TutorialBlockRecord *tutorialRecord() {
        List *list = getGlobalNodes();
        for (uint32_t i = 0; list && i < list->count; ++i) {
            auto *n = static_cast<Node *>(list->items[i]);
            // The block is recognised by part of its name, and nodes without a name are passed
            // over. The record is the node's own parameter memory, so the pointer is good only
            // while the node keeps that memory.
            if (n->name && std::strstr(n->name, "tnxMentorial")) return reinterpret_cast<TutorialBlockRecord *>(n->params);
        }
        return nullptr;
    }
    // The balloon windows shown on the canvas.
    std::vector<QWidget *> balloons() {
        // A balloon is told from other widgets by three marks together: it is visible, it has a
        // window mask, and a text editor is its direct child.
        std::vector<QWidget *> out;
        if (app && app->mainFrame())
            for (QWidget *w : app->mainFrame()->findChildren<QWidget *>())
                if (w->isVisible() && !w->mask().isEmpty() && w->findChild<QTextEdit *>(QString(), Qt::FindDirectChildrenOnly))
                    out.push_back(w);
        return out;
    }
    TutorialBlockRecord *placeTutorial(CMainFrame *frame) {
        run(frame, "Tutorial");
        // The menu command alone does not give the block a place; the click on the canvas does.
        // The record can be looked up only after that.
        QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(420, 40));
        QApplication::processEvents();
        return tutorialRecord();
    }
    // The add-on's block entry, as the host calls it.
    intptr_t pluginEvent(int code, TutorialBlockRecord *r) {
        // Index 0 is enough because start loads a single add-on by default. The result is -1 when
        // the add-on or its entry function cannot be found.
        const AddonEntry *addon = getAddonEntry(0);
        auto fn = addon ? reinterpret_cast<tnxBlockEventFn>(findDllProc(addon->module, "tnxMentorialEvent"))
                        : nullptr;
        return fn ? fn(nullptr, code, 0, reinterpret_cast<intptr_t>(r)) : -1;
    }
    // Declared before app and therefore destroyed after it, since the program is constructed from
    // this argument array.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(TutorProgramTest, MenuFollowsTheDiagramsTutorialAndDesignMode) {
    CMainFrame *frame = start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(tutorMenu(frame), nullptr);
    EXPECT_EQ(getAddonCount(), 1);
    std::vector<QString> texts;
    for (QAction *a : tutorMenu(frame)->actions()) texts.push_back(a->text());
    // The menu has eight actions, of which the states string covers six.
    EXPECT_EQ(texts.size(), 8u);
    EXPECT_EQ(states(frame), "100000");

    TutorialBlockRecord *r = placeTutorial(frame);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->tutorial, nullptr);
    EXPECT_EQ(r->tutorial->modules.size(), 1u);
    EXPECT_EQ(r->tutorial->modules.front().title, "Module 1");
    // With a tutorial in the diagram the first item is disabled, so a second one cannot be started
    // from the menu, and the authoring items wait for design mode.
    EXPECT_EQ(states(frame), "010000");
    EXPECT_EQ(r->windowKey, tnActiveDiagramWindow());
    EXPECT_NE(r->viewWindow, nullptr);
    run(frame, "Design Mode");
    EXPECT_TRUE(r->flags & TF_DESIGN);
    EXPECT_EQ(states(frame), "011111");
    // The part is added while Module 1 is still the only module, so Module 1 ends up with two
    // parts: the one it began with and this one.
    run(frame, "Start New Part");
    run(frame, "Start New Module");
    EXPECT_EQ(r->tutorial->modules.size(), 2u);
    EXPECT_EQ(r->tutorial->modules.back().title, "Module 2");
    EXPECT_EQ(r->tutorial->modules.front().parts.size(), 2u);
    run(frame, "Design Mode");
    EXPECT_EQ(states(frame), "010000");
}

TEST_F(TutorProgramTest, NewMessageIsAShapedBalloonWhoseArrowDragsAlongItsEdge) {
    CMainFrame *frame = start();
    TutorialBlockRecord *r = placeTutorial(frame);
    ASSERT_NE(r, nullptr);
    run(frame, "Design Mode");

    // Escape while placing makes no message.
    run(frame, "New Message");
    // Lets the work queued by the command run before the canvas gets the key.
    QApplication::processEvents();
    QTest::keyClick(canvas(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(r->tutorial->messageCount(), 0);

    run(frame, "New Message");
    QApplication::processEvents();
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(100, 100));
    QApplication::processEvents();
    ASSERT_EQ(r->tutorial->messageCount(), 1);
    // Positions count from 1, so this is the first message of the first part of the first module.
    CMessageBalloon *b = r->tutorial->messageAt(1, 1, 1);
    EXPECT_EQ(b->shape.title, "Step 1");
    // Code 5 puts the arrow on the middle of the right edge, pointing right; the points tested
    // below and the downward drag depend on that.
    EXPECT_EQ(b->shape.orientation, 5);
    std::vector<QWidget *> shown = balloons();
    ASSERT_EQ(shown.size(), 1u);
    QWidget *w = shown[0];
    // The window holds box and arrow only: the box centre and the arrow's
    // shaft are in its region, the corner beside the arrow is not.
    QPoint origin = w->pos();
    // Shape coordinates are those of the canvas while the mask counts from the window's own
    // corner, so the window position is subtracted.
    auto inRegion = [&](int x, int y) { return w->mask().contains(QPoint(x, y) - origin); };
    const BalloonShape &s = b->shape;
    EXPECT_TRUE(inRegion((s.box.left + s.box.right) / 2, (s.box.top + s.box.bottom) / 2));
    EXPECT_TRUE(inRegion(s.base.x + 10, s.base.y));
    EXPECT_FALSE(inRegion(s.box.right + 20, s.box.top + 2));
    EXPECT_FALSE(inRegion(s.box.left, s.box.top)); // rounded corner

    // Drag the arrow's base down the right edge: it stays on the edge.
    BPoint base = s.base;
    QPoint from = QPoint(base.x, base.y) - origin;
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // The event is built by hand so that it reports the left button as held during the move.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(0, 20)), w->mapToGlobal(QPointF(from + QPoint(0, 20))),
                     Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    // The window position is read again because the window may have moved with the arrow since the
    // press; the older origin could then miss the target.
    QPoint to = QPoint(base.x, base.y + 20) - w->pos();
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    // The shape behind s has changed with the drag, so the comparison uses the copy of the base
    // taken before the press: x is unchanged and y is 20 larger.
    EXPECT_EQ(b->shape.base, (BPoint{base.x, base.y + 20}));
    EXPECT_EQ(b->shape.tip.y, base.y + 20);
    EXPECT_EQ(b->shape.orientation, 5);
}

TEST_F(TutorProgramTest, TutorialIsSavedWithTheDiagramAndReadBack) {
    CMainFrame *frame = start();
    TutorialBlockRecord *r = placeTutorial(frame);
    ASSERT_NE(r, nullptr);
    run(frame, "Design Mode");
    run(frame, "New Message");
    QApplication::processEvents();
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, QPoint(120, 200));
    QApplication::processEvents();
    ASSERT_EQ(r->tutorial->messageCount(), 1);

    const std::string tutorial = (work / "lesson.xml").string();
    std::map<std::string, int> asked;
    // Only the tutorial's own dialog gets a path; any other request is answered as cancelled.
    // Counting by title lets the test tell a silent save from one that asked.
    setFileDialogResponder([&](const FileDialogRequest &req) {
        ++asked[req.title];
        return req.title == "Save Tutorial" ? tutorial : std::string();
    });
    // The host asks the block for its layout when it saves the diagram.
    EXPECT_STREQ(reinterpret_cast<const char *>(pluginEvent(WM_TNX_GET_PARAM_DESC, r)), "scIII");
    EXPECT_EQ(asked["Save Tutorial"], 1);
    ASSERT_TRUE(std::filesystem::exists(tutorial));
    EXPECT_STREQ(r->fileName, tutorial.c_str());
    EXPECT_FALSE(r->tutorial->modified);
    // The next save writes to that file without asking.
    r->tutorial->messageAt(1, 1, 1)->shape.title = "Renamed";
    // Assigning the title directly does not raise this flag, so the test sets it to mark the
    // tutorial as changed.
    r->tutorial->modified = true;
    pluginEvent(WM_TNX_GET_PARAM_DESC, r);
    EXPECT_EQ(asked["Save Tutorial"], 1);
    // A copy, not a reference: loading reads the messages anew, and the old balloon cannot be
    // relied on afterwards.
    const BalloonShape shape = r->tutorial->messageAt(1, 1, 1)->shape;

    // A loaded diagram reads its tutorial from the file, out of design mode.
    pluginEvent(WM_TNX_DIAGRAM_LOADED, r);
    ASSERT_EQ(r->tutorial->messageCount(), 1);
    const BalloonShape &back = r->tutorial->messageAt(1, 1, 1)->shape;
    EXPECT_EQ(back.box, shape.box);
    EXPECT_EQ(back.base, shape.base);
    EXPECT_EQ(back.title, "Renamed");
    EXPECT_FALSE(r->flags & TF_DESIGN);
    // One balloon, not two: the window shown before the load must be gone and only the one read
    // back is visible.
    EXPECT_EQ(balloons().size(), 1u);
}

TEST_F(TutorProgramTest, DamagedTutorialFileIsReportedAndNotWrittenOver) {
    CMainFrame *frame = start();
    TutorialBlockRecord *r = placeTutorial(frame);
    ASSERT_NE(r, nullptr);
    const std::string damaged = (work / "damaged.xml").string();
    { std::ofstream(damaged) << "<TARNISTUTORIAL>\n<MODULE TITLE=\"a\">\n</TARNISTUTORIAL>\n"; }
    // The size includes the terminating zero. The block may move when it grows, so the returned
    // pointer has to be stored in the record again.
    char *name = static_cast<char *>(grealloc(r->fileName, unsigned(damaged.size() + 1)));
    std::strcpy(name, damaged.c_str());
    r->fileName = name;
    // Emptied so that the last box looked at below can only come from this load.
    boxes.clear();
    pluginEvent(WM_TNX_DIAGRAM_LOADED, r);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("Tutorial file is missed or corrupted"), std::string::npos);
    EXPECT_NE(boxes.back().text.find("damaged.xml, line 3"), std::string::npos) << boxes.back().text;
    std::string before = (std::stringstream() << std::ifstream(damaged).rdbuf()).str();
    EXPECT_TRUE(r->tutorial->modules.empty());
    // The failed load left no modules; this one gives the tutorial content that would replace the
    // file if a save went through.
    r->tutorial->insertModule(1, "changed");
    // The diagram is saved: asked for the tutorial's file, the user cancels.
    int askedTutorial = 0;
    setFileDialogResponder([&](const FileDialogRequest &req) {
        if (req.title == "Save Tutorial") ++askedTutorial;
        return std::string();
    });
    pluginEvent(WM_TNX_GET_PARAM_DESC, r);
    // The record already names a file, yet the save has to ask, unlike a second save after a
    // successful one, which writes without a question.
    EXPECT_GE(askedTutorial, 1);
    // Cancelling writes nothing, so the change must still count as unsaved.
    EXPECT_TRUE(r->tutorial->modified);
    std::string after = (std::stringstream() << std::ifstream(damaged).rdbuf()).str();
    EXPECT_EQ(after, before);
}

} // namespace
