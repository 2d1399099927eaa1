#pragma once
// What the effect tests share: draw services that record the effect
// settings and draws an effect makes, and reading and writing one item.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/class_registry.h"
#include "document/persist.h"
#include "effects/screen_effects.h"
#include "null_draw_services.h"
#include "scene_test_items.h"

namespace vel::test {

class RecordingServices : public NullDrawServices {
 public:
  void SetEffectTechnique(gfx::Effect*, std::string_view t) override { techniques.emplace_back(t); }
  void SetEffectTexture(gfx::Effect*, std::string_view name, gfx::Texture* t) override {
    textures[std::string(name)] = t;
    order.emplace_back(name);
  }
  void SetEffectFloats(gfx::Effect*, std::string_view name, std::span<const float> v) override {
    floats[std::string(name)].assign(v.begin(), v.end());
    order.emplace_back(name);
  }
  void DrawQuadEffect(const DS_SimpleMesh<PT>&, gfx::Effect*) override { draws.emplace_back("quad"); }
  void DrawIndexedEffect(const DS_IndexedMesh<PT>&, gfx::Effect*) override { draws.emplace_back("indexed"); }
  gfx::Texture* SceneTexture() override { return scene; }
  std::uint32_t ImageWidth() override { return width; }
  std::uint32_t ImageHeight() override { return height; }

  // One recorded float array, or nothing when it was never set.
  std::vector<float> Floats(const std::string& name) const {
    const auto it = floats.find(name);
    return it == floats.end() ? std::vector<float>{} : it->second;
  }
  float Float(const std::string& name) const {
    const auto v = Floats(name);
    return v.empty() ? -12345.0f : v.front();
  }
  void Clear() {
    techniques.clear();
    textures.clear();
    floats.clear();
    draws.clear();
    order.clear();
  }

  std::uint32_t width = 1024, height = 768;
  gfx::Texture* scene = nullptr;
  std::vector<std::string> techniques;
  std::map<std::string, gfx::Texture*> textures;
  std::map<std::string, std::vector<float>> floats;
  std::vector<std::string> draws;
  std::vector<std::string> order;  // parameter names in the order they were set
};

// A new item of the class: through the item family, or the underwater
// effect, which only backgrounds embed.
inline std::unique_ptr<DS_ABObj_Constructor> MakeEffectItem(const ds_string& name) {
  LinkEffectClasses();
  if (name == u"DS_UnderwaterFX") return std::make_unique<DS_UnderwaterFX>();
  return CreateByName<DS_ABObj_Constructor>(name);
}

inline std::unique_ptr<DS_ABObj_Constructor> ReadEffectItem(const std::vector<std::uint8_t>& bytes) {
  LinkEffectClasses();
  return ReadNamedItem(bytes, MakeEffectItem);
}

// A picture of one texture with the given frame times (each frame the same texture).
inline TextureSet FakePictureOf(std::shared_ptr<gfx::Texture> texture, std::vector<float> frameTimes) {
  TextureSet set;
  set.width = texture->GetWidth();
  set.height = texture->GetHeight();
  set.frameTimes = std::move(frameTimes);
  set.textures.assign(std::max<std::size_t>(set.frameTimes.size(), 1), texture);
  return set;
}

}  // namespace vel::test
