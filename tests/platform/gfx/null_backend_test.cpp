// The null backend: resources are CPU records with the sizes, formats and levels
// the device gives them, locks work on CPU memory, colour targets keep what
// Clear, WritePixels and StretchRect put there, draws are counted and change no
// pixel.
#include <gtest/gtest.h>

#include "gfx_fixture.h"

namespace vel::gfx::testing {
namespace {

// Asking for 0 levels gives the full chain down to 1 x 1. Each step halves and rounds down but
// stops at 1, so 5 x 3 goes to 2 x 1 and then 1 x 1. A request beyond the chain is cut: 8 x 8 with
// 9 levels gets 4.
TEST_F(NullGfxTest, TexturesHaveTheirLevelChains) {
  const struct {
    uint32_t w, h, levels, usage;
    Format format;
    // Expected width and height of each level; the length of the list is also the expected level
    // count.
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
  } kTextures[] = {
      {64, 32, 0, 0, Format::A8R8G8B8, {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
      {5, 3, 0, 0, Format::L8, {{5, 3}, {2, 1}, {1, 1}}},
      {8, 8, 2, 0, Format::V8U8, {{8, 8}, {4, 4}}},
      {8, 8, 9, Usage::AutoGenMipmap, Format::A8, {{8, 8}, {4, 4}, {2, 2}, {1, 1}}},
      {4, 2, 1, Usage::RenderTarget, Format::X8R8G8B8, {{4, 2}}},
  };
  for (const auto& c : kTextures) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " format " << static_cast<int>(c.format));
    std::shared_ptr<Texture> t;
    // Direct3D 9 allows render targets in the default pool only, so the pool follows from the
    // usage.
    ASSERT_EQ(dev->CreateTexture(c.w, c.h, c.levels, c.usage, c.format,
                                 (c.usage & Usage::RenderTarget) ? Pool::Default : Pool::Managed, &t),
              Result::Ok);
    // Must be an ASSERT, since the loop below asks for every level in the list.
    ASSERT_EQ(t->GetLevelCount(), c.sizes.size());
    for (uint32_t i = 0; i < c.sizes.size(); ++i) {
      SurfaceDesc d;
      ASSERT_EQ(t->GetLevelDesc(i, &d), Result::Ok);
      EXPECT_EQ(d.width, c.sizes[i].first);
      EXPECT_EQ(d.height, c.sizes[i].second);
      EXPECT_EQ(d.format, c.format);
    }
  }
}

TEST_F(NullGfxTest, LocksWorkOnCpuMemory) {
  auto t = MakeTexture(2, 2, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00});
  ASSERT_NE(t, nullptr);
  std::shared_ptr<Surface> level;
  ASSERT_EQ(t->GetSurfaceLevel(0, &level), Result::Ok);
  Bitmap img;
  ASSERT_EQ(dev->ReadSurface(level.get(), &img), Result::Ok);
  // Pixel takes x first: (1, 0) is element 1 of the list and (0, 1) is element 2, the start of the
  // second row.
  EXPECT_EQ(img.Pixel(1, 0), 0x55667788u);
  EXPECT_EQ(img.Pixel(0, 1), 0x99AABBCCu);

  std::shared_ptr<IndexBuffer> ib;
  // 12 bytes hold six 16-bit indices.
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, Format::Index16, Pool::Managed, &ib), Result::Ok);
  EXPECT_EQ(ib->GetDesc().size, 12u);
  void* p = nullptr;
  // The offset and size are in bytes and the pointer starts at the offset. Element 1 of this range
  // is therefore bytes 6 and 7 of the buffer, which is index 3 when the whole buffer is locked
  // below.
  ASSERT_EQ(ib->Lock(4, 4, &p, 0), Result::Ok);
  static_cast<uint16_t*>(p)[1] = 0xBEEF;
  ASSERT_EQ(ib->Unlock(), Result::Ok);
  // A size of 0 locks the whole buffer.
  ASSERT_EQ(ib->Lock(0, 0, &p, Lock::ReadOnly), Result::Ok);
  EXPECT_EQ(static_cast<uint16_t*>(p)[3], 0xBEEF);
  // Nothing wrote index 0, so this also expects a new buffer to start out as zeros.
  EXPECT_EQ(static_cast<uint16_t*>(p)[0], 0);
  ASSERT_EQ(ib->Unlock(), Result::Ok);
}

