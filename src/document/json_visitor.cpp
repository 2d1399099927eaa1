/*
 * Maps persisted objects to JSON and back through two field visitors, with free helpers that
 * convert single values such as floats, strings and file bytes. Both visitors keep a stack whose
 * last entry is the open container: a Begin call finds or creates the child and pushes it, field
 * calls act on it, and the End call pops it, so calls must nest. The writer fills a tree of its
 * own. The reader walks a tree it does not own and records the keys it used, so that closing an
 * object can reject the rest. Unfit JSON raises JsonFormatError; badly nested visits raise
 * std::logic_error.
 */
#include "document/json_visitor.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

namespace vel {

using json = nlohmann::ordered_json;

// The base class is initialised before path_, so the message is built from path before path is
// moved from.
JsonFormatError::JsonFormatError(std::string path, const std::string& message)
    : std::runtime_error((path.empty() ? std::string("(root)") : path) + ": " + message),
      path_(std::move(path)) {}

namespace {

// Must not return: functions such as ParseUnsigned end in a call to it where a return value would
// otherwise be needed.
[[noreturn]] void Fail(const std::string& path, const std::string& message) {
  throw JsonFormatError(path, message);
}

// ", found <value or type>" for error messages.
std::string Found(const json& j) {
  // Only numbers and booleans are quoted. Strings, arrays and objects are named by type, which
  // keeps a large value out of the message.
  if (j.is_number() || j.is_boolean()) return ", found " + j.dump();
  return std::string(", found ") + j.type_name();
}

// ---- base64 ------------------------------------------------------------------

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(const std::uint8_t* p, std::size_t n) {
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (n - i == 1) {
    // One leftover byte fills two digits: 0x4D becomes 0x4D0000, digits 19 and 16, written "TQ==".
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    // Two leftover bytes fill three digits: 0x4D 0x61 becomes 0x4D6100, digits 19, 22 and 4,
    // written "TWE=".
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // '=' ends up here as well, which is how DecodeBase64 rejects padding anywhere but at the end.
  return -1;
}

// Strict: padded to a multiple of four, no whitespace, '=' only at the end.
bool DecodeBase64(std::string_view s, std::vector<std::uint8_t>& out) {
  if (s.size() % 4 != 0) return false;
  std::size_t pad = 0;
  // A non-empty string has at least four characters after the length test, so size() - 2 is a
  // valid index.
  if (!s.empty() && s.back() == '=') pad = (s[s.size() - 2] == '=') ? 2 : 1;
  out.clear();
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    const bool last = i + 4 == s.size();
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int d = 0;
      // Padding counts as zero bits: "TQ==" builds 0x4D0000, and the pad tests below then drop the
      // two low bytes, leaving 0x4D.
      if (last && k >= 4 - pad) {
        d = 0;
      } else {
        d = Base64Digit(s[i + k]);
        // out may already hold the groups decoded so far, so a caller must not use it after a
        // false result.
        if (d < 0) return false;
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (!last || pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (!last || pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// ---- values ------------------------------------------------------------------

constexpr std::uint32_t kQuietNaN = 0x7FC00000u;

std::string HexBits(std::uint32_t bits) {
  char buf[16];
  // to_chars writes lower case digits without leading zeros. They are raised to upper case and
  // padded to eight, because ParseFloat takes only ten-character patterns: 0x1A becomes
  // "0x0000001A".
  const auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
  std::string digits(buf, r.ptr);
  std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
    return static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  });
  return "0x" + std::string(8 - digits.size(), '0') + digits;
}

json FloatValue(float f) {
  const auto bits = std::bit_cast<std::uint32_t>(f);
  // JSON numbers cannot express infinities or NaNs, so these leave as strings that ParseFloat
  // recognises.
  if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
  if (std::isnan(f)) {
    return bits == kQuietNaN ? json("nan") : json(HexBits(bits));  // keeps sign and payload
  }
  // The shortest decimal that names the float, if it survives the trip through
  // a double (it nearly always does); otherwise the float's exact value.
  char buf[32];
  // For 0.1f the buffer holds "0.1" and the double 0.1 is returned; widening the float directly
  // would print as 0.10000000149011612.
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  double d = 0;
  std::from_chars(buf, r.ptr, d);
  // The sign needs its own test because -0.0 == 0.0 holds.
  if (static_cast<float>(d) == f && std::signbit(d) == std::signbit(f)) return d;
  return static_cast<double>(f);
}

float ParseFloat(const json& j, const std::string& path) {
  if (j.is_number()) {
    const double d = j.get<double>();
    // Values beyond the largest float by less than half a step still round to it.
    if (std::fabs(d) >= 0x1.ffffffp+127) Fail(path, "number out of float range" + Found(j));
    return static_cast<float>(d);
  }
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    if (s == "nan") return std::bit_cast<float>(kQuietNaN);
    // Any bit pattern is accepted, not just those of NaNs: "0x3F800000" gives 1.0f.
    if (s.size() == 10 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      std::uint32_t bits = 0;
      const auto r = std::from_chars(s.data() + 2, s.data() + s.size(), bits, 16);
      // The end pointer test refuses text where from_chars stopped early, as in "0x12345G78".
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return std::bit_cast<float>(bits);
    }
  }
  Fail(path, "expected number, \"inf\", \"-inf\", \"nan\" or a bit pattern \"0x7FC00000\"" + Found(j));
}

std::uint64_t ParseUnsigned(const json& j, const std::string& path, std::uint64_t max) {
  // The JSON parser types an integer without a minus sign as unsigned. Negative numbers and
  // anything with a fraction or exponent, such as 5.0, therefore fall through to the error.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u <= max) return u;
  }
  Fail(path, "expected unsigned integer (0 to " + std::to_string(max) + ")" + Found(j));
}

std::int32_t ParseInt32(const json& j, const std::string& path) {
  // Parsed text reaches the signed branch below only for integers written with a minus sign, which
  // is why each branch tests just one end of the range.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return static_cast<std::int32_t>(u);
    }
  } else if (j.is_number_integer()) {
    const auto i = j.get<std::int64_t>();
    if (i >= std::numeric_limits<std::int32_t>::min()) return static_cast<std::int32_t>(i);
  }
  Fail(path, "expected integer (-2147483648 to 2147483647)" + Found(j));
}

// Valid means that each high surrogate is directly followed by a low one and that no low one
// stands alone. StringValue picks its output form by this.
bool IsValidUtf16(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

json StringValue(const ds_string& s) {
  // ToUtf8 would turn an unpaired surrogate into U+FFFD and lose it, so a string containing one is
  // written unit by unit instead.
  if (IsValidUtf16(s)) return ToUtf8(s);
  json units = json::array();
  for (const char16_t c : s) units.push_back(static_cast<std::uint32_t>(c));
  return json{{"utf16", std::move(units)}};
}

ds_string ParseString(const json& j, const std::string& path) {
  if (j.is_string()) return FromUtf8(j.get_ref<const std::string&>());
  // The contains test has to precede the lookup, because operator[] on a const object requires the
  // key to exist. An object with further keys is refused.
  if (j.is_object() && j.size() == 1 && j.contains("utf16") && j["utf16"].is_array()) {
    ds_string out;
    const auto& units = j["utf16"];
    for (std::size_t i = 0; i < units.size(); ++i) {
      out += static_cast<char16_t>(
          ParseUnsigned(units[i], path + ".utf16[" + std::to_string(i) + "]", 0xFFFF));
    }
    return out;
  }
  Fail(path, "expected string" + Found(j));
}

json FileValue(const FileData& v, bool withSource) {
  // EncodeBase64 reads size bytes from the buffer, so a larger size would run past its end. A
  // smaller one is allowed, and only that many bytes are written.
  if (v.size > v.data.size()) throw std::invalid_argument("FileData size exceeds its bytes");
  json out = json::object();
  out["name"] = StringValue(v.name);
  out["size"] = v.size;
  if (withSource) {
    out["resourceId"] = v.resourceId;
    out["module"] = StringValue(v.module);
  }
  out["base64"] = EncodeBase64(v.data.data(), v.size);
  return out;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& file, const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    const std::string why = ec ? ec.message() : std::string("not a regular file");
    Fail(path, "cannot read file '" + file.string() + "': " + why);
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) Fail(path, "cannot read file '" + file.string() + "': " + ec.message());
  // Tested before the buffer is allocated; ReadFileEntry stores the length in 32 bits.
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    Fail(path, "file '" + file.string() + "' is larger than 4 GiB");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(file, std::ios::binary);
  // A file that shrank after its size was taken makes the read fall short and fail here, rather
  // than leaving zeros at the end.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    Fail(path, "cannot read file '" + file.string() + "'");
  }
  return bytes;
}

}  // namespace

