/*
 * Turns a cloned sprite item into something the canvas can draw. The constructor finds the
 * picture, gives its aspect to the particle pool and takes an optional second texture. From then
 * on each Advance steps the particles and the picture's frame and rewrites the quads if they need
 * it, and Render passes on a record that points into this object.
 */
#include "sprites/sprite_array_obj.h"

#include <stdexcept>
#include <utility>

#include "docres/scene_resources.h"

namespace vel {

namespace {

TextureSet LookUpImage(const DS_BaseSpriteProp& prop, SceneResources* resources) {
  if (!resources) return {};
  // Mode 1 reads the link as a module's animation; every other mode reads it as a texture set.
  if (prop.textureMode == 1) return resources->GetModuleAnimation(prop.texture);
  return resources->GetTextureSet(prop.texture);
}

}  // namespace

void PrepareLegacyTextures(DS_BaseSpriteProp& item, SceneContext& context) {
  SceneResources* resources = context.resources;
  if (!resources) return;
  item.PrepareTextures([resources](std::vector<FileData> frames, std::vector<float> times) {
    return resources->AddImage(std::move(frames), std::move(times));
  });
}

DS_SpriteArrayObj::DS_SpriteArrayObj(std::unique_ptr<DS_BaseSpriteProp> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)), prop_(static_cast<DS_BaseSpriteProp*>(constructor.get())) {
  if (!prop_) throw std::invalid_argument("DS_SpriteArrayObj needs an item");
  // Has to be set before Attach, which sizes the pool at once and makes the quads on this device.
  sprites.bufferDevice = context.device;
  sprites.image = LookUpImage(*prop_, context.resources);
  const TextureSet& image = sprites.image;
  const float aspect = image.width > 0 && image.height > 0
                           ? static_cast<float>(image.height) / static_cast<float>(image.width)
                           : 1.0f;
  sprites.Attach(*prop_, aspect);
  if (!prop_->secondTextureLink.Key().Empty() && context.resources) {
    const TextureSet& second = context.resources->GetTextureSet(prop_->secondTextureLink);
    if (!second.textures.empty()) sprites.secondTexture = second.textures.front();
  }
}

DS_SpriteArrayObj::~DS_SpriteArrayObj() = default;

void DS_SpriteArrayObj::Render(DrawServices& services) { services.DrawSpriteArray(DrawRecord()); }

void DS_SpriteArrayObj::OnScreenResized() { prop_->UpdatePixelBounds(); }

bool DS_SpriteArrayObj::HitTest(const SceneContext& context, Point p) {
  const gfx::Vec2 scene = context.WindowToScene(static_cast<float>(p.x), static_cast<float>(p.y));
  return prop_->HitTest(scene.x, scene.y);
}

void DS_SpriteArrayObj::ResetTimeLine() {
  prop_->ResetTimeLine();
  sprites.ResetParticleTimers();
}

void DS_SpriteArrayObj::Advance(float localTime) {
  sprites.StepParticles(localTime);
  // Comes after StepParticles, which moves the speed parameter whose distance times the picture,
  // and runs under every layout so that frames keep changing.
  const bool changed = sprites.StepImage(prop_->speed.Distance());
  // A static layout keeps its quads between picture frames, but quads that
  // were never written since the array was sized must be written once.
  if (prop_->staticLayout.Value() == 0 || changed || sprites.quadsStale) sprites.FillQuads();
}

SpriteArrayDraw DS_SpriteArrayObj::DrawRecord() const {
  SpriteArrayDraw draw;
  draw.frame = &sprites;
  draw.texture = sprites.CurrentTexture();
  draw.secondTexture = sprites.secondTexture.get();
  draw.blendOption = prop_->additive.Value();
  draw.mesh = &sprites;
  // With ten quads of which the last three have alpha 0, seven are drawn.
  draw.quadCount = sprites.VisibleDrawCount();
  return draw;
}

}  // namespace vel
