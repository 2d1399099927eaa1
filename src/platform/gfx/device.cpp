// The device front end: the public calls record state, check their arguments
// (reporting misuse, device_check.cpp) and hand the work to the backend
// (backend.h).
#include "platform/gfx/device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/gfx/device_impl.h"

namespace vel::gfx {

// One pointer shared by all devices, naming the one whose context was last made current.
// MakeCurrent and Init set it, and Shutdown clears it only when it names the device going down.
DeviceImpl* DeviceImpl::current = nullptr;

namespace {

// Tells the render states that are built into the generated program from those set as plain GPU
// state. StoreRenderState asks this in its default branch only. The two alpha-test states are
// caught by an earlier case there, because they also need the fragment group sent again.
bool IsProgramRenderState(RenderState s) {
  switch (s) {
    case RenderState::Lighting:
    case RenderState::SpecularEnable:
    case RenderState::ColorVertex:
    case RenderState::LocalViewer:
    case RenderState::NormalizeNormals:
    case RenderState::DiffuseMaterialSource:
    case RenderState::SpecularMaterialSource:
    case RenderState::AmbientMaterialSource:
    case RenderState::EmissiveMaterialSource:
    case RenderState::ClipPlaneEnable:
    case RenderState::ShadeMode:
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaFunc: return true;
    default: return false;
  }
}

// The render states and texture-stage states a DrawState sets.
constexpr RenderState kDrawStateRenderStates[] = {
    RenderState::AlphaBlendEnable, RenderState::SrcBlend,   RenderState::DestBlend,
    RenderState::BlendOp,          RenderState::SeparateAlphaBlendEnable,
    RenderState::CullMode,         RenderState::ZEnable,    RenderState::ZWriteEnable,
    RenderState::ZFunc,            RenderState::ColorWriteEnable,
    RenderState::AlphaTestEnable,  RenderState::AlphaFunc,  RenderState::AlphaRef,
    RenderState::Lighting};
// This list must match the stage 0 writes in ApplyDrawState. A state written there but missing
// here could be changed by a direct SetTextureStageState without clearing draw_state_current, and
// the next SetDrawState would then skip it as unchanged.
constexpr TextureStageState kDrawStateStage0States[] = {
    TextureStageState::ColorOp,   TextureStageState::ColorArg1,     TextureStageState::ColorArg2,
    TextureStageState::AlphaOp,   TextureStageState::AlphaArg1,     TextureStageState::AlphaArg2,
    TextureStageState::TexCoordIndex, TextureStageState::TextureTransformFlags};

// Turns the list into a table indexed by state number at compile time, so StoreRenderState needs
// one array read. States not in the list stay false. A listed state past the table's size would
// stop the build, since an out-of-range index is not a constant expression.
constexpr auto kCoveredRenderStates = [] {
  std::array<bool, kRenderStateCount> a{};
  for (RenderState s : kDrawStateRenderStates) a[static_cast<uint32_t>(s)] = true;
  return a;
}();
// The same kind of table for stage 0, indexed by texture-stage state number.
constexpr auto kCoveredStage0States = [] {
  std::array<bool, kStageStateCount> a{};
  for (TextureStageState s : kDrawStateStage0States) a[static_cast<uint32_t>(s)] = true;
  return a;
}();

// Says whether ApplyDrawState may write this stage state. On stage 1 it writes only the two
// operations, so a change of ColorArg1 there leaves the remembered draw state valid, while a
// change of ColorOp does not. The index must already be below kStageStateCount.
bool CoveredStageState(uint32_t stage, uint32_t index) {
  if (stage == 0) return kCoveredStage0States[index];
  return stage == 1 && (index == static_cast<uint32_t>(TextureStageState::ColorOp) ||
                        index == static_cast<uint32_t>(TextureStageState::AlphaOp));
}

// The right and bottom edges are exclusive: a 640x480 surface gives {0, 0, 640, 480}.
Rect FullRect(const Surface& s) {
  const SurfaceDesc d = s.GetDesc();
  return {0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
}

}  // namespace

// ---- DeviceImpl ----------------------------------------------------------------------

void DeviceImpl::MakeCurrent() {
  // The pointer moves only when the backend succeeded. After a failure it still names the earlier
  // device, so this one is not mistaken for current.
  if (backend && backend->MakeCurrent()) current = this;
}

// Removes the device's raw pointers to a record that is going away. The state block holds bound
// textures, buffers and the pixel stage without owning them, so a binding left behind here would
// dangle at the next draw.
void DeviceImpl::Unregister(Resource* r) {
  resources.erase(r);
  StateBlock& st = state.st;
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    // One texture may be bound to several stages, so the loop goes on after a match. Emptying a
    // stage changes the generated program, just as SetTexture with null does.
    if (st.textures[i] == r) {
      st.textures[i] = nullptr;
      state.dirty.program = true;
    }
  }
  if (st.stream == r) st.stream = nullptr;
  if (st.indices == r) st.indices = nullptr;
  if (st.pixel_stage == r) {
    st.pixel_stage = nullptr;
    state.dirty.program = true;
  }
  // Set for every kind of resource, not just surfaces, which costs at most one needless rebinding
  // of the targets.
  state.dirty.targets = true;
  if (backend) backend->ForgetResource(*r);
}

// Builds a complete new state block and then replaces the old one, so whatever is not named below
// falls back to what a fresh StateBlock holds. The render target and depth surface must be in
// place first, because the depth test, viewport and scissor defaults are taken from them. Init and
// Reset both call this after CreateBackBuffer for that reason.
void DeviceImpl::SetDefaultStates() {
  StateBlock s;
  auto rs = [&](RenderState k, uint32_t v) { s.rs[static_cast<uint32_t>(k)] = v; };
  // Depth testing starts on only when a depth surface is bound, so a device made without an
  // automatic depth buffer starts with it off.
  rs(RenderState::ZEnable, state.depth_stencil ? 1u : 0u);
  rs(RenderState::FillMode, static_cast<uint32_t>(FillMode::Solid));
  rs(RenderState::ShadeMode, static_cast<uint32_t>(ShadeMode::Gouraud));
  rs(RenderState::ZWriteEnable, 1);
  rs(RenderState::LastPixel, 1);
  rs(RenderState::SrcBlend, static_cast<uint32_t>(Blend::One));
  rs(RenderState::DestBlend, static_cast<uint32_t>(Blend::Zero));
  rs(RenderState::CullMode, static_cast<uint32_t>(Cull::Ccw));
  rs(RenderState::ZFunc, static_cast<uint32_t>(Cmp::LessEqual));
  rs(RenderState::AlphaFunc, static_cast<uint32_t>(Cmp::AlwaysPass));
  // Render states are 32-bit integer slots, so float values go in through FloatBits. A plain cast
  // would store the integer 1 instead.
  rs(RenderState::FogEnd, FloatBits(1.0f));
  rs(RenderState::FogDensity, FloatBits(1.0f));
  rs(RenderState::StencilFail, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilZFail, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilPass, static_cast<uint32_t>(StencilOp::Keep));
  rs(RenderState::StencilFunc, static_cast<uint32_t>(Cmp::AlwaysPass));
  rs(RenderState::StencilMask, 0xFFFFFFFF);
  rs(RenderState::StencilWriteMask, 0xFFFFFFFF);
  rs(RenderState::TextureFactor, 0xFFFFFFFF);
  rs(RenderState::Clipping, 1);
  rs(RenderState::Lighting, 1);
  rs(RenderState::ColorVertex, 1);
  rs(RenderState::LocalViewer, 1);
  rs(RenderState::DiffuseMaterialSource, static_cast<uint32_t>(MaterialSource::Color1));
  rs(RenderState::SpecularMaterialSource, static_cast<uint32_t>(MaterialSource::Color2));
  rs(RenderState::PointSize, FloatBits(1.0f));
  rs(RenderState::MultisampleAntialias, 1);
  rs(RenderState::MultisampleMask, 0xFFFFFFFF);
  rs(RenderState::ColorWriteEnable, 0xF);
  rs(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));
  rs(RenderState::BlendFactor, 0xFFFFFFFF);
  rs(RenderState::SrcBlendAlpha, static_cast<uint32_t>(Blend::One));
  rs(RenderState::DestBlendAlpha, static_cast<uint32_t>(Blend::Zero));
  rs(RenderState::BlendOpAlpha, static_cast<uint32_t>(BlendOp::Add));
  for (uint32_t i = 0; i < kMaxTextureStages; ++i) {
    auto ts = [&](TextureStageState k, uint32_t v) { s.tss[i][static_cast<uint32_t>(k)] = v; };
    // Only stage 0 starts active: it multiplies the texture by the current colour and takes alpha
    // from the texture alone. The other stages start disabled.
    ts(TextureStageState::ColorOp, static_cast<uint32_t>(i == 0 ? TextureOp::Modulate : TextureOp::Disable));
    ts(TextureStageState::ColorArg1, TextureArg::Texture);
    ts(TextureStageState::ColorArg2, TextureArg::Current);
    ts(TextureStageState::AlphaOp, static_cast<uint32_t>(i == 0 ? TextureOp::SelectArg1 : TextureOp::Disable));
    ts(TextureStageState::AlphaArg1, TextureArg::Texture);
    ts(TextureStageState::AlphaArg2, TextureArg::Current);
    // Each stage reads the texture coordinate set with its own number, so stage 2 uses set 2 until
    // told otherwise.
    ts(TextureStageState::TexCoordIndex, i);
    ts(TextureStageState::ColorArg0, TextureArg::Current);
    ts(TextureStageState::AlphaArg0, TextureArg::Current);
    ts(TextureStageState::ResultArg, TextureArg::Current);
    auto ss = [&](SamplerState k, uint32_t v) { s.ss[i][static_cast<uint32_t>(k)] = v; };
    ss(SamplerState::AddressU, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::AddressV, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::AddressW, static_cast<uint32_t>(TextureAddress::Wrap));
    ss(SamplerState::MagFilter, static_cast<uint32_t>(TextureFilter::Point));
    ss(SamplerState::MinFilter, static_cast<uint32_t>(TextureFilter::Point));
    ss(SamplerState::MipFilter, static_cast<uint32_t>(TextureFilter::Off));
    ss(SamplerState::MaxAnisotropy, 1);
  }
  s.viewport = {0, 0, TargetWidth(), TargetHeight(), 0.0f, 1.0f};
  s.scissor = {0, 0, static_cast<int32_t>(TargetWidth()), static_cast<int32_t>(TargetHeight())};
  state.st = s;
  // The decoded layout has to be replaced together with the FVF. SetFVF returns early when the
  // code is unchanged, so a stale layout would not be put right by a later call with the same FVF.
  state.layout = DecodeFvf(s.fvf);
  // The remembered DrawState no longer describes the stored states, so the next SetDrawState must
  // write all its groups rather than a difference.
  draw_state_current = false;
  MarkAllDirty();
}

