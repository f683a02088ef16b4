/*
 * Runs the windows of diagram blocks and keeps window and model in step. Mouse, move, resize and
 * menu events arrive at CBlock, which changes the Node attached to it; CBlockCanvas wraps an inner
 * CBlock and leaves room beside it for tabs and a strip chart's scroll bar. The edit and button
 * controls inside a block pass on the clicks meant for the block itself. Moves and sizes are
 * compared with blockWindowGeometry, so a window the model placed does not change the model back.
 * While a block is maximised, the shared maximised node keeps its window geometry out of the
 * model.
 */
#include "tarnis32/app/block_window.h"

#include "platform/ui/draw_context.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/diagram_paint_scope.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/window_styles.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/variables.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// Block kinds handled specially below. isContainerKind spells several of these numbers as
// literals, so a changed value has to be changed there as well.
constexpr int kKindComment = 4;
constexpr int kKindBezel = 5;
constexpr int kKindHistogram = 6;
constexpr int kKindButton = 57;
constexpr int kKindConst = 61;
constexpr int kKindSlider = 74;
constexpr int kKindPlot3D = 106;
constexpr int kKindVideo = 108;
constexpr int kKindAnimation3D = 129;
// In this mode the command itself decides the button's state, instead of stepping through the
// states.
constexpr int kButtonToggleMode = 4;

// Commands of block windows.
enum {
    CMD_PROPERTIES = 230,
    CMD_EXPLODE_COMPOUND = 638,
    CMD_MOVE_TO_FRONT = 660,
    CMD_MOVE_TO_BACK = 661
};

// Null for any other kind, so callers use the result as the test for a button as well as for its
// data.
ButtonRecord *buttonRecord(const Node *node) {
    return node && node->kind == kKindButton ? static_cast<ButtonRecord *>(node->typeRecord)
                                             : nullptr;
}


QFont blockFont() {
    if (const QFont *font = tn::ui::gdiFont(getBlockFont(nullptr))) return *font;
    return QApplication::font();
}

// Climbs from the canvas to the nearest scroll area around it. Hiding forces both policies off,
// while showing leaves it to updateCanvasScrollBars to decide which bars are wanted. Without a
// canvas or a scroll area nothing happens.
void setCanvasScrollBarsShown(bool shown) {
    QWidget *canvas = getCanvasWidget();
    for (QWidget *up = canvas ? canvas->parentWidget() : nullptr; up; up = up->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
            if (shown) {
                updateCanvasScrollBars();
            } else {
                area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            }
            return;
        }
}

void updateCanvasWidget() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

// The model position follows a window the user (or the program) moved:
// the window's offset from where the model puts it is added.
void placeFromWindow(Node *node, QWidget *window) {
    // Only the difference is carried over, so window and model coordinates need not share an
    // origin. A window at (110, 45) that the model puts at (100, 50) shifts the node's rect by
    // (10, -5). A zero difference is the echo of a move made by the model and ends here.
    QPoint delta = window->pos() - blockWindowGeometry(node).topLeft();
    if (delta.isNull()) return;
    placeNode(node, node->rect.left + delta.x(), node->rect.top + delta.y());
    drawNodeLabel(nullptr, node, 0, 0);
    window->update();
}

// Integer types need a whole number within range: T_CHAR takes 127 but neither 128 nor 1.5. NaN
// fails each tested type, because its comparisons are false; types not listed take any value.
bool typeCanHold(int type, double value) {
    auto integral = [value](double low, double high) {
        return value >= low && value <= high && std::floor(value) == value;
    };
    switch (type) {
    case T_FLOAT:
        // A test of range only: a double that loses digits as a float still passes, an infinity
        // does not.
        return std::fabs(value) <= FLT_MAX;
    case T_LONG:
        return integral(-2147483648.0, 2147483647.0);
    case T_CHAR:
        return integral(-128, 127);
    case T_SHORT:
        return integral(-32768, 32767);
    default:
        return true;
    }
}

// The data type constants double as command ids, so onCommand can hand the command straight to
// setNodeDataType.
bool isDataTypeCommand(int command) {
    return command == T_DOUBLE || command == T_FLOAT || command == T_LONG || command == T_CHAR ||
           command == T_SHORT;
}

// The list is fetched once and its count read again at each step, so fn must not replace the
// current group. Null entries are skipped.
void eachGroupMember(const std::function<void(Node *)> &fn) {
    if (List *group = getCurrentGroup())
        for (uint32_t i = 0; i < group->count; ++i)
            if (auto *member = static_cast<Node *>(group->items[i])) fn(member);
}

} // namespace

// Work that may destroy the window whose handler asks for it runs once the
// handler has returned, and only while the block still exists.
void deferForNode(Node *node, std::function<void(Node *)> work) {
    // The queued connection makes the call wait for the event loop even on the same thread. qApp
    // is the receiver, so the call still arrives when the block's window has gone in the meantime.
    QMetaObject::invokeMethod(
        qApp,
        [node, work = std::move(work)] {
            if (isLiveNode(node)) work(node);
        },
        Qt::QueuedConnection);
}

