// Frame cost of the graphics device, headless at 1920 x 1080:
//  - SpriteBatch: 10,000 blended sprite quads per frame from one dynamic vertex
//    buffer filled each frame and drawn with one indexed draw (a sprite array);
//  - SpriteDraws: the same 10,000 quads as 10,000 draws with a world matrix and a
//    texture change between them (the per-draw CPU cost);
//  - RedundantStates: 10,000 draws that set the same states again each time;
//  - SpriteDrawsNull: SpriteDraws on the null backend, the front end's own cost
//    per draw (checks, recording, counting) without GL;
//  - SetDrawState/Equal, /Changed: one SetDrawState call with the word the device
//    has already, or with a different word each time (blend and depth differ);
//    IndividualStates: the same states set one by one, as callers did before.
// Wall time includes waiting for the GPU (Present waits headless); CPU time is the
// submitting thread's. CPU ns per draw = CPU time of a frame / 10,000.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"

namespace {

using namespace vel::gfx;

constexpr uint32_t kWidth = 1920, kHeight = 1080;
// Each sprite has 4 vertices, so a full batch is 40,000 vertices. The index buffer covers 4,000
// sprites at a time.
constexpr int kSprites = 10000;

// The field order has to match Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1: position, colour, then one
// pair of texture coordinates. Its size is also the stream stride, so a new field needs a matching
// change to the vertex format.
struct PctVertex {
  float x, y, z;
  Color c;
  float u, v;
};

// One device with its textures and buffers, used by the three headless benchmarks through
// Shared(). Init sets the blend, filter, projection and vertex format states once and the
// benchmarks rely on them, so a benchmark that changes one must put it back. The world matrix,
// texture and stream are left for each benchmark to set.
struct Fixture {
  std::unique_ptr<Device> dev;
  std::shared_ptr<Texture> tex[2];
  std::shared_ptr<VertexBuffer> dynamic_vb, static_vb;
  std::shared_ptr<IndexBuffer> ib;
  std::vector<float> pos;  // x, y per sprite

