#pragma once
// The fixed-function state a draw is made with, as one value.
//
// A DrawState packs blending, culling, depth, the colour write mask, the alpha
// test, lighting and a texture-combiner preset into one 64-bit word.
// Device::SetDrawState applies the whole word: every state it names is set,
// whatever the previous draw left, and only the states that differ from the
// device's current ones are touched. So a draw service that starts with
// SetDrawState(preset) never depends on what was drawn before it. The device
// remembers the last word it applied: while none of the states it covers has
// been set on its own since, the same word again costs one comparison and a
// different word touches only the fields that differ.
//
// What a DrawState leaves alone: transforms, viewport, clip planes and their
// enable bits (the monitor view owns them), samplers, textures, the stream
// and the pixel stage, the texture factor, and - with Combiner::Keep - the
// texture stages (effect passes and objects with their own stage set-up).
#include <cstdint>

#include "platform/gfx/types.h"

namespace vel::gfx {

// Texture-stage presets. Every preset except Keep disables stage 1 (and so
// every stage after it), uses texture coordinate set 0 on stage 0 and turns
// stage 0's texture transform off.
enum class Combiner : std::uint8_t {
  Keep = 0,          // the texture stages are left as they are
  Modulate = 1,      // colour and alpha: texture x diffuse
  Texture = 2,       // colour and alpha: texture
  Diffuse = 3,       // colour and alpha: diffuse
  TextureColour = 4, // colour: texture, alpha: texture x diffuse
};

class DrawState {
 public:
  // Opaque, no culling, no depth, all colour channels, no alpha test, no
  // lighting, texture x diffuse.
  constexpr DrawState() = default;

  constexpr DrawState& Blending(Blend src, Blend dst, BlendOp op = BlendOp::Add) {
    return Set(kBlendOn, 1, 1).Set(kSrc, 4, static_cast<uint32_t>(src)).Set(kDst, 4, static_cast<uint32_t>(dst))
        .Set(kOp, 3, static_cast<uint32_t>(op));
  }
  constexpr DrawState& Opaque() { return Set(kBlendOn, 1, 0).Set(kSrc, 4, 2).Set(kDst, 4, 1).Set(kOp, 3, 1); }
  // SrcAlpha, InvSrcAlpha.
  constexpr DrawState& AlphaBlend() { return Blending(Blend::SrcAlpha, Blend::InvSrcAlpha); }
  // SrcAlpha, One.
  constexpr DrawState& Additive() { return Blending(Blend::SrcAlpha, Blend::One); }
  constexpr DrawState& Culling(Cull c) { return Set(kCull, 2, static_cast<uint32_t>(c)); }
  constexpr DrawState& Depth(bool test, bool write, Cmp func = Cmp::LessEqual) {
    return Set(kZTest, 1, test).Set(kZWrite, 1, write).Set(kZFunc, 4, static_cast<uint32_t>(func));
  }
  constexpr DrawState& ColourMask(uint32_t mask) { return Set(kMask, 4, mask ^ 0xFu); }
  constexpr DrawState& AlphaTest(Cmp func, uint32_t ref) {
    return Set(kATest, 1, 1).Set(kAFunc, 4, static_cast<uint32_t>(func)).Set(kARef, 8, ref);
  }
  constexpr DrawState& NoAlphaTest() { return Set(kATest, 1, 0).Set(kAFunc, 4, 8).Set(kARef, 8, 0); }
  constexpr DrawState& Lighting(bool on) { return Set(kLight, 1, on); }
  constexpr DrawState& Stages(Combiner c) { return Set(kComb, 3, static_cast<uint32_t>(c)); }

