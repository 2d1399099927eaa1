/*
 * Runs an Xvfb child process for a test and ends it again. Start forks, executes the server and
 * reads the display number the child writes into a pipe, then opens a trial connection before it
 * hands out the object. One 15-second deadline covers both the reading and the trial. Kill and the
 * destructor both end the child through Stop, and pid_ tells them whether there is still one to
 * end.
 */
#include "xvfb_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace vel::win::testing {

namespace {

std::string FindOnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    std::string candidate(rest.substr(0, colon));
    candidate += '/';
    candidate += program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return {};
}

// Polls for up to 200 x 10 ms = 2 s after SIGTERM, then turns to SIGKILL. The waitpid calls also
// reap the child, so it does not stay a zombie.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::Start(std::string* why, const std::string& screen) {
  const std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) {
    *why = "Xvfb is not installed";
    return nullptr;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    const std::string fd = std::to_string(fds[1]);
    // Xvfb picks the first free display number and writes it to fd once it accepts connections.
    std::vector<const char*> args{"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                                  screen.c_str(), "+extension", "RANDR",    "-nolisten", "tcp",
                                  "-noreset",     nullptr};
    execv(xvfb.c_str(), const_cast<char* const*>(args.data()));
    _exit(127);
  }
  // The parent must drop its copy of the write end: only then does read return 0 when the child
  // exits without reporting, instead of the loop running to the deadline.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    *why = "fork failed";
    return nullptr;
  }

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    Stop(pid);
    *why = "Xvfb did not report a display";
    return nullptr;
  }
  // From here the object owns the child, so the null return below also stops it, through the
  // destructor.
  std::unique_ptr<XvfbServer> server(new XvfbServer(pid, ":" + number));
  // It accepts connections already; make sure of it.
  while (std::chrono::steady_clock::now() < deadline) {
    if (Display* d = XOpenDisplay(server->display_name().c_str())) {
      XCloseDisplay(d);
      return server;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *why = "Xvfb does not accept connections";
  return nullptr;
}

void XvfbServer::Kill(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  Stop(pid_);
  // Stop has reaped the process; clearing pid_ keeps the destructor from signalling a number the
  // system may have reused.
  pid_ = 0;
}

XvfbServer::~XvfbServer() {
  if (pid_ > 0) Stop(pid_);
}

}  // namespace vel::win::testing