// One shared set, made on first use. A hook may be left unset, so the code here tests each one
// before calling it.
BlockWindowHooks &blockWindowHooks() {
    static BlockWindowHooks hooks;
    return hooks;
}

// ---- Kinds --------------------------------------------------------------------------

bool hasWindowRoutine(const Node *node) {
    // The record is tested before the cast, since a plug-in block may have none yet.
    return node && node->kind == KIND_USER_DLL && node->typeRecord &&
           static_cast<const PluginBlockRecord *>(node->typeRecord)->windowFunction;
}

bool isContainerKind(const Node *node) {
    if (!node) return false;
    switch (node->kind) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 106:
    case 108:
    case 123:
    case 129:
    case 136:
        return true;
    // A plug-in block belongs here only when it brings its own window function.
    case KIND_USER_DLL:
        return hasWindowRoutine(node);
    default:
        return false;
    }
}

// True also means that typeRecord is a PlotRecord and not null; CBlockCanvas::onHScroll casts it
// on the strength of this test alone.
bool isStripChart(const Node *node) {
    return node && node->kind == KIND_PLOT && node->typeRecord &&
           (static_cast<const PlotRecord *>(node->typeRecord)->plotFlags & PLOT_STRIP);
}

// The sizes follow the font metrics of the canvas. With a line height of 16 and a tab width of 0,
// a block of an unlisted kind gets at least 115 by 64. A null node is treated as kind 0 and gets
// that default too.
QSize getBlockMinMaxInfo(const Node *node, int tabWidth) {
    const CanvasMetrics &m = canvasMetrics();
    switch (node ? node->kind : 0) {
    case 3:
    case kKindHistogram:
    case kKindVideo:
        return QSize(40 + tabWidth, 2 * m.lineHeight);
    case kKindComment:
        return QSize(50, 2 * m.lineHeight);
    case kKindBezel:
        return QSize(1, 1);
    case KIND_USER_DLL:
        return QSize(2 * m.charWidth, 2 * m.lineHeight);
    default:
        return QSize(115 + tabWidth, 4 * m.lineHeight);
    }
}

// Builds the node's name, "::" and the state's text: a button named Valve with no text for state 1
// gives "Valve::On". The result lives in one static buffer that the next call overwrites, so
// callers copy it at once, and it is cut to 255 bytes.
const char *getButtonStateLabel(Node *node, int state) {
    static char buffer[256];
    std::string text;
    if (node && node->name && node->name[0]) text = std::string(node->name) + "::";
    ButtonRecord *record = buttonRecord(node);
    // States outside 0 to 15 have no slot in stateTexts and fall back to Off for 0 and On for the
    // rest.
    const char *stateText =
        record && state >= 0 && state < 16 ? record->stateTexts[state] : nullptr;
    text += stateText && stateText[0] ? stateText : (state != 0 ? "On" : "Off");
    std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
    return buffer;
}

// A CBlockCanvas passes as well, being a CBlock; a window of another class gives null.
CBlock *blockWindowObject(TnWindow window) {
    return qobject_cast<CBlock *>(tn::ui::windowWidget(window));
}

TnWindow getViewWindow(Node *node) {
    return node ? tn::ui::getParentWindow(node->window) : nullptr;
}

// createButtonControl turns away other kinds and buttons with an image, so callers need not test
// the node first.
void ensureButtonControl(Node *node) {
    if (CBlock *block = blockWindowObject(node ? node->window : nullptr))
        if (!block->control()) block->createButtonControl();
}

void destroyButtonControl(Node *node) {
    if (CBlock *block = blockWindowObject(node ? node->window : nullptr))
        block->destroyButtonControl();
}

// The model moves first and the window is shown after it. The records that depend on the position
// follow, and a plug-in block is told last, when everything is in place.
void showMovedNode(Node *node, int x, int y) {
    if (!node) return;
    moveNode(node, x, y);
    if (QWidget *window = tn::ui::windowWidget(node->window)) {
        // A bezel is a background for other blocks and must not rise above them.
        if (node->kind != kKindBezel) window->raise();
        window->show();
    }
    // This record keeps its own copy of the position. It is taken from the rect after the move,
    // not from x and y, so it agrees with what moveNode stored.
    if (node->kind == 48 && node->typeRecord) {
        auto *animate = static_cast<AnimateRecord *>(node->typeRecord);
        animate->x = node->rect.left;
        animate->y = node->rect.top;
    }
    if (node->kind == KIND_VARIABLE) bindVariable(node);
    if (node->kind == KIND_USER_DLL)
        userBlockEvent(node, WM_TNX_BLOCK_MOVED, 0, reinterpret_cast<intptr_t>(node));
}

// Goes through the same handler as the scroll bar, so the position is clamped there and legend and
// view time follow. Windows other than a CBlockCanvas are ignored.
void scrollBlockCanvasTo(Node *node, int position) {
    if (auto *box =
            qobject_cast<CBlockCanvas *>(tn::ui::windowWidget(node ? node->window : nullptr)))
        box->onHScroll(SB_THUMBPOSITION, position);
}

