#pragma once
// Vectors and row-vector matrices in single precision, with the conventions of
// the Direct3D 9 math library: a point p maps to p x M, and in A x B, A applies first.
//
// All functions return their result by value and never read uninitialised memory.
// Angles are in radians. Left-handed ("LH") builders look down +z, right-handed
// ("RH") ones down -z; both produce Direct3D clip space (z from 0 to w).
namespace vel::gfx {

struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4&) const = default;
};

// m[row][column]; translation lives in row 3.
struct Matrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  bool operator==(const Matrix&) const = default;
};

// ---- vector arithmetic -------------------------------------------------------

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return a * s; }
inline Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

float Vec2Length(Vec2 v);
inline float Vec2Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
Vec2 Vec2Normalize(Vec2 v);

inline float Vec3Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Vec3Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Vec3LengthSq(Vec3 v) { return Vec3Dot(v, v); }
float Vec3Length(Vec3 v);
// A zero vector normalises to the zero vector.
Vec3 Vec3Normalize(Vec3 v);
inline Vec3 Vec3Lerp(Vec3 a, Vec3 b, float s) { return a + (b - a) * s; }

inline float Vec4Dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float Vec4Length(Vec4 v);
Vec4 Vec4Normalize(Vec4 v);

// (x, y, z, 1) x M.
Vec4 Vec3Transform(Vec3 v, const Matrix& m);
// (x, y, z, 1) x M, divided by the resulting w (w = 0 gives the undivided x, y, z).
Vec3 Vec3TransformCoord(Vec3 v, const Matrix& m);
// (x, y, z, 0) x M: directions and normals (no translation).
Vec3 Vec3TransformNormal(Vec3 v, const Matrix& m);
// v x M.
Vec4 Vec4Transform(Vec4 v, const Matrix& m);
// (x, y, 0, 1) x M, divided by w.
Vec2 Vec2TransformCoord(Vec2 v, const Matrix& m);

// ---- matrices ------------------------------------------------------------------

Matrix MatrixIdentity();
bool MatrixIsIdentity(const Matrix& m);
// a x b: a applies first.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
inline Matrix operator*(const Matrix& a, const Matrix& b) { return MatrixMultiply(a, b); }
Matrix MatrixTranspose(const Matrix& m);
float MatrixDeterminant(const Matrix& m);
// Writes the inverse to *out and returns true; a singular matrix returns false and
// leaves *out untouched. determinant (optional) receives the determinant.
bool MatrixInverse(const Matrix& m, Matrix* out, float* determinant = nullptr);

Matrix MatrixScaling(float sx, float sy, float sz);
Matrix MatrixTranslation(float x, float y, float z);
// Rotations as Direct3D builds them: RotationZ(a) maps (1, 0, 0) to (cos a, sin a, 0),
// RotationX(a) maps (0, 1, 0) to (0, cos a, sin a), RotationY(a) maps (0, 0, 1) to
// (sin a, 0, cos a).
Matrix MatrixRotationX(float angle);
Matrix MatrixRotationY(float angle);
Matrix MatrixRotationZ(float angle);
// Rotation about an arbitrary axis (normalised here); about (0, 0, 1) it equals RotationZ.
Matrix MatrixRotationAxis(Vec3 axis, float angle);

// Orthographic projections of the box [l, r] x [b, t] x [zn, zf] to clip space.
Matrix MatrixOrthoLH(float w, float h, float zn, float zf);
Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);
Matrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
// Perspective with vertical field of view fovy and aspect = width / height.
Matrix MatrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
Matrix MatrixPerspectiveFovRH(float fovy, float aspect, float zn, float zf);
// View matrices from an eye point, a target point and an up direction.
Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up);
Matrix MatrixLookAtRH(Vec3 eye, Vec3 at, Vec3 up);

}  // namespace vel::gfx
