// What an effect object takes from the scene's resources when it is made:
// the mask picture by GUID, the pattern's frames by the kind of link, and
// the clone's fresh mask identity.
#include <gtest/gtest.h>

#include "effect_test_support.h"
#include "fake_scene_resources.h"
#include "objects/fx_objects.h"
#include "scene/scene_context.h"
#include "test_device.h"

namespace vel {
namespace {

class EffectResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    device = test::MakeTestDevice(64, 64, &error);
    ASSERT_TRUE(device) << error;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &mask), gfx::Result::Ok);
    ASSERT_EQ(device->CreateTexture(8, 2, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed, &tile), gfx::Result::Ok);
    ASSERT_TRUE(Guid::Parse(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}", &maskGuid));
    resources.guidImage = [this](const Guid& g) { return g == maskGuid ? mask : nullptr; };
    context.device = device.get();
    context.resources = &resources;
  }

  std::unique_ptr<gfx::Device> device;
  std::shared_ptr<gfx::Texture> mask, tile;
  Guid maskGuid;
  test::FakeSceneResources resources;
  SceneContext context;
};

TEST_F(EffectResourcesTest, TheMaskIsFoundByGuidAndGoesToTheEffect) {
  for (bool known : {true, false}) {
    SCOPED_TRACE(known);
    DS_WavesFX item;
    item.maskRef.guid = known ? maskGuid : Guid::Generate();
    DS_BrushObj object(std::unique_ptr<DS_FX_Constructor>(static_cast<DS_FX_Constructor*>(item.Clone().release())),
                       context);
    test::RecordingServices s;
    object.Render(s);
    EXPECT_EQ(s.textures.at("Mask"), known ? mask.get() : nullptr);
    // Without an effect (the fake has none) the object never asks for a copy.
    object.Fx().mode.SetValue(1);
    EXPECT_EQ(object.UsesSceneCopy(), 0);
  }
}

TEST_F(EffectResourcesTest, APatternComesFromTheModuleOrTheDocumentByItsLink) {
  int moduleAsks = 0;
  resources.moduleAnimation = [&](const DS_FileLink3&) {
    ++moduleAsks;
    return test::FakePictureOf(tile, {0.2f, 0.2f});
  };
  resources.Add(FileLinkKey{u"tiles.png", 4}, tile);
  for (bool module : {true, false}) {
    SCOPED_TRACE(module);
    DS_PatternBrush brush;
    brush.patternLink.SetValue(module ? ModuleKey(125) : FileLinkKey{u"tiles.png", 4});
    brush.frameIndex = 5;
    brush.AttachResources(context);
    EXPECT_EQ(brush.frameIndex, 0u);
    EXPECT_EQ(brush.pattern.frameTimes.size(), module ? 2u : 0u);
    test::RecordingServices s;
    brush.RenderEffect(s);
    EXPECT_EQ(s.textures.at("Pattern"), tile.get());
    // 8 x 2 pixels: scale (4, 1).
    EXPECT_EQ(s.Floats("scale"), (std::vector<float>{4.0f, 1.0f}));
  }
  EXPECT_EQ(moduleAsks, 1);
}

TEST_F(EffectResourcesTest, PreparingGivesTheMaskReferenceAFreshIdentity) {
  DS_FireFX fire;
  fire.maskRef.guid = maskGuid;
  fire.maskRef.name = u"old.png";
  fire.maskRef.flag = 0;
  fire.SetMask(mask);
  fire.PrepareResources();
  EXPECT_NE(fire.maskRef.guid, maskGuid);
  EXPECT_FALSE(fire.maskRef.guid.IsNull());
  EXPECT_TRUE(fire.maskRef.name.empty());
  EXPECT_EQ(fire.maskRef.flag, 1);
  EXPECT_EQ(fire.MaskTexture(), mask.get());  // still the same picture
  // The fire's grid is made on the device when its object is made.
  fire.AttachResources(context);
  EXPECT_EQ(fire.gridVertices.size(), 81u);
  EXPECT_NE(fire.quadMesh.vertexBuffer, nullptr);
  EXPECT_EQ(fire.quadMesh.trianglesInIndexBuffer, 128u);
}

}  // namespace
}  // namespace vel
