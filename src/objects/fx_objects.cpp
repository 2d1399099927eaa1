#include "objects/fx_objects.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

#include "params/color.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace vel {

namespace {

// A fresh random (version 4) GUID. Drawn from the system's entropy source,
// not from the shared generator, so making an object leaves the seeded
// random sequences of the scene as they are.
Guid NewGuid() {
  std::random_device entropy;
  Guid guid;
  for (std::size_t i = 0; i < guid.bytes.size(); i += 4) {
    const std::uint32_t word = entropy();
    for (std::size_t k = 0; k < 4; ++k) guid.bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  guid.bytes[6] = static_cast<std::uint8_t>((guid.bytes[6] & 0x0F) | 0x40);
  guid.bytes[8] = static_cast<std::uint8_t>((guid.bytes[8] & 0x3F) | 0x80);
  return guid;
}

template <class T>
T* Require(T* item, const char* what) {
  if (!item) throw std::invalid_argument(what);
  return item;
}

// The mode the canvas sets up the view in for drawing into a target of an
// object's own: without the camera and picture position.
constexpr int kOwnTargetMode = 3;

}  // namespace

// ---- CreateObject of the item bases ----------------------------------------------

std::unique_ptr<DS_ABObj> DS_GlowEffectCtrl::CreateObject(SceneContext& context) {
  PrepareLegacyPictures(context);
  return std::make_unique<DS_GlowingObj>(CloneAs<DS_GlowEffectCtrl>(*this), context);
}

std::unique_ptr<DS_ABObj> DS_FX_Constructor::CreateObject(SceneContext& context) {
  return std::make_unique<DS_BrushObj>(CloneAs<DS_FX_Constructor>(*this), context);
}

std::unique_ptr<DS_ABObj> DS_ParticleGenerator::CreateObject(SceneContext& context) {
  return std::make_unique<DS_ParticlesObj>(CloneAs<DS_ParticleGenerator>(*this), context);
}

// ---- DS_FXObj ------------------------------------------------------------------------

DS_FXObj::DS_FXObj(std::unique_ptr<DS_FXParticleSystemCtrl> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)),
      fxProp_(Require(static_cast<DS_FXParticleSystemCtrl*>(constructor.get()), "DS_FXObj needs an item")) {
  // Effect quads take their proportions from the item, not from a picture.
  sprites.bufferDevice = context.device;
  sprites.Attach(*fxProp_, 1.0f);
  fxProp_->PrepareEffect(context);
}

DS_FXObj::~DS_FXObj() = default;

void DS_FXObj::Render(DrawServices& services) {
  // The parameters are applied even without an effect: members keep
  // per-frame state there.
  if (fxProp_->ApplyEffectParameters(services, sprites) && fxProp_->effect) {
    services.DrawColoredEffect(sprites, fxProp_->effect.get());
  }
}

void DS_FXObj::Advance(float localTime) {
  sprites.StepParticles(localTime);
  sprites.FillQuads();
}

// ---- DS_GlowingObj ---------------------------------------------------------------

gfx::Vec4 GlowBlendColor(const DS_GlowEffectCtrl& glow) {
  const float strength = glow.timeLine.Visibility() * glow.GlowStrength();
  return ColorToVector(glow.glowColour.Value(), strength);
}

DS_GlowingObj::DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> clone, SceneContext& context)
    : DS_FXObj(std::move(clone), context),
      glowKey(NewGuid()),
      glowProp_(static_cast<DS_GlowEffectCtrl*>(&FxProp())) {
  glowTarget.Create(context.device, kGlowTargetSize, kGlowTargetSize);
}

DS_GlowingObj::~DS_GlowingObj() = default;

void DS_GlowingObj::Render(DrawServices& canvas) {
  DS_GlowEffectCtrl& glow = *glowProp_;
  gfx::Effect* effect = glow.effect.get();
  if (!effect) {
    // No glow without the effect: the sprites alone, alpha blended.
    canvas.DrawSprites(sprites, nullptr, glow.spriteTexture.get(), 0, static_cast<int>(sprites.DrawCount()));
    return;
  }
  const gfx::Vec4 colour = GlowBlendColor(glow);

  // Without a target of its own there is no glow to draw: drawing the glow
  // pass onto the scene instead would flood it.
  if (CanComposite()) {
    canvas.SetEffectTexture(effect, "Texture1", glow.glowTexture.get());
    canvas.SetEffectTechnique(effect, "Blend_Max");
    glowTarget.Begin();
    canvas.BeginTarget(glowTarget, kOwnTargetMode);
    canvas.ClearTarget(0x00000000);
    canvas.DrawColoredEffect(sprites, effect);
    glowTarget.Finish(false);
    canvas.EndTarget();

    canvas.SetEffectTechnique(effect, glow.additive.Value() == 1 ? "Blend_Screen" : "Blend_Normal");
    const float blend[4] = {colour.x, colour.y, colour.z, colour.w};
    canvas.SetEffectFloats(effect, "BlendColor", blend);
    canvas.SetEffectTexture(effect, "Texture1", canvas.SceneTexture());
    canvas.SetEffectTexture(effect, "Texture2", glowTarget.current.get());
    canvas.DrawQuadEffect(canvas.ScreenQuad(), effect);
  }

  canvas.SetEffectTechnique(effect, "Common");
  canvas.SetEffectTexture(effect, "Texture1", glow.spriteTexture.get());
  canvas.DrawColoredEffect(sprites, effect);
}

