// The geometry of a message balloon: its box, the arrow for each of the
// eight orientations, the rectangle its window takes, and the arrow
// tracker's drag rules. No window here: the balloon window draws it.
#pragma once

#include <array>
#include <string>

struct BPoint {
    int x = 0;
    int y = 0;
    bool operator==(const BPoint &) const = default;
};

struct BRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(BPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const BRect &) const = default;
};

// Orientation codes: where the arrow leaves the box.
enum BalloonOrientation {
    ARROW_TOP_LEFT = 0,
    ARROW_TOP_RIGHT = 1,
    ARROW_BOTTOM_RIGHT = 2,
    ARROW_BOTTOM_LEFT = 3,
    ARROW_TOP = 4,
    ARROW_RIGHT = 5,
    ARROW_BOTTOM = 6,
    ARROW_LEFT = 7,
};

class BalloonShape {
public:
    // The box, arrow base and tip are diagram coordinates.
    BRect box;
    BPoint base;
    BPoint tip;
    bool hasArrow = false;
    int orientation = ARROW_TOP_LEFT;
    std::string title;
    std::string text; // RTF
    bool borderShown = false;
    int halfWidth = 0;
    std::string soundFile;
    BRect windowRect;

    // Box at origin with that size; base and tip from the orientation (an
    // unknown orientation keeps base and tip).
    void setGeometry(BPoint origin, int width, int height, int arrowLength, int arrowWidth,
                     int orientation, bool hasArrow);
    // The rectangle the window takes: box and arrow with a margin.
    void computeWindowRect();
    // The arrow outline, base and tip given in the same coordinates as the
    // result; the fourth point is the tip itself.
    std::array<BPoint, 7> arrowPolygon(BPoint base, BPoint tip) const;

    // An edge arrow (4 to 7) kept on its edge when the box went from
    // oldBox to newBox: dropped when it no longer fits.
    void keepArrowOnEdge(BRect oldBox, BRect newBox);
    // The arrow follows a box change from oldBox to newBox (box set to it).
    void followBoxChange(BRect oldBox, BRect newBox);
    // Every x times sx and every y times sy (truncated); an edge arrow's
    // base goes back on its edge.
    void scale(double sx, double sy);
};

// Cursors the design-mode handles ask for.
enum class BalloonCursor { Arrow, SizeNESW, SizeNWSE, SizeWE, SizeNS, SizeAll };

// The cursor over an arrow handle hit (0 to 8).
BalloonCursor arrowHitCursor(int hit);

// The arrow tracker: two handles, one sliding the base around the box
// outline (which may change the orientation), one moving the tip. All in
// client coordinates of the diagram view.
class CArrowTracker {
public:
    CArrowTracker(BPoint base, BPoint tip, int halfWidth, int handleSize);

    BPoint base;
    BPoint tip;
    int handleSize;
    int halfWidth;
    BRect box;
    int orientation = ARROW_TOP_LEFT;

    BRect baseHandleRect() const;
    BRect tipHandleRect() const;
    // The orientation a base dragged to that point takes.
    int sectorOf(BPoint p) const;
    // 0..7: the base handle (its sector); 8: the tip handle; -1: neither.
    int hitTest(BPoint p) const;

    // A drag of one handle, fed with pointer positions. step answers
    // false when the drag is cancelled (base and tip are restored then).
    void beginDrag(int hit, BPoint at);
    bool dragStep(BPoint at);
    // The button went up at that point: the drag's last step, then its
    // type becomes the orientation. False when that step cancelled.
    bool endDrag(BPoint at);
    void cancelDrag();
    bool dragging() const { return dragType_ >= 0; }
    int dragType() const { return dragType_; }
    BalloonCursor dragCursor() const { return cursor_; }

private:
    int dragType_ = -1;
    BPoint last_;
    BPoint startBase_, startTip_;
    int length_ = 0;
    BalloonCursor cursor_ = BalloonCursor::Arrow;
};
