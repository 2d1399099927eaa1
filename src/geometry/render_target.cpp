/*
 * Lets drawing alternate between two textures, so that one pass can read what the previous pass
 * drew. Create makes the pair, Begin redirects the device into the current texture, Next swaps the
 * two between passes, and Finish gives the device its own surfaces back. The saved surfaces are
 * held only from Begin to Finish.
 */
#include "geometry/render_target.h"

#include "platform/gfx/device.h"

namespace vel {

namespace {
constexpr gfx::Color kOpaqueBlack = 0xFF000000;
}  // namespace

RenderTargetPair::RenderTargetPair() = default;
RenderTargetPair::~RenderTargetPair() = default;

void RenderTargetPair::Create(gfx::Device* on, int w, int h) {
  // Textures of the size asked for are kept: they are default-pool
  // resources, which the device itself re-creates when it is reset.
  if (on == device && w > 0 && h > 0 && w == width && h == height && textures[0] && textures[1]) {
    current = textures[index];
    return;
  }
  device = on;
  width = w;
  height = h;
  if (w <= 0 || h <= 0) return;
  Release();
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
  // The real size replaces the requested one, and the next Create compares its request with it.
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
  if (!device || !current) return;
  device->GetRenderTarget(0, &savedTarget);
  device->GetDepthStencilSurface(&savedDepthStencil);
  std::shared_ptr<gfx::Surface> level;
  current->GetSurfaceLevel(0, &level);
  device->SetRenderTarget(0, level.get());
  device->SetDepthStencilSurface(nullptr);
  // Without this mark Finish would set a null target when Begin had returned early.
  begun_ = true;
}

std::shared_ptr<gfx::Texture> RenderTargetPair::Next() {
  if (!device || !current) return nullptr;
  // Kept before the swap: with index 0 the caller gets textures[0], while drawing goes on into
  // textures[1].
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
  if (device && begun_) {
    device->SetRenderTarget(0, savedTarget.get());
    device->SetDepthStencilSurface(savedDepthStencil.get());
    // Runs after the restore, so it clears the caller's surfaces and leaves the returned texture's
    // content alone.
    if (clear) device->Clear(0, nullptr, gfx::Clear::Target | gfx::Clear::ZBuffer, kOpaqueBlack, 1.0f, 0);
  }
  begun_ = false;
  savedTarget.reset();
  savedDepthStencil.reset();
  return current;
}

}  // namespace vel
