// Paints the default wallpaper's picture: a stormy landscape at dusk — heavy
// clouds lit from behind by a distant flash, layered hills fading into the
// rain, a dark lake reflecting the sky and a grassy shore with a lone tree.
// Usage: vellumine-storm-art OUT.jpg [WIDTH HEIGHT]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 20261218;

// Height (0 top .. 1 bottom) of a hill ridge at horizontal position u.
float Ridge(float u, float base, float amplitude, float frequency, std::uint32_t seed) {
  const float n = Fbm(u * frequency, 0.5f, 5, seed, 0.55f);
  const float sharp = 1.0f - std::fabs(2.0f * ValueNoise(u * frequency * 0.7f, 3.1f, seed + 7) - 1.0f);
  return base - amplitude * (0.65f * n + 0.35f * sharp);
}

Rgba SkyAt(float u, float v, float aspect) {
  // Gradient from a dark zenith to a cold, brighter horizon.
  const Rgba zenith{0.035f, 0.045f, 0.075f, 1};
  const Rgba horizon{0.23f, 0.25f, 0.31f, 1};
  Rgba c = Mix(zenith, horizon, Smooth(0.0f, 0.62f, v));

  // Clouds: warped fractal noise, stretched horizontally, with billowed undersides.
  const float x = u * aspect * 1.8f, y = v * 4.2f;
  const float wx = Fbm(x * 0.7f + 5.2f, y * 0.7f + 1.3f, 4, kSeed + 11);
  const float wy = Fbm(x * 0.7f + 9.7f, y * 0.7f + 2.8f, 4, kSeed + 23);
  const float n = Fbm(x + 2.2f * wx, y * 1.3f + 1.6f * wy, 7, kSeed + 31, 0.55f);
  const float billow = 1.0f - std::fabs(2.0f * Fbm(x * 2.5f + wx, y * 2.5f, 5, kSeed + 37) - 1.0f);
  const float fade = 1.0f - 0.7f * Smooth(0.38f, 0.64f, v);
  const float density = Clamp01(Smooth(0.40f, 0.60f, n) * 0.85f + 0.3f * billow * Smooth(0.3f, 0.6f, n)) * fade;

  // A flash deep inside the clouds, right of centre: it shows through thin
  // cloud and lights the edges of the thick.
  const float fx = (u - 0.64f) * aspect * 0.8f, fy = (v - 0.26f) * 1.5f;
  const float glow = std::exp(-(fx * fx + fy * fy) / 0.05f);
  const float core = std::exp(-(fx * fx + fy * fy) / 0.006f);
  const float edge = density * (1.0f - density) * 4.0f;
  const float rim = glow * (0.35f * (1.0f - density) + 0.8f * edge) + core * (1.0f - density) * 0.6f;

  const Rgba cloudDark{0.035f, 0.04f, 0.058f, 1};
  const Rgba cloudLit{0.30f, 0.32f, 0.40f, 1};
  const float lit = Clamp01(0.15f + 1.4f * (billow - 0.5f) * 0.5f + 0.8f * (n - 0.5f));
  Rgba cloud = Mix(cloudDark, cloudLit, lit * 0.7f);
  c = Mix(c, cloud, density);
  c.r += 0.50f * rim;
  c.g += 0.55f * rim;
  c.b += 0.80f * rim;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.jpg [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const int W = argc >= 4 ? std::atoi(argv[2]) : 1920;
  const int H = argc >= 4 ? std::atoi(argv[3]) : 1080;
  if (W < 16 || H < 16 || W > 8192 || H > 8192) {
    std::fprintf(stderr, "storm-art: size out of range\n");
    return 2;
  }
  const float aspect = static_cast<float>(W) / static_cast<float>(H);
  Canvas img(W, H);

  const float horizon = 0.655f;   // the lake's far shore
  const float shore = 0.86f;      // where the foreground grass begins

  // Hill layers, far to near: colour moves from the haze towards near-black.
  struct Layer {
    float base, amplitude, frequency;
    Rgba colour;
  };
  const Layer layers[] = {
      {horizon - 0.04f, 0.2f, 1.7f, {0.17f, 0.185f, 0.23f, 1}},
      {horizon - 0.012f, 0.13f, 2.9f, {0.11f, 0.12f, 0.155f, 1}},
      {horizon + 0.004f, 0.075f, 4.6f, {0.055f, 0.062f, 0.08f, 1}},
  };

  for (int py = 0; py < H; ++py) {
    const float v = (static_cast<float>(py) + 0.5f) / static_cast<float>(H);
    for (int px = 0; px < W; ++px) {
      const float u = (static_cast<float>(px) + 0.5f) / static_cast<float>(W);
      Rgba c;
      if (v < horizon) {
        c = SkyAt(u, v, aspect);
        for (int i = 0; i < 3; ++i) {
          const Layer& L = layers[i];
          const float top = Ridge(u, L.base, L.amplitude, L.frequency, kSeed + 100 + static_cast<std::uint32_t>(i));
          if (v > top) {
            // Mist gathers at the foot of each hill.
            const float mist = Smooth(top, L.base + 0.03f, v) * 0.35f;
            c = Mix(L.colour, Rgba{0.2f, 0.21f, 0.26f, 1}, mist * (1.0f - 0.3f * static_cast<float>(i)));
          }
        }
      } else {
        // The lake mirrors the sky, darker and broken by ripples.
        const float depth = (v - horizon) / (shore - horizon);
        const float ripple = (ValueNoise(u * 60.0f, v * 380.0f, kSeed + 200) - 0.5f) * 0.012f * (0.3f + depth);
        const float mv = horizon - (v - horizon) * 0.9f + ripple;
        Rgba r = SkyAt(u + ripple * 0.6f, std::max(0.0f, mv), aspect);
        for (int i = 0; i < 3; ++i) {
          const Layer& L = layers[i];
          const float top = Ridge(u + ripple * 0.4f, L.base, L.amplitude, L.frequency,
                                  kSeed + 100 + static_cast<std::uint32_t>(i));
          if (mv > top) r = L.colour;
        }
        const float dark = 0.55f - 0.25f * depth;
        c = {r.r * dark, r.g * dark, r.b * (dark + 0.05f), 1};
        // Glints of the flash on the water.
        const float glint = std::exp(-std::pow((u - 0.64f) * aspect * 3.0f, 2.0f)) *
                            Smooth(0.55f, 0.9f, ValueNoise(u * 220.0f, v * 900.0f, kSeed + 201));
        c.r += 0.25f * glint;
        c.g += 0.27f * glint;
        c.b += 0.33f * glint;
      }
      img.At(px, py) = c;
    }
  }

  // The shore: a dark band with an uneven top edge.
  for (int px = 0; px < W; ++px) {
    const float u = (static_cast<float>(px) + 0.5f) / static_cast<float>(W);
    const float edge = shore - 0.03f * Fbm(u * 6.0f, 1.7f, 4, kSeed + 300);
    for (int py = static_cast<int>(edge * static_cast<float>(H)); py < H; ++py) {
      const float v = static_cast<float>(py) / static_cast<float>(H);
      const float shade = 0.035f + 0.02f * Fbm(u * 40.0f, v * 40.0f, 3, kSeed + 301);
      img.At(px, py) = {shade, shade * 1.05f, shade * 1.2f, 1};
    }
  }

  // Grass blades along the shore: thin curved strokes, slightly windblown.
  Rng rng(kSeed + 400);
  const int blades = W * 3;
  for (int i = 0; i < blades; ++i) {
    const float u = rng.Next();
    const float baseV = shore - 0.02f * Fbm(u * 6.0f, 1.7f, 4, kSeed + 300) + rng.Range(0.0f, 0.12f);
    const float len = rng.Range(0.02f, 0.075f) * static_cast<float>(H);
    const float lean = rng.Range(0.15f, 0.55f);
    const float x0 = u * static_cast<float>(W), y0 = baseV * static_cast<float>(H);
    const float shade = rng.Range(0.015f, 0.05f);
    const int steps = static_cast<int>(len);
    for (int s = 0; s < steps; ++s) {
      const float t = static_cast<float>(s) / static_cast<float>(steps);
      const float x = x0 + lean * len * t * t;
      const float y = y0 - len * t;
      const float width = 1.6f * (1.0f - t) + 0.4f;
      for (int dx = -2; dx <= 2; ++dx) {
        const float cover = Clamp01(width - std::fabs(static_cast<float>(dx)));
        img.Blend(static_cast<int>(x) + dx, static_cast<int>(y), {shade, shade * 1.1f, shade * 1.3f, 1}, cover);
      }
    }
  }

  // A lone tree on the left of the shore: recursive branches.
  struct Brancher {
    Canvas& img;
    Rng& rng;
    void Branch(float x, float y, float angle, float length, float width, int depth) {
      if (depth == 0 || length < 2.0f) return;
      const float x1 = x + std::cos(angle) * length, y1 = y - std::sin(angle) * length;
      const int steps = static_cast<int>(length * 1.5f) + 1;
      for (int s = 0; s <= steps; ++s) {
        const float t = static_cast<float>(s) / static_cast<float>(steps);
        const float cx = x + (x1 - x) * t, cy = y + (y1 - y) * t;
        const float r = width * (1.0f - 0.3f * t);
        const int ir = static_cast<int>(r) + 1;
        for (int dy = -ir; dy <= ir; ++dy)
          for (int dx = -ir; dx <= ir; ++dx) {
            const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            img.Blend(static_cast<int>(cx) + dx, static_cast<int>(cy) + dy, {0.02f, 0.022f, 0.03f, 1},
                      Clamp01(r - d + 0.5f));
          }
      }
      const int children = depth > 6 ? 2 : 3;
      for (int k = 0; k < children; ++k) {
        const float spread = rng.Range(0.25f, 0.7f) * (k == 0 ? -1.0f : 1.0f) * (k == 2 ? 0.3f : 1.0f);
        // The wind bends the crown to the right.
        Branch(x1, y1, angle + spread - 0.06f, length * rng.Range(0.62f, 0.8f), width * 0.68f, depth - 1);
      }
    }
  };
  Rng treeRng(kSeed + 500);
  Brancher tree{img, treeRng};
  tree.Branch(0.16f * static_cast<float>(W), (shore + 0.02f) * static_cast<float>(H), 1.62f,
              0.11f * static_cast<float>(H), 0.009f * static_cast<float>(H), 9);

  // Rain haze: faint slanted streaks over everything, denser far away.
  Rng rain(kSeed + 600);
  const int streaks = W * H / 900;
  for (int i = 0; i < streaks; ++i) {
    const float x = rain.Range(0.0f, static_cast<float>(W)), y = rain.Range(0.0f, static_cast<float>(H));
    const float len = rain.Range(12.0f, 40.0f);
    const float a = rain.Range(0.02f, 0.06f);
    for (int s = 0; s < static_cast<int>(len); ++s) {
      img.AddLight(static_cast<int>(x + static_cast<float>(s) * 0.18f), static_cast<int>(y + static_cast<float>(s)),
                   {0.6f, 0.65f, 0.75f, 1}, a * std::sin(3.14159f * static_cast<float>(s) / len));
    }
  }

  Vignette(img, 0.45f, 0.35f);

  if (std::string(argv[1]).ends_with(".png") ? !img.WritePng(argv[1]) : !img.WriteJpeg(argv[1], 92)) {
    std::fprintf(stderr, "storm-art: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
