/*
 * Keeps the bytes a document embeds in the form they were stored, and builds maps over them that
 * answer requests for textures, effects, meshes and raw files. Persist fills the stored tables,
 * BuildTables derives the maps, and EnsureDeviceResources makes the picture textures once a device
 * is set, at load or at a later request. The stored tables and the maps share their file lists,
 * and the GUID map points into the stored table, so a load replaces the whole Tables object
 * instead of refilling it. Results are cached by key, for effects and meshes including the
 * failures.
 */
#include "docres/doc_res_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <new>
#include <optional>
#include <set>
#include <string_view>

#include "docres/docres_texture_cache.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/mesh_record.h"
#include "platform/gfx/texture_loader.h"
#include "platform/win/resources.h"

namespace vel {

// ---- Guid ------------------------------------------------------------------------

Guid Guid::Generate() {
  Guid g;
  bool filled = false;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    filled = ::read(fd, g.bytes.data(), g.bytes.size()) == static_cast<ssize_t>(g.bytes.size());
    ::close(fd);
  }
  // A failed open or a short read leaves the flag clear, and then all sixteen bytes are drawn
  // again, not just the missing ones.
  if (!filled) {
    std::random_device rd;
    for (auto& b : g.bytes) b = static_cast<std::uint8_t>(rd());
  }
  // Each mask keeps the random low bits and fixes the high ones: 0xAB in byte 6 becomes 0x4B, and
  // 0xFF in byte 8 becomes 0xBF.
  g.bytes[6] = static_cast<std::uint8_t>((g.bytes[6] & 0x0F) | 0x40);  // version 4: random
  g.bytes[8] = static_cast<std::uint8_t>((g.bytes[8] & 0x3F) | 0x80);  // the standard variant
  return g;
}

// Reads pairs of hex digits from left to right into bytes in text order, without swapping bytes in
// the first groups. `out` is written only on success and may be null, which makes the call a plain
// check of the text.
bool Guid::Parse(std::u16string_view text, Guid* out) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  Guid g;
  std::size_t pos = 1;
  std::size_t byte = 0;
  // The groups hold 4 + 2 + 2 + 2 + 6 = 16 bytes, so 32 digits, which with four dashes and two
  // braces make up the 38 characters. The length check above is what keeps text[pos + 1] in range.
  for (const int group : {4, 2, 2, 2, 6}) {
    for (int i = 0; i < group; ++i) {
      const int hi = hex(text[pos]);
      const int lo = hex(text[pos + 1]);
      if (hi < 0 || lo < 0) return false;
      g.bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
      pos += 2;
    }
    // After the last group byte is 16 and pos is 37, the closing brace already checked, so no dash
    // is expected there.
    if (byte < 16) {
      if (text[pos] != u'-') return false;
      ++pos;
    }
  }
  if (out) *out = g;
  return true;
}

ds_string Guid::ToString() const {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  ds_string s = u"{";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // These are the group ends Parse expects, so the result parses back to the same GUID.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += u'-';
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  s += u'}';
  return s;
}

// ---- tables ----------------------------------------------------------------------

