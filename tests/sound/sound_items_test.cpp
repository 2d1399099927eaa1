// The WAV and MP3 items: their document forms, the values they give the
// sound output, their lengths, and how they follow the time line, heard on
// OpenAL Soft's loopback device.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "json_round_trip.h"
#include "document/json_visitor.h"
#include "sound_fixture.h"

namespace vel {
namespace {

using audio::testing::Rms;
using audio::testing::Sine;
using test::kRate;
using test::ReadSoundItem;
using test::WriteItem;

// Writes the pair that opens a level in these hand-made documents: class name, then version. A
// level of the derived class comes before that of its base, so the order of the calls below is the
// byte layout the reader is tested against.
void Header(MemoryWriter& w, const char16_t* name, std::uint32_t version) {
  w.WriteString(name);
  w.WriteDword(version);
}

// The DS_Sound_Ctrl level, then DS_ABObj_Constructor of `baseVersion` (2
// carries a time line in mode 1, hidden 300, visible 700).
void SoundLevels(MemoryWriter& w, std::uint32_t version, std::uint32_t volume, std::uint32_t pan,
                 std::uint32_t baseVersion = 2) {
  Header(w, u"DS_Sound_Ctrl", version);
  w.WriteUInt(volume);
  w.WriteUInt(pan);
  // Levels 1 and 2 hold the time line themselves: a mode and two lengths in whole seconds. 4 and 9
  // are read as 400 and 900 hundredths.
  if (version < 3) {
    w.WriteInt(1);   // mode
    w.WriteUInt(4);  // hidden, seconds
    w.WriteUInt(9);  // visible, seconds
  }
  Header(w, u"DS_ABObj_Constructor", baseVersion);
  w.WriteString(u"Surf");
  // At version 1 the base level ends after the name. Nothing then replaces the values an old sound
  // level brought, and the "no time line level" case relies on that.
  if (baseVersion > 1) {
    Header(w, u"DS_TimeLineControl", 1);
    w.WriteInt(1);
    w.WriteInt(0);
    // 300 and 700 differ from the 400 and 900 that the old sound level yields, so a check can tell
    // which of the two levels set a duration.
    for (std::uint32_t v : {300u, 300u, 700u, 700u, 50u, 50u}) w.WriteUInt(v);
    w.WriteDword(0);
  }
}

// The WAV item stores a link, not the sound: a path and a 64-bit value, which together make the
// key {surf.wav, 7}. No file needs to exist for the document cases.
void WavItem(MemoryWriter& w, std::uint32_t soundVersion, std::uint32_t baseVersion = 2) {
  Header(w, u"DS_WAV_Constructor", 1);
  w.WriteString(u"surf.wav");
  w.WriteInt64(7);
  SoundLevels(w, soundVersion, 70, 20, baseVersion);
}

// The MP3 item carries its file inside the document as a blob, so name, size and bytes all take
// part in the byte comparison. `size` is set by hand and has to agree with the seven bytes of
// `data`.
void Mp3Item(MemoryWriter& w, std::uint32_t soundVersion) {
  Header(w, u"DS_MP3_Constructor", 1);
  FileData file;
  file.name = u"C:\\\\music\\\\surf.mp3";
  file.data = {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3};
  file.size = 7;
  w.WriteBlob(file);
  SoundLevels(w, soundVersion, 100, 50);
}

// One document form: `write` makes its bytes and `check` looks at the item read from them. The
// comparisons of written bytes are the same for each case and stay in the loop, which is why a
// case may have an empty `check`.
struct DocCase {
  const char* what;
  std::function<void(MemoryWriter&)> write;
  std::function<void(DS_ABObj_Constructor&)> check;
};

// An item has to remember the level versions it was read with. If it wrote the newest layout
// instead, the cases with a version 1 or 2 level would come back with different bytes.
TEST(SoundItemDocument, EveryVersionWritesBackTheBytesItReadAndSurvivesJson) {
  const DocCase cases[] = {
      {"WAV, newest levels", [](MemoryWriter& w) { WavItem(w, 3); },
       [](DS_ABObj_Constructor& i) {
         auto& wav = dynamic_cast<DS_WAV_Constructor&>(i);
         EXPECT_EQ(wav.wavFile.Key(), (FileLinkKey{u"surf.wav", 7}));
         EXPECT_EQ(wav.Volume(), 70u);
         EXPECT_EQ(wav.Pan(), 20u);
         EXPECT_EQ(wav.timeLine.hiddenDuration.min.Value(), 300u);
       }},
      {"WAV, version 2 level and a time line after it", [](MemoryWriter& w) { WavItem(w, 2); },
       [](DS_ABObj_Constructor& i) {
         // The time line level read later wins over the old values.
         EXPECT_EQ(i.timeLine.visibleDuration.min.Value(), 700u);
         EXPECT_EQ(dynamic_cast<DS_Sound_Ctrl&>(i).SoundLevelVersion(), 2u);
       }},
      {"WAV, version 2 level, no time line level", [](MemoryWriter& w) { WavItem(w, 2, 1); },
       [](DS_ABObj_Constructor& i) {
         EXPECT_EQ(i.timeLine.mode.Value(), 1);
         // 4 seconds x 100 = 400 hundredths. The old level has one number per phase, so it fills
         // both min and max.
         EXPECT_EQ(i.timeLine.hiddenDuration.min.Value(), 400u);
         EXPECT_EQ(i.timeLine.hiddenDuration.max.Value(), 400u);
         EXPECT_EQ(i.timeLine.visibleDuration.min.Value(), 900u);
         EXPECT_EQ(i.timeLine.visibleDuration.max.Value(), 900u);
       }},
      {"MP3, newest levels", [](MemoryWriter& w) { Mp3Item(w, 3); },
       [](DS_ABObj_Constructor& i) {
         auto& mp3 = dynamic_cast<DS_MP3_Constructor&>(i);
         EXPECT_EQ(mp3.file.size, 7u);
         // Index 4 is the first byte after the four that start with 0xFF, so a shifted or cut blob
         // would show here.
         EXPECT_EQ(mp3.file.data[4], 1);
       }},
      {"MP3, version 1 level", [](MemoryWriter& w) { Mp3Item(w, 1); }, [](DS_ABObj_Constructor&) {}},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryWriter w;
    c.write(w);
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    auto item = ReadSoundItem(bytes);
    ASSERT_NE(item, nullptr);
    c.check(*item);
    EXPECT_EQ(WriteItem(*item), bytes);
    // The clone has to copy the remembered versions along with the values, or it would differ from
    // an old document's bytes.
    EXPECT_EQ(WriteItem(*item->Clone()), bytes);

    // The same holds for the JSON form: what it leaves out, versions included, would be lost on
    // the way back.
    EXPECT_EQ(test::WriteThroughJson(*item), bytes);
  }
}

// A new item has no version from a document, so it has to start at the newest level, 3, with full
// volume (100) and centred pan (50).
TEST(SoundItemDocument, NewItemsWriteTheNewestLevelsAndCutDocumentsFail) {
  for (const char16_t* name : {u"DS_WAV_Constructor", u"DS_MP3_Constructor"}) {
    SCOPED_TRACE(ToUtf8(name));
    auto item = CreateByName<DS_ABObj_Constructor>(name);
    ASSERT_NE(item, nullptr);
    const auto bytes = WriteItem(*item);
    auto back = ReadSoundItem(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(dynamic_cast<DS_Sound_Ctrl&>(*back).SoundLevelVersion(), 3u);
    EXPECT_EQ(dynamic_cast<DS_Sound_Ctrl&>(*back).Volume(), 100u);
    EXPECT_EQ(dynamic_cast<DS_Sound_Ctrl&>(*back).Pan(), 50u);
    EXPECT_EQ(back->GetIcon().image->Key(), ModuleKey(2016));
    // One byte short, half, and 30 bytes: a document that ends early has to give null, not an item
    // filled in part.
    for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{30}}) {
      EXPECT_EQ(ReadSoundItem(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))), nullptr);
    }
  }
  // DS_Sound_Ctrl is the level both items share, not an item in its own right, so it cannot be
  // made by name.
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"DS_Sound_Ctrl"), nullptr);
}

