/*
 * Works on plain float triples and collects points into a box. The cross product, and with it
 * planeNormal, ends in normalize, so a zero product comes out as the z axis. The box counts its
 * points, and a count of zero, as reset leaves it, marks it empty for the getters.
 */
#include "scenix/vector_math.h"

#include <cfloat>
#include <cmath>

void normalize(float v[3]) {
    float n = length(v);
    if (n == 0) {
        v[0] = 0, v[1] = 0, v[2] = 1;
        return;
    }
    v[0] /= n, v[1] /= n, v[2] /= n;
}

float length(const float v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void negate(float v[3]) {
    v[0] = -v[0], v[1] = -v[1], v[2] = -v[2];
}

float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Computed into locals first, so out may be the same array as a or b.
void cross(const float a[3], const float b[3], float out[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
    normalize(out);
}

float angleBetween(const float a[3], const float b[3]) {
    return std::acos(dot(a, b) / (length(a) * length(b)));
}

bool approxEqual(float a, float b) {
    float d = std::fabs(a - b);
    // Two zeros leave here, before 0 / 0; zero against another number divides to infinity and is
    // unequal.
    if (d == 0) return true;
    const float tolerance = 5.9604645e-7f;
    return d / std::fabs(a) <= tolerance && d / std::fabs(b) <= tolerance;
}

bool approxEqual(const float a[3], const float b[3]) {
    return approxEqual(a[0], b[0]) && approxEqual(a[1], b[1]) && approxEqual(a[2], b[2]);
}

void planeNormal(const float p1[3], const float p2[3], const float p3[3], float out[3]) {
    float u[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    float v[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    cross(u, v, out);
}

void BoundingBox::reset() {
    for (int i = 0; i < 3; ++i)
        minCorner[i] = FLT_MAX, maxCorner[i] = -FLT_MAX;
    count = 0;
}

void BoundingBox::addPoint(const float p[3]) {
    for (int i = 0; i < 3; ++i) {
        if (count == 0 || p[i] < minCorner[i]) minCorner[i] = p[i];
        if (count == 0 || p[i] > maxCorner[i]) maxCorner[i] = p[i];
    }
    ++count;
}

void BoundingBox::addBox(const float c[3], const float h[3]) {
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the signs: k = 5 gives +x, -y, -z.
        float p[3] = {k > 3 ? c[0] + h[0] : c[0] - h[0], (k & 1) ? c[1] - h[1] : c[1] + h[1],
                      (k % 4 >= 2) ? c[2] + h[2] : c[2] - h[2]};
        addPoint(p);
    }
}

void BoundingBox::getCenter(float out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = count == 0 ? 0.0f : (maxCorner[i] + minCorner[i]) / 2;
}

// An empty box reports -1, which no filled box can, since fabs keeps extents at 0 or more.
void BoundingBox::getHalfExtents(float out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = count == 0 ? -1.0f : std::fabs(minCorner[i] - maxCorner[i]) / 2;
}
