#pragma once
// The slide canvas: every slide owns one DS_2D_Light (or a subclass). It holds
// the wallpaper picture and draws it first each frame, owns the camera that
// pans over the picture, and is what every runtime object of the slide draws
// through (DS_ABObj::Render(canvas) calls one of the draw services below).
// It also runs the composition that screen effects need: while it is open the
// slide is drawn into a pair of render targets, and an effect that asks for a
// copy of the scene gets the texture drawn so far.
//
// Who calls what:
//   the slide        CreateResources + Resize(1, 1) when prepared; Resize(back
//                    buffer) + SetCameraRunning(true) when it becomes current;
//                    Advance(show time) each frame; per frame
//                    [BeginComposition] DrawBackground DrawObjects, then the
//                    slide show's DrawFrameBorder and DrawOverlay
//   the host         OnResetDevice / OnLostDevice, SetPicturePosition
//   runtime objects  the draw services, SceneTexture, ScreenQuad, ImageWidth/Height,
//                    BeginTarget/EndTarget around drawing into a target of their own
//
// Drawing goes to gfx::CurrentDevice() with world transforms set through the
// current ViewManager; without a device every call draws nothing. Effects are
// run through the pass table of resource_source.h, pictures are found through
// its resource source. Render thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/view_manager.h"
#include "docres/file_link.h"
#include "document/item.h"
#include "docres/texture_set.h"
#include "geometry/frame.h"
#include "geometry/mesh.h"
#include "geometry/vertex_types.h"
#include "params/bindings.h"
#include "params/media_param.h"
#include "params/scaled.h"

namespace vel {

namespace gfx {
class Effect;
class Surface;
class Texture;
}  // namespace gfx

class DS_ABObj;

// Position with two texture coordinate sets (28 bytes).
struct PTT {
  float x = 0, y = 0, z = 0;
  float u0 = 0, v0 = 0;
  float u1 = 0, v1 = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Tex2;
};
static_assert(sizeof(PTT) == 28 && PTT::kFvf == 0x202);

// Position, normal, texture coordinate (32 bytes): the vertices of .x meshes.
struct PNT {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
  static constexpr std::uint32_t kFvf = gfx::Fvf::XYZ | gfx::Fvf::Normal | gfx::Fvf::Tex1;
};
static_assert(sizeof(PNT) == 32 && PNT::kFvf == 0x112);

// What DrawSpriteArray needs of a sprite-array runtime object. The object
// fills one in its Render and hands it over; nothing is kept.
struct SpriteDraw {
  const DS_Frame* frame = nullptr;           // its world matrix places the sprites
  gfx::Texture* texture = nullptr;           // the current animation frame
  gfx::Texture* secondTexture = nullptr;     // drawn in a second pass when set
  std::int32_t blendOption = 0;              // the constructor's blend option
  const DS_IndexedMesh<PCT>* mesh = nullptr; // the sprite quads (4 vertices, 6 indices each)
  std::uint32_t quadCount = 0;               // the constructor's GetCount()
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
// like) with the argument, then its mesh is drawn with its texture.
class TintedDrawable {
 public:
  virtual ~TintedDrawable() = default;
  virtual void PrepareTint(int argument) = 0;
  virtual gfx::Texture* TintTexture() const = 0;
  virtual const DS_IndexedMesh<PT>& TintMesh() const = 0;
};

// Two render targets of one size that a composition (or an object drawing
// off screen) ping-pongs between. Textures A8R8G8B8, one level, default pool.
class RenderTargetPair {
 public:
  RenderTargetPair();
  ~RenderTargetPair();
  RenderTargetPair(const RenderTargetPair&) = delete;
  RenderTargetPair& operator=(const RenderTargetPair&) = delete;

