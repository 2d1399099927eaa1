/*
 * Packs 0xAARRGGBB pixels into a PNG held in memory and, for WritePng, puts those bytes into a
 * file. The Image overload and WritePng both end in the pointer overload of EncodePng, which
 * reorders the channels and has stb_image_write deliver its output through Append. An empty vector
 * is the failure signal all along that path.
 */
#include "platform/gfx/load/png_write.h"

#include <climits>
#include <fstream>

// stb_image_write compiled here with internal linkage; we write the file ourselves.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace vel::gfx {

namespace {
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const uint32_t* pixels, uint32_t rowPixels) {
  std::vector<uint8_t> png;
  if (width == 0 || height == 0 || !pixels || rowPixels < width || width > kMaxImageSide || height > kMaxImageSide) {
    return png;
  }
  std::vector<uint8_t> rgba(std::size_t{width} * height * 4);
  uint8_t* o = rgba.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t* row = pixels + std::size_t{y} * rowPixels;
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      const uint32_t p = row[x];
      // The pixel 0x80FF4000 becomes the bytes FF 40 00 80: red, green, blue, then alpha.
      o[0] = static_cast<uint8_t>(p >> 16);
      o[1] = static_cast<uint8_t>(p >> 8);
      o[2] = static_cast<uint8_t>(p);
      o[3] = static_cast<uint8_t>(p >> 24);
    }
  }
  if (!stbi_write_png_to_func(Append, &png, static_cast<int>(width), static_cast<int>(height), 4, rgba.data(),
                              static_cast<int>(width * 4))) {
    png.clear();
  }
  return png;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  // The count must match exactly, because the pointer overload reads height rows of width pixels
  // with no size to check against.
  if (image.empty() || image.pixels.size() != std::size_t{image.width} * image.height) return {};
  return EncodePng(image.width, image.height, image.pixels.data(), image.width);
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  const std::vector<uint8_t> png = EncodePng(image);
  if (png.empty()) {
    if (error) *error = "cannot encode an empty picture as PNG";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()))) {
    // This also covers a path that could not be opened, since a failed stream tests false before
    // any write.
    if (error) *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace vel::gfx