  constexpr bool BlendEnabled() const { return Get(kBlendOn, 1) != 0; }
  constexpr Blend SrcBlend() const { return static_cast<Blend>(Get(kSrc, 4)); }
  constexpr Blend DestBlend() const { return static_cast<Blend>(Get(kDst, 4)); }
  constexpr gfx::BlendOp Op() const { return static_cast<gfx::BlendOp>(Get(kOp, 3)); }
  constexpr Cull CullMode() const { return static_cast<Cull>(Get(kCull, 2)); }
  constexpr bool DepthTest() const { return Get(kZTest, 1) != 0; }
  constexpr bool DepthWrite() const { return Get(kZWrite, 1) != 0; }
  constexpr Cmp DepthFunc() const { return static_cast<Cmp>(Get(kZFunc, 4)); }
  constexpr uint32_t ColourWriteMask() const { return Get(kMask, 4) ^ 0xFu; }
  constexpr bool AlphaTestEnabled() const { return Get(kATest, 1) != 0; }
  constexpr Cmp AlphaFunc() const { return static_cast<Cmp>(Get(kAFunc, 4)); }
  constexpr uint32_t AlphaRef() const { return Get(kARef, 8); }
  constexpr bool LightingEnabled() const { return Get(kLight, 1) != 0; }
  constexpr Combiner StagePreset() const { return static_cast<Combiner>(Get(kComb, 3)); }

  constexpr uint64_t Bits() const { return bits_; }
  constexpr bool operator==(const DrawState&) const = default;

  // The bits of each group of fields, to see which groups two words differ in.
  static constexpr uint64_t kBlendBits = ((uint64_t{1} << 12) - 1);      // on, source, destination, op
  static constexpr uint64_t kCullBits = uint64_t{3} << 12;
  static constexpr uint64_t kDepthBits = uint64_t{0x3F} << 14;           // test, write, function
  static constexpr uint64_t kMaskBits = uint64_t{0xF} << 20;
  static constexpr uint64_t kAlphaTestBits = uint64_t{0x1FFF} << 24;     // on, function, reference
  static constexpr uint64_t kLightingBits = uint64_t{1} << 37;
  static constexpr uint64_t kStageBits = uint64_t{7} << 38;

 private:
  // Field offsets (the k*Bits masks above follow them). The defaults are chosen so that a zero field means the
  // default value where that is cheap (the mask is stored inverted).
  static constexpr int kBlendOn = 0, kSrc = 1, kDst = 5, kOp = 9, kCull = 12, kZTest = 14, kZWrite = 15,
                       kZFunc = 16, kMask = 20, kATest = 24, kAFunc = 25, kARef = 29, kLight = 37,
                       kComb = 38;

  constexpr DrawState& Set(int at, int width, uint32_t value) {
    const uint64_t mask = ((uint64_t{1} << width) - 1) << at;
    bits_ = (bits_ & ~mask) | ((uint64_t{value} << at) & mask);
    return *this;
  }
  constexpr uint32_t Get(int at, int width) const {
    return static_cast<uint32_t>((bits_ >> at) & ((uint64_t{1} << width) - 1));
  }

  // Opaque (One, Zero, Add), cull Off, depth off with LessEqual, alpha test
  // off with AlwaysPass, lighting off, Modulate.
  uint64_t bits_ = (uint64_t{2} << kSrc) | (uint64_t{1} << kDst) | (uint64_t{1} << kOp) |
                   (uint64_t{1} << kCull) | (uint64_t{4} << kZFunc) | (uint64_t{8} << kAFunc) |
                   (uint64_t{1} << kComb);
};

// Each setter changes bits of its own group only.
static_assert(((DrawState().Blending(Blend::InvDestColor, Blend::InvBlendFactor, BlendOp::Max).Bits() ^
                DrawState().Bits()) & ~DrawState::kBlendBits) == 0);
static_assert(((DrawState().Culling(Cull::Ccw).Bits() ^ DrawState().Bits()) & ~DrawState::kCullBits) == 0);
static_assert(((DrawState().Depth(true, true, Cmp::AlwaysPass).Bits() ^ DrawState().Bits()) &
               ~DrawState::kDepthBits) == 0);
static_assert(((DrawState().ColourMask(0).Bits() ^ DrawState().Bits()) & ~DrawState::kMaskBits) == 0);
static_assert(((DrawState().AlphaTest(Cmp::Never, 255).Bits() ^ DrawState().Bits()) &
               ~DrawState::kAlphaTestBits) == 0);
static_assert(((DrawState().Lighting(true).Bits() ^ DrawState().Bits()) & ~DrawState::kLightingBits) == 0);
static_assert(((DrawState().Stages(Combiner::TextureColour).Bits() ^ DrawState().Bits()) &
               ~DrawState::kStageBits) == 0);

}  // namespace vel::gfx
