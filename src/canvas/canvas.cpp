/*
 * Draws a slide's wallpaper, pans a camera over it, and carries out the draw calls that slide
 * objects make. Advance hands the camera's zoom and pan to the view manager, whose matrices the
 * later draws use. A draw service typically sets transforms, applies a preset through ForTarget,
 * binds buffers and draws, so little depends on state left by the previous draw. BeginTarget and
 * EndTarget nest off-screen targets on a stack. BeginComposition, DrawObjects and
 * FinishComposition pass the scene drawn so far to objects that ask for it. Device and resources
 * come from the attached context, so Attach has to precede CreateResources.
 */
#include "canvas/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "canvas/draw_presets.h"
#include "docres/scene_resources.h"
#include "document/class_registry.h"
#include "params/random.h"
#include "params/visit.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "scene/scene_item.h"

namespace vel {

using gfx::RenderState;
using gfx::TextureStageState;

namespace {

constexpr float kPi = 3.1415927f;

// A list of the original's kind refuses to grow beyond this many entries.
constexpr std::size_t kMaxTargetFrames = 0x1FFFFFFF;

// Runs draw() once per pass of the effect with the effect preset under the
// passes. A null effect draws nothing and sets nothing.
template <class Draw>
void DrawThroughEffect(gfx::Device& device, const gfx::DrawState& preset, gfx::Effect* effect, Draw&& draw) {
  // The test comes before the preset is applied, so a missing effect leaves the device state as it
  // was.
  if (!effect) return;
  // The preset goes on before Begin and BeginPass, so whatever states a pass sets are laid over it
  // and not overwritten by it.
  draw_presets::Apply(device, preset);
  // Effects with two coordinate sets read the second one on stage 1.
  device.SetTextureStageState(1, TextureStageState::TexCoordIndex, 1);
  const std::uint32_t passes = effect->Begin();
  for (std::uint32_t p = 0; p < passes; ++p) {
    effect->BeginPass(p);
    draw();
    effect->EndPass();
  }
  effect->End();
}

// The camera's zoom kept where the view stays whole: below 1 (or not a
// number) the picture would no longer cover the target and the clear colour
// would show around it; the largest zoom keeps the matrices far from overflow.
constexpr float kMaxZoom = 100.0f;
float SaneZoom(float z) {
  // Written as a negated comparison because a NaN fails z >= 1 and so ends up here too. For
  // example 0.4 and NaN give 1, 2.5 stays 2.5, and 250 or infinity gives 100.
  if (!(z >= 1.0f)) return 1.0f;
  return z < kMaxZoom ? z : kMaxZoom;
}

template <class V>
std::uint32_t TriangleCount(const DS_IndexedMesh<V>& mesh) {
  // A primitiveCount of zero means no explicit count was set, so the number of triangles held by
  // the index buffer is used.
  return mesh.primitiveCount ? mesh.primitiveCount : mesh.trianglesInIndexBuffer;
}

// Draws one mesh of MeshDraw: its buffers are bound by the caller.
void DrawMeshBuffers(gfx::Device& device, const MeshDraw& mesh) {
  if (mesh.triangleCount == 0) return;
  device.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
}

// The mesh preset with the child frame's cull mode.
gfx::DrawState WithCull(const gfx::DrawState& preset, bool ccw) {
  // The preset is copied before the cull mode is changed, because presets are shared constants
  // that other draws rely on.
  return gfx::DrawState(preset).Culling(ccw ? gfx::Cull::Ccw : gfx::Cull::Cw);
}

// Called once before a loop over child frames: texture, indices, vertex format and stream stay
// bound while the world transform and cull mode change per child. The stride must match the PNT
// layout named by the FVF.
void BindMeshBuffers(gfx::Device& device, const MeshDraw& mesh) {
  device.SetTexture(0, mesh.texture);
  device.SetIndices(mesh.indexBuffer);
  device.SetPixelStage(nullptr);
  device.SetFVF(PNT::kFvf);
  device.SetStreamSource(0, mesh.vertexBuffer, 0, sizeof(PNT));
}

}  // namespace

// Both outputs are zeroed before the first check, so a caller that ignores the result, as
// BeginComposition does, still reads 0 x 0 after a failure.
bool BackBufferSize(gfx::Device* device, std::uint32_t* width, std::uint32_t* height) {
  *width = 0;
  *height = 0;
  if (!device) return false;
  std::shared_ptr<gfx::Surface> back;
  if (gfx::Failed(device->GetBackBuffer(&back)) || !back) return false;
  const gfx::SurfaceDesc desc = back->GetDesc();
  *width = desc.width;
  *height = desc.height;
  return true;
}

// ---- DSM_Camera -------------------------------------------------------------

DSM_Camera::DSM_Camera() = default;
DSM_Camera::~DSM_Camera() = default;

// The running flag is not visited, so it is not part of the stored level; SetRunning governs it.
// At a level version below 2 borderLink is skipped and keeps the value it already had.
void DSM_Camera::Persist(FieldVisitor& v) {
  v.BeginLevel("DSM_Camera", levelVersion_);
  VisitParam(v, "enabled", enabled, ReadForm::Raw);
  VisitParam(v, "zoom", zoom, ReadForm::Set);
  VisitParam(v, "speed", speed, ReadForm::Set);
  if (levelVersion_ >= 2) VisitParam(v, "borderLink", borderLink);
  v.EndLevel();
  if (v.Loading()) {
    // A camera read from a document starts still, as a fresh one does.
    fromX = toX = fromY = toY = segmentStart = segmentEnd = 0.0f;
  }
}

// Motion is a chain of segments measured in the distance of the speed parameter, not in seconds.
// Within a segment the pan goes from (fromX, fromY) to (toX, toY) along half a cosine wave, so it
// starts and stops gently. After a reset segmentEnd is 0, so the first running frame with a phase
// of 0 or more opens a segment at once.
void DSM_Camera::Advance(float seconds, ViewManager& vm) {
  // The phase moves on even while the camera stands still. That does no harm to a later start,
  // because a new segment begins at the current phase and not at zero.
  speed.Advance(seconds);
  const float p = speed.Distance();
  float z = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  if (enabled.Value() != 0 && running.Value() == 1) {
    if (p >= segmentEnd) {
      // At most one new segment per frame, however far the phase jumped.
      segmentStart = p;
      // The old target becomes the new start. With p equal to segmentStart the ease gives k = 0,
      // so this frame shows exactly the point the last segment was heading for and the picture
      // doesn't jump.
      fromX = toX;
      fromY = toY;
      // An even number gives a pause: toX and toY keep their values, which now equal fromX and
      // fromY, so the position is the same for any k.
      const int r = vel::rand();
      if (r % 2 == 0) {
        segmentEnd = p + 0.5f;  // a pause at the same target
      } else {
        toX = RandomRange(-1.0f, 1.0f);
        toY = RandomRange(-1.0f, 1.0f);
        segmentEnd = p + RandomRange(5.0f, 7.0f);
      }
    }
    // A segment without a finite positive length (a phase that is not
    // finite, or so large that adding a length to it changes nothing) is at
    // its target: the ease would divide by zero or infinity.
    float k = 1.0f;
    const float length = segmentEnd - segmentStart;
    if (std::isfinite(length) && length > 0.0f) {
      // For a segment from 10 to 16, phase 11.5 is a quarter of the way and gives k = (1 - cos(45
      // degrees)) / 2, about 0.146; phase 13 gives 0.5 and phase 16 would give 1.
      k = (1.0f - std::cos(kPi * (p - segmentStart) / length)) * 0.5f;
      // Reached when the phase is NaN while the segment is still finite: the comparison with
      // segmentEnd was false, so no new segment was opened and the cosine is NaN.
      if (!std::isfinite(k)) k = 1.0f;
    }
    x = fromX + k * (toX - fromX);
    y = fromY + k * (toY - fromY);
    z = SaneZoom(zoom.Result());
  }
  // Called on frames without motion too, with zoom 1 and no pan, so stopping or disabling the
  // camera brings the view back to rest on the next Advance.
  vm.SetCamera(z, x, y);
}

// The phase inside speed is left alone. Clearing the segment makes the next running frame start
// from the centre, and this also happens when the camera was already running, so a repeated call
// restarts the motion.
bool DSM_Camera::SetRunning(bool on) {
  const bool was = running.Value() == 1;
  running.SetValue(on ? 1 : 0);
  fromX = toX = fromY = toY = segmentStart = segmentEnd = 0.0f;
  return was;
}

// ---- DS_2D_Light --------------------------------------------------------------

DS_2D_Light::DS_2D_Light() {
  bindings.SetOwner(this);
  // Ties imageLink to ReloadImage, which returns early without a device or resources, so a link
  // set while a document loads causes no picture work.
  bindings.Bind2(imageLink, &DS_2D_Light::ReloadImage);
}

DS_2D_Light::~DS_2D_Light() = default;

// The camera is nested as an object inside this level and writes a level of its own, so the two
// version numbers are independent. The order of the visits is part of the stored form.
void DS_2D_Light::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_2D_Light", levelVersion_);
  if (levelVersion_ >= 2) VisitParam(v, "imageLink", imageLink);
  if (levelVersion_ >= 3) {
    v.BeginObject("camera");
    camera.Persist(v);
    v.EndObject();
  }
  v.EndLevel();
}

