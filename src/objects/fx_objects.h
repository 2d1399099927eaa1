#pragma once
// The runtime objects of effect particle systems, glow particle systems,
// screen effects and particle generators. Each owns the clone of its item
// (DS_ABObj::constructor) and keeps it again under the item's own type:
//
//   DS_FXObj         quads of a DS_FXParticleSystemCtrl drawn with its effect
//   DS_GlowingObj    the same with a glow: three passes over a 512 x 512
//                    target of its own (DS_GlowEffectCtrl)
//   DS_BrushObj      one DS_FX_Constructor over the canvas, layer 4
//   DS_ParticlesObj  the quad batches of a DS_ParticleGenerator, every slot
//                    forwarded to the generator
//
// All drawing, and the effect settings the glow passes make (technique,
// textures, colour), go through the draw services the object is rendered with.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/render_target.h"
#include "scene/draw_services.h"
#include "docres/doc_res_manager.h"
#include "geometry/mesh.h"
#include "sprites/particle_geom.h"
#include "geometry/vertex_types.h"
#include "platform/gfx/math.h"
#include "objects/fx_interfaces.h"
#include "scene/scene_item.h"

namespace vel {

namespace gfx {
class Effect;
class Texture;
}  // namespace gfx

// ---- effect particle systems ------------------------------------------------------

class DS_FXObj : public DS_ABObj {
 public:
  // Attaches the particle pool to the clone (which creates the particles on
  // the context's device) and lets the clone load its effect (PrepareEffect).
  DS_FXObj(std::unique_ptr<DS_FXParticleSystemCtrl> clone, SceneContext& context);
  ~DS_FXObj() override;

  // The clone's ApplyEffectParameters; when it answers true the canvas draws
  // the quads with the clone's effect.
  void Render(DrawServices& services) override;
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  bool HitTest(const SceneContext&, Point) override { return false; }
  // Steps the particles with the local time and refills the quads.
  void Advance(float localTime) override;

  DS_FXParticleSystemCtrl& FxProp() const { return *fxProp_; }

  ParticleGeomArray sprites;

 private:
  DS_FXParticleSystemCtrl* fxProp_;  // the clone, owned by DS_ABObj::constructor
};

// The composite colour of a glow: the glow colour with alpha = the time
// line's visibility x the glow strength.
gfx::Vec4 GlowBlendColor(const DS_GlowEffectCtrl& glow);

class DS_GlowingObj : public DS_FXObj {
 public:
  static constexpr int kGlowTargetSize = 512;

  // As DS_FXObj; then a 512 x 512 glow target of its own under a new key.
  DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> clone, SceneContext& context);
  ~DS_GlowingObj() override;

  // Three passes with the clone's effect: the glow sprites into the glow
  // target ("Blend_Max"), that target over the scene copy ("Blend_Screen" for
  // additive items, else "Blend_Normal", tinted by GlowBlendColor), then the
  // sprites themselves ("Common"). Without an effect only the sprites are
  // drawn, alpha blended.
  void Render(DrawServices& services) override;
  // 1 while enabled and able to composite (CanComposite): the composite pass
  // reads the scene drawn so far. A glow that asked for a copy and then drew
  // no composite would leave the picture in the copy, off the screen.
  int UsesSceneCopy() override;
  // The clone's BeginFrame, then the DS_FXObj step.
  void Advance(float localTime) override;

  DS_GlowEffectCtrl& GlowProp() const { return *glowProp_; }

  // The object's own glow target. (The player keeps it here rather than in
  // the document resources; it is re-made when it has lost its textures.)
  RenderTargetPair glowTarget;
  Guid glowKey;

 private:
  // An effect, a device and a glow target of its own (made again when it
  // has lost its textures): all the composite pass needs.
  bool CanComposite();

  DS_GlowEffectCtrl* glowProp_;
};

// ---- screen effects ------------------------------------------------------------------

class DS_BrushObj : public DS_ABObj {
 public:
  static constexpr int kLayer = 4;

  // The clone's AttachResources with the context (its effect and mask picture).
  DS_BrushObj(std::unique_ptr<DS_FX_Constructor> clone, SceneContext& context);
  ~DS_BrushObj() override;

  // The clone's RenderEffect.
  void Render(DrawServices& services) override;
  // The clone's Reserved6.
  void Reserved2(int value) override;
  void OnScreenResized() override {}
  // 1 while enabled with a nonzero mode and an effect (the effect reads the
  // scene drawn so far).
  int UsesSceneCopy() override;
  int GetLayer() override { return kLayer; }
  bool HitTest(const SceneContext&, Point) override { return false; }
  // The clone's StepTime, enabled or not.
  void Advance(float localTime) override;

  DS_FX_Constructor& Fx() const { return *fx_; }

 private:
  DS_FX_Constructor* fx_;
};

// ---- particle generators ---------------------------------------------------------

class DS_ParticlesObj : public DS_ABObj {
 public:
  using Batch = DS_SpriteArrayT<PCT>;

  // Starts with no batches and lets the generator prepare it (PrepareObject);
  // its batches are made on the context's device.
  DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> clone, SceneContext& context);
  ~DS_ParticlesObj() override;

  // Generator slots: RenderParticles, Reserved6, UsesSceneCopy, HitTest
  // (with the window point), AdvanceParticles.
  void Render(DrawServices& services) override;
  void Reserved2(int value) override;
  void OnScreenResized() override {}
  int UsesSceneCopy() override;
  bool HitTest(const SceneContext& context, Point p) override;
  void Advance(float localTime) override;

  DS_ParticleGenerator& Generator() const { return *generator_; }

  // ---- quad batches (what generators draw) ----
  // n empty batches with counts 0 (any earlier batches are dropped).
  void CreateBatches(std::size_t n);
  // Batch i holds at least `quads` quads afterwards (rebuilt larger when it
  // held fewer; batches never shrink) and draws `quads`. False when i is not
  // a batch or the count is beyond what one batch can hold.
  bool EnsureBatch(std::size_t i, std::uint32_t quads);
  // The whole vertex array of batch i, locked; null when there is no such
  // batch or it cannot be locked.
  PCT* LockBatch(std::size_t i);
  void UnlockBatch(std::size_t i);
  // Copies one quad's four vertices into quad slot k of locked vertices.
  static void WriteQuad(PCT* vertices, std::uint32_t k, const std::array<PCT, 4>& quad);

  std::size_t BatchCount() const { return batches.size(); }
  // Quads batch i draws (0 for no such batch).
  std::uint32_t BatchQuads(std::size_t i) const { return i < counts.size() ? counts[i] : 0; }

  std::vector<std::unique_ptr<Batch>> batches;
  std::vector<std::uint32_t> counts;

 private:
  DS_ParticleGenerator* generator_;
  gfx::Device* device_;  // where the batches are made
};

}  // namespace vel
