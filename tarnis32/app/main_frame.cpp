/*
 * Builds and runs the program's main window: an MDI area of diagram frames, two complete menu sets
 * (one with a diagram open, one without), nine tool bars and a status bar. Menu items, buttons and
 * shortcuts become actions that carry a numeric command id, and OnCommand passes that id from
 * handler to handler until one takes it. The multimap commandActions ties ids back to actions, so
 * updateCommandStates can grey or check them from commandEnabled and commandChecked. The active
 * frame decides which menu set shows and where diagram commands go. The constructor makes an empty
 * shell, so create() must run before the window is used. A running simulation blocks closing and a
 * fixed group of commands.
 */
#include "tarnis32/app/block_tree.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/window_list.h"
#include "tarnis32/app/recent_diagrams.h"
#include "tarnis32/app/edit_commands.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/app/view_modes.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/view_align.h"
#include "tarnis32/app/guarded_command.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/control_panel.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/status_texts.h"
#include "tarnis32/engine/execution_order.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/optimizer.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connection_rules.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/app/tool_bars.h"
#include "tarnis32/model/user_menus.h"
#include "tarnis32/model/user_toolbar.h"
#include "tarnis32/sim/expr/cint.h"
#include "tnuser.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSessionManager>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <filesystem>
#include <cstdio>

// One row per pane: its id, a sample text and whether it is a caption. buildStatusBar measures the
// sample to set the pane's least width. A caption keeps its sample as fixed text, while a value
// pane starts empty and is cleared again when no diagram is active. Id 0 stands for the bar's
// message line and gets no label.
const StatusPane statusPanes[13] = {
    {0, "", false},
    {270, "Blks", true},
    {263, "99999", false},
    {265, "Rng", true},
    {267, "00.0000:00.0000", false},
    {272, "Step", true},
    {271, ".00001899e-7", false},
    {273, "T", true},
    {266, "0000.0000", false},
    {268, "Read", false},
    {6, "OPT", false},
    {269, "Bulirsh-Stoer", false},
    {7, "USER", false},
};

namespace {

// Settings group that holds the placements of the main window and the diagram frame, and the
// splitter position.
const char kSettings[] = "Settings";
// Set on a bar whose row break the frame made because its row was full.
const char kWrappedBar[] = "wrappedRow";
// Comma-separated indexes of the bars marked with kWrappedBar. QMainWindow's saved state keeps row
// breaks but not this dynamic property, so saveProfileOnClose writes the marks under a key of
// their own and create() puts them back after restoreState.
const char kWrappedKey[] = "BarState/Wrapped";
// While this is null, addDiagramFrame builds its frames with makeChildFrame.
DiagramFrameFactory frameFactory = nullptr;
// Optional handlers for dialogs and tools. hasCommandHandler tests many of these pointers, so a
// command whose hook is null shows greyed instead of failing when it is chosen.
MainFrameHooks frameHooks;

// One item of a pop-up: a command, or a separator (id 0); the items
// between kSubmenuBegin (with the submenu's text) and kSubmenuEnd form a
// submenu.
enum { kSubmenuBegin = -1, kSubmenuEnd = -2 };
// The text may hold a tab followed by a shortcut, which makeAction splits off. Separators and
// submenu ends have a null text, so the id must be tested before the text is used.
struct CommandItem {
    int id;
    const char *text;
};
// The item list may be empty, as for "&Blocks", which gains items only when rebuildAddonMenus
// finds a popup of the same title in the model's menu.
struct PopupDesc {
    const char *title;
    std::vector<CommandItem> items;
};

// Menu 486, pop-up by pop-up; position 5 is "&Tools".
const std::vector<PopupDesc> &menuDescription() {
    // Built on the first call and shared by both menu sets. The order matters, because other
    // methods address popups by position: 0 receives the recent diagrams, 1 the diagnostic
    // commands, 1 to 4 are greyed without a diagram and 5 is left out of that set. Moving or
    // adding a popup means changing those numbers too.
    static const std::vector<PopupDesc> menus = {
        {"&File",
         {{ID_FILE_NEW, "&New\tCtrl+N"},
          {ID_FILE_OPEN, "&Open...\tCtrl+O"},
          {ID_FILE_CLOSE, "&Close"},
          {ID_FILE_SAVE, "&Save\tCtrl+S"},
          {ID_FILE_SAVE_AS, "Save &As..."},
          {ID_SAVE_ALL, "Save A&ll"},
          {ID_ADD_FILE, "A&dd..."},
          {614, "Save As &Metafile..."},
          {632, "Save E&mbedded Files"},
          {ID_DIAGRAM_INFO, "Diagram &Information..."},
          {631, "Create &Report..."},
          {0, nullptr},
          {ID_FILE_PAGE_SETUP, "Page Set&up..."},
          {ID_FILE_PRINT_SETUP, "P&rint Setup..."},
          {ID_FILE_PRINT, "&Print...\tCtrl+P"},
          {ID_FILE_PRINT_PREVIEW, "Print Pre&view"},
          {0, nullptr},
          {ID_FILE_SEND_MAIL, "Sen&d Mail..."},
          {0, nullptr},
          {ID_APP_EXIT, "E&xit"}}},
        {"&Edit",
         {{ID_EDIT_UNDO, "&Undo\tCtrl+Z"},
          {ID_EDIT_REDO, "&Redo\tCtrl+Y"},
          {0, nullptr},
          {ID_EDIT_CUT, "Cu&t\tCtrl+X"},
          {ID_EDIT_COPY, "Cop&y\tCtrl+C"},
          {ID_EDIT_PASTE, "&Paste\tCtrl+V"},
          {ID_EDIT_PASTE_LINK, "Paste &Link"},
          {ID_EDIT_CLEAR, "&Delete\tDel"},
          {ID_SELECT_ALL, "Select &All\tCtrl+A"},
          {0, nullptr},
          {ID_EDIT_FLIP_HORIZONTAL, "Flip &Horizontal\tCtrl+Left"},
          {ID_EDIT_FLIP_VERTICAL, "Flip Vert&ical"},
          {633, "Auto Co&nnect"},
          {634, "Auto Disc&onnect"},
          {kSubmenuBegin, "Ali&gn"},
          {ID_ALIGN_LEFT, "&Left"},
          {ID_ALIGN_RIGHT, "&Right"},
          {ID_ALIGN_STACK, "&Stack"},
          {ID_ALIGN_TOP, "&Top"},
          {ID_ALIGN_INPUTS, "&Inputs"},
          {ID_ALIGN_OUTPUTS, "&Outputs"},
          {kSubmenuEnd, nullptr},
          {ID_MENU_MOVE_TO_FRONT, "Move To &Front"},
          {ID_MENU_MOVE_TO_BACK, "Move To &Back"},
          {0, nullptr},
          {230, "&Block Properties..."},
          {221, "&Add Connector"},
          {223, "Remo&ve Connector"},
          {207, "Create Compound Bloc&k..."},
          {208, "Dissolve Co&mpound Block..."},
          {251, "&Find..."},
          {57641, "R&eplace..."},
          {0, nullptr},
          {262, "&Clear Errors\tCtrl+E"},
          {219, "Repaint &Screen"},
          {623, "Toggle &Tag"},
          {624, "Goto T&ag"},
          {638, "E&xplode Compound"},
          {ID_WRITE_ENABLE, "Write Enable\tCtrl+Alt+W"},
          {0, nullptr},
          {233, "&Preferences..."}}},
        {"&View",
         {{238, "Presentation &Mode"},
          {115, "&Block Labels"},
          {123, "Co&nnector Labels"},
          {124, "Data T&ypes"},
          {107, "&Display Mode"},
          {ID_FONTS, "&Fonts..."},
          {237, "&Colors..."},
          {617, "Zoom &In"},
          {618, "Zoom &Out"},
          {0, nullptr},
          {118, "&Tool Bars"},
          {656, "Tool Bars..."},
          {248, "&Status Bar"},
          {ID_CONTROL_PANEL, "Control &Panel"}}},
        {"&Simulate",
         {{ID_GO, "&Go"},
          {ID_STOP, "&Stop"},
          {ID_CONTINUE, "Co&ntinue"},
          {ID_SINGLE_STEP, "Single S&tep"},
          {ID_RESET, "&Reset"},
          {0, nullptr},
          {212, "Si&mulation Properties..."},
          {110, "&Optimization Properties..."},
          {247, "Snap S&tates"},
          {ID_RESET_STATES, "R&eset States"}}},
        {"&Blocks", {}},
        {"&Tools",
         {{213, "&Code Gen..."},
          {611, "&Look-Up Table..."},
          {615, "&Model Fitting..."},
          {612, "Compile Matlab &Function..."},
          {kSubmenuBegin, "Insert Mathcad &Object"},
          {620, "&New..."},
          {625, "&From File..."},
          {kSubmenuEnd, nullptr},
          {kSubmenuBegin, "&Import"},
          {622, "&Simulink Diagram..."},
          {kSubmenuEnd, nullptr},
          {109, "&Real Time Config..."},
          {664, "TNL Workspace"},
          {636, "Show Differences..."},
          {637, "Goto Ne&xt Change\tCtrl+F6"},
          {608, "Reset &Bitmap Scaling"},
          {0, nullptr},
          {kSubmenuBegin, "Customi&ze"},
          {119, "User T&ool Bar..."},
          {647, "&Menu..."},
          {kSubmenuEnd, nullptr}}},
        {"&Window", {{ID_NEXT_DIAGRAM, "Ne&xt"}, {57650, "&Cascade"}, {57651, "&Tile"}}},
        {"&Help",
         {{150, "&Contents"},
          {151, "&Using Help"},
          {153, "Si&mulating"},
          {154, "&Wiring"},
          {605, "&Search..."},
          {635, "&Web Updates..."},
          {0, nullptr},
          {ID_ABOUT_TARNIS, "&About Tarnis..."}}},
    };
    return menus;
}

// The nine bars in their creation order; Main and Sim Control carry the
// file and run commands, the block palettes are filled by their own code.
const char *const barNames[9] = {
    "Main",           "Sim Control",     "Producer Blocks",   "Boolean Blocks",
    "Dynamic Blocks", "Consumer Blocks", "Arithmetic Blocks", "Annotation Blocks",
    "User Toolbar"};

// Look-Up Table, Matcom, Save As Metafile, model fitting.
bool isToolsCommand(int id) {
    // The whole group is served by the toolsCommand and toolsCommandEnabled hooks. frameCommand
    // lists the same four ids as cases, so a new one has to be added in both places.
    return id == 611 || id == 612 || id == 614 || id == 615;
}

// The user buttons that carry their slot: 484 to 513.
bool isUserButtonId(int id) {
    // Subtracting USER_TOOL_FIRST_ID from such an id gives the slot: 484 is slot 0 and 513 is slot
    // 29. A button whose userToolButtonId lies outside this range is routed by that id like any
    // other command.
    return id >= USER_TOOL_FIRST_ID && id < USER_TOOL_FIRST_ID + USER_TOOL_SLOTS;
}

// The text of a Main or Sim Control button (its tool tip).
const char *commandText(int id) {
    // buildToolBars asks here only when the id has no palette block name. An id missing from the
    // list gives an empty text, so a new button on these bars needs its own case.
    switch (id) {
    case ID_FILE_NEW: return "New";
    case ID_FILE_OPEN: return "Open";
    case ID_FILE_SAVE: return "Save";
    case ID_FILE_PRINT: return "Print";
    case 57635: return "Cut";
    case 57634: return "Copy";
    case 57637: return "Paste";
    case 221: return "Add Connector";
    case 223: return "Remove Connector";
    case 617: return "Zoom In";
    case 618: return "Zoom Out";
    case ID_GO: return "Go";
    case ID_STOP: return "Stop";
    case ID_SINGLE_STEP: return "Single Step";
    case ID_CONTINUE: return "Continue";
    default: return "";
    }
}

// Built-in block types (700 to 879) and plug-in block types in use.
bool isUserMenuCommand(int id) {
    // The range is half open: ID_FIRST_USER_MENU + ID_USER_MENU_RANGE is already outside it.
    return id >= ID_FIRST_USER_MENU && id < ID_FIRST_USER_MENU + ID_USER_MENU_RANGE;
}

// Compares menu titles as the user reads them: without case and without
// the '&' that marks the mnemonic.
bool sameMenuTitle(const QString &a, const QString &b) {
    // QString::remove changes the string in place, hence the copies. "&Blocks" and "bl&ocks" both
    // become the same word when case is ignored, so an add-on may put its mnemonic on another
    // letter and still match.
    QString x = a, y = b;
    return x.remove('&').compare(y.remove('&'), Qt::CaseInsensitive) == 0;
}

bool isBlockCommand(int id) {
    // OnCommand tests this before any other handler, so an id in the built-in range always means
    // placing a block. An id reused from that range for something else would never reach its own
    // handler.
    return (id >= ID_FIRST_BLOCK_TYPE && id < ID_FIRST_PLUGIN_BLOCK) || isUserBlockId(id);
}

// Commands forwarded to the active diagram's view.
bool isViewCommand(int id) {
    // The list serves two purposes. OnCommand sends these ids to viewCommand when the frame, the
    // document and the application have not taken them, and the default branch of commandEnabled
    // allows them only with an active diagram.
    switch (id) {
    case ID_DIAGRAM_INFO:
    case 212:
    case ID_GO:
    case ID_STOP:
    case ID_INSERT_OBJECT:
    case ID_RESET:
    case ID_SINGLE_STEP:
    case ID_CONTINUE:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 125:
    case 221:
    case 223:
    case 236:
    case 237:
    case 233:
    case 230:
    case 208:
    case 633:
    case 634:
    case 97:
    case 262:
    case 622:
    case 124:
    case 213:
    case 110:
    case 631:
    case 238:
    case 123:
    case 107:
    case 115:
    case 247:
    case 606:
    case ID_CONTROL_PANEL:
        return true;
    default:
        return isViewOwnCommand(id);
    }
}

// Menus reached by the run's state hooks.
void hookDisableClose() {
    // The frame is looked up on each call and not remembered, so these hooks do nothing at a
    // moment when there is no main frame.
    if (CMainFrame *frame = getMainFrame()) frame->disableCloseDuringRun();
}
void hookEnableClose() {
    if (CMainFrame *frame = getMainFrame()) frame->enableCloseAfterRun();
}
void hookEnableMenusForRun(int running) {
    if (CMainFrame *frame = getMainFrame()) frame->enableMenusForRun(running != 0);
}
void hookPostFileExit() {
    // Posted, not run at once: the caller finishes first, and the close then starts from the event
    // loop. closeEvent still refuses it if a run is active by then.
    if (CMainFrame *frame = getMainFrame()) frame->postCommand(ID_APP_EXIT);
}
void hookSendCommand(QWidget *window, int id) {
    // The cast gives null for a null window or for a widget of another class, and the command is
    // then dropped. Otherwise it runs before this function returns.
    if (auto *frame = qobject_cast<CMainFrame *>(window)) frame->OnCommand(id);
}

// The document and its connector classes; its blocks stay with the
// model's block list.
void freeFrameDocument(CTarnisvcDoc *document) {
    // Runs when the diagram frame emits destroyed, and frees what the document owns in a fixed
    // order: connector classes, blocks of a diagram that is not current, its root compound, the
    // emptied block list and last the document itself.
    List &classes = document->connectorClasses;
    // The model may still point at the list inside this document. That pointer is cleared before
    // the entries go, as it would otherwise lead into freed memory.
    if (getConnectorClassList() == &classes) setConnectorClassList(nullptr);
    for (uint32_t i = 0; i < classes.count; ++i)
        if (auto *entry = static_cast<ConnectorClass *>(classes.items[i])) {
            gfreeIfSet(entry->name);
            gfree(entry);
        }
    gfreeIfSet(classes.items);
    // A diagram that was not the current one when its frame went (the
    // program ending) still has its blocks: they go with it.
    List *nodes = document->globalNodes;
    // Blocks are deleted here only when the list is not the current one. Blocks in the current
    // list stay with the model, as closing normally empties that list through deleteAllNodes.
    if (nodes && nodes->count > 0 && nodes != getGlobalNodes()) {
        List *current = getGlobalNodes();
        // The document's own list is made current while its nodes are deleted, and the former one
        // is put back afterwards, so the diagram that is really current keeps its list.
        setGlobalNodes(nodes);
        while (nodes->count > 0) {
            // Each node leaves the list before it is deleted, from the end: with a count of 3 the
            // slots go 2, 1, 0. The list therefore never holds a pointer to a node that is already
            // freed. Empty slots are skipped.
            auto *node = static_cast<Node *>(nodes->items[--nodes->count]);
            nodes->items[nodes->count] = nullptr;
            if (!node) continue;
            node->flags &= uint8_t(~NF_OPEN);
            deleteNode(node, 0);
        }
        setGlobalNodes(current);
    }
    // Its root compound too, while it is still that diagram's own (a root
    // left by a closed diagram may have been taken over or freed). A diagram
    // closed while another stays open leaves its root to nobody else.
    Node *root = document->rootCompound;
    // The pointer may be stale, so isLiveNode comes first and the fields are read only when it
    // holds. The root must also differ from the current root and still look like one: a compound
    // with id 0.
    bool rootOwned = isLiveNode(root) && root != getRootCompound() && root->kind == KIND_COMPOUND &&
                     root->id == 0;
    // makeChildFrame gives each document the root that is current at that moment, so two documents
    // can share one. A root that another open document still uses is left alone.
    for (CTarnisvcDoc *other : CTarnisvcDoc::documents())
        if (other != document && other->rootCompound == root) rootOwned = false;
    if (rootOwned) {
        // The member slots are emptied without deleting anything, because they may refer to nodes
        // already deleted above. deleteNode then meets a compound with no members.
        if (List *members = compoundMembers(root)) {
            for (uint32_t i = 0; i < members->count; ++i) members->items[i] = nullptr;
            members->count = 0;
        }
        root->flags &= uint8_t(~NF_OPEN);
        deleteNode(root, 0);
    }
    // An emptied block list that the model no longer uses goes too.
    if (nodes && nodes->count == 0) {
        // If the model still uses this empty list, its pointer is cleared before the memory goes.
        // A list that still holds blocks is not freed here.
        if (nodes == getGlobalNodes()) setGlobalNodes(nullptr);
        gfreeIfSet(nodes->items);
        gfree(nodes);
    }
    delete document;
}

// The diagram frame of a document: a CChildFrame over a CTarnisvcDoc that
// lives as long as the frame.
QMdiSubWindow *makeChildFrame(CMainFrame *frame, const QString &title) {
    // The title also serves as the document's path. The frame and the document refer to each
    // other, and the document's life is tied to the frame's destroyed signal, so nothing else may
    // delete it.
    auto *document = new CTarnisvcDoc;
    document->path = title.toStdString();
    // Closing asks about unsaved changes, then empties the diagram while it
    // is the active one.
    document->canClose = [document] {
        // Either question can stop the close, and then no block has been touched. The blocks are
        // removed only after both have agreed.
        if (!document->CanCloseFrame() || !document->SaveModified()) return false;
        // deleteAllNodes is called only if this document's list is the current one. Without the
        // comparison, closing a background diagram would empty the one the user is working in.
        if (document->globalNodes && document->globalNodes == getGlobalNodes()) deleteAllNodes();
        return true;
    };
    auto *child = new CChildFrame(document);
    document->frame = child;
    document->rootCompound = getRootCompound();
    // The lambda keeps the document pointer by value, so the clean-up does not need the child
    // frame, which is already being destroyed when the signal arrives.
    QObject::connect(child, &QObject::destroyed, [document] { freeFrameDocument(document); });
    frame->mdiArea()->addSubWindow(child);
    child->setWindowTitle(title);
    // Without this attribute a closed frame would only be hidden: destroyed would not fire and the
    // document would stay in memory.
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->resize(640, 420);
    return child;
}

// The file commands of the active diagram's document; 0 when id is none of
// them or there is no document.
int documentCommand(CMainFrame *frame, int id) {
    // Other ids return at once. A result of 0, also given when the active frame has no document,
    // lets OnCommand offer the command to the application next.
    if (id != ID_FILE_SAVE && id != ID_FILE_SAVE_AS && id != ID_FILE_SEND_MAIL && id != ID_ADD_FILE)
        return 0;
    CTarnisvcDoc *document = CTarnisvcDoc::fromFrame(frame->activeDiagramFrame());
    if (!document) return 0;
    switch (id) {
    case ID_FILE_SAVE:
        document->OnFileSave();
        break;
    case ID_FILE_SAVE_AS:
        document->OnFileSaveAs();
        break;
    case ID_FILE_SEND_MAIL:
        document->OnFileSendMail();
        break;
    case ID_ADD_FILE:
        addDiagramFile(nullptr);
        break;
    }
    // The active frame is looked up again after the command and its modified mark follows the
    // global flag. The result 1 says that the command was taken here, not that a save succeeded,
    // since the outcome of the calls above is not examined.
    if (QMdiSubWindow *window = frame->activeDiagramFrame()) window->setWindowModified(diagramModified);
    return 1;
}

} // namespace

