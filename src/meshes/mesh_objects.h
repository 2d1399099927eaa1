#pragma once
// Mesh objects: small 3D meshes over the wallpaper.
//
//   DS_3D_Obj_Ctrl (a DS_ViewObjCtrl)       N instances of one frame tree, two meshes
//     DS_ButterflyConstructor               a flock of butterflies (body + two wings)
//     DS_ClockConstructor                   an analogue clock (dial + hands)
//   DS_3DObjArray                           its runtime object
//   DS_3D_in_2D_array_Constructor           N instances of one embedded mesh
//   DS_3D_in_2D_array                       its runtime object: leaves that fall and tumble
//
// Each runtime object owns a clone of its item and builds the frame trees;
// the controllers (meshes/animation.h) write the frames' world matrices each
// frame and the canvas draws each mesh once per frame bound to it.
#include <cstdint>
#include <memory>
#include <vector>

#include "docres/file_link.h"
#include "geometry/frame.h"
#include "meshes/animation.h"
#include "params/bindings.h"
#include "params/scaled.h"
#include "scene/draw_services.h"
#include "scene/scene_item.h"

namespace vel {

struct MeshRecord;

// One mesh as a runtime object draws it: the geometry, its texture, its
// bounding sphere, whether it is drawn from both sides, and (as the children
// of `frames`) the frames it is drawn at.
struct MeshSlot {
  std::shared_ptr<const MeshRecord> mesh;
  std::shared_ptr<gfx::Texture> texture;
  float radius = 0.0f;
  gfx::Vec3 centre;
  bool twoSided = false;
  // Children only (not owned); its own matrix stays the identity.
  std::unique_ptr<DS_Frame> frames = std::make_unique<DS_Frame>();

  // geometry from the record (null: no vertices), texture as given.
  void Load(std::shared_ptr<const MeshRecord> record, std::shared_ptr<gfx::Texture> tex);
  MeshDraw Draw() const;
};

class DS_3D_Obj_Ctrl : public DS_ViewObjCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_3D_Obj_Ctrl();
  DS_3D_Obj_Ctrl(const DS_3D_Obj_Ctrl& o);

  // "DS_3D_Obj_Ctrl": count, size (raw), imageLink, meshLink; then the view level.
  void Persist(FieldVisitor& v) override;
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  // The two mesh slots of the runtime object, from this item's links.
  virtual void LoadMeshes(std::vector<MeshSlot>& meshes, SceneContext& context) = 0;
  // Puts each instance's frames in the slots' frame lists.
  virtual void BindFrames(std::vector<std::unique_ptr<DS_Frame>>& instances, std::vector<MeshSlot>& meshes);
  // One instance's frame tree; the root owns its children (see OwnedFrame).
  virtual std::unique_ptr<DS_Frame> BuildFrameTree() = 0;
  virtual int Reserved19() { return 0; }

  std::uint32_t ObjLevelVersion() const { return objLevelVersion_; }

  MediaParamT<std::uint32_t> count{1};
  MediaParamT<std::uint32_t> size{50};
  DS_ImageFileLink imageLink;
  DS_MeshFile meshLink;

 private:
  std::uint32_t objLevelVersion_ = kLevelVersion;
};

// A frame that owns its children (the instance roots of the mesh objects).
class OwnedFrame : public DS_Frame {
 public:
  DS_Frame& AddChild(std::unique_ptr<DS_Frame> child);
  std::vector<std::unique_ptr<DS_Frame>> owned;
};

