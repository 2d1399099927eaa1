// Reads arbitrary text as JSON into a persisted object. Malformed JSON and
// JSON that does not fit the object must end in a clean error; JSON that is
// read must then round-trip: object -> archive -> object gives the same bytes,
// and object -> JSON -> object gives the same JSON.
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "../tests/document/persist_fixture.h"
#include "document/archive.h"
#include "document/json_visitor.h"

namespace {

using namespace vel;
using json = nlohmann::ordered_json;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "JSON round trip violated: %s\n", what);
  __builtin_trap();
}

std::vector<std::uint8_t> ToArchive(fixture::FakeDerived& f) {
  MemoryWriter w;
  ArchiveWriter v(w);
  f.Persist(v);
  return w.TakeBytes();
}

json ToJson(fixture::FakeDerived& f) {
  JsonWriter w;
  f.Persist(w);
  return w.Take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json doc = json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return 0;
  fixture::FakeDerived f;
  try {
    JsonReader reader(doc);  // no base directory: file paths are refused
    f.Persist(reader);
    reader.Finish();
  } catch (const JsonFormatError&) {
    return 0;
  } catch (const std::runtime_error&) {  // an unknown class name
    return 0;
  }

  const auto bytes = ToArchive(f);
  ResourceBuffer buf;
  buf.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> ar(buf);
  ArchiveReader reader(ar);
  fixture::FakeDerived fromArchive;
  fromArchive.Persist(reader);
  if (reader.Failed() || buf.Remaining() != 0) Violation("archive written from JSON does not read back");
  if (ToArchive(fromArchive) != bytes) Violation("archive bytes differ after a round trip");

  const json text = json::parse(ToJson(f).dump());
  fixture::FakeDerived fromJson;
  JsonReader again(text);
  fromJson.Persist(again);
  again.Finish();
  if (ToJson(fromJson) != text) Violation("JSON differs after a round trip");
  if (ToArchive(fromJson) != bytes) Violation("archive bytes differ after a JSON round trip");
  return 0;
}
