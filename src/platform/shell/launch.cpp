/*
 * Turns a URL into an argument list and spawns it through GLib. OpenUrl refuses unusable URLs
 * first, then asks BrowserCommand for the program, so the environment is read on each call.
 */
#include "platform/shell/launch.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace vel::shell {

std::vector<std::string> BrowserCommand(const std::string& url) {
  std::string program = "xdg-open";
  if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
    const std::string list = browser;
    // BROWSER="a:b" gives a; without a colon, find returns npos and the whole value is taken. A
    // leading colon gives an empty entry, and xdg-open stays.
    const std::string first = list.substr(0, list.find(':'));
    if (!first.empty()) program = first;
  }
  return {program, url};
}

bool OpenUrl(const std::string& url) {
  if (url.empty()) return false;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
  // control characters.
  for (const char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  std::vector<std::string> command = BrowserCommand(url);
  // The pointers refer into the strings of command, which must stay unchanged until the spawn call
  // returns.
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD the child is started through an
  // intermediate process, so no zombie is left for us to collect.
  const gboolean started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                         nullptr, &error);
  if (!started) {
    std::fprintf(stderr, "vellumine: cannot open %s: %s\n", url.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  return started;
}

}  // namespace vel::shell
