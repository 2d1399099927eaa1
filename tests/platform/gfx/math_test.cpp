/*
 * Checks the matrix and vector functions against values worked out by hand. Most tests build a
 * matrix, send a point through Vec3TransformCoord and compare the result, so an error in that
 * function shows up in many of them at once. Vectors are rows multiplied from the left, which
 * fixes both the place of each matrix element and the order of products. The tests share no state
 * and can run in any order; two helpers do the comparing with an absolute tolerance.
 */
#include "platform/gfx/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vel::gfx {
namespace {

// Rounded to float, so the cosine of kPi / 2 is about -4e-8 and not 0; the rotation tests need the
// tolerance of ExpectVec.
constexpr float kPi = 3.1415927f;

// The tolerance is absolute, not relative. Near 124 neighbouring floats are about 7.6e-6 apart, so
// the default allows hardly more than one step there. A NaN component fails.
void ExpectVec(Vec3 a, Vec3 b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectMatrix(const Matrix& a, const Matrix& b, float eps = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "at " << r << "," << c;
}

TEST(GfxMath, RotationsFollowDirect3DSigns) {
  // RotationZ turns +x towards +y, RotationX turns +y towards +z, RotationY turns +z towards +x.
  ExpectVec(Vec3TransformCoord({1, 0, 0}, MatrixRotationZ(kPi / 2)), {0, 1, 0});
  ExpectVec(Vec3TransformCoord({0, 1, 0}, MatrixRotationX(kPi / 2)), {0, 0, 1});
  ExpectVec(Vec3TransformCoord({0, 0, 1}, MatrixRotationY(kPi / 2)), {1, 0, 0});
  // Row 0 is the image of +x, so its y element is +sin. A transposed matrix would swap the two
  // signs.
  EXPECT_FLOAT_EQ(MatrixRotationZ(0.3f).m[0][1], std::sin(0.3f));
  EXPECT_FLOAT_EQ(MatrixRotationZ(0.3f).m[1][0], -std::sin(0.3f));
  // The axis has length 2, so this passes only if the function normalises it.
  ExpectMatrix(MatrixRotationAxis({0, 0, 2}, 0.7f), MatrixRotationZ(0.7f));
  ExpectMatrix(MatrixRotationAxis({1, 0, 0}, -0.4f), MatrixRotationX(-0.4f));
}

TEST(GfxMath, MultiplyAppliesLeftFirst) {
  const Matrix s = MatrixScaling(2, 3, 4);
  const Matrix t = MatrixTranslation(10, 20, 30);
  // Scale then translate: (1, 1, 1) -> (2, 3, 4) -> (12, 23, 34).
  ExpectVec(Vec3TransformCoord({1, 1, 1}, s * t), {12, 23, 34});
  // Translate then scale: (1 + 10) * 2 = 22, (1 + 20) * 3 = 63, (1 + 30) * 4 = 124.
  ExpectVec(Vec3TransformCoord({1, 1, 1}, t * s), {22, 63, 124});
  EXPECT_EQ(MatrixMultiply(s, MatrixIdentity()), s);
  EXPECT_TRUE(MatrixIsIdentity(MatrixIdentity()));
}

TEST(GfxMath, TransformsOfPointsNormalsAndVectors) {
  const Matrix m = MatrixScaling(2, 2, 2) * MatrixTranslation(1, 2, 3);
  ExpectVec(Vec3TransformNormal({1, 0, 0}, m), {2, 0, 0});  // no translation
  // A Vec3 goes in with w = 1, so the translation counts: x = 1 * 2 + 1 = 3. The Vec4 below has w
  // = 0 and keeps y at 0 despite the translation of 2.
  const Vec4 h = Vec3Transform({1, 1, 1}, m);
  EXPECT_FLOAT_EQ(h.x, 3);
  EXPECT_FLOAT_EQ(h.w, 1);
  const Vec4 v = Vec4Transform({1, 0, 0, 0}, m);
  EXPECT_FLOAT_EQ(v.x, 2);
  EXPECT_FLOAT_EQ(v.y, 0);
  // TransformCoord divides by w.
  Matrix p;
  // Relies on a default Matrix being the identity. With this element at 2, w becomes 2 and (4, 6,
  // 8) is halved.
  p.m[3][3] = 2;
  ExpectVec(Vec3TransformCoord({4, 6, 8}, p), {2, 3, 4});
}

TEST(GfxMath, VectorHelpers) {
  EXPECT_FLOAT_EQ(Vec3Dot({1, 2, 3}, {4, 5, 6}), 32);
  ExpectVec(Vec3Cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
  EXPECT_FLOAT_EQ(Vec3Length({3, 4, 0}), 5);
  ExpectVec(Vec3Normalize({0, 0, 5}), {0, 0, 1});
  ExpectVec(Vec3Normalize({0, 0, 0}), {0, 0, 0});  // zero stays zero, no NaN
  EXPECT_FLOAT_EQ(Vec2Length(Vec2Normalize({3, 4})), 1);
}

TEST(GfxMath, InverseAndDeterminant) {
  // A rotation keeps volume and a translation does not enter the determinant, so it is 1. The
  // offset of 120 magnifies rounding errors, hence the wider tolerance on the products.
  const Matrix m = MatrixRotationX(-1.5707964f) * MatrixTranslation(0, 120, 0);
  Matrix inv;
  float det = 0;
  ASSERT_TRUE(MatrixInverse(m, &inv, &det));
  EXPECT_NEAR(det, 1.0f, 1e-5f);
  ExpectMatrix(m * inv, MatrixIdentity(), 1e-4f);
  ExpectVec(Vec3TransformCoord(Vec3TransformCoord({1, 2, 3}, m), inv), {1, 2, 3}, 1e-4f);
  Matrix singular = MatrixScaling(1, 0, 1);
  // Filled with a recognisable value to show that a failed inversion leaves the output alone. The
  // y scale of 0 makes the other matrix singular.
  Matrix untouched = MatrixTranslation(7, 7, 7);
  EXPECT_FALSE(MatrixInverse(singular, &untouched));
  EXPECT_EQ(untouched, MatrixTranslation(7, 7, 7));
  EXPECT_FLOAT_EQ(MatrixDeterminant(MatrixScaling(2, 3, 4)), 24);
}

TEST(GfxMath, OrthoOffCenterMapsTheBoxToClipSpace) {
  // LH: z from zn..zf to 0..1; x left..right to -1..1; y bottom..top to -1..1.
  const Matrix lh = MatrixOrthoOffCenterLH(0, 800, 600, 0, 0, 1);
  // Bottom is 600 and top is 0, so y runs downwards as on a screen and the origin lands in the
  // upper left corner, at y = +1.
  ExpectVec(Vec3TransformCoord({0, 0, 0}, lh), {-1, 1, 0});
  ExpectVec(Vec3TransformCoord({800, 600, 1}, lh), {1, -1, 1});
  // RH looks down -z: z = -zn maps to 0, z = -zf to 1.
  const Matrix rh = MatrixOrthoOffCenterRH(-15, 15, -10, 10, -1, 2000);
  // zn is -1, so the near plane lies at z = 1, behind the viewer.
  ExpectVec(Vec3TransformCoord({15, 10, 1}, rh), {1, 1, 0});
  ExpectVec(Vec3TransformCoord({-15, -10, -2000}, rh), {-1, -1, 1}, 1e-4f);
  // The box is centred: a width of 20 and a height of 10 reach 10 and 5 from the middle.
  ExpectVec(Vec3TransformCoord({10, 5, 0.5f}, MatrixOrthoLH(20, 10, 0, 1)), {1, 1, 0.5f});
}

TEST(GfxMath, PerspectiveAndLookAt) {
  const Matrix p = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1.0f, 101.0f);
  ExpectVec(Vec3TransformCoord({0, 0, 1}, p), {0, 0, 0});
  ExpectVec(Vec3TransformCoord({0, 0, 101}, p), {0, 0, 1}, 1e-5f);
  // At a field of view of 90 degrees the half height at z = 1 is 1, and the aspect of 2 makes the
  // half width 2, so this point is the upper right corner of the near plane.
  ExpectVec(Vec3TransformCoord({2, 1, 1}, p), {1, 1, 0}, 1e-5f);
  const Matrix rp = MatrixPerspectiveFovRH(kPi / 2, 1.0f, 1.0f, 101.0f);
  ExpectVec(Vec3TransformCoord({0, 0, -1}, rp), {0, 0, 0});
  // Looking from (0, 0, -5) at the origin: the origin is 5 units ahead on +z.
  const Matrix v = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  ExpectVec(Vec3TransformCoord({0, 0, 0}, v), {0, 0, 5});
  ExpectVec(Vec3TransformCoord({1, 0, 0}, v), {1, 0, 5});
  // Looking down from above with z as up: world +x stays screen right.
  const Matrix top = MatrixLookAtLH({0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  // The view runs along -y, so y could not serve as up: its cross product with the view direction
  // would be zero.
  ExpectVec(Vec3TransformCoord({1, 0, 0}, top), {1, 0, 10});
  const Matrix rv = MatrixLookAtRH({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  // In a right-handed view, points ahead have negative z.
  ExpectVec(Vec3TransformCoord({0, 0, 0}, rv), {0, 0, -5});
}

}  // namespace
}  // namespace vel::gfx