// Two sets of knowledge have to go: the front end's flags for what changed, and the backend's own
// record of what the context holds. Setting the flags alone would let the backend skip a binding
// it believes is still there.
void DeviceImpl::MarkAllDirty() {
  state.dirty.All();
  if (backend) backend->Invalidate();
}

// Brings the device up in a fixed order: backend, back buffer, default states. A false return may
// leave the backend and some surfaces in place, and Device::Create then calls Shutdown to release
// them.
bool DeviceImpl::Init(const DeviceTarget& t, const PresentParameters& p, std::string* error) {
  target = t;
  pp = p;
  checks = ChecksByDefault();
  backend = t.kind == DeviceTarget::Kind::Null ? CreateNullBackend(state) : CreateGlBackend(state);
  // The backend gets the device's own copy of the parameters, because a window target fills in
  // zero sizes there. CreateBackBuffer reads the result, along with the size limit in info.
  if (!backend->Init(t, &pp, &info, error)) return false;
  // A backend's Init leaves its context current, so this is recorded directly without another
  // MakeCurrent.
  current = this;
  if (!CreateBackBuffer(error)) return false;
  SetDefaultStates();
  return true;
}

// Creates the back buffer and, when asked for, a depth buffer of the same size, then makes them
// the current targets. It reads pp and info, so both must be settled before the call. Reset reuses
// it after storing its new parameters.
bool DeviceImpl::CreateBackBuffer(std::string* error) {
  const uint32_t w = pp.back_buffer_width, h = pp.back_buffer_height;
  if (w == 0 || h == 0) {
    *error = "back buffer size is zero";
    return false;
  }
  if (w > info.max_texture_size || h > info.max_texture_size) {
    *error = "back buffer " + std::to_string(w) + "x" + std::to_string(h) + " exceeds the GPU limit " +
             std::to_string(info.max_texture_size);
    return false;
  }
  Format f = pp.back_buffer_format;
  // Any requested format other than A8R8G8B8, including an unknown one, becomes X8R8G8B8 rather
  // than an error.
  if (f != Format::A8R8G8B8) f = Format::X8R8G8B8;
  auto bb = std::make_shared<SurfaceResource>(this, Surface::Kind::RenderTarget, w, h, f, Pool::Default);
  bb->swap_chain = true;
  if (!bb->CreateStorage()) {
    *error = "cannot create the back buffer";
    return false;
  }
  // This shared pointer points at the Surface but counts references on the SurfaceResource around
  // it, so whoever holds the surface keeps the whole record alive.
  back_buffer = std::shared_ptr<Surface>(bb, &bb->surface);
  // Cleared before the test below, so a Reset that turns the automatic depth buffer off does not
  // keep the previous one.
  auto_depth.reset();
  if (pp.enable_auto_depth_stencil) {
    // A format that is not a depth format falls back to D24S8.
    Format df = IsDepthFormat(pp.auto_depth_stencil_format) ? pp.auto_depth_stencil_format : Format::D24S8;
    auto ds = std::make_shared<SurfaceResource>(this, Surface::Kind::DepthStencil, w, h, df, Pool::Default);
    ds->swap_chain = true;
    if (!ds->CreateStorage()) {
      *error = "cannot create the depth buffer";
      return false;
    }
    auto_depth = std::shared_ptr<Surface>(ds, &ds->surface);
  }
  state.render_target = back_buffer;
  // Null when no automatic depth buffer was asked for, which is what SetDefaultStates looks at to
  // leave depth testing off.
  state.depth_stencil = auto_depth;
  state.dirty.targets = true;
  return true;
}

// Takes the device down while callers may still hold resources. The order matters: the context
// becomes current, the device's own references go, remaining resources lose their storage and
// device pointer, and only then is the backend shut down and destroyed.
void DeviceImpl::Shutdown() {
  // Makes a second call harmless, and covers a device that never got a backend.
  if (!backend) return;
  EnsureCurrent();
  // Dropping these first lets surfaces that only the device held die while the backend still
  // exists. What is left in the set afterwards is held by somebody else.
  state.render_target.reset();
  state.depth_stencil.reset();
  back_buffer.reset();
  auto_depth.reset();
  // Resources still held by callers lose their storage and their device.
  std::vector<Resource*> live(resources.begin(), resources.end());
  // The loop walks a copy of the set, so a change to the set on the way cannot upset the
  // iteration.
  for (Resource* r : live) {
    r->ReleaseGpu();
    // A record that outlives the device must not keep a pointer to it. The pointer is cleared
    // after the storage is released, which is backend work.
    r->impl_ = nullptr;
    if (auto* s = dynamic_cast<SurfaceResource*>(r)) s->Orphan();
    // Each level of a texture is a surface with a device pointer of its own, so clearing the
    // texture's pointer is not enough.
    if (auto* t = dynamic_cast<Texture*>(r)) {
      for (auto& lv : t->levels_) lv->impl_ = nullptr;
    }
  }
  resources.clear();
  backend->Shutdown();
  // Another device may be the current one by now, and its mark must stay.
  if (current == this) current = nullptr;
  // From here on TestCooperativeLevel answers DeviceLost and a repeated Shutdown returns at once.
  backend.reset();
}

// Stores one render state and marks only the work that the change calls for. It returns false when
// the value was already there. The index is not checked here: SetRenderState checks it, and
// ApplyDrawState passes only named states.
bool DeviceImpl::StoreRenderState(uint32_t i, uint32_t value) {
  uint32_t& slot = state.st.rs[i];
  // An equal value leaves the dirty flags and the remembered draw state alone, which keeps
  // repeated calls cheap.
  if (slot == value) return false;
  slot = value;
  DirtyFlags& dirty = state.dirty;
  switch (static_cast<RenderState>(i)) {
    case RenderState::TextureFactor:
    // These are values handed to the fragment stage, not part of its code. Changing AlphaRef from
    // 128 to 64 resends the fragment group, while changing AlphaFunc also asks for another
    // program.
    case RenderState::AlphaRef: dirty.groups[kGroupFragment] = true; break;
    case RenderState::AlphaFunc:
    case RenderState::AlphaTestEnable:
      dirty.groups[kGroupFragment] = true;
      dirty.program = true;
      break;
    case RenderState::Ambient: dirty.groups[kGroupLight] = true; break;
    default:
      if (IsProgramRenderState(static_cast<RenderState>(i)))
        dirty.program = true;
      else
        dirty.fixed = true;
  }
  // A covered state changed, so last_draw_state may no longer match. ApplyDrawState triggers this
  // through its own writes too, which is why SetDrawState sets the flag again only after it
  // returns.
  if (kCoveredRenderStates[i]) draw_state_current = false;
  return true;
}

// The texture-stage counterpart of StoreRenderState. The bump-environment values and the stage
// constant are sent as data, so they mark the fragment group, while other stage states shape the
// generated program. The caller must have checked both stage and index.
bool DeviceImpl::StoreStageState(uint32_t stage, uint32_t i, uint32_t value) {
  uint32_t& slot = state.st.tss[stage][i];
  if (slot == value) return false;
  slot = value;
  switch (static_cast<TextureStageState>(i)) {
    case TextureStageState::BumpEnvMat00:
    case TextureStageState::BumpEnvMat01:
    case TextureStageState::BumpEnvMat10:
    case TextureStageState::BumpEnvMat11:
    case TextureStageState::BumpEnvLScale:
    case TextureStageState::BumpEnvLOffset:
    case TextureStageState::Constant: state.dirty.groups[kGroupFragment] = true; break;
    default: state.dirty.program = true;
  }
  if (CoveredStageState(stage, i)) draw_state_current = false;
  return true;
}