TEST(SoundItemValues, GraphVolumeAndBalanceFollowTheirFormulas) {
  // (v x 100 - 10000) x 0.4 and (p x 200 - 10000) x 0.4; values above 100 count as 100.
  const std::pair<std::uint32_t, long> volumes[] = {{0, -4000}, {50, -2000}, {99, -40}, {100, 0}, {5000, 0}};
  // For 99: (9900 - 10000) x 0.4 = -40. 5000 counts as 100 and gives 0.
  for (auto [v, mB] : volumes) EXPECT_EQ(GraphVolume(v), mB) << v;
  const std::pair<std::uint32_t, long> pans[] = {{0, -4000}, {50, 0}, {100, 4000}, {75, 2000}, {900, 4000}};
  // For 75: (15000 - 10000) x 0.4 = 2000. Here the middle, 50, is 0 and the range runs to both
  // signs, unlike the volume.
  for (auto [p, b] : pans) EXPECT_EQ(GraphBalance(p), b) << p;
}

// The tests set up `constructor` but look at the constructor held by the created object, since
// that is the one given a buffer and a visible length.
class WavItemTest : public test::LoopbackScene {
 protected:
  // A WAV item over a 1 kHz tone of `seconds`, stereo 16-bit at 44.1 kHz.
  DS_WAV_Constructor& Item(double seconds, std::uint32_t volume = 100, std::uint32_t pan = 50, int mode = 0) {
    // The file has to be in the table before CreateObject, which already yields the buffer. The
    // key is the same on each call, so a later tone replaces the earlier one.
    resources.AddFile({u"tone.wav", 1}, audio::WriteWaveFile(Sine(1000, 0.5, kRate, 2, seconds), 2, kRate));
    constructor.wavFile.SetRaw({u"tone.wav", 1});
    constructor.volume.SetValue(volume);
    constructor.pan.SetValue(pan);
    constructor.timeLine.mode.SetValue(mode);
    // This replaces the object of an earlier call, so do not use a reference returned before
    // across a new call.
    object = constructor.CreateObject(context);
    return *static_cast<DS_WAV_Constructor*>(object->Constructor());
  }
  DS_WAV_Constructor constructor;
  // Members are destroyed in reverse order and before those of the base class, so the object goes
  // before `constructor`, the context and the output.
  std::unique_ptr<DS_ABObj> object;
};