void DS_2D_Light::Attach(SceneContext* context) { context_ = context; }

gfx::Device* DS_2D_Light::Device() const { return context_ ? context_->device : nullptr; }
SceneResources* DS_2D_Light::Resources() const { return context_ ? context_->resources : nullptr; }
ViewManager& DS_2D_Light::View() {
  if (context_ && context_->view) return *context_->view;
  // The device is refreshed on each call because the context can be attached, or get its device,
  // after this canvas was built.
  ownView_.device = Device();
  return ownView_;
}
const CanvasInformation& DS_2D_Light::Info() const { return context_ ? context_->canvas : ownInfo_; }

// Saves the current size and view mode on the stack, then sets the view up for the target's size.
// With a 1920 x 1080 canvas and a 512 x 512 target, the stack holds 1920 x 1080 while targetWidth
// and targetHeight are 512. Each call needs its own EndTarget.
void DS_2D_Light::BeginTarget(RenderTargetPair& target, int mode) {
  ViewManager& vm = View();
  savedPicturePosition = vm.mode;
  std::vector<TargetFrame>& stack = targetStack_;
  if (stack.size() >= kMaxTargetFrames) throw std::length_error("list<T> too long");
  // The mode is kept with the size, so nested targets restore both in order.
  stack.push_back({targetWidth, targetHeight, vm.mode});
  // While this is set, ForTarget lets draws write alpha, CopyPicture declines, and Resize leaves
  // targetWidth and targetHeight alone.
  inTarget = 1;
  targetWidth = target.width;
  targetHeight = target.height;
  vm.SetupView(picture, targetWidth, targetHeight, mode, true);
}

