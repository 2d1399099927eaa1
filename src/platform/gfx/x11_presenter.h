#pragma once
// The X11 shared-memory presenter (MIT-SHM): frames go to the window through a
// shared-memory image, so the X server reads them in place instead of through
// its socket. A library of its own beside the device, which links no window
// system; the render host that owns the window makes it.
#include <memory>

#include "platform/gfx/frame_presenter.h"

namespace vel::gfx {

// Null when the display has no MIT-SHM, its server cannot attach our memory
// (a remote display) or the window's depth is not 24 or 32 bits. display is a
// Display*; the presenter must not outlive it or the window.
std::unique_ptr<FramePresenter> CreateX11ShmPresenter(void* display, unsigned long window);

}  // namespace vel::gfx
