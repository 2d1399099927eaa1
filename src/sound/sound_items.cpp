/*
 * Turns the sound items of a document into playing sound. CreateObject clones an item into a
 * DS_Sound and runs PrepareSound on the clone, which decodes the file, sets the visible phase to
 * the sound's length and makes a sound buffer or a media graph. After that DS_Sound::Advance calls
 * UpdateSound, which compares the time line's phase with the state of the buffer or graph and
 * starts or stops it. When preparation fails the buffer or graph stays null, and later updates and
 * stops do nothing.
 */
#include "sound/sound_items.h"

#include <algorithm>
#include <cstdio>

#include "docres/scene_resources.h"
#include "params/visit.h"

namespace vel {

// Volume 50 gives (5000 - 10000) x 0.4 = -2000. The min keeps a stored value above 100 from giving
// a result above 0.
long GraphVolume(std::uint32_t volume) {
  return static_cast<long>((static_cast<double>(std::min(volume, 100u)) * 100.0 - 10000.0) * 0.4);
}

// Pan 50 gives 0, the centre; pan 25 gives (5000 - 10000) x 0.4 = -2000.
long GraphBalance(std::uint32_t pan) {
  return static_cast<long>((static_cast<double>(std::min(pan, 100u)) * 200.0 - 10000.0) * 0.4);
}

// ---- DS_Sound_Ctrl ------------------------------------------------------------

DS_Sound_Ctrl::DS_Sound_Ctrl(const DS_Sound_Ctrl& o)
    : DS_ABObj_Constructor(o),
      volume(o.volume.Value()),
      pan(o.pan.Value()),
      levelVersion_(o.levelVersion_),
      legacyMode_(o.legacyMode_),
      legacyHiddenSeconds_(o.legacyHiddenSeconds_),
      legacyVisibleSeconds_(o.legacyVisibleSeconds_) {}

DS_Sound_Ctrl::~DS_Sound_Ctrl() = default;

// The version goes through BeginLevel before it is tested, because it decides whether the three
// legacy fields are part of the level.
void DS_Sound_Ctrl::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_Sound_Ctrl", levelVersion_);
  VisitParam(v, "volume", volume);
  VisitParam(v, "pan", pan);
  if (levelVersion_ < 3) {
    // Older items kept their time line here, in whole seconds. The time line
    // level that may follow in the base level overrides what these set.
    v.Int("legacyMode", legacyMode_);
    v.UInt("legacyHiddenSeconds", legacyHiddenSeconds_);
    v.UInt("legacyVisibleSeconds", legacyVisibleSeconds_);
    // Only a successful read converts. On writing, the legacy fields go out with the values they
    // were read with and the time line is not touched.
    if (v.Loading() && !v.Failed()) {
      timeLine.mode.SetValue(legacyMode_);
      // Seconds beyond what hundredths can hold are clamped, not wrapped.
      const std::uint32_t hidden = std::min<std::uint32_t>(legacyHiddenSeconds_, UINT32_MAX / 100) * 100;
      // 30 s becomes 3000 hundredths. The clamp lies at 42949672 s, whose 4294967200 hundredths
      // still fit in 32 bits.
      const std::uint32_t visible = std::min<std::uint32_t>(legacyVisibleSeconds_, UINT32_MAX / 100) * 100;
      timeLine.hiddenDuration.min.SetValue(hidden);
      timeLine.hiddenDuration.max.SetValue(hidden);
      timeLine.visibleDuration.min.SetValue(visible);
      timeLine.visibleDuration.max.SetValue(visible);
    }
  }
  v.EndLevel();
  DS_ABObj_Constructor::Persist(v);
}

// The link is a function-local static, so the pointer in the returned icon stays valid after the
// call.
ItemIcon DS_Sound_Ctrl::GetIcon() {
  static const DS_ImageFileLink icon(ModuleKey(kModuleIconId));
  return {&icon, 0, 0, 1.0f};
}

