// The label under blocks: its text by kind and label settings, its place
// below the block, and drawing and erasing it on the canvas.
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/wart_window.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/number_format.h"
#include "tarnis32/model/node_record_types.h"

#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

using tn::ui::DrawContext;

namespace {

// Shared by the label functions below: a returned label points here or to a literal, so it holds
// only until the next label is made. There is room for 63 bytes and the terminator.
char labelBuffer[64];
RECT savedLabelRect{};
// savedLabelRect means something only while this is true.
bool labelRectSaved = false;

// An embedded diagram shows the label of its inner compound.
Node *labelOwner(Node *node) {
    // Without an inner root the embedding node itself is used.
    if (node && node->kind == KIND_EMBED)
        if (auto *embed = static_cast<EmbedRecord *>(node->typeRecord); embed && embed->root) return embed->root;
    return node;
}

// Copies at most 63 bytes, and null text gives an empty label. With cutAtBreaks only the part
// before the first tab or line break is kept, so "Gain\r\nfast" becomes "Gain".
const char *copyLabel(const char *text, bool cutAtBreaks) {
    size_t n = 0;
    while (text && text[n] && n < sizeof labelBuffer - 1) {
        if (cutAtBreaks && (text[n] == '\r' || text[n] == '\n' || text[n] == '\t')) break;
        ++n;
    }
    if (text) std::memcpy(labelBuffer, text, n);
    labelBuffer[n] = 0;
    return labelBuffer;
}

// Both values are passed as doubles, so formats must use %g or the like. A format with one
// conversion simply ignores b.
const char *formatLabel(const char *format, double a, double b = 0) {
    std::snprintf(labelBuffer, sizeof labelBuffer, format, a, b);
    return labelBuffer;
}

// A plug-in block's own label text (block event WM_TNX_GET_LABEL_TEXT).
const char *pluginLabel(Node *node) {
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    if (!plugin || !plugin->event) return "";
    char text[64] = {};
    // The block is offered 63 bytes, and the last byte is zeroed afterwards so that the text ends
    // even if the block filled the array. A zero answer means no label, whatever was written.
    intptr_t answer = plugin->event(node->window, WM_TNX_GET_LABEL_TEXT, intptr_t(sizeof text - 1),
                                    reinterpret_cast<intptr_t>(text));
    text[sizeof text - 1] = 0;
    return answer ? copyLabel(text, true) : "";
}

// The parameter summary of kinds without a name or text.
const char *parameterLabel(Node *node, int withKeyword) {
    int count = getNodeParamCount(node);
    // Parameters beyond the node's count read as 0, so a short parameter list still gives a
    // complete label.
    auto p = [&](int n) { return n <= count ? getNodeParam(node, n) : 0.0; };
    switch (node->kind) {
    case 9: case 10: case 11:
        // %d needs an int, which formatLabel() cannot pass. Values 0.5 and 3 give "IC:0.5;ID:3".
        std::snprintf(labelBuffer, sizeof labelBuffer, "IC:%g;ID:%d", p(1), int(p(2)));
        return labelBuffer;
    case 12: case 13: return formatLabel("ID:%g", p(1));
    case 14: return formatLabel("ID:%g;T:%g", p(1), p(2));
    case 23: return formatLabel("IC:%g;ID:%g", p(1), p(2));
    case 24: return formatLabel("IC:%g;M:%g", p(1), p(2));
    case 25: return formatLabel("IC:%g", p(1));
    case 33: return formatLabel("D:%g S:%g", p(1), p(2));
    case 34: return formatLabel("T:%g A:%g", p(1), p(2));
    // The stored frequency is shown in the display scale: a parameter of 10 with scale 2 reads
    // "F:5".
    case 35: return formatLabel("F:%g;A:%g", p(2) / getFrequencyScale(), p(3));
    case 36: return formatLabel("D:%g SR:%g", p(1), p(2));
    case 37: return formatLabel("D:%g", p(1));
    case 38: return formatLabel("M:%g;SD:%g", p(1), p(2));
    case 39: return formatLabel("D:%g I:%g", p(1), p(2));
    case 40: case 43: return formatLabel("DB:%g", p(1));
    case 41: return formatLabel("%g:%g", p(1), p(2));
    case 42: return formatLabel("Q:%g", p(1));
    case 64: return formatLabel("^%g", p(1));
    case 65: {
        const char *type = node->genInfo ? node->genInfo->name : nullptr;
        return type && std::strcmp(type, "bessel") == 0 ? formatLabel("O:%g", p(1)) : "";
    }
    case 72: return formatLabel("CP:%g", p(1));
    // Parameter 3 comes before parameter 2: values 1 and 9 for them give "1::9".
    case 74: return formatLabel("%g::%g", p(3), p(2));
    case 75: return pluginLabel(node);
    // These kinds return here so that they do not reach the keyword fallback below.
    case 1: case 3: case 6: case 21: case 106: case 108: case 123: case 129: case 136: return "";
    default: break;
    }
    // Kinds not listed above are labelled with their help name, but only if the caller asked for
    // keywords.
    if (!withKeyword) return "";
    if (node->kind == 18 && appServices().isDisplayMode()) return "";
    return copyLabel(getNodeGenInfoHelpName(node->genInfo), false);
}

bool labelsShown(Node *node) {
    return blockLabelSettings().blockLabels && node && node->window && getDraggedNode() != node;
}

} // namespace

