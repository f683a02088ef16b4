/*
 * Does the integer arithmetic for a box with one arrow, and for dragging that arrow with the
 * pointer. BalloonShape places the arrow in setGeometry and carries it along in followBoxChange
 * and scale; of these only scale refreshes windowRect, so after the others computeWindowRect has
 * to be called. CArrowTracker works on its own box, base and tip: the code from hitTest goes to
 * beginDrag, dragStep follows the pointer, and endDrag or cancelDrag finishes. Both classes rely
 * on the numbering of the orientation codes, corners 0 to 3 before edges 4 to 7.
 */
#include "mentor/balloon_shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncates toward zero, so 7.3 gives 7 and -28.4 gives -28.
int toInt(double v) {
    return static_cast<int>(v);
}

} // namespace

void BalloonShape::setGeometry(BPoint origin, int width, int height, int arrowLength, int arrowWidth,
                               int code, bool arrow) {
    box = {origin.x, origin.y, origin.x + width, origin.y + height};
    halfWidth = arrowWidth / 2;
    orientation = code;
    hasArrow = arrow;
    const double k = 1.0 / std::sqrt(2.0);
    const double t = halfWidth + 15;
    // A corner base sits at 45 degrees on an arc of radius t that touches both edges, which puts
    // it (1 - k) * t in from each. With arrowWidth 20, t is 25 and the inset 7.32: for a top left
    // corner at (0, 0) and length 50, base is (7, 7) and tip (-28, -28).
    const double in = (1 - k) * t;
    const int L = arrowLength;
    switch (code) {
    case ARROW_TOP_LEFT:
        base = {toInt(box.left + in), toInt(box.top + in)};
        tip = {toInt(base.x - k * L), toInt(base.y - k * L)};
        break;
    case ARROW_TOP_RIGHT:
        base = {toInt(box.right - in), toInt(box.top + in)};
        tip = {toInt(base.x + k * L), toInt(base.y - k * L)};
        break;
    case ARROW_BOTTOM_RIGHT:
        base = {toInt(box.right - in), toInt(box.bottom - in)};
        tip = {toInt(base.x + k * L), toInt(base.y + k * L)};
        break;
    case ARROW_BOTTOM_LEFT:
        base = {toInt(box.left + in), toInt(box.bottom - in)};
        tip = {toInt(base.x - k * L), toInt(base.y + k * L)};
        break;
    // Edge arrows start at the middle of the edge, one unit inside the box, and their length is
    // counted from there.
    case ARROW_TOP:
        base = {(box.left + box.right) / 2, box.top + 1};
        tip = {base.x, box.top + 1 - L};
        break;
    case ARROW_RIGHT:
        base = {box.right - 1, (box.top + box.bottom) / 2};
        tip = {box.right - 1 + L, base.y};
        break;
    case ARROW_BOTTOM:
        base = {(box.left + box.right) / 2, box.bottom - 1};
        tip = {base.x, box.bottom - 1 + L};
        break;
    case ARROW_LEFT:
        base = {box.left + 1, (box.top + box.bottom) / 2};
        tip = {box.left + 1 - L, base.y};
        break;
    default:
        break;
    }
}

