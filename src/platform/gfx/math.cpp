/*
 * Builds and applies the 4x4 matrices used for world, view and projection steps, with the vector
 * lengths and transforms that go with them. Points run through Vec4Transform, which the other
 * transform functions wrap by choosing w as 1 or 0 and, for the Coord variants, dividing by the
 * resulting w. Builders start from a default Matrix, which is the identity, and write just the
 * entries that differ from it. Determinant and inverse share one cofactor routine, and the look-at
 * functions share one that turns three axes and an eye point into a view matrix. No state is kept
 * between calls.
 */
#include "platform/gfx/math.h"

#include <cmath>

namespace vel::gfx {

float Vec2Length(Vec2 v) { return std::sqrt(Vec2Dot(v, v)); }

Vec2 Vec2Normalize(Vec2 v) {
  const float len = Vec2Length(v);
  // The exact zero test avoids 0/0, which would put NaN into both components.
  if (len == 0.0f) return {};
  return {v.x / len, v.y / len};
}

float Vec3Length(Vec3 v) { return std::sqrt(Vec3Dot(v, v)); }

Vec3 Vec3Normalize(Vec3 v) {
  const float len = Vec3Length(v);
  if (len == 0.0f) return {};
  return {v.x / len, v.y / len, v.z / len};
}

float Vec4Length(Vec4 v) { return std::sqrt(Vec4Dot(v, v)); }

Vec4 Vec4Normalize(Vec4 v) {
  const float len = Vec4Length(v);
  if (len == 0.0f) return {};
  return {v.x / len, v.y / len, v.z / len, v.w / len};
}

Vec4 Vec4Transform(Vec4 v, const Matrix& a) {
  const auto& m = a.m;
  // Each result component is v dotted with one column, so row 3 is scaled by v.w: w = 1 adds the
  // translation and w = 0 drops it.
  return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
          v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
          v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
          v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]};
}

Vec4 Vec3Transform(Vec3 v, const Matrix& m) { return Vec4Transform({v.x, v.y, v.z, 1.0f}, m); }

Vec3 Vec3TransformCoord(Vec3 v, const Matrix& m) {
  const Vec4 r = Vec3Transform(v, m);
  // A w of 0 is reachable with ordinary input: the perspective builders copy view depth into w, so
  // a point in the plane of the eye gets w = 0.
  if (r.w == 0.0f) return {r.x, r.y, r.z};
  return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 Vec3TransformNormal(Vec3 v, const Matrix& m) {
  const Vec4 r = Vec4Transform({v.x, v.y, v.z, 0.0f}, m);
  return {r.x, r.y, r.z};
}

Vec2 Vec2TransformCoord(Vec2 v, const Matrix& m) {
  const Vec3 r = Vec3TransformCoord({v.x, v.y, 0.0f}, m);
  return {r.x, r.y};
}

Matrix MatrixIdentity() { return Matrix{}; }

// Compares entries exactly, without tolerance, so a product that equals the identity only up to
// rounding gives false.
bool MatrixIsIdentity(const Matrix& m) { return m == Matrix{}; }

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
  // Results go into a separate matrix, so a and b may be the same object.
  Matrix r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                  a.m[i][3] * b.m[3][j];
    }
  }
  return r;
}

Matrix MatrixTranspose(const Matrix& a) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

