/*
 * Implements the base behaviour of scene items and of the runtime objects that own their clones.
 * Bounds live in two linked forms: UpdatePixelBounds derives whole pixels from the fractions, and
 * the bindings write each changed pixel value back as a fraction. AdvanceClock turns host time
 * into a speed-scaled item clock, which ResetTimeLine restarts together with the time line.
 * Runtime objects forward layer and reset calls to their constructor clone.
 */
#include "scene/scene_item.h"

#include <algorithm>
#include <cmath>

#include "params/scaled.h"
#include "params/visit.h"

namespace vel {

// --- DS_ABObj_Constructor ---

DS_ABObj_Constructor::DS_ABObj_Constructor(const DS_ABObj_Constructor& o)
    : DS_IOF_Item(o), name(o.name), timeLine(o.timeLine), sceneSize(o.sceneSize), levelVersion_(o.levelVersion_) {}

DS_ABObj_Constructor::~DS_ABObj_Constructor() = default;

void DS_ABObj_Constructor::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_ABObj_Constructor", levelVersion_);
  v.String("name", name);
  // Version 1 items have no time line of their own and keep the default one.
  if (levelVersion_ > 1) timeLine.Persist(v);
  v.EndLevel();
}

int DS_ABObj_Constructor::OnMouseMove(int, int) { return 0; }
void DS_ABObj_Constructor::OnMouseClick(int, int) {}
int DS_ABObj_Constructor::GetLayer() { return 3; }
ItemIcon DS_ABObj_Constructor::GetIcon() { return {}; }
void DS_ABObj_Constructor::Reserved6(int) {}
void DS_ABObj_Constructor::PrepareResources() {}
void DS_ABObj_Constructor::ResetTimeLine() { timeLine.Reset(); }
void DS_ABObj_Constructor::Reserved10(int) {}
void DS_ABObj_Constructor::Reserved11(int) {}
int DS_ABObj_Constructor::Reserved12(int) { return 0; }
int DS_ABObj_Constructor::Reserved13(DS_ABObj*) { return 0; }

// --- DS_ViewObjCtrl ---

namespace {

// fraction x size in single precision, truncated toward zero.
std::int32_t ToPixels(float fraction, std::uint32_t size) {
  // For example, 0.5 of 1023 is 511.5 and becomes 511.
  const float product = fraction * static_cast<float>(size);
  return detail::TruncToInt(product);
}

// value / size in double precision, stored as a float. Without a scene size
// there is nothing to divide by: the fraction stays as it was.
void SetFraction(float& fraction, std::int32_t value, std::uint32_t size) {
  if (size == 0) return;
  fraction = static_cast<float>(static_cast<double>(value) / static_cast<double>(size));
}

}  // namespace

// The pixels must be computed before binding, because binding runs each handler at once and would
// otherwise overwrite the fractions from bounds not yet set. A new item has scene size 0 x 0, so
// its pixels become 0 and its fractions keep their defaults.
DS_ViewObjCtrl::DS_ViewObjCtrl() {
  UpdatePixelBounds();
  BindBounds();
}

// The bindings are left out of the copy because they are tied to their owner; BindBounds attaches
// new ones to this object.
DS_ViewObjCtrl::DS_ViewObjCtrl(const DS_ViewObjCtrl& o)
    : DS_ABObj_Constructor(o),
      speedPercent(o.speedPercent),
      viewFlag(o.viewFlag),
      leftFraction(o.leftFraction),
      rightFraction(o.rightFraction),
      lowerFraction(o.lowerFraction),
      upperFraction(o.upperFraction),
      viewLevelVersion_(o.viewLevelVersion_) {
  UpdatePixelBounds();
  BindBounds();
}

DS_ViewObjCtrl::~DS_ViewObjCtrl() = default;

void DS_ViewObjCtrl::BindBounds() {
  // Each binding runs once now, so the fractions become the whole pixel
  // values just computed divided by the scene size.
  bindings.SetOwner(this);
  bindings.Bind(bounds.left, &DS_ViewObjCtrl::OnLeftChanged);
  bindings.Bind(bounds.right, &DS_ViewObjCtrl::OnRightChanged);
  bindings.Bind(bounds.lower, &DS_ViewObjCtrl::OnLowerChanged);
  bindings.Bind(bounds.upper, &DS_ViewObjCtrl::OnUpperChanged);
}