// Affects frames made from now on; existing ones stay as they are. Passing null brings back the
// built-in frame.
void setDiagramFrameFactory(DiagramFrameFactory factory) {
    frameFactory = factory;
}
// Hands out the one shared set of hooks by reference. A hook set late takes effect for the next
// command, and its menu item is ungreyed at the next updateCommandStates.
MainFrameHooks &mainFrameHooks() {
    return frameHooks;
}

// ---- Placements --------------------------------------------------------------

QString formatWindowPlacement(const WindowPlacement &p) {
    // The ten fields must keep the order that parseWindowPlacement reads. With 32-bit values each
    // takes at most 11 characters, so ten of them, nine commas and the closing null need 120 of
    // the 160 bytes.
    char text[160];
    std::snprintf(text, sizeof text, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd, p.minX,
                  p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom);
    return QString::fromLatin1(text);
}

// Accepts exactly ten whole numbers, with blanks around them allowed, and writes to the result
// only when all of them parse. "0,1,-1,-1,-1,-1,100,80,900,680" gives left 100, top 80, right 900
// and bottom 680, a window of 800 by 600. An empty or non-numeric field makes the whole text
// invalid.
bool parseWindowPlacement(const QString &text, WindowPlacement *placement) {
    QStringList fields = text.split(',');
    if (fields.size() != 10) return false;
    long values[10];
    for (int i = 0; i < 10; ++i) {
        bool ok = false;
        values[i] = fields[i].trimmed().toLong(&ok);
        if (!ok) return false;
    }
    WindowPlacement p;
    p.flags = unsigned(values[0]);
    p.showCmd = unsigned(values[1]);
    p.minX = int(values[2]);
    p.minY = int(values[3]);
    p.maxX = int(values[4]);
    p.maxY = int(values[5]);
    p.left = int(values[6]);
    p.top = int(values[7]);
    p.right = int(values[8]);
    p.bottom = int(values[9]);
    *placement = p;
    return true;
}

namespace {
// A missing key and a malformed value both give 0, and the caller's placement is then unchanged,
// so callers can fall back to a default in either case.
int readPlacementKey(const char *key, WindowPlacement *placement) {
    auto profile = openAppProfile();
    QVariant value = profile->value(QString(kSettings) + "/" + key);
    if (!value.isValid()) return 0;
    return parseWindowPlacement(value.toString(), placement) ? 1 : 0;
}
} // namespace

int readWindowPlacement(WindowPlacement *placement) {
    return readPlacementKey("WindowPos", placement);
}
int readChildWindowPlacement(WindowPlacement *placement) {
    return readPlacementKey("ChildWindowPos", placement);
}

// Takes the rectangle the window would return to when it is maximized or minimized, so that a
// restored window also remembers its ordinary size.
WindowPlacement getWindowPlacement(const QWidget *window) {
    WindowPlacement p;
    QRect normal = window->isMaximized() || window->isMinimized() ? window->normalGeometry()
                                                                  : window->geometry();
    // normalGeometry can be null for a window that has had no ordinary geometry yet; the present
    // one is then the best answer.
    if (normal.isNull()) normal = window->geometry();
    p.showCmd = window->isMinimized()   ? SW_SHOWMINIMIZED
                : window->isMaximized() ? SW_SHOWMAXIMIZED
                                        : SW_SHOWNORMAL;
    p.left = normal.left();
    p.top = normal.top();
    // Right and bottom are exclusive edges, computed from the size. QRect::right() would be one
    // less: left 100 and width 800 give 900 here but 899 there. setWindowPlacement subtracts left
    // again and gets the full 800 back, so a window does not shrink by a pixel with each save.
    p.right = normal.left() + normal.width();
    p.bottom = normal.top() + normal.height();
    return p;
}

