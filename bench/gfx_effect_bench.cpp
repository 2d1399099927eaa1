// Per-draw CPU cost of driving a screen effect, headless at 256 x 256, with a
// small quad so the GPU work stays negligible:
//  - EffectDraw: as a waves effect each frame: four parameters and one texture
//    set by name, then Begin / BeginPass / draw / EndPass / End (states saved,
//    applied and restored);
//  - HandDraw: the same states, texture, pixel stage and uniforms set directly
//    on the device and the pixel stage, then the draw — the floor the effect's
//    bookkeeping adds to.
// Every 64 draws the frame is presented so the GPU queue stays short.
#include <benchmark/benchmark.h>

#include <memory>
#include <string_view>

#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace {

using namespace vel::gfx;

constexpr std::string_view kEffect = R"fx(
float2 direction = {1, 0};
float frequency = 10;
float amplitude = 0.01;
float time = 0;
texture Background;
sampler BackgroundSampler = sampler_state { Texture = <Background>; AddressU = Clamp; AddressV = Clamp; MinFilter = Linear; MagFilter = Linear; };
technique Main {
  pass {
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = False;
    CullMode = None;
    Lighting = False;
    PixelShader = glsl R"(
      void main() {
        float s = sin(dot(vTex0, direction) * frequency + time) * amplitude;
        fragColor = texture(BackgroundSampler, vTex0 + vec2(s));
      }
    )";
  }
}
)fx";

constexpr std::string_view kStage = R"(
uniform vec2 direction;
uniform float frequency;
uniform float amplitude;
uniform float time;
uniform sampler2D BackgroundSampler;
vec4 PixelMain() {
  vec2 uv = vel_TexCoord0.xy;
  float s = sin(dot(uv, direction) * frequency + time) * amplitude;
  return texture(BackgroundSampler, uv + vec2(s));
}
)";

struct Vertex {
  float x, y, z, rhw;
  float u, v;
};
constexpr Vertex kQuad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {3.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 3.5f, 0, 1, 0, 1},
                             {3.5f, 3.5f, 0, 1, 1, 1}};

struct Fixture {
  std::unique_ptr<Device> dev;
  std::shared_ptr<Texture> tex;
  bool Init() {
    dev = Device::CreateHeadless(256, 256);
    if (!dev || Failed(dev->CreateTexture(64, 64, 1, 0, Format::A8R8G8B8, Pool::Managed, &tex))) return false;
    dev->SetFVF(Fvf::XYZRHW | Fvf::Tex1);
    return true;
  }
  void Draw() { dev->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, kQuad, sizeof kQuad[0]); }
};

void EffectDraw(benchmark::State& state) {
  Fixture f;
  if (!f.Init()) return state.SkipWithError("no headless device");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(kEffect.data());
  auto fx = Effect::Create(*f.dev, {bytes, kEffect.size()});
  if (!fx) return state.SkipWithError("effect does not compile");
  float t = 0;
  int n = 0;
  const float dir[2] = {0.6f, 0.8f};
  for (auto _ : state) {
    fx->SetTechnique("Main");
    fx->SetFloatArray("direction", dir, 2);
    fx->SetFloat("frequency", 10.0f);
    fx->SetFloat("amplitude", 0.01f);
    fx->SetFloat("time", t += 0.01f);
    fx->SetTexture("Background", f.tex.get());
    for (uint32_t p = 0, passes = fx->Begin(); p < passes; ++p) {
      fx->BeginPass(p);
      f.Draw();
      fx->EndPass();
    }
    fx->End();
    if (++n % 64 == 0) f.dev->Present();
  }
}
BENCHMARK(EffectDraw);

void HandDraw(benchmark::State& state) {
  Fixture f;
  if (!f.Init()) return state.SkipWithError("no headless device");
  std::shared_ptr<PixelStage> ps;
  if (Failed(f.dev->CreatePixelStage(kStage, &ps))) return state.SkipWithError("stage does not compile");
  ps->SetSampler("BackgroundSampler", 0);
  float t = 0;
  int n = 0;
  const float dir[2] = {0.6f, 0.8f};
  for (auto _ : state) {
    f.dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
    f.dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
    f.dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    f.dev->SetRenderState(RenderState::ZEnable, 0);
    f.dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Off));
    f.dev->SetRenderState(RenderState::Lighting, 0);
    f.dev->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(TextureAddress::Clamp));
    f.dev->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(TextureAddress::Clamp));
    f.dev->SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(TextureFilter::Linear));
    f.dev->SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(TextureFilter::Linear));
    f.dev->SetTexture(0, f.tex.get());
    ps->SetFloatArray("direction", dir, 2);
    ps->SetFloat("frequency", 10.0f);
    ps->SetFloat("amplitude", 0.01f);
    ps->SetFloat("time", t += 0.01f);
    f.dev->SetPixelStage(ps.get());
    f.Draw();
    f.dev->SetPixelStage(nullptr);
    if (++n % 64 == 0) f.dev->Present();
  }
}
BENCHMARK(HandDraw);

}  // namespace

BENCHMARK_MAIN();
