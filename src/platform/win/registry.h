#pragma once
// The per-user settings registry: keys named by backslash-separated paths
// (as under HKEY_CURRENT_USER), each holding named DWORD and string values.
//
// Storage: one text file per key below the store root, the default root being
// $XDG_CONFIG_HOME/vellumine/registry (~/.config when XDG_CONFIG_HOME is unset
// or relative). The key `Software\Orvellan\Tessavale\` lives in
// <root>/Software/Orvellan/Tessavale.reg. The file format:
//
//   vellumine-registry 1
//   dword "<name>" <decimal 0..4294967295>
//   string "<name>" "<value>"
//
// Names and string values are written between double quotes with \" \\ \n \r
// \t and \xHH escapes for quotes, backslashes and control bytes; all other
// bytes (UTF-8 text included) are written as they are, so any name and value
// round-trips exactly. Blank lines and lines starting with '#' are ignored.
//
// Value names compare case-insensitively (ASCII letters), as in the Windows
// registry, and keep the spelling they were first stored with. Key path
// components are used as given (case-sensitive file names).
//
// Reads never fail loudly: a missing, unreadable or damaged file reads as a
// key without the affected values. A line that cannot be parsed marks the file
// as damaged; the next write keeps the damaged file aside as
// "<key>.reg.corrupt" (then ".corrupt.2", …) and writes a fresh file holding
// every value that could be read plus the change. Writes are atomic and keep
// the file's permission bits; a read-only key file (see ReadOnly) is never
// replaced.
//
// A key's file is read and parsed once (in time linear in its size) and kept
// in memory by the store; later calls look at the file's stamp (inode, size,
// modification and change times) and read it again only when it changed.
// Each write is a read-modify-write of the whole file, so separate store
// objects (and processes) see each other's changes. A file whose timestamps
// are too recent to tell a later edit within the same clock tick apart
// (kRegistrySettleSeconds) is not trusted yet: it is read again at the next
// call. Copies of a store, and the keys opened from it, share one cache; it
// is guarded by a lock, though all calls are meant for one thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel {

// How old a key file's timestamps must be before its cached contents are
// trusted without reading it again.
inline constexpr double kRegistrySettleSeconds = 0.05;

namespace registry_internal {
struct Cache;
}

enum class RegistryValueType { kDword, kString };

struct RegistryValue {
  std::string name;  // as stored
  RegistryValueType type = RegistryValueType::kDword;
  std::uint32_t dword = 0;  // for kDword
  std::string text;         // for kString
};

// A key of a RegistryStore. Cheap to copy: the key's file name and the
// store's shared cache.
class RegistryKey {
 public:
  // The value, or nullopt when it is missing, has another type or the key's
  // file cannot be read.
  std::optional<std::uint32_t> QueryDword(std::string_view name) const;
  std::optional<std::string> QueryString(std::string_view name) const;

  // Store the value (creating or replacing it, its type included). Return
  // false when the key could not be written; the stored file is then unchanged.
  bool SetDword(std::string_view name, std::uint32_t value) const;
  bool SetString(std::string_view name, std::string_view value) const;

  // Removes the value. True when it is gone afterwards (also when it was
  // never there).
  bool DeleteValue(std::string_view name) const;

  // Every readable value in stored order.
  std::vector<RegistryValue> Values() const;

  // True when the key's file is read-only (readable, no write permission
  // bit): writes then leave it alone and return false.
  bool ReadOnly() const;

  // The file that stores this key.
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class RegistryStore;
  RegistryKey(std::filesystem::path file, std::shared_ptr<registry_internal::Cache> cache)
      : file_(std::move(file)), cache_(std::move(cache)) {}
  bool Store(RegistryValue value) const;

  std::filesystem::path file_;
  std::shared_ptr<registry_internal::Cache> cache_;
};

class RegistryStore {
 public:
  // The store under DefaultRoot().
  RegistryStore();
  // A store under `root` (tests, or a relocated configuration).
  explicit RegistryStore(std::filesystem::path root);

  // $XDG_CONFIG_HOME/vellumine/registry.
  static std::filesystem::path DefaultRoot();

  const std::filesystem::path& root() const { return root_; }

  // Opens the key, creating it (and the directories above it) when missing.
  // nullopt for an invalid path or when the key neither exists nor can be
  // created.
  std::optional<RegistryKey> CreateKey(std::string_view path) const;
  // Opens an existing key: nullopt for an invalid path or a missing key.
  std::optional<RegistryKey> OpenKey(std::string_view path) const;

  // The file that stores `path`, or nullopt when the path is not acceptable:
  // empty, absolute (leading backslash), an empty, "." or ".." component, a
  // component holding '/' or NUL, or one longer than 251 bytes. One trailing
  // backslash is allowed. The result always lies below root().
  std::optional<std::filesystem::path> KeyFile(std::string_view path) const;

  // How many times a key file was read and parsed through this store (and
  // its copies): what the cache saves shows here.
  std::uint64_t FileReads() const;

 private:
  std::filesystem::path root_;
  std::shared_ptr<registry_internal::Cache> cache_;
};

}  // namespace vel
