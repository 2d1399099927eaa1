#pragma once
// A plain 32-bit image as the device reads it back: B, G, R, A bytes per pixel
// (the memory layout of A8R8G8B8), rows top first, no padding.
#include <cstdint>
#include <string>
#include <vector>

namespace vel::gfx {

struct Bitmap {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bgra;  // width * height * 4 bytes

  uint32_t Pixel(uint32_t x, uint32_t y) const;  // A8R8G8B8 value at (x, y)
  bool Empty() const { return width == 0 || height == 0; }
};

// Writes the image as an 8-bit RGBA PNG. False on a write error or an empty image.
bool WritePng(const Bitmap& image, const std::string& path);
// Reads a PNG (or any picture stb_image reads) into an image. False on failure.
bool ReadPng(const std::string& path, Bitmap* out);

}  // namespace vel::gfx
