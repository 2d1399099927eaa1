// Document resources on a headless device: textures of the right size and
// pixels, animated sets, module pictures and their fallback, module
// animations, GUID copies, render-target pairs, mesh buffers, device reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "docres_fixture.h"
#include "docres/doc_res_manager.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/mesh_record.h"
#include "platform/gfx/texture_loader.h"

namespace vel {
namespace {

using namespace docres_testing;

constexpr std::uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
constexpr std::uint32_t kHalfWhite = 0x80FFFFFFu;

// The resources are made on the counting null device: what is checked is what
// the manager made of the bytes (sizes, formats, texel values), not drawing.
class DocResDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    device = gfx::Device::CreateNull(16, 16, &err);
    if (!device) GTEST_SKIP() << "no null device: " << err;
  }

  static gfx::Image Pixels(gfx::Texture* t) {
    EXPECT_NE(t, nullptr);
    return t ? gfx::ReadTextureImage(*t) : gfx::Image{};
  }

  TempDir packs;
  ModuleSearchScope scope{{packs.Path()}};
  std::unique_ptr<gfx::Device> device;
};

TEST_F(DocResDeviceTest, TextureLoaderKeepsSizeAndPixels) {
  const auto png = Png(3, 2, [](std::uint32_t x, std::uint32_t y) { return y == 0 ? (x == 0 ? kRed : kGreen) : kHalfWhite; });
  const auto made = gfx::CreateTextureFromMemory(*device, png);
  ASSERT_TRUE(made) << made.error;
  EXPECT_EQ(made.value.width, 3u);
  EXPECT_EQ(made.value.height, 2u);
  ASSERT_NE(made.value.texture, nullptr);
  EXPECT_EQ(made.value.texture->GetLevelCount(), 1u);
  EXPECT_EQ(made.value.texture->GetFormat(), gfx::Format::A8R8G8B8);
  EXPECT_EQ(made.value.texture->GetPool(), gfx::Pool::Managed);
  const gfx::Image img = Pixels(made.value.texture.get());
  EXPECT_EQ(img.At(0, 0), kRed);
  EXPECT_EQ(img.At(2, 0), kGreen);
  EXPECT_EQ(img.At(1, 1), kHalfWhite);

  const auto bad = gfx::CreateTextureFromMemory(*device, Bytes("no picture"));
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.value.texture, nullptr);
  EXPECT_NE(bad.error, "");

  // The same picture from a file; a missing file gives a reason, not a texture.
  const std::string path = ::testing::TempDir() + "/vellumine_loader_picture.png";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const auto fromFile = gfx::CreateTextureFromFile(*device, path);
  ASSERT_TRUE(fromFile) << fromFile.error;
  EXPECT_EQ(fromFile.value.width, 3u);
  EXPECT_EQ(Pixels(fromFile.value.texture.get()).At(2, 0), kGreen);
  std::remove(path.c_str());
  EXPECT_FALSE(gfx::CreateTextureFromFile(*device, path));

  const auto copy = gfx::CreateResizedCopy(*device, *made.value.texture, 512, 512);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetWidth(), 512u);
  EXPECT_EQ(Pixels(copy.get()).At(0, 0), kRed);
  EXPECT_EQ(Pixels(copy.get()).At(511, 511), kHalfWhite);
}

TEST_F(DocResDeviceTest, PicturesBecomeTextureSetsAtLoad) {
  ManagerBytes doc;
  const FileLinkKey still{u"still.png", 1}, frames{u"frames.png", 2}, broken{u"broken.png", 3};
  doc.pictures = {{still, {File("still.png", SolidPng(4, 3, kBlue))}},
                  {frames, {File("a", SolidPng(2, 2, kRed)), File("b", SolidPng(2, 2, kGreen)),
                            File("c", SolidPng(2, 2, kBlue))}},
                  {broken, {File("broken.png", Bytes("garbage"))}}};
  doc.frameTimes = {{frames, {0.1f, 0.2f, 0.3f}}, {still, {5.0f}}};
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);

  const TextureSet& s = m.GetTextureSet(DS_ImageFileLink(still));
  ASSERT_EQ(s.textures.size(), 1u);
  EXPECT_EQ(s.width, 4u);
  EXPECT_EQ(s.height, 3u);
  EXPECT_TRUE(s.frameTimes.empty());  // one picture: its frame times are ignored
  EXPECT_EQ(Pixels(s.Frame(0)).At(3, 2), kBlue);

  const TextureSet& f = m.GetTextureSet(DS_ImageFileLink(frames));
  ASSERT_EQ(f.textures.size(), 3u);
  EXPECT_EQ(f.frameTimes, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(Pixels(f.Frame(0)).At(0, 0), kRed);
  EXPECT_EQ(Pixels(f.Frame(1)).At(0, 0), kGreen);
  EXPECT_EQ(Pixels(f.Frame(2)).At(1, 1), kBlue);
  EXPECT_EQ(&f, &m.GetTextureSet(DS_ImageFileLink(frames)));  // created once

  // A picture that cannot be decoded leaves its slot empty; a file that was
  // not embedded has no texture.
  EXPECT_EQ(m.GetTextureSet(DS_ImageFileLink(broken)).Frame(0), nullptr);
  EXPECT_TRUE(m.GetTextureSet(DS_ImageFileLink(FileLinkKey{u"elsewhere.png", 9})).Empty());
}

