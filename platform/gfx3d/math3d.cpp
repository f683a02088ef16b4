/*
 * Builds the transforms, rotations and half-float conversions of the 3D code. Since points are row
 * vectors, rotation terms sit transposed from the column-vector textbook form, and translations go
 * in the last row. Matrix builders start from a default Matrix, which is the identity, and write
 * just the elements that differ. Zero-length vectors and quaternions pass through normalization
 * unchanged rather than dividing by zero, and callers here inherit that.
 */
#include "platform/gfx3d/math3d.h"

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace gfx3d {

Matrix matrixIdentity() { return Matrix{}; }

// The tolerance is inclusive and applies to each element separately; at 0 the match must be exact.
bool isIdentity(const Matrix &a, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - (r == c ? 1.0f : 0.0f)) > tolerance) return false;
    return true;
}

Matrix matrixMultiply(const Matrix &a, const Matrix &b) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
            out.m[r][c] = sum;
        }
    return out;
}

Matrix matrixTranslation(float x, float y, float z) {
    Matrix out;
    out.m[3][0] = x, out.m[3][1] = y, out.m[3][2] = z;
    return out;
}

Matrix matrixScaling(float x, float y, float z) {
    Matrix out;
    out.m[0][0] = x, out.m[1][1] = y, out.m[2][2] = z;
    return out;
}

// Angles are in radians. A quarter turn gives c = 0 and s = 1, so (0, 1, 0) picks row 1 and
// becomes (0, 0, 1).
Matrix matrixRotationX(float angle) {
    Matrix out;
    float c = std::cos(angle), s = std::sin(angle);
    out.m[1][1] = c, out.m[1][2] = s, out.m[2][1] = -s, out.m[2][2] = c;
    return out;
}

Matrix matrixRotationY(float angle) {
    Matrix out;
    float c = std::cos(angle), s = std::sin(angle);
    out.m[0][0] = c, out.m[0][2] = -s, out.m[2][0] = s, out.m[2][2] = c;
    return out;
}

Matrix matrixRotationZ(float angle) {
    Matrix out;
    float c = std::cos(angle), s = std::sin(angle);
    out.m[0][0] = c, out.m[0][1] = s, out.m[1][0] = -s, out.m[1][1] = c;
    return out;
}

// Expects a unit quaternion, as nothing is normalized here. With z = w = 0.7071, m[0][0] is 0 and
// m[0][1] is 1, the same quarter turn as matrixRotationZ gives.
Matrix matrixRotationQuaternion(const Quaternion &q) {
    Matrix out;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out.m[0][0] = 1 - 2 * (y * y + z * z);
    out.m[0][1] = 2 * (x * y + z * w);
    out.m[0][2] = 2 * (x * z - y * w);
    out.m[1][0] = 2 * (x * y - z * w);
    out.m[1][1] = 1 - 2 * (x * x + z * z);
    out.m[1][2] = 2 * (y * z + x * w);
    out.m[2][0] = 2 * (x * z + y * w);
    out.m[2][1] = 2 * (y * z - x * w);
    out.m[2][2] = 1 - 2 * (x * x + y * y);
    return out;
}

Matrix matrixTranspose(const Matrix &a) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[c][r];
    return out;
}

bool matrixInverse(const Matrix &a, Matrix *out) {
    // glm reads the 16 floats column by column and so sees the transpose. The inverse of a
    // transpose is the transpose of the inverse, so copying back in the same order gives the right
    // rows.
    glm::mat4 g = glm::make_mat4(&a.m[0][0]);
    // The limit is absolute, so tiny scales count as singular too: a uniform scale of 1e-7 has
    // determinant 1e-21 and is refused.
    if (std::fabs(glm::determinant(g)) < 1e-20f) {
        *out = Matrix{};
        return false;
    }
    glm::mat4 inv = glm::inverse(g);
    std::memcpy(&out->m[0][0], glm::value_ptr(inv), sizeof out->m);
    return true;
}

// The camera axes become columns, so multiplying a row vector takes its dot product with each
// axis; row 3 then moves the eye to the origin. If eye equals at, or up is parallel to the view
// direction, an axis collapses to zero and the matrix is singular.
Matrix matrixLookAtLH(const Vector3 &eye, const Vector3 &at, const Vector3 &up) {
    Vector3 z = vec3Normalize({at.x - eye.x, at.y - eye.y, at.z - eye.z});
    Vector3 x = vec3Normalize(vec3Cross(up, z));
    Vector3 y = vec3Cross(z, x);
    Matrix out;
    out.m[0][0] = x.x, out.m[0][1] = y.x, out.m[0][2] = z.x;
    out.m[1][0] = x.y, out.m[1][1] = y.y, out.m[1][2] = z.y;
    out.m[2][0] = x.z, out.m[2][1] = y.z, out.m[2][2] = z.z;
    out.m[3][0] = -vec3Dot(x, eye), out.m[3][1] = -vec3Dot(y, eye), out.m[3][2] = -vec3Dot(z, eye);
    return out;
}

Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar) {
    Matrix out;
    float yScale = 1.0f / std::tan(fovY / 2);
    out.m[0][0] = yScale / aspect;
    out.m[1][1] = yScale;
    // With m[2][3] = 1 and m[3][3] = 0 the resulting w is the view depth, which the later divide
    // uses. For zNear 1 and zFar 101 the terms are 1.01 and -1.01: z = 1 gives 0, and z = 101
    // gives 101 / 101 = 1.
    out.m[2][2] = zFar / (zFar - zNear);
    out.m[2][3] = 1;
    out.m[3][2] = -zNear * zFar / (zFar - zNear);
    out.m[3][3] = 0;
    return out;
}

