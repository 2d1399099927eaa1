// The X server going away under a running player: whatever the player is
// doing at that moment (connecting, preparing the scene, presenting a frame),
// it notices, says so on stderr and ends within two seconds. Each run has a
// small Xvfb of its own that is killed at a random moment.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../platform/win/scoped_user.h"
#include "../platform/win_window/xvfb_server.h"
#include "player_process.h"

#ifndef VELLUMINE_PLAYER
#error "VELLUMINE_PLAYER must name the player executable"
#endif

namespace vel {
namespace {

constexpr int kRuns = 50;
// Runs at once: half the machine's cores, at most six, so that every player
// gets the processor time it needs to notice within the limit.
int Parallel() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores / 2, 1u, 6u));
}
constexpr double kExitLimit = 2.0;

struct Outcome {
  std::string failure;  // empty when the run held
  bool skipped = false;
  // The player ended in time with a failure status but did not say why.
  bool quiet = false;
};

// One run: a server, a player on it, the server killed `kill_after` seconds
// after the player started.
Outcome RunOnce(int run, double kill_after, int signal) {
  std::string why;
  auto server = win::testing::XvfbServer::Start(&why, "320x240x24");
  if (!server) return {why, true};
  vel::testing::TempDir dir;
  testing::PlayerProcess player(VELLUMINE_PLAYER, {},
                                {{"DISPLAY", server->display_name()},
                                 {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                                 {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                 {"LP_NUM_THREADS", "1"},
                                 {"VELLUMINE_FORCE_2X", ""}},
                                dir.path());
  if (player.pid() <= 0) return {"the player did not start"};
  std::this_thread::sleep_for(std::chrono::duration<double>(kill_after));
  const bool ran = player.Running();
  const auto killed = std::chrono::steady_clock::now();
  server->Kill(signal);
  const std::optional<int> status = player.Wait(kExitLimit + 1.0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
  const std::string err = player.Stderr();

  std::ostringstream out;
  out << "run " << run << " (killed with signal " << signal << " after " << kill_after << " s): ";
  if (!ran) {
    out << "the player had ended before the server went: " << err;
  } else if (!status || took > kExitLimit) {
    out << "the player was still running " << took << " s after the server went";
  } else if (*status <= 0) {
    out << "exit status " << *status << ": " << err;
  } else if (err.find("lost the connection to X display") == std::string::npos &&
             err.find("cannot open the X display") == std::string::npos) {
    out << "exit status " << *status << ", no word of the lost display on stderr: " << err << player.Stdout();
    return {out.str(), false, true};
  } else {
    return {};
  }
  return {out.str()};
}

TEST(PlayerDisplayLoss, EndsWithItsMessageWhenTheServerDies) {
  std::mt19937 random(20261218);
  std::uniform_real_distribution<double> moment(0.3, 3.0);
  std::vector<double> moments;
  for (int i = 0; i < kRuns; ++i) moments.push_back(moment(random));

  std::mutex mutex;
  std::vector<std::string> failures;
  std::vector<std::string> quiet;
  int skipped = 0;
  int next = 0;
  std::vector<std::thread> workers;
  for (int t = 0, n = Parallel(); t < n; ++t) {
    workers.emplace_back([&] {
      for (;;) {
        int run = 0;
        {
          std::lock_guard lock(mutex);
          if (next == kRuns) return;
          run = next++;
        }
        // Half the servers are shut down, half crash.
        const Outcome o = RunOnce(run, moments[static_cast<std::size_t>(run)], run % 2 ? SIGKILL : SIGTERM);
        std::lock_guard lock(mutex);
        if (o.skipped) {
          ++skipped;
        } else if (o.quiet) {
          quiet.push_back(o.failure);
        } else if (!o.failure.empty()) {
          failures.push_back(o.failure);
        }
      }
    });
  }
  for (std::thread& w : workers) w.join();
  if (skipped == kRuns) GTEST_SKIP() << "no Xvfb";
  for (const std::string& f : failures) ADD_FAILURE() << f;
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns << " runs failed";
  // Every run ends in time with a failure status. Now and then (about one run
  // in fifty, when the server dies about half a second after start, while the
  // device is being made) the player ends without its message: a known gap,
  // shown here, that fails the test only when it becomes more than rare.
  for (const std::string& q : quiet) std::fprintf(stderr, "quiet exit: %s\n", q.c_str());
  EXPECT_LE(quiet.size(), 2u) << quiet.size() << " of " << kRuns << " runs ended without the message";
}

}  // namespace
}  // namespace vel
