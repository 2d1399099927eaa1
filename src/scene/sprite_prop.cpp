/*
 * Implements what sprite items share: storing their parameters across several format versions,
 * moving embedded pictures into image resources, and the small calculations for frames, alpha and
 * size. Persist fills the legacy members only for version 1 data; PrepareTextures later turns them
 * into links and raises the level versions, so the next save takes the newer form.
 */
#include "scene/sprite_prop.h"

#include <algorithm>
#include <utility>

#include "params/visit.h"
#include "scene/visit_list.h"

namespace vel {

DS_BaseSpriteProp::DS_BaseSpriteProp(const DS_BaseSpriteProp& o) = default;
DS_BaseSpriteProp::~DS_BaseSpriteProp() = default;

void DS_BaseSpriteProp::Persist(FieldVisitor& v) {
  v.BeginLevel("DS_BaseSpriteProp", spriteLevelVersion_);
  const std::uint32_t version = spriteLevelVersion_;
  // The base level is nested inside this one, before the sprite fields, unlike in DS_ViewObjCtrl;
  // the position is part of the stored layout.
  DS_ViewObjCtrl::Persist(v);

  VisitParam(v, "particleCount", particleCount);
  // Before version 3 the item clock's speed was stored here.
  if (version < 3) VisitParam(v, "speedPercent", speedPercent);
  VisitParam(v, "spriteSize", spriteSize);
  VisitParam(v, "transparency", transparency, ReadForm::Set);
  VisitParam(v, "additive", additive);
  VisitParam(v, "colour", colour, ColorStorage::Dword);
  v.Float("twinkleRate", twinkleRate);
  v.Float("alphaMin", alphaMin);
  v.Float("alphaMax", alphaMax);
  v.Float("scaleMin", scaleMin);
  v.Float("scaleMax", scaleMax);

  if (version == 1) {
    // Version 1 embeds the texture's frames and the second image.
    if (v.Loading()) legacyFrames.clear();
    // The last callback appends, hence the clearing above: loading into a used item would
    // otherwise keep its old frames in front.
    VisitList<FileData>(
        v, "legacyFrames", legacyFrames, [&v](FileData& frame) { v.File("frame", frame); },
        [this](FileData&& frame) { legacyFrames.push_back(std::move(frame)); });
    v.File("legacySecondImage", legacySecondImage);
  } else {
    VisitParam(v, "texture", texture);
    VisitParam(v, "secondTextureLink", secondTextureLink);
  }

  v.UInt("spareCount", spareCount);
  v.Float("spareTime", spareTime);
  v.UInt("frameCount", frameCount);
  v.Float("framesPerSecond", framesPerSecond);
  v.Bool("animated", animated);

  if (version == 1) {
    if (v.Loading()) legacyFrameTimes.clear();
    VisitList<float>(
        v, "legacyFrameTimes", legacyFrameTimes, [&v](float& time) { v.Float("time", time); },
        [this](float time) { legacyFrameTimes.push_back(time); });
  }
  // Fields of later versions follow the common ones; with older data they are skipped and keep the
  // values they had.
  if (version >= 4) v.Int("textureMode", textureMode);
  if (version >= 5) {
    VisitParam(v, "flipU", flipU);
    VisitParam(v, "flipV", flipV);
  }
  if (version >= 6) VisitParam(v, "staticLayout", staticLayout);
  if (version >= 7) VisitParam(v, "speed", speed, ReadForm::Set);
  v.EndLevel();
}

ItemIcon DS_BaseSpriteProp::GetIcon() {
  // Four frames side by side give a width of 0.25; a count of 0 is treated as one full-width
  // picture.
  const float frameWidth = frameCount != 0 ? 1.0f / static_cast<float>(frameCount) : 1.0f;
  return {&texture, textureMode, 0, frameWidth};
}

void DS_BaseSpriteProp::InitParticle(SpriteParticle&) {}
void DS_BaseSpriteProp::UpdateParticle(SpriteParticle&) {}

std::uint32_t DS_BaseSpriteProp::NextFrame(std::uint32_t frame) const {
  if (frameCount == 0) return 0;
  // With 4 frames, frame 3 wraps to 0.
  return (frame + 1) % frameCount;
}

std::uint32_t DS_BaseSpriteProp::GetCount() const { return particleCount.Value(); }

// Scales only the top byte: 0x80FF0000 at visibility 0.5 has alpha 128 x 0.5 = 64 and becomes
// 0x40FF0000. The clamp keeps the alpha from spilling out of its byte.
std::uint32_t DS_BaseSpriteProp::ApplyVisibility(std::uint32_t argb) const {
  const float alpha = static_cast<float>(argb >> 24) * timeLine.Visibility();
  const int scaled = std::clamp(detail::TruncToInt(alpha), 0, 255);
  return (argb & 0x00FFFFFFu) | (static_cast<std::uint32_t>(scaled) << 24);
}

void DS_BaseSpriteProp::PrepareTextures(const AddImageResource& addImage) {
  // An item that already has a texture path is left untouched, its second image included.
  if (!texture.Key().path.empty()) return;
  bool converted = false;
  // An item without embedded frames has nothing to register: an image
  // resource without frames would only be an empty texture under a new key.
  if (!legacyFrames.empty()) {
    texture.SetValue(addImage(std::move(legacyFrames), std::move(legacyFrameTimes)));
    converted = true;
  }
  if (legacySecondImage.resourceId != 0) {
    secondTextureLink.SetValue(addImage({std::move(legacySecondImage)}, {}));
    // A moved-from record may still carry its id; a fresh one keeps a later call from registering
    // the image again.
    legacySecondImage = FileData{};
    converted = true;
  }
  legacyFrames.clear();
  legacyFrameTimes.clear();
  // The item now holds links: write it in the form that stores them.
  if (converted) {
    // Both levels must rise together: from version 3 on this level no longer stores speedPercent,
    // so the view level has to be at version 2 to keep it.
    spriteLevelVersion_ = kLevelVersion;
    UpgradeViewLevel();
  }
}

float DS_BaseSpriteProp::DrawnSize(float scale) const {
  const float size = scale * static_cast<float>(spriteSize.Value());
  // Written as a negated comparison because every comparison with NaN is false.
  if (!(size > 0.0f)) return 0.0f;  // negative, zero or NaN
  const std::uint32_t side = std::max(sceneSize.width, sceneSize.height);
  // The cap is twice the longer scene side, 3840 for 1920 x 1080, or a fixed 16384 while the scene
  // size is unknown.
  const float limit = side > 0 ? 2.0f * static_cast<float>(side) : 16384.0f;
  return std::min(size, limit);
}

}  // namespace vel