namespace {

using FileList = std::vector<FileData>;

// A key with its files, as a table of the document stores it.
struct KeyedFiles {
  FileLinkKey key;
  // Shared so that the lookup map can hold the same list without copying the bytes. It is created
  // with the entry because VisitKeyedFiles dereferences it on every new element.
  std::shared_ptr<FileList> files = std::make_shared<FileList>();
};
struct KeyedTimes {
  FileLinkKey key;
  std::vector<float> times;
};
struct GuidEntry {
  ds_string text;  // as stored, so it is written back unchanged
  ds_string name;
  std::uint8_t flag = 1;
  FileData data;
};

// One texture is enough. A set whose slots are all null counts as having none, so the getters do
// not stop at it.
bool HasTextures(const TextureSet& set) {
  return std::any_of(set.textures.begin(), set.textures.end(), [](const auto& t) { return t != nullptr; });
}

// The stated size and the bytes actually held can differ, so the span takes the smaller: a size of
// 100 with 60 bytes held gives 60.
std::span<const std::uint8_t> BytesOf(const FileData& file) {
  return {file.data.data(), std::min<std::size_t>(file.size, file.data.size())};
}

// A counted list whose elements the caller visits. Loading appends complete
// elements only and stops once the source has failed, so a count beyond the
// data neither loops nor allocates.
template <class T, class Visit>
void VisitElements(FieldVisitor& v, std::string_view name, std::vector<T>& list, Visit visit) {
  // The list's size matters for writing only; loading clears the list and relies on BeginList to
  // put the stored count here.
  std::uint32_t count = static_cast<std::uint32_t>(list.size());
  v.BeginList(name, count);
  if (v.Loading()) {
    list.clear();
    for (std::uint32_t i = 0; i < count && !v.Failed(); ++i) {
      T item{};
      v.BeginElement();
      visit(item);
      v.EndElement();
      if (!v.Failed()) list.push_back(std::move(item));
    }
  } else {
    for (T& item : list) {
      v.BeginElement();
      visit(item);
      v.EndElement();
    }
  }
  v.EndList();
}

void VisitKey(FieldVisitor& v, FileLinkKey& key) {
  v.String("path", key.path);
  v.Int64("value", key.value);
}

void VisitKeyedFiles(FieldVisitor& v, std::string_view name, std::vector<KeyedFiles>& table) {
  VisitElements(v, name, table, [&](KeyedFiles& entry) {
    VisitKey(v, entry.key);
    VisitElements(v, "files", *entry.files, [&](FileData& file) { v.File("file", file); });
  });
}

void VisitKeyedTimes(FieldVisitor& v, std::string_view name, std::vector<KeyedTimes>& table) {
  VisitElements(v, name, table, [&](KeyedTimes& entry) {
    VisitKey(v, entry.key);
    VisitElements(v, "times", entry.times, [&](float& t) { v.Float("seconds", t); });
  });
}

void VisitGuids(FieldVisitor& v, std::string_view name, std::vector<GuidEntry>& table) {
  VisitElements(v, name, table, [&](GuidEntry& entry) {
    v.String("guid", entry.text);
    v.String("name", entry.name);
    v.Bool("flag", entry.flag);
    v.Blob("data", entry.data);
  });
}

// Declared ahead because GetModuleAnimation calls it before its definition.
TextureSet ReadAnimation(gfx::Device& device, DocTextureCache& cache, std::span<const std::uint8_t> bytes);

}  // namespace

struct DS_DocResManager::Tables {
  // The stored form, as read (plus the pictures AddImage registered).
  std::vector<KeyedFiles> pictureTable;
  std::vector<KeyedTimes> frameTimeTable;
  std::vector<KeyedFiles> fileTable;
  // Must not gain or lose entries once BuildTables has run, because guidImages holds pointers to
  // their data.
  std::vector<GuidEntry> guidTable;

  // Lookup tables. Lists are shared with the stored form where they came from it.
  std::map<FileLinkKey, std::shared_ptr<FileList>> files;
  // Bytes read from a module for links the document does not carry. Kept
  // apart from `files`: they are not the document's, so they are never
  // listed, written or taken for an embedded picture.
  std::map<FileLinkKey, std::shared_ptr<FileList>> moduleFiles;
  std::map<FileLinkKey, std::vector<float>> frameTimes;
  std::set<FileLinkKey> pictureKeys;  // embedded pictures: textures made from their files
  std::set<FileLinkKey> documentKeys;
  // A std::map leaves its elements in place when others are added, so the references handed out by
  // GetTextureSet hold until a load replaces the tables. A later request may still refill the set
  // behind such a reference.
  std::map<FileLinkKey, TextureSet> textureSets;
  struct GuidImage {
    const FileData* data = nullptr;  // in guidTable
    std::shared_ptr<gfx::Texture> texture;
  };
  std::map<Guid, GuidImage> guidImages;
  std::map<FileLinkKey, std::shared_ptr<gfx::Effect>> effects;
  std::map<FileLinkKey, std::shared_ptr<const MeshRecord>> meshes;
  std::map<Guid, std::shared_ptr<gfx::Texture>> guidTextures512;
  std::map<Guid, RenderTargetTextures> renderTargets;
  DocTextureCache cache;
  // Set once the textures of the tables exist (at load with a device, else
  // at the first request made with one).
  bool deviceResources = false;
};

