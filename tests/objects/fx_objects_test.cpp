// The runtime objects of effect particle systems, glow particle systems and
// screen effects: what they make of their item, which slots they forward,
// and the glow object's three passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "fx_test_items.h"
#include "sprites/sprite_array_obj.h"
#include "scene_test_items.h"

namespace vel::test {
namespace {

// Turns test items into runtime objects and checks what those objects do with them, mostly by
// comparing an event log. MakeObject gives each object a clone of its item; stepping and rendering
// the object then leaves entries from the clone and from a RecordingCanvas in one shared log, in
// the order they happened. Pointers get readable names before a render so that the log can be
// compared as text. Tests that make several passes clear the log in between, since it only grows.
// The first tests run without a device, and the later glow tests use a null device so that the
// glow target is real.
int Count(const EventLog& log, const std::string& event) {
  return static_cast<int>(std::count(log.begin(), log.end(), event));
}

// The resources every test starts with: one effect for any effect link, one
// mask picture under a known GUID, and the log that records what happened.
class FxEnvironment {
 public:
  FxEnvironment() {
    // Items write to the same log as the canvas, so the order between item calls and draw calls
    // can be checked.
    calls->log = &log;
    maskGuid.bytes[0] = 0x42;
    // Any link with a key gets the same effect and an empty key gets null, which is how a test
    // makes a glow without an effect.
    resources.effect = [this](const DS_HLSLEffectFile& link) { return link.Key().Empty() ? nullptr : effect; };
    resources.guidImage = [this](const Guid& guid) { return guid == maskGuid ? mask : nullptr; };
    context.resources = &resources;
    context.sceneSize = {800, 600};
    names.Name(effect.get(), "effect");
    names.Name(mask.get(), "mask");
  }
  // The lambdas hold this, calls points at log and context points at resources. A copy would go on
  // using the original's members.
  FxEnvironment(const FxEnvironment&) = delete;
  FxEnvironment& operator=(const FxEnvironment&) = delete;

  template <class Item>
  Item NewItem(std::uint32_t particles = 3) {
    // The item shares the fixture's ItemCalls, and the object's clone records there too, so tests
    // can see calls made on a clone they did not create.
    Item item(calls);
    item.particleCount.SetRaw(particles);
    item.effectLink.SetRaw(ModuleKey(97));
    return item;
  }