void refreshNodePosition(Node *node) {
    // A maximised plot covers the canvas, and its model geometry would shrink it while it still
    // counts as maximised.
    if (!node || (node->kind == KIND_PLOT && getMaximizedNode() == node)) return;
    if (QWidget *window = tn::ui::windowWidget(node->window))
        window->setGeometry(blockWindowGeometry(node));
}

// ---- CBlock ---------------------------------------------------------------------------

CBlock::CBlock(QWidget *parent) : BlockFrameWidget(parent) {}

CBlock::~CBlock() = default;

void CBlock::attachNode(Node *node) {
    // Stored first, because createButtonControl reads the kind and the image from it.
    node_ = node;
    if (node && node->kind == kKindButton) createButtonControl();
}

// Null when the block has no control or when its control is of another class; destroyButtonControl
// and layoutControl tell the two apart by this.
CBlockButton *CBlock::buttonControl() const {
    return qobject_cast<CBlockButton *>(control_);
}

// Null for a block that stands directly on the canvas, and then this window is itself the block's
// outer window.
CBlockCanvas *CBlock::container() const {
    return qobject_cast<CBlockCanvas *>(parentWidget());
}

void CBlock::createButtonControl() {
    // A button with an image gets no push button over it, and an existing control is never made
    // twice.
    if (!node_ || node_->kind != kKindButton || control_ || nodeHasImage(node_)) return;
    auto *button = new CBlockButton(this);
    ButtonRecord *record = buttonRecord(node_);
    button->setText(QString::fromUtf8(getButtonStateLabel(node_, record ? record->state : 0)));
    button->setFont(blockFont());
    control_ = button;
    layoutControl();
    button->show();
}

void CBlock::destroyButtonControl() {
    // Only a push button is removed; a control of another class stays.
    if (!buttonControl()) return;
    delete control_;
    control_ = nullptr;
}

// A push button leaves a strip of wart width free on one side, any other control fills the client
// area. With a client 60 wide and warts of 8, the button is 52 wide and starts at 0, or at 8 when
// the sides are swapped outside Display Mode.
void CBlock::layoutControl() {
    if (!control_) return;
    QRect client = clientRect();
    if (buttonControl()) {
        int tab = canvasMetrics().wartWidth;
        bool flipped = node_ && (node_->flags & NF_SIDES_SWAPPED) && !isBlockDisplayMode();
        control_->setGeometry(client.x() + (flipped ? tab : 0), client.y(),
                              qMax(0, client.width() - tab), client.height());
    } else {
        control_->setGeometry(client);
    }
}

QList<QPair<QString, int>> CBlock::systemMenuEntries() const {
    // The block's system menu has no Close (a block is deleted as an edit)
    // and prints the block.
    QList<QPair<QString, int>> entries = BlockFrameWidget::systemMenuEntries();
    entries.append({QString(), 0});
    entries.append({QStringLiteral("&Print"), SC_PRINT_BLOCK});
    return entries;
}

void CBlock::paintEvent(QPaintEvent *) {
    if (!node_) return;
    // A block of another frame than the active one paints with its diagram.
    FrameDiagramScope own(inactiveFrameOf(this));
    QPainter painter(this);
    // The frame is drawn in widget coordinates, so it comes before the clip and the shifted origin
    // that hold for the block's own painting.
    paintFrame(painter);
    QRect client = clientRect();
    painter.setClipRect(client);
    tn::ui::DrawContext dc(this);
    dc.attachPainter(&painter);
    // From here on (0, 0) is the corner of the client area, which is why the rectangles below
    // start at zero.
    dc.setViewportOrigin(client.x(), client.y());
    int w = client.width(), h = client.height();
    // Compounds and sliders get their whole background here. The other kinds get only the two
    // strips where the tabs sit, and a bezel gets none.
    if (node_->kind == KIND_COMPOUND || node_->kind == kKindSlider) {
        RECT all{0, 0, w, h};
        fillBlockBackground(&dc, node_, &all);
    } else if (node_->kind != kKindBezel) {
        int tab = canvasMetrics().wartWidth;
        RECT left{0, 0, tab, h}, right{w - tab, 0, w, h};
        fillBlockBackground(&dc, node_, &left);
        fillBlockBackground(&dc, node_, &right);
    }
    // A comment is drawn by its edit control, except into a printer.
    if (node_->kind == kKindComment && !outputToPrinter) {
        // The painter is a local of this method, so the context lets go of it on both ways out.
        dc.attachPainter(nullptr);
        return;
    }
    // The diagram font may have changed since the control was made.
    if (node_->kind == kKindButton && control_) control_->setFont(blockFont());
    paintNode(&dc, node_);
    dc.attachPainter(nullptr);
}

void CBlock::resizeEvent(QResizeEvent *event) {
    BlockFrameWidget::resizeEvent(event);
    layoutControl();
    // The user may not size blocks in Display Mode or a locked diagram.
    if (!node_ || handle_ != node_->window || getMaximizedNode() == node_) return;
    if (isBlockDisplayMode() || isBlockReadOnly()) {
        QRect wanted = blockWindowGeometry(node_);
        // setGeometry leads to another resize event; the comparison ends that round once the
        // window is back at its model geometry.
        if (geometry() != wanted) setGeometry(wanted);
    }
}

