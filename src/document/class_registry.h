#pragma once
// The class registry: wherever a document member may hold one of several
// classes, the document stores the class name, and a reader registered under
// that name before main() creates the object. There is one map per family:
// backgrounds (root DS_2D_Light), slides (DS_SlideContainer) and scene items
// (DS_ABObj_Constructor). Names are exact and case-sensitive.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "document/ds_string.h"
#include "document/persist.h"

namespace vel {

class DS_ABObj_Constructor;

// Raised when a document cannot be read: missing, truncated, or holding a
// class name that no reader knows (no object length is stored, so the stream
// cannot be resynchronised past an unknown object).
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value raised when the player carries no scene document.
inline constexpr std::uint32_t kNoSceneDocument = 0x8200000Bu;

// Reader of family B: creates a default-constructed object of one class.
template <class B>
class IOF_Virtual_ReaderII {
 public:
  virtual ~IOF_Virtual_ReaderII() = default;
  virtual std::unique_ptr<B> Create() const = 0;
};

// The family's map, created on first use so that registrations from any
// static initialiser find it constructed.
template <class B>
std::map<ds_string, const IOF_Virtual_ReaderII<B>*, std::less<>>& FamilyMap() {
  static std::map<ds_string, const IOF_Virtual_ReaderII<B>*, std::less<>> map;
  return map;
}

// The reader of class T in family B; one static instance per class registers
// itself under the class name. Registering a name twice is a build fault.
template <class T, class B>
class IOF_Virtual_ReaderT_II final : public IOF_Virtual_ReaderII<B> {
 public:
  explicit IOF_Virtual_ReaderT_II(const char16_t* name) {
    const bool inserted = FamilyMap<B>().emplace(ds_string(name), this).second;
    if (!inserted) {
      std::fprintf(stderr, "class registry: %s registered twice\n", ToUtf8(name).c_str());
      std::abort();
    }
  }
  std::unique_ptr<B> Create() const override { return std::make_unique<T>(); }
};

// Scene items have their own reader name.
template <class T>
using IOF_Virtual_ReaderT = IOF_Virtual_ReaderT_II<T, DS_ABObj_Constructor>;

// Registers class T of family B under its own name: VEL_REGISTER_CLASS(DS_2D_Light, DS_FlameLight).
#define VEL_REGISTER_CLASS(Family, T) \
  static const ::vel::IOF_Virtual_ReaderT_II<T, Family> vel_class_reader_##T{u"" #T}

// Creates an object of family B by class name, or null when none is registered.
template <class B>
std::unique_ptr<B> CreateByName(std::u16string_view name) {
  const auto& map = FamilyMap<B>();
  const auto it = map.find(name);
  if (it == map.end()) return nullptr;
  return it->second->Create();
}

}  // namespace vel

namespace vel {

// Visits an owned polymorphic member of family B stored inline under `field`.
// Loading creates the object from the class name stored with it; a name no
// reader knows, or a document that ends before the name, raises FormatError
// (nothing tells how long the unknown object is, so reading cannot go on).
// JSON that names no object here keeps the current one.
template <class B, class Ptr>
void VisitFamilyObject(FieldVisitor& v, std::string_view field, Ptr& object) {
  v.BeginObject(field);
  if (v.Loading()) {
    const std::optional<std::string> name = v.PeekClassName();
    if (!name) {
      if (v.Failed()) throw FormatError("the document ends inside an object");
      if (!object) throw FormatError("no object for " + std::string(field));
    } else {
      auto created = CreateByName<B>(FromUtf8(*name));
      if (!created) throw FormatError("unknown class " + *name);
      object = Ptr(std::move(created));
    }
  }
  if (object) object->Persist(v);
  v.EndObject();
}

// Visits a counted list of family-B objects (each element one object).
template <class B, class Ptr>
void VisitFamilyList(FieldVisitor& v, std::string_view field, std::vector<Ptr>& objects) {
  auto count = static_cast<std::uint32_t>(objects.size());
  v.BeginList(field, count);
  if (v.Loading()) {
    objects.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
      v.BeginElement();
      const std::optional<std::string> name = v.PeekClassName();
      if (!name) throw FormatError("the document ends inside a list of " + std::string(field));
      auto created = CreateByName<B>(FromUtf8(*name));
      if (!created) throw FormatError("unknown class " + *name);
      Ptr object(std::move(created));
      object->Persist(v);
      objects.push_back(std::move(object));
      v.EndElement();
      if (v.Failed()) throw FormatError("the document ends inside a list of " + std::string(field));
    }
  } else {
    for (auto& object : objects) {
      v.BeginElement();
      object->Persist(v);
      v.EndElement();
    }
  }
  v.EndList();
}

}  // namespace vel
