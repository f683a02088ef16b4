/*
 * Lines up the selected blocks, selects all blocks and shows the two block context menus.
 * alignmentCommand is the way in for a command id: it records one undo step for the whole
 * selection, runs one alignment and repaints the canvas. The alignments called directly do neither
 * of these. They work on a copy of the selection in its own order and move blocks through
 * moveBlock, so that windows and tabs stay with them. The menus turn a choice into a command id
 * and hand it to the block's window or the main frame.
 */
#include "tarnis32/app/view_align.h"

#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_records.h"

#include <QMenu>
#include <QWidget>

#include <vector>

namespace {

constexpr int kUndoMoveSelection = 318;
constexpr int kAlignOutputPasses = 10;
constexpr int kKindCompound = 16;

// Copies the list without null entries, so index 0 is a real block, the reference for the left,
// right and top alignments. No selection gives an empty vector.
std::vector<Node *> selectionInOrder() {
    std::vector<Node *> nodes;
    List *selection = getSelection();
    for (uint32_t i = 0; selection && i < selection->count; ++i)
        if (auto *n = static_cast<Node *>(selection->items[i])) nodes.push_back(n);
    return nodes;
}

// Has to run before the first block moves; without the hook nothing is recorded.
void recordMoveSelection() {
    if (auto add = modelHooks().addUndoRecord) add(kUndoMoveSelection, getSelection(), nullptr);
}

// moveNode, with the block's window and tabs following.
void moveBlock(Node *node, int x, int y) {
    moveNode(node, x, y);
    refreshNodePosition(node);
    placeNodeWarts(node);
}

// A tab's y on the canvas: its place in its block's window plus the
// block's top (the open compound's own tabs sit on the canvas already).
int tabCanvasY(Wart *tab) {
    int x = 0, y = 0;
    getWartPosition(tab, &x, &y);
    Node *owner = tab->owner;
    if (owner && !isOpenCompoundNode(owner)) y += owner->rect.top;
    return y;
}

int width(const Node *n) { return n->rect.right - n->rect.left; }

void refreshCanvas() {
    if (QWidget *canvas = getCanvasWidget()) canvas->update();
}

} // namespace

// The range test relies on the alignment ids running without a gap from ID_ALIGN_LEFT to
// ID_ALIGN_OUTPUTS.
bool isAlignmentCommand(int id) {
    return (id >= ID_ALIGN_LEFT && id <= ID_ALIGN_OUTPUTS) || id == ID_MENU_MOVE_TO_FRONT ||
           id == ID_MENU_MOVE_TO_BACK || id == ID_SELECT_ALL;
}

bool alignmentCommandEnabled(int id) {
    if (id >= ID_ALIGN_LEFT && id <= ID_ALIGN_OUTPUTS) return hasSelection();
    return true;
}

// The first block stays where it is and the others take its left edge, each keeping its own top.
// With fewer than two blocks nothing moves.
void alignSelectionLeft() {
    std::vector<Node *> nodes = selectionInOrder();
    for (size_t i = 1; i < nodes.size(); ++i) moveBlock(nodes[i], nodes[0]->rect.left, nodes[i]->rect.top);
}

// The new left edge is the shared right edge less the block's own width: for a right edge of 200,
// a block 60 wide goes to 140.
void alignSelectionRight() {
    std::vector<Node *> nodes = selectionInOrder();
    for (size_t i = 1; i < nodes.size(); ++i)
        moveBlock(nodes[i], nodes[0]->rect.right - width(nodes[i]), nodes[i]->rect.top);
}

void alignSelectionTop() {
    std::vector<Node *> nodes = selectionInOrder();
    for (size_t i = 1; i < nodes.size(); ++i) moveBlock(nodes[i], nodes[i]->rect.left, nodes[0]->rect.top);
}

// Only the origin's y is used; each block keeps its left edge. From y 100, blocks 30 and 50 high
// get tops of 100 and 130, and the next one 180.
void stackSelection() {
    TnPoint origin{};
    if (!getStackOrigin(&origin)) return;
    int y = origin.y;
    for (Node *n : selectionInOrder()) {
        moveBlock(n, n->rect.left, y);
        // Read after the move, since the next block starts at this one's new bottom.
        y = n->rect.bottom;
    }
}

// Levels each block's first input with the tab that feeds it, so a source at 120 and an input at
// 95 move the block down by 25. There is one pass in selection order: a block is not revisited
// when its source moves later.
void alignSelectionInputs() {
    for (Node *n : selectionInOrder()) {
        Wart *input = getInputWart(n, 1);
        if (!input || !input->source) continue;
        int dy = tabCanvasY(input->source) - tabCanvasY(input);
        if (dy) moveBlock(n, n->rect.left, n->rect.top + dy);
    }
}

// Levels each first output with the tab it drives. One pass may not do, because a driven block can
// move after its driver was aligned. With A driving B and B driving C, and A and B selected in
// that order, A goes to B, then B to C; the second pass brings A along, and the third finds
// nothing to move and ends the loop.
int alignSelectionOutputs() {
    int passes = 0;
    bool moved = true;
    // The limit is needed because blocks wired in a loop can chase each other without settling.
    while (moved && passes < kAlignOutputPasses) {
        moved = false;
        ++passes;
        for (Node *n : selectionInOrder()) {
            Wart *output = getOutputWart(n, 1);
            if (!output || output->fanOut.count == 0) continue;
            // An output may drive several tabs; the first one decides.
            auto *driven = static_cast<Wart *>(output->fanOut.items[0]);
            int dy = tabCanvasY(driven) - tabCanvasY(output);
            if (!dy) continue;
            int before = n->rect.top;
            moveBlock(n, n->rect.left, n->rect.top + dy);
            // Compares the actual tops, so a move that left the block where it was does not call
            // for another pass.
            if (n->rect.top != before) moved = true;
        }
    }
    diagramModified = true;
    return passes;
}

