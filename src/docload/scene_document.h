#pragma once
// A whole scene document: the header string, the slide show root and the
// document resource manager, in that order, with nothing after the manager.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "docres/doc_res_manager.h"
#include "document/persist.h"
#include "slides/slide_show.h"

namespace vel {

struct SceneDocument {
  ds_string header = u"DOZ v 4.0.0";
  std::unique_ptr<DS_SlideShow_Light> root = std::make_unique<DS_SlideShow_Light>();
  std::shared_ptr<DS_DocResManager> resources = std::make_shared<DS_DocResManager>();
};

// The document through a visitor: reading, writing and JSON alike.
void VisitSceneDocument(FieldVisitor& v, SceneDocument& doc);

// Reads a document from its bytes. Throws FormatError when the bytes end
// early or name a class no reader knows; std::bad_alloc for an absurd length.
SceneDocument ReadSceneDocument(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> WriteSceneDocument(SceneDocument& doc);

// Loads the document the player carries: its root and its resource manager,
// from which the host builds the scene context. Needs no device. Throws the
// value kNoSceneDocument when `bytes` is empty (no document resource), and
// what ReadSceneDocument throws.
SceneDocument LoadSceneDocument(std::span<const std::uint8_t> bytes);

// Keeps every scene class's registration in the program (the readers live in
// static libraries; without a reference the linker would drop them).
void LinkSceneClasses();

}  // namespace vel