// Box (0, 0, 200, 100), halfWidth 10, base (100, 1) and tip (100, -49): the arrow grows to (80,
// -69, 120, 21), the union with the box is (0, -69, 200, 100), and the margin makes it (-10, -79,
// 210, 110).
void BalloonShape::computeWindowRect() {
    BRect r{std::min(base.x, tip.x), std::min(base.y, tip.y), std::max(base.x, tip.x),
            std::max(base.y, tip.y)};
    // The arrow head reaches 2 * halfWidth to either side of the axis, so this much covers it at
    // any angle.
    const int grow = 2 * halfWidth;
    r = {r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
    r = {std::min(r.left, box.left), std::min(r.top, box.top), std::max(r.right, box.right),
         std::max(r.bottom, box.bottom)};
    windowRect = {r.left - 10, r.top - 10, r.right + 10, r.bottom + 10};
}

std::array<BPoint, 7> BalloonShape::arrowPolygon(BPoint from, BPoint to) const {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const int length = toInt(std::sqrt(dx * dx + dy * dy));
    const double angle = std::atan2(dy, dx);
    const double c = std::cos(angle), s = std::sin(angle);
    const int h = halfWidth;
    // The outline as if the arrow lay along the x axis from the origin: a shaft 2h wide and a head
    // 3h long and 4h wide. With length 50 and h 10 the head starts at x 20. The loop then turns
    // each point by the arrow's angle and shifts it to the base.
    const int frame[7][2] = {{0, -h},           {length - 3 * h, -h}, {length - 3 * h, -2 * h},
                             {length, 0},       {length - 3 * h, 2 * h}, {length - 3 * h, h},
                             {0, h}};
    std::array<BPoint, 7> out;
    for (int i = 0; i < 7; ++i) {
        const double x = frame[i][0], y = frame[i][1];
        out[i] = {toInt(x * c - y * s) + from.x, toInt(x * s + y * c) + from.y};
    }
    // Ends exactly at the tip, without the rotation's rounding.
    out[3] = to;
    return out;
}

void BalloonShape::keepArrowOnEdge(BRect oldBox, BRect newBox) {
    const int h = halfWidth;
    const bool horizontalEdge = orientation == ARROW_TOP || orientation == ARROW_BOTTOM;
    int newEdge, oldEdge, nearBound, farBound;
    switch (orientation) {
    case ARROW_TOP: newEdge = newBox.top, oldEdge = oldBox.top; break;
    case ARROW_RIGHT: newEdge = newBox.right, oldEdge = oldBox.right; break;
    case ARROW_BOTTOM: newEdge = newBox.bottom, oldEdge = oldBox.bottom; break;
    case ARROW_LEFT: newEdge = newBox.left, oldEdge = oldBox.left; break;
    default: return;
    }
    if (horizontalEdge) {
        nearBound = newBox.left, farBound = newBox.right;
    } else {
        nearBound = newBox.top, farBound = newBox.bottom;
    }
    // The edge is shorter than the arrow is wide. Base and tip stay where they were, and a later
    // enlargement does not set hasArrow again.
    if (farBound - 2 * h - nearBound < 0) {
        hasArrow = false;
        return;
    }
    // Across is perpendicular to the edge, along runs parallel to it; the references let one
    // calculation serve all four edges.
    int &baseAcross = horizontalEdge ? base.y : base.x;
    int &tipAcross = horizontalEdge ? tip.y : tip.x;
    int &baseAlong = horizontalEdge ? base.x : base.y;
    int &tipAlong = horizontalEdge ? tip.x : tip.y;
    baseAcross += newEdge - oldEdge;
    tipAcross += newEdge - oldEdge;
    int along;
    // An unchanged size means the box was only moved, so the arrow makes the same move. After a
    // resize the base shifts only if it is less than h from an end: with h 10 and the right bound
    // cut from 200 to 100, a base at 150 moves by -60 to 90.
    if (newBox.width() == oldBox.width() && newBox.height() == oldBox.height()) {
        along = horizontalEdge ? newBox.left - oldBox.left : newBox.top - oldBox.top;
    } else if (baseAlong < nearBound + h) {
        along = nearBound + h - baseAlong;
    } else if (baseAlong > farBound - h) {
        along = farBound - h - baseAlong;
    } else {
        along = 0;
    }
    baseAlong += along;
    // The tip gets the same shift as the base, which keeps the arrow's length and slant.
    tipAlong += along;
}

// A corner arrow moves exactly as its own corner does: pulling the right edge out by 40 moves a
// top right arrow by 40 and leaves a top left one alone. The box is updated even when the arrow is
// dropped.
void BalloonShape::followBoxChange(BRect oldBox, BRect newBox) {
    box = newBox;
    if (orientation >= ARROW_TOP) {
        keepArrowOnEdge(oldBox, newBox);
        return;
    }
    if (newBox.width() - 2 * halfWidth < 0 || newBox.height() - 2 * halfWidth < 0) {
        hasArrow = false;
        return;
    }
    const bool left = orientation == ARROW_TOP_LEFT || orientation == ARROW_BOTTOM_LEFT;
    const bool top = orientation == ARROW_TOP_LEFT || orientation == ARROW_TOP_RIGHT;
    const int dx = left ? newBox.left - oldBox.left : newBox.right - oldBox.right;
    const int dy = top ? newBox.top - oldBox.top : newBox.bottom - oldBox.bottom;
    base.x += dx, base.y += dy;
    tip.x += dx, tip.y += dy;
}

void BalloonShape::scale(double sx, double sy) {
    auto sxOf = [&](int &v) { v = toInt(v * sx); };
    auto syOf = [&](int &v) { v = toInt(v * sy); };
    sxOf(box.left), sxOf(box.right), syOf(box.top), syOf(box.bottom);
    sxOf(base.x), syOf(base.y), sxOf(tip.x), syOf(tip.y);
    // Box and base are truncated separately and the one-unit inset is scaled too, so the base is
    // set again: top 10 and base 11 doubled give 20 and 22, and the base returns to 21. halfWidth
    // is not scaled.
    switch (orientation) {
    case ARROW_TOP: base.y = box.top + 1; break;
    case ARROW_RIGHT: base.x = box.right - 1; break;
    case ARROW_BOTTOM: base.y = box.bottom - 1; break;
    case ARROW_LEFT: base.x = box.left + 1; break;
    default: break;
    }
    computeWindowRect();
}

// ---- Arrow tracker ----------------------------------------------------------------

BalloonCursor arrowHitCursor(int hit) {
    // Each cursor points along the outline, the way the base slides, not along the arrow.
    switch (hit) {
    case 0: case 2: return BalloonCursor::SizeNESW;
    case 1: case 3: return BalloonCursor::SizeNWSE;
    case 4: case 6: return BalloonCursor::SizeWE;
    case 5: case 7: return BalloonCursor::SizeNS;
    case 8: return BalloonCursor::SizeAll;
    default: return BalloonCursor::Arrow;
    }
}

// The box is not a parameter and starts as all zeros; it must be set before hitTest or a base
// drag, which measure against it.
CArrowTracker::CArrowTracker(BPoint b, BPoint t, int h, int size)
    : base(b), tip(t), handleSize(size), halfWidth(h) {}

BRect CArrowTracker::baseHandleRect() const {
    const int left = base.x - handleSize / 2, top = base.y - handleSize / 2;
    return {left, top, left + handleSize, top + handleSize};
}

// Centred one handleSize back from the tip along the arrow: for a tip at (50, 0), base (0, 0) and
// size 6, the centre is x 44 and the handle spans 41 to 47.
BRect CArrowTracker::tipHandleRect() const {
    const double angle = std::atan2(tip.y - base.y, tip.x - base.x);
    const int left = toInt(tip.x - std::cos(angle) * handleSize) - handleSize / 2;
    const int top = toInt(tip.y - std::sin(angle) * handleSize) - handleSize / 2;
    return {left, top, left + handleSize, top + handleSize};
}

// Splits the plane into columns and rows 15 units inside the box edges. In a box from 0 to 100,
// (5, 50) gives 7 and (50, 10) gives 4; the middle column has no centre cell, so everything below
// its top band gives 6.
int CArrowTracker::sectorOf(BPoint p) const {
    const int m = 15;
    if (p.x < box.left + m) return p.y < box.top + m ? 0 : p.y < box.bottom - m ? 7 : 3;
    if (p.x <= box.right - m) return p.y < box.top + m ? 4 : 6;
    return p.y < box.top + m ? 1 : p.y < box.bottom - m ? 5 : 2;
}

int CArrowTracker::hitTest(BPoint p) const {
    // Tested first, so the base handle wins where the two overlap.
    if (baseHandleRect().contains(p)) return sectorOf(p);
    if (tipHandleRect().contains(p)) return 8;
    return -1;
}

void CArrowTracker::beginDrag(int hit, BPoint at) {
    dragType_ = hit;
    last_ = at;
    startBase_ = base;
    startTip_ = tip;
    const double dx = tip.x - base.x, dy = tip.y - base.y;
    // Sliding the base rebuilds the tip from this length, so the arrow stays as long as it was.
    length_ = toInt(std::sqrt(dx * dx + dy * dy));
    cursor_ = arrowHitCursor(hit);
}

// The orientation needs no restoring, because only endDrag writes it.
void CArrowTracker::cancelDrag() {
    if (dragType_ < 0) return;
    base = startBase_;
    tip = startTip_;
    dragType_ = -1;
}

bool CArrowTracker::endDrag(BPoint at) {
    // This step may still change dragType_, so the orientation is read from it only afterwards.
    if (!dragStep(at)) return false;
    if (dragType_ != 8) orientation = dragType_;
    dragType_ = -1;
    return true;
}

bool CArrowTracker::dragStep(BPoint at) {
    if (dragType_ < 0) return false;
    const int x = at.x, y = at.y;
    const int dx = x - last_.x, dy = y - last_.y;
    const int h = halfWidth, L = length_;
    const int r = h + 15;
    const BRect &b = box;
    // A reference, so assigning type below switches the drag itself to another corner or edge.
    int &type = dragType_;

    if (type == 8) {
        tip.x += dx, tip.y += dy;
        const double ex = tip.x - base.x, ey = tip.y - base.y;
        length_ = toInt(std::sqrt(ex * ex + ey * ey));
        last_ = at;
        return true;
    }
    if (type <= ARROW_BOTTOM_LEFT) {
        const bool left = type == ARROW_TOP_LEFT || type == ARROW_BOTTOM_LEFT;
        const bool top = type == ARROW_TOP_LEFT || type == ARROW_TOP_RIGHT;
        // The centre of the corner's arc, with the same radius setGeometry uses. While the pointer
        // is on the outer side of it in both directions, the base rides the arc.
        const BPoint c{left ? b.left + r : b.right - r, top ? b.top + r : b.bottom - r};
        const bool cornerX = left ? x <= c.x : x >= c.x;
        const bool cornerY = top ? y <= c.y : y >= c.y;
        if (cornerX && cornerY) {
            // The absolute values fold all four corners into one quadrant; left and top restore
            // the signs. With r 25 and the corner at (0, 0), a pointer there gives 45 degrees and
            // base (7, 7), as setGeometry does.
            const double a = std::atan2(std::abs(y - c.y), std::abs(x - c.x));
            const double inX = r * (1 - std::cos(a)), inY = r * (1 - std::sin(a));
            base = {toInt(left ? b.left + inX : b.right - inX), toInt(top ? b.top + inY : b.bottom - inY)};
            const double outX = L * std::cos(a), outY = L * std::sin(a);
            tip = {toInt(left ? base.x - outX : base.x + outX), toInt(top ? base.y - outY : base.y + outY)};
            last_ = at;
            return true;
        }
        // The pointer has reached the range of an opposite corner, which ends the drag: from a top
        // corner with height 100 and r 25, any y above 75.
        const bool farY = top ? y > b.bottom - r : y < b.top + r;
        const bool farX = left ? x > b.right - r : x < b.left + r;
        if (farX || farY) {
            cancelDrag();
            return false;
        }
        if (!cornerX) {
            type = top ? ARROW_TOP : ARROW_BOTTOM;
            cursor_ = BalloonCursor::SizeWE;
            base = {x, top ? b.top + 1 : b.bottom - 1};
            tip = {x, top ? b.top + 1 - L : b.bottom - 1 + L};
        }
        // When the pointer is past the centre in both directions, this block overrides the
        // previous one and the side edge wins.
        if (!cornerY) {
            type = left ? ARROW_LEFT : ARROW_RIGHT;
            cursor_ = BalloonCursor::SizeNS;
            base = {left ? b.left + 1 : b.right - 1, y};
            tip = {left ? b.left + 1 - L : b.right - 1 + L, y};
        }
        last_ = at;
        return true;
    }
    if (type == ARROW_TOP || type == ARROW_BOTTOM) {
        const bool top = type == ARROW_TOP;
        // The arrow's flank would come within 15 of the corner: with h 10, left 0 and base.x 30, a
        // dx of -6 gives 14. Only the type changes now; the next step places the arrow from the
        // pointer. Testing the sign of dx lets an arrow already that close slide away.
        if (dx < 0 && base.x - h + dx < b.left + 15) {
            type = top ? ARROW_TOP_LEFT : ARROW_BOTTOM_LEFT;
            cursor_ = top ? BalloonCursor::SizeNESW : BalloonCursor::SizeNWSE;
            return true;
        }
        if (dx > 0 && b.right - 15 < base.x + h + dx) {
            type = top ? ARROW_TOP_RIGHT : ARROW_BOTTOM_RIGHT;
            cursor_ = top ? BalloonCursor::SizeNWSE : BalloonCursor::SizeNESW;
            return true;
        }
        base.x += dx, tip.x += dx;
        base.y = top ? b.top + 1 : b.bottom - 1;
        last_ = at;
        return true;
    }
    // Left and right edges follow the same rules with x and y exchanged.
    const bool right = type == ARROW_RIGHT;
    if (dy < 0 && base.y + dy - h < b.top + 15) {
        type = right ? ARROW_TOP_RIGHT : ARROW_TOP_LEFT;
        cursor_ = right ? BalloonCursor::SizeNWSE : BalloonCursor::SizeNESW;
        return true;
    }
    if (dy > 0 && b.bottom - 15 < base.y + h + dy) {
        type = right ? ARROW_BOTTOM_RIGHT : ARROW_BOTTOM_LEFT;
        cursor_ = right ? BalloonCursor::SizeNESW : BalloonCursor::SizeNWSE;
        return true;
    }
    base.y += dy, tip.y += dy;
    base.x = right ? b.right - 1 : b.left + 1;
    last_ = at;
    return true;
}