void CBlock::moveEvent(QMoveEvent *event) {
    BlockFrameWidget::moveEvent(event);
    // Only the outer window stands for the block's position: the inner window of a container has
    // another handle than the node. A maximised window lies over the canvas, and scrolling moves
    // windows without moving blocks, so neither may reach the model.
    if (!node_ || handle_ != node_->window || getMaximizedNode() == node_ || isCanvasScrolling())
        return;
    placeFromWindow(node_, this);
}

bool CBlock::frameDragAllowed(HitArea) const {
    // A locked diagram keeps its blocks where they are; a maximised window
    // only answers its maximise button.
    return node_ && !isBlockReadOnly() && getMaximizedNode() != node_;
}

// Makes this node the dragged one, which frameResizeRequested and frameDragEnded both test. The
// wires are erased first, while the block is still at its old place.
void CBlock::frameDragStarted(HitArea) {
    if (!node_) return;
    if (CTarnisvcView *view = getCanvasView()) view->m_pDragNode = node_;
    eraseNodeWires(node_);
    setDraggedNode(node_);
    includeNodeInClip(node_);
    diagramModified = true;
}

void CBlock::frameDragEnded() {
    // A drag that has already ended, or that now belongs to another node, is not ended a second
    // time.
    if (!node_ || getDraggedNode() != node_) return;
    endSingleDrag();
}

void CBlock::frameResizeRequested(const QRect &geometry) {
    // The wires leave the old place and follow to the new one.
    struct WiresFollow {
        // The constructor erases the wires before the geometry changes and the destructor draws
        // them after it, on each way out of the method. A node that is not being dragged gives
        // null, and its wires are left alone.
        Node *node;
        explicit WiresFollow(Node *n) : node(n) {
            if (node) eraseNodeWires(node);
        }
        ~WiresFollow() {
            if (node) drawNodeWires(node);
        }
    } follow(node_ && getDraggedNode() == node_ ? node_ : nullptr);
    CBlockCanvas *box = container();
    if (!box) {
        setGeometry(geometry);
        return;
    }
    // The grips are the inner window's, the size is the container's.
    QRect old = this->geometry();
    // Each edge of the container moves as far as the same edge of this window: pulling the right
    // grip out by 20 makes the container 20 wider and leaves its left edge in place.
    QRect outer =
        box->geometry().adjusted(geometry.left() - old.left(), geometry.top() - old.top(),
                                 geometry.right() - old.right(), geometry.bottom() - old.bottom());
    QRect area = canvasClientArea();
    // The size is limited to the canvas by trimming right and bottom. An invalid area sets no
    // limit.
    if (area.isValid()) {
        outer.setWidth(qMin(outer.width(), area.width()));
        outer.setHeight(qMin(outer.height(), area.height()));
    }
    // This window is not sized here; it follows when the container's resizeEvent lays out its
    // inside.
    box->setGeometry(outer);
}

QSize CBlock::minimumTrackSize() const {
    return getBlockMinMaxInfo(node_, 0);
}

void CBlock::clientMousePress(QMouseEvent *event) {
    QPoint p = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        // An armed tool of the view takes the click and is disarmed.
        if (CTarnisvcView *view = getCanvasView(); view && view->m_pfnMouseTool && node_) {
            // Copied before disarming, so the tool runs with the view already disarmed and a tool
            // it arms in turn stays armed.
            MouseTool tool = view->m_pfnMouseTool;
            // The tools take canvas points.
            QPoint at = view->widget() ? mapTo(view->widget(), p) : p;
            view->disarmMouseTool();
            tool(node_, 1, &at);
            return;
        }
        // Set before the handler runs, so the handler already sees the button as down; the release
        // clears it in the same order.
        lButtonDown_ = true;
        onLButtonDown(p, event->modifiers());
        break;
    case Qt::RightButton:
        onRButtonDown(p, event->modifiers());
        break;
    case Qt::MiddleButton:
        onMButtonDown(p, event->modifiers());
        break;
    default:
        break;
    }
}

void CBlock::clientMouseMove(QMouseEvent *event) {
    onMouseMove(event->position().toPoint(), event->modifiers());
}

void CBlock::clientMouseRelease(QMouseEvent *event) {
    QPoint p = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton:
        lButtonDown_ = false;
        onLButtonUp(p, event->modifiers());
        break;
    case Qt::RightButton:
        onRButtonUp(p, event->modifiers());
        break;
    case Qt::MiddleButton:
        onMButtonUp(p, event->modifiers());
        break;
    default:
        break;
    }
}

void CBlock::clientMouseDoubleClick(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        onLButtonDblClk(event->position().toPoint(), event->modifiers());
}

