/*
 * Builds sprite documents field by field in chosen level versions, reads them into a test item and
 * checks the fields, the bytes written back and the behaviour that depends on them. SpriteDocument
 * is the reference for the layout: DocShape picks the versions, and these decide which fields are
 * present and where the speed is stored. An item remembers the versions it was read with and
 * writes in the same form, until PrepareTextures turns embedded frames into links. The later tests
 * set properties directly and check drawn size, fading, frame stepping and cloning.
 */
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "document/archive.h"
#include "docres/file_link.h"
#include "scene/sprite_prop.h"
#include "scene_test_items.h"

namespace vel {
namespace {

using test::ReadItem;
using test::TestSprite;
using test::WriteItem;

// --- Documents written by hand ---

// Which level versions a document is written with, and a few of its values.
struct DocShape {
  std::uint32_t sprite = 7;
  std::uint32_t view = 2;
  std::uint32_t ctor = 2;
  // Written in the view level from version 2 on, and after particleCount while the sprite level is
  // below 3. Sprite 2 with view 2 therefore stores it twice, and sprite 3 with view 1 not at all.
  std::uint32_t speedPercent = 50;
};

FileData Frame(std::uint8_t seed, std::int32_t resourceId) {
  FileData f;
  f.name = u"frame.png";
  // Three bytes counting up from the seed keep the frames distinguishable in comparisons; size has
  // to match their number.
  f.data = {seed, static_cast<std::uint8_t>(seed + 1), static_cast<std::uint8_t>(seed + 2)};
  f.size = 3;
  f.resourceId = resourceId;
  f.module = resourceId ? u"common_res.dll" : u"";
  return f;
}

// The lightning item of the default scene: "DS_ViewObjCtrl" with bounds
// 0, 1600, 0, 706, 0, 0, fractions 0, 1, 0, 0.5883333, flag 1, then
// "DS_ABObj_Constructor" "Lighting bolt 3" with a mode 1 time line.
void WriteViewAndConstructorLevels(MemoryWriter& w, const DocShape& d) {
  w.WriteString(u"DS_ViewObjCtrl");
  w.WriteDword(d.view);
  for (std::int32_t b : {0, 1600, 0, 706, 0, 0}) w.WriteInt(b);
  for (float f : {0.0f, 1.0f, 0.0f, 0.5883333f}) w.WriteFloat(f);
  w.WriteBool(1);
  // Version 1 has no speed here; the reader must go by the version, since fields are written
  // without names.
  if (d.view > 1) w.WriteUInt(d.speedPercent);

  w.WriteString(u"DS_ABObj_Constructor");
  w.WriteDword(d.ctor);
  w.WriteString(u"Lighting bolt 3");
  if (d.ctor > 1) {
    w.WriteString(u"DS_TimeLineControl");
    w.WriteDword(1);
    w.WriteInt(1);  // mode
    w.WriteInt(0);  // speed mode
    // The first two are the hidden minimum and maximum; a 50 lands in fadeIn and counts as 0.5 s.
    for (std::uint32_t v : {100u, 500u, 100u, 100u, 50u, 50u}) w.WriteUInt(v);
    w.WriteDword(0);  // no intervals
  }
}

std::vector<std::uint8_t> SpriteDocument(const DocShape& d) {
  MemoryWriter w;
  w.WriteString(u"TestSprite");
  w.WriteDword(1);
  w.WriteUInt(99);  // the test class's own field
  w.WriteString(u"DS_BaseSpriteProp");
  w.WriteDword(d.sprite);
  // The base levels sit between the sprite level's version and its own fields, whereas the test
  // class writes its field before the level it derives from.
  WriteViewAndConstructorLevels(w, d);
  w.WriteUInt(3);  // particleCount
  if (d.sprite < 3) w.WriteUInt(d.speedPercent);
  w.WriteUInt(500);  // spriteSize
  w.WriteUInt(20);   // transparency
  w.WriteInt(1);     // additive
  w.WriteDword(0x00FF8080u);
  for (float f : {0.5f, 0.25f, 0.75f, 0.5f, 2.0f}) w.WriteFloat(f);
  if (d.sprite == 1) {
    // Version 1 embeds the pictures: a count, that many frames, then the second image outside the
    // count. Later versions store two links of module name and 64-bit id instead.
    w.WriteDword(2);
    w.WriteFileData(Frame(10, 0));
    w.WriteFileData(Frame(20, 0));
    w.WriteFileData(Frame(30, 5));  // the second image
  } else {
    w.WriteString(u"common_res.dll");
    w.WriteInt64(2001);
    w.WriteString(u"common_res.dll");
    w.WriteInt64(2002);
  }
  w.WriteUInt(4);       // spareCount
  w.WriteFloat(1.5f);   // spareTime
  w.WriteUInt(4);       // frameCount
  w.WriteFloat(12.0f);  // framesPerSecond
  w.WriteBool(1);       // animated
  if (d.sprite == 1) {
    w.WriteDword(2);
    w.WriteFloat(0.1f);
    w.WriteFloat(0.2f);
  }
  if (d.sprite >= 4) w.WriteInt(1);  // textureMode
  if (d.sprite >= 5) {
    w.WriteInt(1);
    w.WriteInt(1);
  }
  if (d.sprite >= 6) w.WriteInt(1);    // staticLayout
  if (d.sprite >= 7) w.WriteUInt(150);  // speed
  return w.TakeBytes();
}

// --- Round trips ---

struct VersionCase {
  const char* what;
  DocShape shape;
};

TEST(SpritePropArchiveTest, ReadThenWriteGivesIdenticalBytes) {
  const VersionCase cases[] = {
      {"version 1 with embedded frames", {1, 1, 1, 40}},
      {"version 2, speed after the count", {2, 1, 2, 40}},
      {"version 2 with speed in both levels", {2, 2, 2, 40}},
      {"version 3", {3, 2, 2, 40}},
      {"version 7", {7, 2, 2, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = SpriteDocument(c.shape);
    TestSprite item;
    test::LayOut(item, 1600, 1200);
    ASSERT_TRUE(ReadItem(bytes, item));
    EXPECT_EQ(item.extra, 99u);
    // The versions have to survive the read, because writing uses them to choose the layout; a
    // version 1 item written as version 7 would not match its bytes.
    EXPECT_EQ(item.SpriteLevelVersion(), c.shape.sprite);
    EXPECT_EQ(item.ViewLevelVersion(), c.shape.view);
    EXPECT_EQ(item.ConstructorLevelVersion(), c.shape.ctor);
    EXPECT_EQ(item.speedPercent.Value(), c.shape.speedPercent);
    EXPECT_EQ(item.particleCount.Value(), 3u);
    EXPECT_EQ(item.spriteSize.Value(), 500u);
    EXPECT_EQ(item.framesPerSecond, 12.0f);
    EXPECT_EQ(WriteItem(item), bytes);
  }
}

TEST(SpritePropArchiveTest, TheDefaultScenesLightningItem) {
  TestSprite item;
  // Needed for the clone at the end, which recomputes its pixels from fraction and scene size;
  // with no scene size they would be 0.
  test::LayOut(item, 1600, 1200);
  ASSERT_TRUE(ReadItem(SpriteDocument({}), item));
  EXPECT_EQ(item.bounds.right.Value(), 1600);
  EXPECT_EQ(item.bounds.upper.Value(), 706);
  EXPECT_EQ(item.rightFraction, 1.0f);
  EXPECT_EQ(item.upperFraction, 0.5883333f);
  EXPECT_EQ(item.viewFlag, 1);
  EXPECT_EQ(item.speedPercent.Value(), 50u);
  EXPECT_EQ(item.name, u"Lighting bolt 3");
  const DS_TimeLineControl& tl = item.timeLine;
  EXPECT_EQ(tl.mode.Value(), 1);
  EXPECT_EQ(tl.speedMode.Value(), 0);
  EXPECT_EQ(tl.hiddenDuration.min.Value(), 100u);
  EXPECT_EQ(tl.hiddenDuration.max.Value(), 500u);
  EXPECT_EQ(tl.visibleDuration.max.Value(), 100u);
  EXPECT_FLOAT_EQ(tl.fadeIn.Seconds(), 0.5f);
  EXPECT_TRUE(tl.intervals.empty());
  // The sprite level.
  EXPECT_EQ(item.transparency.Result(), static_cast<uchar>(255 - 51));
  EXPECT_EQ(item.additive.Value(), 1);
  EXPECT_EQ(item.colour.Value(), 0x00FF8080u);
  EXPECT_EQ(item.twinkleRate, 0.5f);
  EXPECT_EQ(item.alphaMin, 0.25f);
  EXPECT_EQ(item.alphaMax, 0.75f);
  EXPECT_EQ(item.scaleMin, 0.5f);
  EXPECT_EQ(item.scaleMax, 2.0f);
  EXPECT_EQ(item.texture.Key(), ModuleKey(2001));
  EXPECT_EQ(item.secondTextureLink.Key(), ModuleKey(2002));
  EXPECT_EQ(item.spareCount, 4u);
  EXPECT_EQ(item.spareTime, 1.5f);
  EXPECT_EQ(item.frameCount, 4u);
  EXPECT_EQ(item.animated, 1);
  EXPECT_EQ(item.textureMode, 1);
  EXPECT_EQ(item.flipU.Value(), 1);
  EXPECT_EQ(item.flipV.Value(), 1);
  EXPECT_EQ(item.staticLayout.Value(), 1);
  EXPECT_EQ(item.speed.Value(), 150u);
  EXPECT_FLOAT_EQ(item.speed.Result(), 1.5f);

  // Its runtime clone on the same scene keeps the snapped 706 / 1200.
  auto clone = CloneAs(item);
  EXPECT_EQ(clone->bounds.upper.Value(), 706);
  EXPECT_EQ(clone->upperFraction, 0.5883333f);
}

TEST(SpritePropArchiveTest, OlderVersionsLeaveLaterFieldsAtTheirDefaults) {
  TestSprite item;
  // Version 3 ends after the animated flag, so nothing from textureMode on is in the bytes.
  ASSERT_TRUE(ReadItem(SpriteDocument({3, 2, 2, 40}), item));
  EXPECT_EQ(item.textureMode, 0);
  EXPECT_EQ(item.flipU.Value(), 0);
  EXPECT_EQ(item.staticLayout.Value(), 0);
  EXPECT_EQ(item.speed.Value(), 100u);

  // A version 1 item keeps the default time line.
  TestSprite old;
  ASSERT_TRUE(ReadItem(SpriteDocument({1, 1, 1, 40}), old));
  // Constructor version 1 stores the name but no time line, which is why the name below is still
  // read.
  EXPECT_EQ(old.timeLine.mode.Value(), 0);
  EXPECT_EQ(old.name, u"Lighting bolt 3");
}

// Every prefix of a document reads without harm: each field has either its
// default or the document's value, never anything else.
TEST(SpritePropArchiveTest, TruncatedDocumentsLeaveDefaults) {
  const auto bytes = SpriteDocument({});
  const TestSprite defaults;
  // Stops one byte short of the full size, so the read must report failure for any length tried.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    TestSprite item;
    EXPECT_FALSE(ReadItem(prefix, item));
    // Rejects a half-read number: bytes of a cut field must be dropped, not combined into a third
    // value.
    auto oneOf = [](auto value, auto def, auto doc) { return value == def || value == doc; };
    EXPECT_TRUE(oneOf(item.name, defaults.name, ds_string(u"Lighting bolt 3")));
    EXPECT_TRUE(oneOf(item.timeLine.mode.Value(), 0, 1));
    EXPECT_TRUE(oneOf(item.particleCount.Value(), 1u, 3u));
    EXPECT_TRUE(oneOf(item.spriteSize.Value(), 0u, 500u));
    EXPECT_TRUE(oneOf(item.colour.Value(), 0xFFFFFFu, 0x00FF8080u));
    EXPECT_TRUE(oneOf(item.texture.Key(), FileLinkKey{}, ModuleKey(2001)));
    EXPECT_TRUE(oneOf(item.frameCount, 1u, 4u));
    EXPECT_TRUE(oneOf(item.staticLayout.Value(), 0, 1));
    EXPECT_TRUE(oneOf(item.speed.Value(), 100u, 150u));
    // The factor is derived from the percentage and must agree with it wherever the read stopped.
    EXPECT_FLOAT_EQ(item.speed.Result(), static_cast<float>(item.speed.Value()) * 0.01f);
  }
  // Cut inside the last field: everything but the speed was read.
  const std::vector<std::uint8_t> lastCut(bytes.begin(), bytes.end() - 2);
  TestSprite item;
  EXPECT_FALSE(ReadItem(lastCut, item));
  EXPECT_EQ(item.staticLayout.Value(), 1);
  EXPECT_EQ(item.speed.Value(), 100u);
}

TEST(SpritePropArchiveTest, SpeedPercentLocationDependsOnTheVersion) {
  // Version 2 with a version 1 view level: only after particleCount.
  TestSprite v2;
  ASSERT_TRUE(ReadItem(SpriteDocument({2, 1, 2, 77}), v2));
  EXPECT_EQ(v2.speedPercent.Value(), 77u);
  EXPECT_EQ(v2.spriteSize.Value(), 500u);  // the stream stayed in step
  // Version 3 carries it in the view level only.
  TestSprite v3;
  ASSERT_TRUE(ReadItem(SpriteDocument({3, 2, 2, 77}), v3));
  EXPECT_EQ(v3.speedPercent.Value(), 77u);
  EXPECT_EQ(v3.spriteSize.Value(), 500u);
  // A version 3 sprite over a version 1 view level has none: the default.
  TestSprite none;
  ASSERT_TRUE(ReadItem(SpriteDocument({3, 1, 2, 77}), none));
  // 77 is nowhere in these bytes. A reader that expected a speed after particleCount would take
  // the 500 of spriteSize for it and shift the fields that follow.
  EXPECT_EQ(none.speedPercent.Value(), 50u);
  EXPECT_EQ(none.spriteSize.Value(), 500u);
}

// --- Legacy frames ---

struct Registration {
  std::vector<FileData> frames;
  std::vector<float> times;
};

TEST(SpritePropTest, VersionOneFramesAreRegisteredOnceAndDropped) {
  TestSprite item;
  ASSERT_TRUE(ReadItem(SpriteDocument({1, 1, 1, 40}), item));
  ASSERT_EQ(item.legacyFrames.size(), 2u);
  EXPECT_EQ(item.legacyFrames[1], Frame(20, 0));
  EXPECT_EQ(item.legacySecondImage, Frame(30, 5));
  EXPECT_EQ(item.legacyFrameTimes, (std::vector<float>{0.1f, 0.2f}));

  std::vector<Registration> calls;
  auto addImage = [&calls](std::vector<FileData> frames, std::vector<float> times) {
    calls.push_back({std::move(frames), std::move(times)});
    // The size after the push numbers the keys, so the first call gets 1 and the second 2.
    return FileLinkKey{u"embedded.png", calls.size()};
  };
  item.PrepareTextures(addImage);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].frames, (std::vector<FileData>{Frame(10, 0), Frame(20, 0)}));
  EXPECT_EQ(calls[0].times, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(calls[1].frames, std::vector<FileData>{Frame(30, 5)});
  EXPECT_EQ(item.texture.Key(), (FileLinkKey{u"embedded.png", 1}));
  EXPECT_EQ(item.secondTextureLink.Key(), (FileLinkKey{u"embedded.png", 2}));
  // Cleared once the link stands for them; a later PrepareTextures then finds a texture and
  // nothing embedded.
  EXPECT_TRUE(item.legacyFrames.empty());
  EXPECT_TRUE(item.legacyFrameTimes.empty());
  EXPECT_EQ(item.legacySecondImage, FileData{});

  // The second object made from the item registers nothing.
  item.PrepareTextures(addImage);
  EXPECT_EQ(calls.size(), 2u);

  // The converted item is written in the form that stores links, and keeps
  // its speed and name.
  EXPECT_EQ(item.SpriteLevelVersion(), DS_BaseSpriteProp::kLevelVersion);
  TestSprite reread;
  ASSERT_TRUE(ReadItem(WriteItem(item), reread));
  EXPECT_EQ(reread.texture.Key(), (FileLinkKey{u"embedded.png", 1}));
  // A sprite level from version 3 on holds no speed, so an item moved there needs a view level of
  // at least 2; otherwise this would be the default 50.
  EXPECT_EQ(reread.speedPercent.Value(), 40u);
  EXPECT_EQ(reread.name, u"Lighting bolt 3");
  EXPECT_EQ(reread.frameCount, 4u);
}

TEST(SpritePropTest, ItemsWithATextureOrNothingEmbeddedRegisterNothing) {
  int calls = 0;
  auto addImage = [&calls](std::vector<FileData>, std::vector<float>) {
    ++calls;
    return FileLinkKey{u"x.png", 1};
  };
  TestSprite linked;
  // A texture that is already set wins: the frame stays in place, and is neither registered nor
  // dropped.
  linked.texture.SetValue(ModuleKey(7));
  linked.legacyFrames.push_back(Frame(1, 0));
  linked.PrepareTextures(addImage);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(linked.legacyFrames.size(), 1u);

  TestSprite empty;
  empty.legacySecondImage = Frame(2, 0);  // resource id 0: not present
  empty.PrepareTextures(addImage);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(empty.texture.Key().Empty());
  EXPECT_EQ(empty.SpriteLevelVersion(), DS_BaseSpriteProp::kLevelVersion);
}

// --- Sprite rules ---

TEST(SpritePropTest, DefaultsAndTransparencyByte) {
  TestSprite item;
  EXPECT_EQ(item.particleCount.Value(), 1u);
  EXPECT_EQ(item.colour.Value(), 0xFFFFFFu);
  EXPECT_EQ(item.transparency.Result(), 255);
  EXPECT_EQ(item.alphaMax, 1.0f);
  EXPECT_EQ(item.scaleMin, 1.0f);
  EXPECT_EQ(item.spareCount, 1u);
  EXPECT_EQ(item.frameCount, 1u);
  EXPECT_FLOAT_EQ(item.speed.Result(), 1.0f);
  EXPECT_EQ(item.speedPercent.Value(), 50u);
  struct Case {
    std::uint32_t percent;
    uchar alpha;
  };
  // The alpha is 255 less the percentage of 255, cut to a whole byte at the end: 50 gives 127.5
  // and so 127. Cutting before the subtraction would give 128.
  for (const Case c : {Case{0, 255}, Case{50, 127}, Case{100, 0}, Case{20, 204}}) {
    item.transparency.SetValue(c.percent);
    EXPECT_EQ(item.transparency.Result(), c.alpha) << c.percent;
  }
}

// A hostile sprite size or scale is held to twice the scene's larger side, so
// no quad covers the target many times over.
TEST(SpritePropTest, DrawnSizeIsHeldToWhatTheSceneCanShow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint32_t sceneW, sceneH, size;
    float scale, drawn;
  };
  // The product of size and scale is held between 0 and the limit: 64 * 1.5 = 96 passes, while
  // 65535 becomes 2 * 320 = 640 in either orientation. NaN and negative scales give 0, infinity
  // the limit. Without a scene size the limit is 16384.
  for (const Case c : {Case{320, 180, 64, 1.5f, 96.0f}, Case{320, 180, 65535, 1.0f, 640.0f},
                       Case{180, 320, 65535, 1.0f, 640.0f}, Case{320, 180, 64, 1e30f, 640.0f},
                       Case{320, 180, 64, inf, 640.0f}, Case{320, 180, 64, nan, 0.0f},
                       Case{320, 180, 64, -2.0f, 0.0f}, Case{0, 0, 65535, 1.0f, 16384.0f},
                       Case{0, 0, 100, 0.5f, 50.0f}}) {
    TestSprite item;
    item.sceneSize = {c.sceneW, c.sceneH};
    item.spriteSize.SetValue(c.size);
    EXPECT_EQ(item.DrawnSize(c.scale), c.drawn) << c.sceneW << "x" << c.sceneH << " size " << c.size << " scale "
                                                 << c.scale;
  }
}

TEST(SpritePropTest, ApplyVisibilityScalesOnlyTheAlphaByte) {
  TestSprite item;
  item.timeLine.mode.SetValue(2);
  // Fades in from 2 to 3, so 2.5 is half way; 4 lies where it is fully visible and 1 before it
  // starts.
  item.timeLine.AddInterval({2, 6, 3, 5});
  struct Case {
    float cycleTime;
    std::uint32_t colour;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {2.5f, 0xFF123456u, 0x7F123456u},  // visibility 0.5: 127.5 truncates to 127
      {4.0f, 0xFF123456u, 0xFF123456u},
      {4.0f, 0x80ABCDEFu, 0x80ABCDEFu},
      {2.5f, 0x01FFFFFFu, 0x00FFFFFFu},
      {1.0f, 0xFF123456u, 0x00123456u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " at " << c.cycleTime);
    item.timeLine.cycleTime = c.cycleTime;
    // An alpha of 0x01 at half visibility is 0.5 and becomes 0, while the three colour bytes below
    // it are kept.
    EXPECT_EQ(item.ApplyVisibility(c.colour), c.expected);
  }
}

TEST(SpritePropTest, NextFrameCountAndIcon) {
  TestSprite item;
  item.frameCount = 4;
  std::vector<std::uint32_t> frames{0};
  // Starts from frame 0 and feeds the last result back in; with four frames, 3 is followed by 0.
  for (int i = 0; i < 5; ++i) frames.push_back(item.NextFrame(frames.back()));
  EXPECT_EQ(frames, (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1}));
  item.particleCount.SetValue(12);
  EXPECT_EQ(item.GetCount(), 12u);
  item.textureMode = 1;
  const ItemIcon icon = item.GetIcon();
  // Points into the item, so the icon is usable only while the item lives.
  EXPECT_EQ(icon.image, &item.texture);
  EXPECT_EQ(icon.a, 1);
  EXPECT_EQ(icon.frameWidth, 0.25f);
  // No frames at all: no division by zero.
  item.frameCount = 0;
  EXPECT_EQ(item.NextFrame(5), 0u);
  EXPECT_EQ(item.GetIcon().frameWidth, 1.0f);
}

