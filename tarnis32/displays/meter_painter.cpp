// The meter block's needle gauges and bars, and the video block's palette
// image, drawn from their records at every paint.
#include "tarnis32/displays/meter_painter.h"

#include "platform/ui/window_registry.h"
#include "tarnis32/app/block_frame_widget.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/displays/axis_painting.h"
#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/plot_axes.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

using tn::ui::DrawContext;

namespace {

constexpr COLORREF kMeterText = 0x000000;
constexpr COLORREF kMeterBackground = 0xFFFFFF;
constexpr int KIND_VIDEO = 108;

// Selects a new pen for its own lifetime. The destructor puts the old pen back before deleting its
// own, as a selected object must not be deleted; nested pens unwind in reverse order, and the
// context must outlive them.
struct Pen {
    Pen(DrawContext *dc, COLORREF colour, int width = 1) : dc(dc) {
        pen = tn::ui::createPen(tn::ui::PS_SOLID, width, colour);
        old = dc->selectObject(pen);
    }
    ~Pen() {
        dc->selectObject(old);
        tn::ui::deleteGdiObject(pen);
    }
    DrawContext *dc;
    TnGdiObject pen, old;
};

void drawCentred(DrawContext *dc, int x, int y, const char *text) {
    int n = int(strnlen(text, 180));
    dc->textOut(x - textWidth(dc, text) / 2, y, text, n);
}

// A display block's label: its name, or the title of its type's window.
const char *displayLabel(const Node *block, const char *typeTitle) {
    return block->name && block->name[0] ? block->name : typeTitle;
}

// On screen the label is the caption of the block's window (the content
// window's: the container has none).
void showLabelInCaption(Node *block, TnWindow window, const char *typeTitle) {
    QString label = QString::fromUtf8(displayLabel(block, typeTitle));
    // Compared first, since this runs at each screen paint and an unchanged title needs no update.
    // A window that is not a BlockFrameWidget is left alone.
    if (auto *frame = dynamic_cast<BlockFrameWidget *>(tn::ui::windowWidget(window)))
        if (frame->title() != label) frame->setTitle(label);
}

// Where the meters start: under a title line when printing or in display
// mode; else the block's name goes into the caption.
int meterTop(DrawContext *dc, Node *block, const RECT &r, bool printing, int lh) {
    if (printing || appServices().isDisplayMode()) {
        // Works on a copy because drawTitleLine moves the top of its rect. With lh = 16 the title
        // is drawn 4 pixels down and the meters start at 20; without a title they start at 4.
        RECT t = r;
        t.top += lh / 4;
        drawTitleLine(dc, &t, displayLabel(block, "Meter"), 1);
        return r.top + 5 * lh / 4;
    }
    showLabelInCaption(block, getNodeContentWindow(block), "Meter");
    return r.top + lh / 4;
}

// Splits the width into equal columns, one per meter, each with its scale on top, a needle from a
// hub below and the label in the last line. The caller has ruled out a count of 0, by which the
// width is divided.
void paintNeedles(DrawContext *dc, Node *block, MeterRecord *m, const RECT &r, int top, int lh, int cw) {
    const int n = meterCount(block);
    const int column = (r.right - r.left) / n;
    const COLORREF text = m->customColor ? m->textColor : kMeterText;
    for (int i = 0; i < n; ++i) {
        SubMeter &sub = m->meters[i];
        const int x0 = r.left + i * column;
        if (i > 0) {
            Pen black(dc, 0x000000);
            dc->moveTo(x0, top);
            dc->lineTo(x0, r.bottom);
        }
        const int ticks = meterTickCount(sub);
        // Half the widest label is kept free at both ends of the scale, because the end numbers
        // are centred on the end ticks and would otherwise stick out of the column.
        sub.scaleOffset = measureAxisLabels(dc, sub.lower, sub.upper, 0, ticks, column) / 2;
        const int u = x0 + sub.scaleOffset + cw / 2;
        // With column = 200, a widest label of 30 and cw = 8, the margin is 15 + 4 = 19, the scale
        // is 162 wide and the pivot lies at x0 + 100, the middle of the column.
        const int t = std::max(1, column - 2 * (sub.scaleOffset + cw / 2));
        const int pivotX = u + t / 2, pivotY = r.bottom - 2 * lh;
        const int labelRow = top + lh / 5;
        const int tickTop = labelRow + lh, tickEnd = labelRow + 3 * lh / 2;
        const double range = sub.upper - sub.lower;
        // An empty range must not be divided by; the needle is then left out further down.
        sub.pixelsPerUnit = range != 0 ? t / range : t;
        drawCentred(dc, u + t / 2, r.bottom - lh, sub.label);
        Pen pen(dc, text);
        int previousEnd = -1 << 30;
        for (int j = 0; j <= ticks; ++j) {
            // Multiplying before dividing keeps rounding from adding up, and the last tick lands
            // exactly on u + t.
            int x = u + j * t / ticks;
            double value = snapTickToZero(sub.lower + range * j / ticks, sub.lower / 10);
            int w = textWidth(dc, floatToString(value));
            // Numbers that would run into the previous one are left out.
            if (x - w / 2 <= previousEnd) continue;
            // The tick mark is drawn only together with its number, so a skipped number leaves no
            // bare tick.
            dc->moveTo(x, tickTop);
            dc->lineTo(x, tickEnd);
            drawNumberText(dc, x, labelRow, value, AXIS_NUMBER_CENTRE);
            previousEnd = x + w / 2;
        }
        // The hub is filled with the meter's colour and outlined by the text pen. The old brush
        // goes back into the context before this one is deleted.
        TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_SOLID, sub.color, 0);
        TnGdiObject oldBrush = dc->selectObject(brush);
        dc->ellipse(pivotX - cw, pivotY - lh / 2, pivotX + cw, pivotY + lh / 2);
        dc->selectObject(oldBrush);
        tn::ui::deleteGdiObject(brush);
        // Recorded ahead of the range test, so a meter without a needle also counts as drawn with
        // its present value.
        sub.drawnValue = sub.value;
        if (range == 0) continue;
        // A value off the scale rests at its nearer end. For 0 to 10 on 162 pixels a unit is 16.2
        // pixels, so 2.5 points to u + 40.
        double v = std::clamp(sub.value, sub.lower, sub.upper);
        Pen needle(dc, sub.color, 2);
        dc->moveTo(pivotX, pivotY);
        dc->lineTo(u + int((v - sub.lower) * sub.pixelsPerUnit), tickEnd);
    }
}