void setWindowPlacement(QWidget *window, const WindowPlacement &p) {
    // An empty or inverted rectangle is ignored and the window keeps its geometry. The rectangle
    // is applied before the state, so that it becomes the size a maximized window returns to. Any
    // other showCmd leaves the window state as it is.
    if (p.right > p.left && p.bottom > p.top)
        window->setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    if (p.showCmd == SW_SHOWMAXIMIZED)
        window->setWindowState(Qt::WindowMaximized);
    else if (p.showCmd == SW_SHOWMINIMIZED)
        window->setWindowState(Qt::WindowMinimized);
}

// ---- Creation ------------------------------------------------------------------

CMainFrame::CMainFrame(QWidget *parent) : QMainWindow(parent) {
    setObjectName("CMainFrame");
    // Closing hides the frame but does not delete it. Its clean-up happens in the destructor, when
    // the owner deletes the object.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

CMainFrame::~CMainFrame() {
    // The MDI area reports activations while it is taken down.
    if (mdi) QObject::disconnect(mdi, nullptr, this, nullptr);
    // Diagram frames close while the frame is whole: their clean-up reaches
    // the frame's status bar. Whether to save was asked when the program was
    // closed; going away asks nothing and writes nothing.
    if (mdi)
        for (QMdiSubWindow *window : mdi->subWindowList()) {
            // The filter is removed first, since eventFilter refuses a close during a run and
            // posts a timer for the others. Neither may happen while the frame is being taken
            // down.
            window->removeEventFilter(this);
            if (auto *diagram = qobject_cast<CChildFrame *>(window))
                diagram->discard();
            else
                window->close();
            // Deleted at once and not through a later event, so the destroyed signal, and with it
            // freeFrameDocument, runs while this frame still exists.
            delete window;
        }
    if (getMainWnd() == this) setMainWnd(nullptr);
}

// The steps depend on each other. Tool bars must exist before restoreState, which finds them by
// object name, and the run hooks are set before initOnMainFrameCreate. Add-on menus, palette icons
// and the user bar come after that call. The recorded steps tell how far a start got.
bool CMainFrame::create() {
    recordStartupStep("frame: create");
    if (simSettings.debugLevel >= 3) debMsg("Creating MainFrame");
    mdi = new QMdiArea(this);
    mdi->setObjectName("mdiArea");
    setCentralWidget(mdi);
    connect(mdi, &QMdiArea::subWindowActivated, this, &CMainFrame::onSubWindowActivated);
    buildMenus();
    // F1 anywhere in the program: the default help topic.
    auto *help = makeAction(this, ID_HELP_DEFAULT, "Help\tF1");
    addAction(help);

    // The bar row must not hold the window wider than its saved placement.
    setMinimumSize(200, 150);
    recordStartupStep("frame: read WindowPos");
    restorePlacement();
    recordStartupStep("frame: tool bars");
    buildToolBars();
    recordStartupStep("frame: status bar");
    buildStatusBar();
    recordStartupStep("frame: bar state");
    auto profile = openAppProfile();
    QVariant state = profile->value("BarState/General");
    // The bars are restored only together with a saved window placement. On a first start, or when
    // the stored state is refused, the default row made by buildToolBars stays.
    if (hadSavedPlacement && state.isValid() && restoreState(state.toByteArray())) {
        // The rows the frame started itself may join again on a wider screen.
        const QStringList wrapped = profile->value(kWrappedKey).toString().split(',', Qt::SkipEmptyParts);
        // An index for which there is no bar gives null and is skipped, so a list saved with more
        // bars than exist now does no harm.
        for (const QString &index : wrapped)
            if (QToolBar *bar = bars.value(index.toInt(), nullptr)) bar->setProperty(kWrappedBar, true);
    }

    RunControlHooks &run = runControlHooks();
    run.disableCloseDuringRun = hookDisableClose;
    run.enableCloseAfterRun = hookEnableClose;
    run.enableMenusForRun = hookEnableMenusForRun;
    run.postFileExit = hookPostFileExit;
    // Set only if nobody has supplied a sender before; an earlier one keeps its place.
    if (!hostStartupHooks().sendCommand) hostStartupHooks().sendCommand = hookSendCommand;

    // Connected to both session signals, since the session manager may ask the program to commit
    // its data or to save its state. During a run either request is answered with a cancel.
    auto refuse = [this](QSessionManager &manager) {
        if (refuseSessionEnd()) manager.cancel();
    };
    connect(qApp, &QGuiApplication::commitDataRequest, this, refuse);
    connect(qApp, &QGuiApplication::saveStateRequest, this, refuse);

    recordStartupStep("frame: initOnMainFrameCreate");
    initOnMainFrameCreate(this);
    setWindowTitle(QString::fromLatin1(getMainTitlePrefix()));
    rebuildAddonMenus(); // add-ons loaded before the frame was the main window
    refreshPaletteIcons(); // the block painter is ready once the host started
    // Comes after restoreState on purpose: the user bar is shown or hidden by whether it has
    // buttons now, whatever the saved state said.
    initUserToolbar();
    recordStartupStep("frame: done");
    return true;
}

void CMainFrame::restorePlacement() {
    WindowPlacement placement;
    hadSavedPlacement = readWindowPlacement(&placement) != 0;
    if (!hadSavedPlacement) {
        // A first start takes most of the screen, as a desktop program's
        // default placement does.
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect area = screen->availableGeometry();
            // Nine tenths of the free area, with a twentieth left on each side. A free area of
            // 1920 by 1040 gives a window of 1728 by 936 set in by 96 and 52. Multiplying before
            // dividing keeps the integer result close.
            QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
            setGeometry(QRect(area.topLeft() + QPoint(area.width() / 20, area.height() / 20), size));
        } else {
            resize(900, 640);
        }
        return;
    }
    // The saved rectangle is still applied. SW_HIDE matches neither state that setWindowPlacement
    // handles, so a saved maximized state is not applied in these modes.
    if (AppOptions & (AO_MINIMISED | AO_HIDDEN)) {
        placement.showCmd = SW_HIDE;
        placement.flags = 0;
    }
    setWindowPlacement(this, placement);
}

