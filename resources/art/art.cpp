/*
 * Turns a float canvas into packed 8-bit pixels and hands them to stb_image_write. One conversion
 * serves the three writers: PNG asks for four channels, JPEG and BMP for three, which drops alpha
 * without blending it in. A false result means stb could not write the file.
 */
#include "art.h"

#include <cstdio>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace art {

std::vector<std::uint8_t> Canvas::Bytes(bool withAlpha) const {
  const int ch = withAlpha ? 4 : 3;
  std::vector<std::uint8_t> out(static_cast<size_t>(w_) * h_ * ch);
  // Clamping comes before rounding, so 1.7 gives 255 instead of wrapping; 0.5 gives 128.
  auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(Clamp01(v) * 255.0f)); };
  for (size_t i = 0; i < px_.size(); ++i) {
    out[i * ch + 0] = q(px_[i].r);
    out[i * ch + 1] = q(px_[i].g);
    out[i * ch + 2] = q(px_[i].b);
    if (withAlpha) out[i * ch + 3] = q(px_[i].a);
  }
  return out;
}

bool Canvas::WritePng(const std::string& path) const {
  const auto b = Bytes(true);
  return stbi_write_png(path.c_str(), w_, h_, 4, b.data(), w_ * 4) != 0;
}

bool Canvas::WriteJpeg(const std::string& path, int quality) const {
  const auto b = Bytes(false);
  return stbi_write_jpg(path.c_str(), w_, h_, 3, b.data(), quality) != 0;
}

bool Canvas::WriteBmp24(const std::string& path) const {
  const auto b = Bytes(false);
  return stbi_write_bmp(path.c_str(), w_, h_, 3, b.data()) != 0;
}

}  // namespace art
