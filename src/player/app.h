#pragma once
// The player's spine: the entry steps, the single-instance hand-over, the
// player window inside the desktop's icon host, the start-up chain, the
// message loop with its frame pacing and the window procedure.
#include <functional>
#include <memory>
#include <string>

#include "platform/win/message_client.h"
#include "platform/win/window.h"
#include "player/render_host.h"
#include "player/settings.h"
#include "player/tray.h"

namespace vel {

inline constexpr char kWrongFormatText[] = "Cannot open file: Wrong file format.";
inline constexpr char kWrongFormatCaption[] = "Quorvane";

// Inside a catch block around loading the scene: writes why it failed
// ("vellumine: cannot read the scene document: <reason>") to stderr, the
// reason being what the exception carries. The message box text stays
// kWrongFormatText; this line is for whoever reads the log.
void PrintDocumentFailureReason();

class PlayerApp {
 public:
  struct Options {
    // Run in an ordinary top-level window instead of inside the desktop host.
    bool windowed = false;
    // Waits `seconds` (the "-d" delay and the 400 ms hand-over wait). Tests
    // make it advance a manual clock.
    std::function<void(double seconds)> sleep;
    // Optional hook run after start-up, before the loop (tests).
    std::function<void()> onStarted;
    // Makes the shell the notification icon and the settings dialog live on
    // (pumped from the message loop). Called once by the start-up chain,
    // after the display connection is watched; null (or a null result)
    // means neither.
    std::function<std::unique_ptr<shell::Shell>()> makeShell;
  };

  PlayerApp(win::WindowSystem& windows, PlayerSettings& settings, RenderHost& host, Options options);

  // The entry: `commandLine` is the text after the program name. Returns 0
  // after a normal quit, 1 when start-up failed.
  int Run(const std::string& commandLine);

  win::Window PlayerWindow() const { return window_; }
  // The tray menu and the dialog, once start-up made them (with a shell).
  PlayerUi* Ui() const { return ui_.get(); }
  double NextFrameDeadline() const { return deadline_; }

  // Exposed for tests of the pacing rules.
  void ArmFrameTimer();
  void PaceFrame();

 private:
  bool CreatePlayerWindow();
  bool StartPlayer();
  void RenderFrame();
  win::LResult WindowProc(win::Window w, std::uint32_t message, win::WParam wParam, win::LParam lParam);
  int IntervalMs() { return FrameIntervalMs(settings_.Priority()); }
  void StartUi();

  win::WindowSystem& windows_;
  PlayerSettings& settings_;
  RenderHost& host_;
  Options options_;
  win::Window window_;
  double deadline_ = 0;
  bool sceneReleased_ = false;
  std::unique_ptr<shell::Shell> shell_;
  std::unique_ptr<PlayerControls> controls_;
  std::unique_ptr<UiResources> uiResources_;
  std::unique_ptr<PlayerUi> ui_;
};

}  // namespace vel
