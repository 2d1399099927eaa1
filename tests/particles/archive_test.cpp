// Reading and writing the particle-system levels: every class read from a
// document written by hand writes the same bytes back; older versions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json_round_trip.h"
#include "document/json_visitor.h"
#include "particle_test_support.h"
#include "particles/family.h"
#include "particles/flocks.h"
#include "particles/flow.h"

namespace vel {
namespace {

using test::ReadSceneItem;
using test::WriteBoundLevel;
using test::WriteHeader;
using test::WriteItem;
using test::WriteLightningSpriteLevel;

// The class's own header and fields come first and the base level last, so a class built on the
// fish, such as the bird or the ghost, only has to write its own header and then call this.
void FishLevel(MemoryWriter& w, float sx, float sy) {
  WriteHeader(w, u"DS_FishConstructor", 1);
  w.WriteFloat(sx);
  w.WriteFloat(sy);
  WriteLightningSpriteLevel(w);
}

// The version decides what follows the speed: version 1 goes straight on to the sprite level,
// versions 2 and 3 add one integer, and version 4 also adds four bound controls. For version 1 the
// orientation argument is therefore ignored.
void FlowLevel(MemoryWriter& w, std::uint32_t version, std::uint32_t angle, std::int32_t orientation) {
  WriteHeader(w, u"DS_FlowConstructor", version);
  w.WriteUInt(angle);
  w.WriteUInt(2);  // spread
  w.WriteUInt(4);  // sway frequency
  w.WriteFloat(2000.0f);
  // At version 2 this integer is read as a flag, from version 3 on as an orientation number. A
  // test further down writes 7 at version 2 to show the difference.
  if (version >= 2) w.WriteInt(orientation);
  if (version >= 4) {
    // The calls fill boundControls in index order. Their values differ so that a mixed-up entry or
    // field shows: in the checks the first argument comes back as the mode, the third as fadeInMs
    // and the last as maxHoldMs.
    WriteBoundLevel(w, 0, 0, 0, 0, 0);
    WriteBoundLevel(w, 1, 10, 20, 30, 40);
    WriteBoundLevel(w, 2, 0, 0, 500, 1500);
    WriteBoundLevel(w, 0, 250, 750, 0, 0);
  }
  WriteLightningSpriteLevel(w);
}

// Version 1 holds two flip values and an older sprite level; version 2 has no flips. Flower and
// discharge place their own header in front of a version 2 level.
void StatObjLevel(MemoryWriter& w, std::uint32_t version) {
  WriteHeader(w, u"DS_StatObjConstructor", version);
  // Six different values, so that fields read in the wrong order are noticed: the first comes back
  // as placement.left, the second as placement.right and the sixth as placement.extraB.
  for (std::int32_t v : {10, 20, 30, 40, 15, 35}) w.WriteInt(v);
  w.WriteUInt(30);
  // The flips sit between the rotation and the sprite level. One is 1 and the other 0, so reading
  // them in the wrong order fails the check.
  if (version == 1) {
    w.WriteInt(1);  // vertical flip
    w.WriteInt(0);  // horizontal flip
  }
  WriteLightningSpriteLevel(w, version == 1 ? 4 : 7);
}

// Both halves are needed. Comparing bytes alone would pass if reading and writing mixed up two
// fields in the same way; check looks at the fields by name and catches that.
struct DocCase {
  const char* what;
  std::function<void(MemoryWriter&)> write;
  std::function<void(DS_ABObj_Constructor&)> check;
};

// gtest's fatal assertions work only in functions that return void, so a wrong class is reported
// by throwing. The reference points into the item and must not outlive it.
template <class T>
T& As(DS_ABObj_Constructor& item) {
  auto* typed = dynamic_cast<T*>(&item);
  if (!typed) throw std::logic_error("wrong class read");
  return *typed;
}

TEST(ParticleArchiveTest, EveryClassWritesBackTheBytesItRead) {
  const DocCase cases[] = {
      {"fish",
       [](MemoryWriter& w) { FishLevel(w, 120.0f, 30.0f); },
       [](DS_ABObj_Constructor& i) {
         auto& fish = As<DS_FishConstructor>(i);
         EXPECT_EQ(fish.speedX, 120.0f);
         EXPECT_EQ(fish.speedY, 30.0f);
       }},
      {"bird",
       [](MemoryWriter& w) {
         // The bird adds no fields of its own, so its header stands directly before a complete
         // fish level, header included.
         WriteHeader(w, u"DS_BirdConstructor", 1);
         FishLevel(w, 60.0f, 20.0f);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_BirdConstructor>(i).speedY, 20.0f); }},
      {"ghost",
       [](MemoryWriter& w) {
         // At version 2 the stored time line is kept, hence the hidden maximum of 500 in the
         // check. The same fish level under a version 1 header reads back with 0 there.
         WriteHeader(w, u"DS_GhostConstructor", 2);
         FishLevel(w, 50.0f, 50.0f);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_GhostConstructor>(i).timeLine.hiddenDuration.max.Value(), 500u); }},
      {"flow version 4",
       [](MemoryWriter& w) { FlowLevel(w, 4, 45, 3); },
       [](DS_ABObj_Constructor& i) {
         auto& flow = As<DS_FlowConstructor>(i);
         EXPECT_EQ(flow.angle.Value(), 45u);
         EXPECT_EQ(flow.spread.Value(), 2u);
         EXPECT_EQ(flow.swayFrequency.Value(), 4u);
         EXPECT_EQ(flow.flowSpeed, 2000.0f);
         EXPECT_EQ(flow.orientation.Value(), 3);
         EXPECT_EQ(flow.boundControls[1].mode.Value(), 1);
         EXPECT_EQ(flow.boundControls[1].maxHoldMs.Value(), 40u);
         EXPECT_EQ(flow.boundControls[2].mode.Value(), 2);
         EXPECT_EQ(flow.boundControls[3].fadeInMs.Value(), 750u);
         // No argument of WriteBoundLevel names a side, so this pins down which array entry
         // belongs to the right edge.
         EXPECT_EQ(flow.boundControls[3].side, DS_BoundControl::kRight);
       }},
      {"flow version 3", [](MemoryWriter& w) { FlowLevel(w, 3, 90, 2); },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FlowConstructor>(i).orientation.Value(), 2); }},
      {"flow version 2 with the flag set", [](MemoryWriter& w) { FlowLevel(w, 2, 90, 1); },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FlowConstructor>(i).orientation.Value(), 1); }},
      {"flow version 1", [](MemoryWriter& w) { FlowLevel(w, 1, 90, 0); },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FlowConstructor>(i).LevelVersion(), 1u); }},
      {"the default scene's rain",
       [](MemoryWriter& w) {
         // Rain stands on a complete version 4 flow level. It is spelled out here because
         // FlowLevel fixes spread at 2 and sway frequency at 4, while this document has 0 for
         // both.
         WriteHeader(w, u"DS_RainConstructor", 1);
         WriteHeader(w, u"DS_FlowConstructor", 4);
         for (std::uint32_t v : {250u, 0u, 0u}) w.WriteUInt(v);
         w.WriteFloat(2000.0f);
         w.WriteInt(1);
         for (int s = 0; s < 4; ++s) WriteBoundLevel(w, 0, 0, 0, 0, 0);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) {
         auto& rain = As<DS_RainConstructor>(i);
         EXPECT_EQ(rain.angle.Value(), 250u);
         EXPECT_EQ(rain.orientation.Value(), 1);
       }},
      {"god ray",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_GodRayConstructor", 1);
         w.WriteUInt(75);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_GodRayConstructor>(i).rayAngle.Value(), 75u); }},
      {"sparkle",
       [](MemoryWriter& w) {
         // There are no fields between the header and the sprite level, so the check can only
         // confirm the class.
         WriteHeader(w, u"DS_SparkleConstructor", 1);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_NE(dynamic_cast<DS_SparkleConstructor*>(&i), nullptr); }},
      {"fog",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_FogConstructor", 1);
         w.WriteFloat(33.0f);
         w.WriteFloat(44.0f);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FogConstructor>(i).speedY, 44.0f); }},
      {"the default scene's lightning",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_LightingConstructor", 1);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) {
         auto& bolt = As<DS_LightingConstructor>(i);
         // These values come from WriteLightningSpriteLevel, which the other cases embed as well.
         // Its contents are checked in detail here, so the other checks can keep to their own
         // fields.
         EXPECT_EQ(bolt.name, u"Lighting bolt 3");
         EXPECT_EQ(bolt.particleCount.Value(), 1u);
         EXPECT_EQ(bolt.spriteSize.Value(), 500u);
         EXPECT_EQ(bolt.transparency.Result(), 255);
         EXPECT_EQ(bolt.additive.Value(), 1);
         EXPECT_EQ(bolt.colour.Value(), 0x00FF8080u);
         EXPECT_EQ(bolt.texture.Key(), ModuleKey(28));
         EXPECT_EQ(bolt.secondTextureLink.Key(), ModuleKey(30));
         EXPECT_EQ(bolt.timeLine.mode.Value(), 1);
         EXPECT_EQ(bolt.speed.Value(), 100u);
       }},
      {"grass",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_GrassConstructor", 1);
         w.WriteFloat(4.5f);
         WriteLightningSpriteLevel(w);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_GrassConstructor>(i).sway, 4.5f); }},
      {"static object", [](MemoryWriter& w) { StatObjLevel(w, 2); },
       [](DS_ABObj_Constructor& i) {
         auto& obj = As<DS_StatObjConstructor>(i);
         EXPECT_EQ(obj.placement.right.Value(), 20);
         EXPECT_EQ(obj.placement.extraB.Value(), 35);
         EXPECT_EQ(obj.rotation.Value(), 30u);
       }},
      {"static object version 1 with its flips", [](MemoryWriter& w) { StatObjLevel(w, 1); },
       [](DS_ABObj_Constructor& i) {
         auto& obj = As<DS_StatObjConstructor>(i);
         EXPECT_EQ(obj.flipV.Value(), 1);
         EXPECT_EQ(obj.flipU.Value(), 0);
         // The item remembers the version its sprite level was read with. Writing the same bytes
         // back depends on it, since the old layout has to be used again.
         EXPECT_EQ(obj.SpriteLevelVersion(), 4u);
       }},
      {"flower",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_FlowerConstructor", 1);
         w.WriteFloat(2.5f);
         StatObjLevel(w, 2);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FlowerConstructor>(i).sway, 2.5f); }},
      {"discharge",
       [](MemoryWriter& w) {
         WriteHeader(w, u"DS_DischargeConstructor", 1);
         StatObjLevel(w, 2);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_DischargeConstructor>(i).placement.left.Value(), 10); }},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryWriter w;
    c.write(w);
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    auto item = ReadSceneItem(bytes);
    // A failed ASSERT leaves the whole test, not just this round of the loop, so later cases do
    // not run. The trace tells which case stopped it.
    ASSERT_NE(item, nullptr);
    c.check(*item);
    // The whole document is compared, so this also covers fields that no check looks at and the
    // version number of each level.
    EXPECT_EQ(WriteItem(*item), bytes);
  }
}

