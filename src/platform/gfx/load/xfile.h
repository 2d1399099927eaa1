#pragma once
// DirectX .x mesh files: text ("xof 0303txt 0032") and binary ("bin ")
// forms, versions 0302 and 0303, 32- and 64-bit floats.
//
// What is read: Mesh (positions and faces; polygons are split into
// triangles as a fan around their first corner), MeshNormals,
// MeshTextureCoords, MeshMaterialList with Material (face colour, power,
// specular, emissive) and TextureFilename, and Frame with
// FrameTransformMatrix. Materials may be given inline or as references
// `{ name }` to named Material objects defined earlier in the file.
// Templates, unknown data objects and other references are skipped.
//
// Like the texture loader's mesh reader, the frame hierarchy is collapsed:
// each mesh is transformed by the product of the FrameTransformMatrix of its
// enclosing frames (innermost first, row vectors), normals by the inverse
// transpose, and all meshes of the file are merged into one, their materials
// appended in order. A vertex is made for each distinct (position, normal)
// pair the faces use, so hard edges stay hard.
//
// The result's format is XYZ, plus NORMAL when the file has normals, plus TEX1
// when it has texture coordinates. Faces without a material list have
// attribute 0; a file without any material list gives no materials.
//
// Bad input (truncated data, counts larger than the data could hold, indices
// out of range, compressed files) gives an empty mesh and a message that
// starts with the line (text) or byte offset (binary) where reading stopped.
#include <cstdint>
#include <span>
#include <string>

#include "platform/gfx/load/load_result.h"
#include "platform/gfx/load/mesh_data.h"

namespace vel::gfx {

LoadResult<MeshData> LoadXMesh(std::span<const uint8_t> bytes);
LoadResult<MeshData> LoadXMeshFile(const std::string& path);

inline constexpr std::size_t kMaxXFileBytes = std::size_t{64} << 20;
inline constexpr uint32_t kMaxXFileElements = 1u << 22;  // vertices, faces or indices of one mesh
inline constexpr int kMaxXFileNesting = 64;

}  // namespace vel::gfx
