// The router: right-angled runs between the end points of a wire, chosen
// from the sides of its two tabs.
#include "tarnis32/app/wires.h"

#include <cstdlib>

using tn::ui::DcPoint;

namespace {

// Turns two wire ends into the corner points of a right-angled polyline. routeWirePoints masks the
// two tab sides, asks chooseRun for one of four shapes from the sides and the distance between the
// ends, then adds the corners of that shape between a short start piece and a two-pixel tail at
// the input. A straight wire skips all of this and keeps its two ends. Nothing is stored between
// calls.
enum class Run { VerticalRun, HorizontalRun, DogLeg, MiddleVertical };

bool isVertical(int side) {
    return side % 2 == 0;
}

// The run for the output side c and input side d (the routing table).
Run chooseRun(int c, int d, int dx, int dy) {
    bool same = c == d;
    bool opposite = !same && (c % 2) == (d % 2);
    switch (c) {
    case 0:
        if (same) return dy <= 0 ? Run::VerticalRun : Run::HorizontalRun;
        if (opposite) return dy <= 0 ? Run::DogLeg : Run::MiddleVertical;
        return dy < 0 ? Run::DogLeg : Run::MiddleVertical;
    case 1:
        if (same) return dx <= 0 ? Run::VerticalRun : Run::HorizontalRun;
        if (opposite) return dx <= 0 ? Run::DogLeg : Run::MiddleVertical;
        // Tested before the next line, so a wire going up and left to a tab on side 2 gets
        // VerticalRun, not HorizontalRun.
        if (dx < 0 && dy < 0) return Run::VerticalRun;
        if ((dy > 0 && d == 0) || (dy < 0 && d == 2)) return Run::HorizontalRun;
        return Run::MiddleVertical;
    case 2:
        // A dy of 0 gives VerticalRun here as in case 0, hence < here and <= there.
        if (same) return dy < 0 ? Run::HorizontalRun : Run::VerticalRun;
        if (opposite) return dy < 0 ? Run::MiddleVertical : Run::DogLeg;
        return dy < 0 ? Run::MiddleVertical : Run::DogLeg;
    default:
        if (same) return dx < 0 ? Run::HorizontalRun : Run::VerticalRun;
        if (opposite) return dx < 0 ? Run::MiddleVertical : Run::DogLeg;
        if (dx > 0) return Run::DogLeg;
        if ((dy > 0 && d == 0) || (dy < 0 && d == 2)) return Run::HorizontalRun;
        return Run::MiddleVertical;
    }
}

} // namespace

std::vector<DcPoint> routeWirePoints(DcPoint from, DcPoint to, int shape, int outSide, int inSide,
                                     int offset) {
    std::vector<DcPoint> points;
    if (shape & WIRE_SHAPE_STRAIGHT) {
        points.push_back(from);
        points.push_back(to);
        return points;
    }
    // The mask keeps both sides within 0 to 3, so the default case of chooseRun stands for side 3.
    int c = outSide & 3, d = inSide & 3;
    // Start one pixel beside the end point, off the tab.
    int s = c == 3 ? 1 : -1;
    if (isVertical(c) && isVertical(d))
        points.push_back({from.x, from.y + s});
    else
        points.push_back({from.x + s, from.y});
    if (c == 3) offset = -offset;
    int dx = to.x - from.x, dy = to.y - from.y;
    int endShift = 0;
    switch (chooseRun(c, d, dx, dy)) {
    case Run::VerticalRun:
        if (offset != 0) points.push_back({from.x + offset, from.y});
        points.push_back({from.x + offset, to.y});
        break;
    case Run::HorizontalRun:
        points.push_back({to.x + offset, from.y});
        // The end moves with the run, so the last vertical piece stays upright.
        endShift = offset;
        break;
    case Run::DogLeg:
        if (from.y != to.y) {
            // From (10,20) to (100,60) with offset 3, mid is 40 and the corners are (13,20),
            // (13,40), (97,40), then (97,60) through endShift.
            int mid = from.y + (to.y - from.y) / 2;
            points.push_back({from.x + offset, from.y});
            points.push_back({from.x + offset, mid});
            points.push_back({to.x - offset, mid});
            endShift = -offset;
        }
        break;
    case Run::MiddleVertical: {
        // The stagger never takes the run past the midpoint.
        int half = dx / 2;
        // With dx 20, half is 10: an offset of 15 becomes 10 and the run lands on to.x, while -15
        // becomes -10 and lands on from.x.
        if (std::abs(offset) > std::abs(half))
            offset = offset < 0 ? -std::abs(half) : std::abs(half);
        points.push_back({from.x + half + offset, from.y});
        points.push_back({from.x + half + offset, to.y});
        break;
    }
    }
    points.push_back({to.x + endShift, to.y});
    bool inwardLeft = (shape & WIRE_SHAPE_IN_MIRRORED) && (!isVertical(c) || !isVertical(d));
    points.push_back({to.x + (inwardLeft ? -2 : 2), to.y});
    return points;
}
