/*
 * Checks that one Persist function per class can save and load an object as JSON as faithfully as
 * through the binary archive. The fixture classes are driven by a JsonWriter or JsonReader, and
 * results are compared as JSON, as field values or as archive bytes, which catch a difference in
 * any persisted field. Further tests cover fields left out, versions, the path named in an error,
 * and file entries resolved against a base directory. The ordered JSON type matters, because key
 * order tells which class level comes first.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "archive_test.h"
#include "document/json_visitor.h"
#include "persist_fixture.h"

namespace vel {
namespace {

using fixture::FakeCircle;
using fixture::FakeDerived;
using fixture::FakeLabel;
using json = nlohmann::ordered_json;
using testing::Bytes;

// Takes a non-const object because the same Persist both reads and writes through references.
Bytes ToArchive(FakeDerived& f) {
  MemoryWriter w;
  ArchiveWriter v(w);
  f.Persist(v);
  return w.TakeBytes();
}

// Consuming every byte matters as much as not failing: leftover bytes would mean that reader and
// writer disagree on the layout. The checks are EXPECT because ASSERT needs a function returning
// void.
FakeDerived FromArchive(const Bytes& bytes) {
  testing::Source src(bytes, testing::Mode::Memory);
  ArchiveReader r(src.Archive());
  FakeDerived f;
  f.Persist(r);
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(src.Consumed(), bytes.size());
  return f;
}

json ToJson(FakeDerived& f) {
  JsonWriter w;
  f.Persist(w);
  return w.Take();
}

// Finish comes last, once Persist has visited all it wants. Without a base directory, entries that
// name a file by path are refused.
void ReadJson(const json& j, FakeDerived& f, const std::optional<std::filesystem::path>& base = {}) {
  JsonReader r(j, base);
  f.Persist(r);
  r.Finish();
}

// The object goes to archive, back to an object, to JSON text and back again. Equal archive bytes
// at the end prove that neither format lost anything, the concrete classes of the list and child
// included.
TEST(JsonVisitor, ObjectArchiveJsonRoundTripGivesIdenticalBytes) {
  FakeDerived original = fixture::FilledFake();
  const Bytes bytes = ToArchive(original);

  FakeDerived fromArchive = FromArchive(bytes);
  // Through text, as the authoring tool stores it.
  const json parsed = json::parse(ToJson(fromArchive).dump(2));
  FakeDerived fromJson;
  ReadJson(parsed, fromJson);

  EXPECT_EQ(ToArchive(fromJson), bytes);
  EXPECT_EQ(ToJson(fromJson), parsed);
  ASSERT_EQ(fromJson.shapes.size(), 2u);
  EXPECT_EQ(fromJson.shapes[0]->ClassName(), "FakeCircle");
  EXPECT_EQ(fromJson.shapes[1]->ClassName(), "FakeLabel");
  EXPECT_EQ(fromJson.child->ClassName(), "FakeLabel");
}

// FakeDerived::Persist closes its own level before it calls FakeBase::Persist, hence the order of
// the two keys.
TEST(JsonVisitor, ShapeIsKeyedByLevelsMostDerivedFirst) {
  FakeDerived f = fixture::FilledFake();
  const json j = ToJson(f);
  std::vector<std::string> levels;
  for (const auto& item : j.items()) levels.push_back(item.key());
  EXPECT_EQ(levels, (std::vector<std::string>{"FakeDerived", "FakeBase"}));

  const json& d = j["FakeDerived"];
  EXPECT_EQ(d.begin().key(), "version");
  EXPECT_EQ(d["version"], 3);
  EXPECT_EQ(d["count"], 4000000000u);
  EXPECT_EQ(d["offset"], -123456);
  // Compared as text, since widening 0.1f to double would print 0.10000000149011612.
  EXPECT_EQ(d["speed"].dump(), "0.1");  // the float's shortest spelling
  EXPECT_EQ(d["enabled"], 2);
  // Number equality treats -0.0 and 0.0 alike, so the sign of x is not proved here; the bit
  // patterns in the next test do that.
  EXPECT_EQ(d["pos"], json::parse(R"({"x": -0.0, "y": 1e-45, "z": 3.4028235e38})"));
  EXPECT_EQ(d["sound"], json::parse(R"({"name": "wave.wav", "size": 5, "base64": "AQIDBAU="})"));
  EXPECT_EQ(d["child"], json::parse(R"({"FakeLabel": {"version": 1, "text": "Grüße 🐟", "anchor": [-7, 2147483647]}})"));
  EXPECT_EQ(d["shapes"][0], json::parse(R"({"FakeCircle": {"version": 1, "radius": 2.25}})"));

  const json& b = j["FakeBase"];
  EXPECT_EQ(b["picture"], json::parse(R"({"name": "fish.png", "size": 6, "resourceId": 301,
                                          "module": "common_res.dll", "base64": "iVBORwD/"})"));
  EXPECT_EQ(b["points"], json::parse(R"([{"x": 1.5, "y": -2.5}, {"x": 0.0, "y": 100.0}])"));
  // This is 2^64 - 1, which a double cannot hold: it would round to 2^64.
  EXPECT_EQ(b["key"], 18446744073709551615ull);

  // A stored 1 becomes true, while the 2 above stays a number because a boolean would lose it.
  f.enabled = 1;
  EXPECT_EQ(ToJson(f)["FakeDerived"]["enabled"], true);
}

TEST(JsonVisitor, FloatsSurviveJsonTextExactly) {
  const std::uint32_t patterns[] = {
      0x00000000u, 0x80000000u,  // +0, -0
      0x3DCCCCCDu,               // 0.1
      0x00000001u, 0x007FFFFFu,  // smallest and largest denormal
      0x7F7FFFFFu, 0xFF7FFFFFu,  // +-max
      0x4B800001u,               // 16777218: integral, beyond 2^24
      0x7F800000u, 0xFF800000u,  // +-inf
      0x7FC00000u, 0xFFC00000u,  // quiet NaNs of both signs
      0x7F800001u, 0x7FC0BEEFu,  // signalling NaN, NaN with payload
  };
  // Goes through dumped text, where infinities and NaNs have no JSON number and the library would
  // print null. Bits are compared because NaN differs from itself and -0 equals +0.
  for (const std::uint32_t bits : patterns) {
    SCOPED_TRACE(::testing::Message() << std::hex << bits);
    FakeCircle c;
    c.radius = std::bit_cast<float>(bits);
    JsonWriter w;
    c.Persist(w);
    const json parsed = json::parse(w.Result().dump());
    FakeCircle back;
    JsonReader r(parsed);
    back.Persist(r);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back.radius), bits) << parsed.dump();
  }
}

// 0xDC00 (56320) is a low surrogate without its partner. Plain UTF-8 conversion would replace it
// with U+FFFD, so such a string is stored as its UTF-16 units.
TEST(JsonVisitor, StringThatIsNotValidUnicodeRoundTrips) {
  FakeLabel l;
  l.text = ds_string(u"a") + char16_t(0xDC00) + u"b";
  JsonWriter w;
  l.Persist(w);
  EXPECT_EQ(w.Result()["FakeLabel"]["text"], json::parse(R"({"utf16": [97, 56320, 98]})"));
  FakeLabel back;
  const json parsed = json::parse(w.Result().dump());
  JsonReader r(parsed);
  back.Persist(r);
  EXPECT_EQ(back.text, l.text);
}

// The count passed to BeginList starts as the current size, so an absent list keeps its one
// element through the resize. The absent child stays too: PeekClassName gives no name and
// VisitShape keeps the object it has.
TEST(JsonVisitor, MissingFieldsKeepTheCurrentValues) {
  FakeDerived f;
  f.shapes.push_back(std::make_unique<FakeCircle>());
  ReadJson(json::parse(R"({"FakeDerived": {"speed": 2, "pos": {"y": 4}}, "FakeBase": {}})"), f);
  EXPECT_EQ(f.speed, 2.0f);
  EXPECT_EQ(f.pos[1], 4.0f);
  FakeDerived defaults;
  EXPECT_EQ(f.count, defaults.count);
  EXPECT_EQ(f.version, defaults.version);
  EXPECT_EQ(f.letter, defaults.letter);
  EXPECT_EQ(f.shapes.size(), 1u);  // no "shapes": the list stays as it was

  FakeDerived g;
  ReadJson(json::object(), g);
  EXPECT_EQ(ToArchive(g), ToArchive(defaults));
}

// BeginLevel reads the version before FakeBase tests it. With version 1, key is not visited, so f
// loads without it, while the key given for g is left over and reported.
TEST(JsonVisitor, VersionDecidesWhichFieldsAreRead) {
  FakeDerived f;
  ReadJson(json::parse(R"({"FakeBase": {"version": 1}})"), f);
  EXPECT_EQ(f.baseVersion, 1u);
  // A field the level's version does not have is a mistake worth reporting.
  FakeDerived g;
  EXPECT_THROW(ReadJson(json::parse(R"({"FakeBase": {"version": 1, "key": 5}})"), g), JsonFormatError);
}

TEST(JsonVisitor, ErrorsNameThePathOfTheOffendingValue) {
  // Integer cases sit just past their limits: 4294967296 is 2^32, 2147483648 is 2^31 and 256 is
  // one over a byte. "AQI" lacks its padding; "AQI=" decodes to 2 bytes, which contradicts size 3.
  const struct {
    const char* json;
    const char* path;
    const char* message;
  } cases[] = {
      {R"({"FakeDerived": {"count": "7"}})", "FakeDerived.count", "expected unsigned integer"},
      {R"({"FakeDerived": {"count": -1}})", "FakeDerived.count", "expected unsigned integer"},
      {R"({"FakeDerived": {"count": 4294967296}})", "FakeDerived.count", "0 to 4294967295"},
      {R"({"FakeDerived": {"count": 1.5}})", "FakeDerived.count", "expected unsigned integer"},
      {R"({"FakeDerived": {"offset": 2147483648}})", "FakeDerived.offset", "expected integer"},
      {R"({"FakeDerived": {"letter": 256}})", "FakeDerived.letter", "0 to 255"},
      {R"({"FakeDerived": {"enabled": "yes"}})", "FakeDerived.enabled", "expected true, false"},
      {R"({"FakeDerived": {"speed": "fast"}})", "FakeDerived.speed", "expected number"},
      {R"({"FakeDerived": {"speed": 1e39}})", "FakeDerived.speed", "out of float range"},
      {R"({"FakeDerived": {"pos": {"y": null}}})", "FakeDerived.pos.y", "expected number"},
      {R"({"FakeDerived": {"pos": [1, 2, 3]}})", "FakeDerived.pos", "expected object"},
      {R"({"FakeDerived": {"version": -3}})", "FakeDerived.version", "expected unsigned integer"},
      {R"({"FakeDerived": {"cuont": 1}})", "FakeDerived.cuont", "unknown field"},
      {R"({"FakeDerived": 5})", "FakeDerived", "expected object"},
      {R"({"FakeDerived": {"child": {"FakeLabel": {"anchor": [1]}}}})", "FakeDerived.child.FakeLabel.anchor",
       "expected [first, second]"},
      {R"({"FakeDerived": {"shapes": [{"FakeCircle": {}}, {"FakeCircle": {"radius": true}}]}})",
       "FakeDerived.shapes[1].FakeCircle.radius", "expected number"},
      {R"({"FakeDerived": {"shapes": [7]}})", "FakeDerived.shapes[0]", "expected object"},
      {R"({"FakeDerived": {"shapes": {}}})", "FakeDerived.shapes", "expected array"},
      {R"({"FakeDerived": {"sound": {"base64": "AQI"}}})", "FakeDerived.sound.base64", "invalid base64"},
      {R"({"FakeDerived": {"sound": {"base64": "AQI=", "size": 3}}})", "FakeDerived.sound.size",
       "does not match the 2 bytes"},
      {R"({"FakeDerived": {"sound": {"size": 3}}})", "FakeDerived.sound.size", "without base64 or path"},
      {R"({"FakeDerived": {"sound": {"colour": 3}}})", "FakeDerived.sound.colour", "unknown field"},
      {R"({"FakeBase": {"name": 12}})", "FakeBase.name", "expected string"},
      {R"({"FakeBase": {"points": [{"x": 1}, {"x": "one"}]}})", "FakeBase.points[1].x", "expected number"},
      {R"({"FakeBase": {"key": 1.0}})", "FakeBase.key", "expected 64-bit integer"},
      {R"({"FakeBase": {}, "FakeBsae": {}})", "FakeBsae", "unknown field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    FakeDerived f;
    // A try block rather than EXPECT_THROW, since the path and the message have to be examined
    // too.
    try {
      ReadJson(json::parse(c.json), f);
      ADD_FAILURE() << "no error";
    } catch (const JsonFormatError& e) {
      EXPECT_EQ(e.Path(), c.path);
      EXPECT_NE(std::string(e.what()).find(std::string(c.path) + ": "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(JsonVisitor, RootMustBeAnObject) {
  const json array = json::array();
  // Braces are needed: JsonReader(array) as a statement would declare a new variable called array.
  EXPECT_THROW(JsonReader{array}, JsonFormatError);
}

// The process id in the directory name keeps test programs running at the same time apart.
class JsonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vellumine_json_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "pics");
    // The length is given because the data contains a zero byte, where a C string would end. The
    // temporary stream closes at the end of the statement, so the file is complete before a test
    // reads it.
    std::ofstream(dir_ / "pics" / "fish.png", std::ios::binary).write("\x89PNG\0\1", 6);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(JsonFiles, PathEntryReadsTheFileRelativeToTheBaseDirectory) {
  FakeDerived f;
  ReadJson(json::parse(R"({"FakeBase": {"picture": {"name": "fish.png", "path": "pics/fish.png"}}})"), f, dir_);
  EXPECT_EQ(f.picture.size, 6u);
  EXPECT_EQ(f.picture.data, (Bytes{0x89, 'P', 'N', 'G', 0, 1}));
  EXPECT_EQ(f.picture.name, u"fish.png");
  EXPECT_EQ(f.picture.resourceId, 0);  // from a file
}

TEST_F(JsonFiles, MissingFileIsAClearError) {
  FakeDerived f;
  try {
    ReadJson(json::parse(R"({"FakeBase": {"picture": {"path": "pics/bird.png"}}})"), f, dir_);
    ADD_FAILURE() << "no error";
  } catch (const JsonFormatError& e) {
    EXPECT_EQ(e.Path(), "FakeBase.picture.path");
    EXPECT_NE(std::string(e.what()).find("bird.png"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
  }
  // Here the path names a directory and base64 is given beside it; the test requires an error
  // without fixing which of the two is reported.
  EXPECT_THROW(ReadJson(json::parse(R"({"FakeBase": {"picture": {"path": "pics", "base64": ""}}})"), f, dir_),
               JsonFormatError);
}

// Without a base directory even an absolute path is refused. With one, the absolute path works
// although the base does not exist.
TEST_F(JsonFiles, PathEntriesNeedABaseDirectory) {
  FakeDerived f;
  const std::string entry = R"({"FakeBase": {"picture": {"path": ")" + (dir_ / "pics" / "fish.png").string() + R"("}}})";
  try {
    ReadJson(json::parse(entry), f);
    ADD_FAILURE() << "no error";
  } catch (const JsonFormatError& e) {
    EXPECT_EQ(e.Path(), "FakeBase.picture.path");
  }
  ReadJson(json::parse(entry), f, std::filesystem::path("/nonexistent"));  // an absolute path is used as given
  EXPECT_EQ(f.picture.size, 6u);
}

// The name is the first key of the current object. Inside an object that is absent there is none,
// which tells VisitShape to keep what it has. The writer has no stored name to offer either.
TEST(JsonVisitor, PeekClassNameNamesTheObjectAboutToBeVisited) {
  const json j = json::parse(R"({"FakeLabel": {"version": 1}, "FakeBase": {}})");
  JsonReader r(j);
  EXPECT_EQ(r.PeekClassName(), "FakeLabel");
  r.BeginObject("absent");
  EXPECT_EQ(r.PeekClassName(), std::nullopt);
  r.EndObject();
  JsonWriter w;
  EXPECT_EQ(w.PeekClassName(), std::nullopt);
}

// A repeated name is a mistake in a Persist function, not in the input, hence logic_error and not
// JsonFormatError.
TEST(JsonVisitor, WriterRejectsAFieldNamedTwice) {
  JsonWriter w;
  std::uint32_t v = 1;
  w.UInt("a", v);
  EXPECT_THROW(w.UInt("a", v), std::logic_error);
}

}  // namespace
}  // namespace vel
