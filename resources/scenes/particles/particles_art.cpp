// Paints the pictures of the particle sample scene:
//   reef.jpg             a sea floor seen from inside the water: light from
//                        the surface, deep blue below, a sandy floor with
//                        rocks and caustics (1920 x 1080)
//   discharge_strip.png  four frames of an electric discharge side by side
//                        (4 x 128 x 128, alpha), for an image strip whose
//                        frames follow each other at random
// Usage: vellumine-particles-art OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 7310;

// Height (0 top .. 1 bottom) of the sand floor at horizontal position u.
float FloorAt(float u) { return 0.82f - 0.045f * Fbm(u * 3.0f, 0.4f, 4, kSeed + 1) + 0.01f * std::sin(u * 9.0f); }

// Coverage of a rock: a lumpy boulder half sunk into the floor.
float Rock(float u, float v, float cu, float width, float height, std::uint32_t seed) {
  const float du = (u - cu) / width;
  if (std::fabs(du) >= 1.0f) return 0.0f;
  const float round = std::sqrt(1.0f - du * du);
  const float top = FloorAt(cu) - height * round * (0.75f + 0.5f * Fbm(u * 14.0f, 0.5f, 3, seed));
  const float bottom = FloorAt(cu) + 0.3f * height * round;
  return Clamp01((v - top) * 600.0f) * Clamp01((bottom - v) * 600.0f);
}

Canvas Reef(int W, int H) {
  Canvas img(W, H);
  const float aspect = static_cast<float>(W) / static_cast<float>(H);
  const Rgba surface{0.32f, 0.70f, 0.78f, 1}, mid{0.06f, 0.32f, 0.50f, 1}, deep{0.02f, 0.11f, 0.24f, 1};
  const Rgba sand{0.62f, 0.56f, 0.40f, 1}, rock{0.10f, 0.13f, 0.16f, 1};
  for (int py = 0; py < H; ++py) {
    const float v = (static_cast<float>(py) + 0.5f) / static_cast<float>(H);
    for (int px = 0; px < W; ++px) {
      const float u = (static_cast<float>(px) + 0.5f) / static_cast<float>(W);
      // Water: bright under the surface, deep blue towards the floor.
      Rgba c = v < 0.35f ? Mix(surface, mid, Smooth(0.0f, 0.35f, v)) : Mix(mid, deep, Smooth(0.35f, 0.85f, v));
      // The surface seen from below: a bright, rippled band at the top.
      const float ripple = Fbm(u * aspect * 10.0f, v * 60.0f, 4, kSeed + 2);
      const float band = 1.0f - Smooth(0.0f, 0.07f, v);
      c = Mix(c, Rgba{0.75f, 0.93f, 0.95f, 1}, band * (0.35f + 0.5f * ripple));
      // Soft haze of light in the upper water.
      c = Mix(c, surface, 0.18f * Fbm(u * 3.0f, v * 2.0f, 4, kSeed + 3) * (1.0f - Smooth(0.2f, 0.7f, v)));

      const float floor = FloorAt(u);
      if (v > floor) {
        // Sand, darker and bluer with distance from the viewer (higher up),
        // lit by a net of caustics.
        const float grain = Fbm(u * aspect * 40.0f, v * 40.0f, 3, kSeed + 4);
        Rgba s = Mix(sand, Rgba{0.45f, 0.40f, 0.30f, 1}, grain * 0.6f);
        const float n = Fbm(u * aspect * 9.0f, v * 26.0f, 4, kSeed + 5);
        const float caustic = std::pow(1.0f - std::fabs(2.0f * n - 1.0f), 6.0f);
        s.r += 0.30f * caustic;
        s.g += 0.34f * caustic;
        s.b += 0.30f * caustic;
        const float far = 1.0f - Smooth(floor, 1.0f, v);
        c = Mix(s, deep, 0.25f + 0.45f * far);
      }
      // Two groups of rocks on the floor.
      const float r = std::max({Rock(u, v, 0.13f, 0.11f, 0.16f, kSeed + 6), Rock(u, v, 0.22f, 0.06f, 0.08f, kSeed + 7),
                                Rock(u, v, 0.80f, 0.09f, 0.12f, kSeed + 8)});
      if (r > 0.0f) {
        const float shade = 0.7f + 0.6f * Fbm(u * aspect * 20.0f, v * 20.0f, 4, kSeed + 9);
        c = Mix(c, Rgba{rock.r * shade, rock.g * shade, rock.b * shade * 1.2f, 1}, r * 0.92f);
      }
      img.At(px, py) = c;
    }
  }
  Vignette(img, 0.35f, 0.4f);  // the water closes in at the edges
  return img;
}

// Frame k of the discharge: arcs from the centre in new directions, each
// frame its own, with a glow at the centre.
void DischargeFrame(Canvas& c, int k) {
  const float S = 128.0f, x0 = static_cast<float>(k) * S;
  Rng rng(kSeed + 100 + static_cast<std::uint32_t>(k));
  std::vector<std::vector<std::pair<float, float>>> arcs;
  const int count = 3 + k % 2;
  for (int b = 0; b < count; ++b) {
    const float a = rng.Range(0.0f, 6.2831853f);
    const float len = rng.Range(40.0f, 58.0f);
    arcs.push_back(Jagged(64, 64, 64 + std::cos(a) * len, 64 + std::sin(a) * len, 16.0f, 5, rng));
  }
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      float d = 1e9f;
      for (const auto& arc : arcs)
        for (std::size_t i = 0; i + 1 < arc.size(); ++i) {
          const float ax = arc[i].first, ay = arc[i].second, dx = arc[i + 1].first - ax, dy = arc[i + 1].second - ay;
          const float t = Clamp01(((fx - ax) * dx + (fy - ay) * dy) / std::max(dx * dx + dy * dy, 1e-6f));
          const float px = ax + t * dx - fx, py = ay + t * dy - fy;
          d = std::min(d, std::sqrt(px * px + py * py));
        }
      const float r2 = ((fx - 64) * (fx - 64) + (fy - 64) * (fy - 64)) / (S * S);
      const float a = Clamp01(1.3f - d) + 0.4f * std::exp(-d * d / 16.0f) + 0.6f * std::exp(-r2 * 90.0f);
      c.At(static_cast<int>(x0) + x, y) = {0.8f, 0.88f, 1.0f, Clamp01(a)};
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Canvas strip(4 * 128, 128, {0.8f, 0.88f, 1.0f, 0.0f});
  for (int k = 0; k < 4; ++k) DischargeFrame(strip, k);
  if (!Reef(1920, 1080).WriteJpeg(dir + "/reef.jpg", 92) || !strip.WritePng(dir + "/discharge_strip.png")) {
    std::fprintf(stderr, "particles-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
