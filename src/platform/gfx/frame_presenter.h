#pragma once
// A way to put finished frames on a window other than the GL window surface.
//
// On a software rasteriser the window surface's present is a flipped copy into
// the surface plus a copy of every frame through the X socket. A presenter
// that owns shared memory with the display server lets the device read the back
// buffer straight into that memory and show it with one request. The device
// calls it from Present, on the thread that draws; when Frame() gives no memory
// or Show() fails, the device presents through the window surface instead.
#include <cstdint>

namespace vel::gfx {

class FramePresenter {
 public:
  virtual ~FramePresenter() = default;
  // Memory for a width x height frame: rows top-down, 4 bytes a pixel in the
  // order blue, green, red, unused; *stride is the bytes from one row to the
  // next. Null when the presenter cannot show a frame of that size.
  virtual std::uint8_t* Frame(int width, int height, int* stride) = 0;
  // Shows the frame last written into Frame()'s memory, at the window's top
  // left; returns once the memory may be written again. False on failure.
  virtual bool Show() = 0;
};

}  // namespace vel::gfx
