#pragma once
// An item dumped to JSON and built again, as the authoring tool's dump and
// build do: the rebuilt item's bytes, which must equal what the item read.
#include <cstdint>
#include <vector>

#include "document/json_visitor.h"
#include "scene_test_items.h"

namespace vel::test {

// Empty when the JSON names no class `make` knows.
inline std::vector<std::uint8_t> WriteThroughJson(DS_ABObj_Constructor& item, ItemMaker make = MakeRegisteredItem) {
  JsonWriter json;
  item.Persist(json);
  const auto doc = json.Take();
  auto back = make(FromUtf8(doc.begin().key()));
  if (!back) return {};
  JsonReader reader(doc);
  back->Persist(reader);
  reader.Finish();
  return WriteItem(*back);
}

}  // namespace vel::test
