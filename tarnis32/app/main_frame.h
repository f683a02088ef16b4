// The main window: menus built from the command table, tool bars, the
// status bar with its progress bar, the MDI area of diagram frames, command
// routing by id, and the placement and bar state kept in the profile.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

#include <map>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QToolBar;
struct MenuItem;

// A window placement as the profile keeps it: "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d"
// of flags, show command, minimised x and y, maximised x and y, normal
// rectangle left, top, right, bottom.
struct WindowPlacement {
    unsigned length = sizeof(WindowPlacement);
    unsigned flags = 0;
    unsigned showCmd = 1; // 1 normal, 2 minimised, 3 maximised
    int minX = -1, minY = -1;
    int maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;
};
enum { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3 };

// The profile text of a placement, and its parse (exactly ten numbers).
QString formatWindowPlacement(const WindowPlacement &placement);
bool parseWindowPlacement(const QString &text, WindowPlacement *placement);
// "WindowPos" and "ChildWindowPos" of section "Settings": 1 when present
// and parsed.
int readWindowPlacement(WindowPlacement *placement);
int readChildWindowPlacement(WindowPlacement *placement);
// The placement of a window as it stands, and applying one to it.
WindowPlacement getWindowPlacement(const QWidget *window);
void setWindowPlacement(QWidget *window, const WindowPlacement &placement);

// Command ids the frame and the application know by name.
enum : int {
    ID_CONTROL_PANEL = 52,
    ID_SINGLE_STEP = 53,
    ID_GO = 55,
    ID_STOP = 56,
    ID_INSERT_OBJECT = 57856,
    ID_FONTS = 236,
    ID_CONTINUE = 57,
    ID_RESET = 1585,
    ID_SAVE_ALL = 640,
    ID_NEXT_DIAGRAM = 657,
    ID_CLOSE_ACCEL = 662,
    ID_DIAGRAM_INFO = 113,
    ID_ABOUT_TARNIS = 106,
    ID_SHOW_EXEC_ORDER = 120,
    ID_SHOW_BLOCK_ID = 607,
    ID_DEBUG_TOGGLE = 258,
    ID_WRITE_ENABLE = 613,
    ID_RESET_STATES = 610,
    ID_RESET_BITMAP_SCALING = 608,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_SEND_MAIL = 57612,
    ID_ADD_FILE = 97,
    ID_FILE_PAGE_SETUP = 57605,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_STATUS_BAR = 59393,
    ID_HELP_CONTENTS = 150,
    ID_HELP_DEFAULT = 57670, // F1: the default topic
    ID_BAR_MAIN = 59392,     // show or hide the Main bar
    ID_BAR_FIRST = 59396,    // the other eight bars in their order
    ID_FIRST_BLOCK_TYPE = 700,
    ID_FIRST_PLUGIN_BLOCK = 880,
    ID_FIRST_USER_MENU = 5000,
    ID_USER_MENU_RANGE = 1000, // user menu commands 5000 upward

};

// Status bar panes in their order (0: the message line).
struct StatusPane {
    int id;
    const char *sample; // sizes the pane
    bool label;         // label panes have no border
};
extern const StatusPane statusPanes[13];

// The status bar's name of an integration method id (170 to 178); empty
// for any other id.
const char *integrationMethodName(int method);

// Where the frame of a new diagram goes when index frames are open already:
// cascaded by step from the top left corner, back to the corner once it
// would leave the area, and no larger than the area (an empty area, not
// laid out yet, cuts nothing).
QRect cascadeFrameRect(int index, QSize wanted, QSize area, int step);

// A menu item's text as a prompt: without its mnemonic mark and its
// accelerator.
QString plainMenuText(const QString &text);

class CMainFrame;
// Makes the frame window of a new diagram, added to the frame's MDI area
// and made the active diagram; the diagram is read into it afterwards. The
// default makes a CChildFrame.
using DiagramFrameFactory = QMdiSubWindow *(*)(CMainFrame *frame, const QString &title);
void setDiagramFrameFactory(DiagramFrameFactory factory);

