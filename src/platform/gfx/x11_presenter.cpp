#include "platform/gfx/x11_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>

namespace vel::gfx {
namespace {

// Catches the protocol errors of the requests made while it lives, on the
// thread that makes the presenter: a window gone before we asked about it, a
// segment the server cannot map (another machine, another IPC namespace).
// Those must neither end the process nor reach its handler as someone else's.
int g_caught_error = 0;
int CatchError(Display*, XErrorEvent* event) {
  g_caught_error = event->error_code;
  return 0;
}
class ErrorCatch {
 public:
  explicit ErrorCatch(Display* display) : display_(display) {
    XSync(display_, False);
    g_caught_error = 0;
    previous_ = XSetErrorHandler(CatchError);
  }
  ~ErrorCatch() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  // Whether a request made so far failed (one round trip).
  bool Failed() {
    XSync(display_, False);
    return g_caught_error != 0;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

class X11ShmPresenter final : public FramePresenter {
 public:
  X11ShmPresenter(Display* display, Window window, Visual* visual, int depth)
      : display_(display), window_(window), visual_(visual), depth_(depth) {
    gc_ = XCreateGC(display_, window_, 0, nullptr);
  }
  ~X11ShmPresenter() override {
    Release();
    if (gc_) XFreeGC(display_, gc_);
  }

  // Makes (or keeps) an image of the given size; false when the server
  // cannot share memory with us.
  bool Ensure(int width, int height) {
    if (image_ && image_->width == width && image_->height == height) return true;
    Release();
    if (width <= 0 || height <= 0 || broken_) return false;
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_ || image_->bits_per_pixel != 32) return Fail();
    const auto bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return Fail();
    void* memory = shmat(shm_.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      shm_.shmid = -1;
      return Fail();
    }
    shm_.shmaddr = image_->data = static_cast<char*>(memory);
    shm_.readOnly = False;
    bool attached = false;
    {
      ErrorCatch errors(display_);
      attached = XShmAttach(display_, &shm_) && !errors.Failed();
    }
    // Marked for removal at once: the segment goes away with the last
    // detach, even when the process dies.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached) return Fail();
    attached_ = true;
    return true;
  }

  std::uint8_t* Frame(int width, int height, int* stride) override {
    if (!Ensure(width, height)) return nullptr;
    *stride = image_->bytes_per_line;
    return reinterpret_cast<std::uint8_t*>(image_->data);
  }

  bool Show() override {
    if (!image_ || !attached_) return false;
    if (!XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(image_->width),
                      static_cast<unsigned>(image_->height), False))
      return false;
    // The server reads the memory while it handles the request: the round
    // trip makes sure it has before the next frame is written into it.
    XSync(display_, False);
    return true;
  }

 private:
  bool Fail() {
    Release();
    broken_ = true;
    return false;
  }
  void Release() {
    if (attached_) {
      XShmDetach(display_, &shm_);
      XSync(display_, False);
      attached_ = false;
    }
    if (image_) {
      image_->data = nullptr;  // the segment is ours to detach, not Xlib's to free
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    shm_ = {};
    shm_.shmid = -1;
  }

  Display* display_;
  Window window_;
  Visual* visual_;
  int depth_;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{0, -1, nullptr, False};
  bool attached_ = false;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<FramePresenter> CreateX11ShmPresenter(void* display, unsigned long window) {
  auto* d = static_cast<Display*>(display);
  if (!d || !window || !XShmQueryExtension(d)) return nullptr;
  XWindowAttributes attributes;
  {
    ErrorCatch errors(d);
    if (!XGetWindowAttributes(d, window, &attributes) || errors.Failed()) return nullptr;
  }
  if (attributes.depth != 24 && attributes.depth != 32) return nullptr;
  // Blue in the lowest byte: the order the device reads the back buffer in.
  const Visual* v = attributes.visual;
  if (!v || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF) return nullptr;
  auto presenter = std::make_unique<X11ShmPresenter>(d, window, attributes.visual, attributes.depth);
  // A first image proves the server can attach our memory.
  if (!presenter->Ensure(attributes.width > 0 ? attributes.width : 1, attributes.height > 0 ? attributes.height : 1))
    return nullptr;
  return presenter;
}

}  // namespace vel::gfx