DS_DocResManager::DS_DocResManager() : tables_(std::make_unique<Tables>()) {}

DS_DocResManager::~DS_DocResManager() {
  // Effects hear of the coming release as they would of a lost device.
  if (device_) {
#ifdef VEL_HAVE_GFX_EFFECT
    for (auto& [key, effect] : tables_->effects) {
      if (effect) effect->OnLostDevice();
    }
#endif
  }
}

// Only stores the pointer: nothing is created or released here. Textures of embedded pictures
// appear at the next request that runs EnsureDeviceResources.
void DS_DocResManager::SetDevice(gfx::Device* device) { device_ = device; }

// ---- the document level ---------------------------------------------------------

void DS_DocResManager::Persist(FieldVisitor& v) {
  const bool loading = v.Loading();
  // The old tables go before reading starts, so no cached texture, effect or mesh of the previous
  // document can answer for the new one. Pointers and references into them end here.
  if (loading) tables_ = std::make_unique<Tables>();
  Tables& s = *tables_;
  v.BeginLevel("DS_DocResManager", levelVersion_);
  VisitKeyedFiles(v, "pictures", s.pictureTable);
  VisitKeyedTimes(v, "frameTimes", s.frameTimeTable);
  // The version passes through BeginLevel first, because it decides which tables follow: version 1
  // has two, version 2 three, version 3 four. Visiting a table the document does not have would
  // consume the bytes of whatever comes next.
  if (levelVersion_ >= 2) VisitKeyedFiles(v, "files", s.fileTable);
  if (levelVersion_ >= 3) VisitGuids(v, "guids", s.guidTable);
  v.EndLevel();
  if (!loading) return;
  // A failure can leave some tables filled and others not, so all of them are dropped before any
  // map is built.
  if (v.Failed()) {
    tables_ = std::make_unique<Tables>();
    return;
  }
  BuildTables();
}

// Expects tables fresh from a load, with empty maps. Pictures go in before plain files and emplace
// keeps the first entry, so a key present in both tables answers with the picture's bytes.
void DS_DocResManager::BuildTables() {
  Tables& t = *tables_;
  for (const KeyedFiles& entry : t.pictureTable) {
    // Only the entry that won the key marks it as a picture. A duplicate stays in the stored table
    // and is written back, but lookups do not see it.
    if (t.files.emplace(entry.key, entry.files).second) t.pictureKeys.insert(entry.key);
  }
  for (const KeyedTimes& entry : t.frameTimeTable) t.frameTimes.emplace(entry.key, entry.times);
  if (levelVersion_ >= 2) {
    for (const KeyedFiles& entry : t.fileTable) t.files.emplace(entry.key, entry.files);
    for (const auto& [key, list] : t.files) t.documentKeys.insert(key);
  }
  if (levelVersion_ >= 3) {
    for (const GuidEntry& entry : t.guidTable) {
      Guid guid;
      if (!Guid::Parse(entry.text, &guid)) continue;  // not a GUID: nothing can name it
      t.guidImages.emplace(guid, Tables::GuidImage{&entry.data, nullptr});
    }
  }
  // Comes last because it walks pictureKeys and guidImages. Without a device it does nothing and
  // leaves its flag clear, so a later request can do the work.
  EnsureDeviceResources();
}

// Makes one texture per stored file through the cache and puts the finished set under the key,
// replacing one already there. A file that gives no texture keeps a null slot, so slot numbers
// still match the stored files.
void DS_DocResManager::CreatePictureTextures(const FileLinkKey& key) {
  Tables& t = *tables_;
  gfx::Device* device = device_;
  const auto it = t.files.find(key);
  if (!device || it == t.files.end()) return;
  TextureSet set;
  for (const FileData& file : *it->second) {
    const DocTextureCache::Entry entry = t.cache.Create(*device, file);
    set.textures.push_back(entry.texture);
    // The last frame with a size decides the size of the set: entries of 64 x 64, 128 x 32 and 0 x
    // 0 give 128 x 32.
    if (entry.width || entry.height) {
      set.width = entry.width;
      set.height = entry.height;
    }
  }
  if (set.textures.size() > 1) {
    if (const auto times = t.frameTimes.find(key); times != t.frameTimes.end()) set.frameTimes = times->second;
  }
  t.textureSets[key] = std::move(set);
}

