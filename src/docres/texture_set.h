#pragma once
// The document's image record: the textures of a picture's frames (one for a
// still picture), the picture's own size and each frame's display time.
#include <cstdint>
#include <memory>
#include <vector>

namespace vel {
namespace gfx {
class Texture;
}

struct TextureSet {
  std::vector<std::shared_ptr<gfx::Texture>> textures;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<float> frameTimes;  // seconds per frame; empty for a still picture

  bool Empty() const { return textures.empty(); }
  // Frame i's texture, or null when there is none.
  gfx::Texture* Frame(std::size_t i) const { return i < textures.size() ? textures[i].get() : nullptr; }
};

}  // namespace vel
