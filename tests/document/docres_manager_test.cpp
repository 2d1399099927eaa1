// The document resource manager without a device: its stored form, the
// lookup tables, module links and packs, meshes, AddImage and GUIDs.
#include <gtest/gtest.h>

#include <cmath>

#include "docres_fixture.h"
#include "docres/doc_res_manager.h"
#include "document/json_visitor.h"
#include "platform/gfx/mesh_record.h"
#include "platform/win/resources.h"

namespace vel {
namespace {

using namespace docres_testing;

const FileLinkKey kPhoto{u"C:\\pictures\\lake.jpg", 38};
const FileLinkKey kSpark = ModuleKey(6);
const FileLinkKey kEffect = ModuleKey(63);
const FileLinkKey kMesh = ModuleKey(68);
constexpr const char16_t* kGuidText = u"{6B29FC40-CA47-1067-B31D-00DD010662DA}";

// A document like the one the player carries: a photo, a module picture, an
// effect and a mesh in the file table, a GUID picture.
ManagerBytes Document(std::uint32_t version) {
  ManagerBytes m;
  m.version = version;
  m.pictures = {{kPhoto, {File("C:\\pictures\\lake.jpg", Bytes("photo"))}},
                {kSpark, {ModuleFile(6, Bytes("spark"))}}};
  m.files = {{kEffect, {ModuleFile(63, Bytes("effect"))}}, {kMesh, {ModuleFile(68, Bytes(kCubeX))}}};
  m.guids = {{kGuidText, u"mask", 1, File("mask", Bytes("mask bytes"))}};
  return m;
}

class DocResManagerTest : public ::testing::Test {
 protected:
  // No pack is found unless a test puts one here.
  TempDir packs;
  ModuleSearchScope scope{{packs.Path()}};
};

// Each version reads exactly its own tables: what follows the manager stays unread.
TEST_F(DocResManagerTest, EachVersionReadsItsTables) {
  for (std::uint32_t version : {1u, 2u, 3u}) {
    SCOPED_TRACE(version);
    std::vector<std::uint8_t> bytes = Document(version).Write();
    bytes.push_back(0xAB);  // the byte after the manager
    DS_DocResManager m;
    EXPECT_EQ(LoadManager(m, bytes), 1);
    EXPECT_EQ(m.Version(), version);
    ASSERT_NE(m.Files(kPhoto), nullptr);
    EXPECT_EQ(m.Files(kPhoto)->front().data, Bytes("photo"));
    // The file table and the document keys from version 2 on.
    EXPECT_EQ(m.Files(kEffect) != nullptr, version >= 2);
    EXPECT_EQ(m.IsDocumentKey(kEffect), version >= 2);
    EXPECT_EQ(m.IsDocumentKey(kPhoto), version >= 2);
    // Written back as read, GUID table included from version 3 on.
    const std::vector<std::uint8_t> written = WriteManager(m);
    EXPECT_EQ(written, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
  }
}

TEST_F(DocResManagerTest, FirstEntryOfAKeyWins) {
  ManagerBytes doc = Document(3);
  doc.pictures.push_back({kPhoto, {File("second", Bytes("second photo"))}});
  doc.files.push_back({kPhoto, {File("third", Bytes("file table photo"))}});  // same key in the file table
  doc.files.push_back({kEffect, {ModuleFile(63, Bytes("second effect"))}});
  doc.frameTimes = {{kPhoto, {0.5f}}, {kPhoto, {0.25f, 0.75f}}};
  DS_DocResManager m;
  const std::vector<std::uint8_t> bytes = doc.Write();
  ASSERT_EQ(LoadManager(m, bytes), 0);
  EXPECT_EQ(m.Files(kPhoto)->front().data, Bytes("photo"));
  EXPECT_EQ(m.Files(kPhoto)->size(), 1u);
  EXPECT_EQ(m.Files(kEffect)->front().data, Bytes("effect"));
  EXPECT_EQ(*m.FrameTimes(kPhoto), std::vector<float>{0.5f});
  // The dropped entries are still written back: the stored form is kept as read.
  EXPECT_EQ(WriteManager(m), bytes);
}

TEST_F(DocResManagerTest, ReadWriteGivesIdenticalBytes) {
  ManagerBytes doc = Document(3);
  doc.pictures.push_back({{u"frames.png", 40}, {File("a", Bytes("1")), File("b", Bytes("2")), File("c", Bytes("3"))}});
  doc.frameTimes = {{{u"frames.png", 40}, {0.1f, 0.2f, 0.3f}}};
  doc.guids.push_back({u"{6b29fc40-ca47-1067-b31d-00dd010662db}", u"", 0, File("", {})});  // lower case kept
  doc.guids.push_back({u"not a guid", u"x", 1, File("x", Bytes("y"))});                   // kept, never looked up
  const std::vector<std::uint8_t> bytes = doc.Write();
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, bytes), 0);
  EXPECT_EQ(WriteManager(m), bytes);
}

// The authoring tool shows a manager as JSON and builds one from it.
TEST_F(DocResManagerTest, JsonRoundTrip) {
  ManagerBytes doc = Document(3);
  doc.frameTimes = {{kPhoto, {0.5f, 0.25f}}};
  const std::vector<std::uint8_t> bytes = doc.Write();
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, bytes), 0);
  JsonWriter w;
  m.Persist(w);
  const nlohmann::ordered_json j = w.Take();
  DS_DocResManager back;
  JsonReader r(j);
  back.Persist(r);
  r.Finish();
  EXPECT_EQ(back.Files(kMesh)->front().data, Bytes(kCubeX));
  EXPECT_EQ(WriteManager(back), bytes);
}

