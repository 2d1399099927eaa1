/*
 * Names states and the values given to them as plain uint32_t numbers. Render, sampler and
 * texture-stage states are numbered separately and overlap: 1 is both kAddressU and kColorOp, 7
 * both kZEnable and kMipFilter, so a number has a meaning only together with its group. The enums
 * are unscoped, so their values convert to uint32_t without a cast and their names sit directly in
 * the fx namespace, where they must stay unique.
 */
#pragma once
// State numbers and values that effect passes assign. They are the numbers of
// the Direct3D 9 render, sampler and texture-stage states, so the device can
// apply an assignment directly with its SetRenderState / SetSamplerState /
// SetTextureStageState.
#include <cstdint>

namespace vel::gfx::fx {

// Render states.
inline constexpr uint32_t kZEnable = 7;
inline constexpr uint32_t kFillMode = 8;
inline constexpr uint32_t kShadeMode = 9;
inline constexpr uint32_t kZWriteEnable = 14;
inline constexpr uint32_t kAlphaTestEnable = 15;
inline constexpr uint32_t kSrcBlend = 19;
inline constexpr uint32_t kDestBlend = 20;
inline constexpr uint32_t kCullMode = 22;
inline constexpr uint32_t kZFunc = 23;
inline constexpr uint32_t kAlphaRef = 24;
inline constexpr uint32_t kAlphaFunc = 25;
inline constexpr uint32_t kDitherEnable = 26;
inline constexpr uint32_t kAlphaBlendEnable = 27;
inline constexpr uint32_t kFogEnable = 28;
inline constexpr uint32_t kSpecularEnable = 29;
inline constexpr uint32_t kStencilEnable = 52;
inline constexpr uint32_t kTextureFactor = 60;
inline constexpr uint32_t kLighting = 137;
inline constexpr uint32_t kAmbient = 139;
inline constexpr uint32_t kNormalizeNormals = 143;
// A bit mask, not a switch: bit n turns on clip plane n, so 5 enables planes 0 and 2.
inline constexpr uint32_t kClipPlaneEnable = 152;
// Takes ColorWrite bits combined with OR; 15 writes all four channels and 0 none.
inline constexpr uint32_t kColorWriteEnable = 168;
inline constexpr uint32_t kBlendOp = 171;
inline constexpr uint32_t kScissorTestEnable = 174;
inline constexpr uint32_t kBlendFactor = 193;
// The three alpha states below take effect only while this one is on; otherwise alpha blends with
// the colour factors and operation.
inline constexpr uint32_t kSeparateAlphaBlendEnable = 206;
inline constexpr uint32_t kSrcBlendAlpha = 207;
inline constexpr uint32_t kDestBlendAlpha = 208;
inline constexpr uint32_t kBlendOpAlpha = 209;

// Sampler states. kTexture is ours: the texture bound to the sampler.
inline constexpr uint32_t kTexture = 0;
inline constexpr uint32_t kAddressU = 1;
inline constexpr uint32_t kAddressV = 2;
inline constexpr uint32_t kAddressW = 3;
inline constexpr uint32_t kBorderColor = 4;
inline constexpr uint32_t kMagFilter = 5;
inline constexpr uint32_t kMinFilter = 6;
inline constexpr uint32_t kMipFilter = 7;
inline constexpr uint32_t kMipMapLodBias = 8;  // a float, held as its bits
inline constexpr uint32_t kMaxMipLevel = 9;
inline constexpr uint32_t kMaxAnisotropy = 10;
inline constexpr uint32_t kSrgbTexture = 11;

// Texture stage states.
inline constexpr uint32_t kColorOp = 1;
inline constexpr uint32_t kColorArg1 = 2;
inline constexpr uint32_t kColorArg2 = 3;
inline constexpr uint32_t kAlphaOp = 4;
inline constexpr uint32_t kAlphaArg1 = 5;
inline constexpr uint32_t kAlphaArg2 = 6;
inline constexpr uint32_t kTexCoordIndex = 11;
inline constexpr uint32_t kTextureTransformFlags = 24;
// The Arg0 states supply the third operand, read by kTopMultiplyAdd and kTopLerp.
inline constexpr uint32_t kColorArg0 = 26;
inline constexpr uint32_t kAlphaArg0 = 27;
inline constexpr uint32_t kResultArg = 28;

// Values.
enum Blend : uint32_t {
  // Counted up from 1, so kBlendSrcAlpha is 5 and kBlendInvSrcAlpha 6; an entry inserted in the
  // middle would shift the ones after it.
  kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha, kBlendInvSrcAlpha,
  kBlendDestAlpha, kBlendInvDestAlpha, kBlendDestColor, kBlendInvDestColor, kBlendSrcAlphaSat,
  kBlendBothSrcAlpha, kBlendBothInvSrcAlpha, kBlendBlendFactor, kBlendInvBlendFactor
};
enum BlendOp : uint32_t { kOpAdd = 1, kOpSubtract, kOpRevSubtract, kOpMin, kOpMax };
enum Cull : uint32_t { kCullNone = 1, kCullCW, kCullCCW };
enum Cmp : uint32_t { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
enum Address : uint32_t { kAddressWrap = 1, kAddressMirror, kAddressClamp, kAddressBorder, kAddressMirrorOnce };
// kFilterAnisotropic is 3 and the numbering then jumps to 6, so 4 and 5 name no filter here.
enum Filter : uint32_t { kFilterNone = 0, kFilterPoint, kFilterLinear, kFilterAnisotropic, kFilterPyramidalQuad = 6, kFilterGaussianQuad };
enum ColorWrite : uint32_t { kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8 };
enum TextureOp : uint32_t {
  kTopDisable = 1, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopModulate2x, kTopModulate4x, kTopAdd,
  kTopAddSigned, kTopAddSigned2x, kTopSubtract, kTopAddSmooth, kTopBlendDiffuseAlpha, kTopBlendTextureAlpha,
  kTopBlendFactorAlpha, kTopBlendTextureAlphaPM, kTopBlendCurrentAlpha, kTopPreModulate,
  kTopModulateAlphaAddColor, kTopModulateColorAddAlpha, kTopModulateInvAlphaAddColor,
  kTopModulateInvColorAddAlpha, kTopBumpEnvMap, kTopBumpEnvMapLuminance, kTopDotProduct3, kTopMultiplyAdd, kTopLerp
};
// The low values select a source and the last two are modifier bits to OR in: kArgTexture |
// kArgComplement is 0x12, one minus the texture.
enum TextureArg : uint32_t {
  kArgDiffuse = 0, kArgCurrent, kArgTexture, kArgTFactor, kArgSpecular, kArgTemp, kArgConstant,
  kArgComplement = 0x10, kArgAlphaReplicate = 0x20
};

}  // namespace vel::gfx::fx
