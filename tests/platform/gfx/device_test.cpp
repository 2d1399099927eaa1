// Device creation, frame operations, placement of vertices, culling, depth, default
// states, reset and checks.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gfx_fixture.h"

namespace vel::gfx::testing {
namespace {

// Holds the device to Direct3D's behaviour in creation, default states, scene order,
// rasterisation, culling, depth, reset and argument checks. Tests on GfxTest mostly draw small
// shapes and read pixels back, while those on NullGfxTest look at return codes, state and counters
// and need no picture. They set state on the fixture's dev, draw or call, and compare with values
// worked out by hand. CoveredBox and CountCovered belong together, since the box gives a shape's
// extent and the count rules out holes in it.
TEST(GfxDeviceCreate, FailuresReturnErrorsInsteadOfCrashing) {
  std::string err;
  DeviceTarget x11;
  x11.kind = DeviceTarget::Kind::X11Window;  // no display, no window
  EXPECT_EQ(Device::Create(x11, PresentParameters{}, &err), nullptr);
  EXPECT_FALSE(err.empty());
  // Cleared so that the next check sees a message from the next call and not the one left by this
  // one.
  err.clear();
  EXPECT_EQ(Device::CreateHeadless(0, 0, &err), nullptr);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(Device::CreateHeadless(1u << 20, 16, &err), nullptr);  // beyond any texture limit
  // The null device has to refuse the same sizes, zero and 1048576, although it draws nothing.
  for (uint32_t size : {0u, 1u << 20}) {
    err.clear();
    EXPECT_EQ(Device::CreateNull(size, 16, &err), nullptr) << size;
    EXPECT_FALSE(err.empty()) << size;
  }
}

TEST(GfxDeviceCreate, ZEnableDefaultFollowsTheDepthBuffer) {
  PresentParameters pp;
  pp.back_buffer_width = pp.back_buffer_height = 8;
  pp.enable_auto_depth_stencil = false;
  std::string err;
  auto no_depth = Device::Create(DeviceTarget{}, pp, &err);
  // Creation can fail on a machine that cannot draw, which is a reason to skip and not a failure.
  if (!no_depth) GTEST_SKIP() << err;
  EXPECT_EQ(no_depth->GetRenderState(RenderState::ZEnable), 0u);
  std::shared_ptr<Surface> ds;
  // Without an automatic depth buffer there is no surface to hand out, so the call must fail
  // instead of returning Ok with a null pointer.
  EXPECT_NE(no_depth->GetDepthStencilSurface(&ds), Result::Ok);
  auto with_depth = Device::CreateHeadless(8, 8);
  ASSERT_NE(with_depth, nullptr);
  EXPECT_EQ(with_depth->GetRenderState(RenderState::ZEnable), 1u);
}

TEST(GfxDeviceCreate, DefaultStatesAreDirect3DDefaults) {
  auto fresh = Device::CreateNull(4, 4);
  ASSERT_NE(fresh, nullptr);
  // The values are the raw numbers of the Direct3D 9 enumerations: CullMode 3 culls
  // counter-clockwise triangles, and ZFunc 4 is less-or-equal, which the depth test below relies
  // on.
  struct { RenderState s; uint32_t v; } rs[] = {
      {RenderState::Lighting, 1}, {RenderState::CullMode, 3}, {RenderState::ZFunc, 4},
      {RenderState::ZWriteEnable, 1}, {RenderState::AlphaBlendEnable, 0}, {RenderState::SrcBlend, 2},
      {RenderState::DestBlend, 1}, {RenderState::BlendOp, 1}, {RenderState::ColorWriteEnable, 0xF},
      {RenderState::TextureFactor, 0xFFFFFFFF}, {RenderState::ClipPlaneEnable, 0}, {RenderState::ShadeMode, 2},
      {RenderState::SpecularEnable, 0}, {RenderState::ColorVertex, 1}, {RenderState::Ambient, 0},
      {RenderState::AlphaFunc, 8}, {RenderState::FillMode, 3}, {RenderState::LocalViewer, 1},
  };
  for (auto& e : rs) EXPECT_EQ(fresh->GetRenderState(e.s), e.v) << static_cast<int>(e.s);
  using T = TextureStageState;
  // Stage 0 starts out multiplying texture and current colour (4) and taking alpha from its first
  // argument (2), while stage 1 starts disabled (1).
  EXPECT_EQ(fresh->GetTextureStageState(0, T::ColorOp), 4u);
  EXPECT_EQ(fresh->GetTextureStageState(0, T::AlphaOp), 2u);
  EXPECT_EQ(fresh->GetTextureStageState(1, T::ColorOp), 1u);
  EXPECT_EQ(fresh->GetTextureStageState(1, T::AlphaOp), 1u);
  EXPECT_EQ(fresh->GetTextureStageState(0, T::ColorArg1), TextureArg::Texture);
  EXPECT_EQ(fresh->GetTextureStageState(0, T::ColorArg2), TextureArg::Current);
  // The default differs per stage: each uses the coordinate set of its own number, so stage 3
  // gives 3.
  EXPECT_EQ(fresh->GetTextureStageState(3, T::TexCoordIndex), 3u);
  EXPECT_EQ(fresh->GetSamplerState(0, SamplerState::MinFilter), 1u);
  EXPECT_EQ(fresh->GetSamplerState(0, SamplerState::MipFilter), 0u);
  EXPECT_EQ(fresh->GetSamplerState(2, SamplerState::AddressU), 1u);
  // A new device's viewport spans the whole target, here 4 pixels wide, with depth up to 1.
  const Viewport vp = fresh->GetViewport();
  EXPECT_EQ(vp.width, 4u);
  EXPECT_EQ(vp.max_z, 1.0f);
}

TEST_F(GfxTest, ClearReadBackIsTopRowFirstAndHonoursRects) {
  ClearTo(0xFF102030);
  // Right and bottom are exclusive, so the rectangle covers x 0..3 and y 0..1. The pixels (4, 1)
  // and (0, 2) checked below lie just outside it.
  const Rect r{0, 0, 4, 2};  // the top-left corner
  ASSERT_EQ(dev->Clear(1, &r, Clear::Target, 0xFFFF0000, 1.0f, 0), Result::Ok);
  const Bitmap img = Read();
  ASSERT_EQ(img.width, kSize);
  // An image stored bottom row first would show the background here and the red patch in its last
  // rows.
  EXPECT_EQ(img.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.bgra[2], 0xFF);  // B, G, R, A bytes
  EXPECT_EQ(img.bgra[0], 0x00);
  EXPECT_EQ(img.Pixel(3, 1), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(4, 1), 0xFF102030u);
  EXPECT_EQ(img.Pixel(0, 2), 0xFF102030u);
  EXPECT_EQ(img.Pixel(63, 63), 0xFF102030u);
}

// A refused call must leave the scene state as it was: after the second BeginScene fails, the
// scene is still open, so one EndScene succeeds and the next does not.
TEST_F(NullGfxTest, FrameCallsFollowSceneRules) {
  EXPECT_EQ(dev->BeginScene(), Result::Ok);
  EXPECT_EQ(dev->BeginScene(), Result::InvalidCall);
  EXPECT_EQ(dev->Present(), Result::InvalidCall);  // inside a scene
  EXPECT_EQ(dev->EndScene(), Result::Ok);
  EXPECT_EQ(dev->EndScene(), Result::InvalidCall);
  EXPECT_EQ(dev->Present(), Result::Ok);
  EXPECT_EQ(dev->TestCooperativeLevel(), Result::Ok);
}

// Pixels of a w x h image that differ from `background`, as a bounding box.
Rect CoveredBox(const Bitmap& img, uint32_t background) {
  // The box starts inside out, so the first differing pixel sets all four sides. If no pixel
  // differs it stays that way and cannot equal a real box.
  Rect box{1 << 30, 1 << 30, -1, -1};
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x)
      if (img.Pixel(x, y) != background) {
        box.left = std::min(box.left, static_cast<int32_t>(x));
        box.top = std::min(box.top, static_cast<int32_t>(y));
        // The + 1 makes right and bottom exclusive: columns 2 to 5 give left 2 and right 6.
        box.right = std::max(box.right, static_cast<int32_t>(x) + 1);
        box.bottom = std::max(box.bottom, static_cast<int32_t>(y) + 1);
      }
  return box;
}

// Counts the pixels that differ from the background, which catches gaps that a bounding box would
// hide.
int CountCovered(const Bitmap& img, uint32_t background) {
  int n = 0;
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) n += img.Pixel(x, y) != background;
  return n;
}

