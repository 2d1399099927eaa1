#pragma once
// The runtime object of every sprite particle system: it owns the clone of
// its item, a pool of particle records and the quads they become, together
// with the picture they are drawn with.
//
// Pictures come from the scene context's resources when the object is made
// (GetTextureSet, GetModuleAnimation); without resources it has no picture.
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

// Converts a version 1 item's embedded frames into document pictures through
// the context's resources (DS_BaseSpriteProp::PrepareTextures); without
// resources the frames stay as they are. Called on the loaded item before
// it is cloned.
void PrepareLegacyTextures(DS_BaseSpriteProp& item, SceneContext& context);

// ---- the object ------------------------------------------------------------------

class DS_SpriteArrayObj : public DS_ABObj {
 public:
  // Takes the item clone: looks up its picture in the context's resources,
  // attaches the particle pool (which creates the particles and their quads
  // on the context's device at once) and takes the second texture.
  DS_SpriteArrayObj(std::unique_ptr<DS_BaseSpriteProp> clone, SceneContext& context);
  ~DS_SpriteArrayObj() override;

  // DrawSpriteArray with DrawRecord().
  void Render(DrawServices& services) override;
  void Reserved2(int) override {}
  // The scene size changed: the clone's pixel bounds follow.
  void OnScreenResized() override;
  // The clone's HitTest at the point mapped to scene pixels.
  bool HitTest(const SceneContext& context, Point p) override;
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
