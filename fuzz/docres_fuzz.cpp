// Arbitrary bytes as a document resource manager (no device) and as a
// resource container (a pack, or a bundle at the end of an executable).
//
// Input: [mode] [bytes...]. Mode bit 0 clear: the bytes are a manager level;
// after a successful read, writing and reading again must give the same
// bytes, and every request on every key must answer without fault. Mode bit 0
// set: the bytes are a container; a parse that succeeds must agree with
// ContainerStart, and every entry must lie inside the input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "document/archive.h"
#include "docres/doc_res_manager.h"
#include "document/persist.h"
#include "platform/win/resources.h"

namespace {

using namespace vel;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "docres invariant violated: %s\n", what);
  __builtin_trap();
}

bool Load(DS_DocResManager& m, const std::uint8_t* data, std::size_t size) {
  ResourceBuffer buf;
  buf.SetMemory(data, data + size);
  DS_IOF_R<ResourceBuffer> ar(buf);
  ArchiveReader reader(ar);
  try {
    m.Persist(reader);
  } catch (const std::bad_alloc&) {
    return false;  // an absurd string length; document loading reports it
  }
  return !reader.Failed();
}

std::vector<std::uint8_t> Write(DS_DocResManager& m) {
  MemoryWriter w;
  m.Write(w);
  return w.TakeBytes();
}

void FuzzManager(const std::uint8_t* data, std::size_t size) {
  DS_DocResManager m;
  if (!Load(m, data, size)) {
    if (!m.Keys().empty()) Violation("a failed read left tables behind");
    return;
  }
  const std::vector<std::uint8_t> first = Write(m);
  DS_DocResManager again;
  if (!Load(again, first.data(), first.size())) Violation("written manager does not read back");
  if (Write(again) != first) Violation("read, write, read, write changed the bytes");

  for (const FileLinkKey& key : m.Keys()) {
    const std::vector<FileData>* list = m.Files(key);
    const FileData* f = m.GetFileData(key);
    if (list && !list->empty() && f != &list->front()) Violation("GetFileData is not the key's first file");
    if (f && f->size != f->data.size()) Violation("a file whose size and bytes differ");
    m.GetTextureSet(key);
    m.GetModuleAnimation(key);
    m.GetEffect(key);
    m.GetMesh(key);
    if (f) m.GetMesh(*f);
  }
  std::vector<FileData> frames;
  if (const FileData* f = m.Keys().empty() ? nullptr : m.GetFileData(m.Keys().front())) frames.push_back(*f);
  const FileLinkKey added = m.AddImage(frames, {0.5f});
  if (!frames.empty() && !m.Files(added)) Violation("AddImage gave a key without files");
}

void FuzzContainer(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  std::string why;
  const std::optional<std::size_t> start = ContainerStart(file, &why);
  const std::optional<ResourceModule> module = ResourceModule::Parse(file, &why);
  if (!module) return;
  if (!start || *start >= file.size()) Violation("parsed a container ContainerStart does not see");
  for (const auto& [key, bytes] : module->Entries()) {
    volatile std::uint8_t sink = 0;
    for (std::uint8_t b : bytes) sink = static_cast<std::uint8_t>(sink + b);  // ASan checks the range
    if (!module->Find(key.type, key.id, key.language)) Violation("an entry Find does not find");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    SetModuleSearchPathOverride(std::vector<std::filesystem::path>{});  // never touch the disk
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  // An exact-size copy, so the sanitizer sees any read past the end.
  auto copy = std::make_unique<std::uint8_t[]>(size - 1);
  if (size > 1) std::memcpy(copy.get(), data + 1, size - 1);
  if (data[0] & 1) {
    FuzzContainer(copy.get(), size - 1);
  } else {
    FuzzManager(copy.get(), size - 1);
  }
  return 0;
}
