/*
 * Works out how large a block is drawn and moves its window and tabs to match. Sizes build on the
 * metrics, a character cell rounded to even numbers that is fetched from the application on first
 * use. updateNodeSize takes a size by kind from computeNodeSize; applySize then stores it in the
 * block's rectangle and moves the window, while with outputToPrinter set the size is only stored.
 * setNodeRect places a block at a given rectangle without that computation. The remaining
 * functions adjust a block's tabs and give the data type that belongs to its kind.
 */
#include "tarnis32/model/block_sizing.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/variables.h"

#include <algorithm>

bool resetBitmapScaling = false;
bool outputToPrinter = false;

// ---- Canvas metrics -------------------------------------------------------

namespace {

CanvasMetrics metrics{};
// False until setCanvasCharMetrics has run once; canvasMetrics fills the metrics on demand while
// it is false.
bool metricsSet = false;

// Raises the value to at least 1 and then rounds an odd one up, so the smallest result is 2: 0
// gives 2, 7 gives 8, 8 stays 8.
int evenAtLeastOne(int value) {
    if (value < 1) value = 1;
    return value + (value & 1);
}

} // namespace

CanvasMetrics &canvasMetrics() {
    if (!metricsSet) initCanvasMetrics();
    return metrics;
}

void initCanvasMetrics() {
    AppServices &app = appServices();
    setCanvasCharMetrics(app.charWidth(), app.lineHeight());
}

void setCanvasCharMetrics(int charWidth, int lineHeight) {
    // Set before setWartMetrics is called below: with the flag still false that function would go
    // through canvasMetrics and initCanvasMetrics back into this one without end.
    metricsSet = true;
    metrics.charWidth = evenAtLeastOne(charWidth);
    metrics.lineHeight = evenAtLeastOne(lineHeight);
    metrics.gridStepX = metrics.charWidth;
    // Exact, as lineHeight is even by now: a font height of 15 is stored as 16 and gives a step of
    // 8.
    metrics.gridStepY = metrics.lineHeight / 2;
    setWartMetrics();
}

void setWartMetrics() {
    CanvasMetrics &m = metricsSet ? metrics : canvasMetrics();
    m.wartWidth = 2 * m.charWidth;
    m.wartHeight = m.lineHeight;
    m.defaultNodeWidth = 12 * m.charWidth;
    m.defaultNodeHeight = m.lineHeight;
}

// Each dimension is scaled by itself, and a stored cell of 0 or less leaves its dimension as it
// is. The product is formed in 64 bits so that it cannot overflow before the division, which drops
// the fraction: a width of 120 stored at cell width 8 becomes 150 at cell width 10.
void scaleToGridCell(int *width, int *height, int storedCellWidth, int storedCellHeight) {
    if (storedCellWidth > 0) *width = int(int64_t(*width) * gridCellWidth() / storedCellWidth);
    if (storedCellHeight > 0) *height = int(int64_t(*height) * gridCellHeight() / storedCellHeight);
}

// ---- Sizes by kind ----------------------------------------------------------

