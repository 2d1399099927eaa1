// vellumine-scene: authoring tool for scene documents.
//
//   vellumine-scene build scene.json -o out.dds [--strict]   JSON scene -> document, after the checks
//   vellumine-scene check FILE [--strict]                    the checks on a JSON scene or a document
//   vellumine-scene dump doc.dds [-o out.json]               document -> JSON, every field named
//   vellumine-scene bundle PLAYER doc.dds -o OUT             a player executable that carries the document
//   vellumine-scene classes | template CLASS | new | module | reference
//   vellumine-scene preview scene.json --at SECONDS -o shot.png   (runs vellumine-scene-preview)
//
// JSON goes through the same per-level field functions as reading and writing
// documents, so every class that can be read can be built and dumped.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docload/scene_document.h"
#include "document/json_visitor.h"
#include "platform/win/resources.h"
#include "tools/scene/catalog.h"
#include "tools/scene/checks.h"
#include "tools/scene/module.h"
#include "tools/scene/reference.h"
#include "tools/scene/scene_file.h"

namespace {

using namespace vel;
using namespace vel::scenetool;
namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: vellumine-scene build SCENE.json -o OUT.dds [--strict] [--pack FILE]\n"
    "       vellumine-scene check SCENE.json|DOC.dds [--strict] [--pack FILE]\n"
    "       vellumine-scene dump DOC.dds [-o OUT.json]\n"
    "       vellumine-scene bundle PLAYER DOC.dds -o OUT\n"
    "       vellumine-scene classes\n"
    "       vellumine-scene template CLASS\n"
    "       vellumine-scene new [-o OUT.json] [--picture PATH]\n"
    "       vellumine-scene module [--pack FILE]\n"
    "       vellumine-scene reference [-o OUT.md]\n"
    "       vellumine-scene preview SCENE.json|DOC.dds --at SECONDS -o SHOT.png [--size WxH] [--fps F]\n"
    "                               [--position 0|1|2]\n";

struct Options {
  std::optional<fs::path> out;
  std::optional<fs::path> pack;
  std::string picture = "picture.jpg";
  bool strict = false;
  std::vector<std::string> positional;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "vellumine-scene: %s\n", message.c_str());
  return 1;
}

bool WriteFile(const fs::path& path, const void* data, std::size_t size, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// Text to the output file, or to standard output without one.
int Emit(const std::string& text, const std::optional<fs::path>& output) {
  if (!output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::string error;
  if (!WriteFile(*output, text.data(), text.size(), error)) return Fail(error);
  return 0;
}

// Runs the checks and prints what they find; true when the scene may ship.
bool RunChecks(SceneDocument& doc, const fs::path& input, const Options& o) {
  std::string error;
  const std::shared_ptr<const ResourceModule> module = OpenCommonModule(o.pack, &error);
  if (!module && o.pack) std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
  const std::vector<Finding> findings = CheckScene(doc, module.get());
  const std::string text = FormatFindings(findings, input.string());
  std::fputs(text.c_str(), stderr);
  return !HasErrors(findings, o.strict);
}

int Build(const fs::path& input, const Options& o) {
  SceneDocument doc;
  std::string error;
  if (!LoadSceneFile(input, doc, &error)) return Fail(error);
  if (!RunChecks(doc, input, o)) return Fail(input.string() + ": not built (see above)");
  const std::vector<std::uint8_t> bytes = WriteSceneDocument(doc);
  if (!WriteFile(*o.out, bytes.data(), bytes.size(), error)) return Fail(error);
  return 0;
}

int Check(const fs::path& input, const Options& o) {
  SceneDocument doc;
  std::string error;
  if (!LoadSceneFile(input, doc, &error)) return Fail(error);
  return RunChecks(doc, input, o) ? 0 : 1;
}

int Dump(const fs::path& input, const std::optional<fs::path>& output) {
  SceneDocument doc;
  std::string error;
  if (!LoadSceneFile(input, doc, &error)) return Fail(error);
  JsonWriter writer;
  VisitSceneDocument(writer, doc);
  return Emit(writer.Take().dump(2) + "\n", output);
}

int Bundle(const fs::path& player, const fs::path& document, const fs::path& output) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(document, bytes, &error)) return Fail(error);
  try {
    ReadSceneDocument(bytes);  // refuse to ship a document the player cannot read
  } catch (const std::exception& e) {
    return Fail(document.string() + " is not a readable document: " + e.what());
  }
  ResourceEntry entry;
  entry.type = std::string(kResTypeDds);
  entry.id = 107;
  entry.data = std::move(bytes);
  if (!WriteBundledExecutable(player, output, {entry}, &error)) return Fail(error);
  return 0;
}

int TemplateOf(const std::string& name) {
  const std::optional<nlohmann::ordered_json> json = Template(name);
  if (!json) return Fail("no class " + name + " (see `vellumine-scene classes`)");
  std::cout << json->dump(2) << "\n";
  return 0;
}

int Module(const Options& o) {
  std::string error;
  const std::shared_ptr<const ResourceModule> module = OpenCommonModule(o.pack, &error);
  if (!module) return Fail(error);
  std::cout << ModuleListing(ListModule(*module));
  return 0;
}

// The preview renders through the graphics device and the render host; it is
// a program of its own so that this tool links no window system.
int Preview(char** argv) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path preview = (ec ? fs::path(argv[0]).parent_path() : self.parent_path()) / "vellumine-scene-preview";
  std::vector<char*> args{const_cast<char*>("vellumine-scene-preview")};
  for (char** a = argv + 2; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execv(preview.c_str(), args.data());
  return Fail("cannot run " + preview.string() + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "preview") return Preview(argv);
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == "-o" && hasValue) {
      o.out = args[++i];
    } else if (args[i] == "--pack" && hasValue) {
      o.pack = args[++i];
    } else if (args[i] == "--picture" && hasValue) {
      o.picture = args[++i];
    } else if (args[i] == "--strict") {
      o.strict = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      o.positional.push_back(args[i]);
    }
  }
  const std::vector<std::string>& p = o.positional;
  if (p.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const std::string& verb = p[0];
    if (verb == "build" && p.size() == 2 && o.out) return Build(p[1], o);
    if (verb == "check" && p.size() == 2) return Check(p[1], o);
    if (verb == "dump" && p.size() == 2) return Dump(p[1], o.out);
    if (verb == "bundle" && p.size() == 3 && o.out) return Bundle(p[1], p[2], *o.out);
    if (verb == "classes" && p.size() == 1) return Emit(ClassList(), o.out);
    if (verb == "template" && p.size() == 2) return TemplateOf(p[1]);
    if (verb == "new" && p.size() == 1) return Emit(NewScene(o.picture).dump(2) + "\n", o.out);
    if (verb == "module" && p.size() == 1) return Module(o);
    if (verb == "reference" && p.size() == 1) return Emit(ReferencePage(), o.out);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  std::fputs(kUsage, stderr);
  return 2;
}