// The clone is prepared, not this item, so the sound's length does not replace the durations
// stored here. A sound that does not load still gives an object, a silent one.
std::unique_ptr<DS_ABObj> DS_Sound_Ctrl::CreateObject(SceneContext& context) {
  auto object = std::make_unique<DS_Sound>(CloneAs(*this));
  object->Sound()->PrepareSound(context);
  return object;
}

// The clamp applies on reading only; the parameter keeps its stored value, which Persist writes
// back unchanged.
std::uint32_t DS_Sound_Ctrl::Volume() const { return std::min(volume.Value(), 100u); }
std::uint32_t DS_Sound_Ctrl::Pan() const { return std::min(pan.Value(), 100u); }

// Equal min and max leave the visible phase no range to vary in; 250 means 2.5 seconds.
void DS_Sound_Ctrl::SetSoundLength(std::uint32_t hundredths) {
  timeLine.visibleDuration.min.SetValue(hundredths);
  timeLine.visibleDuration.max.SetValue(hundredths);
}

void DS_Sound_Ctrl::ReportSilent(const std::string& why) const {
  std::fprintf(stderr, "vellumine: the sound item \"%s\" stays silent: %s\n", ToUtf8(name).c_str(),
               why.c_str());
}

// ---- DS_WAV_Constructor -------------------------------------------------------

DS_WAV_Constructor::DS_WAV_Constructor(const DS_WAV_Constructor& o)
    : DS_Sound_Ctrl(o), wavFile(o.wavFile.Key()), levelVersion_(o.levelVersion_) {}

DS_WAV_Constructor::~DS_WAV_Constructor() = default;

std::unique_ptr<DS_ABObj_Constructor> DS_WAV_Constructor::Clone() const {
  return std::make_unique<DS_WAV_Constructor>(*this);
}

// The same calls read and write, so their order is the stored format: this level, then
// DS_Sound_Ctrl, then DS_ABObj_Constructor.
void DS_WAV_Constructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_WAV_Constructor", levelVersion_);
  VisitParam(v, "wavFile", wavFile);
  v.EndLevel();
  DS_Sound_Ctrl::Persist(v);
}

void DS_WAV_Constructor::PrepareSound(SceneContext& context) {
  // An existing buffer is kept, so a second call neither loads the file again nor touches the time
  // line.
  if (buffer_) return;
  const FileData* file = context.resources ? context.resources->GetFileData(wavFile) : nullptr;
  if (!file || file->data.empty()) {
    ReportSilent("its WAVE file is not in the document");
    return;
  }
  std::string error;
  auto wave = audio::ReadWaveFile(file->data, &error);
  if (!wave) {
    ReportSilent("its WAVE file does not read: " + error);
    return;
  }
  format_ = wave->format;
  // avgBytesPerSec is not 0 for a file that reads.
  const std::uint64_t length = std::uint64_t{wave->data.size()} * 100 / format_.avgBytesPerSec;
  // 132300 data bytes at 88200 bytes per second give 150 hundredths. The 64-bit product keeps size
  // x 100 from overflowing. The length is set before the output is checked, so the time line runs
  // alike with and without a sound device.
  SetSoundLength(static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX)));
  if (!context.sound) return;  // no sound device: silent, said once by the output
  buffer_ = audio::SoundBuffer::Create(context.sound, *wave, &error);
  if (!buffer_) {
    ReportSilent(error);
    return;
  }
  // Volume 80 gives -1000 and pan 50 gives 0. UpdateSound does not set them again, so a later
  // change of the parameters does not reach this buffer.
  buffer_->SetVolume(static_cast<long>(Volume()) * 50 - 5000);
  buffer_->SetPan(static_cast<long>(Pan()) * 100 - 5000);
}

void DS_WAV_Constructor::StopSound() {
  if (buffer_) buffer_->Stop();
}

void DS_WAV_Constructor::UpdateSound(float) {
  if (!buffer_) return;
  const std::uint32_t status = buffer_->GetStatus();
  const int phase = timeLine.Kind();
  if (status & audio::DSBSTATUS_PLAYING) {
    // A looping sound ends with the visible phase; a single play runs out.
    if (phase == kPhaseInvisible && (status & audio::DSBSTATUS_LOOPING)) StopSound();
  } else if (phase == kPhaseVisible) {
    // Rewinds first, so a buffer stopped midway starts from its beginning. Mode 0 loops; in the
    // other modes a buffer that has run out while the phase is still visible is started again by
    // this branch.
    buffer_->SetCurrentPosition(0);
    buffer_->Play(timeLine.mode.Value() == 0);
  }
}

