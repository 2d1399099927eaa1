// Paints the pictures of the screen-effects sample scene:
//   lake.jpg    1280 x 720: a dusk sky over dark hills and a still lake in
//               the lower third, a small campfire site on the near shore
//   light.png   256 x 256: a soft round light, white, its alpha falling from
//               1 at the centre to 0 at the rim (the lights' mask picture)
//   lake_mask.png  320 x 180: alpha 1 over the lake, 0 above the shore, a
//               soft edge between (the water's mask picture)
// Usage: vellumine-effects-scene-art OUTDIR
#include <cmath>
#include <cstdio>
#include <string>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 9090;

Canvas Lake() {
  const int W = 1280, H = 720;
  Canvas c(W, H);
  const Rgba zenith{0.08f, 0.10f, 0.28f, 1}, horizon{0.95f, 0.55f, 0.35f, 1}, hill{0.10f, 0.08f, 0.14f, 1};
  const float shore = 0.64f * H;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float u = static_cast<float>(x) / W, v = static_cast<float>(y) / H;
      const float ridge = 0.48f + 0.07f * Fbm(u * 3.0f, 0.5f, 4, kSeed) + 0.03f * std::sin(u * 9.0f);
      Rgba k;
      if (static_cast<float>(y) >= shore) {
        // The lake mirrors the sky, darker, with faint horizontal streaks.
        const float m = (static_cast<float>(y) - shore) / (H - shore);
        const float streak = 0.06f * Fbm(u * 2.0f, v * 60.0f, 3, kSeed + 1);
        k = Mix(Mix(horizon, zenith, 0.3f + 0.6f * m), Rgba{0.02f, 0.03f, 0.08f, 1}, 0.35f + streak);
      } else if (v > ridge) {
        k = Mix(hill, Rgba{0.03f, 0.03f, 0.05f, 1}, Smooth(ridge, 0.64f, v));
      } else {
        k = Mix(zenith, horizon, Smooth(0.0f, 0.5f, v));
        k = Mix(k, Rgba{1.0f, 0.85f, 0.7f, 1}, 0.2f * Fbm(u * 5.0f, v * 12.0f, 4, kSeed + 2) * Smooth(0.15f, 0.5f, v));
      }
      c.At(x, y) = k;
    }
  // Stones of the fire site at the bottom centre.
  Rng rng(kSeed + 3);
  for (int s = 0; s < 9; ++s) {
    const float cx = 600 + 80 * rng.Next(), cy = 690 + 12 * rng.Next(), r = 9 + 6 * rng.Next();
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r); ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r); ++x) {
        const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy) / r;
        c.Blend(x, y, Rgba{0.25f, 0.22f, 0.2f, 1}, Clamp01((1.0f - d) * 4.0f));
      }
  }
  return c;
}

Canvas Light() {
  const int S = 256;
  Canvas c(S, S, {1, 1, 1, 0});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float d = std::hypot(x + 0.5f - S / 2.0f, y + 0.5f - S / 2.0f) / (S / 2.0f);
      const float a = Clamp01(1.0f - d);
      c.At(x, y) = {1, 1, 1, a * a * (3 - 2 * a)};
    }
  return c;
}

Canvas LakeMask() {
  const int W = 320, H = 180;
  Canvas c(W, H, {1, 1, 1, 0});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) c.At(x, y).a = Smooth(0.63f, 0.67f, (y + 0.5f) / H);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (!Lake().WriteJpeg(dir + "/lake.jpg", 92) || !Light().WritePng(dir + "/light.png") ||
      !LakeMask().WritePng(dir + "/lake_mask.png")) {
    std::fprintf(stderr, "effects-scene-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
