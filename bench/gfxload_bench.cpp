// Load-time costs of the CPU-side graphics loaders: decoding the wallpaper
// picture, its 512 x 512 copy, preparing a mesh and parsing an effect.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "platform/gfx/load/effect_lang.h"
#include "platform/gfx/load/image.h"
#include "platform/gfx/load/png_write.h"
#include "platform/gfx/load/xfile.h"

namespace vel::gfx {
namespace {

// Builds a deterministic opaque test picture: two channels ramp along x and y, and the low byte, x
// XOR y, changes from pixel to pixel. As x stays below w, x * 255 / w stays below 255 (1919 * 255
// / 1920 = 254), so no ramp spills into the next channel.
Image Gradient(uint32_t w, uint32_t h) {
  Image img{w, h, std::vector<uint32_t>(std::size_t{w} * h)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      img.pixels[std::size_t{y} * w + x] = 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | ((x ^ y) & 0xFF);
    }
  }
  return img;
}

void BM_DecodePng1920x1080(benchmark::State& state) {
  // Encoded once ahead of the loop, so only decoding is timed.
  const std::vector<uint8_t> png = EncodePng(Gradient(1920, 1080));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeImage(png));
  // Counts the encoded PNG bytes, so the reported rate is compressed input per second, not decoded
  // pixels.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_DecodePng1920x1080)->Unit(benchmark::kMillisecond);

void BM_ResizeTo512From1920x1080(benchmark::State& state) {
  const Image src = Gradient(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(ResizeTo512(src));
}
BENCHMARK(BM_ResizeTo512From1920x1080)->Unit(benchmark::kMillisecond);

// A text .x sphere of n x n quads with normals and texture coordinates.
std::string SphereX(int n) {
  std::string s = "xof 0303txt 0032\nMesh {\n" + std::to_string((n + 1) * (n + 1)) + ";\n";
  // Texture coordinates collect in a second string, filled in the same loop as the positions so
  // both keep one order; they can only be appended once the faces are written.
  std::string uv = "MeshTextureCoords {\n" + std::to_string((n + 1) * (n + 1)) + ";\n";
  // Running to n inclusive repeats the seam: column n has the position of column 0 but u = 1
  // instead of 0.
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; j <= n; ++j) {
      const double t = 3.14159265 * i / n, p = 6.2831853 * j / n;
      s += std::to_string(std::sin(t) * std::cos(p)) + ";" + std::to_string(std::sin(t) * std::sin(p)) + ";" +
           std::to_string(std::cos(t)) + ";,\n";
      uv += std::to_string(double(j) / n) + ";" + std::to_string(double(i) / n) + ";,\n";
    }
  }
  s += std::to_string(n * n) + ";\n";
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // A row holds n + 1 vertices, so the vertex below a is a + n + 1. With n = 16, i = 1, j = 2:
      // a = 19 and the quad is 19, 20, 37, 36.
      const int a = i * (n + 1) + j;
      s += "4;" + std::to_string(a) + "," + std::to_string(a + 1) + "," + std::to_string(a + n + 2) + "," +
           std::to_string(a + n + 1) + ";,\n";
    }
  }
  // The first brace closes MeshTextureCoords, the second the Mesh that encloses it.
  return s + uv + "}\n}\n";
}

void BM_LoadAndPrepareMesh(benchmark::State& state) {
  const std::string x = SphereX(static_cast<int>(state.range(0)));
  // A view into x, which must outlive the loop.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(x.data()), x.size());
  for (auto _ : state) {
    // Loaded anew in each iteration, so the time covers parsing and preparation together.
    auto r = LoadXMesh(bytes);
    benchmark::DoNotOptimize(PrepareSceneMesh(r.value));
  }
  state.SetLabel(std::to_string(x.size()) + " bytes");
}
// 16 gives 289 vertices and 256 quads, 64 gives 4225 and 4096.
BENCHMARK(BM_LoadAndPrepareMesh)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_ParseEffect(benchmark::State& state) {
  std::string fx = "float4 mix_color = {1,1,1,1};\nfloat2 Scale = {1,1};\ntexture Background;\n"
                   "sampler S = sampler_state { Texture = <Background>; AddressU = Clamp; MinFilter = Linear; };\n";
  for (const char* t : {"Main", "MainFX"}) {
    // The escaped R"( )" is part of the effect text, delimiting the GLSL for the parser; it is not
    // a C++ raw string.
    fx += std::string("technique ") + t + " { pass P { AlphaBlendEnable = True; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;\n"
          "PixelShader = glsl R\"(void main() { fragColor = texture(S, vTex0 * Scale) * mix_color; })\"; } }\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(ParseEffect(std::string_view(fx)));
}
BENCHMARK(BM_ParseEffect)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vel::gfx

BENCHMARK_MAIN();