// ---- DS_MP3_Constructor -------------------------------------------------------

DS_MP3_Constructor::DS_MP3_Constructor(const DS_MP3_Constructor& o)
    : DS_Sound_Ctrl(o), file(o.file), levelVersion_(o.levelVersion_) {}

DS_MP3_Constructor::~DS_MP3_Constructor() = default;

std::unique_ptr<DS_ABObj_Constructor> DS_MP3_Constructor::Clone() const {
  return std::make_unique<DS_MP3_Constructor>(*this);
}

void DS_MP3_Constructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_MP3_Constructor", levelVersion_);
  v.Blob("file", file);
  v.EndLevel();
  DS_Sound_Ctrl::Persist(v);
}

void DS_MP3_Constructor::PrepareSound(SceneContext& context) {
  // Without a sound output there is no graph, and the time line keeps its
  // durations.
  if (!context.sound) return;
  // A file named but not embedded is never opened: the item stays silent.
  if (file.data.empty()) {
    ReportSilent("its MP3 file is not embedded in the document");
    return;
  }
  graph_ = std::make_unique<audio::MediaGraph>(context.sound);
  std::string error;
  if (!graph_->RenderFile(file.data, &error)) {
    ReportSilent("its MP3 file does not play: " + error);
    // Without a graph, UpdateSound and StopSound return at once.
    graph_.reset();
    return;
  }
  // The division drops the fraction: a file of 3.7 s gets a visible phase of 300 hundredths.
  const std::int64_t seconds = graph_->GetDuration() / audio::kUnitsPerSecond;
  SetSoundLength(static_cast<std::uint32_t>(std::min<std::int64_t>(seconds, UINT32_MAX / 100) * 100));
  // Leaves the graph at its start and stopped, the state in which UpdateSound starts it once the
  // phase is visible.
  graph_->SetCurrentPosition(0);
  StopSound();
}

// Needs a graph; UpdateSound checks that before calling. Volume and balance are read at each
// restart, so a changed parameter is heard from the next start on.
void DS_MP3_Constructor::Restart() {
  graph_->Stop();
  graph_->SetCurrentPosition(0);
  graph_->SetVolume(GraphVolume(Volume()));
  graph_->SetBalance(GraphBalance(Pan()));
  graph_->Run();
}

void DS_MP3_Constructor::StopSound() {
  if (graph_) graph_->Stop();
}

void DS_MP3_Constructor::UpdateSound(float) {
  if (!graph_) return;
  if (graph_->GetState() == audio::MediaGraph::State::Stopped && timeLine.Kind() == kPhaseVisible) Restart();
  // A file that ended stops, and starts again on the next frame while the
  // item stays visible.
  if (graph_->GetCurrentPosition() >= graph_->GetStopPosition() || timeLine.Kind() == kPhaseInvisible)
    StopSound();
}

// ---- DS_Sound -----------------------------------------------------------------

DS_Sound::DS_Sound(std::unique_ptr<DS_Sound_Ctrl> clone) : DS_ABObj(std::move(clone)) {}
DS_Sound::~DS_Sound() = default;

// The cast holds because the constructor of DS_Sound accepts nothing but a DS_Sound_Ctrl.
DS_Sound_Ctrl* DS_Sound::Sound() const { return static_cast<DS_Sound_Ctrl*>(constructor.get()); }

// Switching off must stop the sound here, since Advance no longer reaches UpdateSound afterwards.
// Switching on starts nothing itself; the next Advance does, if the phase is visible.
void DS_Sound::SetEnabled(int on) {
  if (!on) Sound()->StopSound();
  playing = on;
  DS_ABObj::SetEnabled(on);
}

void DS_Sound::Advance(float localTime) {
  if (playing) Sound()->UpdateSound(localTime);
}

}  // namespace vel
