#pragma once
// The result of decoding outside input: a value, or an empty value and the
// reason it could not be made. Loaders never throw for bad input.
#include <string>
#include <utility>

namespace vel::gfx {

template <class T>
struct LoadResult {
  T value{};
  std::string error;  // empty on success; otherwise says where and why

  bool ok() const { return error.empty(); }
  explicit operator bool() const { return ok(); }

  static LoadResult Fail(std::string why) {
    LoadResult r;
    r.error = std::move(why);
    return r;
  }
};

// Reads a whole file into memory, refusing files larger than maxBytes.
// On failure returns false and sets *error.
bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& out, std::string* error);

}  // namespace vel::gfx
