/*
 * Stores registry keys as small text files below a root directory, one ".reg" file for each key
 * and one line for each value. A query parses the file into KeyContents, or takes it from the
 * cache if the file's stamp has not changed. A change reads the contents, edits a copy, replaces
 * the whole file and then forgets the cached entry. Files that cannot be read in full are marked
 * damaged, and Save keeps such a file under another name before it writes a new one. The store's
 * one cache, with its mutex, is passed to the keys it opens.
 */
#include "platform/win/registry.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <system_error>
#include <utility>

#include "platform/win/file_io.h"
#include "platform/win/sysinfo.h"

namespace vel {
namespace {

constexpr std::string_view kHeader = "vellumine-registry 1";
// 4 MiB, or 4194304 bytes. A larger file is not parsed and counts as damaged.
constexpr std::size_t kMaxKeyFileBytes = 4u << 20;
constexpr std::size_t kMaxComponentBytes = 251;  // + ".reg" fits a 255-byte file name
constexpr int kMaxAsideFiles = 100;
constexpr mode_t kKeyFileMode = 0644;

// Folds A to Z only and leaves other bytes alone, so name matching does not depend on the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// --- file format -----------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (const char c : s) {
    // Plain char may be signed: a byte from 0x80 up would then be negative, pass the test for
    // control characters and index kHex wrongly. As unsigned it is copied through unchanged.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Line breaks have to be escaped, because Parse splits the file at each newline before it
      // looks at quotes.
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          // Always two digits, as TakeQuoted expects: byte 0x01 becomes \x01.
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted string at the front of `in` and removes it from `in`.
std::optional<std::string> TakeQuoted(std::string_view& in) {
  // On failure `in` is left as it was, since it is only shortened at the very end. From "a\x41" 5
  // the result is aA, and a blank and the 5 remain.
  if (in.empty() || in.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  for (;;) {
    if (i >= in.size()) return std::nullopt;
    const char c = in[i++];
    if (c == '"') break;
    // AppendQuoted writes control characters as escapes, so a raw one means the line was not
    // written by it.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= in.size()) return std::nullopt;
    const char e = in[i++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        // Both digits must be there before they are read; i stands just after the x.
        if (i + 2 > in.size()) return std::nullopt;
        const int hi = HexDigit(in[i]);
        const int lo = HexDigit(in[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  in.remove_prefix(i);
  return out;
}

bool TakePrefix(std::string_view& in, std::string_view prefix) {
  if (in.substr(0, prefix.size()) != prefix) return false;
  in.remove_prefix(prefix.size());
  return true;
}

// Accepts exactly what Serialize writes, such as dword "Volume" 80, with single blanks between the
// parts. Anything else gives nullopt, and Parse then marks the file damaged.
std::optional<RegistryValue> ParseValueLine(std::string_view line) {
  RegistryValue value;
  if (TakePrefix(line, "dword ")) {
    value.type = RegistryValueType::kDword;
  } else if (TakePrefix(line, "string ")) {
    value.type = RegistryValueType::kString;
  } else {
    return std::nullopt;
  }
  auto name = TakeQuoted(line);
  if (!name || !TakePrefix(line, " ")) return std::nullopt;
  value.name = std::move(*name);
  if (value.type == RegistryValueType::kString) {
    auto text = TakeQuoted(line);
    if (!text || !line.empty()) return std::nullopt;
    value.text = std::move(*text);
    return value;
  }
  // Plain decimal digits only: no sign, no blanks, nothing after the number.
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value.dword);
  // from_chars stops at the first character that is no digit, so 80x is caught by the end pointer,
  // and a number too large for the field by the error code.
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

}  // namespace

// --- key contents and the cache ------------------------------------------------

namespace registry_internal {

namespace {
std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = AsciiLower(c);
  return out;
}
}  // namespace

// Each folded name has one entry in `index`, which holds its position in `values`. Being positions
// and not pointers, they stay right when the struct is copied, as Store and DeleteValue do.
struct KeyContents {
  std::vector<RegistryValue> values;  // in stored order
  // Position in `values` by name with ASCII letters folded to lower case.
  std::unordered_map<std::string, std::size_t> index;
  bool exists = false;
  bool damaged = false;  // unreadable, or at least one line could not be read

  const RegistryValue* Find(std::string_view name) const {
    const auto it = index.find(FoldedName(name));
    return it == index.end() ? nullptr : &values[it->second];
  }

  // Adds or replaces `value`, keeping the spelling of an existing name.
  void Put(RegistryValue value) {
    // The position offered is the one push_back fills next. If the name is known, emplace changes
    // nothing and returns the old entry.
    const auto [it, added] = index.emplace(FoldedName(value.name), values.size());
    if (added) {
      values.push_back(std::move(value));
      return;
    }
    RegistryValue& existing = values[it->second];
    // The old spelling is moved into the new value before that overwrites the entry. With Volume
    // stored, putting VOLUME changes the data and type but the name stays Volume.
    value.name = std::move(existing.name);
    existing = std::move(value);
  }

  // False when there was no such value.
  bool Erase(std::string_view name) {
    const auto it = index.find(FoldedName(name));
    if (it == index.end()) return false;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Every value behind the erased one has moved down by one, so the positions are built anew.
    index.clear();
    for (std::size_t i = 0; i < values.size(); ++i) index.emplace(FoldedName(values[i].name), i);
    return true;
  }
};

}  // namespace registry_internal

namespace {

using registry_internal::KeyContents;

// Reads as much as it can: a bad line is skipped and sets `damaged`, and the good ones are kept.
// If a name appears twice, the later line's data wins in the earlier line's place.
KeyContents Parse(std::string_view data) {
  KeyContents contents;
  contents.exists = true;
  bool first = true;
  while (!data.empty()) {
    const std::size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    // A last line without its newline was cut short: its value may be too.
    const bool complete = nl != std::string_view::npos;
    data.remove_prefix(complete ? nl + 1 : data.size());
    // Lets files with CRLF line ends parse like the others.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line == kHeader && complete) continue;
      contents.damaged = true;  // not our format, or a later version: read what we can
    }
    // Blank lines and # lines are not stored, so the next rewrite of the file leaves them out.
    if (line.empty() || line.front() == '#') continue;
    auto value = complete ? ParseValueLine(line) : std::nullopt;
    if (!value) {
      contents.damaged = true;
      continue;
    }
    contents.Put(std::move(*value));
  }
  return contents;  // an empty file is an empty key
}

// Writes what Parse reads back as the same values in the same order. Each line ends in a newline,
// the last one too, or Parse would take it as cut short.
std::string Serialize(const KeyContents& contents) {
  std::string out(kHeader);
  out.push_back('\n');
  for (const auto& v : contents.values) {
    if (v.type == RegistryValueType::kDword) {
      out += "dword ";
      AppendQuoted(out, v.name);
      out += ' ';
      out += std::to_string(v.dword);
    } else {
      out += "string ";
      AppendQuoted(out, v.name);
      out += ' ';
      AppendQuoted(out, v.text);
    }
    out.push_back('\n');
  }
  return out;
}

// Stands for a file that is there but gave no values. The flag makes Save put that file aside
// before anything replaces it.
KeyContents DamagedContents() {
  KeyContents contents;
  contents.exists = true;
  contents.damaged = true;
  return contents;
}

// True when the file's timestamps lie far enough in the past that an edit
// made after it was read would show as a different time.
bool Settled(const FileStamp& stamp) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto seconds = [](const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9; };
  // The later of the two times counts. One that lies in the future gives a negative age, so the
  // file is not settled.
  const double latest = std::max(seconds(stamp.modified), seconds(stamp.changed));
  return seconds(now) - latest > kRegistrySettleSeconds;
}

// The first free name for keeping a damaged key file aside.
std::optional<std::filesystem::path> FreeAsideName(const std::filesystem::path& file) {
  for (int n = 1; n <= kMaxAsideFiles; ++n) {
    std::filesystem::path candidate = file;
    // For Player.reg this tries Player.reg.corrupt, then Player.reg.corrupt.2 and so on up to
    // .corrupt.100.
    candidate += n == 1 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(candidate, ec);
    // Links are not followed, so a link that leads nowhere still takes its name. A status that
    // cannot be read also counts as taken.
    if (st.type() == std::filesystem::file_type::not_found) return candidate;
  }
  return std::nullopt;
}

bool Save(const std::filesystem::path& file, const KeyContents& contents) {
  // A key file its owner made read-only stays as it is.
  if (IsReadOnlyFile(file)) return false;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  std::optional<std::filesystem::path> aside;
  if (contents.damaged) {
    // Never replace a file we could not read completely without keeping it.
    aside = FreeAsideName(file);
    // With no free name left the write is refused, so the damaged file stays where it is.
    if (!aside) return false;
  }
  return WriteFileAtomically(file, Serialize(contents), ModeForRewrite(file, kKeyFileMode), aside);
}

}  // namespace

namespace registry_internal {

// Parsed key files by file name, each with the stamp of the file it came from.
struct Cache {
  struct Entry {
    FileStamp stamp;
    // Judged once, when the file is read. An entry that was too fresh then is read again at the
    // next call, until a read finds the file old enough.
    bool settled = false;
    KeyContents contents;
  };

  // Guards everything in the cache. Callers hold it for as long as they use a reference or pointer
  // from Contents.
  std::mutex mutex;
  std::uint64_t reads = 0;
  std::unordered_map<std::string, Entry> keys;
  KeyContents uncached;  // the last file that is not kept (missing, unreadable)

  // The key's contents, read again only when the file changed. Call with
  // `mutex` held; the reference lasts until the next call.
  const KeyContents& Contents(const std::filesystem::path& file) {
    const std::string name = file.string();
    if (const auto it = keys.find(name); it != keys.end()) {
      const std::optional<FileStamp> now = StatRegularFile(file);
      // A file that has gone or changed, or whose entry was not settled, drops out here and is
      // read anew below.
      if (now && it->second.settled && *now == it->second.stamp) return it->second.contents;
      keys.erase(it);
    }
    // Counts each attempt, also for a missing or unreadable file; those are not cached and are
    // tried again on every call.
    ++reads;
    FileReadResult read = ReadRegularFile(file, kMaxKeyFileBytes);
    switch (read.status) {
      case FileReadStatus::kOk: {
        Entry& entry = keys[name];
        entry.stamp = read.stamp;
        entry.settled = Settled(read.stamp);
        entry.contents = Parse(read.contents);
        return entry.contents;
      }
      case FileReadStatus::kMissing: uncached = KeyContents{}; break;
      case FileReadStatus::kUnreadable:
      case FileReadStatus::kTooLarge: uncached = DamagedContents(); break;
    }
    return uncached;
  }

  // After a write of ours: the file is new and its times too recent to trust.
  void Forget(const std::filesystem::path& file) { keys.erase(file.string()); }
};

}  // namespace registry_internal

// --- RegistryKey -------------------------------------------------------------

std::optional<std::uint32_t> RegistryKey::QueryDword(std::string_view name) const {
  std::lock_guard lock(cache_->mutex);
  const RegistryValue* v = cache_->Contents(file_).Find(name);
  // A value of the other type counts as absent; nothing is converted.
  if (v == nullptr || v->type != RegistryValueType::kDword) return std::nullopt;
  return v->dword;
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name) const {
  std::lock_guard lock(cache_->mutex);
  const RegistryValue* v = cache_->Contents(file_).Find(name);
  if (v == nullptr || v->type != RegistryValueType::kString) return std::nullopt;
  return v->text;
}

bool RegistryKey::Store(RegistryValue value) const {
  // The lock spans reading, changing and saving, so two threads writing through the same store do
  // not undo each other's values.
  std::lock_guard lock(cache_->mutex);
  // Works on a copy, so the cached contents do not change if saving fails.
  KeyContents contents = cache_->Contents(file_);
  contents.Put(std::move(value));
  const bool saved = Save(file_, contents);
  // Done after a failed save as well, so the next query goes back to the file.
  cache_->Forget(file_);
  return saved;
}

bool RegistryKey::SetDword(std::string_view name, std::uint32_t value) const {
  RegistryValue v;
  v.name = std::string(name);
  v.type = RegistryValueType::kDword;
  v.dword = value;
  return Store(std::move(v));
}

bool RegistryKey::SetString(std::string_view name, std::string_view value) const {
  RegistryValue v;
  v.name = std::string(name);
  v.type = RegistryValueType::kString;
  v.text = std::string(value);
  return Store(std::move(v));
}

bool RegistryKey::DeleteValue(std::string_view name) const {
  std::lock_guard lock(cache_->mutex);
  // A value that is not there counts as deleted and nothing is written, so this creates no file
  // for a key that has none.
  if (cache_->Contents(file_).Find(name) == nullptr) return true;
  KeyContents contents = cache_->Contents(file_);
  contents.Erase(name);
  const bool saved = Save(file_, contents);
  cache_->Forget(file_);
  return saved;
}

bool RegistryKey::ReadOnly() const { return IsReadOnlyFile(file_); }

std::vector<RegistryValue> RegistryKey::Values() const {
  std::lock_guard lock(cache_->mutex);
  // Returns a copy, made before the lock is released.
  return cache_->Contents(file_).values;
}

// --- RegistryStore -----------------------------------------------------------

RegistryStore::RegistryStore() : RegistryStore(DefaultRoot()) {}

RegistryStore::RegistryStore(std::filesystem::path root)
    : root_(std::move(root)), cache_(std::make_shared<registry_internal::Cache>()) {}

std::uint64_t RegistryStore::FileReads() const {
  std::lock_guard lock(cache_->mutex);
  return cache_->reads;
}

std::filesystem::path RegistryStore::DefaultRoot() {
  return UserConfigDir() / "vellumine" / "registry";
}

std::optional<std::filesystem::path> RegistryStore::KeyFile(std::string_view path) const {
  // One closing backslash is allowed. A second one leaves an empty part, which is refused below.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  std::filesystem::path file = root_;
  for (;;) {
    const std::size_t sep = path.find('\\');
    const std::string_view part = path.substr(0, sep);
    // Each part becomes a file or directory name. Refusing the dot names and slashes keeps the
    // path's text from stepping out of root_, and a NUL byte would cut the name short.
    if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponentBytes ||
        part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (sep == std::string_view::npos) {
      // Only the last part gets the suffix: Software\Player becomes Software/Player.reg below
      // root_, and its subkeys go into the directory Software/Player.
      file /= std::string(part) + ".reg";
      return file;
    }
    file /= std::string(part);
    path.remove_prefix(sep + 1);
  }
}

std::optional<RegistryKey> RegistryStore::OpenKey(std::string_view path) const {
  auto file = KeyFile(path);
  if (!file) return std::nullopt;
  std::error_code ec;
  std::filesystem::path dir = *file;
  // Takes off just the ".reg" that KeyFile added, so a key named a.b gives the directory a.b.
  dir.replace_extension();
  // A key exists if it has a file of its own or a directory for subkeys; with only the directory
  // it reads as having no values. The file's link is not followed, so one that leads nowhere
  // counts too.
  if (std::filesystem::exists(std::filesystem::symlink_status(*file, ec)) ||
      std::filesystem::is_directory(dir, ec)) {
    return RegistryKey(std::move(*file), cache_);
  }
  return std::nullopt;
}

std::optional<RegistryKey> RegistryStore::CreateKey(std::string_view path) const {
  if (auto key = OpenKey(path)) return key;
  // OpenKey gives nullopt for a bad path as well as for a missing key; this tells the two apart.
  auto file = KeyFile(path);
  if (!file) return std::nullopt;
  // Empty contents give a file with the header line alone, which is enough for OpenKey to find the
  // key later.
  if (!Save(*file, KeyContents{})) return std::nullopt;
  return RegistryKey(std::move(*file), cache_);
}

}  // namespace vel
