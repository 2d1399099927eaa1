#pragma once
// Vectors and row-vector matrices in single precision, with the conventions of
// the Direct3D 9 math library: a point p maps to p x M, and in A x B, A applies first.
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

}  // namespace vel::gfx
