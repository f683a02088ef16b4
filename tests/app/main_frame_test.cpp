/*
 * Starts the application with chosen command-line words and drives its main frame through
 * OnCommand, menu actions and Qt events, then reads back menus, panes, tool bars and the profile.
 * Message boxes do not wait for a user: the tests set answer beforehand and look into boxes
 * afterwards. Commands the frame does not handle itself leave through hooks, which the tests
 * replace to log who was asked and in what order. The help tests add a fake page opener and file
 * chooser on top of the same fixture. Hooks, menus and settings are global, so they are put back
 * after each test.
 */
#include "shell_test_env.h"

#include "tarnis32/app/application_help.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/sim_settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

namespace {

using shelltest::Args;
using shelltest::ShellTest;

// The text holds ten numbers: flags, showCmd, four that stay -1 because the test does not set
// them, then left, top, right and bottom. Negative coordinates such as -20 have to survive the
// round trip.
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
        // 77 is a marker: a refused text must leave the whole target alone, even when its first
        // numbers were readable.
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
    // The application is destroyed first, while the hooks a test installed are still in place.
    // Hooks, label settings, menus and add-on functions are global and would otherwise carry over
    // into the next test.
    void TearDown() override {
        app.reset();
        mainFrameHooks() = MainFrameHooks{};
        blockLabelSettings() = BlockLabelSettings{};
        resetMenus();
        clearAddonEventFuncs();
        ShellTest::TearDown();
    }
    // The frame returned belongs to app, so the pointer is good only until TearDown resets it. A
    // failed InitInstance is recorded but does not stop the test here.
    CMainFrame *start(std::vector<std::string> words = {"-nb"}) {
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// Without a diagram the frame shows a plainer menu: Tools is gone, and Edit, View, Simulate and
// Blocks stay visible with their items disabled. File keeps working, since Open and New are the
// way back to a diagram.
TEST_F(MainFrameTest, NoDiagramMenuHasNoToolsAndGreysFourPopups) {
    CMainFrame *frame = start();
    ASSERT_NE(frame->activeDiagramFrame(), nullptr); // the new empty diagram
    EXPECT_NE(frame->popup("&Tools"), nullptr);
    frame->activeDiagramFrame()->close();
    // Closing the child window is followed by an event round before the frame is asked again for
    // its active diagram and its menus.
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
    // Starts as false so that a File menu without an Open item fails the test as well.
    bool fileOpen = false;
    for (QAction *item : frame->popup("&File")->actions())
        if (item->data().toInt() == ID_FILE_OPEN) fileOpen = item->isEnabled();
    EXPECT_TRUE(fileOpen);

    // Opening a diagram brings the full menu back.
    frame->OnCommand(ID_FILE_NEW);
    EXPECT_TRUE(frame->diagramMenusShown());
    EXPECT_NE(frame->popup("&Tools"), nullptr);
}

// Exit asks about a modified diagram: Cancel keeps the program, No leaves
// the file as it was.
TEST_F(MainFrameTest, ExitAsksAboutModifiedDiagrams) {
    CMainFrame *frame = start();
    ASSERT_NE(frame->activeDiagramFrame(), nullptr);
    // The flag makes the frame ask on closing. Each close asks afresh: the first, cancelled,
    // leaves one box, and the second brings the count to two.
    diagramModified = true;
    answer = IDCANCEL;
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Diagram1"), std::string::npos) << boxes[0].text;
    answer = IDNO;
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(boxes.size(), 2u);
}

// The setter answers the pane's id when it takes the text, and 0 for an unknown pane, a null text
// or an empty text repeated. Clearing pane 263 counts as a change because it still holds "12".
TEST_F(MainFrameTest, StatusPaneTextRules) {
    CMainFrame *frame = start();
    EXPECT_EQ(frame->setStatusPaneText(263, "12"), 263);
    EXPECT_EQ(frame->statusPaneText(263), "12");
    EXPECT_EQ(frame->setStatusPaneText(999, "x"), 0); // unknown pane
    EXPECT_EQ(frame->setStatusPaneText(263, nullptr), 0);
    EXPECT_EQ(frame->setStatusPaneText(266, ""), 266);
    EXPECT_EQ(frame->setStatusPaneText(266, ""), 0); // the same empty text again
    EXPECT_EQ(frame->setStatusPaneText(263, ""), 263);
    // For pane 0 the id equals the refusal value, so the result tells nothing and the stored text
    // is checked instead.
    frame->setStatusPaneText(0, "Reading"); // pane 0 answers its id, 0
    EXPECT_EQ(frame->statusPaneText(0), "Reading");

    // 0 brings up the progress bar and 1 puts it away. isHidden looks at the bar's own state,
    // whereas isVisible would also depend on the main window being shown.
    frame->showStatusPanes(0);
    EXPECT_FALSE(frame->progressBar()->isHidden());
    frame->showStatusPanes(1);
    EXPECT_TRUE(frame->progressBar()->isHidden());
}

// Turning one display on turns the other off, in both directions, so at no point here are both
// flags up.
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

// An id the frame does not know is offered to analyzeCmd first. A nonzero answer ends the matter,
// so 4321 never reaches the filters; after a 0, command 4322 goes on to sendFilterCommand.
TEST_F(MainFrameTest, UnhandledCommandsGoToTheAddOnThenTheFilters) {
    CMainFrame *frame = start();
    // Static, so that the hook lambdas can use them without a capture. Statics keep their values,
    // hence the clear before use.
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

// The lock covers two ways out: the menu actions for closing and leaving are disabled, and a
// direct close() of the window is refused as well.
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
        // An action marked "greyed" is not bound to come back after the run, so only the others
        // must be enabled again.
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
    // The saved corners become a size: 630 - 30 gives the width 600 and 440 - 40 the height 400.
    EXPECT_EQ(frame->geometry(), QRect(30, 40, 600, 400));
    // This geometry differs from the saved one on purpose. If leaving while minimised stored a
    // placement after all, left would no longer read 30.
    frame->setGeometry(100, 100, 500, 300);
    frame->showMinimized();
    QCoreApplication::processEvents();
    // Some Qt platforms leave the window as it is, and then there is no minimised exit to test.
    if (!frame->isMinimized()) GTEST_SKIP() << "the platform does not minimise";
    frame->OnCommand(ID_APP_EXIT);
    WindowPlacement placement;
    ASSERT_EQ(readWindowPlacement(&placement), 1);
    EXPECT_EQ(placement.left, 30);
    EXPECT_EQ(placement.right, 630);
}

// With one number short the whole entry is dropped: the reader answers 0, and the frame does not
// take even the position from the four numbers that look usable.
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
    // Several actions can carry the same id. The state comes from the first one not marked
    // "greyed", and is false if there is none.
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
    // Both bits of the mask, 0x1 and 0x4, have to be set; a plain nonzero test would accept either
    // one alone.
    EXPECT_EQ(AppOptions & 0x5u, 0x5u);
}

} // namespace

