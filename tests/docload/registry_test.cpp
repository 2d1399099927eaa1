// The class registry: the three family maps hold exactly the classes the
// program can read, each under the name documents carry, found only in its
// own family and only with the exact letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "document/archive.h"
#include "document/class_registry.h"
#include "document/json_visitor.h"
#include "document/persist.h"
#include "scene/scene_item.h"
#include "slides/slide_show.h"

namespace vel {
namespace {

// Stands in at run time for the base class each family map is keyed by: Background for
// DS_2D_Light, Slide for DS_SlideContainer, Item for DS_ABObj_Constructor. A new value needs a
// case in every switch below and an entry in kFamilies, or the loops over the families pass it by.
enum class Family { Background, Slide, Item };

const char* FamilyName(Family f) {
  switch (f) {
    case Family::Background: return "backgrounds";
    case Family::Slide: return "slides";
    case Family::Item: return "scene items";
  }
  return "?";
}

// Every class name a scene document can carry, by family, spelled as the
// documents store them ("FakeUndervater" and "DS_PathAnimtion" included). A
// class registered under any other name could never be found in a document.
const std::set<std::string> kDocumentBackgrounds = {
    "DS_2D_Light", "DS_FlameLight", "DS_GlassBallLight", "DS_MatrixCodeLight",
    "FakeUndervater", "FakeLake2D", "DS_WaterRingLight"};
const std::set<std::string> kDocumentSlides = {"DS_SlideContainer"};
// Wider than kRegistered on purpose: DS_Smoke, for one, is listed here without being registered.
// The tests ask only that each registered name appears here, not the reverse.
const std::set<std::string> kDocumentItems = {
    "DS_GodRayConstructor", "DS_SparkleConstructor", "DS_FlowConstructor", "DS_FishConstructor",
    "DS_GhostConstructor", "DS_FogConstructor", "DS_LightingConstructor", "DS_GrassConstructor",
    "DS_RainConstructor", "DS_StatObjConstructor", "DS_FlowerConstructor", "DS_BirdConstructor",
    "DS_DischargeConstructor", "DS_DischargeFXConstructor", "DS_ButterflyConstructor", "DS_ClockConstructor",
    "DS_Bling", "DS_CustomAirBrush", "DS_TwinklingStars", "DS_Aurora", "DS_BackgroundCopy", "DS_WavesFX",
    "DS_LightFX", "DS_PatternBrush", "DS_PatternBrushC", "DS_WaterFX", "DS_MoveFX", "DS_FireFX",
    "DS_ExpandFX", "DS_RadialWaveFX", "DS_RotationFX", "DS_WaterfallFX", "DS_BendFX", "DS_LightFX_II",
    "DS_CloudFX", "DS_ExplosionConstructor", "DS_FallingStars", "DS_FireworkSimple", "DS_LightningGN",
    "DS_Plant", "DS_RadialRays", "DS_Smoke", "DS_StaticAnimation", "DS_BrownAnimation", "DS_PathAnimtion",
    "DS_StaticTextConstructor", "DS_ScrollingTextConstructor", "DS_TextLinkConstructor",
    "DS_3D_in_2D_array_Constructor", "DS_MP3_Constructor", "DS_WAV_Constructor"};

const std::set<std::string>& DocumentNames(Family f) {
  switch (f) {
    case Family::Background: return kDocumentBackgrounds;
    case Family::Slide: return kDocumentSlides;
    case Family::Item: return kDocumentItems;
  }
  return kDocumentItems;
}

// The name points to a string literal from the table, so it stays valid for the whole run and
// nothing has to free it.
struct Registered {
  Family family;
  const char* name;
};

// The classes this program reads, by family. A class that gains a reader
// joins its family here; one that is missing here, or registered under a
// name of its own, fails the tests below.
const std::vector<Registered> kRegistered = {
    {Family::Background, "DS_2D_Light"},
    {Family::Slide, "DS_SlideContainer"},
    {Family::Item, "DS_FishConstructor"},
    {Family::Item, "DS_BirdConstructor"},
    {Family::Item, "DS_GhostConstructor"},
    {Family::Item, "DS_FlowConstructor"},
    {Family::Item, "DS_RainConstructor"},
    {Family::Item, "DS_GodRayConstructor"},
    {Family::Item, "DS_SparkleConstructor"},
    {Family::Item, "DS_FogConstructor"},
    {Family::Item, "DS_LightingConstructor"},
    {Family::Item, "DS_GrassConstructor"},
    {Family::Item, "DS_StatObjConstructor"},
    {Family::Item, "DS_FlowerConstructor"},
    {Family::Item, "DS_DischargeConstructor"},
    // Screen effects.
    {Family::Item, "DS_WavesFX"},
    {Family::Item, "DS_BackgroundCopy"},
    {Family::Item, "DS_PatternBrush"},
    {Family::Item, "DS_PatternBrushC"},
    {Family::Item, "DS_LightFX"},
    {Family::Item, "DS_LightFX_II"},
    {Family::Item, "DS_WaterFX"},
    {Family::Item, "DS_FireFX"},
    {Family::Item, "DS_WAV_Constructor"},
    {Family::Item, "DS_MP3_Constructor"},
    // Mesh objects.
    {Family::Item, "DS_ButterflyConstructor"},
    {Family::Item, "DS_ClockConstructor"},
    {Family::Item, "DS_3D_in_2D_array_Constructor"},
};

const Family kFamilies[] = {Family::Background, Family::Slide, Family::Item};

// B is the base class of a family. The keys are converted to UTF-8 so that they can be compared
// with the narrow strings of the tables above.
template <class B>
std::set<std::string> NamesIn() {
  std::set<std::string> names;
  for (const auto& [name, reader] : FamilyMap<B>()) names.insert(ToUtf8(name));
  return names;
}

// The family is a template argument of FamilyMap, so a run-time value has to be turned into a type
// by hand, one case each. Creates and the last loop over kRegistered do the same.
std::set<std::string> RegisteredNames(Family f) {
  switch (f) {
    case Family::Background: return NamesIn<DS_2D_Light>();
    case Family::Slide: return NamesIn<DS_SlideContainer>();
    case Family::Item: return NamesIn<DS_ABObj_Constructor>();
  }
  return {};
}

// A null result means that the family does not know the name. The object made for a known name is
// dropped as soon as the comparison is done.
bool Creates(Family f, const std::string& name) {
  const ds_string wide = FromUtf8(name);
  switch (f) {
    case Family::Background: return CreateByName<DS_2D_Light>(wide) != nullptr;
    case Family::Slide: return CreateByName<DS_SlideContainer>(wide) != nullptr;
    case Family::Item: return CreateByName<DS_ABObj_Constructor>(wide) != nullptr;
  }
  return false;
}

class ClassRegistryTest : public ::testing::Test {
 protected:
  // Runs once, before the first test looks into the family maps. The tests share those maps and
  // only look names up; the one that registers something does so in a child process, so the order
  // of the tests does not matter.
  static void SetUpTestSuite() { LinkSceneClasses(); }
};

TEST_F(ClassRegistryTest, EachFamilyHoldsExactlyItsTableUnderDocumentNames) {
  for (Family f : kFamilies) {
    SCOPED_TRACE(FamilyName(f));
    std::set<std::string> expected;
    for (const Registered& r : kRegistered) {
      if (r.family != f) continue;
      // A set would swallow a second entry without a word, so the result of the insertion is what
      // reveals a name listed twice.
      EXPECT_TRUE(expected.insert(r.name).second) << r.name << " is listed twice";
      EXPECT_TRUE(DocumentNames(f).count(r.name)) << r.name << " is no class name documents carry in this family";
    }
    // Equality checks both directions: a listed class that is not registered fails, and so does a
    // registered class that is not listed.
    EXPECT_EQ(RegisteredNames(f), expected);
  }
}

TEST_F(ClassRegistryTest, ANameIsFoundOnlyInItsOwnFamily) {
  for (const Registered& r : kRegistered) {
    for (Family f : kFamilies) {
      // Compares two truth values, so one line covers success and refusal: DS_RainConstructor must
      // be created as an Item and must give null as a Background and as a Slide.
      EXPECT_EQ(Creates(f, r.name), f == r.family) << r.name << " in the family of " << FamilyName(f);
    }
  }
  // The canvas is no scene item, a scene item no background, a slide neither.
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"DS_2D_Light"), nullptr);
  EXPECT_EQ(CreateByName<DS_2D_Light>(u"DS_RainConstructor"), nullptr);
  EXPECT_EQ(CreateByName<DS_ABObj_Constructor>(u"DS_SlideContainer"), nullptr);
}