TEST(ParticleArchiveTest, NewItemsOfEveryRegisteredClassReadBackAsWritten) {
  test::ReadSceneItem({});  // links the registrations
  // The list is kept by hand: a newly registered class is not covered until its name is added
  // here.
  const char16_t* names[] = {u"DS_FishConstructor",     u"DS_BirdConstructor",   u"DS_GhostConstructor",
                             u"DS_FlowConstructor",     u"DS_RainConstructor",   u"DS_GodRayConstructor",
                             u"DS_SparkleConstructor",  u"DS_FogConstructor",    u"DS_LightingConstructor",
                             u"DS_GrassConstructor",    u"DS_StatObjConstructor", u"DS_FlowerConstructor",
                             u"DS_DischargeConstructor"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(ToUtf8(name));
    auto item = CreateByName<DS_ABObj_Constructor>(name);
    ASSERT_NE(item, nullptr);
    const auto bytes = WriteItem(*item);
    auto back = ReadSceneItem(bytes);
    ASSERT_NE(back, nullptr);
    // There is no handwritten document to compare with, so only the two writings are held against
    // each other. A field left out of both reading and writing would pass here.
    EXPECT_EQ(WriteItem(*back), bytes);
  }
  // Intermediate classes and the bound control are not items of their own.
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"DS_ParticleSystemCtrl"), nullptr);
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"DS_BoundControl"), nullptr);
  // Lookup by name is case-sensitive: the fish's own name in lower case finds nothing.
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"ds_fishconstructor"), nullptr);
}

