#pragma once
// Shared by the canvas and slide show tests: a headless device, pictures made
// by the test, fake resources that serve them by link, and a scene context
// of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/view_manager.h"
#include "document/archive.h"
#include "document/persist.h"
#include "fake_scene_resources.h"
#include "platform/gfx/device.h"
#include "scene/scene_context.h"
#include "test_device.h"

namespace vel::test {

using FakeResources = FakeSceneResources;

// What a host gives a scene, for one test: a view manager and a scene
// context over the device (null: none) with the test's resources.
struct TestScene {
  explicit TestScene(gfx::Device* device, SceneResources* resources = nullptr) {
    vm.device = device;
    context.device = device;
    context.view = &vm;
    context.resources = resources;
  }
  TestScene(const TestScene&) = delete;
  TestScene& operator=(const TestScene&) = delete;
  ViewManager vm;
  SceneContext context;
};

// A managed A8R8G8B8 texture whose texel (x, y) is colour(u, v) at the
// texel's centre. Null when the device cannot make it.
inline std::shared_ptr<gfx::Texture> MakeTexture(gfx::Device& device, std::uint32_t w, std::uint32_t h,
                                                 const std::function<std::uint32_t(float, float)>& colour) {
  std::shared_ptr<gfx::Texture> texture;
  if (gfx::Failed(device.CreateTexture(w, h, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &texture))) return nullptr;
  gfx::LockedRect locked;
  if (gfx::Failed(texture->LockRect(0, &locked, nullptr, 0))) return nullptr;
  for (std::uint32_t y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.bits) + y * static_cast<std::uint32_t>(locked.pitch));
    for (std::uint32_t x = 0; x < w; ++x) {
      row[x] = colour((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                      (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
    }
  }
  texture->UnlockRect(0);
  return texture;
}

inline std::shared_ptr<gfx::Texture> SolidTexture(gfx::Device& device, std::uint32_t colour) {
  return MakeTexture(device, 4, 4, [colour](float, float) { return colour; });
}

// A headless llvmpipe device for a test that looks at pixels; the test is
// skipped without one. Tests that only count draws or check what was made
// derive from NullDeviceTest instead.
class HeadlessDeviceTest : public ::testing::Test {
 protected:
  virtual std::uint32_t Width() const { return 320; }
  virtual std::uint32_t Height() const { return 240; }
  virtual bool LooksAtPixels() const { return true; }
  void SetUp() override {
    std::string error;
    device_ = LooksAtPixels() ? gfx::Device::CreateHeadless(Width(), Height(), &error)
                              : gfx::Device::CreateNull(Width(), Height(), &error);
    if (!device_) GTEST_SKIP() << "no headless device: " << error;
  }

  gfx::Bitmap ReadBack() {
    gfx::Bitmap image;
    device_->ReadBackBuffer(&image);
    return image;
  }

  std::unique_ptr<gfx::Device> device_;
};

// The counting null device (no EGL): for tests that do not look at pixels.
class NullDeviceTest : public HeadlessDeviceTest {
 protected:
  bool LooksAtPixels() const override { return false; }
};

// Channels of an A8R8G8B8 pixel within `tolerance` of the expected colour (alpha ignored).
inline ::testing::AssertionResult NearColour(std::uint32_t actual, std::uint32_t expected, int tolerance = 3) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (a - e > tolerance || e - a > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X, expected 0x%08X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

inline std::vector<std::uint8_t> WriteBytes(DS_IOF_Item& item) {
  MemoryWriter w;
  item.Write(w);
  return w.TakeBytes();
}

// Reads the item's levels from bytes; true when the data did not run out.
inline bool ReadBytes(const std::vector<std::uint8_t>& bytes, DS_IOF_Item& item) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  item.Persist(reader);
  return !reader.Failed();
}

}  // namespace vel::test
