#pragma once
// The visual id of an X11 window, for the graphics device to pick the matching
// EGL config (the device links no window system itself).
namespace vel::win {

// display is the Display* of WindowSystem::NativeDisplay(); 0 when there is no
// display or the window cannot be queried (gone, headless backend).
unsigned long X11WindowVisualId(void* display, unsigned long window);

}  // namespace vel::win
