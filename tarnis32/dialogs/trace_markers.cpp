/*
 * Draws one plot marker around a point, as an outline or a filled shape, with its size taken from
 * the device's resolution and the current position put back at the centre afterwards.
 */
#include "tarnis32/dialogs/trace_markers.h"

#include "platform/ui/draw_context.h"

using tn::ui::DcPoint;

void drawMarker(tn::ui::DrawContext *dc, int x, int y, int code) {
    if (!dc) return;
    int ppi = dc->logPixelsX();
    // At 96 pixels per inch r is 3, d is 4 and s is 4; at 600 they are 18, 19 and 25, so a marker
    // keeps roughly the same physical size on either device.
    int r = ppi / 32, d = r + 1, s = ppi / 24;
    DcPoint diamond[5] = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}, {x, y - s}};
    DcPoint up[4] = {{x, y - d}, {x - r, y + r - 1}, {x + r, y + r - 1}, {x, y - d}};
    DcPoint down[4] = {{x, y + d}, {x - r, y - r + 1}, {x + r, y - r + 1}, {x, y + d}};
    DcPoint square[5] = {{x - r, y - r}, {x + r, y - r}, {x + r, y + r}, {x - r, y + r}, {x - r, y - r}};
    switch (code) {
    case 1:
        dc->arc(x - d, y - d, x + d, y + d, x + d, y, x + d, y);
        break;
    case 2:
        dc->moveTo(x - r, y - r);
        dc->lineTo(x + d, y + d);
        dc->moveTo(x + r, y - r);
        dc->lineTo(x - d, y + d);
        break;
    case 3:
        dc->polyline(diamond, 5);
        break;
    case 4:
        dc->polyline(up, 4);
        break;
    case 5:
        dc->moveTo(x, y - r);
        dc->lineTo(x, y + r + 1);
        dc->moveTo(x - r, y);
        dc->lineTo(x + r + 1, y);
        break;
    case 6:
        dc->polyline(square, 5);
        break;
    case 7:
        dc->polyline(down, 4);
        break;
    case 8:
        dc->ellipse(x - d, y - d, x + d, y + d);
        break;
    case 9:
        // The point arrays repeat their first corner for polyline; polygon closes the shape
        // itself, so it is given one point fewer.
        dc->polygon(diamond, 4);
        break;
    case 10:
        dc->polygon(up, 3);
        break;
    case 11:
        dc->polygon(square, 4);
        break;
    case 12:
        dc->polygon(down, 3);
        break;
    default:
        break;
    }
    dc->moveTo(x, y);
}