// The one settings object, returned by reference, so a change made through it affects the next
// label built.
BlockLabelSettings &blockLabelSettings() {
    static BlockLabelSettings settings;
    return settings;
}

// Returns 1 when a label was written; on 0 the buffer is left as it was. The buffer needs at least
// 32 bytes.
int formatExecOrderLabel(Node *node, char *buffer) {
    if (!node || !buffer) return 0;
    int second = -1;
    int first = getExecOrderIndex(node, &second);
    if (first >= 0) {
        // The second index stays -1 unless the lookup sets it. Indexes 2 and 7 give "XO=2,7", and
        // 2 alone gives "XO=2".
        if (second >= 0)
            std::snprintf(buffer, 32, "XO=%d,%d", first, second);
        else
            std::snprintf(buffer, 32, "XO=%d", first);
        return 1;
    }
    // A node without an execution index may still be in the constant list, which has its own
    // prefix.
    int constant = getConstListIndex(node);
    if (constant >= 0) {
        std::snprintf(buffer, 32, "CXO=%d", constant);
        return 1;
    }
    return 0;
}

// Picks the first source that applies: execution order, then id, then the node's name, its text,
// and last its parameters. The first two are modes that replace the label of every kind, including
// those left blank below. The result must be used or copied before another label is built.
const char *blockLabelText(Node *node, int withKeyword) {
    // Clearing the buffer first lets the plain returns of labelBuffer below mean "no label".
    labelBuffer[0] = 0;
    node = labelOwner(node);
    if (!node) return labelBuffer;
    const BlockLabelSettings &settings = blockLabelSettings();
    if (settings.execOrderLabels) {
        if (!formatExecOrderLabel(node, labelBuffer)) labelBuffer[0] = 0;
        return labelBuffer;
    }
    if (settings.idLabels) {
        std::snprintf(labelBuffer, sizeof labelBuffer, "ID=%d", int(node->id));
        return labelBuffer;
    }
    const char *name = node->name;
    switch (node->kind) {
    case 4: case 16: case 21: case 46: case 71: case 82: case 86: case 110: return labelBuffer;
    case 61: case 62: case 74:
        // Kinds 61 and 62 show a name or nothing; 74 falls back to its parameters.
        if (name && *name) return copyLabel(name, true);
        if (node->kind != 74) return labelBuffer;
        return parameterLabel(node, withKeyword);
    case 116: return copyLabel("dialogTable", false);
    default: break;
    }
    // A KIND_USER_DLL node's name is passed over; its text is used instead, and without text its
    // parameters.
    if (name && *name && node->kind != KIND_USER_DLL) return copyLabel(name, true);
    if (node->text && *node->text && node->kind != KIND_USER_DLL) return copyLabel(node->text, true);
    if (node->kind == KIND_USER_DLL && node->text && *node->text) return copyLabel(node->text, true);
    return parameterLabel(node, withKeyword);
}

void getNodeLabelRect(tn::ui::DrawContext *dc, Node *node, const char *text, RECT *out) {
    if (!out) return;
    *out = RECT{};
    if (!node || !text) return;
    // Measured in the text font, whatever dc has selected now.
    DrawContext *owner = dc ? dc : canvasState().canvasDC;
    // A separate context on the same device is used for measuring, so the font selected in dc is
    // not disturbed.
    tn::ui::DrawContext measure(owner ? owner->device() : nullptr);
    if (owner) measure.setDeviceKind(owner->deviceKind());
    if (TnGdiObject font = getBlockFont(&measure)) measure.selectObject(font);
    uint32_t extent = getTextExtent(&measure, text, int(std::strlen(text)));
    // The label starts at the block's bottom left corner; the two adjustments below move it clear
    // of a scroll bar and of left-hand tabs.
    int x = node->rect.left, y = node->rect.bottom;
    if (node->kind == KIND_PLOT)
        if (auto *plot = static_cast<PlotRecord *>(node->typeRecord); plot && (plot->plotFlags & PLOT_STRIP))
            y += displayMetrics().hScrollHeight;
    // The extent packs width in the low and height in the high 16 bits: 0x00100050 is 80 wide and
    // 16 high.
    if (!appServices().isDisplayMode() && getLeftTabCount(node) > 0) x += canvasMetrics().wartWidth;
    *out = RECT{x, y, x + int(extent & 0xFFFF), y + int(extent >> 16)};
}