// ---- JsonWriter ----------------------------------------------------------------

JsonWriter::JsonWriter() : root_(json::object()) { stack_.push_back(&root_); }

// Adds a value to the innermost object and returns its slot, which the Begin methods push.
// ordered_json keeps members in a vector, so the reference holds only until another key joins the
// same object. That is enough, since a parent gains no keys while a child is open.
json& JsonWriter::Put(std::string_view name, json value) {
  json& top = *stack_.back();
  if (!top.is_object()) throw std::logic_error("JSON field '" + std::string(name) + "' outside an object");
  const std::string key(name);
  if (top.contains(key)) throw std::logic_error("JSON field '" + key + "' named twice in one object");
  json& slot = top[key];
  slot = std::move(value);
  return slot;
}

void JsonWriter::Pop() {
  // The root entry is never popped, so stack_.back() stays valid and a surplus End is reported.
  if (stack_.size() <= 1) throw std::logic_error("JsonWriter: End without a matching Begin");
  stack_.pop_back();
}

void JsonWriter::UInt(std::string_view name, std::uint32_t& v) { Put(name, v); }
void JsonWriter::Dword(std::string_view name, std::uint32_t& v) { Put(name, v); }
void JsonWriter::Int(std::string_view name, std::int32_t& v) { Put(name, v); }
void JsonWriter::Float(std::string_view name, float& v) { Put(name, FloatValue(v)); }
void JsonWriter::Char(std::string_view name, std::uint8_t& v) { Put(name, v); }
void JsonWriter::Bool(std::string_view name, std::uint8_t& v) {
  // A byte above 1 keeps its number, so a stored 2 is read back as 2 and not as true.
  if (v <= 1) {
    Put(name, v == 1);
  } else {
    Put(name, v);
  }
}
void JsonWriter::Int64(std::string_view name, std::uint64_t& v) { Put(name, v); }
void JsonWriter::IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) {
  Put(name, json::array({first, second}));
}
void JsonWriter::String(std::string_view name, ds_string& v) { Put(name, StringValue(v)); }
void JsonWriter::Blob(std::string_view name, FileData& v) { Put(name, FileValue(v, false)); }
void JsonWriter::File(std::string_view name, FileData& v) { Put(name, FileValue(v, true)); }

