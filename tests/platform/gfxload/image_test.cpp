/*
 * Exercises the picture loader with files built in memory and on disk, then the resizer with small
 * pictures whose results can be worked out by hand. Valid input comes from EncodePng, the stb JPEG
 * writer and a hand-made BMP. The broken input is mostly made by patching such files or a bare
 * header. Every decode failure must give an empty image together with a reason. Pixels are
 * 0xAARRGGBB words, stored row by row from the top.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/gfx/load/image.h"
#include "platform/gfx/load/png_write.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace vel::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// The stb writer delivers its output in pieces through this callback, so each piece is appended;
// ctx must point to the Bytes being filled.
void AppendBytes(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Image MakeImage(uint32_t w, uint32_t h, std::vector<uint32_t> px) { return Image{w, h, std::move(px)}; }

// A 24-bit bottom-up BMP written by hand; pixels are 0xAARRGGBB (alpha dropped).
Bytes MakeBmp(uint32_t w, uint32_t h, const std::vector<uint32_t>& px) {
  // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and become 12.
  const uint32_t rowBytes = (w * 3 + 3) & ~3u;
  const uint32_t dataSize = rowBytes * h;
  // 54 is the 14-byte file header plus the 40-byte info header. Zero filling also sets the
  // compression field to none and clears the row padding.
  Bytes b(54 + dataSize, 0);
  // Offsets such as 2 and 10 are not aligned for a 32-bit store, hence the memcpy. It writes the
  // host's byte order, which has to be little-endian to match the format.
  const auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  const auto put16 = [&](std::size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // A positive height means the bottom row is stored first, which is why the loop below writes row
  // y at h - 1 - y.
  put32(22, h);
  put16(26, 1);
  put16(28, 24);
  put32(34, dataSize);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = &b[54 + std::size_t{h - 1 - y} * rowBytes];
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = px[y * w + x];
      row[x * 3 + 0] = static_cast<uint8_t>(p);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p >> 16);
    }
  }
  return b;
}

TEST(ImageDecode, PngRoundTripKeepsEveryPixelAndAlpha) {
  // The third pixel has alpha 0 but full blue, so a loader that multiplied colours by alpha or
  // cleared hidden pixels would fail.
  const Image src = MakeImage(3, 2, {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF123456, 0x7Fabcdef, 0xFFFFFFFF});
  const Bytes png = EncodePng(src);
  ASSERT_FALSE(png.empty());
  const auto r = DecodeImage(png);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.width, 3u);
  EXPECT_EQ(r.value.height, 2u);
  EXPECT_EQ(r.value.pixels, src.pixels);
  // A8R8G8B8 in memory: B, G, R, A.
  uint8_t bytes[4];
  std::memcpy(bytes, &r.value.pixels[3], 4);
  EXPECT_EQ(bytes[0], 0x56);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(bytes[2], 0x12);
  EXPECT_EQ(bytes[3], 0xFF);
}

TEST(ImageDecode, BmpWrittenByHandDecodesOpaque) {
  const std::vector<uint32_t> px = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00102030, 0x00FFFFFF, 0x00000000};
  const auto r = DecodeImage(MakeBmp(3, 2, px));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.value.width, 3u);
  ASSERT_EQ(r.value.height, 2u);
  // The file has no alpha channel, so the decoder must fill in 0xFF. Three pixels per row also
  // make it skip padding.
  for (std::size_t i = 0; i < px.size(); ++i) EXPECT_EQ(r.value.pixels[i], px[i] | 0xFF000000) << i;
}

TEST(ImageDecode, JpegDecodesToItsSizeAndApproximateColours) {
  // 16 x 8: left half red, right half blue, in whole 8 x 8 blocks.
  const int w = 16, h = 8;
  std::vector<uint8_t> rgb(w * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(y * w + x) * 3];
      p[0] = x < 8 ? 220 : 20;
      p[1] = 40;
      p[2] = x < 8 ? 30 : 200;
    }
  }
  Bytes jpg;
  ASSERT_TRUE(stbi_write_jpg_to_func(AppendBytes, &jpg, w, h, 3, rgb.data(), 95));
  const auto r = DecodeImage(jpg);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.width, 16u);
  EXPECT_EQ(r.value.height, 8u);
  // JPEG is lossy, so each colour may differ by up to 12, but alpha must be exactly opaque. The
  // casts to int keep the differences signed.
  const auto near = [](uint32_t px, int rr, int gg, int bb) {
    return (px >> 24) == 0xFF && std::abs(int((px >> 16) & 0xFF) - rr) <= 12 &&
           std::abs(int((px >> 8) & 0xFF) - gg) <= 12 && std::abs(int(px & 0xFF) - bb) <= 12;
  };
  // Both samples lie well away from the colour edge at x = 8.
  EXPECT_TRUE(near(r.value.At(2, 3), 220, 40, 30)) << std::hex << r.value.At(2, 3);
  EXPECT_TRUE(near(r.value.At(13, 4), 20, 40, 200)) << std::hex << r.value.At(13, 4);
}

TEST(ImageDecode, FileRoundTripThroughWritePng) {
  const auto dir = std::filesystem::temp_directory_path() / ("vel_gfxload_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "pic.png").string();
  const Image src = MakeImage(2, 2, {0xFF010203, 0xFF040506, 0x80070809, 0xFF0A0B0C});
  std::string error;
  ASSERT_TRUE(WritePng(path, src, &error)) << error;
  const auto r = LoadImageFile(path);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.pixels, src.pixels);

  const auto missing = LoadImageFile((dir / "absent.png").string());
  EXPECT_FALSE(missing.ok());
  // The message must name the file, so that a failed load can be traced.
  EXPECT_NE(missing.error.find("absent.png"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(ImageDecode, BadPicturesGiveAnEmptyImageAndAReason) {
  const Bytes png = EncodePng(MakeImage(4, 4, std::vector<uint32_t>(16, 0xFF336699)));
  Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  Bytes garbage(300);
  // A fixed formula gives the same bytes on every run, starting with 11, 48, 85.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  // A PNG header claiming 100000 x 100000 pixels (IHDR width/height are big-endian at 16 and 20).
  Bytes huge = png;
  for (int at : {16, 20}) {
    // 0x000186A0 is 100000.
    huge[at] = 0x00;
    huge[at + 1] = 0x01;
    huge[at + 2] = 0x86;
    huge[at + 3] = 0xA0;
  }
  // A BMP header claiming 20000 x 20000 pixels with no data behind it.
  Bytes hugeBmp = MakeBmp(1, 1, {0});
  const uint32_t side = 20000;
  // Width is at offset 18 and height at 22, as in MakeBmp. The file itself holds just 58 bytes.
  std::memcpy(&hugeBmp[18], &side, 4);
  std::memcpy(&hugeBmp[22], &side, 4);
  Bytes bmpTruncated = MakeBmp(8, 8, std::vector<uint32_t>(64, 0x123456));
  // A whole 8 x 8 file has 54 + 8 * 24 = 246 bytes; 70 leaves 16 bytes of pixel data, less than
  // one row.
  bmpTruncated.resize(70);

  // An IDAT chunk that claims 1.2 GB in a 91-byte file (found by fuzzing).
  Bytes hugeChunk = png;
  // Chunks start after the 8-byte signature. Each has a 4-byte big-endian length, a 4-byte type,
  // the data and a 4-byte checksum, so the next one is len + 12 further on: from IHDR at 8 with 13
  // bytes of data to 33.
  for (std::size_t at = 8; at + 8 < hugeChunk.size();) {
    const uint32_t len = uint32_t{hugeChunk[at]} << 24 | uint32_t{hugeChunk[at + 1]} << 16 |
                         uint32_t{hugeChunk[at + 2]} << 8 | hugeChunk[at + 3];
    if (std::memcmp(&hugeChunk[at + 4], "IDAT", 4) == 0) {
      hugeChunk[at] = 0x48;
      hugeChunk[at + 1] = 0x52;
      break;
    }
    at += len + 12;
  }
  // A run-length TGA header claiming 2656 x 11380 pixels in 63 bytes (found by fuzzing).
  Bytes rleTga(63, 0);
  rleTga[2] = 10;
  // Width and height are little-endian here: 0x0A60 is 2656 and 0x2C74 is 11380, at 24 bits per
  // pixel.
  rleTga[12] = 0x60, rleTga[13] = 0x0A, rleTga[14] = 0x74, rleTga[15] = 0x2C, rleTga[16] = 24;
  Bytes plainTga = rleTga;
  // Type 2 is uncompressed. After the 18-byte header 45 of the 63 bytes remain, three too few.
  plainTga[2] = 2, plainTga[12] = 4, plainTga[13] = 0, plainTga[14] = 4, plainTga[15] = 0;  // 4 x 4 needs 48 bytes
  Bytes shortTga(plainTga.begin(), plainTga.begin() + 17);  // not even a whole header
  shortTga[12] = 0xFF, shortTga[13] = 0x3F;
  // PNM is not read at all (stb's reader is unsafe on hostile files).
  const std::string pnm = "P6\n4 4\n65535\n" + std::string(96, 'x');
  // A BMP header cut short that claims 7939 x 8188 pixels (found by fuzzing).
  Bytes shortBmp = MakeBmp(1, 1, {0});
  shortBmp.resize(31);
  // 0x1F03 is 7939 and 0x1FFC is 8188. The cut at 31 bytes falls inside the info header, just
  // after the bit depth.
  shortBmp[18] = 0x03, shortBmp[19] = 0x1F, shortBmp[22] = 0xFC, shortBmp[23] = 0x1F, shortBmp[28] = 8;
  // A JPEG Huffman table with more than 256 codes (found by fuzzing).
  std::vector<uint8_t> rgb(8 * 8 * 3, 128);
  Bytes badJpeg;
  ASSERT_TRUE(stbi_write_jpg_to_func(AppendBytes, &badJpeg, 8, 8, 3, rgb.data(), 90));
  // The untouched file must decode first, so that the later failure is due to the patched table.
  ASSERT_TRUE(DecodeImage(badJpeg).ok());
  for (std::size_t i = 2; i + 1 < badJpeg.size(); ++i) {
    // FF C4 starts a Huffman table segment. Two length bytes and one table id follow the marker,
    // so the 16 code counts begin at i + 5. Two counts of 255 already add up to 510 codes.
    if (badJpeg[i] == 0xFF && badJpeg[i + 1] == 0xC4) {
      badJpeg[i + 5 + 15] = 0xFF;  // the last code count of the first table
      badJpeg[i + 5 + 14] = 0xFF;
      break;
    }
  }
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"huge png chunk", hugeChunk}, {"short bmp header", shortBmp}, {"jpeg huffman", badJpeg}, {"rle tga", rleTga}, {"truncated tga", plainTga}, {"short tga header", shortTga},
               {"pnm", Bytes(pnm.begin(), pnm.end())},{"empty", {}},           {"garbage", garbage},    {"truncated png", truncated},
               {"huge png", huge},      {"huge bmp", hugeBmp},   {"truncated bmp", bmpTruncated}};
  for (const auto& c : cases) {
    const auto r = DecodeImage(c.bytes);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_TRUE(r.value.empty()) << c.name;
    EXPECT_EQ(r.value.width, 0u) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
  }
}

TEST(ImageResize, BoxFilterAveragesWholeBlocks) {
  // 4 x 4 checkerboard of black/transparent and white/opaque: every 2 x 2 block averages to 127.5 -> 128.
  std::vector<uint32_t> px(16);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) px[y * 4 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0x00000000;
  }
  const Image out = ResizeImage(MakeImage(4, 4, px), 2, 2);
  ASSERT_EQ(out.width, 2u);
  ASSERT_EQ(out.height, 2u);
  // Alpha is averaged like the colours and does not weight them: two of the four pixels are 255 in
  // each channel, so all four bytes become 0x80.
  for (uint32_t p : out.pixels) EXPECT_EQ(p, 0x80808080u);
}

TEST(ImageResize, BoxFilterWeighsPartlyCoveredPixelsByArea) {
  // 3 x 3 -> 2 x 2: each target covers 1.5 source pixels per axis, weights 2/3 and 1/3.
  const std::vector<uint32_t> blue = {0, 30, 60, 90, 120, 150, 180, 210, 240};
  std::vector<uint32_t> px;
  for (uint32_t b : blue) px.push_back(0xFF000000 | b);
  const Image out = ResizeImage(MakeImage(3, 3, px), 2, 2);
  ASSERT_EQ(out.pixels.size(), 4u);
  // Worked through: the top row gives 0 * 2/3 + 30 * 1/3 = 10, the middle row 90 * 2/3 + 120 * 1/3
  // = 100, and together 10 * 2/3 + 100 * 1/3 = 40.
  EXPECT_EQ(out.At(0, 0), 0xFF000000u | 40);
  EXPECT_EQ(out.At(1, 0), 0xFF000000u | 80);
  EXPECT_EQ(out.At(0, 1), 0xFF000000u | 160);
  EXPECT_EQ(out.At(1, 1), 0xFF000000u | 200);
}

TEST(ImageResize, UpscaleInterpolatesBetweenPixelCentres) {
  const Image out = ResizeImage(MakeImage(2, 1, {0xFF000000, 0xFF0000FF}), 4, 1);
  ASSERT_EQ(out.pixels.size(), 4u);
  // Target centres map to -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two fall beyond
  // the end centres and take the end pixel's value unchanged.
  EXPECT_EQ(out.pixels[0] & 0xFF, 0u);
  EXPECT_EQ(out.pixels[1] & 0xFF, 64u);   // 0.25 of the way
  EXPECT_EQ(out.pixels[2] & 0xFF, 191u);  // 0.75 of the way
  EXPECT_EQ(out.pixels[3] & 0xFF, 255u);
}

TEST(ImageResize, GuidCopyIs512SquareAndEmptyStaysEmpty) {
  const Image out = ResizeTo512(MakeImage(3, 2, std::vector<uint32_t>(6, 0xFF204060)));
  EXPECT_EQ(out.width, 512u);
  EXPECT_EQ(out.height, 512u);
  // The last pixel is checked because a filter that reads past the border would show there first;
  // a single-colour source must stay exactly that colour.
  EXPECT_EQ(out.At(511, 511), 0xFF204060u);
  EXPECT_TRUE(ResizeTo512(Image{}).empty());
  // A target side of zero gives an empty image.
  EXPECT_TRUE(ResizeImage(MakeImage(1, 1, {1}), 0, 4).empty());
}

}  // namespace
}  // namespace vel::gfx
