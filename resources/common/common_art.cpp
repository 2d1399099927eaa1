// Paints the pictures of the common resource module, by resource id:
//   5  default wallpaper picture (JPEG)     6  letterbox border texture (2 x 2 BMP)
//   28 lightning bolt sprite (PNG, alpha)   30 lightning flash glow (PNG, alpha)
//   31 rain drop streak (PNG, alpha)
// Default sprites of the particle systems (PNG, alpha; drawn upright, the
// top row at the smaller scene y):
//   120 fish facing +x   121 bird in flight   122 ghost wisp   123 blossom petal
//   124 light shaft      125 four-point sparkle  126 fog puff  127 grass blade
//   128 glowing orb      129 flower on its stem  130 electric discharge
// Editor icons (PNG, alpha):
//   2016 a sound item: a loudspeaker with two sound waves
// Usage: vellumine-common-art OUTDIR   (writes OUTDIR/<id>.<ext>)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "art.h"

using namespace art;

namespace {

// Base seed for noise and random placement. The sprites that use it add their resource id, such as
// kSeed + 28 for the bolt, so their patterns differ from one another. Changing it redraws every
// picture built on Fbm or Rng.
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
      // Both branches give exactly `mid` at v = 0.6, since the first Smooth has reached 1 there
      // and the second is still 0. Move the split and both Smooth ranges together, or a seam
      // appears.
      Rgba k = v < 0.6f ? Mix(top, mid, Smooth(0.0f, 0.6f, v)) : Mix(mid, low, Smooth(0.6f, 1.0f, v));
      // The unequal scales stretch the haze sideways: a noise cell of the first octave is 256
      // pixels wide (1024 / 4) but only about 85 tall (768 / 9). The Smooth factor keeps the top
      // fifth of the sky clear.
      const float haze = Fbm(u * 4.0f, v * 9.0f, 5, kSeed) * Smooth(0.2f, 0.9f, v);
      k = Mix(k, Rgba{1.0f, 0.88f, 0.8f, 1}, 0.25f * haze);
      c.At(x, y) = k;
    }
  return c;
}

// Draws a glowing stroke: a hot core and a wide, faint halo.
void GlowStroke(Canvas& c, const std::vector<std::pair<float, float>>& pts, float core, float halo, float strength) {
  const Rgba hot{0.9f, 0.93f, 1.0f, 1};
  // Each segment is painted on its own, over its bounding box grown by `halo`. Fewer than two
  // points draw nothing.
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const float ax = pts[i].first, ay = pts[i].second, bx = pts[i + 1].first, by = pts[i + 1].second;
    const int minx = static_cast<int>(std::min(ax, bx) - halo) - 1, maxx = static_cast<int>(std::max(ax, bx) + halo) + 1;
    const int miny = static_cast<int>(std::min(ay, by) - halo) - 1, maxy = static_cast<int>(std::max(ay, by) + halo) + 1;
    // The floor on the squared length avoids a division by zero when two neighbouring points
    // coincide; such a segment is drawn as a dot.
    const float dx = bx - ax, dy = by - ay, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    // The loops are clipped to the canvas because At does no bounds check, so callers may pass
    // points that lie outside.
    for (int y = std::max(miny, 0); y <= std::min(maxy, c.Height() - 1); ++y)
      for (int x = std::max(minx, 0); x <= std::min(maxx, c.Width() - 1); ++x) {
        // Position of the nearest point along the segment, clamped to 0..1 so that pixels past an
        // end measure their distance to that end, which gives round caps.
        const float t = Clamp01(((static_cast<float>(x) - ax) * dx + (static_cast<float>(y) - ay) * dy) / len2);
        const float px = ax + t * dx - static_cast<float>(x), py = ay + t * dy - static_cast<float>(y);
        const float d = std::sqrt(px * px + py * py);
        // The core is solid up to core - 0.5 and gone at core + 0.5: with core 2.2 it fades
        // between 1.7 and 2.7 pixels. The halo adds 0.35 on the line itself and falls to about
        // 0.13 at a distance of `halo`.
        const float a = strength * (Clamp01(core - d + 0.5f) + 0.35f * std::exp(-d * d / (halo * halo)));
        Rgba& p = c.At(x, y);
        // Taking the maximum instead of adding keeps joints and crossings from growing brighter
        // than the strokes themselves. The colour is replaced outright, so this suits canvases
        // that hold nothing but glow.
        const float na = std::max(p.a, Clamp01(a));
        p = {hot.r, hot.g, hot.b, na};
      }
  }
}

