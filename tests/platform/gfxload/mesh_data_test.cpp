/*
 * Checks vertex layouts computed from format codes, and the mesh operations built on them: cloning
 * to another format, computing normals, optimizing, and the bounding sphere. The optimizer may
 * renumber vertices and reorder faces, so its tests compare meshes through Triangles, which looks
 * at positions and attributes alone. Acmr adds a measure of how well the new order suits a vertex
 * cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "platform/gfx/load/mesh_data.h"

namespace vel::gfx {
namespace {

TEST(Fvf, VertexSizes) {
  // Sizes add up by element: 0x112 is position 12, normal 12 and one texture pair 8, so 32.
  // Texture sets hold two floats unless a size flag says otherwise, so sizes 4 and 1 give 12 + 16
  // + 4 = 32. Packing the last blend weight into four bytes leaves the size unchanged, and an
  // unknown position kind gives 0.
  const struct {
    uint32_t fvf, size;
  } cases[] = {
      {kFvfXyz, 12},
      {kFvfXyzRhw, 16},
      {kFvfMeshVertex, 32},                              // 0x112
      {kFvfXyz | kFvfDiffuse, 16},                       // 0x042
      {kFvfXyz | kFvfDiffuse | kFvfTex1, 24},            // 0x142
      {kFvfXyzRhw | kFvfDiffuse | kFvfTex1, 28},         // 0x144
      {kFvfXyz | kFvfTex2, 28},                          // 0x202
      {0x302, 36},                                       // XYZ + three texture sets
      {kFvfXyz | kFvfNormal | kFvfDiffuse | kFvfSpecular | kFvfTex1, 40},
      {kFvfXyz | kFvfTex1 | FvfTexCoordSize3(0), 24},
      {kFvfXyz | kFvfTex2 | FvfTexCoordSize1(1) | FvfTexCoordSize4(0), 32},
      {0x008, 20},  // XYZB2
      {kFvfXyzW, 16},
      {kFvfXyz | kFvfPSize, 16},
      {0x00A | kFvfLastBetaUByte4, 24},  // XYZB3
      {0x001, 0},                        // no such position kind
  };
  for (const auto& c : cases) EXPECT_EQ(GetFvfLayout(c.fvf).stride, c.size) << std::hex << c.fvf;
}

// A cube of 8 shared corners and 12 triangles.
MeshData SharedCube(uint32_t fvf) {
  MeshData m(fvf, 8, 12);
  for (uint32_t v = 0; v < 8; ++v) {
    // The bits of the vertex number choose the corner: bit 0 is x, bit 1 is y, bit 2 is z, so
    // vertex 5 is (1, -1, 1).
    m.SetPosition(v, {v & 1 ? 1.0f : -1.0f, v & 2 ? 1.0f : -1.0f, v & 4 ? 1.0f : -1.0f});
  }
  // Corners are listed so that the cross product of the first two edges points out of the cube.
  // Reversing a quad would flip its share of the computed normals.
  const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  auto idx = m.Indices();
  for (int q = 0; q < 6; ++q) {
    // Each quad is split along its first and third corners, so those two belong to two triangles
    // of the face and the others to one.
    const uint32_t tri[6] = {quads[q][0], quads[q][1], quads[q][2], quads[q][0], quads[q][2], quads[q][3]};
    std::copy(tri, tri + 6, idx.begin() + q * 6);
  }
  return m;
}

TEST(MeshData, CloneKeepsSharedElementsAndZeroesNewOnes) {
  MeshData m(kFvfXyz | kFvfDiffuse | kFvfTex1, 2, 1);
  m.SetPosition(1, {1, 2, 3});
  m.SetDiffuse(1, 0xFF112233);
  m.SetTexCoord(1, {0.25f, 0.75f});
  m.Attributes()[0] = 3;
  m.materials.resize(4);
  const MeshData c = m.CloneFvf(kFvfMeshVertex);
  EXPECT_EQ(c.Stride(), 32u);
  EXPECT_EQ(c.Position(1), (Vec3{1, 2, 3}));
  EXPECT_EQ(c.TexCoord(1), (Vec2{0.25f, 0.75f}));
  EXPECT_EQ(c.Normal(1), (Vec3{}));
  // Reading an element that the format does not have gives zero.
  EXPECT_EQ(c.Diffuse(1), 0u);
  // Face attributes and materials do not depend on the vertex format and must come along
  // unchanged.
  EXPECT_EQ(c.Attributes()[0], 3u);
  EXPECT_EQ(c.materials.size(), 4u);
  // A format code without a valid position kind gives an empty mesh.
  EXPECT_TRUE(m.CloneFvf(0x001).empty());
}

TEST(MeshData, ComputedNormalsAreAngleWeightedSoTriangulationDoesNotTilt) {
  MeshData m = SharedCube(kFvfMeshVertex);
  ASSERT_TRUE(m.ComputeNormals());
  const float k = 1.0f / std::sqrt(3.0f);
  for (uint32_t v = 0; v < 8; ++v) {
    const Vec3 p = m.Position(v), n = m.Normal(v);
    // A cube corner has 90 degrees in each of its three faces, as one triangle or as 45 + 45 in
    // two. Weighting by angle makes the faces count equally, so the normal points along the
    // corner's diagonal, whose length is the square root of 3.
    EXPECT_NEAR(n.x, p.x * k, 1e-5f) << v;
    EXPECT_NEAR(n.y, p.y * k, 1e-5f) << v;
    EXPECT_NEAR(n.z, p.z * k, 1e-5f) << v;
  }
  MeshData noNormals = SharedCube(kFvfXyz);
  EXPECT_FALSE(noNormals.ComputeNormals());
}

TEST(MeshData, ComputeNormalsSkipsDegenerateFacesAndUnusedVertices) {
  // Vertex 0 is never set and relies on a new mesh being zeroed, as does the zero normal expected
  // for vertices 3 and 4.
  MeshData m(kFvfXyz | kFvfNormal, 5, 2);
  m.SetPosition(1, {1, 0, 0});
  m.SetPosition(2, {0, 1, 0});
  m.SetPosition(3, {2, 0, 0});
  const uint32_t idx[] = {0, 1, 2, 0, 1, 3};  // the second face is a line
  std::copy(idx, idx + 6, m.Indices().begin());
  m.ComputeNormals();
  EXPECT_EQ(m.Normal(0), (Vec3{0, 0, 1}));
  // Vertex 3 belongs to the flat face alone, which has no direction. Its normal must stay zero and
  // not become the result of dividing by a zero length.
  EXPECT_EQ(m.Normal(3), (Vec3{}));
  EXPECT_EQ(m.Normal(4), (Vec3{}));
}

using Tri = std::array<float, 10>;  // attribute, then the three corner positions
// Sorting removes the face order, and using positions removes the vertex numbering. The order of
// corners inside a triangle still counts, so a flipped or rotated triangle would show as a
// difference.
std::vector<Tri> Triangles(const MeshData& m) {
  std::vector<Tri> out;
  for (uint32_t f = 0; f < m.FaceCount(); ++f) {
    Tri t{};
    t[0] = static_cast<float>(m.Attributes()[f]);
    for (int c = 0; c < 3; ++c) {
      const Vec3 p = m.Position(m.Indices()[f * 3 + c]);
      t[1 + c * 3] = p.x;
      t[2 + c * 3] = p.y;
      t[3 + c * 3] = p.z;
    }
    out.push_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(MeshData, OptimizeSortsByAttributeDropsUnusedVerticesAndBuildsTheTable) {
  MeshData m(kFvfXyz, 7, 4);
  // Each vertex gets a distinct position, so Triangles can tell any mix-up of indices.
  for (uint32_t v = 0; v < 7; ++v) m.SetPosition(v, {float(v), float(v * v), 0});
  const uint32_t idx[] = {0, 1, 2, 3, 4, 5, 2, 1, 5, 4, 3, 0};  // vertex 6 unused
  const uint32_t attr[] = {1, 0, 1, 0};
  std::copy(idx, idx + 12, m.Indices().begin());
  std::copy(attr, attr + 4, m.Attributes().begin());
  const auto before = Triangles(m);
  m.Optimize();
  EXPECT_EQ(Triangles(m), before);
  EXPECT_EQ(m.VertexCount(), 6u);
  const std::vector<uint32_t> attrs(m.Attributes().begin(), m.Attributes().end());
  EXPECT_EQ(attrs, (std::vector<uint32_t>{0, 0, 1, 1}));
  ASSERT_EQ(m.AttributeTable().size(), 2u);
  for (const AttributeRange& r : m.AttributeTable()) {
    // Each table entry must cover faces of a single attribute, and its vertex range must contain
    // every index those faces use.
    for (uint32_t f = r.faceStart; f < r.faceStart + r.faceCount; ++f) {
      EXPECT_EQ(m.Attributes()[f], r.attribId);
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = m.Indices()[f * 3 + c];
        EXPECT_GE(v, r.vertexStart);
        EXPECT_LT(v, r.vertexStart + r.vertexCount);
      }
    }
  }
  EXPECT_EQ(m.AttributeTable()[0].faceStart, 0u);
  EXPECT_EQ(m.AttributeTable()[1].faceStart, 2u);
}

// Misses of a 16-entry FIFO vertex cache per triangle.
double Acmr(const MeshData& m) {
  // First in, first out: a hit does not move the entry, so a vertex leaves after 16 further misses
  // however often it is used. The result is 3.0 when no vertex is ever reused.
  std::deque<uint32_t> cache;
  int misses = 0;
  for (uint32_t i : m.Indices()) {
    if (std::find(cache.begin(), cache.end(), i) == cache.end()) {
      ++misses;
      cache.push_back(i);
      if (cache.size() > 16) cache.pop_front();
    }
  }
  return double(misses) / m.FaceCount();
}

TEST(MeshData, OptimizeReordersAShuffledGridForTheVertexCache) {
  const uint32_t n = 24;  // n x n quads
  MeshData m(kFvfXyz, (n + 1) * (n + 1), n * n * 2);
  for (uint32_t y = 0; y <= n; ++y) {
    for (uint32_t x = 0; x <= n; ++x) m.SetPosition(y * (n + 1) + x, {float(x), float(y), 0});
  }
  std::vector<std::array<uint32_t, 3>> tris;
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      // Corners a and b lie on one grid row, c and d on the next; both triangles share the edge
      // from b to c.
      const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      tris.push_back({a, c, b});
      tris.push_back({b, c, d});
    }
  }
  // A fixed seed keeps the shuffled order repeatable for a given standard library.
  std::mt19937 rng(7);
  std::shuffle(tris.begin(), tris.end(), rng);
  for (std::size_t t = 0; t < tris.size(); ++t) std::copy(tris[t].begin(), tris[t].end(), m.Indices().begin() + t * 3);
  const auto before = Triangles(m);
  const double acmrBefore = Acmr(m);
  m.Optimize();
  EXPECT_EQ(Triangles(m), before);
  EXPECT_LT(Acmr(m), 1.0);
  // The limit of 1.0 demands a good order in itself, and this one demands a clear gain over the
  // shuffled mesh.
  EXPECT_LT(Acmr(m), acmrBefore * 0.6) << acmrBefore;
}

TEST(MeshData, BoundingSphereIsTheAverageAndTheFarthestPoint) {
  const std::vector<Vec3> pts = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  const BoundingSphere s = ComputeBoundingSphere(pts);
  EXPECT_EQ(s.centre, (Vec3{1, 1, 1}));
  // The centre is the mean of the points, so the sphere encloses them all but need not be the
  // smallest one. Here the offset is (3, -1, -1), which gives 9 + 1 + 1 = 11.
  EXPECT_NEAR(s.radius, std::sqrt(11.0f), 1e-6f);  // (4,0,0) - (1,1,1)
  const BoundingSphere none = ComputeBoundingSphere(std::vector<Vec3>{});
  // No points must give a radius of zero, without dividing by the count.
  EXPECT_EQ(none.radius, 0.0f);
}

}  // namespace
}  // namespace vel::gfx
