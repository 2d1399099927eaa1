/*
 * Keeps a pool of sprite particles and writes them as textured quads. Attach ties the pool to the
 * particle count of a DS_BaseSpriteProp, and ResizePool grows it when that count asks for more. In
 * each frame StepParticles moves the clock and the particles on, then FillQuads writes the
 * vertices from their new state. The free functions place, move, size, colour and fade a single
 * particle.
 */
#include "sprites/particle_geom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "params/random.h"
#include "params/scaled.h"

namespace vel {

// ---- particle operations ---------------------------------------------------

PixelBounds ItemPixelBounds(const DS_ViewObjCtrl& item) {
  // The fractions become pixels of the current scene size, so bounds taken earlier do not follow a
  // resize. A leftFraction of 0.25 in a scene 800 wide gives 200.
  const SceneDimensions size = item.sceneSize;
  const float w = static_cast<float>(size.width);
  const float h = static_cast<float>(size.height);
  return {item.leftFraction * w, item.rightFraction * w, item.lowerFraction * h, item.upperFraction * h};
}

bool HalfChance() { return (vel::rand() & 1) != 0; }

gfx::Vec3 RandomPointInBounds(const PixelBounds& b) {
  const float x = RandomRange(b.left, b.right);
  const float y = RandomRange(b.lower, b.upper);
  return {x, y, 0.0f};
}

void Move(SpriteParticle& p, float dt) {
  p.position.x += p.velocity.x * dt;
  p.position.y += p.velocity.y * dt;
}

// The longer side gets the drawn size, and aspect is height over width: size 100 gives halves of
// 50 x 25 at aspect 0.5 and 25 x 50 at aspect 2. An aspect of 0 never reaches the division.
void ApplySize(const DS_BaseSpriteProp& prop, SpriteParticle& p) {
  const float s = prop.DrawnSize(p.scale);
  const float h = s * 0.5f;
  if (p.aspect < 1.0f) {
    p.halfWidth = h;
    p.halfHeight = h * p.aspect;
  } else {
    p.halfHeight = h;
    p.halfWidth = h / p.aspect;
  }
}

// The property holds red in its low byte, the vertex wants it above green and blue: 0x332211
// becomes 0x112233 below the alpha byte. Alpha is the transparency scaled by the particle's fade.
void ComputeColour(const DS_BaseSpriteProp& prop, SpriteParticle& p) {
  const std::uint32_t a = detail::LowByteOf(static_cast<float>(prop.transparency.Result()) * p.fade);
  const std::uint32_t ref = prop.colour.Value();
  const std::uint32_t red = ref & 0xFFu;
  const std::uint32_t green = (ref >> 8) & 0xFFu;
  const std::uint32_t blue = (ref >> 16) & 0xFFu;
  p.colour = a << 24 | red << 16 | green << 8 | blue;
}

void Twinkle(DS_BaseSpriteProp& prop, SpriteParticle& p, bool respawn) {
  const float f = p.fade + prop.step * p.twinkleRate;
  if (f < prop.alphaMin) {
    // Runs before the fade is set, so the particle starts again at alphaMin whatever InitParticle
    // does to it, and the rate it leaves is the one negated.
    if (respawn) prop.InitParticle(p);
    p.fade = prop.alphaMin;
    p.twinkleRate = -p.twinkleRate;
  } else if (f > prop.alphaMax) {
    p.fade = prop.alphaMax;
    p.twinkleRate = -p.twinkleRate;
  } else {
    p.fade = f;
  }
}

// The test is strict: with the last event at 5 and an interval of 2, time 7 does not fire yet. The
// next interval counts from now, so a late frame is not caught up.
bool ElapsedSince(SpriteParticle& p, float now, float interval) {
  if (!(now - p.lastEventTime > interval)) return false;
  p.lastEventTime = now;
  return true;
}

// ---- ParticleGeomArray ---------------------------------------------------------

void ParticleGeomArray::Attach(DS_BaseSpriteProp& prop, float imageAspect) {
  spriteProp = &prop;
  // The frames of an image strip lie side by side: one frame is that much narrower.
  aspect_ = imageAspect;
  // A strip of 400 x 100 has aspect 0.25; with four frames, one frame has aspect 1.
  if (prop.animated && prop.frameCount > 0) aspect_ *= static_cast<float>(prop.frameCount);
  bindings_.SetOwner(this);
  // Bound last, because ResizePool and CreateParticle read spriteProp and aspect_.
  bindings_.Bind(prop.particleCount, &ParticleGeomArray::ResizePool);
}

void ParticleGeomArray::ResizePool(std::uint32_t n) {
  if (n == 0 || !spriteProp) return;
  n = std::min(n, kMaxQuads);
  Resize(n);
  sizedFor = n;
  quadsStale = true;
  // The pool only grows. After a drop from 200 to 50 the 200 particles stay and are still stepped,
  // while WriteQuads stops at the quad count.
  if (particles.capacity() < n) particles.reserve(n);
  while (particles.size() < n) CreateParticle();
}

void ParticleGeomArray::CreateParticle() {
  DS_BaseSpriteProp& prop = *spriteProp;
  SpriteParticle p;
  p.aspect = aspect_;
  p.scale = RandomRange(prop.scaleMin, prop.scaleMax);
  ApplySize(prop, p);
  p.twinkleRate = RandomSign() * prop.twinkleRate;
  ComputeColour(prop, p);
  particles.push_back(p);
  // Called on the stored particle, after size, rate and colour are set, so InitParticle can
  // replace any of them.
  prop.InitParticle(particles.back());
}

void ParticleGeomArray::StepParticles(float t) {
  if (!spriteProp) return;
  DS_BaseSpriteProp& prop = *spriteProp;
  prop.AdvanceClock(t);
  prop.speed.Advance(t);
  for (SpriteParticle& p : particles) prop.UpdateParticle(p);
}

void ParticleGeomArray::FillQuads() {
  if (!spriteProp) return;
  const std::uint32_t count = std::min(spriteProp->particleCount.Value(), kMaxQuads);
  // Skips the fill until the quads have been resized to the wanted count; quadsStale then stays as
  // it was.
  if (count == 0 || QuadCount() != count) return;
  if (!Lock()) return;
  WriteQuads(vertices);
  Unlock();
  quadsStale = false;
  ++fillCount;
}

void ParticleGeomArray::WriteQuads(PCT* out) {
  visibleEnd = 0;
  if (!spriteProp || !out) return;
  const DS_BaseSpriteProp& prop = *spriteProp;
  const std::size_t n = std::min<std::size_t>(QuadCount(), particles.size());
  const bool flipU = prop.flipU.Value() != 0;
  const bool flipV = prop.flipV.Value() != 0;
  const bool strip = prop.animated != 0;
  const std::uint32_t frames = std::max<std::uint32_t>(prop.frameCount, 1);
  const float frameWidth = 1.0f / static_cast<float>(frames);
  // No frames per second: the frame never advances.
  const bool frameTimed = prop.framesPerSecond > 0.0f;
  const float frameInterval = frameTimed ? 1.0f / prop.framesPerSecond : 0.0f;

  for (std::size_t k = 0; k < n; ++k) {
    const SpriteParticle& p = particles[k];
    const gfx::Vec3 ex = p.axisX * (2.0f * p.halfWidth);
    const gfx::Vec3 ey = p.axisY * (2.0f * p.halfHeight);
    // The corner at the low end of both axes. For position (10, 10), halves 2 and 1 and unturned
    // axes it is (8, 9), and the corners run (8, 11), (8, 9), (12, 11), (12, 9); us and vs below
    // follow that order.
    const gfx::Vec3 c = p.position - p.axisX * p.halfWidth - p.axisY * p.halfHeight;
    const gfx::Vec3 corners[4] = {c + ey, c, c + ex + ey, c + ex};
    const std::uint32_t colour = prop.ApplyVisibility(p.colour);
    // One past the last quad that shows: alphas 0, 255, 0 give 2.
    if ((colour >> 24) != 0) visibleEnd = static_cast<std::uint32_t>(k + 1);

    float uA = p.uRange.x, uB = p.uRange.y;
    if (flipU) std::swap(uA, uB);
    float vA = p.vRange.x, vB = p.vRange.y;
    if (flipV) std::swap(vA, vB);
    if (strip) {
      // Frame and time belong to the array, so the strip moves at most one frame per fill, however
      // many particles there are.
      if (frameTimed && prop.clock - frameTime > frameInterval) {
        frame = prop.NextFrame(frame);
        frameTime = prop.clock;
      } else if (frameTime > prop.clock) {
        frameTime = 0.0f;  // the clock was reset
      }
      // Replaces the particle's own u range: frame 2 of 4 takes 0.5 to 0.75.
      uA = static_cast<float>(frame) * frameWidth;
      uB = static_cast<float>(frame + 1) * frameWidth;
      if (flipU) std::swap(uA, uB);
    }

    PCT* q = out + 4 * k;
    const float us[4] = {uA, uA, uB, uB};
    const float vs[4] = {vB, vA, vB, vA};
    for (int i = 0; i < 4; ++i) {
      q[i].x = corners[i].x;
      q[i].y = corners[i].y;
      q[i].z = corners[i].z;
      q[i].colour = colour;
      q[i].u = us[i];
      q[i].v = vs[i];
    }
  }
}

// Goes with a clock that starts again: an old lastEventTime ahead of it would hold ElapsedSince
// back until the clock caught up.
void ParticleGeomArray::ResetParticleTimers() {
  for (SpriteParticle& p : particles) {
    p.holdTime = 0.0f;
    p.heldFor = 0.0f;
    p.eventInterval = 0.0f;
    p.lastEventTime = 0.0f;
  }
}

std::uint32_t ParticleGeomArray::DrawCount() const {
  if (!spriteProp) return 0;
  return std::min(spriteProp->GetCount(), QuadCount());
}

}  // namespace vel
