// paintNode: the face of a block (frame and fill by kind and state), its
// glyph, picture or text, the seam to the display painters, the selection
// highlight; and the shape helpers the faces share.
#include "tarnis32/app/block_painting.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_sizes.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/engine/blocks/consumer_blocks.h"
#include "tarnis32/engine/iir_filter_settings.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/ole_item_data.h"

#include "tarnis32/model/variables.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>

using tn::ui::DcPoint;
using tn::ui::DeviceKind;
using tn::ui::DrawContext;

// Both tables hold eleven fractions that drawGlyph spreads evenly over the face. The noise values
// are measured down from the top: 0.5 in a block 40 high lies at 20. The Gaussian values are
// measured up from the base line: 0.43 above a base at 32 lies at 18.
const float kNoiseGlyph[11] = {0.5f, 0.11f, 0.93f, 0.8f, 0.05f, 0.6f, 0.3f, 0.8f, 0.6f, 0.75f, 0.2f};
const float kGaussianGlyph[11] = {0.02f, 0.04f, 0.07f, 0.17f, 0.38f, 0.43f, 0.37f, 0.18f, 0.08f, 0.04f, 0.03f};

namespace {

// Face brushes and the pens of the faces, made on first use.
TnGdiObject whiteBrush, redBrush, redHatchBrush, greenCrossBrush, greenHatchBrush, magentaBrush, cyanBrush,
    greenBrush, lightGreyBrush, blackPen;
// Type 2 rows are brushes and the type 1 row is a pen. Colours are stored with red in the lowest
// byte, so 0x0000FF is red and 0xFFFF00 is cyan. The row with a null pointer ends the table and
// must stay last.
const GdiTableRow kPaintObjects[] = {
    {&whiteBrush, 2, tn::ui::BS_SOLID, 0, 0xFFFFFF},
    {&redBrush, 2, tn::ui::BS_SOLID, 0, 0x0000FF},
    {&redHatchBrush, 2, tn::ui::BS_HATCHED, tn::ui::HS_BDIAGONAL, 0x0000FF},
    {&greenCrossBrush, 2, tn::ui::BS_HATCHED, tn::ui::HS_CROSS, 0x00FF00},
    {&greenHatchBrush, 2, tn::ui::BS_HATCHED, tn::ui::HS_BDIAGONAL, 0x00FF00},
    {&magentaBrush, 2, tn::ui::BS_SOLID, 0, 0xFF00FF},
    {&cyanBrush, 2, tn::ui::BS_SOLID, 0, 0xFFFF00},
    {&greenBrush, 2, tn::ui::BS_SOLID, 0, 0x00FF00},
    {&lightGreyBrush, 2, tn::ui::BS_SOLID, 0, 0xC0C0C0},
    {&blackPen, 1, tn::ui::PS_SOLID, GDI_WIDTH_ONE, 0x000000},
    {nullptr, 0, 0, 0, 0},
};

// The objects are made together, so the first and the last one are tested for the whole table.
// After deletePaintObjects the next paint makes them again.
void ensurePaintObjects() {
    if (!tn::ui::getGdiObjectKind(whiteBrush) || !tn::ui::getGdiObjectKind(blackPen)) createGdiTable(kPaintObjects);
}

// The table is a local static, made on the first call, so a painter can be registered during
// program start-up without regard to initialization order. All entries begin as null.
std::array<DisplayPainter, 256> &displayPainters() {
    static std::array<DisplayPainter, 256> table{};
    return table;
}

// On screen paintNode takes the size of these kinds from their inner window, when there is one,
// and sets no tab columns aside. A plugin block belongs here only while it has a window function.
bool isContainerKind(const Node *node) {
    switch (node->kind) {
    case 1: case 2: case 3: case 5: case 6: case 106: case 108: case 123: case 129: case 136: return true;
    case KIND_USER_DLL: {
        auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
        return plugin && plugin->windowFunction;
    }
    default: return false;
    }
}

// The inner window a container kind paints into, or null.
TnWindow innerWindow(const Node *node) {
    // Some container kinds have no case here, such as 106, and a record may be null. Both give
    // null, and paintNode then keeps the size of the node's rectangle.
    switch (node->kind) {
    case KIND_PLOT: if (auto *r = static_cast<PlotRecord *>(node->typeRecord)) return r->window; break;
    case 3: if (auto *r = static_cast<MeterRecord *>(node->typeRecord)) return r->window; break;
    case 5: if (auto *r = static_cast<BezelRecord *>(node->typeRecord)) return r->window; break;
    case 6: if (auto *r = static_cast<HistogramRecord *>(node->typeRecord)) return r->window; break;
    case 108: if (auto *r = static_cast<VideoRecord *>(node->typeRecord)) return r->window; break;
    case KIND_USER_DLL: if (auto *r = static_cast<PluginBlockRecord *>(node->typeRecord)) return r->window; break;
    default: break;
    }
    return nullptr;
}

bool isIconKind(int kind) { return (kind >= 32 && kind <= 45) || (kind >= 112 && kind <= 115); }

// Tabs on each side of a block whose sides are fixed.
void countSides(const Node *node, int counts[4]) {
    // The counts are indexed by the value wartSide returns. Empty entries in the tab lists are
    // skipped, and the enable tab, which is kept outside both lists, is added at the end.
    counts[0] = counts[1] = counts[2] = counts[3] = 0;
    for (const List *tabs : {&node->inputs, &node->outputs})
        for (uint32_t i = 0; i < tabs->count; ++i)
            if (auto *w = static_cast<const Wart *>(tabs->items[i])) ++counts[wartSide(w)];
    if (node->enableWart) ++counts[wartSide(node->enableWart)];
}

// The order of the tests is the order of precedence: a block that is both in error and marked
// different is red. The returned brushes are shared and must not be deleted, except the one made
// for an active value, which is also stored in temporary so that paintNode can free it.
TnGdiObject faceBrush(Node *node, TnGdiObject *temporary) {
    if (node->flags & NF_ERROR) return redBrush;
    if (node->flags & NF_MARK2) return redHatchBrush;
    if (node->flags3 & NF3_DIFFERENT) return greenCrossBrush;
    if (node->flags2 & 0x10) return magentaBrush;
    if (node->kind == KIND_COMPOUND) {
        if (auto *r = static_cast<const CompoundRecord *>(node->typeRecord)) {
            if (r->flags2 & COMPOUND2_ACTIVE_VALUE)
                return *temporary = tn::ui::createBrush(tn::ui::BS_SOLID, uint32_t(r->activeValue) & 0xFFFFFF, 0);
            // An active value comes before both hatches, and the hatches before the general
            // compound colour. The mask on the active value keeps its low three bytes, so
            // 0x12FF0000 gives the colour 0xFF0000.
            if (r->flags2 & COMPOUND2_RED_HATCH) return redHatchBrush;
            if (r->flags2 & COMPOUND2_GREEN_HATCH) return greenHatchBrush;
        }
        if (blockLabelSettings().colorCompoundBlocks) return cyanBrush;
    }
    return whiteBrush;
}

// The picture stretched over the face, with the transparent colour left out.
void drawFaceImage(DrawContext *dc, void *picture, int w, int h, uint32_t transparent) {
    QImage image = packedBitmapImage(picture);
    if (image.isNull()) return;
    // With 32 bits per pixel each pixel can be compared and cleared as one number. The comparison
    // leaves out the alpha byte, and a match is set to 0, which is fully transparent, so what lies
    // under the picture shows there.
    image = image.convertToFormat(QImage::Format_ARGB32);
    QRgb key = tn::ui::colourFromRef(transparent).rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = 0;
    }
    dc->drawImage(0, 0, w, h, image);
}

