/*
 * Gives tests scratch directories and temporary environment changes that undo themselves in
 * destructors. A directory object and a set of variable guards combine into one user object, whose
 * guards point the configuration variable at its directory. The environment belongs to the whole
 * process, so guards on the same variable have to nest and end in reverse order. Small file
 * helpers write a file, read it back and tell whether permission bits bind this process.
 */
#pragma once
// Test support: temporary directories and environment variables that are put
// back when the test ends, and a "fresh user" whose configuration directory is
// empty and whose locale is C.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::testing {

class TempDir {
 public:
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vellumine-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy.
    // If it fails, path_ stays empty and the destructor does nothing.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (path_.empty()) return;
    // Tests make directories read-only; give the permissions back to remove them.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // The iterator enters a directory on increment, so the owner bits are added before the walk
    // needs them.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before Set, because setenv may invalidate the pointer from getenv. An unset variable
    // stays nullopt, which is distinct from an empty one.
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() { Set(old_); }
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// XDG_CONFIG_HOME is an empty temporary directory; LANG=C, no other locale
// variables.
class FreshUser {
 public:
  const std::filesystem::path& config() const { return dir_.path(); }

 private:
  // Declared first, since xdg_ reads its path; on destruction the variables are restored before
  // the directory goes.
  TempDir dir_;
  ScopedEnv xdg_{"XDG_CONFIG_HOME", dir_.path().string()};
  ScopedEnv lc_all_{"LC_ALL", std::nullopt};
  ScopedEnv lc_messages_{"LC_MESSAGES", std::nullopt};
  ScopedEnv lang_{"LANG", "C"};
  ScopedEnv language_{"LANGUAGE", std::nullopt};
};

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::string data;
  if (std::FILE* f = std::fopen(p.c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) data.append(buf, n);
    std::fclose(f);
  }
  return data;
}

inline void WriteRaw(const std::filesystem::path& p, std::string_view data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Root bypasses permission bits, so a read-only directory would not stop it.
inline bool PermissionsApply() { return ::geteuid() != 0; }

}  // namespace vel::testing
