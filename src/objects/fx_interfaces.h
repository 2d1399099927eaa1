#pragma once
// The item bases whose runtime objects draw through an effect or manage
// their own particles:
//
//   DS_ParticleSystemCtrl > DS_FXParticleSystemCtrl > DS_GlowEffectCtrl
//       effect particle systems (DS_FXObj) and glow particle systems (DS_GlowingObj)
//   DS_ABObj_Constructor > DS_FX_Constructor      screen effects (DS_BrushObj)
//   DS_ABObj_Constructor > DS_ParticleGenerator   particle generators (DS_ParticlesObj)
//
// Each base declares the operations its runtime object calls, with the
// behaviour every member shares; what a member draws and how it moves is its
// own. The runtime objects live in geometry/fx_objects.h, which also defines
// the CreateObject of these bases.
//
// Persistence: none of these bases writes a level of its own here. Persist is
// the one they inherit (the DS_BaseSpriteProp level for the effect particle
// systems, the DS_ABObj_Constructor level for effects and generators); a
// member writes its own levels and those of the bases above it, in the
// document order, before calling down.
//
// Device resources come from the scene context's resources when an object is
// made; without resources items get no effect and no mask, and their objects
// draw what they can without.
#include <cstdint>
#include <functional>
#include <memory>

#include "docres/doc_res_manager.h"
#include "document/ds_string.h"
#include "docres/file_link.h"
#include "params/color.h"
#include "params/media_param.h"
#include "params/scaled.h"
#include "particles/particle_system.h"
#include "scene/scene_item.h"

namespace vel {

namespace gfx {
class Effect;
class Texture;
}  // namespace gfx

class DrawServices;
class DS_ParticlesObj;
class ParticleGeomArray;

// A picture of the document named by identity rather than by file link: the
// document's GUID table keys it; `texture` holds it once an object has looked
// it up.
struct DocResourceRef {
  Guid guid;
  ds_string name;
  std::uint8_t flag = 1;
  std::shared_ptr<gfx::Texture> texture;
};

// ---- effect particle systems ------------------------------------------------

// A particle system whose quads are drawn through an effect. CreateObject is
// the sprite-array one it inherits; the members that are drawn by a DS_FXObj
// create one themselves:
//
//   std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override {
//     PrepareLegacyPictures(context);
//     return std::make_unique<DS_FXObj>(CloneAs(*this), context);
//   }
class DS_FXParticleSystemCtrl : public DS_ParticleSystemCtrl {
 public:
  DS_FXParticleSystemCtrl() = default;
  // The clone shares the loaded effect.
  DS_FXParticleSystemCtrl(const DS_FXParticleSystemCtrl&) = default;

  // Called once by the runtime object when it is made: effect := the effect
  // of effectLink in the context's resources (null when missing).
  virtual void PrepareEffect(SceneContext& context);
  // Called by DS_FXObj in every Render: sets the effect's parameters for this
  // frame and answers whether to draw the quads with it. The base sets
  // nothing and answers true.
  virtual bool ApplyEffectParameters(DrawServices& services, ParticleGeomArray& sprites);

  DS_HLSLEffectFile effectLink;
  std::shared_ptr<gfx::Effect> effect;

 protected:
  // Turns the embedded frames of an old document into linked pictures
  // (through the context's resources) before the item is cloned, as the
  // sprite-array CreateObject does.
  void PrepareLegacyPictures(SceneContext& context);
};

// A particle system drawn with a glow: DS_GlowingObj renders the quads into
// a target of its own, lays that over the scene tinted with the glow colour
// at the glow strength, then draws the quads themselves on top.
class DS_GlowEffectCtrl : public DS_FXParticleSystemCtrl {
 public:
  DS_GlowEffectCtrl() = default;
  DS_GlowEffectCtrl(const DS_GlowEffectCtrl&) = default;

  // A DS_GlowingObj owning a clone.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  // The base, then glowTexture from the second sprite texture link and
  // spriteTexture from the main one (the first frame of each picture; null
  // when a picture is missing).
  void PrepareEffect(SceneContext& context) override;
  // Called by the glowing object every frame before the particles step.
  // Nothing here.
  virtual void BeginFrame();

  // The glow strength: 1.0 at the default value 100.
  float GlowStrength() const { return glowIntensity.Result(); }

  MediaColor glowColour{0};
  UINTSclaleTo<float> glowIntensity{100, 0.01f, 0.0f};
  std::shared_ptr<gfx::Texture> glowTexture;    // drawn into the glow target
  std::shared_ptr<gfx::Texture> spriteTexture;  // the sprites over their glow
};

// ---- screen effects ----------------------------------------------------------

// An item that runs one effect over the slide canvas: over the picture in
// mode 0, over the scene drawn so far otherwise (the canvas then hands its
// object a copy of that scene).
class DS_FX_Constructor : public DS_ABObj_Constructor {
 public:
  DS_FX_Constructor() = default;
  // The clone shares the effect and the mask picture.
  DS_FX_Constructor(const DS_FX_Constructor&) = default;

  // A DS_BrushObj owning a clone.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  // Called once on the clone when its object is made: effect := the effect
  // of effectLink, then maskRef.texture := the picture under maskRef's GUID
  // (null when the document has none), both from the context's resources.
  virtual void AttachResources(SceneContext& context);
  // One frame of the effect's clock at the item's local time.
  virtual void StepTime(float time) = 0;
  // Sets the effect's parameters for this frame and draws through the services.
  virtual void RenderEffect(DrawServices& services) = 0;

  gfx::Texture* MaskTexture() const { return maskRef.texture.get(); }

  // 0: the effect works on the picture; nonzero: on the scene drawn so far.
  MediaParamT<std::int32_t> mode{0};
  DS_HLSLEffectFile effectLink;
  DocResourceRef maskRef;
  std::shared_ptr<gfx::Effect> effect;
};

// ---- particle generators ------------------------------------------------------

// An item whose particles are born, live and die while it runs. Its runtime
// object, DS_ParticlesObj, holds the quad batches the generator fills and
// forwards every frame's work to the generator.
class DS_ParticleGenerator : public DS_ABObj_Constructor {
 public:
  DS_ParticleGenerator() = default;
  DS_ParticleGenerator(const DS_ParticleGenerator&) = default;

  // A DS_ParticlesObj owning a clone.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  // Draws the particles into the object's quad batches and through the canvas.
  virtual void RenderParticles(DrawServices& services, DS_ParticlesObj& object) = 0;
  // One frame at the item's local time t: emit, move and kill particles.
  virtual void AdvanceParticles(float t, DS_ParticlesObj& object) = 0;
  // Called once when the object is made, its batches empty: sets up what the
  // generator draws with (batches, textures and effects from the context).
  virtual void PrepareObject(DS_ParticlesObj& object, SceneContext& context) = 0;
  // Pointer input from a host that forwards it, at the window point: false.
  virtual bool HitTest(Point p);
  // Whether the generator needs a copy of the scene drawn so far: false.
  virtual bool UsesSceneCopy();
};

}  // namespace vel
