// Feeds arbitrary bytes to a loader of outside input; any crash, sanitizer
// report, hang or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gfx/load/effect_params.h"
#include "platform/gfx/load/image.h"
#include "platform/gfx/load/xfile.h"

#if defined(FUZZ_IMAGE)
#include <climits>
// A private copy of stb_image's header reader, to look at the size a picture
// claims before handing it to the decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace {
// Pictures the decoder would accept but that claim more pixels than this are
// skipped: a truncated JPEG that claims 8000 x 6000 costs the decoder the
// whole picture (over a second under the sanitizers), and a fuzzer spending
// its time there learns nothing. Larger claims beyond the decoder's own
// limits are still fed, as their refusal is quick and worth exercising.
constexpr std::size_t kMaxFuzzPixels = std::size_t{1} << 20;

bool WorthDecoding(std::span<const uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return true;  // refused before decoding
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &comp)) return true;
  if (w <= 0 || h <= 0) return true;
  const auto pixels = std::size_t(w) * std::size_t(h);
  const bool decoderRefuses = static_cast<uint32_t>(w) > vel::gfx::kMaxImageSide ||
                              static_cast<uint32_t>(h) > vel::gfx::kMaxImageSide ||
                              pixels * 4 > vel::gfx::kMaxImageBytes;
  return decoderRefuses || pixels <= kMaxFuzzPixels;
}
}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
#if defined(FUZZ_IMAGE)
  if (!WorthDecoding(bytes)) return -1;  // -1: libFuzzer keeps it out of the corpus
  const auto r = vel::gfx::DecodeImage(bytes);
  if (r.ok() && std::size_t{r.value.width} * r.value.height <= kMaxFuzzPixels) {
    // Exercise the scaler on what decoded, small so each run stays quick.
    (void)vel::gfx::ResizeImage(r.value, 1 + r.value.width % 7, 1 + r.value.height % 5);
    (void)vel::gfx::ResizeImage(r.value, 9, 9);
  }
#elif defined(FUZZ_XFILE)
  const auto r = vel::gfx::LoadXMesh(bytes);
  if (r.ok()) (void)vel::gfx::PrepareSceneMesh(r.value);
#elif defined(FUZZ_EFFECT)
  auto r = vel::gfx::ParseEffect(bytes);
  if (r.ok()) {
    vel::gfx::EffectParams p(std::move(r.value));
    for (const auto& param : p.Desc().params) {
      const float v[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
      p.SetFloatArray(param.name, v, 16);
      p.SetTexture(param.name, v);
    }
    for (uint32_t i = 0, n = p.Begin(); i < n; ++i) {
      p.BeginPass(i);
      p.CommitChanges();
      p.EndPass();
    }
    p.End();
  }
#endif
  return 0;
}
