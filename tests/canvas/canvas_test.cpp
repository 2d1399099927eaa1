/*
 * Checks the canvas from its camera to its pixels. Camera tests seed the shared generator twice,
 * so that NextSegment can replay the draws the camera has just made. Level tests take bytes built
 * by hand or written by a configured canvas, read them and compare what is written back. The tests
 * on CanvasDevice draw on a headless device: Show or PrepareSprites sets up the canvas, and then
 * the pixels, the device's counters or the pointers noted by ProbeObj tell what was drawn and
 * where.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas_fixture.h"
#include "document/class_registry.h"
#include "params/random.h"
#include "platform/gfx/effect.h"
#include "scene/scene_item.h"

namespace vel {
namespace {

using test::FakeResources;
using test::HeadlessDeviceTest;
using test::NearColour;
using test::ReadBytes;
using test::TestScene;
using test::WriteBytes;

// ---- camera ------------------------------------------------------------------

// Replays one new segment's draws of the shared generator.
struct ExpectedSegment {
  // The defaults describe a pause: target (0, 0) and a length of half a unit. The pause branch of
  // NextSegment therefore has only the flag to set.
  bool pause = false;
  float toX = 0, toY = 0, length = 0.5f;
};
// The order of the draws has to match the camera's: parity first, then x, y and length. A pause
// stops after the parity draw, so one wrong branch would shift every later number.
ExpectedSegment NextSegment() {
  ExpectedSegment s;
  if (vel::rand() % 2 == 0) {
    s.pause = true;
    return s;
  }
  s.toX = RandomRange(-1.0f, 1.0f);
  s.toY = RandomRange(-1.0f, 1.0f);
  s.length = RandomRange(5.0f, 7.0f);
  return s;
}

TEST(Camera, FirstSegmentIsAPauseOrAMoveAsTheGeneratorSays) {
  TestScene scoped(nullptr);
  int pauses = 0;
  int moves = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    DSM_Camera camera;
    camera.enabled.SetValue(1);
    camera.SetRunning(true);
    // Seeded after SetRunning and again before NextSegment, so both start from the same generator
    // state and the comparison covers the draws of Advance alone.
    vel::srand(seed);
    camera.Advance(0.0f, scoped.vm);
    vel::srand(seed);
    const ExpectedSegment e = NextSegment();
    EXPECT_EQ(camera.segmentStart, 0.0f);
    EXPECT_EQ(camera.fromX, 0.0f);
    EXPECT_EQ(camera.toX, e.toX);
    EXPECT_EQ(camera.toY, e.toY);
    // The segment starts at phase 0, so its end equals its length. Exact comparison works because
    // both sides come from the same draws and the same ranges.
    EXPECT_EQ(camera.segmentEnd, e.length);
    if (e.pause) {
      ++pauses;
    } else {
      ++moves;
      EXPECT_GE(camera.segmentEnd, 5.0f);
      EXPECT_LE(camera.segmentEnd, 7.0f);
    }
    // At the start of a segment the camera is zoomed but not yet panned.
    ViewManager reference;
    // A second view manager given the same zoom and no pan supplies the expected matrix, so the
    // test need not repeat the matrix arithmetic.
    reference.SetCamera(camera.zoom.Result(), 0.0f, 0.0f);
    EXPECT_EQ(scoped.vm.cameraMatrix, reference.cameraMatrix);
  }
  // Both kinds must have come up among the 40 seeds; otherwise half of what the loop is meant to
  // compare would have gone unchecked.
  EXPECT_GT(pauses, 0);
  EXPECT_GT(moves, 0);
}

// Follows six changes of segment and checks that each new one starts from the target of the one
// before. After a pause that is (0, 0), so the pan has no jump in either case.
TEST(Camera, EasesFromTheOldTargetToTheNewAndChainsSegments) {
  TestScene scoped(nullptr);
  DSM_Camera camera;
  camera.enabled.SetValue(1);
  camera.SetRunning(true);
  vel::srand(3);
  float t = 0.0f;
  camera.Advance(t, scoped.vm);
  // Run until the first move has ended and a new segment has begun.
  float lastToX = camera.toX;
  float lastToY = camera.toY;
  float start = camera.segmentStart;
  int segments = 0;
  while (segments < 6) {
    // Steps of 0.1 s stay below the frame clamp of 0.2 s, so the phase follows t and no segment is
    // skipped.
    t += 0.1f;
    camera.Advance(t, scoped.vm);
    // Segments are told apart by their start phase, which differs for each one; the target would
    // not do, as two pauses in a row share (0, 0).
    if (camera.segmentStart != start) {
      ++segments;
      EXPECT_EQ(camera.fromX, lastToX);
      EXPECT_EQ(camera.fromY, lastToY);
      lastToX = camera.toX;
      lastToY = camera.toY;
      start = camera.segmentStart;
    }
    // Ends the loop if segments stop changing. At the default speed of 50 x 0.02 = 1 unit per
    // second, six segments of at most 7 units are over after about 42 seconds, well below the
    // limit.
    ASSERT_LT(t, 100.0f);
  }
}

TEST(Camera, APhaseJumpStartsExactlyOneSegmentPerFrame) {
  TestScene scoped(nullptr);
  DSM_Camera camera;
  camera.enabled.SetValue(1);
  camera.speed.SetValue(5000);  // 100 phase units per second: 20 per clamped frame
  camera.SetRunning(true);
  vel::srand(11);
  camera.Advance(0.0f, scoped.vm);
  for (int frame = 1; frame <= 10; ++frame) {
    // The frames are a whole second apart, so each is clamped and moves the phase by 20 units,
    // more than the longest segment of 7. A camera that caught up on lost time would start several
    // segments here.
    camera.Advance(static_cast<float>(frame), scoped.vm);
    // The new segment begins at the present phase, not where the old one ended, and so the
    // overshoot is dropped.
    EXPECT_EQ(camera.segmentStart, camera.speed.Distance());
  }
  // The generators agree only if each frame drew exactly one segment.
  const int next = vel::rand();
  vel::srand(11);
  // Eleven segments: the one begun at time 0 and one for each of the ten frames. If the camera had
  // drawn one more or one fewer, the next number would differ.
  for (int i = 0; i < 11; ++i) NextSegment();
  EXPECT_EQ(vel::rand(), next);
}

TEST(Camera, StoppingReturnsTrueAndFreezesAtZoomOneAndNoPan) {
  TestScene scoped(nullptr);
  DS_2D_Light canvas;
  canvas.Attach(&scoped.context);
  canvas.camera.enabled.SetValue(1);
  // The result is true only for the call that ends a running camera: starting gives false here,
  // and so does the second stop at the end of the test.
  EXPECT_FALSE(canvas.SetCameraRunning(true));
  EXPECT_TRUE(canvas.IsCameraRunning());
  vel::srand(5);
  for (int i = 0; i < 30; ++i) canvas.Advance(0.1f * static_cast<float>(i));
  // The default zoom of 1.2 is enough to make the matrix differ from identity, so it does not
  // matter whether the seed gives a pause or a move.
  EXPECT_FALSE(gfx::MatrixIsIdentity(scoped.vm.cameraMatrix));

  EXPECT_TRUE(canvas.SetCameraRunning(false));
  EXPECT_FALSE(canvas.IsCameraRunning());
  EXPECT_EQ(canvas.camera.toX, 0.0f);
  EXPECT_EQ(canvas.camera.segmentEnd, 0.0f);
  // One more frame is needed before the matrix is checked: with the camera stopped, Advance has to
  // write the unmoved view instead of keeping the last one.
  canvas.Advance(3.5f);
  EXPECT_TRUE(gfx::MatrixIsIdentity(scoped.vm.cameraMatrix));
  EXPECT_FALSE(canvas.SetCameraRunning(false));
}

TEST(Camera, DisabledCameraStaysStillWhileRunning) {
  TestScene scoped(nullptr);
  DS_2D_Light canvas;
  canvas.Attach(&scoped.context);
  canvas.SetCameraRunning(true);
  // Puts a zoomed and panned view in place first. Without it the matrix could be identity merely
  // because Advance had left it alone.
  scoped.vm.SetCamera(2.0f, 1.0f, 1.0f);
  canvas.Advance(1.0f);
  EXPECT_TRUE(gfx::MatrixIsIdentity(scoped.vm.cameraMatrix));
}

// Hostile zooms and phases (through the parameters' scale and offset) never
// collapse the view: the camera stays finite and the picture, fitted exactly
// into a target of its own shape, still covers the whole target.
TEST(Camera, HostileZoomsAndSegmentLengthsKeepThePictureCoveringTheTarget) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float zoomScale;  // of the raw 120
    float speedScale;  // of the raw 50
  };
  // Each row spoils one factor and leaves the other at its usual value, 120 x 0.01 = 1.2 for the
  // zoom or 50 x 0.02 = 1 for the speed. The huge scales still give finite floats: 120 x 1e36 =
  // 1.2e38 is below the float maximum of about 3.4e38, so these rows test something other than the
  // infinite ones.
  const Case cases[] = {
      {"zoom 0", 0.0f, 0.02f},          {"negative zoom", -0.01f, 0.02f}, {"NaN zoom", kNaN, 0.02f},
      {"infinite zoom", kInf, 0.02f},   {"huge zoom", 1e36f, 0.02f},      {"NaN speed", 0.01f, kNaN},
      {"infinite speed", 0.01f, kInf},  {"huge speed", 0.01f, 1e36f},     {"negative speed", 0.01f, -1e36f},
  };
  for (const Case& c : cases) {
    TestScene scoped(nullptr);
    CanvasPicture picture;
    picture.width = 320;
    picture.height = 240;
    // Picture and target are both 320 x 240, so Fit leaves no bars and at zoom 1 the picture's
    // corners lie exactly on the target's edges.
    scoped.vm.SetupView(picture, 320, 240, PicturePosition::Fit, false);
    DSM_Camera camera;
    camera.enabled.SetValue(1);
    camera.zoom.SetScale(c.zoomScale);
    camera.speed.SetScale(c.speedScale);
    camera.SetRunning(true);
    vel::srand(7);
    for (int frame = 0; frame <= 40; ++frame) {
      camera.Advance(0.1f * static_cast<float>(frame), scoped.vm);
      bool finite = true;
      for (const auto& row : scoped.vm.cameraMatrix.m) {
        finite = finite && std::all_of(row, row + 4, [](float v) { return std::isfinite(v); });
      }
      EXPECT_TRUE(finite) << c.name << ", frame " << frame;
      // Once a value is not finite, the corner test below would only report the same failure again
      // in every remaining frame.
      if (!finite) break;
      // The picture's top-left and bottom-right corners in clip space (y up)
      // reach past the target's edges, the picture the right way round.
      const gfx::Matrix wvp = scoped.vm.WorldViewProjection(gfx::Matrix{});
      const gfx::Vec3 a = gfx::Vec3TransformCoord({0.0f, 0.0f, 0.0f}, wvp);
      const gfx::Vec3 b = gfx::Vec3TransformCoord({320.0f, 240.0f, 0.0f}, wvp);
      // The small slack takes up float rounding where the corners lie on -1 and 1. Comparing signs
      // as well as sizes also catches a picture that is mirrored or turned over.
      constexpr float kEdge = 1.0f - 1e-4f;
      EXPECT_TRUE(a.x <= -kEdge && b.x >= kEdge && a.y >= kEdge && b.y <= -kEdge)
          << c.name << ", frame " << frame << ": (" << a.x << ", " << a.y << ") (" << b.x << ", " << b.y << ")";
    }
  }
}

// ---- document levels ----------------------------------------------------------

void Configure(DS_2D_Light& canvas) {
  // Each value set here differs from its default (image key 5, camera off, zoom 120, speed 50,
  // border key 6), so a field that was not read back would show.
  canvas.imageLink.SetValue({u"C:\\pictures\\lake.jpg", 7});
  canvas.camera.enabled.SetRaw(1);
  canvas.camera.zoom.SetValue(150);
  canvas.camera.speed.SetValue(80);
  canvas.camera.borderLink.SetValue(ModuleKey(9));
}

TEST(CanvasLevel, Version3WithCamera2RoundTrips) {
  DS_2D_Light written;
  Configure(written);
  const std::vector<std::uint8_t> bytes = WriteBytes(written);

  DS_2D_Light read;
  ASSERT_TRUE(ReadBytes(bytes, read));
  EXPECT_EQ(read.LevelVersion(), 3u);
  EXPECT_EQ(read.camera.LevelVersion(), 2u);
  EXPECT_EQ(read.imageLink.Key(), (FileLinkKey{u"C:\\pictures\\lake.jpg", 7}));
  EXPECT_EQ(read.camera.enabled.Value(), 1);
  // The raw values are scaled on the way out: 150 x 0.01 = 1.5, and for the speed 80 x 0.02 = 1.6.
  EXPECT_FLOAT_EQ(read.camera.zoom.Result(), 1.5f);  // set: the scaled value follows
  EXPECT_FLOAT_EQ(read.camera.speed.Result(), 1.6f);
  EXPECT_EQ(read.camera.borderLink.Key(), ModuleKey(9));
  // Comparing whole buffers also covers fields that have no check of their own above, as well as
  // their order.
  EXPECT_EQ(WriteBytes(read), bytes);
}

// Builds a DS_2D_Light level by hand.
std::vector<std::uint8_t> CanvasBytes(std::uint32_t version, std::uint32_t cameraVersion) {
  MemoryWriter w;
  w.WriteString(u"DS_2D_Light");
  w.WriteDword(version);
  // Each version keeps what the one before it had and adds to its end: version 2 the image link,
  // version 3 the camera. The same holds inside the camera, whose version 2 adds the border link.
  if (version >= 2) {
    w.WriteString(u"pic.png");
    w.WriteInt64(3);
  }
  if (version >= 3) {
    w.WriteString(u"DSM_Camera");
    w.WriteDword(cameraVersion);
    w.WriteInt(1);
    w.WriteUInt(110);
    w.WriteUInt(25);
    if (cameraVersion >= 2) {
      // This library name with id 12 has to come back as ModuleKey(12), which the last row of the
      // next test expects.
      w.WriteString(u"common_res.dll");
      w.WriteInt64(12);
    }
  }
  return w.TakeBytes();
}

TEST(CanvasLevel, OlderVersionsKeepTheDefaultsOfWhatTheyLack) {
  struct Case {
    std::uint32_t version, cameraVersion;
    FileLinkKey image, border;
    std::int32_t enabled;
  };
  // The camera version is 0 where the level has no camera, since CanvasBytes ignores it below
  // version 3. Keys 5 and 6 are the defaults for image and border, and a camera that was not read
  // stays off.
  const Case cases[] = {
      {1, 0, ModuleKey(5), ModuleKey(6), 0},
      {2, 0, {u"pic.png", 3}, ModuleKey(6), 0},
      {3, 1, {u"pic.png", 3}, ModuleKey(6), 1},
      {3, 2, {u"pic.png", 3}, ModuleKey(12), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << "/" << c.cameraVersion);
    const std::vector<std::uint8_t> bytes = CanvasBytes(c.version, c.cameraVersion);
    DS_2D_Light canvas;
    ASSERT_TRUE(ReadBytes(bytes, canvas));
    EXPECT_EQ(canvas.imageLink.Key(), c.image);
    EXPECT_EQ(canvas.camera.borderLink.Key(), c.border);
    EXPECT_EQ(canvas.camera.enabled.Value(), c.enabled);
    // What was read is written back as it was.
    EXPECT_EQ(WriteBytes(canvas), bytes);
  }
}

TEST(CanvasLevel, TheRegistryCreatesTheCanvasByName) {
  auto canvas = CreateByName<DS_2D_Light>(u"DS_2D_Light");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->imageLink.Key(), ModuleKey(5));
  EXPECT_EQ(canvas->camera.borderLink.Key(), ModuleKey(6));
  EXPECT_FLOAT_EQ(canvas->camera.zoom.Result(), 1.2f);
  EXPECT_FLOAT_EQ(canvas->camera.speed.Result(), 1.0f);
}

TEST(CanvasLevel, ReadingBeforeDeviceAndResourcesExistLoadsNothing) {
  DS_2D_Light canvas;
  ASSERT_TRUE(ReadBytes(CanvasBytes(3, 2), canvas));  // no source, no device
  FakeResources resources;
  // This context has resources but no device. A lookup made while reading would be counted by the
  // fake resources, so the zero below shows that reading leaves loading to a later step.
  TestScene scene(nullptr, &resources);
  DS_2D_Light again;
  again.Attach(&scene.context);
  ASSERT_TRUE(ReadBytes(CanvasBytes(3, 2), again));  // resources, still no device
  EXPECT_EQ(resources.lookups, 0);
  EXPECT_EQ(again.picture.texture, nullptr);
  EXPECT_EQ(again.ImageWidth(), 0u);
}

// ---- targets --------------------------------------------------------------------

constexpr std::uint32_t kGray = 0xFF808080;

// Base of the pixel tests: the device, fake resources that answer by link, and a scene over both.
// Tests call Show for a canvas with a picture, or PrepareSprites when only the view and a sprite
// quad are needed.
class CanvasDevice : public HeadlessDeviceTest {
 protected:
  void SetUp() override {
    HeadlessDeviceTest::SetUp();
    // A skip in the base class returns only from the base's SetUp, so this one has to look for
    // itself and stop before it builds a scene without a device.
    if (!device_) return;
    resources_ = std::make_unique<FakeResources>();
    scoped_ = std::make_unique<TestScene>(device_.get(), resources_.get());
  }
  void TearDown() override {
    // The scene's context points at the resources, so it goes first. Both go before the device,
    // which the base class owns and destroys later.
    scoped_.reset();
    resources_.reset();
    HeadlessDeviceTest::TearDown();
  }
  // A canvas showing `texture`, sized to the back buffer, in `mode`.
  void Show(DS_2D_Light& canvas, std::shared_ptr<gfx::Texture> texture, int mode) {
    // Picture and border are registered before CreateResources asks for them. Key 6 is the
    // canvas's default border link, so the gray texture is found without setting that link.
    resources_->Add({u"picture.png", 1}, std::move(texture));
    resources_->Add(ModuleKey(6), test::SolidTexture(*device_, kGray));
    canvas.Attach(&scoped_->context);
    canvas.imageLink.SetValue({u"picture.png", 1});
    canvas.CreateResources();
    canvas.OnResetDevice();
    canvas.Resize(static_cast<int>(Width()), static_cast<int>(Height()));
    canvas.SetPicturePosition(mode);
  }
  // The 320 x 240 picture fitted to the target, the sprite quad made on the
  // device and a canvas attached to the test's context.
  template <class Scene>
  bool PrepareSprites(Scene& scene, DS_2D_Light& canvas) {
    // Sets the view by hand with no texture; 0.75 is 240 / 320. The picture is as large as the
    // target, so scene coordinates are target pixels and the sprite tests can probe where they
    // placed the quad.
    scoped_->vm.SetupView(CanvasPicture{nullptr, 320, 240, 0.75f}, 320, 240, PicturePosition::Fit, false);
    if (!scene.Build(*device_)) return false;
    canvas.Attach(&scoped_->context);
    canvas.OnResetDevice();
    return true;
  }
  std::shared_ptr<gfx::Surface> BackBuffer() {
    std::shared_ptr<gfx::Surface> back;
    device_->GetBackBuffer(&back);
    return back;
  }
  // Null means the back buffer, whose surface belongs to no texture. The composition tests rely on
  // this to tell the real target from an offscreen one.
  gfx::Texture* CurrentTargetTexture() {
    std::shared_ptr<gfx::Surface> target;
    device_->GetRenderTarget(0, &target);
    return target ? target->GetContainer() : nullptr;
  }
  std::uint32_t TexturePixel(gfx::Texture* texture, std::uint32_t x, std::uint32_t y) {
    std::shared_ptr<gfx::Surface> level;
    texture->GetSurfaceLevel(0, &level);
    gfx::Bitmap image;
    device_->ReadSurface(level.get(), &image);
    return image.Pixel(x, y);
  }

  std::unique_ptr<FakeResources> resources_;
  std::unique_ptr<TestScene> scoped_;
};

TEST_F(CanvasDevice, TargetPairOfZeroSizeOnlyStoresTheSize) {
  RenderTargetPair pair;
  pair.Create(device_.get(), 0, 100);
  EXPECT_EQ(pair.width, 0);
  EXPECT_EQ(pair.height, 100);
  EXPECT_FALSE(pair.Valid());
  // Taken before Begin, to show that a pair without textures leaves the device's target alone all
  // through Begin, Next and Finish.
  const auto back = BackBuffer();
  pair.Begin();
  EXPECT_EQ(pair.Next(), nullptr);
  EXPECT_EQ(pair.Finish(true), nullptr);
  std::shared_ptr<gfx::Surface> target;
  device_->GetRenderTarget(0, &target);
  EXPECT_EQ(target, back);
}

TEST_F(CanvasDevice, TargetPairPingPongsAndRestoresTheDeviceTarget) {
  RenderTargetPair pair;
  pair.Create(device_.get(), 64, 32);
  ASSERT_TRUE(pair.Valid());
  EXPECT_EQ(pair.width, 64);
  EXPECT_EQ(pair.height, 32);
  EXPECT_EQ(pair.current, pair.textures[0]);
  pair.Begin();
  EXPECT_EQ(CurrentTargetTexture(), pair.textures[0].get());
  device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF00FF00, 1.0f, 0);
  // Next hands back the texture just drawn and makes the other one the target, so a caller can
  // read the one while drawing into the other.
  EXPECT_EQ(pair.Next(), pair.textures[0]);
  EXPECT_EQ(CurrentTargetTexture(), pair.textures[1].get());
  EXPECT_EQ(pair.Finish(false), pair.textures[1]);
  std::shared_ptr<gfx::Surface> target;
  device_->GetRenderTarget(0, &target);
  EXPECT_EQ(target, BackBuffer());
  // The green is still there after Next and Finish, so the clear went to the new target and not to
  // the texture that was handed back.
  EXPECT_TRUE(NearColour(TexturePixel(pair.textures[0].get(), 5, 5), 0xFF00FF00, 0));
  EXPECT_TRUE(NearColour(TexturePixel(pair.textures[1].get(), 5, 5), 0xFF000000, 0));  // cleared by Next
  // The same size again keeps the textures; another size makes new ones.
  gfx::Texture* first = pair.textures[0].get();
  pair.Create(device_.get(), 64, 32);
  EXPECT_EQ(pair.textures[0].get(), first);
  // Creating the pair again at its present size changes nothing at all: current still names the
  // second texture and does not go back to the first.
  EXPECT_EQ(pair.current, pair.textures[1]);
  pair.Create(device_.get(), 16, 16);
  EXPECT_EQ(pair.width, 16);
  ASSERT_TRUE(pair.Valid());
  gfx::SurfaceDesc desc;
  pair.current->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.width, 16u);
}

TEST_F(CanvasDevice, NestedTargetsRestoreSizesAndModesInReverseOrder) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFFFFFFFF), PicturePosition::Fill);
  RenderTargetPair outer, inner;
  outer.Create(device_.get(), 64, 64);
  inner.Create(device_.get(), 32, 16);

  // Each BeginTarget saves the size and the picture position of the level outside it, and each
  // EndTarget brings back one level. The sizes 320 x 240, 64 x 64 and 32 x 16 all differ, so a
  // wrong level would show.
  canvas.BeginTarget(outer, PicturePosition::Composition);
  EXPECT_EQ(canvas.targetWidth, 64);
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Composition);
  canvas.BeginTarget(inner, PicturePosition::Stretch);
  EXPECT_EQ(canvas.targetWidth, 32);
  EXPECT_EQ(canvas.targetHeight, 16);
  EXPECT_EQ(canvas.TargetDepth(), 2u);
  // A resize inside a target leaves the canvas size alone.
  canvas.Resize(100, 100);
  EXPECT_EQ(canvas.targetWidth, 32);

  canvas.EndTarget();
  EXPECT_EQ(canvas.targetWidth, 64);
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Composition);
  EXPECT_EQ(canvas.inTarget, 1);
  canvas.EndTarget();
  // Still 320 x 240 and not the 100 x 100 asked for inside the target: that resize was dropped,
  // not kept until the last target ended.
  EXPECT_EQ(canvas.targetWidth, 320);
  EXPECT_EQ(canvas.targetHeight, 240);
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Fill);
  EXPECT_EQ(canvas.inTarget, 0);
  EXPECT_EQ(canvas.TargetDepth(), 0u);
  canvas.EndTarget();  // unbalanced: ignored
  EXPECT_EQ(canvas.targetWidth, 320);
}

// ---- composition ------------------------------------------------------------------

// Records what the canvas handed it when drawn.
class ProbeObj final : public DS_ABObj {
 public:
  // The probe has no item, hence the null for the base. The flag decides whether it asks for a
  // scene copy, and the log is shared by the probes of one test, which own nothing of it.
  ProbeObj(std::string name, bool copy, std::vector<std::string>* log)
      : DS_ABObj(nullptr), name_(std::move(name)), copy_(copy), log_(log) {}
  void Render(DrawServices& canvas) override {
    log_->push_back(name_);
    sceneTexture = canvas.SceneTexture();
    std::shared_ptr<gfx::Surface> target;
    // DrawServices offers no device, so the probe casts to the canvas. This holds because the
    // tests in this file let only a DS_2D_Light draw their probes.
    static_cast<DS_2D_Light&>(canvas).Device()->GetRenderTarget(0, &target);
    targetTexture = target ? target->GetContainer() : nullptr;
  }
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  int UsesSceneCopy() override { return copy_ ? 1 : 0; }
  void Advance(float) override {}

  // Borrowed pointers, valid while the canvas keeps its picture and targets. A null target means
  // the back buffer, but it is also the value of a probe that was not drawn.
  gfx::Texture* sceneTexture = nullptr;
  gfx::Texture* targetTexture = nullptr;

 private:
  std::string name_;
  bool copy_;
  std::vector<std::string>* log_;
};

TEST_F(CanvasDevice, OneSceneCopyComposesEverythingDrawnBeforeTheEffect) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFF3366CC), PicturePosition::Fit);
  std::vector<std::string> log;
  auto fx = std::make_shared<ProbeObj>("fx", true, &log);
  auto plain = std::make_shared<ProbeObj>("plain", false, &log);
  const std::vector<std::shared_ptr<DS_ABObj>> objects{fx, plain};

  canvas.BeginComposition();
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Composition);
  canvas.DrawBackground(0);
  // The number is how many of the objects want a scene copy. The canvas needs it to know which
  // copy is the last, because composition ends there and drawing returns to the real target.
  canvas.DrawObjects(objects, 1);

  EXPECT_EQ(log, (std::vector<std::string>{"plain", "fx"}));  // last first
  EXPECT_EQ(plain->targetTexture, canvas.targets.textures[0].get());
  EXPECT_EQ(plain->sceneTexture, canvas.picture.texture.get());
  EXPECT_EQ(fx->targetTexture, nullptr);  // the back buffer again
  EXPECT_EQ(fx->sceneTexture, canvas.targets.textures[0].get());
  EXPECT_EQ(canvas.SceneTexture(), canvas.picture.texture.get());
  EXPECT_FALSE(canvas.CompositionOpen());
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Fit);
  // The composed scene holds the picture over the whole target.
  EXPECT_TRUE(NearColour(TexturePixel(fx->sceneTexture, 5, 5), 0xFF3366CC));
  // The centre would hold the picture in Fit as well. The probe at (5, 5) is the telling one: Fit
  // leaves a bar there for a square picture, while Composition mode fills the target.
  EXPECT_TRUE(NearColour(TexturePixel(fx->sceneTexture, 160, 120), 0xFF3366CC));
}

TEST_F(CanvasDevice, TwoSceneCopiesGiveTheLaterEffectTheNextTarget) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFF3366CC), PicturePosition::Fit);
  std::vector<std::string> log;
  auto fxA = std::make_shared<ProbeObj>("fxA", true, &log);
  auto plain = std::make_shared<ProbeObj>("plain", false, &log);
  auto fxB = std::make_shared<ProbeObj>("fxB", true, &log);
  const std::vector<std::shared_ptr<DS_ABObj>> objects{fxA, plain, fxB};

  canvas.BeginComposition();
  canvas.DrawBackground(0);
  // Drawn from the back of the list: fxB reads the first texture while the second becomes the
  // target, plain draws into the second, and fxA, the last copy, reads the second and draws on the
  // back buffer.
  canvas.DrawObjects(objects, 2);

  EXPECT_EQ(log, (std::vector<std::string>{"fxB", "plain", "fxA"}));
  EXPECT_EQ(fxB->sceneTexture, canvas.targets.textures[0].get());
  EXPECT_EQ(fxB->targetTexture, canvas.targets.textures[1].get());
  EXPECT_EQ(plain->targetTexture, canvas.targets.textures[1].get());
  // An object that asked for no copy sees the plain picture, even between two effects that do read
  // a composed scene.
  EXPECT_EQ(plain->sceneTexture, canvas.picture.texture.get());
  EXPECT_EQ(fxA->sceneTexture, canvas.targets.textures[1].get());
  EXPECT_EQ(fxA->targetTexture, nullptr);
  // The second texture was cleared to opaque black when fxB got its copy.
  EXPECT_TRUE(NearColour(TexturePixel(canvas.targets.textures[1].get(), 160, 120), 0xFF000000, 0));
}

TEST_F(CanvasDevice, WithoutTargetsEffectsReadThePictureOnTheRealTarget) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFF3366CC), PicturePosition::Fit);
  // Losing the device takes the render targets away, so BeginComposition has nothing to draw into
  // and must leave composition closed and the picture position as it was.
  canvas.OnLostDevice();
  std::vector<std::string> log;
  auto fx = std::make_shared<ProbeObj>("fx", true, &log);
  canvas.BeginComposition();
  EXPECT_FALSE(canvas.CompositionOpen());
  canvas.DrawObjects({fx}, 1);
  EXPECT_EQ(fx->sceneTexture, canvas.picture.texture.get());
  EXPECT_EQ(fx->targetTexture, nullptr);
  EXPECT_EQ(scoped_->vm.mode, PicturePosition::Fit);
}

TEST_F(CanvasDevice, DisabledObjectsAreNotDrawn) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFF3366CC), PicturePosition::Fit);
  std::vector<std::string> log;
  auto off = std::make_shared<ProbeObj>("off", false, &log);
  off->SetEnabled(0);
  auto on = std::make_shared<ProbeObj>("on", false, &log);
  // No scene copies are announced, and no composition was begun; the log shows that the disabled
  // object was passed over and not merely drawn without effect.
  canvas.DrawObjects({off, on}, 0);
  EXPECT_EQ(log, std::vector<std::string>{"on"});
}

// ---- picture positions, probed ----------------------------------------------------

constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kCyan = 0xFF00FFFF;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kYellow = 0xFFFFFF00;

// 200 x 100: a red column at the left eighth, a blue one at the right eighth,
// between them a cyan strip along the top eighth, green above the middle,
// yellow below it.
std::uint32_t Regions(float u, float v) {
  // The columns are tested first and so run the full height; the cyan strip gets only what lies
  // between them. Swapping the tests would colour the top corners cyan.
  if (u < 0.125f) return kRed;
  if (u > 0.875f) return kBlue;
  if (v < 0.125f) return kCyan;
  return v < 0.5f ? kGreen : kYellow;
}

struct Probe {
  std::uint32_t x, y, colour;
};

struct PositionProbes {
  int mode;
  std::vector<Probe> probes;
};

class CanvasPosition : public CanvasDevice, public ::testing::WithParamInterface<PositionProbes> {};

// In a 320 x 240 target the picture is fitted at y 40..200. Fill scales it by
// 1.5 about the centre (cropping the left and right sixth), Stretch by 1.5
// vertically only.
TEST_P(CanvasPosition, PicturePixelsLandWhereTheModePutsThem) {
  const PositionProbes& c = GetParam();
  DS_2D_Light canvas;
  Show(canvas, test::MakeTexture(*device_, 200, 100, Regions), c.mode);
  ASSERT_EQ(canvas.ImageWidth(), 200u);
  device_->BeginScene();
  canvas.DrawBackground(0);
  // Covers the bars that Fit leaves above and below with the gray border texture. Without it the
  // probes at y 20 and y 225 would show the clear colour.
  canvas.DrawFrameBorder(0);
  device_->EndScene();
  const gfx::Bitmap image = ReadBack();
  for (const Probe& p : c.probes) {
    EXPECT_TRUE(NearColour(image.Pixel(p.x, p.y), p.colour)) << "at " << p.x << ", " << p.y;
  }
}

// The probes follow from the scales. Fit scales by 1.6: red ends at x = 40 and cyan covers y
// 40..60. Fill scales by 2.4 to 480 x 240 and cuts 80 pixels from each side, more than the 60 of a
// side column, so neither red nor blue is left and (2, 100) is green. Stretch scales by 1.6 across
// and 2.4 down: red ends at x = 40, blue starts at x = 280 and cyan ends at y = 30.
INSTANTIATE_TEST_SUITE_P(
    Modes, CanvasPosition,
    ::testing::Values(
        PositionProbes{PicturePosition::Fit,
                       {{10, 120, kRed}, {310, 120, kBlue}, {160, 50, kCyan}, {160, 80, kGreen},
                        {160, 170, kYellow}, {160, 20, kGray}, {160, 225, kGray},
                        {2, 2, kGray}}},
        PositionProbes{PicturePosition::Fill,
                       {{10, 60, kGreen}, {2, 100, kGreen}, {160, 10, kCyan}, {310, 230, kYellow},
                        {317, 60, kGreen}}},
        PositionProbes{PicturePosition::Stretch,
                       {{10, 10, kRed}, {160, 10, kCyan}, {160, 25, kCyan}, {160, 50, kGreen},
                        {310, 230, kBlue}, {160, 235, kYellow}}}));

// A still opaque picture of the target's size is drawn once into a copy and
// copied onto the target from then on: the same pixels as the quad draws
// (which a clip plane that cuts nothing forces), and no draw per frame.
TEST_F(CanvasDevice, AOneToOnePictureIsCopiedWithTheQuadsPixels) {
  // The texture has the target's size, so with Fill each texel falls on one pixel. Along with the
  // opaque mark this is what lets the canvas replace the draw by a copy.
  std::shared_ptr<gfx::Texture> texture = test::MakeTexture(*device_, Width(), Height(), Regions);
  ASSERT_NE(texture, nullptr);
  texture->MarkOpaque();
  DS_2D_Light canvas;
  Show(canvas, texture, PicturePosition::Fill);
  auto frame = [&](bool forceQuad) {
    // The plane's value is 0x + 0y + 0z + 1 = 1 at every point, so enabling it cuts nothing and
    // only makes the canvas use the quad.
    const float keepAll[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    device_->SetClipPlane(0, keepAll);
    device_->SetRenderState(gfx::RenderState::ClipPlaneEnable, forceQuad ? 1u : 0u);
    device_->BeginScene();
    // Read just before and after DrawBackground, so only the draws of that call are counted.
    const std::uint64_t draws = device_->GetStats().draws;
    canvas.DrawBackground(0);
    const std::uint64_t drawn = device_->GetStats().draws - draws;
    device_->EndScene();
    device_->SetRenderState(gfx::RenderState::ClipPlaneEnable, 0);
    return std::make_pair(ReadBack(), drawn);
  };
  // The quad's image comes first and serves as the reference for both later frames, the one that
  // makes the copy and the one that reuses it.
  const auto [quad, quadDraws] = frame(true);
  EXPECT_EQ(quadDraws, 1u);
  const auto [first, firstDraws] = frame(false);
  EXPECT_EQ(firstDraws, 1u) << "the copy is made by the same draw";
  const auto [second, secondDraws] = frame(false);
  EXPECT_EQ(secondDraws, 0u);
  // Whole images are compared byte for byte, so a copy that was off by one pixel or rounded
  // differently would fail.
  EXPECT_EQ(first.bgra, quad.bgra);
  EXPECT_EQ(second.bgra, quad.bgra);
  EXPECT_TRUE(NearColour(second.Pixel(10, 10), kRed));
  EXPECT_TRUE(NearColour(second.Pixel(310, 230), kBlue));
}

// The magenta clear under the picture is left out only where it could not
// show: a picture known to be opaque that covers the target. A 4 x 4 picture
// in Fit leaves bars left and right (x < 40 and x >= 280); Fill covers all.
// White at alpha 0x80 over the clear colour 0xF00FFF: 255 x 128/255 +
// (240, 15, 255) x 127/255 = (248, 135, 255).
TEST_F(CanvasDevice, TheClearUnderThePictureIsLeftOutOnlyWhereItCannotShow) {
  constexpr std::uint32_t kMagenta = DS_2D_Light::kClearColour;
  // One row for each reason to clear or not. In the third the texels are opaque but the texture is
  // not marked, so the clear is made although it does not show.
  const struct {
    const char* name;
    std::uint32_t texel;
    bool markOpaque;
    int mode;
    std::uint64_t clears;
    std::uint32_t bar, centre;  // at (5, 120) and (160, 120)
  } cases[] = {
      {"opaque, covering", 0xFF3366CC, true, PicturePosition::Fill, 0, 0xFF3366CC, 0xFF3366CC},
      {"opaque, with bars", 0xFF3366CC, true, PicturePosition::Fit, 1, kMagenta, 0xFF3366CC},
      {"opaque, not known to be", 0xFF3366CC, false, PicturePosition::Fill, 1, 0xFF3366CC, 0xFF3366CC},
      {"translucent, covering", 0x80FFFFFF, false, PicturePosition::Fill, 1, 0xFFF887FF, 0xFFF887FF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<gfx::Texture> texture = test::SolidTexture(*device_, c.texel);
    ASSERT_NE(texture, nullptr);
    if (c.markOpaque) texture->MarkOpaque();
    DS_2D_Light canvas;
    Show(canvas, texture, c.mode);
    device_->BeginScene();
    // Comes before the counter is read and so does not count. It also removes the previous case's
    // image: a pixel that DrawBackground missed would be black, which none of the rows expects.
    device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF000000, 1.0f, 0);
    const std::uint64_t before = device_->GetStats().clears;
    canvas.DrawBackground(0);
    EXPECT_EQ(device_->GetStats().clears - before, c.clears);
    device_->EndScene();
    const gfx::Bitmap image = ReadBack();
    // The point (5, 120) lies in the left bar of Fit, which ends at x = 40. In Fill the picture
    // covers it too.
    EXPECT_TRUE(NearColour(image.Pixel(5, 120), c.bar, 1));
    EXPECT_TRUE(NearColour(image.Pixel(160, 120), c.centre, 1));
  }
}

TEST_F(CanvasDevice, AMissingPictureLeavesAnEmptyQuad) {
  DS_2D_Light canvas;
  canvas.Attach(&scoped_->context);
  // The fake resources hold nothing under this link, so the texture stays null and the size 0.
  // Drawing must still work and show the clear colour.
  canvas.imageLink.SetValue({u"missing.png", 2});
  canvas.CreateResources();
  EXPECT_EQ(canvas.picture.texture, nullptr);
  EXPECT_EQ(canvas.ImageWidth(), 0u);
  EXPECT_EQ(canvas.ImageHeight(), 0u);
  canvas.OnResetDevice();
  canvas.Resize(320, 240);
  device_->BeginScene();
  canvas.DrawBackground(0);
  device_->EndScene();
  EXPECT_TRUE(NearColour(ReadBack().Pixel(160, 120), DS_2D_Light::kClearColour));
}

TEST_F(CanvasDevice, ChangingTheLinkReloadsAndRefitsThePicture) {
  DS_2D_Light canvas;
  Show(canvas, test::MakeTexture(*device_, 200, 100, Regions), PicturePosition::Fit);
  resources_->Add({u"tall.png", 5}, test::SolidTexture(*device_, kRed));
  // Replaces the size of the set, which is what the canvas goes by here; the texture itself is
  // only 4 x 4 texels.
  resources_->sets[{u"tall.png", 5}].width = 100;
  resources_->sets[{u"tall.png", 5}].height = 200;
  // Setting the link is enough: no CreateResources or Resize follows, yet the picture is loaded
  // anew and the view fitted again.
  canvas.imageLink.SetValue({u"tall.png", 5});
  EXPECT_EQ(canvas.ImageWidth(), 100u);
  EXPECT_EQ(scoped_->vm.pictureWidth, 100u);
  // The height decides the scale: 240 / 200 = 1.2, so the picture is 120 wide and starts at (320 -
  // 120) / 2 = 100. The scene context has to hold the same layout, with the right edge at 100 +
  // 120 = 220.
  EXPECT_EQ(scoped_->vm.fitLeft, 100);  // 120 wide, centred in 320
  EXPECT_EQ(scoped_->context.canvas.pictureWidth, 100u);
  EXPECT_FLOAT_EQ(scoped_->context.canvas.fitLeft, 100.0f);
  EXPECT_FLOAT_EQ(scoped_->context.canvas.fitRight, 220.0f);
}

// ---- draw services ---------------------------------------------------------------

// An effect of two passes, each painting one colour half transparent.
constexpr char kTwoPasses[] = R"fx(
technique Main {
  pass Red { PixelShader = glsl R"( void main() { fragColor = vec4(1.0, 0.0, 0.0, 0.5); } )"; }
  pass Blue { PixelShader = glsl R"( void main() { fragColor = vec4(0.0, 0.0, 1.0, 0.5); } )"; }
}
)fx";

TEST_F(CanvasDevice, EffectDrawsRunEveryPassAlphaBlendedAndANullEffectDrawsNothing) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0xFFFFFFFF), PicturePosition::Stretch);
  std::string error;
  const std::string source = kTwoPasses;
  const std::shared_ptr<gfx::Effect> effect =
      gfx::Effect::Create(*device_, std::vector<std::uint8_t>(source.begin(), source.end()), &error);
  ASSERT_TRUE(effect) << error;
  // The blend results below depend on this black, because the effect covers only half of what lies
  // under it in each pass.
  device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF000000, 1.0f, 0);
  const auto before = device_->GetStats().draws;
  device_->BeginScene();
  canvas.DrawQuadEffect(canvas.ScreenQuad(), effect.get());
  device_->EndScene();
  EXPECT_EQ(device_->GetStats().draws - before, 2u);
  // Red at half over black (127.5, 0, 0), then blue at half over that:
  // red 63.75, blue 127.5.
  EXPECT_TRUE(NearColour(ReadBack().Pixel(160, 120), 0xFF400080, 2));
  canvas.DrawQuadEffect(canvas.ScreenQuad(), nullptr);
  // The count is taken from the same start as before, so two still means that the null effect
  // added no draw.
  EXPECT_EQ(device_->GetStats().draws - before, 2u);
}

// One sprite quad over the middle of the target, half-transparent red.
struct SpriteScene {
  // Build has to succeed before the scene is drawn: it sizes the array for one quad, locks it,
  // writes the vertices and unlocks it. The texture is white, so the vertex colour alone decides
  // what is seen.
  DS_SpriteArrayT<PCT> sprites;
  DS_Frame frame;
  std::shared_ptr<gfx::Texture> white;
  bool Build(gfx::Device& device) {
    white = test::SolidTexture(device, 0xFFFFFFFF);
    if (!sprites.Resize(&device, 1) || !sprites.Lock()) return false;
    // The quad covers x 100..220 and y 80..160. Its centre is the probe (160, 120), and (20, 20)
    // lies well outside.
    const float x0 = 100, y0 = 80, x1 = 220, y1 = 160;
    // The corners run bottom left, top left, bottom right, top right, with v = 1 at the bottom.
    // The colour is written as 0 here and set for the whole quad by SetQuadColour.
    sprites.vertices[0] = PCT{x0, y1, 0, 0, 0, 1};
    sprites.vertices[1] = PCT{x0, y0, 0, 0, 0, 0};
    sprites.vertices[2] = PCT{x1, y1, 0, 0, 1, 1};
    sprites.vertices[3] = PCT{x1, y0, 0, 0, 1, 0};
    sprites.SetQuadColour(0, 0x80FF0000);
    sprites.Unlock();
    return true;
  }
};

TEST_F(CanvasDevice, SpriteArraysBlendNormallyOrAdditively) {
  SpriteScene scene;
  DS_2D_Light canvas;
  ASSERT_TRUE(PrepareSprites(scene, canvas));
  struct Case {
    std::int32_t blend;
    std::uint32_t expected;
  };
  // 0.5 red over 0x40 gray: normal 0.5 src + 0.5 dst, additive 0.5 src + dst.
  for (const Case& c : {Case{0, 0xFFA02020}, Case{1, 0xFFC04040}}) {
    // Repainted for each case, since the blend adds to what is there. Red comes to 128 + 32 = 160
    // (A0) when blended normally and to 128 + 64 = 192 (C0) when added; green and blue stay at 32
    // (20) or 64 (40).
    device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF404040, 1.0f, 0);
    SpriteArrayDraw draw;
    draw.frame = &scene.frame;
    draw.texture = scene.white.get();
    draw.blendOption = c.blend;
    draw.mesh = &scene.sprites;
    draw.quadCount = 1;
    canvas.DrawSpriteArray(draw);
    const gfx::Bitmap image = ReadBack();
    EXPECT_TRUE(NearColour(image.Pixel(160, 120), c.expected)) << "blend " << c.blend;
    EXPECT_TRUE(NearColour(image.Pixel(20, 20), 0xFF404040));
  }
}

TEST_F(CanvasDevice, SpritesWithoutAnEffectAreAlphaBlendedWithTheGivenTexture) {
  SpriteScene scene;
  DS_2D_Light canvas;
  ASSERT_TRUE(PrepareSprites(scene, canvas));
  device_->Clear(0, nullptr, gfx::Clear::Target, 0xFF404040, 1.0f, 0);
  // A null effect selects the plain textured draw, which has to give the same pixel as the normal
  // blend of a sprite array. The last two arguments are the first quad and the number of quads.
  canvas.DrawSprites(scene.sprites, nullptr, scene.white.get(), 0, 1);
  EXPECT_TRUE(NearColour(ReadBack().Pixel(160, 120), 0xFFA02020));
  // An empty range draws nothing.
  const auto before = device_->GetStats().draws;
  canvas.DrawSprites(scene.sprites, nullptr, scene.white.get(), 0, 0);
  EXPECT_EQ(device_->GetStats().draws, before);
}

// Every draw sets its own state: a picture with transparency looks the same
// whatever was drawn before it. 50 % red over the clear colour (240, 15, 255):
// red 0.5 x 255 + 0.5 x 240 = 247.5, green 0.5 x 15 = 7.5, blue 0.5 x 255 = 127.5.
TEST_F(CanvasDevice, ATransparentPictureLooksTheSameWhateverWasDrawnBeforeIt) {
  DS_2D_Light canvas;
  Show(canvas, test::SolidTexture(*device_, 0x80FF0000), PicturePosition::Stretch);
  constexpr std::uint32_t kHalfRedOverClear = 0xFFF80780;
  auto background = [&] {
    device_->BeginScene();
    canvas.DrawBackground(0);
    device_->EndScene();
    return ReadBack();
  };
  // Taken before any of the other draws, so it is the reference that each repaint is compared
  // with.
  const gfx::Bitmap first = background();
  EXPECT_TRUE(NearColour(first.Pixel(160, 120), kHalfRedOverClear, 2));

  DS_SimpleMesh<PRC> overlay;  // the slide fade overlay, fully clear
  ASSERT_TRUE(overlay.Create(device_.get(), 4));
  overlay.primitiveCount = 2;
  ASSERT_TRUE(overlay.Lock());
  // Gives (0, 240), (0, 0), (320, 240), (320, 0) for i = 0..3: the first two are on the left, and
  // odd ones are at the top. The colour 0 has alpha 0.
  for (int i = 0; i < 4; ++i) overlay.vertices[i] = PRC{i < 2 ? 0.0f : 320.0f, i % 2 ? 0.0f : 240.0f, 1, 1, 0};
  overlay.Unlock();
  SpriteScene sprites;
  ASSERT_TRUE(sprites.Build(*device_));
  TexturedMesh<PRCT> icons;
  ASSERT_TRUE(icons.Create(device_.get(), 4));
  struct Before {
    const char* name;
    std::function<void()> draw;
  };
  const std::vector<Before> cases = {
      {"fade overlay", [&] { canvas.DrawOverlay(overlay); }},
      {"additive sprite array",
       [&] {
         SpriteArrayDraw draw;
         draw.frame = &sprites.frame;
         draw.texture = sprites.white.get();
         // A background that kept this additive blending would add to the clear colour in full:
         // blue would stay at 255 instead of falling to 127.5.
         draw.blendOption = 1;
         draw.mesh = &sprites.sprites;
         draw.quadCount = 1;
         canvas.DrawSpriteArray(draw);
       }},
      {"icons with point filtering", [&] { canvas.DrawTexturedAlpha(icons, gfx::TextureFilter::Point); }},
  };
  for (const Before& c : cases) {
    // The state left by this draw is what the next background has to cope with. The cases run on
    // one device without a reset, so each also follows the ones before it.
    c.draw();
    const gfx::Bitmap repaint = background();
    EXPECT_EQ(repaint.bgra, first.bgra) << "after the " << c.name;
  }
}

TEST_F(CanvasDevice, OverlayTakesColourAndAlphaFromTheVertices) {
  DS_SimpleMesh<PRC> overlay;
  ASSERT_TRUE(overlay.Create(device_.get(), 4));
  overlay.primitiveCount = 2;
  ASSERT_TRUE(overlay.Lock());
  // Black at alpha 0x80 over white leaves 255 x 127/255 = 127, the 7F expected below.
  overlay.vertices[0] = PRC{0, 240, 1, 1, 0x80000000};
  overlay.vertices[1] = PRC{0, 0, 1, 1, 0x80000000};
  overlay.vertices[2] = PRC{320, 240, 1, 1, 0x80000000};
  overlay.vertices[3] = PRC{320, 0, 1, 1, 0x80000000};
  overlay.Unlock();
  DS_2D_Light canvas;
  canvas.Attach(&scoped_->context);
  canvas.OnResetDevice();
  // Left over by a sprite draw: the overlay must not depend on it.
  device_->SetTextureStageState(0, gfx::TextureStageState::ColorOp, static_cast<std::uint32_t>(gfx::TextureOp::Modulate));
  // With Modulate left in both stages, an overlay that did not set its own state would multiply
  // its colour and alpha by a texture it does not have.
  device_->SetTextureStageState(0, gfx::TextureStageState::AlphaOp, static_cast<std::uint32_t>(gfx::TextureOp::Modulate));
  device_->Clear(0, nullptr, gfx::Clear::Target, 0xFFFFFFFF, 1.0f, 0);
  canvas.DrawOverlay(overlay);
  const gfx::Bitmap image = ReadBack();
  // Opposite corners are probed to show that the overlay reaches the whole target, its vertex
  // positions being target pixels.
  EXPECT_TRUE(NearColour(image.Pixel(0, 0), 0xFF7F7F7F, 2));
  EXPECT_TRUE(NearColour(image.Pixel(319, 239), 0xFF7F7F7F, 2));
}

}  // namespace
}  // namespace vel
