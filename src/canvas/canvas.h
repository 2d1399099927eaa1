#pragma once
// The slide canvas: every slide owns one DS_2D_Light (or a subclass). It holds
// the wallpaper picture and draws it first each frame, owns the camera that
// pans over the picture, and is what every runtime object of the slide draws
// through: it implements the draw services (scene/draw_services.h), each of
// which sets its own draw-state preset (canvas/draw_presets.h).
// It also runs the composition that screen effects need: while it is open the
// slide is drawn into a pair of render targets, and an effect that asks for a
// copy of the scene gets the texture drawn so far.
//
// Who calls what:
//   the slide        Attach(context), CreateResources + Resize(1, 1) when
//                    prepared; Resize(back buffer) + SetCameraRunning(true)
//                    when it becomes current; Advance(show time) each frame; per frame
//                    [BeginComposition] DrawBackground DrawObjects, then the
//                    slide show's DrawFrameBorder and DrawOverlay
//   the host         OnResetDevice / OnLostDevice, SetPicturePosition
//   runtime objects  the draw services, through DS_ABObj::Render(DrawServices&)
//
// Drawing goes to the device of the scene context the slide attached, with
// world transforms set through the context's view manager; pictures come
// from the context's resources. Without a device every call draws nothing.
// Render thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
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
#include "platform/gfx/draw_state.h"
#include "scene/draw_services.h"
#include "scene/scene_context.h"

namespace vel {

namespace gfx {
class Effect;
class Surface;
class Texture;
}  // namespace gfx

class DS_ABObj;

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

// The device's back buffer size; false (and 0 x 0) without a device.
bool BackBufferSize(gfx::Device* device, std::uint32_t* width, std::uint32_t* height);

class DS_2D_Light : public DS_IOF_Item, public DrawServices {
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

  // ---- the context ----------------------------------------------------------
  // The scene context the canvas draws in (its slide attaches it when it is
  // prepared; it must outlive the canvas's use). Without one, or without a
  // device in it, nothing is drawn or made, and the canvas uses a view
  // manager and placement record of its own.
  void Attach(SceneContext* context);
  SceneContext* Context() const { return context_; }
  gfx::Device* Device() const;
  SceneResources* Resources() const;
  ViewManager& View();
  // The picture placement of the last Resize.
  const CanvasInformation& Info() const;
  // Depth of the BeginTarget stack (nested off-screen targets).
  std::size_t TargetDepth() const { return targetStack_.size(); }

  // ---- the draw services (scene/draw_services.h) ----------------------------
  void BeginTarget(RenderTargetPair& target, int mode) override;
  void EndTarget() override;
  void ClearTarget(gfx::Color colour) override;
  void DrawIndexedEffect(const DS_IndexedMesh<PT>& mesh, gfx::Effect* effect) override;
  void DrawEffect(const DS_SimpleMesh<PTT>& mesh, gfx::Effect* effect) override;
  void DrawQuadEffect(const DS_SimpleMesh<PT>& quad, gfx::Effect* effect) override;
  void DrawSprites(const DS_IndexedMesh<PCT>& sprites, gfx::Effect* effect, gfx::Texture* texture, int firstQuad,
                   int quadCount) override;
  void DrawColoredEffect(const DS_IndexedMesh<PCT>& mesh, gfx::Effect* effect) override;
  void DrawMesh(const MeshDraw& mesh) override;
  // Culling off, texture x diffuse, alpha blended, or additive when the
  // record blends additively and has no second texture; the second texture
  // drawn again over it with its own colour (additive when the option is 1).
  void DrawSpriteArray(const SpriteArrayDraw& draw) override;
  void DrawMeshTwoSided(const MeshDraw& mesh) override;
  void DrawTinted(TintedDrawable& object, int argument) override;
  void SetEffectTechnique(gfx::Effect* effect, std::string_view technique) override;
  void SetEffectTexture(gfx::Effect* effect, std::string_view name, gfx::Texture* texture) override;
  void SetEffectFloats(gfx::Effect* effect, std::string_view name, std::span<const float> values) override;
  gfx::Texture* SceneTexture() override;
  TexturedMesh<PT>& ScreenQuad() override;
  std::uint32_t ImageWidth() override;
  std::uint32_t ImageHeight() override;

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
  // A pre-transformed textured quad alpha blended over everything (desktop
  // icons), its texture sampled with `filter`.
  virtual void DrawTexturedAlpha(const TexturedMesh<PRCT>& mesh,
                                 gfx::TextureFilter filter = gfx::TextureFilter::Linear);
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
  // there is no device or no resources (during document loading).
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
  // Made by the first BeginComposition that needs them (the back buffer's
  // size), released with the device or when the slide is left.
  RenderTargetPair targets;
  ParamBindings<DS_2D_Light> bindings;
  int targetWidth = 0;
  int targetHeight = 0;
  std::uint8_t inTarget = 0;

 protected:
  // Takes the first frame of the set as the picture and sizes the quad.
  void LoadPicture(const TextureSet& set);
  // The picture quad with its preset: blended unless the picture is opaque.
  void DrawPictureQuad(gfx::Device& device, bool opaque);
  // Puts an opaque picture that covers the target (transform wvp) on the
  // target as a copy of the quad's pixels, made on first use; false, with
  // nothing drawn, where a copy would not give the quad's pixels.
  bool CopyPicture(gfx::Device& device, const gfx::Matrix& wvp);
  bool MakePictureCopy(gfx::Device& device, const std::shared_ptr<gfx::Surface>& target, const gfx::Matrix& wvp);
  void ReleasePictureCopy();
  // Writes the quad's four vertices from the picture size.
  void WritePictureQuad();

 private:
  // The size and view mode BeginTarget goes back to.
  struct TargetFrame {
    int width = 0;
    int height = 0;
    int mode = PicturePosition::Fit;
  };

  // The preset as drawn here: alpha is written only into an object's own target.
  gfx::DrawState ForTarget(const gfx::DrawState& preset) const;

  SceneContext* context_ = nullptr;
  ViewManager ownView_;
  CanvasInformation ownInfo_;
  std::vector<TargetFrame> targetStack_;

  std::uint32_t levelVersion_ = kLevelVersion;
  bool compositionOpen_ = false;
  bool deviceLost_ = false;
  // The picture as the quad draws it onto a target of the picture's size,
  // made once per picture and transform, so that a still 1:1 picture costs
  // a copy per frame instead of a filtered draw (CopyPicture).
  std::shared_ptr<gfx::Texture> pictureCopy_;
  const gfx::Texture* pictureCopySource_ = nullptr;
  gfx::Matrix pictureCopyWvp_;  // between OnLostDevice and OnResetDevice: no render targets made
};

// Keeps the canvas classes' registrations in every program that links the
// slide show (a registration alone would not pull its object file in).
void LinkCanvasClasses();

}  // namespace vel
