/*
 * Gives the draw services empty bodies, so a runtime object can be rendered in a test without
 * drawing. The queries return fixed answers: no scene texture, an image size of zero, and a screen
 * quad that is a member of this object. A test derives from the class and overrides the calls it
 * wants to record.
 */
#pragma once
// Draw services that draw nothing, for tests of runtime objects: a test
// overrides the services it wants to see.
#include "scene/draw_services.h"

namespace vel::test {

class NullDrawServices : public DrawServices {
 public:
  void BeginTarget(RenderTargetPair&, int) override {}
  void EndTarget() override {}
  void ClearTarget(gfx::Color) override {}
  void DrawIndexedEffect(const DS_IndexedMesh<PT>&, gfx::Effect*) override {}
  void DrawEffect(const DS_SimpleMesh<PTT>&, gfx::Effect*) override {}
  void DrawQuadEffect(const DS_SimpleMesh<PT>&, gfx::Effect*) override {}
  void DrawColoredEffect(const DS_IndexedMesh<PCT>&, gfx::Effect*) override {}
  void DrawSprites(const DS_IndexedMesh<PCT>&, gfx::Effect*, gfx::Texture*, int, int) override {}
  void DrawSpriteArray(const SpriteArrayDraw&) override {}
  void DrawMesh(const MeshDraw&) override {}
  void DrawMeshTwoSided(const MeshDraw&) override {}
  void DrawTinted(TintedDrawable&, int) override {}
  void SetEffectTechnique(gfx::Effect*, std::string_view) override {}
  void SetEffectTexture(gfx::Effect*, std::string_view, gfx::Texture*) override {}
  void SetEffectFloats(gfx::Effect*, std::string_view, std::span<const float>) override {}
  gfx::Texture* SceneTexture() override { return nullptr; }
  // Returns a reference, so a member has to back it; repeated calls give the same quad.
  TexturedMesh<PT>& ScreenQuad() override { return quad_; }
  std::uint32_t ImageWidth() override { return 0; }
  std::uint32_t ImageHeight() override { return 0; }

 private:
  TexturedMesh<PT> quad_;
};

}  // namespace vel::test