// Writes the groups of s that have at least one bit set in changed. A group is written whole even
// if one of its fields differs, and the Store functions then drop the values that are already in
// place.
void DeviceImpl::ApplyDrawState(const DrawState& s, uint64_t changed) {
  auto rs = [this](RenderState state_, uint32_t value) { StoreRenderState(static_cast<uint32_t>(state_), value); };
  if (changed & DrawState::kBlendBits) {
    rs(RenderState::AlphaBlendEnable, s.BlendEnabled());
    rs(RenderState::SrcBlend, static_cast<uint32_t>(s.SrcBlend()));
    rs(RenderState::DestBlend, static_cast<uint32_t>(s.DestBlend()));
    rs(RenderState::BlendOp, static_cast<uint32_t>(s.Op()));
    // A DrawState carries one pair of blend factors, so separate alpha blending left on by a
    // direct call has to be switched off for alpha to follow the same pair.
    rs(RenderState::SeparateAlphaBlendEnable, 0);
  }
  if (changed & DrawState::kCullBits) rs(RenderState::CullMode, static_cast<uint32_t>(s.CullMode()));
  if (changed & DrawState::kDepthBits) {
    rs(RenderState::ZEnable, s.DepthTest());
    rs(RenderState::ZWriteEnable, s.DepthWrite());
    rs(RenderState::ZFunc, static_cast<uint32_t>(s.DepthFunc()));
  }
  if (changed & DrawState::kMaskBits) rs(RenderState::ColorWriteEnable, s.ColourWriteMask());
  if (changed & DrawState::kAlphaTestBits) {
    rs(RenderState::AlphaTestEnable, s.AlphaTestEnabled());
    rs(RenderState::AlphaFunc, static_cast<uint32_t>(s.AlphaFunc()));
    rs(RenderState::AlphaRef, s.AlphaRef());
  }
  if (changed & DrawState::kLightingBits) rs(RenderState::Lighting, s.LightingEnabled());
  const Combiner c = s.StagePreset();
  // The Keep preset leaves the texture stages as they are, even when all bits are marked as
  // changed.
  if (!(changed & DrawState::kStageBits) || c == Combiner::Keep) return;
  // The starting point is texture times diffuse for both colour and alpha, and the presets below
  // change only what differs. TextureColour, for example, takes the colour from the texture alone
  // but still multiplies the two alphas.
  uint32_t colourOp = static_cast<uint32_t>(TextureOp::Modulate), colourArg = TextureArg::Texture;
  uint32_t alphaOp = colourOp, alphaArg = TextureArg::Texture;
  switch (c) {
    case Combiner::Texture: colourOp = alphaOp = static_cast<uint32_t>(TextureOp::SelectArg1); break;
    case Combiner::Diffuse:
      colourOp = alphaOp = static_cast<uint32_t>(TextureOp::SelectArg1);
      colourArg = alphaArg = TextureArg::Diffuse;
      break;
    case Combiner::TextureColour: colourOp = static_cast<uint32_t>(TextureOp::SelectArg1); break;
    default: break;
  }
  auto ts = [this](uint32_t stage, TextureStageState state_, uint32_t value) {
    StoreStageState(stage, static_cast<uint32_t>(state_), value);
  };
  ts(0, TextureStageState::ColorOp, colourOp);
  ts(0, TextureStageState::ColorArg1, colourArg);
  ts(0, TextureStageState::ColorArg2, TextureArg::Diffuse);
  ts(0, TextureStageState::AlphaOp, alphaOp);
  ts(0, TextureStageState::AlphaArg1, alphaArg);
  ts(0, TextureStageState::AlphaArg2, TextureArg::Diffuse);
  ts(0, TextureStageState::TexCoordIndex, 0);
  ts(0, TextureStageState::TextureTransformFlags, TextureTransform::Disable);
  // Disabling stage 1 ends the chain in the Direct3D style of texture stages, so the higher stages
  // are not written and keep their values.
  ts(1, TextureStageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  ts(1, TextureStageState::AlphaOp, static_cast<uint32_t>(TextureOp::Disable));
}

// Turns a plain surface pointer into a shared one that counts references on the owning record. For
// a texture level that owner is the texture, so a level set as render target keeps its whole
// texture alive. The owner must already be held by a shared pointer, or shared_from_this throws. A
// null surface, or one without an owner, gives null.
std::shared_ptr<Surface> DeviceImpl::ShareSurface(Surface* s) {
  if (!s || !s->owner_) return nullptr;
  std::shared_ptr<Resource> owner = s->owner_->shared_from_this();
  return std::shared_ptr<Surface>(owner, s);
}

// ---- Device: creation and frame --------------------------------------------------------

Device::Device(std::unique_ptr<DeviceImpl> impl) : impl_(std::move(impl)) {}

Device::~Device() {
  // Runs before impl_ is destroyed, so resources that callers still hold are detached while the
  // device's records exist.
  if (impl_) impl_->Shutdown();
}

std::unique_ptr<Device> Device::Create(const DeviceTarget& target, const PresentParameters& pp,
                                       std::string* error) {
  std::string err;
  auto impl = std::make_unique<DeviceImpl>();
  if (!impl->Init(target, pp, &err)) {
    // Init may have failed halfway, with a backend and a back buffer already made, so the normal
    // shutdown path cleans up.
    impl->Shutdown();
    // The message is collected in a local string first, so callers may pass null for error.
    if (error) *error = err;
    return nullptr;
  }
  return std::unique_ptr<Device>(new Device(std::move(impl)));
}

std::unique_ptr<Device> Device::CreateHeadless(uint32_t width, uint32_t height, std::string* error) {
  PresentParameters pp;
  pp.back_buffer_width = width;
  pp.back_buffer_height = height;
  // An interval of 0 asks for no waiting on vertical sync, as there is no window to show frames
  // in.
  pp.presentation_interval = 0;
  return Create(DeviceTarget{}, pp, error);
}

std::unique_ptr<Device> Device::CreateNull(uint32_t width, uint32_t height, std::string* error) {
  PresentParameters pp;
  pp.back_buffer_width = width;
  pp.back_buffer_height = height;
  pp.presentation_interval = 0;
  DeviceTarget target;
  // The only difference from CreateHeadless: this kind makes DeviceImpl::Init choose the null
  // backend.
  target.kind = DeviceTarget::Kind::Null;
  return Create(target, pp, error);
}

Result Device::BeginScene(CallSite loc) {
  DeviceImpl& d = *impl_;
  // Scenes do not nest. The flag is also what Present checks before showing a frame, and Reset
  // clears it so that an open scene does not carry over.
  if (d.in_scene) return d.Misuse(loc, "BeginScene", Result::InvalidCall, "BeginScene inside a scene (EndScene missing)");
  d.in_scene = true;
  return Result::Ok;
}

Result Device::EndScene(CallSite loc) {
  DeviceImpl& d = *impl_;
  if (!d.in_scene) return d.Misuse(loc, "EndScene", Result::InvalidCall, "EndScene without BeginScene");
  d.in_scene = false;
  return Result::Ok;
}

Result Device::Clear(uint32_t rect_count, const Rect* rects, uint32_t flags, Color color, float z,
                     uint32_t stencil, CallSite loc) {
  DeviceImpl& d = *impl_;
  d.EnsureCurrent();
  if (!d.state.render_target) return d.Misuse(loc, "Clear", Result::InvalidCall, "no render target is set");
  d.state.stats.clears++;
  // Clears cover the viewport, or the given rectangles clipped to it.
  const Viewport& vp = d.state.st.viewport;
  // Turns the viewport's origin and size into edges with right and bottom exclusive. A 100x50
  // viewport at (10, 20) becomes {10, 20, 110, 70}, and a requested rectangle {0, 0, 50, 50} is
  // then cut to {10, 20, 50, 50}.
  const Rect vr{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                static_cast<int32_t>(vp.y + vp.height)};
  auto clip = [&](const Rect& r) {
    return Rect{std::max(r.left, vr.left), std::max(r.top, vr.top), std::min(r.right, vr.right),
                std::min(r.bottom, vr.bottom)};
  };
  // Clipping a rectangle that lies outside the viewport gives edges that cross, so right may be
  // less than left. The test therefore uses <= and not just equality.
  auto empty = [](const Rect& c) { return c.right <= c.left || c.bottom <= c.top; };
  // A zero count or a null pointer both mean the whole viewport.
  if (!(rect_count && rects)) {
    const Rect c = clip(vr);
    d.backend->Clear(&c, empty(c) ? 0 : 1, flags, color, z, stencil);
    return Result::Ok;
  }
  std::vector<Rect> clipped;
  clipped.reserve(rect_count);
  for (uint32_t i = 0; i < rect_count; ++i) {
    const Rect c = clip(rects[i]);
    if (!empty(c)) clipped.push_back(c);
  }
  d.backend->Clear(clipped.data(), static_cast<uint32_t>(clipped.size()), flags, color, z, stencil);
  return Result::Ok;
}

Result Device::Present(CallSite loc) {
  DeviceImpl& d = *impl_;
  d.EnsureCurrent();
  if (d.in_scene) return d.Misuse(loc, "Present", Result::InvalidCall, "Present inside a scene (EndScene missing)");
  // Counted before the backend runs, so a present that fails is included. Submit, by contrast,
  // counts a draw only when it succeeded.
  d.state.stats.presents++;
  return d.backend->Present(d.back_buffer.get());
}

Result Device::TestCooperativeLevel() const { return impl_->backend ? Result::Ok : Result::DeviceLost; }

// Stores the two hooks that Reset calls: on_lost before it touches anything, and on_reset last,
// once the new targets and default states are in place. Either may be empty.
void Device::SetDeviceCallbacks(std::function<void()> on_lost, std::function<void()> on_reset) {
  impl_->on_lost = std::move(on_lost);
  impl_->on_reset = std::move(on_reset);
}

const PresentParameters& Device::GetPresentParameters() const { return impl_->pp; }

// Rebuilds the swap chain with new parameters and puts all states back to their defaults, so
// callers must set up their bindings and states again. Resources in the default pool get new
// storage, while those in other pools are left alone.
Result Device::Reset(const PresentParameters& pp, CallSite loc) {
  DeviceImpl& d = *impl_;
  // Called first, while the old storage still exists, so the owner can let go of resources before
  // they are rebuilt.
  if (d.on_lost) d.on_lost();
  d.EnsureCurrent();
  // Works on a copy because zero sizes are filled in from the window. For an 800x600 window, a
  // request of 0x300 becomes 800x300.
  PresentParameters np = pp;
  if (d.backend->HasWindow()) {
    int w = 0, h = 0;
    d.backend->WindowSize(&w, &h);
    if (np.back_buffer_width == 0) np.back_buffer_width = static_cast<uint32_t>(w);
    if (np.back_buffer_height == 0) np.back_buffer_height = static_cast<uint32_t>(h);
    d.backend->SetSwapInterval(static_cast<int>(np.presentation_interval));
  }
  // Checked before any target or resource is released, so a refused size leaves the existing back
  // buffer in use.
  if (np.back_buffer_width == 0 || np.back_buffer_height == 0 || np.back_buffer_width > d.info.max_texture_size ||
      np.back_buffer_height > d.info.max_texture_size)
    return d.Misuse(loc, "Reset", Result::InvalidCall, "back buffer %ux%u is empty or past the limit %u",
                    np.back_buffer_width, np.back_buffer_height, d.info.max_texture_size);
  d.state.render_target.reset();
  d.state.depth_stencil.reset();
  // The old swap chain surfaces die with their last holder; drop their storage now.
  for (auto* s : {d.back_buffer.get(), d.auto_depth.get()})
    if (s) static_cast<SurfaceResource*>(s->owner_)->ReleaseGpu();
  // A copy again, so releasing and recreating storage cannot disturb the walk over the set.
  std::vector<Resource*> live(d.resources.begin(), d.resources.end());
  for (Resource* r : live) {
    if (r->pool_ != Pool::Default) continue;
    r->ReleaseGpu();
    r->RecreateGpu();
  }
  // Stored only once the size has passed the check, and before CreateBackBuffer, which takes its
  // size and formats from here.
  d.pp = np;
  std::string err;
  // The message is dropped here: any failure to build the new targets is reported as OutOfMemory,
  // and on_reset is not called.
  if (!d.CreateBackBuffer(&err)) return Result::OutOfMemory;
  d.in_scene = false;
  d.SetDefaultStates();
  if (d.on_reset) d.on_reset();
  return Result::Ok;
}

// ---- states ---------------------------------------------------------------------------

Result Device::SetRenderState(RenderState state, uint32_t value, CallSite loc) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  // This check guards two arrays, the state slots and the table of covered states, both of which
  // StoreRenderState indexes without looking.
  if (i >= kRenderStateCount) return d.Misuse(loc, "SetRenderState", Result::InvalidCall, "unknown render state %u", i);
  d.StoreRenderState(i, value);
  return Result::Ok;
}

