#pragma once
// Shared pieces of the sound tests: items read from bytes, a resources fake
// that answers file look-ups, and a scene context on a loopback output.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "document/archive.h"
#include "document/class_registry.h"
#include "fake_scene_resources.h"
#include "scene_test_items.h"
#include "platform/audio/sound_output.h"
#include "scene/scene_context.h"
#include "sound/sound_items.h"
#include "tone.h"

namespace vel::test {

inline std::unique_ptr<DS_ABObj_Constructor> ReadSoundItem(const std::vector<std::uint8_t>& bytes) {
  LinkSoundClasses();
  return ReadNamedItem(bytes);
}

// Scene resources whose file look-ups answer from a table.
class SoundResources : public FakeSceneResources {
 public:
  const FileData* GetFileData(const DS_FileLink3& link) override {
    auto it = files.find(link.Key());
    return it == files.end() ? nullptr : &it->second;
  }
  void AddFile(const FileLinkKey& key, std::vector<std::uint8_t> bytes) {
    FileData f;
    f.name = key.path;
    f.size = static_cast<std::uint32_t>(bytes.size());
    f.data = std::move(bytes);
    files[key] = std::move(f);
  }
  std::map<FileLinkKey, FileData> files;
};

inline constexpr int kRate = 44100;

// A loopback output at 44.1 kHz and a context that plays on it.
class LoopbackScene : public ::testing::Test {
 protected:
  void SetUp() override {
    output = audio::SoundOutput::OpenLoopback(kRate);
    if (!output) GTEST_SKIP() << "OpenAL Soft has no loopback device here";
    context.sound = output;
    context.resources = &resources;
  }
  std::vector<std::int16_t> Render(double seconds) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * kRate) * 2);
    output->RenderSamples(out.data(), static_cast<int>(out.size() / 2));
    return out;
  }
  std::shared_ptr<audio::SoundOutput> output;
  SoundResources resources;
  SceneContext context;
};

}  // namespace vel::test