namespace {

// Looks only at the direct entries of the menu and matches the title exactly, including any
// ampersand. Null means there is no such popup.
QMenu *subMenu(QMenu *menu, const QString &title) {
    for (QAction *action : menu->actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

// Finds an entry by the command id kept in its data, not by its text, and does not descend into
// popups. Callers that use the result directly rely on the item being there.
QAction *itemOf(QMenu *menu, int id) {
    for (QAction *action : menu->actions())
        if (action->data().toInt() == id) return action;
    return nullptr;
}

} // namespace

// The add-on's items live in the model, and the frame rebuilds its menus from that. So they vanish
// with the diagram menu, return with a new diagram, and follow a removal without the test touching
// the frame.
TEST_F(MainFrameTest, AddOnMenusAreShownAndFollowTheModel) {
    CMainFrame *frame = start();
    ASSERT_TRUE(frame->diagramMenusShown());
    addUserMenuItem("", "Solvers", "Newton", 3);    // into the Blocks popup
    addUserMenuItem("Analysis", nullptr, "Run", 4); // a popup of its own
    QMenu *blocks = frame->popup("&Blocks");
    ASSERT_NE(blocks, nullptr);
    QMenu *solvers = subMenu(blocks, "Solvers");
    ASSERT_NE(solvers, nullptr);
    // The command id is 5000 plus the number the add-on gave: item 3 becomes 5003 and item 4
    // becomes 5004.
    EXPECT_NE(itemOf(solvers, 5003), nullptr);
    QStringList titles;
    for (QMenu *menu : frame->visiblePopups())
        titles << menu->title();
    ASSERT_GE(titles.indexOf("Analysis"), 0);
    // A popup of the add-on's own goes directly after Blocks. The check before this one matters,
    // because indexOf answers -1 for a missing title.
    EXPECT_EQ(titles.indexOf("Analysis"), titles.indexOf("&Blocks") + 1);
    QAction *run = itemOf(frame->popup("Analysis"), 5004);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(frame->actionsOf(5004).size(), 1);

    // The menu shown without a diagram is the plain one.
    frame->activeDiagramFrame()->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(frame->diagramMenusShown());
    EXPECT_EQ(frame->popup("Analysis"), nullptr);
    EXPECT_TRUE(frame->popup("&Blocks")->actions().isEmpty());
    frame->OnCommand(ID_FILE_NEW);
    ASSERT_NE(frame->popup("Analysis"), nullptr);

    // Removal in the model takes the item and its emptied popups away, and
    // rebuilding does not pile up copies.
    removeUserMenuItem("Analysis", nullptr, 0, 4);
    EXPECT_EQ(frame->popup("Analysis"), nullptr);
    EXPECT_TRUE(frame->actionsOf(5004).isEmpty());
    // Rebuilding twice must replace the old entries; if it only appended, item 5003 would be found
    // several times.
    redrawMenuBar();
    redrawMenuBar();
    EXPECT_EQ(frame->actionsOf(5003).size(), 1);
    EXPECT_EQ(subMenu(frame->popup("&Blocks"), "Solvers")->actions().size(), 1);
}

TEST_F(MainFrameTest, UserMenuCommandsReachTheirOwner) {
    CMainFrame *frame = start();
    static std::vector<std::string> calls;
    calls.clear();
    AddonEventFunc addOn = [](int code, intptr_t a, intptr_t) -> intptr_t {
        calls.push_back("addon " + std::to_string(code) + " " + std::to_string(a));
        return 0;
    };
    // Logs any command that falls through to it. The exact comparisons below therefore also prove
    // that user menu commands are not passed on here.
    mainFrameHooks().analyzeCmd = [](int id) {
        calls.push_back("analyze " + std::to_string(id));
        return 0;
    };
    // Only 5010 is given a path. With open set to 0, the file is to be added to the active diagram
    // through addDiagramFile.
    mainFrameHooks().userMenuPath = [](int id, int *open) -> const char * {
        if (id != 5010) return nullptr;
        *open = 0;
        return "/diagrams/part.tnx";
    };
    mainFrameHooks().addDiagramFile = [](const char *path) {
        calls.push_back(std::string("add ") + path);
        return 1;
    };

    // A command the add-on made goes to the add-ons' event functions only.
    addUserMenuItem("Analysis", nullptr, "Run", 4);
    EXPECT_EQ(frame->OnCommand(5004), 0); // no add-on registered yet
    addAddonEventFunc(addOn);
    itemOf(frame->popup("Analysis"), 5004)->trigger();
    // The log was not cleared after the first 5004, so this single entry also shows that the call
    // without a registered add-on reached nobody. The event function receives the code 273 and the
    // full command id.
    EXPECT_EQ(calls, (std::vector<std::string>{"addon 273 5004"}));

    // A diagram entry of the user file menu is added to the active diagram.
    calls.clear();
    EXPECT_EQ(frame->OnCommand(5010), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"add /diagrams/part.tnx"}));
    // Without a diagram there is nothing to add it to.
    calls.clear();
    frame->activeDiagramFrame()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->OnCommand(5010), 0);
    EXPECT_TRUE(calls.empty());
}

