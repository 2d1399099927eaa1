#pragma once
// Meshes on the CPU: interleaved vertices laid out by a flexible vertex format
// (FVF) code with Direct3D 9's bit values, 32-bit triangle-list indices, one
// attribute (material number) per face, the materials and, after Optimize,
// the attribute table. The GL device uploads these buffers as they are.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/math.h"
#include "platform/gfx/types.h"  // ColorValue

namespace vel::gfx {

// FVF bits (the values of the Direct3D 9 vertex format codes).
inline constexpr uint32_t kFvfXyz = 0x002;
inline constexpr uint32_t kFvfXyzRhw = 0x004;
inline constexpr uint32_t kFvfXyzB1 = 0x006;  // XYZB1..XYZB5 are 0x006..0x00E
inline constexpr uint32_t kFvfXyzB5 = 0x00E;
inline constexpr uint32_t kFvfXyzW = 0x4002;
inline constexpr uint32_t kFvfPositionMask = 0x400E;
inline constexpr uint32_t kFvfNormal = 0x010;
inline constexpr uint32_t kFvfPSize = 0x020;
inline constexpr uint32_t kFvfDiffuse = 0x040;
inline constexpr uint32_t kFvfSpecular = 0x080;
inline constexpr uint32_t kFvfTexCountMask = 0xF00;
inline constexpr uint32_t kFvfTexCountShift = 8;
inline constexpr uint32_t kFvfTex1 = 0x100;
inline constexpr uint32_t kFvfTex2 = 0x200;
inline constexpr uint32_t kFvfLastBetaUByte4 = 0x1000;
inline constexpr uint32_t kFvfLastBetaColor = 0x8000;
// Texture coordinate set i uses 2 floats unless bits 16 + 2i say otherwise:
// 0 = 2 floats, 1 = 3 floats, 2 = 4 floats, 3 = 1 float.
constexpr uint32_t FvfTexCoordSize3(uint32_t i) { return 1u << (i * 2 + 16); }
constexpr uint32_t FvfTexCoordSize4(uint32_t i) { return 2u << (i * 2 + 16); }
constexpr uint32_t FvfTexCoordSize1(uint32_t i) { return 3u << (i * 2 + 16); }

// Position + normal + one texture coordinate: the 32-byte mesh vertex.
inline constexpr uint32_t kFvfMeshVertex = kFvfXyz | kFvfNormal | kFvfTex1;  // 0x112

// Byte offsets of the elements of an FVF vertex; -1 where absent.
struct FvfLayout {
  uint32_t stride = 0;
  int position = -1;   // 3 floats (4 with XYZRHW / XYZW), then blend weights
  uint32_t positionFloats = 0;
  int normal = -1;     // 3 floats
  int pointSize = -1;  // 1 float
  int diffuse = -1;    // 0xAARRGGBB
  int specular = -1;   // 0xAARRGGBB
  uint32_t texCount = 0;
  int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint32_t texFloats[8] = {};
};

// The layout of an FVF code. Codes with an unknown position kind give stride 0.
FvfLayout GetFvfLayout(uint32_t fvf);
// (Bytes per vertex of an FVF code: FvfLayout's stride; gfx::FvfVertexSize of
// the device's types gives the same for the formats the device draws.)

// A material as meshes carry it.
struct MeshFileMaterial {
  ColorValue diffuse{1, 1, 1, 1};  // the face colour
  ColorValue ambient{};
  ColorValue specular{};
  ColorValue emissive{};
  float power = 0;
  std::string textureFilename;  // as written in the mesh file; empty when none
  bool operator==(const MeshFileMaterial&) const = default;
};

// One run of faces with the same attribute, after Optimize.
struct AttributeRange {
  uint32_t attribId = 0;
  uint32_t faceStart = 0, faceCount = 0;
  uint32_t vertexStart = 0, vertexCount = 0;  // the range of vertices these faces use
  bool operator==(const AttributeRange&) const = default;
};

struct BoundingSphere {
  Vec3 centre;
  float radius = 0;
};

class MeshData {
 public:
  MeshData() = default;
  // vertexCount zeroed vertices of the given format and faceCount faces whose
  // indices and attributes are 0. A format with an unknown position kind gives
  // an empty mesh.
  MeshData(uint32_t fvf, uint32_t vertexCount, uint32_t faceCount);

