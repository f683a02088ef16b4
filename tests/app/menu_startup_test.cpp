// The menus the program builds at start-up: the Blocks popup from the
// catalogue, user menu items and directories from tarnis.ini reaching their
// diagrams, the Edit menu's Preferences, and the greying during a run.
#include "shell_test_env.h"

#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/user_menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <filesystem>

namespace {

using shelltest::Args;
using shelltest::ShellTest;

// Builds the whole application for each test and inspects the menus of its main frame. start()
// runs InitInstance, so whatever a test wants taken from the settings file has to be written with
// writeIni before it. The tests then look up popups by title and actions by text, trigger them and
// check the effect. The hooks and menu tables are global, so TearDown destroys the application
// first and only then resets them for the next test.
class MenuStartupTest : public ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        mainFrameHooks() = MainFrameHooks{};
        resetMenus();
        resetUserMenus();
        ShellTest::TearDown();
    }
    // The argv array comes from args, which is therefore a member and, declared before app, is
    // destroyed after it. InitInstance is checked with EXPECT because gtest's ASSERT macros cannot
    // be used in a function that returns a value.
    CMainFrame *start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// Returns the first submenu with that exact title, ampersand included. A null menu gives null, so
// a lookup inside a missing popup ends in the caller's ASSERT_NE instead of a crash.
QMenu *subMenu(QMenu *menu, const QString &title) {
    if (!menu) return nullptr;
    for (QAction *action : menu->actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

QAction *itemNamed(QMenu *menu, const QString &text) {
    if (!menu) return nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

TEST_F(MenuStartupTest, BlocksPopupHoldsTheCatalogueAndEditHasPreferences) {
    CMainFrame *frame = start();
    ASSERT_TRUE(frame->diagramMenusShown());
    QMenu *arithmetic = subMenu(frame->popup("&Blocks"), "Arithmetic");
    ASSERT_NE(arithmetic, nullptr);
    QAction *gain = itemNamed(arithmetic, "gain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->data().toInt(), getNodeGenIdFromName("gain"));
    frame->updateCommandStates();
    EXPECT_TRUE(gain->isEnabled());
    // Triggering it arms the block for placement.
    EXPECT_EQ(frame->OnCommand(gain->data().toInt()), 1);

    QAction *preferences = itemNamed(frame->popup("&Edit"), "&Preferences...");
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->data().toInt(), 233);
}

TEST_F(MenuStartupTest, UserEntriesFromTheSettingsOpenOrInsertTheirDiagrams) {
    std::filesystem::path lib = work / "library";
    std::filesystem::create_directories(lib);
    std::filesystem::copy_file(shelltest::fixtureDiagram(), lib / "pump.tnx");
    // The first entry gives the diagram's path, the item's text and the popup's title; the second
    // gives the directory, its flag and the popup's title.
    writeIni("[Tarnis]\nuserFileMenuItem0=" + (lib / "pump.tnx").string() +
             ",Pump part,Parts\nuserMenuDir0=" + lib.string() + ",1,Models\n");
    CMainFrame *frame = start();
    // The hook's lambda captures nothing, so the list it fills must be static. It is cleared
    // because a static survives a repeated run of the test in one process.
    static std::vector<std::string> added;
    added.clear();
    mainFrameHooks().addDiagramFile = [](const char *path) {
        added.emplace_back(path);
        return 1;
    };
    QStringList titles;
    for (QMenu *menu : frame->visiblePopups())
        titles << menu->title();
    // indexOf gives -1 for a missing title, which can never be greater than the index of another
    // popup, so this also fails when Parts is absent.
    EXPECT_GT(titles.indexOf("Parts"), titles.indexOf("&Blocks"));
    ASSERT_GE(titles.indexOf("Models"), 0);

    // The user item inserts its diagram into the active one.
    QAction *part = itemNamed(frame->popup("Parts"), "Pump part");
    ASSERT_NE(part, nullptr);
    part->trigger();
    EXPECT_EQ(added, (std::vector<std::string>{(lib / "pump.tnx").string()}));

    // The directory's entry (flag 1) opens its diagram as a document.
    QAction *pump = itemNamed(subMenu(frame->popup("Models"), "library"), "pump");
    ASSERT_NE(pump, nullptr);
    int before = int(frame->mdiArea()->subWindowList().size());
    pump->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(int(frame->mdiArea()->subWindowList().size()), before + 1);
    // Still one entry: opening the document did not go through the insertion hook.
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(MenuStartupTest, ARunGreysEveryPopupButSimulateAndHelp) {
    CMainFrame *frame = start();
    frame->enableMenusForRun(true);
    for (QMenu *menu : frame->visiblePopups()) {
        SCOPED_TRACE(menu->title().toStdString());
        // The titles are compared with their mnemonic ampersands, as the menus store them.
        bool open = menu->title() == "&Simulate" || menu->title() == "&Help";
        EXPECT_EQ(menu->menuAction()->isEnabled(), open);
    }
    frame->enableMenusForRun(false);
    for (QMenu *menu : frame->visiblePopups()) {
        SCOPED_TRACE(menu->title().toStdString());
        EXPECT_TRUE(menu->menuAction()->isEnabled());
    }
}

} // namespace
