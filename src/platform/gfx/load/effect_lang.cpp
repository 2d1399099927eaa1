/*
 * Turns the text of an effect file into an EffectDesc holding parameters, shared GLSL, and
 * techniques whose passes carry states and a pixel stage. ParseEffect turns away oversized,
 * compiled and binary input, then runs a Parser that pulls tokens from its Lexer with one token of
 * lookahead. State names and values are looked up in constant tables that supply the numeric
 * codes. Pixel sources are composed only after the whole text has been read, so a pass may use
 * parameters and GLSL blocks declared further down, whereas a texture named in a state must
 * already be declared. Any syntax error is thrown as an EffectError and comes back as a failed
 * result with its line number.
 */
#include "platform/gfx/load/effect_lang.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vel::gfx {

namespace {

// Leaves the parser only as far as ParseEffect, which catches this type alone; other exceptions,
// such as a failed allocation, pass through to the caller.
struct EffectError {
  uint32_t line;
  std::string message;
};

// Folds ASCII letters only and ignores the locale. State names, their values, true, false and NULL
// are compared this way, while keywords, type names and parameter names must match exactly. The
// size test comes first because std::equal is given no end for b.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// ---------------------------------------------------------------- tokens

enum class Tok { End, Ident, Number, String, Raw, Punct };

// Owns a copy of its text, so it stays valid after the lexer moves on. A default token has kind
// End, which is what Read returns when the input runs out.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // identifier, string contents, raw block contents, punctuation, number as written
  double number = 0;
  // True for plain digits and hex. A point, an exponent or an f suffix clears it, so 2.0 is
  // refused where a whole number is needed.
  bool integral = false;
  uint32_t line = 1;
  uint32_t rawLine = 1;  // raw blocks: the line their contents start on
};

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  // The reference points at the one lookahead slot. Next moves out of that slot and a later Peek
  // overwrites it, so copy anything needed from the token before advancing.
  const Token& Peek() {
    if (!hasPeek_) {
      peek_ = Read();
      hasPeek_ = true;
    }
    return peek_;
  }
  Token Next() {
    Peek();
    hasPeek_ = false;
    // The line is kept because peek_ no longer counts once it is taken, and Line still has to name
    // it.
    last_ = peek_.line;
    return std::move(peek_);
  }
  // Gives the line of the waiting token if there is one, otherwise that of the token last taken.
  // Whether a caller has peeked therefore decides which line an error names.
  uint32_t Line() const { return hasPeek_ ? peek_.line : last_; }

 private:
  // Uses the scanning position, not Line(), because the token being read has not been handed out
  // yet.
  [[noreturn]] void Fail(const std::string& why) const { throw EffectError{line_, why}; }
  // Past the end this yields '\0', so lookahead of one or two characters needs no bounds check of
  // its own.
  char At(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

  void SkipSpace() {
    for (;;) {
      const char c = At(pos_);
      if (pos_ >= s_.size()) return;
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && At(pos_ + 1) == '/') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '/' && At(pos_ + 1) == '*') {
        // Comments do not nest. The opening line is remembered because line_ has reached the end
        // of the text by the time a missing terminator is noticed.
        const uint32_t startLine = line_;
        pos_ += 2;
        while (pos_ < s_.size() && !(s_[pos_] == '*' && At(pos_ + 1) == '/')) {
          if (s_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (pos_ >= s_.size()) throw EffectError{startLine, "unterminated comment"};
        pos_ += 2;
      } else {
        return;
      }
    }
  }

  // The order of the tests matters: a raw block begins with the letter R and would otherwise be
  // read as an identifier, and digits are identifier characters that may not come first.
  Token Read() {
    SkipSpace();
    Token t;
    // Taken after the spaces are skipped, so it is the line the token starts on, even for a raw
    // block that spans many lines.
    t.line = line_;
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    const auto isIdent = [&](char ch) {
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_' || isDigit(ch);
    };

    if (c == 'R' && At(pos_ + 1) == '"') return Raw(t);
    if (isIdent(c) && !isDigit(c)) {
      const std::size_t b = pos_;
      while (isIdent(At(pos_))) ++pos_;
      t.kind = Tok::Ident;
      t.text = s_.substr(b, pos_ - b);
      return t;
    }
    // A number may start with a digit, a minus or a point, as in 5, -5, .5 and -.5. A minus with
    // no number behind it falls through to the error at the end, and a leading plus is not
    // accepted.
    if (isDigit(c) || ((c == '-' || c == '.') && (isDigit(At(pos_ + 1)) || (At(pos_ + 1) == '.' && isDigit(At(pos_ + 2)))))) {
      return Number(t);
    }
    if (c == '"') {
      // Strings have no escapes and may not cross a line, so a backslash is kept as an ordinary
      // character.
      const std::size_t b = ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\n') ++pos_;
      if (At(pos_) != '"') Fail("unterminated string");
      t.kind = Tok::String;
      t.text = s_.substr(b, pos_ - b);
      ++pos_;
      return t;
    }
    // strchr also finds the terminating zero of its list, so a '\0' character has to be excluded
    // separately.
    if (std::strchr("{}()[]<>=;,:|", c) && c != '\0') {
      ++pos_;
      t.kind = Tok::Punct;
      t.text = std::string(1, c);
      return t;
    }
    // Characters outside printable ASCII are reported by code. The cast to unsigned char makes
    // byte 0xE9 print as 233 and not as a negative number.
    Fail(c >= 0x20 && c < 0x7F ? std::string("unexpected character '") + c + "'"
                               : "unexpected character (code " + std::to_string(static_cast<unsigned char>(c)) + ")");
  }

  Token Number(Token& t) {
    const std::size_t b = pos_;
    bool neg = false;
    // The sign is stepped over by hand for the hex branch only. The decimal branch starts again
    // from b, because from_chars reads a leading minus itself.
    if (s_[pos_] == '-') {
      neg = true;
      ++pos_;
    }
    if (At(pos_) == '0' && (At(pos_ + 1) == 'x' || At(pos_ + 1) == 'X')) {
      pos_ += 2;
      const std::size_t h = pos_;
      while (std::isxdigit(static_cast<unsigned char>(At(pos_)))) ++pos_;
      // Parsed into 64 bits so that values beyond 32 bits are noticed: 0xFFFFFFFF passes,
      // 0x1FFFFFFFF fails. A bare 0x is caught by h == pos_. An f is a digit here, so 0x1f is 31.
      uint64_t v = 0;
      const auto r = std::from_chars(s_.data() + h, s_.data() + pos_, v, 16);
      if (h == pos_ || r.ec != std::errc() || v > 0xFFFFFFFFull) Fail("malformed number '" + std::string(s_.substr(b, pos_ - b)) + "'");
      t.number = neg ? -double(v) : double(v);
      t.integral = true;
    } else {
      bool integral = true;
      // Gathers anything that looks like part of a number and leaves the strict check to
      // from_chars. An e counts only with a digit, or a sign and a digit, behind it.
      while (pos_ < s_.size()) {
        const char ch = s_[pos_];
        if (ch >= '0' && ch <= '9') {
          ++pos_;
        } else if (ch == '.') {
          integral = false;
          ++pos_;
        } else if ((ch == 'e' || ch == 'E') &&
                   ((At(pos_ + 1) >= '0' && At(pos_ + 1) <= '9') ||
                    ((At(pos_ + 1) == '-' || At(pos_ + 1) == '+') && At(pos_ + 2) >= '0' && At(pos_ + 2) <= '9'))) {
          integral = false;
          // Steps over the e and the character after it, so in 1e-3 the sign is passed and the
          // loop goes on at the 3.
          pos_ += 2;
        } else {
          break;
        }
      }
      const char* first = s_.data() + b;
      const char* last = s_.data() + pos_;
      const auto r = std::from_chars(first, last, t.number);
      // The end pointer catches leftovers: in 1.2.3 the conversion stops at the second point, so
      // the whole text is reported as malformed. A value too large for a double, such as 1e999,
      // fails through ec.
      if (r.ec != std::errc() || r.ptr != last || !std::isfinite(t.number)) {
        Fail("malformed number '" + std::string(first, last) + "'");
      }
      if (At(pos_) == 'f' || At(pos_) == 'F') {
        integral = false;
        // The suffix is consumed after the conversion, which would not understand it, but it still
        // ends up in the token's text.
        ++pos_;
      }
      t.integral = integral;
    }
    t.kind = Tok::Number;
    t.text = s_.substr(b, pos_ - b);
    return t;
  }

  // R"delim( ... )delim" -- the contents are taken as they are.
  Token Raw(Token& t) {
    pos_ += 2;
    const std::size_t d = pos_;
    // The delimiter is whatever stands between the quote and the parenthesis. Its length is
    // bounded, and spaces, quotes, backslashes and line ends stop it, so a stray R" fails at once.
    while (pos_ < s_.size() && s_[pos_] != '(' && pos_ - d <= 16) {
      const char ch = s_[pos_];
      if (ch == ' ' || ch == ')' || ch == '\\' || ch == '"' || ch == '\n' || ch == '\t') break;
      ++pos_;
    }
    if (At(pos_) != '(') Fail("malformed raw block: expected R\"(...)\" or R\"delimiter(...)delimiter\"");
    // Only this exact sequence ends the block. With the delimiter x, the contents may hold )"
    // freely and end at )x".
    const std::string close = ")" + std::string(s_.substr(d, pos_ - d)) + "\"";
    ++pos_;
    t.rawLine = line_;
    const std::size_t end = s_.find(close, pos_);
    if (end == std::string_view::npos) Fail("unterminated raw block (missing " + close + ")");
    t.kind = Tok::Raw;
    t.text = s_.substr(pos_, end - pos_);
    // The search jumped over the contents, so their line ends are added here; without this, later
    // tokens and errors would carry line numbers that are too low.
    line_ += static_cast<uint32_t>(std::count(t.text.begin(), t.text.end(), '\n'));
    pos_ = end + close.size();
    return t;
  }

  // A view, so the text has to outlive the lexer.
  std::string_view s_;
  std::size_t pos_ = 0;
  uint32_t line_ = 1;
  Token peek_;
  bool hasPeek_ = false;
  uint32_t last_ = 1;
};

