// Reading and writing the mesh items: documents written by hand read with
// the values they hold and write the same bytes back, in the archive and
// through JSON; old versions read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "json_round_trip.h"
#include "document/json_visitor.h"
#include "mesh_test_support.h"

namespace vel {
namespace {

using namespace test;

// Builds scene item documents field by field with a MemoryWriter, reads them back and checks both
// the values and the bytes they write again. Each writer emits the derived class's own fields
// first and then hands over to a helper for the base levels, so the order of the writes is the
// layout under test. A table pairs each writer with a check, and one test takes each pair through
// the archive and through JSON. The other tests cover newly constructed items and input that is
// cut short.
void Butterfly(MemoryWriter& w, std::uint32_t version) {
  WriteHeader(w, u"DS_ButterflyConstructor", version);
  WriteLink(w, u"common_res.dll", 6);
  WriteLink(w, u"common_res.dll", 68);
  w.WriteUInt(30);  // paramA
  w.WriteUInt(70);  // paramB
  // Version 1 has no such field. Writing it anyway would shift everything after it.
  if (version >= 2) w.WriteFloat(1.5f);
  WriteObjLevel(w, 7, 80, 73, 69, 1);
}

void Clock(MemoryWriter& w) {
  WriteHeader(w, u"DS_ClockConstructor", 1);
  // The last two of the six come back as placement.extraA (400) and placement.extraB (200).
  for (std::int32_t v : {300, 500, 100, 300, 400, 200}) w.WriteInt(v);
  WriteLink(w, u"common_res.dll", 72);
  WriteObjLevel(w, 1, 200, 71, 70, 0);
}

void Leaves(MemoryWriter& w, std::uint32_t version) {
  WriteHeader(w, u"DS_3D_in_2D_array_Constructor", version);
  w.WriteString(u"Autumn");
  w.WriteUInt(12);
  FileData mesh;
  mesh.name = u"leaf.x";
  mesh.data = Bytes(SquareX(5));
  // The size is a field of its own beside the data, so it has to be set to match.
  mesh.size = static_cast<std::uint32_t>(mesh.data.size());
  w.WriteFileData(mesh);
  // The second file is left empty, so a file without name or data must also survive the round
  // trip.
  w.WriteFileData(FileData{});
  for (std::uint32_t v : {40u, 30u, 20u, 10u, 90u}) w.WriteUInt(v);
  w.WriteUInt(270);  // angle
  // The leaves go straight to the item level, without the object and view levels the other two
  // writers emit.
  WriteItemLevel(w, u"Autumn");
}

template <class T>
T& As(DS_ABObj_Constructor& item) {
  // The pointer form of the cast gives null on a wrong class. The throw then ends the test at that
  // case instead of letting the check read through null.
  auto* typed = dynamic_cast<T*>(&item);
  if (!typed) throw std::logic_error("wrong class read");
  return *typed;
}

struct DocCase {
  const char* what;
  std::function<void(MemoryWriter&)> write;
  std::function<void(DS_ABObj_Constructor&)> check;
};

// A case whose check is empty still has its bytes compared.
const DocCase kCases[] = {
    {"butterfly v2",
     [](MemoryWriter& w) { Butterfly(w, 2); },
     [](DS_ABObj_Constructor& i) {
       auto& b = As<DS_ButterflyConstructor>(i);
       EXPECT_EQ(b.wingScale, 1.5f);
       EXPECT_EQ(b.paramA.Result(), 30.0f);  // set, so the scaled view follows
       EXPECT_EQ(b.paramB.Result(), 70.0f);
       EXPECT_EQ(b.count.Value(), 7u);
       EXPECT_EQ(b.size.Value(), 80u);
       EXPECT_EQ(b.imageLink.Key(), ModuleKey(73));
       EXPECT_EQ(b.bodyMeshLink.Key(), ModuleKey(68));
       // The first of the four fractions WriteViewLevel writes, so the base levels were read in
       // step too.
       EXPECT_EQ(b.leftFraction, 0.1f);
     }},
    {"butterfly v1 has no wing scale",
     [](MemoryWriter& w) { Butterfly(w, 1); },
     [](DS_ABObj_Constructor& i) { EXPECT_EQ(As<DS_ButterflyConstructor>(i).wingScale, 1.0f); }},
    {"clock",
     [](MemoryWriter& w) { Clock(w); },
     [](DS_ABObj_Constructor& i) {
       auto& c = As<DS_ClockConstructor>(i);
       EXPECT_EQ(c.placement.extraA.Value(), 400);
       EXPECT_EQ(c.placement.extraB.Value(), 200);
       EXPECT_EQ(c.size.Value(), 200u);
       EXPECT_EQ(c.handsImageLink.Key(), ModuleKey(72));
       EXPECT_EQ(c.Reserved19(), 1);
     }},
    {"leaves",
     [](MemoryWriter& w) { Leaves(w, 1); },
     [](DS_ABObj_Constructor& i) {
       auto& l = As<DS_3D_in_2D_array_Constructor>(i);
       EXPECT_EQ(l.name, u"Autumn");
       EXPECT_EQ(l.count.Value(), 12u);
       EXPECT_EQ(l.stream.itemSize.Value(), 40u);
       EXPECT_EQ(l.stream.spin.Value(), 90u);
       EXPECT_EQ(l.stream.direction.angle, 270);
       // 270 degrees: straight down the picture, the side vector to the right.
       EXPECT_NEAR(l.stream.direction.dir.x, 0.0f, 1e-6f);
       EXPECT_NEAR(l.stream.direction.dir.y, 1.0f, 1e-6f);
       EXPECT_NEAR(l.stream.direction.side.x, 1.0f, 1e-6f);
       EXPECT_NEAR(l.stream.direction.side.y, 0.0f, 1e-6f);
     }},
    {"leaves with another version number", [](MemoryWriter& w) { Leaves(w, 3); }, [](DS_ABObj_Constructor&) {}},
};

TEST(MeshArchiveTest, EveryClassReadsItsValuesAndWritesBackTheBytesItRead) {
  for (const DocCase& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryWriter w;
    c.write(w);
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    auto item = ReadSceneItem(bytes);
    ASSERT_NE(item, nullptr);
    c.check(*item);
    // Comparing whole documents also catches fields that the case's check does not name.
    EXPECT_EQ(WriteItem(*item), bytes);
    // Through JSON and back: the same document.
    EXPECT_EQ(test::WriteThroughJson(*item), bytes);
  }
}

TEST(MeshArchiveTest, NewItemsCarryTheirDefaults) {
  DS_ButterflyConstructor butterfly;
  EXPECT_EQ(butterfly.LevelVersion(), 2u);
  EXPECT_EQ(butterfly.meshLink.Key(), ModuleKey(69));
  EXPECT_EQ(butterfly.bodyImageLink.Key(), ModuleKey(6));
  EXPECT_TRUE(butterfly.imageLink.Key().Empty());
  EXPECT_EQ(butterfly.viewFlag, 1);
  EXPECT_EQ(butterfly.speedPercent.Value(), 50u);
  DS_ClockConstructor clock;
  EXPECT_EQ(clock.size.Value(), 400u);
  EXPECT_EQ(clock.meshLink.Key(), ModuleKey(70));
  EXPECT_EQ(clock.imageLink.Key(), ModuleKey(71));
  // A new item reads back from what it writes.
  for (DS_ABObj_Constructor* item : std::initializer_list<DS_ABObj_Constructor*>{&butterfly, &clock}) {
    // There is no handwritten document here: the first write is the reference for the second.
    const auto bytes = WriteItem(*item);
    auto back = ReadSceneItem(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(WriteItem(*back), bytes);
  }
}

TEST(MeshArchiveTest, ATruncatedItemDoesNotRead) {
  MemoryWriter w;
  Butterfly(w, 2);
  std::vector<std::uint8_t> bytes = w.TakeBytes();
  // The front half still holds the class name and version, so reading can start and then runs out
  // of data.
  bytes.resize(bytes.size() / 2);
  EXPECT_EQ(ReadSceneItem(bytes), nullptr);
}

}  // namespace
}  // namespace vel