// Draws each meter as a vertical axis with a bar rising from its foot. The pen is shared by all
// columns, and as for the needles the count must not be 0.
void paintBars(DrawContext *dc, Node *block, MeterRecord *m, const RECT &r, int top, int lh, int cw) {
    const int n = meterCount(block);
    const int column = (r.right - r.left - cw) / n;
    const COLORREF text = m->customColor ? m->textColor : kMeterText;
    const int bottom = r.bottom - lh - lh / 2;
    // With top = 20, lh = 16 and r.bottom = 200 the foot is at 176 and the height 148. The floor
    // of 1 keeps a very small block from getting an upside-down axis.
    const int height = std::max(1, bottom - top - lh / 2);
    Pen pen(dc, text);
    for (int i = 0; i < n; ++i) {
        SubMeter &sub = m->meters[i];
        const int x0 = r.left + i * column;
        const int ticks = meterTickCount(sub);
        const double range = sub.upper - sub.lower;
        // The value axis: labels right-aligned left of it, ticks to the right.
        int labels = measureAxisLabels(dc, sub.lower, sub.upper, 0, ticks, height);
        int axis = x0 + labels + cw;
        // Here the field holds the x position of the axis itself, whereas paintNeedles stores half
        // a label width in it.
        sub.scaleOffset = axis;
        dc->moveTo(axis, bottom);
        dc->lineTo(axis, bottom - height);
        int previousY = 1 << 30;
        for (int j = 0; j <= ticks; ++j) {
            int y = bottom - j * height / ticks;
            // Ticks closer than one text line are left out with their numbers. With height 148 and
            // 10 ticks the first steps are 14 and 29 pixels up, so for lh = 16 the first is
            // skipped and the second drawn.
            if (previousY - y < lh && j != 0) continue;
            dc->moveTo(axis, y);
            dc->lineTo(axis + cw / 2, y);
            double value = snapTickToZero(sub.lower + range * j / ticks, range);
            // The number ends half a character left of the axis. Its decimals are those set by the
            // measureAxisLabels call for this meter, so measuring and drawing cannot be split into
            // separate loops.
            drawAxisNumber(dc, axis - cw / 2, y - lh / 2, value, AXIS_NUMBER_PADDED);
            previousY = y;
        }
        drawCentred(dc, x0 + column / 2, r.bottom - lh - lh / 4, sub.label);
        sub.drawnValue = sub.value;
        if (range == 0) continue;
        // The value is clamped to the scale first: 7.5 on 0 to 10 with height 148 gives 111
        // pixels. The fill starts one pixel right of the axis so that the line stays visible.
        int bar = int(height * (std::clamp(sub.value, sub.lower, sub.upper) - sub.lower) / range);
        if (bar > 0) dc->fillRect(axis + 1, bottom - bar, x0 + column - cw / 2, bottom, sub.color);
    }
}

