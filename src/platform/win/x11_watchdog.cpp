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

void WriteAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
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
    // write(2) rather than stdio: another thread may hold the stream's lock.
    std::string text = "vellumine: lost the connection to X display ";
    text += display_name != nullptr ? display_name : "";
    text += '\n';
    WriteAll(STDERR_FILENO, text.data(), text.size());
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