TEST(ParticleArchiveTest, JsonCarriesEveryLevelAndGivesBackTheSameDocument) {
  MemoryWriter w;
  WriteHeader(w, u"DS_FlowerConstructor", 1);
  w.WriteFloat(2.5f);
  StatObjLevel(w, 2);
  MemoryWriter flow;
  FlowLevel(flow, 4, 45, 3);
  // The flower stacks one class level on another above the sprite level, and the flow holds an
  // array of four nested bound controls, so both kinds of nesting pass through JSON.
  for (const auto& bytes : {w.TakeBytes(), flow.TakeBytes()}) {
    auto item = ReadSceneItem(bytes);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(test::WriteThroughJson(*item), bytes);
  }
}

TEST(ParticleArchiveTest, AVersionOneGhostGetsTheGhostTimeLineEveryTimeItIsRead) {
  MemoryWriter w;
  WriteHeader(w, u"DS_GhostConstructor", 1);
  // The same fish level gives a hidden maximum of 500 under a version 2 header, so the zeros and
  // the 1.5 s fades expected below are put in by the reader and do not come from the document.
  FishLevel(w, 50.0f, 50.0f);
  auto item = ReadSceneItem(w.TakeBytes());
  ASSERT_NE(item, nullptr);
  const DS_TimeLineControl& tl = item->timeLine;
  EXPECT_EQ(tl.mode.Value(), 1);
  EXPECT_EQ(tl.visibleDuration.min.Value(), 0u);
  EXPECT_EQ(tl.visibleDuration.max.Value(), 0u);
  EXPECT_EQ(tl.hiddenDuration.min.Value(), 0u);
  EXPECT_EQ(tl.hiddenDuration.max.Value(), 0u);
  EXPECT_FLOAT_EQ(tl.fadeIn.Seconds(), 1.5f);
  EXPECT_FLOAT_EQ(tl.fadeOut.Seconds(), 1.5f);
  // Written as it now is; reading that again gives the same item.
  const auto once = WriteItem(*item);
  auto again = ReadSceneItem(once);
  ASSERT_NE(again, nullptr);
  // The comparison is with the first writing and not with the original bytes, because those still
  // held the time line that was replaced on reading.
  EXPECT_EQ(WriteItem(*again), once);
}

