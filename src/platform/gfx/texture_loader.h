#pragma once
// The texture loader: a picture held in memory (JPEG, PNG, BMP or any format
// the picture decoder reads) becomes a one-level A8R8G8B8 texture in the
// managed pool, of the picture's own size, filled with its pixels; the
// caller is told the picture's width and height. A 512 x 512 copy of a texture
// made with the triangle filter serves the document's GUID pictures.
//
// Contract: called on the device's thread. Outside input never aborts: a
// picture that cannot be decoded or a texture the device cannot create gives
// a null texture and the reason.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/gfx/load/image.h"
#include "platform/gfx/load/load_result.h"

namespace vel::gfx {

class Device;
class Texture;

struct LoadedTexture {
  std::shared_ptr<Texture> texture;
  std::uint32_t width = 0;   // the source picture's own size
  std::uint32_t height = 0;
};

// Decodes the picture and uploads it. A picture larger than the device's
// largest texture is scaled down (triangle filter, aspect kept) to fit; the
// reported size stays the picture's own.
LoadResult<LoadedTexture> CreateTextureFromMemory(Device& device, std::span<const std::uint8_t> bytes);

// Decodes the picture in the named file and uploads it the same way.
LoadResult<LoadedTexture> CreateTextureFromFile(Device& device, const std::string& path);

// Uploads an already decoded picture the same way.
LoadResult<LoadedTexture> CreateTextureFromImage(Device& device, const Image& image);

// A new managed width x height A8R8G8B8 texture holding level 0 of `source`
// scaled with the triangle filter. Null when the source cannot be read (not
// lockable, not 32-bit) or the texture cannot be created.
std::shared_ptr<Texture> CreateResizedCopy(Device& device, Texture& source, std::uint32_t width,
                                           std::uint32_t height);

// Level 0 of a lockable 32-bit texture as a picture (alpha 255 for X8R8G8B8).
// Empty when the texture cannot be read.
Image ReadTextureImage(Texture& texture);

}  // namespace vel::gfx
