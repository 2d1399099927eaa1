// Textures, surfaces, buffers and the draw entry points that use them.
#include <gtest/gtest.h>

#include "gfx_fixture.h"
#include "platform/gfx/texture_loader.h"

namespace vel::gfx::testing {
namespace {

// The size is the sum of the parts: XYZ 12, XYZRHW 16, NORMAL 12, DIFFUSE 4 and 8 for a two-float
// coordinate set. For 0x152 that is 12 + 12 + 4 + 8 = 36; a three-float set takes 12, which makes
// 0x102 grow from 20 to 24.
TEST(GfxFvf, VertexSizesOfTheFormatsInUse) {
  struct { uint32_t fvf, size; } cases[] = {
      {0x142, 24},  // XYZ | DIFFUSE | TEX1
      {0x042, 16},  // XYZ | DIFFUSE
      {0x102, 20},  // XYZ | TEX1
      {0x044, 20},  // XYZRHW | DIFFUSE
      {0x144, 28},  // XYZRHW | DIFFUSE | TEX1
      {0x112, 32},  // XYZ | NORMAL | TEX1
      {0x202, 28},  // XYZ | TEX2
      {0x302, 36},  // XYZ | TEX3
      {0x152, 36},  // XYZ | NORMAL | DIFFUSE | TEX1
      {0x102 | Fvf::TexCoordSize3(0), 24},
      {0x000, 0},
  };
  for (auto& c : cases) EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
  // The table uses raw numbers, so these two lines tie the named flags to the same bits.
  EXPECT_EQ(Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, 0x142u);
  EXPECT_EQ(Fvf::XYZRHW | Fvf::Diffuse | Fvf::Tex1, 0x144u);
}

// Writes two texels through a partial lock, byte by byte, and then draws the texture to see where
// they landed and in which channel order.
TEST_F(GfxTest, LockRectHasThePitchAndByteOrderOfA8R8G8B8) {
  std::shared_ptr<Texture> t;
  ASSERT_EQ(dev->CreateTexture(3, 2, 1, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::Ok);
  SurfaceDesc d;
  ASSERT_EQ(t->GetLevelDesc(0, &d), Result::Ok);
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.format, Format::A8R8G8B8);
  EXPECT_EQ(d.pool, Pool::Managed);
  LockedRect lr;
  // Right and bottom are exclusive, so the rectangle covers x 1 to 2 in row 1, and lr.bits points
  // at texel (1, 1) rather than at the start of the level.
  const Rect r{1, 1, 3, 2};  // bottom-right two texels
  ASSERT_EQ(t->LockRect(0, &lr, &r, 0), Result::Ok);
  // The pitch is that of the whole level, 3 texels of 4 bytes, and not the 8 bytes of the locked
  // part.
  EXPECT_EQ(lr.pitch, 12);
  auto* p = static_cast<uint8_t*>(lr.bits);
  p[0] = 0x10; p[1] = 0x20; p[2] = 0x30; p[3] = 0xFF;  // B, G, R, A
  p[4] = 0x00; p[5] = 0x00; p[6] = 0xFF; p[7] = 0xFF;
  ASSERT_EQ(t->UnlockRect(0), Result::Ok);
  // The lock was released on the line above, so a second unlock without a lock must be refused.
  EXPECT_EQ(t->UnlockRect(0), Result::InvalidCall);
  dev->SetTexture(0, t.get());
  ClearTo(0xFF000000);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  const Bitmap img = Read();
  // Pixel 30 falls on 30.5 / 64 * 3 = 1.4, so texel column 1, and pixel 60 on 2.8, so column 2.
  // Row 50 gives 1.6, the lower row, and row 10 the upper one that was not written.
  EXPECT_EQ(img.Pixel(30, 50), 0xFF302010u);  // texel (1, 1)
  EXPECT_EQ(img.Pixel(60, 50), 0xFFFF0000u);  // texel (2, 1)
  EXPECT_EQ(img.Pixel(60, 10), 0x00000000u | 0xFF000000u);  // untouched texel reads 0 (alpha 0 on X8 reads 255)
}

TEST_F(GfxTest, WritePixelsUploadsThirtyTwoBitPixelsWithAlpha) {
  // The icon texture: dynamic, default pool, written through the DC stand-in.
  std::shared_ptr<Texture> icons;
  ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, Usage::Dynamic, Format::A8R8G8B8, Pool::Default, &icons),
            Result::Ok);
  std::shared_ptr<Surface> s;
  ASSERT_EQ(icons->GetSurfaceLevel(0, &s), Result::Ok);
  // A level's surface must name the texture it belongs to as its container.
  EXPECT_EQ(s->GetContainer(), icons.get());
  // The picture starts fully transparent, and only the 8 x 8 block at the top left gets a colour.
  // Texture and target are the same size, so texel (x, y) lands on pixel (x, y).
  std::vector<uint32_t> px(kSize * kSize, 0x00000000);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) px[y * kSize + x] = 0x80FF0000;  // half-transparent red icon
  // The last argument is the source pitch in bytes, hence 4 times the width.
  ASSERT_EQ(s->WritePixels(0, 0, kSize, kSize, px.data(), kSize * 4), Result::Ok);
  // A write partly outside is clipped.
  const uint32_t green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  // This block ends exactly at the last row and column and fits whole. The next one starts at row
  // -1 and reaches column 64, so only texel (63, 0) of it remains.
  ASSERT_EQ(s->WritePixels(62, 62, 2, 2, green, 8), Result::Ok);
  ASSERT_EQ(s->WritePixels(63, -1, 2, 2, green, 8), Result::Ok);
  dev->SetTexture(0, icons.get());
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  ClearTo(0xFF0000FF);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  const Bitmap img = Read();
  // Alpha 0.502 puts half of the red over the blue clear: red 128 = 80 hex, and blue 255 * 0.498 =
  // 127 = 7f.
  EXPECT_TRUE(ColorNear(img.Pixel(3, 3), 0xFF80007F));
  EXPECT_EQ(img.Pixel(20, 20), 0xFF0000FFu);  // alpha 0: the scene shows through
  EXPECT_EQ(img.Pixel(63, 63), 0xFF00FF00u);
  EXPECT_EQ(img.Pixel(63, 0), 0xFF00FF00u);
}