// ---------------------------------------------------------------- state tables

struct ValueName {
  const char* name;
  uint32_t value;
};
// Decides how StateValue reads the right-hand side. Bool and Enum take one name, Flags takes names
// joined with |, Number and Float take no names, and Texture takes a parameter name.
enum class Kind { Bool, Enum, Flags, Number, Float, Texture };
// One row of a state table: the spelling in the language, the code stored in the result, and the
// names allowed as values. The list is empty for kinds that accept no named values.
struct StateInfo {
  const char* name;
  uint32_t code;
  Kind kind;
  std::span<const ValueName> values;
};

using namespace fx;

constexpr ValueName kBoolValues[] = {{"True", 1}, {"False", 0}};
constexpr ValueName kZValues[] = {{"True", 1}, {"False", 0}, {"UseW", 2}};
constexpr ValueName kFillValues[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}};
constexpr ValueName kShadeValues[] = {{"Flat", 1}, {"Gouraud", 2}, {"Phong", 3}};
constexpr ValueName kBlendValues[] = {
    {"Zero", kBlendZero}, {"One", kBlendOne}, {"SrcColor", kBlendSrcColor}, {"InvSrcColor", kBlendInvSrcColor},
    {"SrcAlpha", kBlendSrcAlpha}, {"InvSrcAlpha", kBlendInvSrcAlpha}, {"DestAlpha", kBlendDestAlpha},
    {"InvDestAlpha", kBlendInvDestAlpha}, {"DestColor", kBlendDestColor}, {"InvDestColor", kBlendInvDestColor},
    {"SrcAlphaSat", kBlendSrcAlphaSat}, {"BothSrcAlpha", kBlendBothSrcAlpha},
    {"BothInvSrcAlpha", kBlendBothInvSrcAlpha}, {"BlendFactor", kBlendBlendFactor},
    {"InvBlendFactor", kBlendInvBlendFactor}};
