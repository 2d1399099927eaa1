// Misuse checks of the device front end, on the null backend: every kind of
// misuse is reported with its call site and still returns what it returns
// without checks; a site reports once however often it repeats; the switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "gfx_fixture.h"

namespace vel::gfx::testing {
namespace {

// The line a report names, or -1.
int ReportedLine(const std::string& report) {
  const std::string at = "device_check_test.cpp:";
  const size_t p = report.find(at);
  // atoi stops at the first non-digit after the line number and gives 0 if there is no number, so
  // a caller's > 0 check fails for a missing file name and a missing number alike.
  return p == std::string::npos ? -1 : std::atoi(report.c_str() + p + at.size());
}

// One row of the table below. The last call in misuse is the wrong one, and its result is
// returned. The calls before it prepare the device and must not be reported themselves, since the
// test expects exactly one line per case.
struct MisuseCase {
  const char* name;
  const char* call;    // the call the report names
  const char* detail;  // a part of the report's explanation
  Result result;       // what the call returns (checks on or off)
  std::function<Result(Device&, Device& other)> misuse;
};

// Each case builds what it needs; `other` is a second device.
const MisuseCase kCases[] = {
    {"draw with no stream", "DrawPrimitive", "no vertex buffer on stream 0", Result::InvalidCall,
     [](Device& d, Device&) {
       // A valid FVF is set first, so the empty stream is the one thing wrong.
       d.SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
       return d.DrawPrimitive(PrimitiveType::TriangleList, 0, 1);
     }},
    {"draw with no FVF", "DrawPrimitiveUP", "no FVF with a position", Result::InvalidCall,
     [](Device& d, Device&) {
       // Three vertices of five floats match the stride of 20 bytes, which leaves the zero FVF as
       // the mistake.
       const float v[3 * 5] = {};
       d.SetFVF(0);
       return d.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, v, 20);
     }},
    {"draw past the vertex buffer", "DrawPrimitive", "vertex range 3..6 is past the vertex buffer (4 vertices)",
     Result::InvalidCall,
     [](Device& d, Device&) {
       std::shared_ptr<VertexBuffer> vb;
       // 80 bytes at a stride of 20 hold 4 vertices. One triangle from vertex 3 needs 3, 4 and 5,
       // which the report gives as the half-open range 3..6.
       d.CreateVertexBuffer(4 * 20, 0, Fvf::XYZRHW | Fvf::Diffuse, Pool::Managed, &vb);
       d.SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
       d.SetStreamSource(0, vb.get(), 0, 20);
       return d.DrawPrimitive(PrimitiveType::TriangleList, 3, 1);
     }},
    {"draw past the index buffer", "DrawIndexedPrimitive",
     "index range 0..600 is past the index buffer (400 indices)", Result::InvalidCall,
     [](Device& d, Device&) {
       std::shared_ptr<VertexBuffer> vb;
       std::shared_ptr<IndexBuffer> ib;
       d.CreateVertexBuffer(4 * 20, 0, Fvf::XYZRHW | Fvf::Diffuse, Pool::Managed, &vb);
       // 800 bytes hold 400 two-byte indices, while 200 triangles read 600. The vertex count of 4
       // fits its buffer, so just the index range is at fault.
       d.CreateIndexBuffer(400 * 2, 0, Format::Index16, Pool::Managed, &ib);
       d.SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
       d.SetStreamSource(0, vb.get(), 0, 20);
       d.SetIndices(ib.get());
       return d.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 200);
     }},
    {"texture of another device", "SetTexture", "belongs to another device", Result::InvalidCall,
     [](Device& d, Device& other) {
       // The texture is still alive during the call, so its owner is what the call has to object
       // to.
       std::shared_ptr<Texture> t;
       other.CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &t);
       return d.SetTexture(0, t.get());
     }},
    {"vertex buffer of another device", "SetStreamSource", "belongs to another device", Result::InvalidCall,
     [](Device& d, Device& other) {
       std::shared_ptr<VertexBuffer> vb;
       other.CreateVertexBuffer(64, 0, 0, Pool::Managed, &vb);
       return d.SetStreamSource(0, vb.get(), 0, 16);
     }},
    {"render target of another device", "SetRenderTarget", "belongs to another device", Result::InvalidCall,
     [](Device& d, Device& other) {
       std::shared_ptr<Surface> rt;
       other.CreateRenderTarget(4, 4, Format::A8R8G8B8, &rt);
       return d.SetRenderTarget(0, rt.get());
     }},
    {"copy from a surface of another device", "StretchRect", "belongs to another device", Result::InvalidCall,
     [](Device& d, Device& other) {
       // The destination belongs to the right device, so the refusal must come from looking at the
       // source.
       std::shared_ptr<Surface> theirs, ours;
       other.CreateRenderTarget(4, 4, Format::A8R8G8B8, &theirs);
       d.CreateRenderTarget(4, 4, Format::A8R8G8B8, &ours);
       return d.StretchRect(theirs.get(), nullptr, ours.get(), nullptr, TextureFilter::Point);
     }},
    {"stage out of range", "SetTextureStageState", "stage 8 is out of range", Result::InvalidCall,
     [](Device& d, Device&) { return d.SetTextureStageState(8, TextureStageState::ColorOp, 1); }},
    {"sampler out of range", "SetSamplerState", "sampler 9 is out of range", Result::InvalidCall,
     [](Device& d, Device&) { return d.SetSamplerState(9, SamplerState::MinFilter, 1); }},
    {"clip plane out of range", "SetClipPlane", "clip plane 6 is out of range", Result::InvalidCall,
     [](Device& d, Device&) {
       const float plane[4] = {0, 0, 1, 0};
       return d.SetClipPlane(6, plane);
     }},
    {"unknown render state", "SetRenderState", "unknown render state 400", Result::InvalidCall,
     [](Device& d, Device&) { return d.SetRenderState(static_cast<RenderState>(400), 1); }},
    {"unknown texture-stage state", "SetTextureStageState", "unknown texture-stage state 40", Result::InvalidCall,
     [](Device& d, Device&) { return d.SetTextureStageState(0, static_cast<TextureStageState>(40), 1); }},
    {"lock of a render target", "LockRect", "cannot be locked", Result::InvalidCall,
     [](Device& d, Device&) {
       // The wrong call goes through the surface and not the device, so the report has to work for
       // calls on resources too.
       std::shared_ptr<Surface> rt;
       d.CreateRenderTarget(4, 4, Format::A8R8G8B8, &rt);
       LockedRect lr;
       return rt->LockRect(&lr, nullptr, 0);
     }},
    {"lock of a render-target texture", "LockRect", "cannot be locked", Result::InvalidCall,
     [](Device& d, Device&) {
       std::shared_ptr<Texture> t;
       d.CreateTexture(4, 4, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &t);
       LockedRect lr;
       return t->LockRect(0, &lr, nullptr, 0);
     }},
    {"unlock without lock", "Unlock", "not locked", Result::InvalidCall,
     [](Device& d, Device&) {
       std::shared_ptr<VertexBuffer> vb;
       d.CreateVertexBuffer(64, 0, 0, Pool::Managed, &vb);
       return vb->Unlock();
     }},
    {"BeginScene twice", "BeginScene", "EndScene missing", Result::InvalidCall,
     [](Device& d, Device&) {
       // The first call opens the scene, and the second is the misuse.
       d.BeginScene();
       return d.BeginScene();
     }},
    {"EndScene without BeginScene", "EndScene", "without BeginScene", Result::InvalidCall,
     [](Device& d, Device&) { return d.EndScene(); }},
    {"Present inside a scene", "Present", "EndScene missing", Result::InvalidCall,
     [](Device& d, Device&) {
       d.BeginScene();
       return d.Present();
     }},
};

