/*
 * Plays PCM through OpenAL, on a real device or rendered on request, and tells a window when a
 * sound has run out. SoundBuffer and MediaGraph each drive a SoundVoice, which splits the sound
 * over two sources and turns volume and pan into their gains; the primary volume acts apart from
 * that, as the listener gain. Graphs register with their output, and a finished one is noticed
 * only when Pump polls them. The OpenAL context is state shared by all outputs, so methods make
 * their own current before they use it. Voices and graphs share ownership of the output, which
 * keeps the device open as long as they live.
 */
#include "platform/audio/sound_output.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace vel::audio {

// Dividing by 2000 takes hundredths of a decibel to decibels (100) and then to an amplitude
// exponent (20): -2000 gives 10^-1 = 0.1. The lower bound gives exact silence instead of 0.00001,
// and positive values never amplify.
float GainFromMillibels(long mB) {
  if (mB <= -10000) return 0.0f;
  if (mB >= 0) return 1.0f;
  return std::pow(10.0f, static_cast<float>(mB) / 2000.0f);
}

namespace {

long Clamp(long v, long lo, long hi) { return std::clamp(v, lo, hi); }

// Said once per process: a player without sound keeps running silent.
void SayOnce(const std::string& line) {
  // One flag serves all the messages, so only the first one said in the process is printed,
  // whichever it is.
  static std::once_flag once;
  std::call_once(once, [&] { std::fprintf(stderr, "vellumine: %s\n", line.c_str()); });
}

}  // namespace

struct SoundOutput::Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  // Set by OpenLoopback alone; it stays null for a real device.
  LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
  // The order matters: the context is released as current, then destroyed, and only then is its
  // device closed. Null members are skipped, so an open that fails half-way cleans up through this
  // as well.
  ~Device() {
    if (context) {
      if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
  }
};

SoundOutput::SoundOutput() : device_(std::make_unique<Device>()) {}
// Defined here because the unique_ptr needs the complete Device type to delete it.
SoundOutput::~SoundOutput() = default;

std::shared_ptr<SoundOutput> SoundOutput::OpenDefault() {
  // The constructor is private, which make_shared could not reach. Each early return below drops
  // this pointer and with it whatever was opened so far.
  std::shared_ptr<SoundOutput> out(new SoundOutput());
  out->device_->device = alcOpenDevice(nullptr);
  if (!out->device_->device) {
    SayOnce("no sound device opens; playing without sound");
    return nullptr;
  }
  out->device_->context = alcCreateContext(out->device_->device, nullptr);
  if (!out->device_->context) {
    SayOnce("the sound device gives no output context; playing without sound");
    return nullptr;
  }
  // alIsExtensionPresent asks the current context, so this has to come first.
  out->MakeCurrent();
  if (!alIsExtensionPresent("AL_SOFT_direct_channels")) {
    SayOnce("the sound library lacks direct channels; playing without sound");
    return nullptr;
  }
  ALCint rate = 0;
  // The rate the device really mixes at; LoopbackRate returns it for a real device too.
  alcGetIntegerv(out->device_->device, ALC_FREQUENCY, 1, &rate);
  out->rate_ = rate;
  return out;
}

std::shared_ptr<SoundOutput> SoundOutput::OpenLoopback(int rate) {
  // The extension is asked for with a null device because none exists yet; its functions are then
  // fetched by name.
  if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
    SayOnce("the sound library cannot render offline; the sound track is not written");
    return nullptr;
  }
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
      alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
      alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (!openLoopback || !render) {
    SayOnce("the sound library cannot render offline; the sound track is not written");
    return nullptr;
  }
  std::shared_ptr<SoundOutput> out(new SoundOutput());
  out->loopback_ = true;
  out->rate_ = rate;
  out->device_->renderSamples = render;
  out->device_->device = openLoopback(nullptr);
  if (!out->device_->device) {
    SayOnce("the offline sound device does not open; the sound track is not written");
    return nullptr;
  }
  // Name and value pairs closed by a 0. Stereo shorts match the buffer that RenderSamples passes
  // on, and HRTF is off so that no head filter alters the two sides.
  const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                          ALC_SHORT_SOFT, ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, 0};
  out->device_->context = alcCreateContext(out->device_->device, attrs);
  if (!out->device_->context) {
    SayOnce("the offline sound device takes no 16-bit stereo; the sound track is not written");
    return nullptr;
  }
  out->MakeCurrent();
  if (!alIsExtensionPresent("AL_SOFT_direct_channels")) {
    SayOnce("the sound library lacks direct channels; the sound track is not written");
    return nullptr;
  }
  return out;
}