void DS_2D_Light::EndTarget() {
  std::vector<TargetFrame>& stack = targetStack_;
  if (stack.empty()) return;  // an EndTarget without BeginTarget
  // Taken by value, since a reference into the vector would dangle after pop_back.
  const TargetFrame frame = stack.back();
  stack.pop_back();
  targetWidth = frame.width;
  targetHeight = frame.height;
  savedPicturePosition = frame.mode;
  // Cleared only when the outermost target closes; after an inner EndTarget, drawing still goes on
  // inside the enclosing target and needs its alpha written.
  if (stack.empty()) inTarget = 0;
  View().SetupView(picture, targetWidth, targetHeight, savedPicturePosition, true);
}

// No texture is bound here. The textures and constants an effect reads are handed over beforehand
// through SetEffectTexture and SetEffectFloats.
void DS_2D_Light::DrawIndexedEffect(const DS_IndexedMesh<PT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = Device();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  DrawThroughEffect(*device, ForTarget(draw_presets::kEffect), effect, [&] { mesh.DrawRange(*device, 0, TriangleCount(mesh)); });
}

void DS_2D_Light::DrawEffect(const DS_SimpleMesh<PTT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = Device();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  DrawThroughEffect(*device, ForTarget(draw_presets::kEffect), effect, [&] { mesh.Draw(*device); });
}

void DS_2D_Light::DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect) {
  gfx::Device* device = Device();
  if (!device) return;
  View().SetWorld(quad.world);
  quad.Bind(*device);
  DrawThroughEffect(*device, ForTarget(draw_presets::kEffect), effect, [&] { quad.Draw(*device); });
}

// Draws a run of quads out of a shared sprite mesh, either through an effect or with the sprite
// preset. The texture argument counts only without an effect; with one, it is not bound.
void DS_2D_Light::DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, gfx::Texture* texture,
                              int firstQuad, int quadCount) {
  gfx::Device* device = Device();
  // Negative values must be turned away before the casts below, where -1 would become a huge
  // unsigned index.
  if (!device || quadCount <= 0 || firstQuad < 0) return;
  View().SetWorld(sprites.world);
  sprites.Bind(*device);
  // Each quad takes six indices and two triangles: firstQuad 3 with quadCount 2 starts at index 18
  // and draws 4 triangles.
  const auto start = static_cast<std::uint32_t>(firstQuad) * 6;
  const auto triangles = static_cast<std::uint32_t>(quadCount) * 2;
  if (effect) {
    DrawThroughEffect(*device, ForTarget(draw_presets::kEffect), effect, [&] { sprites.DrawRange(*device, start, triangles); });
    return;
  }
  draw_presets::Apply(*device, ForTarget(draw_presets::kSprites));
  device->SetTexture(0, texture);
  sprites.DrawRange(*device, start, triangles);
}

