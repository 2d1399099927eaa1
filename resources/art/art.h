#pragma once
// Small procedural-art toolkit for the pictures the player ships: a float RGBA
// canvas, deterministic value noise and writers for PNG, JPEG and BMP.
// Everything is computed from fixed seeds, so a build always makes the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace art {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

inline Rgba Mix(const Rgba& x, const Rgba& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Smooth(float e0, float e1, float x) {
  const float t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

class Canvas {
 public:
  Canvas(int w, int h, Rgba fill = {0, 0, 0, 0}) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, fill) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  Rgba& At(int x, int y) { return px_[static_cast<size_t>(y) * w_ + x]; }
  const Rgba& At(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }

  // "Over" compositing of a colour with coverage `a` at a pixel.
  void Blend(int x, int y, const Rgba& c, float a) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
    Rgba& d = At(x, y);
    a = Clamp01(a);
    d.r += (c.r - d.r) * a;
    d.g += (c.g - d.g) * a;
    d.b += (c.b - d.b) * a;
    d.a = d.a + a * (1 - d.a);
  }
  // Adds light (premultiplied by `a`), keeping alpha as the maximum coverage.
  void AddLight(int x, int y, const Rgba& c, float a) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || a <= 0) return;
    Rgba& d = At(x, y);
    d.r += c.r * a;
    d.g += c.g * a;
    d.b += c.b * a;
    d.a = std::max(d.a, Clamp01(a));
  }

  // 8-bit RGBA, rows top to bottom.
  std::vector<std::uint8_t> Bytes(bool withAlpha) const;

  bool WritePng(const std::string& path) const;
  bool WriteJpeg(const std::string& path, int quality) const;
  bool WriteBmp24(const std::string& path) const;

 private:
  int w_, h_;
  std::vector<Rgba> px_;
};

// Deterministic 32-bit hash and value noise in [0, 1].
inline std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}
inline float Lattice(int x, int y, std::uint32_t seed) {
  return static_cast<float>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) & 0xFFFFFF) /
         static_cast<float>(0xFFFFFF);
}
inline float ValueNoise(float x, float y, std::uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const float a = Lattice(xi, yi, seed), b = Lattice(xi + 1, yi, seed);
  const float c = Lattice(xi, yi + 1, seed), d = Lattice(xi + 1, yi + 1, seed);
  return a + (b - a) * fx + (c - a) * fy + (a - b - c + d) * fx * fy;
}
// Fractal sum of `octaves` value-noise layers, normalised to [0, 1].
inline float Fbm(float x, float y, int octaves, std::uint32_t seed, float gain = 0.5f) {
  float sum = 0, amp = 1, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * ValueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 101u);
    norm += amp;
    amp *= gain;
    x *= 2.03f;
    y *= 2.03f;
  }
  return sum / norm;
}

// A small linear congruential generator for placement decisions.
class Rng {
 public:
  explicit Rng(std::uint32_t s) : s_(s) {}
  float Next() {
    s_ = s_ * 1664525u + 1013904223u;
    return static_cast<float>(s_ >> 8) / static_cast<float>(1u << 24);
  }
  float Range(float a, float b) { return a + (b - a) * Next(); }

 private:
  std::uint32_t s_;
};

// Midpoint-displaced polyline from (x0, y0) to (x1, y1): `levels` rounds of
// splitting every segment and moving its middle by up to `roughness`
// (vertically by `verticalShare` of that), the reach shrinking each round.
inline std::vector<std::pair<float, float>> Jagged(float x0, float y0, float x1, float y1, float roughness, int levels,
                                                   Rng& rng, float verticalShare = 1.0f) {
  std::vector<std::pair<float, float>> pts{{x0, y0}, {x1, y1}};
  float offset = roughness;
  for (int l = 0; l < levels; ++l) {
    std::vector<std::pair<float, float>> next;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
      next.push_back(pts[i]);
      const float mx = (pts[i].first + pts[i + 1].first) * 0.5f;
      const float my = (pts[i].second + pts[i + 1].second) * 0.5f;
      next.push_back({mx + rng.Range(-offset, offset), my + rng.Range(-offset, offset) * verticalShare});
    }
    next.push_back(pts.back());
    pts.swap(next);
    offset *= 0.55f;
  }
  return pts;
}

// Darkens the picture towards its edges by up to `strength`, starting at
// `inner` (0 is the centre, about 1 the middle of an edge); leaves it opaque.
inline void Vignette(Canvas& img, float strength, float inner) {
  const int W = img.Width(), H = img.Height();
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      const float dx = (static_cast<float>(px) / static_cast<float>(W) - 0.5f) * 1.6f;
      const float dy = (static_cast<float>(py) / static_cast<float>(H) - 0.5f) * 1.4f;
      const float k = 1.0f - strength * Smooth(inner, 1.1f, std::sqrt(dx * dx + dy * dy));
      Rgba& c = img.At(px, py);
      c.r *= k;
      c.g *= k;
      c.b *= k;
      c.a = 1;
    }
}

}  // namespace art
