// Arbitrary bytes as a whole scene document, read as the player reads its
// own (no device). A document that reads must write back, and what it writes
// must read again and write the very same bytes: a first write may normalise
// (older levels are written in the newest form), a second may not.
// Reading may only fail with FormatError, or bad_alloc for an absurd length.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "docload/scene_document.h"
#include "document/class_registry.h"
#include "platform/win/resources.h"

namespace {

using namespace vel;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "scene document invariant violated: %s\n", what);
  __builtin_trap();
}

bool Read(std::span<const std::uint8_t> bytes, SceneDocument& doc) {
  try {
    doc = ReadSceneDocument(bytes);
    return true;
  } catch (const FormatError&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool once = [] {
    SetModuleSearchPathOverride(std::vector<std::filesystem::path>{});  // never touch the disk
    return true;
  }();
  (void)once;
  // An exact-size copy, so the sanitizer sees any read past the end.
  auto copy = std::make_unique<std::uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(copy.get(), data, size);

  SceneDocument doc;
  if (!Read({copy.get(), size}, doc)) return 0;
  const std::vector<std::uint8_t> first = WriteSceneDocument(doc);
  SceneDocument again;
  if (!Read(first, again)) Violation("a written document does not read back");
  if (WriteSceneDocument(again) != first) Violation("read, write, read, write changed the bytes");
  if (again.root->slides.size() != doc.root->slides.size()) Violation("the slide count changed");
  if (again.root->audioFiles.size() != doc.root->audioFiles.size()) Violation("the audio count changed");
  return 0;
}