void polyline(DrawContext *dc, std::initializer_list<DcPoint> points) {
    dc->polyline(points.begin(), int(points.size()));
}

// The glyphs of the signal-source and nonlinear kinds.
void drawGlyph(DrawContext *dc, Node *node, int w, int h, int x, int y, int l) {
    // Here x is the margin and serves as both the left and the top edge, y is the base line and l
    // the right end. With a line height of 15, a face of 60 by 40 gives x = 3, y = 36 and l = 57.
    // A point {l, x} is therefore the top right corner.
    switch (node->kind) {
    case 33: polyline(dc, {{x, y}, {w / 2, y}, {l, x}}); break;
    case 34: polyline(dc, {{x, y}, {w / 3, y}, {w / 3, x}, {l, x}}); break;
    case 35:
        // One arc starts at its right end and the other at its left end, so they bow in opposite
        // directions and join in the middle as one wave.
        dc->arc(x, x, w / 2, y, w / 2, (x + y) / 2, x, (x + y) / 2);
        dc->arc(w / 2 - 1, x, l, y, w / 2 - 1, (x + y) / 2, l, (x + y) / 2);
        break;
    // The ellipse's box begins two block heights above the face, so only its lower end falls
    // inside and looks like a cup.
    case 36: dc->arc(x, -2 * h, l, h - x, x, x, l, x); break;
    case 37:
    case 38: {
        DcPoint points[11];
        for (int i = 0; i < 11; ++i) {
            // Eleven points make ten equal steps from margin to margin. With w = 60 and x = 3 they
            // run from 3 to 57, and the second one is at 3 + 54 / 10 = 8.
            points[i].x = x + (w - 2 * x) * i / 10;
            points[i].y = node->kind == 37 ? int(h * kNoiseGlyph[i]) : int((1 - kGaussianGlyph[i]) * y);
        }
        dc->polyline(points, 11);
        break;
    }
    case 39: {
        std::vector<DcPoint> points{{x, y}};
        // Three spikes, each two pixels wide, stand near the quarter points. At a width of 60 they
        // rise at 16, 31 and 46.
        for (int p : {w / 4 + 1, w / 2 + 1, 3 * w / 4 + 1}) {
            points.push_back({p, y});
            points.push_back({p, x});
            points.push_back({p + 2, x});
            points.push_back({p + 2, y});
        }
        points.push_back({l, y});
        dc->polyline(points.data(), int(points.size()));
        break;
    }
    case 40: polyline(dc, {{x, y}, {w / 3, h / 2}, {2 * w / 3, h / 2}, {l, x}}); break;
    case 41: polyline(dc, {{x, y}, {w / 3, y}, {2 * w / 3, x}, {l, x}}); break;
    case 42: {
        // A staircase with three steps, each a third of the height. With x = 3, y = 36 and l = 57
        // the rise is 11, the steps come at 16, 30 and 43, and the levels are 25, 14 and 3.
        int rise = (y - x) / 3;
        std::vector<DcPoint> points{{x, y}};
        for (int k = 1; k <= 3; ++k) {
            int sx = x + k * (l - x) / 4;
            points.push_back({sx, y - (k - 1) * rise});
            points.push_back({sx, y - k * rise});
        }
        points.push_back({l, y - 3 * rise});
        dc->polyline(points.data(), int(points.size()));
        break;
    }
    case 43: polyline(dc, {{x, y}, {w / 2, y}, {w / 2, x}, {l, x}}); break;
    case 112: {
        // Two square periods, the high half first. With x = 3 and l = 57 a period is 27 wide: high
        // from 3 to 16, low to 30, high to 43 and low to 57.
        int period = (l - x) / 2;
        std::vector<DcPoint> points{{x, y}};
        for (int k = 0; k < 2; ++k) {
            int s = x + k * period;
            points.insert(points.end(), {{s, x}, {s + period / 2, x}, {s + period / 2, y}, {s + period, y}});
        }
        dc->polyline(points.data(), int(points.size()));
        break;
    }
    case 113: {
        // Six equal legs make three triangles. The odd points lie at the top and the even ones on
        // the base line, so the last leg ends at the bottom.
        int half = (l - x) / 6;
        std::vector<DcPoint> points{{x, y}};
        for (int k = 1; k <= 6; ++k) points.push_back({x + k * half, k % 2 ? x : y});
        dc->polyline(points.data(), int(points.size()));
        break;
    }
    case 114: {
        // Each tooth slopes up to the top and drops straight down at the same x. With x = 3 and l
        // = 57 the drops are at 21, 39 and 57.
        int period = (l - x) / 3;
        std::vector<DcPoint> points{{x, y}};
        for (int k = 1; k <= 3; ++k) {
            points.push_back({x + k * period, x});
            points.push_back({x + k * period, y});
        }
        dc->polyline(points.data(), int(points.size()));
        break;
    }
    default: break;
    }
}

