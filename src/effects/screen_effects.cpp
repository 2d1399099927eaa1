/*
 * Turns the stored parameters of a family of screen effects into the named values of an effect
 * file and draws with it. An item starts with constructor defaults, may be filled by Persist, gets
 * its pictures in AttachResources, and is then stepped by StepTime and drawn by RenderEffect,
 * which relies on the textures and per-frame state the earlier calls left. The base's Phase()
 * drives the motion and CurrentVisibility() the fading. Directions that follow from an angle are
 * cached and rebuilt through bound observers. Persist visits fields in archive order, so moving a
 * visit changes the document format.
 */
#include "effects/screen_effects.h"

#include <cmath>

#include "canvas/view_manager.h"
#include "docres/scene_resources.h"
#include "params/octave_noise.h"
#include "params/visit.h"
#include "scene/draw_services.h"

namespace vel {

namespace {

constexpr float kDegree = kSinglePi / 180.0f;

// The span points at the by-value parameter, so it is valid only until this call returns.
void SetFloat(DrawServices& s, gfx::Effect* effect, std::string_view name, float value) {
  s.SetEffectFloats(effect, name, std::span<const float>(&value, 1));
}

// The values live in the caller's braced list, which lasts until the end of the calling statement,
// so the span must not be kept longer.
void SetFloats(DrawServices& s, gfx::Effect* effect, std::string_view name, std::initializer_list<float> values) {
  s.SetEffectFloats(effect, name, std::span<const float>(values.begin(), values.size()));
}

void SetMatrix(DrawServices& s, gfx::Effect* effect, std::string_view name, const gfx::Matrix& m) {
  s.SetEffectFloats(effect, name, std::span<const float>(&m.m[0][0], 16));
}

// Sizes are converted to float here so that the ratios built from them are not integer divisions.
float ImageW(DrawServices& s) { return static_cast<float>(s.ImageWidth()); }
float ImageH(DrawServices& s) { return static_cast<float>(s.ImageHeight()); }

// x / y, or x when y is 0 (a picture without size).
float SafeDivide(float x, float y) { return y != 0.0f ? x / y : x; }

// The texture of a link's picture at its first frame, or null.
std::shared_ptr<gfx::Texture> LinkTexture(SceneContext& context, const DS_ImageFileLink& link) {
  // An unattached context or an empty link gives null, so callers must accept an effect without
  // that picture.
  if (!context.resources || link.Key().Empty()) return nullptr;
  const TextureSet& set = context.resources->GetTextureSet(link);
  return set.textures.empty() ? nullptr : set.textures.front();
}

}  // namespace

// ---- DS_WavesFX ------------------------------------------------------------------

DS_WavesFX::DS_WavesFX() {
  speed.SetValue(25);
  effectLink.SetValue(ModuleKey(77));
  timeLine.reservedA = 1;
  timeLine.reservedB = 1;
  timeLine.reservedC = 0;
  // The angle got its default before any observer was bound, so the vectors are computed once by
  // hand after binding.
  Bind();
  RebuildDirections();
}

// Written by hand because bindings_ refers to its owner: it is left out of the list and bound anew
// to this object. The two cached vectors are left out as well and recomputed. A new parameter must
// be added to this list, or clones silently fall back to its default.
DS_WavesFX::DS_WavesFX(const DS_WavesFX& o)
    : DS_FX_Constructor(o),
      amplitude(o.amplitude),
      period(o.period),
      angle(o.angle),
      alongDirection(o.alongDirection),
      levelVersion_(o.levelVersion_) {
  Bind();
  RebuildDirections();
}

// Both parameters lead to the same rebuild, so direction and displacement change together and
// never mix an old angle with a new mode.
void DS_WavesFX::Bind() {
  bindings_.SetOwner(this);
  bindings_.Bind2(angle, &DS_WavesFX::RebuildDirections);
  bindings_.Bind2(alongDirection, &DS_WavesFX::RebuildDirections);
}

void DS_WavesFX::RebuildDirections() {
  // The angle is unsigned, so it is widened to a signed 64-bit value before the subtraction: 400
  // gives -40 degrees, where 32-bit unsigned arithmetic would wrap to a huge number. An angle of
  // 90 gives 270 degrees, hence direction (0, -1) and, with alongDirection 0, displacement (1, 0).
  const float theta = static_cast<float>(360 - static_cast<std::int64_t>(angle.Value())) * kSinglePi / 180.0f;
  const gfx::Matrix m = gfx::MatrixRotationZ(theta);
  direction = gfx::Vec4Transform({1, 0, 0, 0}, m);
  displacement = alongDirection.Value() == 0 ? gfx::Vec4Transform({0, 1, 0, 0}, m)
                                             : gfx::Vec4Transform({-1, 0, 0, 0}, m);
}

std::unique_ptr<DS_ABObj_Constructor> DS_WavesFX::Clone() const { return std::make_unique<DS_WavesFX>(*this); }

void DS_WavesFX::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_WavesFX", levelVersion_);
  VisitParam(v, "amplitude", amplitude, ReadForm::Set);
  VisitParam(v, "period", period, ReadForm::Set);
  VisitParam(v, "angle", angle);
  VisitParam(v, "alongDirection", alongDirection);
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_WavesFX::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  // The effect receives the direction reversed: at angle 0 the cached (1, 0) is sent as (-1, 0).
  SetFloats(s, fx, "direction", {-direction.x, -direction.y});
  SetFloats(s, fx, "direction_n", {displacement.x, displacement.y});
  // The effect takes a frequency, so the period is inverted: 0.025 becomes 40.
  SetFloat(s, fx, "frequency", 1.0f / period.Result());
  // Visibility scales the height of the wave: a half visible item waves half as far, and at 0 the
  // amplitude sent is 0.
  SetFloat(s, fx, "amplitude", amplitude.Result() * CurrentVisibility());
  SetFloat(s, fx, "time", Phase() * 0.08f);
  ApplyAndDraw(s);
}

