#pragma once
// The CPU half of an effect object: the current value of every parameter,
// the current technique, and the Begin / BeginPass / CommitChanges /
// EndPass / End bookkeeping, with change stamps so that the GL effect that
// wraps this store only uploads what changed.
//
// Semantics follow the D3DX effect interface the scene code is written
// against:
// - Parameters are found by their exact (case-sensitive) name. Setting a name
//   the effect lacks, or setting a value of the wrong kind (a float on a
//   texture, a texture on a float), does nothing and returns false.
// - SetFloat writes the first float of a parameter; SetFloatArray writes the
//   first min(count, size) floats; SetVector the first min(4, size);
//   SetMatrix the 16 floats of a float4x4 (row-major, p x M convention).
//   Floats not written keep their values.
// - Parameters start at their declared defaults, otherwise zero; textures at null.
// - The first technique is current at the start. SetTechnique with an unknown
//   name, or between Begin and End, keeps the current technique.
// - Begin returns the current technique's pass count (0 when misused: already
//   begun, or no technique). BeginPass(i) needs Begin, no open pass and
//   i < pass count. CommitChanges is valid inside a pass. EndPass closes the
//   open pass; End closes Begin (and an open pass with it).
//
// Change tracking: every change of a value takes a new stamp from a counter
// that only grows. A consumer (one GL program per pass) remembers the Stamp()
// it last synchronised at and asks ForEachChangedSince(thatStamp) for the
// parameters to upload. Writing a value equal to the current one is no change.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gfx/load/effect_lang.h"
#include "platform/gfx/math.h"

namespace vel::gfx {

// A texture as the device knows it; the store only keeps and returns it.
using EffectTexture = const void*;

class EffectParams {
 public:
  EffectParams() = default;
  explicit EffectParams(std::shared_ptr<const EffectDesc> desc);
  explicit EffectParams(EffectDesc desc) : EffectParams(std::make_shared<const EffectDesc>(std::move(desc))) {}

  bool valid() const { return desc_ && !desc_->empty(); }
  const EffectDesc& Desc() const { return *desc_; }

  // ---- parameters
  int FindParameter(std::string_view name) const;  // -1 when absent
  bool SetFloat(std::string_view name, float value);
  bool SetFloatArray(std::string_view name, const float* values, uint32_t count);
  bool SetVector(std::string_view name, const Vec4& v);
  bool SetMatrix(std::string_view name, const Matrix& m);
  // On success *previous (when given) receives the texture replaced, so a
  // reference-counting wrapper can release it.
  bool SetTexture(std::string_view name, EffectTexture texture, EffectTexture* previous = nullptr);

  // The current floats of a numeric parameter (FloatCount() of them).
  std::span<const float> Floats(int param) const;
  EffectTexture Texture(int param) const;
  // The texture a sampler parameter reads: its bound texture parameter's value.
  EffectTexture SamplerTexture(int samplerParam) const;

  uint64_t Stamp() const { return stamp_; }
  uint64_t ChangeStamp(int param) const;
  template <class F>
  void ForEachChangedSince(uint64_t stamp, F&& f) const {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].stamp > stamp) f(static_cast<int>(i));
    }
  }

  // ---- techniques and passes
  bool SetTechnique(std::string_view name);
  int TechniqueIndex() const { return technique_; }  // -1 without techniques
  const EffectTechnique* CurrentTechnique() const;
  uint32_t Begin();
  bool BeginPass(uint32_t pass);
  // True inside a pass when a parameter changed since BeginPass or the last commit.
  bool CommitChanges();
  bool EndPass();
  bool End();
  bool Begun() const { return begun_; }
  int ActivePass() const { return pass_; }  // -1 outside a pass
  const EffectPass* CurrentPass() const;

 private:
  struct Slot {
    uint32_t offset = 0;  // into floats_
    uint32_t count = 0;
    EffectTexture texture = nullptr;
    uint64_t stamp = 1;
  };
  bool Write(std::string_view name, const float* values, uint32_t count, bool matrixOnly);

  std::shared_ptr<const EffectDesc> desc_;
  std::map<std::string, int, std::less<>> byName_;
  std::vector<Slot> slots_;
  std::vector<float> floats_;
  uint64_t stamp_ = 1;
  uint64_t committed_ = 1;
  int technique_ = -1;
  bool begun_ = false;
  int pass_ = -1;
};

}  // namespace vel::gfx