namespace {
// Cofactor expansion shared by the determinant and the inverse.
struct Cofactors {
  float c[4][4];
  float det;
};

Cofactors ComputeCofactors(const Matrix& a) {
  const auto& m = a.m;
  Cofactors r{};
  // s0 to s5 are the 2x2 determinants of rows 0 and 1 over the column pairs 01, 02, 03, 12, 13,
  // 23; c0 to c5 are those of rows 2 and 3 in the same order.
  const float s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  const float s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  const float s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  const float s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  const float s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  const float s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  const float c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  const float c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  const float c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  const float c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  const float c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  const float c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  // Each pair from the upper rows multiplies the pair of the two remaining columns below, so s0
  // (columns 0, 1) goes with c5 (columns 2, 3). The signs follow from the column permutation.
  r.det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  // Adjugate (transposed cofactor matrix).
  r.c[0][0] = m[1][1] * c5 - m[1][2] * c4 + m[1][3] * c3;
  r.c[0][1] = -m[0][1] * c5 + m[0][2] * c4 - m[0][3] * c3;
  r.c[0][2] = m[3][1] * s5 - m[3][2] * s4 + m[3][3] * s3;
  r.c[0][3] = -m[2][1] * s5 + m[2][2] * s4 - m[2][3] * s3;
  r.c[1][0] = -m[1][0] * c5 + m[1][2] * c2 - m[1][3] * c1;
  r.c[1][1] = m[0][0] * c5 - m[0][2] * c2 + m[0][3] * c1;
  r.c[1][2] = -m[3][0] * s5 + m[3][2] * s2 - m[3][3] * s1;
  r.c[1][3] = m[2][0] * s5 - m[2][2] * s2 + m[2][3] * s1;
  r.c[2][0] = m[1][0] * c4 - m[1][1] * c2 + m[1][3] * c0;
  r.c[2][1] = -m[0][0] * c4 + m[0][1] * c2 - m[0][3] * c0;
  r.c[2][2] = m[3][0] * s4 - m[3][1] * s2 + m[3][3] * s0;
  r.c[2][3] = -m[2][0] * s4 + m[2][1] * s2 - m[2][3] * s0;
  r.c[3][0] = -m[1][0] * c3 + m[1][1] * c1 - m[1][2] * c0;
  r.c[3][1] = m[0][0] * c3 - m[0][1] * c1 + m[0][2] * c0;
  r.c[3][2] = -m[3][0] * s3 + m[3][1] * s1 - m[3][2] * s0;
  r.c[3][3] = m[2][0] * s3 - m[2][1] * s1 + m[2][2] * s0;
  return r;
}
}  // namespace

float MatrixDeterminant(const Matrix& m) { return ComputeCofactors(m).det; }

bool MatrixInverse(const Matrix& m, Matrix* out, float* determinant) {
  // The cofactors are a complete copy of what is needed, so out may point to m itself.
  const Cofactors c = ComputeCofactors(m);
  // Written before the singularity test, so the caller gets the determinant even when the function
  // returns false.
  if (determinant) *determinant = c.det;
  if (c.det == 0.0f || !std::isfinite(c.det)) return false;
  // For a scaling by (2, 4, 5) the determinant is 40 and c[0][0] is 4 * 5 = 20, so the first entry
  // becomes 20 / 40 = 0.5.
  const float inv = 1.0f / c.det;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out->m[i][j] = c.c[i][j] * inv;
  return true;
}

Matrix MatrixScaling(float sx, float sy, float sz) {
  Matrix r;
  r.m[0][0] = sx;
  r.m[1][1] = sy;
  r.m[2][2] = sz;
  return r;
}

Matrix MatrixTranslation(float x, float y, float z) {
  Matrix r;
  r.m[3][0] = x;
  r.m[3][1] = y;
  r.m[3][2] = z;
  return r;
}