bool DS_GlowingObj::CanComposite() {
  if (!glowProp_->effect || !glowTarget.device) return false;
  // The target's textures do not survive every device change; a glow
  // object made before the device had none at all.
  if (!glowTarget.Valid()) glowTarget.Create(glowTarget.device, kGlowTargetSize, kGlowTargetSize);
  return glowTarget.Valid();
}

int DS_GlowingObj::UsesSceneCopy() { return enabled != 0 && CanComposite() ? 1 : 0; }

void DS_GlowingObj::Advance(float localTime) {
  glowProp_->BeginFrame();
  DS_FXObj::Advance(localTime);
}

// ---- DS_BrushObj -------------------------------------------------------------------

DS_BrushObj::DS_BrushObj(std::unique_ptr<DS_FX_Constructor> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)),
      fx_(Require(static_cast<DS_FX_Constructor*>(constructor.get()), "DS_BrushObj needs an item")) {
  fx_->AttachResources(context);
}

DS_BrushObj::~DS_BrushObj() = default;

void DS_BrushObj::Render(DrawServices& services) {
  fx_->RenderEffect(services);
}

void DS_BrushObj::Reserved2(int value) { fx_->Reserved6(value); }

// An effect that could not be loaded draws nothing: asking for a copy would
// leave the scene in the copy and an empty target on the screen.
int DS_BrushObj::UsesSceneCopy() { return fx_->mode.Value() != 0 && enabled != 0 && fx_->effect ? 1 : 0; }

void DS_BrushObj::Advance(float localTime) { fx_->StepTime(localTime); }

// ---- DS_ParticlesObj -------------------------------------------------------------

DS_ParticlesObj::DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)),
      generator_(Require(static_cast<DS_ParticleGenerator*>(constructor.get()), "DS_ParticlesObj needs an item")),
      device_(context.device) {
  batches.clear();
  counts.clear();
  generator_->PrepareObject(*this, context);
}

DS_ParticlesObj::~DS_ParticlesObj() = default;

void DS_ParticlesObj::Render(DrawServices& services) {
  generator_->RenderParticles(services, *this);
}

void DS_ParticlesObj::Reserved2(int value) { generator_->Reserved6(value); }

int DS_ParticlesObj::UsesSceneCopy() { return generator_->UsesSceneCopy() ? 1 : 0; }

bool DS_ParticlesObj::HitTest(const SceneContext&, Point p) { return generator_->HitTest(p); }

void DS_ParticlesObj::Advance(float localTime) { generator_->AdvanceParticles(localTime, *this); }

void DS_ParticlesObj::CreateBatches(std::size_t n) {
  batches.clear();
  counts.assign(n, 0);
  batches.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    batches.push_back(std::make_unique<Batch>());
    batches.back()->bufferDevice = device_;
  }
}

bool DS_ParticlesObj::EnsureBatch(std::size_t i, std::uint32_t quads) {
  if (i >= batches.size()) return false;
  Batch& batch = *batches[i];
  const std::uint32_t held = std::min(quads, ParticleGeomArray::kMaxQuads);
  const bool tooSmall = batch.trianglesInIndexBuffer < 2 * held;
  // A batch sized while there was no device has no buffers yet.
  const bool unbuilt = !batch.indexBuffer && batch.bufferDevice != nullptr;
  if (held > 0 && (tooSmall || unbuilt)) batch.Resize(std::max(held, batch.QuadCount()));
  counts[i] = held;
  return held == quads;
}

PCT* DS_ParticlesObj::LockBatch(std::size_t i) {
  if (i >= batches.size() || !batches[i]->Lock()) return nullptr;
  return batches[i]->vertices;
}

void DS_ParticlesObj::UnlockBatch(std::size_t i) {
  if (i < batches.size()) batches[i]->Unlock();
}

void DS_ParticlesObj::WriteQuad(PCT* vertices, std::uint32_t k, const std::array<PCT, 4>& quad) {
  if (vertices) std::copy(quad.begin(), quad.end(), vertices + 4 * static_cast<std::size_t>(k));
}

}  // namespace vel
