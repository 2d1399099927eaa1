#pragma once
// What a scene asks of its document resources: pictures, animations,
// effects, meshes and file bytes behind links, the pictures named by GUID,
// and the registration of embedded frames as a picture. DS_DocResManager
// implements it for a loaded document; tests put small fakes in its place.
//
// Contract: render thread only. Look-ups never fail loudly: a missing
// resource is an empty texture set, a null effect, mesh, texture or file.
// Device resources are made on the device the implementation was given;
// without one, look-ups answer from the tables alone (empty sets, nulls).
#include <memory>
#include <vector>

#include "docres/file_link.h"
#include "docres/texture_set.h"

namespace vel {

namespace gfx {
class Effect;
class Texture;
}  // namespace gfx

struct Guid;
struct MeshRecord;

class SceneResources {
 public:
  virtual ~SceneResources() = default;

  // The link's texture set (a still picture or an image strip).
  virtual const TextureSet& GetTextureSet(const DS_ImageFileLink& link) = 0;
  // The multi-frame picture stored as one module resource (texture mode 1).
  virtual const TextureSet& GetModuleAnimation(const DS_FileLink3& link) = 0;
  // The link's compiled effect; null when missing.
  virtual std::shared_ptr<gfx::Effect> GetEffect(const DS_HLSLEffectFile& link) = 0;
  // The link's mesh; null when missing.
  virtual std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile& link) = 0;
  // The picture stored under the GUID (a mask picture); null when missing.
  virtual std::shared_ptr<gfx::Texture> GetGuidImage(const Guid& guid) = 0;
  // The first embedded file of the link; null when missing.
  virtual const FileData* GetFileData(const DS_FileLink3& link) = 0;
  // Registers frames as a new embedded picture and returns its key.
  virtual FileLinkKey AddImage(std::vector<FileData> frames, std::vector<float> frameTimes) = 0;
  // The device was reset: resources that depend on it are made again.
  virtual void OnResetDevice() = 0;
};

}  // namespace vel