namespace {

struct NodeSize {
    int width;
    int height;
    bool resizable; // false: the kind keeps the size it has once it has one
};

// The cast is unchecked: the caller has to pick the record type that belongs to the block's kind,
// and must expect null for a block without a record.
template <typename Record> Record *recordOf(const Node *node) {
    return static_cast<Record *>(node->typeRecord);
}

int height(const RECT &r) {
    return r.bottom - r.top;
}
int width(const RECT &r) {
    return r.right - r.left;
}

RECT measuredText(Node *node) {
    RECT r{};
    appServices().measureNodeText(node, getNodeText(node), &r);
    return r;
}

// Size of the picture in the block's current image slot; false without one.
bool pictureSize(Node *node, int *w, int *h) {
    // On false neither w nor h is written, so callers may read them only after a true result.
    if (!nodeHasImage(node)) return false;
    *w = appServices().getScaledBitmapSize(node, node->imageSlot, h);
    return true;
}

// The enable tab is held outside the two lists, so it is tested separately.
bool hasTabOnSide(const Node *node, int side) {
    for (const List *tabs : {&node->inputs, &node->outputs})
        for (uint32_t i = 0; i < tabs->count; ++i)
            if (wartSide(static_cast<const Wart *>(tabs->items[i])) == side) return true;
    return node->enableWart && wartSide(node->enableWart) == side;
}

// Kinds 87 to 89 and compounds with sides fixed by kind: tabs sit above and
// below, so the height counts rows of tabs instead of tabs.
void sizeFixedSides(const Node *node, NodeSize &size, int kind) {
    int pair = 2 * gridCellWidth();
    // Rounds the width up to a whole number of cell pairs: at cell width 8 a pair is 16, and a
    // width of 50 becomes 64.
    size.width = (size.width + pair - 1) / pair * pair;
    // The height counted from the tab rows is thrown away here. One row is the block itself, one
    // more is added for each side with tabs however many it holds, and kind 89 has a further row:
    // with tabs above and below it is 4 cells high.
    size.height = gridCellHeight();
    if (hasTabOnSide(node, SIDE_TOP)) size.height += gridCellHeight();
    if (hasTabOnSide(node, SIDE_BOTTOM)) size.height += gridCellHeight();
    if (kind == 89) size.height += gridCellHeight();
}

// The grid cell a bezel's size was stored at. The bezel record keeps no cell
// of its own yet, so its size counts in the current cell.
void bezelStoredCell(const BezelRecord *, int *w, int *h) {
    *w = gridCellWidth();
    *h = gridCellHeight();
}

void sizeBezel(Node *node, NodeSize &size) {
    auto *bezel = recordOf<BezelRecord>(node);
    if (!bezel) return;
    int cellW, cellH;
    bezelStoredCell(bezel, &cellW, &cellH);
    size.width = bezel->width;
    size.height = bezel->height;
    scaleToGridCell(&size.width, &size.height, cellW, cellH);
    // In Display Mode a bezel showing a picture has no frame around it.
    if (!(appServices().isDisplayMode() && nodeHasImage(node))) {
        // The frame is added after the scaling because the window border does not grow with the
        // grid. With a border of 4, a bezel of 200 by 100 takes 208 by 108.
        int border = appServices().getWindowBorder();
        size.width += 2 * border;
        size.height += 2 * border;
    }
}

void sizeCompound(Node *node, NodeSize &size, int kind) {
    // An open compound keeps its size; updateNodeSize then sets one only if its width or height is
    // still 0.
    if (node->flags & NF_OPEN) size.resizable = false;
    int w, h;
    if (pictureSize(node, &w, &h)) {
        size.width = w;
        // The picture decides the width alone, but the height never falls below what the tab rows
        // need.
        size.height = std::max(size.height, h);
    } else if (!(node->flags3 & NF3_SIDES_FIXED)) {
        size.height = std::max(size.height, height(measuredText(node)));
    } else {
        sizeFixedSides(node, size, kind);
    }
}

void sizeDisplay(Node *node, NodeSize &size) {
    auto *display = recordOf<DisplayRecord>(node);
    // A display with a font of its own is as high as its digits in that font.
    if (display && (display->flags & 0x10))
        size.height = appServices().getTextHeight(node, "123456789");
}

void sizeDllBlock(Node *node, NodeSize &size) {
    auto *plugin = recordOf<PluginBlockRecord>(node);
    if (!plugin || !plugin->event) {
        size.resizable = false;
        return;
    }
    // The cell travels in one value, height in the upper 16 bits and width in the lower: a cell of
    // 8 by 16 is 16 * 65536 + 8 = 1048584. The answer is packed the same way.
    intptr_t cell = intptr_t(gridCellHeight()) * 65536 + gridCellWidth();
    auto answer = uint32_t(userBlockEvent(node, 1, 0, cell));
    // A library that does not size its blocks answers 0; the block then
    // keeps the size its tabs and text give it rather than vanishing.
    if (answer == 0) return;
    size.width = int(answer & 0xFFFF);
    size.height = int(answer >> 16);
}

// Starts from a general size, the text's width and one cell per tab row, and lets the kind
// override parts of it. Kinds without a case keep the general size.
NodeSize computeNodeSize(Node *node) {
    AppServices &app = appServices();
    int cellH = gridCellHeight();
    // The enable tab takes a row on the input side. With 3 inputs, an enable tab and 2 outputs
    // there are 4 rows, which at a cell height of 16 makes 64 pixels.
    unsigned rows = node->inputs.count + (node->enableWart ? 1 : 0);
    rows = std::max(rows, node->outputs.count);
    NodeSize size{app.calcNodeWidth(node, getNodeText(node)),
                  std::max(int(rows) * cellH, canvasMetrics().defaultNodeHeight), true};
    int kind = node->kind;
    int w, h;
    switch (kind) {
    case 1:
    case 3:
    case 6:
    case 106:
    case 108:
    case 123:
    case 129:
        size.height = 9 * cellH;
        size.resizable = false;
        break;
    case 4:
        // Two and a half cells, multiplied first so that the half is kept: 16 gives 40.
        size.height = cellH * 5 / 2;
        size.resizable = false;
        break;
    case 5:
        sizeBezel(node, size);
        break;
    case KIND_COMPOUND:
    case 116:
        sizeCompound(node, size, kind);
        break;
    case KIND_EMBED:
        // An embedding block is as large as the block it embeds, found by recursion. Only the
        // inner width and height are taken over, so the outer block stays resizable even if the
        // inner kind is not.
        if (Node *root = embeddedRoot(node)) {
            NodeSize inner = computeNodeSize(root);
            size.width = inner.width;
            size.height = inner.height;
        } else {
            RECT text = measuredText(node);
            size.width = width(text);
            size.height = std::max(size.height, height(text));
        }
        break;
    case 21: {
        RECT text = measuredText(node);
        size.width = width(text);
        // Empty text still gets one cell of height, since a height of 0 would make updateNodeSize
        // treat the block as unsized on every call.
        size.height = height(text) > 0 ? height(text) : cellH;
        break;
    }
    case 46:
        sizeDisplay(node, size);
        break;
    case 47:
    case 48:
    case 57:
    case 77:
    case 78:
    case 79:
        if (pictureSize(node, &w, &h)) {
            size.width = w;
            // Outside Display Mode the tab rows set the least height; in Display Mode the
            // picture's height is taken even when it is smaller.
            if (app.isDisplayMode() || h > size.height) size.height = h;
        }
        break;
    case 74:
        size.height = 2 * cellH;
        break;
    case KIND_USER_DLL:
        sizeDllBlock(node, size);
        break;
    case 82:
        size.height = (app.isPolynomialDisplay() ? 3 : 2) * cellH;
        break;
    case 83:
        size.height = std::max(size.height, 2 * cellH);
        break;
    case 86: {
        RECT text = measuredText(node);
        size.width = width(text);
        // The text alone sets the height here, without regard to the tab rows.
        size.height = height(text);
        break;
    }
    case 87:
    case 88:
    case 89:
        sizeFixedSides(node, size, kind);
        break;
    case 100:
    case 101:
        size.height = 2 * cellH;
        break;
    case 111:
        if (auto *ole = recordOf<OleObjectRecord>(node); ole && ole->item)
            size.height = std::max(size.height, height(node->rect));
        if (const OleItemData *item = oleItemData(node); item && item->hasTable) {
            // The item's rectangle is the block's less its tab columns.
            const OleItemTable &t = item->table;
            if (t.contentCx > 0 && t.contentCy > 0) {
                int tab = canvasMetrics().wartWidth;
                // Room for a tab column is added on each side that has tabs, and on the left also
                // for an enable tab alone. Content 200 wide with tabs on both sides and a tab
                // width of 16 makes 232.
                size.width = t.contentCx + (getLeftTabCount(node) > 0 || node->enableWart ? tab : 0) +
                             (getRightTabCount(node) > 0 ? tab : 0);
                size.height = t.contentCy;
            }
        }
        break;
    case 136:
        size.width = 95 * gridCellWidth();
        size.height = 5 * cellH;
        size.resizable = false;
        break;
    default:
        break;
    }
    return size;
}

// Where the block's window goes: its rectangle, less the tab columns in
// Display Mode, where no room is kept for tabs.
RECT nodeWindowRect(const Node *node) {
    RECT r = node->rect;
    if (appServices().isDisplayMode()) {
        int margin = canvasMetrics().wartWidth;
        if (getLeftTabCount(node) > 0) r.left += margin;
        if (getRightTabCount(node) > 0) r.right -= margin;
    }
    return r;
}

// The top-left corner stays; the block grows or shrinks at its right and bottom edges.
void storeSize(Node *node, const NodeSize &size) {
    node->rect.right = node->rect.left + size.width;
    node->rect.bottom = node->rect.top + size.height;
}

void applySize(Node *node, const NodeSize &size) {
    AppServices &app = appServices();
    if (!node->window) {
        storeSize(node, size);
        return;
    }
    // This call and removeNodeFromCanvasClip at the end enclose the move, so a return added
    // between them would leave the pair unbalanced.
    app.addNodeToCanvasClip(node);
    storeSize(node, size);
    // Fitting a block to its contents does not count as an edit, so whatever the window move does
    // to the flag is undone.
    bool modified = diagramModified;
    RECT windowRect = nodeWindowRect(node);
    app.moveNodeWindow(node, &windowRect, node->kind == 5);
    diagramModified = modified;
    // The slider track takes the bottom row of this kind's two.
    if (node->kind == 74) {
        RECT track = node->rect;
        track.top = track.bottom - gridCellHeight();
        app.placeSliderTrack(node, &track);
    }
    app.removeNodeFromCanvasClip(node);
}

void invalidateStrip(int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    RECT strip{left, top, right, bottom};
    appServices().invalidateCanvasRect(&strip);
}

// Repaints the parts of old that now lie outside now.
void invalidateUncovered(const RECT &old, const RECT &now) {
    // Each strip is clamped to the old rectangle, so nothing outside it is repainted. If a block
    // spanning 0 to 100 moves to 30 to 130, the left strip is 0 to 30 and the right one runs from
    // 130 to 100, which invalidateStrip drops as empty. Without any overlap a strip covers the
    // whole old area.
    invalidateStrip(old.left, old.top, std::min(now.left, old.right), old.bottom);
    invalidateStrip(std::max(now.right, old.left), old.top, old.right, old.bottom);
    invalidateStrip(old.left, old.top, old.right, std::min(now.top, old.bottom));
    invalidateStrip(old.left, std::max(now.bottom, old.top), old.right, old.bottom);
}

} // namespace