void DS_2D_Light::DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = Device();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  DrawThroughEffect(*device, ForTarget(draw_presets::kEffect), effect, [&] { mesh.DrawRange(*device, 0, TriangleCount(mesh)); });
}

// Draws the same buffers once per child of the root frame, each time with that child's world
// transform. With secondPass the blended preset is used and the children are gone through a second
// time with the opposite cull mode, which draws the faces the first round left out.
void DS_2D_Light::DrawMesh(const MeshDraw& mesh) {
  gfx::Device* device = Device();
  if (!device || !mesh.root || !mesh.vertexBuffer || !mesh.indexBuffer) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  const gfx::DrawState& preset = mesh.secondPass ? draw_presets::kMeshBlended : draw_presets::kMesh;
  draw_presets::Apply(*device, ForTarget(preset));
  BindMeshBuffers(*device, mesh);
  auto drawChildren = [&](bool flip) {
    for (const DS_Frame* child : mesh.root->children) {
      if (!child) continue;
      vm.SetWorld(child->world);
      // The comparison works as an exclusive or: in the first round a child with flag 0 gets Cw
      // and one with a nonzero flag gets Ccw, and in the second round the two swap.
      device->SetDrawState(ForTarget(WithCull(preset, (child->flag != 0) != flip)));
      DrawMeshBuffers(*device, mesh);
    }
  };
  drawChildren(false);
  // Runs after the whole first round, so one side of all children is blended before the other side
  // of any of them.
  if (mesh.secondPass) drawChildren(true);
}

void DS_2D_Light::DrawSpriteArray(const SpriteArrayDraw& draw) {
  gfx::Device* device = Device();
  if (!device || !draw.mesh || !draw.frame || draw.quadCount == 0) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  vm.SetWorld(draw.frame->world);
  // Without a second texture any nonzero blendOption makes the draw additive. With one, the first
  // layer uses the ordinary preset and blendOption decides only how the second layer is blended,
  // where the value 1 means additive.
  const bool additive = draw.secondTexture == nullptr && draw.blendOption != 0;
  draw_presets::Apply(*device, ForTarget(additive ? draw_presets::kSpriteArrayAdditive : draw_presets::kSpriteArray));
  device->SetTexture(0, draw.texture);
  draw.mesh->Bind(*device);
  const std::uint32_t triangles = 2 * draw.quadCount;
  draw.mesh->DrawRange(*device, 0, triangles);
  if (draw.secondTexture) {
    // Mesh and world transform are still in place from the first layer, so only the draw state and
    // the texture change before the same triangles are drawn again.
    device->SetDrawState(ForTarget(draw.blendOption == 1 ? draw_presets::kSpriteArraySecondAdditive
                                                         : draw_presets::kSpriteArraySecond));
    device->SetTexture(0, draw.secondTexture);
    draw.mesh->DrawRange(*device, 0, triangles);
  }
}

// Unlike DrawMesh, this finishes both sides of one child before going on to the next, and the
// child's flag plays no part in the cull mode. The Ccw draw comes first; with blending, swapping
// the two would change the result.
void DS_2D_Light::DrawMeshTwoSided(const MeshDraw& mesh) {
  gfx::Device* device = Device();
  if (!device || !mesh.root || !mesh.vertexBuffer || !mesh.indexBuffer) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  draw_presets::Apply(*device, ForTarget(draw_presets::kMeshTwoSided));
  BindMeshBuffers(*device, mesh);
  for (const DS_Frame* child : mesh.root->children) {
    if (!child) continue;
    vm.SetWorld(child->world);
    device->SetDrawState(ForTarget(WithCull(draw_presets::kMeshTwoSided, true)));
    DrawMeshBuffers(*device, mesh);
    device->SetDrawState(ForTarget(WithCull(draw_presets::kMeshTwoSided, false)));
    DrawMeshBuffers(*device, mesh);
  }
}

void DS_2D_Light::DrawTinted(TintedDrawable& object, int argument) {
  gfx::Device* device = Device();
  if (!device) return;
  // The preset first: the object's preparation (texture transforms) comes
  // on top of it.
  draw_presets::Apply(*device, ForTarget(draw_presets::kTinted));
  device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::TFactor);
  // A full white factor is the starting value. It is set before PrepareTint so that an object
  // which sets its own factor there has the last word.
  device->SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  object.PrepareTint(*device, argument);
  device->SetTexture(0, object.TintTexture());
  const DS_IndexedMesh<PT>& mesh = object.TintMesh();
  mesh.Bind(*device);
  mesh.DrawRange(*device, 0, TriangleCount(mesh));
}

