// vellumine: the animated-wallpaper player.
//
//   vellumine                 plays the embedded wallpaper on the desktop (X11)
//   vellumine -d              the same after a five-second delay (autostart)
//   vellumine --window        the same scene in an ordinary window
//   vellumine --render DIR [--frames N] [--fps F] [--size WxH]
//                             headless: a fixed time step, PNG frames written to DIR
//   vellumine --scene FILE    plays a document from a file instead of the embedded one
//   vellumine --send pause|resume|close
//                             talks to the running player
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/scene_runner.h"
#include "docload/scene_document.h"
#include "platform/gfx/device.h"
#include "platform/win/clock.h"
#include "platform/win/message_client.h"
#include "platform/win/window.h"
#include "player/app.h"
#include "player/desktop_host.h"
#include "player/document_source.h"
#include "player/settings.h"

namespace {

using namespace vel;

constexpr char kUsage[] =
    "usage: vellumine [-d] [--window] [--scene FILE]\n"
    "       vellumine --render DIR [--frames N] [--fps F] [--size WxH] [--scene FILE]\n"
    "       vellumine --send pause|resume|close\n"
    "\n"
    "Plays the animated wallpaper on the desktop, behind the desktop icons.\n"
    "  -d               wait five seconds before starting (used at log-in)\n"
    "  --window         play in an ordinary window instead of on the desktop\n"
    "  --scene FILE     play a scene document from FILE instead of the built-in one\n"
    "  --render DIR     render frames headless into DIR as PNG files (no display needed),\n"
    "                   and the scene's sound at full volume as DIR/sound.wav\n"
    "  --frames N       number of frames to render (default 90)\n"
    "  --fps F          frames per second of show time (default 30)\n"
    "  --size WxH       size of the rendered frames (default 1280x720)\n"
    "  --send MESSAGE   pause, resume or close the running player\n";

struct Arguments {
  bool help = false;
  bool windowed = false;
  std::optional<std::string> scene;
  std::optional<std::string> renderDir;
  std::uint32_t frames = 90;
  double fps = 30;
  std::uint32_t width = 1280, height = 720;
  std::optional<std::string> send;
  std::string commandLine;  // the text after the program name
};

bool ParseUint(const std::string& s, std::uint32_t& out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, out);
  return ec == std::errc() && p == end;
}

bool ParseSize(const std::string& s, std::uint32_t& w, std::uint32_t& h) {
  const auto x = s.find('x');
  return x != std::string::npos && ParseUint(s.substr(0, x), w) && ParseUint(s.substr(x + 1), h) && w > 0 &&
         h > 0 && w <= 8192 && h <= 8192;
}

// Returns an error message, or nothing when the arguments are good.
std::optional<std::string> Parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) a.commandLine += ' ';
    a.commandLine += argv[i];
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The argument after an option, or nothing when the option is last.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "-h" || arg == "--help") {
      a.help = true;
    } else if (arg == "-d") {
      // Only the whole command line "-d" delays; PlayerApp checks it.
    } else if (arg == "--window") {
      a.windowed = true;
    } else if (arg == "--scene") {
      if (!(a.scene = value())) return "--scene needs a file";
    } else if (arg == "--render") {
      if (!(a.renderDir = value())) return "--render needs a directory";
    } else if (arg == "--frames") {
      const auto v = value();
      if (!v || !ParseUint(*v, a.frames)) return "--frames needs a whole number";
    } else if (arg == "--fps") {
      std::uint32_t f = 0;
      const auto v = value();
      if (!v || !ParseUint(*v, f) || f == 0 || f > 1000) return "--fps needs a number from 1 to 1000";
      a.fps = f;
    } else if (arg == "--size") {
      const auto v = value();
      if (!v || !ParseSize(*v, a.width, a.height)) return "--size needs WIDTHxHEIGHT, e.g. 1920x1080";
    } else if (arg == "--send") {
      if (!(a.send = value())) return "--send needs pause, resume or close";
    } else {
      return "unknown option " + arg;
    }
  }
  return std::nullopt;
}

int Send(const std::string& what) {
  const std::optional<std::uint32_t> message = win::PlayerMessageFromName(what);
  if (!message) {
    std::fprintf(stderr, "vellumine: --send takes pause, resume or close, not '%s'\n", what.c_str());
    return 2;
  }
  std::string error;
  if (!win::SendToPlayer(*message, &error)) {
    std::fprintf(stderr, "vellumine: %s\n", error.empty() ? "no running player found" : error.c_str());
    return 1;
  }
  return 0;
}

// Headless: the scene on a device of its own, through the same frame path as
// the player, one PNG file per frame.
int Render(const Arguments& a, const std::vector<std::uint8_t>& document) {
  std::string error;
  const std::unique_ptr<gfx::Device> device = gfx::Device::CreateHeadless(a.width, a.height, &error);
  if (!device) {
    std::fprintf(stderr, "vellumine: no graphics device: %s\n", error.c_str());
    return 1;
  }
  SceneDocument scene;
  try {
    scene = LoadSceneDocument(document);
  } catch (...) {
    PrintDocumentFailureReason();
    std::fprintf(stderr, "%s: %s\n", kWrongFormatCaption, kWrongFormatText);
    return 1;
  }
  scene.resources->SetDevice(device.get());
  SceneRunner runner(*device, *scene.root, scene.resources.get(), a.fps);
  // Without a loopback sound device the frames still render (said on stderr).
  runner.EnableSoundTrack();
  runner.Start();
  if (!runner.Run(a.frames, *a.renderDir)) {
    std::fprintf(stderr, "vellumine: cannot write the frames to %s\n", a.renderDir->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a GPU, Mesa's software rasteriser spreads every frame over all
  // cores, and its per-thread overhead makes the total cost grow with the
  // thread count. A wallpaper should stay in the background: a few threads
  // keep the frame rate at a fraction of the CPU. The user's own setting wins.
  ::setenv("LP_NUM_THREADS", "4", 0);
  // OpenAL's own error lines would repeat what the player says once when no
  // sound device opens; the user's setting wins here too.
  ::setenv("ALSOFT_LOGLEVEL", "0", 0);

  Arguments args;
  if (const auto error = Parse(argc, argv, args)) {
    std::fprintf(stderr, "vellumine: %s\n\n%s", error->c_str(), kUsage);
    return 2;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.send) return Send(*args.send);

  std::vector<std::uint8_t> document;
  std::string error;
  if (!LoadPlayerDocument(args.scene, document, &error)) {
    std::fprintf(stderr, "vellumine: %s\n", error.c_str());
    return 1;
  }
  if (args.renderDir) return Render(args, document);

  win::SteadyClock clock;
  auto windows = win::CreateX11WindowSystem(&clock, &error);
  if (!windows) {
    std::fprintf(stderr,
                 "vellumine: no display (%s).\nvellumine: use --render DIR to render frames without one.\n",
                 error.c_str());
    return 1;
  }
  PlayerSettings settings;
  DesktopHost host(*windows, std::move(document));
  PlayerApp::Options options;
  options.windowed = args.windowed;
  PlayerApp app(*windows, settings, host, options);
  return app.Run(args.commandLine);
}