// Draws into a texture and then reads the picture in two ways, by sampling it onto the back buffer
// and by copying it to system memory. Both must have the first row at the top.
TEST_F(GfxTest, RenderTargetTextureIsSampledTheRightWayUp) {
  std::shared_ptr<Texture> rt;
  ASSERT_EQ(dev->CreateTexture(kSize, kSize, 1, Usage::RenderTarget, Format::A8R8G8B8, Pool::Default, &rt),
            Result::Ok);
  std::shared_ptr<Surface> rt_surface, saved, saved_depth;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rt_surface), Result::Ok);
  EXPECT_EQ(rt_surface->GetDesc().usage, Usage::RenderTarget);
  LockedRect lr;
  // A render target's surface cannot be locked directly. Its pixels are read below through a copy
  // in system memory.
  EXPECT_EQ(rt_surface->LockRect(&lr, nullptr, 0), Result::InvalidCall);
  // As the composition does: save the target, draw into the texture, restore.
  ASSERT_EQ(dev->GetRenderTarget(0, &saved), Result::Ok);
  ASSERT_EQ(dev->GetDepthStencilSurface(&saved_depth), Result::Ok);
  ASSERT_EQ(dev->SetRenderTarget(0, rt_surface.get()), Result::Ok);
  // Depth is unbound along with the target switch, which is why the clear that follows names only
  // Clear::Target. Both saved surfaces are put back before the texture is sampled.
  ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), Result::Ok);
  dev->Clear(0, nullptr, Clear::Target, 0xFF000000, 1, 0);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 15.5f, 0xFFFF0000), Result::Ok);  // top quarter red
  ASSERT_EQ(dev->SetRenderTarget(0, saved.get()), Result::Ok);
  ASSERT_EQ(dev->SetDepthStencilSurface(saved_depth.get()), Result::Ok);
  // The texture is bound for reading only after the back buffer is the target again, so it is
  // never read and written by the same draw.
  dev->SetTexture(0, rt.get());
  ClearTo(0xFF0000FF);
  ASSERT_EQ(TexturedQuad(0xFFFFFFFF), Result::Ok);
  const Bitmap img = Read();
  EXPECT_EQ(img.Pixel(30, 5), 0xFFFF0000u);
  // Rows 15 and 16 mark the edge of the red quarter. An upside-down picture would have red in rows
  // 48 to 63 and fail here and at row 60.
  EXPECT_EQ(img.Pixel(30, 15), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(30, 16), 0xFF000000u);
  EXPECT_EQ(img.Pixel(30, 60), 0xFF000000u);
  // The same picture read back through an offscreen plain surface.
  std::shared_ptr<Surface> sys;
  // The system copy has the same size and format as the render target, as GetRenderTargetData does
  // not scale. The 8 x 8 surface at the end is refused for that reason.
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(kSize, kSize, Format::A8R8G8B8, Pool::SystemMem, &sys), Result::Ok);
  ASSERT_EQ(dev->GetRenderTargetData(rt_surface.get(), sys.get()), Result::Ok);
  ASSERT_EQ(sys->LockRect(&lr, nullptr, Lock::ReadOnly), Result::Ok);
  const auto* row0 = static_cast<const uint32_t*>(lr.bits);
  EXPECT_EQ(row0[3], 0xFFFF0000u);
  // Row 40 is reached by a byte offset of 40 * pitch, because the pitch counts bytes and may be
  // larger than the width times 4.
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.bits) + 40 * lr.pitch), 0xFF000000u);
  ASSERT_EQ(sys->UnlockRect(), Result::Ok);
  std::shared_ptr<Surface> small;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 8, Format::A8R8G8B8, Pool::SystemMem, &small), Result::Ok);
  EXPECT_EQ(dev->GetRenderTargetData(rt_surface.get(), small.get()), Result::InvalidCall);
}

