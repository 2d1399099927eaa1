#pragma once
// Helpers of the mesh-object tests: documents written by hand, a scene
// context with fake resources that serve meshes, and a settable wall clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/class_registry.h"
#include "document/persist.h"
#include "fake_scene_resources.h"
#include "meshes/mesh_objects.h"
#include "params/random.h"
#include "platform/gfx/mesh_record.h"
#include "platform/win/clock.h"
#include "scene_test_items.h"

namespace vel::test {

// Fake resources that also answer mesh links.
class MeshResources : public FakeSceneResources {
 public:
  std::shared_ptr<const MeshRecord> GetMesh(const DS_MeshFile& link) override {
    const auto it = meshes.find(link.Key());
    return it == meshes.end() ? nullptr : it->second;
  }
  std::map<FileLinkKey, std::shared_ptr<const MeshRecord>> meshes;
};

// A square of side 2 x half in the x-z plane, as a .x text file.
inline std::string SquareX(float half) {
  const std::string h = std::to_string(half);
  return "xof 0303txt 0032\nMesh square {\n 4;\n -" + h + ";0;-" + h + ";,\n " + h + ";0;-" + h + ";,\n " + h +
         ";0;" + h + ";,\n -" + h + ";0;" + h + ";;\n 2;\n 3;0,1,2;,\n 3;0,2,3;;\n}\n";
}

inline std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Sets the wall clock for the test's life and the time zone to `tz`.
class WallClockFixture {
 public:
  explicit WallClockFixture(const char* tz = "UTC0") {
    const char* old = std::getenv("TZ");
    if (old) oldTz_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~WallClockFixture() {
    win::SetWallTimeSource({});
    if (oldTz_) {
      setenv("TZ", oldTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void Set(std::optional<std::int64_t> t) {
    win::SetWallTimeSource([t] { return t; });
  }

 private:
  std::optional<std::string> oldTz_;
};

// Seconds since the epoch of a UTC date and time.
inline std::int64_t Utc(int year, int month, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}

inline void WriteHeader(MemoryWriter& w, const char16_t* name, std::uint32_t version) {
  w.WriteString(name);
  w.WriteDword(version);
}

inline void WriteLink(MemoryWriter& w, const char16_t* path, std::uint64_t value) {
  w.WriteString(path);
  w.WriteInt64(value);
}

// The DS_ABObj_Constructor level with a name and a plain time line.
inline void WriteItemLevel(MemoryWriter& w, const char16_t* name) {
  WriteHeader(w, u"DS_ABObj_Constructor", 2);
  w.WriteString(name);
  WriteHeader(w, u"DS_TimeLineControl", 1);
  w.WriteInt(0);
  w.WriteInt(0);
  for (std::uint32_t v : {100u, 100u, 100u, 100u, 50u, 50u}) w.WriteUInt(v);
  w.WriteDword(0);
}

// The DS_ViewObjCtrl level: bounds, fractions, flag, speed; then the item level.
inline void WriteViewLevel(MemoryWriter& w, const char16_t* name, std::uint8_t flag) {
  WriteHeader(w, u"DS_ViewObjCtrl", 2);
  for (std::int32_t b : {0, 0, 0, 0, 0, 0}) w.WriteInt(b);
  for (float f : {0.1f, 0.9f, 0.2f, 0.8f}) w.WriteFloat(f);
  w.WriteBool(flag);
  w.WriteUInt(50);
  WriteItemLevel(w, name);
}

inline void WriteObjLevel(MemoryWriter& w, std::uint32_t count, std::uint32_t size, std::uint64_t image,
                          std::uint64_t mesh, std::uint8_t flag) {
  WriteHeader(w, u"DS_3D_Obj_Ctrl", 1);
  w.WriteUInt(count);
  w.WriteUInt(size);
  WriteLink(w, u"common_res.dll", image);
  WriteLink(w, u"common_res.dll", mesh);
  WriteViewLevel(w, u"Mesh item", flag);
}

// Reads one scene item as a slide does; null when it does not read whole.
inline std::unique_ptr<DS_ABObj_Constructor> ReadSceneItem(const std::vector<std::uint8_t>& bytes) {
  LinkMeshClasses();
  return ReadNamedItem(bytes);
}

}  // namespace vel::test
