#include "desktop/scene_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "document/class_registry.h"
#include "platform/gfx/bitmap.h"

namespace vel {
namespace {

// A document of one slide with the default (here: missing) picture and no items.
std::vector<std::uint8_t> OneSlideDocument() {
  SceneDocument doc;
  doc.root->slides.push_back(std::make_shared<DS_SlideContainer>());
  return WriteSceneDocument(doc);
}

// A document of one slide whose picture is 4 x 4 pixels of 50 % red, a PNG
// embedded in the document.
std::vector<std::uint8_t> HalfRedPictureDocument() {
  gfx::Bitmap picture;
  picture.width = picture.height = 4;
  for (int i = 0; i < 16; ++i) picture.bgra.insert(picture.bgra.end(), {0, 0, 255, 128});
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "vellumine_half_red.png";
  if (!gfx::WritePng(picture, path.string())) return {};
  std::ifstream in(path, std::ios::binary);
  FileData file;
  file.name = u"half_red.png";
  file.data = std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  file.size = static_cast<std::uint32_t>(file.data.size());
  std::filesystem::remove(path);
  SceneDocument doc;
  auto slide = std::make_shared<DS_SlideContainer>();
  slide->canvas->imageLink.SetRaw(doc.resources->AddImage({file}, {}));
  doc.root->slides.push_back(slide);
  return WriteSceneDocument(doc);
}

class ScenePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!player_.CreateHeadlessDevice(64, 48, &error)) GTEST_SKIP() << "no headless device: " << error;
  }
  ScenePlayer player_;
};

TEST_F(ScenePlayerTest, IconTextureIsTheWindowSizeAndDrawsOnlyOnceFilled) {
  gfx::Texture* icons = player_.IconTexture();
  ASSERT_NE(icons, nullptr);
  EXPECT_EQ(icons->GetWidth(), 64u);
  EXPECT_EQ(icons->GetHeight(), 48u);
  EXPECT_EQ(icons->GetFormat(), gfx::Format::A8R8G8B8);
  EXPECT_EQ(icons->GetPool(), gfx::Pool::Default);
  EXPECT_NE(icons->GetUsage() & gfx::Usage::Dynamic, 0u);

  player_.StartScene(OneSlideDocument());
  // Opaque red icons over the left half, fully transparent over the right.
  std::vector<std::uint8_t> bgra(64 * 48 * 4, 0);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * 64 + x) * 4];
      p[2] = 255;  // red
      p[3] = 255;  // alpha
    }
  std::shared_ptr<gfx::Surface> level;
  ASSERT_TRUE(gfx::Succeeded(icons->GetSurfaceLevel(0, &level)));
  ASSERT_TRUE(gfx::Succeeded(level->WritePixels(0, 0, 64, 48, bgra.data(), 64 * 4)));

  gfx::Bitmap frame;
  player_.RenderFrame(0.0f);
  ASSERT_TRUE(gfx::Succeeded(player_.Device()->ReadBackBuffer(&frame)));
  EXPECT_NE(frame.Pixel(10, 20) & 0xFFFFFFu, 0xFF0000u);  // not filled yet: not drawn

  player_.SetIconTextureFilled(true);
  player_.RenderFrame(0.1f);
  ASSERT_TRUE(gfx::Succeeded(player_.Device()->ReadBackBuffer(&frame)));
  EXPECT_EQ(frame.Pixel(10, 20) & 0xFFFFFFu, 0xFF0000u);   // the icons cover the scene
  EXPECT_NE(frame.Pixel(50, 20) & 0xFFFFFFu, 0xFF0000u);   // transparent icons show it
  // The icons' filter stays with the icons: a repaint draws the same frame.
  const gfx::Bitmap first = frame;
  player_.Invalidate();
  player_.RenderFrame(0.1f);
  ASSERT_TRUE(gfx::Succeeded(player_.Device()->ReadBackBuffer(&frame)));
  EXPECT_EQ(frame.bgra, first.bgra);
}

