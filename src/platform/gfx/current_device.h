#pragma once
// The process's one graphics device, as the render host created it. Code that
// builds resources (meshes, textures, effects) asks for it here; null means no
// device exists yet (or any more) and such code creates nothing.
namespace vel::gfx {

class Device;

inline Device*& CurrentDeviceSlot() {
  static Device* device = nullptr;
  return device;
}
inline Device* CurrentDevice() { return CurrentDeviceSlot(); }
inline void SetCurrentDevice(Device* device) { CurrentDeviceSlot() = device; }

}  // namespace vel::gfx
