#pragma once
// Where the canvas gets what it does not own: the textures behind picture
// links, the document resources' device reset, and the running of an effect's
// passes. Each is a small table the host fills in at start-up, so the canvas
// links without the document resource manager and without the effect
// implementation, and tests can put fakes in their place.
//
//   SetCanvasResourceSource({...})   textures of links and the resources' reset
//   SetEffectPassCalls({...})        Begin / BeginPass / EndPass / End of an effect
//
// The host normally installs both from the headers that bind them to the real
// implementations: canvas/doc_res_source.h and canvas/effect_passes.h.
//
// Contract: one thread (the render thread). An empty table entry means "not
// available yet": texture look-ups then give null (the canvas does nothing),
// the reset does nothing, and effect draws draw nothing.
#include <cstdint>
#include <functional>

#include "docres/file_link.h"
#include "docres/texture_set.h"

namespace vel {
namespace gfx {
class Effect;
}

struct CanvasResourceSource {
  // The link's texture set. Null means nothing can be looked up yet (no
  // document resources): callers then leave their textures as they are. A
  // missing picture is an empty set, not null.
  std::function<const TextureSet*(const DS_ImageFileLink&)> textureSet;
  // The document resources' reaction to a device reset (their effects).
  std::function<void()> resetDevice;
};

void SetCanvasResourceSource(CanvasResourceSource source);
const CanvasResourceSource& GetCanvasResourceSource();

// The link's texture set through the installed source, or null.
const TextureSet* ResolveTextureSet(const DS_ImageFileLink& link);

// The pass loop of an effect. The effect pointer is the one the caller gave
// the draw service; the table only forwards it.
struct EffectPassCalls {
  std::function<std::uint32_t(gfx::Effect*)> begin;  // pass count
  std::function<void(gfx::Effect*, std::uint32_t)> beginPass;
  std::function<void(gfx::Effect*)> endPass;
  std::function<void(gfx::Effect*)> end;

  bool Complete() const { return begin && beginPass && endPass && end; }
};

void SetEffectPassCalls(EffectPassCalls calls);
const EffectPassCalls& GetEffectPassCalls();

// Runs draw() once per pass of the effect, between BeginPass and EndPass, the
// whole loop between Begin and End. A null effect or an incomplete table
// draws nothing.
template <class Draw>
void ForEachEffectPass(gfx::Effect* effect, Draw&& draw) {
  const EffectPassCalls& calls = GetEffectPassCalls();
  if (!effect || !calls.Complete()) return;
  const std::uint32_t passes = calls.begin(effect);
  for (std::uint32_t p = 0; p < passes; ++p) {
    calls.beginPass(effect, p);
    draw();
    calls.endPass(effect);
  }
  calls.end(effect);
}

}  // namespace vel
