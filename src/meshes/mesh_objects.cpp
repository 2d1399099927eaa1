/*
 * Builds and drives the two kinds of mesh object: butterflies and clocks, which share one runtime
 * array, and streams of leaves, which have their own. An item's CreateObject clones it into a
 * runtime object, which loads mesh slots and makes a tree of frames for each instance. The trees
 * own the frames, while each slot lists by raw pointer the frames its mesh is drawn at, so the
 * lists must be rebuilt whenever instances come or go. Advance then lets the controllers write the
 * world matrices, and Render hands the slots to the draw services.
 */
#include "meshes/mesh_objects.h"

#include <algorithm>

#include "docres/scene_resources.h"
#include "params/visit.h"
#include "platform/gfx/mesh_record.h"
#include "platform/gfx/texture_loader.h"

namespace vel {

namespace {

// Instances one mesh object may hold: a document asking for more would only
// stall the frame (each instance is a frame tree updated and drawn per frame).
constexpr std::uint32_t kMaxInstances = 1000;

// Gives null without resources, for an empty link or for a set with no textures. Only the front
// texture is taken, so a picture with several frames shows as a still one. The shared pointer
// keeps that texture alive for the slot.
std::shared_ptr<gfx::Texture> FirstFrame(SceneContext& context, const DS_ImageFileLink& link) {
  if (!context.resources || link.Key().Empty()) return nullptr;
  const TextureSet& set = context.resources->GetTextureSet(link);
  return set.textures.empty() ? nullptr : set.textures.front();
}

std::shared_ptr<const MeshRecord> MeshOf(SceneContext& context, const DS_MeshFile& link) {
  if (!context.resources || link.Key().Empty()) return nullptr;
  return context.resources->GetMesh(link);
}

}  // namespace

// ---- mesh slots and frames -------------------------------------------------

void MeshSlot::Load(std::shared_ptr<const MeshRecord> record, std::shared_ptr<gfx::Texture> tex) {
  // The record is moved first, so radius and centre must be read through mesh; record itself is
  // empty by then. A null record gives radius 0 and a zero centre.
  mesh = std::move(record);
  texture = std::move(tex);
  radius = mesh ? mesh->radius : 0.0f;
  centre = mesh ? mesh->centre : gfx::Vec3{};
}

MeshDraw MeshSlot::Draw() const {
  MeshDraw d;
  d.root = frames.get();
  d.texture = texture.get();
  d.secondPass = twoSided;
  // Without buffers or geometry the buffer and count fields keep MeshDraw's defaults, while root
  // and texture are still filled in. The pointers are borrowed from the slot, so a MeshDraw must
  // not outlive it or a later Load.
  if (mesh && mesh->HasBuffers() && !mesh->Empty()) {
    d.vertexBuffer = mesh->vertexBuffer.get();
    d.indexBuffer = mesh->indexBuffer.get();
    d.vertexCount = static_cast<std::uint32_t>(mesh->vertices.size());
    d.triangleCount = mesh->FaceCount();
  }
  return d;
}

DS_Frame& OwnedFrame::AddChild(std::unique_ptr<DS_Frame> child) {
  // The reference and the raw pointer are taken before the move empties child. The frame stays at
  // the same address when its ownership passes to owned, so both remain valid. A null child is not
  // allowed.
  DS_Frame& ref = *child;
  children.push_back(child.get());
  owned.push_back(std::move(child));
  return ref;
}

// ---- DS_3D_Obj_Ctrl ----------------------------------------------------------

DS_3D_Obj_Ctrl::DS_3D_Obj_Ctrl() { speedPercent.SetRaw(kDefaultSpeedPercent); }

DS_3D_Obj_Ctrl::DS_3D_Obj_Ctrl(const DS_3D_Obj_Ctrl& o)
    : DS_ViewObjCtrl(o), count(o.count.Value()), size(o.size.Value()), imageLink(o.imageLink.Key()),
      meshLink(o.meshLink.Key()), objLevelVersion_(o.objLevelVersion_) {}

void DS_3D_Obj_Ctrl::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_3D_Obj_Ctrl", objLevelVersion_);
  VisitParam(v, "count", count);
  VisitParam(v, "size", size);
  VisitParam(v, "imageLink", imageLink);
  VisitParam(v, "meshLink", meshLink);
  v.EndLevel();
  DS_ViewObjCtrl::Persist(v);
}