TEST_F(GfxTest, PretransformedQuadCoversExactlyItsPixels) {
  ClearTo(0xFF000000);
  // Pixel centres are at integers: (1.5, 2.5)..(5.5, 7.5) covers x 2..5, y 3..7.
  ASSERT_EQ(Quad(1.5f, 2.5f, 5.5f, 7.5f, 0xFFFF0000), Result::Ok);
  Bitmap img = Read();
  // The edges lie halfway between pixel centres, so no pixel sits on an edge and the result does
  // not hang on a tie rule.
  EXPECT_EQ(CoveredBox(img, 0xFF000000), (Rect{2, 3, 6, 8}));
  EXPECT_EQ(CountCovered(img, 0xFF000000), 4 * 5);
  // The full-target quad from (-0.5, -0.5) to (w - 0.5, h - 0.5) covers every pixel.
  ClearTo(0xFF000000);
  // With kSize 64 the far edge is 63.5, just beyond the last pixel centre at 63.
  const float e = kSize - 0.5f;
  ASSERT_EQ(Quad(-0.5f, -0.5f, e, e, 0xFF00FF00), Result::Ok);
  img = Read();
  EXPECT_EQ(CountCovered(img, 0xFF000000), static_cast<int>(kSize * kSize));
  // Counted against the quad's own colour, so 0 means that no pixel has any other value.
  EXPECT_EQ(CountCovered(img, 0xFF00FF00), 0);
}