// The three effect setters ignore a null effect, in step with DrawThroughEffect, so callers can
// run their whole sequence for an object that has no effect.
void DS_2D_Light::SetEffectTechnique(gfx::Effect* effect, std::string_view technique) {
  if (effect) effect->SetTechnique(technique);
}

void DS_2D_Light::SetEffectTexture(gfx::Effect* effect, std::string_view name, gfx::Texture* texture) {
  if (effect) effect->SetTexture(name, texture);
}

void DS_2D_Light::SetEffectFloats(gfx::Effect* effect, std::string_view name, std::span<const float> values) {
  // The count passed on is in floats, not bytes: a span of four floats passes 4.
  if (effect) effect->SetFloatArray(name, values.data(), static_cast<std::uint32_t>(values.size()));
}

void DS_2D_Light::ClearTarget(gfx::Color colour) {
  // Clears colour only; the depth and stencil arguments have no effect without their flags.
  if (gfx::Device* device = Device()) device->Clear(0, nullptr, gfx::Clear::Target, colour, 1.0f, 0);
}

// Returns a copy, so the shared preset stays unchanged when the colour mask is widened to include
// alpha.
gfx::DrawState DS_2D_Light::ForTarget(const gfx::DrawState& preset) const {
  return inTarget ? gfx::DrawState(preset).ColourMask(draw_presets::kColourRgba) : preset;
}

// Gives a plain pointer whose texture is kept alive by sceneTexture. DrawObjects replaces that
// member around each object, so the pointer should not be kept beyond the Render call.
gfx::Texture* DS_2D_Light::SceneTexture() { return sceneTexture.get(); }
TexturedMesh<PT>& DS_2D_Light::ScreenQuad() { return pictureQuad; }
std::uint32_t DS_2D_Light::ImageWidth() { return picture.width; }
std::uint32_t DS_2D_Light::ImageHeight() { return picture.height; }

// An empty set, or a null first texture, gives a 0 x 0 picture with ratio 1, and later code tests
// for that size instead of dividing by it. A 1920 x 1080 picture gives heightOverWidth 0.5625.
void DS_2D_Light::LoadPicture(const TextureSet& set) {
  picture.texture = set.textures.empty() ? nullptr : set.textures.front();
  picture.width = picture.texture ? set.width : 0;
  picture.height = picture.texture ? set.height : 0;
  picture.heightOverWidth =
      picture.width ? static_cast<float>(picture.height) / static_cast<float>(picture.width) : 1.0f;
  pictureQuad.texture = picture.texture;
  // The cached copy is matched by texture address, and a new texture could be allocated where the
  // old one was, so the copy has to go whenever the picture changes.
  ReleasePictureCopy();
  WritePictureQuad();
}

