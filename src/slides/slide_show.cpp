/*
 * Runs a slide show from loaded document to drawn frame. PrepareSlides turns the constructors read
 * by Persist into runtime objects and must come before the first Update, which activates a slide
 * and steps its items. Update then picks the current slide by elapsed time and sets the opacity of
 * a black overlay that fades between slides; Render draws the slide and lays that overlay on top.
 * One SceneContext serves all slides, so its scene size is set again whenever a slide becomes
 * current.
 */
#include "slides/slide_show.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "canvas/canvas.h"
#include "document/class_registry.h"
#include "params/visit.h"
#include "scene/scene_item.h"

namespace vel {

namespace {

// The visual or sound items of a slide: the constructors as read, or, once
// the slide is prepared, the clones its runtime objects own.
void VisitItems(FieldVisitor& v, std::string_view field, std::vector<std::unique_ptr<DS_ABObj_Constructor>>& loaded,
                const std::vector<std::shared_ptr<DS_ABObj>>& prepared) {
  // Preparing a slide empties its constructor list, so an empty list beside existing objects means
  // the settings now live in those objects and must be written from there.
  if (v.Loading() || !loaded.empty() || prepared.empty()) {
    VisitFamilyList<DS_ABObj_Constructor>(v, field, loaded);
    return;
  }
  std::vector<DS_ABObj_Constructor*> items;
  for (const auto& object : prepared) {
    if (object && object->Constructor()) items.push_back(object->Constructor());
  }
  // Counted after objects without a constructor are left out, so the stored count matches the
  // elements that follow.
  auto count = static_cast<std::uint32_t>(items.size());
  v.BeginList(field, count);
  for (DS_ABObj_Constructor* item : items) {
    v.BeginElement();
    item->Persist(v);
    v.EndElement();
  }
  v.EndList();
}

void CreateObjects(SceneContext& context, std::vector<std::unique_ptr<DS_ABObj_Constructor>>& constructors,
                   std::vector<std::shared_ptr<DS_ABObj>>& objects) {
  for (auto& constructor : constructors) {
    if (!constructor) continue;
    // Set before CreateObject so that the object is built with the right scene size.
    constructor->sceneSize = context.sceneSize;
    if (std::unique_ptr<DS_ABObj> object = constructor->CreateObject(context)) objects.push_back(std::move(object));
  }
  // Emptying the list makes a second Prepare create nothing twice, and it is what VisitItems and
  // CanChange use to tell a prepared slide from a loaded one.
  constructors.clear();
}

void LayOutFor(const std::vector<std::shared_ptr<DS_ABObj>>& objects, SceneDimensions size) {
  for (const auto& object : objects) {
    if (object && object->Constructor()) object->Constructor()->sceneSize = size;
  }
}

void StepObjects(const std::vector<std::shared_ptr<DS_ABObj>>& objects, float t) {
  for (const auto& object : objects) {
    if (object && object->Constructor()) object->Constructor()->timeLine.StepLocalTime(t, object.get());
  }
}

}  // namespace

// ---- DS_AudioFile -------------------------------------------------------------

DS_AudioFile::DS_AudioFile() = default;
DS_AudioFile::~DS_AudioFile() = default;

void DS_AudioFile::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_AudioFile", levelVersion_);
  v.String("name", name);
  v.Blob("data", data);
  v.EndLevel();
}

// ---- DS_SlideContainer ----------------------------------------------------------

DS_SlideContainer::DS_SlideContainer() : canvas(std::make_shared<DS_2D_Light>()) {}
DS_SlideContainer::~DS_SlideContainer() = default;

// Reads older levels and brings them to the newest form. The order of the visits is the stored
// format, and each version test must match the level that introduced the field.
void DS_SlideContainer::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_SlideContainer", levelVersion_);
  VisitParam(v, "fadeInSeconds", fadeInSeconds);
  VisitParam(v, "fadeOutSeconds", fadeOutSeconds);
  VisitParam(v, "showSeconds", showSeconds);
  VisitParam(v, "reservedValue", reservedValue);
  VisitParam(v, "name", name);
  if (levelVersion_ > 2) VisitParam(v, "cyclePeriod", cyclePeriod, ReadForm::SetNotify);
  // Only loading converts; doing it while writing would multiply the period by 100 on each save.
  if (v.Loading() && levelVersion_ < 4) {
    // Whole seconds (or the default of 1000 s) in hundredths.
    const std::uint64_t hundredths = static_cast<std::uint64_t>(cyclePeriod.Value()) * 100u;
    // The 64-bit product is capped rather than wrapped: 50,000,000 seconds make 5,000,000,000
    // hundredths, which is held to 4,294,967,295 instead of wrapping to 705,032,704.
    cyclePeriod.SetValue(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(hundredths, std::numeric_limits<std::uint32_t>::max())));
  }
  VisitFamilyObject<DS_2D_Light>(v, "canvas", canvas);
  VisitItems(v, "items", constructors, objects);
  if (levelVersion_ > 1) VisitItems(v, "soundItems", soundConstructors, soundObjects);
  v.EndLevel();
  // Converted: from now on this slide is written in the newest form.
  if (v.Loading()) levelVersion_ = kLevelVersion;
}

