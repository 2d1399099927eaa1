#pragma once
// A headless device for pixel tests, and small drawing helpers. Tests skip when
// the machine cannot create an EGL context. NullGfxTest gives the same fixture on
// the null backend, for tests of state and recording that look at no pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace vel::gfx::testing {

struct RhwColorVertex {
  float x, y, z, rhw;
  Color color;
};
struct RhwColorTexVertex {
  float x, y, z, rhw;
  Color color;
  float u, v;
};
struct ColorTexVertex {  // FVF 0x142
  float x, y, z;
  Color color;
  float u, v;
};

inline int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// True when every channel of a and b differs by at most tol.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tol = 1) {
  for (int s : {0, 8, 16, 24}) {
    if (std::abs(Channel(actual, s) - Channel(expected, s)) > tol) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "0x%08X differs from expected 0x%08X by more than %d", actual, expected, tol);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

class GfxTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSize = 64;

  void SetUp() override {
    std::string err;
    dev = Device::CreateHeadless(kSize, kSize, &err);
    if (!dev) GTEST_SKIP() << "no headless EGL device: " << err;
    dev->SetRenderState(RenderState::Lighting, 0);
    dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
  }

  Bitmap Read() {
    Bitmap img;
    EXPECT_EQ(dev->ReadBackBuffer(&img), Result::Ok);
    return img;
  }

  uint32_t Px(uint32_t x, uint32_t y) { return Read().Pixel(x, y); }

  void ClearTo(Color c) { ASSERT_EQ(dev->Clear(0, nullptr, Clear::Target | Clear::ZBuffer, c, 1.0f, 0), Result::Ok); }

  // A screen-space quad from (x0, y0) to (x1, y1) in Direct3D pixel coordinates.
  Result Quad(float x0, float y0, float x1, float y1, Color c, float z = 0.0f) {
    RhwColorVertex v[4] = {{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y1, z, 1, c}};
    dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
    return dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]);
  }

  // A quad covering the whole target with texture coordinates (u0, v0)..(u1, v1).
  Result TexturedQuad(Color c, float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1) {
    const float e = static_cast<float>(kSize) - 0.5f;
    RhwColorTexVertex v[4] = {{-0.5f, -0.5f, 0, 1, c, u0, v0}, {e, -0.5f, 0, 1, c, u1, v0},
                              {-0.5f, e, 0, 1, c, u0, v1}, {e, e, 0, 1, c, u1, v1}};
    dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse | Fvf::Tex1);
    return dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]);
  }

  // A texture filled with A8R8G8B8 pixels (row-major, top row first).
  std::shared_ptr<Texture> MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels,
                                       Pool pool = Pool::Managed) {
    std::shared_ptr<Texture> t;
    EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, Format::A8R8G8B8, pool, &t), Result::Ok);
    if (!t) return nullptr;
    LockedRect lr;
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(lr.bits) + y * static_cast<uint32_t>(lr.pitch), &pixels[y * w], w * 4);
    EXPECT_EQ(t->UnlockRect(0), Result::Ok);
    return t;
  }

  std::unique_ptr<Device> dev;
};

class NullGfxTest : public GfxTest {
 protected:
  void SetUp() override {
    std::string err;
    dev = Device::CreateNull(kSize, kSize, &err);
    ASSERT_NE(dev, nullptr) << err;
    dev->SetRenderState(RenderState::Lighting, 0);
    dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
  }
};

// Collects misuse reports while it lives.
class MisuseLog {
 public:
  MisuseLog() {
    Device::SetMisuseSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~MisuseLog() { Device::SetMisuseSink(nullptr); }
  MisuseLog(const MisuseLog&) = delete;
  MisuseLog& operator=(const MisuseLog&) = delete;

  std::vector<std::string> lines;
};

}  // namespace vel::gfx::testing
