/*
 * Works out a button block's new state from a press or release and passes it on to the rest of the
 * diagram. The button's mode decides how the click point counts, and the result is clamped to the
 * valid states. When the state changes, the record, the output and the picture are updated before
 * the window is repainted and the execution list is run, so both see the new value.
 */
#include "tarnis32/app/button_click.h"

#include "tarnis32/app/block_window.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kCycle = 0, kPie = 1, kVertical = 2, kHorizontal = 3, kPush = 4;

// States run clockwise from the top, with state 0 centred there. atan2 runs counterclockwise from
// the right, hence the quarter turn and the final count - k. With 4 states in a 100 by 100 face, a
// click at (90, 50) gives angle 0, then 270 degrees, k = 3 and state 1.
int pieState(int x, int y, int width, int height, int count) {
    const double twoPi = 2 * std::numbers::pi;
    double cx = width / 2.0, cy = height / 2.0;
    double angle = (x == cx && y == cy) ? 0 : std::atan2(cy - y, x - cx);
    if (angle < 0) angle += twoPi;
    angle -= std::numbers::pi / 2;
    if (angle < 0) angle += twoPi;
    int k = int(std::lround(angle / (twoPi / count))) % count;
    return k == 0 ? 0 : count - k;
}

} // namespace

int clickButtonBlock(Node *node, int x, int y, int press) {
    auto *record = node && node->kind == KIND_BUTTON ? static_cast<ButtonRecord *>(node->typeRecord) : nullptr;
    if (!record) return 0;
    // A plain push button does not switch by position: the block window takes it as its command.
    if (!nodeHasImage(node)) {
        if (press)
            if (CBlock *block = blockWindowObject(node->window)) block->onCommand(-1);
        return 0;
    }
    int count = record->stateCount > 0 ? record->stateCount : 2;
    int state = record->state;
    int charWidth = canvasMetrics().charWidth;
    int width = node->rect.right - node->rect.left - 2 * charWidth;
    int height = node->rect.bottom - node->rect.top;
    int next = state;
    if (press) {
        switch (record->mode) {
        case kCycle: next = (state + 1) % count; break;
        case kPie: next = pieState(x, y, width, height, count); break;
        case kVertical: next = height / count > 0 ? y / (height / count) : state; break;
        case kHorizontal: next = width / count > 0 ? x / (width / count) : state; break;
        case kPush: next = 1; break;
        default: break;
        }
    } else if (record->mode == kPush) {
        next = 0;
    }
    // Integer division leaves a remainder strip: height 100 with 3 states makes bands of 33, so y
    // = 99 gives 3 and is brought back to 2.
    next = std::clamp(next, 0, count - 1);
    if (next == state) return state;
    record->state = next;
    node->output.v.i = next;
    // The picture shown is the state's.
    if (next < node->imageCount) node->imageSlot = uint8_t(next);
    updateNodeSize(node);
    if (CBlock *block = blockWindowObject(node->window)) block->repaint();
    if (mainExecList) executeNodeList(mainExecList);
    diagramModified = true;
    return next;
}