// Makes the action for one command and enters it in the command index. The text is split at a tab,
// so "&Save\tCtrl+S" gives the label "&Save" and the shortcut Ctrl+S. Nothing is shown yet: the
// caller adds the action to its menu or bar.
QAction *CMainFrame::makeAction(QObject *parent, int id, const QString &text) {
    QString label = text;
    QString shortcut;
    int tab = label.indexOf('\t');
    if (tab >= 0) {
        shortcut = label.mid(tab + 1);
        label = label.left(tab);
    }
    auto *action = new QAction(label, parent);
    action->setData(id);
    if (!shortcut.isEmpty()) {
        action->setShortcut(QKeySequence(shortcut));
        // Lets the shortcut work wherever the focus is in the program. Both menu sets carry the
        // same shortcuts, and Qt runs neither of two matching ones in the same context, so
        // showDiagramMenus narrows the context for the hidden set.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    // One id can have several actions, for example one in each menu set and one on a bar. The
    // index holds plain pointers, so an action has to leave it before it is deleted, as
    // initUserToolbar and rebuildAddonMenus take care to do.
    commandActions.emplace(id, action);
    return action;
}

// Turns the description into real menus for one set. Every popup and submenu refreshes the command
// states before it opens, and has this frame as event filter so that greyed items can show their
// prompts.
void CMainFrame::buildMenuSet(MenuSet &set, bool full) {
    set.full = full;
    int position = 0;
    for (const PopupDesc &desc : menuDescription()) {
        // Counted for the skipped popup as well, so it is the position in the description. In the
        // set without "&Tools" the later popups move up: "&Window" is 6 in the description but 5
        // in that set.
        int here = position++;
        if (!full && here == 5) continue; // no "&Tools" without a diagram
        auto *top = new QMenu(QString::fromLatin1(desc.title), this);
        QMenu *menu = top;
        for (const CommandItem &item : desc.items) {
            if (item.id == kSubmenuBegin) {
                // Submenus hang from the popup itself, so they go one level deep only. A
                // kSubmenuBegin inside another submenu would land beside it, not within it.
                menu = top->addMenu(QString::fromLatin1(item.text));
                connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
                connect(menu, &QMenu::hovered, this, &CMainFrame::onMenuHovered);
                menu->installEventFilter(this);
                continue;
            }
            if (item.id == kSubmenuEnd) {
                menu = top;
                continue;
            }
            if (!item.id) {
                menu->addSeparator();
                continue;
            }
            QAction *action = makeAction(menu, item.id, QString::fromLatin1(item.text));
            menu->addAction(action);
        }
        menu = top;
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
        connect(menu, &QMenu::hovered, this, &CMainFrame::onMenuHovered);
        menu->installEventFilter(this);
        menuBar()->addMenu(menu);
        set.popups.push_back(menu);
    }
}

// Both sets are built once and kept; afterwards only their visibility changes. The greying comes
// before the first display, and the program starts in the state without a diagram.
void CMainFrame::buildMenus() {
    buildMenuSet(diagramMenus, true);
    buildMenuSet(noDiagramMenus, false);
    greyNoDiagramMenus();
    showDiagramMenus(false);
    refreshRecentDiagrams();
    // The list of open windows is made each time the menu opens, so it needs no upkeep when frames
    // come and go. The title is compared with its '&' included, exactly as in the description.
    for (MenuSet *set : {&diagramMenus, &noDiagramMenus})
        for (QMenu *menu : set->popups)
            if (menu->title() == "&Window")
                connect(menu, &QMenu::aboutToShow, this, [menu] { showOpenWindows(menu); });
}

// Both sets are refreshed, so the list is the same whichever is shown. The first popup of a set is
// taken to be "&File".
void CMainFrame::refreshRecentDiagrams() {
    for (MenuSet *set : {&diagramMenus, &noDiagramMenus})
        if (!set->popups.empty()) showRecentDiagrams(set->popups[0], ID_FILE_CLOSE);
}

// Covers "&Edit", "&View", "&Simulate" and "&Blocks". The property is what makes the greying last:
// updateCommandStates skips marked actions, and without it an item such as the status bar toggle
// would be enabled at the next refresh. Items added later must set the mark themselves, as
// toggleDebugging does.
void CMainFrame::greyNoDiagramMenus() {
    for (int position = 1; position <= 4 && position < int(noDiagramMenus.popups.size());
         ++position) {
        const QList<QAction *> items = noDiagramMenus.popups[position]->actions();
        for (int i = 0; i < items.size() && i < 100; ++i) {
            items[i]->setEnabled(false);
            items[i]->setProperty("greyed", true);
        }
    }
}

// Both sets stay in the menu bar and only their visibility is switched, so code that walks the bar
// sees the hidden popups too and has to sort them out, as visiblePopups does. Add-on menus follow
// the set they were added to; one deleted meanwhile reads as null and is passed over.
void CMainFrame::showDiagramMenus(bool diagramOpen) {
    fullMenusShown = diagramOpen;
    for (QMenu *menu : diagramMenus.popups)
        menu->menuAction()->setVisible(diagramOpen);
    for (QMenu *menu : noDiagramMenus.popups)
        menu->menuAction()->setVisible(!diagramOpen);
    for (const MenuSet *set : {&diagramMenus, &noDiagramMenus})
        for (const QPointer<QMenu> &menu : set->addons)
            if (menu) menu->menuAction()->setVisible(set->full == diagramOpen);
    // Only the set shown answers its accelerators (greyed items never do).
    for (const MenuSet *set : {&diagramMenus, &noDiagramMenus})
        for (QMenu *menu : set->popups)
            for (QAction *action : menu->actions())
                action->setShortcutContext(set->full == diagramOpen ? Qt::ApplicationShortcut
                                                                    : Qt::WidgetShortcut);
}

// All bars are created before any is filled, because the descriptions refer to them by index and
// need not come in that order.
void CMainFrame::buildToolBars() {
    for (int i = 0; i < TOOL_BAR_COUNT; ++i) {
        auto *bar = new QToolBar(QString::fromLatin1(barNames[i]), this);
        // QMainWindow saves and restores bars by object name. Changing this pattern would make it
        // lose the saved positions.
        bar->setObjectName(QString("General-Bar%1").arg(i));
        bar->setAllowedAreas(Qt::TopToolBarArea | Qt::LeftToolBarArea);
        bar->setIconSize(QSize(24, 24));
        bars.append(bar);
        bar->installEventFilter(this);
    }
    for (const ToolBarDesc &desc : toolBarDescs()) {
        QToolBar *bar = bars[desc.index];
        bar->setProperty("barId", desc.id);
        if (desc.index >= 2 && desc.index <= 7) bar->setIconSize(QSize(44, 24)); // block faces
        for (int id : desc.buttons) {
            if (!id) {
                bar->addSeparator();
                continue;
            }
            // Tells block buttons from command buttons. Blocks get only a tool tip here; their
            // pictures come later from refreshPaletteIcons, when the painter is ready. Commands
            // get their icon at once.
            const char *block = paletteBlockName(id);
            QString text = block ? QString::fromLatin1(block) : QString::fromLatin1(commandText(id));
            QAction *action = makeAction(bar, id, text);
            if (block)
                action->setToolTip(QString::fromLatin1(block) + " block");
            else
                action->setIcon(commandIcon(id));
            bar->addAction(action);
        }
    }
    // The default row: Main, then each bar right of the one before.
    for (int index : defaultToolBarRow())
        addToolBar(Qt::TopToolBarArea, bars[index]);
    // The user bar shows only once it has buttons.
    bars[8]->hide();
}

// Can be called again after the user's buttons change: it empties the bar and builds it anew from
// the slots. Without any button the bar is hidden.
void CMainFrame::initUserToolbar() {
    QToolBar *bar = bars.value(8);
    if (!bar) return;
    for (QAction *action : bar->actions()) {
        // The action's entries leave the command index before the action is deleted; otherwise the
        // next updateCommandStates would work on freed memory. Looping over bar->actions() while
        // removing is fine, as it returns a copy of the list.
        for (auto it = commandActions.begin(); it != commandActions.end();)
            it = it->second == action ? commandActions.erase(it) : std::next(it);
        bar->removeAction(action);
        delete action;
    }
    if (!countUserButtons()) {
        bar->hide();
        return;
    }
    for (int k = 0; k < USER_TOOL_SLOTS; ++k) {
        if (!userToolButtons()[k].command) continue;
        int id = userToolButtonId(k);
        int command = getUserToolButtonCommand(k);
        // Only commands in the built-in block range have a row, which then supplies the button's
        // text and, failing a bitmap, its picture. The others are named by position, so slot 0
        // becomes "Button 1".
        const NodeGenInfo *row = command >= ID_FIRST_BLOCK_TYPE && command < ID_FIRST_PLUGIN_BLOCK
                                     ? getNodeGenInfo(command)
                                     : nullptr;
        QString text = row && row->name ? QString::fromLatin1(row->name)
                                        : QString("Button %1").arg(k + 1);
        QAction *action = makeAction(bar, id, text);
        QString tip = QString::fromLocal8Bit(userToolButtonToolTip(USER_TOOL_FIRST_ID + k).c_str());
        // A button whose id is not the one of its slot takes its tip from the slot's own tip text,
        // if there is one, in place of the default.
        if (id != USER_TOOL_FIRST_ID + k)
            if (const char *help = getUserToolButtonTip(k)) tip = QString::fromLocal8Bit(help);
        if (!tip.isEmpty()) action->setToolTip(tip);
        action->setProperty("userSlot", k);
        // The user's own bitmap comes first, then the picture of the block and last the icon of
        // the command.
        if (void *bitmap = getUserToolButtonBitmap(k))
            action->setIcon(QIcon(QPixmap::fromImage(packedBitmapImage(bitmap))));
        else if (row && row->name)
            action->setIcon(paletteIcon(row->name));
        else
            action->setIcon(commandIcon(command));
        bar->addAction(action);
    }
    bar->show();
}

// A user button of a block type or File Add (484 + its slot).
int CMainFrame::userButtonCommand(int id) {
    // Expects an id for which isUserButtonId holds, since the difference indexes the slots
    // directly.
    int slot = id - USER_TOOL_FIRST_ID;
    int command = getUserToolButtonCommand(slot);
    const char *parameter = getUserToolButtonParam(slot);
    // Adding a file needs an active diagram. If the slot names a file that exists and the hook is
    // set, that file is added directly. Otherwise the button acts as the ordinary Add command,
    // which goes through OnCommand again and reaches documentCommand.
    if (userToolButtons()[slot].command == USER_TOOL_ADD_FILE) {
        if (!activeDiagramFrame()) return 0;
        if (parameter && frameHooks.addDiagramFile && std::filesystem::exists(parameter))
            return frameHooks.addDiagramFile(parameter) ? 1 : 0;
        return OnCommand(ID_ADD_FILE);
    }
    if (isBlockCommand(command)) return placeBlockCommand(command);
    return 0;
}

// Only buttons with a palette block name are touched. Separators carry no id, so they read as 0
// and are left alone with the ordinary commands.
void CMainFrame::refreshPaletteIcons() {
    for (QToolBar *bar : std::as_const(bars))
        for (QAction *action : bar->actions())
            if (const char *block = paletteBlockName(action->data().toInt()))
                action->setIcon(paletteIcon(block));
}

// Creates a label for each pane except 0, which is the bar's own message line. The labels are
// permanent widgets, so a message does not cover them.
void CMainFrame::buildStatusBar() {
    QStatusBar *bar = statusBar();
    bar->setObjectName("statusBar");
    QFontMetrics metrics(bar->font());
    for (const StatusPane &pane : statusPanes) {
        if (pane.id == 0) continue;
        auto *label = new QLabel(bar);
        label->setObjectName(QString("pane%1").arg(pane.id));
        // The sample sets a minimum, with 6 pixels to spare, so that ordinary values do not make
        // the panes jump. A longer text can still widen its pane.
        label->setMinimumWidth(metrics.horizontalAdvance(QString::fromLatin1(pane.sample)) + 6);
        if (!pane.label) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (pane.label) label->setText(QString::fromLatin1(pane.sample));
        bar->addPermanentWidget(label);
        paneLabels[pane.id] = label;
    }
    progress = new QProgressBar(bar);
    progress->setObjectName("progress");
    progress->hide();
    // Permanent, so that the message shown beside it does not hide it.
    bar->insertPermanentWidget(0, progress, 1);
}

// ---- Status bar ------------------------------------------------------------------

int CMainFrame::setStatusPaneText(int paneId, const char *text) {
    // Null means no change. The result is the pane's id when the text was set and 0 when nothing
    // was done; pane 0 therefore returns 0 in either case, and its result says nothing about
    // success.
    if (!text) return 0;
    // lastEmptyPane remembers the pane this method cleared last. Clearing the same one again is
    // dropped until the method has written something else, which saves needless repaints.
    if (!text[0] && lastEmptyPane == paneId) return 0;
    if (paneId == 0) {
        statusBar()->showMessage(QString::fromLocal8Bit(text));
    } else {
        auto it = paneLabels.find(paneId);
        if (it == paneLabels.end()) return 0;
        it->second->setEnabled(true);
        it->second->setText(QString::fromLocal8Bit(text));
    }
    lastEmptyPane = text[0] ? -1 : paneId;
    return paneId;
}

QString CMainFrame::statusPaneText(int paneId) const {
    if (paneId == 0) return statusBar()->currentMessage();
    auto it = paneLabels.find(paneId);
    return it == paneLabels.end() ? QString() : it->second->text();
}

// The progress bar and the panes share the space: a nonzero argument shows the panes, zero the
// progress bar. On the way back the values are fetched again, since they may have changed while
// the panes were hidden.
void CMainFrame::showStatusPanes(int normal) {
    for (auto &[id, label] : paneLabels)
        label->setVisible(normal != 0);
    progress->setVisible(normal == 0);
    if (normal) {
        // The progress text goes with the form it belonged to.
        setStatusPaneText(0, "");
        updateStatusBar();
    }
}

void CMainFrame::updateStatusBar() {
    // Without a diagram the values are cleared and the captions stay. With one, each pane gets the
    // text that getStatusPaneText gives for it, and a null text leaves the pane as it was.
    if (!activeDiagramFrame()) {
        for (auto &[id, label] : paneLabels) {
            bool isLabel = false;
            for (const StatusPane &pane : statusPanes)
                if (pane.id == id) isLabel = pane.label;
            if (!isLabel) label->clear();
        }
        return;
    }
    for (int id : statusTextPanes)
        setStatusPaneText(id, getStatusPaneText(id));
    statusBar()->update();
}

// The nine names stand for the method ids 170 to 178, so 175 gives index 5, "Adaptive
// Bulirsh-Stoer". Any other id gives an empty string, not null. A new method needs both a name at
// the right place and a wider range check.
const char *integrationMethodName(int method) {
    static const char *const names[] = {"Euler",
                                        "Trapezoidal",
                                        "RK2",
                                        "RK4",
                                        "Adaptive RK5",
                                        "Adaptive Bulirsh-Stoer",
                                        "Backward Euler (Stiff)",
                                        "Adams Moulton",
                                        "BDF (Stiff)"};
    if (method < 170 || method > 178) return "";
    return names[method - 170];
}

// ---- Diagram frames ------------------------------------------------------------------

QMdiSubWindow *CMainFrame::activeDiagramFrame() const {
    return activeFrame ? activeFrame.data() : nullptr;
}

// Places the frame with the given index on a diagonal that starts again when it would leave the
// area. With a wish of 640 by 420, an area of 1000 by 700 and a step of 30 there is room for 12
// steps across and 9 down, so 10 places. Index 12 is then place 2, at 60,60.
QRect cascadeFrameRect(int index, QSize wanted, QSize area, int step) {
    QSize size = wanted;
    // An area not laid out yet (nothing shown) cuts nothing.
    bool known = area.width() > 0 && area.height() > 0;
    if (known) size = size.boundedTo(area);
    if (!known || step <= 0) return QRect(QPoint(0, 0), size);
    int across = (area.width() - size.width()) / step;
    int down = (area.height() - size.height()) / step;
    // At least one place is left even if the frame fills the area, which also keeps the remainder
    // below from dividing by zero.
    int places = std::max(1, std::min(across, down) + 1);
    int offset = (std::max(0, index) % places) * step;
    return QRect(QPoint(offset, offset), size);
}

// Creates a frame, places and shows it, and makes it the active diagram before returning. A
// factory may decline by returning null, and the caller then gets null.
QMdiSubWindow *CMainFrame::addDiagramFrame(const QString &title) {
    QMdiSubWindow *window = frameFactory ? frameFactory(this, title) : makeChildFrame(this, title);
    if (!window) return nullptr;
    // Lets eventFilter refuse to close this frame during a run and notice when the last frame has
    // gone.
    window->installEventFilter(this);
    // New frames cascade from the area's corner, never beyond what it
    // shows (the area's own placer puts them wherever they overlap least).
    // Before the main window is shown the area has no size of its own yet.
    int others = int(mdi->subWindowList().size()) - 1;
    // One title bar per step keeps the titles of the frames behind readable. A style that reports
    // a very small height still gets a step of 8 pixels.
    int step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    QSize area = isVisible() ? mdi->viewport()->size() : QSize();
    window->setGeometry(cascadeFrameRect(others, window->size(), area, std::max(step, 8)));
    window->show();
    mdi->setActiveSubWindow(window);
    // Called directly as well, so that the active frame, menus and command states are right when
    // this returns, whether or not the area has already reported the activation.
    onSubWindowActivated(window);
    return window;
}

// The splitter may be the frame's own widget or lie deeper inside it. The result is the size of
// its first part, or 0 when there is no frame or no splitter.
int CMainFrame::splitterPosition(QMdiSubWindow *frame) {
    if (!frame) return 0;
    auto *splitter = qobject_cast<QSplitter *>(frame->widget());
    if (!splitter) splitter = frame->findChild<QSplitter *>();
    if (!splitter || splitter->count() < 1) return 0;
    return splitter->sizes().value(0);
}

void CMainFrame::onSubWindowActivated(QMdiSubWindow *window) {
    // A frame that loses activation to nothing (the main window inactive)
    // stays the active diagram.
    if (!window && !mdi->subWindowList().isEmpty()) return;
    // Set before the calls below, because both the status bar and the command states ask
    // activeDiagramFrame. Null gets this far only when no diagram frame is left, and the main
    // frame itself is then made the main window.
    activeFrame = window;
    setMainWnd(window ? static_cast<QWidget *>(window) : this);
    showDiagramMenus(window != nullptr);
    updateStatusBar();
    updateCommandStates();
    // Add-ons follow the diagram the user works in; the frame becomes a
    // window of the registry on first use, as the main frame does.
    if (window) {
        TnWindow handle = tn::ui::windowHandle(window);
        if (!handle) handle = tn::ui::attachWindow(window, "TarnisDiagramFrame", nullptr);
        broadcastAddonEvent(TSE_VIEW_CHANGED, 0, reinterpret_cast<intptr_t>(handle));
    }
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event) {
    // A greyed item is never highlighted, yet the pointer on it shows its
    // prompt as on any other.
    if (auto *menu = qobject_cast<QMenu *>(watched); menu && event->type() == QEvent::MouseMove) {
        // actionAt also finds disabled items, for which QMenu sends no hover signal. Returning
        // false leaves the menu to handle the movement as usual.
        QAction *item = menu->actionAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        if (item && !item->isEnabled() && !item->isSeparator())
            statusBar()->showMessage(menuPrompt(item));
        return false;
    }
    if (auto *bar = qobject_cast<QToolBar *>(watched); bar && bars.contains(bar)) {
        if (event->type() == QEvent::ContextMenu) return true; // the release shows it
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            showToolBarMenu(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
            return true;
        }
    }
    if (event->type() == QEvent::Close && qobject_cast<QMdiSubWindow *>(watched)) {
        // The close is swallowed here, before the frame sees it, so nobody is asked about saving
        // during a run.
        if (isSimulationActive()) {
            event->ignore();
            return true;
        }
        // Looked at later from the event loop, because the frame is still in the list while its
        // close event is being handled and may yet refuse it. If frames remain, nothing needs
        // doing.
        QTimer::singleShot(0, this, [this] {
            if (mdi->subWindowList().isEmpty()) {
                activeFrame = nullptr;
                onSubWindowActivated(nullptr);
            }
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Commands ------------------------------------------------------------------------

QList<QAction *> CMainFrame::actionsOf(int id) const {
    // Gives all actions of the id from both menu sets and the bars, or an empty list for an
    // unknown id.
    QList<QAction *> found;
    auto range = commandActions.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        found.append(it->second);
    return found;
}

// The title must match exactly, '&' and case included, and only the menu set now shown is
// searched.
QMenu *CMainFrame::popup(const QString &title) const {
    for (QMenu *menu : visiblePopups())
        if (menu->title() == title) return menu;
    return nullptr;
}

QList<QMenu *> CMainFrame::visiblePopups() const {
    // The result follows the order of the menu bar, not of the set's own lists, because add-on
    // popups stand between the built-in ones. Popups of the hidden set are left out.
    const MenuSet &set = fullMenusShown ? diagramMenus : noDiagramMenus;
    QList<QMenu *> list;
    for (QAction *action : menuBar()->actions()) {
        QMenu *menu = action->menu();
        if (!menu) continue;
        bool mine = std::find(set.popups.begin(), set.popups.end(), menu) != set.popups.end();
        for (const QPointer<QMenu> &addon : set.addons)
            mine = mine || addon == menu;
        if (mine) list.append(menu);
    }
    return list;
}

// Used twice: commandEnabled greys these commands, and OnCommand refuses them too, since a command
// may arrive by a hook or a posted call that looks at no menu item. Every block type is included,
// so no block can be added during a run.
bool CMainFrame::refusedDuringRun(int id) const {
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_CLOSE:
    case ID_CLOSE_ACCEL:
    case ID_APP_EXIT:
    case 208:
    case 223:
    case ID_RESET:
    case ID_RESET_STATES:
    case 608:
    case 622:
    case 636:
        return true;
    default:
        return isBlockCommand(id);
    }
}

// The commands this frame, its documents, the application and the view's
// run commands carry out; whatever else a menu or bar shows waits for its
// handler and stays greyed.
bool CMainFrame::hasCommandHandler(int id) const {
    // Being in this set is necessary for these ids but not always enough: the tests below first
    // turn away those whose hook is null. A new case in one of the command switches must be
    // entered here as well, or its menu item stays greyed.
    static const QSet<int> handled = {
        // The frame's own.
        ID_APP_EXIT, ID_CLOSE_ACCEL, ID_FILE_CLOSE, ID_NEXT_DIAGRAM, 57650, 57651, ID_ABOUT_TARNIS,
        ID_SHOW_EXEC_ORDER, ID_SHOW_BLOCK_ID, ID_WRITE_ENABLE, ID_RESET_STATES,
        ID_RESET_BITMAP_SCALING, 248, 118, ID_DEBUG_TOGGLE, ID_HELP_CONTENTS, ID_HELP_DEFAULT,
        ID_BAR_MAIN, ID_BAR_FIRST + 0, ID_BAR_FIRST + 1, ID_BAR_FIRST + 2, ID_BAR_FIRST + 3,
        ID_BAR_FIRST + 4, ID_BAR_FIRST + 5, ID_BAR_FIRST + 6, ID_BAR_FIRST + 7, 96,
        ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW,
        // The document's.
        ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_SEND_MAIL, ID_ADD_FILE,
        // The application's.
        ID_APP_ABOUT, ID_FILE_NEW, ID_FILE_OPEN, ID_SAVE_ALL, ID_FILE_PRINT_SETUP,
        ID_FILE_PAGE_SETUP,
        // The view's that the frame carries out.
        ID_GO, ID_CONTINUE, ID_SINGLE_STEP, ID_STOP, ID_FONTS, ID_INSERT_OBJECT, ID_CONTROL_PANEL,
        230, 221, 223, 208, 633, 634,
        // The dialogs' (Colors...), when the dialogs answer for it.
        237, 631, 636, 637, 656, 664, 213, ID_DIAGRAM_INFO,
        // The find dialogs'.
        251, 252, 57641};
    if (id == 237 && !frameHooks.dialogCommand) return false;
    if (id == 631 && !frameHooks.createReport) return false;
    if (id == 622) return frameHooks.simulinkImport != nullptr;
    if (id == 213 && !frameHooks.codeGenDialog) return false;
    if (id == 110) return frameHooks.optimizationProperties != nullptr;
    if ((id == 636 || id == 637) && !frameHooks.compareCommand) return false;
    if (id == 656 && !frameHooks.viewToolBars) return false;
    if (id == 664 && !frameHooks.tnlWorkspace) return false;
    if ((id == 251 || id == 252 || id == 57641) && !frameHooks.findCommand) return false;
    if (id == ID_DIAGRAM_INFO && !frameHooks.diagramInfo) return false;
    if (isToolsCommand(id)) return frameHooks.toolsCommand != nullptr;
    if (isRecentDiagramCommand(id)) return !recentDiagramPath(id).empty();
    if (id == 647) return frameHooks.customizeMenu != nullptr;
    if (id == 119) return frameHooks.customizeToolbar != nullptr;
    // A palette button is live only if its block name is known to the catalogue.
    if (isPaletteCommand(id)) return getNodeGenIdFromName(paletteBlockName(id)) > 0;
    if (isUserButtonId(id)) return userToolButtons()[id - USER_TOOL_FIRST_ID].command != 0;
    return handled.contains(id) || isViewOwnCommand(id) || isUserMenuCommand(id) ||
           addonCommandIds.contains(id) || pluginCommandIds.contains(id) || isBlockCommand(id) ||
           isAlignmentCommand(id);
}

bool CMainFrame::commandEnabled(int id) const {
    // The tests go from general to special, and the first that applies decides: a handler must
    // exist, then the run must allow the command, then the view and the special groups are asked,
    // and the switch settles the rest. Most later tests rely on the earlier ones, so their order
    // should be kept.
    if (!hasCommandHandler(id)) return false;
    if (isAlignmentCommand(id)) return activeDiagramFrame() && alignmentCommandEnabled(id);
    bool diagram = activeDiagramFrame() != nullptr;
    bool running = isSimulationActive() != 0;
    bool readOnly = (simSettings.viewOptions & VIEW_READ_ONLY) != 0;
    if (running && refusedDuringRun(id)) return false;
    // A negative state means that the view has no opinion on this id and the search goes on.
    if (int state = viewCommandState(id); state >= 0) return diagram && state;
    if (isPaletteCommand(id)) return diagram && !readOnly && !running;
    if (isToolsCommand(id))
        return frameHooks.toolsCommandEnabled && frameHooks.toolsCommandEnabled(id);
    if (isRecentDiagramCommand(id)) return !running;
    // The enabling test counts buttons from 1, so the first id, 484, asks about button 1.
    if (isUserButtonId(id))
        return diagram && !running && isUserToolButtonEnabled(id - USER_TOOL_FIRST_ID + 1);
    switch (id) {
    case ID_GO:
    case ID_SINGLE_STEP:
    case ID_CONTINUE:
    case ID_RESET:
        return diagram && !running;
    case ID_STOP:
        return diagram && running;
    case 622:
        return diagram && !readOnly && isFilterExtension("Simulink");
    case 230:
    case 221:
    case 223:
    case 57641:
        return diagram && !readOnly;
    case 208:
        return diagram && !readOnly && levelHasCompound();
    case 633:
    case 634:
        return diagram && !readOnly && hasSelection();
    case ID_FILE_SAVE:
        return diagram && !readOnly;
    case 251:
    case 252:
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_PREVIEW:
    case 631:
    case 636:
    case 637:
    case ID_DIAGRAM_INFO:
    case ID_FILE_CLOSE:
    case ID_CLOSE_ACCEL:
        return diagram;
    case ID_FILE_SAVE_AS:
        return diagram && !(AppOptions & AO_REMOTE_OPERATION);
    case ID_FILE_NEW:
        return !(AppOptions & AO_REMOTE_OPERATION);
    // Under remote operation opening is blocked like New and Save As, except when
    // remoteOpSimulation is set.
    case ID_FILE_OPEN:
        return !(AppOptions & AO_REMOTE_OPERATION) || remoteOpSimulation;
    default:
        // View commands need a diagram. Whatever is left, such as the bar toggles or Exit, is
        // available at any time.
        if (isViewCommand(id)) return diagram;
        return true;
    }
}

bool CMainFrame::showExecOrder() const {
    return blockLabelSettings().execOrderLabels;
}
bool CMainFrame::showBlockIds() const {
    return blockLabelSettings().idLabels;
}

bool CMainFrame::commandChecked(int id, bool *checkable) const {
    *checkable = true;
    // A negative answer means that the view does not keep a mark for this id, and the frame's own
    // toggles are tried. For a command without a mark, checkable comes back false and the result
    // has no meaning.
    if (int checked = viewCommandChecked(id); checked >= 0) return checked;
    switch (id) {
    case ID_SHOW_EXEC_ORDER:
        return showExecOrder();
    case ID_SHOW_BLOCK_ID:
        return showBlockIds();
    case ID_CONTROL_PANEL:
        return getControlPanel() != nullptr;
    case 248:
        return statusBar()->isVisible();
    case 118:
        // The command switches two bars, Main and Sim Control, but its mark follows Main alone, as
        // the toggle in frameCommand does.
        return bars.value(0) && bars[0]->isVisible();
    case ID_BAR_MAIN:
    case ID_BAR_FIRST + 0:
    case ID_BAR_FIRST + 1:
    case ID_BAR_FIRST + 2:
    case ID_BAR_FIRST + 3:
    case ID_BAR_FIRST + 4:
    case ID_BAR_FIRST + 5:
    case ID_BAR_FIRST + 6:
    case ID_BAR_FIRST + 7:
        // An id without a bar gives index -1, for which value() returns null, so bars[-1] is never
        // evaluated.
        return bars.value(barIndexOf(id)) && bars[barIndexOf(id)]->isVisible();
    default:
        *checkable = false;
        return false;
    }
}

// Refreshes every action in the index. It runs each time a menu is about to open and after changes
// of diagram or run state, so handlers need not update single items themselves.
void CMainFrame::updateCommandStates() {
    // The control panel's buttons follow the same states.
    updateControlPanelButtons();
    for (auto &[id, action] : commandActions) {
        // Marked items keep the state given by whoever marked them: the menus without a diagram,
        // or an add-on.
        if (action->property("greyed").toBool()) continue;
        action->setEnabled(commandEnabled(id));
        bool checkable = false;
        bool checked = commandChecked(id, &checkable);
        if (checkable) {
            // A mark while checked and nothing otherwise, as the original's
            // menus show it: an unchecked checkable item would show an empty box.
            action->setCheckable(checked);
            action->setChecked(checked);
        }
    }
    refreshUndoMenuTexts();
}

void CMainFrame::enableMenusForRun(bool running) {
    if (!getMainWnd()) return;
    // Only Simulate and the last popup (Help) stay open during a run; the
    // commands inside follow their own states.
    for (MenuSet *set : {&diagramMenus, &noDiagramMenus}) {
        // Worked out for each set on its own, because the last popup to be kept open has to be
        // found within its set. Hidden popups are treated too, so that switching sets during a run
        // shows the right state.
        QList<QMenu *> shown;
        for (QAction *action : menuBar()->actions()) {
            QMenu *menu = action->menu();
            if (!menu) continue;
            bool mine = std::find(set->popups.begin(), set->popups.end(), menu) != set->popups.end();
            for (const QPointer<QMenu> &addon : set->addons)
                mine = mine || addon == menu;
            if (mine) shown.append(menu);
        }
        for (int i = 0; i < shown.size(); ++i) {
            QString title = shown[i]->title();
            // The position finds Help even if its title differs. After the run every popup is
            // enabled again, whatever its place.
            bool keep = sameMenuTitle(title, "&Simulate") || i == shown.size() - 1;
            shown[i]->menuAction()->setEnabled(!running || keep);
        }
    }
    updateCommandStates();
    menuBar()->update();
}

// Runs the command once control is back in the event loop. The timer is bound to this frame, so
// nothing happens if the frame is gone by then.
void CMainFrame::postCommand(int id) {
    QTimer::singleShot(0, this, [this, id] { OnCommand(id); });
}

// Every command passes through here, and the result is nonzero when somebody took it. Handlers are
// tried in a fixed order: blocks, user commands, the frame, the document, the application,
// alignment, the view and last the add-on hooks. A handler returning 0 passes the id on, so one
// that has acted must not return 0.
int CMainFrame::OnCommand(int id) {
    try {
        if (activeDiagramFrame() && diagramModified) activeDiagramFrame()->setWindowModified(true);
        if (isSimulationActive() && refusedDuringRun(id)) return 0;
        // A block type: its default block follows the mouse until a click
        // places it.
        if (isBlockCommand(id)) return placeBlockCommand(id);
        if (const char *block = paletteBlockName(id)) {
            int type = getNodeGenIdFromName(block);
            return type > 0 ? placeBlockCommand(type) : 0;
        }
        if (isUserMenuCommand(id)) return userMenuCommand(id);
        if (isUserButtonId(id)) return userButtonCommand(id);
        if (int handled = frameCommand(id)) return handled;
        if (int handled = documentCommand(this, id)) return handled;
        if (theApp() && theApp()->OnCommand(id)) return 1;
        if (isAlignmentCommand(id)) return activeDiagramFrame() ? alignmentCommand(id) : 0;
        if (isViewCommand(id)) return viewCommand(id);
        if (frameHooks.analyzeCmd && frameHooks.analyzeCmd(id)) return 1;
        // The filters are told of the command, but their answer is not known here, so the result
        // stays 0.
        if (frameHooks.sendFilterCommand) frameHooks.sendFilterCommand(id);
        return 0;
    } catch (const RunAbort &) {
        // A panic outside a run command: the files were closed, nothing more.
        return 0;
    } catch (...) {
        // Nothing may escape from this method: it is called from Qt signal handlers, and Qt does
        // not support exceptions thrown through them.
        if (theApp()) theApp()->ProcessWndProcException();
        return 0;
    }
}

// Makes a default node of the type and hands it to the view, which places it at the next click.
// Without a canvas, a known type and an active diagram, or when the diagram is read-only, nothing
// is made.
int CMainFrame::placeBlockCommand(int id) {
    CTarnisvcView *view = getCanvasView();
    const NodeGenInfo *row = getNodeGenInfo(id);
    if (!view || !row || !activeDiagramFrame()) return 0;
    if (simSettings.viewOptions & VIEW_READ_ONLY) return 0;
    Node *node = nullptr;
    // Kept because making the node may mark the diagram as changed. If the row turns out to be
    // only a command, the old value is put back and the user is not asked to save for nothing.
    bool wasModified = diagramModified;
    // If building the node is broken off, node is still null afterwards and the command ends
    // without effect.
    runGuardedCommand([&] { node = makeDefaultNode(row); });
    if (!node) return 0;
    // A plug-in's command row runs its command; no block is placed.
    if (runMenuOnlyCommand(node, id)) {
        deleteNode(node, 1);
        diagramModified = wasModified;
        return 1;
    }
    // From here the view holds the node, which waits for the click that places it.
    view->m_pPlacingNode = view->beginNodePlacement(node);
    view->m_nMouseMode = 1;
    return 1;
}

// A user menu command: a diagram entry of the user file menu opens or is
// added to the active diagram; any other belongs to the add-on that made it
// and goes to the add-ons' event functions.
int CMainFrame::userMenuCommand(int id) {
    // When the hook is set it alone supplies the path and the open flag; the built-in menu table
    // is asked only without it.
    int open = 0;
    const char *path = nullptr;
    if (frameHooks.userMenuPath) {
        path = frameHooks.userMenuPath(id, &open);
    } else if ((path = getUserMenuItemPath(id))) {
        open = isUserMenuItemOpen(id);
    }
    if (path) {
        if (open) return openDocumentByName(path) ? 1 : 0;
        // Inserting needs a diagram to insert into.
        if (!activeDiagramFrame() || !frameHooks.addDiagramFile) return 0;
        return frameHooks.addDiagramFile(path) ? 1 : 0;
    }
    // No path means an add-on's command. It counts as handled when at least one event function
    // reports so.
    return broadcastAddonEvent(WM_COMMAND, id, 0) > 0 ? 1 : 0;
}

// Copies a popup of the model's menu into a Qt menu, calling itself for submenus. Everything
// created is noted in addonObjects, because items may go into a built-in menu, from which
// rebuildAddonMenus must later take exactly these out again.
void CMainFrame::appendModelItems(QMenu *menu, const ::MenuItem &popup) {
    for (const auto &item : popup.items) {
        if (item->flags & MENU_SEPARATOR) {
            addonObjects.append(menu->addSeparator());
            continue;
        }
        QString text = QString::fromLocal8Bit(item->text.c_str());
        if (item->flags & MENU_POPUP) {
            auto *sub = new QMenu(text, menu);
            connect(sub, &QMenu::hovered, this, &CMainFrame::onMenuHovered);
            appendModelItems(sub, *item);
            QAction *action = menu->addMenu(sub);
            action->setEnabled(!(item->flags & MENU_GRAYED));
            addonObjects.append(sub);
            continue;
        }
        QAction *action = makeAction(menu, item->id, text);
        // The add-on that made the item answers it (analyzeCmd, filters, events).
        addonCommandIds.insert(item->id);
        menu->addAction(action);
        if (item->flags & MENU_GRAYED) {
            // The mark keeps updateCommandStates from enabling the item, which it would do because
            // the id counts as having a handler.
            action->setEnabled(false);
            action->setProperty("greyed", true);
        }
        addonObjects.append(action);
    }
}

// Ids that no add-on menu brought in are ignored. Disabling sets the mark that updateCommandStates
// respects; enabling removes it, and the item then follows commandEnabled again at the next
// refresh.
void CMainFrame::setAddonItemEnabled(int id, bool enabled) {
    if (!addonCommandIds.contains(id)) return;
    for (const QPointer<QObject> &object : addonObjects)
        if (auto *action = qobject_cast<QAction *>(object.data()); action && action->data().toInt() == id) {
            action->setProperty("greyed", !enabled);
            action->setEnabled(enabled);
        }
}

// Noting the id gives the command a handler in hasCommandHandler's eyes. The action is not put
// into addonObjects, so rebuildAddonMenus leaves it in place.
QAction *CMainFrame::addPluginMenuItem(QMenu *menu, int id, const QString &text) {
    if (!menu) return nullptr;
    QAction *action = makeAction(menu, id, text);
    menu->addAction(action);
    pluginCommandIds.insert(id);
    return action;
}

// Puts a finished menu into the set shown with a diagram, before the popup that now has the given
// position.
void CMainFrame::insertPluginPopup(QMenu *menu, int position, const QString &title) {
    if (!menu) return;
    menu->setTitle(title);
    // setParent with the parent alone would reset the window flags, and the menu would no longer
    // open as a popup.
    menu->setParent(this, menu->windowFlags());
    connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
    connect(menu, &QMenu::hovered, this, &CMainFrame::onMenuHovered);
    std::vector<QMenu *> &popups = diagramMenus.popups;
    // A negative position becomes the front and one past the end becomes the end.
    int at = std::clamp(position, 0, int(popups.size()));
    QAction *action = at < int(popups.size()) ? menuBar()->insertMenu(popups[at]->menuAction(), menu)
                                              : menuBar()->addMenu(menu);
    // The list takes the menu at the same place as the bar, so both keep one order.
    popups.insert(popups.begin() + at, menu);
    action->setVisible(fullMenusShown);
}

// Can be called whenever the model's menu changes: it removes what the last call added and builds
// it again. It does not touch built-in items or those from addPluginMenuItem.
void CMainFrame::rebuildAddonMenus() {
    // Drop what the last build added: actions leave the command index first.
    QSet<QObject *> added;
    for (const QPointer<QObject> &object : std::as_const(addonObjects))
        if (object) added.insert(object.data());
    for (auto it = commandActions.begin(); it != commandActions.end();)
        it = added.contains(it->second) ? commandActions.erase(it) : std::next(it);
    // Goes backwards, so a submenu goes before the items noted ahead of it. Those are its children
    // and are deleted with it; their guarded pointers then read null, and deleting null does
    // nothing.
    for (int i = int(addonObjects.size()) - 1; i >= 0; --i)
        delete addonObjects[i].data();
    addonObjects.clear();
    addonCommandIds.clear();
    diagramMenus.addons.clear();
    noDiagramMenus.addons.clear();

    ::MenuItem *bar = getMainMenu();
    if (!bar) return;
    // Only the diagram's menu bar carries them: the one shown without a
    // diagram is the plain command table.
    MenuSet *set = &diagramMenus;
    int insertAfter = -1; // new popups follow "&Blocks"
    for (int i = 0; i < int(set->popups.size()); ++i)
        if (sameMenuTitle(set->popups[i]->title(), "&Blocks")) insertAfter = i;
    // The popup after "&Blocks", in front of which new ones are inserted. It stays null if
    // "&Blocks" is missing or last, and new popups then go to the end of the bar.
    QAction *before = nullptr;
    if (insertAfter >= 0 && insertAfter + 1 < int(set->popups.size()))
        before = set->popups[insertAfter + 1]->menuAction();
    for (const auto &top : bar->items) {
        // Plain top-level items and empty popups are passed over.
        if (!(top->flags & MENU_POPUP) || top->items.empty()) continue;
        QString title = QString::fromLocal8Bit(top->text.c_str());
        QMenu *existing = nullptr;
        // A popup with the title of a built-in one is merged into it, which is how "&Blocks" gets
        // its contents.
        for (QMenu *menu : set->popups)
            if (sameMenuTitle(menu->title(), title)) existing = menu;
        if (existing) {
            appendModelItems(existing, *top);
            continue;
        }
        auto *menu = new QMenu(title, this);
        appendModelItems(menu, *top);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
        connect(menu, &QMenu::hovered, this, &CMainFrame::onMenuHovered);
        // Each new popup goes in front of the same one, which keeps the model's order: A and then
        // B inserted before "&Tools" stand as A, B, "&Tools".
        QAction *action = before ? menuBar()->insertMenu(before, menu) : menuBar()->addMenu(menu);
        action->setVisible(fullMenusShown);
        addonObjects.append(menu);
        set->addons.push_back(menu);
    }
    updateCommandStates();
}

// Carries out the commands that belong to the window itself. A result of 0 sends the id on through
// OnCommand's chain, so a case whose hook is missing leaves the command to the later handlers.
int CMainFrame::frameCommand(int id) {
    switch (id) {
    case ID_APP_EXIT:
        if (activeDiagramFrame() && diagramModified) activeDiagramFrame()->setWindowModified(true);
        // Only asks for the close. closeEvent may refuse it, and the command still counts as
        // handled.
        close();
        return 1;
    case ID_CLOSE_ACCEL:
        // The close is posted, so that the key's own handling is over before the frame it was
        // pressed in goes away.
        postCommand(ID_FILE_CLOSE);
        return 1;
    case ID_FILE_CLOSE:
        if (QMdiSubWindow *window = activeDiagramFrame()) window->close();
        return 1;
    case ID_FILE_PRINT:
        // With the focus in the block tree the tree is printed.
        if (auto *tree = qobject_cast<CSimTree *>(QApplication::focusWidget())) {
            tree->OnFilePrint();
            return 1;
        }
        if (activeDiagramFrame()) runGuardedCommand([] { printDiagram(nullptr, 1); });
        return 1;
    case ID_FILE_PRINT_PREVIEW:
        if (activeDiagramFrame()) runGuardedCommand([this] { printPreview(this, nullptr); });
        return 1;
    case ID_NEXT_DIAGRAM:
        mdi->activateNextSubWindow();
        return 1;
    case 57650:
        mdi->cascadeSubWindows();
        return 1;
    case 57651:
        mdi->tileSubWindows();
        return 1;
    case ID_ABOUT_TARNIS:
        if (theApp()) theApp()->OnAppAbout();
        return 1;
    case ID_SHOW_EXEC_ORDER: {
        BlockLabelSettings &labels = blockLabelSettings();
        // Blocks show either their order or their id, not both, so switching one on switches the
        // other off. Switching one off leaves the other as it is.
        labels.execOrderLabels = !labels.execOrderLabels;
        if (labels.execOrderLabels) labels.idLabels = false;
        update();
        appServices().invalidateCanvas();
        return 1;
    }
    case ID_SHOW_BLOCK_ID: {
        BlockLabelSettings &labels = blockLabelSettings();
        labels.idLabels = !labels.idLabels;
        if (labels.idLabels) labels.execOrderLabels = false;
        update();
        appServices().invalidateCanvas();
        return 1;
    }
    case 636:
    case 637:
        if (!frameHooks.compareCommand) return 0;
        runGuardedCommand([id] { frameHooks.compareCommand(id); });
        return 1;
    case ID_WRITE_ENABLE:
        // Clears only the read-only bit and leaves the other view options alone. The states are
        // refreshed at once, because many commands depend on this bit.
        simSettings.viewOptions &= uint8_t(~VIEW_READ_ONLY);
        updateCommandStates();
        return 1;
    case ID_RESET_STATES:
        if (appServices().messageBox(
                "This action will reset all initial conditions to zero. Continue?",
                getProductName(), MB_OKCANCEL) == IDOK)
            resetStates();
        return 1;
    case ID_RESET_BITMAP_SCALING:
        resetBitmapSizes();
        return 1;
    case 248:
        statusBar()->setVisible(!statusBar()->isVisible());
        return 1;
    case 118: {
        // Both bars follow the opposite of the Main bar's state. If Main is hidden and Sim Control
        // is visible, both end up visible.
        bool show = !(bars.value(0) && bars[0]->isVisible());
        bars[0]->setVisible(show);
        bars[1]->setVisible(show);
        return 1;
    }
    case ID_DEBUG_TOGGLE:
        toggleDebugging();
        return 1;
    case ID_HELP_CONTENTS:
        showHelp(this, HELP_CONTENTS, 0);
        return 1;
    case ID_HELP_DEFAULT:
        showHelp(this, HELP_DEFAULT, 0);
        return 1;
    case ID_BAR_MAIN:
    case ID_BAR_FIRST + 0:
    case ID_BAR_FIRST + 1:
    case ID_BAR_FIRST + 2:
    case ID_BAR_FIRST + 3:
    case ID_BAR_FIRST + 4:
    case ID_BAR_FIRST + 5:
    case ID_BAR_FIRST + 6:
    case ID_BAR_FIRST + 7:
        if (QToolBar *bar = bars.value(barIndexOf(id))) bar->setVisible(!bar->isVisible());
        return 1;
    case 96:
        return 1;
    case 656:
        return frameHooks.viewToolBars ? frameHooks.viewToolBars() : 0;
    case 664:
        return frameHooks.tnlWorkspace ? frameHooks.tnlWorkspace() : 0;
    case 251:
    case 252:
    case 57641:
        if (!frameHooks.findCommand) return 0;
        runGuardedCommand([id] { frameHooks.findCommand(id); });
        return 1;
    case 647:
        return frameHooks.customizeMenu ? frameHooks.customizeMenu() : 0;
    case ID_RECENT_DIAGRAM_FIRST + 0:
    case ID_RECENT_DIAGRAM_FIRST + 1:
    case ID_RECENT_DIAGRAM_FIRST + 2:
    case ID_RECENT_DIAGRAM_FIRST + 3:
    case ID_RECENT_DIAGRAM_FIRST + 4:
    case ID_RECENT_DIAGRAM_FIRST + 5:
    case ID_RECENT_DIAGRAM_FIRST + 6:
    case ID_RECENT_DIAGRAM_FIRST + 7: {
        // Held as a copy, so that the path stays valid when addRecentDiagram changes the list
        // behind it.
        std::string path = recentDiagramPath(id);
        if (path.empty()) return 0;
        // Chosen: first in the list, whether or not it still opens.
        addRecentDiagram(path);
        openDocumentByName(path.c_str());
        return 1;
    }
    case 611:
    case 612:
    case 614:
    case 615:
        if (!frameHooks.toolsCommand) return 0;
        runGuardedCommand([id] { frameHooks.toolsCommand(id); });
        return 1;
    case 119:
        return frameHooks.customizeToolbar ? frameHooks.customizeToolbar() : 0;
    default:
        return 0;
    }
}

// Every block sized again with its picture at the current grid.
void CMainFrame::resetBitmapSizes() {
    // The flag tells the sizing code to start afresh and must be set only during the loop; left
    // on, it would also affect later size updates. Without a block list nothing happens, and empty
    // slots are skipped.
    List *nodes = getGlobalNodes();
    if (!nodes) return;
    resetBitmapScaling = true;
    for (uint32_t i = 0; i < nodes->count; ++i)
        if (Node *node = static_cast<Node *>(nodes->items[i])) updateNodeSize(node);
    resetBitmapScaling = false;
    appServices().invalidateCanvas();
}

int CMainFrame::barIndexOf(int id) {
    // Gives -1 for an id without a bar, which callers can pass to bars.value() to get null.
    const ToolBarDesc *bar = toolBarById(id);
    return bar ? bar->index : -1;
}

// Alt+F12: debugging on or off; the first time it also brings the
// diagnostic commands into the menu after "&File".
void CMainFrame::toggleDebugging() {
    // Any level other than 0 is switched off, and switching on always gives level 1. A level of 3
    // is therefore not back after two toggles.
    simSettings.debugLevel = simSettings.debugLevel ? 0 : 1;
    if (!debugMenuAdded) {
        // The items are added once and stay in the menu when debugging is switched off again.
        debugMenuAdded = true;
        static const CommandItem extra[] = {{252, "&Find Block..."},
                                            {ID_SHOW_EXEC_ORDER, "&Show Execution Order"},
                                            {ID_SHOW_BLOCK_ID, "Show Block &ID"}};
        for (MenuSet *set : {&diagramMenus, &noDiagramMenus}) {
            if (set->popups.size() < 2) continue;
            QMenu *menu = set->popups[1];
            for (const CommandItem &item : extra) {
                QAction *action = makeAction(menu, item.id, QString::fromLatin1(item.text));
                menu->addAction(action);
                // The set without a diagram was greyed when it was built, so new items need the
                // same treatment and mark.
                if (!set->full) {
                    action->setEnabled(false);
                    action->setProperty("greyed", true);
                }
            }
        }
    }
    gallocStats();
    char text[160];
    std::snprintf(text, sizeof text, "Debugging is %sabled: %sRT sampling = %g",
                  simSettings.debugLevel ? "en" : "dis", simSettings.ntPlatform ? "(NT)" : "",
                  getRealTimeTickPeriod());
    appServices().messageBox(text, getProductName(), MB_OK);
}

// The prompt of a menu item in the message pane while it is highlighted.
QString CMainFrame::menuPrompt(QAction *action) const {
    // A blank and not an empty text, because QStatusBar takes an empty message as no message at
    // all.
    if (action->menu() || action->isSeparator()) return " ";
    int id = action->data().toInt();
    // The prompt comes from the most specific source: catalogue help for built-in blocks, the
    // description for plug-in blocks, then the recent diagram's text, the action's status tip and
    // finally its plain label.
    if (id >= ID_FIRST_BLOCK_TYPE && id < ID_FIRST_PLUGIN_BLOCK) {
        const NodeGenInfo *row = getNodeGenInfo(id);
        const char *help = row ? getNodeGenInfoHelpName(row) : nullptr;
        return help ? QString::fromLocal8Bit(help) : QString();
    }
    if (isUserBlockId(id)) {
        const char *description = getUserBlockDescription(getNodeGenInfo(id));
        return description ? QString::fromLocal8Bit(description) : QString();
    }
    if (isRecentDiagramCommand(id)) return QString::fromLocal8Bit(recentDiagramPrompt(id).c_str());
    if (!action->statusTip().isEmpty()) return action->statusTip();
    return plainMenuText(action->text());
}

// Gives a menu text as the user reads it, without shortcut and mnemonic marks. "Cu&t\tCtrl+X"
// becomes "Cut" and "A && B" becomes "A & B". Without a tab indexOf gives -1, for which left()
// returns the whole text. A single '&' at the very end is dropped.
QString plainMenuText(const QString &text) {
    QString plain = text.left(text.indexOf('\t'));
    // "&&" is a shown '&'; a single '&' marks the mnemonic.
    QString out;
    for (int i = 0; i < plain.size(); ++i) {
        if (plain[i] == '&' && i + 1 < plain.size()) ++i;
        else if (plain[i] == '&') continue;
        out += plain[i];
    }
    return out;
}

void CMainFrame::onMenuHovered(QAction *action) {
    QString prompt = menuPrompt(action);
    statusBar()->showMessage(prompt);
    if (auto *line = paneLabels.count(0) ? paneLabels[0] : nullptr) line->setText(prompt);
}

// The "&ToolBars" menu: one item per bar and "Customi&ze...".
QMenu *CMainFrame::makeToolBarMenu() {
    // Made anew each time, so its marks show the bars as they are now. The actions are not made
    // with makeAction: the menu deletes itself when closed, and entries in the command index would
    // then point to nothing.
    auto *menu = new QMenu("&ToolBars", this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < bars.size(); ++i) {
        const ToolBarDesc *desc = toolBarByIndex(i);
        if (!desc) continue;
        int id = desc->id;
        QAction *action = menu->addAction(bars[i]->windowTitle());
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(bars[i]->isVisible());
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    QAction *customize = menu->addAction("Customi&ze...");
    customize->setData(119);
    connect(customize, &QAction::triggered, this, [this] { OnCommand(119); });
    return menu;
}

void CMainFrame::showToolBarMenu(const QPoint &globalPos) {
    // A menu from an earlier click may still be there. It goes first, so that only one exists at a
    // time; deleting null is harmless. popup() returns at once, and the choice arrives later
    // through OnCommand.
    delete toolBarMenu.data();
    toolBarMenu = makeToolBarMenu();
    toolBarMenu->popup(globalPos);
}

void CMainFrame::resizeEvent(QResizeEvent *event) {
    int width = event->size().width();
    if (width > 0 && centralWidget()) {
        // Bars pushed past the right edge are laid out again from scratch.
        QList<QToolBar *> moved;
        // With a new width of 800, a bar that starts at 797 or further right is out of reach. Such
        // bars are hidden before the resize and shown after it, which makes the main window's
        // layout place them again.
        for (QToolBar *bar : std::as_const(bars))
            if (bar->isVisible() && bar->geometry().left() >= width - 3) moved.append(bar);
        for (QToolBar *bar : moved)
            bar->hide();
        QMainWindow::resizeEvent(event);
        if (layout()) layout()->activate();
        for (QToolBar *bar : moved) {
            bar->setAttribute(Qt::WA_ShowWithoutActivating);
            bar->show();
        }
        // Before the first display the rows are not yet settled; showEvent does the fitting then.
        if (isVisible()) wrapToolBarRows();
        return;
    }
    QMainWindow::resizeEvent(event);
}

// Fits the rows of the top tool bar area to the window's width and returns whether anything moved.
// It works in two passes: the first decides where rows break, the second gives bars that were
// squeezed their full width. Hidden and floating bars and those in the left area are not touched.
bool CMainFrame::wrapToolBarRows() {
    int width = this->width();
    // Moving bars sets off layout activity that could lead back here, so a call within a call
    // returns at once.
    if (wrappingBars || width <= 0) return false;
    wrappingBars = true;
    // The positions read below are right only when no layout change is pending.
    if (layout()) layout()->activate();
    // The visible top bars row by row, as the user sees them.
    QList<QToolBar *> top;
    for (QToolBar *bar : std::as_const(bars))
        if (!bar->isHidden() && !bar->isFloating() && toolBarArea(bar) == Qt::TopToolBarArea)
            top.append(bar);
    std::stable_sort(top.begin(), top.end(), [](QToolBar *a, QToolBar *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    // A row the frame started joins the row before it; the rows that are
    // left are filled from the left, a bar that does not fit starting the
    // next row.
    bool changed = false;
    int x = 0;
    int lastY = top.isEmpty() ? 0 : top.first()->y();
    for (int i = 0; i < top.size(); ++i) {
        QToolBar *bar = top[i];
        // Rows are recognized by a change of the vertical position as it was before this pass,
        // since the breaks made below take effect only when the layout is next activated.
        bool newRow = i > 0 && bar->y() != lastY;
        lastY = bar->y();
        // A break without the frame's mark was made by the user and is kept. A marked one is
        // judged again on each pass.
        bool rowOfUser = newRow && !bar->property(kWrappedBar).toBool();
        if (i == 0 || rowOfUser) x = 0;
        int w = bar->sizeHint().width();
        // With a width of 1000 and bars of 400, 400 and 300 the third would end at 1100, so it
        // starts a new row and is marked. At a width of 1200 the marked bar fits and its break is
        // removed. A bar wider than the window stays where it is if it stands first in its row.
        bool wrap = !rowOfUser && i > 0 && x > 0 && x + w > width;
        if (wrap) x = 0;
        bool breakBefore = rowOfUser || wrap;
        // Breaks are changed only where they differ from what is wanted, so a layout that already
        // fits is left alone by this pass.
        if (breakBefore != toolBarBreak(bar)) {
            if (breakBefore)
                insertToolBarBreak(bar);
            else
                removeToolBarBreak(bar);
            changed = true;
        }
        bar->setProperty(kWrappedBar, wrap);
        x += w;
    }
    if (changed && layout()) layout()->activate();
    // A bar keeps the width it was dropped with: in a row with room it goes
    // into its place again, at its whole width.
    std::stable_sort(top.begin(), top.end(), [](QToolBar *a, QToolBar *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (int i = 0; i < top.size(); ++i) {
        QToolBar *bar = top[i];
        // Only a bar narrower than its size hint needs help, and only if the full widths of all
        // bars in its row fit. Otherwise taking it out would gain nothing.
        if (bar->width() >= bar->sizeHint().width()) continue;
        int row = 0;
        for (QToolBar *other : std::as_const(top))
            if (other->y() == bar->y()) row += other->sizeHint().width();
        if (row > width) continue;
        QToolBar *next = i + 1 < top.size() ? top[i + 1] : nullptr;
        // Remembers whether the bar started a row, because inserting it again loses or changes its
        // break.
        bool alone = toolBarBreak(bar);
        if (next && next->y() == bar->y()) {
            insertToolBar(next, bar);
        } else if (next) {
            // The next bar starts another row, so the bar inserted before it lands in that row. A
            // break before the next bar separates the two again, and if the bar did not start a
            // row before, its own break is removed and it rejoins its old one.
            insertToolBar(next, bar);
            insertToolBarBreak(next);
            if (!alone) removeToolBarBreak(bar);
        } else {
            // The last bar of all is simply added at the end, with its break put back if it had
            // one.
            addToolBar(Qt::TopToolBarArea, bar);
            if (alone) insertToolBarBreak(bar);
        }
        changed = true;
    }
    if (changed && layout()) layout()->activate();
    wrappingBars = false;
    return changed;
}

bool CMainFrame::event(QEvent *event) {
    // A bar dropped into a full row, or a row that changed, is fitted again
    // once the layout has settled and no button is held (a drag goes on).
    if (event->type() == QEvent::LayoutRequest && isVisible() && !wrapPending) {
        // Many layout requests can come in a row; the flag reduces them to one pending pass. It is
        // cleared before that pass runs, so a request arriving during it can ask for another.
        wrapPending = true;
        QTimer::singleShot(0, this, [this] {
            wrapPending = false;
            if (QGuiApplication::mouseButtons() == Qt::NoButton) wrapToolBarRows();
        });
    }
    // A highlighted menu item sends its own status tip, empty for ours: the
    // message line shows the item's prompt instead.
    if (event->type() == QEvent::StatusTip)
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
            if (QAction *item = menu->activeAction()) {
                // The event is consumed, since passing it on would overwrite the prompt with the
                // item's empty status tip.
                statusBar()->showMessage(menuPrompt(item));
                return true;
            }
    return QMainWindow::event(event);
}

void CMainFrame::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // Once the bars stand where the first layout put them.
    QTimer::singleShot(0, this, [this] { wrapToolBarRows(); });
}

// A run keeps the session alive: ending it would lose the run's results.
bool CMainFrame::refuseSessionEnd() const {
    return isSimulationActive() != 0;
}

// The least of the view's run commands: Go, Stop, Continue and Single Step
// on the active diagram, each inside the guarded-command frame.
int CMainFrame::viewCommand(int id) {
    // The view-mode toggles are the program's: the start-up sends them
    // before any diagram is open.
    if (!activeDiagramFrame()) return isViewModeToggle(id) ? runViewOwnCommand(id) : 0;
    // Comes before the switch and needs an active diagram, as the line above has already turned
    // away everything else.
    if (id == ID_CONTROL_PANEL) return toggleControlPanel(), 1;
    switch (id) {
    case ID_GO:
    case ID_CONTINUE:
    case ID_SINGLE_STEP:
        return runFromView(id);
    case ID_STOP:
        // Goes through the guarded frame, like the other actions here that may break off with an
        // error.
        runGuardedCommand([] { stopSimulation(2); });
        return 1;
    case ID_FONTS:
        chooseDiagramFont();
        return 1;
    case 633: // Auto Connect and Auto Disconnect of the selection
        runGuardedCommand([] { autoConnectSelection(); });
        // The connections have changed, so the canvas is repainted if there is one.
        if (CTarnisvcView *view = getCanvasView(); view && view->widget()) view->widget()->update();
        return 1;
    case 634:
        runGuardedCommand([] { autoDisconnectSelection(); });
        if (CTarnisvcView *view = getCanvasView(); view && view->widget()) view->widget()->update();
        return 1;
    case 208: // Dissolve Compound Block: the compound clicked next
        // Nothing is dissolved yet: the command only arms the tool and changes the cursor, and the
        // work is done on the block clicked next. Connectors are added and removed in the same
        // way.
        if (CTarnisvcView *view = getCanvasView()) view->armMouseTool(dissolveCompoundTool, Qt::PointingHandCursor);
        return 1;
    case 221: // Add and Remove Connector: the blocks clicked next
    case 223:
        if (CTarnisvcView *view = getCanvasView())
            view->armMouseTool(id == 221 ? addConnectorTool : removeConnectorTool, Qt::CrossCursor);
        return 1;
    case 230: // Block Properties: the next block clicked gets its properties
        if (CTarnisvcView *view = getCanvasView()) {
            // The hook is looked up at the click and not now, so an editor installed in between is
            // used. Without one the click does nothing.
            view->m_pfnMouseTool = [](Node *node, int, const QPoint *) {
                if (auto edit = blockWindowHooks().editBlockProperties) edit(node);
            };
            if (QWidget *canvas = view->widget()) canvas->setCursor(Qt::WhatsThisCursor);
        }
        return 1;
    case ID_INSERT_OBJECT:
        if (CTarnisvcView *view = getCanvasView()) runGuardedCommand([view] { view->insertOleObject(); });
        return 1;
    case 631:
        if (!frameHooks.createReport) return 0;
        runGuardedCommand([] { frameHooks.createReport(); });
        return 1;
    case 622:
        if (!frameHooks.simulinkImport) return 0;
        runGuardedCommand([] { frameHooks.simulinkImport(); });
        return 1;
    case 213:
        if (!frameHooks.codeGenDialog) return 0;
        runGuardedCommand([] { frameHooks.codeGenDialog(); });
        return 1;
    case 110:
        if (!frameHooks.optimizationProperties) return 0;
        runGuardedCommand([] { frameHooks.optimizationProperties(); });
        return 1;
    case ID_DIAGRAM_INFO:
        if (!frameHooks.diagramInfo) return 0;
        runGuardedCommand([] { frameHooks.diagramInfo(); });
        return 1;
    default:
        // The view's own commands are tried first and the dialogs get what is left, so a dialog
        // cannot take an id the view handles.
        if (int handled = runViewOwnCommand(id)) return handled;
        return frameHooks.dialogCommand ? frameHooks.dialogCommand(id) : 0;
    }
}

// The flag is kept besides the greyed items, because a close can also come from the window's frame
// or the system. closeEvent checks it together with the run state and refuses either way.
// Autosaving pauses until enableCloseAfterRun starts it again.
void CMainFrame::disableCloseDuringRun() {
    closeDisabledForRun = true;
    for (QAction *action : actionsOf(ID_FILE_CLOSE))
        action->setEnabled(false);
    for (QAction *action : actionsOf(ID_APP_EXIT))
        action->setEnabled(false);
    if (theApp()) theApp()->stopAutosaveTimer();
}

// The flag goes first; the refresh then works out the state of Close and Exit anew instead of
// simply enabling them, as Close still needs a diagram.
void CMainFrame::enableCloseAfterRun() {
    closeDisabledForRun = false;
    updateCommandStates();
    if (theApp()) theApp()->startAutosaveTimer();
}

// ---- Closing ---------------------------------------------------------------------------

void CMainFrame::saveProfileOnClose() {
    // Some starts may not change the profile, and nothing at all is written then.
    if (!profileWritesAllowed()) return;
    auto profile = openAppProfile();
    if (QMdiSubWindow *window = activeDiagramFrame()) {
        profile->setValue(QString(kSettings) + "/ChildWindowPos",
                          formatWindowPlacement(getWindowPlacement(window)));
        // Written only with an active diagram; without one the values from an earlier session
        // stay.
        profile->setValue(QString(kSettings) + "/splitPos", splitterPosition(window));
    }
    // A minimized window leaves the stored placement and bar rows as they were, so the next start
    // uses the last ordinary ones.
    if (!isMinimized()) {
        profile->setValue(QString(kSettings) + "/WindowPos",
                          formatWindowPlacement(getWindowPlacement(this)));
        profile->setValue("BarState/General", saveState());
        // Bars 4 and 6 give "4,6". With no marked bar an empty text replaces an old list, so stale
        // marks do not return at the next start.
        QStringList wrapped;
        for (int i = 0; i < bars.size(); ++i)
            if (bars[i]->property(kWrappedBar).toBool()) wrapped << QString::number(i);
        profile->setValue(kWrappedKey, wrapped.join(','));
    }
    // Written out now, since the program is about to end.
    profile->sync();
}

// Decides whether the program ends. A run refuses at once, a cancelled save question keeps
// everything open, and only then are resources released and the end of the event loop requested.
void CMainFrame::closeEvent(QCloseEvent *event) {
    if (simSettings.debugLevel >= 3) debMsg("Closing MainFrame");
    if (isSimulationActive() || closeDisabledForRun) {
        // The run ends first; Exit comes again after it when asked for.
        event->ignore();
        return;
    }
    // Done before the user is asked, so the layout is stored even if the close is then cancelled.
    saveProfileOnClose();
    if (diagramModified && activeDiagramFrame()) activeDiagramFrame()->setWindowModified(true);
    // Each modified diagram is asked about; a cancel keeps the program.
    // Unattended runs ask nobody and change no file.
    bool unattended = (theApp() && theApp()->isBatchRun()) ||
                      (AppOptions & (AO_QUIET | AO_NO_MESSAGE_BOXES));
    if (!unattended && !saveAllModified()) {
        event->ignore();
        return;
    }
    // Past this point the program is ending, and the frames' close events no longer need the
    // frame's checks.
    for (QMdiSubWindow *window : mdi->subWindowList())
        window->removeEventFilter(this);
    event->accept();
    releaseHostResources();
    // Posted, so that the close event is finished before the event loop is told to stop.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}