// Collects the blocks first, so selecting them cannot disturb the walk over the group. Blocks
// already selected are skipped.
void selectAllBlocks() {
    List *group = getCurrentGroup();
    std::vector<Node *> nodes;
    for (uint32_t i = 0; group && i < group->count; ++i)
        if (auto *n = static_cast<Node *>(group->items[i])) nodes.push_back(n);
    for (Node *n : nodes)
        if (!(n->flags & NF_SELECTED)) setNodeSelected(n, 1);
}

// Returns 0 only for ids that are not its own, and 1 even when there was nothing to do.
int alignmentCommand(int id) {
    if (!isAlignmentCommand(id)) return 0;
    if (id == ID_MENU_MOVE_TO_FRONT || id == ID_MENU_MOVE_TO_BACK) return 1; // no effect
    if (id == ID_SELECT_ALL) {
        selectAllBlocks();
        return 1;
    }
    // Leaving here keeps an undo step without any moved block from being recorded.
    if (!hasSelection()) return 1;
    recordMoveSelection();
    switch (id) {
    case ID_ALIGN_LEFT: alignSelectionLeft(); break;
    case ID_ALIGN_RIGHT: alignSelectionRight(); break;
    case ID_ALIGN_STACK: stackSelection(); break;
    case ID_ALIGN_TOP: alignSelectionTop(); break;
    case ID_ALIGN_INPUTS: alignSelectionInputs(); break;
    case ID_ALIGN_OUTPUTS: alignSelectionOutputs(); break;
    default: break;
    }
    refreshCanvas();
    return 1;
}

// ---- Block context menus -----------------------------------------------------------------

namespace {

struct MenuRow {
    const char *text;
    int id; // 0: a separator
};

// With toBlock the choice goes to the block's own window object, if there is one, otherwise to the
// frame. The node must not be null when the rows hold id 638, as its kind is read.
void popUp(const MenuRow *rows, size_t count, const QPoint &canvasPoint, Node *node, bool toBlock) {
    CMainFrame *frame = getMainFrame();
    QWidget *canvas = getCanvasWidget();
    if (!frame || !canvas) return;
    QMenu menu(canvas);
    for (size_t i = 0; i < count; ++i) {
        if (!rows[i].id) {
            menu.addSeparator();
            continue;
        }
        // Explode Compound is shown for compounds only.
        if (rows[i].id == 638 && node->kind != kKindCompound) continue;
        QAction *action = menu.addAction(QString::fromLatin1(rows[i].text));
        action->setData(rows[i].id);
        // Alignment ids follow their own rule. Of the others, the bezel menu's are always enabled,
        // and the selection menu's need a handler in the frame.
        action->setEnabled(isAlignmentCommand(rows[i].id) ? alignmentCommandEnabled(rows[i].id)
                                                          : toBlock || frame->hasCommandHandler(rows[i].id));
    }
    // The menu runs its own event loop, in which the node may be deleted; hence the isLiveNode
    // test before its window is read. A dismissed menu gives null.
    QAction *chosen = menu.exec(canvas->mapToGlobal(canvasPoint));
    if (!chosen) return;
    int id = chosen->data().toInt();
    // The bezel's own window moves it in the window order.
    if (toBlock && isLiveNode(node))
        if (CBlock *block = blockWindowObject(node->window)) {
            block->onCommand(id);
            return;
        }
    frame->OnCommand(id);
}

} // namespace

void showSelectionMenu(Node *node, const QPoint &canvasPoint) {
    static const MenuRow rows[] = {
        {"&Explode Compound", 638}, {"Align Left", 641},   {"Align Right", 642},
        {"Align Stack", 643},       {"Align Top", 644},    {"Align Inputs", 645},
        {"Align Outputs", 646},     {nullptr, 0},          {"&Clear", 57632},
        {"Cu&t", 57635},            {"Cop&y", 57634},      {nullptr, 0},
        {"&Auto Connect", 633},     {"Auto &Disconnect", 634}, {"Create Compound", 207},
        {"Flip &Horizontal\tCtrl+Left", 205},
    };
    popUp(rows, sizeof rows / sizeof rows[0], canvasPoint, node, false);
}

void showBezelMenu(Node *node, const QPoint &canvasPoint) {
    static const MenuRow rows[] = {{"Move To &Back", 661}, {"Move To &Front", 660}, {"&Properties...", 230}};
    popUp(rows, sizeof rows / sizeof rows[0], canvasPoint, node, true);
}

// Fills only empty hooks, so one set earlier stays and a second call changes nothing.
void installBlockMenus() {
    BlockMouseHooks &hooks = blockMouseHooks();
    if (!hooks.showSelectionMenu) hooks.showSelectionMenu = showSelectionMenu;
    if (!hooks.showBezelMenu) hooks.showBezelMenu = showBezelMenu;
}
