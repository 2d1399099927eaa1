#pragma once
// The device for tests that do not look at pixels (they count draws, or check
// what was made and handed on). Today a headless llvmpipe device; pointing
// this one function at another backend moves every such test over.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/device.h"

namespace vel::test {

inline std::unique_ptr<gfx::Device> MakeTestDevice(std::uint32_t width, std::uint32_t height, std::string* error) {
  return gfx::Device::CreateHeadless(width, height, error);
}

}  // namespace vel::test