  // Call it once per object, because it appends to pos. It returns false as soon as the device, a
  // texture or a buffer cannot be created.
  bool Init() {
    dev = Device::CreateHeadless(kWidth, kHeight);
    if (!dev) return false;
    for (int t = 0; t < 2; ++t) {
      if (Failed(dev->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex[t]))) return false;
      LockedRect lr;
      tex[t]->LockRect(0, &lr, nullptr, 0);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const int dx = x - 32, dy = y - 32;
          // Draws a disc around (32, 32) with partly transparent pixels inside and fully
          // transparent ones outside. The edge is strict: at x = 32, y = 3 the sum is 841 and the
          // pixel is visible, at y = 2 it is 900 and the pixel is clear.
          const uint32_t a = dx * dx + dy * dy < 900 ? 0xC0 : 0x00;
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x] =
              a << 24 | (t ? 0x40A0FF : 0xFFA040);
        }
      tex[t]->UnlockRect(0);
    }
    const uint32_t vbytes = kSprites * 4 * sizeof(PctVertex);
    if (Failed(dev->CreateVertexBuffer(vbytes, Usage::Dynamic | Usage::WriteOnly, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1,
                                       Pool::Default, &dynamic_vb)))
      return false;
    // A single 32 x 32 quad at the origin. The benchmarks that draw sprite by sprite reuse it and
    // move it with the world matrix.
    if (Failed(dev->CreateVertexBuffer(4 * sizeof(PctVertex), Usage::WriteOnly, Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1,
                                       Pool::Managed, &static_vb)))
      return false;
    // Indices for 10,000 quads exceed 16 bits of vertices; the batch is drawn in
    // runs of 16,000 vertices with a base vertex, as sprite arrays of that size must.
    if (Failed(dev->CreateIndexBuffer(4000 * 6 * 2, Usage::WriteOnly, Format::Index16, Pool::Managed, &ib)))
      return false;
    void* p = nullptr;
    ib->Lock(0, 0, &p, 0);
    auto* idx = static_cast<uint16_t*>(p);
    // Quad k uses vertices 4k to 4k + 3 as two triangles that share an edge; k = 1 gives 4, 5, 6
    // and 6, 5, 7. The highest index is 15,999, so it fits in 16 bits, and later runs reach their
    // vertices through the base vertex.
    for (int k = 0; k < 4000; ++k) {
      const uint16_t q[6] = {uint16_t(4 * k), uint16_t(4 * k + 1), uint16_t(4 * k + 2),
                             uint16_t(4 * k + 2), uint16_t(4 * k + 1), uint16_t(4 * k + 3)};
      std::memcpy(idx + 6 * k, q, sizeof q);
    }
    ib->Unlock();
    static_vb->Lock(0, 0, &p, 0);
    // The corners run bottom left, top left, bottom right, top right, which is the order a
    // two-triangle strip needs. The batch writes its vertices in the same order for the index
    // pattern above.
    const PctVertex quad[4] = {{0, 32, 0.5f, 0xFFFFFFFF, 0, 1}, {0, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                               {32, 32, 0.5f, 0xFFFFFFFF, 1, 1}, {32, 0, 0.5f, 0xFFFFFFFF, 1, 0}};
    std::memcpy(p, quad, sizeof quad);
    static_vb->Unlock();
    // A fixed seed gives the same layout on each run with the same C library, so results can be
    // compared. Taking 32 off each range keeps the unshifted quad on the target: the largest x is
    // 1887, and 1887 + 32 = 1919.
    std::srand(7);
    for (int k = 0; k < kSprites; ++k) {
      pos.push_back(static_cast<float>(std::rand() % (kWidth - 32)));
      pos.push_back(static_cast<float>(std::rand() % (kHeight - 32)));
    }
    // Sprite state, as the canvas sets it for sprite arrays.
    dev->SetRenderState(RenderState::Lighting, 0);
    // All quads lie at depth 0.5, so with the depth test off the draw order alone decides which
    // sprite blends over which.
    dev->SetRenderState(RenderState::ZEnable, 0);
    dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
    dev->SetRenderState(RenderState::ColorWriteEnable, 7);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
    dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    // Multiplies the texture by the vertex colour. Only the second argument is set below; the
    // first keeps the device's default.
    dev->SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
    dev->SetTextureStageState(0, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
    dev->SetTextureStageState(0, TextureStageState::ColorArg2, TextureArg::Diffuse);
    dev->SetTextureStageState(0, TextureStageState::AlphaArg2, TextureArg::Diffuse);
    dev->SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(TextureFilter::Linear));
    dev->SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(TextureFilter::Linear));
    // Maps world units to pixels with y pointing down, so sprite positions are pixel coordinates.
    // The depth range 0 to 1 contains the quads' 0.5.
    dev->SetTransform(TransformState::Projection,
                      MatrixOrthoOffCenterLH(0, static_cast<float>(kWidth), static_cast<float>(kHeight), 0, 0, 1));
    dev->SetFVF(Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1);
    return true;
  }
};

// The static initializer runs once, on the first call. A failure is remembered as null, so the
// other benchmarks skip as well instead of trying again. A working fixture is never deleted, so no
// device is torn down during static destruction at exit.
Fixture* Shared() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    if (!fx->Init()) {
      delete fx;
      return static_cast<Fixture*>(nullptr);
    }
    return fx;
  }();
  return f;
}