void DS_ViewObjCtrl::OnLeftChanged(std::int32_t value) { SetFraction(leftFraction, value, sceneSize.width); }
void DS_ViewObjCtrl::OnRightChanged(std::int32_t value) { SetFraction(rightFraction, value, sceneSize.width); }
void DS_ViewObjCtrl::OnLowerChanged(std::int32_t value) { SetFraction(lowerFraction, value, sceneSize.height); }
void DS_ViewObjCtrl::OnUpperChanged(std::int32_t value) { SetFraction(upperFraction, value, sceneSize.height); }

void DS_ViewObjCtrl::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_ViewObjCtrl", viewLevelVersion_);
  // Raw: reading the stored pixels does not move the fractions read next.
  VisitParam(v, "bounds", bounds);
  v.Float("leftFraction", leftFraction);
  v.Float("rightFraction", rightFraction);
  v.Float("lowerFraction", lowerFraction);
  v.Float("upperFraction", upperFraction);
  v.Bool("viewFlag", viewFlag);
  // Version 1 has no speed at this level; DS_BaseSpriteProp reads it in its own level for its
  // versions below 3.
  if (viewLevelVersion_ > 1) VisitParam(v, "speedPercent", speedPercent);
  v.EndLevel();
  // The base level follows only after this one is closed. This order is the stored layout, so
  // moving the call would change the format.
  DS_ABObj_Constructor::Persist(v);
}

void DS_ViewObjCtrl::ResetTimeLine() {
  DS_ABObj_Constructor::ResetTimeLine();
  step = 0.0f;
  rawStep = 0.0f;
  clock = 0.0f;
  // The next AdvanceClock measures from 0, so a first call at t = 5 counts as a clamped step of
  // 0.2 s at normal speed, not 5 s.
  lastTime = 0.0f;
}

// Uses the fractions, not the pixel bounds, so the corners need not be whole pixels; a 0 x 0 scene
// gives an empty rectangle.
ScreenQuad DS_ViewObjCtrl::GetScreenRect() {
  const SceneDimensions size = sceneSize;
  const float w = static_cast<float>(size.width);
  const float h = static_cast<float>(size.height);
  return ScreenQuad::FromBounds(w * leftFraction, h * lowerFraction, w * rightFraction, h * upperFraction);
}

bool DS_ViewObjCtrl::HitTest(float, float) { return false; }

// The absolute difference lets the clock run forward even when t jumps back. From 1.0 to 1.5 at
// speed 100, rawStep is 0.1, which ignores the speed, and step is 0.2 x 100 x 0.02 = 0.4.
void DS_ViewObjCtrl::AdvanceClock(float t) {
  const float a = std::fabs(t - lastTime);
  rawStep = std::min(a, 0.1f);
  step = std::min(a, 0.2f) * static_cast<float>(speedPercent.Value()) * 0.02f;
  clock += step;
  lastTime = t;
}

// Once the bindings exist, setting a bound also snaps its fraction: 0.5 at width 1023 gives 511
// and then about 0.4995, from which the next scene size starts. Each handler changes only its own
// fraction, so the four lines do not affect one another.
void DS_ViewObjCtrl::UpdatePixelBounds() {
  const SceneDimensions size = sceneSize;
  bounds.left.SetValue(ToPixels(leftFraction, size.width));
  bounds.right.SetValue(ToPixels(rightFraction, size.width));
  bounds.lower.SetValue(ToPixels(lowerFraction, size.height));
  bounds.upper.SetValue(ToPixels(upperFraction, size.height));
}

// --- DS_ABObj ---

DS_ABObj::DS_ABObj(std::unique_ptr<DS_ABObj_Constructor> clone) : constructor(std::move(clone)) {}

DS_ABObj::~DS_ABObj() = default;

void DS_ABObj::SetEnabled(int on) { enabled = on; }
int DS_ABObj::UsesSceneCopy() { return 0; }
bool DS_ABObj::CanChange() const { return true; }
// Without a constructor the answer is 3, the same layer the base item reports.
int DS_ABObj::GetLayer() { return constructor ? constructor->GetLayer() : 3; }
bool DS_ABObj::HitTest(const SceneContext&, Point) { return false; }
int DS_ABObj::Reserved8() { return constructor ? constructor->Reserved13(this) : 0; }
void DS_ABObj::ResetTimeLine() {
  // The call is virtual, so a clone with an item clock has that clock reset too.
  if (constructor) constructor->ResetTimeLine();
}

}  // namespace vel
