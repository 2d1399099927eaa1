#pragma once
// File links: small parameters that name a document resource by key. A scene
// object never holds file bytes; it holds a link, and the current document
// resource manager turns the link into a texture set, an effect, a mesh or
// the file's bytes.
#include <compare>
#include <cstdint>
#include <string_view>

#include "document/ds_string.h"
#include "document/persist.h"
#include "params/media_param.h"

namespace vel {

// The key of a document resource. A module link names a module file (its
// path ends in ".dll", any case) and a resource id inside it; a file link
// names the path a file had when it was added and a document-wide serial.
// The path is a name only: nothing ever opens it.
struct FileLinkKey {
  ds_string path;
  std::uint64_t value = 0;

  // Keys order by path (code units), then by value.
  auto operator<=>(const FileLinkKey&) const = default;
  bool operator==(const FileLinkKey&) const = default;

  bool IsModuleLink() const;
  bool Empty() const { return path.empty() && value == 0; }
};

// The module the editor's shared resources come from.
inline constexpr std::u16string_view kCommonModule = u"common_res.dll";

inline FileLinkKey ModuleKey(std::uint64_t id) { return {ds_string(kCommonModule), id}; }

// A parameter whose value is a FileLinkKey. Stored as ReadString path then
// ReadInt64 value; storing a read key notifies the link's observers.
class DS_FileLink3 : public MediaParamTB<FileLinkKey> {
 public:
  DS_FileLink3() = default;
  explicit DS_FileLink3(FileLinkKey key) : MediaParamTB<FileLinkKey>(std::move(key)) {}
  const FileLinkKey& Key() const { return Value(); }
};

// A picture: yields a texture set.
class DS_ImageFileLink : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};

// An effect file: yields an effect.
class DS_HLSLEffectFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};

// A DirectX .x mesh file: yields a mesh record.
class DS_MeshFile : public DS_FileLink3 {
 public:
  using DS_FileLink3::DS_FileLink3;
};

// Visits a link as a group {path, value}. Loading sets the key and then
// notifies the observers whether or not it changed.
void VisitParam(FieldVisitor& v, std::string_view name, DS_FileLink3& link);

}  // namespace vel
