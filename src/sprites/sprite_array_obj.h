#pragma once
// The runtime object of every sprite particle system: it owns the clone of
// its item, a pool of particle records and the quads they become, together
// with the picture they are drawn with.
//
// Pictures come through SpriteImageResolver, a process-wide seam the host
// points at the current document resource manager (GetTextureSet,
// GetModuleAnimation, AddImage). Unset, objects get no picture and version 1
// items keep their embedded frames unconverted. Tests install fakes.
//
// Drawing: Render hands the object's one draw record (DrawRecord) to the
// draw services' DrawSpriteArray.
#include <cstdint>
#include <functional>
#include <memory>

#include "docres/file_link.h"
#include "docres/texture_set.h"
#include "sprites/particle_geom.h"
#include "scene/draw_services.h"
#include "scene/scene_item.h"
#include "scene/sprite_prop.h"

namespace vel {

namespace gfx {
class Texture;
}  // namespace gfx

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

// ---- the object ------------------------------------------------------------------

class DS_SpriteArrayObj : public DS_ABObj {
 public:
  // Takes the item clone: looks up its picture, attaches the particle pool
  // (which creates the particles at once) and takes the second texture.
  explicit DS_SpriteArrayObj(std::unique_ptr<DS_BaseSpriteProp> clone);
  ~DS_SpriteArrayObj() override;

  // DrawSpriteArray with DrawRecord().
  void Render(DrawServices& services) override;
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

  SpriteArrayDraw DrawRecord() const;
  DS_BaseSpriteProp& SpriteProp() const { return *prop_; }

  AnimatedTexture<ParticleGeomArray> sprites;

 private:
  DS_BaseSpriteProp* prop_;  // the clone, owned by DS_ABObj::constructor
};

}  // namespace vel
