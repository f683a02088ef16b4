// Matrix and vector math with the conventions of the 3D code: row vectors
// (v' = v x M), left-handed coordinates, projection depth 0..1. Matrices are
// stored row by row, element (r, c) at m[r][c]; the translation is row 3.
#pragma once

namespace gfx3d {

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
};

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

Matrix matrixIdentity();
bool isIdentity(const Matrix &a, float tolerance = 0);
// a x b: first a, then b.
Matrix matrixMultiply(const Matrix &a, const Matrix &b);
Matrix matrixTranslation(float x, float y, float z);
Matrix matrixScaling(float x, float y, float z);
Matrix matrixRotationX(float angle);
Matrix matrixRotationY(float angle);
Matrix matrixRotationZ(float angle);
Matrix matrixRotationQuaternion(const Quaternion &q);
Matrix matrixTranspose(const Matrix &a);
// False (and the identity) for a singular matrix.
bool matrixInverse(const Matrix &a, Matrix *out);
Matrix matrixLookAtLH(const Vector3 &eye, const Vector3 &at, const Vector3 &up);
Matrix matrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix matrixOrthoLH(float width, float height, float zNear, float zFar);
Matrix matrixPerspectiveLH(float width, float height, float zNear, float zFar);
Matrix matrixPerspectiveOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);
Matrix matrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);

// q1 x q2: the rotation q1 followed by q2.
Quaternion quaternionMultiply(const Quaternion &q1, const Quaternion &q2);
Quaternion quaternionNormalize(const Quaternion &q);
Quaternion quaternionSlerp(const Quaternion &a, const Quaternion &b, float t);
Quaternion quaternionRotationAxis(const Vector3 &axis, float angle);

float vec3Length(const Vector3 &v);
float vec3Dot(const Vector3 &a, const Vector3 &b);
Vector3 vec3Cross(const Vector3 &a, const Vector3 &b);
Vector3 vec3Normalize(const Vector3 &v);
// The point (w = 1) through the matrix, divided by the resulting w.
Vector3 vec3TransformCoord(const Vector3 &v, const Matrix &m);
// The direction (w = 0) through the matrix.
Vector3 vec3TransformNormal(const Vector3 &v, const Matrix &m);

// Half-precision conversion (round to nearest, infinities and NaN kept).
unsigned short floatToHalf(float value);
float halfToFloat(unsigned short half);

} // namespace gfx3d
