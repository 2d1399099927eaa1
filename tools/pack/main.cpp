// vellumine-pack: builds and lists resource packs, the stand-in for a
// resource module library (see platform/win/resources.h).
//
//   vellumine-pack build [TYPE:]DIR ... -o OUT.pack
//       every file DIR/<id>.<ext> becomes resource (TYPE, id, language 0);
//       without TYPE, effect files (.fx) are RCDATA and everything else DDS.
//   vellumine-pack list FILE
//       prints the resources of a pack (or of an executable's bundle).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win/file_io.h"
#include "platform/win/resources.h"

namespace {

namespace fs = std::filesystem;

// Returns 2 so that main can return the call itself; failures while building or listing return 1.
int Usage() {
  std::fprintf(stderr,
               "usage: vellumine-pack build [TYPE:]DIR ... -o OUT.pack\n"
               "       vellumine-pack list FILE\n");
  return 2;
}

// The id of a file named <digits>.<ext>, or nullopt.
std::optional<std::uint32_t> IdOf(const fs::path& file) {
  const std::string stem = file.stem().string();
  // Nine digits at most keep the value below 2^32, so stoul and the cast cannot overflow. 31.png
  // gives 31 and 007.dds gives 7, while a bare 31 has no extension and is refused.
  if (stem.empty() || stem.size() > 9 || !file.has_extension()) return std::nullopt;
  if (!std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(stem));
}

std::string DefaultType(const fs::path& file) {
  std::string ext = file.extension().string();
  // Lowering the case lets 12.FX count as an effect file like 12.fx. tolower needs the unsigned
  // char, since most negative values are undefined there.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".fx" ? std::string(vel::kResTypeRcData) : std::string(vel::kResTypeDds);
}

// Gathers the files of all sources in memory first, so a failure in a later directory leaves the
// output untouched.
int Build(const std::vector<std::string>& sources, const fs::path& output) {
  std::vector<vel::ResourceEntry> entries;
  for (const std::string& source : sources) {
    std::string type;
    fs::path dir = source;
    // A colon splits off a type only when it comes before the first slash: DDS:art/tex gives type
    // DDS and directory art/tex, but art/a:b is a directory as a whole. With no slash, find gives
    // npos, which is greater than any colon position.
    if (const auto colon = source.find(':'); colon != std::string::npos && colon > 0 && source.find('/') > colon) {
      type = source.substr(0, colon);
      dir = source.substr(colon + 1);
    }
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(dir, ec)) {
      if (item.is_regular_file()) files.push_back(item.path());
    }
    // A directory that cannot be opened yields no items, so the loop above does nothing and the
    // error shows here.
    if (ec) {
      std::fprintf(stderr, "vellumine-pack: cannot read the directory %s: %s\n", dir.c_str(), ec.message().c_str());
      return 1;
    }
    // Directory order is unspecified; sorting gives the entries a repeatable order. It goes by
    // path text, so 10.dds comes before 9.dds.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::optional<std::uint32_t> id = IdOf(file);
      if (!id) {
        std::fprintf(stderr, "vellumine-pack: skipping %s (not named <id>.<ext>)\n", file.c_str());
        continue;
      }
      const vel::FileReadResult read = vel::ReadRegularFile(file, std::size_t{256} << 20);
      if (read.status != vel::FileReadStatus::kOk) {
        std::fprintf(stderr, "vellumine-pack: cannot read %s\n", file.c_str());
        return 1;
      }
      vel::ResourceEntry e;
      e.type = type.empty() ? DefaultType(file) : type;
      e.id = *id;
      e.data.assign(read.contents.begin(), read.contents.end());
      entries.push_back(std::move(e));
    }
  }
  // Unchanged packs are left alone so that nothing downstream rebuilds.
  const std::vector<std::uint8_t> bytes = [&] {
    try {
      return vel::BuildContainer(entries);
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "vellumine-pack: %s\n", e.what());
      return std::vector<std::uint8_t>{};
    }
  }();
  // An empty result stands for the error already printed in the lambda.
  if (bytes.empty()) return 1;
  const vel::FileReadResult old = vel::ReadRegularFile(output, bytes.size());
  // The sizes are compared first because std::equal reads bytes.size() bytes from the old
  // contents. A missing or different file goes on to the write.
  if (old.status == vel::FileReadStatus::kOk && old.contents.size() == bytes.size() &&
      std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(old.contents.data()))) {
    return 0;
  }
  std::string error;
  if (!vel::WriteResourcePack(output, entries, &error)) {
    std::fprintf(stderr, "vellumine-pack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int List(const fs::path& file) {
  std::string error;
  const std::optional<vel::ResourceModule> module = vel::ReadResourcePack(file, &error);
  if (!module) {
    std::fprintf(stderr, "vellumine-pack: %s: %s\n", file.c_str(), error.c_str());
    return 1;
  }
  for (const auto& [key, bytes] : module->Entries()) {
    std::printf("%-8s %6u  lang %5u  %9zu bytes\n", key.type.c_str(), key.id, key.language, bytes.size());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  if (args[0] == "list" && args.size() == 2) return List(args[1]);
  if (args[0] != "build") return Usage();
  std::vector<std::string> sources;
  std::optional<fs::path> output;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Sources and -o may come in any order; the last -o with a value wins.
    if (args[i] == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else {
      sources.push_back(args[i]);
    }
  }
  if (!output || sources.empty()) return Usage();
  return Build(sources, *output);
}
