#include "canvas/canvas.h"

#include <cmath>
#include <stdexcept>

#include "canvas/resource_source.h"
#include "document/class_registry.h"
#include "sprites/sprite_array_obj.h"
#include "params/random.h"
#include "params/visit.h"
#include "platform/gfx/current_device.h"
#include "platform/gfx/device.h"
#include "scene/scene_item.h"

namespace vel {

using gfx::RenderState;
using gfx::TextureStageState;

namespace {

constexpr gfx::Color kOpaqueBlack = 0xFF000000;
constexpr float kPi = 3.1415927f;

// The global BeginTarget stack: the size and view mode to go back to.
struct TargetFrame {
  int width = 0;
  int height = 0;
  int mode = PicturePosition::Fit;
};
// A list of the original's kind refuses to grow beyond this many entries.
constexpr std::size_t kMaxTargetFrames = 0x1FFFFFFF;

std::vector<TargetFrame>& TargetStack() {
  static std::vector<TargetFrame> stack;
  return stack;
}

CanvasInformation& CanvasInfoSlot() {
  static CanvasInformation info;
  return info;
}

ViewManager& View() { return *ViewManager::Current(); }

// The camera's zoom kept where the view stays whole: below 1 (or not a
// number) the picture would no longer cover the target and the clear colour
// would show around it; the largest zoom keeps the matrices far from overflow.
constexpr float kMaxZoom = 100.0f;
float SaneZoom(float z) {
  if (!(z >= 1.0f)) return 1.0f;
  return z < kMaxZoom ? z : kMaxZoom;
}

uint32_t Op(gfx::TextureOp op) { return static_cast<uint32_t>(op); }
uint32_t Blend(gfx::Blend b) { return static_cast<uint32_t>(b); }
uint32_t CullValue(gfx::Cull c) { return static_cast<uint32_t>(c); }

template <class V>
std::uint32_t TriangleCount(const DS_IndexedMesh<V>& mesh) {
  return mesh.primitiveCount ? mesh.primitiveCount : mesh.trianglesInIndexBuffer;
}

// Draws one mesh of MeshDraw: its buffers are bound by the caller.
void DrawMeshBuffers(gfx::Device& device, const MeshDraw& mesh) {
  if (mesh.triangleCount == 0) return;
  device.DrawIndexedPrimitive(gfx::PrimitiveType::TriangleList, 0, 0, mesh.vertexCount, 0, mesh.triangleCount);
}

void BindMeshBuffers(gfx::Device& device, const MeshDraw& mesh) {
  device.SetTexture(0, mesh.texture);
  device.SetIndices(mesh.indexBuffer);
  device.SetPixelStage(nullptr);
  device.SetFVF(PNT::kFvf);
  device.SetStreamSource(0, mesh.vertexBuffer, 0, sizeof(PNT));
}

}  // namespace

const CanvasInformation& CanvasInfo() { return CanvasInfoSlot(); }
std::size_t TargetStackDepth() { return TargetStack().size(); }

bool BackBufferSize(std::uint32_t* width, std::uint32_t* height) {
  *width = 0;
  *height = 0;
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return false;
  std::shared_ptr<gfx::Surface> back;
  if (gfx::Failed(device->GetBackBuffer(&back)) || !back) return false;
  const gfx::SurfaceDesc desc = back->GetDesc();
  *width = desc.width;
  *height = desc.height;
  return true;
}

// ---- RenderTargetPair -------------------------------------------------------

RenderTargetPair::RenderTargetPair() = default;
RenderTargetPair::~RenderTargetPair() = default;

void RenderTargetPair::Create(int w, int h) {
  // Textures of the size asked for are kept: they are default-pool
  // resources, which the device itself re-creates when it is reset.
  if (w > 0 && h > 0 && w == width && h == height && textures[0] && textures[1]) {
    current = textures[index];
    return;
  }
  width = w;
  height = h;
  if (w <= 0 || h <= 0) return;
  Release();
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  for (auto& texture : textures) {
    if (gfx::Failed(device->CreateTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 1,
                                          gfx::Usage::RenderTarget, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                          &texture))) {
      Release();
      return;
    }
  }
  current = textures[index];
  gfx::SurfaceDesc desc;
  if (gfx::Succeeded(current->GetLevelDesc(0, &desc))) {
    width = static_cast<int>(desc.width);
    height = static_cast<int>(desc.height);
  }
}

