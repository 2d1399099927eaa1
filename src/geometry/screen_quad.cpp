/*
 * Builds and transforms screen rectangles as values: the factories go through FromBounds, which
 * sets the corners, and the transforms return a changed copy of the quad they get.
 */
#include "geometry/screen_quad.h"

namespace vel {

ScreenQuad ScreenQuad::FromBounds(float left, float lower, float right, float upper) {
  // Only x and y are written below; z and the texture coordinates keep the defaults of a new quad.
  ScreenQuad q;
  q.vertices[0].x = left;
  q.vertices[0].y = upper;
  q.vertices[1].x = left;
  q.vertices[1].y = lower;
  q.vertices[2].x = right;
  q.vertices[2].y = upper;
  q.vertices[3].x = right;
  q.vertices[3].y = lower;
  return q;
}

ScreenQuad ScreenQuad::FromSize(float w, float h) { return FromBounds(0.0f, 0.0f, w, h); }

ScreenQuad ScreenQuad::FromBackBuffer(float backBufferWidth, float backBufferHeight) {
  return FromSize(backBufferWidth, backBufferHeight);
}

ScreenQuad ScreenQuad::FitImage(float imageWidth, float imageHeight, float w, float h) {
  // Also false for NaN sizes: no ratio to keep.
  if (!(imageWidth > 0.0f && imageHeight > 0.0f && w > 0.0f)) return FromSize(w, h);
  const float aspect = imageHeight / imageWidth;
  // The box is flatter than the image, so height limits and the bars are left and right. A 100 x
  // 200 image in 100 x 100 has aspect 2 and gets x from 25 to 75.
  if (h / w < aspect) {
    const float width = h / aspect;
    const float x0 = (w - width) * 0.5f;
    return FromBounds(x0, 0.0f, x0 + width, h);
  }
  const float height = w * aspect;
  const float y0 = (h - height) * 0.5f;
  return FromBounds(0.0f, y0, w, y0 + height);
}

ScreenQuad ScreenQuad::ScaleToBackBuffer(const ScreenQuad& quad, float w, float h, float backBufferWidth,
                                         float backBufferHeight) {
  // A factor of 1 also avoids dividing by zero.
  const float sx = w != 0.0f ? backBufferWidth / w : 1.0f;
  const float sy = h != 0.0f ? backBufferHeight / h : 1.0f;
  return Scale(quad, sx, sy);
}

ScreenQuad ScreenQuad::Scale(const ScreenQuad& quad, float sx, float sy) {
  ScreenQuad q = quad;
  for (auto& v : q.vertices) {
    v.x *= sx;
    v.y *= sy;
  }
  return q;
}

ScreenQuad ScreenQuad::Translate(const ScreenQuad& quad, float dx, float dy) {
  ScreenQuad q = quad;
  for (auto& v : q.vertices) {
    v.x += dx;
    v.y += dy;
  }
  return q;
}

}  // namespace vel