void DS_DocResManager::EnsureDeviceResources() {
  Tables& t = *tables_;
  gfx::Device* device = device_;
  if (t.deviceResources || !device) return;
  // Set before the work, so the pass runs once per Tables object even when some pictures do not
  // decode.
  t.deviceResources = true;
  for (const FileLinkKey& key : t.pictureKeys) CreatePictureTextures(key);
  for (auto& [guid, image] : t.guidImages) {
    // A picture that does not decode stays in the map with a null texture, which GetGuidImage then
    // returns.
    image.texture = CreateTextureEntry(*device, BytesOf(*image.data)).texture;
  }
}

// ---- requests ----------------------------------------------------------------------

const TextureSet& DS_DocResManager::GetTextureSet(const DS_ImageFileLink& link) { return GetTextureSet(link.Key()); }

const TextureSet& DS_DocResManager::GetTextureSet(const FileLinkKey& key) {
  EnsureDeviceResources();
  Tables& t = *tables_;
  // An unknown key gets an empty set here, so there is something to return by reference on every
  // path below.
  TextureSet& set = t.textureSets[key];
  if (HasTextures(set)) return set;
  gfx::Device* device = device_;
  if (!device) return set;
  // A module link the document does not carry comes from the module (the
  // cache falls back to what the document embedded under the same id). A
  // file that was not embedded stays without texture.
  if (key.IsModuleLink() || key.path.empty()) {
    FileData file;
    file.resourceId = static_cast<std::int32_t>(key.value);
    file.module = key.path;
    const DocTextureCache::Entry entry = t.cache.Create(*device, file);
    // The slot is filled even when the texture is null. HasTextures then sends the next request
    // here again, but the cache remembers the failure, so that costs a lookup and not another
    // decode.
    set.textures = {entry.texture};
    set.width = entry.width;
    set.height = entry.height;
    set.frameTimes.clear();
  }
  return set;
}

const TextureSet& DS_DocResManager::GetModuleAnimation(const DS_FileLink3& link) { return GetModuleAnimation(link.Key()); }

// Uses the same textureSets map as GetTextureSet, so for one key the first of the two to obtain a
// texture answers for both.
const TextureSet& DS_DocResManager::GetModuleAnimation(const FileLinkKey& key) {
  EnsureDeviceResources();
  Tables& t = *tables_;
  TextureSet& set = t.textureSets[key];
  if (HasTextures(set)) return set;
  gfx::Device* device = device_;
  if (!device) return set;
  // Holds the module while `bytes`, a view into it, is being read. A failure from here on is not
  // remembered, so the next request asks the module again.
  const std::shared_ptr<const ResourceModule> module = LoadModule(ToUtf8(key.path));
  if (!module) return set;
  const auto bytes = module->Find(kResTypeDds, static_cast<std::uint32_t>(key.value));
  if (!bytes || bytes->empty()) return set;

  // n frame times, then m frames, read with the archive primitives. A
  // resource cut short or with absurd counts gives the empty set.
  try {
    set = ReadAnimation(*device, t.cache, *bytes);
  } catch (const std::bad_alloc&) {
    set = {};
  }
  return set;
}

