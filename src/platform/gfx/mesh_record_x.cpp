/*
 * Turns the bytes of a .x file into a plain PreparedMesh that needs no device. The bytes go
 * through LoadXMesh and PrepareSceneMesh, and the result is then copied field by field into
 * vectors and float arrays. A load error, a mesh without faces or an unexpected vertex layout ends
 * the work early with a reason.
 */
#include "platform/gfx/mesh_record_x.h"

#include <cstring>

#include "platform/gfx/load/mesh_data.h"
#include "platform/gfx/load/xfile.h"

namespace vel::gfx::detail {

namespace {
void CopyColour(const ColorValue& c, float out[4]) {
  out[0] = c.r;
  out[1] = c.g;
  out[2] = c.b;
  out[3] = c.a;
}
}  // namespace

LoadResult<PreparedMesh> PrepareXMesh(std::span<const std::uint8_t> bytes) {
  LoadResult<MeshData> loaded = LoadXMesh(bytes);
  if (!loaded) return LoadResult<PreparedMesh>::Fail(loaded.error);
  if (loaded.value.empty()) return LoadResult<PreparedMesh>::Fail("the mesh file holds no faces");

  const SceneMesh scene = PrepareSceneMesh(loaded.value);
  const MeshData& m = scene.mesh;
  // This guards the raw copy below, which takes each vertex as 8 floats of 4 bytes, 32 bytes in
  // all. With another stride the byte count would not match the source.
  if (m.empty() || m.Fvf() != kFvfMeshVertex || m.Stride() != 32) {
    return LoadResult<PreparedMesh>::Fail("the mesh could not be converted to position, normal and texture coordinate");
  }

  LoadResult<PreparedMesh> result;
  PreparedMesh& out = result.value;
  out.vertices.resize(std::size_t{m.VertexCount()} * 8);
  // The size comes from the destination: 3 vertices give 24 floats, so 96 bytes are copied.
  std::memcpy(out.vertices.data(), m.VertexBytes().data(), out.vertices.size() * sizeof(float));
  out.indices.assign(m.Indices().begin(), m.Indices().end());
  out.attributes.assign(m.Attributes().begin(), m.Attributes().end());
  for (const AttributeRange& r : m.AttributeTable()) {
    out.subsets.push_back({r.attribId, r.faceStart, r.faceCount, r.vertexStart, r.vertexCount});
  }
  for (const MeshFileMaterial& mat : m.materials) {
    PreparedMesh::Mat pm{};
    CopyColour(mat.diffuse, pm.diffuse);
    CopyColour(mat.ambient, pm.ambient);
    CopyColour(mat.specular, pm.specular);
    CopyColour(mat.emissive, pm.emissive);
    pm.power = mat.power;
    pm.texture = mat.textureFilename;
    out.materials.push_back(std::move(pm));
  }
  out.centre[0] = scene.sphere.centre.x;
  out.centre[1] = scene.sphere.centre.y;
  out.centre[2] = scene.sphere.centre.z;
  out.radius = scene.sphere.radius;
  return result;
}

}  // namespace vel::gfx::detail
