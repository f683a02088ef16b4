// Block window objects: the window factory, frames that maximise over the
// canvas and size their container, the system menu, block commands and the
// push button of button blocks.
#include "block_window_test_env.h"

#include "tarnis32/app/slider_block.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/window_styles.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QKeyEvent>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace blockwintest;

// ---- The factory -----------------------------------------------------------------------

class BlockWindowFactory : public BlockWindowFixture {};

// Each row pairs a window class name with a check on the widget it must produce. The simNode check
// also rejects CBlockCanvas, so a container made in place of a plain block fails its row. Every
// row uses the same style and rectangle, so the geometry, parent and visibility checks in the loop
// are shared.
TEST_F(BlockWindowFactory, ClassNamesMakeTheirWindowObjects) {
    struct Case {
        const char *name;
        bool (*isRight)(QWidget *);
    } cases[] = {
        {"simNode",
         [](QWidget *w) { return qobject_cast<CBlock *>(w) && !qobject_cast<CBlockCanvas *>(w); }},
        {"SimPlotNode", [](QWidget *w) { return qobject_cast<CBlock *>(w) != nullptr; }},
        {"button", [](QWidget *w) { return qobject_cast<CBlock *>(w) != nullptr; }},
        {"nodeCanvas", [](QWidget *w) { return qobject_cast<CBlockCanvas *>(w) != nullptr; }},
        {"edit",
         [](QWidget *w) {
             auto *b = qobject_cast<CBlock *>(w);
             // The edit class yields a block window that holds the editor as its control, so both
             // the outer and the inner type are checked. The null test on b comes first because
             // control() is called through it.
             return b && qobject_cast<CEditBlock *>(b->control());
         }},
        {"simWart", [](QWidget *w) { return qobject_cast<CWartWnd *>(w) != nullptr; }},
        {"SCROLLBAR", [](QWidget *w) { return qobject_cast<QScrollBar *>(w) != nullptr; }},
        {"SimSlider", [](QWidget *w) { return qobject_cast<CSliderBlock *>(w) != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TnWindow window =
            createBlockWindow(c.name, "title", WS_CHILD | WS_VISIBLE, 10, 20, 120, 60, nullptr);
        // An ASSERT, because the checks below dereference the widget: a failed creation has to end
        // the test here.
        ASSERT_NE(window, nullptr);
        QWidget *made = widget(window);
        EXPECT_TRUE(c.isRight(made));
        // The factory takes x, y, width and height in the same order as QRect, so 120 is a width:
        // the window's last column is x 129.
        EXPECT_EQ(made->geometry(), QRect(10, 20, 120, 60));
        EXPECT_EQ(made->parentWidget(), canvas);
        EXPECT_FALSE(made->isHidden());
        EXPECT_FALSE(made->testAttribute(Qt::WA_NativeWindow));
        tn::ui::destroyWindow(window);
    }
    // The recorded boxes pile up over the whole loop, so this one check covers all the rows.
    EXPECT_TRUE(screen.boxes.empty());

    // Not visible and disabled by the style; class names ignore case.
    TnWindow hidden =
        createBlockWindow("SIMNODE", "", WS_CHILD | WS_DISABLED, 0, 0, 10, 10, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(widget(hidden)->isHidden());
    EXPECT_FALSE(widget(hidden)->isEnabled());
    tn::ui::destroyWindow(hidden);
}

// The comment's editor claims every key before the menus' shortcuts do.
TEST_F(BlockWindowFactory, CommentEditorTakesAcceleratorKeys) {
    // Qt sends ShortcutOverride before it matches shortcuts; a widget that accepts it gets the key
    // as an ordinary key press instead. sendEvent delivers before it returns, so the editor needs
    // neither focus nor a shown window here.
    CEditBlock edit;
    for (auto [key, modifiers] : {std::pair{Qt::Key_F5, Qt::NoModifier},
                                  std::pair{Qt::Key_E, Qt::ControlModifier}}) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        // A new QKeyEvent starts out accepted. Ignoring it first means the check below passes only
        // if the editor itself accepts the event.
        override.ignore();
        QCoreApplication::sendEvent(&edit, &override);
        EXPECT_TRUE(override.isAccepted()) << key;
    }
}

// An unknown class can come in by two ways, creating a window and attaching a block to an existing
// one. Both must show the same message, and neither may leave a window or a binding behind.
TEST_F(BlockWindowFactory, UnknownClassIsReportedAndMakesNothing) {
    Node *gain = block("gain");
    EXPECT_EQ(createBlockWindow("static", "", WS_CHILD, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_TRUE(sawScreenBox("Unknown window class: static"));
    // Both ways produce the same text, so the first message has to go or it would satisfy the
    // second check.
    screen.boxes.clear();
    TnWindow window = createBlockWindow("simNode", "", WS_CHILD, 0, 0, 10, 10, nullptr);
    attachBlockWindow(window, gain, "static");
    EXPECT_TRUE(sawScreenBox("Unknown window class: static"));
    // The window existed before the failed attach and still has no record: the block is not half
    // bound to it.
    EXPECT_EQ(tn::ui::getWindowRecord(window), nullptr);
    tn::ui::destroyWindow(window);

    // No canvas: no window and no message.
    screen.boxes.clear();
    setCanvasWindow(nullptr, nullptr);
    EXPECT_EQ(createBlockWindow("simNode", "", WS_CHILD, 0, 0, 10, 10, nullptr), nullptr);
    EXPECT_TRUE(screen.boxes.empty());
}

// The plugin calls back through a plain function pointer, which can carry no state, so the calls
// are logged in this global. A test assigns a fresh RoutineLog before use, or codes from an
// earlier test would shift the indexes it checks.
struct RoutineLog {
    std::vector<int> codes;
    TnWindow window = nullptr;
    int answer = 1;
} routineLog;

// Stands in for a plugin's window routine. On code 7 lParam holds the address of a 32-bit style
// word that the routine may change in place; on code 2 it notes the window and returns the log's
// answer. The other codes are logged and answered with 0.
int testWindowRoutine(TnWindow window, int code, intptr_t wParam, intptr_t lParam) {
    routineLog.codes.push_back(code);
    if (code == 7)
        *reinterpret_cast<uint32_t *>(lParam) |= 0x100; // the routine widens the extended style
    (void)wParam;
    if (code == 2) routineLog.window = window;
    return code == 2 ? routineLog.answer : 0;
}

// Follows a plugin window from creation to destruction. The routine must be asked for the style
// (code 7) before it is told of the window (code 2), and it hears of the destruction last.
TEST_F(BlockWindowFactory, PluginWindowRoutineIsAskedToldAndKeepsTheRecordFlags) {
    Node *user = block("userFunction");
    // The cast on the next line is right only for this kind of block, so a wrong kind ends the
    // test.
    ASSERT_EQ(user->kind, KIND_USER_DLL);
    auto *plugin = static_cast<PluginBlockRecord *>(user->typeRecord);
    plugin->windowFunction = testWindowRoutine;
    plugin->flags = 0x22;
    plugin->flags2 = 0x01;
    routineLog = RoutineLog{};

    TnWindow window = createNodeWindow(user);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(classOf(window), "nodeCanvas");
    ASSERT_GE(routineLog.codes.size(), 2u);
    EXPECT_EQ(routineLog.codes[0], 7);
    EXPECT_EQ(routineLog.codes[1], 2);
    // The routine is given the inner window kept in the plugin record; the node's own window is
    // the nodeCanvas around it.
    EXPECT_EQ(routineLog.window, plugin->window);
    // Creation adds one bit and keeps those already there: 0x22 | 0x80 is 0xA2. Writing the flags
    // afresh would lose the 0x22.
    EXPECT_EQ(plugin->flags, 0xA2);
    EXPECT_EQ(plugin->flags2, 0x01);

    // Kept aside because destroyNodeWindow clears plugin->window, and the old handle is still
    // needed to show that the inner window is gone.
    TnWindow inner = plugin->window;
    destroyNodeWindow(user);
    EXPECT_EQ(routineLog.codes.back(), kWindowFnDestroy);
    EXPECT_EQ(plugin->window, nullptr);
    EXPECT_FALSE(tn::ui::isWindow(inner));
}

// A block window can get its block in three ways: by binding, through the window word, or from the
// record of the window it is laid over. In each case the block window object and the window word
// must agree on the node.
TEST_F(BlockWindowFactory, BindingSetsTheBlockPointerAndWindowWord) {
    Node *gain = block("gain");
    TnWindow window = createBlockWindow("simNode", "", WS_CHILD, 0, 0, 10, 10, nullptr);
    bindWindowToBlock(window, gain);
    EXPECT_EQ(blockWindowObject(window)->node(), gain);
    EXPECT_EQ(getWindowNode(window), gain);
    setWindowBlockWord(window, nullptr);
    EXPECT_EQ(blockWindowObject(window)->node(), nullptr);
    TnWindow plain = createBlockWindow("SimSlider", "", WS_CHILD, 0, 0, 10, 10, nullptr);
    // The record is set before the covering window is made, since that window takes its block from
    // it.
    tn::ui::setWindowRecord(plain, gain);
    TnWindow covered = subclassBlockCanvas(plain);
    ASSERT_NE(blockWindowObject(covered), nullptr);
    EXPECT_EQ(blockWindowObject(covered)->node(), gain);
    // A window that is already a block window is handed back as it is, so covering it twice does
    // not nest.
    EXPECT_EQ(subclassBlockCanvas(window), window);
    destroyWndByHandle(window);
    // Only the slider is destroyed by name; the window covering it must go along with it, as the
    // last check shows.
    destroyWndByHandle(plain);
    EXPECT_FALSE(tn::ui::isWindow(window));
    EXPECT_FALSE(tn::ui::isWindow(covered));
}

// ---- Frames: maximising, sizing, the system menu ---------------------------------------------

class BlockWindowFrame : public BlockWindowFixture {
  protected:
    // The container around a framed block; null when the node's window is of another type, such as
    // a plain block's.
    CBlockCanvas *boxOf(Node *node) { return qobject_cast<CBlockCanvas *>(widgetOf(node)); }
};

// The command goes to the inner window, but it is the container that grows. The other block is
// hidden and disabled meanwhile, and the second command must undo all of it.
TEST_F(BlockWindowFrame, MaximisingTwiceRestores) {
    Node *plot = block("plot", 80, 80, 240, 120);
    Node *gain = block("gain", 400, 300);
    showCurrentGroup();
    CBlockCanvas *box = boxOf(plot);
    CBlock *inner = box->innerWindow();
    QRect before = box->geometry(), innerBefore = inner->geometry();
    RECT model = plot->rect;

    inner->sysCommand(SC_MAXIMIZE);
    EXPECT_EQ(getMaximizedNode(), plot);
    EXPECT_TRUE(widgetOf(gain)->isHidden());
    EXPECT_FALSE(widgetOf(gain)->isEnabled());
    EXPECT_EQ(box->geometry(), canvasClientArea());
    // The inner window is placed in its container's coordinates, so filling the container means
    // equalling rect(), which starts at (0, 0), and not geometry().
    EXPECT_EQ(inner->geometry(), box->rect());
    EXPECT_TRUE(inner->isFrameMaximized());
    EXPECT_FALSE(box->isHidden());
    // Maximising changes the windows alone. If the large size reached the model, restoring would
    // have nothing to go back to.
    EXPECT_EQ(plot->rect.right, model.right);

    // Cleared so that the check after restoring shows whether the restore itself marks the diagram
    // as changed.
    diagramModified = false;
    inner->sysCommand(SC_MAXIMIZE);
    EXPECT_EQ(getMaximizedNode(), nullptr);
    EXPECT_FALSE(inner->isFrameMaximized());
    EXPECT_EQ(box->geometry(), before);
    EXPECT_EQ(inner->geometry(), innerBefore);
    EXPECT_FALSE(widgetOf(gain)->isHidden());
    EXPECT_TRUE(widgetOf(gain)->isEnabled());
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(plot->rect.left, model.left);
    EXPECT_EQ(plot->rect.bottom, model.bottom);
}

TEST_F(BlockWindowFrame, CloseDuringARunOnlyBeeps) {
    Node *plot = block("plot", 80, 80, 240, 120);
    showNode(plot);
    CBlock *inner = boxOf(plot)->innerWindow();
    setSimRunning(1);
    inner->sysCommand(SC_CLOSE);
    // Deletion is put off to the event loop, so pending events are run while the simulation still
    // counts as running. Otherwise a delete queued by mistake would go unseen.
    QCoreApplication::processEvents();
    setSimRunning(0);
    EXPECT_EQ(screen.beeps, 1);
    ASSERT_TRUE(isLiveNode(plot));
    EXPECT_NE(plot->window, nullptr);

    // Outside a run the block is deleted once the handler is done.
    Node *deleted = nullptr;
    // The fixture empties all hooks, so the deletion has to be supplied here before a close can
    // remove anything.
    blockWindowHooks().deleteNodeUndoable = [](Node *node) { deleteNode(node, 1); };
    deleted = plot;
    inner->sysCommand(SC_CLOSE);
    // The command runs inside a method of the block's own window. Deleting the block at once would
    // destroy that object under the running call, so the block must still be there on return.
    EXPECT_TRUE(isLiveNode(deleted));
    QCoreApplication::processEvents();
    EXPECT_FALSE(isLiveNode(deleted));
}

// In edit mode a new container size is written to the model; in display mode the window returns to
// the size the model holds. Both directions run through the container's own resize handling.
TEST_F(BlockWindowFrame, ResizingSetsTheModelSizeOrSnapsBackInDisplayMode) {
    Node *plot = block("plot", 80, 80, 240, 120);
    showNode(plot);
    CBlockCanvas *box = boxOf(plot);
    box->resize(300, 160);
    EXPECT_EQ(plot->rect.right - plot->rect.left, 300);
    EXPECT_EQ(plot->rect.bottom - plot->rect.top, 160);
    EXPECT_TRUE(diagramModified);
    int tab = canvasMetrics().wartWidth;
    // Tabs take one tab width off each side that has any, so with tabs on one side only the inner
    // window is 300 - tab wide.
    int tabs = (getLeftTabCount(plot) ? tab : 0) + (getRightTabCount(plot) ? tab : 0);
    EXPECT_EQ(box->innerWindow()->width(), 300 - tabs);

    hideNode(plot);
    simSettings.viewOptions = VIEW_DISPLAY_MODE;
    showNode(plot);
    // Looked up again, since hiding and showing may have given the block a new window and left the
    // old pointer stale.
    box = boxOf(plot);
    QRect fixed = box->geometry();
    diagramModified = false;
    box->resize(400, 300);
    EXPECT_EQ(box->geometry(), fixed);
    EXPECT_EQ(plot->rect.right - plot->rect.left, 300);
    EXPECT_FALSE(diagramModified);

    // A plain block window snaps back too.
    Node *gain = block("gain", 400, 40);
    showNode(gain);
    QRect gainRect = widgetOf(gain)->geometry();
    widgetOf(gain)->resize(200, 200);
    EXPECT_EQ(widgetOf(gain)->geometry(), gainRect);
}

// The mouse events go to the inner window's grip, while the size that changes is the container's
// and, through it, the model's.
TEST_F(BlockWindowFrame, DraggingAGripSizesTheContainer) {
    Node *plot = block("plot", 80, 80, 240, 120);
    showNode(plot);
    CBlockCanvas *box = boxOf(plot);
    CBlock *inner = box->innerWindow();
    // Two pixels in from the far corner. The hit test below makes sure this point really is the
    // grip before the drag relies on it.
    QPoint corner(inner->width() - 2, inner->height() - 2);
    ASSERT_EQ(inner->frameHitTest(corner), BlockFrameWidget::HitBottomRight);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, inner->mapToGlobal(QPoint(0, 0)) + at, Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(inner, &event);
    };
    send(QEvent::MouseButtonPress, corner, Qt::LeftButton);
    send(QEvent::MouseMove, corner + QPoint(40, 24), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, corner + QPoint(40, 24), Qt::NoButton);
    // The drag distance is added to the old size: 240 + 40 is 280 and 120 + 24 is 144.
    EXPECT_EQ(box->width(), 280);
    EXPECT_EQ(box->height(), 144);
    EXPECT_EQ(plot->rect.right - plot->rect.left, 280);

    // Never smaller than the kind allows.
    QPoint now(inner->width() - 2, inner->height() - 2);
    // The corner moved with the first drag, so the grip point is worked out anew. Pulling it back
    // by 1000 would make both sizes negative without the lower limit.
    send(QEvent::MouseButtonPress, now, Qt::LeftButton);
    send(QEvent::MouseMove, now - QPoint(1000, 1000), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, now, Qt::NoButton);
    EXPECT_GE(inner->width(), getBlockMinMaxInfo(plot, 0).width());
    EXPECT_GE(inner->height(), getBlockMinMaxInfo(plot, 0).height());
}

TEST_F(BlockWindowFrame, SystemMenuPrintsAndHasNoClose) {
    Node *plot = block("plot", 80, 80, 240, 120);
    showNode(plot);
    CBlock *inner = boxOf(plot)->innerWindow();
    bool print = false, close = false;
    for (const auto &entry : inner->systemMenuEntries()) {
        if (entry.second == SC_PRINT_BLOCK) print = entry.first == "&Print";
        if (entry.second == SC_CLOSE) close = true;
    }
    EXPECT_TRUE(print);
    EXPECT_FALSE(close);
    // Static so that the lambda can set it without a capture. The assignment after it is needed
    // too, as the initialiser runs only once even if the test is repeated.
    static Node *printed = nullptr;
    printed = nullptr;
    blockWindowHooks().printDiagram = [](Node *node, int) { printed = node; };
    inner->sysCommand(260);
    EXPECT_EQ(printed, plot);
}

// ---- Block commands ---------------------------------------------------------------------------

class BlockWindowCommands : public BlockWindowFixture {};

// The type is taken over even when the value does not fit; the warning is all that differs. 1e6 is
// too large for a char, 2.5 would lose its fraction in a long, while 3 and 1e6 fit their char and
// float.
TEST_F(BlockWindowCommands, DataTypesConversionsAndOrder) {
    Node *constant = block("const", 40, 40);
    showNode(constant);
    CBlock *window = blockWindowObject(constant->window);
    struct Case {
        double value;
        int type;
        bool warned;
    } cases[] = {
        {3, T_CHAR, false}, {1e6, T_CHAR, true}, {2.5, T_LONG, true}, {1e6, T_FLOAT, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        screen.boxes.clear();
        clearAllNodeErrors(); // a block in error is not told again
        constant->params[0] = c.value;
        EXPECT_EQ(window->onCommand(c.type), 0);
        EXPECT_EQ(constant->dataType, c.type);
        bool warned = false;
        for (const std::string &box : screen.boxes)
            warned |= box.find("Type unable to hold value") != std::string::npos;
        EXPECT_EQ(warned, c.warned);
    }

    // An unknown command beeps; a category row is no conversion; a type id converts.
    EXPECT_EQ(window->onCommand(12345), 1);
    // Exactly one beep since the start, so none of the conversions above beeped either.
    EXPECT_EQ(screen.beeps, 1);
    EXPECT_EQ(window->onCommand(701), 0);
    int gainId = getNodeGenIdFromName("gain");
    ASSERT_GT(gainId, 700);
    EXPECT_EQ(window->onCommand(gainId), 1);
    // The conversion waits for the event loop, since the command is still running in the window of
    // the block being converted. The same node then carries the new kind.
    QCoreApplication::processEvents();
    EXPECT_EQ(constant->kind, getNodeGenInfo(gainId)->kind);

    // Front and back of the compound's member list.
    Node *other = block("abs", 200, 40);
    showNode(other);
    List *group = getCurrentGroup();
    // 660 moves the block to index 0 and 661 to the last index, count - 1. The list is reordered
    // in place, so the group pointer stays good.
    blockWindowObject(other->window)->onCommand(660);
    EXPECT_EQ(group->items[0], other);
    blockWindowObject(other->window)->onCommand(661);
    EXPECT_EQ(group->items[group->count - 1], other);

    // A comment leaves commands to its edit control.
    Node *comment = block("comment", 40, 200);
    showNode(comment);
    EXPECT_EQ(qobject_cast<CBlockCanvas *>(widgetOf(comment))->innerWindow()->onCommand(T_DOUBLE),
              0);
}

// ---- Button blocks -----------------------------------------------------------------------------

class BlockButtonControl : public BlockWindowFixture {};

// States 0 and 1 fall back to Off and On; state 2 has a text of its own. A block name goes in
// front with two colons, as in Pump::High, and an empty name adds neither name nor colons.
TEST_F(BlockButtonControl, StateLabels) {
    Node *button = block("button");
    auto *record = static_cast<ButtonRecord *>(button->typeRecord);
    record->stateTexts[2] = static_cast<char *>(galloc(8));
    std::strcpy(record->stateTexts[2], "High");
    struct Case {
        const char *name;
        int state;
        const char *label;
    } cases[] = {{"", 0, "Off"},
                 {"", 1, "On"},
                 {"", 2, "High"},
                 {"Pump", 0, "Pump::Off"},
                 {"Pump", 2, "Pump::High"}};
    for (const Case &c : cases) {
        setNodeName(button, c.name);
        EXPECT_STREQ(getButtonStateLabel(button, c.state), c.label);
    }
}

TEST_F(BlockButtonControl, ToggleButtonShowsOneWhilePressedThenZero) {
    Node *button = block("button", 40, 40, 96, 32);
    auto *record = static_cast<ButtonRecord *>(button->typeRecord);
    record->mode = 4;
    // Set before the block is shown: outside display mode a click belongs to the block, and the
    // button would not react.
    simSettings.viewOptions = VIEW_DISPLAY_MODE;
    showNode(button);
    CBlockButton *push = blockWindowObject(button->window)->buttonControl();
    ASSERT_NE(push, nullptr);
    push->show();
    click(push, QEvent::MouseButtonPress, Qt::LeftButton);
    EXPECT_EQ(record->state, 1);
    // The output value follows the state at once, with no simulation step in between.
    EXPECT_EQ(button->output.v.i, 1);
    EXPECT_EQ(push->text().toStdString(), "On");
    click(push, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(record->state, 0);
    EXPECT_EQ(push->text().toStdString(), "Off");
}

// With three states the button counts up and starts over: 0, 1, 2, 0, 1. Command -1 acts as the
// press and 0 as the release.
TEST_F(BlockButtonControl, CyclingButtonAdvancesAndWraps) {
    Node *button = block("button", 40, 40, 96, 32);
    auto *record = static_cast<ButtonRecord *>(button->typeRecord);
    record->mode = 0;
    record->stateCount = 3;
    showNode(button);
    CBlock *window = blockWindowObject(button->window);
    int expected[] = {1, 2, 0, 1};
    for (int state : expected) {
        window->onCommand(-1);
        window->onCommand(0); // the release: ignored outside toggle mode
        EXPECT_EQ(record->state, state);
    }
    // In edit mode a click is the block's, not the button's.
    click(window->buttonControl(), QEvent::MouseButtonPress, Qt::LeftButton);
    click(window->buttonControl(), QEvent::MouseButtonRelease, Qt::LeftButton);
    // The loop ended in state 1; had the click reached the button, the state would now be 2.
    EXPECT_EQ(record->state, 1);
}

} // namespace
