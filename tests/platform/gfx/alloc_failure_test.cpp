// Resources whose creation runs out of memory part way: every allocation the
// creation makes is failed in turn. The device call must report OutOfMemory
// (nothing thrown), keep no record of the half-built resource, and go on
// working and shut down cleanly (the Debug build's AddressSanitizer turns a
// dangling record into a failure at the device's destruction).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <new>

#include "platform/gfx/device.h"

// The failing allocator (alloc_failure_hooks.cpp): allocation number
// g_failAt, counted from 1 after arming, throws.
extern std::atomic<long> g_failAt;
extern std::atomic<long> g_count;

namespace vel::gfx {
namespace {

// Runs `create` with allocation k failing, for k = 1, 2, ... until a run
// makes no failing allocation; returns how many runs failed.
int FailEachAllocation(const std::function<Result()>& create) {
  for (int k = 1; k < 200; ++k) {
    g_count = 0;
    g_failAt = k;
    const Result r = create();
    const bool hit = g_count >= k;
    g_failAt = 0;
    if (!hit) {
      EXPECT_EQ(r, Result::Ok);
      return k - 1;
    }
    EXPECT_EQ(r, Result::OutOfMemory) << "allocation " << k;
  }
  ADD_FAILURE() << "creation never finished";
  return 0;
}

TEST(GfxAllocationFailure, HalfBuiltResourcesLeaveNoRecordBehind) {
  struct Case {
    const char* what;
    std::function<Result(Device&)> create;
  };
  const Case cases[] = {
      {"texture with mip levels",
       [](Device& d) {
         std::shared_ptr<Texture> t;
         return d.CreateTexture(64, 64, 0, 0, Format::A8R8G8B8, Pool::Managed, &t);
       }},
      {"render-target texture",
       [](Device& d) {
         std::shared_ptr<Texture> t;
         return d.CreateTexture(32, 32, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &t);
       }},
      {"vertex buffer",
       [](Device& d) {
         std::shared_ptr<VertexBuffer> b;
         return d.CreateVertexBuffer(4096, 0, Fvf::XYZ, Pool::Managed, &b);
       }},
      {"index buffer",
       [](Device& d) {
         std::shared_ptr<IndexBuffer> b;
         return d.CreateIndexBuffer(1200, 0, Format::Index16, Pool::Managed, &b);
       }},
      {"offscreen surface",
       [](Device& d) {
         std::shared_ptr<Surface> s;
         return d.CreateOffscreenPlainSurface(16, 16, Format::A8R8G8B8, Pool::SystemMem, &s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<Device> device = Device::CreateNull(64, 64);
    ASSERT_TRUE(device);
    EXPECT_GT(FailEachAllocation([&] { return c.create(*device); }), 0);
    // The device still works: a Reset walks every record it keeps.
    std::shared_ptr<Texture> kept;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, Format::A8R8G8B8, Pool::Managed, &kept), Result::Ok);
    EXPECT_EQ(device->Reset(device->GetPresentParameters()), Result::Ok);
    device.reset();
  }
}

}  // namespace
}  // namespace vel::gfx
