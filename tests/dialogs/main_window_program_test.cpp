// The started program's main window as a user meets it: every command the
// diagram menus are to offer stands in its menu with its accelerator and
// reaches a handler; the status line prompts with the plain item text; the
// window's title, icon and first-start size.
#include "app/shell_test_env.h"

#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/control_panel.h"
#include "tarnis32/app/main_frame.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using shelltest::Args;

// Starts the program on a sample diagram and works on its main window through menus, actions and
// bars. Tests fetch a menu with findPopup and an item with itemOf, then trigger it or compare its
// state. Those that check what is kept between runs end the program and call start a second time.
class MainWindowProgramTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        // The call toggles, so it is made only while a panel is open; otherwise it would open one
        // just before the program goes.
        if (getControlPanel()) toggleControlPanel();
        app.reset();
        ShellTest::TearDown();
    }
    // For a restart, reset app before calling this: the arguments are replaced first, and a
    // program still running would lose those it was given.
    CMainFrame *start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        EXPECT_TRUE(app->InitInstance());
        return app->mainFrame();
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// One menu item: its popup ("Edit", or "Edit/Align" inside a submenu), its
// command, its text (with the mnemonic mark) and its accelerator.
struct MenuRow {
    const char *popup;
    int id;
    const char *text;
    const char *accelerator;
};

// The diagram menus: command ids, texts and accelerators as the frame, the
// view, the document and the alignment commands define them.
const MenuRow kDiagramMenus[] = {
    {"File", 57600, "&New", "Ctrl+N"},
    {"File", 57601, "&Open...", "Ctrl+O"},
    {"File", 57602, "&Close", ""},
    {"File", 57603, "&Save", "Ctrl+S"},
    {"File", 57604, "Save &As...", ""},
    {"File", 97, "A&dd...", ""},
    {"File", 113, "Diagram &Information...", ""},
    {"File", 614, "Save As &Metafile...", ""},
    {"File", 631, "Create &Report...", ""},
    {"File", 57607, "&Print...", "Ctrl+P"},
    {"File", 57609, "Print Pre&view", ""},
    {"File", 57612, "Sen&d Mail...", ""},
    {"File", 57665, "E&xit", ""},
    {"Edit", 57643, "&Undo", "Ctrl+Z"},
    {"Edit", 57644, "&Redo", "Ctrl+Y"},
    {"Edit", 57635, "Cu&t", "Ctrl+X"},
    {"Edit", 57634, "Cop&y", "Ctrl+C"},
    {"Edit", 57637, "&Paste", "Ctrl+V"},
    {"Edit", 57638, "Paste &Link", ""},
    {"Edit", 57632, "&Delete", "Del"},
    {"Edit", 57642, "Select &All", "Ctrl+A"},
    {"Edit", 205, "Flip &Horizontal", "Ctrl+Left"},
    {"Edit", 207, "Create Compound Bloc&k...", ""},
    {"Edit", 208, "Dissolve Co&mpound Block...", ""},
    {"Edit", 219, "Repaint &Screen", ""},
    {"Edit", 221, "&Add Connector", ""},
    {"Edit", 223, "Remo&ve Connector", ""},
    {"Edit", 230, "&Block Properties...", ""},
    {"Edit", 233, "&Preferences...", ""},
    {"Edit", 262, "&Clear Errors", "Ctrl+E"},
    {"Edit", 613, "Write Enable", "Ctrl+Alt+W"},
    {"Edit", 623, "Toggle &Tag", ""},
    {"Edit", 624, "Goto T&ag", ""},
    {"Edit", 633, "Auto Co&nnect", ""},
    {"Edit", 634, "Auto Disc&onnect", ""},
    {"Edit", 638, "E&xplode Compound", ""},
    {"Edit/Align", 641, "&Left", ""},
    {"Edit/Align", 642, "&Right", ""},
    {"Edit/Align", 643, "&Stack", ""},
    {"Edit/Align", 644, "&Top", ""},
    {"Edit/Align", 645, "&Inputs", ""},
    {"Edit/Align", 646, "&Outputs", ""},
    {"Edit", 660, "Move To &Front", ""},
    {"Edit", 661, "Move To &Back", ""},
    {"Edit", 251, "&Find...", ""},
    {"Edit", 57641, "R&eplace...", ""},
    {"View", 52, "Control &Panel", ""},
    {"View", 107, "&Display Mode", ""},
    {"View", 115, "&Block Labels", ""},
    {"View", 123, "Co&nnector Labels", ""},
    {"View", 124, "Data T&ypes", ""},
    {"View", 236, "&Fonts...", ""},
    {"View", 237, "&Colors...", ""},
    {"View", 238, "Presentation &Mode", ""},
    {"View", 617, "Zoom &In", ""},
    {"View", 618, "Zoom &Out", ""},
    {"View", 656, "Tool Bars...", ""},
    {"Simulate", 55, "&Go", ""},
    {"Simulate", 56, "&Stop", ""},
    {"Simulate", 57, "Co&ntinue", ""},
    {"Simulate", 53, "Single S&tep", ""},
    {"Simulate", 1585, "&Reset", ""},
    {"Simulate", 212, "Si&mulation Properties...", ""},
    {"Simulate", 110, "&Optimization Properties...", ""},
    {"Simulate", 247, "Snap S&tates", ""},
    {"Simulate", 610, "R&eset States", ""},
    {"Tools", 213, "&Code Gen...", ""},
    {"Tools/Insert Mathcad Object", 620, "&New...", ""},
    {"Tools/Insert Mathcad Object", 625, "&From File...", ""},
    {"Tools/Import", 622, "&Simulink Diagram...", ""},
    {"Tools", 636, "Show Differences...", ""},
    {"Tools", 637, "Goto Ne&xt Change", "Ctrl+F6"},
    {"Tools", 664, "TNL Workspace", ""},
    {"Tools", 608, "Reset &Bitmap Scaling", ""},
    {"Tools/Customize", 119, "User T&ool Bar...", ""},
    {"Tools/Customize", 647, "&Menu...", ""},
    {"Help", 150, "&Contents", ""},
    {"Help", 151, "&Using Help", ""},
    {"Help", 153, "Si&mulating", ""},
    {"Help", 154, "&Wiring", ""},
    {"Help", 605, "&Search...", ""},
    {"Help", 635, "&Web Updates...", ""},
    {"Help", 106, "&About Tarnis...", ""},
};