void DS_SlideContainer::OnLostDevice() {
  if (canvas) canvas->OnLostDevice();
}

// The picture must be loaded before the items are created, because its size becomes the scene size
// they receive. A slide without a picture size uses whatever the context already holds.
void DS_SlideContainer::Prepare(SceneContext& context) {
  if (canvas) {
    canvas->Attach(&context);
    canvas->CreateResources();
    // Only a provisional size; ActivateCurrentSlide sets the back buffer's size when the slide is
    // shown.
    canvas->Resize(1, 1);
    // Items lay out in the picture's own pixels (the canvas draws everything
    // through the picture's fit into the target), so the scene size their
    // bounds follow is the picture's size.
    if (canvas->ImageWidth() > 0 && canvas->ImageHeight() > 0) {
      context.sceneSize = {canvas->ImageWidth(), canvas->ImageHeight()};
    }
  }
  CreateObjects(context, constructors, objects);
  CreateObjects(context, soundConstructors, soundObjects);
}

void DS_SlideContainer::TakeSceneSize(SceneContext& context) {
  if (canvas && canvas->ImageWidth() > 0 && canvas->ImageHeight() > 0) {
    context.sceneSize = {canvas->ImageWidth(), canvas->ImageHeight()};
  }
  LayOutFor(objects, context.sceneSize);
  LayOutFor(soundObjects, context.sceneSize);
}

// Two objects that use a scene copy plus a canvas that needs composition make 3 copies. With none,
// everything is drawn without opening a composition.
void DS_SlideContainer::Render(int pass) {
  if (!canvas) return;
  int copies = 0;
  for (const auto& object : objects) {
    if (object && object->UsesSceneCopy() != 0) ++copies;
  }
  if (canvas->NeedsComposition()) ++copies;
  // Opened before the background is drawn so that the background is part of the composition. If it
  // is still open after the objects, the show's Render closes it.
  if (copies > 0) canvas->BeginComposition();
  canvas->DrawBackground(pass);
  canvas->DrawObjects(objects, copies);
}

void DS_SlideContainer::Update(float t) {
  if (canvas) canvas->Advance(t);
  StepObjects(objects, t);
  StepObjects(soundObjects, t);
  // With a period of 10 seconds, show time 23.5 gives cycle time 3.5. It is stored after the
  // objects were stepped, so during their Advance the time lines still hold the previous frame's
  // cycle time, while drawing sees the new one.
  const double period = static_cast<double>(cyclePeriod.Seconds());
  // A period of 0 has no cycle: the cycle time is then the show time itself.
  const double c = period > 0.0 ? std::fmod(static_cast<double>(t), period) : static_cast<double>(t);
  for (const auto& object : objects) {
    if (object && object->Constructor()) object->Constructor()->timeLine.cycleTime = static_cast<float>(c);
  }
}

void DS_SlideContainer::ResetObjects() {
  for (const auto& object : objects) {
    if (object) object->ResetTimeLine();
  }
  // The show's OnResetDevice reaches only the current slide's canvas; the others get the call here
  // when they are activated.
  if (canvas) canvas->OnResetDevice();
}

void DS_SlideContainer::EnableSounds(int on) {
  for (const auto& object : soundObjects) {
    if (object) object->SetEnabled(on);
  }
}

bool DS_SlideContainer::CanChange() const {
  // Constructors still waiting mean the objects do not exist yet and cannot be asked, so the slide
  // counts as changing.
  if (!constructors.empty() || (canvas && canvas->CanChange())) return true;
  return std::any_of(objects.begin(), objects.end(), [](const auto& object) { return object && object->CanChange(); });
}

VEL_REGISTER_CLASS(DS_SlideContainer, DS_SlideContainer);

// ---- DS_SlideShow_Light -----------------------------------------------------------

DS_SlideShow_Light::DS_SlideShow_Light() {
  LinkCanvasClasses();
  LinkSlideClasses();
}

DS_SlideShow_Light::~DS_SlideShow_Light() = default;

