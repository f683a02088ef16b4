// The Edit commands through the program's own start-up: their states, Cut,
// Copy and Paste between two diagrams with the placement click, Delete,
// the flips, Undo and Redo with the Undo item naming the action, the
// Ctrl+Shift copy drag of a block, and File Add placing the added blocks.
#include "shell_test_env.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/clipboard.h"
#include "tarnis32/app/conversion_menus.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/edit_commands.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/view_commands.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/undo_journal.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>

#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0 && !(n->flags2 & NF2_DETACHED))
            return n;
    }
    return nullptr;
}

class EditCommandsTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        pump = work / "pump.tnx";
        other = work / "other.tnx";
        std::ofstream(pump, std::ios::binary)
            << readAll(fs::path(TN_TEST_DATA) / "doc" / "pump.tnx");
        std::ofstream(other, std::ios::binary)
            << readAll(fs::path(TN_TEST_DATA) / "app" / "mouse_two_blocks.tnx");
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", pump.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        app->mainFrame()->resize(900, 700);
        QGuiApplication::clipboard()->clear();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (CTarnisvcView *view = getCanvasView(); view && view->canvas())
            view->canvas()->releaseMouse();
        setSimRunning(0);
        simSettings.viewOptions &= ~(VIEW_READ_ONLY | VIEW_DISPLAY_MODE);
        clearSelection();
        freeBlockClipboard();
        app.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ShellTest::TearDown();
    }
    CMainFrame *frame() { return app->mainFrame(); }
    QAction *action(int id) {
        // The diagram menus' item, not the greyed copy of the no-diagram menus.
        for (QAction *a : frame()->actionsOf(id))
            if (!a->property("greyed").toBool()) return a;
        return nullptr;
    }
    // The Edit item as a user finds it: its state refreshed, then chosen.
    bool enabled(int id) {
        frame()->updateCommandStates();
        QAction *a = action(id);
        return a && a->isEnabled();
    }
    void choose(int id) {
        ASSERT_TRUE(enabled(id)) << id;
        action(id)->trigger();
        QCoreApplication::processEvents();
    }
    std::string undoLabel() {
        frame()->updateCommandStates();
        return action(ID_EDIT_UNDO)->text().toStdString();
    }
    std::string redoLabel() {
        frame()->updateCommandStates();
        return action(ID_EDIT_REDO)->text().toStdString();
    }
    std::string text() { return serializeDiagramText(false); }
    void select(std::initializer_list<const char *> names) {
        clearSelection();
        for (const char *name : names)
            setNodeSelected(nodeNamed(name), 1);
    }
    // A left click on the canvas of the active diagram (the placement click).
    void clickCanvas(QPoint p, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        CCanvasWidget *canvas = getCanvasView()->canvas();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(p), canvas->mapToGlobal(QPointF(p)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              keys);
            QCoreApplication::sendEvent(canvas, &event);
        }
        QCoreApplication::processEvents();
    }

    fs::path pump, other;
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// Which Edit items are offered in which state of the diagram.
TEST_F(EditCommandsTest, StatesFollowSelectionReadOnlyDisplayModeAndRun) {
    struct Row {
        const char *name;
        bool selection, readOnly, display, running;
        // Undo, Cut, Copy, Delete, Paste, Flip Horizontal, Flip Vertical
        bool undo, cut, copy, clear, paste, flipH, flipV;
    };
    const Row rows[] = {
        {"idle, nothing selected", false, false, false, false, true, false, false, false, true,
         false, false},
        {"selection", true, false, false, false, true, true, true, true, true, true, true},
        {"read-only", true, true, false, false, true, false, true, false, false, false, false},
        {"display mode", true, false, true, false, true, true, true, true, false, true, true},
        {"running", true, false, false, true, false, false, true, false, false, true, true},
    };
    // Something to undo and something to paste.
    select({"scaled"});
    choose(ID_EDIT_COPY);
    choose(ID_EDIT_FLIP_HORIZONTAL);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clearSelection();
        if (row.selection) select({"sum"});
        simSettings.viewOptions &= ~(VIEW_READ_ONLY | VIEW_DISPLAY_MODE);
        if (row.readOnly) simSettings.viewOptions |= VIEW_READ_ONLY;
        if (row.display) simSettings.viewOptions |= VIEW_DISPLAY_MODE;
        setSimRunning(row.running ? 1 : 0);
        EXPECT_EQ(enabled(ID_EDIT_UNDO), row.undo);
        EXPECT_EQ(enabled(ID_EDIT_CUT), row.cut);
        EXPECT_EQ(enabled(ID_EDIT_COPY), row.copy);
        EXPECT_EQ(enabled(ID_EDIT_CLEAR), row.clear);
        EXPECT_EQ(enabled(ID_EDIT_PASTE), row.paste);
        EXPECT_EQ(enabled(ID_EDIT_FLIP_HORIZONTAL), row.flipH);
        EXPECT_EQ(enabled(ID_EDIT_FLIP_VERTICAL), row.flipV);
        EXPECT_EQ(viewCommandChecked(ID_EDIT_PASTE_LINK), row.selection ? 1 : 0);
    }
    setSimRunning(0);
    simSettings.viewOptions &= ~(VIEW_READ_ONLY | VIEW_DISPLAY_MODE);
    // Nothing to paste: neither the program's format nor blocks.
    freeBlockClipboard();
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(enabled(ID_EDIT_PASTE));
    QGuiApplication::clipboard()->setText("not a diagram");
    EXPECT_FALSE(enabled(ID_EDIT_PASTE));
    // A greyed command chosen anyway (a stale menu) does nothing.
    clearSelection();
    std::string before = text();
    EXPECT_EQ(frame()->OnCommand(ID_EDIT_CLEAR), 1);
    EXPECT_EQ(text(), before);
}