// ---- DS_BackgroundCopy -------------------------------------------------------------

DS_BackgroundCopy::DS_BackgroundCopy() { effectLink.SetValue(ModuleKey(75)); }

std::unique_ptr<DS_ABObj_Constructor> DS_BackgroundCopy::Clone() const {
  return std::make_unique<DS_BackgroundCopy>(*this);
}

// The archive ignores field names and both shifts have the same type, so swapping the two lines
// would exchange them in stored documents without any error. shiftY comes first.
void DS_BackgroundCopy::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_BackgroundCopy", levelVersion_);
  VisitParam(v, "area", area);
  VisitParam(v, "shiftY", shiftY);
  VisitParam(v, "shiftX", shiftX);
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_BackgroundCopy::RenderEffect(DrawServices& s) {
  // The pixel offset becomes a fraction of the picture, and a nonzero shift adds one whole
  // picture: 200 pixels of an 800 pixel width with shiftX set give 0.25 + 1 = 1.25.
  const float x = SafeDivide(static_cast<float>(area.extraA.Value()), ImageW(s)) + (shiftX.Value() != 0 ? 1.0f : 0.0f);
  const float y = SafeDivide(static_cast<float>(area.extraB.Value()), ImageH(s)) + (shiftY.Value() != 0 ? 1.0f : 0.0f);
  SetFloats(s, effect.get(), "offset", {x, y});
  ApplyAndDraw(s);
}

// ---- DS_PatternBrush ------------------------------------------------------------------

DS_PatternBrush::DS_PatternBrush() {
  speed.SetScale(0.02f);
  speed.SetValue(50);
  effectLink.SetValue(ModuleKey(78));
  // Mode 1 makes RenderEffect send the item's visibility as the alpha of "mix_color"; with another
  // mode it sends 1.
  timeLine.speedMode.SetValue(1);
}

std::unique_ptr<DS_ABObj_Constructor> DS_PatternBrush::Clone() const {
  return std::make_unique<DS_PatternBrush>(*this);
}

