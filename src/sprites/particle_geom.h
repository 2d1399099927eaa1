#pragma once
// Particles of sprite particle systems and the quad array that shows them.
//
//   SpriteParticle        one particle record
//   particle operations   what every particle-system class does to a record
//                         (size, colour, twinkle, bound tests, ...)
//   ParticleGeomArray     the pool of records bound to a sprite property set,
//                         and the quads they become
//   AnimatedTexture<G>    G plus the picture it is drawn with, stepping through
//                         the frames of a multi-frame picture
//
// Simulation and drawing meet only in FillQuads: records are initialised and
// stepped by the sprite property set's InitParticle / UpdateParticle, and
// FillQuads turns the first count-parameter records into quads.
//
// Coordinates are scene pixels: x from the item's left to its right bound,
// y from its lower to its upper bound.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "docres/texture_set.h"
#include "geometry/mesh.h"
#include "geometry/vertex_types.h"
#include "params/bindings.h"
#include "platform/gfx/math.h"
#include "scene/sprite_prop.h"

namespace vel {

struct SpriteParticle {
  gfx::Vec3 aux;                  // class-specific (flows: factors on the flow direction)
  gfx::Vec3 velocity;             // pixels per second of item time; z is class-specific
  gfx::Vec3 position{100.0f, 100.0f, 0.0f};  // sprite centre
  float scale = 1.0f;             // size factor
  gfx::Matrix spin;               // per-frame turn of the axes (fog)
  gfx::Vec2 vRange{0.0f, 1.0f};   // v at the low and the high y edge
  gfx::Vec2 uRange{0.0f, 1.0f};   // u at the low and the high x edge
  float halfWidth = 0.0f;         // signed half extent along axisX; negative mirrors
  float halfHeight = 0.0f;        // signed half extent along axisY
  float aspect = 1.0f;            // picture height / width of one frame
  gfx::Vec3 axisX{1.0f, 0.0f, 0.0f};
  gfx::Vec3 axisY{0.0f, 1.0f, 0.0f};
  float fade = 1.0f;              // alpha factor, normally 0..1
  float lastEventTime = 0.0f;     // time of the last timed event
  float eventInterval = 0.0f;     // class-specific interval
  std::int32_t boundIndex = -1;   // side of the bound control holding it, -1 none
  std::int32_t entering = 0;      // 1 while coming back in after wrapping
  float holdTime = 0.0f;          // until when a bound control holds it
  float heldFor = 0.0f;           // how long it has been held
  std::uint8_t held = 0;          // 1 while held by a bound control
  std::uint32_t colour = 0;       // vertex colour, A8R8G8B8
  float twinkleRate = 0.0f;       // signed fade speed per second
};

// ---- particle operations ---------------------------------------------------
// All single precision, all draws from the shared generator vel::rand().

// An item's four bounds in scene pixels: its bound fractions times the scene
// size, computed anew on every call.
struct PixelBounds {
  float left = 0.0f;
  float right = 0.0f;
  float lower = 0.0f;
  float upper = 0.0f;
};
PixelBounds ItemPixelBounds(const DS_ViewObjCtrl& item);

// One draw of rand(): true when it is odd.
bool HalfChance();
// (RandomRange(left, right), RandomRange(lower, upper), 0), x drawn first.
gfx::Vec3 RandomPointInBounds(const PixelBounds& b);
// position += velocity x dt in x and y.
void Move(SpriteParticle& p, float dt);
// Half extents from scale x sprite size and the aspect; the longer side is
// scale x sprite size.
void ApplySize(const DS_BaseSpriteProp& prop, SpriteParticle& p);
// colour = (alpha byte x fade) << 24 | the sprite colour as R8G8B8.
void ComputeColour(const DS_BaseSpriteProp& prop, SpriteParticle& p);
// Moves the fade by step x twinkleRate and turns the rate round at the alpha
// limits; below alpha min a respawning particle is initialised anew first.
void Twinkle(DS_BaseSpriteProp& prop, SpriteParticle& p, bool respawn);
// True when now - lastEventTime > interval, which then moves to now.
bool ElapsedSince(SpriteParticle& p, float now, float interval);

// Bound tests: "outside" means wholly beyond the bound, "crosses" that the
// edge facing the bound has passed it.
inline bool IsOutsideLeft(const PixelBounds& b, const SpriteParticle& p) {
  return b.left > p.position.x + std::abs(p.halfWidth);
}
inline bool IsOutsideRight(const PixelBounds& b, const SpriteParticle& p) {
  return b.right < p.position.x - std::abs(p.halfWidth);
}
inline bool IsOutsideLower(const PixelBounds& b, const SpriteParticle& p) {
  return b.lower > p.position.y + std::abs(p.halfHeight);
}
inline bool IsOutsideUpper(const PixelBounds& b, const SpriteParticle& p) {
  return b.upper < p.position.y - std::abs(p.halfHeight);
}
inline bool CrossesLeft(const PixelBounds& b, const SpriteParticle& p) { return b.left > p.position.x - p.halfWidth; }
inline bool CrossesRight(const PixelBounds& b, const SpriteParticle& p) { return b.right < p.position.x + p.halfWidth; }
inline bool CrossesLower(const PixelBounds& b, const SpriteParticle& p) { return b.lower > p.position.y - p.halfHeight; }
inline bool CrossesUpper(const PixelBounds& b, const SpriteParticle& p) { return b.upper < p.position.y + p.halfHeight; }

// ---- the pool and its quads --------------------------------------------------

class ParticleGeomArray : public DS_SpriteArrayT<PCT> {
 public:
  // The most quads one array holds (16-bit indices); larger counts are held to it.
  static constexpr std::uint32_t kMaxQuads = 16384;

