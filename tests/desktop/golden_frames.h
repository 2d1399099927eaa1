#pragma once
// Golden frames: a rendered image against a PNG stored in the source tree.
// They match when every channel differs by at most 3 on at least 99.5% of
// the pixels. VELLUMINE_UPDATE_GOLDEN=1 writes the images as the new goldens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx/bitmap.h"

namespace vel::test {

inline bool UpdateGolden() {
  const char* v = std::getenv("VELLUMINE_UPDATE_GOLDEN");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// On a mismatch the image is written to the test's temporary directory.
inline ::testing::AssertionResult MatchesGolden(const gfx::Bitmap& actual, const std::filesystem::path& dir,
                                                const std::string& name) {
  const std::filesystem::path path = dir / name;
  if (UpdateGolden()) {
    std::filesystem::create_directories(path.parent_path());
    if (!gfx::WritePng(actual, path.string())) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  gfx::Bitmap golden;
  if (!gfx::ReadPng(path.string(), &golden)) {
    return ::testing::AssertionFailure() << "no golden frame " << path
                                         << " (run with VELLUMINE_UPDATE_GOLDEN=1 to make it)";
  }
  if (golden.width != actual.width || golden.height != actual.height) {
    return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height << ", golden "
                                         << golden.width << "x" << golden.height;
  }
  std::size_t off = 0;
  const std::size_t pixels = static_cast<std::size_t>(actual.width) * actual.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = static_cast<int>(actual.bgra[4 * i + c]) - static_cast<int>(golden.bgra[4 * i + c]);
      if (d > 3 || d < -3) {
        ++off;
        break;
      }
    }
  }
  if (static_cast<double>(off) > 0.005 * static_cast<double>(pixels)) {
    const std::string dump = (std::filesystem::path(::testing::TempDir()) / ("actual_" + name)).string();
    gfx::WritePng(actual, dump);
    return ::testing::AssertionFailure() << name << ": " << off << " of " << pixels
                                         << " pixels differ (frame written to " << dump << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vel::test
