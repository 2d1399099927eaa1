#pragma once
// Two render targets of one size that drawing ping-pongs between: the slide
// canvas's composition, and objects that draw into a target of their own.
#include <memory>

namespace vel {

namespace gfx {
class Device;
class Surface;
class Texture;
}  // namespace gfx

// Textures A8R8G8B8, one level, default pool.
class RenderTargetPair {
 public:
  RenderTargetPair();
  ~RenderTargetPair();
  RenderTargetPair(const RenderTargetPair&) = delete;
  RenderTargetPair& operator=(const RenderTargetPair&) = delete;

  // Stores the device and the size; with both nonzero (and a device) creates
  // both textures and takes the real size of the current one's level 0.
  // Textures that already have that size on that device are kept.
  void Create(gfx::Device* device, int w, int h);
  void Release();
  // Saves the device's render target and depth-stencil surface and draws
  // into the current texture without a depth buffer. Without textures the
  // device keeps its target.
  void Begin();
  // Switches to the other texture, clears it to opaque black and returns the
  // texture just drawn (null without textures).
  std::shared_ptr<gfx::Texture> Next();
  // Puts the saved target and depth-stencil surface back; with `clear`
  // clears them to opaque black and depth 1. Returns the current texture.
  std::shared_ptr<gfx::Texture> Finish(bool clear);

  bool Valid() const { return current != nullptr; }

  std::shared_ptr<gfx::Texture> current;
  std::shared_ptr<gfx::Texture> textures[2];
  std::shared_ptr<gfx::Surface> savedTarget;
  std::shared_ptr<gfx::Surface> savedDepthStencil;
  gfx::Device* device = nullptr;
  int width = 0;
  int height = 0;
  int index = 0;

 private:
  bool begun_ = false;
};

}  // namespace vel
