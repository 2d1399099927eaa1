#pragma once
// Small-file helpers shared by the settings store and the autostart entry:
// reading a regular file without ever blocking on a FIFO or device, and
// replacing a file so that readers see either the old or the new contents.
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

enum class FileReadStatus {
  kOk,
  kMissing,     // no such file (or a path component is missing)
  kUnreadable,  // exists but cannot be read: permissions, I/O error, not a regular file
  kTooLarge,    // larger than the caller's limit
};

// What tells one version of a file from another without reading it: the
// inode, its size and its change times (nanoseconds where the file system
// keeps them).
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};  // status change: also moves on an edit in place
  bool operator==(const FileStamp& o) const;
};

struct FileReadResult {
  FileReadStatus status = FileReadStatus::kMissing;
  std::string contents;  // only for kOk
  FileStamp stamp;       // for kOk: the file as it was when reading began
};

// Reads `path` when it is a regular file of at most `max_bytes` bytes.
// Symbolic links are followed; FIFOs, sockets and devices read as kUnreadable.
FileReadResult ReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes);

// The stamp of the regular file at `path` (links followed); nullopt when it is
// missing, not a regular file or cannot be looked at.
std::optional<FileStamp> StatRegularFile(const std::filesystem::path& path);

// Replaces `target` with `contents`: writes a temporary file in the same
// directory (".<name>.tmp-<pid>-XXXXXX"), flushes it to disk, renames it over
// `target` and flushes the directory. The temporary file never remains,
// unless the process is killed while writing (see RemoveStaleTemporaries). When `keep_aside` is set, the
// file being replaced is first kept under that name (hard link, or rename when
// links are not supported); if that fails nothing is written.
// Returns false (and leaves `target` as it was) on any failure.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         mode_t mode,
                         const std::optional<std::filesystem::path>& keep_aside = std::nullopt);

// The permission bits of the file at `path` (links followed), or nullopt when
// there is none.
std::optional<mode_t> FileMode(const std::filesystem::path& path);

// The mode to give a new version of `path`: the one the file has (a private
// 0600 stays private), unless that would not let its owner read and write it
// (a file that could not be read is not copied into an unreadable new one);
// `fallback` for those and for a file that does not exist yet.
mode_t ModeForRewrite(const std::filesystem::path& path, mode_t fallback);

// True for a file that can be read but that its owner made unwritable (no
// write bit at all): the owner's way of keeping it as it is.
bool IsReadOnlyFile(const std::filesystem::path& path);

// Removes what WriteFileAtomically left of writes to `target` that were killed
// half-way: regular files of this user beside `target` named exactly
// ".<name>.tmp-<pid>-XXXXXX" whose process no longer runs, or (any such
// name, also the older ".<name>.tmp-XXXXXX") last modified more than
// `min_age_seconds` ago. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& target, double min_age_seconds = 10.0);

}  // namespace vel
