#pragma once
// Value types of the graphics device: state names, state values, formats and the
// small records the device takes and returns.
//
// Every numeric value below is the one Direct3D 9 gives the same state, so code
// written against Direct3D (and documents that store raw state numbers) can pass
// its numbers straight through: RenderState::ColorWriteEnable takes the mask 7 for
// red, green and blue; SamplerState::MinFilter takes 1, 2 or 3 for point, linear and
// anisotropic; RenderState::ClipPlaneEnable takes a bit mask of planes.
//
// Value names that Xlib defines as macros are spelled differently here so this
// header mixes with X11 code: Cull::Off (NONE), TextureFilter::Off (NONE) and
// Cmp::AlwaysPass (ALWAYS).
#include <cstddef>
#include <cstdint>
#include <source_location>

#include "platform/gfx/math.h"

namespace vel::gfx {

// The place a call is made from: the device's calls take it as a defaulted last
// argument, so misuse reports name the caller's file and line.
using CallSite = std::source_location;

// Result codes. Ok is zero; every failure is negative.
enum class Result : int32_t {
  Ok = 0,
  InvalidCall = -1,     // bad arguments or a call the current state does not allow
  OutOfMemory = -2,     // resource creation failed
  NotAvailable = -3,    // format or feature not supported
  DeviceLost = -4,      // the device needs Reset before it can draw again
  WasStillDrawing = -5,
};
inline bool Succeeded(Result r) { return static_cast<int32_t>(r) >= 0; }
inline bool Failed(Result r) { return static_cast<int32_t>(r) < 0; }

// A 32-bit colour A8R8G8B8 (blue in the low byte), as vertex colours and clear
// colours are given.
using Color = uint32_t;
constexpr Color ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr Color ColorRgba(float r, float g, float b, float a) {
  auto c = [](float v) {
    return static_cast<uint32_t>((v <= 0.0f ? 0.0f : v >= 1.0f ? 1.0f : v) * 255.0f + 0.5f);
  };
  return ColorArgb(c(a), c(r), c(g), c(b));
}

// A colour of four floats (red, green, blue, alpha) as materials and lights use.
struct ColorValue {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const ColorValue&) const = default;
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

enum class Format : uint32_t {
  Unknown = 0,
  R8G8B8 = 20,
  A8R8G8B8 = 21,  // 32 bits; bytes in memory B, G, R, A
  X8R8G8B8 = 22,  // as A8R8G8B8, alpha ignored (reads as 255)
  A8 = 28,
  L8 = 50,
  V8U8 = 60,      // signed du/dv bump map; bytes in memory U, V
  D24S8 = 75,
  D24X8 = 77,
  D16 = 80,
  Index16 = 101,
  Index32 = 102,
};
// Bytes per pixel of a colour format (0 for depth or unknown formats).
uint32_t FormatBytesPerPixel(Format f);
bool IsDepthFormat(Format f);

enum class Pool : uint32_t {
  Default = 0,    // lives in GPU memory; recreated (contents lost) by Device::Reset
  Managed = 1,    // survives Reset with its contents
  SystemMem = 2,  // CPU memory only (offscreen plain surfaces, read-back targets)
  Scratch = 3,
};

// Usage flags (bit mask).
namespace Usage {
constexpr uint32_t RenderTarget = 0x1;
constexpr uint32_t DepthStencil = 0x2;
constexpr uint32_t WriteOnly = 0x8;
constexpr uint32_t Dynamic = 0x200;
constexpr uint32_t AutoGenMipmap = 0x400;
}  // namespace Usage

// Lock flags (bit mask).
namespace Lock {
constexpr uint32_t ReadOnly = 0x10;
constexpr uint32_t NoSysLock = 0x800;
constexpr uint32_t NoOverwrite = 0x1000;
constexpr uint32_t Discard = 0x2000;
}  // namespace Lock

// Clear flags (bit mask).
namespace Clear {
constexpr uint32_t Target = 0x1;
constexpr uint32_t ZBuffer = 0x2;
constexpr uint32_t Stencil = 0x4;
}  // namespace Clear

enum class ResourceType : uint32_t { Surface = 1, Volume = 2, Texture = 3, VertexBuffer = 6, IndexBuffer = 7 };

enum class PrimitiveType : uint32_t {
  PointList = 1,
  LineList = 2,
  LineStrip = 3,
  TriangleList = 4,
  TriangleStrip = 5,
  TriangleFan = 6,
};

// Flexible vertex format bits. A vertex holds, in this order: position (XYZ 12 bytes
// or XYZRHW 16 bytes), NORMAL (12), PSIZE (4), DIFFUSE (4, a Color), SPECULAR (4, a
// Color), then TexCount() texture coordinate sets of two floats each (or the size
// given by TexCoordSize).
namespace Fvf {
constexpr uint32_t PositionMask = 0x400E;
constexpr uint32_t XYZ = 0x002;
constexpr uint32_t XYZRHW = 0x004;
constexpr uint32_t XYZW = 0x4002;
constexpr uint32_t Normal = 0x010;
constexpr uint32_t PointSize = 0x020;
constexpr uint32_t Diffuse = 0x040;
constexpr uint32_t Specular = 0x080;
constexpr uint32_t TexCountMask = 0xF00;
constexpr uint32_t TexCountShift = 8;
constexpr uint32_t Tex0 = 0x000;
constexpr uint32_t Tex1 = 0x100;
constexpr uint32_t Tex2 = 0x200;
constexpr uint32_t Tex3 = 0x300;
constexpr uint32_t Tex4 = 0x400;
constexpr uint32_t Tex5 = 0x500;
constexpr uint32_t Tex6 = 0x600;
constexpr uint32_t Tex7 = 0x700;
constexpr uint32_t Tex8 = 0x800;
// Size codes of texture coordinate set i (2 floats is code 0, the default).
constexpr uint32_t TexCoordSize1(uint32_t i) { return 3u << (i * 2 + 16); }
constexpr uint32_t TexCoordSize2(uint32_t) { return 0u; }
constexpr uint32_t TexCoordSize3(uint32_t i) { return 1u << (i * 2 + 16); }
constexpr uint32_t TexCoordSize4(uint32_t i) { return 2u << (i * 2 + 16); }
constexpr uint32_t TexCount(uint32_t fvf) { return (fvf & TexCountMask) >> TexCountShift; }
// Floats in texture coordinate set i.
constexpr uint32_t TexCoordFloats(uint32_t fvf, uint32_t i) {
  switch ((fvf >> (i * 2 + 16)) & 3u) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 1;
    default: return 2;
  }
}
}  // namespace Fvf
// Size in bytes of one vertex of the format (0 for a format without position).
uint32_t FvfVertexSize(uint32_t fvf);