 public:
  FakeSceneResources resources;
  SceneContext context;
  EventLog log;
  PointerNames names;
  // Shared with each item made here. It holds a plain pointer to log, so it must not be used once
  // the fixture is gone.
  std::shared_ptr<ItemCalls> calls = std::make_shared<ItemCalls>();
  std::shared_ptr<gfx::Effect> effect = Opaque<gfx::Effect>(0);
  std::shared_ptr<gfx::Texture> mask = Opaque<gfx::Texture>(1);
  Guid maskGuid;
};

// Leaves context.device unset, so objects made here have no device. A fresh fixture is made for
// each test, so no log entry carries over.
class FxTest : public ::testing::Test, public FxEnvironment {};

// The caller passes calls in, so the screen effect reports to the same log as the canvas.
TestScreenFx NewScreenFx(std::shared_ptr<ItemCalls> calls, int mode) {
  TestScreenFx fx(std::move(calls));
  fx.mode.SetRaw(mode);
  fx.effectLink.SetRaw(ModuleKey(77));
  return fx;
}

// ---- slots answered by the object itself ------------------------------------------

TEST_F(FxTest, AScreenEffectAsksForASceneCopyOnlyWhenEnabledWithANonzeroMode) {
  struct Case {
    int mode;
    int enabled;
    int expected;
  };
  // Mode -1 shows that the rule is nonzero, not positive. The last two cases show that a disabled
  // effect gets 0 whatever its mode.
  for (const Case c : {Case{0, 1, 0}, Case{1, 1, 1}, Case{2, 1, 1}, Case{-1, 1, 1}, Case{1, 0, 0}, Case{0, 0, 0}}) {
    TestScreenFx item = NewScreenFx(calls, c.mode);
    auto brush = MakeObject<DS_BrushObj>(item, context);
    ASSERT_TRUE(brush);
    brush->SetEnabled(c.enabled);
    EXPECT_EQ(brush->UsesSceneCopy(), c.expected) << "mode " << c.mode << ", enabled " << c.enabled;
  }
}

// Without a device the glow has no target of its own and cannot composite.
TEST_F(FxTest, WithoutADeviceNeitherTheGlowNorTheEffectObjectAsksForASceneCopy) {
  TestGlow glowItem = NewItem<TestGlow>();
  TestFxSystem fxItem = NewItem<TestFxSystem>();
  auto glow = MakeObject<DS_GlowingObj>(glowItem, context);
  auto fx = MakeObject<DS_FXObj>(fxItem, context);
  ASSERT_TRUE(glow && fx);
  // The effect did load, so the zeros below come from the missing target and not from a missing
  // effect.
  ASSERT_NE(glow->GlowProp().effect, nullptr);
  for (int enabled : {1, 0}) {
    glow->SetEnabled(enabled);
    fx->SetEnabled(enabled);
    EXPECT_EQ(glow->UsesSceneCopy(), 0);
    EXPECT_EQ(fx->UsesSceneCopy(), 0);
  }
}

TEST_F(FxTest, OnlyTheScreenEffectIsOnLayerFourAndNoneAnswersAHitTest) {
  TestScreenFx brushItem = NewScreenFx(calls, 0);
  TestGlow glowItem = NewItem<TestGlow>();
  TestFxSystem fxItem = NewItem<TestFxSystem>();
  auto brush = MakeObject<DS_BrushObj>(brushItem, context);
  auto glow = MakeObject<DS_GlowingObj>(glowItem, context);
  auto fx = MakeObject<DS_FXObj>(fxItem, context);
  ASSERT_TRUE(brush && glow && fx);
  EXPECT_EQ(brush->GetLayer(), 4);
  EXPECT_EQ(glow->GetLayer(), 3);
  EXPECT_EQ(fx->GetLayer(), 3);
  // The particle-system items would answer their own hit test with true;
  // their objects do not ask them.
  ASSERT_TRUE(fx->FxProp().HitTest(400.0f, 300.0f));
  // The last point lies far outside the 800 x 600 scene, so the answer does not depend on where
  // the point is.
  for (const Point p : {Point{0, 0}, Point{400, 300}, Point{-5, 10000}}) {
    EXPECT_FALSE(brush->HitTest(context, p));
    EXPECT_FALSE(glow->HitTest(context, p));
    EXPECT_FALSE(fx->HitTest(context, p));
  }
}

// ---- screen effects -------------------------------------------------------------

TEST_F(FxTest, ADisabledScreenEffectIsNotDrawnAndGetsNoSceneCopyWhileItStillAdvances) {
  TestScreenFx item = NewScreenFx(calls, 1);
  // Held by the base class because DrawObjects takes a list of such objects, as a slide keeps
  // them.
  std::vector<std::shared_ptr<DS_ABObj>> objects{MakeObject<DS_BrushObj>(item, context)};
  DS_ABObj& brush = *objects.front();
  RecordingCanvas canvas(log, names);
  auto frame = [&](float t) {
    // What a slide does each frame: advance through the time line, count the
    // scene copies, draw.
    brush.Constructor()->timeLine.StepLocalTime(t, &brush);
    int copies = 0;
    // Counted after the step and before the draw, since DrawObjects needs the number up front.
    for (const auto& o : objects) copies += o->UsesSceneCopy();
    canvas.DrawObjects(objects, copies);
    return copies;
  };

  brush.SetEnabled(0);
  EXPECT_EQ(frame(0.5f), 0);
  EXPECT_EQ(frame(0.75f), 0);
  // The two steps are there but no RenderEffect, so disabling stops the drawing and not the clock.
  EXPECT_EQ(log, (EventLog{"StepTime 0.500000", "StepTime 0.750000"}));

  log.clear();
  brush.SetEnabled(1);
  EXPECT_EQ(frame(1.0f), 1);
  EXPECT_EQ(log, (EventLog{"StepTime 1.000000", "RenderEffect"}));
}

TEST_F(FxTest, TheScreenEffectObjectGivesItsCloneTheMaskAndForwardsItsSlots) {
  TestScreenFx item = NewScreenFx(calls, 0);
  // Set before MakeObject, which looks the mask up while it builds the object.
  item.maskRef.guid = maskGuid;
  auto brush = MakeObject<DS_BrushObj>(item, context);
  ASSERT_TRUE(brush);
  DS_FX_Constructor& clone = brush->Fx();
  // The object works on a copy. The checks below rely on this to tell what was loaded into the
  // clone from what the item held.
  EXPECT_NE(&clone, &item);
  EXPECT_EQ(clone.MaskTexture(), mask.get());
  EXPECT_EQ(clone.effect, effect);
  // The loaded item is left as it was read.
  EXPECT_EQ(item.MaskTexture(), nullptr);
  EXPECT_EQ(item.effect, nullptr);

  RecordingCanvas canvas(log, names);
  brush->Render(canvas);
  brush->Reserved2(7);
  brush->Advance(1.25f);
  // The object's Reserved2 reaches the clone as Reserved6 with its argument unchanged.
  EXPECT_EQ(log, (EventLog{"RenderEffect", "Reserved6 7", "StepTime 1.250000"}));
  EXPECT_EQ(static_cast<TestScreenFx&>(clone).lastCanvas, &canvas);
}

TEST_F(FxTest, AScreenEffectWhoseMaskIsMissingRunsUnmasked) {
  TestScreenFx item = NewScreenFx(calls, 0);
  // The resources answer null for any GUID but maskGuid. The object must still be made and keep
  // its effect.
  item.maskRef.guid.bytes[0] = 0x17;  // not the document's mask
  auto brush = MakeObject<DS_BrushObj>(item, context);
  ASSERT_TRUE(brush);
  EXPECT_EQ(brush->Fx().MaskTexture(), nullptr);
  EXPECT_EQ(brush->Fx().effect, effect);
}

// ---- effect particle systems ----------------------------------------------------

TEST_F(FxTest, TheEffectObjectPreparesItsCloneOnceAndDrawsOnlyWhenTheCloneSaysSo) {
  TestFxSystem item = NewItem<TestFxSystem>(3);
  auto fx = MakeObject<DS_FXObj>(item, context);
  ASSERT_TRUE(fx);
  // One entry, and it is the clone's address: the loaded item is not prepared, and the clone is
  // not prepared twice.
  EXPECT_EQ(calls->prepared, (std::vector<const void*>{&fx->FxProp()}));
  EXPECT_EQ(fx->FxProp().effect, effect);
  EXPECT_EQ(fx->sprites.particles.size(), 3u);
  // The name has to be known before the render, because the expected log refers to the sprites by
  // it.
  names.Name(&fx->sprites, "sprites");

  RecordingCanvas canvas(log, names);
  fx->Render(canvas);
  EXPECT_EQ(log, (EventLog{"ApplyEffectParameters", "DrawColoredEffect sprites effect"}));
  auto& clone = static_cast<TestFxSystem&>(fx->FxProp());
  EXPECT_EQ(clone.lastCanvas, &canvas);
  EXPECT_EQ(clone.lastSprites, &fx->sprites);

  log.clear();
  // The parameters are still applied, but the clone now declines the draw, so the draw entry
  // disappears.
  clone.draw = false;
  fx->Render(canvas);
  EXPECT_EQ(log, EventLog{"ApplyEffectParameters"});

  // Without an effect the clone still sees every frame, but nothing is drawn.
  log.clear();
  clone.draw = true;
  // Only the clone loses its effect; the fixture still holds its own reference.
  clone.effect.reset();
  fx->Render(canvas);
  EXPECT_EQ(log, EventLog{"ApplyEffectParameters"});
}

TEST_F(FxTest, BothParticleObjectsStepEveryParticleAndTheGlowBeginsTheFrameFirst) {
  TestFxSystem fxItem = NewItem<TestFxSystem>(3);
  auto fx = MakeObject<DS_FXObj>(fxItem, context);
  ASSERT_TRUE(fx);
  fx->Advance(0.1f);
  // One step of three particles gives three updates.
  EXPECT_EQ(calls->updates, 3);
  EXPECT_FLOAT_EQ(fx->FxProp().clock, 0.1f);  // the item clock at real time

  // Drops whatever the effect object logged, so that only the glow's events are compared.
  log.clear();
  TestGlow glowItem = NewItem<TestGlow>(2);
  auto glow = MakeObject<DS_GlowingObj>(glowItem, context);
  ASSERT_TRUE(glow);
  glow->Advance(0.1f);
  glow->Advance(0.2f);
  // Two steps of two particles: each step logs BeginFrame once and then two updates.
  EXPECT_EQ(log, (EventLog{"BeginFrame", "UpdateParticle", "UpdateParticle", "BeginFrame", "UpdateParticle",
                           "UpdateParticle"}));
}

// ---- glow ----------------------------------------------------------------------------

TEST_F(FxTest, TheGlowColourCarriesVisibilityTimesStrengthAsAlpha) {
  struct Case {
    std::uint32_t intensity;
    bool visible;
    float alpha;
  };
  // Intensity is a percentage and is not capped at one: 250 gives an alpha of 2.5.
  for (const Case c : {Case{100, true, 1.0f}, Case{50, true, 0.5f}, Case{250, true, 2.5f}, Case{100, false, 0.0f}}) {
    TestGlow item = NewItem<TestGlow>();
    // Channels are divided by 255, so 153 becomes 0.6.
    item.glowColour.SetRaw(MakeColorRef(255, 153, 0));
    item.glowIntensity.SetValue(c.intensity);
    if (!c.visible) item.timeLine.mode.SetRaw(2);  // no visibility interval: invisible
    const gfx::Vec4 colour = GlowBlendColor(item);
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.y, 0.6f);
    EXPECT_FLOAT_EQ(colour.z, 0.0f);
    EXPECT_FLOAT_EQ(colour.w, c.alpha) << "intensity " << c.intensity << (c.visible ? "" : ", invisible");
  }
}

TEST_F(FxTest, AGlowItemOfAnOldDocumentShowsItsEmbeddedFramesAsItsSprites) {
  const FileLinkKey added{u"frames", 7};
  const std::shared_ptr<gfx::Texture> frame = Opaque<gfx::Texture>(2);
  // Captures locals by reference, which holds because the object is made and checked within this
  // test.
  resources.addImage = [&](std::vector<FileData> frames, std::vector<float>) {
    EXPECT_EQ(frames.size(), 1u);
    return added;
  };
  resources.textureSet = [&](const DS_ImageFileLink& link) {
    TextureSet set;
    // The picture is served only under the key addImage returned, so finding it as the sprite
    // texture shows that the new link was followed.
    if (link.Key() == added) set.textures.push_back(frame);
    return set;
  };
  TestGlow item = NewItem<TestGlow>();
  item.legacyFrames.resize(1);
  auto glow = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(glow);
  // The link is changed on the loaded item itself, not just on the object's clone.
  EXPECT_EQ(item.texture.Key(), added);
  EXPECT_EQ(glow->GlowProp().spriteTexture, frame);
  EXPECT_EQ(glow->GlowProp().glowTexture, nullptr);  // no second picture
}

TEST_F(FxTest, EveryGlowObjectHasATargetOfItsOwnAndWithoutOneDrawsOnlyTheSprites) {
  TestGlow item = NewItem<TestGlow>();
  auto a = MakeObject<DS_GlowingObj>(item, context);
  auto b = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(a && b);
  // Both objects come from one item, so the key must belong to the object and not to the item.
  EXPECT_NE(a->glowKey, b->glowKey);
  EXPECT_NE(&a->glowTarget, &b->glowTarget);
  EXPECT_EQ(a->glowTarget.width, 512);
  EXPECT_EQ(a->glowTarget.height, 512);

  // No device here: the pair has no textures, so there is no glow to lay
  // over the scene, and nothing may be drawn onto the scene in its place.
  ASSERT_FALSE(a->glowTarget.Valid());
  names.Name(&a->sprites, "sprites");
  RecordingCanvas canvas(log, names);
  a->Render(canvas);
  // Only the sprite pass is left, with no target, no blend technique and no quad. Texture1 is null
  // because this item has no picture.
  EXPECT_EQ(log, (EventLog{"technique Common", "texture Texture1=null", "DrawColoredEffect sprites effect"}));
}

TEST_F(FxTest, AGlowWithoutItsEffectDrawsItsSpritesAlphaBlended) {
  TestGlow item = NewItem<TestGlow>(4);
  // An empty key makes the resources answer null, so the object is built without an effect.
  item.effectLink.SetRaw({});
  auto glow = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(glow);
  names.Name(&glow->sprites, "sprites");
  RecordingCanvas canvas(log, names);
  glow->Render(canvas);
  // No technique or texture entry appears, as there is no effect to set them on. The closing 4
  // matches the item's particle count.
  EXPECT_EQ(log, EventLog{"DrawSprites sprites null null 0 4"});
}

// The glow passes on a device: the object's own target is real.
class GlowDeviceTest : public NullDeviceTest, public FxEnvironment {
 protected:
  void SetUp() override {
    NullDeviceTest::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the lines
    // below would use a device that was not made.
    if (IsSkipped()) return;
    // Three different opaque colours: red for the glow, green for the sprites and blue for the
    // scene.
    glowTexture = SolidTexture(*device_, 0xFFFF0000);
    spriteTexture = SolidTexture(*device_, 0xFF00FF00);
    sceneTexture = SolidTexture(*device_, 0xFF0000FF);
    ASSERT_TRUE(glowTexture && spriteTexture && sceneTexture);
    names.Name(glowTexture.get(), "glow");
    names.Name(spriteTexture.get(), "sprite");
    names.Name(sceneTexture.get(), "scene");
    // Must be set before MakeObject, or the glow gets no valid target.
    context.device = device_.get();
    resources.textureSet = [this](const DS_ImageFileLink& link) {
      TextureSet set;
      // Key 95 is the sprite picture and 96 the glow picture, matching the two links NewGlow sets.
      if (link.Key() == ModuleKey(95)) set.textures.push_back(spriteTexture);
      if (link.Key() == ModuleKey(96)) set.textures.push_back(glowTexture);
      return set;
    };
  }

