#pragma once
// Module resources: blocks of bytes found by (type, id, language), as the
// player finds its scene document ("DDS" 107), its banner picture and the
// common resource module's pictures, effects and meshes.
//
// Where resources come from:
// - Embedded: the build compiles files into an executable with
//   vellumine_embed_resources(target ENTRY type id language file ...)
//   (src/platform/win/resources.cmake). Each file is assembled in with
//   .incbin; a generated table registers it during static initialisation.
// - Appended bundle: a resource container appended to the executable (by
//   `vellumine-scene bundle`, through WriteBundledExecutable). Its entries
//   override embedded ones with the same (type, id, language), so a wallpaper
//   can be shipped as one file without a compiler.
// - Resource packs: the same container as a standalone file. It stands in
//   for a resource module library: LoadModule("common_res.dll") reads
//   common_res.pack beside the executable or in the data directory.
//
// Container layout (little-endian), the bundle appended at the end of a file
// or a pack on its own:
//   payload   the resources' bytes, back to back
//   index     per entry: u8 type length (1..32), the type (ASCII), u32 id,
//             u16 language, u64 offset (from the container's start), u64 size
//   footer    48 bytes: "VLMNPACK", u32 version (1), u32 entry count,
//             u64 container size (payload + index + footer), u64 index
//             offset, u64 index size, u32 CRC-32 of payload + index,
//             u32 footer size (48)
// A reader finds the footer in the file's last 48 bytes and checks every
// offset and size against the file before touching the bytes they name: a
// hostile or truncated container is refused with a reason, never read past.
//
// Language lookup: the exact (type, id, language) first, then an entry of the
// same primary language, then the language-neutral entry (0), then any.
//
// Threads: the player's one thread. The process's own resources are read on
// first use and never change afterwards.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vel {

// Resource types the system uses. "DDS" is the document's own type (scene
// documents, pictures, meshes); "RCDATA" holds raw data (effect files).
inline constexpr std::string_view kResTypeDds = "DDS";
inline constexpr std::string_view kResTypeRcData = "RCDATA";
inline constexpr std::uint16_t kLangNeutral = 0;

// One resource to write into a container.
struct ResourceEntry {
  std::string type;
  std::uint32_t id = 0;
  std::uint16_t language = kLangNeutral;
  std::vector<std::uint8_t> data;
};

// A set of resources found by (type, id, language). The bytes stay valid as
// long as the module does.
class ResourceModule {
 public:
  ResourceModule() = default;

  // The resource's bytes (language fallback above), or nullopt when absent.
  std::optional<std::span<const std::uint8_t>> Find(std::string_view type, std::uint32_t id,
                                                    std::uint16_t language = kLangNeutral) const;
  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }

  struct Key {
    std::string type;
    std::uint32_t id;
    std::uint16_t language;
    auto operator<=>(const Key&) const = default;
  };
  // Every entry, for listings.
  const std::map<Key, std::span<const std::uint8_t>>& Entries() const { return entries_; }

  // Adds (or replaces) an entry over bytes that outlive the module.
  void Add(Key key, std::span<const std::uint8_t> bytes) { entries_[std::move(key)] = bytes; }
  // Adds every entry of `over`, replacing entries with the same key, and
  // keeps `over`'s storage alive.
  void Overlay(const ResourceModule& over);

  // Parses a container from the end of `file` (a whole pack, or an executable
  // with a bundle appended), taking ownership of the bytes. Returns nullopt
  // with *error empty when the file carries no container at all, and nullopt
  // with a reason when it carries a damaged one.
  static std::optional<ResourceModule> Parse(std::vector<std::uint8_t> file, std::string* error);

 private:
  std::map<Key, std::span<const std::uint8_t>> entries_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> storage_;
};

// The container bytes for these entries (payload, index and footer). Throws
// std::invalid_argument for a type that is empty, longer than 32 bytes or not
// printable ASCII, or for two entries with the same (type, id, language).
std::vector<std::uint8_t> BuildContainer(const std::vector<ResourceEntry>& entries);

// Where the container appended to a file starts: the file's size when it has
// none. nullopt (with the reason) when the file ends in a damaged container,
// so that nothing is stripped by guesswork.
std::optional<std::size_t> ContainerStart(std::span<const std::uint8_t> file, std::string* error);

// The process's own resources: those embedded by the build, overridden by
// the bundle appended to the running executable (/proc/self/exe). A damaged
// bundle is ignored with one message on standard error; so is one cut short
// past its footer, which shows as bytes after the end of the ELF image.
const ResourceModule& ExecutableResources();

// The resources of a given executable file: the embedded table of this
// process overlaid with the bundle appended to `executable`. *warning (when
// given) receives the reason a damaged bundle was ignored, also for an ELF
// executable that ends in bytes past its image without a bundle footer. Used at start-up
// with the running executable and by tests with a file of their own.
ResourceModule LoadExecutableResources(const std::filesystem::path& executable, std::string* warning);

// Writes `output`: the executable `player` without any bundle it carries,
// followed by a new bundle of `entries`. The output keeps the player's
// permission bits (so it stays executable) and replaces an existing file
// atomically. False with a reason on any failure; `output` is then untouched.
bool WriteBundledExecutable(const std::filesystem::path& player, const std::filesystem::path& output,
                            const std::vector<ResourceEntry>& entries, std::string* error);

// Writes a standalone resource pack (mode 0644). False with a reason on failure.
bool WriteResourcePack(const std::filesystem::path& output, const std::vector<ResourceEntry>& entries,
                       std::string* error);

// Reads a pack file. nullopt with a reason when it is missing, too large or damaged.
std::optional<ResourceModule> ReadResourcePack(const std::filesystem::path& file, std::string* error);

// The stand-in for loading a resource module library. `name` is a file name
// such as "common_res.dll" (a trailing ".dll", any case, is replaced by
// ".pack"); names with a path separator, "..", a NUL or nothing left are
// refused. Names compare without regard to case: the pack is looked for
// under its own name, then in lower case. The pack is looked for beside the executable, then in
// $XDG_DATA_HOME/vellumine (default ~/.local/share/vellumine), then in
// /usr/share/vellumine. A module is read once and then kept for the life of
// the process, as a loaded library stays loaded; a missing one is null (the
// caller skips it silently) and is not searched for again. A damaged pack is
// skipped with one message on standard error.
std::shared_ptr<const ResourceModule> LoadModule(std::string_view name);

// The pack file name LoadModule looks for ("common_res.pack" for
// "common_res.dll"), or nullopt when the name is refused.
std::optional<std::string> ModulePackName(std::string_view name);

// The directories LoadModule searches, in order.
std::vector<std::filesystem::path> ModuleSearchPath();

// Test hook: replaces the search path (nullopt restores the default) and
// forgets every module loaded so far.
void SetModuleSearchPathOverride(std::optional<std::vector<std::filesystem::path>> dirs);

// ---- embedded resources (used by the generated tables) ------------------------
struct EmbeddedResource {
  const char* type;
  std::uint32_t id;
  std::uint16_t language;
  const unsigned char* begin;
  const unsigned char* end;
};

// Registers a table of embedded resources; the generated source of
// vellumine_embed_resources holds one such object.
class EmbeddedResourceTable {
 public:
  EmbeddedResourceTable(const EmbeddedResource* entries, std::size_t count);
};

// The embedded resources registered so far.
const ResourceModule& EmbeddedResources();

// CRC-32 (the zlib polynomial) of `bytes`, continuing from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace vel