TEST_F(NullGfxTest, BackBufferReadsWhatClearWrote) {
  ClearTo(0x00102030);  // X8 back buffer: alpha reads 255
  const Rect corner{-5, -5, 4, 2};  // clipped to the viewport
  // The right and bottom edges are exclusive, so after clipping the rectangle covers x 0 to 3 and
  // y 0 to 1. Pixel (3, 1) below is its last one and (4, 1) the first outside.
  ASSERT_EQ(dev->Clear(1, &corner, Clear::Target, 0xFFFF0000, 1.0f, 0), Result::Ok);
  // Comes after the first two clears, because Clear is limited to the viewport and they would
  // otherwise miss the corner. With no rectangles the next clear fills just these 4 x 4 pixels, so
  // (59, 59) keeps the first colour.
  ASSERT_EQ(dev->SetViewport({60, 60, 4, 4, 0, 1}), Result::Ok);
  ASSERT_EQ(dev->Clear(0, nullptr, Clear::Target, 0xFF00FF00, 1.0f, 0), Result::Ok);
  const Bitmap img = Read();
  ASSERT_EQ(img.width, kSize);
  EXPECT_EQ(img.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(3, 1), 0xFFFF0000u);
  EXPECT_EQ(img.Pixel(4, 1), 0xFF102030u);
  EXPECT_EQ(img.Pixel(59, 59), 0xFF102030u);
  EXPECT_EQ(img.Pixel(60, 60), 0xFF00FF00u);
  EXPECT_EQ(img.Pixel(63, 63), 0xFF00FF00u);
}

TEST_F(NullGfxTest, DrawsAreCountedAndChangeNoPixel) {
  ClearTo(0xFF000000);
  // The counters are compared as differences, so whatever the fixture did before does not matter.
  const Device::Stats before = dev->GetStats();
  ASSERT_EQ(dev->BeginScene(), Result::Ok);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Quad(0, 0, 64, 64, 0xFFFFFFFF), Result::Ok);
  // This test binds no vertex buffer, so there is nothing for DrawPrimitive to read.
  EXPECT_EQ(dev->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);  // refused: not counted
  ASSERT_EQ(dev->EndScene(), Result::Ok);
  ASSERT_EQ(dev->Present(), Result::Ok);
  const Device::Stats after = dev->GetStats();
  EXPECT_EQ(after.draws - before.draws, 4u);
  EXPECT_EQ(after.presents - before.presents, 1u);
  // White quads covered this pixel four times, yet it still has the colour of the clear, even
  // after Present.
  EXPECT_EQ(Px(10, 10), 0xFF000000u);
}

TEST_F(NullGfxTest, RenderTargetsCopyAndScaleOnTheCpu) {
  std::shared_ptr<Surface> rt, plain;
  ASSERT_EQ(dev->CreateRenderTarget(2, 2, Format::A8R8G8B8, &rt), Result::Ok);
  const uint32_t quad[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
  // The last argument is the row pitch in bytes: 2 pixels of 4 bytes.
  ASSERT_EQ(rt->WritePixels(0, 0, 2, 2, quad, 8), Result::Ok);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(2, 2, Format::A8R8G8B8, Pool::SystemMem, &plain), Result::Ok);
  ASSERT_EQ(dev->GetRenderTargetData(rt.get(), plain.get()), Result::Ok);
  Bitmap img;
  ASSERT_EQ(dev->ReadSurface(plain.get(), &img), Result::Ok);
  // Both surfaces are A8R8G8B8, so the alpha of 0x80 survives the copy, unlike on the X8 back
  // buffer below.
  EXPECT_EQ(img.Pixel(1, 1), 0x80FFFFFFu);

  // 2 x 2 onto the 64 x 64 back buffer: each source pixel becomes a 32 x 32 block.
  std::shared_ptr<Surface> bb;
  ASSERT_EQ(dev->GetBackBuffer(&bb), Result::Ok);
  // Null rectangles mean the whole surface on both sides. Although Linear is asked for, the
  // expected blocks have hard edges: column 31 takes source column 31 * 2 / 64 = 0 and column 32
  // takes 1, with no mixing between them.
  ASSERT_EQ(dev->StretchRect(rt.get(), nullptr, bb.get(), nullptr, TextureFilter::Linear), Result::Ok);
  const Bitmap shown = Read();
  EXPECT_EQ(shown.Pixel(31, 31), 0xFF0000FFu);
  EXPECT_EQ(shown.Pixel(32, 0), 0xFF00FF00u);
  EXPECT_EQ(shown.Pixel(0, 63), 0xFFFF0000u);
  EXPECT_EQ(shown.Pixel(63, 32), 0xFFFFFFFFu);  // X8: alpha reads 255
}

TEST_F(NullGfxTest, ResetGivesANewBackBufferAndDefaultStates) {
  // Moved away from its default so that the check after Reset can tell a restored state from an
  // untouched one.
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  // Starts from the current parameters, so only the size differs in the Reset.
  PresentParameters pp = dev->GetPresentParameters();
  pp.back_buffer_width = 20;
  pp.back_buffer_height = 10;
  ASSERT_EQ(dev->Reset(pp), Result::Ok);
  EXPECT_EQ(dev->GetRenderState(RenderState::AlphaBlendEnable), 0u);
  // The viewport has to follow the new size, as ClearTo fills no more than the viewport; (19, 9)
  // below is the last pixel of the new buffer.
  EXPECT_EQ(dev->GetViewport().width, 20u);
  ClearTo(0xFF445566);
  const Bitmap img = Read();
  EXPECT_EQ(img.width, 20u);
  EXPECT_EQ(img.height, 10u);
  EXPECT_EQ(img.Pixel(19, 9), 0xFF445566u);
}

}  // namespace
}  // namespace vel::gfx::testing
