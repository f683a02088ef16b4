/*
 * Makes a compound's level the one shown on the canvas and keeps the state that goes with it.
 * enterCompound is the main path: it has a locked compound unlocked, loads the new level's scroll
 * and display state, swaps the current group and compound, then places tabs and boundary variables
 * before the members are shown. Boundary alignment and animation homes convert between stored and
 * scrolled coordinates, so the scroll state must be the shown level's before they run. The drawing
 * context is cached in the canvas state and fetched again after a release.
 */
#include "tarnis32/app/compound_entry.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/canvas_helpers.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/password_dialog.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QAction>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>
#include <cstring>

using tn::ui::DrawContext;

namespace {

constexpr int kKindAnimate = 48;
constexpr int kKindQuadBlock = 89;
constexpr int kKindDialogConstant = 110;
constexpr uint8_t kWartMarked = 0x02;

// The kind is tested before the cast because typeRecord points to another record type for other
// kinds, such as an AnimateRecord for animation blocks.
CompoundRecord *recordOf(const Node *compound) {
    if (!compound || compound->kind != KIND_COMPOUND) return nullptr;
    return static_cast<CompoundRecord *>(compound->typeRecord);
}

// Visits inputs, then outputs, then the enable tab, which is held outside both lists; empty slots
// are skipped. The count is read afresh on each step, so fn may change a tab but must not take it
// out of its list, or the next one would be passed over.
template <typename Fn> void forEachTab(Node *node, Fn fn) {
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->inputs.items[i])) fn(w);
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->outputs.items[i])) fn(w);
    if (node->enableWart) fn(node->enableWart);
}

template <typename Fn> void forEachMember(List *group, Fn fn) {
    if (!group) return;
    for (uint32_t i = 0; i < group->count; ++i)
        if (auto *member = static_cast<Node *>(group->items[i])) fn(member);
}

// A compound laid out with its sides swapped gets the flip again, so that
// its tabs stand where the level it is seen from expects them.
void reapplyFlip(Node *compound) {
    if (!(compound->flags & NF_SIDES_SWAPPED)) return;
    // flipNodeHorizontal toggles this flag, so it is cleared first: the tabs are flipped once and
    // the flag ends set, as it was.
    compound->flags &= uint8_t(~NF_SIDES_SWAPPED);
    flipNodeHorizontal(compound);
}

// Climbs from the compound itself through its parents, so one embedded diagram or one compound
// with COMPOUND_OPTION_2 makes the levels below it read-only too.
bool inReadOnlyLevel(const Node *compound) {
    for (const Node *p = compound; p; p = p->parent) {
        if (p->kind == KIND_EMBED || (p->flags & NF_EMBEDDED)) return true;
        if (const CompoundRecord *r = recordOf(p); r && (r->flags & COMPOUND_OPTION_2)) return true;
    }
    return false;
}

} // namespace

// ---- Locked compounds -------------------------------------------------------------

bool isCompoundLockedNode(const Node *block) {
    const CompoundRecord *r = recordOf(block);
    return r && (r->flags & COMPOUND_PROTECTED) && !(r->flags & COMPOUND_UNLOCKED);
}

int unlockCompound(Node *compound) {
    CompoundRecord *r = recordOf(compound);
    if (!r) return 0;
    int result = runPasswordDialog(r->password);
    if (result == IDOK) {
        r->flags |= COMPOUND_UNLOCKED;
        return 1;
    }
    if (result == IDNO) appServices().messageBox("Wrong Password", "Password", MB_OK | MB_ICONINFORMATION);
    return 0;
}

// ---- Entering a compound ------------------------------------------------------------

void applyCompoundState(Node *compound) {
    CompoundRecord *r = recordOf(compound);
    if (!r) return;
    applyScrollState(&r->scroll);
    clearSelection();
    // The display mode bit lives in the global settings, so it has to be cleared as well as set;
    // otherwise the previous level's mode would carry over.
    if (r->flags & COMPOUND_OPTION_4)
        simSettings.viewOptions |= VIEW_DISPLAY_MODE;
    else
        simSettings.viewOptions &= uint8_t(~VIEW_DISPLAY_MODE);
    if (auto menus = runControlHooks().enableMenusForRun) menus(isSimulationActive());
    appServices().updateStatusBar();
}

