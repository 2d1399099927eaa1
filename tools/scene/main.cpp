// vellumine-scene: authoring tool for scene documents.
//
//   vellumine-scene build scene.json -o out.dds    JSON scene (pictures and sounds by path) -> document
//   vellumine-scene dump doc.dds [-o out.json]     document -> JSON, every field named
//   vellumine-scene bundle PLAYER doc.dds -o OUT   a player executable that carries the document
//
// JSON goes through the same per-level field functions as reading and writing
// documents, so every class that can be read can be built and dumped.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docload/scene_document.h"
#include "document/class_registry.h"
#include "document/json_visitor.h"
#include "platform/win/resources.h"

namespace {

using namespace vel;
namespace fs = std::filesystem;

constexpr char kUsage[] =
    "usage: vellumine-scene build SCENE.json -o OUT.dds\n"
    "       vellumine-scene dump DOC.dds [-o OUT.json]\n"
    "       vellumine-scene bundle PLAYER DOC.dds -o OUT\n";

// Documents hold embedded pictures of a few hundred kilobytes; refuse files
// that are plainly not documents before reading them whole.
constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{1} << 30;

bool ReadFile(const fs::path& path, std::vector<std::uint8_t>& out, std::string& error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    error = "cannot read " + path.string() + ": " + ec.message();
    return false;
  }
  if (size > kMaxInputBytes) {
    error = path.string() + " is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
    error = "cannot read " + path.string();
    return false;
  }
  return true;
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

int Build(const fs::path& input, const fs::path& output) {
  std::vector<std::uint8_t> text;
  std::string error;
  if (!ReadFile(input, text, error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumine-scene: %s is not JSON: %s\n", input.string().c_str(), e.what());
    return 1;
  }
  SceneDocument doc;
  try {
    JsonReader reader(json, fs::absolute(input).parent_path(), input.filename().string());
    VisitSceneDocument(reader, doc);
    reader.Finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumine-scene: %s\n", e.what());
    return 1;
  }
  const std::vector<std::uint8_t> bytes = WriteSceneDocument(doc);
  if (!WriteFile(output, bytes.data(), bytes.size(), error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Dump(const fs::path& input, const std::optional<fs::path>& output) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFile(input, bytes, error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  std::string text;
  try {
    SceneDocument doc = ReadSceneDocument(bytes);
    JsonWriter writer;
    VisitSceneDocument(writer, doc);
    text = writer.Take().dump(2) + "\n";
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vellumine-scene: %s: a length in the document is absurd\n", input.string().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumine-scene: %s: %s\n", input.string().c_str(), e.what());
    return 1;
  }
  if (!output) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (!WriteFile(*output, text.data(), text.size(), error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int Bundle(const fs::path& player, const fs::path& document, const fs::path& output) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadFile(document, bytes, error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  try {
    ReadSceneDocument(bytes);  // refuse to ship a document the player cannot read
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellumine-scene: %s is not a readable document: %s\n", document.string().c_str(),
                 e.what());
    return 1;
  }
  ResourceEntry entry;
  entry.type = std::string(kResTypeDds);
  entry.id = 107;
  entry.data = std::move(bytes);
  if (!WriteBundledExecutable(player, output, {entry}, &error)) {
    std::fprintf(stderr, "vellumine-scene: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<fs::path> out;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& verb = positional[0];
  if (verb == "build" && positional.size() == 2 && out) return Build(positional[1], *out);
  if (verb == "dump" && positional.size() == 2) return Dump(positional[1], out);
  if (verb == "bundle" && positional.size() == 3 && out) return Bundle(positional[1], positional[2], *out);
  std::fputs(kUsage, stderr);
  return 2;
}
