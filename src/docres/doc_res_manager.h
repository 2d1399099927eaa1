#pragma once
// The document resource manager: the bytes of every file the document embeds
// (pictures, effects, meshes, sounds), turned into device resources on request
// and shared by every object that links them. It is the SceneResources of
// the document's scene: the host hands it down in the scene context.
//
// Where bytes come from: the document's own tables first (where they decode
// or compile); for a module link ("common_res.dll", id) the document does not
// carry, or whose embedded bytes are unusable, the resource pack that stands
// in for the module (platform/win/resources.h, LoadModule). What the pack
// gives is kept apart: it never enters the document's tables (Keys, Files,
// the written form), so the authoring tool never writes it into a document. A file
// named by a document is never opened: a document could otherwise make the
// player read any file on the machine. Only embedded bytes are used.
//
// Device: textures, effects and GPU buffers are created on the device the host
// gave it (SetDevice). Without one the tables still load and every request
// answers from the tables alone (empty texture sets, no effects, meshes
// without buffers); the textures are created on the first request made once a
// device exists.
//
// Threads: the player's one thread.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "docres/file_link.h"
#include "document/item.h"
#include "docres/scene_resources.h"
#include "docres/texture_set.h"

namespace vel {
namespace gfx {
class Device;
class Effect;
class Texture;
}  // namespace gfx

// A GUID as the document stores it (braced registry text form).
struct Guid {
  std::array<std::uint8_t, 16> bytes{};  // in the order the text shows them
  auto operator<=>(const Guid&) const = default;
  // A random (version 4) GUID from /dev/urandom.
  static Guid Generate();
  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either
  // case); false when malformed.
  static bool Parse(std::u16string_view text, Guid* out);
  // The braced form with upper-case digits.
  ds_string ToString() const;
  bool IsNull() const { return bytes == std::array<std::uint8_t, 16>{}; }
};

// A mesh loaded from a .x file, ready to draw: position + normal + one
// texture coordinate, optimised, with its materials and bounding sphere
// (defined in platform/gfx/mesh_record.h).
struct MeshRecord;

// The two textures of a render-target pair (a glowing object draws its glow
// into one): both render targets of the same size.
using RenderTargetTextures = std::array<std::shared_ptr<gfx::Texture>, 2>;

class DS_DocResManager : public DS_IOF_Item, public SceneResources {
 public:
  static constexpr std::uint32_t kLevelVersion = 3;

  DS_DocResManager();
  ~DS_DocResManager() override;
  DS_DocResManager(const DS_DocResManager&) = delete;
  DS_DocResManager& operator=(const DS_DocResManager&) = delete;

  // The level "DS_DocResManager": picture table, frame-time table, from
  // version 2 the file table, from version 3 the GUID table. Loading builds
  // the lookup tables (first entry of a key wins) and creates the textures of
  // every embedded picture; writing stores the tables exactly as they were
  // read, followed by the pictures AddImage registered. A hostile table
  // (counts beyond the data, truncated entries) leaves the visitor failed and
  // the manager empty.
  void Persist(FieldVisitor& v) override;

  // The device resources are made on from now on (null: none); it must
  // outlive the manager's use of it.
  void SetDevice(gfx::Device* device);

  // The link's texture set (possibly empty; a slot whose texture could not
  // be created is null).
  const TextureSet& GetTextureSet(const DS_ImageFileLink& link) override;
  const TextureSet& GetTextureSet(const FileLinkKey& key);
  // The multi-frame picture stored as one module resource (texture mode 1).
  const TextureSet& GetModuleAnimation(const DS_FileLink3& link) override;
  const TextureSet& GetModuleAnimation(const FileLinkKey& key);
  // The link's effect, compiled on first request and cached per key: the
  // document's bytes, else (missing or not compiling) the module's effect of
  // the same id; null when neither gives one.
  std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile& link) override;
  std::shared_ptr<gfx::Effect> GetEffect(const FileLinkKey& key);
  // The link's mesh, built on first request and cached per key; null when missing.
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile& link) override;
  std::shared_ptr<const MeshRecord> GetMesh(const FileLinkKey& key);
  // The mesh of one FileData (mesh arrays): a module resource when the
  // module loads, else the FileData's own bytes. Module meshes are cached by
  // (module, resource id).
  std::shared_ptr<const MeshRecord> GetMesh(const FileData& file);
  // The first embedded file of the link's key, or null. A module link the
  // document does not carry is read from the module.
  const FileData* GetFileData(const DS_FileLink3& link) override;
  const FileData* GetFileData(const FileLinkKey& key);
  // The picture stored under the GUID (a mask picture), or null.
  std::shared_ptr<gfx::Texture> GetGuidImage(const Guid& guid) override;
  // A 512 x 512 copy of the picture stored under the GUID, or null.
  std::shared_ptr<gfx::Texture> GetGuidTexture512(const Guid& guid);
  // Registers frames as a new embedded picture and returns its key: (module,
  // resource id) for module bytes, else (the first frame's name, the next
  // serial number). Frame times are kept when there is more than one frame.
  // No frames: an empty key.
  FileLinkKey AddImage(std::vector<FileData> frames, std::vector<float> frameTimes) override;

  // The render-target pair stored under `key`, created on first request
  // (A8R8G8B8, default pool: the device re-creates them on reset, contents
  // lost). A request with another size replaces the pair. Nulls without a device.
  RenderTargetTextures GetRenderTargetPair(const Guid& key, std::uint32_t width, std::uint32_t height);
  // Drops the pair stored under `key` (its owner is gone).
  void ReleaseRenderTargetPair(const Guid& key);

  // Device loss: effects are told, the 512 x 512 GUID copies released.
  void OnLostDevice();
  // Device reset: effects are told, every GUID picture copied again.
  void OnResetDevice() override;

  // ---- tables, for the authoring tool and tests --------------------------------
  std::uint32_t Version() const { return levelVersion_; }
  void SetVersion(std::uint32_t version) { levelVersion_ = version; }
  // The files stored under a key (null when none).
  const std::vector<FileData>* Files(const FileLinkKey& key) const;
  // The frame times stored under a key (null when none).
  const std::vector<float>* FrameTimes(const FileLinkKey& key) const;
  // True for the keys of the document's embedded files (pictures and files).
  bool IsDocumentKey(const FileLinkKey& key) const;
  // The keys of every stored file, in key order.
  std::vector<FileLinkKey> Keys() const;

  struct Tables;

 private:
  void BuildTables();
  void EnsureDeviceResources();
  void CreatePictureTextures(const FileLinkKey& key);
  std::vector<FileData>* LoadModuleFile(const FileLinkKey& key);

  std::uint32_t levelVersion_ = kLevelVersion;
  gfx::Device* device_ = nullptr;
  std::unique_ptr<Tables> tables_;
};

}  // namespace vel