// Applies a packed DrawState by comparing it with the last one. If only the alpha reference
// differs, the XOR has bits in the alpha-test group alone, and just that group is written. Setting
// the same DrawState twice in a row returns after one comparison.
Result Device::SetDrawState(const DrawState& s, CallSite) {
  DeviceImpl& d = *impl_;
  // All bits set means that every group counts as changed. This is used whenever the last
  // DrawState cannot be relied on, such as after a reset or a direct change of a covered state.
  uint64_t changed = ~uint64_t{0};
  if (d.draw_state_current) {
    changed = s.Bits() ^ d.last_draw_state.Bits();
    if (changed == 0) return Result::Ok;
  }
  d.ApplyDrawState(s, changed);
  d.last_draw_state = s;
  // Must follow ApplyDrawState, whose writes clear this flag. Set before it, the flag would end up
  // false and the next call would write everything again.
  d.draw_state_current = true;
  return Result::Ok;
}

uint32_t Device::GetRenderState(RenderState state) const {
  const auto i = static_cast<uint32_t>(state);
  // An unknown state reads as 0 without a misuse report, and so cannot be told from a state that
  // holds 0. The stage and sampler getters behave the same way.
  return i < kRenderStateCount ? impl_->state.st.rs[i] : 0;
}

Result Device::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value, CallSite loc) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  if (stage >= kMaxTextureStages)
    return d.Misuse(loc, "SetTextureStageState", Result::InvalidCall, "stage %u is out of range (0..7)", stage);
  if (i >= kStageStateCount)
    return d.Misuse(loc, "SetTextureStageState", Result::InvalidCall, "unknown texture-stage state %u", i);
  d.StoreStageState(stage, i, value);
  return Result::Ok;
}

uint32_t Device::GetTextureStageState(uint32_t stage, TextureStageState state) const {
  const auto i = static_cast<uint32_t>(state);
  return stage < kMaxTextureStages && i < kStageStateCount ? impl_->state.st.tss[stage][i] : 0;
}

Result Device::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value, CallSite loc) {
  DeviceImpl& d = *impl_;
  const auto i = static_cast<uint32_t>(state);
  if (sampler >= kMaxTextureStages)
    return d.Misuse(loc, "SetSamplerState", Result::InvalidCall, "sampler %u is out of range (0..7)", sampler);
  if (i >= kSamplerStateCount)
    return d.Misuse(loc, "SetSamplerState", Result::InvalidCall, "unknown sampler state %u", i);
  uint32_t& slot = d.state.st.ss[sampler][i];
  if (slot == value) return Result::Ok;
  slot = value;
  // One bit per sampler: changing sampler 3 sets the value 8. The eight samplers just fill the
  // byte.
  d.state.dirty.samplers = static_cast<uint8_t>(d.state.dirty.samplers | (1u << sampler));
  return Result::Ok;
}

uint32_t Device::GetSamplerState(uint32_t sampler, SamplerState state) const {
  const auto i = static_cast<uint32_t>(state);
  return sampler < kMaxTextureStages && i < kSamplerStateCount ? impl_->state.st.ss[sampler][i] : 0;
}

Result Device::SetTransform(TransformState state, const Matrix& m, CallSite loc) {
  DeviceImpl& d = *impl_;
  StateBlock& st = d.state.st;
  bool* groups = d.state.dirty.groups;
  const auto i = static_cast<uint32_t>(state);
  switch (state) {
    case TransformState::World: st.world = m; groups[kGroupTransform] = true; return Result::Ok;
    case TransformState::View:
      st.view = m;
      groups[kGroupTransform] = true;
      // A view change also marks the light group, which a world or projection change does not.
      groups[kGroupLight] = true;
      return Result::Ok;
    case TransformState::Projection: st.projection = m; groups[kGroupTransform] = true; return Result::Ok;
    default: break;
  }
  // Texture matrices use the numbers from 16 upwards, one for each stage, so state 18 is stored as
  // the matrix of stage 2.
  if (i >= 16 && i < 16 + kMaxTextureStages) {
    st.texture_matrix[i - 16] = m;
    groups[kGroupTexMatrix] = true;
    return Result::Ok;
  }
  return d.Misuse(loc, "SetTransform", Result::InvalidCall, "unknown transform state %u", i);
}

Matrix Device::GetTransform(TransformState state) const {
  const StateBlock& s = impl_->state.st;
  const auto i = static_cast<uint32_t>(state);
  switch (state) {
    case TransformState::World: return s.world;
    case TransformState::View: return s.view;
    case TransformState::Projection: return s.projection;
    default: break;
  }
  if (i >= 16 && i < 16 + kMaxTextureStages) return s.texture_matrix[i - 16];
  // An unknown state gives a default-constructed matrix and no misuse report.
  return Matrix{};
}