// paintNode has already selected the face brush and the black pen, so a plain rectangle, ellipse
// or polygon is filled and outlined in one call. Kinds that fill their background themselves do so
// with fillBlockBackground and do not depend on that brush for it.
void drawFrame(DrawContext *dc, Node *node, int w, int h, const RECT &r, bool printing, bool metafile) {
    const int lh = canvasMetrics().lineHeight;
    switch (node->kind) {
    case 1: case 2: case 3: case 6: case 106: case 108: case 123: case 129: case 136:
        // The outline lies one pixel outside the face on every side: drawRectOutline leaves out
        // its right and bottom limits, so w + 1 puts the line at w.
        if (printing) drawRectOutline(dc, -1, -1, w + 1, h + 1);
        break;
    case 4:
        if (!printing) dc->setBkMode(tn::ui::OPAQUE);
        (void)metafile;
        break;
    case 18:
        if (!appServices().isDisplayMode()) dc->rectangle(r.left, r.top, r.right, r.bottom);
        break;
    case 21: break;
    case 22: {
        // This block looks like a piece of wire running through the middle of its face. It takes
        // the matrix pen when its first input carries a matrix, and in Display Mode only the
        // background remains.
        fillBlockBackground(dc, node, &r);
        if (!appServices().isDisplayMode()) {
            TnGdiObject pen = canvasPens().wirePen ? canvasPens().wirePen : blackPen;
            if (node->inputs.count > 0)
                if (auto *in = static_cast<Wart *>(node->inputs.items[0]); in && (in->flags & WF_MATRIX))
                    if (TnGdiObject matrixPen = appServices().getDefaultWirePen()) pen = matrixPen;
            TnGdiObject old = dc->selectObject(pen);
            dc->moveTo(r.left, (r.top + r.bottom) / 2);
            dc->lineTo(r.right, (r.top + r.bottom) / 2);
            dc->selectObject(old);
        }
        break;
    }
    case 44: fillBlockBackground(dc, node, &r); break;
    case 46: {
        auto *display = static_cast<DisplayRecord *>(node->typeRecord);
        // With its own colours the display is filled and framed later, by drawDisplayBlock.
        if (!display || !display->overrideColor) dc->rectangle(r.left, r.top, r.right, r.bottom);
        break;
    }
    case 47: dc->fillRect(0, 0, w, h, lightGreyBrush); break;
    case 62: {
        // The face is a five-sided tag whose point lies half a line below the top, on the right
        // or, with swapped sides, on the left. With a line height of 16 and a width of 50 the
        // upper edge runs from 0 to 41 and the point is at (49, 8).
        int depth = std::max(1, lh / 2);
        int tip = r.top + lh / 2;
        bool swapped = node->flags & NF_SIDES_SWAPPED;
        int x0 = r.left, x1 = r.right - 1, t = r.top, b = r.bottom - 1;
        fillBlockBackground(dc, node, &r);
        if (!swapped) {
            DcPoint points[] = {{x0, t}, {x1 - depth, t}, {x1, tip}, {x1 - depth, b}, {x0, b}};
            dc->polygon(points, 5);
        } else {
            DcPoint points[] = {{x1, t}, {x0 + depth, t}, {x0, tip}, {x0 + depth, b}, {x1, b}};
            dc->polygon(points, 5);
        }
        break;
    }
    case KIND_USER_DLL: {
        auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
        if (plugin && plugin->windowFunction) {
            if (printing) drawRectOutline(dc, -1, -1, w + 1, h + 1);
        } else {
            dc->rectangle(r.left, r.top, r.right, r.bottom);
        }
        break;
    }
    case 82: {
        auto *linear = static_cast<LinearBlockRecord *>(node->typeRecord);
        TnGdiObject old = nullptr;
        // Green takes the place of the face brush for this one rectangle, and the earlier brush is
        // put back for what follows.
        if (linear && (linear->flags & LINEAR_COMPENSATOR)) old = dc->selectObject(greenBrush);
        dc->rectangle(r.left, r.top, r.right, r.bottom);
        if (old) dc->selectObject(old);
        break;
    }
    case 87: case 88:
        fillBlockBackground(dc, node, &r);
        drawEllipseInRect(dc, &r);
        break;
    case 89:
        fillBlockBackground(dc, node, &r);
        drawDiamond(dc, &r);
        break;
    default: dc->rectangle(r.left, r.top, r.right, r.bottom); break;
    }
}