std::unique_ptr<DS_ABObj> DS_3D_Obj_Ctrl::CreateObject(SceneContext& context) {
  return std::make_unique<DS_3DObjArray>(CloneAs<DS_3D_Obj_Ctrl>(*this), context);
}

void DS_3D_Obj_Ctrl::BindFrames(std::vector<std::unique_ptr<DS_Frame>>&, std::vector<MeshSlot>&) {}

// ---- butterflies -------------------------------------------------------------

DS_ButterflyConstructor::DS_ButterflyConstructor()
    : bodyImageLink(ModuleKey(6)), bodyMeshLink(ModuleKey(68)) {
  meshLink.SetRaw(ModuleKey(69));
  viewFlag = 1;
}

DS_ButterflyConstructor::DS_ButterflyConstructor(const DS_ButterflyConstructor& o)
    : DS_3D_Obj_Ctrl(o), bodyImageLink(o.bodyImageLink.Key()), bodyMeshLink(o.bodyMeshLink.Key()),
      paramA(o.paramA), paramB(o.paramB), wingScale(o.wingScale), levelVersion_(o.levelVersion_) {}

std::unique_ptr<DS_ABObj_Constructor> DS_ButterflyConstructor::Clone() const {
  return std::make_unique<DS_ButterflyConstructor>(*this);
}

void DS_ButterflyConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_ButterflyConstructor", levelVersion_);
  const std::uint32_t version = levelVersion_;
  VisitParam(v, "bodyImageLink", bodyImageLink);
  VisitParam(v, "bodyMeshLink", bodyMeshLink);
  VisitParam(v, "paramA", paramA, ReadForm::Set);
  VisitParam(v, "paramB", paramB, ReadForm::Set);
  // A version 1 level has no wingScale, so the field is skipped and keeps its value, which is 1.0
  // in a newly built item.
  if (version >= 2) v.Float("wingScale", wingScale);
  v.EndLevel();
  DS_3D_Obj_Ctrl::Persist(v);
}

void DS_ButterflyConstructor::LoadMeshes(std::vector<MeshSlot>& meshes, SceneContext& context) {
  meshes.resize(2);
  // BindFrames relies on this order: slot 0 is the body, slot 1 the wings. The body has links of
  // its own, while the wings use the inherited meshLink and imageLink.
  meshes[0].Load(MeshOf(context, bodyMeshLink), FirstFrame(context, bodyImageLink));
  meshes[1].Load(MeshOf(context, meshLink), FirstFrame(context, imageLink));
  meshes[1].twoSided = true;
}

std::unique_ptr<DS_Frame> DS_ButterflyConstructor::BuildFrameTree() {
  auto root = std::make_unique<OwnedFrame>();
  root->local = DS_Frame::ScalingMatrix(0.5f) * RotationYDegrees(90.0f);
  // The controller keeps a pointer to this item, so the item must outlive the tree. In
  // DS_3DObjArray it does: the clone belongs to the base class, which is destroyed after the
  // array's own members.
  auto flight = std::make_unique<AC_Butterfly>(*this);
  AC_Butterfly& butterfly = *flight;
  root->controller = std::move(flight);
  // Runs once for each wing pointer of the butterfly's controller. The raw pointer is stored
  // before the wing frame takes ownership of its controller; both wings start with the same local
  // matrix and differ only by the pose they are given later.
  for (AC_ButterflyWing** slot : {&butterfly.wing1, &butterfly.wing2}) {
    auto wing = std::make_unique<DS_Frame>();
    wing->local = DS_Frame::ScalingMatrix(wingScale);
    auto control = std::make_unique<AC_ButterflyWing>();
    *slot = control.get();
    wing->controller = std::move(control);
    root->AddChild(std::move(wing));
  }
  return root;
}

void DS_ButterflyConstructor::BindFrames(std::vector<std::unique_ptr<DS_Frame>>& instances,
                                         std::vector<MeshSlot>& meshes) {
  if (meshes.size() < 2) return;
  meshes[0].frames->children.clear();
  meshes[1].frames->children.clear();
  // Sorts the frames by mesh rather than by instance: four butterflies give four frames in slot 0
  // and eight in slot 1. Clearing first prevents duplicates and drops pointers to instances that
  // are gone.
  for (const auto& instance : instances) {
    for (DS_Frame* wing : instance->children) meshes[1].frames->children.push_back(wing);
    meshes[0].frames->children.push_back(instance.get());
  }
}

// ---- the clock -----------------------------------------------------------------