// The diagnostic commands join the Edit menu when debugging is switched. After on and off again,
// each of the three ids must be there exactly once.
TEST_F(MainFrameTest, DebugToggleSwitchesAndAddsTheDiagnosticCommandsOnce) {
    CMainFrame *frame = start();
    // simSettings is global, so the level found here is put back at the end. Starting from 0 makes
    // the first toggle the one that enables.
    int32_t level = simSettings.debugLevel;
    simSettings.debugLevel = 0;
    frame->OnCommand(ID_DEBUG_TOGGLE);
    EXPECT_EQ(simSettings.debugLevel, 1);
    ASSERT_FALSE(boxes.empty());
    // rfind with start position 0 can match only at the beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(boxes.back().text.rfind("Debugging is enabled: ", 0), 0u) << boxes.back().text;
    EXPECT_NE(boxes.back().text.find("RT sampling = "), std::string::npos);
    frame->OnCommand(ID_DEBUG_TOGGLE);
    EXPECT_EQ(simSettings.debugLevel, 0);
    EXPECT_EQ(boxes.back().text.rfind("Debugging is disabled: ", 0), 0u) << boxes.back().text;
    QMenu *edit = frame->popup("&Edit");
    for (int id : {252, int(ID_SHOW_EXEC_ORDER), int(ID_SHOW_BLOCK_ID)}) {
        int count = 0;
        for (QAction *action : edit->actions())
            count += action->data().toInt() == id;
        EXPECT_EQ(count, 1) << id;
    }
    // The added Show Block ID works like the frame's own.
    itemOf(edit, ID_SHOW_BLOCK_ID)->trigger();
    EXPECT_TRUE(frame->showBlockIds());
    simSettings.debugLevel = level;
}