  // Full red at 80 percent, so a visible glow composites with the colour (1, 0, 0, 0.8).
  TestGlow NewGlow(int additive) {
    TestGlow item = NewItem<TestGlow>(3);
    item.texture.SetRaw(ModuleKey(95));
    item.secondTextureLink.SetRaw(ModuleKey(96));
    item.additive.SetRaw(additive);
    item.glowColour.SetRaw(MakeColorRef(255, 0, 0));
    item.glowIntensity.SetValue(80);
    return item;
  }

  // Renders the object on a recording canvas whose scene copy is sceneTexture.
  void Render(DS_GlowingObj& glow) {
    // Each object has its own sprites and target, so both are named again for every render.
    names.Name(&glow.sprites, "sprites");
    names.Name(glow.glowTarget.current.get(), "glow target");
    RecordingCanvas canvas(log, names);
    canvas.Attach(&context);
    canvas.sceneTexture = sceneTexture;
    glow.Render(canvas);
    // Copied out because the canvas ends with this function.
    floats = canvas.floats;
  }

  std::shared_ptr<gfx::Texture> glowTexture, spriteTexture, sceneTexture;
  std::map<std::string, std::vector<float>> floats;  // of the last Render
};

TEST_F(GlowDeviceTest, TheGlowIsDrawnIntoItsTargetThenLaidOverTheSceneThenTheSpritesOnTop) {
  TestGlow item = NewGlow(0);
  auto glow = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(glow && glow->glowTarget.Valid());
  EXPECT_EQ(glow->GlowProp().glowTexture, glowTexture);
  EXPECT_EQ(glow->GlowProp().spriteTexture, spriteTexture);

  // Holding both surfaces by shared pointer keeps them alive, so comparing their addresses is
  // meaningful.
  std::shared_ptr<gfx::Surface> before, after;
  device_->GetRenderTarget(0, &before);
  Render(*glow);
  device_->GetRenderTarget(0, &after);
  // The order matters. The glow must be finished in its own target before the quad can read it as
  // Texture2, and the sprites come last so that the composite does not cover them.
  EXPECT_EQ(log, (EventLog{
                     "texture Texture1=glow",
                     "technique Blend_Max",
                     "BeginTarget 512x512 mode 3",
                     "DrawColoredEffect sprites effect (into target)",
                     "EndTarget",
                     "technique Blend_Normal",
                     "floats BlendColor",
                     "texture Texture1=scene",
                     "texture Texture2=glow target",
                     "DrawQuadEffect picture effect",
                     "technique Common",
                     "texture Texture1=sprite",
                     "DrawColoredEffect sprites effect",
                 }));
  EXPECT_EQ(after.get(), before.get()) << "the previous render target is put back";
  // The alpha 0.8 is the item's intensity of 80 percent while it is visible.
  EXPECT_THAT(floats["BlendColor"], ::testing::Pointwise(::testing::FloatEq(), {1.0f, 0.0f, 0.0f, 0.8f}));
}

// A scene copy is asked for only by a glow that will composite it: enabled,
// with an effect, and with a target of its own (made again once lost).
TEST_F(GlowDeviceTest, TheGlowAsksForASceneCopyOnlyWhenItComposites) {
  struct Case {
    bool effect;
    int enabled;
    bool targetLost;
    int expected;
  };
  for (const Case c : {Case{true, 1, false, 1}, Case{true, 1, true, 1}, Case{false, 1, false, 0},
                       Case{true, 0, false, 0}}) {
    TestGlow item = NewGlow(0);
    auto glow = MakeObject<DS_GlowingObj>(item, context);
    ASSERT_TRUE(glow);
    // Removed from the clone after the object is made, so the target exists and the effect alone
    // decides the answer.
    if (!c.effect) glow->GlowProp().effect.reset();
    if (c.targetLost) glow->glowTarget.Release();
    glow->SetEnabled(c.enabled);
    // This call also makes a lost target again, so it has to come before the check on Valid.
    EXPECT_EQ(glow->UsesSceneCopy(), c.expected) << "effect " << c.effect << ", enabled " << c.enabled;
    // In the second case the target was released, yet it must be valid again because the answer
    // was 1. In the others it was never lost and stays valid.
    EXPECT_EQ(glow->glowTarget.Valid(), c.expected == 1 || !c.targetLost);
  }
}

TEST_F(GlowDeviceTest, OnlyAnAdditiveItemCompositesWithTheScreenBlend) {
  // The value 2 shows that only exactly 1 selects the screen blend, not any nonzero value.
  for (const auto& [additive, technique] :
       std::vector<std::pair<int, std::string>>{{0, "Blend_Normal"}, {1, "Blend_Screen"}, {2, "Blend_Normal"}}) {
    // The log belongs to the fixture, so entries from the previous round would otherwise be
    // counted too.
    log.clear();
    TestGlow item = NewGlow(additive);
    auto glow = MakeObject<DS_GlowingObj>(item, context);
    ASSERT_TRUE(glow);
    Render(*glow);
    EXPECT_EQ(Count(log, "technique " + technique), 1) << "additive " << additive;
  }
}

TEST_F(GlowDeviceTest, AnInvisibleGlowStillRunsEveryPassButCompositesWithAlphaZero) {
  TestGlow item = NewGlow(1);
  item.timeLine.mode.SetRaw(2);  // no visibility interval: invisible
  auto glow = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(glow);
  Render(*glow);
  EXPECT_EQ(Count(log, "DrawColoredEffect sprites effect (into target)"), 1);
  EXPECT_EQ(Count(log, "DrawQuadEffect picture effect"), 1);
  // Count compares whole entries, so the pass that ends in "(into target)" is not counted here.
  EXPECT_EQ(Count(log, "DrawColoredEffect sprites effect"), 1);
  // Visibility affects only the alpha; the red stays at full strength.
  EXPECT_EQ(floats["BlendColor"], (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(GlowDeviceTest, TheGlowTargetIsClearedToTransparentBlackEveryFrame) {
  TestGlow item = NewGlow(0);
  auto glow = MakeObject<DS_GlowingObj>(item, context);
  ASSERT_TRUE(glow);
  // Leave last frame's glow in the target.
  glow->glowTarget.Begin();
  // Filling the target with opaque white means that any pixel left uncleared shows up as nonzero
  // bytes.
  device_->Clear(0, nullptr, gfx::Clear::Target, 0xFFFFFFFF, 1.0f, 0);
  glow->glowTarget.Finish(false);

  Render(*glow);  // the recording canvas draws nothing into it
  std::shared_ptr<gfx::Surface> level;
  ASSERT_EQ(glow->glowTarget.current->GetSurfaceLevel(0, &level), gfx::Result::Ok);
  gfx::Bitmap pixels;
  ASSERT_EQ(device_->ReadSurface(level.get(), &pixels), gfx::Result::Ok);
  // all_of is true for an empty range, so without this check an empty read would pass.
  ASSERT_FALSE(pixels.bgra.empty());
  EXPECT_TRUE(std::all_of(pixels.bgra.begin(), pixels.bgra.end(), [](std::uint8_t p) { return p == 0; }));
}

TEST_F(GlowDeviceTest, TheEffectObjectsRefillTheirQuadsEveryFrame) {
  TestFxSystem fxItem = NewItem<TestFxSystem>(2);
  fxItem.staticLayout.SetRaw(1);  // would keep a sprite array's quads; not these
  auto fx = MakeObject<DS_FXObj>(fxItem, context);
  TestGlow glowItem = NewGlow(0);
  auto glow = MakeObject<DS_GlowingObj>(glowItem, context);
  ASSERT_TRUE(fx && glow);
  // The fill count starts at zero and must equal the frame number after each step: 1, 2, then 3.
  // Quads that were kept would leave it behind.
  for (int frame = 1; frame <= 3; ++frame) {
    fx->Advance(0.05f * static_cast<float>(frame));
    glow->Advance(0.05f * static_cast<float>(frame));
    EXPECT_EQ(fx->sprites.fillCount, static_cast<std::uint64_t>(frame));
    EXPECT_EQ(glow->sprites.fillCount, static_cast<std::uint64_t>(frame));
  }
}

}  // namespace
}  // namespace vel::test