TEST_F(GfxTest, TransformedVerticesLandWhereDirect3DPutsThem) {
  // A pixel-space orthographic projection (y down) with the same quad as above.
  dev->SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, kSize, kSize, 0, 0, 1));
  ClearTo(0xFF000000);
  struct V { float x, y, z; Color c; } v[4] = {
      {1.5f, 2.5f, 0.5f, 0xFFFF0000}, {5.5f, 2.5f, 0.5f, 0xFFFF0000},
      {1.5f, 7.5f, 0.5f, 0xFFFF0000}, {5.5f, 7.5f, 0.5f, 0xFFFF0000}};
  // Without RHW the vertices pass through the transforms, so this takes a different path from the
  // quad above and must still give the same 20 pixels. A half-pixel shift applied on one path
  // alone would move the box.
  dev->SetFVF(Fvf::XYZ | Fvf::Diffuse);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, v, sizeof v[0]), Result::Ok);
  const Bitmap img = Read();
  EXPECT_EQ(CoveredBox(img, 0xFF000000), (Rect{2, 3, 6, 8}));
  EXPECT_EQ(CountCovered(img, 0xFF000000), 20);
}

// One combination of cull mode and winding as seen on screen. The mode names the winding that is
// thrown away, so Cull::Cw with a clockwise triangle expects drawn to be false.
struct CullCase {
  Cull mode;
  bool clockwise_on_screen;
  bool drawn;
};

class GfxCullTest : public GfxTest, public ::testing::WithParamInterface<CullCase> {};

