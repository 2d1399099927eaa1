/*
 * Builds, binds and destroys an OpenGL 3.3 core context through EGL, with no surface or on an X11
 * window. Both factories check that the library loads, pick and initialise a display, settle the
 * config and end in CreateContext, which also makes the context current on the calling thread.
 * They store each handle in the half-built object as soon as it exists, so an early return leaves
 * the release to the destructor. A null surface_ marks the headless case, where swapping fails,
 * the swap interval is ignored and the window size is 0 x 0.
 */
#include "platform/gfx/egl_context.h"

#include <dlfcn.h>
#include <epoxy/egl.h>

#include <cstring>
#include <vector>

namespace vel::gfx {
namespace {

// libepoxy aborts the process when it cannot load libEGL; check first so a machine
// without EGL gets an error instead.
bool EglLibraryPresent() {
  // A function-local static is initialised once, even with several threads calling, so the first
  // answer, a failure included, holds for the life of the process.
  static const bool present = [] {
    void* h = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!h) h = dlopen("libEGL.so", RTLD_LAZY | RTLD_LOCAL);
    if (!h) return false;
    // Keep it loaded: epoxy will use the same library.
    return true;
  }();
  return present;
}

// Matches whole words of a space-separated list. A bare strstr would also accept a name that is
// only the start of a longer one. A null list, which eglQueryString gives on failure, counts as
// having no extensions.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

// eglGetError reports the calling thread's latest EGL call and then resets, so this must run
// before any other EGL call, clean-up included.
std::string EglErrorText(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04X)", what,
                static_cast<unsigned>(eglGetError()));
  return buf;
}

// Tries the surfaceless platform, then the first enumerated device, then the default display.
// Without client extensions the query gives null, so both platform steps are skipped and their
// entry points are not called.
EGLDisplay HeadlessDisplay() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (HasExtension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                            nullptr);
    if (d != EGL_NO_DISPLAY) return d;
  }
  if (HasExtension(client, "EGL_EXT_platform_device") &&
      HasExtension(client, "EGL_EXT_device_enumeration")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (eglQueryDevicesEXT(8, devices, &count) && count > 0) {
      EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      if (d != EGL_NO_DISPLAY) return d;
    }
  }
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

EglContext::~EglContext() {
  // display_ is set only after eglInitialize succeeds, so null means there is nothing to release.
  if (!display_) return;
  EGLDisplay d = display_;
  // A context that is still current is only marked for deletion by eglDestroyContext, so it is
  // unbound first.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(d, surface_);
  if (context_) eglDestroyContext(d, context_);
  // The display stays initialised: EGL displays are process-wide and other devices
  // may share it; eglTerminate would pull it from under them.
}

bool EglContext::CreateContext(std::string* error) {
  // The bound API is per-thread state that starts as OpenGL ES; without this call the desktop
  // profile attributes below would not apply.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    *error = EglErrorText("eglBindAPI(OpenGL)");
    return false;
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                            EGL_CONTEXT_MINOR_VERSION, 3,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  // config_ is null only for a headless display that accepts contexts without a config; the window
  // path has always set it by now.
  context_ = eglCreateContext(display_, config_ ? config_ : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                              attribs);
  if (context_ == EGL_NO_CONTEXT) {
    context_ = nullptr;
    *error = EglErrorText("eglCreateContext(OpenGL 3.3 core)");
    return false;
  }
  if (!MakeCurrent()) {
    *error = EglErrorText("eglMakeCurrent");
    return false;
  }
  return true;
}

