// Misuse reports of the device front end: one line per kind of misuse and call
// site, to stderr or to the sink a test or host installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/gfx/device_impl.h"

namespace vel::gfx {
namespace {

struct SinkSlot {
  std::mutex mutex;
  Device::MisuseSink sink;
};

SinkSlot& Sink() {
  static SinkSlot slot;
  return slot;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

size_t DeviceImpl::SiteHash::operator()(const SiteKey& k) const {
  size_t h = std::hash<const void*>()(k.file);
  h = h * 31 + k.line;
  h = h * 31 + k.column;
  return h * 31 + std::hash<const void*>()(k.what);
}

bool DeviceImpl::ChecksByDefault() {
  // "1" turns checks on, "0" off; unset (or anything else) leaves the build's default.
  if (const char* e = std::getenv("VELLUMINE_GFX_CHECK")) {
    if (std::strcmp(e, "1") == 0) return true;
    if (std::strcmp(e, "0") == 0) return false;
  }
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

Result DeviceImpl::Misuse(const CallSite& loc, const char* call, Result r, const char* what, ...) {
  if (!checks) return r;
  va_list args;
  va_start(args, what);
  VReport(loc, call, what, args);
  va_end(args);
  return r;
}

void DeviceImpl::Report(const CallSite& loc, const char* call, const char* what, ...) {
  if (!checks) return;
  va_list args;
  va_start(args, what);
  VReport(loc, call, what, args);
  va_end(args);
}

void DeviceImpl::VReport(const CallSite& loc, const char* call, const char* what, va_list args) {
  if (!reported.insert({loc.file_name(), loc.line(), loc.column(), what}).second) return;
  char detail[400];
  std::vsnprintf(detail, sizeof detail, what, args);
  char line[600];
  std::snprintf(line, sizeof line, "vellumine: graphics misuse at %s:%u (%s): %s", BaseName(loc.file_name()),
                static_cast<unsigned>(loc.line()), call, detail);
  SinkSlot& slot = Sink();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.sink)
    slot.sink(line);
  else
    std::fprintf(stderr, "%s\n", line);
}

void Device::SetMisuseSink(MisuseSink sink) {
  SinkSlot& slot = Sink();
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.sink = std::move(sink);
}

}  // namespace vel::gfx