Canvas BoltSprite() {
  const int W = 256, H = 512;
  Canvas c(W, H, {0.8f, 0.85f, 1.0f, 0.0f});
  Rng rng(kSeed + 28);
  // Seven rounds of splitting turn 2 points into 129. The vertical share of 0.3 keeps the zigzag
  // mostly sideways, so the bolt still reads as falling.
  const auto trunk = Jagged(W * 0.5f, 4, W * 0.46f, H - 6.0f, 45.0f, 7, rng, 0.3f);
  GlowStroke(c, trunk, 2.2f, 10.0f, 1.0f);
  // Branches leave the trunk downwards and fade out.
  for (int b = 0; b < 5; ++b) {
    // With 129 trunk points this picks an index from 10 to 108, so no branch starts close to
    // either end of the trunk. The trunk must keep more than 30 points, or the unsigned
    // subtraction wraps.
    const size_t at = 10 + static_cast<size_t>(rng.Next() * static_cast<float>(trunk.size() - 30));
    const auto [sx, sy] = trunk[at];
    const float side = rng.Next() < 0.5f ? -1.0f : 1.0f;
    // The branch's end is held 12 pixels inside the left and right borders. Its lower end can pass
    // the bottom row, where GlowStroke clips it.
    const auto branch = Jagged(sx, sy, std::clamp(sx + side * rng.Range(30, 90), 12.0f, W - 12.0f), sy + rng.Range(60, 160), 25.0f, 5, rng, 0.3f);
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
      // exp(-4) is about 0.0183, so subtracting 0.018 brings the glow almost to zero at the rim,
      // and the cut to a disc leaves no visible edge. Change the falloff and the offset together.
      c.At(x, y).a = Clamp01(std::exp(-d2 * 4.0f) - 0.018f) * (d2 < 1 ? 1.0f : 0.0f);
    }
  return c;
}

Canvas DropSprite() {
  const int W = 8, H = 64;
  Canvas c(W, H, {0.85f, 0.9f, 1.0f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Sampled at pixel centres, u runs from -0.875 to 0.875 over the 8 columns. The outermost
      // two come out fully transparent, as 1.6 * 0.875 squared exceeds 1.
      const float u = (static_cast<float>(x) + 0.5f) / W * 2 - 1, v = (static_cast<float>(y) + 0.5f) / H;
      // Brightest near the leading (lower) end, a fading tail above.
      c.At(x, y).a = Clamp01(1.0f - u * u * 1.6f) * std::pow(v, 1.5f) * 0.85f;
    }
  return c;
}


// ---- particle-system sprites ----

// Coverage of an ellipse with a soft one-pixel edge.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  const float dx = (x - cx) / rx, dy = (y - cy) / ry;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Scaling by the shorter radius makes the edge one pixel wide along that axis and softer along
  // the longer one. With radii 46 and 20, full coverage is reached 1 pixel inside the outline
  // vertically but 2.3 pixels inside it horizontally. On the outline and beyond, the result is 0.
  return Clamp01((1.0f - d) * std::min(rx, ry));
}

