#pragma once
// One function per persisted class level names that level's fields in order.
// The same function serves every direction through a FieldVisitor: reading
// from an archive, writing to one, and mapping to and from JSON. So a level
// is described once, and what is read can always be written back byte for byte.
//
//   void DS_Example::Persist(FieldVisitor& v) {
//     v.BeginLevel("DS_Example", levelVersion_);
//     v.UInt("count", count_);
//     if (levelVersion_ >= 2) VisitParam(v, "speed", speed_, ReadForm::Set);
//     v.EndLevel();
//     DS_ExampleBase::Persist(v);   // the base level follows the derived one
//   }
//
// A level's version is a member of the object: reading fills it, writing
// stores it, and a new object carries the newest version its class knows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/archive.h"
#include "document/ds_string.h"

namespace vel {

// How a parameter takes a value that was read: stored silently, set (observers
// told if it differs) or set and then notified unconditionally.
enum class ReadForm : std::uint8_t { Raw, Set, SetNotify };

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  // True when values flow into the object (archive or JSON read).
  virtual bool Loading() const = 0;

  // Primitives. `name` is the field's JSON key; the archive ignores it.
  virtual void UInt(std::string_view name, std::uint32_t& v) = 0;
  virtual void Dword(std::string_view name, std::uint32_t& v) = 0;
  virtual void Int(std::string_view name, std::int32_t& v) = 0;
  virtual void Float(std::string_view name, float& v) = 0;
  virtual void Char(std::string_view name, std::uint8_t& v) = 0;
  virtual void Bool(std::string_view name, std::uint8_t& v) = 0;
  virtual void Int64(std::string_view name, std::uint64_t& v) = 0;
  virtual void IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) = 0;
  virtual void String(std::string_view name, ds_string& v) = 0;
  virtual void Blob(std::string_view name, FileData& v) = 0;
  virtual void File(std::string_view name, FileData& v) = 0;

  // A class level header: class name and the level's format version. Reading
  // consumes both from the stream (the name is not compared) and fills
  // `version`; writing stores them. Fields until EndLevel belong to the level.
  virtual void BeginLevel(std::string_view className, std::uint32_t& version) = 0;
  virtual void EndLevel() = 0;

  // A named group of fields with no bytes of its own (a vector's x, y, z; a
  // rectangle's six bounds). Only JSON sees it, as a nested object.
  virtual void BeginGroup(std::string_view name) = 0;
  virtual void EndGroup() = 0;

  // An owned object stored inline under a field name (a slide's canvas, a
  // polymorphic member). No bytes of its own in the archive; JSON nests the
  // object's levels under `name`. Inside a list element, the element itself
  // is the object and needs no BeginObject.
  //
  // A family member is visited so:
  //   writing:  v.BeginObject("background"); obj->Persist(v); v.EndObject();
  //   loading:  v.BeginObject("background");
  //             auto name = v.PeekClassName();
  //             if (name) obj = Create(*name);    // by name, from the registry
  //             // nullopt: JSON names no object here (keep the current one);
  //             // the archive ran out of data
  //             obj->Persist(v); v.EndObject();
  virtual void BeginObject(std::string_view name) = 0;
  virtual void EndObject() = 0;

  // Loading: the most-derived class name of the object about to be visited
  // (inside BeginObject, or inside a list element), so the caller can create
  // it before it exists. JSON looks at the object's first level key. The
  // archive reads the class level header here (name and version) and hands
  // the version to the object's first BeginLevel, as PrimeLevel does; calling
  // it twice returns the same name without reading again. Writers: nullopt.
  virtual std::optional<std::string> PeekClassName() = 0;

  // A counted list: the count is stored as a 32-bit unsigned value before the
  // elements. Loading fills `count` (JSON: the array's length; a missing array
  // keeps the count passed in, so pass the current size); the caller then
  // visits `count` elements, each between BeginElement and EndElement.
  // Every element takes at least one byte, so the archive reader rejects a
  // count larger than the bytes left (fail state, count 0): a hostile count
  // can neither allocate nor loop beyond what the data holds.
  virtual void BeginList(std::string_view name, std::uint32_t& count) = 0;
  virtual void BeginElement() = 0;
  virtual void EndElement() = 0;
  virtual void EndList() = 0;

  // True once the source ran out (archive reads) or a value was malformed.
  virtual bool Failed() const = 0;
};

// Reads the fields from an archive. A family read that has already consumed a
// class level header (to choose the class) hands it over with PrimeLevel; the
// object's first BeginLevel then takes it instead of reading another.
class ArchiveReader final : public FieldVisitor {
 public:
  explicit ArchiveReader(DS_IOF_Virtual& archive) : ar_(&archive) {}

