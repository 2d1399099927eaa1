#pragma once
// Scene items and the runtime objects they create.
//
//   DS_IOF_Item > DS_ABObj_Constructor > DS_ViewObjCtrl > DS_BaseSpriteProp > ...
//
// A constructor is the persisted description of an object: its parameters,
// its name and its visibility time line. It draws nothing. When a slide is
// prepared, CreateObject() turns each constructor into a runtime object
// (DS_ABObj) that owns a private Clone() of it; the slide then deletes the
// constructors it read. All time state (item clock, time line) lives in the
// clone, so two objects made from one constructor share nothing.
//
// What a concrete item class provides:
//
//   class DS_FishConstructor : public DS_ParticleSystemCtrl {
//    public:
//     std::unique_ptr<DS_ABObj_Constructor> Clone() const override {
//       return std::make_unique<DS_FishConstructor>(*this);   // the copy constructor
//     }
//     std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override {
//       // prepare shared resources on this loaded item, then hand a clone over
//       return std::make_unique<DS_SpriteArrayObj>(CloneAs(*this), context);
//     }
//     void Persist(FieldVisitor& v) override {
//       v.BeginLevel("DS_FishConstructor", levelVersion_);
//       ...fields...
//       v.EndLevel();
//       DS_ParticleSystemCtrl::Persist(v);   // then the base level
//     }
//    private:
//     std::uint32_t levelVersion_ = 3;       // the version a new item is written with
//   };
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "docres/file_link.h"
#include "document/item.h"
#include "document/persist.h"
#include "geometry/screen_quad.h"
#include "params/bindings.h"
#include "params/media_param.h"
#include "params/spatial.h"
#include "scene/scene_context.h"
#include "scene/time_line.h"

namespace vel {

class DS_ABObj;
class DrawServices;

// The editor's icon of an item: a picture link (null for none), two integers
// and the u width of one frame.
struct ItemIcon {
  const DS_ImageFileLink* image = nullptr;
  std::int32_t a = 0;
  std::int32_t b = 0;
  float frameWidth = 1.0f;
};

class DS_ABObj_Constructor : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;

  DS_ABObj_Constructor() = default;
  // Copies the name and the time line (a fresh cycle, see DS_TimeLineControl).
  DS_ABObj_Constructor(const DS_ABObj_Constructor& o);
  DS_ABObj_Constructor& operator=(const DS_ABObj_Constructor&) = delete;
  ~DS_ABObj_Constructor() override;

  // The "DS_ABObj_Constructor" level: the name and, from version 2 on, the
  // time line as a level of its own.
  void Persist(FieldVisitor& v) override;

  // A copy of the whole item, of its own class.
  virtual std::unique_ptr<DS_ABObj_Constructor> Clone() const = 0;

  // Pointer input from a host that forwards it (nothing in the player does).
  // OnMouseMove returns 1 when the item handled the move and set the cursor.
  virtual int OnMouseMove(int x, int y);
  virtual void OnMouseClick(int x, int y);
  // 3 for every item.
  virtual int GetLayer();
  virtual ItemIcon GetIcon();
  virtual void Reserved6(int);
  // Creates the runtime object, which owns a Clone() of this item; the
  // context gives it the device and the resources it looks up.
  virtual std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) = 0;
  virtual void PrepareResources();
  // Resets the time line's clock and phase machine.
  virtual void ResetTimeLine();
  virtual void Reserved10(int);
  virtual void Reserved11(int);
  virtual int Reserved12(int);
  virtual int Reserved13(DS_ABObj* object);

  std::uint32_t ConstructorLevelVersion() const { return levelVersion_; }

  ds_string name;
  DS_TimeLineControl timeLine;
  // The scene size the item lays out in (not persisted): the slide sets it
  // from its context before the item creates its object, and again when the
  // slide becomes current. Copied into clones.
  SceneDimensions sceneSize;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Clone() typed as the item's class, for runtime objects that keep the clone
// under its own type.
template <class T>
std::unique_ptr<T> CloneAs(const T& item) {
  std::unique_ptr<DS_ABObj_Constructor> clone = item.Clone();
  T* typed = dynamic_cast<T*>(clone.get());
  if (!typed) throw std::logic_error("Clone() of a scene item returned another class");
  clone.release();
  return std::unique_ptr<T>(typed);
}

