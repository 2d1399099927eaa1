#pragma once
// The vertex layouts of the system: single-precision floats, colours as 32-bit
// A8R8G8B8, no padding. Each type names its flexible-vertex-format code.
#include <cstdint>

#include "platform/gfx/types.h"

namespace vel {

namespace DX_V {
// Position, colour, texture coordinate.
struct PCT {
  float x = 0, y = 0, z = 0;
  std::uint32_t colour = 0;
  float u = 0, v = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Diffuse | gfx::Fvf::Tex1;
};
}  // namespace DX_V
using DX_V::PCT;

// Position, colour.
struct PC {
  float x = 0, y = 0, z = 0;
  std::uint32_t colour = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Diffuse;
};

// Position, texture coordinate.
struct PT {
  float x = 0, y = 0, z = 0;
  float u = 0, v = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Tex1;
};

// Pre-transformed position (render-target pixels), colour.
struct PRC {
  float x = 0, y = 0, z = 0, rhw = 1;
  std::uint32_t colour = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZRHW | gfx::Fvf::Diffuse;
};

// Pre-transformed position, colour, texture coordinate.
struct PRCT {
  float x = 0, y = 0, z = 0, rhw = 1;
  std::uint32_t colour = 0;
  float u = 0, v = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZRHW | gfx::Fvf::Diffuse | gfx::Fvf::Tex1;
};

static_assert(sizeof(PCT) == 24 && PCT::kFvf == 0x142);
static_assert(sizeof(PC) == 16 && PC::kFvf == 0x42);
static_assert(sizeof(PT) == 20 && PT::kFvf == 0x102);
static_assert(sizeof(PRC) == 20 && PRC::kFvf == 0x44);
static_assert(sizeof(PRCT) == 28 && PRCT::kFvf == 0x144);

// Position with two texture coordinate sets (28 bytes).
struct PTT {
  float x = 0, y = 0, z = 0;
  float u0 = 0, v0 = 0;
  float u1 = 0, v1 = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Tex2;
};
static_assert(sizeof(PTT) == 28 && PTT::kFvf == 0x202);

// Position, normal, texture coordinate (32 bytes): the vertices of .x meshes.
struct PNT {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Normal | gfx::Fvf::Tex1;
};
static_assert(sizeof(PNT) == 32 && PNT::kFvf == 0x112);

}  // namespace vel