TEST(ParticleArchiveTest, AVersionTwoFlowFlagReadsAsAlongTheFlow) {
  MemoryWriter w;
  // 7 makes sure the value is treated as a flag and not copied as an orientation number, as
  // happens at version 3, where 2 is read back as 2.
  FlowLevel(w, 2, 90, 7);
  auto item = ReadSceneItem(w.TakeBytes());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(As<DS_FlowConstructor>(*item).orientation.Value(), DS_FlowConstructor::kAlongFlow);
}

TEST(ParticleArchiveTest, VersionOneSpriteFramesReplaceTheClassPictures) {
  MemoryWriter w;
  WriteHeader(w, u"DS_LightingConstructor", 1);
  // The second argument asks for version 1 of the sprite level; the class level above it is
  // version 1 in either case.
  WriteLightningSpriteLevel(w, 1);
  auto item = ReadSceneItem(w.TakeBytes());
  ASSERT_NE(item, nullptr);
  const auto& bolt = As<DS_LightingConstructor>(*item);
  EXPECT_TRUE(bolt.texture.Key().Empty());
  EXPECT_TRUE(bolt.secondTextureLink.Key().Empty());
  // A new item links the common module's pictures.
  DS_LightingConstructor fresh;
  // This gives the empty keys above their meaning: a new object starts with pictures, so reading
  // the old frames must have cleared them.
  EXPECT_EQ(fresh.texture.Key(), ModuleKey(common_picture::kBolt));
  EXPECT_EQ(fresh.secondTextureLink.Key(), ModuleKey(common_picture::kFlashGlow));
}

TEST(ParticleArchiveTest, ATruncatedDocumentIsRefused) {
  MemoryWriter w;
  FlowLevel(w, 4, 45, 3);
  auto bytes = w.TakeBytes();
  // The cuts lose one byte, half the document and nearly everything after the start. All entries
  // must have the same type for the list to compile, hence the explicit std::size_t.
  for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{60}}) {
    SCOPED_TRACE(cut);
    // Refusal means a null result, not an exception. A cut must not exceed the document's size, or
    // the end iterator would be invalid.
    EXPECT_EQ(ReadSceneItem({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}), nullptr);
  }
}

}  // namespace
}  // namespace vel
