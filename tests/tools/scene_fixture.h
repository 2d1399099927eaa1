#pragma once
// Small fixtures for the authoring tool's tests: a temporary directory,
// solid-colour pictures, and a valid scene to break one setting at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/gfx/load/png_write.h"

namespace vel::test {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vellumine-authoring-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A w x h PNG of one colour (0xAARRGGBB).
inline void WriteSolidPng(const fs::path& path, std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
  gfx::Image image;
  image.width = w;
  image.height = h;
  image.pixels.assign(std::size_t{w} * h, argb);
  ASSERT_TRUE(gfx::WritePng(path.string(), image));
}

// One slide over sky.png (link value 1) with one rain item whose drops come
// from the common module; every check is silent on it.
inline json ValidScene() {
  const json rain{{"DS_RainConstructor", json::object()},
                  {"DS_FlowConstructor", json::object()},
                  {"DS_BaseSpriteProp",
                   {{"DS_ABObj_Constructor", {{"name", "Rain"}}},
                    {"particleCount", 40},
                    {"spriteSize", 30},
                    {"twinkleRate", 1.0},
                    {"texture", {{"module", 31}}}}}};
  const json slide{{"DS_SlideContainer",
                    {{"canvas", {{"DS_2D_Light", {{"imageLink", {{"path", "sky.png"}, {"value", 1}}}}}}},
                     {"items", json::array({rain})}}}};
  const json picture{{"path", "sky.png"},
                     {"value", 1},
                     {"files", json::array({{{"file", {{"name", "sky.png"}, {"path", "sky.png"}}}}})}};
  return json{{"header", "DOZ v 4.0.0"},
              {"root", {{"DS_SlideShow_Light", {{"slides", json::array({slide})}}}}},
              {"resources", {{"DS_DocResManager", {{"pictures", json::array({picture})}}}}}};
}

// The scene's first item's sprite level, to change one setting.
inline json& RainSprite(json& scene) {
  return scene["root"]["DS_SlideShow_Light"]["slides"][0]["DS_SlideContainer"]["items"][0]["DS_BaseSpriteProp"];
}

}  // namespace vel::test