TEST_P(GfxCullTest, CullsByWindingOnScreenWithYDown) {
  const CullCase c = GetParam();
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(c.mode));
  // (10, 10) -> (50, 10) -> (10, 50) runs clockwise on a y-down screen.
  float pts[3][2] = {{10, 10}, {50, 10}, {10, 50}};
  // Swapping two corners reverses the winding but keeps the same area, so one probe pixel serves
  // both cases.
  if (!c.clockwise_on_screen) std::swap(pts[1], pts[2]);
  // Pre-transformed.
  ClearTo(0xFF000000);
  RhwColorVertex rv[3];
  for (int i = 0; i < 3; ++i) rv[i] = {pts[i][0], pts[i][1], 0, 1, 0xFFFFFFFF};
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, rv, sizeof rv[0]), Result::Ok);
  // (20, 20) lies well inside the triangle, whose long edge runs along x + y = 60.
  EXPECT_EQ(Px(20, 20) == 0xFFFFFFFFu, c.drawn) << "pre-transformed";
  // Transformed through a y-up projection: world y is mirrored, so the triangle
  // must be given in the opposite order to appear with the same winding on screen.
  dev->SetTransform(TransformState::Projection, MatrixOrthoOffCenterLH(0, kSize, 0, kSize, 0, 1));
  ClearTo(0xFF000000);
  struct V { float x, y, z; Color c; } tv[3];
  // With kSize 64 a screen y of 10 becomes 54 here, and the y-up projection brings it back to 10.
  // Both draws therefore show the same triangle, and culling must judge the winding after
  // projection.
  for (int i = 0; i < 3; ++i) tv[i] = {pts[i][0], kSize - pts[i][1], 0.5f, 0xFFFFFFFF};
  dev->SetFVF(Fvf::XYZ | Fvf::Diffuse);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, tv, sizeof tv[0]), Result::Ok);
  EXPECT_EQ(Px(20, 20) == 0xFFFFFFFFu, c.drawn) << "transformed";
}

// Three modes times two windings, so every combination is covered.
INSTANTIATE_TEST_SUITE_P(All, GfxCullTest,
                         ::testing::Values(CullCase{Cull::Off, true, true}, CullCase{Cull::Off, false, true},
                                           CullCase{Cull::Cw, true, false}, CullCase{Cull::Cw, false, true},
                                           CullCase{Cull::Ccw, true, true}, CullCase{Cull::Ccw, false, false}));

TEST_F(GfxTest, DepthTestAndDepthWrites) {
  ClearTo(0xFF000000);
  // Each quad in this test covers pixels 0 to 15 both ways, so (8, 8) shows which one was drawn
  // last. This one leaves a depth of 0.5 behind.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFF0000, 0.5f), Result::Ok);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0.7f), Result::Ok);  // behind: rejected
  EXPECT_EQ(Px(8, 8), 0xFFFF0000u);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF0000FF, 0.5f), Result::Ok);  // LESSEQUAL passes
  EXPECT_EQ(Px(8, 8), 0xFF0000FFu);
  // With writes off, the quad at 0.1 passes but the stored depth stays 0.5. The quad at 0.2 then
  // passes as well; had 0.1 been stored, it would be rejected and the pixel would stay green.
  dev->SetRenderState(RenderState::ZWriteEnable, 0);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFF00FF00, 0.1f), Result::Ok);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFF00, 0.2f), Result::Ok);  // 0.1 was not written
  EXPECT_EQ(Px(8, 8), 0xFFFFFF00u);
  dev->SetRenderState(RenderState::ZEnable, 0);
  // 0.9 is behind the stored 0.5, so it can show only because the depth test is off.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, 0.9f), Result::Ok);
  EXPECT_EQ(Px(8, 8), 0xFFFFFFFFu);
}