void JsonWriter::BeginLevel(std::string_view className, std::uint32_t& version) {
  // The version goes in first, so a field that is itself called "version" in the same level would
  // trip the duplicate test in Put.
  Push(Put(className, json{{"version", version}}));
}
void JsonWriter::BeginGroup(std::string_view name) { Push(Put(name, json::object())); }
void JsonWriter::BeginObject(std::string_view name) { Push(Put(name, json::object())); }
// The count is not written; the reader recovers it from the length of the array.
void JsonWriter::BeginList(std::string_view name, std::uint32_t&) { Push(Put(name, json::array())); }

void JsonWriter::BeginElement() {
  json& top = *stack_.back();
  if (!top.is_array()) throw std::logic_error("JsonWriter: element outside a list");
  // This may move the earlier elements in memory. Their pointers are already off the stack,
  // provided each element was ended before the next begins.
  top.push_back(json::object());
  Push(top.back());
}

// ---- JsonReader ----------------------------------------------------------------

JsonReader::JsonReader(const json& root, std::optional<std::filesystem::path> baseDir, std::string rootPath)
    : baseDir_(std::move(baseDir)) {
  // The root has to be an object, so only nested frames can carry a null node.
  if (!root.is_object()) Fail(rootPath, "expected object" + Found(root));
  stack_.push_back(Frame{&root, std::move(rootPath), {}, 0});
}

std::string JsonReader::ChildPath(std::string_view name) const {
  const std::string& parent = stack_.back().path;
  if (parent.empty()) return std::string(name);
  return parent + "." + std::string(name);
}

const json* JsonReader::Field(std::string_view name) {
  Frame& top = stack_.back();
  // A null node stands for an absent container. Returning null makes each field in it keep its
  // value, and containers nested in it become null frames in turn.
  if (!top.node) return nullptr;
  if (!top.node->is_object()) throw std::logic_error("JsonReader: field '" + std::string(name) + "' outside an object");
  const auto it = top.node->find(name);
  if (it == top.node->end()) return nullptr;
  // Records the visit; CheckUnused reports the keys that never got into this list.
  top.used.emplace_back(name);
  return &*it;
}

