// Present onto an X11 window of a private Xvfb: through the shared-memory
// presenter, through the window surface, and through the surface again when a
// presenter fails. The window's pixels are read back from the server.
#include <gtest/gtest.h>
// Xlib after GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/x11_presenter.h"
#include "platform/win_window/xvfb_server.h"

namespace vel::gfx {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Gives memory but cannot show it, as a presenter whose server went away.
class FailingPresenter final : public FramePresenter {
 public:
  std::uint8_t* Frame(int width, int height, int* stride) override {
    memory.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    *stride = width * 4;
    return memory.data();
  }
  bool Show() override {
    ++shows;
    return false;
  }
  std::vector<std::uint8_t> memory;
  int shows = 0;
};

class X11Present : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server = win::testing::XvfbServer::Start(&why);
    if (!server) GTEST_SKIP() << why;
    display = XOpenDisplay(server->display_name().c_str());
    ASSERT_NE(display, nullptr);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent e;;) {
      XNextEvent(display, &e);
      if (e.type == MapNotify) break;
    }
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  // Top half red, bottom half blue, presented; the window's pixel at (x, y).
  unsigned long PresentAndRead(FramePresenter* presenter, int x, int y) {
    DeviceTarget target;
    target.kind = DeviceTarget::Kind::X11Window;
    target.x11_display = display;
    target.x11_window = window;
    target.x11_visual_id = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
    target.presenter = presenter;
    PresentParameters pp;
    pp.presentation_interval = 0;
    std::string error;
    std::unique_ptr<Device> device = Device::Create(target, pp, &error);
    if (!device) {
      ADD_FAILURE() << error;
      return 0;
    }
    const Rect top{0, 0, kWidth, kHeight / 2};
    const Rect bottom{0, kHeight / 2, kWidth, kHeight};
    EXPECT_TRUE(Succeeded(device->BeginScene()));
    device->Clear(1, &top, Clear::Target, 0xFFFF0000, 1.0f, 0);
    device->Clear(1, &bottom, Clear::Target, 0xFF0000FF, 1.0f, 0);
    device->EndScene();
    EXPECT_TRUE(Succeeded(device->Present()));
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  std::unique_ptr<win::testing::XvfbServer> server;
  Display* display = nullptr;
  Window window = 0;
};

TEST_F(X11Present, EveryPathShowsTheBackBufferUpright) {
  std::unique_ptr<FramePresenter> shm = CreateX11ShmPresenter(display, window);
  ASSERT_NE(shm, nullptr) << "Xvfb offers MIT-SHM to a local client";
  FailingPresenter failing;
  const struct {
    const char* path;
    FramePresenter* presenter;
  } cases[] = {{"shared memory", shm.get()}, {"window surface", nullptr}, {"failed presenter", &failing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PresentAndRead(c.presenter, 10, 3), 0xFF0000u);
    EXPECT_EQ(PresentAndRead(c.presenter, kWidth - 1, kHeight - 2), 0x0000FFu);
  }
  EXPECT_EQ(failing.shows, 2) << "one try per device, then the window surface";
}

TEST_F(X11Present, NoPresenterForAWindowThatIsGone) {
  XDestroyWindow(display, window);
  XSync(display, False);
  EXPECT_EQ(CreateX11ShmPresenter(display, window), nullptr);
  EXPECT_EQ(CreateX11ShmPresenter(nullptr, 1), nullptr);
}

}  // namespace
}  // namespace vel::gfx
