#pragma once
// Fixtures for the document resource tests: manager bytes written field by
// field with the archive writer (independently of the manager's own
// Persist), a scratch directory, resource packs in it, and small pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "docres/doc_res_manager.h"
#include "document/persist.h"
#include "platform/gfx/load/png_write.h"
#include "platform/win/resources.h"

namespace vel::docres_testing {

inline std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline FileData File(std::string_view name, std::vector<std::uint8_t> data, std::int32_t id = 0,
                     std::u16string module = {}) {
  FileData f;
  f.name = FromUtf8(name);
  f.data = std::move(data);
  f.size = static_cast<std::uint32_t>(f.data.size());
  f.resourceId = id;
  f.module = std::move(module);
  return f;
}

// Module bytes as the editor embeds them: no name, the module and the id.
inline FileData ModuleFile(std::int32_t id, std::vector<std::uint8_t> data) {
  return File("", std::move(data), id, u"common_res.dll");
}

// A w x h PNG whose pixel (x, y) is colour(x, y) (0xAARRGGBB).
template <class F>
std::vector<std::uint8_t> Png(std::uint32_t w, std::uint32_t h, F colour) {
  std::vector<std::uint32_t> px(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) px[std::size_t{y} * w + x] = colour(x, y);
  return gfx::EncodePng(w, h, px.data(), w);
}
inline std::vector<std::uint8_t> SolidPng(std::uint32_t w, std::uint32_t h, std::uint32_t argb) {
  return Png(w, h, [argb](std::uint32_t, std::uint32_t) { return argb; });
}

// Writes a manager level field by field.
class ManagerBytes {
 public:
  struct Entry {
    FileLinkKey key;
    std::vector<FileData> files;
  };
  struct Times {
    FileLinkKey key;
    std::vector<float> times;
  };
  struct GuidRow {
    std::u16string guid;
    std::u16string name;
    std::uint8_t flag = 1;
    FileData data;
  };

  std::uint32_t version = 3;
  std::vector<Entry> pictures;
  std::vector<Times> frameTimes;
  std::vector<Entry> files;
  std::vector<GuidRow> guids;

  std::vector<std::uint8_t> Write() const {
    MemoryWriter w;
    w.WriteString(u"DS_DocResManager");
    w.WriteDword(version);
    WriteEntries(w, pictures);
    w.WriteDword(static_cast<std::uint32_t>(frameTimes.size()));
    for (const Times& t : frameTimes) {
      w.WriteString(t.key.path);
      w.WriteInt64(t.key.value);
      w.WriteDword(static_cast<std::uint32_t>(t.times.size()));
      for (float f : t.times) w.WriteFloat(f);
    }
    if (version >= 2) WriteEntries(w, files);
    if (version >= 3) {
      w.WriteDword(static_cast<std::uint32_t>(guids.size()));
      for (const GuidRow& g : guids) {
        w.WriteString(g.guid);
        w.WriteString(g.name);
        w.WriteBool(g.flag);
        w.WriteBlob(g.data);
      }
    }
    return w.TakeBytes();
  }

 private:
  static void WriteEntries(MemoryWriter& w, const std::vector<Entry>& entries) {
    w.WriteDword(static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
      w.WriteString(e.key.path);
      w.WriteInt64(e.key.value);
      w.WriteDword(static_cast<std::uint32_t>(e.files.size()));
      for (const FileData& f : e.files) w.WriteFileData(f);
    }
  }
};

// Reads a manager from bytes; returns what the reader left unread, or -1 when
// the read failed.
inline long LoadManager(DS_DocResManager& m, const std::vector<std::uint8_t>& bytes) {
  ResourceBuffer buf;
  buf.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> ar(buf);
  ArchiveReader reader(ar);
  m.Persist(reader);
  return reader.Failed() ? -1 : static_cast<long>(buf.Remaining());
}

inline std::vector<std::uint8_t> WriteManager(DS_DocResManager& m) {
  MemoryWriter w;
  m.Write(w);
  return w.TakeBytes();
}

// A scratch directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vellumine_docres_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  void WriteFile(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                         static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// Makes LoadModule search only the given directories for the test's duration.
class ModuleSearchScope {
 public:
  explicit ModuleSearchScope(std::vector<std::filesystem::path> dirs) { SetModuleSearchPathOverride(std::move(dirs)); }
  ~ModuleSearchScope() { SetModuleSearchPathOverride(std::nullopt); }
  ModuleSearchScope(const ModuleSearchScope&) = delete;
  ModuleSearchScope& operator=(const ModuleSearchScope&) = delete;
};

inline ResourceEntry Res(std::string type, std::uint32_t id, std::vector<std::uint8_t> data,
                         std::uint16_t lang = kLangNeutral) {
  return ResourceEntry{std::move(type), id, lang, std::move(data)};
}

// The bytes of a module animation resource: n frame times, m frames.
inline std::vector<std::uint8_t> AnimationResource(const std::vector<float>& times, const std::vector<FileData>& frames) {
  MemoryWriter w;
  w.WriteDword(static_cast<std::uint32_t>(times.size()));
  for (float t : times) w.WriteFloat(t);
  w.WriteDword(static_cast<std::uint32_t>(frames.size()));
  for (const FileData& f : frames) w.WriteFileData(f);
  return w.TakeBytes();
}

// A cube of side 2 around the origin: 8 corners, 6 quads (12 triangles), the
// first three faces with a red textured material, the others green.
inline constexpr const char* kCubeX = R"(xof 0303txt 0032
Mesh Cube {
  8;
  -1.0; -1.0; -1.0;, 1.0; -1.0; -1.0;, 1.0; 1.0; -1.0;, -1.0; 1.0; -1.0;,
  -1.0; -1.0; 1.0;, 1.0; -1.0; 1.0;, 1.0; 1.0; 1.0;, -1.0; 1.0; 1.0;;
  6;
  4; 0, 3, 2, 1;,
  4; 4, 5, 6, 7;,
  4; 0, 4, 7, 3;,
  4; 1, 2, 6, 5;,
  4; 0, 1, 5, 4;,
  4; 3, 7, 6, 2;;
  MeshMaterialList {
    2;
    6;
    1, 1, 1, 0, 0, 0;;
    Material {
      1.0; 0.0; 0.0; 1.0;;
      10.0;
      0.0; 0.0; 0.0;;
      0.0; 0.0; 0.0;;
      TextureFilename { "red.png"; }
    }
    Material {
      0.0; 1.0; 0.0; 1.0;;
      5.0;
      0.0; 0.0; 0.0;;
      0.0; 0.0; 0.0;;
    }
  }
}
)";

// One triangle, no materials.
inline constexpr const char* kTriangleX = R"(xof 0303txt 0032
Mesh Triangle {
  3;
  0.0; 0.0; 0.0;, 1.0; 0.0; 0.0;, 0.0; 1.0; 0.0;;
  1;
  3; 0, 1, 2;;
}
)";

}  // namespace vel::docres_testing
