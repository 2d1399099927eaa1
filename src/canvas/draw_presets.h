#pragma once
// The fixed-function state of each canvas draw service, as named values.
//
// Every draw service starts with Device::SetDrawState(its preset), so what it
// draws never depends on what was drawn before it. All presets share:
// no culling (the 2D quads are drawn from both sides), no depth test or
// depth writes, no lighting, and red, green and blue written but not alpha
// (the desktop's back buffer keeps an opaque alpha; see kColourRgb).
//
// What a preset leaves to the service: the textures, sampler 0 (linear,
// mirror: SetSamplers below), the texture factor, and the per-draw cull mode
// of the meshes (they take a preset with Culling changed per child frame).
#include "platform/gfx/device.h"
#include "platform/gfx/draw_state.h"

namespace vel::draw_presets {

using gfx::Blend;
using gfx::Combiner;
using gfx::Cull;
using gfx::DrawState;

// Red, green and blue: alpha is never written to the back buffer or the
// slide's composition. An object's own target (between BeginTarget and
// EndTarget) keeps the alpha it draws, which its composite then reads: the
// canvas widens the mask to kColourRgba there.
inline constexpr std::uint32_t kColourRgb = 0x7;
inline constexpr std::uint32_t kColourRgba = 0xF;

constexpr DrawState Base() { return DrawState().Culling(Cull::Off).ColourMask(kColourRgb); }

// The picture: alpha blended over the clear colour, the texture alone. A
// picture known to be opaque is drawn without blending: blending it would give
// the same pixels at the cost of reading every target pixel back.
inline constexpr DrawState kBackground = Base().AlphaBlend().Stages(Combiner::Texture);
inline constexpr DrawState kBackgroundOpaque = Base().Opaque().Stages(Combiner::Texture);
// The border quads outside the picture in Fit: opaque texture.
inline constexpr DrawState kBorders = Base().Opaque().Stages(Combiner::Texture);
// The slide fade overlay: colour and alpha from the vertices.
inline constexpr DrawState kOverlay = Base().AlphaBlend().Stages(Combiner::Diffuse);
// The desktop icons: the texture's colour, its alpha times the vertices'.
inline constexpr DrawState kTexturedAlpha = Base().AlphaBlend().Stages(Combiner::TextureColour);
// Draws through an effect: alpha blending under the passes, which set the
// states of their own (and put them back when the effect ends).
inline constexpr DrawState kEffect = Base().AlphaBlend().Stages(Combiner::Modulate);
// Sprites without an effect: texture x diffuse, alpha blended.
inline constexpr DrawState kSprites = Base().AlphaBlend().Stages(Combiner::Modulate);
// Sprite arrays: texture x diffuse, normally or additively blended; the
// second texture's pass takes the texture's colour.
inline constexpr DrawState kSpriteArray = Base().AlphaBlend().Stages(Combiner::Modulate);
inline constexpr DrawState kSpriteArrayAdditive = Base().Additive().Stages(Combiner::Modulate);
inline constexpr DrawState kSpriteArraySecond = Base().AlphaBlend().Stages(Combiner::TextureColour);
inline constexpr DrawState kSpriteArraySecondAdditive = Base().Additive().Stages(Combiner::TextureColour);
// Meshes: opaque, or alpha blended when drawn twice; the cull mode is set per
// child frame.
inline constexpr DrawState kMesh = Base().Opaque().Stages(Combiner::Modulate);
inline constexpr DrawState kMeshBlended = Base().AlphaBlend().Stages(Combiner::Modulate);
// Two-sided meshes: the texture alone, alpha blended, back faces then front.
inline constexpr DrawState kMeshTwoSided = Base().AlphaBlend().Stages(Combiner::Texture);
// Tinted draws: the texture's colour; its alpha times the texture factor
// (the service sets that argument after the preset).
inline constexpr DrawState kTinted = Base().AlphaBlend().Stages(Combiner::TextureColour);

// Sets the preset and sampler 0 as every canvas draw uses it: `filter` for
// minification and magnification, mirrored addressing.
inline void Apply(gfx::Device& device, const DrawState& state,
                  gfx::TextureFilter filter = gfx::TextureFilter::Linear) {
  device.SetDrawState(state);
  const auto f = static_cast<std::uint32_t>(filter);
  const auto mirror = static_cast<std::uint32_t>(gfx::TextureAddress::Mirror);
  device.SetSamplerState(0, gfx::SamplerState::MinFilter, f);
  device.SetSamplerState(0, gfx::SamplerState::MagFilter, f);
  device.SetSamplerState(0, gfx::SamplerState::AddressU, mirror);
  device.SetSamplerState(0, gfx::SamplerState::AddressV, mirror);
}

}  // namespace vel::draw_presets