Matrix MatrixRotationX(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix r;
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

Matrix MatrixRotationY(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix r;
  r.m[0][0] = c;
  // The signs are mirrored compared with the X and Z rotations: a quarter turn takes +x to -z.
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

Matrix MatrixRotationZ(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix r;
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

Matrix MatrixRotationAxis(Vec3 axis, float angle) {
  // The formula below holds for unit axes only. A zero axis stays zero and leaves just c on the
  // diagonal, which is no rotation, so callers need a nonzero axis.
  const Vec3 n = Vec3Normalize(axis);
  const float s = std::sin(angle), c = std::cos(angle), d = 1.0f - c;
  Matrix r;
  r.m[0][0] = d * n.x * n.x + c;
  r.m[1][0] = d * n.x * n.y - s * n.z;
  r.m[2][0] = d * n.x * n.z + s * n.y;
  r.m[0][1] = d * n.y * n.x + s * n.z;
  r.m[1][1] = d * n.y * n.y + c;
  r.m[2][1] = d * n.y * n.z - s * n.x;
  r.m[0][2] = d * n.z * n.x - s * n.y;
  r.m[1][2] = d * n.z * n.y + s * n.x;
  r.m[2][2] = d * n.z * n.z + c;
  return r;
}

Matrix MatrixOrthoLH(float w, float h, float zn, float zf) {
  return MatrixOrthoOffCenterLH(-w / 2, w / 2, -h / 2, h / 2, zn, zf);
}

Matrix MatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) {
  Matrix m;
  m.m[0][0] = 2.0f / (r - l);
  m.m[1][1] = 2.0f / (t - b);
  // Depth maps zn to 0 and zf to 1: with zn = 1 and zf = 5 the scale is 0.25 and the offset -0.25.
  // Each pair of opposite bounds must differ, or the divisions have a zero divisor.
  m.m[2][2] = 1.0f / (zf - zn);
  m.m[3][0] = (l + r) / (l - r);
  m.m[3][1] = (t + b) / (b - t);
  m.m[3][2] = zn / (zn - zf);
  return m;
}

Matrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
  Matrix m = MatrixOrthoOffCenterLH(l, r, b, t, zn, zf);
  // Only the z scale changes sign; the offset from the left-handed matrix still fits, since z =
  // -zn now gives 0 and z = -zf gives 1.
  m.m[2][2] = 1.0f / (zn - zf);
  return m;
}

Matrix MatrixPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovy / 2);
  Matrix m;
  m.m[0][0] = ys / aspect;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zf - zn);
  // Copies view z into w, so the later divide shrinks distant points. With zn = 1 and zf = 5, z =
  // 5 gives 5 * 1.25 - 1.25 = 5 over w = 5, which is depth 1.
  m.m[2][3] = 1.0f;
  m.m[3][2] = -zn * zf / (zf - zn);
  // The identity's 1 has to be cleared, or w would be z + 1.
  m.m[3][3] = 0.0f;
  return m;
}

Matrix MatrixPerspectiveFovRH(float fovy, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovy / 2);
  Matrix m;
  m.m[0][0] = ys / aspect;
  m.m[1][1] = ys;
  m.m[2][2] = zf / (zn - zf);
  m.m[2][3] = -1.0f;
  m.m[3][2] = zn * zf / (zn - zf);
  m.m[3][3] = 0.0f;
  return m;
}

namespace {
// Expects unit axes at right angles to each other. Storing them as columns inverts the camera's
// rotation by transposing it, and the dot products in row 3 bring the eye to the origin.
Matrix ViewFromAxes(Vec3 xa, Vec3 ya, Vec3 za, Vec3 eye) {
  Matrix m;
  m.m[0][0] = xa.x;
  m.m[0][1] = ya.x;
  m.m[0][2] = za.x;
  m.m[1][0] = xa.y;
  m.m[1][1] = ya.y;
  m.m[1][2] = za.y;
  m.m[2][0] = xa.z;
  m.m[2][1] = ya.z;
  m.m[2][2] = za.z;
  m.m[3][0] = -Vec3Dot(xa, eye);
  m.m[3][1] = -Vec3Dot(ya, eye);
  m.m[3][2] = -Vec3Dot(za, eye);
  return m;
}
}  // namespace

Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  const Vec3 za = Vec3Normalize(at - eye);
  // up needs no unit length but must not be parallel to the view direction; then the cross product
  // is zero, and xa and ya both collapse to zero.
  const Vec3 xa = Vec3Normalize(Vec3Cross(up, za));
  // Already of unit length, because za and xa are perpendicular unit vectors.
  const Vec3 ya = Vec3Cross(za, xa);
  return ViewFromAxes(xa, ya, za, eye);
}

Matrix MatrixLookAtRH(Vec3 eye, Vec3 at, Vec3 up) {
  // Points from the target back to the eye, so what lies ahead of the viewer has negative view z.
  const Vec3 za = Vec3Normalize(eye - at);
  const Vec3 xa = Vec3Normalize(Vec3Cross(up, za));
  const Vec3 ya = Vec3Cross(za, xa);
  return ViewFromAxes(xa, ya, za, eye);
}

}  // namespace vel::gfx
