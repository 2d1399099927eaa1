// The runtime object of particle generators: its storage, what it forwards
// to the generator, and the quad batches generators draw from.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "canvas_fixture.h"
#include "fx_test_items.h"

namespace vel::test {
namespace {

// Runs a particle generator's runtime object through its whole interface and checks what reaches
// the generator. TestGenerator copies share one ItemCalls through a shared_ptr, so calls made on
// the object's own clone still land in the record the test holds. The first fixture has no device,
// so batches can be counted and sized but not locked. The second makes a device, or skips, to
// exercise real buffers.
class GeneratorObjTest : public ::testing::Test {
 protected:
  // Without this link ItemCalls::Log drops its entries; calls already exists, since member
  // initialisers run before the constructor body.
  GeneratorObjTest() { calls->log = &log; }

  std::unique_ptr<DS_ParticlesObj> Make(TestGenerator& item) { return MakeObject<DS_ParticlesObj>(item, context); }

  SceneContext context;
  EventLog log;
  PointerNames names;
  std::shared_ptr<ItemCalls> calls = std::make_shared<ItemCalls>();
};

TEST_F(GeneratorObjTest, TheObjectStartsEmptyAndItsCloneFillsItOnce) {
  TestGenerator item(calls);
  auto object = Make(item);
  ASSERT_TRUE(object);
  EXPECT_NE(&object->Generator(), &item);
  // PrepareObject records its own this, so a single entry equal to the object's generator shows
  // that the clone was prepared, once, and the loaded item was not.
  EXPECT_EQ(calls->prepared, (std::vector<const void*>{&object->Generator()}));
  EXPECT_EQ(log, EventLog{"PrepareObject with 0 batches"});
  EXPECT_EQ(object->BatchCount(), 2u);
  EXPECT_EQ(object->BatchQuads(0), 0u);
  // An index past the two batches reads as 0 quads instead of failing.
  EXPECT_EQ(object->BatchQuads(5), 0u);
}

TEST_F(GeneratorObjTest, EverySlotGoesToTheGenerator) {
  TestGenerator item(calls);
  // Set before the object is made, so that the clone copies it; a later change to item would not
  // reach the clone.
  item.hitX = 40;
  auto object = Make(item);
  ASSERT_TRUE(object);
  auto& clone = static_cast<TestGenerator&>(object->Generator());
  // Drops the PrepareObject entry, because the log is compared whole below.
  log.clear();

  RecordingCanvas canvas(log, names);
  object->Render(canvas);
  object->Advance(2.5f);
  object->Reserved2(3);
  // Reserved2 on the object arrives as Reserved6 on the generator. std::to_string prints a float
  // with six decimals, hence 2.500000.
  EXPECT_EQ(log, (EventLog{"RenderParticles", "AdvanceParticles 2.500000", "Reserved6 3"}));
  EXPECT_EQ(clone.lastCanvas, &canvas);
  EXPECT_EQ(clone.lastObject, object.get());

  EXPECT_TRUE(object->HitTest(context, {40, 7}));
  EXPECT_FALSE(object->HitTest(context, {41, 7}));
  EXPECT_EQ(object->UsesSceneCopy(), 0);
  clone.sceneCopy = true;
  EXPECT_EQ(object->UsesSceneCopy(), 1);
  EXPECT_EQ(object->GetLayer(), 3);
}

TEST_F(GeneratorObjTest, TheBaseGeneratorAnswersNoHitAndNeedsNoSceneCopy) {
  // Only the pure slots are the test class's own here.
  class Plain final : public DS_ParticleGenerator {
   public:
    std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<Plain>(*this); }
    void RenderParticles(DrawServices&, DS_ParticlesObj&) override {}
    void AdvanceParticles(float, DS_ParticlesObj&) override {}
    void PrepareObject(DS_ParticlesObj&, SceneContext&) override {}
  };
  Plain item;
  auto object = MakeObject<DS_ParticlesObj>(item, context);
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->HitTest(context, {0, 0}));
  EXPECT_EQ(object->UsesSceneCopy(), 0);
  // Batches come only from the generator's PrepareObject, and Plain's makes none.
  EXPECT_EQ(object->BatchCount(), 0u);
}