// An item with screen bounds and an item clock. The bounds are kept as
// fractions of the scene size (sceneSize); the pixel values in `bounds`
// follow it. Changing a bound sets its fraction through a binding.
class DS_ViewObjCtrl : public DS_ABObj_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;
  static constexpr std::uint32_t kDefaultSpeedPercent = 50;  // real time

  DS_ViewObjCtrl();
  // Copies speed, flag and fractions (not the pixel bounds): the clone's
  // bounds are recomputed from the fractions for the current scene size,
  // and its fractions then snapped to those whole pixels. The clock starts at 0.
  DS_ViewObjCtrl(const DS_ViewObjCtrl& o);
  ~DS_ViewObjCtrl() override;

  // The "DS_ViewObjCtrl" level, then the DS_ABObj_Constructor level.
  void Persist(FieldVisitor& v) override;

  // The base behaviour, then the item clock back to 0.
  void ResetTimeLine() override;

  // x from W x leftFraction to W x rightFraction, y from H x lowerFraction to
  // H x upperFraction.
  virtual ScreenQuad GetScreenRect();
  // Whether the item answers the pointer at scene point (x, y): false;
  // items that react to the pointer override it.
  virtual bool HitTest(float x, float y);

  // One frame of the item clock at time t (seconds): the step is |t - lastTime|
  // clamped to 0.2 s, times speedPercent x 0.02 (50 is real time).
  void AdvanceClock(float t);
  // bounds = fractions x scene size, truncated to whole pixels.
  void UpdatePixelBounds();

  std::uint32_t ViewLevelVersion() const { return viewLevelVersion_; }

 protected:
  // Writes this level with the newest version from now on (for items whose
  // old data has been converted to the newer form).
  void UpgradeViewLevel() { viewLevelVersion_ = kLevelVersion; }

 public:
  MediaRectangle bounds;
  MediaParamT<std::uint32_t> speedPercent{kDefaultSpeedPercent};
  std::uint8_t viewFlag = 0;
  float leftFraction = 0.0f;
  float rightFraction = 1.0f;
  float lowerFraction = 0.0f;
  float upperFraction = 1.0f;
  float step = 0.0f;
  float clock = 0.0f;
  float rawStep = 0.0f;
  ParamBindings<DS_ViewObjCtrl> bindings;
  float lastTime = 0.0f;

 private:
  void BindBounds();
  void OnLeftChanged(std::int32_t value);
  void OnRightChanged(std::int32_t value);
  void OnLowerChanged(std::int32_t value);
  void OnUpperChanged(std::int32_t value);

  std::uint32_t viewLevelVersion_ = kLevelVersion;
};

// The base of every runtime object: it owns the constructor clone it was
// made with.
class DS_ABObj {
 public:
  explicit DS_ABObj(std::unique_ptr<DS_ABObj_Constructor> clone);
  DS_ABObj(const DS_ABObj&) = delete;
  DS_ABObj& operator=(const DS_ABObj&) = delete;
  virtual ~DS_ABObj();

  // Draws through the draw services (scene/draw_services.h: what an object
  // may touch and when).
  virtual void Render(DrawServices& services) = 0;
  virtual void Reserved2(int) = 0;
  // The scene size changed.
  virtual void OnScreenResized() = 0;
  // Stores `enabled`; only enabled objects are drawn.
  virtual void SetEnabled(int on);
  // Nonzero asks the canvas for a copy of the scene drawn so far before Render.
  virtual int UsesSceneCopy();
  // The constructor's layer.
  virtual int GetLayer();
  // Whether the object answers the pointer at window point p (mapped to the
  // scene through the context): false.
  virtual bool HitTest(const SceneContext& context, Point p);
  // The constructor's Reserved13(this).
  virtual int Reserved8();
  // The constructor's ResetTimeLine.
  virtual void ResetTimeLine();
  // One frame with the item's local time (see DS_TimeLineControl::StepLocalTime).
  virtual void Advance(float localTime) = 0;
  // Whether what the object draws can differ from one frame to the next. An
  // object animates unless it says otherwise; a slide whose objects, camera
  // and fades all answer no is drawn once and left on the screen.
  virtual bool CanChange() const;

  DS_ABObj_Constructor* Constructor() const { return constructor.get(); }

  std::int32_t reserved = 0;
  std::unique_ptr<DS_ABObj_Constructor> constructor;
  std::int32_t enabled = 1;
};

}  // namespace vel