// A still picture with transparency shows the same pixels on every expose,
// whatever the desktop icons drawn over the frame before left on the device:
// 50 % red over the clear colour (240, 15, 255) is 247.5, 7.5, 127.5.
TEST_F(ScenePlayerTest, AStillTransparentPictureLooksTheSameOnEveryExpose) {
  const std::vector<std::uint8_t> document = HalfRedPictureDocument();
  ASSERT_FALSE(document.empty());
  player_.StartScene(document);
  ASSERT_TRUE(player_.IsStillScene());
  // Transparent icons: the overlay is drawn (with point filtering) and shows nothing.
  player_.SetIconTextureFilled(true);
  gfx::Bitmap first, again;
  ASSERT_TRUE(player_.RenderFrame(0.0f));
  ASSERT_TRUE(gfx::Succeeded(player_.Device()->ReadBackBuffer(&first)));
  const std::uint32_t centre = first.Pixel(32, 24);
  EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 248, 2);
  EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 7, 2);
  EXPECT_NEAR(static_cast<int>(centre & 0xFF), 128, 2);
  for (int expose = 1; expose <= 2; ++expose) {
    player_.Invalidate();
    ASSERT_TRUE(player_.RenderFrame(0.1f * static_cast<float>(expose)));
    ASSERT_TRUE(gfx::Succeeded(player_.Device()->ReadBackBuffer(&again)));
    EXPECT_EQ(again.bgra, first.bgra) << "expose " << expose;
  }
}

TEST_F(ScenePlayerTest, AStillSceneIsDrawnOnceUntilInvalidated) {
  player_.StartScene(OneSlideDocument());
  EXPECT_TRUE(player_.IsStillScene());
  auto draws = [&] { return player_.Device()->GetStats().draws; };
  player_.RenderFrame(0.0f);
  const auto afterFirst = draws();
  EXPECT_GT(afterFirst, 0u);
  player_.RenderFrame(0.1f);
  player_.RenderFrame(0.2f);
  EXPECT_EQ(draws(), afterFirst);  // nothing can have changed: nothing drawn
  player_.Invalidate();
  player_.RenderFrame(0.3f);
  EXPECT_GT(draws(), afterFirst);  // exposed or resumed: drawn again

  // Two slides fade into each other: not still.
  SceneDocument doc;
  for (int i = 0; i < 2; ++i) doc.root->slides.push_back(std::make_shared<DS_SlideContainer>());
  player_.StartScene(WriteSceneDocument(doc));
  EXPECT_FALSE(player_.IsStillScene());
}

// Every setting that changes the picture draws a still scene again.
TEST_F(ScenePlayerTest, SettingsThatChangeThePictureRedrawAStillScene) {
  const std::pair<const char*, std::function<void()>> settings[] = {
      {"icon smoothing on", [&] { player_.SetIconSmoothing(1); }},
      {"icon smoothing off", [&] { player_.SetIconSmoothing(0); }},
      {"picture position", [&] { player_.SetPicturePosition(2); }},
      {"monitor layout", [&] { player_.SetLayout(player_.Layout()); }},
      {"icons captured", [&] { player_.SetIconTextureFilled(true); }},
  };
  player_.StartScene(OneSlideDocument());
  ASSERT_TRUE(player_.IsStillScene());
  auto drawsOfFrame = [&](float t) {
    const auto before = player_.Device()->GetStats().draws;
    player_.RenderFrame(t);
    return player_.Device()->GetStats().draws - before;
  };
  float t = 0.0f;
  drawsOfFrame(t);
  for (const auto& [name, change] : settings) {
    ASSERT_EQ(drawsOfFrame(t += 0.1f), 0u) << name;
    change();
    EXPECT_GT(drawsOfFrame(t += 0.1f), 0u) << name;
  }
}

TEST_F(ScenePlayerTest, PlaylistWrapsAndAnEmptyOneStartsNothing) {
  player_.StartScene(OneSlideDocument());
  EXPECT_EQ(player_.PlaylistPosition(), 0u);
  player_.NextAudio();
  EXPECT_EQ(player_.PlaylistPosition(), 0u);

  SceneDocument doc;
  doc.root->slides.push_back(std::make_shared<DS_SlideContainer>());
  for (int i = 0; i < 2; ++i) doc.root->audioFiles.push_back(std::make_shared<DS_AudioFile>());
  player_.StartScene(WriteSceneDocument(doc));  // starts the first file: the next is file 1
  EXPECT_EQ(player_.PlaylistPosition(), 1u);
  player_.NextAudio();  // the last file: wraps to the first
  EXPECT_EQ(player_.PlaylistPosition(), 0u);
}

TEST_F(ScenePlayerTest, AnUnreadableDocumentThrowsAndNoDocumentThrowsTheMissingValue) {
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFE, 0xFF, 0x05, 'x'};
  EXPECT_THROW(player_.StartScene(garbage), FormatError);
  try {
    player_.StartScene({});
    ADD_FAILURE() << "no exception";
  } catch (std::uint32_t value) {
    EXPECT_EQ(value, kNoSceneDocument);
  }
}

}  // namespace
}  // namespace vel