TEST_F(GfxTest, ResetRecreatesDefaultPoolResourcesAndRestoresDefaults) {
  std::vector<std::string> calls;
  // The order matters to users of the callbacks: "lost" comes first, and by the time "reset" runs
  // the default states are in force, so states set there are not overwritten.
  dev->SetDeviceCallbacks([&] { calls.push_back("lost"); }, [&] {
    calls.push_back("reset");
    EXPECT_EQ(dev->GetRenderState(RenderState::Lighting), 1u);  // defaults already back
  });
  auto managed = MakeTexture(1, 1, {0xFF00FF00}, Pool::Managed);
  auto dflt = MakeTexture(1, 1, {0xFFFF0000}, Pool::Default);
  // This reference is held across the Reset on purpose, to see how the device treats a surface
  // that it has replaced.
  std::shared_ptr<Surface> old_bb;
  ASSERT_EQ(dev->GetBackBuffer(&old_bb), Result::Ok);
  PresentParameters pp = dev->GetPresentParameters();
  pp.back_buffer_width = 32;
  pp.back_buffer_height = 16;
  ASSERT_EQ(dev->Reset(pp), Result::Ok);
  EXPECT_EQ(calls, (std::vector<std::string>{"lost", "reset"}));
  std::shared_ptr<Surface> bb;
  ASSERT_EQ(dev->GetBackBuffer(&bb), Result::Ok);
  EXPECT_EQ(bb->GetDesc().width, 32u);
  EXPECT_EQ(bb->GetDesc().height, 16u);
  // The viewport follows the new back buffer, so a caller need not set it again after a change of
  // size.
  EXPECT_EQ(dev->GetViewport().width, 32u);
  Bitmap stale;
  EXPECT_NE(dev->ReadSurface(old_bb.get(), &stale), Result::Ok);  // the old back buffer is gone
  // The managed texture kept its contents; the default-pool one exists again, empty.
  dev->SetRenderState(RenderState::Lighting, 0);
  dev->SetTexture(0, managed.get());
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(Read().Pixel(5, 5), 0xFF00FF00u);
  dev->SetTexture(0, dflt.get());
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  // The green quad is still underneath, so black proves that this quad was drawn and that the red
  // texel from before the Reset is gone.
  EXPECT_EQ(Read().Pixel(5, 5), 0xFF000000u);
}

TEST_F(GfxTest, CapsAndFormatsPassTheDeviceAcceptanceRule) {
  const Caps caps = dev->GetDeviceCaps();
  EXPECT_TRUE(caps.texture_op_caps & TexOpCaps::BumpEnvMap);
  // TexOpCap maps an operation to its capability bit, so this ties the bit tested above to the
  // operation itself.
  EXPECT_EQ(TexOpCap(TextureOp::BumpEnvMap), TexOpCaps::BumpEnvMap);
  EXPECT_GE(caps.max_texture_width, 4096u);
  EXPECT_GE(caps.max_user_clip_planes, 2u);
  EXPECT_EQ(dev->CheckDeviceFormat(Format::X8R8G8B8, 0, ResourceType::Texture, Format::V8U8), Result::Ok);
  EXPECT_EQ(dev->CheckDeviceFormat(Format::X8R8G8B8, Usage::RenderTarget, ResourceType::Texture,
                                   Format::A8R8G8B8),
            Result::Ok);
  EXPECT_EQ(dev->CheckDeviceFormat(Format::X8R8G8B8, Usage::DepthStencil, ResourceType::Surface, Format::D24S8),
            Result::Ok);
  // V8U8 passed as a plain texture above, so the answer has to depend on the usage and not on the
  // format alone.
  EXPECT_EQ(dev->CheckDeviceFormat(Format::X8R8G8B8, Usage::RenderTarget, ResourceType::Texture, Format::V8U8),
            Result::NotAvailable);
  EXPECT_EQ(dev->CheckDeviceFormat(Format::X8R8G8B8, 0, ResourceType::Texture, Format::Unknown),
            Result::NotAvailable);
}