TEST(SpritePropTest, CloneCopiesEveryProperty) {
  TestSprite item;
  // The scene size must match the document's pixels: the clone recomputes them from the fractions,
  // and 1600 and 706 have to come out again for the bytes to agree at the end.
  test::LayOut(item, 1600, 1200);
  ASSERT_TRUE(ReadItem(SpriteDocument({1, 1, 1, 40}), item));
  item.texture.SetValue(ModuleKey(5));
  // Gives the speed some history; the clone takes its distance over, unlike the item clock, which
  // restarts.
  item.speed.Advance(0.1f);
  const auto clone = CloneAs(item);
  EXPECT_EQ(clone->extra, 99u);
  EXPECT_EQ(clone->SpriteLevelVersion(), 1u);
  EXPECT_EQ(clone->particleCount.Value(), 3u);
  EXPECT_EQ(clone->speedPercent.Value(), 40u);
  EXPECT_EQ(clone->transparency.Result(), item.transparency.Result());
  EXPECT_EQ(clone->colour.Value(), 0x00FF8080u);
  EXPECT_EQ(clone->scaleMax, 2.0f);
  EXPECT_EQ(clone->texture.Key(), ModuleKey(5));
  EXPECT_EQ(clone->legacyFrames, item.legacyFrames);
  EXPECT_EQ(clone->legacyFrameTimes, item.legacyFrameTimes);
  EXPECT_EQ(clone->legacySecondImage, item.legacySecondImage);
  EXPECT_EQ(clone->spareTime, 1.5f);
  EXPECT_EQ(clone->animated, 1);
  EXPECT_FLOAT_EQ(clone->speed.Result(), 1.0f);
  EXPECT_EQ(clone->speed.Distance(), item.speed.Distance());
  // Writing the clone gives the item's bytes.
  EXPECT_EQ(WriteItem(*clone), WriteItem(item));
}

}  // namespace
}  // namespace vel