  // Stores the size; with both nonzero (and a device) creates both textures
  // and takes the real size of the current one's level 0. Textures that
  // already have that size are kept.
  void Create(int w, int h);
  void Release();
  // Saves the device's render target and depth-stencil surface and draws
  // into the current texture without a depth buffer. Without textures the
  // device keeps its target.
  void Begin();
  // Switches to the other texture, clears it to opaque black and returns the
  // texture just drawn (null without textures).
  std::shared_ptr<gfx::Texture> Next();
  // Puts the saved target and depth-stencil surface back; with `clear`
  // clears them to opaque black and depth 1. Returns the current texture.
  std::shared_ptr<gfx::Texture> Finish(bool clear);

  bool Valid() const { return current != nullptr; }

  std::shared_ptr<gfx::Texture> current;
  std::shared_ptr<gfx::Texture> textures[2];
  std::shared_ptr<gfx::Surface> savedTarget;
  std::shared_ptr<gfx::Surface> savedDepthStencil;
  int width = 0;
  int height = 0;
  int index = 0;

 private:
  bool begun_ = false;
};

// The pan and zoom of a canvas over its picture.
class DSM_Camera : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 2;

  DSM_Camera();
  ~DSM_Camera() override;

  // The "DSM_Camera" level: enabled (raw), zoom and speed (set), from
  // version 2 on the border link.
  void Persist(FieldVisitor& v) override;

  // One frame at show time `seconds`: advances the phase and, while enabled
  // and running, eases between random pan targets; then sets the view
  // manager's camera (zoom 1 and no pan when not moving). The zoom is kept
  // within 1 .. 100 and a segment without a usable length sits at its
  // target, so no value of the parameters collapses the view.
  void Advance(float seconds, ViewManager& vm);
  // running := on; the motion values back to 0. Returns whether it was running.
  bool SetRunning(bool on);

  std::uint32_t LevelVersion() const { return levelVersion_; }

  MediaParamT<std::int32_t> enabled{0};
  UINTSclaleTo<float> zoom{120, 0.01f, 0.0f};
  MediaSpeedParam speed{50, 0.02f, 0.0f};
  MediaParamTB<std::int32_t> running{0};
  DS_ImageFileLink borderLink{ModuleKey(6)};
  float fromX = 0.0f;
  float toX = 0.0f;
  float fromY = 0.0f;
  float toY = 0.0f;
  float segmentStart = 0.0f;
  float segmentEnd = 0.0f;

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
};

// The process-wide record of the current canvas's picture placement, read by
// effects and backgrounds. Refreshed by DS_2D_Light::Resize.
struct CanvasInformation {
  // The picture's fitted rectangle in the w x h target of the last Resize.
  float fitLeft = 0.0f, fitTop = 0.0f, fitRight = 0.0f, fitBottom = 0.0f;
  // The same corners on the back buffer (x times scaleX, y times scaleY).
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  // Back-buffer width / w and back-buffer height / h.
  float scaleX = 1.0f, scaleY = 1.0f;
  std::uint32_t pictureWidth = 0;
  std::uint32_t pictureHeight = 0;
};
const CanvasInformation& CanvasInfo();

// Depth of the global BeginTarget stack (nested off-screen targets).
std::size_t TargetStackDepth();

// The back buffer's size; false (and 0 x 0) without a device.
bool BackBufferSize(std::uint32_t* width, std::uint32_t* height);

class DS_2D_Light : public DS_IOF_Item {
 public:
  static constexpr std::uint32_t kLevelVersion = 3;
  // Clear colour under the picture; only seen where the picture leaves gaps.
  static constexpr std::uint32_t kClearColour = 0xFFF00FFF;

  DS_2D_Light();
  ~DS_2D_Light() override;
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;

  // The "DS_2D_Light" level: from version 2 the picture link, from version 3
  // the camera level. Subclasses visit their own level first, then this one.
  void Persist(FieldVisitor& v) override;

  // ---- off-screen targets -------------------------------------------------
  // Draws into `target` with the view set up for its size in `mode`; nests.
  virtual void BeginTarget(RenderTargetPair& target, int mode);
  // Back to the size and mode of the enclosing target (or of the canvas).
  virtual void EndTarget();