DS_ClockConstructor::DS_ClockConstructor() : handsImageLink(ModuleKey(72)) {
  meshLink.SetRaw(ModuleKey(70));
  imageLink.SetRaw(ModuleKey(71));
  size.SetRaw(400);
  placement.extraA.SetRaw(static_cast<std::int32_t>(sceneSize.width / 2));
  placement.extraB.SetRaw(static_cast<std::int32_t>(sceneSize.height / 2));
  BindDial();
}

DS_ClockConstructor::DS_ClockConstructor(const DS_ClockConstructor& o)
    : DS_3D_Obj_Ctrl(o), handsImageLink(o.handsImageLink.Key()), levelVersion_(o.levelVersion_) {
  // The placement is copied value by value and the dial binding is made anew for this object. The
  // pointers meshes and loadContext_ are not copied, so a clone has none until its own LoadMeshes
  // runs.
  for (auto [to, from] : {std::pair{&placement.left, &o.placement.left}, {&placement.right, &o.placement.right},
                          {&placement.lower, &o.placement.lower}, {&placement.upper, &o.placement.upper}})
    to->SetRaw(from->Value());
  placement.extraA.SetRaw(o.placement.extraA.Value());
  placement.extraB.SetRaw(o.placement.extraB.Value());
  BindDial();
}

void DS_ClockConstructor::BindDial() {
  clockBindings_.SetOwner(this);
  clockBindings_.Bind2(imageLink, &DS_ClockConstructor::OnDialImage);
}

void DS_ClockConstructor::OnDialImage() {
  // Before LoadMeshes there is no slot to change, and LoadMeshes reads the current link itself.
  // Afterwards a new dial picture replaces the texture of slot 0 only; the hands keep theirs. An
  // empty link leaves the dial without a texture.
  if (!meshes || meshes->empty() || !loadContext_) return;
  (*meshes)[0].texture = FirstFrame(*loadContext_, imageLink);
}

std::unique_ptr<DS_ABObj_Constructor> DS_ClockConstructor::Clone() const {
  return std::make_unique<DS_ClockConstructor>(*this);
}

void DS_ClockConstructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_ClockConstructor", levelVersion_);
  VisitParam(v, "placement", placement);
  VisitParam(v, "handsImageLink", handsImageLink);
  v.EndLevel();
  DS_3D_Obj_Ctrl::Persist(v);
}

void DS_ClockConstructor::LoadMeshes(std::vector<MeshSlot>& slots, SceneContext& context) {
  slots.resize(2);
  // Dial and hands share one mesh record; the hands get their shape from their frames' scaling.
  const std::shared_ptr<const MeshRecord> disc = MeshOf(context, meshLink);
  slots[0].Load(disc, FirstFrame(context, imageLink));
  slots[1].Load(disc, FirstFrame(context, handsImageLink));
  slots[0].twoSided = slots[1].twoSided = true;
  // Kept for OnDialImage, which may run long after this call. The slot vector and the context must
  // therefore stay alive for as long as the image link can change.
  meshes = &slots;
  loadContext_ = &context;
}

std::unique_ptr<DS_Frame> DS_ClockConstructor::BuildFrameTree() {
  auto root = std::make_unique<OwnedFrame>();
  // The hands lie in the xz plane and turn about y. The quarter turn about x brings that axis onto
  // z, so that the clock faces the viewer.
  root->local = DS_Frame::ScalingMatrix(0.01f) * RotationXDegrees(90.0f);
  root->controller = std::make_unique<AC_Static>(*this);
  // The hands, drawn in this order (the second hand on top): the dial mesh
  // squeezed to a needle, its near end a little behind the centre.
  struct Hand {
    std::int32_t hand;
    float width, length, offset;
  };
  for (const Hand& h : {Hand{AC_ClockArrow::kHour, 0.01f, 0.3f, 10.0f}, Hand{AC_ClockArrow::kMinute, 0.01f, 0.38f, 13.0f},
                        Hand{AC_ClockArrow::kSecond, 0.005f, 0.44f, 14.0f}}) {
    auto frame = std::make_unique<DS_Frame>();
    // The scaling applies first, so the offset is not shrunk with the mesh. For the hour hand a
    // dial point at z = 50 lands at 0.3 x 50 + 10 = 25, and one at z = -50 lands at -5, just
    // behind the centre.
    frame->local = gfx::MatrixScaling(h.width, 1.0f, h.length) * gfx::MatrixTranslation(0.0f, 0.0f, h.offset);
    frame->controller = std::make_unique<AC_ClockArrow>(h.hand);
    root->AddChild(std::move(frame));
  }
  return root;
}