TEST_F(ClassRegistryTest, OnlyTheExactNameIsFound) {
  EXPECT_EQ(CreateByName<DS_2D_Light>(u"ds_2d_light"), nullptr);
  for (const Registered& r : kRegistered) {
    const std::string name = r.name;
    std::string lower = name, upper = name;
    // The parameter is unsigned char because tolower and toupper are undefined for negative values
    // other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    std::string lastFlipped = name;
    char& last = lastFlipped.back();
    // Changes the case of the last letter only, so DS_2D_Light becomes DS_2D_LighT and DS_LightFX
    // becomes DS_LightFx. A lookup that ignored the end of the name would be caught here.
    last = static_cast<char>(std::islower(static_cast<unsigned char>(last)) ? std::toupper(last) : std::tolower(last));
    // The last variant really contains a NUL as an extra character, so it is one longer than the
    // name; a comparison that stopped at the NUL would take it for the registered one.
    for (const std::string& variant :
         {lower, upper, lastFlipped, name + " ", " " + name, name.substr(0, name.size() - 1), name + '\0'}) {
      // A shorter name that is a class of its own (DS_PatternBrush of
      // DS_PatternBrushC) is no variant.
      if (variant == name || std::any_of(std::begin(kRegistered), std::end(kRegistered),
                                         [&](const Registered& o) { return variant == o.name; }))
        continue;
      for (Family f : kFamilies) EXPECT_FALSE(Creates(f, variant)) << '"' << variant << "\" found for " << name;
    }
  }
}

