#include "desktop/scene_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "canvas/canvas.h"
#include "docload/scene_document.h"
#include "platform/gfx/x11_presenter.h"
#include "platform/win/x11_visual.h"

namespace vel {

namespace {

bool IsSoftwareRenderer(const std::string& name) {
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "SwiftShader"}) {
    if (name.find(soft) != std::string::npos) return true;
  }
  return false;
}

// NoDepthBuffer: the player's devices have no depth buffer. Nothing a scene
// draws tests or writes depth (every canvas preset turns both off, and so do
// the common effects' passes), and a back-buffer-sized depth buffer would
// cost its memory and a clear of every pixel each frame.

}  // namespace

ScenePlayer::ScenePlayer() = default;

ScenePlayer::~ScenePlayer() {
  // The scene first, then what it was drawn with.
  if (driver_) driver_->Stop();
  sound_.ClearPlaylist();
  root_.reset();
  driver_.reset();
  resources_.reset();
}

bool ScenePlayer::CreateDevice(win::WindowSystem& windows, win::Window window, std::string* error) {
  win::Rect rect;
  if (!windows.GetWindowRect(window, &rect) || rect.Width() <= 0 || rect.Height() <= 0) {
    if (error) *error = "the player window has no size";
    return false;
  }
  gfx::DeviceTarget target;
  target.kind = gfx::DeviceTarget::Kind::X11Window;
  target.x11_display = windows.NativeDisplay();
  target.x11_window = static_cast<unsigned long>(window.id);
  target.x11_visual_id = win::X11WindowVisualId(target.x11_display, target.x11_window);
  // Frames the window's size go through shared memory (MIT-SHM) where the
  // server offers it: Mesa's window surface on X11 copies each frame into the
  // surface and then through the socket. VELLUMINE_NO_SHM=1 keeps the surface.
  const char* noShm = std::getenv("VELLUMINE_NO_SHM");
  if (!noShm || std::string_view(noShm) != "1")
    presenter_ = gfx::CreateX11ShmPresenter(target.x11_display, target.x11_window);
  target.presenter = presenter_.get();

  const auto w = static_cast<std::uint32_t>(rect.Width()), h = static_cast<std::uint32_t>(rect.Height());
  MonitorLayout layout;
  for (const std::uint32_t k : {2u, 1u}) {
    gfx::PresentParameters pp;
    pp.back_buffer_width = k * w;
    pp.back_buffer_height = k * h;
    pp.presentation_interval = 1;
    pp.enable_auto_depth_stencil = false;  // see NoDepthBuffer
    device_ = gfx::Device::Create(target, pp, error);
    if (!device_) continue;
    if (k == 2 && IsSoftwareRenderer(device_->GetRendererName()) && !std::getenv("VELLUMINE_FORCE_2X")) {
      device_.reset();
      continue;
    }
    layout.backBufferScale = static_cast<float>(k);
    break;
  }
  if (!device_) return false;
  layout.monitors = windows.Monitors();
  layout.window = rect;
  AfterDeviceCreated(std::move(layout));
  sound_.StartAudioGraph(&windows, window);
  notifiedByWindow_ = true;
  return true;
}

bool ScenePlayer::CreateHeadlessDevice(std::uint32_t width, std::uint32_t height, std::string* error) {
  gfx::PresentParameters pp;
  pp.back_buffer_width = width;
  pp.back_buffer_height = height;
  pp.presentation_interval = 0;
  pp.enable_auto_depth_stencil = false;
  device_ = gfx::Device::Create(gfx::DeviceTarget{}, pp, error);
  return AfterOffscreenDeviceCreated(width, height);
}

bool ScenePlayer::CreateNullDevice(std::uint32_t width, std::uint32_t height, std::string* error) {
  device_ = gfx::Device::CreateNull(width, height, error);
  return AfterOffscreenDeviceCreated(width, height);
}

