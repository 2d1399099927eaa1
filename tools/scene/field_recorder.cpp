/*
 * Keeps a stack of the scopes a visit has entered and, for each field shown outside list elements,
 * appends a record whose names are derived from that stack. Begin and End calls must pair up,
 * because an End pops the top scope without checking its type. Inside list elements nothing is
 * recorded, but scopes are still pushed and popped to keep the stack balanced. A group that proves
 * to be a resource link is folded into one record when it closes.
 */
#include "tools/scene/field_recorder.h"

#include <stdexcept>

#include "document/json_visitor.h"

namespace vel::scenetool {

namespace {

// The JSON value the document writer gives one primitive, so that recorded
// defaults are spelt exactly as dumps and templates spell them.
template <class Fn>
nlohmann::ordered_json AsJson(Fn&& write) {
  // The value is written under the key v and fetched back with at(), so the callback must use that
  // very name.
  JsonWriter writer;
  write(writer);
  return writer.Result().at("v");
}

}  // namespace

void FieldRecorder::Float(std::string_view name, float& v) {
  Add(name, "float", AsJson([&](JsonWriter& w) { w.Float("v", v); }));
}
void FieldRecorder::Bool(std::string_view name, std::uint8_t& v) {
  Add(name, "bool", AsJson([&](JsonWriter& w) { w.Bool("v", v); }));
}
void FieldRecorder::IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) {
  Add(name, "integer pair", nlohmann::ordered_json::array({first, second}));
}
void FieldRecorder::String(std::string_view name, ds_string& v) {
  Add(name, "string", AsJson([&](JsonWriter& w) { w.String("v", v); }));
}
void FieldRecorder::Blob(std::string_view name, FileData& v) {
  Add(name, "embedded data", AsJson([&](JsonWriter& w) { w.Blob("v", v); }));
}
void FieldRecorder::File(std::string_view name, FileData& v) {
  Add(name, "embedded file", AsJson([&](JsonWriter& w) { w.File("v", v); }));
}

// Searches from the innermost scope outward. The static empty string gives the returned reference
// something lasting to refer to outside any level.
const std::string& FieldRecorder::CurrentLevel() const {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
    if (it->type == Scope::Level) return it->name;
  }
  static const std::string kNone;
  return kNone;
}

// Prepends scope names back to the nearest level: left in the group bounds gives bounds.left,
// without the class name.
std::string FieldRecorder::LevelPath(std::string_view name) const {
  std::string path;
  for (auto it = scopes_.rbegin(); it != scopes_.rend() && it->type != Scope::Level; ++it) {
    path = it->name + "." + path;
  }
  return path + std::string(name);
}

std::string FieldRecorder::FullPath(std::string_view name) const {
  std::string path;
  for (const Scope& s : scopes_) {
    if (s.type == Scope::Element) continue;
    path += s.name + ".";
  }
  return path + std::string(name);
}

void FieldRecorder::Add(std::string_view name, std::string kind, nlohmann::ordered_json value) {
  if (elementDepth_ > 0) return;
  std::uint32_t version = levelVersions_.empty() ? 0 : levelVersions_.back();
  records_.push_back(
      FieldRecord{CurrentLevel(), version, LevelPath(name), FullPath(name), std::move(kind), std::move(value)});
}

void FieldRecorder::BeginLevel(std::string_view className, std::uint32_t& version) {
  if (elementDepth_ == 0) levels_.emplace_back(std::string(className), version);
  scopes_.push_back({Scope::Level, std::string(className), 0});
  levelVersions_.push_back(version);
}

void FieldRecorder::EndLevel() {
  scopes_.pop_back();
  levelVersions_.pop_back();
}

void FieldRecorder::BeginGroup(std::string_view name) {
  const std::size_t first = records_.size();
  scopes_.push_back({Scope::Group, std::string(name), first});
}

// A group of exactly {path, value} is a link to a document resource: it is
// listed as one field whose value is the pair.
void FieldRecorder::EndGroup() {
  const Scope group = scopes_.back();
  // Popped before LevelPath and Add run, or the group's name would appear twice in its own path.
  scopes_.pop_back();
  if (elementDepth_ > 0) return;
  const std::size_t first = group.record;
  // Say the group texture began at record 5: if records 5 and 6 are texture.path and texture.value
  // and none follow, both are cut off and one link record named texture replaces them.
  if (records_.size() == first + 2 && records_[first].name == LevelPath(group.name) + ".path" &&
      records_[first + 1].name == LevelPath(group.name) + ".value") {
    nlohmann::ordered_json pair{{"path", records_[first].value}, {"value", records_[first + 1].value}};
    records_.resize(first);
    Add(group.name, "link", std::move(pair));
  }
}

void FieldRecorder::BeginObject(std::string_view name) {
  // Recorded before the scope is pushed, so that the object does not count as its own parent.
  Add(name, "object", nullptr);
  scopes_.push_back({Scope::Object, std::string(name), records_.size()});
}

void FieldRecorder::EndObject() { scopes_.pop_back(); }

void FieldRecorder::BeginList(std::string_view name, std::uint32_t&) {
  Add(name, "list", nlohmann::ordered_json::array());
  scopes_.push_back({Scope::List, std::string(name), records_.size()});
}

void FieldRecorder::BeginElement() {
  // A count and not a flag, since lists can nest: leaving an inner element must not resume
  // recording within the outer one.
  ++elementDepth_;
  scopes_.push_back({Scope::Element, "[]", 0});
}

void FieldRecorder::EndElement() {
  --elementDepth_;
  scopes_.pop_back();
}

void FieldRecorder::EndList() { scopes_.pop_back(); }

}  // namespace vel::scenetool
