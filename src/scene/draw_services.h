#pragma once
// What a runtime object may draw with: the one interface below the runtime
// objects. The slide canvas (canvas/canvas.h) implements it; tests put
// recorders in its place.
//
// Who calls it, and when
//   Only runtime objects, from inside DS_ABObj::Render(DrawServices&), which
//   the canvas calls while it draws its slide's objects (last to first), on
//   the render thread, between the device's BeginScene and EndScene. The
//   reference is valid for that call only: an object keeps nothing of it.
//
// Device state
//   Every draw service sets the complete fixed-function state it draws with
//   (its preset, canvas/draw_presets.h, plus sampler 0 and the textures it
//   names), so a draw never depends on what was drawn before it, and nothing
//   is put back afterwards. What an object may touch itself, and only during
//   its Render: the parameters, technique and textures of its own effects,
//   through the effect settings below (an effect's passes set their states
//   at BeginPass and restore them when the effect ends), and its own render
//   target pair between BeginTarget and EndTarget. It never sets device states directly: TintedDrawable gets the
//   device for its texture transform inside DrawTinted, after the preset.
//
// World transforms
//   Every draw is placed by the view: the mesh's own world matrix (or the
//   record's frame) times the view manager's camera, picture position and fit.
//   Meshes, sprites and quads are in picture pixels.
//
// Without a device every service draws nothing and the reads still answer.
#include <cstdint>
#include <span>
#include <string_view>

#include "geometry/frame.h"
#include "geometry/mesh.h"
#include "geometry/render_target.h"
#include "geometry/vertex_types.h"
#include "platform/gfx/types.h"

namespace vel {

namespace gfx {
class Device;
class Effect;
class IndexBuffer;
class Texture;
class VertexBuffer;
}  // namespace gfx

// One sprite-array object's draw: its quads with the current frame of its
// picture, and a second texture drawn over them when it has one.
struct SpriteArrayDraw {
  const DS_Frame* frame = nullptr;            // its world matrix places the sprites
  gfx::Texture* texture = nullptr;            // the current animation frame
  gfx::Texture* secondTexture = nullptr;      // drawn in a second pass when set
  std::int32_t blendOption = 0;               // the item's blend option (nonzero: additive)
  const DS_IndexedMesh<PCT>* mesh = nullptr;  // the sprite quads (4 vertices, 6 indices each)
  std::uint32_t quadCount = 0;                // quads to draw from the start
};

// What DrawMesh and DrawMeshTwoSided need of a mesh: one vertex and index
// buffer (PNT vertices, a triangle list) drawn once per child frame of
// `root`, each child with its own world matrix and cull flag.
struct MeshDraw {
  const DS_Frame* root = nullptr;
  gfx::Texture* texture = nullptr;
  gfx::VertexBuffer* vertexBuffer = nullptr;
  gfx::IndexBuffer* indexBuffer = nullptr;
  std::uint32_t vertexCount = 0;
  std::uint32_t triangleCount = 0;
  // Alpha blended, the children drawn a second time with the opposite cull mode.
  bool secondPass = false;
};

// An object DrawTinted draws: it prepares itself (texture transforms and the
// like) on the device with the argument, then its mesh is drawn with its texture.
class TintedDrawable {
 public:
  virtual ~TintedDrawable() = default;
  virtual void PrepareTint(gfx::Device& device, int argument) = 0;
  virtual gfx::Texture* TintTexture() const = 0;
  virtual const DS_IndexedMesh<PT>& TintMesh() const = 0;
};

class DrawServices {
 public:
  virtual ~DrawServices() = default;

  // ---- off-screen targets -------------------------------------------------
  // Draws into `target` (which the object has begun) with the view set up
  // for its size in `mode`; nests.
  virtual void BeginTarget(RenderTargetPair& target, int mode) = 0;
  // Back to the size and mode of the enclosing target (or of the canvas).
  virtual void EndTarget() = 0;
  // Clears the current render target's colour (the object's own target).
  virtual void ClearTarget(gfx::Color colour) = 0;

  // ---- draws --------------------------------------------------------------
  // Effect draws run every pass of the effect; a null effect draws nothing.
  virtual void DrawIndexedEffect(const DS_IndexedMesh<PT>& mesh, gfx::Effect* effect) = 0;
  virtual void DrawEffect(const DS_SimpleMesh<PTT>& mesh, gfx::Effect* effect) = 0;
  virtual void DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect) = 0;
  // The mesh's primitiveCount triangles when set, else its whole index buffer.
  virtual void DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect) = 0;
  // Quads firstQuad .. firstQuad + quadCount - 1 of a sprite mesh, through the
  // effect when one is given, else alpha blended with `texture`.
  virtual void DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, gfx::Texture* texture,
                           int firstQuad, int quadCount) = 0;
  virtual void DrawSpriteArray(const SpriteArrayDraw& draw) = 0;
  virtual void DrawMesh(const MeshDraw& mesh) = 0;
  virtual void DrawMeshTwoSided(const MeshDraw& mesh) = 0;
  virtual void DrawTinted(TintedDrawable& object, int argument) = 0;

  // ---- effect settings ----------------------------------------------------
  // The object's own effects, set before the draws that use them; a null
  // effect is ignored.
  virtual void SetEffectTechnique(gfx::Effect* effect, std::string_view technique) = 0;
  virtual void SetEffectTexture(gfx::Effect* effect, std::string_view name, gfx::Texture* texture) = 0;
  virtual void SetEffectFloats(gfx::Effect* effect, std::string_view name, std::span<const float> values) = 0;

  // ---- what objects read --------------------------------------------------
  // The picture's texture, or the scene drawn so far for an object that
  // asked for a scene copy (during its Render).
  virtual gfx::Texture* SceneTexture() = 0;
  // The picture quad, in picture pixels.
  virtual TexturedMesh<PT>& ScreenQuad() = 0;
  virtual std::uint32_t ImageWidth() = 0;
  virtual std::uint32_t ImageHeight() = 0;
};

}  // namespace vel
