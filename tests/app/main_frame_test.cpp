#include "shell_test_env.h"

#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"

#include <QAction>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QStatusBar>

namespace {

using shelltest::Args;
using shelltest::ShellTest;

TEST(WindowPlacementText, FormatAndParse) {
    WindowPlacement p;
    p.flags = 2;
    p.showCmd = 3;
    p.left = 10;
    p.top = -20;
    p.right = 810;
    p.bottom = 580;
    QString text = formatWindowPlacement(p);
    EXPECT_EQ(text, "2,3,-1,-1,-1,-1,10,-20,810,580");
    WindowPlacement back;
    ASSERT_TRUE(parseWindowPlacement(text, &back));
    EXPECT_EQ(back.showCmd, 3u);
    EXPECT_EQ(back.top, -20);
    EXPECT_EQ(back.bottom, 580);

    const char *refused[] = {"0,1,-1,-1,-1,-1,10,20,810",       // nine numbers
                             "0,1,-1,-1,-1,-1,10,20,810,580,9", // eleven
                             "0,1,-1,-1,-1,-1,10,x,810,580", "", "0,1,,,,,,,,"};
    for (const char *t : refused) {
        SCOPED_TRACE(t);
        WindowPlacement untouched;
        untouched.left = 77;
        EXPECT_FALSE(parseWindowPlacement(t, &untouched));
        EXPECT_EQ(untouched.left, 77);
    }
}

class MainFrameTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        args = std::make_unique<Args>(std::vector<std::string>{"-nb"});
    }
    void TearDown() override {
        app.reset();
        mainFrameHooks() = MainFrameHooks{};
        ShellTest::TearDown();
    }
    CMainFrame *start(std::vector<std::string> words = {"-nb"}) {
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(MainFrameTest, NoDiagramMenuHasNoToolsAndGreysFourPopups) {
    CMainFrame *frame = start();
    ASSERT_NE(frame->activeDiagramFrame(), nullptr); // the new empty diagram
    EXPECT_NE(frame->popup("&Tools"), nullptr);
    frame->activeDiagramFrame()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->activeDiagramFrame(), nullptr);
    EXPECT_FALSE(frame->diagramMenusShown());
    QStringList titles;
    for (QMenu *menu : frame->visiblePopups())
        titles << menu->title();
    EXPECT_EQ(titles,
              QStringList({"&File", "&Edit", "&View", "&Simulate", "&Blocks", "&Window", "&Help"}));
    frame->updateCommandStates();
    for (const char *title : {"&Edit", "&View", "&Simulate", "&Blocks"})
        for (QAction *item : frame->popup(title)->actions()) {
            SCOPED_TRACE(item->text().toStdString());
            EXPECT_FALSE(item->isEnabled());
        }
    bool fileOpen = false;
    for (QAction *item : frame->popup("&File")->actions())
        if (item->data().toInt() == ID_FILE_OPEN) fileOpen = item->isEnabled();
    EXPECT_TRUE(fileOpen);

    // Opening a diagram brings the full menu back.
    frame->OnCommand(ID_FILE_NEW);
    EXPECT_TRUE(frame->diagramMenusShown());
    EXPECT_NE(frame->popup("&Tools"), nullptr);
}

TEST_F(MainFrameTest, StatusPaneTextRules) {
    CMainFrame *frame = start();
    EXPECT_EQ(frame->setStatusPaneText(263, "12"), 263);
    EXPECT_EQ(frame->statusPaneText(263), "12");
    EXPECT_EQ(frame->setStatusPaneText(999, "x"), 0); // unknown pane
    EXPECT_EQ(frame->setStatusPaneText(263, nullptr), 0);
    EXPECT_EQ(frame->setStatusPaneText(266, ""), 266);
    EXPECT_EQ(frame->setStatusPaneText(266, ""), 0); // the same empty text again
    EXPECT_EQ(frame->setStatusPaneText(263, ""), 263);
    frame->setStatusPaneText(0, "Reading"); // pane 0 answers its id, 0
    EXPECT_EQ(frame->statusPaneText(0), "Reading");

    frame->showStatusPanes(0);
    EXPECT_FALSE(frame->progressBar()->isHidden());
    frame->showStatusPanes(1);
    EXPECT_TRUE(frame->progressBar()->isHidden());
}