Canvas FishSprite() {
  const int W = 128, H = 64;
  Canvas c(W, H, {1.0f, 0.55f, 0.15f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float body = Ellipse(fx, fy, 70, 32, 46, 20);
      // A forked tail on the left: the fish faces +x.
      const float t = Clamp01((38.0f - fx) / 30.0f);
      // The tail fills the band between t * 10 and 4 + t * 22 from the midline. Where it meets the
      // body (t = 0) that is 0 to 4 pixels, and at fx = 8 (t = 1) it is 10 to 26, which opens the
      // fork.
      const float tail = fx < 40 && fx > 6 && std::abs(fy - 32) < 4 + t * 22 && std::abs(fy - 32) > t * 10 ? 1.0f : 0.0f;
      const float a = std::max(body, tail * 0.95f);
      // Noise mottles the skin between 0.75 and 1, and the last term darkens it by up to 0.3
      // towards the belly.
      const float shade = 0.75f + 0.25f * Fbm(fx / 10, fy / 10, 3, kSeed + 120) - 0.3f * Smooth(20, 52, fy);
      Rgba k{1.0f * shade, 0.55f * shade, 0.12f * shade, a};
      // Comes after the body colour because it replaces the whole pixel. The threshold leaves a
      // hard-edged disc of radius 3.5.
      if (Ellipse(fx, fy, 100, 27, 4, 4) > 0.5f) k = {0.05f, 0.05f, 0.08f, 1};  // eye
      c.At(x, y) = k;
    }
  return c;
}

Canvas BirdSprite() {
  const int W = 128, H = 64;
  Canvas c(W, H, {0.12f, 0.12f, 0.15f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // Two wings bent down from a small body: a gull seen from afar.
      const float u = (fx - 64.0f) / 60.0f;
      // Height of the wing's centre line, with y growing downwards: 30 at the body, 17 halfway out
      // and 40 at the tip, so the wing arches up and then droops.
      const float wing = 30.0f - 18.0f * std::sin(std::abs(u) * 3.1415927f) + 10.0f * std::abs(u);
      // Half the wing's thickness, from 6 pixels at the body down to 1 at the tip.
      const float thick = 5.0f * (1.0f - std::abs(u)) + 1.0f;
      const float a = std::abs(u) < 1 ? Clamp01(thick - std::abs(fy - wing)) : 0.0f;
      c.At(x, y).a = std::max(a, Ellipse(fx, fy, 64, 31, 6, 5));
    }
  return c;
}

Canvas GhostSprite() {
  const int W = 64, H = 96;
  Canvas c(W, H, {0.85f, 0.9f, 1.0f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float head = Ellipse(fx, fy, 32, 30, 22, 24);
      const float sway = 6.0f * std::sin(fy / 12.0f);
      // The half-width narrows from 20 pixels towards zero at the bottom. Sampling at pixel
      // centres keeps fy below H, so the divisor never reaches zero. The Smooth factor hides the
      // tail above y = 30, where the head alone shows.
      const float tail = Clamp01(1.0f - std::abs(fx - 32 - sway) / (20.0f * (1.0f - fy / H))) * Smooth(30, 50, fy);
      const float wisp = 0.6f + 0.4f * Fbm(fx / 9, fy / 9, 4, kSeed + 122);
      c.At(x, y).a = Clamp01(std::max(head, tail) * wisp * 0.8f);
    }
  return c;
}

Canvas PetalSprite() {
  const int S = 64;
  Canvas c(S, S, {1.0f, 0.78f, 0.86f, 0.0f});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // A rounded petal with a notch at the top and a deeper pink base.
      float a = Ellipse(fx, fy, 32, 34, 20, 26);
      // A V-shaped cut: 4 pixels to each side at y = 8, the petal's top edge, closing to a point
      // at y = 16.
      if (std::abs(fx - 32) < 4 - (fy - 8) * 0.5f && fy < 16) a = 0;
      // Both colours carry the same alpha, so Mix blends the tint and leaves the coverage as it
      // is.
      c.At(x, y) = Mix(Rgba{1.0f, 0.85f, 0.9f, a}, Rgba{0.95f, 0.45f, 0.6f, a}, Smooth(30, 60, fy));
    }
  return c;
}

Canvas RaySprite() {
  const int W = 64, H = 256;
  Canvas c(W, H, {1.0f, 0.96f, 0.82f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / W * 2 - 1, v = (static_cast<float>(y) + 0.5f) / H;
      // The Gaussian alone would still be above zero at the borders; the linear factor takes it
      // down to nothing there, so the shaft has no hard sides.
      const float across = std::exp(-u * u * 5.0f) * (1.0f - std::abs(u));
      c.At(x, y).a = Clamp01(across * Smooth(0.0f, 0.25f, v) * (1.0f - Smooth(0.6f, 1.0f, v)) * 0.6f);
    }
  return c;
}

Canvas SparkleSprite() {
  const int S = 64;
  Canvas c(S, S, {1.0f, 1.0f, 0.95f, 0.0f});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      // Folding both axes with abs means one quadrant's formula draws all four points of the star.
      const float dx = std::abs((static_cast<float>(x) + 0.5f) / S * 2 - 1);
      const float dy = std::abs((static_cast<float>(y) + 0.5f) / S * 2 - 1);
      // Each ray is about 2.7 pixels wide to either side of its axis (32 / 12) and fades linearly
      // to its tip. The two overlap in the middle, where the sum passes 1 and is clamped below.
      const float rays = Clamp01(1.0f - dx * 12.0f) * (1.0f - dy) + Clamp01(1.0f - dy * 12.0f) * (1.0f - dx);
      c.At(x, y).a = Clamp01(rays + std::exp(-(dx * dx + dy * dy) * 40.0f));
    }
  return c;
}

Canvas FogSprite() {
  const int S = 128;
  Canvas c(S, S, {0.92f, 0.93f, 0.96f, 0.0f});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / S * 2 - 1, v = (static_cast<float>(y) + 0.5f) / S * 2 - 1;
      const float fall = Clamp01(1.0f - std::sqrt(u * u + v * v));
      const float n = Fbm(static_cast<float>(x) / 24, static_cast<float>(y) / 24, 4, kSeed + 126);
      // Noise scales the density between 0.3 and 1.2, so it thins the puff without tearing holes
      // in it, while the squared falloff is zero from the inscribed circle outwards.
      c.At(x, y).a = Clamp01(fall * fall * (0.3f + 0.9f * n));
    }
  return c;
}

Canvas GrassSprite() {
  const int W = 32, H = 128;
  Canvas c(W, H, {0.3f, 0.6f, 0.2f, 0.0f});
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, v = (static_cast<float>(y) + 0.5f) / H;
      // Tapers from its foot (the bottom row) to the tip, with a slight curve.
      const float centre = 16.0f + 5.0f * (1.0f - v) * (1.0f - v);
      // Half the blade's width: about 8 pixels at the foot and 1 at the tip. With the centre
      // moving from 16 to 21, the blade stays inside the 32 columns.
      const float half = 1.0f + 7.0f * v;
      const float a = Clamp01(half - std::abs(fx - centre));
      c.At(x, y) = Mix(Rgba{0.55f, 0.8f, 0.3f, a}, Rgba{0.15f, 0.42f, 0.12f, a}, v);
    }
  return c;
}