// Colours and font can be overridden separately. The text colour set here is not restored in this
// function; paintNode puts the old one back after the contents.
void drawLabelBlock(DrawContext *dc, Node *node, const RECT &r, bool printing) {
    auto *label = static_cast<LabelRecord *>(node->typeRecord);
    TnGdiObject font = nullptr, temporary = nullptr;
    if (label && label->overrideColors) dc->setTextColor(label->textColor);
    if (label && label->overrideFont) {
        if (printing) {
            LOGFONT scaled = label->font;
            // The stored height is turned into points and then into pixels of the printing device,
            // so the text keeps its size on paper. This font fits that device only and is
            // therefore deleted at the end.
            scaled.lfHeight = pointsToPixels(dc, deviceUnitsToPoints(label->font.lfHeight));
            font = temporary = makeFontFromLogFont(scaled);
        } else {
            // The screen font is kept in the record and used again by later paints. It is made
            // anew only when the handle is no longer a valid object, so it must not be deleted
            // here.
            if (!tn::ui::getGdiObjectKind(label->fontHandle)) label->fontHandle = makeFontFromLogFont(label->font);
            font = label->fontHandle;
        }
    }
    fillBlockBackground(dc, node, &r);
    TnGdiObject previous = font ? dc->selectObject(font) : nullptr;
    const char *text = getNodeText(node);
    RECT box = r;
    int mode = dc->setBkMode(tn::ui::TRANSPARENT);
    // The text is measured in the font it will be drawn with, so that it can be centred
    // vertically. Text 20 high in a face of 60 starts 20 below the top. If nothing can be
    // measured, one line height is used.
    int height = getTextHeight(node, text, font);
    if (height <= 0) height = canvasMetrics().lineHeight;
    box.top = r.top + (r.bottom - r.top - height) / 2;
    box.bottom = box.top + height;
    drawTextBox(dc, text, -1, &box, tn::ui::DT_CENTER | tn::ui::DT_NOPREFIX | tn::ui::DT_EXPANDTABS);
    dc->setBkMode(mode);
    // The earlier font is selected again before the temporary one is deleted, because a font must
    // not be deleted while it is selected.
    if (previous) dc->selectObject(previous);
    if (temporary) deleteFontObject(temporary);
}

void drawDisplayBlock(DrawContext *dc, Node *node, RECT r) {
    auto *display = static_cast<DisplayRecord *>(node->typeRecord);
    TnGdiObject font = nullptr;
    // drawFrame has left this face out, so the background and the black frame are both drawn here,
    // the background first so that it does not cover the frame.
    if (display && display->overrideColor) {
        dc->fillRect(r.left, r.top, r.right, r.bottom, display->backColor);
        TnGdiObject frame = tn::ui::createBrush(tn::ui::BS_SOLID, 0, 0);
        dc->frameRect(r.left, r.top, r.right, r.bottom, frame);
        tn::ui::deleteGdiObject(frame);
        dc->setTextColor(display->textColor);
    }
    // This font is made for one paint and deleted below, unlike the label's screen font, which
    // stays in its record.
    if (display && (display->flags & 0x10)) font = makeFontFromLogFont(display->font);
    TnGdiObject previous = font ? dc->selectObject(font) : nullptr;
    if (display && (display->flags & DISPLAY_MATRIX))
        drawDisplayValue(dc, node, &r);
    else
        drawNodeCenteredText(dc, node, &r, nullptr);
    if (previous) dc->selectObject(previous);
    if (font) deleteFontObject(font);
}

void drawUserFunction(DrawContext *dc, Node *node, RECT r, int w, int h, bool printing) {
    auto *plugin = static_cast<PluginBlockRecord *>(node->typeRecord);
    bool hasTabs = node->inputs.count || node->outputs.count;
    if (plugin && plugin->windowFunction) {
        if (!(plugin->flags & 0x80) && hasTabs) drawNodeInnerText(dc, node, &r);
        // Width and height are packed into one number, the width in the low 16 bits. A face of 100
        // by 50 gives 0x00320064. The size is sent before any drawing call, so the plugin can lay
        // itself out for it.
        intptr_t size = (w & 0xFFFF) | (intptr_t(h & 0xFFFF) << 16);
        plugin->windowFunction(plugin->window, 9, size, 0);
        intptr_t context = reinterpret_cast<intptr_t>(dc);
        // Both conditions are needed for code 5. Output made while printing to another kind of
        // device, such as a metafile, goes the same way as the screen.
        if (printing && dc->deviceKind() == DeviceKind::Printer) {
            plugin->windowFunction(plugin->window, 5, context, 0);
        } else {
            plugin->windowFunction(plugin->window, 3, context, 0);
            if (node->flags & NF_SELECTED) plugin->windowFunction(plugin->window, 4, context, 0);
        }
    } else if (hasTabs) {
        drawNodeInnerText(dc, node, &r);
    } else {
        drawNodeCenteredText(dc, node, &r, nullptr);
    }
}

void drawMapBlock(DrawContext *dc, Node *node, const RECT &r) {
    auto *data = static_cast<DataBlockRecord *>(node->typeRecord);
    if (data && data->columns[0].samples.count > 1 && data->columns[1].samples.count > 1) {
        // A point needs a value from each column, so the shorter column sets the count: 10 and 8
        // samples give 8 points. With fewer than two samples in either column the block shows its
        // text instead.
        int count = int(std::min(data->columns[0].samples.count, data->columns[1].samples.count));
        TnGdiObject old = dc->selectObject(canvasPens().tracePens ? canvasPens().tracePens[0] : blackPen);
        drawMapCurve(dc, &r, data->columns[0].samples.values, data->columns[1].samples.values, count);
        dc->selectObject(old);
    } else {
        drawNodeCenteredText(dc, node, &r, nullptr);
    }
}