void JsonReader::CheckUnused(const Frame& f) const {
  if (!f.node || !f.node->is_object()) return;
  for (const auto& item : f.node->items()) {
    if (std::find(f.used.begin(), f.used.end(), item.key()) == f.used.end()) {
      const std::string path = f.path.empty() ? item.key() : f.path + "." + item.key();
      Fail(path, "unknown field (not part of this object or of its version)");
    }
  }
}

// Pop never removes the root frame, so the root's keys are checked only by this call.
void JsonReader::Finish() { CheckUnused(stack_.front()); }

void JsonReader::Pop() {
  if (stack_.size() <= 1) throw std::logic_error("JsonReader: End without a matching Begin");
  // Checked before the pop because the frame's path and list of used keys are still needed.
  CheckUnused(stack_.back());
  stack_.pop_back();
}

void JsonReader::PushObject(std::string_view name) {
  // The path and the lookup both refer to the parent, so they must come before the push makes the
  // child the current frame.
  std::string path = ChildPath(name);
  const json* j = Field(name);
  if (j && !j->is_object()) Fail(path, "expected object" + Found(*j));
  stack_.push_back(Frame{j, std::move(path), {}, 0});
}

void JsonReader::UInt(std::string_view name, std::uint32_t& v) {
  if (const json* j = Field(name)) v = static_cast<std::uint32_t>(ParseUnsigned(*j, ChildPath(name), 0xFFFFFFFFu));
}
void JsonReader::Dword(std::string_view name, std::uint32_t& v) { UInt(name, v); }
void JsonReader::Int(std::string_view name, std::int32_t& v) {
  if (const json* j = Field(name)) v = ParseInt32(*j, ChildPath(name));
}
void JsonReader::Float(std::string_view name, float& v) {
  if (const json* j = Field(name)) v = ParseFloat(*j, ChildPath(name));
}
void JsonReader::Char(std::string_view name, std::uint8_t& v) {
  if (const json* j = Field(name)) v = static_cast<std::uint8_t>(ParseUnsigned(*j, ChildPath(name), 0xFF));
}
void JsonReader::Bool(std::string_view name, std::uint8_t& v) {
  const json* j = Field(name);
  if (!j) return;
  if (j->is_boolean()) {
    v = j->get<bool>() ? 1 : 0;
    return;
  }
  // Takes back the numbers the writer emits for bytes above 1; a plain 0 or 1 is accepted too.
  if (j->is_number_unsigned() && j->get<std::uint64_t>() <= 0xFF) {
    v = static_cast<std::uint8_t>(j->get<std::uint64_t>());
    return;
  }
  Fail(ChildPath(name), "expected true, false or an unsigned integer (0 to 255)" + Found(*j));
}
void JsonReader::Int64(std::string_view name, std::uint64_t& v) {
  const json* j = Field(name);
  if (!j) return;
  if (j->is_number_unsigned()) {
    v = j->get<std::uint64_t>();
  } else if (j->is_number_integer()) {
    // For example, -1 becomes 0xFFFFFFFFFFFFFFFF.
    v = static_cast<std::uint64_t>(j->get<std::int64_t>());
  } else {
    Fail(ChildPath(name), "expected 64-bit integer" + Found(*j));
  }
}
void JsonReader::IntPair(std::string_view name, std::int32_t& first, std::int32_t& second) {
  const json* j = Field(name);
  if (!j) return;
  const std::string path = ChildPath(name);
  if (!j->is_array() || j->size() != 2) Fail(path, "expected [first, second]" + Found(*j));
  // Both halves are parsed before either is assigned, so a bad second number leaves the pair
  // unchanged.
  const std::int32_t a = ParseInt32((*j)[0], path + "[0]");
  const std::int32_t b = ParseInt32((*j)[1], path + "[1]");
  first = a;
  second = b;
}
void JsonReader::String(std::string_view name, ds_string& v) {
  if (const json* j = Field(name)) v = ParseString(*j, ChildPath(name));
}
void JsonReader::Blob(std::string_view name, FileData& v) { ReadFileEntry(name, v); }
void JsonReader::File(std::string_view name, FileData& v) { ReadFileEntry(name, v); }

