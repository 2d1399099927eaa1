#pragma once
// The device for tests that do not look at pixels (they count draws, or check
// what was made and handed on): the counting null backend, which needs no EGL.
// Tests that probe pixels make a headless llvmpipe device themselves.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gfx/device.h"

namespace vel::test {

inline std::unique_ptr<gfx::Device> MakeTestDevice(std::uint32_t width, std::uint32_t height, std::string* error) {
  return gfx::Device::CreateNull(width, height, error);
}

}  // namespace vel::test
