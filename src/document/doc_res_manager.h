#pragma once
// The document resource manager: the bytes of every file the document embeds
// (pictures, effects, meshes, sounds), turned into device resources on request
// and shared by every object that links them. The manager read last is the
// current one; links resolve against it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/file_link.h"
#include "document/item.h"
#include "document/texture_set.h"

namespace vel {
namespace gfx {
class Effect;
class Texture;
}  // namespace gfx

// A GUID as the document stores it (braced registry text form).
struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  auto operator<=>(const Guid&) const = default;
  static Guid Generate();
  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; false when malformed.
  static bool Parse(std::u16string_view text, Guid* out);
  ds_string ToString() const;
};

// A mesh loaded from a .x file, ready to draw: position + normal + one
// texture coordinate, optimised, with its materials and bounding sphere.
struct MeshRecord;

class DS_DocResManager : public DS_IOF_Item {
 public:
  DS_DocResManager();
  ~DS_DocResManager() override;

  void Persist(FieldVisitor& v) override;

  // The current manager (null before a document is loaded).
  static DS_DocResManager* Current();
  static void SetCurrent(std::shared_ptr<DS_DocResManager> manager);

  // The link's texture set (possibly empty).
  const TextureSet& GetTextureSet(const DS_ImageFileLink& link);
  // The multi-frame picture stored as one module resource (texture mode 1).
  const TextureSet& GetModuleAnimation(const DS_FileLink3& link);
  // The link's effect, compiled on first request and cached per key; null when missing.
  std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile& link);
  // The link's mesh, built on first request and cached per key; null when missing.
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile& link);
  // The first embedded file of the link's key, or null.
  const FileData* GetFileData(const DS_FileLink3& link);
  // A 512 x 512 copy of the picture stored under the GUID.
  std::shared_ptr<gfx::Texture> GetGuidTexture512(const Guid& guid);
  // Registers frames as a new embedded picture and returns its key.
  FileLinkKey AddImage(std::vector<FileData> frames, std::vector<float> frameTimes);

  void OnLostDevice();
  void OnResetDevice();

  struct Tables;

 private:
  std::uint32_t levelVersion_ = 3;
  std::unique_ptr<Tables> tables_;
};

}  // namespace vel