bool updateNodeSize(Node *node) {
    AppServices &app = appServices();
    if (app.getMaximizedNode() == node) return false;
    NodeSize size = computeNodeSize(node);
    // For the printer the size is stored even for kinds that otherwise keep theirs, and neither
    // window nor tabs are touched.
    if (outputToPrinter) {
        storeSize(node, size);
        return true;
    }
    const RECT &r = node->rect;
    // A zero width or height means the block was never sized, which is how kinds that are not
    // resizable get their first size.
    bool unsized = width(r) == 0 || height(r) == 0;
    bool differs = width(r) != size.width || height(r) != size.height;
    bool set = unsized || (size.resizable && differs);
    if (set) applySize(node, size);
    // Runs even when the size stays the same, because the number of tabs may have changed within
    // it.
    app.placeNodeWarts(node);
    return set;
}

void setNodeRect(Node *node, int x, int y, int w, int h, int invalidate) {
    RECT old = node->rect;
    if (w == 0) w = width(old);
    if (h == 0) h = height(old);
    node->rect = RECT{x, y, x + w, y + h};
    if (node->window) {
        RECT windowRect = nodeWindowRect(node);
        appServices().moveNodeWindow(node, &windowRect, false);
    }
    if (invalidate) invalidateUncovered(old, node->rect);
}