TEST_F(DocResDeviceTest, ModulePicturesFromTheDocumentOrThePack) {
  ManagerBytes doc;
  doc.pictures = {{ModuleKey(6), {ModuleFile(6, SolidPng(2, 2, kRed))}},
                  {ModuleKey(28), {ModuleFile(28, SolidPng(3, 3, kGreen))}},
                  {ModuleKey(40), {ModuleFile(40, Bytes("not a picture"))}}};
  // No pack: the document's own bytes.
  {
    DS_DocResManager m;
    m.SetDevice(device.get());
    ASSERT_EQ(LoadManager(m, doc.Write()), 0);
    EXPECT_EQ(Pixels(m.GetTextureSet(DS_ImageFileLink(ModuleKey(6))).Frame(0)).At(0, 0), kRed);
    EXPECT_EQ(m.GetTextureSet(DS_ImageFileLink(ModuleKey(28))).width, 3u);
    // Not embedded, no module: nothing (the size recorded for the miss is 800 x 600).
    const TextureSet& missing = m.GetTextureSet(DS_ImageFileLink(ModuleKey(31)));
    EXPECT_EQ(missing.Frame(0), nullptr);
    EXPECT_EQ(missing.width, 800u);
  }
  // With the pack: the document's bytes still win where they decode; the
  // pack stands in for bytes that do not and for links the document lacks;
  // two links of one id share one texture.
  packs.WriteFile("common_res.pack", BuildContainer({Res("DDS", 6, SolidPng(5, 1, kBlue)),
                                                    Res("DDS", 31, SolidPng(1, 7, kGreen)),
                                                    Res("DDS", 40, SolidPng(4, 4, kBlue))}));
  SetModuleSearchPathOverride(std::vector<std::filesystem::path>{packs.Path()});
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);
  const TextureSet& six = m.GetTextureSet(DS_ImageFileLink(ModuleKey(6)));
  EXPECT_EQ(six.width, 2u);
  EXPECT_EQ(Pixels(six.Frame(0)).At(1, 1), kRed);
  EXPECT_EQ(m.GetTextureSet(DS_ImageFileLink(ModuleKey(28))).width, 3u);  // not in the pack: the document's
  const TextureSet& undecodable = m.GetTextureSet(DS_ImageFileLink(ModuleKey(40)));
  EXPECT_EQ(undecodable.width, 4u);
  EXPECT_EQ(Pixels(undecodable.Frame(0)).At(3, 3), kBlue);
  const TextureSet& upper = m.GetTextureSet(DS_ImageFileLink(FileLinkKey{u"COMMON_RES.DLL", 31}));
  ASSERT_NE(upper.Frame(0), nullptr);
  EXPECT_EQ(upper.height, 7u);
  EXPECT_EQ(upper.textures[0], m.GetTextureSet(DS_ImageFileLink(ModuleKey(31))).textures[0]);
}