  DS_IOF_Virtual& Archive() { return *ar_; }
  void PrimeLevel(std::uint32_t version) {
    primed_ = true;
    primedVersion_ = version;
  }
  bool Primed() const { return primed_; }

  bool Loading() const override { return true; }
  void UInt(std::string_view, std::uint32_t& v) override { ar_->ReadUInt(v); }
  void Dword(std::string_view, std::uint32_t& v) override { ar_->ReadDword(v); }
  void Int(std::string_view, std::int32_t& v) override { ar_->ReadInt(v); }
  void Float(std::string_view, float& v) override { ar_->ReadFloat(v); }
  void Char(std::string_view, std::uint8_t& v) override { ar_->ReadChar(v); }
  void Bool(std::string_view, std::uint8_t& v) override { ar_->ReadBool(v); }
  void Int64(std::string_view, std::uint64_t& v) override { ar_->ReadInt64(v); }
  void IntPair(std::string_view, std::int32_t& a, std::int32_t& b) override { ar_->ReadIntPair(a, b); }
  void String(std::string_view, ds_string& v) override { ar_->ReadString(v); }
  void Blob(std::string_view, FileData& v) override { ar_->ReadBlob(v); }
  void File(std::string_view, FileData& v) override { ar_->ReadFileData(v); }

  void BeginLevel(std::string_view, std::uint32_t& version) override {
    if (primed_) {
      primed_ = false;
      version = primedVersion_;
      return;
    }
    ds_string name;
    ar_->ReadString(name);
    ar_->ReadDword(version);
  }
  void EndLevel() override {}
  void BeginGroup(std::string_view) override {}
  void EndGroup() override {}
  void BeginObject(std::string_view) override {}
  // A header taken by PeekClassName belongs to that one object: an object the
  // caller could not create does not pass its name on to the next one.
  void EndObject() override { primed_ = false; }
  std::optional<std::string> PeekClassName() override {
    if (!primed_) {
      ds_string name;
      std::uint32_t version = 0;
      ar_->ReadString(name);
      ar_->ReadDword(version);
      if (ar_->Failed()) return std::nullopt;
      primedName_ = ToUtf8(name);
      PrimeLevel(version);
    }
    return primedName_;
  }
  void BeginList(std::string_view, std::uint32_t& count) override {
    count = 0;
    ar_->ReadDword(count);
    if (count > ar_->Remaining()) {
      ar_->MarkFailed();
      count = 0;
    }
  }
  void BeginElement() override {}
  void EndElement() override { primed_ = false; }
  void EndList() override {}
  bool Failed() const override { return ar_->Failed(); }

 private:
  DS_IOF_Virtual* ar_;
  bool primed_ = false;
  std::uint32_t primedVersion_ = 0;
  std::string primedName_;
};

// Writes the fields to an archive, the mirror of ArchiveReader.
class ArchiveWriter final : public FieldVisitor {
 public:
  explicit ArchiveWriter(DS_IOF_Virtual& archive) : ar_(&archive) {}

  DS_IOF_Virtual& Archive() { return *ar_; }

  bool Loading() const override { return false; }
  void UInt(std::string_view, std::uint32_t& v) override { ar_->WriteUInt(v); }
  void Dword(std::string_view, std::uint32_t& v) override { ar_->WriteDword(v); }
  void Int(std::string_view, std::int32_t& v) override { ar_->WriteInt(v); }
  void Float(std::string_view, float& v) override { ar_->WriteFloat(v); }
  void Char(std::string_view, std::uint8_t& v) override { ar_->WriteChar(v); }
  void Bool(std::string_view, std::uint8_t& v) override { ar_->WriteBool(v); }
  void Int64(std::string_view, std::uint64_t& v) override { ar_->WriteInt64(v); }
  void IntPair(std::string_view, std::int32_t& a, std::int32_t& b) override { ar_->WriteIntPair(a, b); }
  void String(std::string_view, ds_string& v) override { ar_->WriteString(v); }
  void Blob(std::string_view, FileData& v) override { ar_->WriteBlob(v); }
  void File(std::string_view, FileData& v) override { ar_->WriteFileData(v); }

  void BeginLevel(std::string_view className, std::uint32_t& version) override {
    ar_->WriteString(FromUtf8(className));
    ar_->WriteDword(version);
  }
  void EndLevel() override {}
  void BeginGroup(std::string_view) override {}
  void EndGroup() override {}
  void BeginObject(std::string_view) override {}
  void EndObject() override {}
  std::optional<std::string> PeekClassName() override { return std::nullopt; }
  void BeginList(std::string_view, std::uint32_t& count) override { ar_->WriteDword(count); }
  void BeginElement() override {}
  void EndElement() override {}
  void EndList() override {}
  bool Failed() const override { return false; }

 private:
  DS_IOF_Virtual* ar_;
};

}  // namespace vel
