/*
 * Draws the pieces that graph displays build an axis from: number labels, title lines and trace
 * markers. measureAxisLabels comes first, as it yields the label width for the layout and sets the
 * common decimal count that padded labels are formatted with. drawAxisNumber then picks dB, power
 * or plain form and leaves plain numbers to drawNumberText. Sizes follow the context's resolution
 * or font, so screen and printer output keep their proportions.
 */
#include "tarnis32/displays/axis_painting.h"

#include "tarnis32/model/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using tn::ui::DcPoint;
using tn::ui::DrawContext;

int textWidth(DrawContext *dc, const char *text) {
    int w = 0, h = 0;
    dc->textExtent(text, int(std::strlen(text)), &w, &h);
    return w;
}

extern "C" void drawMarker(DrawContext *dc, int x, int y, int code) {
    // Sizes grow with the resolution: 96 dpi gives r = 3, d = 4, s = 4, and 600 dpi gives 18, 19
    // and 25. The floor of 32 keeps each of them at 1 or more.
    int ppi = std::max(dc->logPixelsX(), 32);
    int r = ppi / 32, d = r + 1, s = ppi / 24;
    switch (code) {
    case 1: dc->arc(x - d, y - d, x + d + 1, y + d + 1, x + d, y, x + d, y); break;
    case 8: dc->ellipse(x - d, y - d, x + d + 1, y + d + 1); break;
    case 2:
        dc->moveTo(x - r, y - r);
        dc->lineTo(x + d, y + d);
        dc->moveTo(x - r, y + r);
        dc->lineTo(x + d, y - d);
        break;
    case 5:
        dc->moveTo(x, y - r);
        dc->lineTo(x, y + r + 1);
        dc->moveTo(x - r, y);
        dc->lineTo(x + r + 1, y);
        break;
    case 3: case 9: {
        // The last point repeats the first because a polyline does not close itself; the polygon
        // does, so it takes one point less. The triangles and the square below work the same way.
        DcPoint p[5] = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}, {x, y - s}};
        code == 3 ? dc->polyline(p, 5) : dc->polygon(p, 4);
        break;
    }
    case 4: case 10: {
        DcPoint p[4] = {{x, y - d}, {x - r, y + r - 1}, {x + r, y + r - 1}, {x, y - d}};
        code == 4 ? dc->polyline(p, 4) : dc->polygon(p, 3);
        break;
    }
    case 7: case 12: {
        DcPoint p[4] = {{x, y + d}, {x - r, y - r + 1}, {x + r, y - r + 1}, {x, y + d}};
        code == 7 ? dc->polyline(p, 4) : dc->polygon(p, 3);
        break;
    }
    case 6: case 11: {
        DcPoint p[5] = {{x - r, y - r}, {x + r, y - r}, {x + r, y + r}, {x - r, y + r}, {x - r, y - r}};
        code == 6 ? dc->polyline(p, 5) : dc->polygon(p, 4);
        break;
    }
    default: break;
    }
    dc->moveTo(x, y);
}

// Works in two passes: the first measures the plain numbers and finds the most decimals among
// them, the second measures them again with that many decimals, as padding can widen a label such
// as 1 to 1.00.
int measureAxisLabels(DrawContext *dc, double low, double high, int logarithmic, int fixedCount, int pixels) {
    if (!std::isfinite(low) || !std::isfinite(high)) return textWidth(dc, "-1.#INF");
    const int lineHeight = dc->textMetrics().height;
    double step = 1, first = 0;
    int ticks;
    if (logarithmic) {
        // The limits are exponents here, with a tick at each step of 1: -2 to 3 gives 5 steps and
        // 6 labels.
        ticks = int(high - low);
    } else {
        ticks = axisTickSpacing(low, high, pixels, fixedCount, 3 * lineHeight / 2, &step, &first,
                                dc->textMetrics().averageCharWidth);
    }
    int widest = 0, decimals = 0;
    for (int i = 0; i <= std::max(ticks, 0); ++i) {
        double v = snapTickToZero(low + first + i * step, high - low);
        const char *text = floatToString(v);
        widest = std::max(widest, textWidth(dc, text));
        decimals = std::max(decimals, countDecimals(text));
    }
    // Has to come before the second pass, whose formatTickLabel texts depend on it.
    setAxisLabelDecimals(decimals);
    if (decimals)
        for (int i = 0; i <= std::max(ticks, 0); ++i)
            widest = std::max(widest, textWidth(dc, formatTickLabel(snapTickToZero(low + first + i * step, high - low))));
    if (logarithmic) widest += textWidth(dc, "10");
    return widest;
}

int drawNumberText(DrawContext *dc, int x, int y, double value, int flags) {
    const char *text = (flags & AXIS_NUMBER_PADDED) ? formatTickLabel(value) : floatToString(value);
    int w = textWidth(dc, text);
    if (flags & AXIS_NUMBER_CENTRE) x -= w / 2;
    dc->textOut(x, y, text, int(std::strlen(text)));
    return x + w;
}

int drawAxisNumber(DrawContext *dc, int x, int y, double value, int flags) {
    // The dB form wins over the power form: with both flags set the scaled number is drawn
    // plainly.
    if (flags & AXIS_NUMBER_DB) value *= (flags & AXIS_NUMBER_POWER_DB) ? 10 : 20;
    if ((flags & AXIS_NUMBER_POWER) && !(flags & AXIS_NUMBER_DB)) {
        const char *exponent = floatToString(value);
        char power[48];
        std::snprintf(power, sizeof power, "%s", exponent);
        int base = textWidth(dc, "10");
        int h = dc->textMetrics().height;
        // The exponent rides half a line higher in the same font.
        int total = base + textWidth(dc, power);
        if (flags & AXIS_NUMBER_PADDED) x -= total;
        dc->textOut(x, y, "10", 2);
        dc->textOut(x + base, y - h / 3, power, int(std::strlen(power)));
        return x + total;
    }
    if (flags & AXIS_NUMBER_PADDED) {
        const char *text = formatTickLabel(value);
        x -= textWidth(dc, text);
        // x is already the left edge, and without the centre flag drawNumberText does not shift it
        // again, so the result is the x the caller gave.
        return drawNumberText(dc, x, y, value, AXIS_NUMBER_PADDED);
    }
    return drawNumberText(dc, x, y, value, flags & AXIS_NUMBER_CENTRE);
}

int drawTitleLine(DrawContext *dc, RECT *rect, const char *text, int draw) {
    if (!text || !*text) return rect->top;
    int h = dc->textMetrics().height;
    // A top of exactly 0 counts as an untouched rect and gets a small margin. With h = 16 the
    // first line is drawn at 4 and the next starts at 24; the top moves on even when draw is 0, so
    // a layout can be computed without painting.
    if (rect->top == 0) rect->top = h / 4;
    if (draw) {
        int w = textWidth(dc, text);
        dc->textOut(rect->left + (rect->right - rect->left - w) / 2, rect->top, text, int(std::strlen(text)));
    }
    rect->top += 5 * h / 4;
    return rect->top;
}