// Commands are tried in a fixed order: those common to all blocks, then the button's, then type
// conversion and data types. A button with a record takes whatever gets that far, so conversions
// and data types do not reach it. The data type branch returns 0 after doing its work, so 0 does
// not mean that nothing changed.
int CBlock::onCommand(int command) {
    if (!node_) return 0;
    BlockWindowHooks &hooks = blockWindowHooks();
    // The container's window for a block that has one, otherwise this window.
    QWidget *outer = tn::ui::windowWidget(node_->window);
    switch (command) {
    case CMD_PROPERTIES:
        if (hooks.openBlockDialog) hooks.openBlockDialog(node_, 0);
        return 1;
    case CMD_MOVE_TO_FRONT:
        if (outer) outer->raise();
        moveNodeToFront(node_);
        // Raising this block may have lifted a bezel, so the bezels go back behind the others.
        lowerBezels();
        return 1;
    case CMD_MOVE_TO_BACK:
        if (outer) outer->lower();
        moveNodeToBack(node_);
        return 1;
    case CMD_EXPLODE_COMPOUND:
        // Opening the compound takes this window away.
        deferForNode(node_, [](Node *node) { appServices().enterCompound(node); });
        return 1;
    default:
        break;
    }
    if (node_->kind == kKindComment) return 0; // the edit control's
    if (ButtonRecord *record = buttonRecord(node_)) {
        int state = record->state;
        if (record->mode == kButtonToggleMode) {
            // The press sends -1 and gives state 1, and the click on release sends 0 and gives
            // state 0, so the button is on while it is held.
            state = command == -1 ? 1 : 0;
        } else {
            // Only the press steps the state. The 0 that follows on release is swallowed, or one
            // click would count twice.
            if (command != -1) return 1;
            // A button that names no states still switches between Off and On.
            int count = record->stateCount > 0 ? record->stateCount : 2;
            // Wraps to the first state: with three states 0, 1, 2 is followed by 0.
            state = (state + 1) % count;
        }
        record->state = state;
        node_->output.v.i = state;
        // While a simulation is active, the blocks fed by this output are evaluated at once with
        // the new state.
        if (isSimulationActive()) runEvaluationPass();
        if (CBlockButton *button = buttonControl())
            button->setText(QString::fromUtf8(getButtonStateLabel(node_, state)));
        return 1;
    }
    if ((command >= 700 && command < 700 + BUILTIN_TYPE_ROWS) || isUserBlockId(command)) {
        const NodeGenInfo *type = getNodeGenInfo(command);
        // Looked up before the work is queued, so an unknown id or a category heading is refused
        // now.
        if (!type || isCategoryRow(type)) return 0;
        // The conversion may make the block's windows anew.
        deferForNode(node_, [type](Node *node) { convertNodeType(node, type); });
        return 1;
    }
    if (isDataTypeCommand(command)) {
        // Read before the type changes, because the check below needs the value as it was. A
        // constant of 300 set to T_CHAR brings the warning, since that type ends at 127.
        double value = node_->params ? node_->params[0] : node_->output.v.d;
        setNodeDataType(node_, command);
        if (node_->kind == kKindConst && !typeCanHold(command, value))
            nodeWarnMsg(node_, "Type unable to hold value");
        if (outer) outer->update();
        update();
        return 0;
    }
    appServices().messageBeep();
    return 1;
}

void CBlock::sysCommand(int command) {
    if (!node_) return;
    BlockWindowHooks &hooks = blockWindowHooks();
    if (command >= SC_PRINT_BLOCK && command <= SC_PRINT_BLOCK_LAST) {
        if (hooks.printDiagram) hooks.printDiagram(node_, 0);
        return;
    }
    switch (command) {
    case SC_SIZE:
    case SC_MOVE:
        // The 3D kinds answer sizing and moving by resetting their view instead of passing the
        // command to the container.
        if (node_->kind == kKindPlot3D || node_->kind == kKindAnimation3D) {
            if (hooks.reset3DView) hooks.reset3DView(node_);
        } else if (CBlockCanvas *box = container()) {
            // The container handles both of these commands itself, so the call does not come back
            // here.
            box->sysCommand(command);
        }
        return;
    case SC_MAXIMIZE:
        // A second maximise restores the block. While another block is maximised the command does
        // nothing.
        if (getMaximizedNode() == node_)
            restoreFromMaximized();
        else if (!getMaximizedNode())
            maximizeOverCanvas();
        return;
    // Blocks have no minimised state; both commands only undo a maximise.
    case SC_MINIMIZE:
    case SC_RESTORE:
        restoreFromMaximized();
        return;
    case SC_CLOSE:
        // During a simulation closing is refused with a beep, and for a maximised block it only
        // restores the window. Otherwise the block is deleted, but deferred, because that destroys
        // the window this handler runs in.
        if (isSimulationActive()) {
            appServices().messageBeep();
        } else if (getMaximizedNode() == node_) {
            restoreFromMaximized();
        } else {
            deferForNode(node_, [](Node *node) {
                if (BlockWindowHooks &h = blockWindowHooks(); h.deleteNodeUndoable)
                    h.deleteNodeUndoable(node);
                else
                    deleteNode(node, 1);
            });
        }
        return;
    default:
        return;
    }
}

