#pragma once
// Concrete items and objects for the scene tests, and archive helpers.
#include <cstdint>
#include <memory>
#include <vector>

#include "document/archive.h"
#include "document/class_registry.h"
#include "document/persist.h"
#include "scene/scene_item.h"
#include "scene/scene_context.h"
#include "scene/sprite_prop.h"

namespace vel::test {

// Lays the item out for a w x h scene, as a slide does before the item makes
// its object.
template <class Item>
Item& LayOut(Item& item, std::uint32_t w, std::uint32_t h) {
  item.sceneSize = {w, h};
  item.UpdatePixelBounds();
  return item;
}

// Records the local times it was advanced with.
class RecordingObj final : public DS_ABObj {
 public:
  using DS_ABObj::DS_ABObj;
  RecordingObj() : DS_ABObj(nullptr) {}
  void Render(DrawServices&) override {}
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  void Advance(float localTime) override { times.push_back(localTime); }
  std::vector<float> times;
};

// A view item with a tiny level of its own.
class TestViewItem final : public DS_ViewObjCtrl {
 public:
  TestViewItem() = default;
  TestViewItem(const TestViewItem&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestViewItem>(*this); }
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext&) override { return std::make_unique<RecordingObj>(CloneAs(*this)); }
  void Persist(FieldVisitor& v) override {
    v.BeginLevel("TestViewItem", ownVersion);
    v.UInt("extra", extra);
    v.EndLevel();
    DS_ViewObjCtrl::Persist(v);
  }
  std::uint32_t ownVersion = 1;
  std::uint32_t extra = 0;
};

// A sprite item with a tiny level of its own.
class TestSprite final : public DS_BaseSpriteProp {
 public:
  TestSprite() = default;
  TestSprite(const TestSprite&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestSprite>(*this); }
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext&) override { return std::make_unique<RecordingObj>(CloneAs(*this)); }
  void Persist(FieldVisitor& v) override {
    v.BeginLevel("TestSprite", ownVersion);
    v.UInt("extra", extra);
    v.EndLevel();
    DS_BaseSpriteProp::Persist(v);
  }
  std::uint32_t ownVersion = 1;
  std::uint32_t extra = 0;
};

// Reads the item's levels from bytes; true when the data did not run out.
inline bool ReadItem(const std::vector<std::uint8_t>& bytes, DS_IOF_Item& item) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  item.Persist(reader);
  return !reader.Failed();
}

// Makes the item a class name names (by default through the scene-item family).
using ItemMaker = std::unique_ptr<DS_ABObj_Constructor> (*)(const ds_string& name);
inline std::unique_ptr<DS_ABObj_Constructor> MakeRegisteredItem(const ds_string& name) {
  return CreateByName<DS_ABObj_Constructor>(name);
}

// Reads an item of the class the bytes name, made by `make`; null for an
// unknown name, a failed read or bytes left over. The caller links the
// registrations it needs first.
inline std::unique_ptr<DS_ABObj_Constructor> ReadNamedItem(const std::vector<std::uint8_t>& bytes,
                                                           ItemMaker make = MakeRegisteredItem) {
  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  const auto name = reader.PeekClassName();
  if (!name) return nullptr;
  auto item = make(FromUtf8(*name));
  if (!item) return nullptr;
  item->Persist(reader);
  if (reader.Failed() || archive.Remaining() != 0) return nullptr;
  return item;
}

inline std::vector<std::uint8_t> WriteItem(DS_IOF_Item& item) {
  MemoryWriter w;
  item.Write(w);
  return w.TakeBytes();
}

}  // namespace vel::test
