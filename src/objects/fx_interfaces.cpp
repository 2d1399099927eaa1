#include "objects/fx_interfaces.h"

#include "docres/scene_resources.h"
#include "sprites/sprite_array_obj.h"

namespace vel {

namespace {

// The first frame of the link's picture in the context's resources, or null
// when there are no resources or no picture.
std::shared_ptr<gfx::Texture> FirstFrame(SceneContext& context, const DS_ImageFileLink& link) {
  if (!context.resources || link.Key().Empty()) return nullptr;
  const TextureSet& set = context.resources->GetTextureSet(link);
  return set.textures.empty() ? nullptr : set.textures.front();
}

}  // namespace

// ---- effect particle systems ------------------------------------------------

void DS_FXParticleSystemCtrl::PrepareEffect(SceneContext& context) {
  effect = context.resources ? context.resources->GetEffect(effectLink) : nullptr;
}

bool DS_FXParticleSystemCtrl::ApplyEffectParameters(DrawServices&, ParticleGeomArray&) { return true; }

void DS_FXParticleSystemCtrl::PrepareLegacyPictures(SceneContext& context) { PrepareLegacyTextures(*this, context); }

void DS_GlowEffectCtrl::PrepareEffect(SceneContext& context) {
  DS_FXParticleSystemCtrl::PrepareEffect(context);
  glowTexture = FirstFrame(context, secondTextureLink);
  spriteTexture = FirstFrame(context, texture);
}

void DS_GlowEffectCtrl::BeginFrame() {}

// ---- screen effects ----------------------------------------------------------

void DS_FX_Constructor::AttachResources(SceneContext& context) {
  SceneResources* resources = context.resources;
  effect = resources ? resources->GetEffect(effectLink) : nullptr;
  maskRef.texture = resources ? resources->GetGuidImage(maskRef.guid) : nullptr;
}

// ---- particle generators ------------------------------------------------------

bool DS_ParticleGenerator::HitTest(Point) { return false; }

bool DS_ParticleGenerator::UsesSceneCopy() { return false; }

}  // namespace vel
