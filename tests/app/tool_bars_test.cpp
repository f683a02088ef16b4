// The main window's nine bars: their buttons and ids, the default row, the
// palette buttons placing their blocks, and their states.
#include "shell_test_env.h"

#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/tool_bars.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/user_menus.h"
#include "tarnis32/model/user_toolbar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

using shelltest::Args;
using shelltest::ShellTest;

// Starts the program without naming a diagram and checks the main frame's bars through their
// QAction lists, whose data holds the command ids. Tests reach a bar by its index, 0 to 8, while
// commands reach it by a separate id; index 8 is the user bar, filled from the settings file.
// Triggering a palette button arms a block in the canvas view, which is where its effect is
// checked. Hooks, menus and user buttons are shared by the whole process, so the fixture clears
// them after each test.
class ToolBarsTest : public ShellTest {
  protected:
    void TearDown() override {
        // The application goes first, while the menus and user buttons its frame was built with
        // still exist.
        app.reset();
        mainFrameHooks() = MainFrameHooks{};
        resetMenus();
        resetUserMenus();
        freeUserToolbar();
        ShellTest::TearDown();
    }
    CMainFrame *start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        // EXPECT is used because ASSERT needs a function returning void. The frame handed back is
        // usable until the application is reset in TearDown.
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// Lists a bar's command ids from left to right with 0 for a separator, so one comparison covers
// order, grouping and ids.
std::vector<int> buttonIds(QToolBar *bar) {
    std::vector<int> ids;
    for (QAction *action : bar->actions())
        ids.push_back(action->isSeparator() ? 0 : action->data().toInt());
    return ids;
}

TEST_F(ToolBarsTest, EachBarHasItsTitleAndButtons) {
    CMainFrame *frame = start();
    const struct {
        int index;
        const char *title;
        std::vector<int> buttons;
    } cases[] = {
        {0, "Main", {57600, 57601, 57603, 57607, 0, 57635, 57634, 57637, 0, 221, 223, 0, 617, 618}},
        {1, "Sim Control", {55, 56, 53, 57}},
        {2, "Producer Blocks", {529, 530, 531, 532, 533, 534, 581, 582, 583, 580, 579}},
        {3, "Boolean Blocks", {554, 555, 556, 557, 559, 558, 560, 561, 562}},
        {4, "Dynamic Blocks", {571, 574, 577, 576, 575, 578, 572, 573}},
        {5, "Consumer Blocks", {535, 536, 537, 538, 539, 540, 541, 542}},
        {6, "Arithmetic Blocks", {544, 545, 551, 546, 550, 549, 552, 553, 543, 547, 548}},
        {7, "Annotation Blocks", {564, 563, 565, 566, 567, 568, 569, 570}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        QToolBar *bar = frame->toolBar(c.index);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->windowTitle(), c.title);
        EXPECT_EQ(buttonIds(bar), c.buttons);
        ASSERT_NE(toolBarByIndex(c.index), nullptr);
        // The bar's id, stored as a Qt property, is not its index; the two must agree with the bar
        // table.
        EXPECT_EQ(bar->property("barId").toInt(), toolBarByIndex(c.index)->id);
        // Every button shows a picture.
        for (QAction *action : bar->actions())
            if (!action->isSeparator()) {
                EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
            }
    }
    // Checked apart from the table, since its buttons depend on the settings.
    EXPECT_EQ(frame->toolBar(8)->windowTitle(), "User Toolbar");
    // Every palette button names a block of the catalogue.
    for (int id = ID_PALETTE_FIRST; id <= ID_PALETTE_LAST; ++id) {
        SCOPED_TRACE(id);
        ASSERT_NE(paletteBlockName(id), nullptr);
        EXPECT_GT(getNodeGenIdFromName(paletteBlockName(id)), 0) << paletteBlockName(id);
    }
}

TEST_F(ToolBarsTest, BarsDockInOneRowInTheDefaultOrder) {
    CMainFrame *frame = start();
    // Wide enough for the whole row: bars that do not fit start a new one.
    frame->resize(4000, 600);
    frame->show();
    // Positions and visibility are settled only once the shown window has handled its layout
    // events.
    QCoreApplication::processEvents();
    std::vector<int> order;
    for (int index : defaultToolBarRow()) {
        QToolBar *bar = frame->toolBar(index);
        EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
        // Left edges are collected in the default order, so a sorted list proves that the bars
        // stand in that order on screen.
        if (bar->isVisible()) order.push_back(bar->geometry().left());
    }
    ASSERT_EQ(order.size(), 8u) << "all but the empty user bar";
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Rising left edges alone would not rule out a second row; equal top edges do so for these two
    // bars.
    EXPECT_EQ(frame->toolBar(0)->geometry().top(), frame->toolBar(4)->geometry().top());
    // Bar commands reach their bars by id: 59397 is the user bar.
    frame->OnCommand(59400);
    EXPECT_FALSE(frame->toolBar(6)->isVisible());
    // The command shows the bar even though it has no buttons; being empty hides it only at the
    // start.
    frame->OnCommand(59397);
    EXPECT_TRUE(frame->toolBar(8)->isVisible());
}

TEST_F(ToolBarsTest, APaletteButtonArmsItsBlockWhileTheDiagramMayChange) {
    CMainFrame *frame = start();
    ASSERT_NE(frame->activeDiagramFrame(), nullptr);
    // Enabled states are brought up to date by this call, so it comes before they are read, here
    // and after the option changes.
    frame->updateCommandStates();
    QList<QAction *> actions = frame->actionsOf(552);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->toolTip(), "1/X block");
    EXPECT_TRUE(actions[0]->isEnabled());
    actions[0]->trigger();
    CTarnisvcView *view = getCanvasView();
    ASSERT_NE(view, nullptr);
    // Triggering doesn't insert the block yet: the view holds it as the node being placed, in
    // mouse mode 1.
    ASSERT_NE(view->m_pPlacingNode, nullptr);
    EXPECT_EQ(view->m_nMouseMode, 1);