constexpr ValueName kBlendOpValues[] = {
    {"Add", kOpAdd}, {"Subtract", kOpSubtract}, {"RevSubtract", kOpRevSubtract}, {"Min", kOpMin}, {"Max", kOpMax}};
constexpr ValueName kCullValues[] = {{"None", kCullNone}, {"CW", kCullCW}, {"CCW", kCullCCW}};
constexpr ValueName kCmpValues[] = {{"Never", kCmpNever}, {"Less", kCmpLess}, {"Equal", kCmpEqual},
                                    {"LessEqual", kCmpLessEqual}, {"Greater", kCmpGreater},
                                    {"NotEqual", kCmpNotEqual}, {"GreaterEqual", kCmpGreaterEqual},
                                    {"Always", kCmpAlways}};
constexpr ValueName kColorWriteValues[] = {
    {"Red", kWriteRed}, {"Green", kWriteGreen}, {"Blue", kWriteBlue}, {"Alpha", kWriteAlpha}};
constexpr ValueName kAddressValues[] = {{"Wrap", kAddressWrap}, {"Mirror", kAddressMirror}, {"Clamp", kAddressClamp},
                                        {"Border", kAddressBorder}, {"MirrorOnce", kAddressMirrorOnce}};
constexpr ValueName kFilterValues[] = {{"None", kFilterNone}, {"Point", kFilterPoint}, {"Linear", kFilterLinear},
                                       {"Anisotropic", kFilterAnisotropic}, {"PyramidalQuad", kFilterPyramidalQuad},
                                       {"GaussianQuad", kFilterGaussianQuad}};
constexpr ValueName kTopValues[] = {
    {"Disable", kTopDisable}, {"SelectArg1", kTopSelectArg1}, {"SelectArg2", kTopSelectArg2},
    {"Modulate", kTopModulate}, {"Modulate2x", kTopModulate2x}, {"Modulate4x", kTopModulate4x}, {"Add", kTopAdd},
    {"AddSigned", kTopAddSigned}, {"AddSigned2x", kTopAddSigned2x}, {"Subtract", kTopSubtract},
    {"AddSmooth", kTopAddSmooth}, {"BlendDiffuseAlpha", kTopBlendDiffuseAlpha},
    {"BlendTextureAlpha", kTopBlendTextureAlpha}, {"BlendFactorAlpha", kTopBlendFactorAlpha},
    {"BlendTextureAlphaPM", kTopBlendTextureAlphaPM}, {"BlendCurrentAlpha", kTopBlendCurrentAlpha},
    {"PreModulate", kTopPreModulate}, {"ModulateAlpha_AddColor", kTopModulateAlphaAddColor},
    {"ModulateColor_AddAlpha", kTopModulateColorAddAlpha}, {"ModulateInvAlpha_AddColor", kTopModulateInvAlphaAddColor},
    {"ModulateInvColor_AddAlpha", kTopModulateInvColorAddAlpha}, {"BumpEnvMap", kTopBumpEnvMap},
    {"BumpEnvMapLuminance", kTopBumpEnvMapLuminance}, {"DotProduct3", kTopDotProduct3},
    {"MultiplyAdd", kTopMultiplyAdd}, {"Lerp", kTopLerp}};
// Complement and AlphaReplicate are modifiers to be joined to a source, as in Texture |
// Complement, which is why the argument states are of kind Flags.
constexpr ValueName kArgValues[] = {{"Diffuse", kArgDiffuse}, {"Current", kArgCurrent}, {"Texture", kArgTexture},
                                    {"TFactor", kArgTFactor}, {"Specular", kArgSpecular}, {"Temp", kArgTemp},
                                    {"Constant", kArgConstant}, {"Complement", kArgComplement},
                                    {"AlphaReplicate", kArgAlphaReplicate}};
// The counts are plain numbers and not separate bits: Count2 | Projected gives 258, but Count1 |
// Count2 gives 3, the same as Count3.
constexpr ValueName kTransformFlagValues[] = {{"Disable", 0}, {"Count1", 1}, {"Count2", 2}, {"Count3", 3},
                                              {"Count4", 4}, {"Projected", 256}};

