#pragma once
// A private Xvfb for one test program: started on a display number it picks
// itself (-displayfd), stopped when the object goes away.
#include <sys/types.h>

#include <memory>
#include <string>

namespace vel::win::testing {

class XvfbServer {
 public:
  // Null with `why` set when Xvfb is not installed or did not come up.
  // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH for screen 0.
  static std::unique_ptr<XvfbServer> Start(std::string* why, const std::string& screen = "1280x720x24");
  ~XvfbServer();

  // ":N"
  const std::string& display_name() const { return display_name_; }

  // Sends `signal` to the server and waits for it to end (SIGKILL after two
  // seconds), as if it had crashed or been shut down under its clients.
  void Kill(int signal);

 private:
  XvfbServer(pid_t pid, std::string name) : pid_(pid), display_name_(std::move(name)) {}
  pid_t pid_;
  std::string display_name_;
};

}  // namespace vel::win::testing