void RenderTargetPair::Release() {
  current.reset();
  textures[0].reset();
  textures[1].reset();
}

void RenderTargetPair::Begin() {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || !current) return;
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepthStencil);
  std::shared_ptr<gfx::Surface> level;
  current->GetSurfaceLevel(0, &level);
  device->SetRenderTarget(0, level.get());
  device->SetDepthStencilSurface(nullptr);
  begun_ = true;
}

std::shared_ptr<gfx::Texture> RenderTargetPair::Next() {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || !current) return nullptr;
  std::shared_ptr<gfx::Texture> drawn = current;
  index = (index + 1) % 2;
  current = textures[index];
  std::shared_ptr<gfx::Surface> level;
  current->GetSurfaceLevel(0, &level);
  device->SetRenderTarget(0, level.get());
  device->Clear(0, nullptr, gfx::Clear::Target, kOpaqueBlack, 1.0f, 0);
  return drawn;
}

std::shared_ptr<gfx::Texture> RenderTargetPair::Finish(bool clear) {
  gfx::Device* device = gfx::CurrentDevice();
  if (device && begun_) {
    device->SetRenderTarget(0, savedTarget.get());
    device->SetDepthStencilSurface(savedDepthStencil.get());
    if (clear) device->Clear(0, nullptr, gfx::Clear::Target | gfx::Clear::ZBuffer, kOpaqueBlack, 1.0f, 0);
  }
  begun_ = false;
  savedTarget.reset();
  savedDepthStencil.reset();
  return current;
}

// ---- DSM_Camera -------------------------------------------------------------

DSM_Camera::DSM_Camera() = default;
DSM_Camera::~DSM_Camera() = default;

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

void DSM_Camera::Advance(float seconds, ViewManager& vm) {
  speed.Advance(seconds);
  const float p = speed.Distance();
  float z = 1.0f;
  float x = 0.0f;
  float y = 0.0f;
  if (enabled.Value() != 0 && running.Value() == 1) {
    if (p >= segmentEnd) {
      // At most one new segment per frame, however far the phase jumped.
      segmentStart = p;
      fromX = toX;
      fromY = toY;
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
      k = (1.0f - std::cos(kPi * (p - segmentStart) / length)) * 0.5f;
      if (!std::isfinite(k)) k = 1.0f;
    }
    x = fromX + k * (toX - fromX);
    y = fromY + k * (toY - fromY);
    z = SaneZoom(zoom.Result());
  }
  vm.SetCamera(z, x, y);
}

bool DSM_Camera::SetRunning(bool on) {
  const bool was = running.Value() == 1;
  running.SetValue(on ? 1 : 0);
  fromX = toX = fromY = toY = segmentStart = segmentEnd = 0.0f;
  return was;
}

// ---- DS_2D_Light --------------------------------------------------------------

DS_2D_Light::DS_2D_Light() {
  bindings.SetOwner(this);
  bindings.Bind2(imageLink, &DS_2D_Light::ReloadImage);
}

DS_2D_Light::~DS_2D_Light() = default;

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

void DS_2D_Light::BeginTarget(RenderTargetPair& target, int mode) {
  ViewManager& vm = View();
  savedPicturePosition = vm.mode;
  std::vector<TargetFrame>& stack = TargetStack();
  if (stack.size() >= kMaxTargetFrames) throw std::length_error("list<T> too long");
  // The mode is kept with the size, so nested targets restore both in order.
  stack.push_back({targetWidth, targetHeight, vm.mode});
  inTarget = 1;
  targetWidth = target.width;
  targetHeight = target.height;
  vm.SetupView(picture, targetWidth, targetHeight, mode, true);
}

void DS_2D_Light::EndTarget() {
  std::vector<TargetFrame>& stack = TargetStack();
  if (stack.empty()) return;  // an EndTarget without BeginTarget
  const TargetFrame frame = stack.back();
  stack.pop_back();
  targetWidth = frame.width;
  targetHeight = frame.height;
  savedPicturePosition = frame.mode;
  if (stack.empty()) inTarget = 0;
  View().SetupView(picture, targetWidth, targetHeight, savedPicturePosition, true);
}

void DS_2D_Light::DrawIndexedEffect(const DS_IndexedMesh<PT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  ForEachEffectPass(effect, [&] { mesh.DrawRange(*device, 0, TriangleCount(mesh)); });
}

void DS_2D_Light::DrawEffect(const DS_SimpleMesh<PTT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  ForEachEffectPass(effect, [&] { mesh.Draw(*device); });
}