// Follows a path such as "Edit/Align": first the visible top-level popup named Edit, then the
// submenu Align among its actions. Titles are compared without their mnemonic marks. The result is
// null as soon as one part is not found.
QMenu *findPopup(CMainFrame *frame, const QString &path) {
    QStringList parts = path.split('/');
    QMenu *menu = nullptr;
    for (QMenu *top : frame->visiblePopups())
        if (plainMenuText(top->title()) == parts[0]) menu = top;
    // The test on menu ends the walk at the first missing part, before its actions are asked for.
    for (int i = 1; menu && i < parts.size(); ++i) {
        QMenu *inner = nullptr;
        for (QAction *action : menu->actions())
            if (action->menu() && plainMenuText(action->menu()->title()) == parts[i])
                inner = action->menu();
        menu = inner;
    }
    return menu;
}

// Looks at the menu's own items only, not into submenus, and returns null when none carries the
// id. The menu itself must not be null, so callers check findPopup's result first.
QAction *itemOf(QMenu *menu, int id) {
    for (QAction *action : menu->actions())
        if (!action->menu() && !action->isSeparator() && action->data().toInt() == id) return action;
    return nullptr;
}

TEST_F(MainWindowProgramTest, EveryDiagramCommandIsInItsMenuWithItsAcceleratorAndIsHandled) {
    CMainFrame *frame = start();
    // The table describes the menus shown with a diagram, so a diagram window has to be active.
    ASSERT_TRUE(frame->activeDiagramFrame());
    for (const MenuRow &row : kDiagramMenus) {
        SCOPED_TRACE(std::string(row.popup) + " " + row.text);
        QMenu *menu = findPopup(frame, row.popup);
        ASSERT_NE(menu, nullptr);
        QAction *item = itemOf(menu, row.id);
        ASSERT_NE(item, nullptr) << "missing from its menu";
        // The text is compared with its mnemonic mark, so a moved '&' counts as a change.
        EXPECT_EQ(item->text(), row.text);
        // Both sides pass through QKeySequence and so have the same spelling; an empty string
        // stands for no accelerator.
        EXPECT_EQ(item->shortcut().toString(), QKeySequence(row.accelerator).toString());
        // This asks for a handler, not whether the command is enabled now, since several commands
        // are greyed without a selection.
        EXPECT_TRUE(frame->hasCommandHandler(row.id)) << "reaches nothing";
    }
    // Items whose mnemonics the Parts leave free have a letter no other Edit item has.
    QMenu *edit = findPopup(frame, "Edit");
    ASSERT_NE(edit, nullptr);
    // Yields the letter after the first '&' in lower case, for example 'g' for "Ali&gn", or a null
    // character when the text has no mark.
    auto mnemonic = [](const QString &text) {
        int at = text.indexOf('&');
        return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
    };
    for (const char *own : {"Ali&gn", "Paste &Link", "R&eplace...", "Repaint &Screen",
                            "Create Compound Bloc&k...", "Auto Co&nnect", "Flip Vert&ical"}) {
        // The item itself is counted too, so a letter nobody else uses gives 1; 0 would mean that
        // the item has lost its mnemonic.
        int sharing = 0;
        for (QAction *action : edit->actions()) {
            // Submenus take part with their titles, as they share the letters of the same menu;
            // Align is one of them.
            QString text = action->menu() ? action->menu()->title() : action->text();
            if (!action->isSeparator() && mnemonic(text) == mnemonic(own)) ++sharing;
        }
        EXPECT_EQ(sharing, 1) << own;
    }
    // The accelerators answer in the diagram's window: Ctrl+A selects.
    QAction *selectAll = itemOf(findPopup(frame, "Edit"), 57642);
    ASSERT_NE(selectAll, nullptr);
    // With this context the key works wherever the focus lies within the program, not only in the
    // window that owns the menu.
    EXPECT_EQ(selectAll->shortcutContext(), Qt::ApplicationShortcut);
}