void SoundOutput::MakeCurrent() {
  if (device_->context && alcGetCurrentContext() != device_->context)
    alcMakeContextCurrent(device_->context);
}

void SoundOutput::RenderSamples(std::int16_t* out, int frames) {
  // Also keeps a real device away from renderSamples, which is null there.
  if (!loopback_ || frames <= 0) return;
  MakeCurrent();
  device_->renderSamples(device_->device, out, frames);
  // Mixing is what moves a loopback device's sources forward, so sounds that ended within this
  // block are reported right after it.
  Pump();
}

// The listener gain scales every source of the context, so no voice has to be touched. Stopping
// the primary buffer only mutes: the sources run on, and their positions advance and completions
// still arrive.
void SoundOutput::ApplyListenerGain() {
  MakeCurrent();
  alListenerf(AL_GAIN, primaryPlaying_ ? GainFromMillibels(primaryVolume_) : 0.0f);
}

void SoundOutput::SetPrimaryVolume(long mB) {
  // Remembered even while the primary buffer is stopped, and takes effect when it plays again.
  primaryVolume_ = Clamp(mB, -10000, 0);
  ApplyListenerGain();
}

void SoundOutput::PlayPrimary() {
  primaryPlaying_ = true;
  ApplyListenerGain();
}

void SoundOutput::StopPrimary() {
  primaryPlaying_ = false;
  ApplyListenerGain();
}

void SoundOutput::Pump() {
  // A graph's notification may make the window procedure start another file
  // only later, from the queue, so the list does not change under this loop.
  for (MediaGraph* graph : graphs_) graph->CheckCompletion();
}

// ---- SoundVoice ---------------------------------------------------------------