void BM_SpriteBatch(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f) {
    state.SkipWithError("no headless device");
    return;
  }
  Device& dev = *f->dev;
  int frame = 0;
  for (auto _ : state) {
    dev.Clear(0, nullptr, Clear::Target, 0xFF000000, 1.0f, 0);
    dev.BeginScene();
    void* p = nullptr;
    // Discard gives up the old contents, so the device need not wait for draws still reading them.
    // In return the loop has to write all the vertices again.
    f->dynamic_vb->Lock(0, 0, &p, Lock::Discard);
    auto* v = static_cast<PctVertex*>(p);
    // Shifts the sprites right by a quarter pixel per frame and starts over after 64 frames, so
    // the vertex data differs from one frame to the next. Frame 5 shifts by 1.25 pixels, frame 63
    // by 15.75.
    const float wobble = static_cast<float>(frame % 64);
    for (int k = 0; k < kSprites; ++k) {
      const float x = f->pos[2 * k] + wobble * 0.25f, y = f->pos[2 * k + 1];
      // The unsigned product wraps modulo 2^32, and the shift leaves 24 bits of colour under an
      // opaque alpha. For k = 1 the product is 0x9E3779B1, which gives 0xFF9E3779.
      const Color c = 0xFF000000u | static_cast<uint32_t>(k * 2654435761u >> 8);
      v[4 * k + 0] = {x, y + 32, 0.5f, c, 0, 1};
      v[4 * k + 1] = {x, y, 0.5f, c, 0, 0};
      v[4 * k + 2] = {x + 32, y + 32, 0.5f, c, 1, 1};
      v[4 * k + 3] = {x + 32, y, 0.5f, c, 1, 0};
    }
    f->dynamic_vb->Unlock();
    dev.SetTexture(0, f->tex[0].get());
    // The positions are already in the vertices. The reset is needed because the device is shared
    // and BM_SpriteDraws leaves its last translation set.
    dev.SetTransform(TransformState::World, MatrixIdentity());
    dev.SetStreamSource(0, f->dynamic_vb.get(), 0, sizeof(PctVertex));
    dev.SetIndices(f->ib.get());
    // Runs start at sprites 0, 4000 and 8000, with base vertices 0, 16,000 and 32,000. The last
    // run has 2,000 sprites, so it draws 8,000 vertices as 4,000 triangles.
    for (int start = 0; start < kSprites; start += 4000) {
      const int n = std::min(4000, kSprites - start);
      dev.DrawIndexedPrimitive(PrimitiveType::TriangleList, start * 4, 0, static_cast<uint32_t>(n * 4), 0,
                               static_cast<uint32_t>(n * 2));
    }
    dev.EndScene();
    dev.Present();
    ++frame;
  }
  // With UseRealTime the rate is taken over wall time, so it includes the wait in Present.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["quads"] = kSprites;
}
BENCHMARK(BM_SpriteBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpriteDraws(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f) {
    state.SkipWithError("no headless device");
    return;
  }
  Device& dev = *f->dev;
  for (auto _ : state) {
    dev.Clear(0, nullptr, Clear::Target, 0xFF000000, 1.0f, 0);
    dev.BeginScene();
    dev.SetStreamSource(0, f->static_vb.get(), 0, sizeof(PctVertex));
    for (int k = 0; k < kSprites; ++k) {
      // The texture changes every 16 sprites: 0 to 15 use the first, 16 to 31 the second.
      dev.SetTexture(0, f->tex[(k >> 4) & 1].get());
      // Each sprite has its own matrix, so the draws differ even while the texture stays the same.
      dev.SetTransform(TransformState::World, MatrixTranslation(f->pos[2 * k], f->pos[2 * k + 1], 0));
      dev.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    }
    dev.EndScene();
    dev.Present();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = kSprites;
}
BENCHMARK(BM_SpriteDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

// The values set in the loop match what Init or the previous pass left on the device, so the calls
// change nothing between draws. What remains is the cost of noticing that, plus the draw itself.
void BM_RedundantStates(benchmark::State& state) {
  Fixture* f = Shared();
  if (!f) {
    state.SkipWithError("no headless device");
    return;
  }
  Device& dev = *f->dev;
  // Clears a translation left by another benchmark on the shared device. All the quads then land
  // on the same 32 x 32 pixels in the top left corner.
  dev.SetTransform(TransformState::World, MatrixIdentity());
  for (auto _ : state) {
    dev.Clear(0, nullptr, Clear::Target, 0xFF000000, 1.0f, 0);
    dev.BeginScene();
    dev.SetStreamSource(0, f->static_vb.get(), 0, sizeof(PctVertex));
    for (int k = 0; k < kSprites; ++k) {
      dev.SetRenderState(RenderState::AlphaBlendEnable, 1);
      dev.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
      dev.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
      dev.SetTextureStageState(0, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
      dev.SetTexture(0, f->tex[0].get());
      dev.SetFVF(Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1);
      dev.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    }
    dev.EndScene();
    dev.Present();
  }
  state.counters["draws"] = kSprites;
}
BENCHMARK(BM_RedundantStates)->Unit(benchmark::kMillisecond)->UseRealTime();

// Makes its own device instead of using Shared(), so none of the states from Init apply here and
// the vertex format has to be set again.
void BM_SpriteDrawsNull(benchmark::State& state) {
  auto dev = Device::CreateNull(kWidth, kHeight);
  std::shared_ptr<VertexBuffer> vb;
  std::shared_ptr<Texture> tex[2];
  if (!dev || Failed(dev->CreateVertexBuffer(4 * sizeof(PctVertex), Usage::WriteOnly,
                                             Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1, Pool::Managed, &vb))) {
    state.SkipWithError("no null device");
    return;
  }
  for (auto& t : tex) dev->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &t);
  dev->SetFVF(Fvf::XYZ | Fvf::Diffuse | Fvf::Tex1);
  for (auto _ : state) {
    dev->BeginScene();
    dev->SetStreamSource(0, vb.get(), 0, sizeof(PctVertex));
    for (int k = 0; k < kSprites; ++k) {
      dev->SetTexture(0, tex[(k >> 4) & 1].get());
      // Stands in for the fixture's positions. Neighbouring sprites still get different matrices:
      // 1023 is followed by 0.
      dev->SetTransform(TransformState::World, MatrixTranslation(static_cast<float>(k & 1023), 0, 0));
      dev->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2);
    }
    dev->EndScene();
    dev->Present();
  }
  state.counters["draws"] = kSprites;
}
BENCHMARK(BM_SpriteDrawsNull)->Unit(benchmark::kMillisecond);

// Both words are built at compile time, so the timed loop passes finished values. They share the
// colour mask and the stage setting and differ in blending and depth.
constexpr DrawState kSpriteWord = DrawState().AlphaBlend().ColourMask(7).Stages(Combiner::Modulate);
constexpr DrawState kOtherWord = DrawState().Additive().Depth(true, false).ColourMask(7).Stages(Combiner::Modulate);

void BM_SetDrawState(benchmark::State& state) {
  auto dev = Device::CreateNull(64, 64);
  if (!dev) {
    state.SkipWithError("no null device");
    return;
  }
  const bool changed = state.range(0) != 0;
  // The loop alternates between the two entries in both cases, so its own overhead is the same.
  // For the equal case both entries hold the same word, and only the first call can change
  // anything.
  const DrawState words[2] = {kSpriteWord, changed ? kOtherWord : kSpriteWord};
  uint32_t i = 0;
  for (auto _ : state) {
    dev->SetDrawState(words[i & 1]);
    ++i;
  }
  state.SetLabel(changed ? "changed word" : "equal word");
}
BENCHMARK(BM_SetDrawState)->ArgName("changed")->Arg(0)->Arg(1);

// One iteration sets 16 states and corresponds to one SetDrawState call, so the times per
// iteration compare directly. From the second iteration on the values are already set, which makes
// the equal word its closest counterpart.
void BM_IndividualStates(benchmark::State& state) {
  auto dev = Device::CreateNull(64, 64);
  if (!dev) {
    state.SkipWithError("no null device");
    return;
  }
  for (auto _ : state) {
    dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
    dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    dev->SetRenderState(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));
    dev->SetRenderState(RenderState::SeparateAlphaBlendEnable, 0);
    dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
    dev->SetRenderState(RenderState::ZEnable, 0);
    dev->SetRenderState(RenderState::ZWriteEnable, 0);
    dev->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(Cmp::LessEqual));
    dev->SetRenderState(RenderState::ColorWriteEnable, 7);
    dev->SetRenderState(RenderState::AlphaTestEnable, 0);
    dev->SetRenderState(RenderState::AlphaFunc, static_cast<uint32_t>(Cmp::AlwaysPass));
    dev->SetRenderState(RenderState::AlphaRef, 0);
    dev->SetRenderState(RenderState::Lighting, 0);
    for (TextureStageState s : {TextureStageState::ColorOp, TextureStageState::AlphaOp})
      dev->SetTextureStageState(0, s, static_cast<uint32_t>(TextureOp::Modulate));
  }
}
BENCHMARK(BM_IndividualStates);

}  // namespace

BENCHMARK_MAIN();
