#pragma once
// Helpers for archive tests: bytes written with MemoryWriter, and a reader over
// an exact-size heap copy of them (so a sanitizer catches any read past the end),
// in memory or file mode.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "document/archive.h"

namespace vel::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Written(const std::function<void(MemoryWriter&)>& write) {
  MemoryWriter w;
  write(w);
  return w.TakeBytes();
}

enum class Mode { Memory, File };

// A reader over a copy of `bytes`.
class Source {
 public:
  Source(const Bytes& bytes, Mode mode) : size_(bytes.size()) {
    if (mode == Mode::Memory) {
      copy_ = std::make_unique<std::uint8_t[]>(bytes.size());  // exactly the bytes, no slack
      if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), copy_.get());
      buffer_.SetMemory(copy_.get(), copy_.get() + bytes.size());
    } else {
      static int counter = 0;
      path_ = std::filesystem::temp_directory_path() /
              ("vellumine_archive_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
      std::ofstream(path_, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!buffer_.OpenFile(path_.string())) throw std::runtime_error("cannot open " + path_.string());
    }
  }
  ~Source() {
    buffer_.Close();
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  DS_IOF_R<ResourceBuffer>& Archive() { return archive_; }
  ResourceBuffer& Buffer() { return buffer_; }
  std::size_t Consumed() const { return buffer_.Position(); }
  std::size_t Size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> copy_;
  std::filesystem::path path_;
  ResourceBuffer buffer_;
  DS_IOF_R<ResourceBuffer> archive_{buffer_};
  std::size_t size_;
};

}  // namespace vel::testing