// Below a caption the window shows less than the block's size.
RECT shownPart(DrawContext *dc, TnWindow window, const RECT *rect) {
    // The copy can only shrink, at its right and bottom edges. Printers and metafiles have no
    // caption to allow for and get the full rect.
    RECT r = *rect;
    if (dc->deviceKind() != tn::ui::DeviceKind::Screen) return r;
    if (auto *frame = dynamic_cast<BlockFrameWidget *>(tn::ui::windowWidget(window))) {
        QRect client = frame->clientRect();
        r.right = std::min<int>(r.right, r.left + client.width());
        r.bottom = std::min<int>(r.bottom, r.top + client.height());
    }
    return r;
}

void paintMeter(DrawContext *dc, Node *block, const RECT *given, int) {
    auto *m = static_cast<MeterRecord *>(block->typeRecord);
    if (!m || !given) return;
    const RECT shown = shownPart(dc, m->window, given);
    const RECT *rect = &shown;
    tn::ui::TextMetrics tm = dc->textMetrics();
    const int lh = std::max(tm.height, 1), cw = std::max(tm.averageCharWidth, 1);
    const bool printing = dc->deviceKind() != tn::ui::DeviceKind::Screen;
    if (nodeHasImage(block))
        fillBlockBackground(dc, block, rect);
    else
        dc->fillRect(rect->left, rect->top, rect->right, rect->bottom, m->customColor ? m->backColor : kMeterBackground);
    // Leaves before the painters divide by the count, and before any text setting is changed that
    // would have to be put back.
    if (meterCount(block) == 0) return;
    // Keeps the text from painting boxes over the background, which may be an image.
    int bkMode = dc->setBkMode(tn::ui::TRANSPARENT);
    uint32_t oldText = dc->setTextColor(m->customColor ? m->textColor : kMeterText);
    int top = meterTop(dc, block, *rect, printing, lh);
    m->meterTop = top;
    if (m->style == 1)
        paintBars(dc, block, m, *rect, top, lh, cw);
    else
        paintNeedles(dc, block, m, *rect, top, lh, cw);
    dc->setTextColor(oldText);
    dc->setBkMode(bkMode);
}