// ---- Tab sets -----------------------------------------------------------------

void setTabCounts(Node *node, unsigned inputs, unsigned outputs) {
    AppServices &app = appServices();
    // Inputs are handled first, then outputs. A refusal ends the loop for its own side only.
    for (int input = 1; input >= 0; --input) {
        List &tabs = input ? node->inputs : node->outputs;
        unsigned wanted = input ? inputs : outputs;
        while (tabs.count != wanted) {
            unsigned before = tabs.count;
            bool done =
                before < wanted ? app.addConnector(node, input) : app.removeConnector(node, input);
            // An editor that answers yes without changing the count would
            // keep this loop going forever.
            if (!done || tabs.count == before) break;
        }
    }
}

void retypeWart(Wart *wart, int, int mode) {
    // The enable tab is recognised by its flag or by its owner pointing at it; either is enough.
    if (!wart || (wart->flags & WF_ENABLE) || (wart->owner && wart->owner->enableWart == wart))
        return;
    Node *owner = wart->owner;
    bool input = wart->flags & WF_INPUT;
    // Only the first connected input is looked at to decide whether the matrix mark stays.
    if (!input && mode == 0 && owner && owner->inputs.count == 1 && owner->outputs.count == 1 &&
        wart->fanOut.count > 0) {
        auto *downstream = static_cast<Wart *>(wart->fanOut.items[0]);
        if (downstream && (downstream->flags & WF_MATRIX)) return;
    }
    // Both marks are cleared before one is set, so a tab never leaves here with matrix and
    // scalar-only together. The default type is asked for after that, with the new marks in place.
    wart->flags &= uint8_t(~(WF_MATRIX | WF_SCALAR_ONLY));
    if (mode == 2) wart->flags |= WF_MATRIX;
    if (mode == 1) wart->flags |= WF_SCALAR_ONLY;
    auto type = uint32_t(getWartDefaultType(wart));
    if (type != wart->dataType) {
        wart->dataType = type;
        appServices().invalidateWart(wart);
    }
}