void drawSuperscriptFace(DrawContext *dc, int x, int h, const char *text, const char *superscript, unsigned flags) {
    // The line is centred and then lowered by an eighth of its height, which leaves room for the
    // raised text. With a height of 40 and a line height of 16 it starts at 12 + 2 = 14.
    int y = (h - canvasMetrics().lineHeight) / 2 + canvasMetrics().lineHeight / 8;
    int mode = dc->setBkMode(tn::ui::TRANSPARENT);
    drawTextWithSuperscript(dc, x, y, text, superscript, flags);
    dc->setBkMode(mode);
}

// An embedded object that cannot be shown here: the item's rectangle framed
// inside the block, with the object's type name in it.
void drawOlePlaceholder(DrawContext *dc, Node *node, const RECT &r) {
    const CanvasMetrics &mt = canvasMetrics();
    int inset = std::max(1, mt.lineHeight / 6);
    RECT item{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    // A block too small for a visible frame goes without one, but the name is still drawn into the
    // same rectangle.
    if (item.right > item.left + 2 && item.bottom > item.top + 2)
        drawRectOutline(dc, item.left, item.top, item.right, item.bottom);
    std::string name = oleObjectTypeName(node);
    int mode = dc->setBkMode(tn::ui::TRANSPARENT);
    drawTextBox(dc, name.c_str(), -1, &item,
                tn::ui::DT_CENTER | tn::ui::DT_VCENTER | tn::ui::DT_SINGLELINE | tn::ui::DT_NOPREFIX);
    dc->setBkMode(mode);
}

// The kind of node picks the drawing, while textNode supplies the tabs and text for kinds 16, 17
// and 116; for an embed block that is its inner root. Cases that finish the face return, and what
// is left gets a glyph or centred text.
void drawContents(DrawContext *dc, Node *node, Node *textNode, const RECT &r, int w, int h, bool printing) {
    const CanvasMetrics &mt = canvasMetrics();
    int m = mt.lineHeight / 5;
    int y = h - m - 1, l = w - m;
    bool hasTabs = textNode->inputs.count || textNode->outputs.count;
    switch (node->kind) {
    case 1: case 2: case 3: case 6: case 106: case 108: case 123: case 129: case 136:
        if (DisplayPainter painter = getDisplayPainter(node->kind)) {
            // A plot filling the canvas writes larger.
            bool enlarge = (node->kind == 1 || node->kind == 2) && getMaximizedNode() == node;
            // The larger font is meant for this painter call alone, so it is undone right after it
            // under the same condition.
            if (enlarge) enlargeFontForPlot(dc, node);
            painter(dc, node, &r, node->flags & NF_SELECTED);
            if (enlarge) restoreFontAfterPlot(dc);
        } else {
            // Until the display's own painter is installed: its background and frame.
            fillBlockBackground(dc, node, &r);
            drawRectOutline(dc, r.left, r.top, r.right, r.bottom);
        }
        return;
    case 4:
        // On screen nothing is drawn for this kind. In print its text is wrapped inside a rounded
        // box, one character width in from the sides so that it stays clear of the corners.
        if (printing) {
            dc->roundRect(r.left, r.top, r.right, r.bottom, 2 * mt.charWidth, mt.lineHeight);
            RECT box{r.left + 1 + mt.charWidth, r.top + 1, r.right - 1 - mt.charWidth, r.bottom - 1};
            int mode = dc->setBkMode(tn::ui::TRANSPARENT);
            drawTextBox(dc, node->text ? node->text : "", -1, &box, tn::ui::DT_WORDBREAK | tn::ui::DT_NOPREFIX);
            dc->setBkMode(mode);
        }
        return;
    case 5: {
        auto *bezel = static_cast<BezelRecord *>(node->typeRecord);
        if (bezel && bezel->solidColor) {
            // The brush is made from the first colour and kept in the record for later paints. It
            // is renewed only when the handle is no longer valid.
            if (!tn::ui::getGdiObjectKind(bezel->brush)) bezel->brush = tn::ui::createBrush(tn::ui::BS_SOLID, bezel->colors[0], 0);
            dc->fillRect(r.left, r.top, r.right, r.bottom, bezel->brush);
        } else {
            drawNodeCenteredText(dc, node, &r, nullptr);
        }
        return;
    }
    case 16: case 17: case 116:
        if (hasTabs)
            drawNodeInnerText(dc, textNode, const_cast<RECT *>(&r));
        else
            drawNodeCenteredText(dc, textNode, &r, nullptr);
        return;
    case 18:
        if (!appServices().isDisplayMode())
            drawNodeCenteredText(dc, node, &r, nullptr);
        else
            drawLineBlock(dc, node);
        return;
    case 21: drawLabelBlock(dc, node, r, printing); return;
    case 24: drawSuperscriptFace(dc, mt.charWidth, h, "e", "-sTd", 0); return;
    case 44: drawSummingJunction(dc, &r, node); return;
    case 46: drawDisplayBlock(dc, node, r); return;
    case 47: paintLightBlock(dc, node, &r); return;
    case 56: drawMapBlock(dc, node, r); return;
    case 74: drawNodeCenteredText(dc, node, &r, nullptr); return;
    case KIND_USER_DLL: drawUserFunction(dc, node, r, w, h, printing); return;
    case 80: case 81: case 84: case 117: case 118: case 131: case 132: case 133: case 137:
        drawNodeInnerText(dc, node, const_cast<RECT *>(&r));
        return;
    case 82:
        // The block shows either its filter label or its transfer function. The early return keeps
        // the two from being drawn over each other.
        if (auto *linear = static_cast<LinearBlockRecord *>(node->typeRecord); showsFilterLabel(linear)) {
            int mode = dc->setBkMode(tn::ui::TRANSPARENT);
            std::string label = filterBlockLabel(linear);
            drawTextRun(dc, mt.charWidth, 0, label.c_str(), -1, 0);
            dc->setBkMode(mode);
            return;
        }
        drawTransferFunction(dc, node);
        return;
    case 83: {
        int mode = dc->setBkMode(tn::ui::TRANSPARENT);
        // The two lines of letters are centred on the quarter heights, above and below the cross.
        // With h = 80 and a line height of 16 they start at 12 and 52.
        dc->textOut(mt.charWidth, h / 4 - mt.lineHeight / 2, "A B", 3);
        dc->textOut(mt.charWidth, 3 * h / 4 - mt.lineHeight / 2, "C D", 3);
        dc->setBkMode(mode);
        dc->moveTo(r.left, h / 2);
        dc->lineTo(r.right, h / 2);
        dc->moveTo(w / 2, r.top);
        dc->lineTo(w / 2, r.bottom);
        return;
    }
    case 100: drawSuperscriptFace(dc, w / 2, h, "[ ]", "-1", TEXT_CENTRE); return;
    case 111: drawOlePlaceholder(dc, node, r); return;
    case 101: drawSuperscriptFace(dc, w / 2, h, "[ ]", "T", TEXT_CENTRE); return;
    default: break;
    }
    if (isIconKind(node->kind) && node->kind != 44) {
        drawGlyph(dc, node, w, h, m, y, l);
        return;
    }
    drawNodeCenteredText(dc, node, &r, nullptr);
}

} // namespace

