/*
 * Walks a frame tree from parent to child, turning local matrices into world matrices, and wraps
 * the gfx matrix builders.
 */
#include "geometry/frame.h"

namespace vel {

void DS_Frame::UpdateTransform(const gfx::Matrix* parent) {
  if (controller) {
    controller->ComputeWorld(*this);
  } else {
    world = local;
  }
  // A controller's result is multiplied by the parent too, so ComputeWorld must leave the parent
  // out.
  if (parent) world = gfx::MatrixMultiply(world, *parent);
  for (DS_Frame* child : children) child->UpdateTransform(&world);
}

gfx::Matrix DS_Frame::ScalingMatrix(float s) { return gfx::MatrixScaling(s, s, s); }

gfx::Matrix DS_Frame::TranslationMatrix(const gfx::Vec3& v) { return gfx::MatrixTranslation(v.x, v.y, v.z); }

gfx::Matrix DS_Frame::RotationYDegrees(float a) {
  constexpr float kPi = 3.1415927f;
  return gfx::MatrixRotationY(a * 2.0f * kPi / 360.0f);
}

}  // namespace vel