// Every cut of a valid manager fails cleanly and leaves an empty manager.
TEST_F(DocResManagerTest, TruncatedManagerFailsCleanly) {
  const std::vector<std::uint8_t> bytes = Document(3).Write();
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    DS_DocResManager m;
    const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    ASSERT_EQ(LoadManager(m, part), -1) << "cut at " << cut;
    EXPECT_TRUE(m.Keys().empty());
    EXPECT_EQ(m.GetFileData(kPhoto), nullptr);
  }
}

TEST_F(DocResManagerTest, GetFileDataEmbeddedModuleAndMissing) {
  packs.WriteFile("common_res.pack", BuildContainer({Res("DDS", 12, Bytes("from the pack")),
                                                    Res("DDS", 6, Bytes("pack spark"))}));
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, Document(3).Write()), 0);
  // Embedded keys answer with the document's bytes, even when the pack has the id.
  ASSERT_NE(m.GetFileData(DS_FileLink3(kSpark)), nullptr);
  EXPECT_EQ(m.GetFileData(DS_FileLink3(kSpark))->data, Bytes("spark"));
  EXPECT_EQ(m.GetFileData(kPhoto)->data, Bytes("photo"));
  // A module link the document lacks comes from the pack, ".DLL" in any case.
  for (const char16_t* module : {u"common_res.dll", u"COMMON_RES.DLL", u"Common_Res.Dll"}) {
    const FileData* f = m.GetFileData(FileLinkKey{module, 12});
    ASSERT_NE(f, nullptr) << ToUtf8(module);
    EXPECT_EQ(f->data, Bytes("from the pack"));
    EXPECT_EQ(f->resourceId, 12);
    EXPECT_EQ(f->module, module);
  }
  // Not a module link, not embedded, or not in the pack: nothing.
  EXPECT_EQ(m.GetFileData(FileLinkKey{u"C:\\sounds\\rain.mp3", 12}), nullptr);
  EXPECT_EQ(m.GetFileData(FileLinkKey{u"common_res.dllx", 12}), nullptr);
  EXPECT_EQ(m.GetFileData(ModuleKey(13)), nullptr);
  EXPECT_EQ(m.GetFileData(FileLinkKey{u"other.dll", 12}), nullptr);
}

TEST_F(DocResManagerTest, MissingPackFallsBackToEmbeddedBytes) {
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, Document(3).Write()), 0);
  EXPECT_EQ(m.GetFileData(kEffect)->data, Bytes("effect"));
  const auto mesh = m.GetMesh(DS_MeshFile(kMesh));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->FaceCount(), 12u);
  EXPECT_EQ(m.GetFileData(ModuleKey(99)), nullptr);
}