enum class TransformState : uint32_t {
  View = 2,
  Projection = 3,
  Texture0 = 16,  // Texture0 + stage, for stages 0..7
  World = 256,
};
constexpr TransformState TextureTransformState(uint32_t stage) {
  return static_cast<TransformState>(16 + stage);
}

enum class RenderState : uint32_t {
  ZEnable = 7,
  FillMode = 8,
  ShadeMode = 9,
  ZWriteEnable = 14,
  AlphaTestEnable = 15,
  LastPixel = 16,
  SrcBlend = 19,
  DestBlend = 20,
  CullMode = 22,
  ZFunc = 23,
  AlphaRef = 24,
  AlphaFunc = 25,
  DitherEnable = 26,
  AlphaBlendEnable = 27,
  FogEnable = 28,
  SpecularEnable = 29,
  FogColor = 34,
  FogTableMode = 35,
  FogStart = 36,
  FogEnd = 37,
  FogDensity = 38,
  RangeFogEnable = 48,
  StencilEnable = 52,
  StencilFail = 53,
  StencilZFail = 54,
  StencilPass = 55,
  StencilFunc = 56,
  StencilRef = 57,
  StencilMask = 58,
  StencilWriteMask = 59,
  TextureFactor = 60,
  Wrap0 = 128,
  Clipping = 136,
  Lighting = 137,
  Ambient = 139,
  FogVertexMode = 140,
  ColorVertex = 141,
  LocalViewer = 142,
  NormalizeNormals = 143,
  DiffuseMaterialSource = 145,
  SpecularMaterialSource = 146,
  AmbientMaterialSource = 147,
  EmissiveMaterialSource = 148,
  VertexBlend = 151,
  ClipPlaneEnable = 152,
  PointSize = 154,
  MultisampleAntialias = 161,
  MultisampleMask = 162,
  ColorWriteEnable = 168,
  BlendOp = 171,
  ScissorTestEnable = 174,
  SlopeScaleDepthBias = 175,
  BlendFactor = 193,
  DepthBias = 195,
  SeparateAlphaBlendEnable = 206,
  SrcBlendAlpha = 207,
  DestBlendAlpha = 208,
  BlendOpAlpha = 209,
};
constexpr uint32_t kRenderStateCount = 210;

// Float-valued render states (FogStart, PointSize, DepthBias, ...) carry the bits of
// the float, as Direct3D does.
uint32_t FloatBits(float f);
float BitsFloat(uint32_t u);