Result Device::SetViewport(const Viewport& vp, CallSite loc) {
  DeviceImpl& d = *impl_;
  // The sums are made in 64 bits, because an x of 0xFFFFFFFF with width 2 would wrap to 1 in 32
  // bits and pass. The depth tests are written as negated comparisons so that a NaN, which fails
  // any comparison, is refused too.
  if (vp.width == 0 || vp.height == 0 || uint64_t{vp.x} + vp.width > d.TargetWidth() ||
      uint64_t{vp.y} + vp.height > d.TargetHeight() || !(vp.min_z >= 0.0f) || !(vp.max_z <= 1.0f))
    return d.Misuse(loc, "SetViewport", Result::InvalidCall,
                    "viewport (%u, %u) %ux%u, depth %g..%g, is not inside the %ux%u render target", vp.x, vp.y,
                    vp.width, vp.height, static_cast<double>(vp.min_z), static_cast<double>(vp.max_z),
                    d.TargetWidth(), d.TargetHeight());
  d.state.st.viewport = vp;
  d.state.dirty.fixed = true;
  // The generated program's transform and fragment values depend on the viewport as well, so they
  // are resent along with the fixed state. SetRenderTarget marks the same three when it resets the
  // viewport.
  d.state.dirty.groups[kGroupTransform] = true;
  d.state.dirty.groups[kGroupFragment] = true;
  return Result::Ok;
}

Viewport Device::GetViewport() const { return impl_->state.st.viewport; }

Result Device::SetScissorRect(const Rect& r, CallSite) {
  impl_->state.st.scissor = r;
  impl_->state.dirty.fixed = true;
  return Result::Ok;
}

Rect Device::GetScissorRect() const { return impl_->state.st.scissor; }

Result Device::SetClipPlane(uint32_t index, const float plane[4], CallSite loc) {
  DeviceImpl& d = *impl_;
  if (index >= kMaxClipPlanes)
    return d.Misuse(loc, "SetClipPlane", Result::InvalidCall, "clip plane %u is out of range (0..5)", index);
  if (!plane) return d.Misuse(loc, "SetClipPlane", Result::InvalidCall, "no plane given");
  // The four floats are copied, so the caller's array need not outlive the call.
  std::memcpy(d.state.st.clip[index], plane, sizeof(float) * 4);
  d.state.dirty.groups[kGroupClip] = true;
  return Result::Ok;
}

Result Device::GetClipPlane(uint32_t index, float plane[4]) const {
  if (index >= kMaxClipPlanes || !plane) return Result::InvalidCall;
  std::memcpy(plane, impl_->state.st.clip[index], sizeof(float) * 4);
  return Result::Ok;
}

Result Device::SetMaterial(const Material& m, CallSite) {
  // Material and lights share one group of values, so a new material sends the lights again and
  // the other way round.
  impl_->state.st.material = m;
  impl_->state.dirty.groups[kGroupLight] = true;
  return Result::Ok;
}

Material Device::GetMaterial() const { return impl_->state.st.material; }

Result Device::SetLight(uint32_t index, const Light& light, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (index >= kMaxLights)
    return d.Misuse(loc, "SetLight", Result::InvalidCall, "light %u is out of range (0..7)", index);
  // Compared before the slot is overwritten. The type of a light is part of the generated program,
  // while its other fields are only values, so moving or recolouring a light does not ask for
  // another program.
  if (d.state.st.lights[index].type != light.type) d.state.dirty.program = true;
  d.state.st.lights[index] = light;
  d.state.dirty.groups[kGroupLight] = true;
  return Result::Ok;
}

Result Device::GetLight(uint32_t index, Light* out) const {
  if (index >= kMaxLights || !out) return Result::InvalidCall;
  *out = impl_->state.st.lights[index];
  return Result::Ok;
}

Result Device::LightEnable(uint32_t index, bool enable, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (index >= kMaxLights)
    return d.Misuse(loc, "LightEnable", Result::InvalidCall, "light %u is out of range (0..7)", index);
  bool& slot = d.state.st.light_enabled[index];
  if (slot == enable) return Result::Ok;
  slot = enable;
  // Which lights are on shapes the program, and the values of a newly enabled light still have to
  // be sent, so both flags are needed.
  d.state.dirty.program = true;
  d.state.dirty.groups[kGroupLight] = true;
  return Result::Ok;
}

bool Device::GetLightEnable(uint32_t index) const {
  return index < kMaxLights && impl_->state.st.light_enabled[index];
}

Result Device::SetTexture(uint32_t stage, Texture* texture, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (stage >= kMaxTextureStages)
    return d.Misuse(loc, "SetTexture", Result::InvalidCall, "stage %u is out of range (0..7)", stage);
  if (texture && !d.Owns(texture->impl_))
    return d.Misuse(loc, "SetTexture", Result::InvalidCall, "the texture belongs to another device");
  Texture*& slot = d.state.st.textures[stage];
  // The program depends on whether a stage has a texture, not on which one. Going from none to
  // some, or back, marks it, while swapping one texture for another does not.
  if ((slot == nullptr) != (texture == nullptr)) d.state.dirty.program = true;
  // The slot does not keep the texture alive. When the texture's record goes away, Unregister
  // empties the slot.
  slot = texture;
  return Result::Ok;
}

Texture* Device::GetTexture(uint32_t stage) const {
  return stage < kMaxTextureStages ? impl_->state.st.textures[stage] : nullptr;
}

Result Device::SetPixelStage(PixelStage* stage, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (stage && !d.Owns(stage->impl_))
    return d.Misuse(loc, "SetPixelStage", Result::InvalidCall, "the pixel stage belongs to another device");
  if (d.state.st.pixel_stage == stage) return Result::Ok;
  // Held without ownership, like the textures, and cleared by Unregister when the stage goes away.
  d.state.st.pixel_stage = stage;
  d.state.dirty.program = true;
  return Result::Ok;
}

PixelStage* Device::GetPixelStage() const { return impl_->state.st.pixel_stage; }

Result Device::CreatePixelStage(std::string_view glsl, std::shared_ptr<PixelStage>* out, std::string* error,
                                CallSite loc) {
  DeviceImpl& d = *impl_;
  if (!out) return d.Misuse(loc, "CreatePixelStage", Result::InvalidCall, "no output pointer");
  d.EnsureCurrent();
  std::string src(glsl);
  std::string log;
  // The source is compiled before a record exists, so a faulty stage is reported here with the
  // compiler's log and not at the first draw.
  if (!d.backend->CompilePixelStage(src, &log)) {
    if (error) *error = log;
    return Result::InvalidCall;
  }
  std::shared_ptr<PixelStage> ps(new PixelStage(&d, std::move(src)));
  // Ids are handed out after a successful compile, in rising order, so a rejected source uses none
  // up.
  ps->id_ = d.next_pixel_stage_id++;
  *out = std::move(ps);
  return Result::Ok;
}

namespace {
// Runs a resource's creation and turns an allocation that fails on the way
// into OutOfMemory, as a device call reports it: nothing throws out of the
// device. A resource that was half built when the allocation failed has
// already left the device's records (Resource's destructor), so the device
// keeps no pointer to it.
template <class Make>
Result Allocating(Make&& make) {
  try {
    return make();
  } catch (const std::bad_alloc&) {
    return Result::OutOfMemory;
  }
}
}  // namespace

// ---- resources ----------------------------------------------------------------------

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                             Pool pool, std::shared_ptr<Texture>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "CreateTexture";
  if (!out) return d.Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (width == 0 || height == 0) return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is empty", width, height);
  // An unsupported format is an answer and not a misuse, so callers may try formats without
  // causing reports.
  if (!IsTextureFormat(format)) return Result::NotAvailable;
  if (width > d.info.max_texture_size || height > d.info.max_texture_size)
    return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is past the texture limit %u", width, height,
                    d.info.max_texture_size);
  if ((usage & Usage::RenderTarget) &&
      (pool != Pool::Default || (format != Format::A8R8G8B8 && format != Format::X8R8G8B8)))
    return d.Misuse(loc, call, Result::InvalidCall,
                    "a render-target texture needs the default pool and format A8R8G8B8 or X8R8G8B8");
  if (usage & Usage::DepthStencil)
    return d.Misuse(loc, call, Result::InvalidCall, "depth-stencil textures are not supported");
  // Counts the levels of a full mip chain, down to 1x1, from the larger side. For 256x64 the loop
  // stops at 9, since 256 >> 8 is 1 and 256 >> 9 is 0: the sizes run 256, 128, 64, 32, 16, 8, 4,
  // 2, 1.
  uint32_t full = 1;
  while ((std::max(width, height) >> full) > 0) ++full;
  // A request for 0 levels or for more than the full chain gives the full chain. With full at 9,
  // asking for 4 keeps 4 and asking for 20 gives 9.
  if (levels == 0 || levels > full) levels = (usage & Usage::AutoGenMipmap) || levels == 0 ? full : std::min(levels, full);
  d.EnsureCurrent();
  return Allocating([&] {
    std::shared_ptr<Texture> t(new Texture(&d, width, height, levels, usage, format, pool));
    // The caller's pointer is written only after the storage exists, so a failed call leaves it as
    // it was. The other creation calls keep to the same order.
    if (!t->CreateStorage()) return Result::OutOfMemory;
    *out = std::move(t);
    return Result::Ok;
  });
}