// dev has its checks switched on by hand, so neither the build type nor the environment decides
// the outcome. other lends the foreign resources.
class DeviceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = Device::CreateNull(16, 16);
    other = Device::CreateNull(16, 16);
    ASSERT_TRUE(dev && other);
    dev->SetChecks(true);
  }
  std::unique_ptr<Device> dev, other;
};

TEST_F(DeviceCheckTest, EachMisuseIsReportedWithItsCallSiteAndKeepsItsResult) {
  for (const MisuseCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool checks : {false, true}) {
      // A new device per run keeps the cases apart: the scene left open by "BeginScene twice"
      // would otherwise let the EndScene case succeed.
      auto d = Device::CreateNull(16, 16);
      d->SetChecks(checks);
      MisuseLog log;
      // The same result is expected in both passes, so switching the checks on may add a report
      // but not change what a caller sees.
      EXPECT_EQ(c.misuse(*d, *other), c.result);
      if (!checks) {
        EXPECT_TRUE(log.lines.empty());
        continue;
      }
      ASSERT_EQ(log.lines.size(), 1u);
      const std::string& line = log.lines[0];
      // rfind from position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(line.rfind("vellumine: graphics misuse at device_check_test.cpp:", 0), 0u) << line;
      EXPECT_GT(ReportedLine(line), 0) << line;
      // The brackets and colon pin the whole name, so DrawPrimitiveUP is not taken for
      // DrawPrimitive.
      EXPECT_NE(line.find(std::string("(") + c.call + "): "), std::string::npos) << line;
      EXPECT_NE(line.find(c.detail), std::string::npos) << line;
    }
  }
}

