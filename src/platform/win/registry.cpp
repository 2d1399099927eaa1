#include "platform/win/registry.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "platform/win/file_io.h"
#include "platform/win/sysinfo.h"

namespace vel {
namespace {

constexpr std::string_view kHeader = "vellumine-registry 1";
constexpr std::size_t kMaxKeyFileBytes = 4u << 20;
constexpr std::size_t kMaxComponentBytes = 251;  // + ".reg" fits a 255-byte file name
constexpr int kMaxAsideFiles = 100;
constexpr mode_t kKeyFileMode = 0644;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameValueName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// --- file format -----------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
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
  if (in.empty() || in.front() != '"') return std::nullopt;
  std::string out;
  std::size_t i = 1;
  for (;;) {
    if (i >= in.size()) return std::nullopt;
    const char c = in[i++];
    if (c == '"') break;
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
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

struct KeyContents {
  std::vector<RegistryValue> values;
  bool exists = false;
  bool damaged = false;  // unreadable, or at least one line could not be read

  RegistryValue* Find(std::string_view name) {
    for (auto& v : values) {
      if (SameValueName(v.name, name)) return &v;
    }
    return nullptr;
  }
};

// Adds or replaces `value`, keeping the spelling of an existing name.
void Put(KeyContents& contents, RegistryValue value) {
  if (RegistryValue* existing = contents.Find(value.name)) {
    value.name = std::move(existing->name);
    *existing = std::move(value);
  } else {
    contents.values.push_back(std::move(value));
  }
}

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
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      if (line == kHeader && complete) continue;
      contents.damaged = true;  // not our format, or a later version: read what we can
    }
    if (line.empty() || line.front() == '#') continue;
    auto value = complete ? ParseValueLine(line) : std::nullopt;
    if (!value) {
      contents.damaged = true;
      continue;
    }
    Put(contents, std::move(*value));
  }
  return contents;  // an empty file is an empty key
}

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

KeyContents Load(const std::filesystem::path& file) {
  FileReadResult read = ReadRegularFile(file, kMaxKeyFileBytes);
  switch (read.status) {
    case FileReadStatus::kOk: return Parse(read.contents);
    case FileReadStatus::kMissing: return {};
    case FileReadStatus::kUnreadable:
    case FileReadStatus::kTooLarge: break;
  }
  KeyContents contents;
  contents.exists = true;
  contents.damaged = true;
  return contents;
}

// The first free name for keeping a damaged key file aside.
std::optional<std::filesystem::path> FreeAsideName(const std::filesystem::path& file) {
  for (int n = 1; n <= kMaxAsideFiles; ++n) {
    std::filesystem::path candidate = file;
    candidate += n == 1 ? std::string(".corrupt") : ".corrupt." + std::to_string(n);
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(candidate, ec);
    if (st.type() == std::filesystem::file_type::not_found) return candidate;
  }
  return std::nullopt;
}

bool Save(const std::filesystem::path& file, const KeyContents& contents) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  std::optional<std::filesystem::path> aside;
  if (contents.damaged) {
    // Never replace a file we could not read completely without keeping it.
    aside = FreeAsideName(file);
    if (!aside) return false;
  }
  return WriteFileAtomically(file, Serialize(contents), kKeyFileMode, aside);
}

}  // namespace

// --- RegistryKey -------------------------------------------------------------

std::optional<std::uint32_t> RegistryKey::QueryDword(std::string_view name) const {
  KeyContents contents = Load(file_);
  const RegistryValue* v = contents.Find(name);
  if (v == nullptr || v->type != RegistryValueType::kDword) return std::nullopt;
  return v->dword;
}

std::optional<std::string> RegistryKey::QueryString(std::string_view name) const {
  KeyContents contents = Load(file_);
  RegistryValue* v = contents.Find(name);
  if (v == nullptr || v->type != RegistryValueType::kString) return std::nullopt;
  return std::move(v->text);
}

bool RegistryKey::Store(RegistryValue value) const {
  KeyContents contents = Load(file_);
  Put(contents, std::move(value));
  return Save(file_, contents);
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
  KeyContents contents = Load(file_);
  for (auto it = contents.values.begin(); it != contents.values.end(); ++it) {
    if (SameValueName(it->name, name)) {
      contents.values.erase(it);
      return Save(file_, contents);
    }
  }
  return true;
}

std::vector<RegistryValue> RegistryKey::Values() const { return Load(file_).values; }

// --- RegistryStore -----------------------------------------------------------

RegistryStore::RegistryStore() : RegistryStore(DefaultRoot()) {}

RegistryStore::RegistryStore(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path RegistryStore::DefaultRoot() {
  return UserConfigDir() / "vellumine" / "registry";
}

std::optional<std::filesystem::path> RegistryStore::KeyFile(std::string_view path) const {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  std::filesystem::path file = root_;
  for (;;) {
    const std::size_t sep = path.find('\\');
    const std::string_view part = path.substr(0, sep);
    if (part.empty() || part == "." || part == ".." || part.size() > kMaxComponentBytes ||
        part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (sep == std::string_view::npos) {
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
  dir.replace_extension();
  if (std::filesystem::exists(std::filesystem::symlink_status(*file, ec)) ||
      std::filesystem::is_directory(dir, ec)) {
    return RegistryKey(std::move(*file));
  }
  return std::nullopt;
}

std::optional<RegistryKey> RegistryStore::CreateKey(std::string_view path) const {
  if (auto key = OpenKey(path)) return key;
  auto file = KeyFile(path);
  if (!file) return std::nullopt;
  if (!Save(*file, KeyContents{})) return std::nullopt;
  return RegistryKey(std::move(*file));
}

}  // namespace vel
