#pragma once
// Pictures on the CPU: decoding (JPEG, PNG, BMP, TGA, GIF (first frame), PSD
// (composite) and HDR through stb_image) into 32-bit A8R8G8B8 pixels, and scaling with the
// triangle filter the texture loader uses.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/load/load_result.h"

namespace vel::gfx {

// A decoded picture. pixels[y * width + x] is 0xAARRGGBB, top row first;
// in memory each pixel is the bytes B, G, R, A (the A8R8G8B8 texture layout).
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[std::size_t{y} * width + x]; }
};

// Limits that keep a hostile file from exhausting memory.
inline constexpr uint32_t kMaxImageSide = 16384;
inline constexpr std::size_t kMaxImageBytes = std::size_t{256} << 20;  // decoded A8R8G8B8 bytes
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

// Decodes a picture held in memory. Width and height are the source picture's
// own. A picture that cannot be decoded gives an empty image and the reason.
LoadResult<Image> DecodeImage(std::span<const uint8_t> bytes);
// Decodes the picture in the named file.
LoadResult<Image> LoadImageFile(const std::string& path);

// A copy scaled to width x height with the triangle filter, separably per axis:
// along an axis that shrinks, each target pixel is the area-weighted average of
// the source pixels its footprint covers (a box filter with fractional edge
// weights); along an axis that grows, it is the linear interpolation of the two
// nearest source pixel centres (a tent), clamped at the borders. Channels are
// filtered independently (alpha is not premultiplied) and rounded to nearest.
// An empty source or a zero size gives an empty image.
Image ResizeImage(const Image& src, uint32_t width, uint32_t height);

// The 512 x 512 copy of a picture (the document's GUID textures).
inline constexpr uint32_t kGuidTextureSize = 512;
Image ResizeTo512(const Image& src);

}  // namespace vel::gfx
