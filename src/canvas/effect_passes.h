#pragma once
// Binds the canvas's effect pass loop to the real effect implementation.
// Include it only where vellumine_gfx_effect is linked (the render host); the
// canvas library itself never calls the effect directly.
#include "canvas/resource_source.h"
#include "platform/gfx/effect.h"

namespace vel {

inline void UseDeviceEffects() {
  EffectPassCalls calls;
  calls.begin = [](gfx::Effect* e) { return e->Begin(); };
  calls.beginPass = [](gfx::Effect* e, std::uint32_t pass) { e->BeginPass(pass); };
  calls.endPass = [](gfx::Effect* e) { e->EndPass(); };
  calls.end = [](gfx::Effect* e) { e->End(); };
  SetEffectPassCalls(std::move(calls));
}

}  // namespace vel