enum class TextureStageState : uint32_t {
  ColorOp = 1,
  ColorArg1 = 2,
  ColorArg2 = 3,
  AlphaOp = 4,
  AlphaArg1 = 5,
  AlphaArg2 = 6,
  BumpEnvMat00 = 7,  // float bits
  BumpEnvMat01 = 8,
  BumpEnvMat10 = 9,
  BumpEnvMat11 = 10,
  TexCoordIndex = 11,
  BumpEnvLScale = 22,  // float bits
  BumpEnvLOffset = 23,
  TextureTransformFlags = 24,
  ColorArg0 = 26,
  AlphaArg0 = 27,
  ResultArg = 28,
  Constant = 32,
};
constexpr uint32_t kStageStateCount = 33;

enum class SamplerState : uint32_t {
  AddressU = 1,
  AddressV = 2,
  AddressW = 3,
  BorderColor = 4,
  MagFilter = 5,
  MinFilter = 6,
  MipFilter = 7,
  MipMapLodBias = 8,  // float bits
  MaxMipLevel = 9,
  MaxAnisotropy = 10,
  SrgbTexture = 11,
};
constexpr uint32_t kSamplerStateCount = 14;

// Fixed-function texture stages and samplers the device offers.
constexpr uint32_t kMaxTextureStages = 8;
constexpr uint32_t kMaxClipPlanes = 6;
constexpr uint32_t kMaxLights = 8;
// Lights the generated pipeline evaluates at once (the first enabled ones).
constexpr uint32_t kMaxActiveLights = 4;

enum class TextureOp : uint32_t {
  Disable = 1,
  SelectArg1 = 2,
  SelectArg2 = 3,
  Modulate = 4,
  Modulate2x = 5,
  Modulate4x = 6,
  Add = 7,
  AddSigned = 8,
  AddSigned2x = 9,
  Subtract = 10,
  AddSmooth = 11,
  BlendDiffuseAlpha = 12,
  BlendTextureAlpha = 13,
  BlendFactorAlpha = 14,
  BlendTextureAlphaPM = 15,
  BlendCurrentAlpha = 16,
  PreModulate = 17,
  ModulateAlphaAddColor = 18,
  ModulateColorAddAlpha = 19,
  ModulateInvAlphaAddColor = 20,
  ModulateInvColorAddAlpha = 21,
  BumpEnvMap = 22,
  BumpEnvMapLuminance = 23,
  DotProduct3 = 24,
  MultiplyAdd = 25,
  Lerp = 26,
};

// Texture stage arguments: a source in the low bits, optionally with modifiers.
namespace TextureArg {
constexpr uint32_t SelectMask = 0x0F;
constexpr uint32_t Diffuse = 0;
constexpr uint32_t Current = 1;
constexpr uint32_t Texture = 2;
constexpr uint32_t TFactor = 3;
constexpr uint32_t Specular = 4;
constexpr uint32_t Temp = 5;
constexpr uint32_t Constant = 6;
constexpr uint32_t Complement = 0x10;
constexpr uint32_t AlphaReplicate = 0x20;
}  // namespace TextureArg

// TextureTransformFlags values.
namespace TextureTransform {
constexpr uint32_t Disable = 0;
constexpr uint32_t Count1 = 1;
constexpr uint32_t Count2 = 2;
constexpr uint32_t Count3 = 3;
constexpr uint32_t Count4 = 4;
constexpr uint32_t Projected = 256;
}  // namespace TextureTransform

enum class Blend : uint32_t {
  Zero = 1,
  One = 2,
  SrcColor = 3,
  InvSrcColor = 4,
  SrcAlpha = 5,
  InvSrcAlpha = 6,
  DestAlpha = 7,
  InvDestAlpha = 8,
  DestColor = 9,
  InvDestColor = 10,
  SrcAlphaSat = 11,
  BothSrcAlpha = 12,
  BothInvSrcAlpha = 13,
  BlendFactor = 14,
  InvBlendFactor = 15,
};

enum class BlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

// Culling by the winding seen on the render target with y pointing down: Ccw (the
// default) removes triangles whose vertices run counter-clockwise on screen.
enum class Cull : uint32_t { Off = 1, Cw = 2, Ccw = 3 };

enum class Cmp : uint32_t {
  Never = 1,
  Less = 2,
  Equal = 3,
  LessEqual = 4,
  Greater = 5,
  NotEqual = 6,
  GreaterEqual = 7,
  AlwaysPass = 8,
};