// Kept apart from Persist so that DS_PatternBrushC can put its own level in front and then reuse
// this one. The version used here is the DS_PatternBrush member, separate from the one the derived
// class holds. The base level is included, so callers add nothing after it.
void DS_PatternBrush::PersistPatternLevel(FieldVisitor& v) {
  v.BeginLevel("DS_PatternBrush", levelVersion_);
  VisitParam(v, "pattern", patternLink);
  VisitParam(v, "flipVertical", flipVertical);
  VisitParam(v, "flipHorizontal", flipHorizontal);
  VisitParam(v, "angle", angle);
  VisitParam(v, "patternScale", patternScale, ReadForm::Set);
  VisitParam(v, "offsetX", offsetX, ReadForm::Set);
  VisitParam(v, "offsetY", offsetY, ReadForm::Set);
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_PatternBrush::Persist(FieldVisitor& v) { PersistPatternLevel(v); }

void DS_PatternBrush::AttachResources(SceneContext& context) {
  DS_FX_Constructor::AttachResources(context);
  // Cleared first, so that an emptied link or a context without resources leaves no picture from
  // an earlier attach.
  pattern = {};
  if (context.resources && !patternLink.Key().Empty()) {
    pattern = patternLink.Key().IsModuleLink() ? context.resources->GetModuleAnimation(patternLink)
                                               : context.resources->GetTextureSet(patternLink);
  }
  frameIndex = 0;
}

void DS_PatternBrush::StepTime(float time) {
  // The base steps first because the frame timing below reads Phase(), so frames follow the
  // effect's speed and not the raw item time.
  DS_FX_Constructor::StepTime(time);
  const float t = Phase();
  // When the phase has moved backwards, as after a jump to an earlier time, the wait for the
  // current frame starts again from here; otherwise the frame would stand still until the old time
  // was reached.
  if (t - lastFrameTime < 0.0f) lastFrameTime = t;
  const std::size_t n = pattern.frameTimes.size();
  if (n == 0) return;
  // Keeps the index inside the current set before it is used to look up a frame time.
  if (frameIndex >= n) frameIndex = 0;
  if (pattern.frameTimes[frameIndex] < t - lastFrameTime) {
    // The wait restarts at the present phase, not at the moment the frame was due, so a late step
    // is not caught up: with a frame time of 1 and the last change at 4, a step at 6.5 advances
    // one frame and counts on from 6.5.
    lastFrameTime = t;
    frameIndex = static_cast<std::uint32_t>((frameIndex + 1) % n);
  }
}

std::array<float, 4> DS_PatternBrush::CoordTransform(float w, float h) const {
  float k = patternScale.Result();
  // The negated comparison also replaces a NaN, which a plain k <= 0 test would let through.
  if (!(k > 0.0f)) k = 1.0f;  // a tile of no size: drawn at the pattern's own size
  const float pw = pattern.width ? static_cast<float>(pattern.width) : 1.0f;
  const float ph = pattern.height ? static_cast<float>(pattern.height) : 1.0f;
  // Picture size over tile size: an 800 x 600 picture, a 100 x 50 pattern and scale 2 give 800 /
  // 200 = 4 and 600 / 100 = 6. At angle 0 without mirrors the result is then (4, 0, 0, 6). A
  // mirror only changes the sign of its factor.
  float sx = w / (pw * k), sy = h / (ph * k);
  if (flipHorizontal.Value() != 0) sx = -sx;
  if (flipVertical.Value() != 0) sy = -sy;
  const gfx::Matrix m = gfx::MatrixScaling(sx, sy, 1.0f) *
                        gfx::MatrixRotationZ(static_cast<float>(angle.Value()) * kSinglePi / 180.0f);
  return {m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]};
}

void DS_PatternBrush::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  const float a = timeLine.speedMode.Value() == 1 ? CurrentVisibility() : 1.0f;
  SetFloats(s, fx, "mix_color", {1.0f, 1.0f, 1.0f, a});
  // Returning here skips the draw and also keeps the aspect ratio below from dividing by zero.
  if (pattern.height == 0) return;
  if (!pattern.textures.empty()) s.SetEffectTexture(fx, "Pattern", pattern.Frame(frameIndex));
  const float pw = static_cast<float>(pattern.width), ph = static_cast<float>(pattern.height);
  // The pattern's aspect ratio, with the height as the unit: 100 x 50 gives (2, 1).
  SetFloats(s, fx, "scale", {pw / ph, 1.0f});
  SetFloats(s, fx, "offset", {offsetX.Result(), offsetY.Result()});
  const std::array<float, 4> m = CoordTransform(ImageW(s), ImageH(s));
  s.SetEffectFloats(fx, "coord_transf", m);
  ApplyAndDraw(s);
}

// Copies only the DS_PatternBrush part. A clone that is written therefore stores the
// DS_PatternBrush level first and no DS_PatternBrushC level.
std::unique_ptr<DS_ABObj_Constructor> DS_PatternBrushC::Clone() const {
  return std::make_unique<DS_PatternBrush>(*this);
}

void DS_PatternBrushC::Persist(FieldVisitor& v) {
  // The level has no fields but still takes a name and a version in the archive. Without this pair
  // the pattern level would read this header as its own, since names are not compared on reading.
  v.BeginLevel("DS_PatternBrushC", levelVersion_);
  v.EndLevel();
  PersistPatternLevel(v);
}

