#pragma once
// The CPU half of building a mesh record: loading and preparing the .x mesh,
// apart from the upload to the device. This plain record carries the result
// between the two halves.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/load/load_result.h"

namespace vel::gfx::detail {

struct PreparedMesh {
  std::vector<float> vertices;  // 8 floats per vertex: position, normal, u, v
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> attributes;
  struct Range {
    std::uint32_t attribId, faceStart, faceCount, vertexStart, vertexCount;
  };
  std::vector<Range> subsets;
  struct Mat {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
    std::string texture;
  };
  std::vector<Mat> materials;
  float centre[3] = {0, 0, 0};
  float radius = 0;
};

// Loads the .x bytes and prepares the mesh: clone to position + normal + one
// texture coordinate, compute normals, optimise, bounding sphere.
LoadResult<PreparedMesh> PrepareXMesh(std::span<const std::uint8_t> bytes);

}  // namespace vel::gfx::detail