  // ---- draw services ----------------------------------------------------
  virtual void DrawIndexedEffect(const DS_IndexedMesh<PT>& mesh, gfx::Effect* effect);
  virtual void DrawEffect(const DS_SimpleMesh<PTT>& mesh, gfx::Effect* effect);
  virtual void DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect);
  // Quads firstQuad .. firstQuad + quadCount - 1 of a sprite mesh, through the
  // effect when one is given, else alpha blended with the stage-0 texture.
  virtual void DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, int firstQuad,
                           int quadCount);
  // The mesh's primitiveCount triangles when set, else its whole index buffer.
  virtual void DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect);
  virtual void DrawMesh(const MeshDraw& mesh);
  virtual void DrawSpriteArray(const SpriteDraw& object);
  virtual void DrawMeshTwoSided(const MeshDraw& mesh);
  virtual void DrawTinted(TintedDrawable& object, int argument);

  // ---- what objects read ------------------------------------------------
  // The picture's texture, or the scene drawn so far for an object that
  // asked for a scene copy (during its Render).
  virtual gfx::Texture* SceneTexture();
  // The picture quad, in picture pixels.
  virtual TexturedMesh<PT>& ScreenQuad();
  virtual std::uint32_t ImageWidth();
  virtual std::uint32_t ImageHeight();

  // ---- life -------------------------------------------------------------
  virtual void CreateResources();
  virtual void OnResetDevice();
  virtual void OnLostDevice();
  virtual void DrawFrameBorder(int pass);
  virtual void DrawBackground(int pass);
  virtual void Advance(float seconds);
  virtual void Resize(int w, int h);
  virtual void SetPicturePosition(int mode);
  virtual int Reserved25();
  virtual void* Reserved26();
  virtual bool Reserved27();
  virtual bool Reserved28();
  virtual bool IsCameraRunning();
  // The slide fade overlay: colour and alpha from the vertex colours only.
  virtual void DrawOverlay(const DS_SimpleMesh<PRC>& mesh);
  // A pre-transformed textured quad alpha blended over everything (desktop icons).
  virtual void DrawTexturedAlpha(const TexturedMesh<PRCT>& mesh);
  // Draws the objects from the last to the first, handing the ones that ask
  // for it a copy of the scene; `sceneCopies` is the count the slide made.
  virtual void DrawObjects(const std::vector<std::shared_ptr<DS_ABObj>>& objects, int sceneCopies);
  virtual void BeginComposition();
  virtual std::shared_ptr<gfx::Texture> NextTarget();
  virtual std::shared_ptr<gfx::Texture> FinishComposition(bool clear);
  virtual bool SetCameraRunning(bool on);
  virtual bool NeedsComposition();
  // Whether the canvas's own drawing can change from frame to frame: the
  // camera moving (enabled and running).
  virtual bool CanChange() const;
  // Loads the picture of imageLink again and re-fits it. Does nothing while
  // there is no device or no resource source (during document loading).
  virtual void ReloadImage();

  std::uint32_t LevelVersion() const { return levelVersion_; }
  // True from BeginComposition until FinishComposition.
  bool CompositionOpen() const { return compositionOpen_; }

  DS_ImageFileLink imageLink{ModuleKey(5)};
  DSM_Camera camera;
  TexturedMesh<PT> pictureQuad;
  CanvasPicture picture;
  std::shared_ptr<gfx::Texture> sceneTexture;
  int picturePosition = PicturePosition::Fit;
  int savedPicturePosition = PicturePosition::Fit;
  RenderTargetPair targets;
  ParamBindings<DS_2D_Light> bindings;
  int targetWidth = 0;
  int targetHeight = 0;
  std::uint8_t inTarget = 0;

 protected:
  // Takes the first frame of the set as the picture and sizes the quad.
  void LoadPicture(const TextureSet& set);
  // Writes the quad's four vertices from the picture size.
  void WritePictureQuad();

 private:
  std::uint32_t levelVersion_ = kLevelVersion;
  bool compositionOpen_ = false;
};

// Keeps the canvas classes' registrations in every program that links the
// slide show (a registration alone would not pull its object file in).
void LinkCanvasClasses();

}  // namespace vel