// ---- the light effects ------------------------------------------------------------------

float PulseFactor(Pulse pulse, float t) {
  // Smooth maps a sine from -1..1 to 0..1, starting at 0.5 and repeating about every 31.4 units of
  // phase (2 pi / 0.2). OnOff is 1 while that curve is strictly above 0.5, so it is off at phase 0
  // and on between 0 and about 15.7. Flicker maps noise the same way: -0.5 becomes 0.25.
  switch (pulse) {
    case Pulse::Steady: return 1.0f;
    case Pulse::Smooth: return (std::sin(t * 0.2f) + 1.0f) * 0.5f;
    case Pulse::OnOff: return PulseFactor(Pulse::Smooth, t) > 0.5f ? 1.0f : 0.0f;
    case Pulse::Flicker: return static_cast<float>((OctaveNoise(2, static_cast<double>(t) * 10.0, 75.0, 0.5) + 1.0) * 0.5);
  }
  // Reached only by a value outside the four enumerators, which counts as steady.
  return 1.0f;
}

DS_LightFX::DS_LightFX() {
  speed.SetValue(40);
  effectLink.SetValue(ModuleKey(76));
}

std::unique_ptr<DS_ABObj_Constructor> DS_LightFX::Clone() const { return std::make_unique<DS_LightFX>(*this); }

void DS_LightFX::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_LightFX", levelVersion_);
  VisitParam(v, "intensity", intensity, ReadForm::Set);
  VisitParam(v, "pulseMode", pulseMode);
  v.EndLevel();
  PersistFxLevel(v);
}

Pulse DS_LightFX::PulseKind() const {
  const std::int32_t m = pulseMode.Value();
  // The stored numbers differ from those of DS_LightFX_II: 1 means on/off here but smooth there,
  // so the two mappings cannot be shared. Negative values count as smooth.
  return m >= 2 ? Pulse::Flicker : m == 1 ? Pulse::OnOff : Pulse::Smooth;
}

void DS_LightFX::RenderEffect(DrawServices& s) {
  const float b = PulseFactor(PulseKind(), Phase());
  // The three factors multiply: visibility 0.5, intensity 0.4 and pulse 0.5 give 0.1.
  SetFloat(s, effect.get(), "multiplier", CurrentVisibility() * (intensity.Result() * b));
  ApplyAndDraw(s);
}

DS_LightFX_II::DS_LightFX_II() { effectLink.SetValue(ModuleKey(76)); }

std::unique_ptr<DS_ABObj_Constructor> DS_LightFX_II::Clone() const { return std::make_unique<DS_LightFX_II>(*this); }

void DS_LightFX_II::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_LightFX_II", levelVersion_);
  VisitParam(v, "intensity", intensity, ReadForm::Set);
  VisitParam(v, "pulseMode", pulseMode);
  VisitParam(v, "blendMode", blendMode);
  VisitParam(v, "lightColor", lightColor, ColorStorage::Dword);
  v.EndLevel();
  PersistFxLevel(v);
}

Pulse DS_LightFX_II::PulseKind() const {
  switch (pulseMode.Value()) {
    case 1: return Pulse::Smooth;
    case 2: return Pulse::OnOff;
    case 3: return Pulse::Flicker;
    default: return Pulse::Steady;
  }
}

void DS_LightFX_II::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  const float b = PulseFactor(PulseKind(), Phase());
  // Fading and pulsing go into the alpha alone; the colour components do not depend on them.
  const gfx::Vec4 colour = ColorToVector(lightColor.Value(), intensity.Result() * (CurrentVisibility() * b));
  SetFloats(s, fx, "BlendColor", {colour.x, colour.y, colour.z, colour.w});
  s.SetEffectTexture(fx, "Texture2", MaskTexture());
  s.SetEffectTexture(fx, "Texture1", s.SceneTexture());
  static constexpr std::string_view kTechniques[] = {"Blend_Normal", "Blend_Screen", "PS_ColorDodge", "Blend_Sum"};
  const std::int32_t m = blendMode.Value();
  // The range test guards the table lookup. With another blendMode the effect keeps the technique
  // it already had.
  if (m >= 0 && m < 4) s.SetEffectTechnique(fx, kTechniques[m]);
  s.DrawQuadEffect(s.ScreenQuad(), fx);
}

