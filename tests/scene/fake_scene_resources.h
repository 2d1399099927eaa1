#pragma once
// Scene resources for tests: texture sets by link key (or from a function),
// an effect and GUID pictures from functions, AddImage recorded; counts of
// look-ups and device resets.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "docres/doc_res_manager.h"
#include "docres/scene_resources.h"
#include "platform/gfx/resources.h"

namespace vel::test {

class FakeSceneResources : public SceneResources {
 public:
  // A still picture under `key`: one frame, the texture's size.
  void Add(const FileLinkKey& key, std::shared_ptr<gfx::Texture> texture) {
    TextureSet set;
    set.width = texture ? texture->GetWidth() : 0;
    set.height = texture ? texture->GetHeight() : 0;
    set.textures.push_back(std::move(texture));
    sets[key] = std::move(set);
  }

  const TextureSet& GetTextureSet(const DS_ImageFileLink& link) override {
    ++lookups;
    if (textureSet) return Keep(textureSet(link));
    auto it = sets.find(link.Key());
    return it == sets.end() ? empty_ : it->second;
  }
  const TextureSet& GetModuleAnimation(const DS_FileLink3& link) override {
    return moduleAnimation ? Keep(moduleAnimation(link)) : empty_;
  }
  std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile& link) override {
    return effect ? effect(link) : nullptr;
  }
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile&) override { return nullptr; }
  std::shared_ptr<gfx::Texture> GetGuidImage(const Guid& guid) override { return guidImage ? guidImage(guid) : nullptr; }
  const FileData* GetFileData(const DS_FileLink3&) override { return nullptr; }
  FileLinkKey AddImage(std::vector<FileData> frames, std::vector<float> times) override {
    return addImage ? addImage(std::move(frames), std::move(times)) : FileLinkKey{};
  }
  void OnResetDevice() override { ++resets; }

  std::map<FileLinkKey, TextureSet> sets;
  std::function<TextureSet(const DS_ImageFileLink&)> textureSet;  // when set, instead of `sets`
  std::function<TextureSet(const DS_FileLink3&)> moduleAnimation;
  std::function<std::shared_ptr<gfx::Effect>(const DS_HLSLEffectFile&)> effect;
  std::function<std::shared_ptr<gfx::Texture>(const Guid&)> guidImage;
  std::function<FileLinkKey(std::vector<FileData>, std::vector<float>)> addImage;
  int lookups = 0;
  int resets = 0;

 private:
  // Answers stay valid for the fake's lifetime, as a manager's table entries do.
  const TextureSet& Keep(TextureSet set) { return answers_.emplace_back(std::move(set)); }

  TextureSet empty_;
  std::deque<TextureSet> answers_;
};

}  // namespace vel::test