bool ScenePlayer::AfterOffscreenDeviceCreated(std::uint32_t width, std::uint32_t height) {
  if (!device_) return false;
  win::Monitor monitor;
  monitor.handle = 1;
  monitor.rect = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  MonitorLayout layout;
  layout.monitors = {monitor};
  layout.window = monitor.rect;
  layout.backBufferScale = 1.0f;
  AfterDeviceCreated(std::move(layout));
  sound_.StartAudioGraph(nullptr, {});
  notifiedByWindow_ = false;
  return true;
}

void ScenePlayer::AfterDeviceCreated(MonitorLayout layout) {
  driver_ = std::make_unique<FrameDriver>(*device_);
  driver_->SetLayout(std::move(layout));
  driver_->SetPicturePosition(picturePosition_);
  device_->SetDeviceCallbacks([this] { OnDeviceLost(); }, [this] { OnDeviceReset(); });
  CreateIconTexture();
  CreateIconOverlay();
}

void ScenePlayer::CreateIconTexture() {
  iconTexture_.reset();
  iconTextureFilled_ = false;
  const int w = Layout().window.Width(), h = Layout().window.Height();
  if (w <= 0 || h <= 0) return;
  std::shared_ptr<gfx::Texture> texture;
  if (gfx::Succeeded(device_->CreateTexture(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1,
                                            gfx::Usage::Dynamic, gfx::Format::A8R8G8B8, gfx::Pool::Default,
                                            &texture))) {
    iconTexture_ = std::move(texture);
  }
  if (iconOverlay_) iconOverlay_->texture = iconTexture_;
}

void ScenePlayer::CreateIconOverlay() {
  const gfx::PresentParameters& pp = device_->GetPresentParameters();
  auto overlay = std::make_unique<TexturedMesh<PRCT>>();
  if (!overlay->Create(device_.get(), 4) || !overlay->Lock()) return;
  const float bbw = static_cast<float>(pp.back_buffer_width), bbh = static_cast<float>(pp.back_buffer_height);
  const ScreenQuad quad = ScreenQuad::FromBackBuffer(bbw, bbh);
  // The whole back buffer, or only the part of the window that holds icons.
  const float w = static_cast<float>(std::max(1, Layout().window.Width()));
  const float h = static_cast<float>(std::max(1, Layout().window.Height()));
  const bool part = iconRect_[2] >= 0;
  const float u0 = part ? iconRect_[0] / w : 0.0f, u1 = part ? iconRect_[2] / w : 1.0f;
  const float v0 = part ? iconRect_[1] / h : 0.0f, v1 = part ? iconRect_[3] / h : 1.0f;
  for (std::size_t i = 0; i < 4; ++i) {
    PRCT& v = overlay->vertices[i];
    const ScreenQuadVertex& q = quad.vertices[i];
    // The corner's place across the window (0 or 1 on each axis), moved to the
    // rectangle's edge; the texture coordinate follows it the way it runs.
    const float nx = q.x / bbw, ny = q.y / bbh;
    const float nx2 = nx < 0.5f ? u0 : u1, ny2 = ny < 0.5f ? v0 : v1;
    const float su = (q.u > 0.5f) == (nx > 0.5f) ? 1.0f : -1.0f;
    const float sv = (q.v > 0.5f) == (ny > 0.5f) ? 1.0f : -1.0f;
    v.x = q.x + (nx2 - nx) * bbw;
    v.y = q.y + (ny2 - ny) * bbh;
    v.z = 0.0f;
    v.rhw = 1.0f;
    v.colour = 0xFFFFFFFFu;
    v.u = q.u + (nx2 - nx) * su;
    v.v = q.v + (ny2 - ny) * sv;
  }
  overlay->Unlock();
  overlay->primitiveType = gfx::PrimitiveType::TriangleStrip;
  overlay->primitiveCount = 2;
  overlay->texture = iconTexture_;
  iconOverlay_ = std::move(overlay);
}