// Kinds outside 0 to 255 are ignored, as they have no place in the table. Registering null takes a
// painter away again, and drawContents then falls back to a plain background and frame.
void setDisplayPainter(int kind, DisplayPainter painter) {
    if (kind >= 0 && kind < 256) displayPainters()[size_t(kind)] = painter;
}
DisplayPainter getDisplayPainter(int kind) { return kind >= 0 && kind < 256 ? displayPainters()[size_t(kind)] : nullptr; }

void deletePaintObjects() { deleteGdiTable(kPaintObjects); }

// The early returns come before the context is touched, so they have nothing to undo. After that
// the text colour, background mode, pen, brush and origin are saved, changed and put back, so that
// the next node starts from the same state.
void paintNode(DrawContext *dc, Node *node) {
    if (!dc || !node) return;
    // 1. What is not drawn.
    if (node->flags3 & NF3_REMOVED) return;
    if (node->kind == KIND_COMPOUND && (node->flags & NF_OPEN)) return;
    if (node->kind == KIND_COMPOUND && appServices().isDisplayMode())
        if (auto *compound = static_cast<CompoundRecord *>(node->typeRecord); compound && (compound->flags & COMPOUND_OPTION_3))
            return; // hidden in Display Mode
    // A live embedded item draws itself; there are none here, so an OLE
    // object block draws its placeholder like a face.
    if (node->kind == 111 && node->typeRecord && static_cast<OleObjectRecord *>(node->typeRecord)->item)
        return;
    ensurePaintObjects();
    // Printing is a global state and not a property of the context. It is read once together with
    // the device kind, and the two are tested separately further down.
    const bool printing = outputToPrinter;
    const bool metafile = dc->deviceKind() == DeviceKind::Metafile;
    const bool displayMode = appServices().isDisplayMode();
    const CanvasMetrics &mt = canvasMetrics();

    // 2. Tab columns.
    int sides[4];
    countSides(node, sides);
    int leftColumn, rightColumn;
    // With fixed sides the real position of every tab counts. Otherwise the enable tab is added on
    // the left, or on the right when the sides are swapped.
    if (node->flags3 & NF3_SIDES_FIXED) {
        leftColumn = sides[SIDE_LEFT];
        rightColumn = sides[SIDE_RIGHT];
    } else {
        leftColumn = getLeftTabCount(node) + ((node->enableWart && !(node->flags & NF_SIDES_SWAPPED)) ? 1 : 0);
        rightColumn = getRightTabCount(node) + ((node->enableWart && (node->flags & NF_SIDES_SWAPPED)) ? 1 : 0);
    }

    // 3. Font and text colour.
    if (!printing) selectTextFont(dc);
    uint32_t oldText = dc->textColor();
    if (node->kind != 4) dc->setTextColor(canvasColors().text);

    // 4. Size.
    int w = node->rect.right - node->rect.left;
    int h = node->rect.bottom - node->rect.top;
    if (!printing && isContainerKind(node))
        if (QWidget *inner = tn::ui::windowWidget(innerWindow(node))) {
            // On screen the inner window may differ in size from the node's rectangle, and the
            // face has to fit the window it is painted into. In print the node's rectangle is
            // kept.
            w = inner->width();
            h = inner->height();
        }
    Node *textNode = node;
    if (node->kind == KIND_EMBED)
        if (auto *embed = static_cast<EmbedRecord *>(node->typeRecord); embed && embed->root) textNode = embed->root;
    // This kind uses only the upper half of its rectangle for the face, and the selection
    // highlight below covers the same half.
    if (node->kind == 74) h /= 2;

    // 5. Room for the tab columns.
    DcPoint origin = dc->viewportOrigin();
    bool container = isContainerKind(node);
    // Tabs take up room beside the face. With a width of 80, tabs 8 wide and both columns in use,
    // the face is 64 wide and, outside Display Mode, starts 8 to the right. A container on screen
    // gives up no room here.
    if (printing || !container) {
        if (leftColumn > 0) {
            w -= mt.wartWidth;
            if (!displayMode) dc->setViewportOrigin(origin.x + mt.wartWidth, origin.y);
        }
        if (rightColumn > 0) w -= mt.wartWidth;
    }
    // A narrow block can lose its whole width to the two columns. One pixel is kept, so the
    // drawing code does not get an empty or negative size.
    w = std::max(w, 1);
    h = std::max(h, 1);

    // 6. The drawing rectangle.
    RECT r{0, 0, w, h};

    // 7. A picture instead of the face.
    void *picture = getNodeImage(node);
    auto *bezel = node->kind == 5 ? static_cast<BezelRecord *>(node->typeRecord) : nullptr;
    // A picture replaces the frame and the contents, but the selection and the printed label are
    // still drawn. Containers keep their own face, except a bezel that has no solid colour.
    if (picture && (!container || (node->kind == 5 && !(bezel && bezel->solidColor)))) {
        if (!metafile) drawFaceImage(dc, picture, w, h, node->flags & NF_ERROR ? 0x0000FF : 0xFFFFFF);
    } else {
        // 8. Face brush.
        TnGdiObject temporary = nullptr;
        TnGdiObject brush = faceBrush(node, &temporary);
        // 9. Rows of tabs on the top and bottom.
        if (node->flags3 & NF3_SIDES_FIXED) {
            // Only r shrinks for rows of tabs; w and h keep the full size. With a line height of
            // 16 and h = 80, tabs on both edges leave the frame from 16 to 64.
            if (sides[SIDE_TOP]) r.top += mt.lineHeight;
            if (sides[SIDE_BOTTOM]) r.bottom -= mt.lineHeight;
        }
        // 10. Frame.
        TnGdiObject oldBrush = dc->selectObject(brush);
        TnGdiObject oldPen = dc->selectObject(blackPen);
        int oldMode = dc->setBkMode(tn::ui::TRANSPARENT);
        drawFrame(dc, node, w, h, r, printing, metafile);
        // 11. Glyph pen.
        TnGdiObject glyphPen = nullptr;
        // The coloured pen is selected after the frame, so the outline stays black and only the
        // glyph takes the trace colour.
        if (displayMetrics().colorDevice && isIconKind(node->kind) && canvasPens().tracePens)
            glyphPen = dc->selectObject(canvasPens().tracePens[0]);
        // 12. Contents.
        drawContents(dc, node, textNode, r, w, h, printing);
        // 13. Restore.
        if (glyphPen) dc->selectObject(glyphPen);
        // The old brush goes back into the context before the temporary one is deleted, because a
        // brush must not be deleted while it is selected.
        dc->setBkMode(oldMode);
        if (oldPen) dc->selectObject(oldPen);
        if (oldBrush) dc->selectObject(oldBrush);
        if (temporary) tn::ui::deleteGdiObject(temporary);
    }
    dc->setTextColor(oldText);
    // 14. Selection.
    bool selected = node->flags & NF_SELECTED;
    // A node directly inside a selected embed block is shown as selected too, although its own
    // flag is not set.
    if (node->parent && node->parent->kind == KIND_EMBED && (node->parent->flags & NF_SELECTED)) selected = true;
    // The inversion comes after the contents, so it covers them, and before the origin is
    // restored, so it falls on the face and not on the tab column.
    if (selected && !printing) dc->invertRect(0, 0, w, h);
    dc->setViewportOrigin(origin.x, origin.y);
    // 15. The label: the canvas draws it on screen; printing draws it here.
    if (printing) paintNodeLabel(node, dc);
}