// The 64 pixel back buffer shrinks 4 to 1, so the green columns 0 to 31 end up in columns 0 to 7.
// The probes at 2 and 12 stay away from that edge.
TEST_F(GfxTest, StretchRectScalesBetweenSurfaces) {
  std::shared_ptr<Surface> rt;
  ASSERT_EQ(dev->CreateRenderTarget(16, 16, Format::A8R8G8B8, &rt), Result::Ok);
  ClearTo(0xFF000000);
  ASSERT_EQ(Quad(-0.5f, -0.5f, 31.5f, 63.5f, 0xFF00FF00), Result::Ok);  // left half green
  std::shared_ptr<Surface> bb;
  ASSERT_EQ(dev->GetBackBuffer(&bb), Result::Ok);
  // Null rectangles stand for the whole surface on both sides, which is what makes this a scaling
  // copy.
  ASSERT_EQ(dev->StretchRect(bb.get(), nullptr, rt.get(), nullptr, TextureFilter::Point), Result::Ok);
  Bitmap img;
  ASSERT_EQ(dev->ReadSurface(rt.get(), &img), Result::Ok);
  EXPECT_EQ(img.width, 16u);
  EXPECT_EQ(img.Pixel(2, 2), 0xFF00FF00u);
  EXPECT_EQ(img.Pixel(12, 2), 0xFF000000u);
  // The back buffer still draws afterwards.
  ASSERT_EQ(Quad(-0.5f, -0.5f, 63.5f, 63.5f, 0xFFFFFFFF), Result::Ok);
  EXPECT_EQ(Px(50, 50), 0xFFFFFFFFu);
}

