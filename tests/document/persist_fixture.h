#pragma once
// A small persisted class family that touches every primitive, a group, a
// list, an owned object and a polymorphic list chosen by class name: what
// real scene classes do, in a few lines. Shared by the tests and the fuzz target.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/persist.h"

namespace vel::fixture {

// One-level polymorphic members, created by class name.
struct FakeShape {
  virtual ~FakeShape() = default;
  virtual std::string ClassName() const = 0;
  virtual void Persist(FieldVisitor& v) = 0;
};

struct FakeCircle final : FakeShape {
  std::uint32_t version = 1;
  float radius = 1.0f;
  std::string ClassName() const override { return "FakeCircle"; }
  void Persist(FieldVisitor& v) override {
    v.BeginLevel("FakeCircle", version);
    v.Float("radius", radius);
    v.EndLevel();
  }
};

struct FakeLabel final : FakeShape {
  std::uint32_t version = 1;
  ds_string text = u"label";
  std::int32_t a = 0, b = 0;
  std::string ClassName() const override { return "FakeLabel"; }
  void Persist(FieldVisitor& v) override {
    v.BeginLevel("FakeLabel", version);
    v.String("text", text);
    v.IntPair("anchor", a, b);
    v.EndLevel();
  }
};

inline std::unique_ptr<FakeShape> CreateShape(const std::string& name) {
  if (name == "FakeCircle") return std::make_unique<FakeCircle>();
  if (name == "FakeLabel") return std::make_unique<FakeLabel>();
  throw std::runtime_error("unknown class " + name);
}

// Visits a family member where one is expected (inside BeginObject or a list
// element): when loading, creates it by the stored class name first.
inline void VisitShape(FieldVisitor& v, std::unique_ptr<FakeShape>& shape) {
  if (v.Loading()) {
    if (const auto name = v.PeekClassName(); name && (!shape || shape->ClassName() != *name)) {
      shape = CreateShape(*name);
    }
  }
  if (!shape) throw std::runtime_error("no object stored");
  shape->Persist(v);
}

struct FakePoint {
  float x = 0, y = 0;
};

// The base level.
class FakeBase {
 public:
  virtual ~FakeBase() = default;

  std::uint32_t baseVersion = 2;
  ds_string name;
  FileData picture;                 // File
  std::vector<FakePoint> points;    // list of plain elements
  std::uint64_t key = 0;            // from version 2 on

  virtual void Persist(FieldVisitor& v) {
    v.BeginLevel("FakeBase", baseVersion);
    v.String("name", name);
    v.File("picture", picture);
    auto n = static_cast<std::uint32_t>(points.size());
    v.BeginList("points", n);
    if (v.Loading()) points.resize(n);
    for (auto& p : points) {
      v.BeginElement();
      v.Float("x", p.x);
      v.Float("y", p.y);
      v.EndElement();
    }
    v.EndList();
    if (baseVersion >= 2) v.Int64("key", key);
    v.EndLevel();
  }
};

// The derived level, written first.
class FakeDerived final : public FakeBase {
 public:
  std::uint32_t version = 3;
  std::uint32_t count = 7;
  std::uint32_t flags = 0;          // Dword
  std::int32_t offset = -1;
  float speed = 0.5f;
  std::uint8_t letter = 'A';
  std::uint8_t enabled = 1;
  float pos[3] = {0, 0, 0};         // group
  FileData sound;                   // Blob
  std::unique_ptr<FakeShape> child = std::make_unique<FakeCircle>();  // owned object
  std::vector<std::unique_ptr<FakeShape>> shapes;                    // from version 3 on

  void Persist(FieldVisitor& v) override {
    v.BeginLevel("FakeDerived", version);
    v.UInt("count", count);
    v.Dword("flags", flags);
    v.Int("offset", offset);
    v.Float("speed", speed);
    v.Char("letter", letter);
    v.Bool("enabled", enabled);
    v.BeginGroup("pos");
    v.Float("x", pos[0]);
    v.Float("y", pos[1]);
    v.Float("z", pos[2]);
    v.EndGroup();
    v.Blob("sound", sound);
    v.BeginObject("child");
    VisitShape(v, child);
    v.EndObject();
    if (version >= 3) {
      auto n = static_cast<std::uint32_t>(shapes.size());
      v.BeginList("shapes", n);
      if (v.Loading()) shapes.resize(n);
      for (auto& s : shapes) {
        v.BeginElement();
        VisitShape(v, s);
        v.EndElement();
      }
      v.EndList();
    }
    v.EndLevel();
    FakeBase::Persist(v);
  }
};

// A FakeDerived with a value in every field, lists and members included.
inline FakeDerived FilledFake() {
  FakeDerived f;
  f.count = 4000000000u;
  f.flags = 0x80000001u;
  f.offset = -123456;
  f.speed = 0.1f;
  f.letter = 200;
  f.enabled = 2;  // not 0/1: JSON keeps the number
  f.pos[0] = -0.0f;
  f.pos[1] = 1e-45f;
  f.pos[2] = 3.4028235e38f;
  f.sound.name = u"wave.wav";
  f.sound.data = {1, 2, 3, 4, 5};
  f.sound.size = 5;
  auto label = std::make_unique<FakeLabel>();
  label->text = u"Gr\u00fc\u00dfe \U0001F41F";
  label->a = -7;
  label->b = 2147483647;
  f.child = std::move(label);
  auto circle = std::make_unique<FakeCircle>();
  circle->radius = 2.25f;
  f.shapes.push_back(std::move(circle));
  f.shapes.push_back(std::make_unique<FakeLabel>());
  f.name = u"Slide 0";
  f.picture.resourceId = 301;
  f.picture.module = u"common_res.dll";
  f.picture.name = u"fish.png";
  f.picture.data = {0x89, 'P', 'N', 'G', 0, 0xFF};
  f.picture.size = 6;
  f.points = {{1.5f, -2.5f}, {0.0f, 100.0f}};
  f.key = 0xFFFFFFFFFFFFFFFFull;
  return f;
}

}  // namespace vel::fixture