void paintVideo(DrawContext *dc, Node *block, const RECT *given, int) {
    auto *v = static_cast<VideoRecord *>(block->typeRecord);
    if (!v || !given) return;
    // Done ahead of the tests below, so the caption is right even when there is no picture to
    // draw.
    if (dc->deviceKind() == tn::ui::DeviceKind::Screen) showLabelInCaption(block, v->window, "Video");
    if (!v->bitmapHeader) return;
    const RECT shown = shownPart(dc, v->window, given);
    const RECT *rect = &shown;
    SIGNAL *cell = getInputSignal(block, 1);
    // Only a matrix of doubles can be shown; for any other signal the block keeps what is already
    // there.
    if (!cell || cell->type != T_MAT_DOUBLE || !cell->v.m) return;
    const MATRIX *m = cell->v.m;
    const int rows = m->rows, cols = m->cols > 0 ? m->cols : 1;
    if (rows <= 0 || cols <= 0) return;
    QImage image(cols, rows, QImage::Format_Indexed8);
    const auto *palette = static_cast<const uint8_t *>(v->bitmapHeader) + VIDEO_HEADER_SIZE;
    QList<QRgb> table(256);
    // Palette entries take four bytes each, with blue first, then green and red, so the order is
    // turned round for qRgb. The table must hold 1024 bytes after the header.
    for (int i = 0; i < 256; ++i) table[i] = qRgb(palette[4 * i + 2], palette[4 * i + 1], palette[4 * i]);
    image.setColorTable(table);
    // Row 0 of the matrix is the bottom line of the image.
    for (int r = 0; r < rows; ++r) {
        uchar *line = image.scanLine(rows - 1 - r);
        // The elements are stored column by column: with 2 rows, row 1 of column 2 is element 1 +
        // 2 * 2 = 5. The value is cut to an integer and its low byte is the palette index, so
        // 257.9 becomes 1.
        for (int c = 0; c < cols; ++c) line[c] = uchar(int(m->elements[r + c * rows]) & 0xFF);
    }
    if (QPainter *painter = dc->painter()) {
        // The image goes straight to the painter, so the context's viewport origin is added by
        // hand. drawImage stretches the picture to the target, one matrix element per image pixel.
        tn::ui::DcPoint o = dc->viewportOrigin();
        QRect target(rect->left + o.x, rect->top + o.y, rect->right - rect->left, rect->bottom - rect->top);
        painter->drawImage(target, image);
    }
}

// ---- Histogram ---------------------------------------------------------------------

constexpr int KIND_HISTOGRAM = 6;