// Pass searches this table first, then the sampler states, then the stage states. A name has to be
// unique across all three regardless of case, or the later entry could not be reached from a pass.
constexpr StateInfo kRenderStates[] = {
    {"ZEnable", kZEnable, Kind::Enum, kZValues},
    {"FillMode", kFillMode, Kind::Enum, kFillValues},
    {"ShadeMode", kShadeMode, Kind::Enum, kShadeValues},
    {"ZWriteEnable", kZWriteEnable, Kind::Bool, kBoolValues},
    {"AlphaTestEnable", kAlphaTestEnable, Kind::Bool, kBoolValues},
    {"SrcBlend", kSrcBlend, Kind::Enum, kBlendValues},
    {"DestBlend", kDestBlend, Kind::Enum, kBlendValues},
    {"CullMode", kCullMode, Kind::Enum, kCullValues},
    {"ZFunc", kZFunc, Kind::Enum, kCmpValues},
    {"AlphaRef", kAlphaRef, Kind::Number, {}},
    {"AlphaFunc", kAlphaFunc, Kind::Enum, kCmpValues},
    {"DitherEnable", kDitherEnable, Kind::Bool, kBoolValues},
    {"AlphaBlendEnable", kAlphaBlendEnable, Kind::Bool, kBoolValues},
    {"FogEnable", kFogEnable, Kind::Bool, kBoolValues},
    {"SpecularEnable", kSpecularEnable, Kind::Bool, kBoolValues},
    {"StencilEnable", kStencilEnable, Kind::Bool, kBoolValues},
    {"TextureFactor", kTextureFactor, Kind::Number, {}},
    {"Lighting", kLighting, Kind::Bool, kBoolValues},
    {"Ambient", kAmbient, Kind::Number, {}},
    {"NormalizeNormals", kNormalizeNormals, Kind::Bool, kBoolValues},
    {"ClipPlaneEnable", kClipPlaneEnable, Kind::Number, {}},
    {"ColorWriteEnable", kColorWriteEnable, Kind::Flags, kColorWriteValues},
    {"BlendOp", kBlendOp, Kind::Enum, kBlendOpValues},
    {"ScissorTestEnable", kScissorTestEnable, Kind::Bool, kBoolValues},
    {"BlendFactor", kBlendFactor, Kind::Number, {}},
    {"SeparateAlphaBlendEnable", kSeparateAlphaBlendEnable, Kind::Bool, kBoolValues},
    {"SrcBlendAlpha", kSrcBlendAlpha, Kind::Enum, kBlendValues},
    {"DestBlendAlpha", kDestBlendAlpha, Kind::Enum, kBlendValues},
    {"BlendOpAlpha", kBlendOpAlpha, Kind::Enum, kBlendOpValues},
};
// Serves sampler_state blocks as well as passes, so an entry added here becomes legal in both.
constexpr StateInfo kSamplerStates[] = {
    {"Texture", kTexture, Kind::Texture, {}},
    {"AddressU", kAddressU, Kind::Enum, kAddressValues},
    {"AddressV", kAddressV, Kind::Enum, kAddressValues},
    {"AddressW", kAddressW, Kind::Enum, kAddressValues},
    {"BorderColor", kBorderColor, Kind::Number, {}},
    {"MagFilter", kMagFilter, Kind::Enum, kFilterValues},
    {"MinFilter", kMinFilter, Kind::Enum, kFilterValues},
    {"MipFilter", kMipFilter, Kind::Enum, kFilterValues},
    {"MipMapLodBias", kMipMapLodBias, Kind::Float, {}},
    {"MaxMipLevel", kMaxMipLevel, Kind::Number, {}},
    {"MaxAnisotropy", kMaxAnisotropy, Kind::Number, {}},
    {"SRGBTexture", kSrgbTexture, Kind::Bool, kBoolValues},
};
// Reached only from a pass, where an optional index in brackets selects the stage.
constexpr StateInfo kStageStates[] = {
    {"ColorOp", kColorOp, Kind::Enum, kTopValues},
    {"ColorArg0", kColorArg0, Kind::Flags, kArgValues},
    {"ColorArg1", kColorArg1, Kind::Flags, kArgValues},
    {"ColorArg2", kColorArg2, Kind::Flags, kArgValues},
    {"AlphaOp", kAlphaOp, Kind::Enum, kTopValues},
    {"AlphaArg0", kAlphaArg0, Kind::Flags, kArgValues},
    {"AlphaArg1", kAlphaArg1, Kind::Flags, kArgValues},
    {"AlphaArg2", kAlphaArg2, Kind::Flags, kArgValues},
    {"ResultArg", kResultArg, Kind::Flags, kArgValues},
    {"TexCoordIndex", kTexCoordIndex, Kind::Number, {}},
    {"TextureTransformFlags", kTextureTransformFlags, Kind::Flags, kTransformFlagValues},
};

// Returns a pointer into a constant table, valid for the life of the program, or null if the name
// is unknown. Each caller turns null into an error that quotes the name.
const StateInfo* FindState(std::span<const StateInfo> table, std::string_view name) {
  for (const StateInfo& s : table) {
    if (IEquals(s.name, name)) return &s;
  }
  return nullptr;
}

// Names a parameter may not take: GLSL keywords and reserved words, and the
// names of the pixel stage contract.
bool IsReservedName(std::string_view n) {
  // Parameter names become GLSL uniforms, so a clash would surface only when the shader is
  // compiled. The last entries are the inputs and output that ComposePixelSource declares; a new
  // one there belongs in this list too.
  static constexpr const char* kReserved[] = {
      "attribute", "const", "uniform", "varying", "layout", "centroid", "flat", "smooth", "noperspective", "patch",
      "sample", "break", "continue", "do", "for", "while", "switch", "case", "default", "if", "else", "subroutine",
      "in", "out", "inout", "float", "double", "int", "void", "bool", "true", "false", "invariant", "discard",
      "return", "mat2", "mat3", "mat4", "vec2", "vec3", "vec4", "ivec2", "ivec3", "ivec4", "bvec2", "bvec3",
      "bvec4", "uint", "uvec2", "uvec3", "uvec4", "lowp", "mediump", "highp", "precision", "sampler1D",
      "sampler2D", "sampler3D", "samplerCube", "struct", "common", "partition", "active", "asm", "class", "union",
      "enum", "typedef", "template", "this", "packed", "goto", "inline", "noinline", "volatile", "public", "static",
      "extern", "external", "interface", "long", "short", "half", "fixed", "unsigned", "superp", "input", "output",
      "filter", "sizeof", "cast", "namespace", "using", "row_major", "texture", "main", "fragColor", "vDiffuse",
      "vSpecular", "vTex0", "vTex1", "vTex2", "vTex3"};
  // GLSL reserves the gl_ prefix and any name containing two underscores in a row.
  if (n.starts_with("gl_") || n.find("__") != std::string_view::npos) return true;
  return std::any_of(std::begin(kReserved), std::end(kReserved), [&](const char* r) { return n == r; });
}

