/*
 * Tests how parameters are stored through a FieldVisitor. One Persist function serves both
 * directions: given an ArchiveWriter it appends bare values to memory, given an ArchiveReader it
 * takes them back in the same order. The tests compare a round trip byte by byte, check how the
 * reading forms notify observers, cut archives short at chosen places, and log the keys and
 * primitives that a visit produces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/archive.h"
#include "document/persist.h"
#include "params/scaled.h"
#include "params/visit.h"
#include "test_controls.h"

namespace vel {
namespace {

// A colour has to say which primitive stores it.
template <class P>
concept VisitableWithDefaults = requires(FieldVisitor& v, P& p) { VisitParam(v, "p", p); };
static_assert(VisitableWithDefaults<MediaParamT<std::uint32_t>>);
static_assert(VisitableWithDefaults<TimeParam>);
static_assert(!VisitableWithDefaults<MediaColor>);

// One object with a parameter of every kind, as an owning class would store them.
struct Sample {
  // These starting values differ from those in Fill, so a field that is not read back shows up in
  // the comparison.
  MediaParamT<std::uint32_t> count{1};
  MediaParamT<std::int32_t> offset{2};
  MediaColor dwordColor{0x10203u};
  MediaColor uintColor{0x40506u};
  MediaParamT<gfx::Vec3> pos{{1, 2, 3}};
  MediaParamTB<Point> point{{4, 5}};
  MediaParamT<ds_string> name{u"default"};
  TimeParam time{100};
  MediaRectangle rect;
  MediaQuad quad;
  FontMediaParam font;
  RandomDuration duration;
  MediaSector sector{45, 5};

  // The order of these calls is the stored layout, since the bytes carry neither names nor
  // headers. Swapping or adding a call shifts all that follows and also breaks the size sum and
  // the expected log in the tests below. The reading forms are mixed on purpose, as they must not
  // affect what is written.
  void Persist(FieldVisitor& v) {
    VisitParam(v, "count", count);
    VisitParam(v, "offset", offset, ReadForm::Set);
    VisitParam(v, "dwordColor", dwordColor, ColorStorage::Dword);
    VisitParam(v, "uintColor", uintColor, ColorStorage::UInt, ReadForm::SetNotify);
    VisitParam(v, "pos", pos);
    VisitParam(v, "point", point);
    VisitParam(v, "name", name);
    VisitParam(v, "time", time, ReadForm::Set);
    VisitParam(v, "rect", rect);
    VisitParam(v, "quad", quad);
    VisitParam(v, "font", font);
    VisitParam(v, "duration", duration);
    VisitSector(v, "centre", "spread", sector);
  }

  // A filled-in object, every value different from the defaults.
  static void Fill(Sample& s) {
    // The top bit is set, so a value passed through a signed type or cut short on the way would be
    // noticed. The small float in pos plays the same part for precision.
    s.count.SetValue(0xDEADBEEFu);
    s.offset.SetValue(-7);
    s.dwordColor.SetValue(0x00FF8040u);
    s.uintColor.SetValue(0x00123456u);
    s.pos.SetValue({-1.5f, 0.25f, 1e-20f});
    s.point.SetValue({-100, 200});
    s.name.SetValue(u"Bl\u00e4tter \U0001F342");
    s.time.SetValue(250);
    const std::int32_t bounds[6] = {-10, 10, -20, 20, 3, 4};
    // Lists the bounds in their stored order. All six numbers differ, so two swapped fields cannot
    // go unseen.
    MediaParamTB<std::int32_t>* rect[6] = {&s.rect.left,  &s.rect.right,  &s.rect.lower,
                                           &s.rect.upper, &s.rect.extraA, &s.rect.extraB};
    for (int i = 0; i < 6; ++i) rect[i]->SetValue(bounds[i]);
    s.quad.SetFromCentre({5, 6, 7}, 2, 4);
    s.font.height = -12;
    s.font.weight = 400;
    s.font.italic = 1;
    s.font.faceName = u"Courier";
    s.duration.min.SetValue(50);
    s.duration.max.SetValue(500);
    s.sector.SetValue(300);
    s.sector.spread.SetValue(30);
  }

  void ExpectEqual(const Sample& o) const {
    EXPECT_EQ(count.Value(), o.count.Value());
    EXPECT_EQ(offset.Value(), o.offset.Value());
    EXPECT_EQ(dwordColor.Value(), o.dwordColor.Value());
    EXPECT_EQ(uintColor.Value(), o.uintColor.Value());
    EXPECT_EQ(pos.Value(), o.pos.Value());
    EXPECT_EQ(point.Value(), o.point.Value());
    EXPECT_EQ(name.Value(), o.name.Value());
    EXPECT_EQ(time.Value(), o.time.Value());
    // The seconds are a result apart from the stored value, so they are compared too: 250
    // hundredths must come back as 2.5 s.
    EXPECT_FLOAT_EQ(time.Seconds(), o.time.Seconds());
    EXPECT_EQ(rect.left.Value(), o.rect.left.Value());
    EXPECT_EQ(rect.upper.Value(), o.rect.upper.Value());
    EXPECT_EQ(rect.extraB.Value(), o.rect.extraB.Value());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quad.corners[i].Value(), o.quad.corners[i].Value());
    EXPECT_EQ(font.height, o.font.height);
    EXPECT_EQ(font.weight, o.font.weight);
    EXPECT_EQ(font.italic, o.font.italic);
    EXPECT_EQ(font.faceName, o.font.faceName);
    EXPECT_EQ(duration.min.Value(), o.duration.min.Value());
    EXPECT_EQ(duration.max.Value(), o.duration.max.Value());
    EXPECT_EQ(sector.Value(), o.sector.Value());
    EXPECT_EQ(sector.spread.Value(), o.sector.spread.Value());
  }
};

template <class T>
std::vector<std::uint8_t> WriteBytes(T& object) {
  // The object is taken by non-const reference because Persist, which also reads, cannot be const.
  MemoryWriter mem;
  ArchiveWriter writer(mem);
  object.Persist(writer);
  return mem.TakeBytes();
}

// Reads the first `size` bytes; true when nothing ran out.
template <class T>
bool ReadBytes(const std::vector<std::uint8_t>& bytes, std::size_t size, T& object) {
  // The reader sits on the archive and the archive on the buffer, so they are built in this order
  // and destroyed in reverse. size may be smaller than the data, to imitate a truncated archive,
  // but must not be larger.
  ResourceBuffer source;
  source.SetMemory(bytes.data(), bytes.data() + size);
  DS_IOF_R<ResourceBuffer> archive(source);
  ArchiveReader reader(archive);
  object.Persist(reader);
  // Asked once after the whole visit, so values that came before the cut are already in the object
  // when this returns false.
  return !reader.Failed();
}

TEST(VisitParam, StoredEmptyStringKeepsTheCurrentValue) {
  FontMediaParam written;
  written.faceName = u"";
  MemoryWriter mem;
  ArchiveWriter writer(mem);
  VisitParam(writer, "font", written);
  ResourceBuffer source;
  source.SetMemory(mem.Bytes().data(), mem.Bytes().data() + mem.Bytes().size());
  DS_IOF_R<ResourceBuffer> archive(source);
  ArchiveReader reader(archive);
  FontMediaParam loaded;
  VisitParam(reader, "font", loaded);
  EXPECT_EQ(loaded.faceName, u"Arial");
  EXPECT_FALSE(reader.Failed());
}

TEST(VisitParam, RoundTripGivesIdenticalBytes) {
  Sample original;
  Sample::Fill(original);
  const auto bytes = WriteBytes(original);
  // Counts UTF-16 units, not characters: the last character of the name takes two, so the name has
  // 10 units and needs 4 + 20 bytes.
  const std::size_t nameUnits = original.name.Value().size();
  // Bare values, no headers: 4 u32/i32, 12 vec3, 8 point, string 4 + 2 per unit,
  // 24 rect, 48 quad, font 12 + "Courier" 4 + 14, duration 8, sector 8.
  EXPECT_EQ(bytes.size(), 4u * 4 + 12 + 8 + (4 + 2 * nameUnits) + 4 + 24 + 48 + 30 + 8 + 8);

  Sample loaded;
  ASSERT_TRUE(ReadBytes(bytes, bytes.size(), loaded));
  loaded.ExpectEqual(original);
  // ExpectEqual looks at three of the six rectangle fields; writing the loaded object again and
  // comparing all bytes covers the others too.
  EXPECT_EQ(WriteBytes(loaded), bytes);
}

TEST(VisitParam, ReadingForms) {
  struct Case {
    ReadForm form;
    std::uint32_t stored;
    int notifications;
    std::uint32_t held;  // what the undo record saw
  };
  // The parameter starts at 5. Raw stores the value without telling anyone, so after reading 9 the
  // undo record still holds 5. Set acts like SetValue: silent for an equal 5, one notification for
  // 9. SetNotify adds a notification of its own, which gives 1 for the equal value and 2 for the
  // changed one.
  const Case cases[] = {
      {ReadForm::Raw, 5, 0, 5},       {ReadForm::Raw, 9, 0, 5},
      {ReadForm::Set, 5, 0, 5},       {ReadForm::Set, 9, 1, 9},
      {ReadForm::SetNotify, 5, 1, 5}, {ReadForm::SetNotify, 9, 2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.form) << " " << c.stored);
    MemoryWriter mem;
    // Written without a visitor, which also pins the stored form of the parameter to a bare
    // unsigned integer.
    mem.WriteUInt(c.stored);
    const auto bytes = mem.TakeBytes();
    ResourceBuffer source;
    source.SetMemory(bytes.data(), bytes.data() + bytes.size());
    DS_IOF_R<ResourceBuffer> archive(source);
    ArchiveReader reader(archive);

    MediaParamT<std::uint32_t> p(5);
    test::CountingControl watcher;
    watcher.Watch(p);
    VisitParam(reader, "p", p, c.form);
    EXPECT_EQ(p.Value(), c.stored);
    EXPECT_EQ(watcher.count, c.notifications);
    EXPECT_EQ(p.UndoRecord().Held(), c.held);
  }
}

// Four values read set-notify, each either fully read or left alone.
struct Small {
  MediaParamT<std::uint32_t> a{1};
  MediaParamT<gfx::Vec3> v{{1, 1, 1}};
  MediaParamT<ds_string> s{u"keep"};
  MediaParamTB<Point> pt{{1, 1}};

  void Persist(FieldVisitor& vis) {
    VisitParam(vis, "a", a, ReadForm::SetNotify);
    VisitParam(vis, "v", v, ReadForm::SetNotify);
    VisitParam(vis, "s", s, ReadForm::SetNotify);
    VisitParam(vis, "pt", pt, ReadForm::SetNotify);
  }
};

TEST(VisitParam, TruncatedArchiveLeavesValuesAlone) {
  Small stored;
  stored.a.SetValue(7);
  stored.v.SetValue({2, 3, 4});
  stored.s.SetValue(u"hi");
  stored.pt.SetValue({5, 6});
  const auto bytes = WriteBytes(stored);
  // The string takes 8 bytes: a length of 4 and two units of 2. The values therefore end at 4, 16,
  // 24 and 32.
  ASSERT_EQ(bytes.size(), 4u + 12 + 8 + 8);

  struct Case {
    std::size_t size;
    int valuesRead;  // a, v, s, pt in order
  };
  // The sizes fall on those ends and between them. 10 and 15 cut the vector, 19 cuts the string's
  // length, 22 leaves one of its two units, and 31 lacks the last byte of the point. A value
  // counts as read only when all its bytes are there.
  const Case cases[] = {{0, 0},  {2, 0},  {4, 1},  {10, 1}, {15, 1}, {16, 2},
                        {19, 2}, {22, 2}, {24, 3}, {31, 3}, {32, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Small s;
    // Declared after s, so the controls leave the parameters before those are destroyed.
    test::CountingControl w[4];
    w[0].Watch(s.a);
    w[1].Watch(s.v);
    w[2].Watch(s.s);
    w[3].Watch(s.pt);
    // The read succeeds only with all 32 bytes; one missing byte at the end is enough to report
    // failure.
    EXPECT_EQ(ReadBytes(bytes, c.size, s), c.valuesRead == 4);
    const bool read[4] = {c.valuesRead > 0, c.valuesRead > 1, c.valuesRead > 2, c.valuesRead > 3};
    EXPECT_EQ(s.a.Value(), read[0] ? 7u : 1u);
    EXPECT_EQ(s.v.Value(), (read[1] ? gfx::Vec3{2, 3, 4} : gfx::Vec3{1, 1, 1}));
    EXPECT_EQ(s.s.Value(), read[2] ? u"hi" : u"keep");
    EXPECT_EQ(s.pt.Value(), (read[3] ? Point{5, 6} : Point{1, 1}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i].count, read[i] ? 2 : 0) << i;  // changed, then notified
  }
}

TEST(VisitParam, TruncatedFontAndCompositesKeepDefaults) {
  Sample full;
  Sample::Fill(full);
  const auto bytes = WriteBytes(full);
  Sample loaded;
  // Cut inside the font's weight: height is read, the rest stays.
  const std::size_t fontStart = bytes.size() - (30 + 8 + 8);
  // The font takes 30 bytes: 4 each for height, weight and italic, then 18 for the face name.
  // Behind it lie 8 for the duration and 8 for the sector. Six bytes into the font is therefore
  // halfway through the weight.
  ASSERT_FALSE(ReadBytes(bytes, fontStart + 6, loaded));
  EXPECT_EQ(loaded.font.height, -12);
  EXPECT_EQ(loaded.font.weight, 700);
  EXPECT_EQ(loaded.font.faceName, u"Arial");
  // Fields behind the cut keep their defaults as well; the two bytes left over from the weight
  // must not end up in them.
  EXPECT_EQ(loaded.duration.min.Value(), 100u);
  EXPECT_EQ(loaded.sector.spread.Value(), 5u);
}

// Logs the primitives and keys a visit produces, as the JSON mapping sees them.
class LogVisitor final : public FieldVisitor {
 public:
  // Reporting that nothing is being loaded makes the visit take the writing side, so the sample is
  // described and not changed.
  bool Loading() const override { return false; }
  void UInt(std::string_view n, std::uint32_t&) override { Log("UInt", n); }
  void Dword(std::string_view n, std::uint32_t&) override { Log("Dword", n); }
  void Int(std::string_view n, std::int32_t&) override { Log("Int", n); }
  void Float(std::string_view n, float&) override { Log("Float", n); }
  void Char(std::string_view n, std::uint8_t&) override { Log("Char", n); }
  void Bool(std::string_view n, std::uint8_t&) override { Log("Bool", n); }
  void Int64(std::string_view n, std::uint64_t&) override { Log("Int64", n); }
  void IntPair(std::string_view n, std::int32_t&, std::int32_t&) override { Log("IntPair", n); }
  void String(std::string_view n, ds_string&) override { Log("String", n); }
  void Blob(std::string_view n, FileData&) override { Log("Blob", n); }
  void File(std::string_view n, FileData&) override { Log("File", n); }
  void BeginLevel(std::string_view n, std::uint32_t&) override { Log("Level", n); }
  void EndLevel() override { Log("EndLevel", ""); }
  void BeginGroup(std::string_view n) override { Log("{", n); }
  void EndGroup() override { Log("}", ""); }
  void BeginObject(std::string_view n) override { Log("Object", n); }
  void EndObject() override { Log("EndObject", ""); }
  std::optional<std::string> PeekClassName() override { return std::nullopt; }
  void BeginList(std::string_view n, std::uint32_t&) override { Log("List", n); }
  // Elements and list ends leave no trace in the log. The sample holds no list, so the expected
  // text does not depend on them.
  void BeginElement() override {}
  void EndElement() override {}
  void EndList() override {}
  bool Failed() const override { return false; }

  std::string log;

 private:
  void Log(std::string_view kind, std::string_view name) {
    log += kind;
    // The name is left out with its space when it is empty, so a field reads "UInt count;" and the
    // end of a group "};".
    if (!name.empty()) (log += ' ') += name;
    log += ';';
  }
};

TEST(VisitParam, PrimitivesAndKeys) {
  Sample s;
  LogVisitor v;
  s.Persist(v);
  // The two colours differ only in the primitive named by their ColorStorage. The time is stored
  // as its whole hundredths, a point as one pair, and a vector as a group of three floats. The
  // sector opens no group: its two keys, given by the caller, stand beside the other fields and
  // must not clash with them.
  EXPECT_EQ(v.log,
            "UInt count;Int offset;Dword dwordColor;UInt uintColor;"
            "{ pos;Float x;Float y;Float z;};IntPair point;String name;UInt time;"
            "{ rect;Int left;Int right;Int lower;Int upper;Int extraA;Int extraB;};"
            "{ quad;{ corner0;Float x;Float y;Float z;};{ corner1;Float x;Float y;Float z;};"
            "{ corner2;Float x;Float y;Float z;};{ corner3;Float x;Float y;Float z;};};"
            "{ font;Int height;UInt weight;Int italic;String faceName;};"
            "{ duration;UInt min;UInt max;};UInt centre;UInt spread;");
}

}  // namespace
}  // namespace vel
