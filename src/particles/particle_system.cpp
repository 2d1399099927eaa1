#include "particles/particle_system.h"

#include <utility>

#include "docres/file_link.h"
#include "sprites/sprite_array_obj.h"

namespace vel {

namespace {
MediaRectangle::WindowToScene& WindowToSceneSlot() {
  static MediaRectangle::WindowToScene toScene;
  return toScene;
}
}  // namespace

void SetParticleWindowToScene(MediaRectangle::WindowToScene toScene) { WindowToSceneSlot() = std::move(toScene); }
const MediaRectangle::WindowToScene& ParticleWindowToScene() { return WindowToSceneSlot(); }

std::unique_ptr<DS_ABObj> DS_ParticleSystemCtrl::CreateObject() {
  if (const AddImageResource& addImage = GetSpriteImageResolver().addImage) PrepareTextures(addImage);
  return std::make_unique<DS_SpriteArrayObj>(CloneAs<DS_BaseSpriteProp>(*this));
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