// Draws the quads from buffers, then part of them, then one from caller memory, and finally from
// the buffers again. The vertex format and cull mode set on the way stay in force to the end.
TEST_F(GfxTest, SpriteArrayIndicesAndUserPointerDraws) {
  // Three quads in one indexed triangle list: 4k, 4k+1, 4k+2, 4k+2, 4k+1, 4k+3.
  std::shared_ptr<VertexBuffer> vb;
  std::shared_ptr<IndexBuffer> ib;
  ASSERT_EQ(dev->CreateVertexBuffer(12 * sizeof(RhwColorVertex), Usage::Dynamic | Usage::WriteOnly,
                                    Fvf::XYZRHW | Fvf::Diffuse, Pool::Default, &vb),
            Result::Ok);
  ASSERT_EQ(dev->CreateIndexBuffer(18 * 2, Usage::WriteOnly, Format::Index16, Pool::Managed, &ib), Result::Ok);
  void* p = nullptr;
  // Offset 0 and size 0 lock the whole buffer, and the loop below then fills all 18 indices.
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), Result::Ok);
  auto* idx = static_cast<uint16_t*>(p);
  for (uint16_t k = 0; k < 3; ++k) {
    // The casts are needed because the arithmetic is done in int and a braced list does not allow
    // narrowing back to 16 bits. For k = 1 the indices are 4, 5, 6, 6, 5, 7.
    const uint16_t q[6] = {uint16_t(4 * k), uint16_t(4 * k + 1), uint16_t(4 * k + 2),
                           uint16_t(4 * k + 2), uint16_t(4 * k + 1), uint16_t(4 * k + 3)};
    std::copy(q, q + 6, idx + 6 * k);
  }
  ASSERT_EQ(ib->Unlock(), Result::Ok);
  ASSERT_EQ(vb->Lock(0, 0, &p, Lock::Discard), Result::Ok);
  auto* v = static_cast<RhwColorVertex*>(p);
  const Color colors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int k = 0; k < 3; ++k) {
    // Quads are 8 pixels wide and start 10 apart, so they cover columns 0 to 7, 10 to 17 and 20 to
    // 27. Column 8 lies in a gap and must stay black.
    const float x0 = 10.0f * k - 0.5f, x1 = x0 + 8;
    // Vertex order of a sprite: C + ey, C, C + ex + ey, C + ex.
    v[4 * k + 0] = {x0, 7.5f, 0, 1, colors[k]};
    v[4 * k + 1] = {x0, -0.5f, 0, 1, colors[k]};
    v[4 * k + 2] = {x1, 7.5f, 0, 1, colors[k]};
    v[4 * k + 3] = {x1, -0.5f, 0, 1, colors[k]};
  }
  ASSERT_EQ(vb->Unlock(), Result::Ok);
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  dev->SetStreamSource(0, vb.get(), 0, sizeof(RhwColorVertex));
  dev->SetIndices(ib.get());
  ClearTo(0xFF000000);
  // Both triangles of a quad run clockwise on screen: bottom left, top left, bottom right, and
  // then bottom right, top left, top right. Culling the counter-clockwise side keeps them, and
  // another vertex order would make the sprites vanish.
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Ccw));  // sprites face the viewer
  ASSERT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 12, 0, 6), Result::Ok);
  Bitmap img = Read();
  EXPECT_EQ(img.Pixel(3, 3), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(13, 3), 0xFF00FF00u);
  EXPECT_EQ(img.Pixel(23, 3), 0xFF0000FFu);
  EXPECT_EQ(img.Pixel(8, 3), 0xFF000000u);
  // A range of the index buffer: only the second quad.
  ClearTo(0xFF000000);
  // Start index 6 skips the first quad's six indices, and two triangles use up the second quad's
  // six, which refer to vertices 4 to 7.
  ASSERT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 12, 6, 2), Result::Ok);
  img = Read();
  EXPECT_EQ(img.Pixel(3, 3), 0xFF000000u);
  EXPECT_EQ(img.Pixel(13, 3), 0xFF00FF00u);
  // The same from caller memory; afterwards stream and indices are unset.
  ClearTo(0xFF000000);
  const uint16_t two[6] = {0, 1, 2, 2, 1, 3};
  // Same corner order as the sprites above, since the cull mode is still set and would drop a quad
  // wound the other way.
  const RhwColorVertex quad[4] = {{30, 40, 0, 1, 0xFFFFFFFF}, {30, 30, 0, 1, 0xFFFFFFFF},
                                  {40, 40, 0, 1, 0xFFFFFFFF}, {40, 30, 0, 1, 0xFFFFFFFF}};
  ASSERT_EQ(dev->DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, two, Format::Index16, quad,
                                        sizeof quad[0]),
            Result::Ok);
  EXPECT_EQ(Px(35, 35), 0xFFFFFFFFu);
  // The draw that succeeded before is now refused, which shows that the call with caller memory
  // released the bindings. Setting the stream and the indices again is enough to make it work.
  EXPECT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 12, 0, 6), Result::InvalidCall);
  dev->SetStreamSource(0, vb.get(), 0, sizeof(RhwColorVertex));
  dev->SetIndices(ib.get());
  ASSERT_EQ(dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 12, 0, 6), Result::Ok);
  EXPECT_EQ(Px(23, 3), 0xFF0000FFu);
}

// The line lies on y = 10, where a pixel centre is, so it fills row 10 only. The probes are taken
// near the middle, away from the end points.
TEST_F(GfxTest, LineListsDrawOnePixelLines) {
  ClearTo(0xFF000000);
  const RhwColorVertex line[2] = {{2, 10, 0, 1, 0xFFFFFFFF}, {40, 10, 0, 1, 0xFFFFFFFF}};
  dev->SetFVF(Fvf::XYZRHW | Fvf::Diffuse);
  ASSERT_EQ(dev->DrawPrimitiveUP(PrimitiveType::LineList, 1, line, sizeof line[0]), Result::Ok);
  const Bitmap img = Read();
  EXPECT_EQ(img.Pixel(20, 10), 0xFFFFFFFFu);
  EXPECT_EQ(img.Pixel(20, 9), 0xFF000000u);
  EXPECT_EQ(img.Pixel(20, 11), 0xFF000000u);
}