void CBlock::maximizeOverCanvas() {
    CBlockCanvas *box = container();
    // Hides and disables the whole group, which may include this block; its own window is enabled
    // and shown again at the end.
    eachGroupMember([](Node *member) {
        if (QWidget *w = tn::ui::windowWidget(member->window)) {
            w->setEnabled(false);
            w->hide();
        }
    });
    // Set before any geometry changes: resizeEvent and moveEvent leave a maximised node alone, so
    // the canvas-sized window does not become the block's size in the model.
    setMaximizedNode(node_);
    if (canvasState().horzScrollBar || canvasState().vertScrollBar)
        setCanvasScrollBarsShown(false);
    else
        updateCanvasWidget();
    hide();
    hideNodeWarts(node_);
    if (Node *compound = getCurrentCompound()) hideNodeWarts(compound);
    updateCanvasWidget();
    // Read only after the scroll bars are hidden, since they take room from the client area.
    QRect area = canvasClientArea();
    if (box) {
        box->showMaximizedOver(area);
    } else {
        setGeometry(area);
        setFrameMaximized(true);
        setEnabled(true);
        show();
        raise();
    }
}

// Undoes maximizeOverCanvas and does nothing unless this block is the maximised one, so callers
// need not check.
void CBlock::restoreFromMaximized() {
    if (!node_ || getMaximizedNode() != node_) return;
    CBlockCanvas *box = container();
    QWidget *outer = box ? static_cast<QWidget *>(box) : this;
    outer->setEnabled(false);
    showNodeWarts(node_);
    if (Node *compound = getCurrentCompound()) showNodeWarts(compound);
    eachGroupMember([](Node *member) { enableNodeWindow(member); });
    outer->hide();
    // Both marks are cleared before the geometry is set: the event handlers then treat the window
    // as a normal one again, and layoutInner would pass over an inner window still marked as
    // maximised.
    setMaximizedNode(nullptr);
    setFrameMaximized(false);
    // Putting the window back is no change of the diagram.
    bool modified = diagramModified;
    outer->setGeometry(blockWindowGeometry(node_));
    if (box) box->layoutInner();
    show();
    outer->setEnabled(true);
    outer->show();
    // Qt delivers the move and resize events of a hidden window when it is shown, so the flag is
    // put back only after the windows are visible.
    diagramModified = modified;
    rebuildCanvasClip();
    updateCanvasWidget();
    setCanvasScrollBarsShown(true);
}

// The slider's position is kept in a dynamic property from 0 to 1000, which reads as 0 until it is
// first set. A page to the right from 950 gives 1050 and is held at 1000.
void CBlock::onHScroll(int code, int position) {
    if (!node_ || node_->kind != kKindSlider) return;
    int old = property("sliderPosition").toInt();
    int pos = old;
    switch (code) {
    case SB_LINELEFT:
        pos -= 10;
        break;
    case SB_LINERIGHT:
        pos += 10;
        break;
    case SB_PAGELEFT:
        pos -= 100;
        break;
    case SB_PAGERIGHT:
        pos += 100;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = position;
        break;
    default:
        return;
    }
    pos = qBound(0, pos, 1000);
    // No change, no hook call: pushing against an end of the range does not set the value again.
    if (pos == old) return;
    setProperty("sliderPosition", pos);
    if (blockWindowHooks().setSliderScrollPos)
        blockWindowHooks().setSliderScrollPos(node_, pos, 1, 1);
}

// ---- CBlockCanvas -------------------------------------------------------------------------

CBlockCanvas::CBlockCanvas(QWidget *parent) : CBlock(parent) {}

// The first direct child that is a CBlock, or null while the container has none, so callers test
// the result.
CBlock *CBlockCanvas::innerWindow() const {
    for (QObject *child : children())
        if (auto *block = qobject_cast<CBlock *>(child)) return block;
    return nullptr;
}

void CBlockCanvas::paintEvent(QPaintEvent *) {
    // The inner window paints the block; here only the room beside it.
    if (!node_ || node_->kind == kKindBezel) return;
    FrameDiagramScope own(inactiveFrameOf(this));
    QPainter painter(this);
    tn::ui::DrawContext dc(this);
    dc.attachPainter(&painter);
    RECT all{0, 0, width(), height()};
    fillBlockBackground(&dc, node_, &all);
    dc.attachPainter(nullptr);
}

void CBlockCanvas::showMaximizedOver(const QRect &area) {
    // Keeps resizeEvent from taking the canvas size for a new block size.
    inSize_ = true;
    setGeometry(area);
    inSize_ = false;
    if (CBlock *inner = innerWindow()) {
        // Marked first, so that layoutInner leaves this window alone. Maximised, it takes the
        // whole container, with no room kept for tabs or a scroll bar.
        inner->setFrameMaximized(true);
        inner->setGeometry(rect());
        inner->setEnabled(true);
        inner->show();
    }
    setEnabled(true);
    show();
    raise();
}

// Shares out the container's room. At 200 by 100 with tabs of 8 on both sides and a scroll bar 16
// high, the inner window gets x 8, width 184 and height 84, and the bar lies below it at y 84.
void CBlockCanvas::layoutInner() {
    if (!node_) return;
    CBlock *inner = innerWindow();
    bool display = isBlockDisplayMode();
    int tab = canvasMetrics().wartWidth;
    int h = height();
    int barHeight = isStripChart(node_) ? scrollBarHeight() : 0;
    h -= barHeight;
    int x = 0, w = width();
    // In Display Mode, and for comments, no room is kept for tabs.
    if (!display && node_->kind != kKindComment) {
        if (getLeftTabCount(node_) > 0) x = tab, w -= tab;
        if (getRightTabCount(node_) > 0) w -= tab;
    }
    // The lower limit of zero covers a container narrower than its tabs or lower than its bar.
    if (inner && !inner->isFrameMaximized()) inner->setGeometry(x, 0, qMax(0, w), qMax(0, h));
    if (QWidget *bar = tn::ui::windowWidget(getStripChartScrollBar(node_)))
        bar->setGeometry(x, h, qMax(0, w), barHeight);
}

