/*
 * Converts between the B, G, R, A bytes of an image in memory and the R, G, B, A order that the
 * stb libraries read and write. Both directions swap bytes 0 and 2 of each pixel and keep green
 * and alpha.
 */
#include "platform/gfx/bitmap.h"

#include <stb_image.h>
#include <stb_image_write.h>

namespace vel::gfx {

uint32_t Bitmap::Pixel(uint32_t x, uint32_t y) const {
  // Coordinates outside the image read as 0, which is also the value of a transparent black pixel.
  if (x >= width || y >= height) return 0;
  const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool WritePng(const Bitmap& image, const std::string& path) {
  if (image.Empty() || image.bgra.size() < static_cast<size_t>(image.width) * image.height * 4)
    return false;
  std::vector<uint8_t> rgba(image.bgra.size());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgba[i + 0] = image.bgra[i + 2];
    rgba[i + 1] = image.bgra[i + 1];
    rgba[i + 2] = image.bgra[i + 0];
    rgba[i + 3] = image.bgra[i + 3];
  }
  return stbi_write_png(path.c_str(), static_cast<int>(image.width),
                        static_cast<int>(image.height), 4, rgba.data(),
                        static_cast<int>(image.width * 4)) != 0;
}

bool ReadPng(const std::string& path, Bitmap* out) {
  int w = 0, h = 0, n = 0;
  // The last argument makes stb expand any picture to four channels, so the loop can step by 4.
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return false;
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->bgra.resize(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < out->bgra.size(); i += 4) {
    out->bgra[i + 0] = data[i + 2];
    out->bgra[i + 1] = data[i + 1];
    out->bgra[i + 2] = data[i + 0];
    out->bgra[i + 3] = data[i + 3];
  }
  stbi_image_free(data);
  return true;
}

}  // namespace vel::gfx
