#pragma once
// A FieldVisitor that writes nothing and lists what it is shown: every field
// of an object with the class level it belongs to, its kind and its current
// value. Visiting a new object lists the class's fields at their defaults,
// straight from the same Persist functions that read and write documents, so
// the reference page and the templates cannot drift from the format.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/persist.h"

namespace vel::scenetool {

struct FieldRecord {
  std::string level;          // innermost class level, e.g. "DS_BaseSpriteProp"
  std::uint32_t levelVersion = 0;
  std::string name;           // path inside that level: "bounds.left", "lowerBound"
  std::string fullPath;       // JSON path from the object: "DS_BaseSpriteProp.DS_ViewObjCtrl.bounds.left"
  std::string kind;           // "unsigned", "integer", "float", "bool", "link", "list", "object", ...
  nlohmann::ordered_json value;  // the value as JSON writes it (lists and objects: null)
};

class FieldRecorder final : public FieldVisitor {
 public:
  const std::vector<FieldRecord>& Records() const { return records_; }
  // The class levels in the order they were entered (nested objects' levels too).
  const std::vector<std::pair<std::string, std::uint32_t>>& Levels() const { return levels_; }

  bool Loading() const override { return false; }
  void UInt(std::string_view name, std::uint32_t& v) override { Add(name, "unsigned", v); }
  void Dword(std::string_view name, std::uint32_t& v) override { Add(name, "unsigned (32-bit word)", v); }
  void Int(std::string_view name, std::int32_t& v) override { Add(name, "integer", v); }
  void Float(std::string_view name, float& v) override;
  void Char(std::string_view name, std::uint8_t& v) override { Add(name, "unsigned (0-255)", v); }
  void Bool(std::string_view name, std::uint8_t& v) override;
  void Int64(std::string_view name, std::uint64_t& v) override { Add(name, "unsigned (64-bit)", v); }
  void IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) override;
  void String(std::string_view name, ds_string& v) override;
  void Blob(std::string_view name, FileData& v) override;
  void File(std::string_view name, FileData& v) override;

  void BeginLevel(std::string_view className, std::uint32_t& version) override;
  void EndLevel() override;
  void BeginGroup(std::string_view name) override;
  void EndGroup() override;
  void BeginObject(std::string_view name) override;
  void EndObject() override;
  std::optional<std::string> PeekClassName() override { return std::nullopt; }
  void BeginList(std::string_view name, std::uint32_t& count) override;
  void BeginElement() override;
  void EndElement() override;
  void EndList() override;
  bool Failed() const override { return false; }

 private:
  struct Scope {
    enum Type { Level, Group, Object, List, Element } type;
    std::string name;
    std::size_t record = 0;  // groups, objects and lists: their own record
  };
  void Add(std::string_view name, std::string kind, nlohmann::ordered_json value);
  std::string LevelPath(std::string_view name) const;
  std::string FullPath(std::string_view name) const;
  const std::string& CurrentLevel() const;

  std::vector<FieldRecord> records_;
  std::vector<std::pair<std::string, std::uint32_t>> levels_;
  std::vector<Scope> scopes_;
  std::vector<std::uint32_t> levelVersions_;
  int elementDepth_ = 0;  // fields inside list elements are not the class's own
};

}  // namespace vel::scenetool