// Places the corners in picture pixels, in strip order: (0, h), (0, 0), (w, h), (w, 0). The
// texture's top row lies at y = 0, so y grows downwards in picture space. If the buffer can't be
// locked, nothing is written.
void DS_2D_Light::WritePictureQuad() {
  if (!pictureQuad.Lock()) return;
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  pictureQuad.vertices[0] = PT{0.0f, h, 0.0f, 0.0f, 1.0f};
  pictureQuad.vertices[1] = PT{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  pictureQuad.vertices[2] = PT{w, h, 0.0f, 1.0f, 1.0f};
  pictureQuad.vertices[3] = PT{w, 0.0f, 0.0f, 1.0f, 0.0f};
  pictureQuad.Unlock();
}

void DS_2D_Light::CreateResources() {
  // The quad needs its device before Create can make the vertex buffer.
  pictureQuad.bufferDevice = Device();
  if (pictureQuad.Create(4)) {
    pictureQuad.primitiveType = gfx::PrimitiveType::TriangleStrip;
    pictureQuad.primitiveCount = 2;
  }
  if (SceneResources* resources = Resources()) LoadPicture(resources->GetTextureSet(imageLink));
  // LoadPicture has already written the vertices when there are resources; this call fills the new
  // buffer when there are none.
  WritePictureQuad();
  View().SetBorderTexture(camera.borderLink, Resources());
}

void DS_2D_Light::OnResetDevice() {
  // No device state is set here: every draw service sets its own. The render
  // targets are made by the first composition that needs them: a scene
  // without scene copies never pays for two back-buffer-sized textures.
  if (SceneResources* resources = Resources()) resources->OnResetDevice();
  // From here BeginComposition may make its targets again. The picture copy needs no step of its
  // own, as CopyPicture rebuilds it on demand.
  deviceLost_ = false;
}

// Lets go of what lives in device memory: the render targets, the picture copy (made in the
// default pool) and sceneTexture, a shared owner that could otherwise keep a target's texture
// alive. With the composition marked closed, NextTarget and FinishComposition fall back to the
// picture.
void DS_2D_Light::OnLostDevice() {
  deviceLost_ = true;  // no new targets until the device is reset
  targets.Release();
  ReleasePictureCopy();
  sceneTexture.reset();
  compositionOpen_ = false;
}

void DS_2D_Light::DrawFrameBorder(int pass) {
  if (pass == 0) View().DrawBorders();
}

namespace {

// Whether the quad of a w x h picture, put through wvp, covers every pixel
// centre of the target: an axis-aligned rectangle (no rotation, no
// perspective: the camera zooms and pans) reaching past all four edges of clip
// space. The margin, far below the half pixel to the nearest centre, absorbs
// rounding in the matrices.
bool CoversTarget(const gfx::Matrix& wvp, float w, float h) {
  const auto& m = wvp.m;
  // Turns away rotation, shear and perspective, for which two opposite corners don't describe the
  // shape, and a w that could not be divided by.
  if (m[1][0] != 0.0f || m[0][1] != 0.0f || m[0][3] != 0.0f || m[1][3] != 0.0f || m[3][3] <= 0.0f) return false;
  // Maps two opposite corners with the row-vector convention. For w = 1920, m[0][0] = 2/1920 and
  // m[3][0] = -1, x runs from -1 to 1. Minimum and maximum are taken below because y normally
  // comes out flipped.
  const float x0 = m[3][0] / m[3][3], x1 = (w * m[0][0] + m[3][0]) / m[3][3];
  const float y0 = m[3][1] / m[3][3], y1 = (h * m[1][1] + m[3][1]) / m[3][3];
  // On a 1920 pixel wide target half a pixel is about 0.00052 in clip space, some five times this
  // margin.
  constexpr float kMargin = 1e-4f;
  return std::min(x0, x1) <= -1.0f + kMargin && std::max(x0, x1) >= 1.0f - kMargin &&
         std::min(y0, y1) <= -1.0f + kMargin && std::max(y0, y1) >= 1.0f - kMargin;
}

}  // namespace

// Pass 0 ends in one of three ways: a covering opaque picture is copied, the same picture is drawn
// without a clear if the copy is declined or fails, or the target is cleared and the quad drawn.
// Other passes draw just the quad, leaving what is already on the target.
void DS_2D_Light::DrawBackground(int pass) {
  gfx::Device* device = Device();
  if (!device) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  vm.SetWorld(pictureQuad.world);
  // An opaque picture needs no blending, and where it covers the whole target
  // no clear under it: the clear colour could not show anywhere.
  const bool opaque = picture.texture && picture.texture->KnownOpaque();
  const gfx::Matrix wvp = vm.WorldViewProjection(pictureQuad.world);
  const bool covers =
      opaque && CoversTarget(wvp, static_cast<float>(picture.width), static_cast<float>(picture.height));
  if (pass == 0 && covers && CopyPicture(*device, wvp)) return;
  if (pass == 0 && !covers) device->Clear(0, nullptr, gfx::Clear::Target, kClearColour, 1.0f, 0);
  DrawPictureQuad(*device, opaque);
}

// Shared by DrawBackground and MakePictureCopy, so the cached copy is made with the same preset
// and filtering as the direct draw it stands in for.
void DS_2D_Light::DrawPictureQuad(gfx::Device& device, bool opaque) {
  draw_presets::Apply(device, ForTarget(opaque ? draw_presets::kBackgroundOpaque : draw_presets::kBackground));
  device.SetTexture(0, picture.texture.get());
  pictureQuad.Bind(device);
  pictureQuad.Draw(device);
}

bool DS_2D_Light::CopyPicture(gfx::Device& device, const gfx::Matrix& wvp) {
  // Only straight onto a target the picture's own size, with nothing cut by
  // clip planes and the whole target in the viewport: there the quad's pixels
  // depend on nothing but the picture and the transform.
  if (inTarget || compositionOpen_ || device.GetRenderState(gfx::RenderState::ClipPlaneEnable) != 0) return false;
  std::shared_ptr<gfx::Surface> target;
  if (gfx::Failed(device.GetRenderTarget(0, &target)) || !target) return false;
  const gfx::SurfaceDesc& desc = target->GetDesc();
  const gfx::Viewport vp = device.GetViewport();
  if (desc.width != picture.width || desc.height != picture.height || vp.x != 0 || vp.y != 0 ||
      vp.width != desc.width || vp.height != desc.height)
    return false;
  // The copy is reused while both the texture and the exact transform are unchanged; a difference
  // in either one has it made anew.
  if (!pictureCopy_ || pictureCopySource_ != picture.texture.get() || !(pictureCopyWvp_ == wvp)) {
    if (!MakePictureCopy(device, target, wvp)) return false;
  }
  std::shared_ptr<gfx::Surface> copy;
  pictureCopy_->GetSurfaceLevel(0, &copy);
  // Source and target have equal sizes, so point sampling moves each pixel unchanged. If the copy
  // fails, false sends DrawBackground on to the ordinary draw.
  return copy && gfx::Succeeded(device.StretchRect(copy.get(), nullptr, target.get(), nullptr, gfx::TextureFilter::Point));
}

bool DS_2D_Light::MakePictureCopy(gfx::Device& device, const std::shared_ptr<gfx::Surface>& target,
                                  const gfx::Matrix& wvp) {
  // Dropped first, so a failure further down leaves no copy that belongs to an older picture or
  // transform.
  ReleasePictureCopy();
  std::shared_ptr<gfx::Texture> texture;
  if (gfx::Failed(device.CreateTexture(picture.width, picture.height, 1, gfx::Usage::RenderTarget,
                                       gfx::Format::A8R8G8B8, gfx::Pool::Default, &texture)))
    return false;
  std::shared_ptr<gfx::Surface> level;
  texture->GetSurfaceLevel(0, &level);
  if (!level || gfx::Failed(device.SetRenderTarget(0, level.get()))) return false;
  // The same draw as onto the target, into a texture of the same size: the
  // same pixels. Opaque black first, so the copy's alpha is what the back
  // buffer's would be.
  device.Clear(0, nullptr, gfx::Clear::Target, 0xFF000000, 1.0f, 0);
  DrawPictureQuad(device, true);
  // The caller's target goes back before anything else happens, because both the copy in
  // CopyPicture and DrawBackground's fallback draw expect it to be current.
  device.SetRenderTarget(0, target.get());
  pictureCopy_ = std::move(texture);
  // Held as a plain pointer for comparison only; it neither owns the texture nor is read through.
  pictureCopySource_ = picture.texture.get();
  pictureCopyWvp_ = wvp;
  return true;
}

void DS_2D_Light::ReleasePictureCopy() {
  pictureCopy_.reset();
  pictureCopySource_ = nullptr;
}

void DS_2D_Light::Advance(float seconds) { camera.Advance(seconds, View()); }

// Records the window size, sets up the view and works out where the picture lies, first in window
// units and then in back buffer pixels. Other code reads the result through Info.
void DS_2D_Light::Resize(int w, int h) {
  if (!inTarget) {
    targetWidth = w;
    targetHeight = h;
  }
  // An empty window keeps the previous placement and avoids dividing by zero further down.
  if (w <= 0 || h <= 0) return;
  ViewManager& vm = View();
  vm.SetupView(picture, w, h, vm.mode, false);

  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  const bool hasArea = picture.width != 0 && picture.height != 0;
  // Without a picture the window's own ratio is used, so no division by a zero width takes place.
  const float g = hasArea ? static_cast<float>(picture.height) / static_cast<float>(picture.width) : fh / fw;
  const FitRect r = FitPictureRect(g, fw, fh);
  std::uint32_t bbw = 0;
  std::uint32_t bbh = 0;
  // If the back buffer size can't be had, the window size replaces it and both scales become 1.
  if (!BackBufferSize(Device(), &bbw, &bbh) || bbw == 0 || bbh == 0) {
    bbw = static_cast<std::uint32_t>(w);
    bbh = static_cast<std::uint32_t>(h);
  }
  CanvasInformation& info = context_ ? context_->canvas : ownInfo_;
  info.fitLeft = r.left;
  info.fitTop = r.top;
  info.fitRight = r.left + r.width;
  info.fitBottom = r.top + r.height;
  // With a window 1280 wide and a back buffer 1920 wide, scaleX is 1.5, so a fitLeft of 100
  // becomes a left of 150.
  info.scaleX = static_cast<float>(bbw) / fw;
  info.scaleY = static_cast<float>(bbh) / fh;
  info.left = info.fitLeft * info.scaleX;
  info.right = info.fitRight * info.scaleX;
  info.top = info.fitTop * info.scaleY;
  info.bottom = info.fitBottom * info.scaleY;
  info.pictureWidth = picture.width;
  info.pictureHeight = picture.height;
}

void DS_2D_Light::SetPicturePosition(int mode) {
  picturePosition = mode;
  // Has to run before Resize, which takes its mode from the view manager and not from
  // picturePosition.
  View().SetupView(picture, targetWidth, targetHeight, mode, false);
  Resize(targetWidth, targetHeight);
}

int DS_2D_Light::Reserved25() { return 0; }
void* DS_2D_Light::Reserved26() { return nullptr; }
bool DS_2D_Light::Reserved27() { return false; }
bool DS_2D_Light::Reserved28() { return true; }

bool DS_2D_Light::IsCameraRunning() { return camera.running.Value() == 1; }

void DS_2D_Light::DrawOverlay(const DS_SimpleMesh<PRC>& mesh) {
  gfx::Device* device = Device();
  if (!device) return;
  draw_presets::Apply(*device, ForTarget(draw_presets::kOverlay));
  mesh.Bind(*device);
  mesh.Draw(*device);
}

void DS_2D_Light::DrawTexturedAlpha(const TexturedMesh<PRCT>& mesh, gfx::TextureFilter filter) {
  gfx::Device* device = Device();
  if (!device) return;
  draw_presets::Apply(*device, ForTarget(draw_presets::kTexturedAlpha), filter);
  device->SetTexture(0, mesh.texture.get());
  mesh.Bind(*device);
  mesh.Draw(*device);
}

// Walks backwards, so the first object in the list is drawn last and ends up on top. Each object
// that asks for a scene copy uses up one of sceneCopies: with 3, the first two get NextTarget and
// the third gets FinishComposition, which closes the composition before that object is drawn.
void DS_2D_Light::DrawObjects(const std::vector<std::shared_ptr<DS_ABObj>>& objects, int sceneCopies) {
  sceneTexture = picture.texture;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    DS_ABObj* object = it->get();
    if (!object) continue;
    // Asked before the enabled test, so a disabled object that reports a need still uses up a
    // copy. The count passed in has to follow the same rule, or the composition closes at the
    // wrong object.
    if (object->UsesSceneCopy() != 0) {
      --sceneCopies;
      sceneTexture = sceneCopies > 0 ? NextTarget() : FinishComposition(false);
    }
    if (object->enabled != 0) object->Render(*this);
    // Puts the picture back, so an object that asked for no copy reads the wallpaper and not the
    // previous object's scene.
    sceneTexture = picture.texture;
  }
}

