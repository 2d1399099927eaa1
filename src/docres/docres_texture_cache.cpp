#include "docres/docres_texture_cache.h"

#include "platform/gfx/device.h"
#include "platform/gfx/mesh_record.h"
#include "platform/gfx/texture_loader.h"
#include "platform/win/resources.h"

namespace vel {

namespace {

std::span<const std::uint8_t> BytesOf(const FileData& file) {
  return {file.data.data(), std::min<std::size_t>(file.size, file.data.size())};
}

// The module's "DDS" resource `id`, or nothing when the module or the
// resource is missing. `loaded` tells whether the module itself loaded.
std::optional<std::span<const std::uint8_t>> ModuleBytes(const ds_string& module, std::int32_t id, bool* loaded,
                                                         std::shared_ptr<const ResourceModule>* keep) {
  *keep = LoadModule(ToUtf8(module));
  *loaded = *keep != nullptr;
  if (!*keep) return std::nullopt;
  return (*keep)->Find(kResTypeDds, static_cast<std::uint32_t>(id));
}

// Module names compare without regard to case, as the module they name is
// the same file whatever the case of the link.
ds_string ModuleCacheName(ds_string name) {
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return name;
}

}  // namespace

DocTextureCache::Entry CreateTextureEntry(gfx::Device& device, std::span<const std::uint8_t> bytes) {
  DocTextureCache::Entry entry;
  if (bytes.empty()) return entry;
  gfx::LoadResult<gfx::LoadedTexture> made = gfx::CreateTextureFromMemory(device, bytes);
  if (!made) return entry;
  entry.texture = std::move(made.value.texture);
  entry.width = made.value.width;
  entry.height = made.value.height;
  return entry;
}

DocTextureCache::Entry DocTextureCache::Create(gfx::Device& device, const FileData& file) {
  if (!file.name.empty()) return CreateTextureEntry(device, BytesOf(file));

  const Key key{ModuleCacheName(file.module), file.resourceId};
  if (const auto it = textures_.find(key); it != textures_.end()) return it->second;
  // The document's own bytes win where they decode; the module stands in for
  // bytes that do not, or that were never embedded.
  Entry entry = CreateTextureEntry(device, BytesOf(file));
  bool loaded = true;
  if (!entry.texture) {
    std::shared_ptr<const ResourceModule> module;
    if (const auto bytes = ModuleBytes(file.module, file.resourceId, &loaded, &module)) {
      entry = CreateTextureEntry(device, *bytes);
    }
  }
  if (!entry.texture && !loaded) {
    entry.width = 800;
    entry.height = 600;
  }
  textures_.emplace(key, entry);
  return entry;
}

std::shared_ptr<const MeshRecord> BuildMesh(gfx::Device* device, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  auto built = BuildMeshRecord(device, bytes);
  if (!built) return nullptr;
  return std::move(built.value);
}

std::shared_ptr<const MeshRecord> EnsureMeshBuffers(gfx::Device* device, std::shared_ptr<const MeshRecord> record) {
  if (!record || !device || record->HasBuffers() || record->Empty()) return record;
  auto copy = std::make_shared<MeshRecord>(*record);
  if (!UploadMeshRecord(*device, *copy)) return record;
  return copy;
}

std::shared_ptr<const MeshRecord> DocTextureCache::Mesh(gfx::Device* device, const FileData& file) {
  if (!file.name.empty() || file.module.empty()) return BuildMesh(device, BytesOf(file));
  const Key key{ModuleCacheName(file.module), file.resourceId};
  if (const auto it = meshes_.find(key); it != meshes_.end()) {
    it->second = EnsureMeshBuffers(device, it->second);
    return it->second;
  }
  // As for textures: the document's own bytes first, then the module's.
  std::shared_ptr<const MeshRecord> mesh = BuildMesh(device, BytesOf(file));
  if (!mesh) {
    bool loaded = false;
    std::shared_ptr<const ResourceModule> module;
    if (const auto bytes = ModuleBytes(file.module, file.resourceId, &loaded, &module)) mesh = BuildMesh(device, *bytes);
  }
  meshes_.emplace(key, mesh);
  return mesh;
}

}  // namespace vel