// ---- DS_UnderwaterFX ----------------------------------------------------------------------

DS_UnderwaterFX::DS_UnderwaterFX() {
  speed.SetValue(25);
  effectLink.SetValue(ModuleKey(88));
}

std::unique_ptr<DS_ABObj_Constructor> DS_UnderwaterFX::Clone() const {
  return std::make_unique<DS_UnderwaterFX>(*this);
}

void DS_UnderwaterFX::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_UnderwaterFX", levelVersion_);
  VisitParam(v, "amplitude", amplitude, ReadForm::Set);
  VisitParam(v, "period", period, ReadForm::Set);
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_UnderwaterFX::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  const float f = 1.0f / period.Result();
  // The horizontal frequency is raised by the aspect ratio: an 800 x 400 picture with period 0.05
  // gives f = 20 and sends (40, 20). For a height of 0 SafeDivide returns the width instead of
  // dividing.
  SetFloats(s, fx, "frequency", {SafeDivide(ImageW(s), ImageH(s)) * f, f});
  SetFloat(s, fx, "amplitude", amplitude.Result());
  SetFloat(s, fx, "time", Phase() * 0.08f);
  ApplyAndDraw(s);
}

// ---- DS_WaterFX ---------------------------------------------------------------------------

DS_WaterFX::DS_WaterFX() {
  speed.SetScale(0.02f);
  speed.SetValue(50);
  scale.SetValue(30);
  effectLink.SetValue(ModuleKey(90));
  bumpLink.SetValue(ModuleKey(89));
  Bind();
  RebuildDirection();
}

// As in DS_WavesFX, the observer is bound anew and the direction recomputed. The bump texture and
// its transform are not copied either: a clone has neither until its own AttachResources and
// StepTime have run.
DS_WaterFX::DS_WaterFX(const DS_WaterFX& o)
    : DS_FX_Constructor(o),
      curveFactor(o.curveFactor),
      bumpStrength(o.bumpStrength),
      amplitude(o.amplitude),
      period(o.period),
      angle(o.angle),
      shadows(o.shadows),
      lightHeight(o.lightHeight),
      waterColor(o.waterColor),
      bumpLink(o.bumpLink),
      levelVersion_(o.levelVersion_) {
  Bind();
  RebuildDirection();
}

void DS_WaterFX::Bind() {
  bindings_.SetOwner(this);
  bindings_.Bind2(angle, &DS_WaterFX::RebuildDirection);
}

void DS_WaterFX::RebuildDirection() {
  // The angle is used as it stands, not subtracted from 360 as in DS_WavesFX: 90 gives (0, 1) here
  // and (0, -1) there.
  const float theta = static_cast<float>(angle.Value()) * kSinglePi / 180.0f;
  direction = gfx::Vec4Transform({1, 0, 0, 0}, gfx::MatrixRotationZ(theta));
}

std::unique_ptr<DS_ABObj_Constructor> DS_WaterFX::Clone() const { return std::make_unique<DS_WaterFX>(*this); }

void DS_WaterFX::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_WaterFX", levelVersion_);
  VisitParam(v, "curveFactor", curveFactor, ReadForm::Set);
  VisitParam(v, "bumpStrength", bumpStrength, ReadForm::Set);
  VisitParam(v, "amplitude", amplitude, ReadForm::Set);
  VisitParam(v, "period", period, ReadForm::Set);
  VisitParam(v, "angle", angle);
  VisitParam(v, "shadows", shadows, ReadForm::Set);
  VisitParam(v, "lightHeight", lightHeight, ReadForm::Set);
  VisitParam(v, "waterColor", waterColor, ColorStorage::Dword);
  VisitParam(v, "bump", bumpLink);
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_WaterFX::AttachResources(SceneContext& context) {
  // Stays null when the link has no picture, and RenderEffect then passes null as "BumpMap".
  bumpTexture = LinkTexture(context, bumpLink);
  DS_FX_Constructor::AttachResources(context);
}

void DS_WaterFX::StepTime(float time) {
  DS_FX_Constructor::StepTime(time);
  const float theta = (Phase() * 0.5f) * 9.0f;
  const float b = bumpStrength.Result();
  // A 2 x 2 rotation scaled by b, stored as four floats; theta is in radians. At phase 0 it is (b,
  // 0, 0, b), and a strength of 0 makes all four entries zero.
  bumpTransform = {b * std::cos(theta), -b * std::sin(theta), b * std::sin(theta), b * std::cos(theta)};
}