// Worked out from the shown compound, so that it goes with the diagram
// whose state is current and is never written to the file.
bool isLevelReadOnly() {
    Node *shown = getCurrentCompound();
    return shown && inReadOnlyLevel(shown);
}

int enterCompound(Node *block) {
    if (!block) return 0;
    setMaximizedNode(nullptr);
    if (block->kind == KIND_EMBED) block = embeddedRoot(block);
    if (!block || block->kind != KIND_COMPOUND || (block->flags & NF_OPEN)) return 0;
    List *members = compoundMembers(block);
    if (!members) return 0;
    // The password comes before the scroll state, title and flags change, so a refusal leaves the
    // shown level in place.
    if (Node *locked = findLockedCompound(block); locked && !unlockCompound(locked)) return 0;

    AppServices &app = appServices();
    applyCompoundState(block);
    updateTitle(block);

    Node *old = getCurrentCompound();
    if (old) {
        old->flags &= uint8_t(~NF_OPEN);
        reapplyFlip(old);
    }
    block->flags |= NF_OPEN;
    QWidget *canvas = getCanvasWidget();
    if (canvas) canvas->hide();
    beginCanvasBulkChange();
    // The old members have to be hidden while getCurrentGroup still names their group; the next
    // statement replaces it.
    forEachMember(getCurrentGroup(), [&](Node *member) { app.hideNode(member); });
    setCurrentGroup(members);
    reapplyFlip(block);

    if (old) forEachTab(old, [&](Wart *w) { app.destroyWartWindow(w); });
    app.destroyNodeWindow(block);
    setCurrentCompound(block);
    if (getCanvasWindow()) placeNodeWarts(block);

    // Needs the new group, compound and scroll state in place, and runs before the members are
    // shown so that boundary variables appear where they belong.
    alignBoundaryVariables();
    forEachMember(members, [&](Node *member) { app.showNode(member); });
    endCanvasBulkChange();
    if (canvas) {
        canvas->show();
        canvas->update();
    }
    app.treeSelectCompound(block);
    auto mainWindow = requestHooks().getMainWindow;
    broadcastAddonEvent(TSE_VIEW_CHANGED, reinterpret_cast<intptr_t>(block),
                        reinterpret_cast<intptr_t>(mainWindow ? mainWindow() : nullptr));
    return 1;
}

// A variable fed by the shown compound and driving nothing goes to the left edge; one without a
// source that drives a tab of the shown compound goes to the left of that tab. Others keep their
// place, including one that is fed by the boundary and also drives something.
void alignBoundaryVariables() {
    Node *shown = getCurrentCompound();
    ScrollState *scroll = getScrollState();
    if (!shown || !scroll) return;
    const CanvasMetrics &m = canvasMetrics();
    AppServices &app = appServices();
    forEachMember(getCurrentGroup(), [&](Node *v) {
        if (v->kind != KIND_VARIABLE) return;
        Wart *in = getInputWart(v, 1);
        Wart *out = getOutputWart(v, 1);
        Wart *from = in ? in->source : nullptr;
        bool drivesNothing = !out || out->fanOut.count == 0;
        int width = v->rect.right - v->rect.left, height = v->rect.bottom - v->rect.top;
        int x = 0, y = 0;
        if (from && from->owner == shown && drivesNothing) {
            app.getWartPosition(from, &x, &y);
            // The scroll is taken off both coordinates: with wartWidth 8, hPos 100, y 240, vPos 50
            // and lineHeight 16 the left is 16 - 100 = -84 and the top 240 - 50 + 8 = 198.
            setNodeRect(v, 2 * m.wartWidth - scroll->hPos, y - scroll->vPos + m.lineHeight / 2, width, height);
            return;
        }
        if (in && in->source) return;
        if (!out) return;
        for (uint32_t i = 0; i < out->fanOut.count; ++i) {
            auto *to = static_cast<Wart *>(out->fanOut.items[i]);
            if (!to || to->owner != shown) continue;
            app.getWartPosition(to, &x, &y);
            // The minimum lets the variable move left but not right. With x 500, hPos 100, width
            // 60 and wartWidth 8 the limit is 500 - 100 - 60 - 16 = 324: a left of 400 becomes
            // 324, a left of 200 stays.
            int left = std::min(int(v->rect.left), x - scroll->hPos - width - 2 * m.wartWidth);
            setNodeRect(v, left, y - scroll->vPos + m.lineHeight / 2, width, height);
            return;
        }
    });
}

