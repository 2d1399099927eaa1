// Facts about formats, vertex layouts and primitives that hold for every
// backend.
#include <algorithm>
#include <cstring>

#include "platform/gfx/device_state.h"

namespace vel::gfx {

// Copies the bits, since reading a float through an integer pointer breaks the aliasing rules.
// 1.0f gives 0x3F800000.
uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float BitsFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Gives 0 for formats not listed, depth formats among them, so callers must check before dividing
// by it or sizing memory.
uint32_t FormatBytesPerPixel(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8: return 4;
    case Format::R8G8B8: return 3;
    case Format::V8U8: return 2;
    case Format::A8:
    case Format::L8: return 1;
    default: return 0;
  }
}

bool IsDepthFormat(Format f) {
  return f == Format::D24S8 || f == Format::D24X8 || f == Format::D16;
}

bool IsTextureFormat(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::V8U8:
    case Format::A8:
    case Format::L8: return true;
    default: return false;
  }
}

uint32_t FvfVertexSize(uint32_t fvf) { return DecodeFvf(fvf).size; }

// Walks the fixed vertex order and adds up byte offsets. Position XYZ, normal, diffuse and one
// two-float set give normal 12, diffuse 24, texture 28 and size 36. Reordering the steps would
// shift every later offset.
VertexLayout DecodeFvf(uint32_t fvf) {
  VertexLayout l;
  l.fvf = fvf;
  uint32_t off = 0;
  switch (fvf & Fvf::PositionMask) {
    case Fvf::XYZ: l.position_floats = 3; break;
    case Fvf::XYZRHW: l.position_floats = 4; l.rhw = true; break;
    case Fvf::XYZW: l.position_floats = 4; break;
    default: {
      // XYZB1..XYZB5: position and blend weights; weights are not used here.
      const uint32_t p = fvf & 0xE;
      // The even codes 6 to 14 stand for one to five weights: 6 skips 4 bytes and 14 skips 20.
      if (p >= 6 && p <= 0xE) {
        l.position_floats = 3;
        off += 4 * ((p - 4) / 2);
      } else {
        return l;  // no position: not drawable
      }
    }
  }
  off += 4 * l.position_floats;
  if (fvf & Fvf::Normal) { l.normal = static_cast<int>(off); off += 12; }
  // Point size is not recorded, but its four bytes must be counted.
  if (fvf & Fvf::PointSize) off += 4;
  if (fvf & Fvf::Diffuse) { l.diffuse = static_cast<int>(off); off += 4; }
  if (fvf & Fvf::Specular) { l.specular = static_cast<int>(off); off += 4; }
  l.tex_count = std::min<uint32_t>(Fvf::TexCount(fvf), 8);
  for (uint32_t i = 0; i < l.tex_count; ++i) {
    l.tex_offset[i] = static_cast<int>(off);
    l.tex_floats[i] = static_cast<uint8_t>(Fvf::TexCoordFloats(fvf, i));
    off += 4 * l.tex_floats[i];
  }
  l.size = off;
  return l;
}

// The sum is done in 64 bits: 0x80000000 lines need 2^32 vertices, which a 32-bit product would
// wrap to 0. A count of 0 gives 0 for strips and fans too, not their extra one or two vertices.
uint32_t PrimitiveVertexCount(PrimitiveType t, uint32_t count) {
  const uint64_t n = count;
  uint64_t v = 0;
  switch (t) {
    case PrimitiveType::PointList: v = n; break;
    case PrimitiveType::LineList: v = n * 2; break;
    case PrimitiveType::LineStrip: v = n + 1; break;
    case PrimitiveType::TriangleList: v = n * 3; break;
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: v = n + 2; break;
  }
  // A count whose vertices do not fit 32 bits is as unusable as an unknown type.
  return count == 0 || v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

}  // namespace vel::gfx