std::unique_ptr<EglContext> EglContext::CreateHeadless(std::string* error) {
  if (!EglLibraryPresent()) {
    *error = "EGL library not found";
    return nullptr;
  }
  std::unique_ptr<EglContext> c(new EglContext);
  EGLDisplay d = HeadlessDisplay();
  if (d == EGL_NO_DISPLAY) {
    *error = "no EGL display for headless rendering";
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    *error = EglErrorText("eglInitialize");
    return nullptr;
  }
  c->display_ = d;
  const char* ext = eglQueryString(d, EGL_EXTENSIONS);
  const bool surfaceless = HasExtension(ext, "EGL_KHR_surfaceless_context");
  const bool no_config = HasExtension(ext, "EGL_KHR_no_config_context") ||
                         HasExtension(ext, "EGL_MESA_configless_context");
  // MakeCurrent will pass no surface at all here, which EGL permits only with this extension.
  if (!surfaceless) {
    *error = "EGL display cannot make a context current without a surface";
    return nullptr;
  }
  if (!no_config) {
    // A surface type of 0 lifts EGL's default demand for window support, which a headless
    // display's configs may lack.
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig cfg = nullptr;
    EGLint n = 0;
    if (!eglChooseConfig(d, want, &cfg, 1, &n) || n < 1) {
      *error = "no EGL config for desktop OpenGL";
      return nullptr;
    }
    c->config_ = cfg;
  }
  if (!c->CreateContext(error)) return nullptr;
  return c;
}

std::unique_ptr<EglContext> EglContext::CreateX11(void* display, unsigned long window,
                                                  unsigned long visual_id, std::string* error) {
  if (!display || !window) {
    *error = "no X11 display or window";
    return nullptr;
  }
  if (!EglLibraryPresent()) {
    *error = "EGL library not found";
    return nullptr;
  }
  std::unique_ptr<EglContext> c(new EglContext);
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  EGLDisplay d = EGL_NO_DISPLAY;
  if (HasExtension(client, "EGL_KHR_platform_x11") || HasExtension(client, "EGL_EXT_platform_x11"))
    d = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, display, nullptr);
  if (d == EGL_NO_DISPLAY) d = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
  if (d == EGL_NO_DISPLAY) {
    *error = "no EGL display for the X11 display";
    return nullptr;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d, &major, &minor)) {
    *error = EglErrorText("eglInitialize(X11)");
    return nullptr;
  }
  c->display_ = d;

  const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                         EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
  EGLint n = 0;
  // The first call only counts the matches and the second fills an array of that size.
  eglChooseConfig(d, want, nullptr, 0, &n);
  std::vector<EGLConfig> configs(static_cast<size_t>(n > 0 ? n : 0));
  if (n > 0) eglChooseConfig(d, want, configs.data(), n, &n);
  EGLConfig chosen = nullptr;
  for (EGLConfig cfg : configs) {
    EGLint id = 0;
    // X11 needs the surface's config to fit the window's visual, so an exact match wins. With
    // visual_id 0 or no match, the first config is tried.
    if (visual_id && eglGetConfigAttrib(d, cfg, EGL_NATIVE_VISUAL_ID, &id) &&
        static_cast<unsigned long>(id) == visual_id) {
      chosen = cfg;
      break;
    }
  }
  if (!chosen && !configs.empty()) chosen = configs.front();
  if (!chosen) {
    *error = "no EGL window config for desktop OpenGL";
    return nullptr;
  }
  c->config_ = chosen;
  EGLNativeWindowType native = window;
  c->surface_ = eglCreateWindowSurface(d, chosen, native, nullptr);
  if (c->surface_ == EGL_NO_SURFACE) {
    c->surface_ = nullptr;
    *error = EglErrorText("eglCreateWindowSurface");
    return nullptr;
  }
  if (!c->CreateContext(error)) return nullptr;
  return c;
}

bool EglContext::MakeCurrent() {
  EGLSurface s = surface_ ? surface_ : EGL_NO_SURFACE;
  return eglMakeCurrent(display_, s, s, context_) == EGL_TRUE;
}

bool EglContext::IsCurrent() const { return eglGetCurrentContext() == context_; }

void EglContext::WindowSize(int* w, int* h) const {
  EGLint ew = 0, eh = 0;
  if (surface_) {
    eglQuerySurface(display_, surface_, EGL_WIDTH, &ew);
    eglQuerySurface(display_, surface_, EGL_HEIGHT, &eh);
  }
  *w = ew;
  *h = eh;
}

bool EglContext::SwapBuffers() { return surface_ && eglSwapBuffers(display_, surface_) == EGL_TRUE; }

// The interval applies to the surface bound on the calling thread, so this context must be current
// there.
void EglContext::SetSwapInterval(int interval) {
  if (surface_) eglSwapInterval(display_, interval);
}

}  // namespace vel::gfx