TEST_F(MainFrameTest, MenuPromptsInTheMessagePane) {
    CMainFrame *frame = start();
    QMenu *file = frame->popup("&File");
    QAction *open = itemOf(file, ID_FILE_OPEN);
    open->setStatusTip("Opens a diagram");
    // The signal is emitted by hand, which avoids opening the menu and moving a mouse over it.
    emit file->hovered(open);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Opens a diagram");
    addUserMenuItem("", "Solvers", "Newton", 3);
    QMenu *blocks = frame->popup("&Blocks");
    QAction *popupItem = subMenu(blocks, "Solvers")->menuAction();
    emit blocks->hovered(popupItem);
    // An entry that opens a popup has no prompt of its own; the pane then gets a single blank.
    EXPECT_EQ(frame->statusBar()->currentMessage(), " ");

    // A built-in block type prompts with its catalogue text.
    QAction block("x");
    // The action belongs to no menu; menuPrompt finds the catalogue row through the id in its
    // data. A row without help text must give an empty prompt.
    block.setData(ID_FIRST_BLOCK_TYPE + 1);
    const NodeGenInfo *row = getNodeGenInfo(ID_FIRST_BLOCK_TYPE + 1);
    ASSERT_NE(row, nullptr);
    const char *help = getNodeGenInfoHelpName(row);
    EXPECT_EQ(frame->menuPrompt(&block), help ? QString(help) : QString());
}