// Commands that were built but greyed for want of a way in open their
// dialogs from their menu items.
TEST_F(MainWindowProgramTest, OutOfReachCommandsOpenTheirDialogsFromTheMenu) {
    CMainFrame *frame = start();
    struct Case {
        const char *popup;
        int id;
        const char *caption;
    } cases[] = {{"Simulate", 110, "Optimization Setup"}, {"File", 631, "Create Report"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.caption);
        QMenu *menu = findPopup(frame, c.popup);
        ASSERT_NE(menu, nullptr);
        QAction *item = itemOf(menu, c.id);
        ASSERT_NE(item, nullptr);
        // Emitted by hand because the menu is not really opened here; the enabled state of its
        // items is brought up to date on this signal.
        emit menu->aboutToShow();
        ASSERT_TRUE(item->isEnabled());
        std::string shown;
        // The driver acts in the user's place: it notes the caption and cancels, so that trigger
        // can return. It must be set before the item is triggered.
        tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &d) {
            shown = d.caption();
            d.end(IDCANCEL);
        });
        item->trigger();
        // Removed in each round, since the driver refers to a local variable that ends with the
        // loop body.
        tn::ui::setDialogDriver(nullptr);
        EXPECT_EQ(shown, c.caption);
    }
}

// Tools > Import > Simulink Diagram... opens the import wizard once a
// filter reads Simulink models.
TEST_F(MainWindowProgramTest, TheSimulinkImportItemOpensTheImportWizard) {
    // The ini file must be written before start, because filters are loaded while the program
    // comes up.
    writeIni("[Tarnis]\npluginDirs=" TN_PROGRAM_PLUGINS "\naddons70=\n");
    CMainFrame *frame = start();
    QMenu *menu = findPopup(frame, "Tools/Import");
    ASSERT_NE(menu, nullptr);
    QAction *item = itemOf(menu, 622);
    ASSERT_NE(item, nullptr);
    emit menu->aboutToShow();
    ASSERT_TRUE(item->isEnabled());
    std::string shown;
    // The wizard is a modal Qt window, so the trigger below does not return until it is closed.
    // The queued call runs inside the wizard's event loop, reads the title and closes it. If no
    // wizard opened, shown stays empty and the last check fails.
    QTimer::singleShot(0, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = modal->windowTitle().toStdString();
            modal->close();
        }
    });
    item->trigger();
    EXPECT_EQ(shown, "Simulink Diagram Import Wizard");
}