// Lays out from the outside in: title, value axis at the left, bin axis at the foot, then the bars
// between them. The positions found are kept in the record as drawTop and barsLeft.
void paintHistogram(DrawContext *dc, Node *block, const RECT *given, int) {
    auto *h = static_cast<HistogramRecord *>(block->typeRecord);
    if (!h || !given) return;
    const RECT shown = shownPart(dc, h->window, given);
    const RECT &r = shown;
    tn::ui::TextMetrics tm = dc->textMetrics();
    const int lh = std::max(tm.height, 1), cw = std::max(tm.averageCharWidth, 1);
    const bool printing = dc->deviceKind() != tn::ui::DeviceKind::Screen;
    const COLORREF text = h->customColor ? h->color : kMeterText;
    dc->fillRect(r.left, r.top, r.right, r.bottom, kMeterBackground);
    int bkMode = dc->setBkMode(tn::ui::TRANSPARENT);
    uint32_t oldText = dc->setTextColor(text);
    // The title: inside when printing or in display mode, else the caption.
    int top = r.top + lh / 4;
    if (printing || appServices().isDisplayMode()) {
        RECT t = r;
        top = drawTitleLine(dc, &t, displayLabel(block, "Histogram"), 1);
    } else {
        showLabelInCaption(block, h->window, "Histogram");
    }
    h->drawTop = top;
    // Two text lines stay free below the bars for the bin numbers and the horizontal label. The
    // height is at least 1 even in a tiny block.
    const int bottom = std::max(top + 1, int(r.bottom) - 2 * lh);
    const int height = bottom - top;
    const int bins = h->binCount;
    // Two more bars are drawn when out-of-range counts are shown, one at each side of the bins.
    const int drawn = bins + (h->showOutOfRange ? 2 : 0);
    const double low = h->rangeLow, high = h->rangeHigh;
    Pen pen(dc, text);
    // The value axis at the left.
    int labels = measureAxisLabels(dc, low, high, 0, 0, height);
    // Adds up the widths left of the axis: labels of 30, cw = 8 and a vertical label of 40 give 30
    // + 8 + 44 + 4 = 86 pixels from the left edge.
    int axis = r.left + labels + cw + (h->verticalLabel[0] ? textWidth(dc, h->verticalLabel) + cw / 2 : 0) + cw / 2;
    h->barsLeft = axis;
    dc->moveTo(axis, top);
    dc->lineTo(axis, bottom);
    // An empty or reversed range gets no ticks, as the tick positions divide by it.
    if (high > low) {
        double step = 1, first = 0;
        int ticks = axisTickSpacing(low, high, height, 0, 3 * lh / 2, &step, &first, cw);
        int previous = 1 << 30;
        for (int i = 0; i <= ticks && step > 0; ++i) {
            double value = snapTickToZero(low + first + i * step, high - low);
            // The last step may go past the upper limit. The tolerance of a billionth of a step
            // keeps a tick that misses the limit only by rounding.
            if (value > high + step * 1e-9) break;
            int y = bottom - int(std::lround((value - low) * height / (high - low)));
            if (previous - y < lh && i) continue;
            dc->moveTo(axis - cw, y);
            dc->lineTo(axis, y);
            drawAxisNumber(dc, axis - cw - cw / 2, y - lh / 2, value, AXIS_NUMBER_PADDED);
            previous = y;
        }
    }
    if (h->verticalLabel[0]) dc->textOut(r.left + cw / 4, top + height / 2 - lh / 2, h->verticalLabel, int(strnlen(h->verticalLabel, 180)));
    if (h->horizontalLabel[0]) drawCentred(dc, (axis + r.right) / 2, bottom + lh, h->horizontalLabel);
    // No bins, no bars: nothing divides by a count of 0.
    if (drawn <= 0 || h->counts.count < unsigned(bins) + 2 || bins <= 0) {
        // This early way out has to restore the text settings itself; the pen is put back by its
        // destructor.
        dc->setTextColor(oldText);
        dc->setBkMode(bkMode);
        return;
    }
    // Whole pixels per bar, the rest staying free at the right: r.right = 400, axis = 86, cw = 8
    // and 12 bars give 310 / 12 = 25.
    const int w = std::max(1, (int(r.right) - cw / 2 - axis) / drawn);
    // The bin axis: the range under the inner bins.
    {
        // The bin range starts one bar further right when the left out-of-range bar is shown, so
        // the numbers stay under the edges of the inner bins.
        int left = axis + (h->showOutOfRange ? w : 0);
        int width = bins * w;
        dc->moveTo(axis, bottom);
        dc->lineTo(axis + drawn * w, bottom);
        int divisions = bins;
        double step = (h->binHigh - h->binLow) / bins;
        // Each bin edge is a candidate for a number while a bin is at least three characters wide.
        // With cw = 8 a bin of 25 pixels keeps this, while one of 20 leaves the division to
        // axisTickSpacing.
        if (w < 3 * cw) {
            double first = 0;
            divisions = axisTickSpacing(h->binLow, h->binHigh, width, 0, 0, &step, &first, cw);
        }
        int previousEnd = -1 << 30;
        for (int i = 0; i <= divisions && step > 0; ++i) {
            double value = snapTickToZero(h->binLow + i * step, h->binHigh - h->binLow);
            int x = left + int(std::lround((value - h->binLow) / (h->binHigh - h->binLow) * width));
            int tw = textWidth(dc, floatToString(value));
            // Numbers need at least a character's width between them; one that comes too close is
            // dropped along with its tick.
            if (x - tw / 2 <= previousEnd + cw && i) continue;
            dc->moveTo(x, bottom);
            dc->lineTo(x, bottom + cw);
            drawNumberText(dc, x, bottom + lh / 5, value, AXIS_NUMBER_CENTRE);
            previousEnd = x + tw / 2;
        }
    }
    // The bars.
    for (int k = h->showOutOfRange ? 0 : 1; k <= (h->showOutOfRange ? bins + 1 : bins); ++k) {
        // k is the index into counts: 1 to bins are the inner bins, 0 the bar left of them and
        // bins + 1 the one right of them. Without the outer bars k starts at 1, which puts bin 1
        // directly at the axis.
        int x = axis + (h->showOutOfRange ? k : k - 1) * w;
        double count = h->counts.values[k];
        // A count of 8 on a range of 0 to 20 and a height of 150 gives 60 pixels. Counts beyond
        // the range are cut to the axis below, and a flat range draws no bars.
        int bar = high > low ? int(height * (count - low) / (high - low)) : 0;
        bar = std::clamp(bar, 0, height);
        if (bar > 0) dc->fillRect(x + 1, bottom - bar, x + w, bottom, uint32_t(0x000000));
        // Stored for each bar position handled, also when its bar has no height.
        h->drawnCounts.values[k] = count;
    }
    dc->setTextColor(oldText);
    dc->setBkMode(bkMode);
}

// ---- Spectrum display ----------------------------------------------------------------

constexpr int KIND_SPECTRUM = 123;