// The canvas background is used for everything except a label with its own colours. The node may
// be null, which also gives the canvas colour.
void fillBlockBackground(DrawContext *dc, Node *node, const RECT *rect) {
    if (!dc || !rect) return;
    uint32_t colour = canvasColors().background;
    if (node && node->kind == 21)
        if (auto *label = static_cast<LabelRecord *>(node->typeRecord); label && label->overrideColors)
            colour = label->backColor;
    dc->fillRect(rect->left, rect->top, rect->right, rect->bottom, colour);
}

void fillRectColor(DrawContext *dc, const RECT *rect, uint32_t colour) {
    if (!dc || !rect) return;
    TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_SOLID, colour, 0);
    dc->fillRect(rect->left, rect->top, rect->right, rect->bottom, brush);
    tn::ui::deleteGdiObject(brush);
}

// The right and bottom limits are not part of the outline: (0, 0, 10, 5) draws its last corner at
// (9, 4). The first point is repeated because a polyline does not close itself, and the inside is
// left unfilled.
void drawRectOutline(DrawContext *dc, int left, int top, int right, int bottom) {
    if (!dc) return;
    DcPoint points[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
    dc->polyline(points, 5);
}

void drawDiamond(DrawContext *dc, const RECT *rect) {
    if (!dc || !rect) return;
    int mx = (rect->left + rect->right) / 2, my = (rect->top + rect->bottom) / 2;
    // The corners are the middles of the four sides, with right and bottom taken one pixel in. The
    // polygon is filled with whichever brush the caller has selected.
    DcPoint points[] = {{mx, rect->top}, {rect->right - 1, my}, {mx, rect->bottom - 1}, {rect->left, my}};
    dc->polygon(points, 4);
}

void drawEllipseInRect(DrawContext *dc, const RECT *rect) {
    if (dc && rect) dc->ellipse(rect->left, rect->top, rect->right, rect->bottom);
}

void drawSummingJunction(DrawContext *dc, const RECT *rect, Node *node) {
    if (!dc || !rect || !node) return;
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    int n = std::max(1, int(node->inputs.count));
    bool swapped = node->flags & NF_SIDES_SWAPPED;
    int edge = swapped ? rect->right - 1 : rect->left;
    int cx = rect->left + w / 2, cy = rect->top + h / 2;
    // One line runs from each input to the centre, and an unconnected junction with no inputs
    // still gets one. The starts are spread evenly: three inputs on a height of 60 begin at 10, 30
    // and 50.
    for (int k = 0; k < n; ++k) {
        dc->moveTo(edge, rect->top + h / (2 * n) + k * h / n);
        dc->lineTo(cx, cy);
    }
    // The circle is as wide as the block, but never taller than it.
    int d = std::min(w, h);
    // The circle is centred in the height and drawn over the lines, so its filling hides their
    // inner ends. A block of 40 by 60 gives a diameter of 40 with the top at 10.
    int t = rect->top + (h - d) / 2;
    dc->ellipse(cx - d / 2, t, cx - d / 2 + d, t + d);
    // The sigma inside the circle.
    int c = d / 4, s = std::max(1, d / 16);
    int x = cx, y = t + d / 2;
    // The sign is one open stroke from the upper right hook to the lower right one, passing
    // through the circle's centre. For a diameter of 40 it reaches 10 from the centre each way,
    // and the hooks are 2 long.
    DcPoint sigma[] = {{x + c, y - c + s}, {x + c, y - c}, {x - c, y - c}, {x, y},
                       {x - c, y + c}, {x + c, y + c}, {x + c, y + c - s}};
    dc->polyline(sigma, 7);
}

void paintLightBlock(DrawContext *dc, Node *node, const RECT *rect) {
    if (!dc || !node || !rect) return;
    auto *light = static_cast<LightRecord *>(node->typeRecord);
    // The light's step keeps its last input as working value 1.
    double value = node->params && getNodeParamCount(node) >= 1 ? *getParamPtr(node, 1) : 0;
    // The state is an index into the three brushes and colours, so it is held between 0 and 2.
    int state = std::clamp(getLightState(node, value), 0, 2);
    TnGdiObject brush = whiteBrush;
    if (light) {
        // A brush is made when its state is first shown and then stays in the record. A light
        // without a record is drawn white.
        if (!tn::ui::getGdiObjectKind(light->brushes[state]))
            light->brushes[state] = tn::ui::createBrush(tn::ui::BS_SOLID, light->colors[state], 0);
        brush = light->brushes[state];
    }
    TnGdiObject oldBrush = dc->selectObject(brush);
    TnGdiObject oldPen = dc->selectObject(blackPen);
    // A quarter of the height is used as the inset on all four sides: a face 40 high leaves 10
    // around the lamp.
    int inset = (rect->bottom - rect->top) / 4;
    dc->ellipse(rect->left + inset, rect->top + inset, rect->right - inset, rect->bottom - inset);
    if (oldPen) dc->selectObject(oldPen);
    if (oldBrush) dc->selectObject(oldBrush);
}

// Without a context the function only marks the line as drawn and asks for a repaint of its area;
// with one it draws. Other kinds and nodes without a record are ignored.
void drawLineBlock(DrawContext *dc, Node *node) {
    if (!node || node->kind != 18) return;
    auto *line = static_cast<LineDrawRecord *>(node->typeRecord);
    if (!line) return;
    if (!dc) {
        // Outside a paint the canvas draws the line in its own paint.
        line->drawn = 1;
        // The end points may come in any order, hence the minimum and maximum. The margin covers
        // the pen's thickness, with one more on the right and bottom because those limits are
        // exclusive: x from 10 to 50 with a width of 3 gives 6 to 55.
        RECT r{std::min(line->x1, line->x2) - line->penWidth - 1, std::min(line->y1, line->y2) - line->penWidth - 1,
               std::max(line->x1, line->x2) + line->penWidth + 2, std::max(line->y1, line->y2) + line->penWidth + 2};
        appServices().invalidateCanvasRect(&r);
        return;
    }
    if (!tn::ui::getGdiObjectKind(line->pen))
        line->pen = tn::ui::createPen(line->penStyle, std::max(1, int(line->penWidth)), line->penColor);
    // The end points are stored in canvas coordinates, so the scroll position is taken off: x =
    // 300 with the canvas scrolled by 120 is drawn at 180.
    int sx = 0, sy = 0;
    appServices().getCanvasScrollOrigin(&sx, &sy);
    // In this mode drawing the same line a second time restores what was under it. The context's
    // earlier mode is put back after the line.
    int mode = dc->setRop2(tn::ui::R2_NOTXORPEN);
    TnGdiObject old = dc->selectObject(line->pen);
    dc->moveTo(line->x1 - sx, line->y1 - sy);
    dc->lineTo(line->x2 - sx, line->y2 - sy);
    if (old) dc->selectObject(old);
    dc->setRop2(mode);
    line->drawn = 1;
}

void drawMapCurve(DrawContext *dc, const RECT *rect, const double *xs, const double *ys, int count) {
    if (!dc || !rect || !xs || !ys || count < 2) return;
    // Finds the smallest and largest value and a scale that stretches their range over the given
    // pixels. Each axis is scaled separately, so the curve fills the rectangle but does not keep
    // its proportions.
    auto scaleOf = [count](const double *v, int pixels, double *scale, double *offset) {
        double lo = v[0], hi = v[0];
        for (int i = 1; i < count; ++i) {
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
        }
        double range = hi - lo;
        // Written as a negation, the test also catches a range that is not a number. Equal or
        // unbounded values get a scale of 1, which avoids a division by zero.
        if (!(range > 0) || !std::isfinite(range)) {
            *scale = 1;
            *offset = 0;
        } else {
            *scale = pixels / range;
            *offset = lo;
        }
    };
    double sx, ox, sy, oy;
    scaleOf(xs, rect->right - rect->left - 1, &sx, &ox);
    scaleOf(ys, rect->bottom - rect->top - 1, &sy, &oy);
    std::vector<DcPoint> points(static_cast<size_t>(count));
    // Pixel rows grow downwards, so y is counted up from the bottom and larger values lie higher.
    // In a rectangle 101 wide, x values from 0 to 5 have a scale of 20, and the value 2 lands 40
    // pixels from the left.
    for (int i = 0; i < count; ++i)
        points[size_t(i)] = {rect->left + int(std::lround((xs[i] - ox) * sx)),
                             rect->bottom - 1 - int(std::lround((ys[i] - oy) * sy))};
    dc->polyline(points.data(), count);
}