Matrix matrixOrthoLH(float width, float height, float zNear, float zFar) {
    Matrix out;
    out.m[0][0] = 2 / width;
    out.m[1][1] = 2 / height;
    // Here w stays 1, so depth is linear: zNear 1 and zFar 5 give 0.25 and -0.25, taking z = 1 to
    // 0 and z = 5 to 1.
    out.m[2][2] = 1 / (zFar - zNear);
    out.m[3][2] = zNear / (zNear - zFar);
    return out;
}

Matrix matrixPerspectiveLH(float width, float height, float zNear, float zFar) {
    Matrix out;
    // Width and height are measured on the near plane, hence the factor zNear.
    out.m[0][0] = 2 * zNear / width;
    out.m[1][1] = 2 * zNear / height;
    out.m[2][2] = zFar / (zFar - zNear);
    out.m[2][3] = 1;
    out.m[3][2] = zNear * zFar / (zNear - zFar);
    out.m[3][3] = 0;
    return out;
}

Matrix matrixPerspectiveOffCenterLH(float l, float r, float b, float t, float zNear, float zFar) {
    Matrix out;
    out.m[0][0] = 2 * zNear / (r - l);
    out.m[1][1] = 2 * zNear / (t - b);
    // The shift sits in row 2 so that it grows with z and survives the divide by w. For l = 0, r =
    // 2, zNear = 1 it is -1, and on the near plane x = 0 lands at -1 and x = 2 at 1.
    out.m[2][0] = (l + r) / (l - r);
    out.m[2][1] = (t + b) / (b - t);
    out.m[2][2] = zFar / (zFar - zNear);
    out.m[2][3] = 1;
    out.m[3][2] = zNear * zFar / (zNear - zFar);
    out.m[3][3] = 0;
    return out;
}

Matrix matrixOrthoOffCenterLH(float l, float r, float b, float t, float zNear, float zFar) {
    Matrix out;
    out.m[0][0] = 2 / (r - l);
    out.m[1][1] = 2 / (t - b);
    out.m[2][2] = 1 / (zFar - zNear);
    // Without a divide by depth the shift is a plain translation in row 3: l = 0 and r = 4 give
    // scale 0.5 and shift -1.
    out.m[3][0] = (l + r) / (l - r);
    out.m[3][1] = (t + b) / (b - t);
    out.m[3][2] = zNear / (zNear - zFar);
    return out;
}

Quaternion quaternionMultiply(const Quaternion &q1, const Quaternion &q2) {
    // The Hamilton product q2 q1.
    const Quaternion &a = q2, &b = q1;
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion quaternionNormalize(const Quaternion &q) {
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n == 0) return q;
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Quaternion quaternionSlerp(const Quaternion &a, const Quaternion &b, float t) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    Quaternion c = b;
    // A quaternion and its negative are the same rotation; flipping b takes the shorter arc.
    if (dot < 0) dot = -dot, c = {-b.x, -b.y, -b.z, -b.w};
    float wa = 1 - t, wb = t;
    // For nearly equal rotations sin(theta) approaches 0, so the linear weights stay and the final
    // normalize restores unit length.
    if (dot < 0.9995f) {
        float theta = std::acos(dot), s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return quaternionNormalize(
        {wa * a.x + wb * c.x, wa * a.y + wb * c.y, wa * a.z + wb * c.z, wa * a.w + wb * c.w});
}

Quaternion quaternionRotationAxis(const Vector3 &axis, float angle) {
    Vector3 n = vec3Normalize(axis);
    float s = std::sin(angle / 2);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle / 2)};
}

float vec3Length(const Vector3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float vec3Dot(const Vector3 &a, const Vector3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 vec3Cross(const Vector3 &a, const Vector3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 vec3Normalize(const Vector3 &v) {
    float n = vec3Length(v);
    if (n == 0) return v;
    return {v.x / n, v.y / n, v.z / n};
}

Vector3 vec3TransformCoord(const Vector3 &v, const Matrix &m) {
    float x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    float y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    float z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
    float w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + m.m[3][3];
    // A point with w = 0 has no finite image; it is returned undivided.
    if (w == 0) return {x, y, z};
    return {x / w, y / w, z / w};
}

Vector3 vec3TransformNormal(const Vector3 &v, const Matrix &m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

unsigned short floatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    uint32_t sign = (bits >> 16) & 0x8000;
    // Moves the exponent from bias 127 to bias 15: 1.0f has 127 stored, gives 15 and ends as
    // 0x3C00.
    int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    // Any NaN becomes one quiet NaN with its sign; the payload is dropped.
    if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<unsigned short>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31) return static_cast<unsigned short>(sign | 0x7C00);
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<unsigned short>(sign);
        mantissa |= 0x800000;
        // Subnormal halves have no implicit leading bit, so it was made explicit above and is
        // shifted into place. For 2^-24 the exponent is -9 and the shift 23, leaving 1, the
        // smallest half.
        int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1) ++half;
        return static_cast<unsigned short>(sign | half);
    }
    uint32_t half = sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
    // Ties go away from zero. 65520 has all ten kept bits set and this bit too, so it carries to
    // 0x7C00, infinity.
    if (mantissa & 0x1000) ++half; // rounding may carry into the exponent, as it should
    return static_cast<unsigned short>(half);
}

float halfToFloat(unsigned short half) {
    uint32_t sign = (half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Shifts a subnormal up until its leading bit reaches the implicit place. Mantissa 1
            // takes ten shifts, so e is 9 and the exponent 103, which is 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400));
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FF) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else {
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

} // namespace gfx3d