TEST_F(MainFrameTest, ExecutionOrderAndBlockIdsExcludeEachOther) {
    CMainFrame *frame = start();
    frame->OnCommand(ID_SHOW_EXEC_ORDER);
    EXPECT_TRUE(frame->showExecOrder());
    frame->OnCommand(ID_SHOW_BLOCK_ID);
    EXPECT_TRUE(frame->showBlockIds());
    EXPECT_FALSE(frame->showExecOrder());
    frame->OnCommand(ID_SHOW_EXEC_ORDER);
    EXPECT_FALSE(frame->showBlockIds());
}

TEST_F(MainFrameTest, UnhandledCommandsGoToTheAddOnThenTheFilters) {
    CMainFrame *frame = start();
    static std::vector<std::string> calls;
    static int addOnAnswer;
    calls.clear();
    mainFrameHooks().analyzeCmd = [](int id) {
        calls.push_back("analyze " + std::to_string(id));
        return addOnAnswer;
    };
    mainFrameHooks().sendFilterCommand = [](int id) {
        calls.push_back("filter " + std::to_string(id));
    };
    addOnAnswer = 1;
    EXPECT_EQ(frame->OnCommand(4321), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"analyze 4321"}));
    calls.clear();
    addOnAnswer = 0;
    frame->OnCommand(4322);
    EXPECT_EQ(calls, (std::vector<std::string>{"analyze 4322", "filter 4322"}));
    // The frame's own commands never reach them.
    calls.clear();
    frame->OnCommand(ID_SHOW_BLOCK_ID);
    EXPECT_TRUE(calls.empty());
}

TEST_F(MainFrameTest, RunDisablesCloseAndExitUntilItEnds) {
    CMainFrame *frame = start();
    frame->disableCloseDuringRun();
    EXPECT_TRUE(frame->closeDisabled());
    for (int id : {ID_FILE_CLOSE, ID_APP_EXIT})
        for (QAction *action : frame->actionsOf(id))
            EXPECT_FALSE(action->isEnabled());
    // The main window refuses to close meanwhile.
    EXPECT_FALSE(frame->close());
    frame->enableCloseAfterRun();
    EXPECT_FALSE(frame->closeDisabled());
    for (QAction *action : frame->actionsOf(ID_FILE_CLOSE)) {
        if (!action->property("greyed").toBool()) {
            EXPECT_TRUE(action->isEnabled());
        }
    }
}

TEST_F(MainFrameTest, ClosingMinimisedKeepsTheSavedPlacement) {
    {
        auto profile = openAppProfile();
        profile->setValue("Settings/WindowPos", "0,1,-1,-1,-1,-1,30,40,630,440");
    }
    CMainFrame *frame = start();
    EXPECT_EQ(frame->geometry(), QRect(30, 40, 600, 400));
    frame->setGeometry(100, 100, 500, 300);
    frame->showMinimized();
    QCoreApplication::processEvents();
    if (!frame->isMinimized()) GTEST_SKIP() << "the platform does not minimise";
    frame->OnCommand(ID_APP_EXIT);
    WindowPlacement placement;
    ASSERT_EQ(readWindowPlacement(&placement), 1);
    EXPECT_EQ(placement.left, 30);
    EXPECT_EQ(placement.right, 630);
}

TEST_F(MainFrameTest, ANineNumberPlacementIsIgnored) {
    {
        auto profile = openAppProfile();
        profile->setValue("Settings/WindowPos", "0,1,-1,-1,-1,-1,30,40,630");
    }
    WindowPlacement placement;
    EXPECT_EQ(readWindowPlacement(&placement), 0);
    CMainFrame *frame = start();
    EXPECT_NE(frame->geometry(), QRect(30, 40, 600, 400));
}

TEST_F(MainFrameTest, RemoteOperationGreysNewAndSaveAs) {
    CMainFrame *frame = start({"-nb", "-fakeRemoteOp"});
    frame->updateCommandStates();
    auto enabled = [frame](int id) {
        for (QAction *a : frame->actionsOf(id))
            if (!a->property("greyed").toBool()) return a->isEnabled();
        return false;
    };
    EXPECT_FALSE(enabled(ID_FILE_NEW));
    EXPECT_FALSE(enabled(ID_FILE_SAVE_AS));
    EXPECT_TRUE(enabled(ID_FILE_OPEN)); // the simulation flag keeps Open
    EXPECT_TRUE(enabled(ID_FILE_SAVE));
}

TEST_F(MainFrameTest, HiddenStartShowsNoWindow) {
    CMainFrame *frame = start({"-h"});
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(AppOptions & 0x5u, 0x5u);
}

} // namespace