Canvas OrbSprite() {
  const int S = 64;
  Canvas c(S, S, {1.0f, 0.85f, 0.55f, 0.0f});
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / S * 2 - 1, v = (static_cast<float>(y) + 0.5f) / S * 2 - 1;
      const float d = std::sqrt(u * u + v * v);
      // A soft central glow plus a thin ring at radius 0.7, about 1.6 pixels to either side and at
      // most half opaque by itself.
      c.At(x, y).a = Clamp01(std::exp(-d * d * 6.0f) + 0.5f * Clamp01(1.0f - std::abs(d - 0.7f) * 20.0f));
    }
  return c;
}

Canvas FlowerSprite() {
  const int W = 64, H = 128;
  Canvas c(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // The stem rises from the foot (bottom centre) to a five-petal blossom.
      const float stem = fy > 36 ? Clamp01(2.0f - std::abs(fx - 32 - 3.0f * std::sin(fy / 20.0f))) : 0.0f;
      const float ang = std::atan2(fy - 28, fx - 32);
      const float r = std::sqrt((fx - 32) * (fx - 32) + (fy - 28) * (fy - 28));
      // The outline swings between radius 12 and 24 five times per turn, which makes the petals.
      const float petals = Clamp01((18.0f + 6.0f * std::cos(5.0f * ang) - r) * 0.8f);
      const float heart = Clamp01(6.0f - r);
      // The layers are chosen in order: stem, then petals, then heart, each replacing the colour
      // beneath. The stem starts at y = 36, inside the blossom, so no gap shows between them.
      Rgba k{0.2f, 0.55f, 0.2f, stem};
      // Keeping the larger alpha stops a petal's faint edge from cutting a see-through line across
      // the stem.
      if (petals > 0) k = {0.95f, 0.35f + 0.3f * r / 24.0f, 0.5f, std::max(petals, stem)};
      if (heart > 0) k = {1.0f, 0.85f, 0.2f, 1};
      c.At(x, y) = k;
    }
  return c;
}