    simSettings.viewOptions |= VIEW_READ_ONLY;
    frame->updateCommandStates();
    EXPECT_FALSE(actions[0]->isEnabled());
    // The settings are global, so the read-only bit is taken out again for later tests. Only
    // EXPECT checks follow the line that sets it, so a failure can't skip this.
    simSettings.viewOptions &= ~VIEW_READ_ONLY;
}

} // namespace

namespace {

TEST_F(ToolBarsTest, UserButtonsFromTheSettingsPlaceTheirBlocks) {
    // The file must be written before start(), which reads it. Three entries give two buttons,
    // because toolbar1 names no block.
    writeIni("[Tarnis]\ntoolbar0=126,gain,stub,stub\ntoolbar1=126\n"
             "toolbar25=126,integrator,stub,Integrate it\n");
    CMainFrame *frame = start();
    QToolBar *user = frame->toolBar(8);
    EXPECT_TRUE(user->isVisible());
    // The id is 484 plus the entry's number, so toolbar25 becomes 509; gaps and skipped entries
    // don't renumber the rest.
    EXPECT_EQ(buttonIds(user), (std::vector<int>{484, 509}));
    QList<QAction *> gain = frame->actionsOf(484);
    ASSERT_EQ(gain.size(), 1);
    // The tooltip falls back to the block's name here, while the integrator's entry supplies its
    // own text.
    EXPECT_EQ(gain[0]->toolTip(), "gain block");
    QList<QAction *> integrator = frame->actionsOf(509);
    ASSERT_EQ(integrator.size(), 1);
    EXPECT_EQ(integrator[0]->toolTip(), "Integrate it");
    frame->updateCommandStates();
    ASSERT_TRUE(integrator[0]->isEnabled());
    integrator[0]->trigger();
    CTarnisvcView *view = getCanvasView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->m_pPlacingNode, nullptr);
    EXPECT_STREQ(view->m_pPlacingNode->genInfo->name, "integrator");
}

// Relies on the fresh settings file of each test and on TearDown freeing user buttons left by an
// earlier one.
TEST_F(ToolBarsTest, WithoutUserButtonsTheUserBarIsHidden) {
    CMainFrame *frame = start();
    EXPECT_FALSE(frame->toolBar(8)->isVisible());
    EXPECT_TRUE(frame->toolBar(8)->actions().isEmpty());
}

} // namespace

namespace {

TEST_F(ToolBarsTest, TheBarsMenuTogglesTheBarItNames) {
    CMainFrame *frame = start();
    frame->showToolBarMenu(QPoint(10, 10));
    QMenu *menu = frame->shownToolBarMenu();
    ASSERT_NE(menu, nullptr);
    int toggled = 0;
    for (QAction *item : menu->actions()) {
        // This entry stands for no bar, so there is nothing to match or toggle.
        if (item->text() == "Customi&ze...") continue;
        SCOPED_TRACE(item->text().toStdString());
        QToolBar *bar = nullptr;
        for (int i = 0; i < TOOL_BAR_COUNT; ++i)
            if (frame->toolBar(i)->windowTitle() == item->text()) bar = frame->toolBar(i);
        ASSERT_NE(bar, nullptr);
        bool shown = bar->isVisible();
        item->trigger();
        // Compared with the state just before, because the bars don't all start shown: the empty
        // user bar is hidden.
        EXPECT_NE(bar->isVisible(), shown);
        ++toggled;
    }
    // Catches a bar missing from the menu, which the loop over the menu's items would not notice.
    EXPECT_EQ(toggled, TOOL_BAR_COUNT);
}

} // namespace