TEST_F(MainFrameTest, RightClickOnAToolBarOffersTheBars) {
    CMainFrame *frame = start();
    // A tool bar counts as visible only inside a shown window, so the visibility checks need this.
    frame->show();
    QToolBar *mainBar = frame->toolBar(0);
    ASSERT_TRUE(mainBar->isVisible());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2),
                        mainBar->mapToGlobal(QPointF(2, 2)), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(mainBar, &release);
    QMenu *menu = frame->shownToolBarMenu();
    ASSERT_NE(menu, nullptr);
    QList<QAction *> items = menu->actions();
    // Main stands first and Customize last, with eight entries between them. The same command
    // works as a switch: triggering the item hides the bar, and ID_BAR_MAIN then shows it again.
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[0]->text(), "Main");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[9]->text(), "Customi&ze...");
    items[0]->trigger();
    EXPECT_FALSE(mainBar->isVisible());
    frame->OnCommand(ID_BAR_MAIN);
    EXPECT_TRUE(mainBar->isVisible());
    // A left release is no request for the menu.
    menu->close();
    QCoreApplication::processEvents();
    QMouseEvent left(QEvent::MouseButtonRelease, QPointF(2, 2), mainBar->mapToGlobal(QPointF(2, 2)),
                     Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mainBar, &left);
    EXPECT_EQ(frame->shownToolBarMenu(), nullptr);
}

TEST_F(MainFrameTest, ShrinkingKeepsTheBarsShown) {
    CMainFrame *frame = start();
    frame->resize(900, 600);
    frame->show();
    QCoreApplication::processEvents();
    QToolBar *simBar = frame->toolBar(1);
    ASSERT_TRUE(simBar->isVisible());
    // One pixel more than the left edge of the second bar leaves it no room, and 40 is the floor
    // for the requested width. Both bars must still count as visible instead of being dropped from
    // the layout.
    frame->resize(std::max(40, simBar->geometry().left() + 1), 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(simBar->isVisible());
    EXPECT_TRUE(frame->toolBar(0)->isVisible());
}

TEST_F(MainFrameTest, SessionEndIsRefusedDuringARun) {
    CMainFrame *frame = start();
    EXPECT_FALSE(frame->refuseSessionEnd());
    setSimRunning(1);
    EXPECT_TRUE(frame->refuseSessionEnd());
    // The running flag is global; clearing it checks that the refusal ends and also leaves a clean
    // state for later tests.
    setSimRunning(0);
    EXPECT_FALSE(frame->refuseSessionEnd());
}

// Replaces the page opener and the file chooser, so no real viewer or dialog appears. The opener
// logs just the file name of each page and answers openerWorks; the chooser answers chosen, which
// is empty unless a test sets it.
class HelpTest : public MainFrameTest {
  protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        setHelpUrlOpener([this](const QUrl &url) {
            opened.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
            return openerWorks;
        });
        setHelpFileChooser([this](const QString &) { return chosen; });
    }
    void TearDown() override {
        // Both lambdas hold this fixture's pointer, so they are removed before the base class
        // takes the application down.
        setHelpUrlOpener(nullptr);
        setHelpFileChooser(nullptr);
        MainFrameTest::TearDown();
    }
    // A help folder with these pages besides the help file itself.
    QString makeHelp(const std::string &folder, std::vector<std::string> pages) {
        std::filesystem::path dir = work / folder;
        std::filesystem::create_directories(dir);
        // The help file itself is part of each folder. The files can stay empty because the tests
        // look only at which page name is opened.
        pages.push_back("tarnis70.html");
        for (const std::string &page : pages)
            QFile((dir / page).c_str()).open(QIODevice::WriteOnly);
        return QString::fromStdString(dir.string());
    }
    // The profile remembers the folder under the name of the help file, not the full path of the
    // file.
    void rememberHelp(const QString &dir) {
        openAppProfile()->setValue("HTML Help/tarnis70.html", dir);
    }
    std::vector<std::string> opened;
    bool openerWorks = true;
    QString chosen;
};

