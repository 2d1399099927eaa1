/*
 * Turns a particle item's settings into a runtime sprite array, and sets or clears the picture
 * links those settings carry.
 */
#include "particles/particle_system.h"

#include "docres/file_link.h"
#include "sprites/sprite_array_obj.h"

namespace vel {

std::unique_ptr<DS_ABObj> DS_ParticleSystemCtrl::CreateObject(SceneContext& context) {
  // Must run before the clone below is taken, so that the object's own copy already has the
  // converted pictures.
  PrepareLegacyTextures(*this, context);
  return std::make_unique<DS_SpriteArrayObj>(CloneAs<DS_BaseSpriteProp>(*this), context);
}

void DS_ParticleSystemCtrl::PersistSpriteLevel(FieldVisitor& v) {
  DS_BaseSpriteProp::Persist(v);
  if (v.Loading() && SpriteLevelVersion() == 1) {
    texture.SetRaw({});
    secondTextureLink.SetRaw({});
  }
}

void DS_ParticleSystemCtrl::SetDefaultPictures(std::uint64_t textureId, std::uint64_t secondTextureId) {
  texture.SetRaw(textureId ? ModuleKey(textureId) : FileLinkKey{});
  secondTextureLink.SetRaw(secondTextureId ? ModuleKey(secondTextureId) : FileLinkKey{});
}

}  // namespace vel
