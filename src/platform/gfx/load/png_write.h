#pragma once
// PNG output of A8R8G8B8 pixels (screenshots, headless frames, test fixtures).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/load/image.h"

namespace vel::gfx {

// Encodes pixels (0xAARRGGBB, top row first, rowPixels >= width per row) as
// an RGBA PNG. Returns an empty vector on failure.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint32_t* pixels, uint32_t rowPixels);
std::vector<uint8_t> EncodePng(const Image& image);

// Writes image to path as PNG. On failure returns false and sets *error.
bool WritePng(const std::string& path, const Image& image, std::string* error = nullptr);

}  // namespace vel::gfx
