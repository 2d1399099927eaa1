#include "platform/gfx/load/image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <fstream>

// stb_image compiled here with internal linkage, reading from memory only.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 16384
// Formats left out: stb's PNM reader overflows on hostile headers and reads
// past its buffer for 16-bit files; Softimage PIC is of no use for wallpapers.
#define STBI_NO_PNM
#define STBI_NO_PIC
#include <stb/stb_image.h>

namespace vel::gfx {

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open file '" + path + "'";
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) {
    if (error) *error = "cannot read file '" + path + "'";
    return false;
  }
  if (static_cast<unsigned long long>(size) > maxBytes) {
    if (error) *error = "file '" + path + "' is too large";
    return false;
  }
  out.resize(static_cast<std::size_t>(size));
  in.seekg(0, std::ios::beg);
  if (size > 0 && !in.read(out.data(), size)) {
    if (error) *error = "cannot read file '" + path + "'";
    return false;
  }
  return true;
}

namespace {

// stb_image reads past the end of an uncompressed BMP (header included) as
// zeros; a file too short for the pixels it declares is refused instead.
bool TruncatedBmp(std::span<const uint8_t> data) {
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') return false;
  uint8_t b[54] = {};
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 54), b);
  const auto u16 = [&](std::size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const uint32_t offBits = u32(10), headerSize = u32(14);
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, compression = 0;
  if (headerSize == 12) {  // OS/2 header
    w = u16(18), h = u16(20), bpp = u16(24);
  } else if (headerSize >= 40) {
    w = static_cast<int32_t>(u32(18)), h = static_cast<int32_t>(u32(22)), bpp = u16(28), compression = u32(30);
  } else {
    return false;
  }
  if ((compression != 0 && compression != 3) || w <= 0 || h == 0 || bpp == 0 || bpp > 32) return false;
  const uint64_t rowBytes = (uint64_t(w) * bpp + 31) / 32 * 4;
  const uint64_t rows = uint64_t(h < 0 ? -h : h);
  return uint64_t{offBits} + rowBytes * rows > data.size();
}

// stb_image builds a JPEG Huffman table without checking that its code
// counts add up to at most 256, and then writes past the table. Walk the
// segments the way the decoder reads them and refuse such a table.
bool BadJpegHuffman(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
  const auto at = [&](std::size_t i) -> uint32_t { return i < b.size() ? b[i] : 0; };
  std::size_t pos = 2;
  while (pos + 1 < b.size()) {
    if (b[pos] != 0xFF || b[pos + 1] == 0xFF) {
      ++pos;
      continue;
    }
    const uint32_t m = b[pos + 1];
    if (m == 0xD9) return false;
    if (m == 0x00 || m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    const std::size_t length = at(pos + 2) << 8 | at(pos + 3);
    if (length < 2) return false;
    if (m == 0xC4) {
      int64_t left = int64_t(length) - 2;
      std::size_t p = pos + 4;
      while (left > 0) {
        uint32_t n = 0;
        for (std::size_t i = 0; i < 16; ++i) n += at(p + 1 + i);
        if (n > 256) return true;
        p += 17 + n;
        left -= 17 + int64_t{n};
      }
    }
    pos += 2 + length;
    if (m == 0xDA) {  // entropy-coded data runs to the next marker
      while (pos + 1 < b.size() && !(b[pos] == 0xFF && b[pos + 1] != 0 && !(b[pos + 1] >= 0xD0 && b[pos + 1] <= 0xD7))) {
        ++pos;
      }
    }
  }
  return false;
}

// stb_image grows its buffer to a PNG chunk's declared length before it
// checks the data is there, so a tiny file can claim gigabytes. Every chunk
// must fit in the bytes we have.
bool PngChunkPastEnd(std::span<const uint8_t> b) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) return false;
  std::size_t at = 8;
  while (b.size() - at >= 8) {
    const uint32_t length = uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
    if (uint64_t{length} + 12 > b.size() - at) return true;
    if (b[at + 4] == 'I' && b[at + 5] == 'E' && b[at + 6] == 'N' && b[at + 7] == 'D') return false;
    at += std::size_t{length} + 12;
  }
  return false;
}

// TGA has no signature and stb_image reads missing data as zeros, so a few
// bytes could stand for a huge picture. Uncompressed pixels must all be
// there; run-length data needs at least one packet per 128 pixels.
bool ImplausibleTga(std::span<const uint8_t> data, uint64_t w, uint64_t h) {
  // stb reads a header cut short as zeros too, so the check does the same.
  uint8_t b[18] = {};
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 18), b);
  const auto u16 = [&](std::size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; };
  const uint32_t type = b[2];
  if (u16(12) != w || u16(14) != h || !(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) {
    return false;  // not the TGA stb decoded
  }
  static constexpr const char* kSignatures[] = {"\x89PNG", "\xFF\xD8", "BM", "GIF8", "8BPS", "#?"};
  for (const char* sig : kSignatures) {
    const std::size_t n = std::strlen(sig);
    if (data.size() >= n && std::memcmp(data.data(), sig, n) == 0) return false;
  }
  const uint64_t cmap = b[1] ? uint64_t{u16(5)} * ((b[7] + 7u) / 8) : 0;
  const uint64_t pixelBytes = (b[16] + 7u) / 8;
  const uint64_t pixels = w * h;
  const uint64_t need = 18 + b[0] + cmap + (type < 9 ? pixels * pixelBytes : (pixels + 127) / 128 * (1 + pixelBytes));
  return data.size() < need;
}

}  // namespace