void DS_ClockConstructor::BindFrames(std::vector<std::unique_ptr<DS_Frame>>& instances,
                                     std::vector<MeshSlot>& slots) {
  if (slots.size() < 2) return;
  slots[0].frames->children.clear();
  slots[1].frames->children.clear();
  for (const auto& instance : instances) {
    // Keeps the order in which BuildFrameTree added the hands, and that order decides which hand
    // is on top.
    for (DS_Frame* hand : instance->children) slots[1].frames->children.push_back(hand);
    slots[0].frames->children.push_back(instance.get());
  }
}

ScreenQuad DS_ClockConstructor::GetScreenRect() {
  return ScreenQuad::FromBounds(static_cast<float>(placement.left.Value()), static_cast<float>(placement.lower.Value()),
                                static_cast<float>(placement.right.Value()),
                                static_cast<float>(placement.upper.Value()));
}

bool DS_ClockConstructor::HitTest(float x, float y) { return placement.ContainsScene(x, y); }

// ---- DS_3DObjArray ---------------------------------------------------------------

DS_3DObjArray::DS_3DObjArray(std::unique_ptr<DS_3D_Obj_Ctrl> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)), item_(static_cast<DS_3D_Obj_Ctrl*>(constructor.get())) {
  // The slots must exist before the count is bound, because OnCount passes them to BindFrames,
  // which returns without listing a frame when there are fewer than two.
  item_->LoadMeshes(meshes_, context);
  bindings_.SetOwner(this);
  bindings_.Bind(item_->count, &DS_3DObjArray::OnCount);
}

DS_3DObjArray::~DS_3DObjArray() = default;

void DS_3DObjArray::OnCount(std::uint32_t n) {
  // Instances that stay keep their state: going from 3 to 5 appends two, going back removes the
  // last two, and 5000 is held at 1000. After a removal the slots still point at destroyed frames
  // until BindFrames rebuilds the lists, so nothing may draw in between.
  n = std::min(n, kMaxInstances);
  while (instances_.size() < n) instances_.push_back(item_->BuildFrameTree());
  while (instances_.size() > n) instances_.pop_back();
  item_->BindFrames(instances_, meshes_);
}

void DS_3DObjArray::Advance(float localTime) {
  item_->AdvanceClock(localTime);
  for (const auto& root : instances_) root->UpdateTransform(nullptr);
}

void DS_3DObjArray::Render(DrawServices& services) {
  for (const MeshSlot& slot : meshes_) services.DrawMesh(slot.Draw());
}

bool DS_3DObjArray::HitTest(const SceneContext& context, Point p) {
  // The item tests in scene coordinates, so the window point is converted first.
  const gfx::Vec2 s = context.WindowToScene(static_cast<float>(p.x), static_cast<float>(p.y));
  return item_->HitTest(s.x, s.y);
}

// ---- leaves ----------------------------------------------------------------------

void StreamSettings::Direction::SetAngle(std::int32_t a) {
  angle = a;
  const float degrees = static_cast<float>(a);
  // Both vectors are the x axis turned about z, with y negated because the picture's y grows
  // downwards. For 90 degrees dir becomes (0, -1), straight up, and side becomes (-1, 0), to the
  // left.
  dir = gfx::Vec4Transform({1, 0, 0, 0}, RotationZDegrees(degrees));
  side = gfx::Vec4Transform({1, 0, 0, 0}, RotationZDegrees(degrees + 90.0f));
  dir.y = -dir.y;
  side.y = -side.y;
}

DS_3D_in_2D_array_Constructor::DS_3D_in_2D_array_Constructor(const DS_3D_in_2D_array_Constructor& o)
    : DS_ABObj_Constructor(o), meshData(o.meshData), textureData(o.textureData), count(o.count.Value()),
      levelVersion_(o.levelVersion_) {
  stream.itemSize.SetRaw(o.stream.itemSize.Value());
  // Copies dir and side along with the angle, so they need no new calculation. The array pointer
  // is not copied and stays null until a runtime object sets it.
  stream.direction = o.stream.direction;
  stream.streamSpeed.SetRaw(o.stream.streamSpeed.Value());
  stream.sway.SetRaw(o.stream.sway.Value());
  stream.swayChange.SetRaw(o.stream.swayChange.Value());
  stream.spin.SetRaw(o.stream.spin.Value());
}