Result Device::CreateRenderTarget(uint32_t width, uint32_t height, Format format, std::shared_ptr<Surface>* out,
                                  CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "CreateRenderTarget";
  if (!out) return d.Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (width == 0 || height == 0) return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is empty", width, height);
  if (format != Format::A8R8G8B8 && format != Format::X8R8G8B8) return Result::NotAvailable;
  if (width > d.info.max_texture_size || height > d.info.max_texture_size)
    return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is past the texture limit %u", width, height,
                    d.info.max_texture_size);
  d.EnsureCurrent();
  return Allocating([&] {
    // The record is a SurfaceResource, while the caller receives a pointer to the Surface inside
    // it that shares ownership of the record.
    auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::RenderTarget, width, height, format, Pool::Default);
    if (!r->CreateStorage()) return Result::OutOfMemory;
    *out = std::shared_ptr<Surface>(r, &r->surface);
    return Result::Ok;
  });
}

Result Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                         std::shared_ptr<Surface>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "CreateDepthStencilSurface";
  if (!out) return d.Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (width == 0 || height == 0) return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is empty", width, height);
  // As with textures, a format that cannot serve here gives NotAvailable without a misuse report.
  if (!IsDepthFormat(format)) return Result::NotAvailable;
  d.EnsureCurrent();
  return Allocating([&] {
    auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::DepthStencil, width, height, format, Pool::Default);
    if (!r->CreateStorage()) return Result::OutOfMemory;
    *out = std::shared_ptr<Surface>(r, &r->surface);
    return Result::Ok;
  });
}

Result Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                          std::shared_ptr<Surface>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "CreateOffscreenPlainSurface";
  if (!out) return d.Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (width == 0 || height == 0) return d.Misuse(loc, call, Result::InvalidCall, "size %ux%u is empty", width, height);
  if (FormatBytesPerPixel(format) == 0) return Result::NotAvailable;
  return Allocating([&] {
    // A request for the default pool is recorded as system memory. Reset rebuilds only
    // default-pool resources, so it passes these surfaces over.
    auto r = std::make_shared<SurfaceResource>(&d, Surface::Kind::OffscreenPlain, width, height, format,
                                               pool == Pool::Default ? Pool::SystemMem : pool);
    r->CreateStorage();
    *out = std::shared_ptr<Surface>(r, &r->surface);
    return Result::Ok;
  });
}

Result Device::GetBackBuffer(std::shared_ptr<Surface>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (!out) return d.Misuse(loc, "GetBackBuffer", Result::InvalidCall, "no output pointer");
  // No back buffer exists after a Reset that could not create one. A pointer obtained earlier does
  // not follow a Reset: it still names the old surface, whose storage is gone.
  if (!d.back_buffer) return Result::InvalidCall;
  *out = d.back_buffer;
  return Result::Ok;
}

Result Device::SetRenderTarget(uint32_t index, Surface* surface, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "SetRenderTarget";
  if (index != 0) return d.Misuse(loc, call, Result::InvalidCall, "render target %u (only 0 exists)", index);
  if (!surface) return d.Misuse(loc, call, Result::InvalidCall, "no surface given");
  if (!d.Owns(surface->impl_)) return d.Misuse(loc, call, Result::InvalidCall, "the surface belongs to another device");
  // A handle of 0 means no storage. The usage flag is needed as well, because the level of an
  // ordinary texture has storage but may not be drawn into.
  if (!surface->gpu_texture_ || !(surface->desc_.usage & Usage::RenderTarget))
    return d.Misuse(loc, call, Result::InvalidCall, "the surface is not a render target");
  if (d.state.render_target.get() != surface) {
    // The state keeps a share of the owning record, so the target stays valid even if the caller
    // drops its own pointer.
    d.state.render_target = DeviceImpl::ShareSurface(surface);
    d.state.dirty.targets = true;
  }
  // This happens even when the same surface is set again, so a smaller viewport or scissor must be
  // set after the render target and not before it.
  d.state.st.viewport = {0, 0, surface->desc_.width, surface->desc_.height, 0.0f, 1.0f};
  d.state.st.scissor = {0, 0, static_cast<int32_t>(surface->desc_.width), static_cast<int32_t>(surface->desc_.height)};
  d.state.dirty.fixed = true;
  d.state.dirty.groups[kGroupTransform] = true;
  d.state.dirty.groups[kGroupFragment] = true;
  return Result::Ok;
}

Result Device::GetRenderTarget(uint32_t index, std::shared_ptr<Surface>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (index != 0) return d.Misuse(loc, "GetRenderTarget", Result::InvalidCall, "render target %u (only 0 exists)", index);
  if (!out) return d.Misuse(loc, "GetRenderTarget", Result::InvalidCall, "no output pointer");
  *out = d.state.render_target;
  return *out ? Result::Ok : Result::NotAvailable;
}

Result Device::SetDepthStencilSurface(Surface* surface, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "SetDepthStencilSurface";
  if (surface && !d.Owns(surface->impl_))
    return d.Misuse(loc, call, Result::InvalidCall, "the surface belongs to another device");
  if (surface && surface->kind_ != Surface::Kind::DepthStencil)
    return d.Misuse(loc, call, Result::InvalidCall, "the surface is not a depth-stencil surface");
  if (d.state.depth_stencil.get() != surface) {
    // Null is allowed and detaches the depth buffer. The ZEnable state keeps its value either way.
    d.state.depth_stencil = surface ? DeviceImpl::ShareSurface(surface) : nullptr;
    d.state.dirty.targets = true;
    d.state.dirty.fixed = true;
  }
  return Result::Ok;
}

Result Device::GetDepthStencilSurface(std::shared_ptr<Surface>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (!out) return d.Misuse(loc, "GetDepthStencilSurface", Result::InvalidCall, "no output pointer");
  *out = d.state.depth_stencil;
  return *out ? Result::Ok : Result::NotAvailable;
}

// Copies a colour surface into a tightly packed image. Only the two 32-bit colour formats are
// supported, and other formats give NotAvailable.
Result Device::ReadSurface(Surface* surface, Bitmap* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "ReadSurface";
  if (!surface || !out) return d.Misuse(loc, call, Result::InvalidCall, "no surface or no output given");
  if (!d.Owns(surface->impl_)) return d.Misuse(loc, call, Result::InvalidCall, "the surface belongs to another device");
  const SurfaceDesc desc = surface->desc_;
  const bool x8 = desc.format == Format::X8R8G8B8;
  if (desc.format != Format::A8R8G8B8 && !x8) return Result::NotAvailable;
  out->width = desc.width;
  out->height = desc.height;
  out->bgra.resize(static_cast<size_t>(desc.width) * desc.height * 4);
  // A surface with a CPU copy is read from there, without touching the context. Others have to be
  // read back through the backend, so their context must be current.
  if (surface->memory_) {
    std::memcpy(out->bgra.data(), surface->memory_->data(), out->bgra.size());
  } else {
    d.EnsureCurrent();
    if (!d.backend->ReadPixels(*surface, out->bgra.data()))
      return d.Misuse(loc, call, Result::InvalidCall, "the surface has no colour storage to read");
  }
  // The fourth byte of X8R8G8B8 carries no meaning, so it is set to 255 to make the picture opaque
  // wherever it is treated as alpha. The loop visits bytes 3, 7, 11 and so on.
  if (x8)
    for (size_t i = 3; i < out->bgra.size(); i += 4) out->bgra[i] = 0xFF;
  return Result::Ok;
}

// With no back buffer the null pointer reaches ReadSurface, which reports it as misuse.
Result Device::ReadBackBuffer(Bitmap* out, CallSite loc) { return ReadSurface(impl_->back_buffer.get(), out, loc); }

Result Device::GetRenderTargetData(Surface* render_target, Surface* dest, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "GetRenderTargetData";
  if (!render_target || !dest) return d.Misuse(loc, call, Result::InvalidCall, "no source or no destination given");
  if (!d.Owns(render_target->impl_) || !d.Owns(dest->impl_))
    return d.Misuse(loc, call, Result::InvalidCall, "a surface belongs to another device");
  if (!render_target->gpu_texture_)
    return d.Misuse(loc, call, Result::InvalidCall, "the source has no colour storage");
  if (!dest->memory_) return d.Misuse(loc, call, Result::InvalidCall, "the destination is not lockable");
  const SurfaceDesc& s = render_target->desc_;
  const SurfaceDesc& t = dest->desc_;
  // The copy below is a single block, so the sizes must match exactly and the destination needs
  // four bytes per pixel.
  if (s.width != t.width || s.height != t.height || FormatBytesPerPixel(t.format) != 4)
    return d.Misuse(loc, call, Result::InvalidCall, "source %ux%u and destination %ux%u differ in size or format",
                    s.width, s.height, t.width, t.height);
  Bitmap img;
  const Result r = ReadSurface(render_target, &img, loc);
  if (Failed(r)) return r;
  std::memcpy(dest->memory_->data(), img.bgra.data(), img.bgra.size());
  // When the destination is a level of a texture, the copy above changed only its CPU side.
  // Without this upload, draws would go on sampling the old contents.
  if (dest->container_) dest->container_->UploadRect(dest->level_, FullRect(*dest));
  return Result::Ok;
}