TEST_F(WavItemTest, BufferVolumeAndPanFollowTheItemsSettings) {
  struct Case {
    std::uint32_t volume, pan;
    long bufferVolume, bufferPan;
  };
  // volume x 50 - 5000 and pan x 100 - 5000.
  const Case cases[] = {{100, 50, 0, 0}, {0, 0, -5000, -5000}, {100, 100, 0, 5000}, {60, 30, -2000, -2000}, {400, 700, 0, 5000}};
  // For {60, 30}: 60 x 50 - 5000 = -2000 and 30 x 100 - 5000 = -2000. 400 and 700 count as 100,
  // giving 0 and 5000.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.volume << " pan " << c.pan);
    auto& item = Item(0.1, c.volume, c.pan);
    ASSERT_NE(item.Buffer(), nullptr);
    EXPECT_EQ(item.Buffer()->GetVolume(), c.bufferVolume);
    EXPECT_EQ(item.Buffer()->GetPan(), c.bufferPan);
  }
}

TEST_F(WavItemTest, TheVisiblePhaseLastsAsLongAsTheSound) {
  // 176,400 data bytes at 176,400 bytes per second: 100 hundredths.
  EXPECT_EQ(Item(1.0).timeLine.visibleDuration.min.Value(), 100u);
  EXPECT_EQ(Item(1.0).timeLine.visibleDuration.max.Value(), 100u);
  // 44,100 frames x 2 channels x 2 bytes = 176,400.
  EXPECT_EQ(Item(1.0).Format().avgBytesPerSec, 176400u);
  EXPECT_EQ(Item(0.255).timeLine.visibleDuration.min.Value(), 25u);  // truncated
  // Without a sound output the length is still read; nothing plays.
  context.sound = nullptr;
  // Two seconds is a length not used above, so 200 can come from nothing but this file.
  auto& silent = Item(2.0);
  EXPECT_EQ(silent.Buffer(), nullptr);
  EXPECT_EQ(silent.timeLine.visibleDuration.min.Value(), 200u);
  // With no buffer to act on, these calls pass simply by returning.
  object->Advance(0.0f);
  object->SetEnabled(0);
}