enum class StencilOp : uint32_t {
  Keep = 1,
  Zero = 2,
  Replace = 3,
  IncrSat = 4,
  DecrSat = 5,
  Invert = 6,
  Incr = 7,
  Decr = 8,
};

enum class FillMode : uint32_t { Point = 1, Wireframe = 2, Solid = 3 };
enum class ShadeMode : uint32_t { Flat = 1, Gouraud = 2 };
// Material colour sources (DiffuseMaterialSource and friends).
enum class MaterialSource : uint32_t { Material = 0, Color1 = 1, Color2 = 2 };

enum class TextureAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class TextureFilter : uint32_t { Off = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// ColorWriteEnable bits.
namespace ColorWrite {
constexpr uint32_t Red = 1;
constexpr uint32_t Green = 2;
constexpr uint32_t Blue = 4;
constexpr uint32_t Alpha = 8;
}  // namespace ColorWrite

// Viewport in render-target pixels; depth range min_z..max_z (0..1).
struct Viewport {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  float min_z = 0.0f, max_z = 1.0f;
  bool operator==(const Viewport&) const = default;
};

struct Material {
  ColorValue diffuse{};
  ColorValue ambient{};
  ColorValue specular{};
  ColorValue emissive{};
  float power = 0.0f;
  bool operator==(const Material&) const = default;
};

enum class LightType : uint32_t { Point = 1, Spot = 2, Directional = 3 };

// A light. Directional lights use direction (pointing from the light into the
// scene, world space); point lights use position, range and attenuation
// 1 / (attenuation0 + attenuation1 d + attenuation2 d^2). Spot lights are lit as
// point lights (their cone is not evaluated).
struct Light {
  LightType type = LightType::Directional;
  ColorValue diffuse{1, 1, 1, 0};
  ColorValue specular{};
  ColorValue ambient{};
  Vec3 position{};
  Vec3 direction{0, 0, 1};
  float range = 0.0f;
  float falloff = 0.0f;
  float attenuation0 = 0.0f;
  float attenuation1 = 0.0f;
  float attenuation2 = 0.0f;
  float theta = 0.0f;
  float phi = 0.0f;
};

struct SurfaceDesc {
  Format format = Format::Unknown;
  ResourceType type = ResourceType::Surface;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct BufferDesc {
  Format format = Format::Unknown;  // Index16/Index32 for index buffers
  ResourceType type = ResourceType::VertexBuffer;
  uint32_t usage = 0;
  Pool pool = Pool::Default;
  uint32_t size = 0;
  uint32_t fvf = 0;
};

// A locked rectangle: bits points at the first byte of the rectangle's top row;
// rows are pitch bytes apart.
struct LockedRect {
  int32_t pitch = 0;
  void* bits = nullptr;
};

// Texture operation capability bits: one bit per TextureOp, bit (op - 1).
constexpr uint32_t TexOpCap(TextureOp op) { return 1u << (static_cast<uint32_t>(op) - 1); }
namespace TexOpCaps {
constexpr uint32_t BumpEnvMap = 0x00200000;
}

// What the device can do, in the terms a Direct3D 9 device reports them.
struct Caps {
  uint32_t max_texture_width = 0;
  uint32_t max_texture_height = 0;
  uint32_t max_texture_aspect_ratio = 0;
  uint32_t max_anisotropy = 1;
  uint32_t max_texture_blend_stages = kMaxTextureStages;
  uint32_t max_simultaneous_textures = kMaxTextureStages;
  uint32_t max_user_clip_planes = kMaxClipPlanes;
  uint32_t max_active_lights = kMaxActiveLights;
  uint32_t max_primitive_count = 0xFFFFFF;
  uint32_t max_vertex_index = 0xFFFFFF;
  uint32_t max_streams = 1;
  uint32_t texture_op_caps = 0;  // TexOpCap bits
  uint32_t src_blend_caps = 0;   // bit (Blend - 1)
  uint32_t dest_blend_caps = 0;
  uint32_t texture_filter_caps = 0;  // min/mag point, linear, anisotropic; mip point, linear
  uint32_t texture_address_caps = 0; // bit (TextureAddress - 1)
  bool pow2_textures_required = false;
  bool separate_alpha_blend = true;
  bool scissor_test = true;
  bool hardware_transform_and_light = true;
  // Pixel programs are GLSL 330 fragment stages (see PixelStage); this is the
  // version number a Direct3D caller compares against (2.0 and 3.0 pass).
  uint32_t pixel_shader_version = 0xFFFF0300;
  uint32_t vertex_shader_version = 0xFFFE0000;
};

}  // namespace vel::gfx
