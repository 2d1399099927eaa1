/*
 * Reads whole files under a size limit, replaces files by rename instead of writing in place, and
 * tells changes apart by stamps. WriteFileAtomically fills a temporary file beside the target and
 * renames it over the target. If the process dies before that, the leftover carries its pid in the
 * name, and RemoveStaleTemporaries uses it to clear up. The name is built and parsed in separate
 * functions, so its form must change in both.
 */
#include "platform/win/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace vel {
namespace {

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  // Reports failure so that a writer can catch an error that only shows at close. fd_ becomes -1
  // even then, because a second close could hit a descriptor opened since under the same number.
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may take only part: if it accepts 4096 of 10000 bytes, the next turn offers the other
    // 5904. After EINTR nothing was taken, and the same bytes go again.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A rename is a change to the directory, so syncing the file alone does not make it survive a
// power loss.
void SyncDirectory(const std::filesystem::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());  // best effort: some file systems refuse
}

// Keeps the current `target` under `aside` without replacing anything there.
bool KeepAside(const std::filesystem::path& target, const std::filesystem::path& aside) {
  // A hard link gives the old contents a second name while target stays in place, and it fails
  // with EEXIST instead of replacing aside.
  if (::link(target.c_str(), aside.c_str()) == 0) return true;
  const int err = errno;
  if (err == ENOENT) return true;  // nothing to keep
  if (err == EEXIST) return false;
  // Hard links are not available here (FAT, some network file systems, a
  // directory in the way): move the original instead.
  std::error_code ec;
  // rename would replace an existing file, hence the check. symlink_status does not follow links,
  // so a dangling link counts as present too.
  if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) return false;
  return ::rename(target.c_str(), aside.c_str()) == 0;
}

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

// A file put in place by rename has another inode than the one it replaced, and the change time
// moves even when a program sets the modification time back.
bool FileStamp::operator==(const FileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && SameTime(modified, o.modified) &&
         SameTime(changed, o.changed);
}

std::optional<FileStamp> StatRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOf(st);
}

FileReadResult ReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes) {
  FileReadResult result;
  // O_NONBLOCK so that opening a FIFO left at this path cannot hang the caller.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // ENOTDIR means that a parent in the path is no directory, so the file cannot exist either.
    result.status = (errno == ENOENT || errno == ENOTDIR) ? FileReadStatus::kMissing
                                                          : FileReadStatus::kUnreadable;
    return result;
  }
  struct stat st {};
  // Asks about the opened file, since the path could name another one by now. Directories and
  // FIFOs, which can be opened for reading, are turned away here.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.status = FileReadStatus::kUnreadable;
    return result;
  }
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    result.status = FileReadStatus::kTooLarge;
    return result;
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = FileReadStatus::kUnreadable;
      return result;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
    if (data.size() > max_bytes) {  // grew while we were reading
      result.status = FileReadStatus::kTooLarge;
      return result;
    }
  }
  result.status = FileReadStatus::kOk;
  result.contents = std::move(data);
  // The stamp was taken before the reading, so a later change of size or times shows up as a
  // difference from it.
  result.stamp = StampOf(st);
  return result;
}

namespace {

// For "settings.ini" this gives ".settings.ini.tmp-", and a full name goes on like "412-aB3xY9".
std::string TemporaryPrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

// mkstemp's six letters and digits.
bool IsTemplateTail(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// What follows the prefix in one of our temporary names: "<pid>-XXXXXX" (the
// pid, 0 when unknown) or the older "XXXXXX" (pid 0).
std::optional<pid_t> TemporaryOwner(std::string_view rest) {
  // The tail admits no dash, so the two forms cannot be confused.
  if (IsTemplateTail(rest)) return pid_t{0};
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || !IsTemplateTail(rest.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  // kill treats 0 and negative numbers as process groups, so they must not pass as a pid.
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 only probes. EPERM means the process exists but belongs to another user, so ESRCH alone
// counts as gone.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<mode_t> FileMode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & 07777;
}

// Keeps the present mode only if the owner can read and write: 0644 stays, while 0444 masks to
// 0400 and gives the fallback, as a missing file does.
mode_t ModeForRewrite(const std::filesystem::path& path, mode_t fallback) {
  const std::optional<mode_t> mode = FileMode(path);
  return mode && (*mode & 0600) == 0600 ? *mode : fallback;
}

// Judges the mode bits, not what this process may do: 0444 is read-only, 0644 is not, and neither
// is 0000, which lacks a read bit.
bool IsReadOnlyFile(const std::filesystem::path& path) {
  const std::optional<mode_t> mode = FileMode(path);
  return mode && (*mode & 0222) == 0 && (*mode & 0444) != 0;
}

int RemoveStaleTemporaries(const std::filesystem::path& target, double min_age_seconds) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const std::string prefix = TemporaryPrefix(target);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::optional<pid_t> owner = TemporaryOwner(std::string_view(name).substr(prefix.size()));
    if (!owner) continue;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link with a matching name is left alone, as
    // are other users' files.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const double age = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
                       static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) * 1e-9;
    // With owner 0 age alone decides. A dead owner makes the file stale at once; a live one
    // protects it only up to min_age_seconds, as the pid may have passed to another process.
    const bool stale = age > min_age_seconds || (*owner > 0 && ProcessGone(*owner));
    if (stale && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         mode_t mode, const std::optional<std::filesystem::path>& keep_aside) {
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  std::string name =
      (dir / (TemporaryPrefix(target) + std::to_string(::getpid()) + "-XXXXXX")).string();
  // mkostemp writes the chosen name over the six X's, so it needs a writable, zero-terminated
  // copy.
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  Fd fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  const std::string temp(templ.data());

  // The data is synced before the rename, or a crash could leave the target's name on incomplete
  // contents. fchmod is needed because mkostemp creates the file with mode 0600.
  bool ok = ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), contents) &&
            ::fsync(fd.get()) == 0;
  // Close stands first so that it runs even when an earlier step failed.
  ok = fd.Close() && ok;
  // Waits until the new file is complete, because KeepAside may have to move the target away.
  if (ok && keep_aside) ok = KeepAside(target, *keep_aside);
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace vel