// Mode 0, the default of Item, keeps the item visible, so a sound of 0.1 s has to repeat.
TEST_F(WavItemTest, AlwaysVisibleLoopsUntilTheSlideDisablesIt) {
  auto& item = Item(0.1, 100, 0);  // pan 0: the right side at -50 dB
  object->Advance(0.0f);
  EXPECT_EQ(item.Buffer()->GetStatus(), audio::DSBSTATUS_PLAYING | audio::DSBSTATUS_LOOPING);
  auto out = Render(0.35);
  // The RMS of a sine is its amplitude over the square root of 2, here about 0.354.
  const double tone = 0.5 / std::sqrt(2.0);
  // Frames 10000 to 15000 are 0.23 s to 0.34 s, in the third and fourth pass of the tone. Without
  // looping they would be silent.
  EXPECT_NEAR(Rms(out, 0, 10000, 15000), tone, 0.005);
  // -50 dB is a factor of 10^(-50/20) = 0.00316.
  EXPECT_NEAR(Rms(out, 1, 10000, 15000), tone * 0.00316, 0.002);
  object->SetEnabled(0);
  EXPECT_EQ(item.Buffer()->GetStatus(), 0u);
  object->Advance(0.1f);  // disabled: no restart
  EXPECT_EQ(item.Buffer()->GetStatus(), 0u);
  object->SetEnabled(1);
  object->Advance(0.2f);
  EXPECT_EQ(item.Buffer()->GetStatus(), audio::DSBSTATUS_PLAYING | audio::DSBSTATUS_LOOPING);
}

TEST_F(WavItemTest, ATimedItemPlaysOnceWhileShownAndNotWhileHidden) {
  auto& item = Item(0.1, 100, 50, 1);
  // Mode 1 starts hidden for hiddenDuration (1 s by default).
  item.timeLine.StepLocalTime(0.0f, object.get());
  EXPECT_EQ(item.timeLine.Kind(), kPhaseInvisible);
  EXPECT_EQ(item.Buffer()->GetStatus(), 0u);
  // Fade-in, then visible: it plays once, without looping.
  for (float t : {1.1f, 1.7f}) item.timeLine.StepLocalTime(t, object.get());
  // The times passed above rest on the default durations. If those change and 1.7 s is no longer
  // in the visible phase, the checks below mean nothing, so the test stops here.
  ASSERT_EQ(item.timeLine.Kind(), kPhaseVisible);
  EXPECT_EQ(item.Buffer()->GetStatus(), audio::DSBSTATUS_PLAYING);
  auto out = Render(0.3);
  // Frames 8000 to 13000 are 0.18 s to 0.29 s.
  EXPECT_NEAR(Rms(out, 0, 8000, 13000), 0.0, 1e-4);  // ran out after 0.1 s
  // No time line step came in between, so the buffer stopped by reaching its end.
  EXPECT_EQ(item.Buffer()->GetStatus(), 0u);
}

TEST_F(WavItemTest, AFileThatIsMissingOrDamagedLeavesTheItemSilent) {
  const std::vector<std::vector<std::uint8_t>> files = {{}, {'R', 'I', 'F', 'F', 1, 2}, std::vector<std::uint8_t>(100, 0)};
  for (const auto& bytes : files) {
    resources.files.clear();
    // The empty entry stands for a missing file: nothing is added, and the look-up answers null.
    // The others are found but are no WAV: a header cut after six bytes, and 100 zero bytes.
    if (!bytes.empty()) resources.AddFile({u"bad.wav", 2}, bytes);
    DS_WAV_Constructor bad;
    bad.wavFile.SetRaw({u"bad.wav", 2});
    auto obj = bad.CreateObject(context);
    auto* clone = static_cast<DS_WAV_Constructor*>(obj->Constructor());
    EXPECT_EQ(clone->Buffer(), nullptr);
    EXPECT_EQ(clone->timeLine.visibleDuration.min.Value(), 100u);  // kept
    obj->Advance(0.0f);
    obj->SetEnabled(0);
  }
}