TEST_F(GeneratorObjTest, BatchesGrowButNeverShrinkAndDrawTheCountLastAskedFor) {
  TestGenerator item(calls);
  item.batchesToMake = 1;
  auto object = Make(item);
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->EnsureBatch(0, 8));
  EXPECT_EQ(object->BatchQuads(0), 8u);
  EXPECT_TRUE(object->EnsureBatch(0, 4));
  EXPECT_EQ(object->BatchQuads(0), 4u);
  // BatchQuads is the count last asked for, QuadCount the room allocated: after 8 and then 4 they
  // read 4 and 8.
  EXPECT_EQ(object->batches[0]->QuadCount(), 8u);
  EXPECT_TRUE(object->EnsureBatch(0, 12));
  EXPECT_EQ(object->batches[0]->QuadCount(), 12u);

  // More than one batch of 16-bit indices can hold: held to its limit.
  EXPECT_FALSE(object->EnsureBatch(0, 20000));
  // At four vertices a quad, 20000 quads need 80000 vertices, more than the 65536 a 16-bit index
  // can address. The call returns false but still leaves the batch sized to the limit.
  EXPECT_EQ(object->BatchQuads(0), ParticleGeomArray::kMaxQuads);

  // Only batch 0 exists here, and EnsureBatch does not add a missing one.
  EXPECT_FALSE(object->EnsureBatch(1, 4));
  EXPECT_EQ(object->LockBatch(1), nullptr);
  object->UnlockBatch(1);  // no such batch: nothing happens
  EXPECT_EQ(object->LockBatch(0), nullptr) << "no device: nothing to lock";

  object->CreateBatches(3);
  EXPECT_EQ(object->BatchCount(), 3u);
  // CreateBatches starts afresh: batch 0 loses the count it held before.
  EXPECT_EQ(object->BatchQuads(0), 0u);
}

// Buffers on a device; nothing here looks at pixels.
class GeneratorDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    device_ = MakeTestDevice(64, 64, &error);
    if (!device_) GTEST_SKIP() << "no device: " << error;
    // The context only borrows the device; the fixture owns it and outlives the objects made in a
    // test body.
    context.device = device_.get();
  }
  std::unique_ptr<gfx::Device> device_;
  SceneContext context;
  std::shared_ptr<ItemCalls> calls = std::make_shared<ItemCalls>();
};

TEST_F(GeneratorDeviceTest, ABatchKeepsItsBuffersWhileItIsLargeEnoughAndTakesQuadsBySlot) {
  TestGenerator item(calls);
  item.batchesToMake = 1;
  auto object = MakeObject<DS_ParticlesObj>(item, context);
  ASSERT_TRUE(object);
  ASSERT_TRUE(object->EnsureBatch(0, 8));
  const gfx::VertexBuffer* first = object->batches[0]->vertexBuffer.get();
  ASSERT_NE(first, nullptr);
  object->EnsureBatch(0, 3);
  EXPECT_EQ(object->batches[0]->vertexBuffer.get(), first);

  std::array<PCT, 4> quad;
  // Each corner gets its own x and colour, so swapped or repeated corners would show.
  for (std::size_t i = 0; i < quad.size(); ++i) {
    quad[i].x = static_cast<float>(i);
    quad[i].colour = 0xFF000000u | static_cast<std::uint32_t>(i);
  }
  PCT* vertices = object->LockBatch(0);
  ASSERT_NE(vertices, nullptr);
  // Slot 2 starts at vertex 2 * 4 = 8, which is where the loop below reads.
  DS_ParticlesObj::WriteQuad(vertices, 2, quad);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(vertices[8 + i].x, quad[i].x);
    EXPECT_EQ(vertices[8 + i].colour, quad[i].colour);
  }
  object->UnlockBatch(0);
  EXPECT_EQ(object->batches[0]->vertices, nullptr);

  // One quad more than the 8 allocated, so the batch has to grow.
  ASSERT_TRUE(object->EnsureBatch(0, 9));
  EXPECT_EQ(object->batches[0]->QuadCount(), 9u);
}

}  // namespace
}  // namespace vel::test
