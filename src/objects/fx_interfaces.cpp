#include "objects/fx_interfaces.h"

#include <utility>

#include "sprites/sprite_array_obj.h"

namespace vel {

namespace {

FxResourceResolver& Resolver() {
  static FxResourceResolver resolver;
  return resolver;
}

// The first frame of the link's picture through the sprite picture lookup,
// or null when there is no lookup or no picture.
std::shared_ptr<gfx::Texture> FirstFrame(const DS_ImageFileLink& link) {
  const SpriteImageResolver& pictures = GetSpriteImageResolver();
  if (!pictures.textureSet || link.Key().Empty()) return nullptr;
  const TextureSet set = pictures.textureSet(link);
  return set.textures.empty() ? nullptr : set.textures.front();
}

}  // namespace

void SetFxResourceResolver(FxResourceResolver resolver) { Resolver() = std::move(resolver); }
const FxResourceResolver& GetFxResourceResolver() { return Resolver(); }

std::shared_ptr<gfx::Effect> ResolveEffect(const DS_HLSLEffectFile& link) {
  const FxResourceResolver& r = Resolver();
  return r.effect ? r.effect(link) : nullptr;
}

std::shared_ptr<gfx::Texture> ResolvePicture(const DocResourceRef& ref) {
  const FxResourceResolver& r = Resolver();
  return r.picture ? r.picture(ref) : nullptr;
}

// ---- effect particle systems ------------------------------------------------

void DS_FXParticleSystemCtrl::PrepareEffect() { effect = ResolveEffect(effectLink); }

bool DS_FXParticleSystemCtrl::ApplyEffectParameters(DrawServices&, ParticleGeomArray&) { return true; }

void DS_FXParticleSystemCtrl::PrepareLegacyPictures() {
  if (const AddImageResource& addImage = GetSpriteImageResolver().addImage) PrepareTextures(addImage);
}

void DS_GlowEffectCtrl::PrepareEffect() {
  DS_FXParticleSystemCtrl::PrepareEffect();
  glowTexture = FirstFrame(secondTextureLink);
  spriteTexture = FirstFrame(texture);
}

void DS_GlowEffectCtrl::BeginFrame() {}

// ---- screen effects ----------------------------------------------------------

void DS_FX_Constructor::AttachResources(std::shared_ptr<gfx::Texture> mask) {
  effect = ResolveEffect(effectLink);
  maskRef.texture = std::move(mask);
}

// ---- particle generators ------------------------------------------------------

bool DS_ParticleGenerator::HitTest(Point) { return false; }

bool DS_ParticleGenerator::UsesSceneCopy() { return false; }

}  // namespace vel
