/*
 * Turns a parsed effect description into device-ready passes and plays them back between Begin and
 * End. Effect::Create parses the source, then Impl::Build flattens each pass into ordered lists of
 * device calls and compiles its pixel stage from a generated GLSL source; passes and stages refer
 * to parameters by index. Setters only change the parameter block, and values reach the device
 * when BeginPass or CommitChanges runs. Begin saves the device states that the chosen technique
 * can change, and End writes them back, so the calls go Begin, BeginPass, draw, EndPass, End.
 */
#include "platform/gfx/effect.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/load/effect_lang.h"
#include "platform/gfx/load/effect_params.h"
#include "platform/gfx/load/effect_states.h"

namespace vel::gfx {

// The effect language stores the device's own state numbers, so pass states go
// to the device unchanged. These checks keep the two tables in step.
static_assert(fx::kZEnable == static_cast<uint32_t>(RenderState::ZEnable));
static_assert(fx::kFillMode == static_cast<uint32_t>(RenderState::FillMode));
static_assert(fx::kShadeMode == static_cast<uint32_t>(RenderState::ShadeMode));
static_assert(fx::kZWriteEnable == static_cast<uint32_t>(RenderState::ZWriteEnable));
static_assert(fx::kAlphaTestEnable == static_cast<uint32_t>(RenderState::AlphaTestEnable));
static_assert(fx::kSrcBlend == static_cast<uint32_t>(RenderState::SrcBlend));
static_assert(fx::kDestBlend == static_cast<uint32_t>(RenderState::DestBlend));
static_assert(fx::kCullMode == static_cast<uint32_t>(RenderState::CullMode));
static_assert(fx::kZFunc == static_cast<uint32_t>(RenderState::ZFunc));
static_assert(fx::kAlphaRef == static_cast<uint32_t>(RenderState::AlphaRef));
static_assert(fx::kAlphaFunc == static_cast<uint32_t>(RenderState::AlphaFunc));
static_assert(fx::kDitherEnable == static_cast<uint32_t>(RenderState::DitherEnable));
static_assert(fx::kAlphaBlendEnable == static_cast<uint32_t>(RenderState::AlphaBlendEnable));
static_assert(fx::kFogEnable == static_cast<uint32_t>(RenderState::FogEnable));
static_assert(fx::kSpecularEnable == static_cast<uint32_t>(RenderState::SpecularEnable));
static_assert(fx::kStencilEnable == static_cast<uint32_t>(RenderState::StencilEnable));
static_assert(fx::kTextureFactor == static_cast<uint32_t>(RenderState::TextureFactor));
static_assert(fx::kLighting == static_cast<uint32_t>(RenderState::Lighting));
static_assert(fx::kAmbient == static_cast<uint32_t>(RenderState::Ambient));
static_assert(fx::kNormalizeNormals == static_cast<uint32_t>(RenderState::NormalizeNormals));
static_assert(fx::kClipPlaneEnable == static_cast<uint32_t>(RenderState::ClipPlaneEnable));
static_assert(fx::kColorWriteEnable == static_cast<uint32_t>(RenderState::ColorWriteEnable));
static_assert(fx::kBlendOp == static_cast<uint32_t>(RenderState::BlendOp));
static_assert(fx::kScissorTestEnable == static_cast<uint32_t>(RenderState::ScissorTestEnable));
static_assert(fx::kBlendFactor == static_cast<uint32_t>(RenderState::BlendFactor));
static_assert(fx::kSeparateAlphaBlendEnable == static_cast<uint32_t>(RenderState::SeparateAlphaBlendEnable));
static_assert(fx::kSrcBlendAlpha == static_cast<uint32_t>(RenderState::SrcBlendAlpha));
static_assert(fx::kDestBlendAlpha == static_cast<uint32_t>(RenderState::DestBlendAlpha));
static_assert(fx::kBlendOpAlpha == static_cast<uint32_t>(RenderState::BlendOpAlpha));
// BuildPass casts the language's codes straight to SamplerState and TextureStageState, so a code
// without a line here could drift from the device unnoticed. The language's kTexture code is
// absent because BuildPass turns it into a texture binding and does not pass it on as a state.
static_assert(fx::kAddressU == static_cast<uint32_t>(SamplerState::AddressU));
static_assert(fx::kAddressV == static_cast<uint32_t>(SamplerState::AddressV));
static_assert(fx::kAddressW == static_cast<uint32_t>(SamplerState::AddressW));
static_assert(fx::kBorderColor == static_cast<uint32_t>(SamplerState::BorderColor));
static_assert(fx::kMagFilter == static_cast<uint32_t>(SamplerState::MagFilter));
static_assert(fx::kMinFilter == static_cast<uint32_t>(SamplerState::MinFilter));
static_assert(fx::kMipFilter == static_cast<uint32_t>(SamplerState::MipFilter));
static_assert(fx::kMipMapLodBias == static_cast<uint32_t>(SamplerState::MipMapLodBias));
static_assert(fx::kMaxMipLevel == static_cast<uint32_t>(SamplerState::MaxMipLevel));
static_assert(fx::kMaxAnisotropy == static_cast<uint32_t>(SamplerState::MaxAnisotropy));
static_assert(fx::kSrgbTexture == static_cast<uint32_t>(SamplerState::SrgbTexture));
static_assert(fx::kColorOp == static_cast<uint32_t>(TextureStageState::ColorOp));
static_assert(fx::kColorArg1 == static_cast<uint32_t>(TextureStageState::ColorArg1));
static_assert(fx::kColorArg2 == static_cast<uint32_t>(TextureStageState::ColorArg2));
static_assert(fx::kAlphaOp == static_cast<uint32_t>(TextureStageState::AlphaOp));
static_assert(fx::kAlphaArg1 == static_cast<uint32_t>(TextureStageState::AlphaArg1));
static_assert(fx::kAlphaArg2 == static_cast<uint32_t>(TextureStageState::AlphaArg2));
static_assert(fx::kTexCoordIndex == static_cast<uint32_t>(TextureStageState::TexCoordIndex));
static_assert(fx::kTextureTransformFlags == static_cast<uint32_t>(TextureStageState::TextureTransformFlags));
static_assert(fx::kColorArg0 == static_cast<uint32_t>(TextureStageState::ColorArg0));
static_assert(fx::kAlphaArg0 == static_cast<uint32_t>(TextureStageState::AlphaArg0));
static_assert(fx::kResultArg == static_cast<uint32_t>(TextureStageState::ResultArg));

namespace {

// The pixel stages of effect passes see the names of the effect language
// (vDiffuse, vTex0, fragColor, `void main()`); the device's pixel stage offers
// vel_Diffuse, vel_TexCoord0 and `vec4 PixelMain()`. EffectPixelSource bridges
// the two: the language's inputs become globals filled from the device's
// varyings, the pass's main() is renamed and called from PixelMain, and
// fragColor is what PixelMain returns. Lines of the prelude and the bridge are
// numbered from kBridgeLine so compiler messages about them are told apart
// from messages about the effect file's own lines.
constexpr uint32_t kBridgeLine = 100000;
// Lies inside the "vel_" prefix that Build refuses for parameters, so no parameter can collide
// with it. CompileMessage also searches for this name in compiler logs.
constexpr const char* kEntryName = "vel_fx_Main";

// The order of the pieces matters: the globals come first so that later text can use them, the
// pass body sits between #define and #undef so that only its main is renamed, and PixelMain comes
// last because it calls the renamed function. The result also serves as the key for sharing stages
// in BuildPass.
std::string EffectPixelSource(const EffectDesc& fx, const EffectPass& pass) {
  std::string s = "#line " + std::to_string(kBridgeLine) + "\n";
  s +=
      "vec4 vDiffuse;\n"
      "vec4 vSpecular;\n"
      "vec2 vTex0;\n"
      "vec2 vTex1;\n"
      "vec2 vTex2;\n"
      "vec2 vTex3;\n"
      "vec4 fragColor;\n";
  s += EffectDeclarations(fx);
  s += "#define main ";
  s += kEntryName;
  // The pass's line number becomes part of the source, so two passes with the same text on
  // different lines give different keys and separate stages.
  s += "\n#line " + std::to_string(pass.pixelLine) + "\n";
  s += pass.pixelBody;
  // The leading newline puts #undef on a line of its own even when the body ends without one or
  // ends in a // comment.
  s += "\n#undef main\n#line " + std::to_string(kBridgeLine) + "\n";
  // The globals are filled before the pass code runs, and fragColor starts at zero, so a main that
  // leaves it unwritten returns transparent black instead of an undefined value.
  s += "vec4 PixelMain() {\n"
       "  vDiffuse = vel_Diffuse;\n"
       "  vSpecular = vel_Specular;\n"
       "  vTex0 = vel_TexCoord0.xy;\n"
       "  vTex1 = vel_TexCoord1.xy;\n"
       "  vTex2 = vel_TexCoord2.xy;\n"
       "  vTex3 = vel_TexCoord3.xy;\n"
       "  fragColor = vec4(0.0);\n  ";
  s += kEntryName;
  s += "();\n  return fragColor;\n}\n";
  return s;
}

// The cast to unsigned char is needed here and in the other <cctype> calls: passing a negative
// char, as a non-ASCII byte can be, is undefined.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The identifiers a piece of GLSL mentions outside comments; used to learn
// which parameters and samplers a pixel stage reads.
void CollectIdentifiers(std::string_view code, std::unordered_set<std::string_view>& out) {
  // Each branch consumes a whole token. A number is skipped together with its letters, so "1e5"
  // does not yield "e5". Swizzles and local names are collected as well: "color.xyz" gives "color"
  // and "xyz". That does no harm unless one equals a parameter name, since BuildPass only looks up
  // parameter names in the set.
  std::size_t i = 0;
  const std::size_t n = code.size();
  while (i < n) {
    const char c = code[i];
    if (c == '/' && i + 1 < n && code[i + 1] == '/') {
      while (i < n && code[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
      // An unclosed block comment swallows the rest of the text.
      const std::size_t end = code.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (IdentStart(c)) {
      const std::size_t start = i;
      while (i < n && IdentChar(code[i])) ++i;
      // The set holds views into the scanned text, not copies, so that text must outlive the set.
      // BuildPass meets this by scanning strings held by the effect description.
      out.insert(code.substr(start, i - start));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (IdentChar(code[i]) || code[i] == '.')) ++i;
    } else {
      ++i;
    }
  }
}

bool IContains(std::string_view hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != hay.end();
}

// Turns a GLSL compiler log into "line N: message" on the effect file's
// lines. Compilers write the source position as "0:LINE(COL)" (Mesa),
// "ERROR: 0:LINE:" or "0(LINE)"; messages about the bridge fall back to
// the pass's own line.
std::string CompileMessage(std::string_view log, uint32_t passLine, const std::string& where) {
  // Warnings may come before the first error, so the first line containing "error" in either case
  // is picked. If there is none, the whole log stays in use.
  std::string_view first = log;
  for (std::size_t pos = 0; pos < log.size();) {
    std::size_t end = log.find('\n', pos);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view l = log.substr(pos, end - pos);
    if (IContains(l, "error")) {
      first = l;
      break;
    }
    pos = end + 1;
  }
  uint32_t line = 0;
  for (std::size_t i = 0; i + 2 < first.size(); ++i) {
    if (first[i] != '0' || (first[i + 1] != ':' && first[i + 1] != '(')) continue;
    // A zero that ends a longer number is not the source index: in "10:7" the match at the '0' is
    // rejected because a '1' stands before it.
    if (i > 0 && std::isdigit(static_cast<unsigned char>(first[i - 1]))) continue;
    std::size_t j = i + 2;
    uint64_t v = 0;
    // Reading stops once the value reaches 1,000,000, so it ends at 9,999,999 at most and fits the
    // 32-bit line below.
    while (j < first.size() && std::isdigit(static_cast<unsigned char>(first[j])) && v < kBridgeLine * 10ull)
      v = v * 10 + static_cast<uint64_t>(first[j++] - '0');
    // Without at least one digit this was no position, and the scan goes on.
    if (j > i + 2) {
      line = static_cast<uint32_t>(v);
      break;
    }
  }
  // Zero means no position was found; 100000 and above means the message is about the prelude or
  // the bridge, for example 100005. Both report the pass's line instead.
  if (line == 0 || line >= kBridgeLine) line = passLine;
  std::string_view msg = first;
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  for (std::size_t i = 0; i + 5 <= msg.size(); ++i) {
    if (lower(msg[i]) == 'e' && lower(msg[i + 1]) == 'r' && lower(msg[i + 2]) == 'r' && lower(msg[i + 3]) == 'o' &&
        lower(msg[i + 4]) == 'r') {
      // Drops everything up to the first colon after "error", so "0:12(5): error: `x' undeclared"
      // leaves "`x' undeclared" once the spaces are trimmed. Without such a colon the text stays
      // whole.
      std::size_t k = msg.find(':', i);
      if (k != std::string_view::npos) msg.remove_prefix(k + 1);
      break;
    }
  }
  while (!msg.empty() && std::isspace(static_cast<unsigned char>(msg.front()))) msg.remove_prefix(1);
  while (!msg.empty() && std::isspace(static_cast<unsigned char>(msg.back()))) msg.remove_suffix(1);
  // PixelMain calls the renamed entry point, so a body without main() makes the compiler complain
  // about a name that the effect file does not contain. The message is replaced by one in the
  // file's own terms.
  if (msg.find(kEntryName) != std::string_view::npos) msg = "the pixel stage defines no void main()";
  if (msg.empty()) msg = "the pixel stage does not compile";
  return "line " + std::to_string(line) + ": " + std::string(msg) + " (pixel stage of " + where + ")";
}

// "technique 'Main', pass 2" (passes are counted from 1 when unnamed).
std::string PassName(const EffectTechnique& t, const EffectPass& p) {
  std::string s = "technique '" + t.name + "', pass ";
  if (!p.name.empty()) return s + "'" + p.name + "'";
  // The number comes from the pass's address, so p must be an element of t.passes and not a copy.
  // The second pass is at offset 1 and is reported as 2.
  return s + std::to_string(&p - t.passes.data() + 1);
}

// Thrown while building and caught in Effect::Create, which puts "line N: " in front of the
// message. A line of 0 means that the message needs no such prefix, as with the text from
// CompileMessage, which already has its own.
struct CreateError {
  uint32_t line;
  std::string message;
};

// Undoes the conversion made when Effect::SetTexture hands its pointer to the parameter block. The
// cast holds only because a Texture* is what was stored there.
Texture* AsTexture(EffectTexture t) { return const_cast<Texture*>(static_cast<const Texture*>(t)); }

}  // namespace

// Holds the compiled form of the effect and the state saved while a technique is open. Passes name
// stages by index and both name parameters by index, so the vectors may grow during Build without
// leaving stale pointers.
struct Effect::Impl {
  struct RenderSet {
    RenderState state;
    uint32_t value;
  };
  struct SamplerSet {
    uint32_t stage;
    SamplerState state;
    uint32_t value;
  };
  struct StageSet {
    uint32_t stage;
    TextureStageState state;
    uint32_t value;
  };
  // A texture stage and what the pass binds to it.
  struct Binding {
    uint32_t stage;
    int textureParam;  // -1: the sampler names no texture; the stage is cleared
  };
  // One compiled pixel stage, shared by passes whose composed sources are equal.
  struct Stage {
    std::shared_ptr<PixelStage> stage;
    std::vector<int> uploads;  // numeric parameters the stage reads
    uint64_t synced = 0;       // parameter stamp the stage's values are current at
  };
  // The lists are replayed front to back and may set the same state twice; the later entry wins.
  struct Pass {
    int stage = -1;  // -1: the fixed-function pixel stage
    std::vector<RenderSet> render;
    std::vector<SamplerSet> samplers;
    std::vector<StageSet> stages;
    std::vector<Binding> textures;
  };
  // The device states the passes of a technique change, which Begin saves and
  // End puts back.
  struct Technique {
    // Same order as the passes in the description, so a pass number accepted by the parameter
    // block indexes this vector directly.
    std::vector<Pass> passes;
    // This list and the two below are sorted and free of duplicates. Entry i pairs with entry i of
    // the matching saved vector, so they must not change between Begin and End.
    std::vector<RenderState> render;
    std::vector<std::pair<uint32_t, SamplerState>> samplers;
    std::vector<std::pair<uint32_t, TextureStageState>> stages;
    // Bit i stands for texture stage i: a technique that binds stages 0 and 2 has the mask 1 | 4 =
    // 5.
    uint32_t textureMask = 0;
  };

  // Members are initialized in declaration order, so desc copies the pointer before params takes
  // it. Declaring params ahead of desc could leave desc with an emptied pointer.
  Impl(Device& d, std::shared_ptr<const EffectDesc> fx) : device(d), desc(fx), params(std::move(fx)) {}

  void Build();
  void BuildPass(const EffectTechnique& tech, const EffectPass& src, Pass& out,
                 std::map<std::string, int>& stageBySource);
  // Asks the first compiled stage, which stands for them all since one device created them.
  bool DeviceAlive() const {
    return stages.empty() || stages.front().stage->IsAlive();
  }
  void Apply(const Pass& p);
  void BindTextures(const Pass& p);
  void Upload(Stage& s);
  void Restore();

  Device& device;
  // Shared with params, so the parameter indices in stages and bindings mean the same thing to
  // both.
  std::shared_ptr<const EffectDesc> desc;
  EffectParams params;
  std::vector<std::shared_ptr<Resource>> held;  // per parameter: the texture set on it
  std::vector<Stage> stages;
  std::vector<Technique> techniques;
  std::string createError;  // filled by Build

  // State saved by Begin.
  int begun = -1;
  std::vector<uint32_t> savedRender, savedSamplers, savedStages;
  // The references keep the saved textures alive until End. The raw pointers beside them are what
  // goes back to the device, and they are meaningful only while begun is not -1.
  std::array<std::shared_ptr<Resource>, kMaxTextureStages> savedTextureRefs;
  std::array<Texture*, kMaxTextureStages> savedTextures{};
  std::shared_ptr<Resource> savedPixelStageRef;
  PixelStage* savedPixelStage = nullptr;
  // Reused by Upload for transposed matrices, to spare an allocation on each upload.
  std::vector<float> scratch;
};

// Flattens one parsed pass into device calls and finds or compiles its pixel stage. stageBySource
// maps a composed source to an index in stages and is shared by the whole build. Errors leave as
// CreateError.
void Effect::Impl::BuildPass(const EffectTechnique& tech, const EffectPass& src, Pass& out,
                             std::map<std::string, int>& stageBySource) {
  const EffectDesc& fx = *desc;
  for (const EffectState& s : src.renderStates) out.render.push_back({static_cast<RenderState>(s.code), s.value});
  std::array<int, kMaxTextureStages> bound;
  bound.fill(-2);  // -2: the pass does not touch the stage

  if (!src.pixelBody.empty()) {
    // Shared GLSL is scanned with the body because it is common to the passes and may read
    // parameters itself. A parameter mentioned there counts as read even if this pass never
    // reaches that code.
    std::unordered_set<std::string_view> used;
    for (const EffectDesc::GlslBlock& b : fx.sharedGlsl) CollectIdentifiers(b.code, used);
    CollectIdentifiers(src.pixelBody, used);
    std::string source = EffectPixelSource(fx, src);
    auto it = stageBySource.find(source);
    int si;
    // Samplers take texture stages in the order their parameters are declared, skipping those not
    // mentioned. If B, C and D are samplers and only B and D are read, B gets stage 0 and D stage
    // 1. This is worked out for reused stages too, since each pass needs its own bindings; equal
    // sources give equal numbers.
    std::vector<std::pair<int, uint32_t>> samplerStages;  // sampler parameter, stage
    for (std::size_t i = 0; i < fx.params.size(); ++i) {
      const EffectParam& p = fx.params[i];
      if (p.type != EffectParamType::Sampler || !used.contains(p.name)) continue;
      // Tested before adding, so a full set of samplers passes and the next one throws.
      if (samplerStages.size() == kMaxTextureStages)
        throw CreateError{src.line, "the pass reads more than 8 samplers"};
      samplerStages.emplace_back(static_cast<int>(i), static_cast<uint32_t>(samplerStages.size()));
    }
    if (it != stageBySource.end()) {
      si = it->second;
    } else {
      // First pass with this source: compile it, note which numeric parameters it reads, and tie
      // its sampler names to texture stages. The sampler numbers are set only once, here.
      Stage st;
      std::string log;
      if (Failed(device.CreatePixelStage(source, &st.stage, &log)) || !st.stage)
        throw CreateError{0, CompileMessage(log, src.pixelLine, PassName(tech, src))};
      for (std::size_t i = 0; i < fx.params.size(); ++i)
        if (fx.params[i].IsNumeric() && used.contains(fx.params[i].name)) st.uploads.push_back(static_cast<int>(i));
      for (const auto& [param, stage] : samplerStages)
        st.stage->SetSampler(fx.params[static_cast<std::size_t>(param)].name, stage);
      // The index is taken before the push, when the size equals the position the new stage will
      // get.
      si = static_cast<int>(stages.size());
      stages.push_back(std::move(st));
      stageBySource.emplace(std::move(source), si);
    }
    out.stage = si;
    // The sampler objects' own states, then the pass's assignments over them.
    for (const auto& [param, stage] : samplerStages) {
      const EffectParam& p = fx.params[static_cast<std::size_t>(param)];
      // The texture goes into bound and not into the state list, so that a pass assignment below
      // can replace it. A sampler without a texture gets -1, which clears the stage.
      bound[stage] = p.samplerTexture.empty() ? -1 : fx.FindParam(p.samplerTexture);
      for (const EffectState& s : p.samplerStates)
        if (s.code != fx::kTexture) out.samplers.push_back({stage, static_cast<SamplerState>(s.code), s.value});
    }
  }
  // These follow the sampler objects' states in the same list, so Apply sends them later and they
  // win.
  for (const EffectState& s : src.samplerStates) {
    if (s.index >= kMaxTextureStages) throw CreateError{s.line, "sampler indices go from 0 to 7"};
    if (s.code == fx::kTexture) {
      // Overwrites whatever a sampler object chose for the stage, which leaves a single binding
      // per stage.
      bound[s.index] = fx.FindParam(s.texture);
    } else {
      out.samplers.push_back({s.index, static_cast<SamplerState>(s.code), s.value});
    }
  }
  for (const EffectState& s : src.stageStates) {
    if (s.index >= kMaxTextureStages) throw CreateError{s.line, "texture stage indices go from 0 to 7"};
    out.stages.push_back({s.index, static_cast<TextureStageState>(s.code), s.value});
  }
  // Stages still at -2 get no binding, so the pass leaves the device's texture there alone and the
  // technique's mask does not pick them up from this pass.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (bound[i] != -2) out.textures.push_back({i, bound[i]});
}

void Effect::Impl::Build() {
  const EffectDesc& fx = *desc;
  // Such names would clash with the device's varyings, the renamed entry point or the PixelMain
  // function in the generated source. Checking first gives a clear error on the parameter's own
  // line.
  for (const EffectParam& p : fx.params) {
    if (p.name.starts_with("vel_") || p.name == "PixelMain")
      throw CreateError{p.line, "'" + p.name + "' is reserved and cannot name a parameter"};
  }
  // One slot per parameter, because Effect::SetTexture indexes this vector without growing it.
  held.resize(fx.params.size());
  // Lives across all techniques, so passes in different techniques can share a stage too.
  std::map<std::string, int> stageBySource;
  for (const EffectTechnique& t : fx.techniques) {
    Technique tech;
    for (const EffectPass& p : t.passes) {
      Pass pass;
      BuildPass(t, p, pass, stageBySource);
      for (const RenderSet& r : pass.render) tech.render.push_back(r.state);
      for (const SamplerSet& s : pass.samplers) tech.samplers.emplace_back(s.stage, s.state);
      for (const StageSet& s : pass.stages) tech.stages.emplace_back(s.stage, s.state);
      for (const Binding& b : pass.textures) tech.textureMask |= 1u << b.stage;
      tech.passes.push_back(std::move(pass));
    }
    // Sorting must come first, since std::unique drops only neighbouring equals: 27, 7, 27 becomes
    // 7, 27, 27 and then 7, 27. Each state is then saved and restored once, however many passes
    // set it.
    const auto unique = [](auto& v) {
      std::sort(v.begin(), v.end());
      v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    unique(tech.render);
    unique(tech.samplers);
    unique(tech.stages);
    techniques.push_back(std::move(tech));
  }
}

// Kept apart from the state calls because CommitChanges also needs it, to pick up textures changed
// inside a pass.
void Effect::Impl::BindTextures(const Pass& p) {
  for (const Binding& b : p.textures)
    device.SetTexture(b.stage, b.textureParam >= 0 ? AsTexture(params.Texture(b.textureParam)) : nullptr);
}

void Effect::Impl::Upload(Stage& s) {
  const EffectDesc& fx = *desc;
  for (int i : s.uploads) {
    // Each stage keeps its own stamp: a parameter set while another stage was in use is still
    // newer than this stage's stamp and goes up when this one is next applied.
    if (params.ChangeStamp(i) <= s.synced) continue;
    const EffectParam& p = fx.params[static_cast<std::size_t>(i)];
    std::span<const float> v = params.Floats(i);
    if (p.type == EffectParamType::Float4x4) {
      // The device shows a matrix to GLSL as M * v for the row-vector v x M;
      // the language writes v * M, so the matrices go up transposed.
      scratch.resize(v.size());
      // Handles arrays of matrices, 16 floats at a time. Element (r, c) moves to (c, r): in the
      // first matrix v[12], row 3 column 0, lands in scratch[3].
      for (std::size_t m = 0; m + 16 <= v.size(); m += 16)
        for (std::size_t r = 0; r < 4; ++r)
          for (std::size_t c = 0; c < 4; ++c) scratch[m + c * 4 + r] = v[m + r * 4 + c];
      v = scratch;
    }
    s.stage->SetFloatArray(p.name, v.data(), static_cast<uint32_t>(v.size()));
  }
  // Taken after the loop, when each listed parameter is current, including the skipped ones. Later
  // calls do nothing until a parameter's stamp rises above this value.
  s.synced = params.Stamp();
}

// Sends only what the pass lists. A state set by an earlier pass of the technique and not by this
// one keeps the earlier value, because nothing is put back until End. The pixel stage is the
// exception: it is set for every pass.
void Effect::Impl::Apply(const Pass& p) {
  for (const RenderSet& r : p.render) device.SetRenderState(r.state, r.value);
  for (const SamplerSet& s : p.samplers) device.SetSamplerState(s.stage, s.state, s.value);
  for (const StageSet& s : p.stages) device.SetTextureStageState(s.stage, s.state, s.value);
  BindTextures(p);
  if (p.stage >= 0) {
    Stage& st = stages[static_cast<std::size_t>(p.stage)];
    Upload(st);
    device.SetPixelStage(st.stage.get());
  } else {
    device.SetPixelStage(nullptr);
  }
}

// Reads the open technique through begun, so it must run before begun is reset. The saved vectors
// are walked in the order in which Begin filled them.
void Effect::Impl::Restore() {
  const Technique& t = techniques[static_cast<std::size_t>(begun)];
  for (std::size_t i = 0; i < t.render.size(); ++i) device.SetRenderState(t.render[i], savedRender[i]);
  for (std::size_t i = 0; i < t.samplers.size(); ++i)
    device.SetSamplerState(t.samplers[i].first, t.samplers[i].second, savedSamplers[i]);
  for (std::size_t i = 0; i < t.stages.size(); ++i)
    device.SetTextureStageState(t.stages[i].first, t.stages[i].second, savedStages[i]);
  // Stages outside the mask were not saved; their savedTextures entries are null, and writing them
  // would unbind textures the effect never touched.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i)
    if (t.textureMask & (1u << i)) device.SetTexture(i, savedTextures[i]);
  // Needs no condition, since Apply replaces the pixel stage for fixed-function passes as well.
  device.SetPixelStage(savedPixelStage);
}

// ---- Effect --------------------------------------------------------------------------

std::shared_ptr<Effect> Effect::Create(Device& device, std::span<const std::uint8_t> source, std::string* error) {
  LoadResult<EffectDesc> parsed = ParseEffect(source);
  if (!parsed.ok()) {
    if (error) *error = parsed.error;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>(device, std::make_shared<const EffectDesc>(std::move(parsed.value)));
  try {
    impl->Build();
  } catch (const CreateError& e) {
    if (error) *error = e.line ? "line " + std::to_string(e.line) + ": " + e.message : e.message;
    return nullptr;
  }
  // The constructor is private, so std::make_shared cannot reach it.
  return std::shared_ptr<Effect>(new Effect(std::move(impl)));
}

Effect::Effect(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Effect::~Effect() = default;

bool Effect::SetTechnique(std::string_view name) { return impl_->params.SetTechnique(name); }

const std::string& Effect::CurrentTechnique() const { return impl_->params.CurrentTechnique()->name; }

void Effect::SetFloat(std::string_view name, float v) { impl_->params.SetFloat(name, v); }

void Effect::SetFloatArray(std::string_view name, const float* v, std::uint32_t count) {
  impl_->params.SetFloatArray(name, v, count);
}

void Effect::SetVector(std::string_view name, const Vec4& v) { impl_->params.SetVector(name, v); }

void Effect::SetMatrix(std::string_view name, const Matrix& m) { impl_->params.SetMatrix(name, m); }

void Effect::SetTexture(std::string_view name, Texture* texture) {
  Impl& d = *impl_;
  // When the parameter block refuses the call nothing is held, and FindParameter below is not
  // asked for an index. The new pointer is stored before the old reference is dropped, so the
  // parameter does not point at a released texture in between.
  if (!d.params.SetTexture(name, texture)) return;
  // Like a D3DX effect, hold a reference to the textures set on parameters.
  d.held[static_cast<std::size_t>(d.params.FindParameter(name))] =
      texture ? texture->weak_from_this().lock() : nullptr;
}

// Saves what the technique can change and returns the pass count. With the device gone or the
// parameter block not begun it returns 0 and saves nothing, so a loop over the passes does not
// run.
std::uint32_t Effect::Begin() {
  Impl& d = *impl_;
  if (!d.DeviceAlive()) return 0;
  const uint32_t passes = d.params.Begin();
  if (!d.params.Begun()) return 0;
  // Remembered apart from the parameter block's current technique, so passes and Restore work on
  // the technique whose states were saved.
  d.begun = d.params.TechniqueIndex();
  const Impl::Technique& t = d.techniques[static_cast<std::size_t>(d.begun)];
  d.savedRender.resize(t.render.size());
  for (std::size_t i = 0; i < t.render.size(); ++i) d.savedRender[i] = d.device.GetRenderState(t.render[i]);
  d.savedSamplers.resize(t.samplers.size());
  for (std::size_t i = 0; i < t.samplers.size(); ++i)
    d.savedSamplers[i] = d.device.GetSamplerState(t.samplers[i].first, t.samplers[i].second);
  d.savedStages.resize(t.stages.size());
  for (std::size_t i = 0; i < t.stages.size(); ++i)
    d.savedStages[i] = d.device.GetTextureStageState(t.stages[i].first, t.stages[i].second);
  // All slots are written, also those outside the mask, so no pointer from an earlier Begin
  // remains.
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    Texture* tex = (t.textureMask & (1u << i)) ? d.device.GetTexture(i) : nullptr;
    d.savedTextures[i] = tex;
    d.savedTextureRefs[i] = tex ? tex->weak_from_this().lock() : nullptr;
  }
  d.savedPixelStage = d.device.GetPixelStage();
  d.savedPixelStageRef = d.savedPixelStage ? d.savedPixelStage->weak_from_this().lock() : nullptr;
  return passes;
}

void Effect::BeginPass(std::uint32_t pass) {
  Impl& d = *impl_;
  // The parameter block decides whether the pass may start. The index into passes below has no
  // check of its own and relies on that answer.
  if (d.begun < 0 || !d.params.BeginPass(pass)) return;
  d.Apply(d.techniques[static_cast<std::size_t>(d.begun)].passes[pass]);
}

// Sends parameter values only: textures are bound again each time, numeric values only when their
// stamp is newer. The pass's states and its pixel stage were set by BeginPass and are not
// repeated.
void Effect::CommitChanges() {
  Impl& d = *impl_;
  if (d.begun < 0 || !d.params.CommitChanges()) return;
  const Impl::Pass& p =
      d.techniques[static_cast<std::size_t>(d.begun)].passes[static_cast<std::size_t>(d.params.ActivePass())];
  d.BindTextures(p);
  if (p.stage >= 0) d.Upload(d.stages[static_cast<std::size_t>(p.stage)]);
}

// Closes the pass in the parameter block only; the device keeps the pass's states until the next
// pass or End.
void Effect::EndPass() { impl_->params.EndPass(); }

void Effect::End() {
  Impl& d = *impl_;
  if (d.begun < 0) return;
  d.params.End();
  // Must come before the references are released below, since the device is handed the raw
  // pointers they keep alive. With the device gone, only the bookkeeping is closed.
  if (d.DeviceAlive()) d.Restore();
  d.begun = -1;
  d.savedTextureRefs.fill(nullptr);
  d.savedPixelStageRef.reset();
}

void Effect::OnLostDevice() {
  // A technique left open when the device is lost is closed without putting
  // states back: Reset sets every device state to its default.
  Impl& d = *impl_;
  // With begun back at -1, a later End returns at once and does not write the old states over the
  // reset device.
  if (d.begun < 0) return;
  d.params.End();
  d.begun = -1;
  d.savedTextureRefs.fill(nullptr);
  d.savedPixelStageRef.reset();
}

// Pixel stages live in the managed pool and keep their values through Reset:
// there is nothing to create again.
void Effect::OnResetDevice() {}

}  // namespace vel::gfx
