#pragma once
// Small file helpers the icon tests share: a whole file read, a file written
// with its folders made.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vel::testing {

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void Write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

}  // namespace vel::testing