// Copy in one diagram, Paste into another at the click; Undo and Redo
// there give back the texts before and after; the first diagram's journal
// is its own.
TEST_F(EditCommandsTest, CopyInOneDiagramPasteIntoAnotherAndUndo) {
    QMdiSubWindow *first = frame()->activeDiagramFrame();
    select({"sum", "scaled"});
    choose(ID_EDIT_COPY);
    ASSERT_EQ(openDocumentByName(other.c_str()), 1);
    QMdiSubWindow *second = frame()->activeDiagramFrame();
    ASSERT_NE(first, second);
    QCoreApplication::processEvents();
    std::string before = text();
    EXPECT_EQ(undoLabel(), "&Undo");
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));

    choose(ID_EDIT_PASTE);
    CTarnisvcView *view = getCanvasView();
    EXPECT_EQ(view->m_nMouseMode, 4);
    // The outline has the size of the copied blocks.
    RECT bounds;
    getPasteBufferBounds(&bounds);
    EXPECT_EQ(view->m_rcTrack.right, bounds.right - bounds.left);
    EXPECT_EQ(view->m_rcTrack.bottom, bounds.bottom - bounds.top);
    EXPECT_EQ(text(), before);
    clickCanvas(QPoint(200, 300));
    EXPECT_EQ(view->m_nMouseMode, 0);
    std::string after = text();
    ASSERT_EQ(getCurrentNodeCount(), 4);
    Node *sum = getNodeFromID(3), *gain = getNodeFromID(4);
    EXPECT_STREQ(sum->name, "sum");
    EXPECT_EQ(sum->rect.left, 200);
    EXPECT_EQ(sum->rect.top, 300);
    EXPECT_EQ(getInputWart(gain, 1)->source, getOutputWart(sum, 1));
    EXPECT_EQ(undoLabel(), "&Undo Paste");

    EXPECT_EQ(redoLabel(), "&Redo");
    choose(ID_EDIT_UNDO);
    EXPECT_EQ(text(), before);
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
    // Redo names the action it would apply again.
    EXPECT_EQ(redoLabel(), "&Redo Paste");
    choose(ID_EDIT_REDO);
    EXPECT_EQ(text(), after);
    EXPECT_EQ(redoLabel(), "&Redo");

    // Saved, the pasted blocks are in the file.
    ASSERT_TRUE(enabled(ID_FILE_SAVE));
    frame()->OnCommand(ID_FILE_SAVE);
    std::string saved = readAll(other);
    EXPECT_NE(saved.find("n=\"sum\""), std::string::npos);
    EXPECT_NE(saved.find("I.4.i1=3.o1"), std::string::npos);

    // The first diagram was not touched and has nothing to undo.
    frame()->mdiArea()->setActiveSubWindow(first);
    QCoreApplication::processEvents();
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
}