std::array<float, 6> DS_WaterFX::SurfaceVectors(float c) {
  // For c = 0.5, e is 3 and h is (1.732 + 3) / 2, about 2.366.
  const float e = 2.0f / c - 1.0f;
  float h = (std::sqrt(e) + e) / (e - 1.0f);
  // Catches each undefined case at once: c = 1 makes the divisor 0, c = 0 makes e infinite, and c
  // above 2 takes the root of a negative number.
  if (!std::isfinite(h)) h = 0.0f;
  return {c - 1.0f, -1.0f, c - 1.0f, 1.0f, h, 1.0f};
}

void DS_WaterFX::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  const float p = period.Result(), a = amplitude.Result();
  const float dx = direction.x, dy = direction.y;
  const std::array<float, 6> surface = SurfaceVectors(curveFactor.Result());
  // The fixed 1 and 2 keep the length above zero, so normalizing is defined even at light height
  // 0. A height of 2 gives length 3 and (1/3, 2/3, 2/3).
  const gfx::Vec3 half = gfx::Vec3Normalize({1.0f, 2.0f, lightHeight.Result()});
  const gfx::Vec3 colour = ColorToVector(waterColor.Value());
  s.SetEffectTexture(fx, "BumpMap", bumpTexture.get());
  SetFloats(s, fx, "BampTrans", {bumpTransform.x, bumpTransform.y, bumpTransform.z, bumpTransform.w});
  // SurfaceVectors returns both vectors in one array: the first three floats are "P1", the last
  // three "P2".
  s.SetEffectFloats(fx, "P1", std::span<const float>(surface.data(), 3));
  s.SetEffectFloats(fx, "P2", std::span<const float>(surface.data() + 3, 3));
  SetFloat(s, fx, "Time", Phase() * 2.0f);
  // Both vectors point against the direction at half length; this one is divided by the period,
  // the next multiplied by the amplitude. At angle 0, period 0.05 and amplitude 0.01 they are
  // (-10, 0) and (-0.005, 0).
  SetFloats(s, fx, "Direction1", {-dx * 0.5f / p, -dy * 0.5f / p});
  SetFloats(s, fx, "Direction2", {-dx * 0.5f * a, -dy * 0.5f * a});
  SetFloat(s, fx, "Shadows", shadows.Result());
  SetFloats(s, fx, "Vhalf", {half.x, half.y, half.z});
  SetFloats(s, fx, "Color", {colour.x, colour.y, colour.z});
  ApplyAndDraw(s);
}

// ---- DS_FireFX ------------------------------------------------------------------------------

DS_FireFX::DS_FireFX() {
  speed.SetScale(0.02f);
  speed.SetValue(50);
  effectLink.SetValue(ModuleKey(92));
  patternLink.SetValue(ModuleKey(93));
  noiseLink.SetValue(ModuleKey(8));
  SetGridSize(kGridCells, kGridCells);
}

// The default copy shares the textures and also takes over view_, a plain pointer this class does
// not own.
std::unique_ptr<DS_ABObj_Constructor> DS_FireFX::Clone() const { return std::make_unique<DS_FireFX>(*this); }

void DS_FireFX::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_FireFX", levelVersion_);
  // BeginLevel has filled levelVersion_ by now when loading, so it selects the stored layout.
  // Version 1 has no fields here and leaves the members as they were. Version 2 also holds quad
  // and reservedOption, which later versions leave out of this level. The same tests run on
  // writing, so an object read as version 2 is written as version 2.
  if (levelVersion_ >= 2) {
    if (levelVersion_ == 2) VisitParam(v, "quad", quad);
    VisitParam(v, "color1", color1, ColorStorage::Dword);
    VisitParam(v, "color2", color2, ColorStorage::Dword);
    VisitParam(v, "reservedMode", reservedMode);
    VisitParam(v, "pattern", patternLink);
    VisitParam(v, "noise", noiseLink);
    if (levelVersion_ == 2) VisitParam(v, "reservedOption", reservedOption);
    VisitParam(v, "density", density, ReadForm::Set);
    VisitParam(v, "brightness", brightness, ReadForm::Set);
    VisitParam(v, "patternWidth", patternWidth, ReadForm::Set);
  }
  v.EndLevel();
  PersistFxLevel(v);
}

