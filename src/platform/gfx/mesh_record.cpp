/*
 * Turns the bytes of a .x mesh into a MeshRecord, puts its geometry into device buffers and draws
 * it one subset at a time. BuildMeshRecord takes the prepared mesh, moves or copies its parts into
 * the record and, when given a device, hands over to UploadMeshRecord. The record keeps its
 * vertices and indices in memory, so the upload can be done later or repeated for another device.
 * DrawSubset needs a successful upload first.
 */
#include "platform/gfx/mesh_record.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/gfx/device.h"
#include "platform/gfx/mesh_record_x.h"

namespace vel {

namespace {

gfx::ColorValue Colour(const float c[4]) { return {c[0], c[1], c[2], c[3]}; }

template <class Index>
bool FillIndices(gfx::IndexBuffer& ib, const std::vector<std::uint32_t>& indices) {
  void* p = nullptr;
  if (gfx::Failed(ib.Lock(0, 0, &p, 0)) || !p) return false;
  auto* out = static_cast<Index*>(p);
  // The buffer must have been created for indices.size() entries of this Index type. Narrowing to
  // 16 bits loses nothing as long as each index is below the vertex count that selected the
  // format.
  for (std::size_t i = 0; i < indices.size(); ++i) out[i] = static_cast<Index>(indices[i]);
  return gfx::Succeeded(ib.Unlock());
}

}  // namespace

bool UploadMeshRecord(gfx::Device& device, MeshRecord& record) {
  // Old buffers are dropped first and new ones stored only at the very end, so after any failure
  // both pointers are empty rather than a mismatched pair.
  record.vertexBuffer.reset();
  record.indexBuffer.reset();
  if (record.Empty()) return false;
  const std::size_t vbytes = record.vertices.size() * MeshRecord::kStride;
  const std::size_t vcount = record.vertices.size();
  const gfx::Caps caps = device.GetDeviceCaps();
  // 16-bit indices when every vertex number fits; 32-bit ones up to what the
  // device can index; beyond that the mesh is refused.
  const bool wide = vcount > 0xFFFF;
  // The highest index is vcount - 1, which is what the cap limits. 65535 vertices still use 16
  // bits; 65536 are wide and get checked here.
  if (wide && vcount - 1 > caps.max_vertex_index) return false;
  const std::size_t isize = wide ? 4 : 2;
  const std::size_t ibytes = record.indices.size() * isize;
  // Sizes are passed on as 32-bit values, so larger ones must be stopped before the casts: 2^30
  // wide indices take 2^32 bytes, which would be cut to 0.
  if (vbytes > std::numeric_limits<std::uint32_t>::max() || ibytes > std::numeric_limits<std::uint32_t>::max()) {
    return false;
  }

  // Held locally until everything has succeeded; an early return releases it.
  std::shared_ptr<gfx::VertexBuffer> vb;
  if (gfx::Failed(device.CreateVertexBuffer(static_cast<std::uint32_t>(vbytes), gfx::Usage::WriteOnly, MeshRecord::kFvf,
                                            gfx::Pool::Managed, &vb)) ||
      !vb) {
    return false;
  }
  void* p = nullptr;
  if (gfx::Failed(vb->Lock(0, 0, &p, 0)) || !p) return false;
  std::memcpy(p, record.vertices.data(), vbytes);
  if (gfx::Failed(vb->Unlock())) return false;

  const gfx::Format format = wide ? gfx::Format::Index32 : gfx::Format::Index16;
  std::shared_ptr<gfx::IndexBuffer> ib;
  if (gfx::Failed(device.CreateIndexBuffer(static_cast<std::uint32_t>(ibytes), gfx::Usage::WriteOnly, format,
                                           gfx::Pool::Managed, &ib)) ||
      !ib) {
    return false;
  }
  // The element type has to agree with format above, so both are chosen by wide.
  if (!(wide ? FillIndices<std::uint32_t>(*ib, record.indices) : FillIndices<std::uint16_t>(*ib, record.indices))) {
    return false;
  }
  record.vertexBuffer = std::move(vb);
  record.indexBuffer = std::move(ib);
  record.indexFormat = format;
  return true;
}

gfx::LoadResult<std::shared_ptr<MeshRecord>> BuildMeshRecord(gfx::Device* device,
                                                             std::span<const std::uint8_t> bytes) {
  using Result = gfx::LoadResult<std::shared_ptr<MeshRecord>>;
  gfx::LoadResult<gfx::detail::PreparedMesh> prepared = gfx::detail::PrepareXMesh(bytes);
  if (!prepared) return Result::Fail(prepared.error);
  gfx::detail::PreparedMesh& pm = prepared.value;

  auto record = std::make_shared<MeshRecord>();
  // Eight consecutive values make one vertex, so 24 values give 3. The byte copy below relies on
  // the record's vertex type having that same layout and a size of kStride.
  record->vertices.resize(pm.vertices.size() / 8);
  std::memcpy(static_cast<void*>(record->vertices.data()), pm.vertices.data(), record->vertices.size() * MeshRecord::kStride);
  record->indices = std::move(pm.indices);
  record->attributes = std::move(pm.attributes);
  for (const auto& r : pm.subsets) {
    record->subsets.push_back({r.attribId, r.faceStart, r.faceCount, r.vertexStart, r.vertexCount});
  }
  for (const auto& m : pm.materials) {
    MeshMaterial mat;
    mat.material.diffuse = Colour(m.diffuse);
    mat.material.ambient = Colour(m.ambient);
    mat.material.specular = Colour(m.specular);
    mat.material.emissive = Colour(m.emissive);
    mat.material.power = m.power;
    mat.textureFilename = m.texture;
    record->materials.push_back(std::move(mat));
  }
  record->centre = {pm.centre[0], pm.centre[1], pm.centre[2]};
  record->radius = pm.radius;
  // Without a device the record is returned with its data but no buffers, and UploadMeshRecord can
  // fill them in later.
  if (device && !UploadMeshRecord(*device, *record)) {
    return Result::Fail("the device refused the mesh's buffers (" + std::to_string(record->vertices.size()) +
                        " vertices)");
  }
  Result result;
  result.value = std::move(record);
  return result;
}

gfx::Result MeshRecord::DrawSubset(gfx::Device& device, std::uint32_t attribId) const {
  if (!HasBuffers()) return gfx::Result::InvalidCall;
  const auto it = std::find_if(subsets.begin(), subsets.end(), [&](const MeshSubset& s) { return s.attribId == attribId; });
  // An attribute with no faces counts as success, so callers can loop over all materials without
  // checking which are used.
  if (it == subsets.end() || it->faceCount == 0) return gfx::Result::Ok;
  // Only geometry state is set here; material and texture are left to the caller.
  device.SetFVF(kFvf);
  device.SetStreamSource(0, vertexBuffer.get(), 0, kStride);
  device.SetIndices(indexBuffer.get());
  // Faces are triangles, so a subset starting at face 10 begins at index 30.
  return device.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, it->vertexStart, it->vertexCount,
                                     it->faceStart * 3, it->faceCount);
}

}  // namespace vel