TEST_F(DocResDeviceTest, ModuleAnimation) {
  const std::vector<FileData> frames = {File("f0", SolidPng(2, 2, kRed)), File("f1", SolidPng(2, 2, kGreen)),
                                        File("f2", SolidPng(2, 2, kBlue))};
  std::vector<std::uint8_t> cut = AnimationResource({0.1f, 0.2f, 0.3f}, frames);
  cut.resize(cut.size() - 10);
  packs.WriteFile("common_res.pack",
                  BuildContainer({Res("DDS", 70, AnimationResource({0.1f, 0.2f, 0.3f}, frames)), Res("DDS", 71, cut),
                                  Res("DDS", 72, AnimationResource({}, {})),
                                  Res("DDS", 73, Bytes("\xff\xff\xff\xff"))}));
  SetModuleSearchPathOverride(std::vector<std::filesystem::path>{packs.Path()});
  DS_DocResManager m;
  m.SetDevice(device.get());
  const TextureSet& anim = m.GetModuleAnimation(DS_FileLink3(ModuleKey(70)));
  ASSERT_EQ(anim.textures.size(), 3u);
  EXPECT_EQ(anim.frameTimes, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(anim.width, 2u);
  EXPECT_EQ(Pixels(anim.Frame(1)).At(0, 0), kGreen);
  EXPECT_EQ(&anim, &m.GetModuleAnimation(DS_FileLink3(ModuleKey(70))));
  EXPECT_EQ(&anim, &m.GetTextureSet(DS_ImageFileLink(ModuleKey(70))));  // stored under the key
  for (std::uint64_t id : {71u, 72u, 73u, 74u}) {
    EXPECT_TRUE(m.GetModuleAnimation(DS_FileLink3(ModuleKey(id))).Empty()) << id;
  }
  EXPECT_TRUE(m.GetModuleAnimation(DS_FileLink3(FileLinkKey{u"absent.dll", 70})).Empty());
}

TEST_F(DocResDeviceTest, GuidPicturesAndTheir512Copies) {
  ManagerBytes doc;
  const std::u16string text = u"{00112233-4455-6677-8899-AABBCCDDEEFF}";
  doc.guids = {{text, u"mask", 1, File("mask", SolidPng(8, 4, kGreen))}};
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);
  Guid g;
  ASSERT_TRUE(Guid::Parse(text, &g));
  const auto image = m.GetGuidImage(g);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 8u);
  const auto copy = m.GetGuidTexture512(g);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetWidth(), 512u);
  EXPECT_EQ(copy->GetHeight(), 512u);
  EXPECT_EQ(Pixels(copy.get()).At(300, 300), kGreen);
  EXPECT_EQ(copy, m.GetGuidTexture512(g));
  EXPECT_EQ(m.GetGuidTexture512(Guid::Generate()), nullptr);

  // Loss releases the copy; reset makes a new one.
  m.OnLostDevice();
  gfx::PresentParameters pp = device->GetPresentParameters();
  ASSERT_EQ(device->Reset(pp), gfx::Result::Ok);
  m.OnResetDevice();
  const auto after = m.GetGuidTexture512(g);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, copy);
  EXPECT_EQ(Pixels(after.get()).At(0, 0), kGreen);
}

TEST_F(DocResDeviceTest, RenderTargetPairsByKey) {
  DS_DocResManager m;
  m.SetDevice(device.get());
  const Guid a = Guid::Generate(), b = Guid::Generate();
  const RenderTargetTextures pa = m.GetRenderTargetPair(a, 512, 512);
  ASSERT_NE(pa[0], nullptr);
  ASSERT_NE(pa[1], nullptr);
  EXPECT_NE(pa[0], pa[1]);
  EXPECT_EQ(pa[0]->GetWidth(), 512u);
  EXPECT_TRUE(pa[0]->GetUsage() & gfx::Usage::RenderTarget);
  EXPECT_EQ(m.GetRenderTargetPair(a, 512, 512), pa);  // the same pair under the same key
  EXPECT_NE(m.GetRenderTargetPair(b, 512, 512)[0], pa[0]);
  EXPECT_EQ(m.GetRenderTargetPair(a, 256, 128)[0]->GetHeight(), 128u);  // another size replaces it
  m.ReleaseRenderTargetPair(a);
  EXPECT_NE(m.GetRenderTargetPair(a, 256, 128)[0], nullptr);
}

TEST_F(DocResDeviceTest, MeshBuffers) {
  ManagerBytes doc;
  doc.files = {{ModuleKey(68), {ModuleFile(68, Bytes(kCubeX))}}};
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);
  const auto mesh = m.GetMesh(DS_MeshFile(ModuleKey(68)));
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->HasBuffers());
  EXPECT_EQ(mesh->indexFormat, gfx::Format::Index16);
  EXPECT_EQ(mesh->vertexBuffer->GetSize(), mesh->vertices.size() * 32);
  EXPECT_EQ(mesh->indexBuffer->GetSize(), mesh->indices.size() * 2);
  EXPECT_EQ(mesh->DrawSubset(*device, 0), gfx::Result::Ok);
}

// A manager read before the device existed creates its textures on the first
// request made with one; a mesh built without one gets its buffers then.
TEST_F(DocResDeviceTest, LoadedWithoutADevice) {
  ManagerBytes doc;
  doc.pictures = {{{u"p.png", 1}, {File("p.png", SolidPng(2, 3, kRed))}}};
  doc.files = {{ModuleKey(68), {ModuleFile(68, Bytes(kCubeX))}}};
  DS_DocResManager m;  // no device yet
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);
  EXPECT_TRUE(m.GetTextureSet(DS_ImageFileLink(FileLinkKey{u"p.png", 1})).Empty());
  EXPECT_FALSE(m.GetMesh(DS_MeshFile(ModuleKey(68)))->HasBuffers());
  m.SetDevice(device.get());
  EXPECT_EQ(m.GetTextureSet(DS_ImageFileLink(FileLinkKey{u"p.png", 1})).height, 3u);
  EXPECT_TRUE(m.GetMesh(DS_MeshFile(ModuleKey(68)))->HasBuffers());
}

