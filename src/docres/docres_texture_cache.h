#pragma once
// The texture cache of the document resource manager: creates textures (and
// meshes) from FileData and caches those whose bytes come from a module, so
// every link into "common_res.dll" id 6 shares one texture.
//
// Texture creation from a FileData:
// - named FileData (a file the editor added): from its embedded bytes; a
//   named FileData without bytes gives nothing, since the player never opens
//   a path a document names. Not cached.
// - unnamed FileData (module bytes): the FileData's own bytes when they
//   decode (what the document embeds wins), else the module pack's "DDS"
//   resource of the FileData's id. Cached by (module, id) with the picture's
//   size (800 x 600 recorded when nothing could be made and the module did
//   not load).
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "document/archive.h"
#include "document/ds_string.h"

namespace vel {
namespace gfx {
class Device;
class Texture;
}  // namespace gfx
struct MeshRecord;

class DocTextureCache {
 public:
  struct Entry {
    std::shared_ptr<gfx::Texture> texture;  // null when the picture could not be made
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  Entry Create(gfx::Device& device, const FileData& file);
  // The mesh of a FileData, by the same rules (module meshes cached).
  std::shared_ptr<const MeshRecord> Mesh(gfx::Device* device, const FileData& file);

 private:
  using Key = std::pair<ds_string, std::int32_t>;
  std::map<Key, Entry> textures_;
  std::map<Key, std::shared_ptr<const MeshRecord>> meshes_;
};

// Texture (or nothing) from bytes in memory, with the picture's size.
DocTextureCache::Entry CreateTextureEntry(gfx::Device& device, std::span<const std::uint8_t> bytes);

}  // namespace vel

namespace vel {
// The record itself when it has its buffers or there is no device; else a
// copy given buffers on `device` (the original, shared by callers that got it
// without a device, stays as it was). Null stays null.
std::shared_ptr<const MeshRecord> EnsureMeshBuffers(gfx::Device* device, std::shared_ptr<const MeshRecord> record);
// A mesh record from bytes (null when they are not a usable .x file).
std::shared_ptr<const MeshRecord> BuildMesh(gfx::Device* device, std::span<const std::uint8_t> bytes);
}  // namespace vel
