#include "platform/win/x11_watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vel::win {

namespace {
enum LostReport { kNotReported, kReporting, kReported };
std::atomic<int> g_lost_report{kNotReported};

// What the fatal-signal handler needs, set before it is installed: the
// watched socket and the display's name. Plain values, read in a handler.
std::atomic<int> g_watched_fd{-1};
char g_watched_name[256] = {};
struct sigaction g_previous[3];
constexpr int kFatalSignals[3] = {SIGSEGV, SIGBUS, SIGABRT};

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A library may crash on a connection that died under it (a reply that never
// came read as if it had). When the socket says the server is gone, that is
// the lost display, reported as such; any other crash goes on to the handler
// that was there before (the default, or a sanitizer's), unchanged.
void OnFatalSignal(int signal, siginfo_t* info, void* context) {
  const int fd = g_watched_fd.load();
  if (fd >= 0 && X11ConnectionLost(fd)) ExitForLostDisplay(g_watched_name);
  for (int i = 0; i < 3; ++i) {
    if (kFatalSignals[i] != signal) continue;
    const struct sigaction& old = g_previous[i];
    if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
      old.sa_sigaction(signal, info, context);
      return;
    }
    ::sigaction(signal, &old, nullptr);
    if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler != nullptr) {
      old.sa_handler(signal);
      return;
    }
  }
  // Back to the default action: returning re-runs the faulting instruction
  // (or, for a raised signal, raise it again) and the process ends as before.
  if (signal == SIGABRT) ::raise(signal);
}

void InstallFatalSignalHandler(int fd, const char* name) {
  std::strncpy(g_watched_name, name != nullptr ? name : "", sizeof g_watched_name - 1);
  g_watched_fd = fd;
  struct sigaction action {};
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

void RemoveFatalSignalHandler() {
  if (g_watched_fd.exchange(-1) < 0) return;
  for (int i = 0; i < 3; ++i) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
}
}  // namespace

bool X11ConnectionLost(int fd) {
  // POLLRDHUP: the server's end shut down (a TCP peer's FIN shows only as this);
  // POLLHUP / POLLERR / POLLNVAL come without being asked for.
  pollfd p{fd, POLLRDHUP, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ExitForLostDisplay(const char* display_name) {
  int expected = kNotReported;
  if (g_lost_report.compare_exchange_strong(expected, kReporting)) {
    // write(2) and no allocation: another thread may hold the stream's or the
    // allocator's lock, and this also runs in the fatal-signal handler.
    static constexpr char kPrefix[] = "vellumine: lost the connection to X display ";
    WriteAll(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
    if (display_name != nullptr) WriteAll(STDERR_FILENO, display_name, std::strlen(display_name));
    WriteAll(STDERR_FILENO, "\n", 1);
    g_lost_report = kReported;
    ::_exit(1);
  }
  // Another thread noticed first: let it finish its message (it ends the
  // process then), but never wait long on a stream that does not drain.
  for (int i = 0; i < 100 && g_lost_report.load() != kReported; ++i) ::usleep(10000);
  ::_exit(1);
}

X11ConnectionWatchdog::X11ConnectionWatchdog(Display* display) {
  // A write to the dead socket must fail with EPIPE, so that the loss is
  // reported, rather than end the process silently with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    stop_pipe_[0] = stop_pipe_[1] = -1;
    return;
  }
  const int fd = ConnectionNumber(display);
  const int stop = stop_pipe_[0];
  std::string name = DisplayString(display);
  InstallFatalSignalHandler(fd, name.c_str());
  try {
    thread_ = std::thread([fd, stop, name = std::move(name)] {
    // Blocks until the server's end closes or Stop() writes to the pipe: no
    // periodic wake-ups. Only hang-up and error conditions are asked for on the
    // X socket, so incoming events never wake this thread.
    pollfd fds[2] = {{fd, POLLRDHUP, 0}, {stop, POLLIN, 0}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      const int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) ExitForLostDisplay(name.c_str());
    }
    });
  } catch (const std::system_error&) {
    // No thread: Xlib's own handler still reports a loss it notices.
  }
}

X11ConnectionWatchdog::~X11ConnectionWatchdog() { Stop(); }

void X11ConnectionWatchdog::Stop() {
  RemoveFatalSignalHandler();
  if (thread_.joinable()) {
    const char byte = 1;
    while (::write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace vel::win