  bool empty() const { return vertexCount_ == 0 || indices_.empty(); }
  uint32_t Fvf() const { return fvf_; }
  const FvfLayout& Layout() const { return layout_; }
  uint32_t Stride() const { return layout_.stride; }
  uint32_t VertexCount() const { return vertexCount_; }
  uint32_t FaceCount() const { return static_cast<uint32_t>(attributes_.size()); }

  std::span<const uint8_t> VertexBytes() const { return vertices_; }
  std::span<uint8_t> VertexBytes() { return vertices_; }
  // Three indices per face (a triangle list); every index is < VertexCount().
  std::span<const uint32_t> Indices() const { return indices_; }
  std::span<uint32_t> Indices() { return indices_; }
  std::span<const uint32_t> Attributes() const { return attributes_; }
  std::span<uint32_t> Attributes() { return attributes_; }

  std::vector<MeshFileMaterial> materials;

  // Filled by Optimize (empty before): one entry per attribute value, in
  // ascending attribute order, covering the faces in order.
  const std::vector<AttributeRange>& AttributeTable() const { return attributeTable_; }

  // Element access; reading an absent element gives zero, writing one is ignored.
  Vec3 Position(uint32_t v) const;
  void SetPosition(uint32_t v, Vec3 p);
  Vec3 Normal(uint32_t v) const;
  void SetNormal(uint32_t v, Vec3 n);
  Vec2 TexCoord(uint32_t v, uint32_t set = 0) const;
  void SetTexCoord(uint32_t v, Vec2 uv, uint32_t set = 0);
  uint32_t Diffuse(uint32_t v) const;
  void SetDiffuse(uint32_t v, uint32_t argb);

  // A copy in another vertex format: elements both formats have are copied
  // (texture sets as far as both have coordinates), new ones are zero. Faces,
  // attributes, materials and the attribute table are kept. An unknown format
  // gives an empty mesh.
  MeshData CloneFvf(uint32_t fvf) const;

  // Replaces every vertex normal with the normalised, angle-weighted sum of
  // the normals of the faces that use the vertex (weighted by the corner angle
  // at that vertex, so the result does not depend on how polygons were split
  // into triangles). Vertices are smoothed only across faces that share the
  // vertex itself: vertices split at a hard edge keep separate normals.
  // Degenerate faces contribute nothing; a vertex no face uses gets (0, 0, 0).
  // Returns false when the format has no normal.
  bool ComputeNormals();

  // Sorts the faces by attribute (stable), orders the faces of each attribute
  // for the post-transform vertex cache, renumbers the vertices in order of
  // first use, drops vertices no face uses, and builds the attribute table.
  // The cache order is Forsyth's greedy scoring for a 32-entry cache. A mesh
  // with an index out of range is left as it is.
  void Optimize();

 private:
  const uint8_t* Element(uint32_t v, int offset) const;
  uint8_t* Element(uint32_t v, int offset);

  uint32_t fvf_ = 0;
  FvfLayout layout_;
  uint32_t vertexCount_ = 0;
  std::vector<uint8_t> vertices_;
  std::vector<uint32_t> indices_;
  std::vector<uint32_t> attributes_;
  std::vector<AttributeRange> attributeTable_;
};

// Centre = the average of the positions, radius = the largest distance of a
// position from it. No positions give centre (0, 0, 0) and radius 0.
BoundingSphere ComputeBoundingSphere(std::span<const Vec3> positions);
BoundingSphere ComputeBoundingSphere(const MeshData& mesh);

// What the document resource manager makes of a loaded mesh: cloned to
// position + normal + one texture coordinate, normals computed, optimised,
// and its bounding sphere.
struct SceneMesh {
  MeshData mesh;
  BoundingSphere sphere;
};
SceneMesh PrepareSceneMesh(const MeshData& loaded);

}  // namespace vel::gfx