// The object a reader creates is of the class its name says: its first level
// carries that name, and it reads back through its family as the same class.
template <class B>
void CheckCreatedObject(const std::string& name) {
  SCOPED_TRACE(name);
  std::unique_ptr<B> created = CreateByName<B>(FromUtf8(name));
  // ASSERT leaves only this helper. The caller's loop goes on with the next class, and the trace
  // above tells which one failed.
  ASSERT_NE(created, nullptr);
  JsonWriter json;
  created->Persist(json);
  ASSERT_FALSE(json.Result().empty());
  EXPECT_EQ(json.Result().begin().key(), name);

  MemoryWriter out;
  ArchiveWriter writer(out);
  VisitFamilyObject<B>(writer, "object", created);
  const std::vector<std::uint8_t> bytes = out.TakeBytes();

  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  // Starts out null, so an object found here afterwards can only have come from the archive.
  std::unique_ptr<B> read;
  VisitFamilyObject<B>(reader, "object", read);
  ASSERT_FALSE(reader.Failed());
  // The reader must use up exactly what the writer produced. Inside a document, a byte left over
  // would put everything after this object out of step.
  EXPECT_EQ(buffer.Remaining(), 0u);
  ASSERT_NE(read, nullptr);
  // Dereferencing makes typeid report the class of the object itself rather than B, so a different
  // class of the same family does not pass. This needs both pointers to be non-null, hence the
  // assertions before it.
  EXPECT_EQ(typeid(*read), typeid(*created));
  MemoryWriter again;
  ArchiveWriter rewriter(again);
  VisitFamilyObject<B>(rewriter, "object", read);
  EXPECT_EQ(again.TakeBytes(), bytes);
}

TEST_F(ClassRegistryTest, EveryReaderCreatesTheClassItIsNamedFor) {
  for (const Registered& r : kRegistered) {
    switch (r.family) {
      case Family::Background: CheckCreatedObject<DS_2D_Light>(r.name); break;
      case Family::Slide: CheckCreatedObject<DS_SlideContainer>(r.name); break;
      case Family::Item: CheckCreatedObject<DS_ABObj_Constructor>(r.name); break;
    }
  }
}

void RegisterTheCanvasAgain() {
  using CanvasReader = IOF_Virtual_ReaderT_II<DS_2D_Light, DS_2D_Light>;
  // Constructing the reader is what registers the name. The alias and the separate function keep
  // the comma between the template arguments out of EXPECT_DEATH, where the preprocessor would
  // take it for the end of a macro argument.
  const CanvasReader again(u"DS_2D_Light");
}

TEST_F(ClassRegistryTest, RegisteringANameTwiceStopsTheProgram) {
  // In this style the child process starts the test program afresh and runs only this test up to
  // the death statement, instead of carrying on from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(RegisterTheCanvasAgain(), "DS_2D_Light registered twice");
}

}  // namespace
}  // namespace vel
