#pragma once
// The runtime object of every sprite particle system: it owns the clone of
// its item, a pool of particle records and the quads they become, together
// with the picture they are drawn with.
//
// Two seams connect it to the rest of the player, both process-wide and set
// by the host once:
//
//  - SpriteImageResolver: where pictures come from. The host points it at the
//    current document resource manager (GetTextureSet, GetModuleAnimation,
//    AddImage). Unset, objects get no picture and version 1 items keep their
//    embedded frames unconverted. Tests install fakes.
//
//  - Drawing. Render(canvas) hands the object to the canvas draw hook
//    (SetSpriteArrayCanvasDraw; the canvas's DrawSpriteArray service). Until a
//    hook is set, Render draws on the current device itself with
//    DrawSpriteArrayObject. That function sets exactly the states the canvas
//    draws sprite arrays with; the world transform (view transforms plus the
//    object's matrix) goes through SetSpriteArrayWorldTransform, which the
//    canvas sets to the view manager's. Unset, it only sets the WORLD matrix.
#include <cstdint>
#include <functional>
#include <memory>

#include "docres/file_link.h"
#include "docres/texture_set.h"
#include "sprites/particle_geom.h"
#include "scene/scene_item.h"
#include "scene/sprite_prop.h"

namespace vel {

namespace gfx {
class Device;
class Texture;
}  // namespace gfx

class DS_2D_Light;

// ---- pictures ------------------------------------------------------------------

struct SpriteImageResolver {
  // The link's texture set (a still picture or an image strip).
  std::function<TextureSet(const DS_ImageFileLink&)> textureSet;
  // The multi-frame picture stored as one module resource (texture mode 1).
  std::function<TextureSet(const DS_FileLink3&)> moduleAnimation;
  // Registers embedded frames as a document picture (version 1 items).
  AddImageResource addImage;
};

void SetSpriteImageResolver(SpriteImageResolver resolver);
const SpriteImageResolver& GetSpriteImageResolver();

// What the canvas needs to draw one sprite array object.
struct SpriteArrayDrawInfo {
  const gfx::Matrix* world = nullptr;            // the object's matrix; null: WORLD is already set
  gfx::Texture* texture = nullptr;               // current frame of the picture
  gfx::Texture* secondTexture = nullptr;         // second pass, or null
  std::int32_t additive = 0;                     // the item's blend option
  const DS_IndexedMesh<PCT>* mesh = nullptr;     // quads (4 vertices, 6 indices each)
  std::uint32_t quadCount = 0;                   // quads to draw from the start
};

// ---- the object ------------------------------------------------------------------

class DS_SpriteArrayObj : public DS_ABObj {
 public:
  // Takes the item clone: looks up its picture, attaches the particle pool
  // (which creates the particles at once) and takes the second texture.
  explicit DS_SpriteArrayObj(std::unique_ptr<DS_BaseSpriteProp> clone);
  ~DS_SpriteArrayObj() override;

  // Through the canvas draw hook; without one, straight onto the current device.
  void Render(DS_2D_Light* canvas) override;
  void Reserved2(int) override {}
  // The scene size changed: the clone's pixel bounds follow.
  void OnScreenResized() override;
  // The clone's HitTest at the point as floats.
  bool HitTest(Point p) override;
  // The clone's time line and clock, then every particle's timers.
  void ResetTimeLine() override;
  // Steps the particles, the picture's frame, and refills the quads (with a
  // static layout only when the frame changed or the quads were resized).
  void Advance(float localTime) override;

  SpriteArrayDrawInfo DrawInfo() const;
  DS_BaseSpriteProp& SpriteProp() const { return *prop_; }

  AnimatedTexture<ParticleGeomArray> sprites;

 private:
  DS_BaseSpriteProp* prop_;  // the clone, owned by DS_ABObj::constructor
};

// ---- drawing seam ----------------------------------------------------------------

// Draws a sprite array object on the canvas (set by the canvas).
using SpriteArrayCanvasDraw = std::function<void(DS_2D_Light* canvas, const DS_SpriteArrayObj& object)>;
void SetSpriteArrayCanvasDraw(SpriteArrayCanvasDraw draw);

// Applies the view transforms and makes `world` the world matrix (set by the canvas).
using SpriteArrayWorldTransform = std::function<void(gfx::Device& device, const gfx::Matrix& world)>;
void SetSpriteArrayWorldTransform(SpriteArrayWorldTransform transform);

// Draws the quads: culling off, alpha blending, texture x diffuse; additive
// (DESTBLEND ONE) when the item blends additively and has no second texture;
// the second texture drawn again over it (additive when the blend option is 1);
// afterwards blending off and DESTBLEND INVSRCALPHA.
void DrawSpriteArray(const SpriteArrayDrawInfo& info, gfx::Device& device);
void DrawSpriteArrayObject(const DS_SpriteArrayObj& object, gfx::Device& device);

}  // namespace vel