void CBlockCanvas::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!node_ || inSize_ || getMaximizedNode() == node_) return;
    // The geometry calls below send further resize and move events, which this flag turns away.
    // Each way out has to clear it, or the container would ignore later sizing.
    inSize_ = true;
    // No sizing by the user in Display Mode or a locked diagram.
    if (isBlockDisplayMode() || isBlockReadOnly()) {
        QRect wanted = blockWindowGeometry(node_);
        if (geometry() != wanted) setGeometry(wanted);
        inSize_ = false;
        return;
    }
    // The window took the size the model has (it was made, shown or
    // sized by the model): only the inside follows.
    if (size() == blockWindowGeometry(node_).size()) {
        layoutInner();
        inSize_ = false;
        return;
    }
    BlockWindowHooks &hooks = blockWindowHooks();
    // Past this point the user has changed the size. A bezel stores it through its own routine and
    // goes back behind the other blocks.
    if (node_->kind == kKindBezel) {
        storeNodeSizeFromWindow(node_, width(), height());
        lower();
    } else if (node_->kind == kKindPlot3D || node_->kind == kKindAnimation3D) {
        if (hooks.reset3DView) hooks.reset3DView(node_);
    }
    diagramModified = true;
    CBlock *inner = innerWindow();
    if (!inner || !inner->isFrameMaximized()) {
        // Wires are erased while the node still has its old rect; the warts are placed once the
        // new one is stored.
        eraseNodeWires(node_);
        // The rect in the model leaves out the strip chart's scroll bar: a window 216 high with a
        // bar of 16 gives a block 200 high.
        int h = height() - (isStripChart(node_) ? scrollBarHeight() : 0);
        node_->rect.right = node_->rect.left + width();
        node_->rect.bottom = node_->rect.top + h;
        if (width() != canvasState().width && height() != canvasState().height) layoutInner();
        placeNodeWarts(node_);
        if (hooks.layoutStripChart && isStripChart(node_)) hooks.layoutStripChart(node_);
        update();
        if (inner) inner->update();
    }
    inSize_ = false;
}

void CBlockCanvas::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // With inSize_ set, the move comes from this class's own setGeometry and not from the user.
    if (!node_ || inSize_ || getMaximizedNode() == node_ || isCanvasScrolling()) return;
    placeFromWindow(node_, this);
}

// Takes sizing and moving itself and hands the rest to CBlock, which passes just those two to a
// container.
void CBlockCanvas::sysCommand(int command) {
    if (!node_) return;
    if (command == SC_SIZE) {
        lowerBezels();
    } else if (command == SC_MOVE) {
        update();
        if (CBlock *inner = innerWindow()) inner->update();
    } else {
        CBlock::sysCommand(command);
    }
}

// Scrolls a strip chart. In stripScroll the entries used are 0 for the page, 2 for the position
// and 3 for the end of the range. With page 10 and range 100, a page to the right from 95 gives
// 105 and stops at 100.
void CBlockCanvas::onHScroll(int code, int position) {
    if (!isStripChart(node_)) return;
    auto *plot = static_cast<PlotRecord *>(node_->typeRecord);
    int old = plot->stripScroll[2];
    int range = plot->stripScroll[3];
    // A page of at least 1 makes the page commands move even when no page size is stored.
    int page = plot->stripScroll[0] > 0 ? plot->stripScroll[0] : 1;
    int pos = old;
    switch (code) {
    case SB_LINELEFT:
        pos -= 1;
        break;
    case SB_LINERIGHT:
        pos += 1;
        break;
    case SB_PAGELEFT:
        pos -= page;
        break;
    case SB_PAGERIGHT:
        pos += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        pos = position;
        break;
    default:
        return;
    }
    // A negative range counts as 0, since qBound needs an upper limit not below the lower one.
    pos = qBound(0, pos, qMax(0, range));
    if (pos == old) return;
    plot->stripScroll[2] = pos;
    plot->stripScroll[1] = -1;
    BlockWindowHooks &hooks = blockWindowHooks();
    // Position and view time are stored before the repaint and the legend, which follow below.
    // Without the hook the view time stays as it was.
    if (hooks.stripChartTimeAt) plot->stripViewTime = hooks.stripChartTimeAt(node_, pos);
    if (auto *bar =
            qobject_cast<QScrollBar *>(tn::ui::windowWidget(getStripChartScrollBar(node_)))) {
        // setValue would signal the change and could start another scroll; the blocker keeps the
        // bar quiet.
        QSignalBlocker quiet(bar);
        bar->setValue(pos);
    }
    if (CBlock *inner = innerWindow()) inner->update();
    if (hooks.drawStripChartLegend) hooks.drawStripChartLegend(node_);
}