Result Device::StretchRect(Surface* src, const Rect* src_rect, Surface* dst, const Rect* dst_rect,
                           TextureFilter filter, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "StretchRect";
  if (!src || !dst) return d.Misuse(loc, call, Result::InvalidCall, "no source or no destination given");
  if (!d.Owns(src->impl_) || !d.Owns(dst->impl_))
    return d.Misuse(loc, call, Result::InvalidCall, "a surface belongs to another device");
  if (!src->gpu_texture_ || !dst->gpu_texture_)
    return d.Misuse(loc, call, Result::InvalidCall, "source and destination need colour storage");
  // A null rectangle stands for the whole surface, on either side independently.
  const Rect sr = src_rect ? *src_rect : FullRect(*src);
  const Rect dr = dst_rect ? *dst_rect : FullRect(*dst);
  d.EnsureCurrent();
  return d.backend->StretchRect(*src, sr, *dst, dr, filter) ? Result::Ok : Result::InvalidCall;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, Pool pool,
                                  std::shared_ptr<VertexBuffer>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (!out) return d.Misuse(loc, "CreateVertexBuffer", Result::InvalidCall, "no output pointer");
  if (length == 0) return d.Misuse(loc, "CreateVertexBuffer", Result::InvalidCall, "length 0");
  d.EnsureCurrent();
  return Allocating([&] {
    // The FVF is only recorded in the description. Draws take their vertex layout from SetFVF, so
    // a buffer can be drawn with another code than the one it was made with.
    std::shared_ptr<VertexBuffer> b(
        new VertexBuffer(&d, BufferDesc{Format::Unknown, ResourceType::VertexBuffer, usage, pool, length, fvf}));
    if (!b->CreateStorage()) return Result::OutOfMemory;
    *out = std::move(b);
    return Result::Ok;
  });
}

Result Device::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                 std::shared_ptr<IndexBuffer>* out, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "CreateIndexBuffer";
  if (!out) return d.Misuse(loc, call, Result::InvalidCall, "no output pointer");
  if (length == 0) return d.Misuse(loc, call, Result::InvalidCall, "length 0");
  // The format fixes the size of an index, 2 or 4 bytes, which DrawIndexedPrimitive uses to work
  // out how many indices the buffer holds.
  if (format != Format::Index16 && format != Format::Index32)
    return d.Misuse(loc, call, Result::InvalidCall, "format %u is not Index16 or Index32", static_cast<uint32_t>(format));
  d.EnsureCurrent();
  return Allocating([&] {
    std::shared_ptr<IndexBuffer> b(
        new IndexBuffer(&d, BufferDesc{format, ResourceType::IndexBuffer, usage, pool, length, 0}));
    if (!b->CreateStorage()) return Result::OutOfMemory;
    *out = std::move(b);
    return Result::Ok;
  });
}

// ---- geometry -------------------------------------------------------------------------

Result Device::SetFVF(uint32_t fvf, CallSite) {
  DeviceImpl& d = *impl_;
  if (d.state.st.fvf == fvf) return Result::Ok;
  d.state.st.fvf = fvf;
  // Decoded once here and kept in step with the FVF, because the stride and range checks of the
  // draw calls read its size.
  d.state.layout = DecodeFvf(fvf);
  d.state.dirty.program = true;
  return Result::Ok;
}

uint32_t Device::GetFVF() const { return impl_->state.st.fvf; }

Result Device::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (stream != 0) return d.Misuse(loc, "SetStreamSource", Result::InvalidCall, "stream %u (only stream 0 exists)", stream);
  if (vb && !d.Owns(vb->impl_))
    return d.Misuse(loc, "SetStreamSource", Result::InvalidCall, "the vertex buffer belongs to another device");
  StateBlock& st = d.state.st;
  // Offset and stride are not judged here, since what fits depends on the FVF and on the draw.
  // They are checked in the draw calls, where a stride of 0 stands for the size of the FVF's
  // vertex.
  st.stream = vb;
  st.stream_offset = offset;
  st.stream_stride = stride;
  return Result::Ok;
}

Result Device::SetIndices(IndexBuffer* ib, CallSite loc) {
  DeviceImpl& d = *impl_;
  if (ib && !d.Owns(ib->impl_))
    return d.Misuse(loc, "SetIndices", Result::InvalidCall, "the index buffer belongs to another device");
  d.state.st.indices = ib;
  return Result::Ok;
}

// Works out how many vertices or indices a draw needs. Zero primitives is valid and gives a count
// of 0, on which the callers return without drawing. A count of 0 for a nonzero number of
// primitives means that the type could not be counted, and is reported.
Result DeviceImpl::CountVertices(const CallSite& loc, const char* call, PrimitiveType type, uint32_t primitives,
                                 uint32_t* count) {
  *count = PrimitiveVertexCount(type, primitives);
  if (*count == 0 && primitives)
    return Misuse(loc, call, Result::InvalidCall, "primitive type %u with %u primitives", static_cast<uint32_t>(type),
                  primitives);
  return Result::Ok;
}

// With a stream stride of 0 and an FVF whose vertex takes 24 bytes, the result is 24. When both
// are 0 this reports the problem itself, so the callers just return InvalidCall.
uint32_t DeviceImpl::StreamStride(const CallSite& loc, const char* call) {
  const uint32_t stride = state.st.stream_stride ? state.st.stream_stride : state.layout.size;
  if (stride == 0) Report(loc, call, "vertex stride 0: no FVF set and no stride given");
  return stride;
}

Result DeviceImpl::CheckVertexRange(const CallSite& loc, const char* call, int64_t first, uint64_t count,
                                    uint32_t stride) {
  const StateBlock& st = state.st;
  const uint32_t size = st.stream->GetSize();
  // The last vertex needs its attributes inside the buffer, not a whole stride.
  const int64_t last = first + static_cast<int64_t>(count) - 1;
  // With a stride of 32, a 24-byte layout and an 88-byte buffer, three vertices pass: the last
  // starts at 64 and ends at 88, although three whole strides would take 96. The 64-bit sums keep
  // large offsets from wrapping round.
  if (last >= 0 && uint64_t{st.stream_offset} + uint64_t(last) * stride + std::min(stride, state.layout.size) <= size)
    return Result::Ok;
  return Misuse(loc, call, Result::InvalidCall, "vertex range %lld..%lld is past the vertex buffer (%u vertices)",
                static_cast<long long>(first), static_cast<long long>(last + 1),
                size > st.stream_offset ? (size - st.stream_offset) / stride : 0);
}

// The check shared by all four draw calls: there must be a colour target with storage and an FVF
// that includes a position. Backends rely on it and do not test again.
Result DeviceImpl::CheckDrawable(const CallSite& loc, const char* call) {
  DeviceImpl& d = *this;
  if (!d.state.render_target || !d.state.render_target->gpu_texture_)
    return d.Misuse(loc, call, Result::InvalidCall, "no render target with storage is set");
  if ((d.state.st.fvf & Fvf::PositionMask) == 0)
    return d.Misuse(loc, call, Result::InvalidCall, "no FVF with a position is set (FVF 0x%X)", d.state.st.fvf);
  return Result::Ok;
}

// All four draw calls reach the backend through here, so the context is made current and the draw
// counted in one place.
Result DeviceImpl::Submit(const DrawCall& c) {
  EnsureCurrent();
  const Result r = backend->Draw(c);
  if (Succeeded(r)) state.stats.draws++;
  return r;
}

Result Device::DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "DrawPrimitive";
  const StateBlock& st = d.state.st;
  VertexBuffer* vb = st.stream;
  if (!vb) return d.Misuse(loc, call, Result::InvalidCall, "no vertex buffer on stream 0");
  if (!vb->gpu_buffer_) return d.Misuse(loc, call, Result::InvalidCall, "the vertex buffer has no storage");
  // While a buffer is locked the caller may still be writing its CPU copy, which reaches the GPU
  // only after the unlock.
  if (vb->locked_) return d.Misuse(loc, call, Result::InvalidCall, "the vertex buffer is locked");
  uint32_t count = 0;
  // Returns for a failure and also for zero primitives. In the second case r is Ok, so an empty
  // draw succeeds without being submitted or counted.
  if (const Result r = d.CountVertices(loc, call, type, primitive_count, &count); Failed(r) || count == 0) return r;
  const uint32_t stride = d.StreamStride(loc, call);
  if (stride == 0) return Result::InvalidCall;
  if (const Result r = d.CheckVertexRange(loc, call, start_vertex, count, stride); Failed(r)) return r;
  if (const Result r = d.CheckDrawable(loc, call); Failed(r)) return r;
  return d.Submit({.type = type, .count = count, .stride = stride, .vertex_buffer = vb,
                   .vertex_offset = st.stream_offset, .start_vertex = start_vertex});
}