void DS_2D_Light::BeginComposition() {
  ViewManager& vm = View();
  // Kept for FinishComposition, which sets the view up with this mode again after the Composition
  // mode used below.
  picturePosition = vm.mode;
  // Without render targets (none could be made) the slide is drawn straight
  // onto the real target and effects read the picture.
  if (!Device() || deviceLost_) return;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  BackBufferSize(Device(), &w, &h);
  targets.Create(Device(), static_cast<int>(w), static_cast<int>(h));
  if (!targets.Valid()) return;
  targets.Begin();
  compositionOpen_ = true;
  vm.SetupView(picture, targetWidth, targetHeight, PicturePosition::Composition, false);
}

std::shared_ptr<gfx::Texture> DS_2D_Light::NextTarget() {
  if (!compositionOpen_) return picture.texture;
  return targets.Next();
}

std::shared_ptr<gfx::Texture> DS_2D_Light::FinishComposition(bool clear) {
  if (!compositionOpen_) return picture.texture;
  // Cleared first, so a second call returns the picture texture and leaves targets and view alone.
  compositionOpen_ = false;
  View().SetupView(picture, targetWidth, targetHeight, picturePosition, false);
  return targets.Finish(clear);
}

bool DS_2D_Light::SetCameraRunning(bool on) { return camera.SetRunning(on); }

bool DS_2D_Light::NeedsComposition() { return false; }

// Tests the same two conditions under which DSM_Camera::Advance moves the view, so the two need to
// stay in step.
bool DS_2D_Light::CanChange() const { return camera.enabled.Value() != 0 && camera.running.Value() == 1; }

void DS_2D_Light::ReloadImage() {
  SceneResources* resources = Resources();
  if (!Device() || !resources) return;
  LoadPicture(resources->GetTextureSet(imageLink));
  // Before the first Resize there is no size to fit to; that later call does the fitting with the
  // picture loaded here.
  if (targetWidth > 0 && targetHeight > 0) Resize(targetWidth, targetHeight);
}

VEL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light);

// Naming the symbol's address is enough to make the linker keep this object file; the cast to void
// avoids an unused value warning.
void LinkCanvasClasses() { (void)&vel_class_reader_DS_2D_Light; }

}  // namespace vel
