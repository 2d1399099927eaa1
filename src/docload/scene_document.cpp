/*
 * Turns a whole scene document into bytes and back through one visiting routine, so reading and
 * writing share a single field order. Loading refuses empty input, links the scene classes, then
 * visits a fresh document.
 */
#include "docload/scene_document.h"

#include "document/class_registry.h"
#include "particles/particle_system.h"
#include "effects/screen_effects.h"
#include "sound/sound_items.h"
// Mesh objects.
#include "meshes/mesh_objects.h"

namespace vel {

void VisitSceneDocument(FieldVisitor& v, SceneDocument& doc) {
  v.String("header", doc.header);
  // A caller may have moved the root out; Persist needs an object to be called on, so a default
  // one takes its place.
  if (!doc.root) doc.root = std::make_unique<DS_SlideShow_Light>();
  v.BeginObject("root");
  doc.root->Persist(v);
  v.EndObject();
  if (!doc.resources) doc.resources = std::make_shared<DS_DocResManager>();
  v.BeginObject("resources");
  doc.resources->Persist(v);
  v.EndObject();
}

SceneDocument ReadSceneDocument(std::span<const std::uint8_t> bytes) {
  LinkSceneClasses();
  ResourceBuffer buffer;
  buffer.SetMemory(bytes.data(), bytes.data() + bytes.size());
  DS_IOF_R<ResourceBuffer> archive(buffer);
  ArchiveReader reader(archive);
  SceneDocument doc;
  VisitSceneDocument(reader, doc);
  // The reader records a short read in a flag, so it is tested here before a partly filled
  // document can leave.
  if (reader.Failed()) throw FormatError("the document ends early");
  return doc;
}

std::vector<std::uint8_t> WriteSceneDocument(SceneDocument& doc) {
  MemoryWriter out;
  ArchiveWriter writer(out);
  VisitSceneDocument(writer, doc);
  return out.TakeBytes();
}

SceneDocument LoadSceneDocument(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) throw kNoSceneDocument;
  return ReadSceneDocument(bytes);
}

void LinkSceneClasses() {
  LinkSlideClasses();
  LinkParticleSystems();
  LinkEffectClasses();
  LinkSoundClasses();
  // Mesh objects.
  LinkMeshClasses();
}

}  // namespace vel
