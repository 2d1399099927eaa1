/*
 * Holds the two host-installed tables in function-local statics, built on first use, so a setter
 * may run even during another file's static initialisation. Each setter replaces its whole table,
 * and later look-ups and effect draws use the new one.
 */
#include "canvas/resource_source.h"

#include <utility>

namespace vel {

namespace {
CanvasResourceSource& SourceSlot() {
  static CanvasResourceSource source;
  return source;
}
EffectPassCalls& PassSlot() {
  static EffectPassCalls calls;
  return calls;
}
}  // namespace

void SetCanvasResourceSource(CanvasResourceSource source) { SourceSlot() = std::move(source); }
const CanvasResourceSource& GetCanvasResourceSource() { return SourceSlot(); }

const TextureSet* ResolveTextureSet(const DS_ImageFileLink& link) {
  const CanvasResourceSource& s = SourceSlot();
  return s.textureSet ? s.textureSet(link) : nullptr;
}

void SetEffectPassCalls(EffectPassCalls calls) { PassSlot() = std::move(calls); }
const EffectPassCalls& GetEffectPassCalls() { return PassSlot(); }

}  // namespace vel
