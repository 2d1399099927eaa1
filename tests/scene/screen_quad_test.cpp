#include <gtest/gtest.h>

#include "geometry/screen_quad.h"

namespace vel {
namespace {

// (x, y) of the four vertices in strip order.
void ExpectCorners(const ScreenQuad& q, float x0, float y0, float x1, float y1) {
  const float expected[4][2] = {{x0, y1}, {x0, y0}, {x1, y1}, {x1, y0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q.vertices[i].x, expected[i][0]) << "vertex " << i;
    EXPECT_FLOAT_EQ(q.vertices[i].y, expected[i][1]) << "vertex " << i;
  }
}

TEST(ScreenQuadTest, NewQuadHasDepthOneAndStripTextureCoordinates) {
  const ScreenQuad q;
  const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q.vertices[i].x, 0.0f);
    EXPECT_EQ(q.vertices[i].y, 0.0f);
    EXPECT_EQ(q.vertices[i].z, 1.0f);
    EXPECT_EQ(q.vertices[i].u, uv[i][0]);
    EXPECT_EQ(q.vertices[i].v, uv[i][1]);
  }
  // Builders change positions only.
  const ScreenQuad b = ScreenQuad::FromBounds(1, 2, 3, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(b.vertices[i].z, 1.0f);
    EXPECT_EQ(b.vertices[i].u, uv[i][0]);
    EXPECT_EQ(b.vertices[i].v, uv[i][1]);
  }
}

TEST(ScreenQuadTest, Builders) {
  ExpectCorners(ScreenQuad::FromSize(640, 480), 0, 0, 640, 480);
  ExpectCorners(ScreenQuad::FromBounds(10, 20, 30, 40), 10, 20, 30, 40);
  ExpectCorners(ScreenQuad::FromBackBuffer(1920, 1080), 0, 0, 1920, 1080);
}

struct FitCase {
  float iw, ih, w, h;
  float x0, y0, x1, y1;
};

TEST(ScreenQuadTest, FitImageCentresTheLargestRectangleOfTheImageRatio) {
  const FitCase cases[] = {
      {1600, 1200, 1280, 1024, 0, 32, 1280, 992},   // wider target ratio: bands top and bottom
      {1600, 900, 1000, 1000, 0, 218.75f, 1000, 781.25f},
      {900, 1600, 1000, 1000, 218.75f, 0, 781.25f, 1000},  // taller image: bands left and right
      {100, 100, 300, 300, 0, 0, 300, 300},
      {0, 100, 300, 200, 0, 0, 300, 200},  // no area: the whole target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iw << "x" << c.ih << " into " << c.w << "x" << c.h);
    ExpectCorners(ScreenQuad::FitImage(c.iw, c.ih, c.w, c.h), c.x0, c.y0, c.x1, c.y1);
  }
}

TEST(ScreenQuadTest, ScaleTranslateAndBackBufferMapping) {
  const ScreenQuad q = ScreenQuad::FromBounds(10, 20, 30, 40);
  ExpectCorners(ScreenQuad::Scale(q, 2, 0.5f), 20, 10, 60, 20);
  ExpectCorners(ScreenQuad::Translate(q, -10, 5), 0, 25, 20, 45);
  ExpectCorners(ScreenQuad::ScaleToBackBuffer(q, 100, 200, 200, 100), 20, 10, 60, 20);
  // A zero source size leaves that axis alone rather than dividing by it.
  ExpectCorners(ScreenQuad::ScaleToBackBuffer(q, 0, 200, 200, 100), 10, 10, 30, 20);
}

}  // namespace
}  // namespace vel