namespace {
TextureSet ReadAnimation(gfx::Device& device, DocTextureCache& cache, std::span<const std::uint8_t> bytes) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> ar(buffer);
  std::uint32_t n = 0;
  ar.ReadDword(n);
  // Each time takes four bytes, so 40 bytes left allow at most 10 times. A larger count is refused
  // before the vector is allocated.
  if (n > ar.Remaining() / sizeof(float)) return {};
  std::vector<float> times(n);
  for (float& f : times) ar.ReadFloat(f);
  std::uint32_t m = 0;
  ar.ReadDword(m);
  // A frame takes at least one byte, which makes this a coarse bound; each frame is still checked
  // as it is read.
  if (ar.Failed() || m > ar.Remaining()) return {};
  std::vector<FileData> frames;
  for (std::uint32_t i = 0; i < m; ++i) {
    FileData frame;
    ar.ReadFileData(frame);
    if (ar.Failed()) return {};
    frames.push_back(std::move(frame));
  }
  TextureSet made;
  // Textures are made only after every frame has been read, so a resource cut short costs no
  // device work.
  for (const FileData& frame : frames) {
    const DocTextureCache::Entry entry = cache.Create(device, frame);
    made.textures.push_back(entry.texture);
    // Frames without a texture do not count here, even if the cache gives them a size; the last
    // frame with one wins.
    if (entry.texture) {
      made.width = entry.width;
      made.height = entry.height;
    }
  }
  // The two counts are not compared, so the times and the textures can differ in number.
  made.frameTimes = std::move(times);
  return made;
}
}  // namespace

namespace {
// The module's resource of the key's id and type as a FileData, or nothing.
std::optional<FileData> ReadModuleFile(const FileLinkKey& key, std::string_view type) {
  const std::shared_ptr<const ResourceModule> module = LoadModule(ToUtf8(key.path));
  if (!module) return std::nullopt;
  const auto bytes = module->Find(type, static_cast<std::uint32_t>(key.value));
  if (!bytes) return std::nullopt;
  FileData file;
  file.resourceId = static_cast<std::int32_t>(key.value);
  file.module = key.path;
  // Copied, because the view belongs to the module, which is held only until this function
  // returns.
  file.data.assign(bytes->begin(), bytes->end());
  file.size = static_cast<std::uint32_t>(file.data.size());
  return file;
}
}  // namespace

// Callers look in moduleFiles first, as GetFileData does: loading a key again would replace its
// list and end pointers into the old one. A missing resource leaves no entry.
std::vector<FileData>* DS_DocResManager::LoadModuleFile(const FileLinkKey& key) {
  if (!key.IsModuleLink()) return nullptr;
  std::optional<FileData> file = ReadModuleFile(key, kResTypeDds);
  if (!file) return nullptr;
  auto& list = tables_->moduleFiles[key];
  list = std::make_shared<FileList>();
  list->push_back(std::move(*file));
  return list.get();
}

const FileData* DS_DocResManager::GetFileData(const DS_FileLink3& link) { return GetFileData(link.Key()); }

const FileData* DS_DocResManager::GetFileData(const FileLinkKey& key) {
  Tables& t = *tables_;
  // The document's own files are searched before those read from modules. An entry with an empty
  // list counts as missing, and the search goes on.
  for (const auto* table : {&t.files, &t.moduleFiles}) {
    if (const auto it = table->find(key); it != table->end() && it->second && !it->second->empty()) {
      return &it->second->front();
    }
  }
  const std::vector<FileData>* list = LoadModuleFile(key);
  return list && !list->empty() ? &list->front() : nullptr;
}

std::shared_ptr<gfx::Effect> DS_DocResManager::GetEffect(const DS_HLSLEffectFile& link) { return GetEffect(link.Key()); }

std::shared_ptr<gfx::Effect> DS_DocResManager::GetEffect(const FileLinkKey& key) {
  Tables& t = *tables_;
  // Looked up before the device is tested, so effects already made are handed out even while no
  // device is set.
  if (const auto it = t.effects.find(key); it != t.effects.end()) return it->second;
  gfx::Device* device = device_;
  // Nothing is recorded in this case, so the effect can still be compiled once a device exists.
  if (!device) return nullptr;
#ifdef VEL_HAVE_GFX_EFFECT
  auto compile = [&](const FileData& file, const char* source) -> std::shared_ptr<gfx::Effect> {
    // Returns before the message below: an empty file is passed over silently, while a failed
    // compile is reported.
    if (file.size == 0) return nullptr;
    std::string error;
    std::shared_ptr<gfx::Effect> made = gfx::Effect::Create(*device, BytesOf(file), &error);
    if (!made) {
      std::fprintf(stderr, "vellumine: the %s effect %s %llu does not compile: %s\n", source, ToUtf8(key.path).c_str(),
                   static_cast<unsigned long long>(key.value), error.c_str());
    }
    return made;
  };
  // The document's bytes first; where they are missing or do not compile,
  // the module's effect of the same id (effect files live in the module as
  // raw data). The module's bytes are not kept: they are not the document's.
  std::shared_ptr<gfx::Effect> effect;
  if (const auto it = t.files.find(key); it != t.files.end() && it->second && !it->second->empty()) {
    effect = compile(it->second->front(), "embedded");
  }
  if (!effect && (key.IsModuleLink() || key.path.empty())) {
    if (const std::optional<FileData> file = ReadModuleFile(key, kResTypeRcData)) effect = compile(*file, "module's");
  }
  // A failure is remembered too, so a missing effect is not retried every frame.
  t.effects.emplace(key, effect);
  return effect;
#else
  return nullptr;
#endif
}