TEST_F(NullGfxTest, DrawsOutsideTheirBuffersAreRefused) {
  std::shared_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(3 * sizeof(RhwColorVertex), Usage::WriteOnly, Fvf::XYZRHW | Fvf::Diffuse,
                                    Pool::Managed, &vb),
            Result::Ok);
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);  // no stream
  dev->SetStreamSource(0, vb.get(), 0, sizeof(RhwColorVertex));
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::Ok);
  // Two triangles need 6 vertices, and the buffer has 3. The next two calls fail by one: 1 + 3 =
  // 4, and a strip of 2 also needs 4.
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 2), Result::InvalidCall);
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 1, 1), Result::InvalidCall);
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Result::InvalidCall);
  std::shared_ptr<IndexBuffer> ib;
  // Six bytes hold three 16-bit indices, exactly one triangle.
  ASSERT_EQ(dev->CreateIndexBuffer(6, Usage::WriteOnly, Format::Index16, Pool::Managed, &ib), Result::Ok);
  dev->SetIndices(ib.get());
  EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), Result::Ok);
  // Indices 1 to 3 are asked for, but the last one is 2. In the next call the indices fit and the
  // stated vertex count of 4 is too large.
  EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 1, 1), Result::InvalidCall);
  EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 1), Result::InvalidCall);
  void* p = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &p, 0), Result::Ok);
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);  // locked
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), Result::InvalidCall);  // one lock at a time
  EXPECT_EQ(vb->Unlock(), Result::Ok);
  // The buffer is unlocked again, so this refusal is about the range: 3 vertices of 20 bytes end
  // at 60, where this lock would begin.
  EXPECT_EQ(vb->Lock(60, 4, &p, 0), Result::InvalidCall);
}

// Counts whose vertex or byte totals do not fit 32 bits must not wrap into a
// small draw (or a short copy of caller memory).
TEST_F(NullGfxTest, CountsThatOverflowAreRefused) {
  std::shared_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(3 * sizeof(RhwColorVertex), 0, 0, Pool::Managed, &vb), Result::Ok);
  const RhwColorVertex tri[3] = {};
  const uint16_t indices[3] = {0, 1, 2};
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  // Worked in 32 bits, the totals would wrap: 0x55555556 triangles x 3 is 0x100000002 vertices,
  // which becomes 2, and 0x10000000 points x 20 bytes becomes 0x40000000.
  const struct {
    const char* name;
    std::function<Result()> draw;
  } kDraws[] = {
      {"start vertex near 2^32",
       [&] {
         dev->SetStreamSource(0, vb.get(), 0, 0);
         // 0xFFFFFFFE + 3 wraps to 1, which would seem to lie inside the 3-vertex buffer.
         return dev->DrawPrimitive(PrimitiveType::TriangleList, 0xFFFFFFFEu, 1);
       }},
      {"vertices of the primitives past 2^32",
       [&] { return dev->DrawPrimitiveUP(PrimitiveType::TriangleList, 0x55555556u, tri, sizeof tri[0]); }},
      {"bytes of the vertices past 2^32",
       [&] { return dev->DrawPrimitiveUP(PrimitiveType::PointList, 0x10000000u, tri, sizeof tri[0]); }},
      {"bytes of the indexed vertices past 2^32",
       [&] {
         // The first vertex plus the count, 0xFFFFFFF0 + 0x20, wraps to 16.
         return dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0xFFFFFFF0u, 0x20, 1, indices,
                                            Format::Index16, tri, sizeof tri[0]);
       }},
  };
  for (const auto& d : kDraws) EXPECT_EQ(d.draw(), Result::InvalidCall) << d.name;
  // A refused draw must not be counted either, so the counter shows that none of the four went
  // through.
  EXPECT_EQ(dev->GetStats().draws, 0u);
}