TEST_F(DocResManagerTest, MeshFromAnXFile) {
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, Document(3).Write()), 0);
  const auto mesh = m.GetMesh(DS_MeshFile(kMesh));
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh, m.GetMesh(DS_MeshFile(kMesh)));  // cached per key
  EXPECT_EQ(mesh->vertices.size(), 8u);
  EXPECT_EQ(mesh->FaceCount(), 12u);
  EXPECT_FALSE(mesh->HasBuffers());  // no device
  EXPECT_NEAR(mesh->radius, std::sqrt(3.0f), 1e-5f);
  EXPECT_NEAR(mesh->centre.x, 0.0f, 1e-6f);
  // Faces sorted by material: three quads of each.
  ASSERT_EQ(mesh->subsets.size(), 2u);
  EXPECT_EQ(mesh->subsets[0].attribId, 0u);
  EXPECT_EQ(mesh->subsets[0].faceCount, 6u);
  EXPECT_EQ(mesh->subsets[1].faceStart, 6u);
  ASSERT_EQ(mesh->materials.size(), 2u);
  EXPECT_EQ(mesh->materials[0].textureFilename, "red.png");
  EXPECT_FLOAT_EQ(mesh->materials[0].material.diffuse.r, 1.0f);
  EXPECT_FLOAT_EQ(mesh->materials[1].material.power, 5.0f);
  // Normals computed: unit length, pointing away from the centre.
  for (const auto& v : mesh->vertices) {
    EXPECT_NEAR(gfx::Vec3Length(v.normal), 1.0f, 1e-5f);
    EXPECT_GT(gfx::Vec3Dot(v.normal, v.position), 0.0f);
  }
  // Not a mesh, or not there: null.
  EXPECT_EQ(m.GetMesh(DS_MeshFile(kPhoto)), nullptr);
  EXPECT_EQ(m.GetMesh(DS_MeshFile(ModuleKey(1000))), nullptr);
}

TEST_F(DocResManagerTest, MeshOfAFileDataPrefersItsOwnBytesThenTheModule) {
  packs.WriteFile("common_res.pack", BuildContainer({Res("DDS", 68, Bytes(kCubeX)), Res("DDS", 69, Bytes(kCubeX))}));
  DS_DocResManager m;
  const auto fromPack = m.GetMesh(ModuleFile(68, Bytes("not a mesh")));
  ASSERT_NE(fromPack, nullptr);
  EXPECT_EQ(fromPack->FaceCount(), 12u);
  EXPECT_EQ(fromPack, m.GetMesh(ModuleFile(68, {})));  // cached by module and id
  const auto own = m.GetMesh(ModuleFile(69, Bytes(kTriangleX)));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->FaceCount(), 1u);  // the document's bytes build: the pack's cube is not used
  EXPECT_NE(m.GetMesh(File("cube.x", Bytes(kCubeX))), nullptr);
  EXPECT_EQ(m.GetMesh(File("cube.x", {})), nullptr);  // a named file is never opened
}

