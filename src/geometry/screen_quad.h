#pragma once
// A rectangle on the screen with texture coordinates: four vertices of
// (x, y, z, u, v), drawn as a triangle strip in the order
//   0 (x0, y1)   1 (x0, y0)   2 (x1, y1)   3 (x1, y0)
// A new quad has all positions 0, z = 1 and the texture coordinates
// (0, 1), (0, 0), (1, 1), (1, 0), so v = 1 lies on the y1 edge.
#include <array>

namespace vel {

struct ScreenQuadVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 1.0f;
  float u = 0.0f;
  float v = 0.0f;
  bool operator==(const ScreenQuadVertex&) const = default;
};

struct ScreenQuad {
  std::array<ScreenQuadVertex, 4> vertices{{
      {0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
      {0.0f, 0.0f, 1.0f, 1.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},
  }};

  bool operator==(const ScreenQuad&) const = default;

  // x from 0 to w, y from 0 to h.
  static ScreenQuad FromSize(float w, float h);
  // x from left to right, y from lower to upper.
  static ScreenQuad FromBounds(float left, float lower, float right, float upper);
  // The whole back buffer of the given size (x from 0 to w, y from 0 to h).
  static ScreenQuad FromBackBuffer(float backBufferWidth, float backBufferHeight);
  // The largest rectangle with the image's aspect ratio (height / width)
  // centred in w x h. An image without area fills the whole rectangle.
  static ScreenQuad FitImage(float imageWidth, float imageHeight, float w, float h);
  // Maps a quad laid out for w x h onto a back buffer of bbw x bbh: x times
  // bbw / w, y times bbh / h. A zero w or h leaves that axis as it is.
  static ScreenQuad ScaleToBackBuffer(const ScreenQuad& quad, float w, float h, float backBufferWidth,
                                      float backBufferHeight);
  // Per vertex: x times sx, y times sy.
  static ScreenQuad Scale(const ScreenQuad& quad, float sx, float sy);
  // Per vertex: x plus dx, y plus dy.
  static ScreenQuad Translate(const ScreenQuad& quad, float dx, float dy);
};

}  // namespace vel
