// Three-float vector helpers and the bounding box the geometry and grouping
// nodes collect their extents with.
#pragma once

// Divides by the length; a zero vector becomes (0, 0, 1).
void normalize(float v[3]);
float length(const float v[3]);
void negate(float v[3]);
float dot(const float a[3], const float b[3]);
// out = a x b, normalized.
void cross(const float a[3], const float b[3], float out[3]);
float angleBetween(const float a[3], const float b[3]);
// Equal when the difference is 0 or, relative to both values, at most 5 x 2^-23.
bool approxEqual(float a, float b);
bool approxEqual(const float a[3], const float b[3]);
// Normal of the plane through three points: normalize((p2 - p1) x (p3 - p2)).
void planeNormal(const float p1[3], const float p2[3], const float p3[3], float out[3]);

class BoundingBox {
  public:
    BoundingBox() { reset(); }
    void reset();
    void addPoint(const float p[3]);
    // The box's 8 corners.
    void addBox(const float centre[3], const float half[3]);
    void getCenter(float out[3]) const;
    void getHalfExtents(float out[3]) const;
    int getPointCount() const { return count; }

    float maxCorner[3];
    float minCorner[3];
    int count;
};