// Each channel is lowered on its own and stops at 0, so none can borrow from its neighbour: by 45,
// 0xC0C0C0 becomes 0x939393 and 0x202020 becomes black.
COLORREF darker(COLORREF c, int by) {
    int r = std::max(0, int(c & 0xFF) - by), g = std::max(0, int((c >> 8) & 0xFF) - by),
        b = std::max(0, int((c >> 16) & 0xFF) - by);
    return COLORREF(r | (g << 8) | (b << 16));
}

// Draws one bar per group of values, up or down from a common baseline and coloured by sections,
// then the grid and the peak marks on top. The bar layout and the vertical layout live in the
// record and are brought up to date before anything but the background is drawn.
void paintSpectrum(DrawContext *dc, Node *block, const RECT *given, int) {
    auto *s = static_cast<SpectrumDisplayRecord *>(block->typeRecord);
    if (!s || !given) return;
    const RECT r = shownPart(dc, getNodeContentWindow(block), given);
    const bool printing = dc->deviceKind() != tn::ui::DeviceKind::Screen;
    if (!printing) showLabelInCaption(block, getNodeContentWindow(block), "Spectrum Display");
    dc->fillRect(r.left, r.top, r.right, r.bottom, s->background);
    const int inset = 5;
    const int innerW = std::max(0, int(r.right - r.left) - 2 * inset);
    const int innerH = std::max(0, int(r.bottom - r.top) - 2 * inset);
    SIGNAL *cell = getInputSignal(block, 1);
    // An input that is missing or not a matrix of doubles counts as no values, which ends the
    // paint after the background.
    const MATRIX *m = cell && cell->type == T_MAT_DOUBLE ? cell->v.m : nullptr;
    const int n = m ? std::max(m->rows, 1) * std::max(m->cols, 1) : 0;
    // The bar layout is kept in the record and computed again when the inner width or the number
    // of values differs from the last paint.
    if (innerW != s->width || n != s->valueCount) {
        s->width = innerW;
        s->valueCount = n;
        spectrumBarLayout(n, innerW, printing, &s->barCount, &s->gap, &s->barWidth);
    }
    // Gets the record itself, so upper, lower, height and baseline are read only after this call.
    layOutSpectrumDisplay(s, r.top + inset, innerH);
    const double range = s->upper - s->lower;
    // A range of 0 (or no finite range) has no heights: the background alone.
    if (s->barCount <= 0 || !m || !(range > 0) || !std::isfinite(range)) return;
    const int h = s->height;
    const int count = std::clamp<int>(s->sectionCount, 1, 8);
    // Centres the bars: 60 bars of 4 pixels with gaps of 2 take 360 of a width of 390, so they
    // start 15 pixels in, plus the inset. The grid and the peaks repeat this sum and must stay in
    // step with it.
    int x = r.left + (s->width - s->barCount * (s->gap + s->barWidth)) / 2 + inset;
    for (int k = 0; k < s->barCount; ++k, x += s->barWidth + s->gap) {
        double v = spectrumGroupMax(m->elements, n, s->barCount, k);
        // A NaN leaves its place empty; the loop header still moves x on to the next bar.
        if (std::isnan(v)) continue;
        if (v > 0) {
            v = std::min(v, s->upper);
            // Runs from the top section down, each fill starting at the baseline, so that lower
            // sections cover the foot of higher ones. With sections ending at 50 and 100, a value
            // of 80 first fills its full height in the upper colour, then the part up to 50 in the
            // lower one. The opposite order would leave a single colour.
            for (int i = count - 1; i >= s->zeroSection; --i) {
                const SpectrumSection &sec = s->sections[i];
                int height = v > sec.value ? sec.pixels : int(v * h / range);
                if (height > 0) dc->fillRect(x, s->baseline - height, x + s->barWidth, s->baseline, sec.color);
            }
        } else {
            v = std::max(v, s->lower);
            // The mirror image for values of 0 and below: the lowest section is painted first at
            // full depth, and those nearer zero cover its upper part. Depths are negative, so
            // subtracting them moves down from the baseline; a value of 0 draws nothing.
            for (int i = 0; i <= s->zeroSection && i < count; ++i) {
                int depth = (i == 0 || v >= s->sections[i - 1].value) ? int(v * h / range) : s->sections[i - 1].pixels;
                if (depth < 0) dc->fillRect(x, s->baseline, x + s->barWidth, s->baseline - depth, s->sections[i].color);
            }
        }
    }
    if ((s->flags & SPECTRUM_GRID) && s->gridStep > 0) {
        // The step is a fraction of the range: 0.25 on -40 to 100 puts a line every 35 units.
        const double d = range * s->gridStep;
        const int left = r.left + inset, first = r.left + (s->width - s->barCount * (s->gap + s->barWidth)) / 2 + inset;
        auto line = [&](double value) {
            int y = s->baseline - int(value * h / range);
            // Without gaps a line runs across the whole width; with gaps it is drawn bar by bar,
            // so the gaps stay clear.
            if (s->gap == 0) {
                dc->fillRect(left, y, left + s->width, y + 1, s->gridColor);
            } else {
                for (int k = 0, bx = first; k < s->barCount; ++k, bx += s->barWidth + s->gap)
                    dc->fillRect(bx, y, bx + s->barWidth, y + 1, s->gridColor);
            }
        };
        // Lines are counted from zero, or from the lower limit when that is above zero. For -40 to
        // 100 and a distance of 35 the first loop draws 0, 35 and 70 and the second -35; it begins
        // at 1 so that the start line is not drawn twice. The cap on i bounds both loops for a
        // tiny step.
        const double start = std::max(s->lower, 0.0);
        for (int i = 0; i < 100000 && start + i * d <= s->upper; ++i) line(start + i * d);
        for (int i = 1; i < 100000 && start - i * d >= s->lower; ++i) line(start - i * d);
    }
    if ((s->flags & SPECTRUM_PEAKS) && s->peaks) {
        // The peaks matrix may differ in size from the bars, so the smaller count decides how many
        // marks are drawn.
        const int peaks = std::min(s->barCount, std::max(s->peaks->rows, 1) * std::max(s->peaks->cols, 1));
        int px = r.left + (s->width - s->barCount * (s->gap + s->barWidth)) / 2 + inset;
        for (int k = 0; k < peaks; ++k, px += s->barWidth + s->gap) {
            // A peak above the upper limit is marked at that limit.
            int y = s->baseline - int(h * std::min(s->peaks->elements[k], s->upper) / range);
            dc->fillRect(px, y, px + s->barWidth, y + 1, darker(s->gridColor, 45));
        }
    }
}

