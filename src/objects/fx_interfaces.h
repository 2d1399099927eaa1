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
#include <vector>
#include <array>

#include "docres/doc_res_manager.h"
#include "document/ds_string.h"
#include "docres/file_link.h"
#include "geometry/mesh.h"
#include "geometry/vertex_types.h"
#include "params/color.h"
#include "params/media_param.h"
#include "params/scaled.h"
#include "params/spatial.h"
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
  // The GUID as the document spelt it, written back unchanged; empty for a
  // GUID made here (ToString is written then).
  ds_string guidText;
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
// object a copy of that scene). The base owns what every effect shares: the
// effect's clock (`speed`, whose distance is the effect's phase), the
// technique choice, the overall scale, the mask picture, a region of four
// corners and its grid, and the draws with the standard parameters
// "Scale", "Mask" and "Background".
//
// Persistence: PersistFxLevel writes the "DS_FX_Constructor" level (version
// 3: speed, mode, the mask reference, the effect link, scale, the region and
// a reserved word; version 1 has neither scale nor region, version 2 only
// the scale) and then the DS_ABObj_Constructor level. Members write their own
// level first and then call it.
class DS_FX_Constructor : public DS_ABObj_Constructor {
 public:
  static constexpr std::uint32_t kFxLevelVersion = 3;

  DS_FX_Constructor() = default;
  // The clone shares the effect and the mask picture; the region's grid is
  // not copied (AttachResources builds it on the clone).
  DS_FX_Constructor(const DS_FX_Constructor& o);

  // A DS_BrushObj owning a clone.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;
  // A fresh identity for the mask reference (new GUID, empty name, flag 1)
  // that still refers to the current mask picture.
  void PrepareResources() override;

  // Called once on the clone when its object is made: effect := the effect
  // of effectLink, then SetMask(the picture under maskRef's GUID, null when
  // the document has none), both from the context's resources. The device
  // is remembered for the region's grid.
  virtual void AttachResources(SceneContext& context);
  // Fills the region's grid from the four `quad` corners: corner k's uv is
  // (x / W, y / H) of the picture the item belongs to (sceneSize).
  virtual void BuildQuad();
  // One frame of the effect's clock at the item's local time: speed advances
  // by its rate x the interval, the interval clamped to 0.2 s.
  virtual void StepTime(float time);
  // Sets the effect's parameters for this frame and draws through the services.
  virtual void RenderEffect(DrawServices& services) = 0;
  virtual void SetMask(std::shared_ptr<gfx::Texture> mask) { maskRef.texture = std::move(mask); }

  gfx::Texture* MaskTexture() const { return maskRef.texture.get(); }

  // ---- what members draw with ----
  // "Scale" (aspect / S, 1 / S), "Mask", "Background", the technique by
  // mode, then the picture quad through every pass.
  void ApplyAndDraw(DrawServices& services);
  // "Scale" (aspect / S, 1 / S, S / aspect, S), "Mask", "Background", the
  // technique by mode; draws nothing.
  void ApplyStandardParameters(DrawServices& services);
  // Mode 0: "Main" over the region's grid; otherwise "MainFX" over the
  // picture quad.
  void DrawRegion(DrawServices& services);

  // Makes the region's grid `columns` x `rows` cells (at least one each, at
  // most 64): (columns + 1) x (rows + 1) vertices, a triangle list.
  void SetGridSize(std::uint32_t columns, std::uint32_t rows);
  // Fills the grid from four corners (as `quad` holds them: 0 (-x, -y),
  // 1 (-x, +y), 2 (+x, -y), 3 (+x, +y)) and uploads it when there is a
  // device. Row j of R runs from c0 + (c2 - c0) j / R to c1 + (c3 - c1) j / R,
  // vertex i of C along it; vertex index j (C + 1) + i. Positions and uv are
  // interpolated alike.
  void FillGrid(const std::array<PT, 4>& corners);

  // The effect's phase: the distance `speed` has covered.
  float Phase() const { return speed.Distance(); }
  // The item's visibility now (1 when its time line is off).
  float CurrentVisibility() const { return timeLine.Visibility(); }

  void PersistFxLevel(FieldVisitor& v);
  std::uint32_t FxLevelVersion() const { return fxLevelVersion_; }

  MediaSpeedParam speed{0, 1.0f, 0.0f};
  // 0: the effect works on the picture ("Main"); nonzero: on the scene
  // drawn so far ("MainFX").
  MediaParamT<std::int32_t> mode{0};
  DS_HLSLEffectFile effectLink;
  UINTSclaleTo<float> scale{50, 0.02f, 0.0f};
  MediaQuad quad;
  MediaParamTB<std::int32_t> reservedOption{0};
  DocResourceRef maskRef;
  std::shared_ptr<gfx::Effect> effect;

  // The region's grid: its vertices as last filled (also without a device)
  // and the mesh drawn from them.
  std::uint32_t gridColumns = 2, gridRows = 2;
  std::vector<PT> gridVertices;
  DS_IndexedMesh<PT> quadMesh;

 private:
  gfx::Device* gridDevice_ = nullptr;
  std::uint32_t fxLevelVersion_ = kFxLevelVersion;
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