void DS_2D_Light::DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  View().SetWorld(quad.world);
  quad.Bind(*device);
  ForEachEffectPass(effect, [&] { quad.Draw(*device); });
}

void DS_2D_Light::DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, int firstQuad,
                              int quadCount) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || quadCount <= 0 || firstQuad < 0) return;
  View().SetWorld(sprites.world);
  sprites.Bind(*device);
  const auto start = static_cast<std::uint32_t>(firstQuad) * 6;
  const auto triangles = static_cast<std::uint32_t>(quadCount) * 2;
  if (effect) {
    ForEachEffectPass(effect, [&] { sprites.DrawRange(*device, start, triangles); });
    return;
  }
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetRenderState(RenderState::DestBlend, Blend(gfx::Blend::InvSrcAlpha));
  device->SetRenderState(RenderState::SrcBlend, Blend(gfx::Blend::SrcAlpha));
  device->SetTextureStageState(0, TextureStageState::ColorOp, Op(gfx::TextureOp::Modulate));
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::Modulate));
  device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
  device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
  sprites.DrawRange(*device, start, triangles);
}

void DS_2D_Light::DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  View().SetWorld(mesh.world);
  mesh.Bind(*device);
  ForEachEffectPass(effect, [&] { mesh.DrawRange(*device, 0, TriangleCount(mesh)); });
}

void DS_2D_Light::DrawMesh(const MeshDraw& mesh) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || !mesh.root || !mesh.vertexBuffer || !mesh.indexBuffer) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  if (mesh.secondPass) device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  BindMeshBuffers(*device, mesh);
  auto drawChildren = [&](bool flip) {
    for (const DS_Frame* child : mesh.root->children) {
      if (!child) continue;
      vm.SetWorld(child->world);
      const bool ccw = (child->flag != 0) != flip;
      device->SetRenderState(RenderState::CullMode, CullValue(ccw ? gfx::Cull::Ccw : gfx::Cull::Cw));
      DrawMeshBuffers(*device, mesh);
    }
  };
  drawChildren(false);
  if (mesh.secondPass) drawChildren(true);
  device->SetRenderState(RenderState::CullMode, CullValue(gfx::Cull::Off));
  device->SetRenderState(RenderState::AlphaBlendEnable, 0);
}

void DS_2D_Light::DrawSpriteArray(const SpriteDraw& object) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || !object.mesh || !object.frame) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  vm.SetWorld(object.frame->world);
  // The states and passes are the sprite arrays' own; the canvas adds the view.
  SpriteArrayDrawInfo info;
  info.texture = object.texture;
  info.secondTexture = object.secondTexture;
  info.additive = object.blendOption;
  info.mesh = object.mesh;
  info.quadCount = object.quadCount;
  vel::DrawSpriteArray(info, *device);
}

void DS_2D_Light::DrawMeshTwoSided(const MeshDraw& mesh) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device || !mesh.root || !mesh.vertexBuffer || !mesh.indexBuffer) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetTextureStageState(0, TextureStageState::ColorOp, Op(gfx::TextureOp::SelectArg1));
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::SelectArg1));
  BindMeshBuffers(*device, mesh);
  for (const DS_Frame* child : mesh.root->children) {
    if (!child) continue;
    vm.SetWorld(child->world);
    device->SetRenderState(RenderState::CullMode, CullValue(gfx::Cull::Ccw));
    DrawMeshBuffers(*device, mesh);
    device->SetRenderState(RenderState::CullMode, CullValue(gfx::Cull::Cw));
    DrawMeshBuffers(*device, mesh);
  }
  device->SetRenderState(RenderState::CullMode, CullValue(gfx::Cull::Off));
  device->SetRenderState(RenderState::AlphaBlendEnable, 0);
}

void DS_2D_Light::DrawTinted(TintedDrawable& object, int argument) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  object.PrepareTint(argument);
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetRenderState(RenderState::CullMode, CullValue(gfx::Cull::Off));
  device->SetRenderState(RenderState::ZEnable, 0);
  device->SetTextureStageState(0, TextureStageState::ColorOp, Op(gfx::TextureOp::SelectArg1));
  device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::Modulate));
  device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
  device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::TFactor);
  device->SetRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
  device->SetTexture(0, object.TintTexture());
  const DS_IndexedMesh<PT>& mesh = object.TintMesh();
  mesh.Bind(*device);
  mesh.DrawRange(*device, 0, TriangleCount(mesh));
  device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
  device->SetTextureStageState(0, TextureStageState::AlphaArg2, gfx::TextureArg::Diffuse);
  device->SetRenderState(RenderState::AlphaBlendEnable, 0);
  device->SetTextureStageState(0, TextureStageState::TextureTransformFlags, gfx::TextureTransform::Disable);
}

