// Paints the common module pictures the screen effects sample, by resource id:
//   8   noise (256 x 256 PNG, grey, tiles seamlessly): the fire's flicker
//   89  water bump map (256 x 256 PNG, tiles seamlessly): the slope of a
//       rippled surface, x in red and y in green around 0.5, height in blue
//   93  fire pattern (128 x 256 PNG, grey with alpha): flame tongues rising
//       from a hot base (bottom row) to nothing at the top
// Usage: vellumine-effects-art OUTDIR   (writes OUTDIR/<id>.png)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 7331;

// Value noise whose lattice repeats every `period` cells: a picture of it
// tiles without a seam.
float TiledNoise(float x, float y, int period, std::uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  auto at = [&](int i, int j) { return Lattice(((i % period) + period) % period, ((j % period) + period) % period, seed); };
  const float a = at(xi, yi), b = at(xi + 1, yi), c = at(xi, yi + 1), d = at(xi + 1, yi + 1);
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}

// Octaves of tiled noise over a unit square (u, v in [0, 1)), in [0, 1].
float TiledFbm(float u, float v, int cells, int octaves, std::uint32_t seed) {
  float sum = 0, amp = 1, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * TiledNoise(u * static_cast<float>(cells), v * static_cast<float>(cells), cells, seed + 31u * i);
    norm += amp;
    amp *= 0.5f;
    cells *= 2;
  }
  return sum / norm;
}

Canvas NoisePicture() {
  const int S = 256;
  Canvas c(S, S);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float n = TiledFbm(static_cast<float>(x) / S, static_cast<float>(y) / S, 8, 5, kSeed);
      c.At(x, y) = {n, n, n, 1};
    }
  return c;
}

// Heights of overlapping ripples (noise plus two crossing swells), then the
// slope by central differences, wrapped at the edges.
Canvas BumpPicture() {
  const int S = 256;
  std::vector<float> h(static_cast<size_t>(S) * S);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float u = static_cast<float>(x) / S, v = static_cast<float>(y) / S;
      const float swell = 0.25f * std::sin(6.2831853f * (3 * u + 2 * v)) + 0.2f * std::sin(6.2831853f * (-2 * u + 5 * v));
      h[static_cast<size_t>(y) * S + x] = TiledFbm(u, v, 16, 3, kSeed + 89) + swell;
    }
  auto at = [&](int x, int y) { return h[static_cast<size_t>((y + S) % S) * S + (x + S) % S]; };
  Canvas c(S, S);
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float dx = (at(x + 1, y) - at(x - 1, y)) * 2.0f, dy = (at(x, y + 1) - at(x, y - 1)) * 2.0f;
      c.At(x, y) = {Clamp01(0.5f + dx), Clamp01(0.5f + dy), Clamp01(0.5f + 0.5f * at(x, y)), 1};
    }
  return c;
}

// Tongues of flame: a hot base fading upwards, cut into tongues by noise that
// repeats across the picture's width; the fire narrows towards the picture's
// sides and its base softens, so one tile is one fire without hard edges.
Canvas FirePattern() {
  const int W = 128, H = 256;
  Canvas c(W, H, {1, 1, 1, 0});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float u = static_cast<float>(x) / W, up = 1.0f - static_cast<float>(y) / (H - 1);  // 0 at the base
      const float tongues = 0.5f + 0.5f * std::sin(6.2831853f * 4 * u + 3.0f * TiledFbm(u, 0.3f, 4, 3, kSeed + 93));
      const float side = std::sin(3.1415927f * u);  // 0 at the sides, 1 in the middle
      const float reach = (0.35f + 0.6f * tongues) * side;
      const float base = Smooth(0.0f, 0.06f, up);
      const float heat = base * Clamp01(1.0f - up / std::max(reach, 1e-3f)) * Smooth(0.0f, 0.5f, side) *
                         (0.75f + 0.25f * TiledFbm(u, up, 8, 3, kSeed + 94));
      c.At(x, y) = {heat, heat, heat, Smooth(0.0f, 0.25f, heat)};
    }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = NoisePicture().WritePng(dir + "/8.png") && BumpPicture().WritePng(dir + "/89.png") &&
                  FirePattern().WritePng(dir + "/93.png");
  if (!ok) {
    std::fprintf(stderr, "effects-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
