#include "player/app.h"

#include <cstdio>
#include <exception>
#include <string>

namespace vel {

using namespace win;

namespace {

// How long a start-up failure waits for the display's socket to show that the
// server went away (then the lost display, not the failure, is reported).
constexpr double kFailureGrace = 0.3;

// What the menu and the dialog change, on the render host and the player window.
class HostControls final : public PlayerControls {
 public:
  HostControls(WindowSystem& windows, RenderHost& host, Window window)
      : windows_(windows), host_(host), window_(window) {}
  void SetPicturePosition(int position) override { host_.SetPicturePosition(position); }
  void SetIconFilter(int filter) override { host_.SetIconSmoothing(filter == 3 ? 1 : 0); }
  bool IconsVisible() override { return host_.IconsVisible(); }
  void ToggleIcons() override { host_.ToggleIcons(); }
  void ApplyVolume(int volume, int mute) override { host_.SetVolume(volume, mute); }
  void ClosePlayer() override { windows_.SendMessage(window_, WM_CLOSE, 0, 0); }

 private:
  WindowSystem& windows_;
  RenderHost& host_;
  Window window_;
};

}  // namespace

void PrintDocumentFailureReason() {
  std::string reason = "unknown error";
  try {
    throw;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "vellumine: cannot read the scene document: %s\n", reason.c_str());
}

PlayerApp::PlayerApp(WindowSystem& windows, PlayerSettings& settings, RenderHost& host, Options options)
    : windows_(windows), settings_(settings), host_(host), options_(std::move(options)) {
  if (!options_.sleep) options_.sleep = [this](double s) { windows_.clock().Sleep(s); };
}

int PlayerApp::Run(const std::string& commandLine) {
  try {
    // A player must not outlive its display: without the watch, a server that
    // dies during a buffer swap leaves the process spinning in the swap.
    windows_.WatchDisplayConnection();
    // Only exactly "-d" delays: the autorun entry ends with it.
    if (commandLine == "-d") options_.sleep(5.0);

    // End an earlier player (or a preview player) before this one attaches.
    // The earlier player is the owner of the player selection; a player that
    // owns none is found by its class.
    if (!options_.windowed) {
      const Window host = windows_.FindDesktopHost();
      if (const Window preview = windows_.FindChildWindow(host, kPreviewWindowClass)) {
        windows_.PostMessage(preview, WM_CLOSE, 0, 0);
      }
      Window old = windows_.SelectionOwner(PlayerSelection(windows_));
      if (!old) old = windows_.FindChildWindow(host, kPlayerWindowClass);
      if (old) windows_.PostMessage(old, WM_CLOSE, 0, 0);
    }
    options_.sleep(0.4);

    if (!CreatePlayerWindow()) {
      windows_.CheckDisplayConnection(kFailureGrace);  // a server that went away explains the failure
      std::fprintf(stderr, "vellumine: cannot create the player window\n");
      return 1;
    }
    if (!StartPlayer()) {
      windows_.CheckDisplayConnection(kFailureGrace);
      return 1;
    }
    if (options_.onStarted) options_.onStarted();

    // The message loop: one message per pass, pacing checked on every pass,
    // a 5 ms sleep when the queue is empty.
    Msg msg;
    windows_.PeekMessage(msg, PM_NOREMOVE);
    for (;;) {
      if (ui_) ui_->Pump();  // the shell's events become messages of the queue
      const bool got = windows_.PeekMessage(msg, PM_REMOVE);
      if (got && msg.message == WM_QUIT) break;
      PaceFrame();
      if (got) {
        windows_.DispatchMessage(msg);
      } else {
        options_.sleep(0.005);
      }
    }
    return 0;
  } catch (const std::exception& e) {
    windows_.CheckDisplayConnection(kFailureGrace);
    std::fprintf(stderr, "vellumine: the player stopped: %s\n", e.what());
    return 1;
  } catch (...) {
    windows_.CheckDisplayConnection(kFailureGrace);
    std::fprintf(stderr, "vellumine: the player stopped on an unknown error\n");
    return 1;
  }
}

bool PlayerApp::CreatePlayerWindow() {
  windows_.RegisterClass({kPlayerWindowClass, [this](Window w, std::uint32_t m, WParam wp, LParam lp) {
                            return WindowProc(w, m, wp, lp);
                          }});
  if (options_.windowed) {
    CreateWindowParams p;
    p.class_name = kPlayerWindowClass;
    p.title = "Vellumine";
    p.rect = {0, 0, 1280, 720};
    window_ = windows_.CreateWindow(p);
  } else {
    const Window host = windows_.FindDesktopHost();
    if (!host) return false;
    window_ = windows_.CreateChildWindow(kPlayerWindowClass, host);
  }
  if (!window_) return false;
  windows_.BringToTop(window_);
  // The desktop player is found by this selection (`--send`, the next player's
  // hand-over); a failure leaves the class to find it by.
  if (!options_.windowed) ClaimPlayerSelection(windows_, window_);
  return true;
}

bool PlayerApp::StartPlayer() {
  try {
    // Settings and autorun. A settings store that cannot be written leaves
    // the values in memory; the player carries on with them.
    const StartupSettingsResult startup = settings_.StartupSettings();
    (void)startup;

    // Scene start.
    if (!host_.CreateDevice(window_)) return false;
    host_.StartScene();
    host_.ApplySettings(settings_.PicturePosition(), settings_.IconSmoothing(), settings_.Volume(),
                        settings_.Mute());
    windows_.ShowWindow(window_, true);

    StartUi();
    ArmFrameTimer();
    return true;
  } catch (...) {
    PrintDocumentFailureReason();
    windows_.MessageBox(kWrongFormatText, kWrongFormatCaption, MB_OK | MB_ICONERROR);
    return false;
  }
}

void PlayerApp::StartUi() {
  if (options_.makeShell) shell_ = options_.makeShell();
  if (!shell_) return;
  controls_ = std::make_unique<HostControls>(windows_, host_, window_);
  uiResources_ = std::make_unique<UiResources>(ExecutableResources());
  const Window window = window_;
  ui_ = std::make_unique<PlayerUi>(*shell_, settings_, *controls_, *uiResources_,
                                   [this, window](std::uint32_t m, WParam wp, LParam lp) {
                                     windows_.PostMessage(window, m, wp, lp);
                                   });
  // The settings dialog (shown when "Show dialog" is set), then the icon.
  ui_->Dialog().CreateSettingsDialog(false);
  ui_->AddTrayIcon();
}

void PlayerApp::ArmFrameTimer() {
  const int interval = IntervalMs();
  deadline_ = host_.Now() + interval * 0.002;
  windows_.SetTimer(window_, 1, static_cast<std::uint32_t>(interval));
}

void PlayerApp::PaceFrame() {
  const double now = host_.Now();
  if (now > deadline_) {
    deadline_ = now + IntervalMs() * 0.001;
    RenderFrame();
  }
}

void PlayerApp::RenderFrame() {
  windows_.CheckDisplayConnection();
  host_.RenderFrame();
  // Keep the player window above its siblings inside the desktop host.
  if (!options_.windowed && windows_.HasSiblingAbove(window_)) windows_.BringToTop(window_);
}

LResult PlayerApp::WindowProc(Window w, std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_DESTROY:
      host_.StopSound();
      host_.ReleaseScene();
      if (ui_) ui_->RemoveTrayIcon();
      windows_.PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      windows_.DefWindowProc(w, message, wParam, lParam);
      host_.Invalidate();
      windows_.CheckDisplayConnection();
      host_.RenderFrame();
      return 1;
    case WM_TIMER:
      ArmFrameTimer();
      RenderFrame();
      return 0;
    case WM_PLAYER_PAUSE:
      host_.ReleaseScene();
      host_.Pause(true);
      if (ui_) ui_->RemoveTrayIcon();
      windows_.ShowWindow(w, false);
      return 0;
    case WM_PLAYER_RESUME:
      host_.Pause(false);
      host_.Invalidate();
      if (ui_) ui_->AddTrayIcon();
      windows_.ShowWindow(w, true);
      return 0;
    case WM_APP:
      host_.OnAudioEvent();
      return windows_.DefWindowProc(w, message, wParam, lParam);
    case WM_COMMAND:
    case WM_TRAY_CALLBACK:
    case shell::WM_HSCROLL:
    case WM_SHOW_SETTINGS:
      // Menu commands, the icon's clicks and the dialog's controls.
      if (ui_) ui_->HandleMessage(message, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_KEYDOWN:
      if (host_.OnInput(message, wParam, lParam)) return 0;
      return windows_.DefWindowProc(w, message, wParam, lParam);
    default:
      return windows_.DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace vel