std::unique_ptr<DS_ABObj_Constructor> DS_3D_in_2D_array_Constructor::Clone() const {
  return std::make_unique<DS_3D_in_2D_array_Constructor>(*this);
}

void DS_3D_in_2D_array_Constructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_3D_in_2D_array_Constructor", levelVersion_);
  v.String("itemName", name);
  VisitParam(v, "count", count);
  v.File("meshData", meshData);
  v.File("textureData", textureData);
  VisitParam(v, "itemSize", stream.itemSize);
  VisitParam(v, "streamSpeed", stream.streamSpeed);
  VisitParam(v, "sway", stream.sway);
  VisitParam(v, "swayChange", stream.swayChange);
  VisitParam(v, "spin", stream.spin);
  // The angle passes through an unsigned field and back without loss: -90 is stored as 4294967206
  // and returns as -90. dir and side are not stored, so loading has to go through SetAngle to
  // bring them in line with the angle.
  auto angle = static_cast<std::uint32_t>(stream.direction.angle);
  v.UInt("angle", angle);
  if (v.Loading()) stream.direction.SetAngle(static_cast<std::int32_t>(angle));
  v.EndLevel();
  DS_ABObj_Constructor::Persist(v);
}

std::unique_ptr<DS_ABObj> DS_3D_in_2D_array_Constructor::CreateObject(SceneContext& context) {
  return std::make_unique<DS_3D_in_2D_array>(CloneAs(*this), context);
}

DS_3D_in_2D_array::DS_3D_in_2D_array(std::unique_ptr<DS_3D_in_2D_array_Constructor> clone, SceneContext& context)
    : DS_ABObj(std::move(clone)), item_(static_cast<DS_3D_in_2D_array_Constructor*>(constructor.get())) {
  item_->array = this;
  std::shared_ptr<const MeshRecord> mesh;
  if (!item_->meshData.data.empty()) {
    auto built = BuildMeshRecord(context.device, item_->meshData.data);
    if (built) {
      mesh = std::move(built.value);
    } else {
      // The array is still built when its mesh fails to load; the slot then has no geometry to
      // draw. A texture that cannot be made is left null without a message.
      std::fprintf(stderr, "vellumine: the leaf mesh of \"%s\" does not load: %s\n", ToUtf8(item_->name).c_str(),
                   built.error.c_str());
    }
  }
  std::shared_ptr<gfx::Texture> texture;
  if (context.device && !item_->textureData.data.empty()) {
    auto made = gfx::CreateTextureFromMemory(*context.device, item_->textureData.data);
    if (made) texture = std::move(made.value.texture);
  }
  root_.Load(std::move(mesh), std::move(texture));
  // The count is read only here, so changing it later does not add or remove leaves, unlike in
  // DS_3DObjArray.
  const std::uint32_t n = std::min(item_->count.Value(), DS_3D_in_2D_array_Constructor::kMaxCount);
  const auto W = static_cast<float>(item_->sceneSize.width), H = static_cast<float>(item_->sceneSize.height);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto leaf = std::make_unique<DS_Frame>();
    // Moves the centre of the mesh's bounding sphere to the origin, so that the tumble, applied
    // after local, turns the leaf about its middle. A centre of (2, 0, 1) gives a shift of (-2, 0,
    // -1).
    leaf->local = DS_Frame::TranslationMatrix(-root_.centre);
    auto fall = std::make_unique<DS_LeafFallAnim>(item_->stream, W, H);
    fall->meshRadius = root_.radius;
    leaf->controller = std::move(fall);
    // root_.frames only refers to the leaf, and leaves_ owns it. The pointer has to be taken
    // before the move on the next line.
    root_.frames->children.push_back(leaf.get());
    leaves_.push_back(std::move(leaf));
  }
}

DS_3D_in_2D_array::~DS_3D_in_2D_array() = default;

// The slot's twoSided flag stays false here; drawing both sides comes from the call itself.
void DS_3D_in_2D_array::Render(DrawServices& services) { services.DrawMeshTwoSided(root_.Draw()); }

void DS_3D_in_2D_array::Advance(float localTime) {
  // Has to precede the update, since the leaves step with this shared value. Set later, they would
  // use the time left by whichever array advanced last.
  StreamTime() = localTime;
  root_.frames->UpdateTransform(nullptr);
}

}  // namespace vel
