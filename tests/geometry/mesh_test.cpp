/*
 * Works out small cases by hand for two things: a tree of frames, where UpdateTransform passes
 * world matrices from parent to child, and an array of quads kept in vertex and index buffers. The
 * frame tests are pure matrix arithmetic and need no device. The buffer tests get a new device
 * each and write only between a lock and its unlock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/frame.h"
#include "geometry/mesh.h"
#include "test_device.h"

namespace vel {
namespace {

TEST(Frame, WorldFollowsLocalThenParentThenChildren) {
  DS_Frame root, child;
  root.children.push_back(&child);
  root.local = gfx::MatrixTranslation(10, 0, 0);
  child.local = gfx::MatrixScaling(2, 2, 2);

  root.UpdateTransform(nullptr);
  EXPECT_EQ(root.world, root.local);  // no controller, no parent: world is local
  // The child scales first, then moves with its parent (row vectors).
  const gfx::Vec3 p = gfx::Vec3TransformCoord({1, 1, 1}, child.world);
  // 1 x 2 + 10 = 12; moving before scaling would give (1 + 10) x 2 = 22.
  EXPECT_FLOAT_EQ(p.x, 12);
  EXPECT_FLOAT_EQ(p.y, 2);
}

TEST(Frame, ControllerReplacesLocal) {
  struct Fixed final : FrameController {
    void ComputeWorld(DS_Frame& f) override { f.world = gfx::MatrixTranslation(0, 5, 0); }
  };
  DS_Frame f;
  f.controller = std::make_unique<Fixed>();
  const gfx::Matrix parent = gfx::MatrixScaling(3, 3, 3);
  f.UpdateTransform(&parent);
  // The parent still applies after the controller's matrix: 5 x 3 = 15.
  EXPECT_FLOAT_EQ(f.world.m[3][1], 15);
}

TEST(Frame, RotationYDegreesQuarterTurn) {
  const gfx::Vec3 p = gfx::Vec3TransformCoord({0, 0, 1}, DS_Frame::RotationYDegrees(90));
  EXPECT_NEAR(p.x, 1, 1e-6);
  EXPECT_NEAR(p.z, 0, 1e-6);
}

// Buffers on a device; nothing here looks at pixels.
class SpriteArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    device_ = test::MakeTestDevice(64, 64, &error);
    // A skip in SetUp keeps the test body from running, so the tests use device_ unchecked.
    if (!device_) GTEST_SKIP() << "no headless device: " << error;
  }
  std::unique_ptr<gfx::Device> device_;
};

TEST_F(SpriteArrayTest, ResizeMakesFourVerticesAndSixIndicesPerQuad) {
  DS_SpriteArrayT<PCT> sprites;
  ASSERT_TRUE(sprites.Resize(device_.get(), 3));
  EXPECT_EQ(sprites.vertexCount, 12u);
  EXPECT_EQ(sprites.trianglesInIndexBuffer, 6u);
  EXPECT_EQ(sprites.primitiveType, gfx::PrimitiveType::TriangleList);
  ASSERT_TRUE(sprites.LockIndices());
  // Copied out because the pointer is only good while locked; 3 quads x 6 = 18 indices.
  const std::vector<std::uint16_t> got(sprites.indices, sprites.indices + 18);
  sprites.UnlockIndices();
  // Quad n uses vertices 4n to 4n + 3, and its two triangles share the edge between the middle
  // two.
  EXPECT_EQ(got, (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));
}

TEST_F(SpriteArrayTest, QuadColourAndTexCoordsLandOnTheirVertices) {
  DS_SpriteArrayT<PCT> sprites;
  ASSERT_TRUE(sprites.Resize(device_.get(), 2));
  ASSERT_TRUE(sprites.Lock());
  sprites.SetQuadColour(1, 0x80FF0000u);
  sprites.SetQuadTexCoords(1, 0.25f, 0.5f, 0.75f, 1.0f);
  const PCT* q = sprites.vertices + 4;
  EXPECT_EQ(q[0].colour, 0x80FF0000u);
  EXPECT_EQ(q[3].colour, 0x80FF0000u);
  EXPECT_EQ(sprites.vertices[0].colour, 0u);  // quad 0 untouched
  EXPECT_FLOAT_EQ(q[0].u, 0.25f);
  // Vertex 0 takes the last argument as its v, vertices 1 and 3 the second.
  EXPECT_FLOAT_EQ(q[0].v, 1.0f);
  EXPECT_FLOAT_EQ(q[1].v, 0.5f);
  EXPECT_FLOAT_EQ(q[2].u, 0.75f);
  EXPECT_FLOAT_EQ(q[3].v, 0.5f);
  sprites.Unlock();
  EXPECT_EQ(sprites.vertices, nullptr);
}

TEST(SpriteArrayWithoutDevice, CreatesNothingAndDoesNotCrash) {
  DS_SpriteArrayT<PCT> sprites;
  EXPECT_FALSE(sprites.Resize(nullptr, 4));
  EXPECT_FALSE(sprites.Lock());
  EXPECT_EQ(sprites.vertexBuffer, nullptr);
}

}  // namespace
}  // namespace vel