void DS_SlideShow_Light::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_SlideShow_Light", levelVersion_);
  VisitFamilyList<DS_SlideContainer>(v, "slides", slides);
  auto count = static_cast<std::uint32_t>(audioFiles.size());
  v.BeginList("audioFiles", count);
  if (v.Loading()) {
    audioFiles.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto file = std::make_shared<DS_AudioFile>();
      v.BeginElement();
      file->Persist(v);
      v.EndElement();
      // Checked per element, so a count larger than the data ends in an exception instead of a
      // long loop. Files read before that point stay in the list.
      if (v.Failed()) throw FormatError("the document ends inside a list of audioFiles");
      audioFiles.push_back(std::move(file));
    }
  } else {
    for (const auto& file : audioFiles) {
      v.BeginElement();
      file->Persist(v);
      v.EndElement();
    }
  }
  v.EndList();
  v.EndLevel();
}

int DS_SlideShow_Light::CurrentSlideIndex() const {
  for (std::size_t i = 0; i < slides.size(); ++i) {
    // The second test keeps an empty slot from matching when no slide is current.
    if (slides[i] == currentSlide && currentSlide) return static_cast<int>(i);
  }
  return -1;
}

void DS_SlideShow_Light::Render(SceneContext&, int pass) {
  if (!currentSlide || !currentSlide->canvas) return;
  DS_2D_Light& canvas = *currentSlide->canvas;
  currentSlide->Render(pass);
  canvas.DrawFrameBorder(pass);
  // A canvas that left its composition open would leave the device drawing
  // into its render targets for the rest of the frame and the next.
  if (canvas.CompositionOpen()) canvas.FinishComposition(false);
  // Drawn last, after the composition is closed, so that the fade also covers the border.
  if (pass == 0) DrawFadeOverlay();
}

void DS_SlideShow_Light::DrawFadeOverlay() {
  // A clear overlay changes no pixel; drawn anyway it costs a full-screen
  // blend every frame between the fades.
  if (!overlay || overlayAlpha_ == 0 || !currentSlide || !currentSlide->canvas) return;
  currentSlide->canvas->DrawOverlay(*overlay);
}

void DS_SlideShow_Light::OnLostDevice() {
  for (const auto& slide : slides) {
    if (slide) slide->OnLostDevice();
  }
}

void DS_SlideShow_Light::OnResetDevice() {
  if (currentSlide && currentSlide->canvas) currentSlide->canvas->OnResetDevice();
}

// A slide's time runs through fade-in d, showing e and fade-out c. With d = 2, e = 5 and c = 1,
// the overlay is 0.75 at 0.5 seconds, 0 at 4, 0.5 at 7.5, and the next slide comes once 8 is
// passed. At most one change happens per call. A single slide skips all of this and is only
// updated.
void DS_SlideShow_Light::Update(SceneContext& context, float t) {
  time = t;
  if (currentSlide && overlay) {
    if (slides.size() > 1) {
      const auto d = static_cast<float>(currentSlide->fadeInSeconds.Value());
      const auto c = static_cast<float>(currentSlide->fadeOutSeconds.Value());
      const auto e = static_cast<float>(currentSlide->showSeconds.Value());
      float elapsed = t - slideStart;
      if (elapsed > d + c + e) {
        // The old slide's sounds and targets must be dealt with before currentSlide is replaced,
        // since they are reached through it.
        currentSlide->EnableSounds(0);
        // The slide left needs no render targets until it is shown again.
        if (currentSlide->canvas) currentSlide->canvas->targets.Release();
        const auto n = static_cast<int>(slides.size());
        // An index outside the list falls back to the first slide. The index after it wraps too:
        // with three slides, 2 is followed by 0.
        if (nextIndex < 0 || nextIndex >= n) nextIndex = 0;
        currentSlide = slides[static_cast<std::size_t>(nextIndex)];
        slideStart = t;
        nextIndex = nextIndex + 1 < n ? nextIndex + 1 : 0;
        ActivateCurrentSlide(context);
      }
      // This frame still fades with the times of the slide that was current.
      elapsed = t - slideStart;
      float m = 0.0f;
      if (d > 0.0f && elapsed < d) {
        m = (d - elapsed) / d;
      } else if (elapsed > d + e) {
        // c is not 0 here: without a fade-out the change above has already happened and elapsed is
        // 0 again.
        m = (elapsed - (d + e)) / c;
      }
      SetOverlayAlpha(m);
    }
  } else {
    if (slides.empty() || !slides.front()) return;  // nothing to show
    currentSlide = slides.front();
    // Backdated by the fade-in so that the first slide appears at once: with a fade-in of 2 and t
    // = 0 the start is -2, and the elapsed time is already 2.
    slideStart = t - static_cast<float>(currentSlide->fadeInSeconds.Value());
    ActivateCurrentSlide(context);
    CreateOverlay(context);
  }
  if (currentSlide) currentSlide->Update(t);
}