// ---------------------------------------------------------------- parser

class Parser {
 public:
  explicit Parser(std::string_view text) : lx_(text) {}

  // Reads top-level items until the end of the text. The fx_ member is moved out at the end, so a
  // Parser can be used only once.
  EffectDesc File() {
    for (;;) {
      const Token& t = lx_.Peek();
      if (t.kind == Tok::End) break;
      // Stray semicolons are skipped, which lets a technique be closed with }; as well as }.
      if (t.kind == Tok::Punct && t.text == ";") {
        lx_.Next();
        continue;
      }
      if (t.kind != Tok::Ident) Fail("expected a parameter, technique or glsl block");
      if (t.text == "technique") {
        // The keyword is only peeked at here and Technique consumes it, whereas the glsl branch
        // takes its own keyword first.
        Technique();
      } else if (t.text == "glsl") {
        lx_.Next();
        const Token raw = lx_.Next();
        if (raw.kind != Tok::Raw) Fail("expected a raw block R\"(...)\" after glsl");
        fx_.sharedGlsl.push_back({raw.text, raw.rawLine});
        Expect(";");
      } else {
        Parameter();
      }
    }
    if (fx_.techniques.empty()) Fail("the effect has no technique");
    std::size_t total = 0;
    for (EffectTechnique& t : fx_.techniques) {
      for (EffectPass& p : t.passes) {
        if (p.pixelBody.empty()) continue;
        p.pixelSource = ComposePixelSource(fx_, p.pixelBody, p.pixelLine);
        total += p.pixelSource.size();
        // Each composed source repeats every uniform and every shared block, so the total grows
        // with the number of passes: 100 passes sharing a 10,000-byte block reach 1,000,000 bytes
        // before their own code. The pass's line is thrown directly because the lexer already
        // stands at the end.
        if (total > kMaxEffectSourceBytes) throw EffectError{p.line, "the pixel stages are too large"};
      }
    }
    return std::move(fx_);
  }

 private:
  [[noreturn]] void Fail(const std::string& why) { throw EffectError{lx_.Line(), why}; }