TEST_F(MainWindowProgramTest, TheStatusLinePromptsWithThePlainItemText) {
    CMainFrame *frame = start();
    // The menus below are really popped up and the status line is read, so the window has to be on
    // screen.
    frame->show();
    struct Case {
        const char *popup;
        int id;
        const char *prompt;
    } cases[] = {{"Edit", 57642, "Select All"},
                 {"Edit", 262, "Clear Errors"},
                 {"File", 97, "Add..."},
                 {"Edit", 660, "Move To Front"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompt);
        QMenu *menu = findPopup(frame, c.popup);
        ASSERT_NE(menu, nullptr);
        QAction *item = itemOf(menu, c.id);
        ASSERT_NE(item, nullptr);
        // Highlighted as the keyboard or the mouse does it, in the open menu.
        menu->popup(QPoint(10, 10));
        // Making the item active is what sends its prompt to the status line; the item is not
        // triggered.
        menu->setActiveAction(item);
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->statusBar()->currentMessage(), c.prompt);
        // Closed again before the next round, so that each prompt comes from its own menu.
        menu->hide();
        QCoreApplication::processEvents();
    }
    // A greyed item (no selection: Align Left) prompts under the pointer too.
    QMenu *align = findPopup(frame, "Edit/Align");
    ASSERT_NE(align, nullptr);
    QAction *left = itemOf(align, 641);
    ASSERT_NE(left, nullptr);
    emit align->aboutToShow();
    // Confirms that the item is greyed, as otherwise the pointer check would only repeat the case
    // of an enabled one.
    ASSERT_FALSE(left->isEnabled());
    align->popup(QPoint(10, 10));
    QCoreApplication::processEvents();
    // Item positions are known only once the menu has been laid out, hence the popup and the round
    // of events before this.
    QPointF at = align->actionGeometry(left).center();
    // A move without buttons, given in the menu's own and in screen coordinates. It is sent
    // straight to the menu and does not depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, at, align->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(align, &move);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Left");
    align->hide();
    // The Undo item names its action; the prompt drops the accelerator and
    // keeps a doubled '&' as one.
    EXPECT_EQ(plainMenuText("&Undo Create Compound\tCtrl+Z"), "Undo Create Compound");
    EXPECT_EQ(plainMenuText("Salt && &Pepper"), "Salt & Pepper");
}

TEST_F(MainWindowProgramTest, ControlPanelItemIsCheckedWhileThePanelIsOpen) {
    CMainFrame *frame = start();
    QMenu *view = findPopup(frame, "View");
    ASSERT_NE(view, nullptr);
    QAction *item = itemOf(view, ID_CONTROL_PANEL);
    ASSERT_NE(item, nullptr);
    // Each trigger toggles the panel, so the first round opens it and the second closes it again.
    // The panel starts out closed.
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        item->trigger();
        EXPECT_EQ(getControlPanel() != nullptr, open);
        // The mark is refreshed when the menu is about to show, so the signal has to follow the
        // trigger before the item is looked at.
        emit view->aboutToShow();
        // A mark while open; no empty box while closed.
        EXPECT_EQ(item->isCheckable(), open);
        EXPECT_EQ(item->isChecked(), open);
    }
    // Paste Link is marked only while there is a selection.
    QMenu *edit = findPopup(frame, "Edit");
    ASSERT_NE(edit, nullptr);
    QAction *pasteLink = itemOf(edit, 57638);
    ASSERT_NE(pasteLink, nullptr);
    emit edit->aboutToShow();
    // Nothing is selected after a fresh start: the item has no mark at all, yet it can be used.
    EXPECT_FALSE(pasteLink->isCheckable());
    EXPECT_TRUE(pasteLink->isEnabled());
}

TEST_F(MainWindowProgramTest, WindowsCarryTheProgramsIconAndAFirstStartUsesMostOfTheScreen) {
    CMainFrame *frame = start();
    // Icons cannot be compared directly, so both are drawn at 32 by 32 and compared as images. The
    // null check keeps two empty images from passing as equal.
    QImage own = programIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(own.isNull());
    QMdiSubWindow *diagram = frame->activeDiagramFrame();
    ASSERT_NE(diagram, nullptr);
    for (QWidget *window : {static_cast<QWidget *>(frame), static_cast<QWidget *>(diagram)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), own);
    }
    // The blank at the end belongs to the expected title.
    EXPECT_EQ(frame->windowTitle(), "Tarnis32 ");
    // No "WindowPos" was stored: most of the screen, all of it on screen.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Whole-number arithmetic: on an area 1920 wide the window must take at least 1920 * 8 / 10 =
    // 1536.
    EXPECT_GE(frame->width(), area.width() * 8 / 10);
    EXPECT_GE(frame->height(), area.height() * 8 / 10);
    EXPECT_TRUE(area.contains(frame->geometry())) << frame->geometry().x();
}

