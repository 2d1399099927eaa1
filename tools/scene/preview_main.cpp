// vellumine-scene-preview: one frame of a scene, rendered headless.
//
//   vellumine-scene-preview SCENE.json|DOC.dds --at SECONDS -o SHOT.png [--size WxH] [--fps F]
//                           [--position 0|1|2]
//
// Builds the document in memory and plays it from show time 0 at a fixed
// frame rate up to SECONDS (items integrate their motion frame by frame, so
// a frame cannot be drawn on its own), then writes the last frame. A program
// of its own, run by `vellumine-scene preview`, so that the authoring tool
// itself links no graphics or window system.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/scene_runner.h"
#include "docres/doc_res_manager.h"
#include "params/random.h"
#include "platform/gfx/device.h"
#include "tools/scene/checks.h"
#include "tools/scene/module.h"
#include "tools/scene/scene_file.h"

namespace {

using namespace vel;

constexpr char kUsage[] =
    "usage: vellumine-scene preview SCENE.json|DOC.dds --at SECONDS -o SHOT.png [--size WxH] [--fps F]\n"
    "                               [--position 0|1|2]   (stretch, fit, fill; fill is the player's default)\n";

// The longest show time a preview plays up to. Every frame up to it is
// drawn, so five minutes already take a while on a software rasteriser.
constexpr double kMaxSeconds = 300.0;

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellumine-scene preview: %s\n", message.c_str());
  return 1;
}

std::optional<double> ParseNumber(const std::string& text) {
  try {
    std::size_t used = 0;
    const double v = std::stod(text, &used);
    if (used != text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Plays the document on a new headless device up to `seconds` and writes the
// frame there. The only code that knows the runner's interface.
bool RenderShot(SceneDocument& doc, std::uint32_t width, std::uint32_t height, double seconds, double fps,
                int position, const std::string& output, std::string* error) {
  std::unique_ptr<gfx::Device> device = gfx::Device::CreateHeadless(width, height, error);
  if (!device) return false;
  vel::srand(1);
  doc.resources->SetDevice(device.get());
  SceneRunner runner(*device, *doc.root, doc.resources.get(), fps);
  runner.Start();
  runner.SetPicturePosition(position);
  const auto last = static_cast<std::uint64_t>(std::llround(seconds * fps));
  for (std::uint64_t n = 0; n <= last; ++n) {
    runner.Update(n);
    if (!runner.RenderFrame()) {
      *error = "frame " + std::to_string(n) + " could not be drawn";
      return false;
    }
  }
  if (!runner.WriteFrame(output)) {
    *error = "cannot write " + output;
    return false;
  }
  // The document's resources outlive this device: they let go of it.
  doc.resources->SetDevice(nullptr);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> input, output;
  std::optional<double> at;
  double fps = 30.0;
  int position = 2;  // Fill, as a new player's setting
  unsigned width = 960, height = 540;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "-o" && hasValue) {
      output = args[++i];
    } else if (args[i] == "--at" && hasValue) {
      at = ParseNumber(args[++i]);
      if (!at || *at < 0.0 || *at > kMaxSeconds) return Fail("--at takes seconds from 0 to 300");
    } else if (args[i] == "--fps" && hasValue) {
      const std::optional<double> f = ParseNumber(args[++i]);
      if (!f || *f < 1.0 || *f > 240.0) return Fail("--fps takes 1 to 240");
      fps = *f;
    } else if (args[i] == "--position" && hasValue) {
      const std::string& p = args[++i];
      if (p != "0" && p != "1" && p != "2") return Fail("--position takes 0 (stretch), 1 (fit) or 2 (fill)");
      position = p[0] - '0';
    } else if (args[i] == "--size" && hasValue) {
      char x = 0;
      char rest = 0;
      if (std::sscanf(args[++i].c_str(), "%u%c%u%c", &width, &x, &height, &rest) != 3 || x != 'x' || width == 0 ||
          height == 0 || width > 8192 || height > 8192) {
        return Fail("--size takes WxH, each 1 to 8192");
      }
    } else if (!input && args[i][0] != '-') {
      input = args[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!input || !output || !at) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // As the player does: a few rasteriser threads, unless the user says otherwise.
  ::setenv("LP_NUM_THREADS", "4", 0);
  LinkSceneClasses();
  SceneDocument doc;
  std::string error;
  if (!scenetool::LoadSceneFile(*input, doc, &error)) return Fail(error);
  // The preview shows what is there; the findings are only told.
  const std::shared_ptr<const ResourceModule> module = scenetool::OpenCommonModule(std::nullopt, &error);
  std::fputs(scenetool::FormatFindings(scenetool::CheckScene(doc, module.get()), *input).c_str(), stderr);
  if (!RenderShot(doc, width, height, *at, fps, position, *output, &error)) return Fail(error);
  return 0;
}