// Keyword pages are named in lower case, with other signs written as their hexadecimal code: the
// space in "Find (Edit)" becomes _20 and the brackets _28 and _29. A keyword without a page falls
// back to the index, while other requests fall back to the default topic. For HELP_KEYWORD the
// datum is a pointer to the text.
TEST_F(HelpTest, RequestsMapToPages) {
    struct Case {
        int code;
        uintptr_t datum;
        const char *page;
    } cases[] = {
        {HELP_CONTENTS, 0, "contents.html"},
        {HELP_INDEX, 0, "index.html"},
        {HELP_DEFAULT, 0, "tarnis70.html"},
        {HELP_CONTEXT, 0x20612, "topic3861.html"},
        {HELP_CONTEXT, 0x20999, "tarnis70.html"}, // not in the map
        {HELP_DIALOG, 17, "topic6065.html"},
        {HELP_DIALOG, 24, "tarnis70.html"},
        {HELP_KEYWORD, uintptr_t("noise"), "keyword-uniform.html"},
        {HELP_KEYWORD, uintptr_t("Find (Edit)"), "keyword-find_20_28edit_29.html"},
        {HELP_KEYWORD, uintptr_t("nosuchblock"), "index.html"}, // no page: the index
        {HELP_DIALOG, 3, "tarnis70.html"},                      // a missing page: the default topic
    };
    start();
    rememberHelp(
        makeHelp("help", {"contents.html", "index.html", "topic3861.html", "topic6065.html",
                          "keyword-uniform.html", "keyword-find_20_28edit_29.html"}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        opened.clear();
        showHelp(nullptr, c.code, c.datum);
        EXPECT_EQ(opened, (std::vector<std::string>{c.page}));
    }
    opened.clear();
    // Closing and the code 100 open no page. The empty boxes afterwards also show that the
    // fallbacks above happened without a message.
    showHelp(nullptr, HELP_CLOSE, 0);
    showHelp(nullptr, 100, 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(boxes.empty());
}

// The menu item and the command for F1 ask for different pages: the first opens the contents, the
// second the default topic.
TEST_F(HelpTest, ContentsCommandAndF1) {
    CMainFrame *frame = start();
    rememberHelp(makeHelp("help", {"contents.html"}));
    itemOf(frame->popup("&Help"), ID_HELP_CONTENTS)->trigger();
    frame->OnCommand(ID_HELP_DEFAULT);
    EXPECT_EQ(opened, (std::vector<std::string>{"contents.html", "tarnis70.html"}));
    ASSERT_FALSE(frame->actionsOf(ID_HELP_DEFAULT).isEmpty());
    EXPECT_EQ(frame->actionsOf(ID_HELP_DEFAULT).first()->shortcut(), QKeySequence("F1"));
}

TEST_F(HelpTest, AMissingHelpFileIsAskedForAndRemembered) {
    start();
    // Declined: nothing opens.
    answer = IDNO;
    showHelp(nullptr, HELP_CONTENTS, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        "Cannot find the 'tarnis70.html' file. Do you want to try to find this file yourself?");
    EXPECT_TRUE(opened.empty());

    // Chosen once, found from then on without asking.
    QString dir = makeHelp("elsewhere", {"contents.html"});
    chosen = dir + "/tarnis70.html";
    answer = IDYES;
    showHelp(nullptr, HELP_CONTENTS, 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"contents.html"}));
    boxes.clear();
    opened.clear();
    // With no file left to choose, only the folder remembered from the first search can lead to
    // the page.
    chosen.clear();
    showHelp(nullptr, HELP_INDEX, 0); // no index page: the default topic
    EXPECT_EQ(opened, (std::vector<std::string>{"tarnis70.html"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpTest, AHelpFileThatDoesNotOpenIsReported) {
    start();
    rememberHelp(makeHelp("help", {}));
    // The file exists but the opener reports failure, which must lead to a message instead of
    // silence.
    openerWorks = false;
    showHelp(nullptr, HELP_DEFAULT, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot open the 'tarnis70.html' file");
    // The mask 0xF0 keeps the icon bits of the box type and drops the button bits below them.
    EXPECT_EQ(boxes[0].type & 0xF0, unsigned(MB_ICONWARNING));
}
