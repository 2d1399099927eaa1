#pragma once
// The slide show: the root object of a scene document.
//
//   DS_SlideShow_Light   the ordered slides and the embedded audio files;
//                        plays the slides in turn, each for its fade-in, show
//                        and fade-out time, over a black fade overlay, and
//                        starts again after the last one
//   DS_SlideContainer    one slide: its canvas (the picture and the surface
//                        its objects draw on) and its scene items, first as
//                        the constructors read from the document, then, once
//                        prepared, as their runtime objects
//   DS_AudioFile         an embedded sound file, handed to the sound player
//
// The render host drives the root with the scene context it owns:
// PrepareSlides(context) once after loading, then per frame
// Update(context, show time) and Render(context, pass), and OnLostDevice /
// OnResetDevice and SetPicturePosition when they happen. The context must
// outlive the prepared slides (their canvases draw in it). A document without
// slides shows nothing. Render thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "document/archive.h"
#include "document/item.h"
#include "geometry/mesh.h"
#include "geometry/screen_quad.h"
#include "geometry/vertex_types.h"
#include "params/media_param.h"
#include "params/scaled.h"
#include "scene/scene_context.h"

namespace vel {

class DS_2D_Light;
class DS_ABObj;
class DS_ABObj_Constructor;

class DS_AudioFile : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_AudioFile();
  ~DS_AudioFile() override;

  // The "DS_AudioFile" level: name (String), data (Blob).
  void Persist(FieldVisitor& v) override;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  ds_string name;
  FileData data;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_SlideContainer : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 4;

  // A slide starts with a plain canvas, so it can always be drawn and written.
  DS_SlideContainer();
  ~DS_SlideContainer() override;
  DS_SlideContainer(const DS_SlideContainer&) = delete;
  DS_SlideContainer& operator=(const DS_SlideContainer&) = delete;

  // The "DS_SlideContainer" level. Documents before version 4 keep the cycle
  // period in whole seconds (version 3) or not at all (versions 1 and 2:
  // 1000 s); reading converts it, and the slide is written as version 4.
  // Before version 2 there is no sound list. A prepared slide writes the
  // constructors of its runtime objects.
  void Persist(FieldVisitor& v) override;

  virtual void OnLostDevice();

  // The canvas is attached to the context and builds its resources at size
  // 1 x 1; the context's scene size becomes the picture's; every constructor
  // becomes its runtime object for that size (visual items into objects,
  // sound items into soundObjects) and the constructors are deleted.
  void Prepare(SceneContext& context);
  // The slide became current: the context's scene size becomes its
  // picture's, and its items lay out in it.
  void TakeSceneSize(SceneContext& context);
  // [BeginComposition] DrawBackground DrawObjects, with one scene copy per
  // object that asks for it (one more when the canvas needs composition).
  void Render(int pass);
  // The canvas's camera, every object's time line, then the cycle time.
  void Update(float t);
  // ResetTimeLine on every visual object, then the canvas's device reset.
  void ResetObjects();
  // SetEnabled(on) on every sound object.
  void EnableSounds(int on);
  // Whether the slide's picture can change: its canvas or any of its objects
  // can, or items are still waiting to become objects.
  bool CanChange() const;

  std::uint32_t LevelVersion() const { return levelVersion_; }

  MediaParamT<std::uint32_t> fadeInSeconds{1};
  MediaParamT<std::uint32_t> fadeOutSeconds{1};
  MediaParamT<std::uint32_t> showSeconds{10};
  MediaParamT<std::int32_t> reservedValue{0};
  MediaParamTB<ds_string> name;
  TimeParam cyclePeriod{1000};
  std::shared_ptr<DS_2D_Light> canvas;
  std::vector<std::shared_ptr<DS_ABObj>> objects;
  std::vector<std::shared_ptr<DS_ABObj>> soundObjects;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> constructors;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> soundConstructors;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Where PrepareSlides hands the audio files (the sound player).
using AudioFileSink = std::function<void(const std::shared_ptr<DS_AudioFile>&)>;

class DS_SlideShow_Light : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_SlideShow_Light();
  ~DS_SlideShow_Light() override;
  DS_SlideShow_Light(const DS_SlideShow_Light&) = delete;
  DS_SlideShow_Light& operator=(const DS_SlideShow_Light&) = delete;

  // The "DS_SlideShow_Light" level: the slides (each by class name), then
  // the audio files.
  void Persist(FieldVisitor& v) override;

  // The current slide, its canvas's frame border, then in pass 0 the fade
  // overlay. Pass 1 draws one monitor of several: the overlay covers the
  // whole back buffer and is not clipped to a monitor, so the host draws it
  // once after the last monitor (DrawFadeOverlay).
  virtual void Render(SceneContext& context, int pass);
  // The fade overlay over the whole back buffer, with the current canvas;
  // nothing while it is clear (alpha 0).
  void DrawFadeOverlay();
  virtual void OnLostDevice();
  virtual void OnResetDevice();
  // One frame at show time t (seconds since playback started): the first
  // call makes slide 0 current (already faded in) and creates the overlay;
  // later calls switch to the next slide once the current one has run its
  // fade-in, show and fade-out times, and set the overlay's darkness.
  virtual void Update(SceneContext& context, float t);
  // Sizes the current slide's canvas to the back buffer, starts its camera,
  // takes its scene size, resets its objects and enables its sounds.
  virtual void ActivateCurrentSlide(SceneContext& context);
  // The whole back buffer of the context's device.
  virtual ScreenQuad GetScreenRect(const SceneContext& context);
  // Whether the picture can change from frame to frame: two slides or more
  // fade into each other; one slide asks the slide (the current one, else
  // the first). Without slides nothing is shown and nothing changes.
  virtual bool CanChange() const;

  // Prepares every slide in the context, then hands each audio file to
  // `sink` (when given).
  void PrepareSlides(SceneContext& context, const AudioFileSink& sink = nullptr);
  // Every slide's canvas takes the picture position; the current slide's
  // last, so the view stays fitted to the picture that is shown.
  void SetPicturePosition(int mode);

  // The overlay's alpha (0 clear .. 255 black) of the last Update.
  std::uint32_t OverlayAlpha() const { return overlayAlpha_; }
  // Index of the current slide in `slides`, or -1.
  int CurrentSlideIndex() const;

  std::shared_ptr<DS_SlideContainer> currentSlide;
  std::vector<std::shared_ptr<DS_SlideContainer>> slides;
  std::vector<std::shared_ptr<DS_AudioFile>> audioFiles;
  float slideStart = 0.0f;
  int nextIndex = 1;
  std::unique_ptr<DS_SimpleMesh<PRC>> overlay;
  float time = 0.0f;

 private:
  void CreateOverlay(SceneContext& context);
  void SetOverlayAlpha(float m);

  std::uint32_t levelVersion_ = kLevelVersion;
  std::uint32_t overlayAlpha_ = 0;
};

// Keeps the slide family's registration in every program that links the slide show.
void LinkSlideClasses();

}  // namespace vel