TEST_F(NullGfxTest, ViewportsMustLieInsideTheTarget) {
  // NaN compares false with every number, so a check that only asks whether min_z is below 0 or
  // above 1 would let it in.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With kSize 64, the second row ends exactly on the edge (60 + 4 and 2 + 62) and is still valid,
  // while 61 + 4 = 65 is not.
  const struct {
    Viewport vp;
    Result result;
  } kViewports[] = {
      {{0, 0, kSize, kSize, 0, 1}, Result::Ok},
      {{60, 2, 4, 62, 0.25f, 0.5f}, Result::Ok},
      {{61, 0, 4, 4, 0, 1}, Result::InvalidCall},           // one column past the right edge
      {{0xFFFFFFFFu, 0, 2, 4, 0, 1}, Result::InvalidCall},  // x + width wraps to 1
      {{0, 0, 0, 4, 0, 1}, Result::InvalidCall},
      {{0, 0, 4, 4, nan, 1}, Result::InvalidCall},
      {{0, 0, 4, 4, 0, 1.5f}, Result::InvalidCall},
  };
  for (const auto& c : kViewports) {
    const Viewport before = dev->GetViewport();
    EXPECT_EQ(dev->SetViewport(c.vp), c.result) << c.vp.x << " " << c.vp.width << " " << c.vp.min_z;
    if (c.result != Result::Ok) {
      // A refused viewport leaves the previous one in force, here the one from the second row.
      EXPECT_EQ(dev->GetViewport(), before);
    }
  }
}

TEST_F(GfxTest, ProgramsAreCachedByState) {
  ClearTo(0xFF000000);
  const uint64_t before = dev->GetStats().programs_built;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFF), Result::Ok);
  // At most one, and not exactly one, because a program for this state may already exist.
  EXPECT_LE(dev->GetStats().programs_built - before, 1u);
  const uint64_t one = dev->GetStats().programs_built;
  // Each round draws once with both states on and once with them off again. The second draw
  // returns to the program counted above, so six draws add a single new program.
  for (int i = 0; i < 3; ++i) {
    dev->SetRenderState(RenderState::SpecularEnable, 1);
    dev->SetRenderState(RenderState::AlphaTestEnable, 1);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFF), Result::Ok);
    dev->SetRenderState(RenderState::AlphaTestEnable, 0);
    dev->SetRenderState(RenderState::SpecularEnable, 0);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFF), Result::Ok);
  }
  EXPECT_EQ(dev->GetStats().programs_built - one, 1u);
  // Three draws before the loop and six in it make at least 9.
  EXPECT_GE(dev->GetStats().draws, 9u);
}

TEST_F(GfxTest, DestroyingABoundTextureUnbindsIt) {
  auto t = MakeTexture(1, 1, {0xFFFF0000});
  dev->SetTexture(0, t.get());
  // This drops the test's only reference. The binding must not keep the texture alive, nor may the
  // device be left with a pointer to a texture that is gone.
  t.reset();
  EXPECT_EQ(dev->GetTexture(0), nullptr);
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFF00FF00), Result::Ok);  // no texture: the diffuse colour
  EXPECT_EQ(Px(3, 3), 0xFF00FF00u);
}

TEST_F(NullGfxTest, ResourcesOutliveTheirDevice) {
  auto t = MakeTexture(2, 2, {1, 2, 3, 4});
  std::shared_ptr<VertexBuffer> vb;
  ASSERT_EQ(dev->CreateVertexBuffer(64, 0, 0, Pool::Managed, &vb), Result::Ok);
  // The device goes first while t and vb are still held. Both objects stay valid to call, but
  // their locks must now return InvalidCall instead of reaching for the destroyed device.
  dev.reset();
  EXPECT_FALSE(t->IsAlive());
  LockedRect lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), Result::InvalidCall);
  void* p = nullptr;
  EXPECT_EQ(vb->Lock(0, 0, &p, 0), Result::InvalidCall);
}

}  // namespace
}  // namespace vel::gfx::testing
