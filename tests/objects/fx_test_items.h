#pragma once
// Items of each fx base for the runtime-object tests, a canvas that records
// the draw services it is asked for, and a recorder of effect settings. All
// of them write into one event log, so a test can check the order of what an
// object did.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "objects/fx_objects.h"
#include "platform/gfx/device.h"
#include "objects/fx_interfaces.h"

namespace vel::test {

using EventLog = std::vector<std::string>;

// The item's runtime object made in `context`, typed; null when the item
// makes another class.
template <class Obj>
std::unique_ptr<Obj> MakeObject(DS_ABObj_Constructor& item, SceneContext& context) {
  item.sceneSize = context.sceneSize;
  std::unique_ptr<DS_ABObj> object = item.CreateObject(context);
  auto* typed = dynamic_cast<Obj*>(object.get());
  if (!typed) return nullptr;
  object.release();
  return std::unique_ptr<Obj>(typed);
}

// Names for the opaque pointers a log mentions.
class PointerNames {
 public:
  void Name(const void* p, std::string name) { names_[p] = std::move(name); }
  std::string operator()(const void* p) const {
    if (!p) return "null";
    auto it = names_.find(p);
    return it == names_.end() ? "?" : it->second;
  }

 private:
  std::map<const void*, std::string> names_;
};

// A stand-in for a device object the code under test only passes on. The
// pointer is never dereferenced; nothing owns it.
template <class T>
std::shared_ptr<T> Opaque(int which) {
  static std::uint64_t storage[8] = {};
  return std::shared_ptr<T>(std::shared_ptr<void>(), reinterpret_cast<T*>(&storage[which % 8]));
}

// A canvas whose draw services and effect settings log what they were
// given. While an object draws into a target of its own, draws are logged
// "(into target)".
class RecordingCanvas : public DS_2D_Light {
 public:
  RecordingCanvas(EventLog& log, const PointerNames& names) : log_(log), names_(names) {}

  void BeginTarget(RenderTargetPair& target, int mode) override {
    log_.push_back("BeginTarget " + std::to_string(target.width) + "x" + std::to_string(target.height) +
                   " mode " + std::to_string(mode));
    target_ = &target;
  }
  void EndTarget() override {
    log_.push_back("EndTarget");
    target_ = nullptr;
  }
  void DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect) override {
    log_.push_back("DrawColoredEffect " + names_(&mesh) + " " + names_(effect) + Where());
  }
  void DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect) override {
    log_.push_back("DrawQuadEffect " + std::string(&quad == &pictureQuad ? "picture" : "?") + " " +
                   names_(effect) + Where());
  }
  void SetEffectTechnique(gfx::Effect*, std::string_view technique) override {
    log_.push_back("technique " + std::string(technique));
  }
  void SetEffectTexture(gfx::Effect*, std::string_view name, gfx::Texture* texture) override {
    log_.push_back("texture " + std::string(name) + "=" + names_(texture));
  }
  void SetEffectFloats(gfx::Effect*, std::string_view name, std::span<const float> values) override {
    log_.push_back("floats " + std::string(name));
    floats[std::string(name)] = std::vector<float>(values.begin(), values.end());
  }
  void DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, gfx::Texture* texture, int first,
                   int count) override {
    log_.push_back("DrawSprites " + names_(&sprites) + " " + names_(effect) + " " + names_(texture) + " " +
                   std::to_string(first) + " " +
                   std::to_string(count) + Where());
  }

  std::map<std::string, std::vector<float>> floats;

 private:
  // Whether the device draws into the target given to BeginTarget.
  std::string Where() const {
    gfx::Device* device = Device();
    if (!device || !target_ || !target_->current) return "";
    std::shared_ptr<gfx::Surface> drawing, level;
    device->GetRenderTarget(0, &drawing);
    target_->current->GetSurfaceLevel(0, &level);
    return drawing && drawing.get() == level.get() ? " (into target)" : " (not into target)";
  }

  EventLog& log_;
  const PointerNames& names_;
  RenderTargetPair* target_ = nullptr;
};

// ---- items ------------------------------------------------------------------------
// The loaded item and its clones share one record of calls, each entry
// tagged with the item that made it, so a test can tell the clone from the
// loaded item.

