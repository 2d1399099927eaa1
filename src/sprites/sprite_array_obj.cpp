#include "sprites/sprite_array_obj.h"

#include <stdexcept>
#include <utility>

#include "platform/gfx/current_device.h"
#include "platform/gfx/device.h"

namespace vel {

namespace {

SpriteImageResolver& Resolver() {
  static SpriteImageResolver resolver;
  return resolver;
}
SpriteArrayCanvasDraw& CanvasDraw() {
  static SpriteArrayCanvasDraw draw;
  return draw;
}
SpriteArrayWorldTransform& WorldTransform() {
  static SpriteArrayWorldTransform transform;
  return transform;
}

TextureSet LookUpImage(const DS_BaseSpriteProp& prop) {
  const SpriteImageResolver& r = Resolver();
  if (prop.textureMode == 1) return r.moduleAnimation ? r.moduleAnimation(prop.texture) : TextureSet{};
  return r.textureSet ? r.textureSet(prop.texture) : TextureSet{};
}

}  // namespace

void SetSpriteImageResolver(SpriteImageResolver resolver) { Resolver() = std::move(resolver); }
const SpriteImageResolver& GetSpriteImageResolver() { return Resolver(); }
void SetSpriteArrayCanvasDraw(SpriteArrayCanvasDraw draw) { CanvasDraw() = std::move(draw); }
void SetSpriteArrayWorldTransform(SpriteArrayWorldTransform transform) { WorldTransform() = std::move(transform); }

DS_SpriteArrayObj::DS_SpriteArrayObj(std::unique_ptr<DS_BaseSpriteProp> clone)
    : DS_ABObj(std::move(clone)), prop_(static_cast<DS_BaseSpriteProp*>(constructor.get())) {
  if (!prop_) throw std::invalid_argument("DS_SpriteArrayObj needs an item");
  sprites.image = LookUpImage(*prop_);
  const TextureSet& image = sprites.image;
  const float aspect = image.width > 0 && image.height > 0
                           ? static_cast<float>(image.height) / static_cast<float>(image.width)
                           : 1.0f;
  sprites.Attach(*prop_, aspect);
  if (!prop_->secondTextureLink.Key().Empty() && Resolver().textureSet) {
    const TextureSet second = Resolver().textureSet(prop_->secondTextureLink);
    if (!second.textures.empty()) sprites.secondTexture = second.textures.front();
  }
}

DS_SpriteArrayObj::~DS_SpriteArrayObj() = default;

void DS_SpriteArrayObj::Render(DS_2D_Light* canvas) {
  if (const SpriteArrayCanvasDraw& draw = CanvasDraw()) {
    draw(canvas, *this);
    return;
  }
  if (gfx::Device* device = gfx::CurrentDevice()) DrawSpriteArrayObject(*this, *device);
}

void DS_SpriteArrayObj::OnScreenResized() { prop_->UpdatePixelBounds(); }

bool DS_SpriteArrayObj::HitTest(Point p) {
  return prop_->HitTest(static_cast<float>(p.x), static_cast<float>(p.y));
}

void DS_SpriteArrayObj::ResetTimeLine() {
  prop_->ResetTimeLine();
  sprites.ResetParticleTimers();
}

void DS_SpriteArrayObj::Advance(float localTime) {
  sprites.StepParticles(localTime);
  const bool changed = sprites.StepImage(prop_->speed.Distance());
  // A static layout keeps its quads between picture frames, but quads that
  // were never written since the array was sized must be written once.
  if (prop_->staticLayout.Value() == 0 || changed || sprites.quadsStale) sprites.FillQuads();
}

SpriteArrayDrawInfo DS_SpriteArrayObj::DrawInfo() const {
  SpriteArrayDrawInfo info;
  info.world = &sprites.world;
  info.texture = sprites.CurrentTexture();
  info.secondTexture = sprites.secondTexture.get();
  info.additive = prop_->additive.Value();
  info.mesh = &sprites;
  info.quadCount = sprites.DrawCount();
  return info;
}

void DrawSpriteArray(const SpriteArrayDrawInfo& info, gfx::Device& device) {
  using gfx::RenderState;
  using gfx::TextureStageState;
  if (!info.mesh) return;
  if (!info.world) {
    // The caller (the canvas) has set the view transforms and WORLD.
  } else if (const SpriteArrayWorldTransform& transform = WorldTransform()) {
    transform(device, *info.world);
  } else {
    device.SetTransform(gfx::TransformState::World, *info.world);
  }
  const auto blend = [](gfx::Blend b) { return static_cast<std::uint32_t>(b); };
  const auto op = [](gfx::TextureOp o) { return static_cast<std::uint32_t>(o); };
  device.SetRenderState(RenderState::CullMode, static_cast<std::uint32_t>(gfx::Cull::Off));
  device.SetRenderState(RenderState::AlphaBlendEnable, 1);
  device.SetRenderState(RenderState::SrcBlend, blend(gfx::Blend::SrcAlpha));
  device.SetTextureStageState(0, TextureStageState::ColorOp, op(gfx::TextureOp::Modulate));
  device.SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
  device.SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
  device.SetTextureStageState(0, TextureStageState::AlphaOp, op(gfx::TextureOp::Modulate));
  device.SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
  device.SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::Diffuse);
  const bool additive = info.secondTexture == nullptr && info.additive != 0;
  device.SetRenderState(RenderState::DestBlend, blend(additive ? gfx::Blend::One : gfx::Blend::InvSrcAlpha));
  device.SetTexture(0, info.texture);
  info.mesh->Bind(device);
  const std::uint32_t triangles = 2 * info.quadCount;
  info.mesh->DrawRange(device, 0, triangles);
  if (info.secondTexture) {
    device.SetTextureStageState(0, TextureStageState::ColorOp, op(gfx::TextureOp::SelectArg1));
    device.SetTexture(0, info.secondTexture);
    if (info.additive == 1) device.SetRenderState(RenderState::DestBlend, blend(gfx::Blend::One));
    info.mesh->DrawRange(device, 0, triangles);
  }
  device.SetRenderState(RenderState::AlphaBlendEnable, 0);
  device.SetRenderState(RenderState::DestBlend, blend(gfx::Blend::InvSrcAlpha));
}

void DrawSpriteArrayObject(const DS_SpriteArrayObj& object, gfx::Device& device) {
  DrawSpriteArray(object.DrawInfo(), device);
}

}  // namespace vel
