#pragma once
// Helpers of the particle-system tests: a scene context and seed per test,
// the runtime object of an item, fake picture lookups, and documents written
// by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/archive.h"
#include "document/class_registry.h"
#include "document/persist.h"
#include "sprites/sprite_array_obj.h"
#include "params/random.h"
#include "particles/particle_system.h"
#include "fake_scene_resources.h"
#include "scene_test_items.h"

namespace vel::test {

// Where a test's pictures come from: a texture set per link, the module
// animation of texture mode 1, and AddImage for version 1 items.
struct PictureLookup {
  std::function<TextureSet(const DS_ImageFileLink&)> textureSet;
  std::function<TextureSet(const DS_FileLink3&)> moduleAnimation;
  std::function<FileLinkKey(std::vector<FileData>, std::vector<float>)> addImage;
};

// Every test starts from the same seed on an 800 x 600 scene, with fake
// resources in its context.
class ParticleTest : public ::testing::Test {
 protected:
  ParticleTest() {
    vel::srand(1234);
    context.sceneSize = {800, 600};
    context.resources = &resources;
  }

  // The item's runtime object, made as a slide makes it: laid out for the
  // context's scene size (the item keeps its settings; the object owns a clone).
  std::unique_ptr<DS_SpriteArrayObj> MakeObject(DS_ABObj_Constructor& item) {
    item.sceneSize = context.sceneSize;
    std::unique_ptr<DS_ABObj> object = item.CreateObject(context);
    auto* typed = dynamic_cast<DS_SpriteArrayObj*>(object.get());
    if (!typed) return nullptr;
    object.release();
    return std::unique_ptr<DS_SpriteArrayObj>(typed);
  }

  void UsePictures(PictureLookup lookup) {
    resources.textureSet = std::move(lookup.textureSet);
    resources.moduleAnimation = std::move(lookup.moduleAnimation);
    resources.addImage = std::move(lookup.addImage);
  }

  // Advances `frames` frames of dt seconds from `now`, which moves on.
  static void Run(DS_SpriteArrayObj& object, int frames, float dt, float& now) {
    for (int i = 0; i < frames; ++i) {
      now += dt;
      object.Advance(now);
    }
  }

  FakeSceneResources resources;
  SceneContext context;
};

// A picture of the given size with `frames` frames (no device textures).
inline TextureSet FakePicture(std::uint32_t w, std::uint32_t h, std::vector<float> frameTimes = {}) {
  TextureSet set;
  set.width = w;
  set.height = h;
  set.frameTimes = std::move(frameTimes);
  set.textures.resize(std::max<std::size_t>(set.frameTimes.size(), 1));
  return set;
}

// Reads one scene item the way a slide does: class name and version first,
// then the class's own reader.
inline std::unique_ptr<DS_ABObj_Constructor> ReadSceneItem(const std::vector<std::uint8_t>& bytes) {
  LinkParticleSystems();
  return ReadNamedItem(bytes);
}

inline void WriteHeader(MemoryWriter& w, const char16_t* name, std::uint32_t version) {
  w.WriteString(name);
  w.WriteDword(version);
}

// The base levels of the default scene's lightning item: DS_BaseSpriteProp
// version 7 with DS_ViewObjCtrl and DS_ABObj_Constructor inside, then the
// sprite values: count 1, size 500, transparency 0, additive 1, colour
// red 0x80 green 0x80 blue 0xFF, two links into "common_res.dll".
inline void WriteLightningSpriteLevel(MemoryWriter& w, std::uint32_t spriteVersion = 7) {
  WriteHeader(w, u"DS_BaseSpriteProp", spriteVersion);
  WriteHeader(w, u"DS_ViewObjCtrl", 2);
  for (std::int32_t b : {0, 800, 0, 353, 0, 0}) w.WriteInt(b);
  for (float f : {0.0f, 1.0f, 0.0f, 0.5883333f}) w.WriteFloat(f);
  w.WriteBool(1);
  w.WriteUInt(50);
  WriteHeader(w, u"DS_ABObj_Constructor", 2);
  w.WriteString(u"Lighting bolt 3");
  WriteHeader(w, u"DS_TimeLineControl", 1);
  w.WriteInt(1);
  w.WriteInt(0);
  for (std::uint32_t v : {100u, 500u, 100u, 100u, 50u, 50u}) w.WriteUInt(v);
  w.WriteDword(0);
  w.WriteUInt(1);  // particleCount
  if (spriteVersion < 3) w.WriteUInt(50);  // the item clock's speed, stored here then
  w.WriteUInt(500);  // spriteSize
  w.WriteUInt(0);    // transparency
  w.WriteInt(1);     // additive
  w.WriteDword(0x00FF8080u);
  for (float f : {0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) w.WriteFloat(f);
  if (spriteVersion == 1) {
    w.WriteDword(0);  // no embedded frames
    FileData none;
    w.WriteFileData(none);
  } else {
    w.WriteString(u"common_res.dll");
    w.WriteInt64(28);
    w.WriteString(u"common_res.dll");
    w.WriteInt64(30);
  }
  w.WriteUInt(1);
  w.WriteFloat(0.0f);
  w.WriteUInt(1);
  w.WriteFloat(0.0f);
  w.WriteBool(0);
  if (spriteVersion == 1) w.WriteDword(0);
  if (spriteVersion >= 4) w.WriteInt(0);
  if (spriteVersion >= 5) {
    w.WriteInt(0);
    w.WriteInt(0);
  }
  if (spriteVersion >= 6) w.WriteInt(0);
  if (spriteVersion >= 7) w.WriteUInt(100);
}

inline void WriteBoundLevel(MemoryWriter& w, std::int32_t mode, std::uint32_t fadeOut, std::uint32_t fadeIn,
                            std::uint32_t minHold, std::uint32_t maxHold) {
  WriteHeader(w, u"DS_BoundControl", 1);
  w.WriteInt(mode);
  for (std::uint32_t v : {fadeOut, fadeIn, minHold, maxHold}) w.WriteUInt(v);
}

}  // namespace vel::test