void ScenePlayer::SetIconOverlayRect(int left, int top, int right, int bottom) {
  const int rect[4] = {left, top, right, bottom};
  if (std::equal(rect, rect + 4, iconRect_)) return;
  std::copy(rect, rect + 4, iconRect_);
  Invalidate();
  if (device_) CreateIconOverlay();
}

void ScenePlayer::DrawIconOverlay(DS_2D_Light& canvas) {
  if (!iconOverlay_ || !iconTexture_ || !iconTextureFilled_) return;
  if (iconRect_[2] >= 0 && (iconRect_[2] <= iconRect_[0] || iconRect_[3] <= iconRect_[1])) return;
  canvas.DrawTexturedAlpha(*iconOverlay_, static_cast<gfx::TextureFilter>(iconFilter_));
}

void ScenePlayer::OnDeviceLost() {
  if (iconOverlay_) iconOverlay_->texture.reset();
  iconTexture_.reset();
  if (root_) root_->OnLostDevice();
}

void ScenePlayer::OnDeviceReset() {
  Invalidate();
  CreateIconTexture();
  if (root_) root_->OnResetDevice();
}

void ScenePlayer::StartScene(std::span<const std::uint8_t> document) {
  Invalidate();
  SceneDocument doc = LoadSceneDocument(document);
  // The scene that played before goes first: its objects hold its resources.
  ReleaseScene();
  resources_ = std::move(doc.resources);
  root_ = std::move(doc.root);
  resources_->SetDevice(device_.get());
  driver_->SetResources(resources_.get());
  driver_->Context().sound = sound_.Output();
  driver_->Start(*root_, [this](const std::shared_ptr<DS_AudioFile>& file) {
    sound_.AddToPlaylist(ToUtf8(file->name), &file->data);
  });
  NextAudio();
  // Silent until the start-up chain applies the user's volume.
  sound_.SilenceGraph();
}

void ScenePlayer::SetPicturePosition(int position) {
  picturePosition_ = position;
  Invalidate();
  if (driver_) driver_->SetPicturePosition(position);
}

bool ScenePlayer::IsStillScene() const { return root_ && !root_->CanChange(); }

bool ScenePlayer::RenderFrame(float showTime) {
  if (!device_ || !driver_) return false;
  driver_->Update(showTime);
  // The playlist's completion: through the window's queue, or here without one.
  sound_.Pump();
  if (!notifiedByWindow_) OnAudioEvent();
  if (drawnStill_) return true;
  const bool drawn = driver_->Draw([this](DS_2D_Light& canvas) { DrawIconOverlay(canvas); });
  drawnStill_ = drawn && IsStillScene();
  if (drawn) CountFrame(showTime);
  return drawn;
}

void ScenePlayer::CountFrame(float showTime) {
  ++framesDrawn_;
  // For measurements (bench/player_usage): the count of frames drawn, written
  // over the named file at most once per second of show time.
  static const char* const statsPath = std::getenv("VELLUMINE_FRAME_STATS");
  if (!statsPath || showTime < statsWrittenAt_ + 1.0f) return;
  statsWrittenAt_ = showTime;
  if (std::FILE* f = std::fopen(statsPath, "w")) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(framesDrawn_));
    std::fclose(f);
  }
}

void ScenePlayer::ReleaseScene() {
  if (driver_) {
    driver_->Stop();
    driver_->SetResources(nullptr);
  }
  // The playlist's files belong to the root: a released scene plays nothing.
  sound_.ClearPlaylist();
  root_.reset();
  resources_.reset();
  Invalidate();
}

void ScenePlayer::NextAudio() {
  if (root_) sound_.NextAudio();
}

void ScenePlayer::OnAudioEvent() {
  if (root_) sound_.OnMediaEvent();
}

void ScenePlayer::SetVolume(int volume, int mute) { sound_.ApplyVolume(volume, mute); }

}  // namespace vel
