#pragma once
// An effect: one effect file of our effect language (docs/effects.md) compiled
// for the device — parameters found by name, techniques of passes, each pass a
// set of render and sampler states and a GLSL pixel stage over the
// fixed-function vertex stage. The operations are those the scene code drives:
//
//   effect->SetTechnique("Main");          // an unknown name keeps the current technique
//   effect->SetTexture("Texture1", tex);   // a name the effect lacks is ignored
//   uint32_t passes = effect->Begin();
//   for (uint32_t p = 0; p < passes; ++p) { effect->BeginPass(p); /* draw */ effect->EndPass(); }
//   effect->End();
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gfx/math.h"

namespace vel::gfx {

class Device;
class Texture;

class Effect {
 public:
  // Compiles an effect file. A file that does not parse or compile gives null
  // and, when error is given, the line and reason.
  static std::shared_ptr<Effect> Create(Device& device, std::span<const std::uint8_t> source,
                                        std::string* error = nullptr);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // Selects a technique by name; false (and the current one kept) when unknown.
  bool SetTechnique(std::string_view name);
  const std::string& CurrentTechnique() const;

  void SetFloat(std::string_view name, float v);
  void SetFloatArray(std::string_view name, const float* v, std::uint32_t count);
  void SetVector(std::string_view name, const Vec4& v);
  void SetMatrix(std::string_view name, const Matrix& m);
  void SetTexture(std::string_view name, Texture* texture);

  // Starts the current technique; returns its pass count.
  std::uint32_t Begin();
  // Applies pass `pass`: its states, its pixel stage and the parameter values.
  void BeginPass(std::uint32_t pass);
  // Uploads parameter changes made inside a pass.
  void CommitChanges();
  void EndPass();
  // Ends the technique and puts back the states the passes changed.
  void End();

  void OnLostDevice();
  void OnResetDevice();

  struct Impl;

 private:
  explicit Effect(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::gfx