void renumberTabs(List *tabs) {
    if (!tabs) return;
    // Numbers follow the position in the list, so a null entry uses one up: the tab after an empty
    // second place gets 3.
    for (uint32_t i = 0; i < tabs->count; ++i)
        if (auto *wart = static_cast<Wart *>(tabs->items[i])) wart->number = int16_t(i + 1);
}

void getWindowOrigin(TnWindow window, int origin[2]) {
    appServices().getWindowOrigin(window, &origin[0], &origin[1]);
}

int defaultNodeDataType(Node *node) {
    switch (node->kind) {
    case 19:
    case 20:
    case 39:
    case 72:
        return T_INT;
    case KIND_USER_DLL: {
        auto *plugin = recordOf<PluginBlockRecord>(node);
        if (!plugin || !plugin->event) return T_DOUBLE;
        // A library that answers 0 names no type, and is then only asked whether the tab is a
        // matrix one.
        if (int type = int(userBlockEvent(node, WM_TNX_GET_CONNECTOR_TYPE, -1, 0))) return type;
        return userBlockEvent(node, WM_TNX_IS_MATRIX_CONNECTOR, -1, 0) ? T_MAT_DOUBLE : T_DOUBLE;
    }
    case 81:
    case 97:
    case 100:
    case 101:
    case 102:
    case 103:
    case 104:
    case 107:
    case 119:
    case 120:
        return T_MAT_DOUBLE;
    default:
        return T_DOUBLE;
    }
}

// For a plug-in block this calls into its library through defaultNodeDataType.
bool dataTypeDiffersFromDefault(Node *node) {
    return node->dataType != defaultNodeDataType(node);
}