// Cut and Delete go through the journal; Undo names them and brings the
// blocks back with their wires; the flips likewise.
TEST_F(EditCommandsTest, CutDeleteAndFlipsUndoToTheSameText) {
    struct Row {
        const char *name;
        int command;
        std::initializer_list<const char *> blocks;
        const char *undoLabel;
        bool onClipboard;
    };
    const Row rows[] = {
        {"Cut", ID_EDIT_CUT, {"sum", "scaled"}, "&Undo Cut", true},
        {"Delete", ID_EDIT_CLEAR, {"offset", "area"}, "&Undo Clear", false},
        {"Flip Horizontal", ID_EDIT_FLIP_HORIZONTAL, {"scaled"}, "&Undo Rotate", false},
        {"Flip Vertical", ID_EDIT_FLIP_VERTICAL, {"scaled", "area"}, "&Undo Flip Vertical", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QGuiApplication::clipboard()->clear();
        std::string before = text();
        select(row.blocks);
        choose(row.command);
        clearSelection();
        std::string after = text();
        if (row.command != ID_EDIT_FLIP_VERTICAL) {
            EXPECT_NE(after, before);
        }
        EXPECT_EQ(undoLabel(), row.undoLabel);
        EXPECT_EQ(clipboardHasDiagram(), row.onClipboard);
        choose(ID_EDIT_UNDO);
        EXPECT_EQ(text(), before);
        choose(ID_EDIT_REDO);
        clearSelection();
        EXPECT_EQ(text(), after);
        choose(ID_EDIT_UNDO);
        EXPECT_EQ(text(), before);
    }
}

// Ctrl+Shift on a block drags a copy of it; the click places the copy,
// and Undo takes it away again.
TEST_F(EditCommandsTest, ControlShiftDragPlacesACopyOfTheBlock) {
    std::string before = text();
    Node *scaled = nodeNamed("scaled");
    QWidget *window = tn::ui::windowWidget(scaled->window);
    ASSERT_NE(window, nullptr);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), window->mapToGlobal(QPointF(3, 3)),
                      Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(window, &press);
    CTarnisvcView *view = getCanvasView();
    ASSERT_NE(view->m_pPlacingNode, nullptr);
    Node *copy = view->m_pPlacingNode;
    EXPECT_NE(copy, scaled);
    clickCanvas(QPoint(400, 250));
    EXPECT_EQ(view->m_pPlacingNode, nullptr);
    EXPECT_EQ(copy->rect.left, 400);
    EXPECT_EQ(copy->rect.top, 250);
    EXPECT_EQ(copy->params[1], scaled->params[1]);
    EXPECT_EQ(getCurrentNodeCount(), 7);
    EXPECT_EQ(undoLabel(), "&Undo Create Block");
    choose(ID_EDIT_UNDO);
    EXPECT_EQ(text(), before);
}