std::shared_ptr<const MeshRecord> DS_DocResManager::GetMesh(const DS_MeshFile& link) { return GetMesh(link.Key()); }

std::shared_ptr<const MeshRecord> DS_DocResManager::GetMesh(const FileLinkKey& key) {
  Tables& t = *tables_;
  gfx::Device* device = device_;
  if (const auto it = t.meshes.find(key); it != t.meshes.end()) {
    // A mesh built without a device has no buffers, so once there is one the cached record is
    // replaced by a copy that has them. A null record passes through unchanged, which keeps a
    // failed build from being repeated.
    it->second = EnsureMeshBuffers(device, it->second);
    return it->second;
  }
  const FileData* file = GetFileData(key);
  std::shared_ptr<const MeshRecord> mesh = file ? BuildMesh(device, BytesOf(*file)) : nullptr;
  t.meshes.emplace(key, mesh);
  return mesh;
}

std::shared_ptr<const MeshRecord> DS_DocResManager::GetMesh(const FileData& file) {
  // Goes through the cache's own map and not `meshes`, so the same module mesh requested by key is
  // a separate record.
  return tables_->cache.Mesh(device_, file);
}

std::shared_ptr<gfx::Texture> DS_DocResManager::GetGuidImage(const Guid& guid) {
  EnsureDeviceResources();
  const auto it = tables_->guidImages.find(guid);
  return it == tables_->guidImages.end() ? nullptr : it->second.texture;
}

std::shared_ptr<gfx::Texture> DS_DocResManager::GetGuidTexture512(const Guid& guid) {
  EnsureDeviceResources();
  Tables& t = *tables_;
  if (const auto it = t.guidTextures512.find(guid); it != t.guidTextures512.end()) return it->second;
  gfx::Device* device = device_;
  const auto image = t.guidImages.find(guid);
  if (!device || image == t.guidImages.end() || !image->second.texture) return nullptr;
  auto copy = gfx::CreateResizedCopy(*device, *image->second.texture, 512, 512);
  // Only a successful copy is kept; after a failure the next request tries again.
  if (copy) t.guidTextures512.emplace(guid, copy);
  return copy;
}

FileLinkKey DS_DocResManager::AddImage(std::vector<FileData> frames, std::vector<float> frameTimes) {
  if (frames.empty()) return {};
  Tables& t = *tables_;
  FileLinkKey key;
  if (!frames.front().module.empty()) {
    // The cast through 32 bits keeps a negative id from spreading into the upper half: -1 becomes
    // 4294967295, which GetTextureSet narrows back to -1.
    key = {frames.front().module, static_cast<std::uint64_t>(static_cast<std::uint32_t>(frames.front().resourceId))};
  } else {
    // The next document-wide serial: one past the largest a file link uses.
    std::uint64_t serial = 0;
    // With file links numbered 3 and 7 the new key gets 8, and with none it gets 1. Module links
    // and keys without a path do not take part in this numbering.
    for (const auto& [k, list] : t.files) {
      if (!k.IsModuleLink() && !k.path.empty()) serial = std::max(serial, k.value);
    }
    key = {frames.front().name, serial + 1};
  }
  if (t.files.count(key)) return key;  // already embedded: the first entry wins

  KeyedFiles entry{key, std::make_shared<FileList>(std::move(frames))};
  // The map takes its share of the list before the entry is moved into the stored table below.
  t.files.emplace(key, entry.files);
  t.pictureKeys.insert(key);
  t.documentKeys.insert(key);
  t.pictureTable.push_back(std::move(entry));
  // The count comes from the stored entry because `frames` has been moved from. The times are then
  // copied into the map first and moved into the table second.
  if (t.pictureTable.back().files->size() > 1 && !frameTimes.empty()) {
    t.frameTimes.emplace(key, frameTimes);
    t.frameTimeTable.push_back({key, std::move(frameTimes)});
  }
  // Once the device pass has run it does not run again, so this picture's textures must be made
  // now. Before that, its place in pictureKeys is enough for the pass to pick it up.
  if (t.deviceResources) CreatePictureTextures(key);
  return key;
}