LoadResult<Image> DecodeImage(std::span<const uint8_t> bytes) {
  using R = LoadResult<Image>;
  if (bytes.empty()) return R::Fail("picture data is empty");
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return R::Fail("picture data is too large");
  const int len = static_cast<int>(bytes.size());

  // Check the stated size before decoding, so a header that claims a huge
  // picture is refused without allocating for it.
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) {
    return R::Fail(std::string("unrecognised or corrupt picture: ") + stbi_failure_reason());
  }
  if (w <= 0 || h <= 0) return R::Fail("picture has no pixels");
  if (static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide ||
      std::size_t(w) * std::size_t(h) * 4 > kMaxImageBytes) {
    return R::Fail("picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + ")");
  }

  if (TruncatedBmp(bytes)) return R::Fail("BMP picture is truncated");
  if (BadJpegHuffman(bytes)) return R::Fail("corrupt JPEG picture (bad Huffman table)");
  if (ImplausibleTga(bytes, uint64_t(w), uint64_t(h))) return R::Fail("TGA picture is truncated");
  if (PngChunkPastEnd(bytes)) return R::Fail("PNG picture is truncated or corrupt (a chunk runs past the end)");

  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4);
  if (!rgba) return R::Fail(std::string("cannot decode picture: ") + stbi_failure_reason());
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide ||
      std::size_t(w) * std::size_t(h) * 4 > kMaxImageBytes) {
    stbi_image_free(rgba);
    return R::Fail("picture is too large");
  }

  R r;
  r.value.width = static_cast<uint32_t>(w);
  r.value.height = static_cast<uint32_t>(h);
  r.value.pixels.resize(std::size_t(w) * std::size_t(h));
  const stbi_uc* p = rgba;
  for (uint32_t& px : r.value.pixels) {
    px = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | uint32_t{p[2]};
    p += 4;
  }
  stbi_image_free(rgba);
  return r;
}

LoadResult<Image> LoadImageFile(const std::string& path) {
  std::string data, error;
  if (!ReadWholeFile(path, kMaxImageFileBytes, data, &error)) return LoadResult<Image>::Fail(error);
  auto r = DecodeImage({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  if (!r) r.error = path + ": " + r.error;
  return r;
}

namespace {

// The contributions of source pixels to one target pixel along one axis.
struct Tap {
  uint32_t first = 0;          // first source index
  std::vector<float> weights;  // weights of first, first + 1, ...; they sum to 1
};

std::vector<Tap> AxisTaps(uint32_t srcSize, uint32_t dstSize) {
  std::vector<Tap> taps(dstSize);
  const double ratio = double(srcSize) / double(dstSize);
  for (uint32_t d = 0; d < dstSize; ++d) {
    Tap& t = taps[d];
    if (srcSize >= dstSize) {
      // Box: the target pixel's footprint [lo, hi) in source pixels.
      const double lo = d * ratio, hi = (d + 1) * ratio;
      const auto first = static_cast<uint32_t>(std::floor(lo));
      const auto last = std::min(srcSize - 1, static_cast<uint32_t>(std::ceil(hi)) - 1);
      t.first = first;
      double sum = 0;
      for (uint32_t s = first; s <= last; ++s) {
        const double w = std::min(hi, double(s + 1)) - std::max(lo, double(s));
        t.weights.push_back(static_cast<float>(std::max(0.0, w)));
        sum += std::max(0.0, w);
      }
      for (float& w : t.weights) w = static_cast<float>(static_cast<double>(w) / sum);
    } else {
      // Tent: interpolate between the two source centres around the target centre.
      const double c = (d + 0.5) * ratio - 0.5;
      const double fl = std::floor(c);
      const double f = c - fl;
      const auto i0 = static_cast<int64_t>(fl);
      const auto clampIdx = [&](int64_t i) { return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, srcSize - 1)); };
      const uint32_t a = clampIdx(i0), b = clampIdx(i0 + 1);
      t.first = a;
      if (a == b) {
        t.weights = {1.0f};
      } else {
        t.weights = {static_cast<float>(1.0 - f), static_cast<float>(f)};
      }
    }
  }
  return taps;
}

}  // namespace

Image ResizeImage(const Image& src, uint32_t width, uint32_t height) {
  Image out;
  if (src.empty() || width == 0 || height == 0 || src.pixels.size() != std::size_t{src.width} * src.height) return out;
  if (width > kMaxImageSide || height > kMaxImageSide) return out;
  if (width == src.width && height == src.height) return src;

  const std::vector<Tap> xt = AxisTaps(src.width, width);
  const std::vector<Tap> yt = AxisTaps(src.height, height);

  // Horizontal pass into floats (4 channels: A, R, G, B), then vertical.
  std::vector<float> tmp(std::size_t{width} * src.height * 4);
  for (uint32_t y = 0; y < src.height; ++y) {
    const uint32_t* row = &src.pixels[std::size_t{y} * src.width];
    float* o = &tmp[std::size_t{y} * width * 4];
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      const Tap& t = xt[x];
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const uint32_t p = row[t.first + k];
        const float w = t.weights[k];
        for (int c = 0; c < 4; ++c) acc[c] += w * static_cast<float>((p >> (24 - 8 * c)) & 0xFF);
      }
      std::copy(acc, acc + 4, o);
    }
  }

  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    const Tap& t = yt[y];
    for (uint32_t x = 0; x < width; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const float* p = &tmp[(std::size_t{t.first + static_cast<uint32_t>(k)} * width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += t.weights[k] * p[c];
      }
      uint32_t px = 0;
      for (int c = 0; c < 4; ++c) {
        const auto v = static_cast<uint32_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
        px |= v << (24 - 8 * c);
      }
      out.pixels[std::size_t{y} * width + x] = px;
    }
  }
  return out;
}

Image ResizeTo512(const Image& src) { return ResizeImage(src, kGuidTextureSize, kGuidTextureSize); }

}  // namespace vel::gfx