gfx::Texture* DS_2D_Light::SceneTexture() { return sceneTexture.get(); }
TexturedMesh<PT>& DS_2D_Light::ScreenQuad() { return pictureQuad; }
std::uint32_t DS_2D_Light::ImageWidth() { return picture.width; }
std::uint32_t DS_2D_Light::ImageHeight() { return picture.height; }

void DS_2D_Light::LoadPicture(const TextureSet& set) {
  picture.texture = set.textures.empty() ? nullptr : set.textures.front();
  picture.width = picture.texture ? set.width : 0;
  picture.height = picture.texture ? set.height : 0;
  picture.heightOverWidth =
      picture.width ? static_cast<float>(picture.height) / static_cast<float>(picture.width) : 1.0f;
  pictureQuad.texture = picture.texture;
  WritePictureQuad();
}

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
  if (pictureQuad.Create(4)) {
    pictureQuad.primitiveType = gfx::PrimitiveType::TriangleStrip;
    pictureQuad.primitiveCount = 2;
  }
  if (const TextureSet* set = ResolveTextureSet(imageLink)) LoadPicture(*set);
  WritePictureQuad();
  View().SetBorderTexture(camera.borderLink);
}

void DS_2D_Light::OnResetDevice() {
  gfx::Device* device = gfx::CurrentDevice();
  if (device) {
    device->SetRenderState(RenderState::ZEnable, 0);
    device->SetRenderState(RenderState::ZWriteEnable, 0);
    device->SetRenderState(RenderState::Lighting, 0);
    const auto linear = static_cast<uint32_t>(gfx::TextureFilter::Linear);
    const auto mirror = static_cast<uint32_t>(gfx::TextureAddress::Mirror);
    device->SetSamplerState(0, gfx::SamplerState::MinFilter, linear);
    device->SetSamplerState(0, gfx::SamplerState::MagFilter, linear);
    device->SetSamplerState(0, gfx::SamplerState::AddressU, mirror);
    device->SetSamplerState(0, gfx::SamplerState::AddressV, mirror);
    device->SetTextureStageState(1, TextureStageState::TexCoordIndex, 1);
    device->SetTextureStageState(0, TextureStageState::TexCoordIndex, 0);
    device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(0, TextureStageState::ColorArg2, gfx::TextureArg::Diffuse);
    device->SetTextureStageState(0, TextureStageState::ColorOp, Op(gfx::TextureOp::SelectArg1));
    device->SetTextureStageState(1, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
    device->SetTextureStageState(1, TextureStageState::ColorOp, Op(gfx::TextureOp::Disable));
    device->SetRenderState(RenderState::SrcBlend, Blend(gfx::Blend::SrcAlpha));
    device->SetRenderState(RenderState::DestBlend, Blend(gfx::Blend::InvSrcAlpha));
  }
  if (const auto& reset = GetCanvasResourceSource().resetDevice) reset();
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  BackBufferSize(&w, &h);
  targets.Create(static_cast<int>(w), static_cast<int>(h));
}

void DS_2D_Light::OnLostDevice() {
  targets.Release();
  sceneTexture.reset();
  compositionOpen_ = false;
}

void DS_2D_Light::DrawFrameBorder(int pass) {
  if (pass == 0) View().DrawBorders();
}

void DS_2D_Light::DrawBackground(int pass) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  ViewManager& vm = View();
  vm.ApplyViewProjection();
  vm.SetWorld(pictureQuad.world);
  if (pass == 0) device->Clear(0, nullptr, gfx::Clear::Target, kClearColour, 1.0f, 0);
  device->SetTexture(0, picture.texture.get());
  pictureQuad.Bind(*device);
  pictureQuad.Draw(*device);
}

void DS_2D_Light::Advance(float seconds) { camera.Advance(seconds, View()); }

