// Reading and writing the screen effects' levels: documents written here by
// hand read, and write back the same bytes, in every version; new items
// round-trip through the archive and through JSON.
#include <gtest/gtest.h>

#include <functional>

#include "json_round_trip.h"
#include "document/json_visitor.h"
#include "effect_test_support.h"

namespace vel {
namespace {

using test::ReadEffectItem;
using test::WriteItem;

// A level starts with its class name and a version dword, and the version decides which of the
// fields after it are present. Nested levels repeat this, the most derived class first.
void Header(MemoryWriter& w, const char16_t* name, std::uint32_t version) {
  w.WriteString(name);
  w.WriteDword(version);
}

// The DS_FX_Constructor level of `version` and the item level below it.
void FxLevel(MemoryWriter& w, std::uint32_t version, std::uint32_t speed, std::int32_t mode, std::uint64_t effect,
             std::uint32_t scale = 50) {
  // The level order is fixed: the caller has already written the concrete class's own level, then
  // come this one, the item level and the time line level.
  Header(w, u"DS_FX_Constructor", version);
  w.WriteUInt(speed);
  w.WriteInt(mode);
  w.WriteString(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  w.WriteString(u"mask.png");
  w.WriteBool(1);
  w.WriteString(u"common_res.dll");
  w.WriteInt64(effect);
  // Version 1 has no scale, so the argument is dropped there without notice. A check on scale in a
  // version 1 document tests the item's own default.
  if (version >= 2) w.WriteUInt(scale);
  if (version >= 3) {
    // Four corners as x, y, z: corner 0 is (10, 20, 0), corner 1 (10, 220, 0), corner 2 (310, 20,
    // 0) and corner 3 (310, 220, 0). The checks on quad.corners rely on this order.
    for (float f : {10.0f, 20.0f, 0.0f, 10.0f, 220.0f, 0.0f, 310.0f, 20.0f, 0.0f, 310.0f, 220.0f, 0.0f}) w.WriteFloat(f);
    w.WriteInt(0);
  }
  Header(w, u"DS_ABObj_Constructor", 2);
  w.WriteString(u"an effect");
  Header(w, u"DS_TimeLineControl", 1);
  w.WriteInt(0);
  w.WriteInt(0);
  for (std::uint32_t v : {100u, 500u, 100u, 100u, 50u, 50u}) w.WriteUInt(v);
  w.WriteDword(0);
}

void Link(MemoryWriter& w, const char16_t* path, std::uint64_t value) {
  w.WriteString(path);
  w.WriteInt64(value);
}

// The size is asserted first because a parameter that was never set comes back as an empty vector.
// The assertion leaves only this helper, so the calling test goes on.
void ExpectScale(const test::RecordingServices& s, float x, float y) {
  const auto scale = s.Floats("Scale");
  ASSERT_EQ(scale.size(), 2u);
  EXPECT_NEAR(scale[0], x, 1e-6f);
  EXPECT_NEAR(scale[1], y, 1e-6f);
}

// Throws on a mismatch because the ASSERT macros need a function returning void. The exception
// fails the test instead of letting a null pointer be dereferenced.
template <class T>
T& As(DS_ABObj_Constructor& item) {
  auto* typed = dynamic_cast<T*>(&item);
  if (!typed) throw std::logic_error("wrong class read");
  return *typed;
}

// One document and what must be found in the item read from it. The write side must emit every
// level in full, since the same bytes are also the expected output.
struct DocCase {
  const char* what;
  std::function<void(MemoryWriter&)> write;
  std::function<void(DS_ABObj_Constructor&)> check;
};

TEST(EffectArchiveTest, EveryClassAndVersionWritesBackTheBytesItRead) {
  const DocCase cases[] = {
      {"waves, base version 3",
       [](MemoryWriter& w) {
         Header(w, u"DS_WavesFX", 1);
         for (std::uint32_t v : {80u, 30u, 90u}) w.WriteUInt(v);
         w.WriteInt(1);
         FxLevel(w, 3, 40, 1, 77, 25);
       },
       [](DS_ABObj_Constructor& i) {
         auto& waves = As<DS_WavesFX>(i);
         EXPECT_EQ(waves.amplitude.Value(), 80u);
         EXPECT_NEAR(waves.amplitude.Result(), 0.02f, 1e-7f);
         EXPECT_EQ(waves.angle.Value(), 90u);
         EXPECT_EQ(waves.alongDirection.Value(), 1);
         EXPECT_EQ(waves.speed.Value(), 40u);
         EXPECT_EQ(waves.mode.Value(), 1);
         // The stored 25 reads as 0.5, while the 100 of the background copy case reads as 2.
         EXPECT_NEAR(waves.scale.Result(), 0.5f, 1e-7f);
         EXPECT_EQ(waves.quad.corners[3].Value().x, 310.0f);
         EXPECT_EQ(waves.effectLink.Key(), ModuleKey(77));
         EXPECT_EQ(waves.maskRef.name, u"mask.png");
         EXPECT_EQ(waves.maskRef.guid.ToString(), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
         EXPECT_EQ(waves.name, u"an effect");
       }},
      {"waves, base version 1: no scale, no region",
       [](MemoryWriter& w) {
         Header(w, u"DS_WavesFX", 1);
         for (std::uint32_t v : {50u, 50u, 0u}) w.WriteUInt(v);
         w.WriteInt(0);
         FxLevel(w, 1, 25, 0, 77);
       },
       [](DS_ABObj_Constructor& i) {
         auto& waves = As<DS_WavesFX>(i);
         EXPECT_EQ(waves.scale.Result(), 1.0f);
         // The item keeps the version it was read with. Writing it back as version 3 would add a
         // scale and a region, and the byte comparison would fail.
         EXPECT_EQ(waves.FxLevelVersion(), 1u);
       }},
      {"background copy, base version 2: the scale only",
       [](MemoryWriter& w) {
         Header(w, u"DS_BackgroundCopy", 1);
         // The first four values go unchecked by name and are covered only by the byte comparison.
         // The last two, 16 and -8, are extraA and extraB, and the negative one shows that the
         // sign survives.
         for (std::int32_t v : {1, 2, 3, 4, 16, -8}) w.WriteInt(v);
         w.WriteInt(1);  // shiftY
         w.WriteInt(0);  // shiftX
         FxLevel(w, 2, 0, 0, 75, 100);
       },
       [](DS_ABObj_Constructor& i) {
         auto& copy = As<DS_BackgroundCopy>(i);
         EXPECT_EQ(copy.area.extraA.Value(), 16);
         EXPECT_EQ(copy.area.extraB.Value(), -8);
         EXPECT_EQ(copy.shiftY.Value(), 1);
         EXPECT_EQ(copy.scale.Result(), 2.0f);
       }},
      {"pattern brush",
       [](MemoryWriter& w) {
         Header(w, u"DS_PatternBrush", 1);
         Link(w, u"C:\\art\\tiles.png", 3);
         w.WriteInt(1);
         w.WriteInt(0);
         // In order: angle, scale in percent, x offset, y offset.
         for (std::uint32_t v : {45u, 150u, 20u, 30u}) w.WriteUInt(v);
         FxLevel(w, 3, 50, 0, 78);
       },
       [](DS_ABObj_Constructor& i) {
         auto& brush = As<DS_PatternBrush>(i);
         EXPECT_EQ(brush.patternLink.Key().value, 3u);
         EXPECT_EQ(brush.flipVertical.Value(), 1);
         EXPECT_EQ(brush.angle.Value(), 45u);
         EXPECT_NEAR(brush.patternScale.Result(), 1.5f, 1e-6f);
         // The x offset changes sign on its way to the effect, the y offset does not: 20 gives
         // -0.2, but 30 gives 0.3.
         EXPECT_NEAR(brush.offsetX.Result(), -0.2f, 1e-6f);
         EXPECT_NEAR(brush.offsetY.Result(), 0.3f, 1e-6f);
       }},
      {"pattern brush under its second name",
       [](MemoryWriter& w) {
         // This class adds a level with no fields of its own, so its header is followed at once by
         // the complete DS_PatternBrush level.
         Header(w, u"DS_PatternBrushC", 1);
         Header(w, u"DS_PatternBrush", 1);
         Link(w, u"common_res.dll", 8);
         w.WriteInt(0);
         w.WriteInt(1);
         for (std::uint32_t v : {0u, 100u, 0u, 0u}) w.WriteUInt(v);
         FxLevel(w, 3, 50, 1, 78);
       },
       [](DS_ABObj_Constructor& i) {
         auto& brush = As<DS_PatternBrushC>(i);
         EXPECT_EQ(brush.flipHorizontal.Value(), 1);
         // Its clone plays as the plain class.
         auto clone = brush.Clone();
         // typeid compares the exact dynamic type. A dynamic_cast to DS_PatternBrush would also
         // accept a DS_PatternBrushC, and so prove nothing.
         EXPECT_EQ(typeid(*clone), typeid(DS_PatternBrush));
       }},
      {"light",
       [](MemoryWriter& w) {
         Header(w, u"DS_LightFX", 1);
         w.WriteUInt(70);
         w.WriteInt(2);
         FxLevel(w, 3, 40, 0, 76);
       },
       [](DS_ABObj_Constructor& i) {
         EXPECT_NEAR(As<DS_LightFX>(i).intensity.Result(), 0.7f, 1e-6f);
         EXPECT_EQ(As<DS_LightFX>(i).pulseMode.Value(), 2);
       }},
      {"second light",
       [](MemoryWriter& w) {
         // No DS_LightFX level follows: the two values of the plain light are written here, ahead
         // of the blend mode and colour, and the shared effect level comes next.
         Header(w, u"DS_LightFX_II", 1);
         w.WriteUInt(60);
         w.WriteInt(3);
         w.WriteInt(1);
         w.WriteDword(0x00336699u);
         FxLevel(w, 3, 0, 1, 76);
       },
       [](DS_ABObj_Constructor& i) {
         auto& light = As<DS_LightFX_II>(i);
         EXPECT_EQ(light.blendMode.Value(), 1);
         EXPECT_EQ(light.lightColor.Value(), 0x00336699u);
       }},
      {"underwater",
       [](MemoryWriter& w) {
         Header(w, u"DS_UnderwaterFX", 1);
         w.WriteUInt(10);
         w.WriteUInt(90);
         FxLevel(w, 3, 25, 0, 88);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_NEAR(As<DS_UnderwaterFX>(i).period.Result(), 0.181f, 1e-6f); }},
      {"water",
       [](MemoryWriter& w) {
         Header(w, u"DS_WaterFX", 1);
         // The fifth value is the angle, 135 degrees.
         for (std::uint32_t v : {25u, 30u, 40u, 50u, 135u, 60u, 70u}) w.WriteUInt(v);
         w.WriteDword(0x00C0A080u);
         Link(w, u"common_res.dll", 89);
         FxLevel(w, 3, 50, 0, 90, 30);
       },
       [](DS_ABObj_Constructor& i) {
         auto& water = As<DS_WaterFX>(i);
         EXPECT_EQ(water.angle.Value(), 135u);
         EXPECT_NEAR(water.lightHeight.Result(), 7.0f, 1e-5f);
         EXPECT_EQ(water.waterColor.Value(), 0x00C0A080u);
         // Read without notification: the clone computes the direction.
         auto clone = water.Clone();
         // The cosine of 135 degrees is -0.7071.
         EXPECT_NEAR(As<DS_WaterFX>(*clone).direction.x, -0.70710677f, 1e-6f);
       }},
      {"fire version 3",
       [](MemoryWriter& w) {
         Header(w, u"DS_FireFX", 3);
         w.WriteDword(0x0000FFFFu);
         w.WriteDword(0x000000FFu);
         w.WriteInt(0);
         Link(w, u"common_res.dll", 93);
         Link(w, u"common_res.dll", 8);
         // The second and third values are read as hundredths: 20 gives density 0.2 and 50 gives
         // pattern width 0.5.
         for (std::uint32_t v : {120u, 20u, 50u}) w.WriteUInt(v);
         FxLevel(w, 3, 50, 0, 92);
       },
       [](DS_ABObj_Constructor& i) {
         auto& fire = As<DS_FireFX>(i);
         EXPECT_NEAR(fire.density.Result(), 0.2f, 1e-6f);
         EXPECT_NEAR(fire.patternWidth.Result(), 0.5f, 1e-6f);
         EXPECT_EQ(fire.quad.corners[1].Value().y, 220.0f);
       }},
      {"fire version 2: its region and reserved word in its own level",
       [](MemoryWriter& w) {
         Header(w, u"DS_FireFX", 2);
         // Version 2 stores the region here, ahead of the colours, so corner 3 is the last triple,
         // (5, 9, 0).
         for (float f : {1.0f, 2.0f, 0.0f, 1.0f, 9.0f, 0.0f, 5.0f, 2.0f, 0.0f, 5.0f, 9.0f, 0.0f}) w.WriteFloat(f);
         w.WriteDword(0x0000FFFFu);
         w.WriteDword(0x000000FFu);
         w.WriteInt(4);
         Link(w, u"common_res.dll", 93);
         Link(w, u"common_res.dll", 8);
         // Only version 2 has this word, between the links and the three closing numbers. Leaving
         // it out would shift everything read after it.
         w.WriteInt(6);
         for (std::uint32_t v : {100u, 15u, 100u}) w.WriteUInt(v);
         // The base level must stay below version 3 here, or the document would hold a second
         // region that overrides or contradicts the one above.
         FxLevel(w, 2, 50, 0, 92);
       },
       [](DS_ABObj_Constructor& i) {
         auto& fire = As<DS_FireFX>(i);
         EXPECT_EQ(fire.quad.corners[3].Value().y, 9.0f);
         EXPECT_EQ(fire.reservedOption.Value(), 6);
         EXPECT_EQ(fire.reservedMode.Value(), 4);
       }},
      {"fire version 1: nothing of its own",
       [](MemoryWriter& w) {
         Header(w, u"DS_FireFX", 1);
         // With no fields to read, the pattern link checked below can only come from the item's
         // own defaults.
         FxLevel(w, 1, 50, 0, 92);
       },
       [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_FireFX>(i).patternLink.Key(), ModuleKey(93)); }},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryWriter w;
    c.write(w);
    // Kept unchanged as both the input and the expected output of the two round trips.
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    auto item = ReadEffectItem(bytes);
    ASSERT_NE(item, nullptr);
    c.check(*item);
    // This covers fields the check does not name. The check is still needed: two fields of one
    // type swapped in both reading and writing would give identical bytes here.
    EXPECT_EQ(WriteItem(*item), bytes);

    // JSON dump and build give the same document.
    EXPECT_EQ(test::WriteThroughJson(*item, test::MakeEffectItem), bytes);
  }
}

TEST(EffectArchiveTest, NewItemsWriteTheNewestVersionsAndLinkTheirModuleEffects) {
  struct Case {
    const char16_t* name;
    std::uint64_t effect;
  };
  // DS_PatternBrushC shares effect 78 with the plain brush, and both lights share 76.
  const Case cases[] = {{u"DS_WavesFX", 77},      {u"DS_BackgroundCopy", 75}, {u"DS_PatternBrush", 78},
                        {u"DS_PatternBrushC", 78}, {u"DS_LightFX", 76},        {u"DS_LightFX_II", 76},
                        {u"DS_UnderwaterFX", 88},  {u"DS_WaterFX", 90},        {u"DS_FireFX", 92}};
  test::ReadEffectItem({});  // links the registrations
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    auto item = test::MakeEffectItem(c.name);
    ASSERT_NE(item, nullptr);
    auto& fx = dynamic_cast<DS_FX_Constructor&>(*item);
    EXPECT_EQ(fx.effectLink.Key(), ModuleKey(c.effect));
    EXPECT_EQ(fx.FxLevelVersion(), 3u);
    const auto bytes = WriteItem(*item);
    auto back = ReadEffectItem(bytes);
    ASSERT_NE(back, nullptr);
    // Items are compared through their bytes, so a default that is written but not read back
    // correctly shows up without listing fields.
    EXPECT_EQ(WriteItem(*back), bytes);
  }
}

TEST(EffectArchiveTest, ATruncatedOrMalformedRecordIsRefusedOrHarmless) {
  MemoryWriter w;
  Header(w, u"DS_WaterFX", 1);
  for (std::uint32_t v : {0u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u, 0u}) w.WriteUInt(v);  // curve 0, any angle
  w.WriteDword(0);
  Link(w, u"common_res.dll", 89);
  FxLevel(w, 3, 0xFFFFFFFFu, 0, 90, 0);  // scale 0
  auto bytes = w.TakeBytes();
  auto item = ReadEffectItem(bytes);
  ASSERT_NE(item, nullptr);
  // Every value it sends is finite, even the degenerate ones.
  test::RecordingServices s;
  auto& water = As<DS_WaterFX>(*item);
  // The first call only sets the starting time. The second advances by 0.1 s, so the huge speed
  // really enters the phase before anything is drawn.
  water.StepTime(0.0f);
  water.StepTime(0.1f);
  water.RenderEffect(s);
  for (const auto& [name, values] : s.floats)
    for (float v : values) EXPECT_TRUE(std::isfinite(v)) << name;
  // Scale is the aspect divided by S, so a stored 0 taken literally would send infinity.
  ExpectScale(s, 1024.0f / 768.0f, 1.0f);  // S = 0 counts as 1
  // The cut falls among the closing values of the time line level, after every header. The reader
  // must then return null, not a partly filled item.
  bytes.resize(bytes.size() - 7);
  EXPECT_EQ(ReadEffectItem(bytes), nullptr);
}

}  // namespace
}  // namespace vel