  // Only looks and never consumes, so it can be used to test for optional parts.
  bool IsPunct(const char* p) {
    const Token& t = lx_.Peek();
    return t.kind == Tok::Punct && t.text == p;
  }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(std::string("expected '") + p + "'" + Found());
    lx_.Next();
  }
  // Words the tail of an error message from the next token. A raw block is named without its
  // contents, which may run to many lines, and the end has no text to quote.
  std::string Found() {
    const Token& t = lx_.Peek();
    switch (t.kind) {
      case Tok::End: return " at the end of the file";
      case Tok::Raw: return " before a raw block";
      case Tok::String: return " before \"" + t.text + "\"";
      default: return " before '" + t.text + "'";
    }
  }
  std::string Ident(const char* what) {
    if (lx_.Peek().kind != Tok::Ident) Fail(std::string("expected ") + what + Found());
    return lx_.Next().text;
  }
  // Accepts 3 or 0x10 but not 3.0, which is not marked integral. The range is checked before the
  // cast, since converting an out-of-range double to an integer is undefined.
  uint32_t UInt(const char* what) {
    const Token& t = lx_.Peek();
    if (t.kind != Tok::Number || !t.integral || t.number < 0 || t.number > 4294967295.0) {
      Fail(std::string("expected ") + what + Found());
    }
    return static_cast<uint32_t>(lx_.Next().number);
  }

  // Parses an optional list such as < string name = "x"; >. Without the opening bracket it
  // consumes nothing and returns an empty list, so callers need not test first.
  std::vector<EffectAnnotation> Annotations() {
    std::vector<EffectAnnotation> out;
    if (!IsPunct("<")) return out;
    lx_.Next();
    while (!IsPunct(">")) {
      EffectAnnotation a;
      a.type = Ident("an annotation type");
      if (a.type != "string" && a.type != "float" && a.type != "int" && a.type != "bool") {
        Fail("annotation type must be string, float, int or bool, not '" + a.type + "'");
      }
      a.name = Ident("an annotation name");
      Expect("=");
      // Taken as a copy because it is still needed after the lexer advances. With nothing peeked,
      // the errors below name the line of this value.
      const Token v = lx_.Next();
      if (a.type == "string") {
        if (v.kind != Tok::String) Fail("annotation '" + a.name + "' needs a string value");
      } else if (a.type == "bool" && v.kind == Tok::Ident && (IEquals(v.text, "true") || IEquals(v.text, "false"))) {
        // A bool may be written as true or false, or as a number, which the next branch handles.
        a.number = IEquals(v.text, "true") ? 1.0f : 0.0f;
      } else if (v.kind == Tok::Number && std::fabs(v.number) <= static_cast<double>(std::numeric_limits<float>::max())) {
        a.number = static_cast<float>(v.number);
      } else {
        Fail("annotation '" + a.name + "' needs a " + a.type + " value");
      }
      // Keeps the value as written, next to the converted number: 0x10 stays "0x10" here while
      // number is 16.
      a.value = v.text;
      out.push_back(std::move(a));
      Expect(";");
    }
    lx_.Next();
    return out;
  }

  // Numbers of an initialiser: a number, `{ ... }` lists (nested for
  // arrays) or constructors like float4(1, 0, 0, 1).
  void Values(std::vector<float>& out, int depth) {
    // Each nested list or constructor is one more recursive call, so this limit bounds the stack
    // that a hostile run of braces could use.
    if (depth > 8) Fail("initialiser nested too deeply");
    const Token& t = lx_.Peek();
    if (t.kind == Tok::Number) {
      const double v = lx_.Next().number;
      // Checked before the narrowing, because a double outside the range of float has no defined
      // conversion.
      if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) Fail("number out of range");
      out.push_back(static_cast<float>(v));
    } else if (t.kind == Tok::Ident && (IEquals(t.text, "true") || IEquals(t.text, "false"))) {
      out.push_back(IEquals(lx_.Next().text, "true") ? 1.0f : 0.0f);
    } else if (IsPunct("{") || t.kind == Tok::Ident) {
      const bool brace = IsPunct("{");
      if (!brace) {
        const std::string ctor = lx_.Next().text;
        // The constructor only has to name a known type, and its arguments are not counted here.
        // As float4(1) adds a single value and not four, the total in Parameter comes out short
        // and is refused there.
        if (!ParseType(ctor)) Fail("unknown constructor '" + ctor + "'");
      }
      const char* close = brace ? "}" : ")";
      Expect(brace ? "{" : "(");
      while (!IsPunct(close)) {
        Values(out, depth + 1);
        // Tested after every element, so a huge list stops early instead of filling memory first.
        if (out.size() > 4096) Fail("initialiser too long");
        // A comma returns to the loop test, so a trailing one is accepted: { 1, 2, } yields two
        // values.
        if (!IsPunct(",")) break;
        lx_.Next();
      }
      Expect(close);
    } else {
      Fail("expected a value" + Found());
    }
  }

  // Matches exactly, including case, and maps several spellings to one type, such as matrix to
  // Float4x4. Values uses it too, to recognise constructor names.
  static std::optional<EffectParamType> ParseType(std::string_view t) {
    if (t == "float" || t == "float1") return EffectParamType::Float;
    if (t == "float2") return EffectParamType::Float2;
    if (t == "float3") return EffectParamType::Float3;
    if (t == "float4") return EffectParamType::Float4;
    if (t == "float4x4" || t == "matrix") return EffectParamType::Float4x4;
    if (t == "texture" || t == "texture2D" || t == "Texture2D") return EffectParamType::Texture;
    if (t == "sampler" || t == "sampler2D") return EffectParamType::Sampler;
    return std::nullopt;
  }

  // Reads one declaration whose optional parts come in a fixed order: array size, semantic,
  // annotations, initial value. The parameter is registered only after the closing semicolon, so
  // it cannot refer to itself.
  void Parameter() {
    std::string typeName = Ident("a type");
    while (typeName == "uniform" || typeName == "shared" || typeName == "extern") typeName = Ident("a type");
    const auto type = ParseType(typeName);
    if (!type) Fail("unknown type '" + typeName + "'");
    EffectParam p;
    p.type = *type;
    p.line = lx_.Line();
    p.name = Ident("a parameter name");
    if (IsReservedName(p.name)) Fail("'" + p.name + "' is reserved and cannot name a parameter");
    if (paramIndex_.count(p.name)) Fail("parameter '" + p.name + "' is declared twice");
    if (fx_.params.size() >= kMaxEffectParams) Fail("too many parameters");
    if (IsPunct("[")) {
      lx_.Next();
      p.arrayCount = UInt("an array size");
      // Zero is refused because an arrayCount of 0 means the parameter is not an array. A size of
      // 1 is kept and still declared as an array.
      if (p.arrayCount == 0 || p.arrayCount > 1024) Fail("array size must be 1 to 1024");
      if (!p.IsNumeric()) Fail("arrays of textures or samplers are not supported");
      Expect("]");
    }
    if (IsPunct(":")) {
      lx_.Next();
      p.semantic = Ident("a semantic");
    }
    p.annotations = Annotations();
    if (IsPunct("=")) {
      lx_.Next();
      if (p.type == EffectParamType::Sampler) {
        SamplerState(p);
      } else if (p.type == EffectParamType::Texture) {
        Fail("a texture parameter takes no initial value");
      } else {
        Values(p.defaults, 0);
        // Defaults are all or nothing: the list is either left empty or holds exactly as many
        // floats as the parameter needs, so later code never meets a partly filled one.
        if (p.defaults.size() != p.FloatCount()) {
          Fail("'" + p.name + "' needs " + std::to_string(p.FloatCount()) + " initial values, not " +
               std::to_string(p.defaults.size()));
        }
      }
    }
    Expect(";");
    // The index is the size before push_back, which is where the parameter lands. Parameters are
    // only ever appended, so stored indices stay right.
    paramIndex_.emplace(p.name, fx_.params.size());
    fx_.params.push_back(std::move(p));
  }

  void SamplerState(EffectParam& p) {
    if (Ident("sampler_state") != "sampler_state") Fail("a sampler is initialised with sampler_state { ... }");
    Expect("{");
    while (!IsPunct("}")) {
      EffectState s = Assignment(kSamplerStates, "sampler state");
      // The texture is recorded separately as well as in the state list. If it is assigned more
      // than once, the last assignment wins.
      if (s.code == kTexture) p.samplerTexture = s.texture;
      p.samplerStates.push_back(std::move(s));
    }
    lx_.Next();
  }

  // `Name [ '[' index ']' ] = value ;` for a state of the given table.
  EffectState Assignment(std::span<const StateInfo> table, const char* what) {
    EffectState s;
    s.line = lx_.Line();
    const std::string name = Ident(what);
    // The error below quotes the name as typed, while StateValue stores the table's spelling.
    const StateInfo* info = FindState(table, name);
    if (!info) Fail("unknown " + std::string(what) + " '" + name + "'");
    StateValue(*info, s);
    return s;
  }

  // Reads the = sign, the value and the closing semicolon for one state. It fills code, name and
  // value or texture; line and index are left to the caller.
  void StateValue(const StateInfo& info, EffectState& s) {
    s.code = info.code;
    s.name = info.name;
    Expect("=");
    const Token& t = lx_.Peek();
    if (info.kind == Kind::Texture) {
      // The texture may be written as Name, <Name> or (Name), and an opening bracket demands its
      // matching close.
      const bool angle = IsPunct("<"), paren = IsPunct("(");
      if (angle || paren) lx_.Next();
      s.texture = Ident("a texture parameter");
      if (angle) Expect(">");
      if (paren) Expect(")");
      // Only parameters declared earlier in the file are in the map, so a texture has to come
      // before the sampler or pass that names it.
      const auto tp = paramIndex_.find(s.texture);
      if (tp == paramIndex_.end()) Fail("unknown texture parameter '" + s.texture + "'");
      if (fx_.params[tp->second].type != EffectParamType::Texture) {
        Fail("'" + s.texture + "' is not a texture parameter");
      }
    } else if (t.kind == Tok::Number) {
      const Token n = lx_.Next();
      if (info.kind == Kind::Float) {
        // The float is stored as its bit pattern, as states are 32-bit words: -0.5 for
        // MipMapLodBias becomes 0xBF000000.
        s.value = std::bit_cast<uint32_t>(static_cast<float>(n.number));
      } else if (n.integral && n.number >= 0 && n.number <= 4294967295.0) {
        // Bool, Enum and Flags states reach this too, and a plain number is stored as it is
        // without being looked up in info.values.
        s.value = static_cast<uint32_t>(n.number);
      } else {
        Fail(std::string(info.name) + " needs a whole number, not '" + n.text + "'");
      }
    } else if (t.kind == Tok::Ident && info.kind != Kind::Number && info.kind != Kind::Float) {
      s.value = 0;
      for (;;) {
        const std::string v = Ident("a value");
        const auto it = std::find_if(info.values.begin(), info.values.end(),
                                     [&](const ValueName& vn) { return IEquals(vn.name, v); });
        if (it == info.values.end()) Fail("unknown value '" + v + "' for " + info.name);
        // Names are combined with OR from a start of 0, so Count2 | Projected gives 2 | 256 = 258.
        s.value |= it->value;
        // Other kinds stop after the first name, and a following | then fails at the expected
        // semicolon.
        if (info.kind != Kind::Flags || !IsPunct("|")) break;
        lx_.Next();
      }
    } else {
      Fail(std::string("expected a value for ") + info.name + Found());
    }
    Expect(";");
  }

  void Technique() {
    lx_.Next();
    EffectTechnique tech;
    tech.line = lx_.Line();
    tech.name = Ident("a technique name");
    // insert both tests and records the name; second is false when it was already there.
    if (!techniqueNames_.insert(tech.name).second) Fail("technique '" + tech.name + "' is declared twice");
    tech.annotations = Annotations();
    Expect("{");
    while (!IsPunct("}")) {
      if (Ident("'pass'") != "pass") Fail("a technique holds passes");
      // The count runs across the whole file and is not reset for each technique.
      if (++passCount_ > kMaxEffectPasses) Fail("too many passes");
      tech.passes.push_back(Pass());
    }
    lx_.Next();
    if (tech.passes.empty()) Fail("technique '" + tech.name + "' has no pass");
    fx_.techniques.push_back(std::move(tech));
  }

  // Starts after the pass keyword, which Technique has consumed. The name and annotations are
  // optional. States go into three lists in file order, and repeated ones are all kept.
  EffectPass Pass() {
    EffectPass pass;
    pass.line = lx_.Line();
    if (lx_.Peek().kind == Tok::Ident) pass.name = lx_.Next().text;
    pass.annotations = Annotations();
    Expect("{");
    while (!IsPunct("}")) {
      // IsPunct has just peeked at the next token, so this is the line of the state name itself.
      const uint32_t line = lx_.Line();
      const std::string name = Ident("a state name");
      // Shader assignments are in no state table and take a different kind of value, so they are
      // handled before the lookup.
      if (IEquals(name, "PixelShader") || IEquals(name, "VertexShader")) {
        Shader(pass, IEquals(name, "PixelShader"));
        continue;
      }
      EffectState s;
      s.line = line;
      std::vector<EffectState>* list = &pass.renderStates;
      // The table that holds the name also decides which list the state joins, so info and list
      // have to change together.
      const StateInfo* info = FindState(kRenderStates, name);
      if (!info) {
        info = FindState(kSamplerStates, name);
        list = &pass.samplerStates;
      }
      if (!info) {
        info = FindState(kStageStates, name);
        list = &pass.stageStates;
      }
      if (!info) Fail("unknown state '" + name + "'");
      if (IsPunct("[")) {
        // A render state applies to the whole device, so an index is accepted only for sampler and
        // stage states.
        if (list == &pass.renderStates) Fail(std::string(info->name) + " takes no index");
        lx_.Next();
        s.index = UInt("a sampler or stage index");
        if (s.index > 15) Fail("index must be 0 to 15");
        Expect("]");
      }
      StateValue(*info, s);
      list->push_back(std::move(s));
    }
    lx_.Next();
    return pass;
  }

  void Shader(EffectPass& pass, bool pixel) {
    Expect("=");
    const Token t = lx_.Next();
    if (t.kind == Tok::Ident && IEquals(t.text, "NULL")) {
      // Drops a body assigned earlier in the same pass. File skips passes with an empty body, so
      // such a pass ends up without a pixel source.
      if (pixel) pass.pixelBody.clear();
      Expect(";");
      return;
    }
    if (!pixel) Fail("vertex processing is fixed-function: VertexShader may only be NULL");
    if (t.kind != Tok::Ident || t.text != "glsl") Fail("PixelShader takes glsl R\"(...)\" or NULL");
    const Token raw = lx_.Next();
    if (raw.kind != Tok::Raw) Fail("expected a raw block R\"(...)\" after glsl");
    // An empty body already means that there is no pixel stage, so a block of only white space is
    // an error and cannot be mistaken for NULL.
    if (raw.text.find_first_not_of(" \t\r\n") == std::string::npos) Fail("the pixel stage is empty");
    pass.pixelBody = raw.text;
    // The line where the block's contents start, passed on to the #line directive so that shader
    // errors match the effect file.
    pass.pixelLine = raw.rawLine;
    Expect(";");
  }

  Lexer lx_;
  EffectDesc fx_;
  // Maps a parameter name to its position in fx_.params, which serves both the duplicate check and
  // the texture lookup in StateValue.
  std::unordered_map<std::string, std::size_t> paramIndex_;
  std::unordered_set<std::string> techniqueNames_;
  std::size_t passCount_ = 0;
};