Result Device::DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t min_index, uint32_t num_vertices,
                                    uint32_t start_index, uint32_t primitive_count, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "DrawIndexedPrimitive";
  const StateBlock& st = d.state.st;
  VertexBuffer* vb = st.stream;
  IndexBuffer* ib = st.indices;
  if (!vb) return d.Misuse(loc, call, Result::InvalidCall, "no vertex buffer on stream 0");
  if (!ib) return d.Misuse(loc, call, Result::InvalidCall, "no index buffer set");
  if (!vb->gpu_buffer_ || !ib->gpu_buffer_)
    return d.Misuse(loc, call, Result::InvalidCall, "the vertex or index buffer has no storage");
  if (vb->locked_ || ib->locked_) return d.Misuse(loc, call, Result::InvalidCall, "the vertex or index buffer is locked");
  uint32_t count = 0;
  if (const Result r = d.CountVertices(loc, call, type, primitive_count, &count); Failed(r) || count == 0) return r;
  const uint32_t isz = ib->GetFormat() == Format::Index32 ? 4 : 2;
  // A 12-byte buffer of 16-bit indices holds 6. Starting at 3 with one triangle ends at 6 and
  // passes, while starting at 4 would need 7 and is refused.
  if (uint64_t{start_index} + count > ib->GetSize() / isz)
    return d.Misuse(loc, call, Result::InvalidCall, "index range %u..%llu is past the index buffer (%u indices)",
                    start_index, static_cast<unsigned long long>(uint64_t{start_index} + count), ib->GetSize() / isz);
  const uint32_t stride = d.StreamStride(loc, call);
  if (stride == 0) return Result::InvalidCall;
  if (num_vertices) {
    // The base vertex may be negative, so the first vertex is computed in signed 64 bits: a base
    // of -10 with a lowest index of 10 starts at vertex 0.
    const Result r = d.CheckVertexRange(loc, call, int64_t{base_vertex} + min_index, num_vertices, stride);
    if (Failed(r)) return r;
  }
  if (const Result r = d.CheckDrawable(loc, call); Failed(r)) return r;
  return d.Submit({.type = type, .count = count, .stride = stride, .vertex_buffer = vb,
                   .vertex_offset = st.stream_offset, .indexed = true, .index_buffer = ib,
                   .index_format = isz == 4 ? Format::Index32 : Format::Index16, .start_index = start_index,
                   .base_vertex = base_vertex});
}

Result Device::DrawPrimitiveUP(PrimitiveType type, uint32_t primitive_count, const void* vertices, uint32_t stride,
                               CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "DrawPrimitiveUP";
  StateBlock& st = d.state.st;
  if (!vertices) return d.Misuse(loc, call, Result::InvalidCall, "no vertices given");
  if (stride == 0) return d.Misuse(loc, call, Result::InvalidCall, "vertex stride 0");
  uint32_t count = 0;
  if (const Result r = d.CountVertices(loc, call, type, primitive_count, &count); Failed(r)) return r;
  // A draw from caller memory unbinds stream 0, as in Direct3D 9, so a later DrawPrimitive needs
  // SetStreamSource again. This applies even when there are no primitives to draw.
  st.stream = nullptr;
  st.stream_offset = st.stream_stride = 0;
  if (count == 0) return Result::Ok;
  // The product is made in 64 bits so that it can be compared with the limit before being
  // narrowed: 65536 vertices of 65536 bytes would come out as 0 in 32 bits. The caller's memory
  // must hold this many bytes.
  const uint64_t bytes = uint64_t{count} * stride;
  if (bytes > 0xFFFFFFFFu)
    return d.Misuse(loc, call, Result::InvalidCall, "%u vertices of %u bytes do not fit 4 GiB", count, stride);
  if (const Result r = d.CheckDrawable(loc, call); Failed(r)) return r;
  return d.Submit({.type = type, .count = count, .stride = stride, .vertex_memory = vertices,
                   .vertex_bytes = static_cast<uint32_t>(bytes)});
}

Result Device::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t min_index, uint32_t num_vertices,
                                      uint32_t primitive_count, const void* indices, Format index_format,
                                      const void* vertices, uint32_t stride, CallSite loc) {
  DeviceImpl& d = *impl_;
  const char* call = "DrawIndexedPrimitiveUP";
  StateBlock& st = d.state.st;
  if (!vertices || !indices) return d.Misuse(loc, call, Result::InvalidCall, "no vertices or no indices given");
  if (stride == 0 || num_vertices == 0)
    return d.Misuse(loc, call, Result::InvalidCall, "vertex stride %u, %u vertices", stride, num_vertices);
  uint32_t count = 0;
  if (const Result r = d.CountVertices(loc, call, type, primitive_count, &count); Failed(r)) return r;
  if (index_format != Format::Index16 && index_format != Format::Index32)
    return d.Misuse(loc, call, Result::InvalidCall, "index format %u is not Index16 or Index32",
                    static_cast<uint32_t>(index_format));
  st.stream = nullptr;
  st.stream_offset = st.stream_stride = 0;
  // The index buffer is unbound along with the stream, so an indexed draw from buffers needs both
  // set again.
  st.indices = nullptr;
  if (count == 0) return Result::Ok;
  // The vertices pointer stands for index 0, so the skipped vertices below min_index count too.
  // With min_index 10, 4 vertices and a stride of 16, the range is 224 bytes.
  const uint64_t bytes = (uint64_t{min_index} + num_vertices) * stride;
  // Indices are counted at 4 bytes each whatever their format, so the limit is stricter than
  // needed for 16-bit ones.
  if (bytes > 0xFFFFFFFFu || uint64_t{count} * 4 > 0xFFFFFFFFu)
    return d.Misuse(loc, call, Result::InvalidCall, "the vertices or indices do not fit 4 GiB");
  if (const Result r = d.CheckDrawable(loc, call); Failed(r)) return r;
  return d.Submit({.type = type, .count = count, .stride = stride, .vertex_memory = vertices,
                   .vertex_bytes = static_cast<uint32_t>(bytes), .indexed = true, .index_memory = indices,
                   .index_format = index_format});
}

// ---- checks ---------------------------------------------------------------------------

Caps Device::GetDeviceCaps() const {
  Caps c;
  const uint32_t max = impl_->info.max_texture_size;
  c.max_texture_width = c.max_texture_height = max;
  c.max_texture_aspect_ratio = max;
  c.max_anisotropy = static_cast<uint32_t>(impl_->info.max_anisotropy);
  // Operation number n is reported as bit n - 1, so the loop starts at 1. PreModulate is left out,
  // which tells callers that it is not available.
  for (uint32_t op = 1; op <= static_cast<uint32_t>(TextureOp::Lerp); ++op)
    if (op != static_cast<uint32_t>(TextureOp::PreModulate)) c.texture_op_caps |= 1u << (op - 1);
  for (uint32_t b = 1; b <= static_cast<uint32_t>(Blend::InvBlendFactor); ++b) c.src_blend_caps |= 1u << (b - 1);
  c.dest_blend_caps = c.src_blend_caps;
  c.texture_filter_caps = 0x100 | 0x200 | 0x10000 | 0x20000 | 0x1000000 | 0x2000000;
  // The anisotropic bits are added only when the backend found support for it during Init.
  if (impl_->info.has_anisotropy) c.texture_filter_caps |= 0x400 | 0x4000000;
  c.texture_address_caps = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;
  return c;
}

Result Device::CheckDeviceFormat(Format adapter_format, uint32_t usage, ResourceType type, Format format) const {
  if (adapter_format != Format::X8R8G8B8 && adapter_format != Format::A8R8G8B8) return Result::NotAvailable;
  // The usage flags are tested before the resource type, so a query with a depth-stencil or
  // render-target flag is answered by format alone, and depth-stencil wins if both are given.
  if (usage & Usage::DepthStencil) return IsDepthFormat(format) ? Result::Ok : Result::NotAvailable;
  if (usage & Usage::RenderTarget)
    return (format == Format::A8R8G8B8 || format == Format::X8R8G8B8) ? Result::Ok : Result::NotAvailable;
  switch (type) {
    case ResourceType::Texture:
    case ResourceType::Surface: return IsTextureFormat(format) ? Result::Ok : Result::NotAvailable;
    default: return Result::NotAvailable;
  }
}

std::string Device::GetRendererName() const { return impl_->info.renderer; }

// Returns a copy, so the numbers do not change under the caller as more frames are drawn.
Device::Stats Device::GetStats() const { return impl_->state.stats; }

// Overrides the default that Init took from ChecksByDefault, for this device only.
void Device::SetChecks(bool on) { impl_->checks = on; }

bool Device::ChecksEnabled() const { return impl_->checks; }

}  // namespace vel::gfx
