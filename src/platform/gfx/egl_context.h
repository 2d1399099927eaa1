#pragma once
// The GL 3.3 core context under a device: EGL surfaceless (headless) or an EGL
// window surface on an Xlib window. Internal to the graphics library. It links no
// X11 library: EGL takes the Display* as an opaque pointer, and the caller, who
// has the window, gives its visual id.
#include <memory>
#include <string>

namespace vel::gfx {

class EglContext {
 public:
  // Both return null with *error set when EGL, a GL 3.3 core context or the
  // display are not available. They never abort.
  static std::unique_ptr<EglContext> CreateHeadless(std::string* error);
  // visual_id: the window's visual (its EGL config is preferred); 0 takes the
  // first window config.
  static std::unique_ptr<EglContext> CreateX11(void* display, unsigned long window,
                                               unsigned long visual_id, std::string* error);
  ~EglContext();

  bool MakeCurrent();
  bool IsCurrent() const;
  bool HasWindow() const { return surface_ != nullptr; }
  // Size of the window surface (0 x 0 headless).
  void WindowSize(int* w, int* h) const;
  bool SwapBuffers();
  void SetSwapInterval(int interval);

 private:
  EglContext() = default;
  bool CreateContext(std::string* error);

  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  void* surface_ = nullptr;  // EGLSurface (window) or null
  void* config_ = nullptr;   // EGLConfig
  bool initialized_ = false;
};

}  // namespace vel::gfx
