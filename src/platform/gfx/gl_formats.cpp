/*
 * Translates the device's own formats, colours, primitive types and state values into the GL enums
 * and values the rest of the backend sends. The functions here are pure lookups that keep no state
 * and make no GL calls, so they can run in any order. State values arrive as raw 32-bit numbers
 * and are cast to their enum here. A number outside the enum gets a fixed fallback instead of an
 * error, while an unsupported format is reported through the valid flag.
 */
#include <epoxy/gl.h>

#include "platform/gfx/gl_backend.h"

namespace vel::gfx {

// The swizzle makes up for channels GL stores elsewhere or not at all: A8 lives in the red channel
// and is read back as alpha with black colour, and X8R8G8B8 reads alpha as 1 whatever its fourth
// byte holds. A format without a case returns with valid still false, so callers must test that
// before using the enums.
GlFormat GlFormatFor(Format f) {
  GlFormat g;
  switch (f) {
    case Format::A8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
      break;
    case Format::X8R8G8B8:
      g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true};
      break;
    case Format::V8U8:
      g = {GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, true};
      break;
    case Format::A8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, true};
      break;
    case Format::L8:
      g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, true};
      break;
    default: break;
  }
  return g;
}

// The colour is packed with alpha in the top byte, then red, green and blue: 0x80FF0000 gives r
// 1.0, g 0, b 0 and a 128/255, about 0.502.
ColorValue ToColorValue(Color c) {
  return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
          static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

GLenum GlPrimitive(PrimitiveType t) {
  switch (t) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
  }
  return GL_TRIANGLES;
}

namespace {

GLenum GlBlend(uint32_t b) {
  switch (static_cast<Blend>(b)) {
    case Blend::Zero: return GL_ZERO;
    case Blend::One: return GL_ONE;
    case Blend::SrcColor: return GL_SRC_COLOR;
    case Blend::InvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case Blend::SrcAlpha: return GL_SRC_ALPHA;
    case Blend::InvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case Blend::DestAlpha: return GL_DST_ALPHA;
    case Blend::InvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case Blend::DestColor: return GL_DST_COLOR;
    case Blend::InvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case Blend::SrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case Blend::BlendFactor: return GL_CONSTANT_COLOR;
    case Blend::InvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    case Blend::BothSrcAlpha: return GL_SRC_ALPHA;
    case Blend::BothInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
  }
  return GL_ONE;
}

}  // namespace

// When src is one of the BOTH factors, dst is ignored, because that factor fixes both halves of
// the equation.
void GlResolveBlend(uint32_t src, uint32_t dst, GLenum* s, GLenum* d) {
  if (src == static_cast<uint32_t>(Blend::BothSrcAlpha)) {
    *s = GL_SRC_ALPHA;
    *d = GL_ONE_MINUS_SRC_ALPHA;
  } else if (src == static_cast<uint32_t>(Blend::BothInvSrcAlpha)) {
    *s = GL_ONE_MINUS_SRC_ALPHA;
    *d = GL_SRC_ALPHA;
  } else {
    *s = GlBlend(src);
    *d = GlBlend(dst);
  }
}

GLenum GlBlendOp(uint32_t op) {
  switch (static_cast<BlendOp>(op)) {
    case BlendOp::Add: return GL_FUNC_ADD;
    case BlendOp::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min: return GL_MIN;
    case BlendOp::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum GlCmp(uint32_t c) {
  switch (static_cast<Cmp>(c)) {
    case Cmp::Never: return GL_NEVER;
    case Cmp::Less: return GL_LESS;
    case Cmp::Equal: return GL_EQUAL;
    case Cmp::LessEqual: return GL_LEQUAL;
    case Cmp::Greater: return GL_GREATER;
    case Cmp::NotEqual: return GL_NOTEQUAL;
    case Cmp::GreaterEqual: return GL_GEQUAL;
    case Cmp::AlwaysPass: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

// The Sat forms clamp at the ends of the stencil range and map to plain GL_INCR and GL_DECR; the
// unsuffixed forms wrap around and need the _WRAP enums.
GLenum GlStencilOp(uint32_t o) {
  switch (static_cast<StencilOp>(o)) {
    case StencilOp::Keep: return GL_KEEP;
    case StencilOp::Zero: return GL_ZERO;
    case StencilOp::Replace: return GL_REPLACE;
    case StencilOp::IncrSat: return GL_INCR;
    case StencilOp::DecrSat: return GL_DECR;
    case StencilOp::Invert: return GL_INVERT;
    case StencilOp::Incr: return GL_INCR_WRAP;
    case StencilOp::Decr: return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

}  // namespace vel::gfx
