/*
 * Supplies the shared behaviour of items that draw through an effect: loading the effect and its
 * pictures, advancing the effect's clock, building the corner grid, setting the common parameters
 * and storing the settings. The runtime objects call in here on their own clone, first to fetch
 * resources through PrepareEffect or AttachResources, then every frame to step and draw. Grid data
 * runs from BuildQuad through FillGrid into quadMesh, which DrawRegion draws in mode 0.
 * AttachResources has to come before BuildQuad, because without the remembered device only
 * gridVertices is filled.
 */
#include "objects/fx_interfaces.h"

#include "docres/scene_resources.h"
#include "sprites/sprite_array_obj.h"
#include "params/visit.h"
#include "scene/draw_services.h"

#include <algorithm>
#include <cmath>

namespace vel {

namespace {

// The first frame of the link's picture in the context's resources, or null
// when there are no resources or no picture.
std::shared_ptr<gfx::Texture> FirstFrame(SceneContext& context, const DS_ImageFileLink& link) {
  // An empty link is answered here, so the resources are never asked for a picture without a key.
  if (!context.resources || link.Key().Empty()) return nullptr;
  const TextureSet& set = context.resources->GetTextureSet(link);
  return set.textures.empty() ? nullptr : set.textures.front();
}

}  // namespace

// ---- effect particle systems ------------------------------------------------

void DS_FXParticleSystemCtrl::PrepareEffect(SceneContext& context) {
  effect = context.resources ? context.resources->GetEffect(effectLink) : nullptr;
}

// True alone draws nothing: DS_FXObj::Render also requires a loaded effect. It calls this even
// when the effect is null, so an override must cope with that.
bool DS_FXParticleSystemCtrl::ApplyEffectParameters(DrawServices&, ParticleGeomArray&) { return true; }

void DS_FXParticleSystemCtrl::PrepareLegacyPictures(SceneContext& context) { PrepareLegacyTextures(*this, context); }

void DS_GlowEffectCtrl::PrepareEffect(SceneContext& context) {
  DS_FXParticleSystemCtrl::PrepareEffect(context);
  glowTexture = FirstFrame(context, secondTextureLink);
  spriteTexture = FirstFrame(context, texture);
}

void DS_GlowEffectCtrl::BeginFrame() {}

// ---- screen effects ----------------------------------------------------------

DS_FX_Constructor::DS_FX_Constructor(const DS_FX_Constructor& o)
    : DS_ABObj_Constructor(o),
      speed(o.speed),
      mode(o.mode),
      effectLink(o.effectLink),
      scale(o.scale),
      quad(o.quad),
      reservedOption(o.reservedOption),
      maskRef(o.maskRef),
      effect(o.effect),
      gridColumns(o.gridColumns),
      gridRows(o.gridRows),
      fxLevelVersion_(o.fxLevelVersion_) {}

// Clearing guidText matters as much as the new GUID: PersistFxLevel prefers that text and would
// otherwise write the old identity. The texture pointer is left alone, so the current mask stays
// in use.
void DS_FX_Constructor::PrepareResources() {
  maskRef.guid = Guid::Generate();
  maskRef.guidText.clear();
  maskRef.name.clear();
  maskRef.flag = 1;
}

void DS_FX_Constructor::AttachResources(SceneContext& context) {
  SceneResources* resources = context.resources;
  gridDevice_ = context.device;
  effect = resources ? resources->GetEffect(effectLink) : nullptr;
  // Goes through the virtual SetMask, also with null, so an override hears about a missing mask
  // too.
  SetMask(resources ? resources->GetGuidImage(maskRef.guid) : nullptr);
}

void DS_FX_Constructor::BuildQuad() {
  // A scene size of 0 counts as 1 to keep the divisions finite. With an 800 x 600 scene, a corner
  // at (-400, 300) gets uv (-0.5, 0.5).
  const float w = sceneSize.width ? static_cast<float>(sceneSize.width) : 1.0f;
  const float h = sceneSize.height ? static_cast<float>(sceneSize.height) : 1.0f;
  std::array<PT, 4> corners;
  for (std::size_t k = 0; k < 4; ++k) {
    const gfx::Vec3 c = quad.corners[k].Value();
    corners[k] = PT{c.x, c.y, c.z, c.x / w, c.y / h};
  }
  FillGrid(corners);
}

void DS_FX_Constructor::StepTime(float time) { speed.Advance(time); }

// The lower bound keeps FillGrid from dividing by zero; the upper one gives at most 65 x 65 = 4225
// vertices, well within 16-bit indices. Nothing is rebuilt until FillGrid runs again.
void DS_FX_Constructor::SetGridSize(std::uint32_t columns, std::uint32_t rows) {
  constexpr std::uint32_t kMaxCells = 64;
  gridColumns = std::clamp<std::uint32_t>(columns, 1, kMaxCells);
  gridRows = std::clamp<std::uint32_t>(rows, 1, kMaxCells);
}

namespace {

PT Lerp(const PT& a, const PT& b, float t) {
  return PT{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.u + (b.u - a.u) * t,
            a.v + (b.v - a.v) * t};
}

}  // namespace

void DS_FX_Constructor::FillGrid(const std::array<PT, 4>& c) {
  const std::uint32_t C = gridColumns, R = gridRows;
  // Cells share their edge vertices, hence the extra row and column: a 2 x 2 grid has 9 vertices,
  // 8 triangles and 24 indices.
  gridVertices.resize(static_cast<std::size_t>(C + 1) * (R + 1));
  for (std::uint32_t j = 0; j <= R; ++j) {
    const float tj = static_cast<float>(j) / static_cast<float>(R);
    const PT left = Lerp(c[0], c[2], tj), right = Lerp(c[1], c[3], tj);
    for (std::uint32_t i = 0; i <= C; ++i)
      gridVertices[j * (C + 1) + i] = Lerp(left, right, static_cast<float>(i) / static_cast<float>(C));
  }
  quadMesh.bufferDevice = gridDevice_;
  quadMesh.primitiveType = gfx::PrimitiveType::TriangleList;
  quadMesh.primitiveCount = 2 * C * R;
  if (!gridDevice_) return;
  if (quadMesh.vertexCount != gridVertices.size() || !quadMesh.vertexBuffer) {
    if (!quadMesh.Create(static_cast<std::uint32_t>(gridVertices.size()))) return;
    if (!quadMesh.CreateIndices(6 * C * R) || !quadMesh.LockIndices()) return;
    std::uint16_t* q = quadMesh.indices;
    for (std::uint32_t j = 0; j < R; ++j)
      for (std::uint32_t i = 0; i < C; ++i) {
        // The corners of one cell: a and b on row j, d and e on the next. In a grid 2 columns wide
        // the first cell has a=0, b=1, d=3, e=4, giving triangles 0-3-1 and 1-3-4, which share the
        // edge b-d.
        const auto a = static_cast<std::uint16_t>(j * (C + 1) + i);
        const auto b = static_cast<std::uint16_t>(a + 1);
        const auto d = static_cast<std::uint16_t>(a + C + 1);
        const auto e = static_cast<std::uint16_t>(d + 1);
        *q++ = a, *q++ = d, *q++ = b, *q++ = b, *q++ = d, *q++ = e;
      }
    quadMesh.UnlockIndices();
  }
  // The vertices are uploaded on every call, even when the buffers are kept, since the corners may
  // have moved.
  if (!quadMesh.Lock()) return;
  std::copy(gridVertices.begin(), gridVertices.end(), quadMesh.vertices);
  quadMesh.Unlock();
}

namespace {

// S, the overall scale; a stored 0 would make every coordinate infinite, so
// it counts as 1.
float EffectScale(const UINTSclaleTo<float>& scale) {
  const float s = scale.Result();
  // Infinite and NaN scales are replaced by 1 as well; negative ones pass through.
  return s != 0.0f && std::isfinite(s) ? s : 1.0f;
}

float Aspect(DrawServices& services) {
  const std::uint32_t w = services.ImageWidth(), h = services.ImageHeight();
  return h ? static_cast<float>(w) / static_cast<float>(h) : 1.0f;
}

}  // namespace

void DS_FX_Constructor::ApplyAndDraw(DrawServices& services) {
  const float aspect = Aspect(services);
  const float s = EffectScale(scale);
  services.SetEffectTechnique(effect.get(), mode.Value() != 0 ? "MainFX" : "Main");
  // For a 1600 x 800 image and S = 2 the aspect is 2, so "Scale" becomes (1, 0.5).
  const float standard[2] = {aspect / s, 1.0f / s};
  services.SetEffectFloats(effect.get(), "Scale", standard);
  services.SetEffectTexture(effect.get(), "Mask", MaskTexture());
  services.SetEffectTexture(effect.get(), "Background", services.SceneTexture());
  services.DrawQuadEffect(services.ScreenQuad(), effect.get());
}

void DS_FX_Constructor::ApplyStandardParameters(DrawServices& services) {
  const float aspect = Aspect(services);
  const float s = EffectScale(scale);
  // The last two values are the reciprocals of the first two: a 1600 x 800 image with S = 2 gives
  // (1, 0.5, 1, 2).
  const float standard[4] = {aspect / s, 1.0f / s, s / aspect, s};
  services.SetEffectFloats(effect.get(), "Scale", standard);
  services.SetEffectTexture(effect.get(), "Mask", MaskTexture());
  services.SetEffectTexture(effect.get(), "Background", services.SceneTexture());
  services.SetEffectTechnique(effect.get(), mode.Value() != 0 ? "MainFX" : "Main");
}

// Chooses the technique itself but sets no parameters, so "Scale", "Mask" and "Background" must be
// set beforehand, for instance by ApplyStandardParameters.
void DS_FX_Constructor::DrawRegion(DrawServices& services) {
  if (mode.Value() == 0) {
    services.SetEffectTechnique(effect.get(), "Main");
    services.DrawIndexedEffect(quadMesh, effect.get());
  } else {
    services.SetEffectTechnique(effect.get(), "MainFX");
    services.DrawQuadEffect(services.ScreenQuad(), effect.get());
  }
}

void DS_FX_Constructor::PersistFxLevel(FieldVisitor& v) {
  v.BeginLevel("DS_FX_Constructor", fxLevelVersion_);
  VisitParam(v, "speed", speed, ReadForm::Set);
  VisitParam(v, "mode", mode);
  v.BeginGroup("mask");
  ds_string text = maskRef.guidText.empty() ? maskRef.guid.ToString() : maskRef.guidText;
  v.String("guid", text);
  // The reference changes only after a successful read. Text that does not parse clears the GUID
  // but stays in guidText, so saving writes it back as it was.
  if (v.Loading() && !v.Failed()) {
    // A stored empty string leaves the reference as it was.
    if (!text.empty()) {
      maskRef.guidText = text;
      if (!Guid::Parse(text, &maskRef.guid)) maskRef.guid = Guid{};  // names no picture
    }
  }
  v.String("name", maskRef.name);
  v.Bool("flag", maskRef.flag);
  v.EndGroup();
  VisitParam(v, "effect", effectLink);
  // Version 1 skips the scale and versions below 3 skip the region, leaving those members at the
  // values they already hold.
  if (fxLevelVersion_ >= 2) VisitParam(v, "scale", scale, ReadForm::Set);
  if (fxLevelVersion_ >= 3) {
    VisitParam(v, "quad", quad);
    VisitParam(v, "reservedOption", reservedOption);
  }
  v.EndLevel();
  // The base level follows as a sibling, after this one is closed; moving it before EndLevel would
  // nest it and change the stored layout.
  DS_ABObj_Constructor::Persist(v);
}

// ---- particle generators ------------------------------------------------------

bool DS_ParticleGenerator::HitTest(Point) { return false; }

// DS_ParticlesObj asks again on each query and passes the answer on as 1 or 0 without looking at
// its enabled flag, unlike DS_BrushObj.
bool DS_ParticleGenerator::UsesSceneCopy() { return false; }

}  // namespace vel
