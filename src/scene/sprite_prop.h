#pragma once
// The properties shared by every item that draws textured sprites: count,
// size, colour and transparency, texture (a still picture, an image strip or
// a multi-frame image), blending and the speed clock. Particle systems and
// text items derive from it; the runtime objects read these every frame.
#include <cstdint>
#include <functional>
#include <vector>

#include "document/archive.h"
#include "docres/file_link.h"
#include "params/color.h"
#include "params/media_param.h"
#include "params/scaled.h"
#include "scene/scene_item.h"

namespace vel {

// One particle record of a sprite array (defined with the particle systems).
struct SpriteParticle;

// Registers frames (with their display times in seconds) as one image
// resource of the current document and returns the key that links to it.
using AddImageResource = std::function<FileLinkKey(std::vector<FileData> frames, std::vector<float> frameTimes)>;

class DS_BaseSpriteProp : public DS_ViewObjCtrl {
 public:
  static constexpr std::uint32_t kLevelVersion = 7;

  DS_BaseSpriteProp() = default;
  // Copies every property, the links and the legacy data as values.
  DS_BaseSpriteProp(const DS_BaseSpriteProp& o);
  ~DS_BaseSpriteProp() override;

  // The "DS_BaseSpriteProp" level. Unlike other classes, its base level
  // (DS_ViewObjCtrl and below) comes first, inside this level's header.
  void Persist(FieldVisitor& v) override;

  // {texture, textureMode, 0, 1 / frameCount}.
  ItemIcon GetIcon() override;

  // Per-particle hooks of particle systems and text items; nothing here.
  virtual void InitParticle(SpriteParticle& particle);
  virtual void UpdateParticle(SpriteParticle& particle);
  // The image-strip frame after `frame`: (frame + 1) mod frameCount
  // (0 when there are no frames).
  virtual std::uint32_t NextFrame(std::uint32_t frame) const;
  // particleCount.
  virtual std::uint32_t GetCount() const;
  // The colour (A8R8G8B8) with its alpha byte scaled by the time line's
  // visibility, truncated; the low 24 bits unchanged.
  virtual std::uint32_t ApplyVisibility(std::uint32_t argb) const;

  // Converts the embedded frames of version 1 documents into a document
  // resource on first use, links `texture` (and `secondTextureLink`) to it
  // and drops the embedded copies. Nothing happens once `texture` names a
  // resource. Called on the loaded item before it is cloned.
  void PrepareTextures(const AddImageResource& addImage);

  std::uint32_t SpriteLevelVersion() const { return spriteLevelVersion_; }

  MediaParamT<std::uint32_t> particleCount{1};
  MediaParamT<std::uint32_t> spriteSize{0};
  // Percent 0-100; Result() is the alpha byte (0 % gives 255, 100 % gives 0).
  UINTSclaleTo<uchar> transparency{0, -2.55f, 255.0f};
  MediaParamT<std::int32_t> additive{0};
  MediaColor colour{0xFFFFFFu};
  float twinkleRate = 0.0f;
  float alphaMin = 0.0f;
  float alphaMax = 1.0f;
  float scaleMin = 1.0f;
  float scaleMax = 1.0f;
  DS_ImageFileLink texture;
  DS_ImageFileLink secondTextureLink;
  std::uint32_t spareCount = 1;
  float spareTime = 0.0f;
  std::uint32_t frameCount = 1;
  float framesPerSecond = 0.0f;
  std::uint8_t animated = 0;
  std::int32_t textureMode = 0;
  MediaParamT<std::int32_t> flipU{0};
  MediaParamT<std::int32_t> flipV{0};
  MediaParamT<std::int32_t> staticLayout{0};
  std::vector<float> legacyFrameTimes;
  std::vector<FileData> legacyFrames;
  FileData legacySecondImage;
  // 1.0 per second at the default; its distance drives multi-frame images.
  MediaSpeedParam speed{100, 0.01f, 0.0f};

  // The size a sprite of this scale is drawn at: scale x spriteSize, held to
  // at most twice the scene's larger side (16384 pixels while the scene size
  // is unknown); 0 for a negative or non-finite product. A sprite larger
  // than that is never seen whole, and a hostile size or scale would make
  // every quad cover the target, costing the software rasteriser seconds a
  // frame.
  float DrawnSize(float scale) const;

 private:
  std::uint32_t spriteLevelVersion_ = kLevelVersion;
};

}  // namespace vel