class DS_ButterflyConstructor : public DS_3D_Obj_Ctrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;

  DS_ButterflyConstructor();
  DS_ButterflyConstructor(const DS_ButterflyConstructor& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_ButterflyConstructor": bodyImageLink, bodyMeshLink, paramA, paramB
  // (set), wingScale (from version 2); then the DS_3D_Obj_Ctrl level.
  void Persist(FieldVisitor& v) override;

  void LoadMeshes(std::vector<MeshSlot>& meshes, SceneContext& context) override;
  void BindFrames(std::vector<std::unique_ptr<DS_Frame>>& instances, std::vector<MeshSlot>& meshes) override;
  std::unique_ptr<DS_Frame> BuildFrameTree() override;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  DS_ImageFileLink bodyImageLink;
  DS_MeshFile bodyMeshLink;
  UINTSclaleTo<float> paramA{50, 1.0f, 0.0f};
  UINTSclaleTo<float> paramB{50, 1.0f, 0.0f};
  float wingScale = 1.0f;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_ClockConstructor : public DS_3D_Obj_Ctrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_ClockConstructor();
  DS_ClockConstructor(const DS_ClockConstructor& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_ClockConstructor": placement, handsImageLink; then the DS_3D_Obj_Ctrl level.
  void Persist(FieldVisitor& v) override;

  void LoadMeshes(std::vector<MeshSlot>& meshes, SceneContext& context) override;
  void BindFrames(std::vector<std::unique_ptr<DS_Frame>>& instances, std::vector<MeshSlot>& meshes) override;
  std::unique_ptr<DS_Frame> BuildFrameTree() override;
  int Reserved19() override { return 1; }

  // placement's sides.
  ScreenQuad GetScreenRect() override;
  bool HitTest(float x, float y) override;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  MediaRectangle placement;
  DS_ImageFileLink handsImageLink;
  std::vector<MeshSlot>* meshes = nullptr;

 private:
  void BindDial();
  void OnDialImage();

  ParamBindings<DS_ClockConstructor> clockBindings_;
  SceneContext* loadContext_ = nullptr;
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_3DObjArray : public DS_ABObj {
 public:
  DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> clone, SceneContext& context);
  ~DS_3DObjArray() override;

  void Render(DrawServices& services) override;
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  // The item clock's step, then every instance root (no parent).
  void Advance(float localTime) override;
  bool HitTest(const SceneContext& context, Point p) override;

  DS_3D_Obj_Ctrl& Item() const { return *item_; }
  const std::vector<std::unique_ptr<DS_Frame>>& Instances() const { return instances_; }
  const std::vector<MeshSlot>& Meshes() const { return meshes_; }

 private:
  void OnCount(std::uint32_t n);

  DS_3D_Obj_Ctrl* item_;  // the clone, owned by the base
  std::vector<std::unique_ptr<DS_Frame>> instances_;
  std::vector<MeshSlot> meshes_;
  ParamBindings<DS_3DObjArray> bindings_;
};

// How the leaves of a leaf array move.
struct StreamSettings {
  MediaParamT<std::uint32_t> itemSize{0};
  struct Direction {
    std::int32_t angle = 0;
    gfx::Vec4 dir{1, 0, 0, 0};
    gfx::Vec4 side{0, -1, 0, 0};
    // dir = (cos a, -sin a), side = (-sin a, -cos a): the picture's y grows downwards.
    void SetAngle(std::int32_t a);
  } direction;
  MediaParamT<std::uint32_t> streamSpeed{50};
  MediaParamT<std::uint32_t> sway{0};
  MediaParamT<std::uint32_t> swayChange{0};
  MediaParamT<std::uint32_t> spin{100};
};

class DS_3D_in_2D_array;

class DS_3D_in_2D_array_Constructor : public DS_ABObj_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;
  // Leaves an array may hold, and the largest size a leaf may have: beyond
  // them a document asks for more than a picture can show.
  static constexpr std::uint32_t kMaxCount = 5000;

  DS_3D_in_2D_array_Constructor() = default;
  DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_3D_in_2D_array_Constructor": the item name, count, meshData,
  // textureData, itemSize, streamSpeed, sway, swayChange, spin (raw), the
  // angle; then the DS_ABObj_Constructor level (which reads the name again).
  void Persist(FieldVisitor& v) override;
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override;

  DS_3D_in_2D_array* array = nullptr;
  FileData meshData;
  FileData textureData;
  MediaParamT<std::uint32_t> count{0};
  StreamSettings stream;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_3D_in_2D_array : public DS_ABObj {
 public:
  DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> clone, SceneContext& context);
  ~DS_3D_in_2D_array() override;

  void Render(DrawServices& services) override;
  void Reserved2(int) override {}
  void OnScreenResized() override {}
  // StreamTime() := t, then the root frame update.
  void Advance(float localTime) override;

  const MeshSlot& Mesh() const { return root_; }
  const std::vector<std::unique_ptr<DS_Frame>>& Leaves() const { return leaves_; }

 private:
  DS_3D_in_2D_array_Constructor* item_;
  MeshSlot root_;
  std::vector<std::unique_ptr<DS_Frame>> leaves_;
  std::int32_t spareA_ = 0;
  std::int32_t spareB_ = 0;
};

// Keeps the mesh classes' registrations in a statically linked program.
void LinkMeshClasses();

}  // namespace vel
