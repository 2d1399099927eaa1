#pragma once
// Screen effects: items that run one effect file over the slide canvas, each
// a DS_FX_Constructor (objects/fx_interfaces.h) drawn by a DS_BrushObj.
//
//   DS_WavesFX        a sine wave travelling across the picture        (77)
//   DS_BackgroundCopy the picture or scene drawn again with an offset  (75)
//   DS_PatternBrush   an (animated) pattern, rotated, scaled, mirrored (78)
//   DS_PatternBrushC  the same, stored under its own class name        (78)
//   DS_LightFX        a pulsing brightness multiplier                  (76)
//   DS_LightFX_II     the mask picture blended over the scene          (76)
//   DS_UnderwaterFX   underwater waviness                              (88)
//   DS_WaterFX        moving bump-mapped water with light and colour   (90)
//   DS_FireFX         fire on an 8 x 8 grid in a region                (92)
//
// (the common module's effect a new item links.) Each frame the object calls
// StepTime with the item's local time, then RenderEffect; the effect's phase
// t is the distance of the base's `speed`, v the item's visibility.
//
// Persistence: each class writes its own level (version 1, DS_FireFX 3),
// then the DS_FX_Constructor level. Degenerate values the document may hold
// give finite parameters: a pattern scale or width of 0 counts as 1, a water
// curve factor that leaves the surface vector undefined sends 0 for it.
#include <cstdint>

#include "docres/texture_set.h"
#include "objects/fx_interfaces.h"
#include "params/bindings.h"
#include "params/color.h"
#include "params/scaled.h"
#include "params/spatial.h"
#include "platform/gfx/math.h"

