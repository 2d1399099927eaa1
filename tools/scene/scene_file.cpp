/*
 * Loads a scene from disk in either of two formats. The file is read whole, and its first
 * non-blank byte picks binary decoding or JSON parsing, link expansion and a visitor walk.
 * Exceptions from decoding, parsing and the walk become a false return with a message in `error`,
 * which must not be null.
 */
#include "tools/scene/scene_file.h"

#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/json_visitor.h"
#include "tools/scene/module.h"

namespace vel::scenetool {

namespace fs = std::filesystem;

namespace {

// Documents hold embedded pictures of a few hundred kilobytes; refuse files
// that are plainly not scenes before reading them whole.
constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{1} << 30;

// Empty or all-blank input gives false and so goes to the binary reader, as does JSON starting
// with '['.
bool LooksLikeJson(const std::vector<std::uint8_t>& bytes) {
  for (const std::uint8_t b : bytes) {
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r') continue;
    return b == '{';
  }
  return false;
}

}  // namespace

bool ReadInputFile(const fs::path& path, std::vector<std::uint8_t>& out, std::string* error) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read " + path.string() + ": " + ec.message();
    return false;
  }
  if (size > kMaxInputBytes) {
    *error = path.string() + " is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<std::size_t>(size));
  // Also catches a failed open, and a file now shorter than the size taken above.
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
    *error = "cannot read " + path.string();
    return false;
  }
  return true;
}

bool LoadSceneFile(const fs::path& file, SceneDocument& doc, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!ReadInputFile(file, bytes, error)) return false;
  if (!LooksLikeJson(bytes)) {
    // bad_alloc derives from std::exception, so its handler must stay first.
    try {
      doc = ReadSceneDocument(bytes);
    } catch (const std::bad_alloc&) {
      *error = file.string() + ": a length in the document is absurd";
      return false;
    } catch (const std::exception& e) {
      *error = file.string() + ": " + e.what();
      return false;
    }
    return true;
  }
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    *error = file.string() + " is not JSON: " + e.what();
    return false;
  }
  ExpandModuleLinks(json);
  try {
    // Made absolute first because a bare "a.json" has an empty parent path; this yields the
    // working directory instead.
    JsonReader reader(json, fs::absolute(file).parent_path(), file.filename().string());
    VisitSceneDocument(reader, doc);
    reader.Finish();
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

}  // namespace vel::scenetool