// ---- Blocks -------------------------------------------------------------------------

void flipNodeHorizontal(Node *block) {
    if (!block) return;
    block->flags ^= NF_SIDES_SWAPPED;
    forEachTab(block, [](Wart *w) { flipWartSide(w, 1); });
    if (!block->window) return;
    if (TnWindow content = getNodeContentWindow(block)) {
        if (QWidget *widget = tn::ui::windowWidget(content)) {
            // The content leaves room for a column of tabs, one tab wide, unless the left side has
            // none or display mode is on.
            int x = getLeftTabCount(block) > 0 && !isBlockDisplayMode() ? canvasMetrics().wartWidth : 0;
            widget->move(x, widget->y());
        }
        if (QWidget *bar = tn::ui::windowWidget(getStripChartScrollBar(block))) bar->move(0, bar->y());
    }
    if (block->kind == kKindQuadBlock) updateNodeSize(block);
    invalidateWin(block->window);
}

void moveAnimateHome(Node *block) {
    if (!block || block->kind != kKindAnimate || !block->typeRecord) return;
    auto *home = static_cast<AnimateRecord *>(block->typeRecord);
    ScrollState *scroll = getScrollState();
    int h = scroll ? scroll->hPos : 0, v = scroll ? scroll->vPos : 0;
    // The home is kept without the scroll, so it holds when the canvas is scrolled: left 40 with
    // hPos 100 is stored as 140, and edit mode moves the block back to 140 - 100 = 40.
    if (isBlockDisplayMode()) {
        home->x = block->rect.left + h;
        home->y = block->rect.top + v;
    } else {
        moveNode(block, home->x - h, home->y - v);
    }
}

void markNodeWarts(Node *block) {
    if (block) forEachTab(block, [](Wart *w) { w->flags |= kWartMarked; });
}

// ---- Drawing context ------------------------------------------------------------------

DrawContext *acquireCanvasDC() {
    CanvasState &state = canvasState();
    if (!state.canvasDC)
        if (auto *canvas = qobject_cast<CCanvasWidget *>(getCanvasWidget())) state.canvasDC = &canvas->drawContext();
    if (!state.canvasDC) return nullptr;
    if (state.canvasWindow) selectCanvasClip(state.canvasDC);
    if (QWidget *canvas = getCanvasWidget()) state.canvasDC->selectFont(canvas->font());
    return state.canvasDC;
}

DrawContext *getDrawDC() {
    if (DrawContext *print = getPrintDrawContext()) return print;
    return acquireCanvasDC();
}

void setCanvasDC(DrawContext *dc) {
    CanvasState &state = canvasState();
    state.canvasDC = dc;
    if (dc && state.canvasWindow) selectCanvasClip(dc);
}

// Forgets the pointer without destroying the context; the next acquireCanvasDC fetches the canvas
// widget's again.
void releaseCanvasDC() { canvasState().canvasDC = nullptr; }

// ---- Windows and menus ------------------------------------------------------------------

int isWindowOfClass(TnWindow window, const char *className) {
    const char *name = tn::ui::getWindowClassName(window);
    return name && className && std::strcmp(name, className) == 0 ? 1 : 0;
}

int adjustMenuPosition(const std::vector<std::string> &itemTexts, int position) {
    int count = int(itemTexts.size());
    // Positions up to 5 shift by one for a text-less first item. Higher ones are counted from
    // "&Help", taken as item 8 of the plain bar: if it stands at 10, position 9 becomes 10 + 9 - 8
    // = 11. Without "&Help" the surplus over nine items is added, and the maximum keeps a short
    // bar from lowering the position.
    if (position <= 5) return count > 0 && itemTexts[0].empty() ? position + 1 : position;
    for (int i = 0; i < count; ++i)
        if (itemTexts[size_t(i)] == "&Help") return i + position - 8;
    return std::max(position, position + count - 9);
}

int adjustMenuPosition(int position) {
    std::vector<std::string> texts;
    if (CMainFrame *frame = getMainFrame())
        for (QAction *action : frame->menuBar()->actions())
            if (!action->isSeparator()) texts.push_back(action->text().toStdString());
    return adjustMenuPosition(texts, position);
}