struct ItemCalls {
  EventLog* log = nullptr;
  std::vector<const void*> prepared;  // items PrepareEffect / PrepareObject ran on
  int updates = 0;                    // UpdateParticle calls
  void Log(std::string e) const {
    if (log) log->push_back(std::move(e));
  }
};

class TestFxSystem final : public DS_FXParticleSystemCtrl {
 public:
  explicit TestFxSystem(std::shared_ptr<ItemCalls> c) : calls(std::move(c)) {}
  TestFxSystem(const TestFxSystem&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestFxSystem>(*this); }
  std::unique_ptr<DS_ABObj> CreateObject(SceneContext& context) override {
    PrepareLegacyPictures(context);
    return std::make_unique<DS_FXObj>(CloneAs(*this), context);
  }
  void PrepareEffect(SceneContext& context) override {
    calls->prepared.push_back(this);
    DS_FXParticleSystemCtrl::PrepareEffect(context);
  }
  bool ApplyEffectParameters(DrawServices& canvas, ParticleGeomArray& sprites) override {
    calls->Log("ApplyEffectParameters");
    lastCanvas = &canvas;
    lastSprites = &sprites;
    return draw;
  }
  void UpdateParticle(SpriteParticle&) override { ++calls->updates; }
  // The item itself would answer the pointer everywhere.
  bool HitTest(float, float) override { return true; }

  std::shared_ptr<ItemCalls> calls;
  bool draw = true;
  DrawServices* lastCanvas = nullptr;
  ParticleGeomArray* lastSprites = nullptr;
};

class TestGlow final : public DS_GlowEffectCtrl {
 public:
  explicit TestGlow(std::shared_ptr<ItemCalls> c) : calls(std::move(c)) {}
  TestGlow(const TestGlow&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestGlow>(*this); }
  void PrepareEffect(SceneContext& context) override {
    calls->prepared.push_back(this);
    DS_GlowEffectCtrl::PrepareEffect(context);
  }
  void BeginFrame() override { calls->Log("BeginFrame"); }
  void UpdateParticle(SpriteParticle&) override {
    ++calls->updates;
    calls->Log("UpdateParticle");
  }
  bool HitTest(float, float) override { return true; }

  std::shared_ptr<ItemCalls> calls;
};

class TestScreenFx final : public DS_FX_Constructor {
 public:
  explicit TestScreenFx(std::shared_ptr<ItemCalls> c) : calls(std::move(c)) {}
  TestScreenFx(const TestScreenFx&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestScreenFx>(*this); }
  void StepTime(float time) override { calls->Log("StepTime " + std::to_string(time)); }
  void RenderEffect(DrawServices& canvas) override {
    calls->Log("RenderEffect");
    lastCanvas = &canvas;
  }
  void Reserved6(int value) override { calls->Log("Reserved6 " + std::to_string(value)); }

  std::shared_ptr<ItemCalls> calls;
  DrawServices* lastCanvas = nullptr;
};

class TestGenerator final : public DS_ParticleGenerator {
 public:
  explicit TestGenerator(std::shared_ptr<ItemCalls> c) : calls(std::move(c)) {}
  TestGenerator(const TestGenerator&) = default;
  std::unique_ptr<DS_ABObj_Constructor> Clone() const override { return std::make_unique<TestGenerator>(*this); }
  void RenderParticles(DrawServices& canvas, DS_ParticlesObj& object) override {
    calls->Log("RenderParticles");
    lastCanvas = &canvas;
    lastObject = &object;
  }
  void AdvanceParticles(float t, DS_ParticlesObj& object) override {
    calls->Log("AdvanceParticles " + std::to_string(t));
    lastObject = &object;
  }
  void PrepareObject(DS_ParticlesObj& object, SceneContext&) override {
    calls->prepared.push_back(this);
    calls->Log("PrepareObject with " + std::to_string(object.BatchCount()) + " batches");
    object.CreateBatches(batchesToMake);
  }
  bool HitTest(Point p) override { return p.x == hitX; }
  bool UsesSceneCopy() override { return sceneCopy; }
  void Reserved6(int value) override { calls->Log("Reserved6 " + std::to_string(value)); }

  std::shared_ptr<ItemCalls> calls;
  std::size_t batchesToMake = 2;
  std::int32_t hitX = -1;
  bool sceneCopy = false;
  DrawServices* lastCanvas = nullptr;
  DS_ParticlesObj* lastObject = nullptr;
};

}  // namespace vel::test