void updateDisplayWindow(Node *block) {
    TnWindow window = nullptr;
    if (block->kind == KIND_METER)
        window = static_cast<MeterRecord *>(block->typeRecord)->window;
    else if (block->kind == KIND_VIDEO)
        window = static_cast<VideoRecord *>(block->typeRecord)->window;
    else if (block->kind == KIND_HISTOGRAM)
        window = static_cast<HistogramRecord *>(block->typeRecord)->window;
    else if (block->kind == KIND_SPECTRUM)
        window = getNodeContentWindow(block);
    // A record without a window of its own falls back to the block's window. update() merely
    // schedules a paint, so several calls in a row end in one repaint.
    if (QWidget *w = tn::ui::windowWidget(window ? window : block->window)) w->update();
}

// Runs at program start and connects the painters to their block kinds, together with the hook
// through which a repaint is requested.
const bool installed = [] {
    setDisplayPainter(KIND_METER, paintMeter);
    setDisplayPainter(KIND_VIDEO, paintVideo);
    setDisplayPainter(KIND_HISTOGRAM, paintHistogram);
    setDisplayPainter(KIND_SPECTRUM, paintSpectrum);
    displayWindowHooks().update = updateDisplayWindow;
    return true;
}();

} // namespace

// For the tests: the painters by kind.
void paintMeterBlock(DrawContext *dc, Node *block, const RECT *rect) { paintMeter(dc, block, rect, 0); }
void paintVideoBlock(DrawContext *dc, Node *block, const RECT *rect) { paintVideo(dc, block, rect, 0); }
void paintHistogramBlock(DrawContext *dc, Node *block, const RECT *rect) { paintHistogram(dc, block, rect, 0); }
void paintSpectrumBlock(DrawContext *dc, Node *block, const RECT *rect) { paintSpectrum(dc, block, rect, 0); }
