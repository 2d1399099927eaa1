#pragma once
// The JSON side of the persistence visitors: the same Persist function that
// reads and writes a class level in the archive maps it to and from JSON.
//
// Shape of a persisted object: a JSON object keyed by its class level names in
// the order they are visited (most derived first), each level an object
// {"version": N, field: value, ...}:
//
//   {"DS_Derived": {"version": 2, "speed": 1.5, "pos": {"x": 1, "y": 2}},
//    "DS_Base":    {"version": 1, "name": "Slide 0", "items": [{...}, {...}]}}
//
// Groups are nested objects, lists arrays of element objects, owned objects
// (BeginObject) nested objects of levels. Values:
//   UInt, Dword, Char   unsigned number            Int      signed number
//   Int64               unsigned number (full 64 bits; a negative number is
//                       taken as its two's complement when reading)
//   Bool                true/false for 0/1, else the number
//   IntPair             [first, second]
//   Float               a number that converts back to the identical float;
//                       "inf", "-inf", "nan" (the quiet NaN 0x7FC00000), or
//                       the bit pattern as a string "0x7FC00001" for other NaNs
//   String              a UTF-8 string; UTF-16 that is not valid Unicode
//                       (an unpaired surrogate) as {"utf16": [unit, ...]}
//   Blob                {"name", "size", "base64"}
//   File                {"name", "size", "resourceId", "module", "base64"}
//                       reading also takes {"path": "..."} in place of base64:
//                       the file's bytes, the path relative to the base
//                       directory given to the JsonReader
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/persist.h"

namespace vel {

// A JSON document that does not fit the object it is read into. `Path()` is
// where, e.g. "DS_Foo.items[2].count"; what() is "<path>: <message>".
class JsonFormatError : public std::runtime_error {
 public:
  JsonFormatError(std::string path, const std::string& message);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Object -> JSON. Visit the root object with it, then take Result().
// Naming the same field twice in one object is a programming error
// (std::logic_error), since JSON could not tell the two apart.
class JsonWriter final : public FieldVisitor {
 public:
  JsonWriter();

  const nlohmann::ordered_json& Result() const { return root_; }
  nlohmann::ordered_json Take() { return std::move(root_); }

  bool Loading() const override { return false; }
  void UInt(std::string_view name, std::uint32_t& v) override;
  void Dword(std::string_view name, std::uint32_t& v) override;
  void Int(std::string_view name, std::int32_t& v) override;
  void Float(std::string_view name, float& v) override;
  void Char(std::string_view name, std::uint8_t& v) override;
  void Bool(std::string_view name, std::uint8_t& v) override;
  void Int64(std::string_view name, std::uint64_t& v) override;
  void IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) override;
  void String(std::string_view name, ds_string& v) override;
  void Blob(std::string_view name, FileData& v) override;
  void File(std::string_view name, FileData& v) override;

  void BeginLevel(std::string_view className, std::uint32_t& version) override;
  void EndLevel() override { Pop(); }
  void BeginGroup(std::string_view name) override;
  void EndGroup() override { Pop(); }
  void BeginObject(std::string_view name) override;
  void EndObject() override { Pop(); }
  std::optional<std::string> PeekClassName() override { return std::nullopt; }
  void BeginList(std::string_view name, std::uint32_t& count) override;
  void BeginElement() override;
  void EndElement() override { Pop(); }
  void EndList() override { Pop(); }
  bool Failed() const override { return false; }

 private:
  nlohmann::ordered_json& Put(std::string_view name, nlohmann::ordered_json value);
  void Push(nlohmann::ordered_json& node) { stack_.push_back(&node); }
  void Pop();

  nlohmann::ordered_json root_;
  // Open containers, innermost last. Only the innermost one is ever changed,
  // so the addresses of the outer ones stay valid.
  std::vector<nlohmann::ordered_json*> stack_;
};

// JSON -> object. A field, level, group, list or object missing from the JSON
// keeps the object's current value (so a sparse JSON fills in what it names
// over the defaults). A value of the wrong type or range, or a key that no
// visit asked for (a misspelt field, a field the level's version does not
// have), raises JsonFormatError naming its path. Keys left over in the root
// object are only found by Finish().
class JsonReader final : public FieldVisitor {
 public:
  // `root` must outlive the reader. File entries {"path": ...} are read
  // relative to `baseDir` (an absolute path as it is); without a base
  // directory they are an error, so JSON from elsewhere cannot pull in local
  // files unless the caller asks for it. `rootPath` starts every error path
  // (e.g. a file name).
  explicit JsonReader(const nlohmann::ordered_json& root,
                      std::optional<std::filesystem::path> baseDir = std::nullopt, std::string rootPath = {});
  JsonReader(nlohmann::ordered_json&&, std::optional<std::filesystem::path> = {}, std::string = {}) = delete;

  // Checks the root object for keys no visit used. Call after the root's Persist.
  void Finish();

  bool Loading() const override { return true; }
  void UInt(std::string_view name, std::uint32_t& v) override;
  void Dword(std::string_view name, std::uint32_t& v) override;
  void Int(std::string_view name, std::int32_t& v) override;
  void Float(std::string_view name, float& v) override;
  void Char(std::string_view name, std::uint8_t& v) override;
  void Bool(std::string_view name, std::uint8_t& v) override;
  void Int64(std::string_view name, std::uint64_t& v) override;
  void IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) override;
  void String(std::string_view name, ds_string& v) override;
  void Blob(std::string_view name, FileData& v) override;
  void File(std::string_view name, FileData& v) override;

  void BeginLevel(std::string_view className, std::uint32_t& version) override;
  void EndLevel() override { Pop(); }
  void BeginGroup(std::string_view name) override;
  void EndGroup() override { Pop(); }
  void BeginObject(std::string_view name) override;
  void EndObject() override { Pop(); }
  // The first key of the current object (its most-derived level), or nullopt
  // when the object is missing or empty.
  std::optional<std::string> PeekClassName() override;
  void BeginList(std::string_view name, std::uint32_t& count) override;
  void BeginElement() override;
  void EndElement() override { Pop(); }
  void EndList() override { Pop(); }
  bool Failed() const override { return false; }

 private:
  struct Frame {
    const nlohmann::ordered_json* node;  // null: missing, every field keeps its value
    std::string path;
    std::vector<std::string> used;       // keys of an object node that were visited
    std::size_t nextElement = 0;         // array nodes: index of the next element
  };

  // The value of field `name` in the current object (marked as used), or null.
  const nlohmann::ordered_json* Field(std::string_view name);
  std::string ChildPath(std::string_view name) const;
  // Enters the object under `name` (a level, group or owned object).
  void PushObject(std::string_view name);
  void Pop();
  void CheckUnused(const Frame& f) const;
  void ReadFileEntry(std::string_view name, FileData& v);

  std::optional<std::filesystem::path> baseDir_;
  std::vector<Frame> stack_;
};

}  // namespace vel
