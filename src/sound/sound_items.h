#pragma once
// Sound items: scene items that play a sound while their time line shows
// them, and the runtime object they become.
//
//   DS_ABObj_Constructor > DS_Sound_Ctrl > DS_WAV_Constructor   a sound buffer
//                                        > DS_MP3_Constructor   a media graph of its own
//   DS_ABObj > DS_Sound                  plays its clone, draws nothing
//
// The sound output they play on is the scene context's (`context.sound`);
// without one (no sound device) the items stay silent and the scene plays on.
// The WAV item's bytes come from the document resources behind its link, the
// MP3 item's from its own embedded file; both are decoded from memory.
// Player thread only.
#include <cstdint>
#include <memory>

#include "docres/file_link.h"
#include "platform/audio/sound_output.h"
#include "scene/scene_context.h"
#include "scene/scene_item.h"

namespace vel {

class DS_Sound_Ctrl : public DS_ABObj_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 3;
  static constexpr std::uint32_t kModuleIconId = 2016;

  DS_Sound_Ctrl() = default;
  // Copies the settings; the clone makes its own buffer or graph.
  DS_Sound_Ctrl(const DS_Sound_Ctrl& o);
  ~DS_Sound_Ctrl() override;

  // The "DS_Sound_Ctrl" level: volume, pan; before version 3 also the time
  // line's mode and its two durations in whole seconds (kept as read, so a
  // document is written back as it came); then the DS_ABObj_Constructor level.
  void Persist(FieldVisitor& v) override;

  // The editor icon: picture 2016 of the common module.
  ItemIcon GetIcon() override;
  // A DS_Sound holding a clone, whose PrepareSound runs in `context`.
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  // Loads the sound onto the context's sound output and sets the time line's
  // visible phase to the sound's length.
  virtual void PrepareSound(SceneContext& context) = 0;
  virtual void StopSound() = 0;
  // One frame: starts or stops the sound as the time line's phase asks.
  virtual void UpdateSound(float localTime) = 0;

  // Volume and pan as 0..100 (a stored value above 100 counts as 100).
  std::uint32_t Volume() const;
  std::uint32_t Pan() const;

  std::uint32_t SoundLevelVersion() const { return levelVersion_; }

  MediaParamT<std::uint32_t> volume{100};
  MediaParamT<std::uint32_t> pan{50};

 protected:
  // The visible phase lasts `hundredths` of a second (min and max).
  void SetSoundLength(std::uint32_t hundredths);
  // "vellumine: the sound item "<name>" stays silent: <why>" on stderr.
  void ReportSilent(const std::string& why) const;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
  // The values of a version 1 or 2 level, as read.
  std::int32_t legacyMode_ = 0;
  std::uint32_t legacyHiddenSeconds_ = 0;
  std::uint32_t legacyVisibleSeconds_ = 0;
};

// Plays a WAVE file from the document resources through a sound buffer:
// looping while its time line is always visible (mode 0), else once per
// visible phase.
class DS_WAV_Constructor : public DS_Sound_Ctrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_WAV_Constructor() = default;
  DS_WAV_Constructor(const DS_WAV_Constructor& o);
  ~DS_WAV_Constructor() override;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_WAV_Constructor": the link (path, value); then the DS_Sound_Ctrl level.
  void Persist(FieldVisitor& v) override;

  void PrepareSound(SceneContext& context) override;
  void StopSound() override;
  void UpdateSound(float localTime) override;

  // The buffer (null before PrepareSound, without a sound output, or for a
  // file that does not read).
  audio::SoundBuffer* Buffer() const { return buffer_.get(); }
  const audio::WaveFormat& Format() const { return format_; }

  DS_FileLink3 wavFile;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
  audio::WaveFormat format_;
  std::unique_ptr<audio::SoundBuffer> buffer_;
};

// Plays its embedded MP3 file through a media graph of its own, from the
// start whenever the graph is stopped while the time line shows the item.
class DS_MP3_Constructor : public DS_Sound_Ctrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_MP3_Constructor() = default;
  DS_MP3_Constructor(const DS_MP3_Constructor& o);
  ~DS_MP3_Constructor() override;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_MP3_Constructor": the file (blob); then the DS_Sound_Ctrl level.
  void Persist(FieldVisitor& v) override;

  void PrepareSound(SceneContext& context) override;
  void StopSound() override;
  void UpdateSound(float localTime) override;

  audio::MediaGraph* Graph() const { return graph_.get(); }

  FileData file;

 private:
  // Back to the start and running, at the item's volume and balance.
  void Restart();

  std::uint32_t levelVersion_ = kLevelVersion;
  std::unique_ptr<audio::MediaGraph> graph_;
};

// The runtime object of a sound item.
class DS_Sound : public DS_ABObj {
 public:
  explicit DS_Sound(std::unique_ptr<DS_Sound_Ctrl> clone);
  ~DS_Sound() override;

  void Render(DrawServices&) override {}
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  // Off stops the sound; the flag gates UpdateSound.
  void SetEnabled(int on) override;
  void Advance(float localTime) override;
  // Nothing is drawn, so the picture never changes because of a sound.
  bool CanChange() const override { return false; }

  DS_Sound_Ctrl* Sound() const;

  int playing = 1;
};

// The graph volume of a volume 0..100: (volume x 100 - 10000) x 0.4,
// truncated: -4000 ... 0.
long GraphVolume(std::uint32_t volume);
// The graph balance of a pan 0..100: (pan x 200 - 10000) x 0.4: -4000 ... +4000.
long GraphBalance(std::uint32_t pan);

// Keeps the sound items' registration in every program that links them.
void LinkSoundClasses();

}  // namespace vel
