// Paints the pictures of the common resource module, by resource id:
//   5  default wallpaper picture (JPEG)     6  letterbox border texture (2 x 2 BMP)
//   28 lightning bolt sprite (PNG, alpha)   30 lightning flash glow (PNG, alpha)
//   31 rain drop streak (PNG, alpha)
// Usage: vellumine-common-art OUTDIR   (writes OUTDIR/<id>.<ext>)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "art.h"

using namespace art;

namespace {

constexpr std::uint32_t kSeed = 5150;

// A soft dawn gradient with drifting haze: what a new canvas shows before the
// author picks a picture.
Canvas DefaultPicture() {
  const int W = 1024, H = 768;
  Canvas c(W, H);
  const Rgba top{0.10f, 0.16f, 0.32f, 1}, mid{0.55f, 0.42f, 0.55f, 1}, low{0.96f, 0.70f, 0.50f, 1};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float u = static_cast<float>(x) / W, v = static_cast<float>(y) / H;
      Rgba k = v < 0.6f ? Mix(top, mid, Smooth(0.0f, 0.6f, v)) : Mix(mid, low, Smooth(0.6f, 1.0f, v));
      const float haze = Fbm(u * 4.0f, v * 9.0f, 5, kSeed) * Smooth(0.2f, 0.9f, v);
      k = Mix(k, Rgba{1.0f, 0.88f, 0.8f, 1}, 0.25f * haze);
      c.At(x, y) = k;
    }
  return c;
}

// Midpoint-displaced polyline from (x0, y0) to (x1, y1).
std::vector<std::pair<float, float>> Jagged(float x0, float y0, float x1, float y1, float roughness, int levels,
                                            Rng& rng) {
  std::vector<std::pair<float, float>> pts{{x0, y0}, {x1, y1}};
  float offset = roughness;
  for (int l = 0; l < levels; ++l) {
    std::vector<std::pair<float, float>> next;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      next.push_back(pts[i]);
      const float mx = (pts[i].first + pts[i + 1].first) * 0.5f;
      const float my = (pts[i].second + pts[i + 1].second) * 0.5f;
      next.push_back({mx + rng.Range(-offset, offset), my + rng.Range(-offset, offset) * 0.3f});
    }
    next.push_back(pts.back());
    pts.swap(next);
    offset *= 0.55f;
  }
  return pts;
}

// Draws a glowing stroke: a hot core and a wide, faint halo.
void GlowStroke(Canvas& c, const std::vector<std::pair<float, float>>& pts, float core, float halo, float strength) {
  const Rgba hot{0.9f, 0.93f, 1.0f, 1};
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const float ax = pts[i].first, ay = pts[i].second, bx = pts[i + 1].first, by = pts[i + 1].second;
    const int minx = static_cast<int>(std::min(ax, bx) - halo) - 1, maxx = static_cast<int>(std::max(ax, bx) + halo) + 1;
    const int miny = static_cast<int>(std::min(ay, by) - halo) - 1, maxy = static_cast<int>(std::max(ay, by) + halo) + 1;
    const float dx = bx - ax, dy = by - ay, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    for (int y = std::max(miny, 0); y <= std::min(maxy, c.Height() - 1); ++y)
      for (int x = std::max(minx, 0); x <= std::min(maxx, c.Width() - 1); ++x) {
        const float t = Clamp01(((static_cast<float>(x) - ax) * dx + (static_cast<float>(y) - ay) * dy) / len2);
        const float px = ax + t * dx - static_cast<float>(x), py = ay + t * dy - static_cast<float>(y);
        const float d = std::sqrt(px * px + py * py);
        const float a = strength * (Clamp01(core - d + 0.5f) + 0.35f * std::exp(-d * d / (halo * halo)));
        Rgba& p = c.At(x, y);
        const float na = std::max(p.a, Clamp01(a));
        p = {hot.r, hot.g, hot.b, na};
      }
  }
}

Canvas BoltSprite() {
  const int W = 256, H = 512;
  Canvas c(W, H, {0.8f, 0.85f, 1.0f, 0.0f});
  Rng rng(kSeed + 28);
  const auto trunk = Jagged(W * 0.5f, 4, W * 0.46f, H - 6.0f, 45.0f, 7, rng);
  GlowStroke(c, trunk, 2.2f, 10.0f, 1.0f);
  // Branches leave the trunk downwards and fade out.
  for (int b = 0; b < 5; ++b) {
    const size_t at = 10 + static_cast<size_t>(rng.Next() * static_cast<float>(trunk.size() - 30));
    const auto [sx, sy] = trunk[at];
    const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
    const auto branch = Jagged(sx, sy, std::clamp(sx + side * rng.Range(30, 90), 12.0f, W - 12.0f), sy + rng.Range(60, 160), 25.0f, 5, rng);
    GlowStroke(c, branch, 1.2f, 6.0f, 0.7f);
  }
  return c;
}

Canvas GlowSprite() {
  const int S = 256;
  Canvas c(S, S, {0.75f, 0.8f, 1.0f, 0.0f});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f) / S * 2 - 1, dy = (static_cast<float>(y) + 0.5f) / S * 2 - 1;
      const float d2 = dx * dx + dy * dy;
      c.At(x, y).a = Clamp01(std::exp(-d2 * 4.0f) - 0.018f) * (d2 < 1 ? 1.0f : 0.0f);
    }
  return c;
}

Canvas DropSprite() {
  const int W = 8, H = 64;
  Canvas c(W, H, {0.85f, 0.9f, 1.0f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / W * 2 - 1, v = (static_cast<float>(y) + 0.5f) / H;
      // Brightest near the leading (lower) end, a fading tail above.
      c.At(x, y).a = Clamp01(1.0f - u * u * 1.6f) * std::pow(v, 1.5f) * 0.85f;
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
  Canvas border(2, 2, {0.03f, 0.03f, 0.035f, 1});
  const bool ok = DefaultPicture().WriteJpeg(dir + "/5.jpg", 90) && border.WriteBmp24(dir + "/6.bmp") &&
                  BoltSprite().WritePng(dir + "/28.png") && GlowSprite().WritePng(dir + "/30.png") &&
                  DropSprite().WritePng(dir + "/31.png");
  if (!ok) {
    std::fprintf(stderr, "common-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