RenderTargetTextures DS_DocResManager::GetRenderTargetPair(const Guid& key, std::uint32_t width,
                                                           std::uint32_t height) {
  Tables& t = *tables_;
  RenderTargetTextures& pair = t.renderTargets[key];
  // Comparing the first texture's size is enough, since both are created with the same size. One
  // texture that is no longer alive is reason to replace the pair.
  const bool fits = pair[0] && pair[1] && pair[0]->GetWidth() == width && pair[0]->GetHeight() == height &&
                    pair[0]->IsAlive() && pair[1]->IsAlive();
  if (fits) return pair;
  // Drops the manager's hold on the old pair before creating the new one. Pairs are returned by
  // value, so a caller's copy keeps its textures alive.
  pair = {};
  gfx::Device* device = device_;
  if (!device || width == 0 || height == 0) return pair;
  for (auto& texture : pair) {
    if (gfx::Failed(device->CreateTexture(width, height, 1, gfx::Usage::RenderTarget, gfx::Format::A8R8G8B8,
                                          gfx::Pool::Default, &texture))) {
      // Callers get both textures or neither: if the second cannot be created, the first is
      // dropped as well. The null pair does not fit, so the next request tries again.
      pair = {};
      break;
    }
  }
  return pair;
}

void DS_DocResManager::ReleaseRenderTargetPair(const Guid& key) { tables_->renderTargets.erase(key); }

void DS_DocResManager::OnLostDevice() {
#ifdef VEL_HAVE_GFX_EFFECT
  for (auto& [key, effect] : tables_->effects) {
    if (effect) effect->OnLostDevice();
  }
#endif
  // The copies can be made again from the GUID pictures, either by OnResetDevice or by the next
  // GetGuidTexture512.
  tables_->guidTextures512.clear();
}

void DS_DocResManager::OnResetDevice() {
#ifdef VEL_HAVE_GFX_EFFECT
  for (auto& [key, effect] : tables_->effects) {
    if (effect) effect->OnResetDevice();
  }
#endif
  Tables& t = *tables_;
  gfx::Device* device = device_;
  if (!device) return;
  // Covers every GUID picture with a texture, including those whose copy was not requested before,
  // and overwrites a copy made since the loss.
  for (const auto& [guid, image] : t.guidImages) {
    if (!image.texture) continue;
    if (auto copy = gfx::CreateResizedCopy(*device, *image.texture, 512, 512)) t.guidTextures512[guid] = copy;
  }
}

// ---- tables -----------------------------------------------------------------------

const std::vector<FileData>* DS_DocResManager::Files(const FileLinkKey& key) const {
  // Searches the document's map only, so bytes that LoadModuleFile brought in are not found here.
  // The pointer holds until a load replaces the tables.
  const auto it = tables_->files.find(key);
  return it == tables_->files.end() ? nullptr : it->second.get();
}

const std::vector<float>* DS_DocResManager::FrameTimes(const FileLinkKey& key) const {
  const auto it = tables_->frameTimes.find(key);
  return it == tables_->frameTimes.end() ? nullptr : &it->second;
}

bool DS_DocResManager::IsDocumentKey(const FileLinkKey& key) const { return tables_->documentKeys.count(key) > 0; }

std::vector<FileLinkKey> DS_DocResManager::Keys() const {
  std::vector<FileLinkKey> keys;
  // The map yields each key once and in order, even where the stored tables repeat it.
  for (const auto& [key, list] : tables_->files) keys.push_back(key);
  return keys;
}

}  // namespace vel