// What the frame asks of the layers above: the analysis add-on and the
// diagram filters get the commands nobody else handles.
struct MainFrameHooks {
    int (*analyzeCmd)(int id) = nullptr;
    void (*sendFilterCommand)(int id) = nullptr;
    // The user file menu's table: the diagram path of a user menu command
    // (null when the command is not one of its entries) and whether it
    // opens as a document of its own (else it is added to the active one).
    const char *(*userMenuPath)(int id, int *open) = nullptr;
    // File Add of a diagram file into the active diagram; 1 when added.
    int (*addDiagramFile)(const char *path) = nullptr;
    // View commands that open a dialog of the dialogs library (Colors);
    // 1 when handled.
    int (*dialogCommand)(int id) = nullptr;
    // File > Create Report, when the dialogs are linked in.
    int (*createReport)() = nullptr;
    // View > Tool Bars... (656): the View Tool Bar dialog.
    int (*viewToolBars)() = nullptr;
    // Tools > TNL Workspace (664): opens the console, or closes it when open.
    int (*tnlWorkspace)() = nullptr;
    // Find (251), Replace (57641) and Find Block (252); 1 when handled.
    int (*findCommand)(int id) = nullptr;
    // Tools > Customize > Menu... (647): the Customize Menu dialog.
    int (*customizeMenu)() = nullptr;
    // Tools > Customize > User Tool Bar... (119): the Customize Toolbar dialog.
    int (*customizeToolbar)() = nullptr;
    // Show Differences (636) and Goto Next Change (637); 1 when handled.
    int (*compareCommand)(int id) = nullptr;
    // The Simulation Properties and Preferences sheets; IDOK or IDCANCEL.
    int (*simPropertiesSheet)() = nullptr;
    int (*preferencesSheet)() = nullptr;
    // Simulate > Optimization Properties... (110): the Optimization Setup
    // dialog.
    int (*optimizationProperties)() = nullptr;
    // Code Gen... (213): the Code Generation Properties dialog.
    int (*codeGenDialog)() = nullptr;
    // File > Diagram Information... (113); IDOK or IDCANCEL.
    int (*diagramInfo)() = nullptr;
    // The tools commands: Look-Up Table (611), Matcom (612), Save As
    // Metafile (614) and model fitting (615); 1 when handled, and whether
    // one may be chosen now.
    int (*toolsCommand)(int id) = nullptr;
    int (*toolsCommandEnabled)(int id) = nullptr;
    // Tools > Import > Simulink Diagram... (622): the import wizard, then the
    // imported blocks follow the mouse.
    int (*simulinkImport)() = nullptr;
};
MainFrameHooks &mainFrameHooks();

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(QWidget *parent = nullptr);
    ~CMainFrame() override;

    // The creation steps (bars, status bar, host start-up); false when the
    // status bar cannot be made.
    bool create();

    // Routes a command by id: block types, user menu commands, the analysis
    // add-on and the filters, the frame's own commands, the application's,
    // then the active diagram's. 1 when handled. Exceptions end here.
    int OnCommand(int id);
    // The recent-diagram items of both File popups rewritten from the list.
    void refreshRecentDiagrams();
    // Same, posted to run from the event loop.
    void postCommand(int id);

    // Shows the add-ons' menus as the model keeps them in the diagram's menu
    // bar: their items join the popup of the same title, other popups follow
    // "&Blocks". Replaces what the last call showed.
    void rebuildAddonMenus();
    // Greys or enables an item of the add-ons' menus as it stands (the
    // menus are not made again: one of them may be open).
    void setAddonItemEnabled(int id, bool enabled);
    // A plug-in's own popup (the analysis add-on's): its items route by id
    // through OnCommand; it is shown with the diagram's menus, at that
    // position of the bar.
    QAction *addPluginMenuItem(QMenu *menu, int id, const QString &text);
    void insertPluginPopup(QMenu *menu, int position, const QString &title);

    // True when a command id reaches something that carries it out; the
    // command-state pass greys every other.
    bool hasCommandHandler(int id) const;
    // Whether the command is enabled now (what the menus show).
    bool isCommandEnabled(int id) const { return commandEnabled(id); }
    // Refreshes the enabled and checked states of every command.
    void updateCommandStates();
    // A run greys every top-level popup but Simulate and Help; the end of a
    // run opens them again.
    void enableMenusForRun(bool running);
    // Fills the user tool bar from its button table; hidden without buttons.
    void initUserToolbar();
    // Switches between the menu shown without a diagram and the full one.
    void showDiagramMenus(bool diagramOpen);
    bool diagramMenusShown() const { return fullMenusShown; }
    // Greys every item of the pop-ups at positions 1 to 4 of a menu set.
    void greyNoDiagramMenus();

    // Status bar texts; the pane id or 0 (see setStatusPaneText's rules).
    int setStatusPaneText(int paneId, const char *text);
    void showStatusPanes(int normal);
    QString statusPaneText(int paneId) const;
    QProgressBar *progressBar() const { return progress; }
    // Recomputes the pane texts from the active diagram's settings.
    void updateStatusBar();

    void disableCloseDuringRun();
    void enableCloseAfterRun();
    bool closeDisabled() const { return closeDisabledForRun; }

    QMdiArea *mdiArea() const { return mdi; }
    QMdiSubWindow *activeDiagramFrame() const;
    QMdiSubWindow *addDiagramFrame(const QString &title);
    // The width of the block tree pane of a diagram frame (0 when none).
    static int splitterPosition(QMdiSubWindow *frame);

    // The actions of one command id, in every menu and tool bar.
    QList<QAction *> actionsOf(int id) const;
    QMenu *popup(const QString &title) const;
    QList<QMenu *> visiblePopups() const;
    QToolBar *toolBar(int index) const { return bars.value(index); }

    // The prompt shown in the message pane while a menu item is highlighted.
    QString menuPrompt(QAction *action) const;
    // The tool bars' context menu at a screen point (right button released
    // over a bar); the one shown last, while it is open.
    void showToolBarMenu(const QPoint &globalPos);
    QMenu *shownToolBarMenu() const { return toolBarMenu; }
    // Bars docked at the top that do not fit the window's width start a new
    // row; rows made that way join again once there is room. Rows the user
    // made stay. True when the rows changed.
    bool wrapToolBarRows();

    // True while the session must not end (a run is active).
    bool refuseSessionEnd() const;

    // The label toggles are the block painter's label settings.
    bool showExecOrder() const;
    bool showBlockIds() const;

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct MenuSet {
        std::vector<QMenu *> popups;
        std::vector<QPointer<QMenu>> addons; // add-on popups, in bar order
        bool full = false;
    };
    void buildMenus();
    void buildMenuSet(MenuSet &set, bool full);
    void buildToolBars();
    void refreshPaletteIcons();
    int userButtonCommand(int id);
    void buildStatusBar();
    QAction *makeAction(QObject *parent, int id, const QString &text);
    bool commandEnabled(int id) const;
    bool commandChecked(int id, bool *checkable) const;
    bool refusedDuringRun(int id) const;
    int frameCommand(int id);
    int userMenuCommand(int id);
    // A block-type command: the type's default block armed for placement.
    int placeBlockCommand(int id);
    static int barIndexOf(int id);
    void toggleDebugging();
    void resetBitmapSizes();
    void onMenuHovered(QAction *action);
    QMenu *makeToolBarMenu();
    void appendModelItems(QMenu *menu, const MenuItem &popup);
    int viewCommand(int id);
    void onSubWindowActivated(QMdiSubWindow *window);
    void saveProfileOnClose();
    void restorePlacement();

    QMdiArea *mdi = nullptr;
    QProgressBar *progress = nullptr;
    std::map<int, QLabel *> paneLabels;
    QList<QToolBar *> bars;
    MenuSet noDiagramMenus;
    MenuSet diagramMenus;
    std::multimap<int, QAction *> commandActions;
    QSet<int> addonCommandIds; // items of the add-ons' menus
    QSet<int> pluginCommandIds; // items of plug-ins' own popups
    QPointer<QMenu> toolBarMenu;
    QList<QPointer<QObject>> addonObjects; // what rebuildAddonMenus added
    QPointer<QMdiSubWindow> activeFrame;
    bool fullMenusShown = false;
    bool closeDisabledForRun = false;
    bool debugMenuAdded = false;
    int lastEmptyPane = -1;
    bool hadSavedPlacement = false;
    bool wrappingBars = false;
    bool wrapPending = false;
};
