// Runs the demo program headless and in an X11 window on a private Xvfb server and
// checks that both pictures match. Skips when Xvfb is not installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gfx/bitmap.h"

// Starts a private X server, runs the demo program once headless and once in a window on that
// server, and compares the two PNG files it writes. FindInPath locates the server binary, Spawn
// starts each child with a merged environment, and WaitExit collects an exit code. The Xvfb object
// must live through the window run, because its destructor stops the server that DISPLAY points
// to.
extern char** environ;

namespace vel::gfx {
namespace {

std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The test is <= so that a trailing colon still yields its empty last entry, which counts as the
  // current directory.
  while (start <= p.size()) {
    const size_t end = p.find(':', start);
    const std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string full = (dir.empty() ? "." : dir) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Spawns argv with extra environment entries; returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings(env_extra);
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    bool overridden = false;
    // The comparison takes in the '=', so DISPLAY=:5 replaces DISPLAY=:0 but leaves a variable
    // such as DISPLAY_X alone.
    for (const auto& x : env_extra)
      if (s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) overridden = true;
    if (!overridden) env_strings.push_back(s);
  }
  std::vector<char*> envp;
  // The pointers refer into env_strings, so they are taken only once it has stopped growing.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal gives -1, so a crash cannot pass for exit code 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Xvfb {
 public:
  // Starts a server on a free display number; display() is empty on failure.
  bool Start() {
    const std::string bin = FindInPath("Xvfb");
    if (bin.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_ = Spawn({bin, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
                 {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // This copy of the write end has to go: were it left open, the read below would block forever
    // if the server died before sending its number.
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(GfxDemo, WindowAndHeadlessPicturesMatch) {
  Xvfb x;
  if (!x.Start()) GTEST_SKIP() << "Xvfb not available";
  const std::string dir = ::testing::TempDir();
  const std::string headless = dir + "/gfxdemo_headless.png", window = dir + "/gfxdemo_window.png";
  const std::vector<std::string> common = {VEL_GFX_DEMO, "--size", "320x200", "--frames", "12", "--out"};
  auto args = [&](const char* mode, const std::string& out) {
    // The output path must directly follow --out, the last entry of common, so the mode goes after
    // it.
    std::vector<std::string> a = common;
    a.push_back(out);
    a.emplace_back(mode);
    return a;
  };
  ASSERT_EQ(WaitExit(Spawn(args("--headless", headless), {})), 0);
  ASSERT_EQ(WaitExit(Spawn(args("--window", window), {"DISPLAY=" + x.display()})), 0);
  Bitmap a, b;
  ASSERT_TRUE(ReadPng(headless, &a));
  ASSERT_TRUE(ReadPng(window, &b));
  ASSERT_EQ(a.width, 320u);
  ASSERT_EQ(a.height, 200u);
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < a.bgra.size(); ++i) {
    if (i % 4 == 3) continue;  // the window has no alpha
    const int d = std::abs(int{a.bgra[i]} - int{b.bgra[i]});
    worst = std::max(worst, d);
    differing += d > 2;
  }
  EXPECT_LE(worst, 8);
  // Of 320 x 200 x 4 = 256000 bytes, at most 256 may be off by more than 2.
  EXPECT_LE(differing, a.bgra.size() / 1000);
  // The picture is not empty: the corners show the background gradient, not black.
  EXPECT_NE(a.Pixel(0, 0) & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace vel::gfx
