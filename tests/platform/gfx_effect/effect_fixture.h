#pragma once
// A headless device with helpers to build effects from text and draw a
// full-target quad once per pass.
#include <string>
#include <string_view>

#include "gfx_fixture.h"
#include "platform/gfx/effect.h"

namespace vel::gfx::testing {

class EffectTest : public GfxTest {
 protected:
  std::shared_ptr<Effect> Make(std::string_view text, std::string* error = nullptr) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    return Effect::Create(*dev, {p, text.size()}, error);
  }

  // Every pass of the current technique over the whole target.
  void DrawPasses(Effect& fx, Color diffuse = 0xFFFFFFFF) {
    const std::uint32_t n = fx.Begin();
    ASSERT_GT(n, 0u);
    for (std::uint32_t p = 0; p < n; ++p) {
      fx.BeginPass(p);
      ASSERT_EQ(TexturedQuad(diffuse), Result::Ok);
      fx.EndPass();
    }
    fx.End();
  }
};

}  // namespace vel::gfx::testing
