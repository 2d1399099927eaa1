/*
 * Turns decoded pictures into single-level A8R8G8B8 textures in the managed pool, and reads such
 * textures back into pictures. The memory and file entry points only decode, then hand over to
 * CreateTextureFromImage, which fits the picture to the device's limits. Creation, filling and the
 * opacity check happen in NewTexture, which the resized copy also uses after reading its source
 * back. Failures travel as a null texture with a reason, or as an empty picture when reading.
 */
#include "platform/gfx/texture_loader.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/device.h"

namespace vel::gfx {

namespace {

// Copies the picture's 0xAARRGGBB pixels into level 0 (B, G, R, A in memory,
// which on a little-endian machine is the same 32-bit value).
bool Upload(Texture& texture, const Image& image) {
  LockedRect lr;
  if (Failed(texture.LockRect(0, &lr, nullptr, 0))) return false;
  const std::size_t rowBytes = std::size_t{image.width} * 4;
  // Rows are copied one at a time because the texture's pitch may exceed the packed row: a picture
  // 3 pixels wide supplies 12 bytes per row, whatever the pitch is.
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(lr.bits) + std::size_t{y} * static_cast<std::size_t>(lr.pitch),
                image.pixels.data() + std::size_t{y} * image.width, rowBytes);
  }
  return Succeeded(texture.UnlockRect(0));
}

std::shared_ptr<Texture> NewTexture(Device& device, const Image& image, std::string* error) {
  std::shared_ptr<Texture> texture;
  const Result r = device.CreateTexture(image.width, image.height, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture);
  if (Failed(r) || !texture) {
    *error = "the device cannot create a " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " texture";
    return nullptr;
  }
  if (!Upload(*texture, image)) {
    *error = "the texture cannot be filled";
    return nullptr;
  }
  // A single pixel with alpha below 255 leaves the texture unmarked.
  if (std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint32_t p) { return (p >> 24) == 0xFF; }))
    texture->MarkOpaque();
  return texture;
}

}  // namespace

LoadResult<LoadedTexture> CreateTextureFromImage(Device& device, const Image& image) {
  // Zero sizes must stop here, since the scale below divides by width and height.
  if (image.empty() || image.width == 0 || image.height == 0) return LoadResult<LoadedTexture>::Fail("empty picture");
  LoadResult<LoadedTexture> result;
  result.value.width = image.width;
  result.value.height = image.height;

  const Caps caps = device.GetDeviceCaps();
  // A limit reported as 0 counts as no limit, so the picture's own size stands in for it.
  const std::uint32_t maxW = caps.max_texture_width ? caps.max_texture_width : image.width;
  const std::uint32_t maxH = caps.max_texture_height ? caps.max_texture_height : image.height;
  std::string error;
  if (image.width > maxW || image.height > maxH) {
    // The smaller ratio satisfies both limits: 4096 x 1024 against 2048 x 2048 gives min(0.5, 2) =
    // 0.5, hence 2048 x 512.
    const double scale = std::min(static_cast<double>(maxW) / image.width, static_cast<double>(maxH) / image.height);
    // Truncation could take a very thin side to 0, so each side is kept at 1 or more.
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * scale));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * scale));
    result.value.texture = NewTexture(device, ResizeImage(image, std::min(w, maxW), std::min(h, maxH)), &error);
  } else {
    result.value.texture = NewTexture(device, image, &error);
  }
  if (!result.value.texture) return LoadResult<LoadedTexture>::Fail(error);
  return result;
}

LoadResult<LoadedTexture> CreateTextureFromMemory(Device& device, std::span<const std::uint8_t> bytes) {
  LoadResult<Image> decoded = DecodeImage(bytes);
  if (!decoded) return LoadResult<LoadedTexture>::Fail(decoded.error);
  return CreateTextureFromImage(device, decoded.value);
}

LoadResult<LoadedTexture> CreateTextureFromFile(Device& device, const std::string& path) {
  LoadResult<Image> decoded = LoadImageFile(path);
  if (!decoded) return LoadResult<LoadedTexture>::Fail(decoded.error);
  return CreateTextureFromImage(device, decoded.value);
}

Image ReadTextureImage(Texture& texture) {
  Image image;
  const Format format = texture.GetFormat();
  // Returns before locking, so there is nothing to unlock; the empty picture is the failure
  // signal.
  if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8) return image;
  LockedRect lr;
  if (Failed(texture.LockRect(0, &lr, nullptr, Lock::ReadOnly))) return image;
  image.width = texture.GetWidth();
  image.height = texture.GetHeight();
  image.pixels.resize(std::size_t{image.width} * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    std::memcpy(image.pixels.data() + std::size_t{y} * image.width,
                static_cast<const std::uint8_t*>(lr.bits) + std::size_t{y} * static_cast<std::size_t>(lr.pitch),
                std::size_t{image.width} * 4);
  }
  texture.UnlockRect(0);
  // The top byte of X8R8G8B8 carries no meaning, so it is forced to 255 to make the pixels valid
  // A8R8G8B8.
  if (format == Format::X8R8G8B8) {
    for (auto& p : image.pixels) p |= 0xFF000000u;
  }
  return image;
}

std::shared_ptr<Texture> CreateResizedCopy(Device& device, Texture& source, std::uint32_t width,
                                           std::uint32_t height) {
  const Image image = ReadTextureImage(source);
  if (image.empty() || width == 0 || height == 0) return nullptr;
  std::string error;
  // The reason in error is dropped here; callers only see null.
  return NewTexture(device, ResizeImage(image, width, height), &error);
}

}  // namespace vel::gfx