TEST_F(DocResDeviceTest, AddImageWithADevice) {
  DS_DocResManager m;
  m.SetDevice(device.get());
  const FileLinkKey key = m.AddImage({File("x.png", SolidPng(2, 2, kRed)), File("y.png", SolidPng(2, 2, kBlue))},
                                     {0.5f, 0.25f});
  const TextureSet& set = m.GetTextureSet(DS_ImageFileLink(key));
  ASSERT_EQ(set.textures.size(), 2u);
  EXPECT_EQ(set.frameTimes, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(Pixels(set.Frame(1)).At(1, 1), kBlue);
}

#ifdef VEL_HAVE_GFX_EFFECT
// Effects: the document's bytes, else the module's raw data; one object per key.
TEST_F(DocResDeviceTest, EffectsCachedPerKey) {
  const std::string plain = "technique Main { pass { PixelShader = NULL; } }\n";
  const std::string other = "technique Other { pass { PixelShader = NULL; } }\n";
  packs.WriteFile("common_res.pack", BuildContainer({Res("RCDATA", 63, Bytes(other)), Res("RCDATA", 64, Bytes(plain)),
                                                    Res("RCDATA", 65, Bytes("technique {"))}));
  SetModuleSearchPathOverride(std::vector<std::filesystem::path>{packs.Path()});
  ManagerBytes doc;
  doc.files = {{ModuleKey(63), {ModuleFile(63, Bytes(plain))}}};
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, doc.Write()), 0);
  const auto embedded = m.GetEffect(DS_HLSLEffectFile(ModuleKey(63)));
  ASSERT_NE(embedded, nullptr);
  EXPECT_TRUE(embedded->SetTechnique("Main"));  // the document's bytes, not the pack's
  EXPECT_EQ(embedded, m.GetEffect(DS_HLSLEffectFile(ModuleKey(63))));
  const auto fromPack = m.GetEffect(DS_HLSLEffectFile(ModuleKey(64)));
  ASSERT_NE(fromPack, nullptr);
  EXPECT_NE(fromPack, embedded);
  EXPECT_EQ(m.GetEffect(DS_HLSLEffectFile(ModuleKey(65))), nullptr);  // does not compile
  EXPECT_EQ(m.GetEffect(DS_HLSLEffectFile(ModuleKey(66))), nullptr);  // not there
  m.OnLostDevice();
  m.OnResetDevice();
}

// An embedded effect that does not compile gives way to the pack's effect of
// the same id; what the pack gave never enters the document's tables.
TEST_F(DocResDeviceTest, AnEmbeddedEffectThatDoesNotCompileFallsBackToThePack) {
  const std::string other = "technique Other { pass { PixelShader = NULL; } }\n";
  packs.WriteFile("common_res.pack", BuildContainer({Res("RCDATA", 63, Bytes(other)), Res("RCDATA", 64, Bytes(other))}));
  SetModuleSearchPathOverride(std::vector<std::filesystem::path>{packs.Path()});
  ManagerBytes doc;
  doc.files = {{ModuleKey(63), {ModuleFile(63, Bytes("technique {"))}}, {ModuleKey(65), {ModuleFile(65, Bytes("x"))}}};
  const std::vector<std::uint8_t> bytes = doc.Write();
  DS_DocResManager m;
  m.SetDevice(device.get());
  ASSERT_EQ(LoadManager(m, bytes), 0);
  const std::vector<FileLinkKey> keys = m.Keys();
  const auto fallback = m.GetEffect(DS_HLSLEffectFile(ModuleKey(63)));
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->SetTechnique("Other"));
  EXPECT_EQ(fallback, m.GetEffect(DS_HLSLEffectFile(ModuleKey(63))));
  EXPECT_NE(m.GetEffect(DS_HLSLEffectFile(ModuleKey(64))), nullptr);
  EXPECT_EQ(m.GetEffect(DS_HLSLEffectFile(ModuleKey(65))), nullptr);  // neither compiles nor is in the pack
  EXPECT_EQ(m.Keys(), keys);
  EXPECT_EQ(m.Files(ModuleKey(64)), nullptr);
  EXPECT_EQ(m.Files(ModuleKey(63))->size(), 1u);
  EXPECT_EQ(WriteManager(m), bytes);
}
#endif

}  // namespace
}  // namespace vel