// Returns null for Texture, which has no uniform of its own: a shader reads a texture through a
// sampler parameter.
const char* GlslType(EffectParamType t) {
  switch (t) {
    case EffectParamType::Float: return "float";
    case EffectParamType::Float2: return "vec2";
    case EffectParamType::Float3: return "vec3";
    case EffectParamType::Float4: return "vec4";
    case EffectParamType::Float4x4: return "mat4";
    case EffectParamType::Sampler: return "sampler2D";
    case EffectParamType::Texture: break;
  }
  return nullptr;
}

}  // namespace

// Counts the floats in one array element. Textures and samplers give 0, as they hold no numeric
// data.
uint32_t EffectParam::ElementFloats() const {
  switch (type) {
    case EffectParamType::Float: return 1;
    case EffectParamType::Float2: return 2;
    case EffectParamType::Float3: return 3;
    case EffectParamType::Float4: return 4;
    case EffectParamType::Float4x4: return 16;
    case EffectParamType::Texture:
    case EffectParamType::Sampler: break;
  }
  return 0;
}

// Returns the position in params, or -1 when there is no such name. Unlike state names, the match
// is case-sensitive.
int EffectDesc::FindParam(std::string_view name) const {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int EffectDesc::FindTechnique(std::string_view name) const {
  for (std::size_t i = 0; i < techniques.size(); ++i) {
    if (techniques[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Writes the uniforms before the shared blocks, since GLSL needs a name declared before its use
// and those blocks may refer to any parameter. A float4 named tint with an array size of 2 becomes
// uniform vec4 tint[2];
std::string EffectDeclarations(const EffectDesc& effect) {
  std::string s;
  for (const EffectParam& p : effect.params) {
    const char* type = GlslType(p.type);
    if (!type) continue;
    s += "uniform ";
    s += type;
    s += ' ';
    s += p.name;
    if (p.arrayCount) s += "[" + std::to_string(p.arrayCount) + "]";
    s += ";\n";
  }
  for (const EffectDesc::GlslBlock& b : effect.sharedGlsl) {
    // In GLSL 3.30 the line after this directive gets the given number, so compiler messages point
    // at the line in the effect file and not in the composed text.
    s += "#line " + std::to_string(b.line) + "\n";
    s += b.code;
    // A directive has to start on its own line, so a block that does not end with a line break
    // must not run into the next #line.
    s += '\n';
  }
  return s;
}

// Puts together a complete fragment shader: version, fixed inputs and output, uniforms and shared
// code, then the body of the pass. The #version directive has to come before everything else.
std::string ComposePixelSource(const EffectDesc& effect, std::string_view body, uint32_t bodyLine) {
  std::string s =
      "#version 330 core\n"
      "in vec4 vDiffuse;\n"
      "in vec4 vSpecular;\n"
      "in vec2 vTex0;\n"
      "in vec2 vTex1;\n"
      "in vec2 vTex2;\n"
      "in vec2 vTex3;\n"
      "out vec4 fragColor;\n";
  s += EffectDeclarations(effect);
  // Restarts the numbering for the body, as the declarations before it have shifted the line
  // count.
  s += "#line " + std::to_string(bodyLine) + "\n";
  s += body;
  s += '\n';
  return s;
}

LoadResult<EffectDesc> ParseEffect(std::string_view text) {
  using R = LoadResult<EffectDesc>;
  if (text.size() > kMaxEffectBytes) return R::Fail("line 1: effect file is too large");
  // Tested before the search for zero bytes, so a compiled effect gets its own message and not the
  // general one about text. The casts matter where char is signed, as 0xFF would otherwise compare
  // as -1.
  if (text.size() >= 4 && static_cast<unsigned char>(text[0]) == 0x01 && static_cast<unsigned char>(text[1]) == 0x09 &&
      static_cast<unsigned char>(text[2]) == 0xFF && static_cast<unsigned char>(text[3]) == 0xFE) {
    return R::Fail("line 1: compiled Direct3D effects are not supported; effects are written in the effect language");
  }
  // Skips a UTF-8 byte order mark, whose first byte the lexer would report as an unexpected
  // character.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // The lexer uses '\0' to signal the end of its input, so a zero byte inside the text is refused
  // before parsing starts.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n');
    return R::Fail("line " + std::to_string(line) + ": the effect file is not text");
  }
  try {
    // The parser only views the text, while the result holds its own strings and does not depend
    // on the caller's buffer.
    Parser parser(text);
    R r;
    r.value = parser.File();
    return r;
  } catch (const EffectError& e) {
    return R::Fail("line " + std::to_string(e.line) + ": " + e.message);
  }
}

// Views the bytes as characters without copying, so they need to stay alive only for the length of
// the call.
LoadResult<EffectDesc> ParseEffect(std::span<const uint8_t> bytes) {
  return ParseEffect(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vel::gfx