TEST_F(DeviceCheckTest, ASiteReportsOnceAndTwoSitesReportTwice) {
  MisuseLog log;
  // Points at the SetTexture line in the loop. Nothing may be inserted from here to the second
  // call of the loop, not even a comment, or the expected line numbers no longer match.
  const int first_line = __LINE__ + 2;
  for (int i = 0; i < 50; ++i) {
    dev->SetTexture(8 + static_cast<uint32_t>(i), nullptr);
    dev->SetSamplerState(0, static_cast<SamplerState>(100), 0);
  }
  // The same holds here: the call must stay on the very next line.
  const int second_line = __LINE__ + 1;
  dev->SetTexture(9, nullptr);
  // 101 misuses come from three source lines, so three reports remain. The changing stage numbers,
  // 8 to 57, do not make new sites.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(ReportedLine(log.lines[0]), first_line);
  EXPECT_NE(log.lines[0].find("stage 8 is out of range"), std::string::npos);  // the first of the loop
  EXPECT_EQ(ReportedLine(log.lines[1]), first_line + 1);
  EXPECT_EQ(ReportedLine(log.lines[2]), second_line);
  // Each device keeps its own record of the sites it reported.
  auto fresh = Device::CreateNull(4, 4);
  fresh->SetChecks(true);
  // The lambda gives both devices one and the same source line. Each reports it the first time and
  // stays silent the second, which takes the count from 3 to 5.
  auto end_scene = [](Device& d) { d.EndScene(); };
  for (Device* d : {dev.get(), fresh.get(), dev.get(), fresh.get()}) end_scene(*d);
  EXPECT_EQ(log.lines.size(), 5u);
}

TEST_F(DeviceCheckTest, ValidUseReportsNothing) {
  MisuseLog log;
  std::shared_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(RhwColorVertex), 0, 0, Pool::Managed, &vb), Result::Ok);
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  // A stride of 0 has to pass without a report as well.
  dev->SetStreamSource(0, vb.get(), 0, 0);
  ASSERT_EQ(dev->BeginScene(), Result::Ok);
  EXPECT_EQ(dev->Clear(0, nullptr, Clear::Target | Clear::ZBuffer, 0xFF000000, 1.0f, 0), Result::Ok);
  // A strip of 2 triangles uses 2 + 2 = 4 vertices, just what the buffer holds.
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 0), Result::Ok);  // nothing to draw
  EXPECT_EQ(dev->SetDrawState(DrawState().AlphaBlend()), Result::Ok);
  ASSERT_EQ(dev->EndScene(), Result::Ok);
  EXPECT_EQ(dev->Present(), Result::Ok);
  // Comparing with an empty list, rather than the size with 0, makes a failure print the unwanted
  // reports.
  EXPECT_EQ(log.lines, std::vector<std::string>{});
}

TEST(DeviceCheckSwitch, EnvironmentTurnsChecksOnAndOff) {
  const char* saved = std::getenv("VELLUMINE_GFX_CHECK");
  // The value is copied because setenv and unsetenv may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
#ifdef NDEBUG
  const bool build_default = false;
#else
  const bool build_default = true;
#endif
  // An unset variable and the unknown value "yes" both leave the build's default, which is on
  // unless NDEBUG is defined.
  const struct {
    const char* value;  // null: unset
    bool on;
  } kSwitch[] = {{nullptr, build_default}, {"1", true}, {"0", false}, {"yes", build_default}};
  for (const auto& s : kSwitch) {
    if (s.value)
      setenv("VELLUMINE_GFX_CHECK", s.value, 1);
    else
      unsetenv("VELLUMINE_GFX_CHECK");
    // The device is created after the variable is set, so the setting is already in place whenever
    // creation looks at it.
    auto d = Device::CreateNull(4, 4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ChecksEnabled(), s.on) << (s.value ? s.value : "unset");
    MisuseLog log;
    // Ending a scene that was never begun is the misuse that shows whether the switch governs the
    // reports and not just the getter.
    d->EndScene();
    EXPECT_EQ(log.lines.size(), s.on ? 1u : 0u);
  }
  // Puts the variable back for tests that run later in the same process, unset if it was unset
  // before.
  if (keep)
    setenv("VELLUMINE_GFX_CHECK", keep->c_str(), 1);
  else
    unsetenv("VELLUMINE_GFX_CHECK");
}

}  // namespace
}  // namespace vel::gfx::testing