// File Add: a path that is not there falls back to the dialog; the added
// blocks follow the mouse and land at the click.
TEST_F(EditCommandsTest, FileAddPlacesTheAddedBlocksAtTheClick) {
    std::string asked;
    setOpenFilePrompt([this, &asked](const char *title) {
        asked = title;
        return other.string();
    });
    EXPECT_EQ(addDiagramFile((work / "missing.tnx").c_str()), 1);
    setOpenFilePrompt([](const char *) { return std::string(); });
    EXPECT_EQ(asked, "Add File");
    CTarnisvcView *view = getCanvasView();
    EXPECT_EQ(view->m_nMouseMode, 5);
    // The outline spans both added blocks.
    EXPECT_GE(view->m_rcTrack.right, nodeNamed("three")->rect.right - nodeNamed("two")->rect.left);
    EXPECT_GE(view->m_rcTrack.bottom, nodeNamed("three")->rect.bottom - nodeNamed("two")->rect.top);
    clickCanvas(QPoint(100, 400));
    EXPECT_EQ(view->m_nMouseMode, 0);
    Node *two = nodeNamed("two"), *three = nodeNamed("three");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->rect.left, 100);
    EXPECT_EQ(two->rect.top, 400);
    EXPECT_EQ(three->rect.left, 100 + 260);
    EXPECT_TRUE(diagramModified);
    // Cancelled: nothing added, no placement.
    uint32_t count = getGlobalNodes()->count;
    EXPECT_EQ(addDiagramFile(nullptr), 0);
    EXPECT_EQ(getGlobalNodes()->count, count);
    EXPECT_EQ(view->m_nMouseMode, 0);
}

// A right-click on a Boolean block, and Ctrl+right-click on a source,
// offer their family's pop-up; the block chosen replaces the clicked one,
// keeping its place and wires.
TEST_F(EditCommandsTest, RightClickConversionPopupsReplaceTheBlock) {
    fs::path logic = work / "logic.tnx";
    std::ofstream(logic) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\n"
                            "N.1=\"const\"(1)@20x20\nn=\"source\"\nN.2=\"and\"@120x20\n"
                            "n=\"gate\"\nG.0=1,2,\nI.2.i1=1.o1\ncEOF\n";
    ASSERT_EQ(openDocumentByName(logic.c_str()), 1);
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    struct Row {
        int block; // 1 the source, 2 the gate
        Qt::KeyboardModifiers keys;
        const char *choose;
        const char *greyed; // an entry shown greyed, or null
        const char *becomes;
    };
    const Row rows[] = {
        {2, Qt::NoModifier, "or", "not", "or"},
        {1, Qt::ControlModifier, "ramp", nullptr, "ramp"},
        {2, Qt::ControlModifier, "xor", "not", "xor"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.choose);
        std::vector<std::string> offered;
        bool greyedShown = row.greyed == nullptr;
        const char *choose = row.choose;
        const char *greyed = row.greyed;
        setConversionMenuRunner([&](QMenu *menu, const QPoint &) {
            int id = 0;
            for (QAction *a : menu->actions()) {
                offered.push_back(a->text().toStdString());
                if (greyed && a->text() == greyed) greyedShown = !a->isEnabled();
                if (a->text() == choose) id = a->data().toInt();
            }
            return id;
        });
        Node *node = getNodeFromID(row.block);
        ASSERT_NE(node, nullptr);
        RECT place = node->rect;
        QWidget *window = tn::ui::windowWidget(node->window);
        ASSERT_NE(window, nullptr);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3),
                          window->mapToGlobal(QPointF(3, 3)), Qt::RightButton, Qt::RightButton,
                          row.keys);
        QCoreApplication::sendEvent(window, &press);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        setConversionMenuRunner(nullptr);
        EXPECT_TRUE(greyedShown);
        ASSERT_FALSE(offered.empty());
        Node *now = getNodeFromID(row.block);
        ASSERT_NE(now->genInfo, nullptr);
        EXPECT_STREQ(now->genInfo->name, row.becomes);
        EXPECT_EQ(now->rect.left, place.left);
        EXPECT_EQ(now->rect.top, place.top);
        EXPECT_EQ(getInputWart(getNodeFromID(2), 1)->source, getOutputWart(getNodeFromID(1), 1));
    }
}

} // namespace