// ---- CEditBlock -----------------------------------------------------------------------------

CEditBlock::CEditBlock(QWidget *parent) : QTextEdit(parent) {}

bool CEditBlock::event(QEvent *event) {
    // Accepting this event tells Qt to deliver the key to the editor as ordinary input rather than
    // trigger a shortcut bound to it, so keys that are also menu shortcuts still edit the text.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

CBlock *CEditBlock::block() const {
    return qobject_cast<CBlock *>(parentWidget());
}
Node *CEditBlock::node() const {
    return block() ? block()->node() : nullptr;
}

namespace {
// Without the hook the text keeps the mouse; with it the hook decides for each event whether the
// comment is being edited.
bool commentTakesMouse(Node *node) {
    auto test = blockWindowHooks().isCommentTextEditing;
    return !test || test(node);
}
} // namespace

void CEditBlock::mousePressEvent(QMouseEvent *event) {
    CBlock *parent = block();
    QPoint p = parent ? mapTo(parent, event->position().toPoint()) : QPoint();
    // The right button goes to the block even while the text is being edited, with the point in
    // the block's coordinates.
    if (parent && event->button() == Qt::RightButton) {
        parent->onRButtonDown(p, event->modifiers());
        return;
    }
    if (!parent || commentTakesMouse(node())) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    // When the text is not being edited, a left press belongs to the block and other buttons are
    // dropped.
    if (event->button() == Qt::LeftButton) parent->onLButtonDown(p, event->modifiers());
}

void CEditBlock::mouseMoveEvent(QMouseEvent *event) {
    CBlock *parent = block();
    // Follows the same choice as the press, so a drag begun on the block continues there and a
    // text selection stays in the editor.
    if (!parent || commentTakesMouse(node())) {
        QTextEdit::mouseMoveEvent(event);
        return;
    }
    parent->onMouseMove(mapTo(parent, event->position().toPoint()), event->modifiers());
}

// ---- CBlockButton -----------------------------------------------------------------------------

CBlockButton::CBlockButton(CBlock *parent) : QPushButton(parent) {
    // Pushing the button does not take the keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    // The button's own click (on release) is the command the block window
    // gets from its control: 0.
    connect(this, &QPushButton::clicked, this, [this] {
        if (CBlock *parent = block()) parent->onCommand(0);
    });
}

CBlock *CBlockButton::block() const {
    return qobject_cast<CBlock *>(parentWidget());
}
Node *CBlockButton::node() const {
    return block() ? block()->node() : nullptr;
}

// A press either works the button or belongs to the block. Without a block or a button record it
// is an ordinary push button press.
void CBlockButton::mousePressEvent(QMouseEvent *event) {
    CBlock *parent = block();
    Node *node = this->node();
    ButtonRecord *record = buttonRecord(node);
    if (!parent || !record) {
        QPushButton::mousePressEvent(event);
        return;
    }
    QPoint p = event->position().toPoint();
    QPoint inParent = mapTo(parent, p);
    bool images = nodeHasImage(node);
    bool running = isSimulationActive() != 0;
    // Modes other than 0 and toggle are left to the click hook, which gets the point in the
    // control's coordinates, as are buttons with an image.
    bool moded = record->mode != 0 && record->mode != kButtonToggleMode;
    auto click = blockWindowHooks().clickButtonBlock;
    if (!images) setFont(blockFont());
    if (event->button() == Qt::RightButton) {
        // With Shift or Ctrl a right press is a right click on the block. Without them it works
        // the button, whether or not a simulation is running.
        bool shiftOrCtrl = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (shiftOrCtrl) {
            parent->onRButtonDown(inParent, event->modifiers());
        } else if (moded || images) {
            if (click) click(node, p.x(), p.y(), 1);
        } else {
            parent->onCommand(-1);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // While the diagram is being edited a left press is for the block. Returning before
    // QPushButton sees it means that no click follows on release and the state stays as it is.
    if (!running && !isBlockDisplayMode()) {
        parent->onLButtonDown(inParent, event->modifiers());
        return;
    }
    if (moded || images) {
        if (click) click(node, p.x(), p.y(), 1);
    } else {
        parent->onCommand(-1);
    }
    // Called after the command, so QPushButton goes down and its click on release sends the 0 that
    // ends the held state in toggle mode.
    QPushButton::mousePressEvent(event);
}

void CBlockButton::mouseReleaseEvent(QMouseEvent *event) {
    // The base class comes first, because it emits the click and so runs command 0 before the
    // focus goes to the canvas.
    QPushButton::mouseReleaseEvent(event);
    if (QWidget *canvas = getCanvasWidget()) canvas->setFocus();
}

void CBlockButton::mouseMoveEvent(QMouseEvent *event) {
    Node *node = this->node();
    // Dragging over an image with the left button held repeats the hook at each new point.
    if (node && nodeHasImage(node) && (event->buttons() & Qt::LeftButton))
        if (auto click = blockWindowHooks().clickButtonBlock) {
            QPoint p = event->position().toPoint();
            click(node, p.x(), p.y(), 1);
        }
    QPushButton::mouseMoveEvent(event);
}