TEST_F(GfxTest, MipChainsAndAutomaticLevels) {
  std::shared_ptr<Texture> t;
  // A level count of 0 asks for the full chain: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1. The height
  // stays at 1 while the width goes on halving, so there are five levels and index 5 is out of
  // range.
  ASSERT_EQ(dev->CreateTexture(16, 4, 0, 0, Format::A8R8G8B8, Pool::Managed, &t), Result::Ok);
  EXPECT_EQ(t->GetLevelCount(), 5u);
  SurfaceDesc d;
  ASSERT_EQ(t->GetLevelDesc(4, &d), Result::Ok);
  EXPECT_EQ(d.width, 1u);
  EXPECT_EQ(d.height, 1u);
  EXPECT_EQ(t->GetLevelDesc(5, &d), Result::InvalidCall);
  std::shared_ptr<Texture> a;
  ASSERT_EQ(dev->CreateTexture(4, 4, 0, Usage::AutoGenMipmap, Format::A8R8G8B8, Pool::Managed, &a), Result::Ok);
  LockedRect lr;
  ASSERT_EQ(a->LockRect(0, &lr, nullptr, 0), Result::Ok);
  // Fills alternating black and white columns. Plain indexing over 16 texels assumes rows without
  // padding, a pitch of 16 bytes.
  for (int i = 0; i < 16; ++i) static_cast<uint32_t*>(lr.bits)[i] = (i % 2) ? 0xFFFFFFFF : 0xFF000000;
  ASSERT_EQ(a->UnlockRect(0), Result::Ok);
  // Level 2 of a 4 x 4 texture is the single last texel. Nothing was written to it here, so its
  // value comes from the automatic generation: half black and half white average to 127.5.
  ASSERT_EQ(a->LockRect(2, &lr, nullptr, Lock::ReadOnly), Result::Ok);
  EXPECT_TRUE(ColorNear(*static_cast<uint32_t*>(lr.bits), 0xFF7F7F7F, 2));  // the average
  ASSERT_EQ(a->UnlockRect(2), Result::Ok);
}

}  // namespace
}  // namespace vel::gfx::testing

namespace vel::gfx::testing {
namespace {

// Known-opaque is what lets the canvas draw a picture without blending: only
// the loader, having seen every texel at alpha 255, may say so, and any write
// into the texture afterwards must forget it.
TEST_F(NullGfxTest, OnlyALoadedPictureWithEveryTexelOpaqueIsKnownOpaque) {
  // The varied texel is the last one, so a scan that stops early or looks only at the first texels
  // gives the wrong answer. Alpha 254 is the closest value that must still count as not opaque.
  const struct {
    const char* name;
    std::uint32_t lastTexel;
    bool opaque;
  } cases[] = {{"all opaque", 0xFF102030, true}, {"one texel at 254", 0xFE102030, false}, {"clear", 0x00000000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    image.width = 3;
    image.height = 2;
    image.pixels.assign(6, 0xFFFFFFFF);
    image.pixels.back() = c.lastTexel;
    const LoadResult<LoadedTexture> loaded = CreateTextureFromImage(*dev, image);
    ASSERT_TRUE(loaded.value.texture);
    EXPECT_EQ(loaded.value.texture->KnownOpaque(), c.opaque);
  }
  Image image;
  image.width = image.height = 2;
  image.pixels.assign(4, 0xFF000000);
  // Two textures from the same image are needed because the flag does not come back once lost: one
  // is locked, the other written through its surface.
  const std::shared_ptr<Texture> locked = CreateTextureFromImage(*dev, image).value.texture;
  const std::shared_ptr<Texture> written = CreateTextureFromImage(*dev, image).value.texture;
  ASSERT_TRUE(locked && written && locked->KnownOpaque());
  LockedRect rect;
  // Nothing is written under this lock, yet the flag must go, because the texture cannot see what
  // is done through the pointer.
  ASSERT_TRUE(Succeeded(locked->LockRect(0, &rect, nullptr, 0)));
  locked->UnlockRect(0);
  EXPECT_FALSE(locked->KnownOpaque()) << "a lock may have written any alpha";
  std::shared_ptr<Surface> level;
  written->GetSurfaceLevel(0, &level);
  const std::uint32_t pixel = 0x00FFFFFF;
  // One texel through the level's surface is enough, so the surface has to pass the change on to
  // the texture that holds the flag.
  level->WritePixels(0, 0, 1, 1, &pixel, 4);
  EXPECT_FALSE(written->KnownOpaque());
}

}  // namespace
}  // namespace vel::gfx::testing