// Readies the current slide for display. Its time lines are reset here, so this must run before
// the slide's Update for the same frame.
void DS_SlideShow_Light::ActivateCurrentSlide(SceneContext& context) {
  if (!currentSlide) return;
  if (const auto& canvas = currentSlide->canvas) {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    BackBufferSize(context.device, &w, &h);
    // A width of 0 means there is no usable back buffer size, and the canvas keeps the one it has.
    if (w != 0) canvas->Resize(static_cast<int>(w), static_cast<int>(h));
    canvas->SetCameraRunning(true);
  }
  // The slide prepared last set the scene size to its picture's; this
  // slide's items lay out in its own picture's pixels.
  currentSlide->TakeSceneSize(context);
  currentSlide->ResetObjects();
  currentSlide->EnableSounds(1);
}

bool DS_SlideShow_Light::CanChange() const {
  if (slides.size() > 1) return true;
  // Before the first Update no slide is current, so the first one, which will be shown, answers
  // instead.
  const DS_SlideContainer* slide = currentSlide ? currentSlide.get() : slides.empty() ? nullptr : slides.front().get();
  return slide && slide->CanChange();
}

ScreenQuad DS_SlideShow_Light::GetScreenRect(const SceneContext& context) {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  BackBufferSize(context.device, &w, &h);
  return ScreenQuad::FromBackBuffer(static_cast<float>(w), static_cast<float>(h));
}

void DS_SlideShow_Light::CreateOverlay(SceneContext& context) {
  // Assigned before anything can fail: Update tests only that the overlay exists, so a failed
  // Create or Lock does not restart the show on the next frame.
  overlay = std::make_unique<DS_SimpleMesh<PRC>>();
  overlay->primitiveType = gfx::PrimitiveType::TriangleStrip;
  overlay->primitiveCount = 2;
  overlayAlpha_ = 0;
  if (!overlay->Create(context.device, 4) || !overlay->Lock()) return;
  const ScreenQuad quad = GetScreenRect(context);
  for (std::size_t i = 0; i < 4; ++i) {
    // Colour 0 is fully transparent black and agrees with overlayAlpha_ = 0, which SetOverlayAlpha
    // relies on when it skips an unchanged alpha.
    overlay->vertices[i] = PRC{quad.vertices[i].x, quad.vertices[i].y, quad.vertices[i].z, 1.0f, 0u};
  }
  overlay->Unlock();
}

void DS_SlideShow_Light::SetOverlayAlpha(float m) {
  // A clock that went backwards (or a zero fade) must not leave 0..1.
  if (!(m > 0.0f)) m = 0.0f;
  if (m > 1.0f) m = 1.0f;
  // Truncated, so 0.5 gives 127 and the vertex colour 0x7F000000. Steps too small to change this
  // byte do not lock the mesh.
  const auto alpha = static_cast<std::uint32_t>(m * 255.0f);
  if (alpha == overlayAlpha_ || !overlay) {
    overlayAlpha_ = alpha;
    return;
  }
  overlayAlpha_ = alpha;
  if (!overlay->Lock()) return;
  for (std::size_t i = 0; i < 4; ++i) overlay->vertices[i].colour = alpha << 24;
  overlay->Unlock();
}

// Prepares every slide up front, so a slide change only has to activate. The sink is optional, and
// it receives the shared pointers, so it can keep a file alive beyond the show.
void DS_SlideShow_Light::PrepareSlides(SceneContext& context, const AudioFileSink& sink) {
  for (const auto& slide : slides) {
    if (slide) slide->Prepare(context);
  }
  if (!sink) return;
  for (const auto& file : audioFiles) {
    if (file) sink(file);
  }
}

void DS_SlideShow_Light::SetPicturePosition(int mode) {
  for (const auto& slide : slides) {
    // The current slide is left out here because it is set once, after the others.
    if (slide && slide != currentSlide && slide->canvas) slide->canvas->SetPicturePosition(mode);
  }
  if (currentSlide && currentSlide->canvas) currentSlide->canvas->SetPicturePosition(mode);
}

// Naming the reader ties the slide class's registration to this function, which the show's
// constructor calls, so a link that includes the show also includes the reader that loading needs.
void LinkSlideClasses() { (void)&vel_class_reader_DS_SlideContainer; }

}  // namespace vel
