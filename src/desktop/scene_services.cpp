/*
 * Installs the callbacks through which sprites and effects get their textures, animations and
 * effects from the document resource manager. Each callback asks for the current manager when it
 * is called, not at installation, so it follows a later change of manager. With no current
 * manager, lookups return an empty value or null.
 */
#include "desktop/scene_services.h"

#include "canvas/doc_res_source.h"
#include "canvas/effect_passes.h"
#include "docres/doc_res_manager.h"
#include "sprites/sprite_array_obj.h"
#include "objects/fx_interfaces.h"

namespace vel {

void InstallSceneServices() {
  UseDocumentResources();
  UseDeviceEffects();

  SpriteImageResolver images;
  images.textureSet = [](const DS_ImageFileLink& link) -> TextureSet {
    DS_DocResManager* m = DS_DocResManager::Current();
    return m ? m->GetTextureSet(link) : TextureSet{};
  };
  images.moduleAnimation = [](const DS_FileLink3& link) -> TextureSet {
    DS_DocResManager* m = DS_DocResManager::Current();
    return m ? m->GetModuleAnimation(link) : TextureSet{};
  };
  // Both vectors are taken by value and moved on; without a manager they are discarded and the key
  // is a default one.
  images.addImage = [](std::vector<FileData> frames, std::vector<float> times) -> FileLinkKey {
    DS_DocResManager* m = DS_DocResManager::Current();
    return m ? m->AddImage(std::move(frames), std::move(times)) : FileLinkKey{};
  };
  SetSpriteImageResolver(std::move(images));

  FxResourceResolver fx;
  fx.effect = [](const DS_HLSLEffectFile& link) -> std::shared_ptr<gfx::Effect> {
    DS_DocResManager* m = DS_DocResManager::Current();
    return m ? m->GetEffect(link) : nullptr;
  };
  fx.picture = [](const DocResourceRef& ref) -> std::shared_ptr<gfx::Texture> {
    DS_DocResManager* m = DS_DocResManager::Current();
    return m ? m->GetGuidImage(ref.guid) : nullptr;
  };
  SetFxResourceResolver(std::move(fx));
}

}  // namespace vel
