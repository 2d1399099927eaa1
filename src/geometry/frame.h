#pragma once
// A transform node: a local matrix, the world matrix computed from it (or by a
// controller), and child frames.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/math.h"

namespace vel {

class DS_Frame;

// Computes a frame's world matrix in place of its local one.
class FrameController {
 public:
  virtual ~FrameController() = default;
  virtual void ComputeWorld(DS_Frame& frame) = 0;
};

class DS_Frame {
 public:
  DS_Frame() = default;
  DS_Frame(const DS_Frame&) = delete;
  DS_Frame& operator=(const DS_Frame&) = delete;
  virtual ~DS_Frame() = default;

  gfx::Matrix world;
  gfx::Matrix local;
  std::unique_ptr<FrameController> controller;
  std::uint8_t flag = 1;               // read per child frame by the mesh drawing
  std::vector<DS_Frame*> children;     // not owned

  // world := the controller's result, or local; then world x parent; then the
  // children, in order, with this world as their parent.
  void UpdateTransform(const gfx::Matrix* parent);

  static gfx::Matrix ScalingMatrix(float s);
  static gfx::Matrix TranslationMatrix(const gfx::Vec3& v);
  // Rotation about y by a degrees (converted with a x 2 x pi / 360, pi = 3.1415927).
  static gfx::Matrix RotationYDegrees(float a);
};

}  // namespace vel
