// Paints the player's own pictures:
//   banner.jpg  the settings dialog's banner (resource "DDS" 110), 620 x 72:
//               a night sky over dark water with a soft moon, the left part
//               kept dark and calm so the dialog's frame reads well
//   icon.png    the notification icon (icon 101), 64 x 64 with alpha: a round
//               badge, deep blue to violet, with a crescent and three stars
// Usage: vellumine-player-art OUTDIR
#include <cmath>
#include <cstdio>
#include <string>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 1100;

Canvas Banner() {
  const int W = 620, H = 72;
  Canvas c(W, H);
  const Rgba sky0{0.05f, 0.07f, 0.20f, 1}, sky1{0.28f, 0.20f, 0.45f, 1};
  const Rgba water{0.03f, 0.06f, 0.14f, 1};
  const float horizon = 50.0f;
  const float moonX = 510.0f, moonY = 24.0f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      Rgba k;
      if (fy < horizon) {
        k = Mix(sky0, sky1, Smooth(0.0f, horizon, fy) * Smooth(0.0f, static_cast<float>(W), fx + 80.0f));
        const float haze = Fbm(fx / 60.0f, fy / 14.0f, 4, kSeed);
        k = Mix(k, Rgba{0.55f, 0.45f, 0.70f, 1}, 0.18f * haze * Smooth(10.0f, horizon, fy));
      } else {
        // Water: darker, with the moon's glitter in a vertical band.
        const float ripple = ValueNoise(fx / 5.0f, fy / 1.5f, kSeed + 7);
        const float band = std::exp(-std::pow((fx - moonX) / 18.0f, 2.0f));
        k = Mix(water, Rgba{0.95f, 0.90f, 0.75f, 1}, 0.55f * band * ripple * ripple);
      }
      const float d = std::hypot(fx - moonX, fy - moonY);
      const float glow = std::exp(-d / 22.0f) * 0.45f;
      k.r += glow;
      k.g += glow * 0.95f;
      k.b += glow * 0.8f;
      if (d < 11.0f) k = Mix(k, Rgba{0.98f, 0.96f, 0.86f, 1}, Smooth(11.0f, 9.5f, d));
      c.At(x, y) = k;
    }
  Rng rng(kSeed);
  for (int i = 0; i < 70; ++i) {
    const int x = static_cast<int>(rng.Range(0, W)), y = static_cast<int>(rng.Range(0, horizon - 4));
    const float b = rng.Range(0.25f, 0.9f);
    c.AddLight(x, y, Rgba{1, 1, 0.95f, 1}, b);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      Rgba& p = c.At(x, y);
      p.r = Clamp01(p.r), p.g = Clamp01(p.g), p.b = Clamp01(p.b), p.a = 1;
    }
  return c;
}

Canvas Icon() {
  const int S = 64;
  Canvas c(S, S);
  const float r = 30.0f, cx = 32.0f, cy = 32.0f;
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float d = std::hypot(fx - cx, fy - cy);
      const float cover = Clamp01(r - d + 0.5f);
      if (cover <= 0) continue;
      Rgba k = Mix(Rgba{0.10f, 0.18f, 0.55f, 1}, Rgba{0.50f, 0.22f, 0.62f, 1}, Clamp01((fx + fy) / (2.0f * S)));
      // Crescent: a disc less a shifted disc.
      const float m1 = std::hypot(fx - 28.0f, fy - 30.0f), m2 = std::hypot(fx - 35.0f, fy - 25.0f);
      const float moon = Clamp01(16.0f - m1 + 0.5f) * Clamp01(m2 - 14.0f + 0.5f);
      k = Mix(k, Rgba{0.99f, 0.95f, 0.78f, 1}, moon);
      c.At(x, y) = Rgba{k.r, k.g, k.b, cover};
    }
  const float stars[3][2] = {{44, 40}, {49, 30}, {40, 49}};
  for (const auto& s : stars)
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const float a = Clamp01(1.6f - std::hypot(static_cast<float>(dx), static_cast<float>(dy)));
        c.Blend(static_cast<int>(s[0]) + dx, static_cast<int>(s[1]) + dy, Rgba{1, 1, 1, 1}, a);
      }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vellumine-player-art OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (!Banner().WriteJpeg(dir + "/banner.jpg", 92) || !Icon().WritePng(dir + "/icon.png")) {
    std::fprintf(stderr, "vellumine-player-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