// With a dc it draws at once: fill paints the label's rectangle in the background colour,
// otherwise erase chooses between background and text colour. Without a dc it only invalidates the
// area.
void drawNodeLabel(tn::ui::DrawContext *dc, Node *node, int erase, int fill) {
    if (!node) return;
    const char *text = blockLabelText(node, blockLabelSettings().trainingModeLabels);
    if (!*text) return;
    RECT r;
    getNodeLabelRect(dc, node, text, &r);
    if (!dc) {
        // Outside a paint the canvas paints the label (or leaves it out) itself.
        appServices().invalidateCanvasRect(&r);
        return;
    }
    tn::ui::DcPoint origin = dc->viewportOrigin();
    // For printing the label is placed with a zero viewport origin; the caller's origin is put
    // back at the end.
    if (outputToPrinter) dc->setViewportOrigin(0, 0);
    if (fill) {
        dc->fillRect(r.left, r.top, r.right, r.bottom, canvasColors().background);
    } else {
        selectTextFont(dc);
        int mode = dc->setBkMode(tn::ui::TRANSPARENT);
        uint32_t colour = dc->setTextColor(erase ? canvasColors().background : canvasColors().text);
        dc->textOut(r.left, r.top, text, -1);
        dc->setTextColor(colour);
        dc->setBkMode(mode);
    }
    if (outputToPrinter) dc->setViewportOrigin(origin.x, origin.y);
}

void paintNodeLabel(Node *node, tn::ui::DrawContext *dc) {
    if (!blockLabelSettings().blockLabels || !node || getDraggedNode() == node) return;
    // A node without a window is still labelled when printing.
    if (!node->window && !outputToPrinter) return;
    drawNodeLabel(dc, node, 0, 0);
}

void eraseNodeLabel(Node *node, int fill) {
    if (!labelsShown(node)) return;
    // With a null dc this comes down to an invalidation, so erase and fill make no difference
    // here.
    drawNodeLabel(nullptr, node, 1, fill);
}

void saveNodeLabelRect(Node *node) {
    // Cleared first, so a node without a label cannot leave an earlier node's rectangle to be
    // invalidated.
    labelRectSaved = false;
    if (!node) return;
    const char *text = blockLabelText(node, blockLabelSettings().trainingModeLabels);
    if (!*text) return;
    // Keeps the area as it is now, so that eraseSavedNodeLabel() can still repaint it after the
    // node has moved or its label changed.
    getNodeLabelRect(nullptr, node, text, &savedLabelRect);
    labelRectSaved = true;
}

void eraseSavedNodeLabel() {
    if (!labelRectSaved) return;
    appServices().invalidateCanvasRect(&savedLabelRect);
    // Each saved rectangle is used once; another call without a new save does nothing.
    labelRectSaved = false;
}

void drawNodeWiresAndLabel(Node *node) {
    if (!node) return;
    // The canvas draws wires and labels in its own paint.
    if (!node->window) return;
    RECT r = node->rect;
    const char *text = blockLabelText(node, blockLabelSettings().trainingModeLabels);
    if (*text) {
        RECT label;
        getNodeLabelRect(nullptr, node, text, &label);
        // The label starts at or below the block's bottom and not left of it, so only the bottom
        // and right sides can grow.
        r.bottom = std::max(r.bottom, label.bottom);
        r.right = std::max(r.right, label.right);
    }
    for (uint32_t i = 0; i < node->inputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->inputs.items[i])) appServices().drawWartWires(w);
    for (uint32_t i = 0; i < node->outputs.count; ++i)
        if (auto *w = static_cast<Wart *>(node->outputs.items[i])) appServices().drawWartWires(w);
    appServices().invalidateCanvasRect(&r);
}

namespace {
// Tab labels drawn beside their tabs: in presentation mode, and those of the
// open compound's boundary tabs.
void paintTabLabelsOf(tn::ui::DrawContext *dc, Node *node) {
    // The enable tab is held apart from the input and output lists, so it needs its own call.
    if (node->enableWart) paintWartLabel(dc, node->enableWart, 0);
    for (List *tabs : {&node->inputs, &node->outputs})
        for (uint32_t k = 0; k < tabs->count; ++k)
            if (auto *wart = static_cast<Wart *>(tabs->items[k])) paintWartLabel(dc, wart, 0);
}
}  // namespace

void paintCanvasLabels(tn::ui::DrawContext *dc, const QRect &area) {
    if (!dc) return;
    List *group = getCurrentGroup();
    if (!group) return;
    for (uint32_t i = 0; i < group->count; ++i) {
        auto *node = static_cast<Node *>(group->items[i]);
        // The dragged node is left out, as in the other label functions.
        if (!node || !node->window || getDraggedNode() == node) continue;
        if (node->flags3 & NF3_REMOVED) continue;
        if (QWidget *w = tn::ui::windowWidget(node->window); w && w->isHidden()) continue;
        paintTabLabelsOf(dc, node);
        // Tested after the tab labels, which do not depend on the block label setting.
        if (!blockLabelSettings().blockLabels) continue;
        const char *text = blockLabelText(node, blockLabelSettings().trainingModeLabels);
        if (!*text) continue;
        RECT r;
        getNodeLabelRect(dc, node, text, &r);
        // QRect takes a width and height, hence the differences. Labels wholly outside the painted
        // area are skipped.
        if (!area.intersects(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top))) continue;
        drawNodeLabel(dc, node, 0, 0);
    }
    // The open compound is handled apart from the loop over the current group, and only its tab
    // labels are painted, not a block label.
    if (Node *open = getCurrentCompound()) paintTabLabelsOf(dc, open);
}