// Serves Blob and File alike, so both accept resourceId and module. No frame is pushed for the
// entry; the loop goes through its keys itself and refuses unknown ones.
void JsonReader::ReadFileEntry(std::string_view name, FileData& v) {
  const json* j = Field(name);
  if (!j) return;
  const std::string path = ChildPath(name);
  if (!j->is_object()) Fail(path, "expected object with name, size and base64 or path" + Found(*j));
  // Works on a copy: an error part way leaves v as it was, and keys that are not given keep their
  // current values.
  FileData out = v;
  std::optional<std::uint64_t> size;
  bool haveBytes = false;
  for (const auto& item : j->items()) {
    const std::string& key = item.key();
    const json& value = item.value();
    const std::string at = path + "." + key;
    if (key == "name") {
      out.name = ParseString(value, at);
    } else if (key == "module") {
      out.module = ParseString(value, at);
    } else if (key == "resourceId") {
      out.resourceId = ParseInt32(value, at);
    } else if (key == "size") {
      size = ParseUnsigned(value, at, 0xFFFFFFFFu);
    } else if (key == "base64" || key == "path") {
      if (haveBytes) Fail(path, "give either base64 or path, not both");
      if (!value.is_string()) Fail(at, "expected string" + Found(value));
      const auto& text = value.get_ref<const std::string&>();
      if (key == "base64") {
        if (!DecodeBase64(text, out.data)) Fail(at, "invalid base64");
      } else {
        if (text.empty()) Fail(at, "empty path");
        if (!baseDir_) Fail(at, "file paths are not enabled for this document");
        out.data = ReadWholeFile(*baseDir_ / std::filesystem::path(text), at);
      }
      haveBytes = true;
    } else {
      Fail(at, "unknown field (expected name, size, resourceId, module, base64 or path)");
    }
  }
  // Compared only after the loop, because size may stand before or after the bytes. Three decoded
  // bytes pass with size 3 or with no size at all, and fail with size 4.
  if (haveBytes) {
    if (size && *size != out.data.size()) {
      Fail(path + ".size", "size " + std::to_string(*size) + " does not match the " +
                               std::to_string(out.data.size()) + " bytes given");
    }
  } else if (size && *size != out.data.size()) {
    // Without new bytes, size can only confirm the length of the data already held; it cannot cut
    // or extend it.
    Fail(path + ".size", "size " + std::to_string(*size) + " given without base64 or path");
  }
  if (out.data.size() > std::numeric_limits<std::uint32_t>::max()) Fail(path, "more than 4 GiB of data");
  out.size = static_cast<std::uint32_t>(out.data.size());
  v = std::move(out);
}

void JsonReader::BeginLevel(std::string_view className, std::uint32_t& version) {
  PushObject(className);
  // Looks in the level just pushed, which also marks "version" as used so that EndLevel accepts
  // it. If it is missing, the caller's version stands.
  if (const json* j = Field("version")) {
    version = static_cast<std::uint32_t>(ParseUnsigned(*j, ChildPath("version"), 0xFFFFFFFFu));
  }
}
void JsonReader::BeginGroup(std::string_view name) { PushObject(name); }
void JsonReader::BeginObject(std::string_view name) { PushObject(name); }

// ordered_json keeps keys in document order, so the first one is the level that was written first.
// Peeking does not mark it as used: the caller still has to open it with BeginLevel, or closing
// the object fails.
std::optional<std::string> JsonReader::PeekClassName() {
  const json* node = stack_.back().node;
  if (!node || !node->is_object() || node->empty()) return std::nullopt;
  return node->items().begin().key();
}

// Sets count to the array's length, which tells the caller how many elements to visit. For an
// absent list count stays as it was, and the elements then get null nodes.
void JsonReader::BeginList(std::string_view name, std::uint32_t& count) {
  std::string path = ChildPath(name);
  const json* j = Field(name);
  if (j) {
    if (!j->is_array()) Fail(path, "expected array" + Found(*j));
    if (j->size() > std::numeric_limits<std::uint32_t>::max()) Fail(path, "too many elements");
    count = static_cast<std::uint32_t>(j->size());
  }
  stack_.push_back(Frame{j, std::move(path), {}, 0});
}

void JsonReader::BeginElement() {
  Frame& list = stack_.back();
  // Advances the list's own counter, so successive calls walk the array. The reference to the list
  // must not be used after the push below, which may reallocate the stack.
  const std::size_t index = list.nextElement++;
  std::string path = list.path + "[" + std::to_string(index) + "]";
  const json* j = nullptr;
  if (list.node) {
    if (!list.node->is_array()) throw std::logic_error("JsonReader: element outside a list");
    // An index past the end leaves j null, so in a two-entry array a third element keeps the
    // values it has.
    if (index < list.node->size()) j = &(*list.node)[index];
  }
  if (j && !j->is_object()) Fail(path, "expected object" + Found(*j));
  stack_.push_back(Frame{j, std::move(path), {}, 0});
}

}  // namespace vel