// The rows of the visible bars docked at the top, each left to right.
std::vector<std::vector<QToolBar *>> topRows(CMainFrame *frame) {
    // Gathers the bars, sorts them by position and cuts the list wherever the vertical position
    // changes. Hidden bars and those docked at other edges are left out. Positions are valid only
    // after the layout has run, so callers use settle first.
    std::vector<QToolBar *> shown;
    for (int i = 0; i < 9; ++i)
        if (QToolBar *bar = frame->toolBar(i);
            bar && bar->isVisible() && frame->toolBarArea(bar) == Qt::TopToolBarArea)
            shown.push_back(bar);
    // Sorted by height first and from the left within one height; the grouping below needs the
    // bars of a row next to each other.
    std::sort(shown.begin(), shown.end(), [](QToolBar *a, QToolBar *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<std::vector<QToolBar *>> rows;
    for (QToolBar *bar : shown) {
        // A row is known by the y of its first bar. The test for an empty list comes first, as
        // back() needs a row to exist.
        if (rows.empty() || rows.back().front()->y() != bar->y()) rows.emplace_back();
        rows.back().push_back(bar);
    }
    return rows;
}

// Handles pending events several times over, since a resize can post a layout request whose
// handling moves the bars and posts more.
void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST_F(MainWindowProgramTest, BarsThatDoNotFitStartANewRowAndJoinAgainWhenThereIsRoom) {
    CMainFrame *frame = start();
    frame->show();
    // The width all visible bars would need side by side; the window widths below are derived from
    // it and so fit whatever size the style gives the bars.
    int full = 0;
    for (int i = 0; i < 9; ++i)
        if (QToolBar *bar = frame->toolBar(i); bar && bar->isVisible())
            full += bar->sizeHint().width();
    // Neither width can hold all the bars in one row: with 1500 in total they would be 750 and
    // 540.
    for (int width : {full / 2, full / 3 + 40}) {
        SCOPED_TRACE(width);
        frame->resize(width, 700);
        settle();
        auto rows = topRows(frame);
        EXPECT_GE(rows.size(), 2u);
        for (const auto &row : rows)
            for (QToolBar *bar : row) {
                SCOPED_TRACE(bar->windowTitle().toStdString());
                // Whole: no button behind a ">>" pop-up, nothing past the edge.
                EXPECT_GE(bar->width(), bar->sizeHint().width());
                EXPECT_LE(bar->geometry().right(), frame->width());
            }
    }
    // The extra 200 leaves room for what the layout adds around the bars, so a single row must be
    // enough.
    frame->resize(full + 200, 700);
    settle();
    EXPECT_EQ(topRows(frame).size(), 1u);
}

TEST_F(MainWindowProgramTest, TheBarsPlacementIsKeptForTheNextStart) {
    CMainFrame *frame = start();
    frame->setGeometry(20, 20, 1000, 700);
    frame->show();
    settle();
    QToolBar *boolean = frame->toolBar(3), *dynamic = frame->toolBar(4);
    // One bar changes its edge and another is hidden, so the place and the visibility are both put
    // to the test.
    frame->addToolBar(Qt::LeftToolBarArea, boolean);
    dynamic->hide();
    settle();
    // The program is left by its exit command, as a user would, and the events are handled before
    // the object goes. Only then may start be called again.
    frame->OnCommand(ID_APP_EXIT);
    settle();
    app.reset();

    frame = start();
    frame->show();
    settle();
    EXPECT_EQ(frame->toolBarArea(frame->toolBar(3)), Qt::LeftToolBarArea);
    EXPECT_FALSE(frame->toolBar(4)->isVisible());
    // A bar that was not touched must still be there; this tells a restored layout from one in
    // which the bars are simply gone.
    EXPECT_TRUE(frame->toolBar(0)->isVisible());
}

TEST_F(MainWindowProgramTest, RowsStartedForWantOfRoomJoinAgainInAWiderWindowNextTime) {
    CMainFrame *frame = start();
    // At 700 wide the bars must break into at least three rows, which gives the next start
    // something distinct to restore.
    frame->setGeometry(20, 20, 700, 600);
    frame->show();
    settle();
    // The count is kept instead of a fixed number because the bars' widths depend on the style and
    // fonts in use.
    size_t narrow = topRows(frame).size();
    EXPECT_GE(narrow, 3u);
    frame->OnCommand(ID_APP_EXIT);
    settle();
    app.reset();

    // The next start has the saved rows; a wide window needs fewer of them.
    frame = start();
    frame->show();
    settle();
    // Checked before the resize: the saved rows must first come back as they were, or joining them
    // afterwards would prove nothing.
    EXPECT_EQ(topRows(frame).size(), narrow);
    // Rows that began only for want of room must not be restored as breaks the user asked for;
    // given 4000 in width they all join.
    frame->resize(4000, 600);
    settle();
    EXPECT_EQ(topRows(frame).size(), 1u);
}

} // namespace
