#pragma once
// Golden-frame comparison shared by the rendering tests. A frame matches its
// stored PNG when at most 0.5% of the pixels differ by more than 3 in any
// colour channel (alpha ignored): enough slack for rasteriser rounding, none
// for a sprite in the wrong place. With VELLUMINE_UPDATE_GOLDEN set (and not
// "0") the frame is written as the new golden frame instead.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/gfx/bitmap.h"

namespace vel::test {

inline bool UpdateGolden() {
  const char* v = std::getenv("VELLUMINE_UPDATE_GOLDEN");
  return v && *v && std::string(v) != "0";
}

// Pixels whose colour channels differ by more than `tolerance` (sizes must match).
inline std::size_t DifferingPixels(const gfx::Bitmap& a, const gfx::Bitmap& b, int tolerance) {
  std::size_t off = 0;
  const std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = static_cast<int>(a.bgra[4 * i + c]) - static_cast<int>(b.bgra[4 * i + c]);
      if (d > tolerance || d < -tolerance) {
        ++off;
        break;
      }
    }
  }
  return off;
}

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
    return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                         << ", golden " << golden.width << "x" << golden.height;
  }
  const std::size_t off = DifferingPixels(actual, golden, 3);
  const std::size_t pixels = static_cast<std::size_t>(actual.width) * actual.height;
  if (static_cast<double>(off) > 0.005 * static_cast<double>(pixels)) {
    const std::string dump = (std::filesystem::path(::testing::TempDir()) / ("actual_" + name)).string();
    gfx::WritePng(actual, dump);
    return ::testing::AssertionFailure() << name << ": " << off << " of " << pixels
                                         << " pixels differ (frame written to " << dump << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vel::test