// A file that cannot be opened gives an empty vector, not an error, so the failure shows up later
// as a null graph.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Mp3ItemTest : public test::LoopbackScene {
 protected:
  // The bytes go into the item itself, so the resources table plays no part here.
  DS_MP3_Constructor& Item(std::vector<std::uint8_t> bytes, std::uint32_t volume, std::uint32_t pan) {
    constructor.file.data = std::move(bytes);
    // The size is taken from the member because `bytes` has been moved from by now.
    constructor.file.size = static_cast<std::uint32_t>(constructor.file.data.size());
    constructor.volume.SetValue(volume);
    constructor.pan.SetValue(pan);
    object = constructor.CreateObject(context);
    return *static_cast<DS_MP3_Constructor*>(object->Constructor());
  }
  DS_MP3_Constructor constructor;
  std::unique_ptr<DS_ABObj> object;
};

TEST_F(Mp3ItemTest, PlaysFromTheStartWhileVisibleAndAgainAfterItEnds) {
  // tune_a: 1.5 s, so the visible phase is 1 s (whole seconds).
  auto& item = Item(ReadFile(VELLUMINE_SOUND_DIR "/tune_a.mp3"), 50, 100);
  ASSERT_NE(item.Graph(), nullptr);
  // The length is cut to whole seconds, 1.5 to 1, then held as 100 hundredths. The WAV item keeps
  // hundredths.
  EXPECT_EQ(item.timeLine.visibleDuration.min.Value(), 100u);
  // Creating the object builds the graph but does not start it; the first Advance does.
  EXPECT_EQ(item.Graph()->GetState(), audio::MediaGraph::State::Stopped);
  object->Advance(0.0f);
  EXPECT_EQ(item.Graph()->GetState(), audio::MediaGraph::State::Running);
  // Volume 50: (5000 - 10000) x 0.4 = -2000. Pan 100: (20000 - 10000) x 0.4 = 4000.
  EXPECT_EQ(item.Graph()->GetVolume(), -2000);
  EXPECT_EQ(item.Graph()->GetBalance(), 4000);
  auto out = Render(0.5);
  // Balance +4000: the left side 40 dB down.
  EXPECT_GT(Rms(out, 1, 4410, 22050), 0.01);  // the tune's RMS near 0.2, 20 dB down
  // 40 dB down is a factor of 0.01; the limit of 0.02 leaves room for the decoder.
  EXPECT_LT(Rms(out, 0, 4410, 22050), Rms(out, 1, 4410, 22050) * 0.02);
  // 0.5 + 1.2 = 1.7 s rendered, more than the tune's 1.5 s.
  Render(1.2);  // past the end
  object->Advance(1.7f);  // reached the stop position: stopped
  EXPECT_EQ(item.Graph()->GetState(), audio::MediaGraph::State::Stopped);
  object->Advance(1.73f);  // and from the start on the next frame
  EXPECT_EQ(item.Graph()->GetState(), audio::MediaGraph::State::Running);
  // A position below a tenth of a second shows that the graph went back to the start and did not
  // resume at the end.
  EXPECT_LT(item.Graph()->GetCurrentPosition(), audio::kUnitsPerSecond / 10);
  object->SetEnabled(0);
  EXPECT_EQ(item.Graph()->GetState(), audio::MediaGraph::State::Stopped);
}

TEST_F(Mp3ItemTest, BytesThatAreNoMp3OrNoOutputLeaveItSilentWithItsDurations) {
  auto& bad = Item(std::vector<std::uint8_t>(3000, 0x11), 100, 50);
  EXPECT_EQ(bad.Graph(), nullptr);
  EXPECT_EQ(bad.timeLine.visibleDuration.min.Value(), 100u);
  object->Advance(0.0f);
  context.sound = nullptr;
  // The same file gives a graph in the test above, so here the lack of an output is what leaves it
  // null.
  auto& silent = Item(ReadFile(VELLUMINE_SOUND_DIR "/tune_a.mp3"), 100, 50);
  EXPECT_EQ(silent.Graph(), nullptr);
  object->Advance(0.0f);
}

}  // namespace
}  // namespace vel
