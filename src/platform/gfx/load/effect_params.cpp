/*
 * Keeps the current parameter values of a parsed effect and tracks which technique and pass are
 * active. Numeric values lie end to end in one float array, and a slot per parameter records its
 * offset, count, texture and last change. Setters go by name, readers by index. A real change
 * advances one shared counter, which CommitChanges compares with the value it last saw. Calls run
 * Begin, BeginPass, CommitChanges as needed, EndPass, End; SetTechnique is refused between Begin
 * and End.
 */
#include "platform/gfx/load/effect_params.h"

#include <algorithm>

namespace vel::gfx {

EffectParams::EffectParams(std::shared_ptr<const EffectDesc> desc) : desc_(std::move(desc)) {
  if (!desc_) return;
  slots_.resize(desc_->params.size());
  for (std::size_t i = 0; i < desc_->params.size(); ++i) {
    const EffectParam& p = desc_->params[i];
    byName_.emplace(p.name, static_cast<int>(i));
    // Taken before the floats are appended: a float4x4 followed by a float3 gets offsets 0 and 16.
    slots_[i].offset = static_cast<uint32_t>(floats_.size());
    slots_[i].count = p.FloatCount();
    if (p.defaults.size() == p.FloatCount()) {
      floats_.insert(floats_.end(), p.defaults.begin(), p.defaults.end());
    } else {
      // Defaults of the wrong length are dropped for zeros, so the array still grows by exactly
      // the slot's count.
      floats_.insert(floats_.end(), p.FloatCount(), 0.0f);
    }
  }
  technique_ = desc_->techniques.empty() ? -1 : 0;
}

int EffectParams::FindParameter(std::string_view name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second;
}

// Extra values are cut off at the slot's size, and a short write leaves the remaining floats as
// they were: one float written to a float4 changes only its first component.
bool EffectParams::Write(std::string_view name, const float* values, uint32_t count, bool matrixOnly) {
  const int i = FindParameter(name);
  if (i < 0 || (!values && count)) return false;
  const EffectParam& p = desc_->params[static_cast<std::size_t>(i)];
  if (!p.IsNumeric() || (matrixOnly && p.type != EffectParamType::Float4x4)) return false;
  Slot& s = slots_[static_cast<std::size_t>(i)];
  const uint32_t n = std::min(count, s.count);
  float* dst = floats_.data() + s.offset;
  // Equal values leave the stamp alone, so repeating a setter does not make CommitChanges report a
  // change.
  if (!std::equal(values, values + n, dst)) {
    std::copy_n(values, n, dst);
    s.stamp = ++stamp_;
  }
  return true;
}

bool EffectParams::SetFloat(std::string_view name, float value) { return Write(name, &value, 1, false); }

bool EffectParams::SetFloatArray(std::string_view name, const float* values, uint32_t count) {
  return Write(name, values, count, false);
}

bool EffectParams::SetVector(std::string_view name, const Vec4& v) {
  const float f[4] = {v.x, v.y, v.z, v.w};
  return Write(name, f, 4, false);
}

// On a float4x4 array this fills only the first element.
bool EffectParams::SetMatrix(std::string_view name, const Matrix& m) { return Write(name, &m.m[0][0], 16, true); }

bool EffectParams::SetTexture(std::string_view name, EffectTexture texture, EffectTexture* previous) {
  const int i = FindParameter(name);
  if (i < 0 || desc_->params[static_cast<std::size_t>(i)].type != EffectParamType::Texture) return false;
  Slot& s = slots_[static_cast<std::size_t>(i)];
  if (previous) *previous = s.texture;
  if (s.texture != texture) {
    s.texture = texture;
    s.stamp = ++stamp_;
  }
  return true;
}

// The span views floats_ directly, so later writes show through it.
std::span<const float> EffectParams::Floats(int param) const {
  if (param < 0 || static_cast<std::size_t>(param) >= slots_.size()) return {};
  const Slot& s = slots_[static_cast<std::size_t>(param)];
  return {floats_.data() + s.offset, s.count};
}

EffectTexture EffectParams::Texture(int param) const {
  if (param < 0 || static_cast<std::size_t>(param) >= slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(param)].texture;
}

// The texture is looked up by name on each call; changing it stamps the texture parameter, not the
// sampler.
EffectTexture EffectParams::SamplerTexture(int samplerParam) const {
  if (samplerParam < 0 || static_cast<std::size_t>(samplerParam) >= slots_.size()) return nullptr;
  const EffectParam& p = desc_->params[static_cast<std::size_t>(samplerParam)];
  if (p.type != EffectParamType::Sampler) return nullptr;
  return Texture(FindParameter(p.samplerTexture));
}

uint64_t EffectParams::ChangeStamp(int param) const {
  if (param < 0 || static_cast<std::size_t>(param) >= slots_.size()) return 0;
  return slots_[static_cast<std::size_t>(param)].stamp;
}

bool EffectParams::SetTechnique(std::string_view name) {
  // Switching mid-run could leave pass_ out of range for the new technique.
  if (!desc_ || begun_) return false;
  const int t = desc_->FindTechnique(name);
  if (t < 0) return false;
  technique_ = t;
  return true;
}

const EffectTechnique* EffectParams::CurrentTechnique() const {
  if (!desc_ || technique_ < 0) return nullptr;
  return &desc_->techniques[static_cast<std::size_t>(technique_)];
}

// A technique without passes also returns 0 but still counts as begun and needs End.
uint32_t EffectParams::Begin() {
  const EffectTechnique* t = CurrentTechnique();
  if (!t || begun_) return 0;
  begun_ = true;
  pass_ = -1;
  return static_cast<uint32_t>(t->passes.size());
}

bool EffectParams::BeginPass(uint32_t pass) {
  const EffectTechnique* t = CurrentTechnique();
  if (!begun_ || pass_ >= 0 || !t || pass >= t->passes.size()) return false;
  pass_ = static_cast<int>(pass);
  // Writes made before the pass count as already committed.
  committed_ = stamp_;
  return true;
}

bool EffectParams::CommitChanges() {
  if (pass_ < 0) return false;
  const bool changed = stamp_ != committed_;
  // With 7 at BeginPass and two changes since, the first call sees 9 and returns true, the next
  // false.
  committed_ = stamp_;
  return changed;
}

bool EffectParams::EndPass() {
  if (pass_ < 0) return false;
  pass_ = -1;
  return true;
}

// Also closes a pass left open.
bool EffectParams::End() {
  if (!begun_) return false;
  begun_ = false;
  pass_ = -1;
  return true;
}

const EffectPass* EffectParams::CurrentPass() const {
  const EffectTechnique* t = CurrentTechnique();
  if (!t || pass_ < 0) return nullptr;
  return &t->passes[static_cast<std::size_t>(pass_)];
}

}  // namespace vel::gfx