void DS_2D_Light::Resize(int w, int h) {
  if (!inTarget) {
    targetWidth = w;
    targetHeight = h;
  }
  if (w <= 0 || h <= 0) return;
  ViewManager& vm = View();
  vm.SetupView(picture, w, h, vm.mode, false);

  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  const bool hasArea = picture.width != 0 && picture.height != 0;
  const float g = hasArea ? static_cast<float>(picture.height) / static_cast<float>(picture.width) : fh / fw;
  const FitRect r = FitPictureRect(g, fw, fh);
  std::uint32_t bbw = 0;
  std::uint32_t bbh = 0;
  if (!BackBufferSize(&bbw, &bbh) || bbw == 0 || bbh == 0) {
    bbw = static_cast<std::uint32_t>(w);
    bbh = static_cast<std::uint32_t>(h);
  }
  CanvasInformation& info = CanvasInfoSlot();
  info.fitLeft = r.left;
  info.fitTop = r.top;
  info.fitRight = r.left + r.width;
  info.fitBottom = r.top + r.height;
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
  View().SetupView(picture, targetWidth, targetHeight, mode, false);
  Resize(targetWidth, targetHeight);
}

int DS_2D_Light::Reserved25() { return 0; }
void* DS_2D_Light::Reserved26() { return nullptr; }
bool DS_2D_Light::Reserved27() { return false; }
bool DS_2D_Light::Reserved28() { return true; }

bool DS_2D_Light::IsCameraRunning() { return camera.running.Value() == 1; }

void DS_2D_Light::DrawOverlay(const DS_SimpleMesh<PRC>& mesh) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  // Colour and alpha come from the vertices alone, whatever an earlier draw
  // left in the stage's operations.
  device->SetTextureStageState(0, TextureStageState::ColorOp, Op(gfx::TextureOp::SelectArg1));
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::SelectArg1));
  device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Diffuse);
  device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Diffuse);
  mesh.Bind(*device);
  mesh.Draw(*device);
  device->SetTextureStageState(0, TextureStageState::ColorArg1, gfx::TextureArg::Texture);
  device->SetTextureStageState(0, TextureStageState::AlphaArg1, gfx::TextureArg::Texture);
}

void DS_2D_Light::DrawTexturedAlpha(const TexturedMesh<PRCT>& mesh) {
  gfx::Device* device = gfx::CurrentDevice();
  if (!device) return;
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetRenderState(RenderState::SrcBlend, Blend(gfx::Blend::SrcAlpha));
  device->SetRenderState(RenderState::DestBlend, Blend(gfx::Blend::InvSrcAlpha));
  device->SetRenderState(RenderState::ZEnable, 0);
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::Modulate));
  device->SetTexture(0, mesh.texture.get());
  mesh.Bind(*device);
  mesh.Draw(*device);
  device->SetTextureStageState(0, TextureStageState::AlphaOp, Op(gfx::TextureOp::SelectArg1));
}

void DS_2D_Light::DrawObjects(const std::vector<std::shared_ptr<DS_ABObj>>& objects, int sceneCopies) {
  sceneTexture = picture.texture;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    DS_ABObj* object = it->get();
    if (!object) continue;
    if (object->UsesSceneCopy() != 0) {
      --sceneCopies;
      sceneTexture = sceneCopies > 0 ? NextTarget() : FinishComposition(false);
    }
    if (object->enabled != 0) object->Render(this);
    sceneTexture = picture.texture;
  }
}

void DS_2D_Light::BeginComposition() {
  ViewManager& vm = View();
  picturePosition = vm.mode;
  // Without render targets (none could be made) the slide is drawn straight
  // onto the real target and effects read the picture.
  if (!targets.Valid() || !gfx::CurrentDevice()) return;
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
  compositionOpen_ = false;
  View().SetupView(picture, targetWidth, targetHeight, picturePosition, false);
  return targets.Finish(clear);
}

bool DS_2D_Light::SetCameraRunning(bool on) { return camera.SetRunning(on); }

bool DS_2D_Light::NeedsComposition() { return false; }

bool DS_2D_Light::CanChange() const { return camera.enabled.Value() != 0 && camera.running.Value() == 1; }

void DS_2D_Light::ReloadImage() {
  if (!gfx::CurrentDevice()) return;
  const TextureSet* set = ResolveTextureSet(imageLink);
  if (!set) return;
  LoadPicture(*set);
  if (targetWidth > 0 && targetHeight > 0) Resize(targetWidth, targetHeight);
}

VEL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light);

void LinkCanvasClasses() { (void)&vel_class_reader_DS_2D_Light; }

}  // namespace vel
