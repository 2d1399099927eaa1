// Feeds arbitrary bytes to a loader of outside input; any crash, sanitizer
// report, hang or runaway allocation is a bug.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/gfx/load/effect_params.h"
#include "platform/gfx/load/image.h"
#include "platform/gfx/load/xfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
#if defined(FUZZ_IMAGE)
  const auto r = vel::gfx::DecodeImage(bytes);
  if (r.ok() && std::size_t{r.value.width} * r.value.height <= (1u << 20)) {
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