void DS_FireFX::AttachResources(SceneContext& context) {
  DS_FX_Constructor::AttachResources(context);
  view_ = context.view;
  patternTexture = LinkTexture(context, patternLink);
  noiseTexture = LinkTexture(context, noiseLink);
  // The grid size is set before BuildQuad, which ends by filling the grid.
  SetGridSize(kGridCells, kGridCells);
  BuildQuad();
}

void DS_FireFX::BuildQuad() {
  float p = patternWidth.Result();
  if (!(p > 0.0f)) p = 1.0f;  // a pattern of no width: once across the region
  static constexpr float kV[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  std::array<PT, 4> corners;
  for (std::size_t k = 0; k < 4; ++k) {
    const gfx::Vec3 c = quad.corners[k].Value();
    // Corners 0 and 1 are at u = 0, corners 2 and 3 at u = 1 / p, so a width of 0.5 gives u = 2,
    // two pattern widths across the region. The coordinates are stored in the mesh: a changed
    // patternWidth shows only after BuildQuad has run again.
    corners[k] = PT{c.x, c.y, c.z, k < 2 ? 0.0f : 1.0f / p, kV[k]};
  }
  FillGrid(corners);
}

void DS_FireFX::ApplyFireParameters(DrawServices& s, const DS_Frame& mesh) {
  gfx::Effect* fx = effect.get();
  // Without a view manager both matrices are left as the effect has them.
  if (view_) {
    SetMatrix(s, fx, "WorldViewProj", view_->WorldViewProjection(mesh.world));
    SetMatrix(s, fx, "ViewProj", view_->EffectViewProjection());
  }
  s.SetEffectTexture(fx, "Noise", noiseTexture.get());
  s.SetEffectTexture(fx, "Pattern", patternTexture.get());
  const float t = Phase();
  // Only the second component moves, at a different rate for each layer, so the layers drift
  // apart: phase 10 gives 13, 21 and 23.
  SetFloats(s, fx, "c11", {0.0f, t * 1.3f});
  SetFloats(s, fx, "c12", {0.0f, t * 2.1f});
  SetFloats(s, fx, "c13", {0.0f, t * 2.3f});
}

void DS_FireFX::RenderEffect(DrawServices& s) {
  gfx::Effect* fx = effect.get();
  // Over the scene copy the fresh target starts empty: the scene goes back
  // first (the effect's "Copy" technique), so only the region changes.
  if (mode.Value() != 0) {
    s.SetEffectTexture(fx, "Background", s.SceneTexture());
    s.SetEffectTechnique(fx, "Copy");
    s.DrawQuadEffect(s.ScreenQuad(), fx);
  }
  ApplyFireParameters(s, quadMesh);
  // Testing for null first also protects the next line, which reads the fit scales through view_
  // only when composing is false.
  const bool composing = !view_ || view_->mode == PicturePosition::Composition;
  const float gx = composing ? 1.0f : view_->fitScaleX, gy = composing ? 1.0f : view_->fitScaleY;
  const gfx::Vec3 k1 = ColorToVector(color2.Value());
  const gfx::Vec3 hot = ColorToVector(color1.Value());
  SetFloats(s, fx, "ColorK1", {k1.x, k1.y, k1.z});
  // Holds the difference from color2 to color1, so ColorK1 + ColorK2 gives color1 again.
  // Components may be negative, for example 0.2 - 1.0 = -0.8.
  SetFloats(s, fx, "ColorK2", {hot.x - k1.x, hot.y - k1.y, hot.z - k1.z});
  SetFloats(s, fx, "bg_scale_factor", {gx, gy});
  s.SetEffectTexture(fx, "Mask", MaskTexture());
  s.SetEffectTexture(fx, "Background", s.SceneTexture());
  const float v = CurrentVisibility();
  // Visibility counts twice, so brightness falls faster than the item fades: at 0.5 a quarter is
  // left.
  SetFloat(s, fx, "Brightness", brightness.Result() * v * v);
  // Fades the density towards -1 instead of 0: full visibility sends the density itself,
  // visibility 0 sends -1, and density 0.5 at visibility 0.5 gives 0.5 x 1.5 - 1 = -0.25.
  SetFloat(s, fx, "Density", v * (density.Result() + 1.0f) - 1.0f);
  // Must be selected on each draw, because the scene copy above may have left "Copy" active.
  s.SetEffectTechnique(fx, "Main");
  s.DrawIndexedEffect(quadMesh, fx);
}

}  // namespace vel