SoundVoice::SoundVoice(std::shared_ptr<SoundOutput> output, const Pcm& pcm)
    : output_(std::move(output)), frames_(pcm.Frames()), rate_(pcm.rate) {
  // Returning with valid_ still false turns the playback calls of this voice into no-ops; owners
  // ask Valid() before keeping it.
  if (!output_ || frames_ == 0 || (pcm.channels != 1 && pcm.channels != 2)) return;
  output_->MakeCurrent();
  // Clears an error left by earlier calls, so that the checks below judge this voice alone.
  alGetError();
  // Side s holds that side's samples and silence on the other side.
  std::vector<std::int16_t> side(frames_ * 2);
  alGenBuffers(2, buffers_);
  alGenSources(2, sources_);
  if (alGetError() != AL_NO_ERROR) return;
  for (int s = 0; s < 2; ++s) {
    // Mono feeds both sides from its single channel.
    const int channel = pcm.channels == 2 ? s : 0;
    // Stereo input L0 R0 L1 R1 becomes L0 0 L1 0 for side 0 and 0 R0 0 R1 for side 1.
    for (std::size_t f = 0; f < frames_; ++f) {
      side[2 * f + static_cast<std::size_t>(s)] =
          pcm.samples[f * static_cast<std::size_t>(pcm.channels) + static_cast<std::size_t>(channel)];
      side[2 * f + static_cast<std::size_t>(1 - s)] = 0;
    }
    // OpenAL copies the samples, so the same vector can be refilled for the other side.
    alBufferData(buffers_[s], AL_FORMAT_STEREO16, side.data(),
                 static_cast<ALsizei>(side.size() * sizeof(std::int16_t)), pcm.rate);
    alSourcei(sources_[s], AL_BUFFER, static_cast<ALint>(buffers_[s]));
    // Direct channels send each buffer channel straight to its output speaker, so nothing but the
    // source gain and the listener gain sets a side's level.
    alSourcei(sources_[s], AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(sources_[s], AL_SOURCE_RELATIVE, AL_TRUE);
  }
  valid_ = alGetError() == AL_NO_ERROR;
  // Has to follow valid_, since ApplyGains does nothing before that is set.
  ApplyGains();
}

SoundVoice::~SoundVoice() {
  if (!output_) return;
  output_->MakeCurrent();
  // Sources go first: OpenAL refuses to delete a buffer that is still attached to one.
  if (sources_[0] || sources_[1]) {
    alSourceStopv(2, sources_);
    alDeleteSources(2, sources_);
  }
  if (buffers_[0] || buffers_[1]) alDeleteBuffers(2, buffers_);
}

void SoundVoice::ApplyGains() {
  if (!valid_) return;
  output_->MakeCurrent();
  // Decibels add, so gains multiply. Volume -600 with pan 2000 gives 0.501 * 0.1 = 0.05 on the
  // left and 0.501 on the right.
  const float gain = GainFromMillibels(volume_);
  // A pan to the right attenuates the left side, and the other way round.
  const float left = gain * GainFromMillibels(pan_ > 0 ? -pan_ : 0);
  const float right = gain * GainFromMillibels(pan_ < 0 ? pan_ : 0);
  alSourcef(sources_[0], AL_GAIN, left);
  alSourcef(sources_[1], AL_GAIN, right);
}

void SoundVoice::Play(bool loop) {
  if (!valid_) return;
  output_->MakeCurrent();
  looping_ = loop;
  // Set even when the sound already plays, so a second call can switch looping without a restart.
  for (unsigned s : sources_) alSourcei(s, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  // Playing a source that already plays would start it over, hence the test. The vector call
  // starts both sides together, and paused ones go on from where they were.
  if (!Playing()) alSourcePlayv(2, sources_);
}

void SoundVoice::Stop() {
  if (!valid_) return;
  output_->MakeCurrent();
  // A pause, because stopping the sources would lose their offset.
  if (Playing()) alSourcePausev(2, sources_);
}

bool SoundVoice::Playing() const {
  if (!valid_) return false;
  output_->MakeCurrent();
  ALint state = AL_STOPPED;
  // The first source speaks for both, as they hold equally many frames and are started and paused
  // together. Paused and ended both count as not playing.
  alGetSourcei(sources_[0], AL_SOURCE_STATE, &state);
  return state == AL_PLAYING;
}

std::size_t SoundVoice::Position() const {
  if (!valid_) return 0;
  output_->MakeCurrent();
  ALint offset = 0;
  alGetSourcei(sources_[0], AL_SAMPLE_OFFSET, &offset);
  return static_cast<std::size_t>(std::max(offset, 0));
}

void SoundVoice::SetPosition(std::size_t frame) {
  if (!valid_) return;
  output_->MakeCurrent();
  const bool playing = Playing();
  // A source that ended is rewound by OpenAL on its next play; one that is
  // paused or playing takes the offset at once. Keep both sides together.
  if (playing) alSourcePausev(2, sources_);
  // OpenAL rejects an offset at or past the end, so of 1000 frames the last reachable is 999.
  const auto offset = static_cast<ALint>(std::min(frame, frames_ ? frames_ - 1 : 0));
  // Read after the pause above, so a voice that was playing shows as paused here and skips the
  // block.
  ALint state = AL_STOPPED;
  alGetSourcei(sources_[0], AL_SOURCE_STATE, &state);
  if (state == AL_STOPPED || state == AL_INITIAL) {
    if (offset == 0) {
      alSourceRewindv(2, sources_);
    } else {
      // Offsets only stick to a paused source: start and pause it silently.
      alSourcePlayv(2, sources_);
      alSourcePausev(2, sources_);
    }
  }
  for (unsigned s : sources_) alSourcei(s, AL_SAMPLE_OFFSET, offset);
  // A voice that was not playing stays silent at the new offset until Play.
  if (playing) alSourcePlayv(2, sources_);
}

void SoundVoice::SetVolume(long mB) {
  volume_ = Clamp(mB, -10000, 0);
  ApplyGains();
}

void SoundVoice::SetPan(long pan) {
  pan_ = Clamp(pan, -10000, 10000);
  ApplyGains();
}

// ---- SoundBuffer --------------------------------------------------------------

std::unique_ptr<SoundBuffer> SoundBuffer::Create(std::shared_ptr<SoundOutput> output,
                                                 const WaveFile& wave, std::string* error) {
  if (!output) {
    if (error) *error = "no sound output";
    return nullptr;
  }
  Pcm pcm = PcmFromWave(wave);
  if (pcm.samples.empty()) {
    if (error) *error = "the sound holds no samples";
    return nullptr;
  }
  auto voice = std::make_unique<SoundVoice>(std::move(output), pcm);
  if (!voice->Valid()) {
    if (error) *error = "the sound output makes no buffer";
    return nullptr;
  }
  // Size and block size come from the WAVE bytes, not from the converted samples, so callers count
  // in the units of their own data.
  return std::unique_ptr<SoundBuffer>(new SoundBuffer(
      std::move(voice), static_cast<std::uint32_t>(wave.data.size()), wave.format.blockAlign));
}

void SoundBuffer::SetVolume(long mB) {
  // Clamped here as well, so that GetVolume returns the value in effect.
  volume_ = Clamp(mB, -10000, 0);
  voice_->SetVolume(volume_);
}

void SoundBuffer::SetPan(long pan) {
  pan_ = Clamp(pan, -10000, 10000);
  voice_->SetPan(pan_);
}

void SoundBuffer::Play(bool looping) { voice_->Play(looping); }
void SoundBuffer::Stop() { voice_->Stop(); }

void SoundBuffer::SetCurrentPosition(std::uint32_t bytes) {
  // Rounds down to a whole frame: byte 403 with a block size of 4 is frame 100.
  voice_->SetPosition(blockAlign_ ? bytes / blockAlign_ : 0);
}

std::uint32_t SoundBuffer::GetStatus() const {
  // A looping sound that is stopped reports 0, not the looping flag alone; while it plays the
  // result is 1 | 4 = 5.
  if (!voice_->Playing()) return 0;
  return DSBSTATUS_PLAYING | (voice_->Looping() ? DSBSTATUS_LOOPING : 0);
}

// ---- MediaGraph ---------------------------------------------------------------

MediaGraph::MediaGraph(std::shared_ptr<SoundOutput> output) : output_(std::move(output)) {
  if (output_) output_->graphs_.push_back(this);
}

MediaGraph::~MediaGraph() {
  voice_.reset();
  // The output holds plain pointers, so the graph has to leave the list before it goes, or the
  // next Pump would call into freed memory.
  if (output_) std::erase(output_->graphs_, this);
}

bool MediaGraph::RenderFile(std::span<const std::uint8_t> bytes, std::string* error) {
  // Done before anything can fail, so a failed load leaves no earlier stream behind.
  Clear();
  if (!output_) {
    if (error) *error = "no sound output";
    return false;
  }
  auto pcm = DecodeSound(bytes, error);
  if (!pcm) return false;
  auto voice = std::make_unique<SoundVoice>(output_, *pcm);
  if (!voice->Valid()) {
    if (error) *error = "the sound output makes no buffer";
    return false;
  }
  voice_ = std::move(voice);
  // A new voice starts at full volume and centred; the graph's own settings carry over from file
  // to file.
  voice_->SetVolume(volume_);
  voice_->SetPan(balance_);
  return true;
}

void MediaGraph::Clear() {
  // Volume, balance and events not yet taken are kept.
  voice_.reset();
  state_ = State::Stopped;
  ended_ = false;
}

bool MediaGraph::Run() {
  if (!voice_) return false;
  state_ = State::Running;
  // At the end of the stream this changes only the state; the sound plays again once
  // SetCurrentPosition has cleared ended_.
  if (!ended_) voice_->Play(false);
  return true;
}

bool MediaGraph::Pause() {
  if (!voice_) return false;
  voice_->Stop();
  state_ = State::Paused;
  return true;
}

// Differs from Pause only in the state it leaves. Either way the graph is no longer Running, so
// CheckCompletion does not take the silence for the end.
bool MediaGraph::Stop() {
  if (!voice_) return false;
  voice_->Stop();
  state_ = State::Stopped;
  return true;
}

MediaGraph::State MediaGraph::GetState() const { return state_; }

ReferenceTime MediaGraph::GetDuration() const {
  if (!voice_ || voice_->Rate() <= 0) return 0;
  // Multiplied first to keep the fraction: 66150 frames at 44100 Hz are 15,000,000 units, or 1.5
  // s. Ten minutes at 48 kHz come to 2.88e14 before the division, well within 64 bits.
  return static_cast<ReferenceTime>(voice_->Frames()) * kUnitsPerSecond / voice_->Rate();
}

ReferenceTime MediaGraph::GetCurrentPosition() const {
  if (!voice_ || voice_->Rate() <= 0) return 0;
  // A source that ran out no longer reports the end as its offset, so the duration stands in for
  // it.
  if (ended_) return GetDuration();
  return static_cast<ReferenceTime>(voice_->Position()) * kUnitsPerSecond / voice_->Rate();
}

void MediaGraph::SetCurrentPosition(ReferenceTime t) {
  if (!voice_) return;
  t = std::clamp<ReferenceTime>(t, 0, GetDuration());
  // Arms the completion again, so a stream sought back after its end reports its next end too.
  ended_ = false;
  voice_->SetPosition(static_cast<std::size_t>(t * voice_->Rate() / kUnitsPerSecond));
  // A voice that had run out is not restarted by SetPosition; one that still plays is left alone
  // by Play.
  if (state_ == State::Running) voice_->Play(false);
}

void MediaGraph::SetVolume(long mB) {
  volume_ = Clamp(mB, -10000, 0);
  if (voice_) voice_->SetVolume(volume_);
}

void MediaGraph::SetBalance(long b) {
  balance_ = Clamp(b, -10000, 10000);
  if (voice_) voice_->SetPan(balance_);
}

// The window system is borrowed and has to outlive its use here. Null turns the messages off,
// while events still queue for GetEvent.
void MediaGraph::SetNotifyWindow(win::WindowSystem* windows, win::Window window,
                                 std::uint32_t message) {
  notifyWindows_ = windows;
  notifyWindow_ = window;
  notifyMessage_ = message;
}

std::optional<long> MediaGraph::GetEvent() {
  if (events_.empty()) return std::nullopt;
  long code = events_.front();
  events_.erase(events_.begin());
  return code;
}

void MediaGraph::CheckCompletion() {
  // The end is inferred: the graph should be running, yet its voice is silent. ended_ keeps later
  // calls from reporting the same end again.
  if (!voice_ || state_ != State::Running || ended_) return;
  if (voice_->Playing()) return;
  ended_ = true;
  // Only the latest few events matter; a graph nobody asks keeps no backlog.
  if (events_.size() < 64) events_.push_back(EC_COMPLETE);
  // Posted even when the queue takes no more events. The message carries no event code; GetEvent
  // hands that out.
  if (notifyWindows_) notifyWindows_->PostMessage(notifyWindow_, notifyMessage_, 0, 0);
}

}  // namespace vel::audio
