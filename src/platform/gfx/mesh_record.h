#pragma once
// A mesh loaded from a DirectX .x file and made ready to draw: its vertices in
// the 32-byte format position + normal + one texture coordinate (FVF 0x112),
// normals computed, faces sorted by material and ordered for the vertex
// cache, its subsets (one run of faces per material), its materials with the
// texture file names the mesh names, its bounding sphere, and GPU vertex and
// index buffers in the managed pool (so they survive a device reset).
//
// The CPU copy (vertices, indices, attributes) stays in the record: mesh
// animations read positions from it, and a record built without a device can
// be given its buffers later with UploadMeshRecord.
//
// Threads: one (the device's).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/load/load_result.h"
#include "platform/gfx/math.h"
#include "platform/gfx/types.h"

namespace vel {
namespace gfx {
class Device;
class VertexBuffer;
class IndexBuffer;
}  // namespace gfx

// A material as a mesh file carries it: the device material and the name of
// the texture file the face set uses (empty when none).
struct MeshMaterial {
  gfx::Material material;
  std::string textureFilename;
};

// One run of faces drawn with one material.
struct MeshSubset {
  std::uint32_t attribId = 0;
  std::uint32_t faceStart = 0, faceCount = 0;
  std::uint32_t vertexStart = 0, vertexCount = 0;
};

struct MeshRecord {
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Normal | gfx::Fvf::Tex1;  // 0x112
  static constexpr std::uint32_t kStride = 32;

  struct Vertex {
    gfx::Vec3 position;
    gfx::Vec3 normal;
    float u = 0, v = 0;
  };
  static_assert(sizeof(Vertex) == kStride);

  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;     // three per face, triangle list
  std::vector<std::uint32_t> attributes;  // material number per face
  std::vector<MeshSubset> subsets;        // ascending attribId, covering the faces in order
  std::vector<MeshMaterial> materials;
  gfx::Vec3 centre;
  float radius = 0;

  // GPU copies; null when built without a device.
  std::shared_ptr<gfx::VertexBuffer> vertexBuffer;
  std::shared_ptr<gfx::IndexBuffer> indexBuffer;
  gfx::Format indexFormat = gfx::Format::Index16;  // Index32 when a vertex number exceeds 16 bits

  bool Empty() const { return vertices.empty() || indices.empty(); }
  std::uint32_t FaceCount() const { return static_cast<std::uint32_t>(indices.size() / 3); }
  bool HasBuffers() const { return vertexBuffer && indexBuffer; }

  // Sets the record's buffers and format and draws one subset (the faces of
  // material attribId). Does nothing when the record has no buffers or no
  // such subset. The caller sets transforms, material and texture.
  gfx::Result DrawSubset(gfx::Device& device, std::uint32_t attribId) const;
};

// Builds the record from the bytes of a .x file: loaded, cloned to 0x112,
// normals computed, optimised, bounding sphere. With a device, the buffers
// are created too; without one the record holds the CPU copy only. A file
// that does not load, or holds no faces, gives null and the reason.
gfx::LoadResult<std::shared_ptr<MeshRecord>> BuildMeshRecord(gfx::Device* device,
                                                             std::span<const std::uint8_t> bytes);

// Creates the GPU buffers of a record built without a device. False when the
// record is empty or the device refuses the buffers (the record keeps none).
bool UploadMeshRecord(gfx::Device& device, MeshRecord& record);

}  // namespace vel