TEST_F(DocResManagerTest, AddImageRegistersAnEmbeddedPicture) {
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, Document(3).Write()), 0);
  const FileLinkKey key = m.AddImage({File("bird.png", Bytes("a")), File("bird2.png", Bytes("b"))}, {0.1f, 0.2f});
  EXPECT_EQ(key, (FileLinkKey{u"bird.png", 39}));  // one past the photo's serial 38
  EXPECT_EQ(m.Files(key)->size(), 2u);
  EXPECT_EQ(*m.FrameTimes(key), (std::vector<float>{0.1f, 0.2f}));
  // Module bytes keep their module key; a key already embedded is not replaced.
  EXPECT_EQ(m.AddImage({ModuleFile(31, Bytes("c"))}, {}), ModuleKey(31));
  EXPECT_EQ(m.AddImage({ModuleFile(6, Bytes("other"))}, {}), kSpark);
  EXPECT_EQ(m.Files(kSpark)->front().data, Bytes("spark"));
  EXPECT_EQ(m.AddImage({}, {}), FileLinkKey{});

  // Written with the document: a reload finds them.
  DS_DocResManager reloaded;
  ASSERT_EQ(LoadManager(reloaded, WriteManager(m)), 0);
  EXPECT_EQ(reloaded.Files(key)->back().data, Bytes("b"));
  EXPECT_EQ(*reloaded.FrameTimes(key), (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(reloaded.Files(ModuleKey(31))->front().data, Bytes("c"));
}

// What the pack hands out for a link stays out of the document's tables: the
// authoring tool would otherwise write it into documents, and the tables
// would hide it from AddImage.
TEST_F(DocResManagerTest, BytesFromThePackNeverEnterTheDocumentsTables) {
  packs.WriteFile("common_res.pack", BuildContainer({Res("DDS", 12, Bytes("from the pack"))}));
  const std::vector<std::uint8_t> bytes = Document(3).Write();
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, bytes), 0);
  const std::vector<FileLinkKey> keys = m.Keys();
  ASSERT_NE(m.GetFileData(ModuleKey(12)), nullptr);
  EXPECT_EQ(m.GetFileData(ModuleKey(12))->data, Bytes("from the pack"));
  EXPECT_EQ(m.GetMesh(DS_MeshFile(ModuleKey(12))), nullptr);  // looked up: not a mesh
  EXPECT_EQ(m.Keys(), keys);
  EXPECT_EQ(m.Files(ModuleKey(12)), nullptr);
  EXPECT_FALSE(m.IsDocumentKey(ModuleKey(12)));
  EXPECT_EQ(WriteManager(m), bytes);
  // The document can still embed a picture of that id, and its bytes then win.
  EXPECT_EQ(m.AddImage({ModuleFile(12, Bytes("embedded"))}, {}), ModuleKey(12));
  ASSERT_NE(m.Files(ModuleKey(12)), nullptr);
  EXPECT_EQ(m.GetFileData(ModuleKey(12))->data, Bytes("embedded"));
}

TEST_F(DocResManagerTest, RequestsWithoutADeviceAnswerEmpty) {
  packs.WriteFile("common_res.pack", BuildContainer({Res("DDS", 77, AnimationResource({0.5f}, {}))}));
  DS_DocResManager m;
  ASSERT_EQ(LoadManager(m, Document(3).Write()), 0);
  EXPECT_TRUE(m.GetTextureSet(DS_ImageFileLink(kPhoto)).Empty());
  EXPECT_TRUE(m.GetModuleAnimation(DS_FileLink3(ModuleKey(77))).Empty());
  EXPECT_EQ(m.GetEffect(DS_HLSLEffectFile(kEffect)), nullptr);
  Guid g;
  ASSERT_TRUE(Guid::Parse(kGuidText, &g));
  EXPECT_EQ(m.GetGuidImage(g), nullptr);
  EXPECT_EQ(m.GetGuidTexture512(g), nullptr);
  const RenderTargetTextures pair = m.GetRenderTargetPair(g, 512, 512);
  EXPECT_EQ(pair[0], nullptr);
  m.OnLostDevice();
  m.OnResetDevice();
}

TEST(Guid, ParseAndPrint) {
  Guid g;
  ASSERT_TRUE(Guid::Parse(u"{6b29fc40-CA47-1067-b31d-00dd010662da}", &g));
  EXPECT_EQ(g.bytes[0], 0x6B);
  EXPECT_EQ(g.bytes[15], 0xDA);
  EXPECT_EQ(g.ToString(), kGuidText);
  for (const char16_t* bad : {u"", u"6B29FC40-CA47-1067-B31D-00DD010662DA", u"{6B29FC40-CA47-1067-B31D-00DD010662D}",
                              u"{6B29FC40-CA47-1067-B31D-00DD010662DAX}", u"{6B29FC40+CA47-1067-B31D-00DD010662DA}",
                              u"{6B29FC40-CA47-1067-B31D-00DD010662DG}"}) {
    EXPECT_FALSE(Guid::Parse(bad, &g)) << ToUtf8(bad);
  }
  const Guid a = Guid::Generate();
  const Guid b = Guid::Generate();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.bytes[6] >> 4, 4);  // version 4
  Guid back;
  ASSERT_TRUE(Guid::Parse(a.ToString(), &back));
  EXPECT_EQ(back, a);
}

}  // namespace
}  // namespace vel
