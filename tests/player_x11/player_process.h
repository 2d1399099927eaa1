#pragma once
// The player executable run as a child process of a test: its own
// environment (a display, a private configuration directory), its output
// kept in files, bounded waits for its end, and a kill when the test ends
// while it still runs.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vel::testing {

class PlayerProcess {
 public:
  // Starts `program` with `args`, the test's environment changed by `env`
  // (an empty value removes the variable). Output goes to files in `dir`.
  // Check Running() or pid() > 0: a failed start leaves pid() at 0.
  PlayerProcess(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::filesystem::path& dir);
  ~PlayerProcess();
  PlayerProcess(const PlayerProcess&) = delete;
  PlayerProcess& operator=(const PlayerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // The exit status once the process has ended, waiting at most `seconds`:
  // nullopt while it still runs, minus the signal's number when one ended it.
  std::optional<int> Wait(double seconds);
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  void Reap(int status);

  pid_t pid_ = 0;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

// Runs a process to its end (at most `seconds`) and returns its exit status;
// nullopt when it did not end in time (it is killed then).
std::optional<int> RunToEnd(const std::string& program, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& env, const std::filesystem::path& dir,
                            double seconds, std::string* err = nullptr);

// Polls `done` every 10 ms until it holds or `seconds` have passed.
template <typename F>
bool WaitFor(F&& done, double seconds);

}  // namespace vel::testing

#include <chrono>
#include <thread>

template <typename F>
bool vel::testing::WaitFor(F&& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