Canvas DischargeSprite() {
  const int S = 128;
  Canvas c(S, S, {0.7f, 0.8f, 1.0f, 0.0f});
  Rng rng(kSeed + 130);
  for (int b = 0; b < 4; ++b) {
    const float a = rng.Range(0, 6.2831853f);
    // The arcs end 58 pixels from the centre, which leaves 6 pixels to the border for the halo of
    // 5.
    const auto arc = Jagged(64, 64, 64 + std::cos(a) * 58, 64 + std::sin(a) * 58, 18.0f, 5, rng, 0.3f);
    GlowStroke(c, arc, 1.2f, 5.0f, 0.9f);
  }
  return c;
}

// 32 x 32: a loudspeaker (a square and a cone) facing right, two arcs in front.
Canvas SoundIcon() {
  const int S = 32;
  Canvas c(S, S);
  const Rgba ink{0.92f, 0.94f, 1.0f, 1};
  for (int y = 0; y < S; ++y)
    for (int x = 0; x < S; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      const float dy = std::abs(fy - 16.0f);
      const bool box = fx >= 4 && fx <= 10 && dy <= 4;
      const bool cone = fx > 10 && fx <= 17 && dy <= 4 + (fx - 10);
      const float r = std::sqrt((fx - 17) * (fx - 17) + dy * dy);
      // Limits the waves to a wedge of about 50 degrees above and below the axis, measured from
      // the cone's mouth at (17, 16), the point the arcs are centred on.
      const bool front = fx > 18 && dy < (fx - 17) * 1.2f;
      const float wave = front ? std::max(Clamp01(1.2f - std::abs(r - 6.0f)), Clamp01(1.2f - std::abs(r - 11.0f))) : 0.0f;
      const float a = (box || cone) ? 1.0f : wave;
      if (a > 0) c.At(x, y) = {ink.r, ink.g, ink.b, a};
    }
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes: 2 for a missing argument, 1 when a picture cannot be written, 0 on success.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  Canvas border(2, 2, {0.03f, 0.03f, 0.035f, 1});
  // The chain stops at the first failure, so later pictures are neither painted nor written, and
  // those already on disk stay there. Each file's stem is its resource id.
  const bool ok = DefaultPicture().WriteJpeg(dir + "/5.jpg", 90) && border.WriteBmp24(dir + "/6.bmp") &&
                  BoltSprite().WritePng(dir + "/28.png") && GlowSprite().WritePng(dir + "/30.png") &&
                  DropSprite().WritePng(dir + "/31.png") && FishSprite().WritePng(dir + "/120.png") &&
                  BirdSprite().WritePng(dir + "/121.png") && GhostSprite().WritePng(dir + "/122.png") &&
                  PetalSprite().WritePng(dir + "/123.png") && RaySprite().WritePng(dir + "/124.png") &&
                  SparkleSprite().WritePng(dir + "/125.png") && FogSprite().WritePng(dir + "/126.png") &&
                  GrassSprite().WritePng(dir + "/127.png") && OrbSprite().WritePng(dir + "/128.png") &&
                  FlowerSprite().WritePng(dir + "/129.png") && DischargeSprite().WritePng(dir + "/130.png") &&
                  SoundIcon().WritePng(dir + "/2016.png");
  if (!ok) {
    std::fprintf(stderr, "common-art: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
