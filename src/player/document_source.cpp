#include "player/document_source.h"

#include <filesystem>
#include <fstream>

#include "platform/win/resources.h"

namespace vel {

namespace {
// A scene document holds pictures of a few megabytes at most; anything far
// larger is not one and is refused before it is read whole.
constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{1} << 30;
constexpr std::uint32_t kSceneDocumentId = 107;
}  // namespace

bool LoadPlayerDocument(const std::optional<std::string>& file, std::vector<std::uint8_t>& out,
                        std::string* error) {
  out.clear();
  if (!file) {
    if (const auto bytes = ExecutableResources().Find(kResTypeDds, kSceneDocumentId)) {
      out.assign(bytes->begin(), bytes->end());
    }
    return true;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) {
    if (error) *error = "cannot open " + *file;
    return false;
  }
  const auto size = std::filesystem::file_size(*file, ec);
  if (ec || size > kMaxDocumentBytes) {
    if (error) *error = "cannot read " + *file;
    return false;
  }
  std::ifstream in(*file, std::ios::binary);
  out.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()))) {
    if (error) *error = "cannot read " + *file;
    return false;
  }
  return true;
}

}  // namespace vel
