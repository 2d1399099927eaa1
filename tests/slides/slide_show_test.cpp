/*
 * Drives a DS_SlideShow_Light by hand-picked clock values and checks which slide is current, how
 * opaque the overlay is, and what reaches each slide's objects. Items start as constructors on a
 * slide; PrepareSlides turns them into recording objects, and Update then activates, advances and
 * switches them, so tests about objects prepare before the first Update. The later tests write
 * slides and whole roots to bytes or JSON, read them back, and compare the bytes of a second
 * write. Old slide versions, shortened documents and an unregistered class name cover the reading
 * side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas_fixture.h"
#include "document/class_registry.h"
#include "document/json_visitor.h"
#include "scene/scene_item.h"
#include "scene/scene_context.h"
#include "scene_test_items.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// Records what the slide does to it.
class RecordingObj final : public DS_ABObj {
 public:
  using DS_ABObj::DS_ABObj;
  void Render(DrawServices&) override { ++renders; }
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  void SetEnabled(int on) override {
    // The base call keeps the real enabled state; the log adds the history, so a test can see an
    // off between two ons and not just the final value.
    DS_ABObj::SetEnabled(on);
    enabledLog.push_back(on);
  }
  void ResetTimeLine() override {
    DS_ABObj::ResetTimeLine();
    ++resets;
  }
  // Keeps the local times without calling the base, so the length of the list is the number of
  // advances.
  void Advance(float localTime) override { times.push_back(localTime); }
  bool CanChange() const override { return canChange; }
  // Answer given to the root when it asks whether the picture can change. It starts as true, so a
  // still object has to be set to false explicitly.
  bool canChange = true;
  std::vector<float> times;
  std::vector<int> enabledLog;
  int renders = 0;
  int resets = 0;
};

// Smallest item that can go through the whole path: it is cloned, made into an object, and
// persisted with one level of its own ahead of the base class's levels.
class TestItem final : public DS_ViewObjCtrl {
 public:
  TestItem() = default;
  TestItem(const TestItem&) = default;
  // Copies through the copy constructor, so a new member is carried along without further work.
  // Prepared roots are written from such clones, and a field lost here would change the document.
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestItem>(*this); }
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext&) override {
    ++created;
    // The object gets its own clone, which is why tests look up names and time lines through
    // Constructor() on the object and not on the original item.
    return std::make_unique<RecordingObj>(CloneAs(*this));
  }
  void Persist(FieldVisitor& v) override {
    // Writing and reading share this one function, so the order of the calls is the stored order:
    // this level first, then those of the base.
    v.BeginLevel("TestItem", version);
    v.UInt("extra", extra);
    v.EndLevel();
    DS_ViewObjCtrl::Persist(v);
  }
  // Shared by all items and kept between tests in the same process, so a test that counts
  // creations must set it to 0 first.
  static inline int created = 0;
  std::uint32_t version = 1;
  std::uint32_t extra = 0;
};
// Reading a document finds item classes by their stored name; without the registration the round
// trips below could not recreate their items.
VEL_REGISTER_CLASS(DS_ABObj_Constructor, TestItem);

// Supplies the scene context and short builders for slides and items; each test gets a fresh
// context.
class SlideShowTest : public ::testing::Test {
 protected:
  SlideShowTest() { context.sceneSize = {640, 480}; }

  // Takes the times in playing order, as whole seconds. Slide(1, 10, 0) fades in for 1 s, shows
  // for 10 s and has no fade-out.
  static std::shared_ptr<DS_SlideContainer> Slide(std::uint32_t fadeIn, std::uint32_t show, std::uint32_t fadeOut) {
    auto slide = std::make_shared<DS_SlideContainer>();
    slide->fadeInSeconds.SetValue(fadeIn);
    slide->showSeconds.SetValue(show);
    slide->fadeOutSeconds.SetValue(fadeOut);
    return slide;
  }
  static std::unique_ptr<TestItem> Item(const char16_t* name, std::uint32_t extra) {
    // Made for the 640 x 480 scene the tests play in.
    auto item = std::make_unique<TestItem>();
    test::LayOut(*item, 640, 480);
    item->name = name;
    item->extra = extra;
    return item;
  }
  // The cast to a reference throws std::bad_cast if the object is of another class, so a wrong
  // type fails the test at once.
  static RecordingObj& Obj(const std::shared_ptr<DS_ABObj>& object) { return dynamic_cast<RecordingObj&>(*object); }

  // Must stay declared before context: members are initialized in declaration order, and the
  // reference below binds to a part of this object.
  test::TestScene scene_{nullptr};
  SceneContext& context = scene_.context;
};

// One frame of a script: the clock value, then the slide index and overlay alpha expected after
// it. Alpha runs from 0 (clear) to 255 (black) and fractions are cut off: 0.25 x 255 = 63.75 gives
// 63.
struct Expect {
  float t;
  int slide;
  std::uint32_t alpha;
};

void Play(SceneContext& context, DS_SlideShow_Light& root, const std::vector<Expect>& script) {
  // The root keeps state between rows, so rows are not independent: the time of the row that
  // causes a switch becomes the start of the next slide, and removing that row shifts later
  // results.
  for (const Expect& e : script) {
    root.Update(context, e.t);
    EXPECT_EQ(root.CurrentSlideIndex(), e.slide) << "t = " << e.t;
    EXPECT_EQ(root.OverlayAlpha(), e.alpha) << "t = " << e.t;
  }
}

// d = 1, e = 10, c = 1 from t = 0: slide 0 counts as started at -1.
TEST_F(SlideShowTest, TwoSlidesFadeOutSwitchAndFadeIn) {
  // Slide 0 shows until 10 and fades out until 11. At exactly 11 it is still current, because a
  // switch needs a frame past the end; 11.25 is the first such frame.
  DS_SlideShow_Light root;
  root.slides = {Slide(1, 10, 1), Slide(1, 10, 1)};
  Play(context, root, {{0.0f, 0, 0},
              {5.0f, 0, 0},
              {10.0f, 0, 0},
              {10.25f, 0, 63},
              {10.5f, 0, 127},
              {11.0f, 0, 255},
              {11.25f, 1, 255},  // switched: this frame still fades with slide 0's times
              {11.75f, 1, 127},
              {12.25f, 1, 0},
              {20.0f, 1, 0}});
  // The new slide starts at the frame that switched, not at the ideal 11, so its 1 s fade-in ends
  // at 12.25. After the last slide the next index wraps to 0.
  EXPECT_FLOAT_EQ(root.slideStart, 11.25f);
  EXPECT_EQ(root.nextIndex, 0);
  ASSERT_NE(root.overlay, nullptr);
}

TEST_F(SlideShowTest, ThreeSlidesWrapAround) {
  DS_SlideShow_Light root;
  root.slides = {Slide(1, 1, 1), Slide(1, 1, 1), Slide(1, 1, 1)};
  std::vector<int> order;
  // Frames run from 0 to 20 s in steps of 0.25. Slide 0 ends at 2 and switches at 2.25; each later
  // slide lasts 3 s plus one frame, giving switches at 5.5, 8.75, 12, 15.25 and 18.5, hence seven
  // entries.
  for (int frame = 0; frame <= 80; ++frame) {
    root.Update(context, 0.25f * static_cast<float>(frame));
    // Records an index when it differs from the last one, so the list holds the order of slides
    // and not one entry per frame.
    if (order.empty() || order.back() != root.CurrentSlideIndex()) order.push_back(root.CurrentSlideIndex());
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST_F(SlideShowTest, NoFadeOutCutsToBlackOnTheSwitch) {
  // With no fade-out there is no ramp before the end: 10.0 is still clear and 10.1 is fully black
  // on the new slide. The fade-in counts from 10.1, so 10.6 is halfway, 127.
  DS_SlideShow_Light root;
  root.slides = {Slide(1, 10, 0), Slide(1, 10, 1)};
  Play(context, root, {{0.0f, 0, 0}, {9.9f, 0, 0}, {10.0f, 0, 0}, {10.1f, 1, 255}, {10.6f, 1, 127}, {11.2f, 1, 0}});
}

TEST_F(SlideShowTest, NoFadeInShowsTheNextSlideAtOnce) {
  DS_SlideShow_Light root;
  root.slides = {Slide(0, 2, 1), Slide(0, 2, 1)};
  // Slide 0 starts at 0 (no fade-in to skip); it fades out over 2..3.
  Play(context, root, {{0.0f, 0, 0}, {2.5f, 0, 127}, {3.25f, 1, 0}, {4.0f, 1, 0}});
}

TEST_F(SlideShowTest, ASingleSlideNeverFadesOrSwitches) {
  DS_SlideShow_Light root;
  root.slides = {Slide(1, 10, 1)};
  // In the two-slide script the switch comes after 11, so 11.5 and later would show any switch or
  // fade wrongly applied to a lone slide.
  for (float t : {0.0f, 11.5f, 12.5f, 1000.0f}) {
    root.Update(context, t);
    EXPECT_EQ(root.CurrentSlideIndex(), 0);
    EXPECT_EQ(root.OverlayAlpha(), 0u);
  }
}

TEST_F(SlideShowTest, AnEmptySlideListShowsNothing) {
  DS_SlideShow_Light root;
  // Runs the calls that would normally reach a current slide or the overlay; with no slides the
  // index stays -1 and no overlay is made.
  root.PrepareSlides(context);
  root.Update(context, 0.0f);
  root.Update(context, 5.0f);
  root.Render(context, 0);
  root.OnLostDevice();
  root.OnResetDevice();
  root.SetPicturePosition(2);
  EXPECT_EQ(root.CurrentSlideIndex(), -1);
  EXPECT_EQ(root.overlay, nullptr);
}

// Whether the picture can change is asked of the slide shown, its canvas's
// camera and its objects, not guessed from how many there are.
TEST_F(SlideShowTest, TheRootAnswersWhetherItsPictureCanChange) {
  struct Case {
    const char* name;
    int slides;
    bool camera;
    bool cameraStopped;
    std::vector<bool> objects;  // what each object answers
    bool constructor;           // an item not yet made into its object
    bool expected;
  };
  const Case cases[] = {
      {"no slides", 0, false, false, {}, false, false},
      {"one bare slide", 1, false, false, {}, false, false},
      {"a running camera", 1, true, false, {}, false, true},
      {"a stopped camera", 1, true, true, {}, false, false},
      {"a still object", 1, false, false, {false}, false, false},
      {"an animated object among still ones", 1, false, false, {false, true, false}, false, true},
      {"an item not yet prepared", 1, false, false, {}, true, true},
      {"two slides fading", 2, false, false, {}, false, true},
  };
  for (const Case& c : cases) {
    DS_SlideShow_Light root;
    for (int i = 0; i < c.slides; ++i) root.slides.push_back(Slide(1, 10, 1));
    if (c.slides > 0) {
      DS_SlideContainer& slide = *root.slides.front();
      // Set in both cases, so the result does not depend on the camera's default.
      slide.canvas->camera.enabled.SetRaw(c.camera ? 1 : 0);
      for (bool animates : c.objects) {
        auto object = std::make_shared<RecordingObj>(Item(u"o", 0));
        object->canChange = animates;
        // Objects are put in directly and PrepareSlides is not called, so the constructor added
        // below stays unprepared, which by itself counts as able to change.
        slide.objects.push_back(std::move(object));
      }
      if (c.constructor) slide.constructors.push_back(Item(u"c", 0));
    }
    // The first Update makes slide 0 current before the question is asked; the camera is stopped
    // after it, so the stop applies to a slide already being shown.
    root.Update(context, 0.0f);
    if (c.cameraStopped) root.slides.front()->canvas->SetCameraRunning(false);
    EXPECT_EQ(root.CanChange(), c.expected) << c.name;
  }
}

TEST_F(SlideShowTest, AClockGoingBackwardsKeepsTheOverlayInRange) {
  DS_SlideShow_Light root;
  root.slides = {Slide(1, 10, 1), Slide(0, 10, 1)};
  root.Update(context, 5.0f);
  // Before a slide's start a plain fade-in ramp would exceed the range: 2 s early with a 1 s fade
  // gives 3 x 255 = 765. The alpha must be held at 255.
  root.Update(context, -20.0f);  // elapsed far below zero
  EXPECT_EQ(root.OverlayAlpha(), 255u);
  root.Update(context, 12.0f);
  root.Update(context, 0.0f);
  EXPECT_LE(root.OverlayAlpha(), 255u);
}

TEST_F(SlideShowTest, PreparedObjectsAdvanceAndFollowTheCycle) {
  DS_SlideShow_Light root;
  auto slide = Slide(1, 10, 1);
  slide->cyclePeriod.SetValue(1000);  // 10 s
  slide->constructors.push_back(Item(u"first", 1));
  slide->constructors.push_back(Item(u"second", 2));
  slide->soundConstructors.push_back(Item(u"sound", 3));
  root.slides = {slide};
  TestItem::created = 0;
  root.PrepareSlides(context);
  // Two items and one sound item. Preparing empties both constructor lists and fills the object
  // lists in the same order.
  EXPECT_EQ(TestItem::created, 3);
  ASSERT_EQ(slide->objects.size(), 2u);
  ASSERT_EQ(slide->soundObjects.size(), 1u);
  EXPECT_TRUE(slide->constructors.empty());
  EXPECT_TRUE(slide->soundConstructors.empty());
  EXPECT_EQ(slide->objects[0]->Constructor()->name, u"first");
  EXPECT_EQ(slide->objects[1]->Constructor()->name, u"second");

  root.Update(context, 0.0f);  // activates: time lines reset, sounds on
  EXPECT_EQ(Obj(slide->objects[0]).resets, 1);
  EXPECT_EQ(Obj(slide->soundObjects[0]).enabledLog, std::vector<int>{1});
  root.Update(context, 0.5f);
  root.Update(context, 25.5f);
  // One advance per Update, including the frame that activates the slide; sound objects are
  // advanced as well.
  EXPECT_EQ(Obj(slide->objects[0]).times.size(), 3u);
  EXPECT_EQ(Obj(slide->objects[1]).times.size(), 3u);
  EXPECT_EQ(Obj(slide->soundObjects[0]).times.size(), 3u);
  // 25.5 s less two whole cycles of 10 s leaves 5.5. The cycle does not include the skipped
  // fade-in, which would give 6.5.
  EXPECT_FLOAT_EQ(slide->objects[0]->Constructor()->timeLine.cycleTime, 5.5f);
  EXPECT_FLOAT_EQ(slide->objects[1]->Constructor()->timeLine.cycleTime, 5.5f);
}

TEST_F(SlideShowTest, SoundsStopWhenTheirSlideIsLeftAndStartWhenItReturns) {
  DS_SlideShow_Light root;
  auto first = Slide(0, 1, 0);
  first->soundConstructors.push_back(Item(u"music", 0));
  root.slides = {first, Slide(0, 1, 0)};
  root.PrepareSlides(context);
  // Each slide lasts 1 s and a switch needs a frame past the end. The loop stops at 4.0, exactly
  // the end of the returned slide, so no second off is logged.
  for (float t = 0.0f; t < 4.1f; t += 0.5f) root.Update(context, t);
  // On at 0, off at the switch at 1.5 s, on again at the switch back at 3 s.
  EXPECT_EQ(Obj(first->soundObjects[0]).enabledLog, (std::vector<int>{1, 0, 1}));
}

TEST_F(SlideShowTest, PrepareHandsTheAudioFilesToTheSoundPlayerInOrder) {
  DS_SlideShow_Light root;
  for (const char16_t* name : {u"a.mp3", u"b.wav"}) {
    auto file = std::make_shared<DS_AudioFile>();
    file->name = name;
    root.audioFiles.push_back(file);
  }
  std::vector<ds_string> played;
  // The callback runs inside PrepareSlides, once per audio file in list order; the other tests
  // leave it out.
  root.PrepareSlides(context, [&](const std::shared_ptr<DS_AudioFile>& f) { played.push_back(f->name); });
  EXPECT_EQ(played, (std::vector<ds_string>{u"a.mp3", u"b.wav"}));
}

// ---- document levels ----------------------------------------------------------

std::vector<std::uint8_t> SlideBytes(std::uint32_t version, std::uint32_t period) {
  // Lays out a slide by hand, in the order the reader expects. Version 1 has neither period nor
  // sound item count, version 2 adds the count, and version 3 adds the period.
  MemoryWriter w;
  w.WriteString(u"DS_SlideContainer");
  w.WriteDword(version);
  w.WriteUInt(1);
  w.WriteUInt(1);
  w.WriteUInt(10);
  w.WriteInt(0);
  w.WriteString(u"Slide 0");
  if (version > 2) w.WriteUInt(period);
  // The canvas level is written as version 1, which has no fields of its own here; the reader must
  // keep that version for a version 4 slide to be written back byte for byte.
  w.WriteString(u"DS_2D_Light");
  w.WriteDword(1);
  w.WriteDword(0);                   // no items
  if (version > 1) w.WriteDword(0);  // no sound items
  return w.TakeBytes();
}

TEST_F(SlideShowTest, OlderSlidesGetTheirCyclePeriodConverted) {
  struct Case {
    std::uint32_t version, stored, hundredths;
  };
  // Versions 1 and 2 store no period and get 100000 hundredths, 1000 s. Version 3 stores whole
  // seconds, so 10 becomes 1000; version 4 already stores hundredths, so 1234 is kept.
  for (const Case& c : {Case{1, 0, 100000}, Case{2, 0, 100000}, Case{3, 10, 1000}, Case{4, 1234, 1234}}) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    DS_SlideContainer slide;
    const std::vector<std::uint8_t> bytes = SlideBytes(c.version, c.stored);
    ASSERT_TRUE(ReadBytes(bytes, slide));
    EXPECT_EQ(slide.cyclePeriod.Value(), c.hundredths);
    EXPECT_EQ(slide.name.Value(), u"Slide 0");
    EXPECT_EQ(slide.showSeconds.Value(), 10u);
    ASSERT_NE(slide.canvas, nullptr);
    EXPECT_EQ(slide.canvas->LevelVersion(), 1u);
    // Written in the newest form, which reads back to the same period.
    EXPECT_EQ(slide.LevelVersion(), 4u);
    const std::vector<std::uint8_t> written = WriteBytes(slide);
    // Older input cannot match its rewritten bytes, since it is written back as version 4; those
    // cases are checked by reading the result again.
    if (c.version == 4) {
      EXPECT_EQ(written, bytes);
    }
    DS_SlideContainer again;
    ASSERT_TRUE(ReadBytes(written, again));
    EXPECT_EQ(again.cyclePeriod.Value(), c.hundredths);
  }
}

TEST_F(SlideShowTest, AHugeVersion3PeriodSaturates) {
  DS_SlideContainer slide;
  // Converting seconds to hundredths multiplies by 100, which overflows 32 bits here. Wrapping
  // would give 0xFFFFF9C0, so the test requires the largest value instead.
  ASSERT_TRUE(ReadBytes(SlideBytes(3, 0xFFFFFFF0u), slide));
  EXPECT_EQ(slide.cyclePeriod.Value(), 0xFFFFFFFFu);
}

// A new item made for the 640 x 480 scene the tests play in.
std::unique_ptr<TestItem> LaidOutItem() {
  auto item = std::make_unique<TestItem>();
  test::LayOut(*item, 640, 480);
  return item;
}

// A root with two slides, items, a sound item and an audio file.
void BuildRoot(DS_SlideShow_Light& root) {
  // The first slide carries items, a sound item, an image link and a camera; the second has other
  // times, no items, and a negative reserved value that shows whether the sign survives.
  auto first = std::make_shared<DS_SlideContainer>();
  first->name.SetValue(u"Slide 0");
  first->cyclePeriod.SetValue(100000);
  first->canvas->imageLink.SetValue({u"C:\\pictures\\lake.jpg", 4});
  first->canvas->camera.enabled.SetRaw(1);
  first->constructors.push_back(LaidOutItem());
  first->constructors.back()->name = u"Lighting bolt 3";
  first->constructors.push_back(LaidOutItem());
  first->constructors.back()->name = u"Downpour";
  first->soundConstructors.push_back(LaidOutItem());
  auto second = std::make_shared<DS_SlideContainer>();
  second->fadeInSeconds.SetValue(2);
  second->showSeconds.SetValue(30);
  second->reservedValue.SetValue(-7);
  second->name.SetValue(u"Slide 1");
  root.slides = {first, second};
  auto audio = std::make_shared<DS_AudioFile>();
  audio->name = u"music.mp3";
  audio->data.name = u"music.mp3";
  audio->data.data = {1, 2, 3, 4, 5};
  // Set by hand and must agree with the number of bytes in data.
  audio->data.size = 5;
  root.audioFiles = {audio};
}

TEST_F(SlideShowTest, TheRootRoundTripsThroughTheRegistry) {
  DS_SlideShow_Light root;
  BuildRoot(root);
  const std::vector<std::uint8_t> bytes = WriteBytes(root);

  DS_SlideShow_Light read;
  ASSERT_TRUE(ReadBytes(bytes, read));
  ASSERT_EQ(read.slides.size(), 2u);
  const DS_SlideContainer& first = *read.slides[0];
  EXPECT_EQ(first.name.Value(), u"Slide 0");
  EXPECT_EQ(first.cyclePeriod.Value(), 100000u);
  ASSERT_NE(first.canvas, nullptr);
  EXPECT_EQ(first.canvas->LevelVersion(), 3u);
  EXPECT_EQ(first.canvas->camera.LevelVersion(), 2u);
  EXPECT_EQ(first.canvas->camera.enabled.Value(), 1);
  EXPECT_EQ(first.canvas->imageLink.Key(), (FileLinkKey{u"C:\\pictures\\lake.jpg", 4}));
  ASSERT_EQ(first.constructors.size(), 2u);
  EXPECT_EQ(first.constructors[0]->name, u"Lighting bolt 3");
  EXPECT_EQ(first.constructors[1]->name, u"Downpour");
  EXPECT_EQ(first.soundConstructors.size(), 1u);
  EXPECT_EQ(read.slides[1]->reservedValue.Value(), -7);
  ASSERT_EQ(read.audioFiles.size(), 1u);
  EXPECT_EQ(read.audioFiles[0]->name, u"music.mp3");
  EXPECT_EQ(read.audioFiles[0]->data.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
  // Comparing a second write with the first also covers fields not checked one by one, such as the
  // second slide's times.
  EXPECT_EQ(WriteBytes(read), bytes);

  // A prepared root writes its objects' clones: the same document.
  read.PrepareSlides(context);
  // After preparing, the constructor lists are empty, so the items have to come from the objects,
  // in the same order as before.
  EXPECT_EQ(WriteBytes(read), bytes);
}

TEST_F(SlideShowTest, TheRootMapsToJsonAndBack) {
  DS_SlideShow_Light root;
  BuildRoot(root);
  const std::vector<std::uint8_t> bytes = WriteBytes(root);
  JsonWriter writer;
  // The same Persist serves JSON, with each class level becoming a nested object under its class
  // name.
  root.Persist(writer);
  const nlohmann::ordered_json json = writer.Take();
  // The document is const, so operator[] adds nothing for a missing key; every step of this path
  // must already exist.
  const auto& canvas = json["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]["canvas"];
  EXPECT_EQ(canvas["DS_2D_Light"]["version"], 3);
  EXPECT_EQ(canvas["DS_2D_Light"]["camera"]["DSM_Camera"]["version"], 2);

  DS_SlideShow_Light read;
  JsonReader reader(json);
  read.Persist(reader);
  ASSERT_FALSE(reader.Failed());
  // The JSON result is compared through the binary form, so a field lost or changed on either trip
  // shows up as a byte difference.
  EXPECT_EQ(WriteBytes(read), bytes);
}

TEST_F(SlideShowTest, TruncatedOrAlteredDocumentsFailCleanly) {
  DS_SlideShow_Light root;
  BuildRoot(root);
  const std::vector<std::uint8_t> bytes = WriteBytes(root);
  // Tries every length from 0 to one byte short of complete. Returning false and throwing
  // FormatError both count as a refusal; any other exception fails the test.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    // A new root for each length, so nothing read from a shorter part carries over.
    DS_SlideShow_Light read;
    bool ok = false;
    try {
      ok = ReadBytes(part, read);
    } catch (const FormatError&) {
    }
    EXPECT_FALSE(ok) << "a document cut at " << length << " bytes read as complete";
  }
  // A slide class nobody registered: "DS_SlideContainer" becomes "DS_SlideContainex".
  std::vector<std::uint8_t> renamed = bytes;
  const std::u16string slideName = u"DS_SlideContainer";
  std::vector<std::uint8_t> pattern;
  // Names are stored as UTF-16 with the low byte first, so the 17 characters make a 34-byte
  // pattern. The low byte of the last one, at offset 32, is the byte changed below; the name keeps
  // its length.
  for (char16_t c : slideName) {
    pattern.push_back(static_cast<std::uint8_t>(c & 0xFF));
    pattern.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // Finds the first occurrence, the first slide's class name; the second slide's is left as it
  // was.
  auto at = std::search(renamed.begin(), renamed.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, renamed.end());
  *(at + static_cast<std::ptrdiff_t>(pattern.size()) - 2) = 'x';
  DS_SlideShow_Light read;
  EXPECT_THROW(ReadBytes(renamed, read), FormatError);
}

}  // namespace
}  // namespace vel