  ParticleGeomArray() = default;

  // Shows the particles of `prop` (not owned; it must outlive the array).
  // `imageAspect` is the picture's height / width (1 for a picture without
  // area). Binds the pool to the count parameter, which sizes it at once.
  void Attach(DS_BaseSpriteProp& prop, float imageAspect);

  // The count parameter changed to n: a nonzero n rebuilds the vertex array
  // for n quads and creates records until the pool holds n. The pool never
  // shrinks.
  void ResizePool(std::uint32_t n);
  // One frame at local time t: the item clock, the speed parameter, then
  // UpdateParticle on every record in creation order.
  void StepParticles(float t);
  // Writes the quads of the first count-parameter records into the locked
  // vertex array; nothing unless the array holds exactly that many quads.
  void FillQuads();
  // The quads of the first `QuadCount()` records, written to `out` (4 vertices
  // per quad). FillQuads calls it on the locked buffer.
  void WriteQuads(PCT* out);
  // Clears every record's timers (hold, event); positions stay.
  void ResetParticleTimers();
  // Quads to draw: GetCount(), held to what the array holds.
  std::uint32_t DrawCount() const;
  // DrawCount() without the quads at its end whose colour has alpha 0 in the
  // last fill: every sprite-array draw takes alpha from the vertex colour
  // times the texture and blends by source alpha, so such a quad changes no
  // pixel, yet the rasteriser would still fill it. 0 when every quad is
  // transparent (a lightning flash between strikes). Before the first fill
  // since a resize nothing is known yet: DrawCount().
  std::uint32_t VisibleDrawCount() const { return quadsStale ? DrawCount() : std::min(DrawCount(), visibleEnd); }

  DS_BaseSpriteProp* spriteProp = nullptr;
  std::vector<SpriteParticle> particles;  // in creation order
  float frameTime = 0.0f;                 // item clock of the last image-strip switch
  std::uint32_t frame = 0;                // the image-strip frame all particles show
  std::uint32_t sizedFor = 0;             // the count the quads were last sized for
  bool quadsStale = true;                 // no fill since the last resize
  std::uint32_t visibleEnd = 0;           // one past the last quad of the last fill with alpha > 0
  std::uint64_t fillCount = 0;            // fills written so far

 private:
  void CreateParticle();

  float aspect_ = 1.0f;
  ParamBindings<ParticleGeomArray> bindings_;
};

// G together with the picture it shows. The texture to draw is the picture's
// frame `imageFrame`; `secondTexture`, when present, is drawn in a second pass.
template <class G>
class AnimatedTexture : public G {
 public:
  // Moves to the next frame of a multi-frame picture once the current one has
  // been shown for its display time; t is the sprite speed's distance. At
  // most one frame per call. True when the frame changed.
  bool StepImage(float t) {
    const std::size_t frames = image.textures.size();
    if (frames == 0) return false;
    if (imageFrame >= frames) imageFrame = 0;
    // A still picture, or a frame without a display time, never moves on.
    if (imageFrame >= image.frameTimes.size()) return false;
    if (static_cast<double>(image.frameTimes[imageFrame]) <=
        static_cast<double>(t) - static_cast<double>(imageFrameStart)) {
      imageFrameStart = t;
      imageFrame = static_cast<std::uint32_t>((imageFrame + 1) % frames);
      return true;
    }
    return false;
  }

  gfx::Texture* CurrentTexture() const { return image.Frame(imageFrame); }

  TextureSet image;
  std::uint32_t imageFrame = 0;
  float imageFrameStart = 0.0f;
  std::shared_ptr<gfx::Texture> secondTexture;
  std::uint32_t reservedTexture = 0;
};

}  // namespace vel