namespace vel {

class ViewManager;

class DS_WavesFX : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_WavesFX();
  // The copy recomputes its direction vectors and binds its own observers.
  DS_WavesFX(const DS_WavesFX& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // "direction", "direction_n", "frequency", "amplitude" (faded with the
  // item), "time" = t x 0.08, then the standard parameters and the draw.
  void RenderEffect(DrawServices& services) override;

  // direction := (cos theta, sin theta), theta = (360 - angle) degrees;
  // displacement := its normal (-sin, cos), or along it, (-cos, -sin), when
  // alongDirection is nonzero.
  void RebuildDirections();

  UINTSclaleTo<float> amplitude{50, 0.00025f, 0.0f};
  UINTSclaleTo<float> period{50, 0.0005f, 0.001f};
  MediaParamT<std::uint32_t> angle{0};
  MediaParamT<std::int32_t> alongDirection{0};
  gfx::Vec4 direction{1, 0, 0, 0};
  gfx::Vec4 displacement{0, 1, 0, 0};

 private:
  void Bind();

  ParamBindings<DS_WavesFX> bindings_;
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_BackgroundCopy : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_BackgroundCopy();
  DS_BackgroundCopy(const DS_BackgroundCopy&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // "offset" = (extraA / W + shiftX ? 1 : 0, extraB / H + shiftY ? 1 : 0).
  void RenderEffect(DrawServices& services) override;

  MediaRectangle area;  // only extraA, extraB (the offset in picture pixels) are used
  MediaParamT<std::int32_t> shiftY{0};
  MediaParamT<std::int32_t> shiftX{0};

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_PatternBrush : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_PatternBrush();
  DS_PatternBrush(const DS_PatternBrush&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // The base, then the pattern's frames (a module link's animated picture,
  // else the document picture), from frame 0.
  void AttachResources(SceneContext& context) override;
  // The base, then at most one frame step: when frame frameIndex's time has
  // passed since the last change.
  void StepTime(float time) override;
  // "mix_color"; without a pattern picture nothing else. Then "Pattern",
  // "scale", "offset", "coord_transf" and the standard draw.
  void RenderEffect(DrawServices& services) override;

  // Scaling(sx, sy, 1) x RotationZ(angle) as the 2 x 2 (M11, M12, M21, M22)
  // for a picture of w x h, mirrors included.
  std::array<float, 4> CoordTransform(float w, float h) const;

  DS_ImageFileLink patternLink;
  MediaParamT<std::int32_t> flipVertical{0};
  MediaParamT<std::int32_t> flipHorizontal{0};
  MediaParamT<std::uint32_t> angle{0};
  UINTSclaleTo<float> patternScale{100, 0.01f, 0.0f};
  UINTSclaleTo<float> offsetX{0, -0.01f, 0.0f};
  UINTSclaleTo<float> offsetY{0, 0.01f, 0.0f};

  TextureSet pattern;
  std::uint32_t frameIndex = 0;
  float lastFrameTime = 0.0f;

 protected:
  void PersistPatternLevel(FieldVisitor& v);

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Stored under its own name; its clone is a DS_PatternBrush, so the two play alike.
class DS_PatternBrushC : public DS_PatternBrush {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_PatternBrushC() = default;
  DS_PatternBrushC(const DS_PatternBrushC&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  // "DS_PatternBrushC" (no fields), then the DS_PatternBrush level.
  void Persist(FieldVisitor& v) override;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// The pulse of the light effects, b in [0, 1] at phase t.
enum class Pulse { Steady, Smooth, OnOff, Flicker };
float PulseFactor(Pulse pulse, float t);

class DS_LightFX : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_LightFX();
  DS_LightFX(const DS_LightFX&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // "multiplier" = v x intensity x pulse, then the standard draw.
  void RenderEffect(DrawServices& services) override;

  // pulseMode 0 smooth, 1 on/off, 2 and above flicker.
  Pulse PulseKind() const;

  UINTSclaleTo<float> intensity{40, 0.01f, 0.0f};
  MediaParamT<std::int32_t> pulseMode{0};

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_LightFX_II : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_LightFX_II();
  DS_LightFX_II(const DS_LightFX_II&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // "BlendColor" (the light colour, alpha = intensity x v x pulse),
  // "Texture2" the mask picture, "Texture1" the scene, the technique of
  // blendMode (none for another value), then the picture quad. No standard
  // parameter.
  void RenderEffect(DrawServices& services) override;

  // pulseMode 0 steady, 1 smooth, 2 on/off, 3 flicker, others steady.
  Pulse PulseKind() const;

  UINTSclaleTo<float> intensity{0, 0.01f, 0.0f};
  MediaParamT<std::int32_t> pulseMode{0};
  MediaParamT<std::int32_t> blendMode{0};
  MediaColor lightColor{0};

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_UnderwaterFX : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_UnderwaterFX();
  DS_UnderwaterFX(const DS_UnderwaterFX&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // "frequency" ((W / H) f, f), f = 1 / period; "amplitude" (not faded);
  // "time" = t x 0.08; then the standard draw.
  void RenderEffect(DrawServices& services) override;

  UINTSclaleTo<float> amplitude{50, 0.000125f, 0.0f};
  UINTSclaleTo<float> period{50, 0.002f, 0.001f};

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_WaterFX : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 1;

  DS_WaterFX();
  // The copy recomputes `direction` and binds its own observer.
  DS_WaterFX(const DS_WaterFX& o);

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // bumpTexture := the bump picture's first frame, then the base.
  void AttachResources(SceneContext& context) override;
  // The base, then the bump map's rotation: theta = t x 0.5 x 9, length
  // bumpStrength.
  void StepTime(float time) override;
  void RenderEffect(DrawServices& services) override;

  // direction := (cos a, sin a), a = angle in degrees.
  void RebuildDirection();
  // The surface vectors "P1" (c - 1, -1, c - 1) and "P2" (1, h, 1) for the
  // curve factor c: e = 2 / c - 1, h = (sqrt(e) + e) / (e - 1), 0 when that
  // is not a number.
  static std::array<float, 6> SurfaceVectors(float c);

  UINTSclaleTo<float> curveFactor{20, 0.0001f, 0.0f};
  UINTSclaleTo<float> bumpStrength{20, 0.001f, 0.0f};
  UINTSclaleTo<float> amplitude{20, 0.00025f, 0.0f};
  UINTSclaleTo<float> period{20, 0.0005f, 0.001f};
  MediaParamT<std::uint32_t> angle{40};
  UINTSclaleTo<float> shadows{0, 0.01f, 0.0f};
  UINTSclaleTo<float> lightHeight{0, 0.1f, 0.0f};
  MediaColor waterColor{0xFFFFFF};
  DS_ImageFileLink bumpLink;

  std::shared_ptr<gfx::Texture> bumpTexture;
  gfx::Vec4 bumpTransform{0, 0, 0, 0};
  gfx::Vec4 direction{1, 0, 0, 0};

 private:
  void Bind();

  ParamBindings<DS_WaterFX> bindings_;
  std::uint32_t levelVersion_ = kLevelVersion;
};

class DS_FireFX : public DS_FX_Constructor {
 public:
  static constexpr std::uint32_t kLevelVersion = 3;
  static constexpr std::uint32_t kGridCells = 8;

  DS_FireFX();
  DS_FireFX(const DS_FireFX&) = default;

  std::unique_ptr<DS_ABObj_Constructor> Clone() const override;
  void Persist(FieldVisitor& v) override;
  // The base, the pattern and noise pictures, an 8 x 8 grid, BuildQuad. The
  // view manager is remembered for the effect-space matrices.
  void AttachResources(SceneContext& context) override;
  // The region's corners with uv (0, 0), (0, 1), (1 / P, 0), (1 / P, 1),
  // P = patternWidth.
  void BuildQuad() override;
  void RenderEffect(DrawServices& services) override;

  // "WorldViewProj" (the mesh's), "ViewProj", "Noise", "Pattern" and the
  // three scrolling noise layers "c11", "c12", "c13".
  void ApplyFireParameters(DrawServices& services, const DS_Frame& mesh);

  MediaColor color1{0x00FFFF};
  MediaColor color2{0x0000FF};
  MediaParamT<std::int32_t> reservedMode{0};
  DS_ImageFileLink patternLink;
  DS_ImageFileLink noiseLink;
  UINTSclaleTo<float> density{100, 0.01f, -1.0f};
  UINTSclaleTo<float> brightness{15, 0.02f, 0.0f};
  UINTSclaleTo<float> patternWidth{100, 0.01f, 0.0f};

  std::shared_ptr<gfx::Texture> patternTexture;
  std::shared_ptr<gfx::Texture> noiseTexture;

 private:
  const ViewManager* view_ = nullptr;
  std::uint32_t levelVersion_ = kLevelVersion;
};

// Keeps the effects' readers in a program that links the library statically.
void LinkEffectClasses();

}  // namespace vel
