/*
 * Builds, checks and searches containers of binary resources, looked up by type, id and language.
 * A container is a payload, an index and a fixed-size footer at its very end, so the same bytes
 * work as a pack file or appended to a program. BuildContainer writes that layout for both file
 * writers, and ResourceModule::Parse verifies it and makes spans into the bytes it keeps. The
 * program's own resources start from the embedded table, and a bundle found at the end of the
 * executable is overlaid on it. Module packs are looked for in a list of directories, and the
 * outcome is kept in a process-wide cache that changing the list empties.
 */
#include "platform/win/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <elf.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "platform/win/file_io.h"
#include "platform/win/sysinfo.h"

namespace vel {

namespace {

// Compared as eight raw bytes with no terminating zero. It fills the footer's first eight bytes,
// which is why ReadFooter starts at offset 8.
constexpr char kMagic[8] = {'V', 'L', 'M', 'N', 'P', 'A', 'C', 'K'};
constexpr std::uint32_t kVersion = 1;
// 8 bytes of magic, two 4-byte fields, three 8-byte fields and two more 4-byte fields: 8 + 8 + 24
// + 8 = 48.
constexpr std::size_t kFooterSize = 48;
// Type length byte, one type character, id, language, payload offset and size, 24 bytes in all.
// CheckFooter uses it to bound the entry count.
constexpr std::size_t kMinEntrySize = 1 + 1 + 4 + 2 + 8 + 8;  // a one-letter type
constexpr std::size_t kMaxTypeLength = 32;
// Larger containers are refused rather than read into memory.
constexpr std::uint64_t kMaxContainerBytes = std::uint64_t{1} << 30;

// Copies instead of casting the pointer, because index fields follow a type name of varying length
// and so may be unaligned. The value is taken in the machine's byte order, as Put writes it.
template <class T>
T Get(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Put(std::vector<std::uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

// Accepts 1 to 32 characters from '!' to '~', so a space is refused. Bytes from 0x80 up fail
// whether char is signed (negative, below 0x21) or unsigned (above 0x7E). Writer and parser share
// this test, so a type that can be written can also be read back.
bool ValidType(std::string_view type) {
  if (type.empty() || type.size() > kMaxTypeLength) return false;
  for (char c : type) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// Keeps the low 10 bits and drops the sublanguage above them: 0x0409 and 0x0809 both give 0x009
// and so count as the same language in Find.
unsigned PrimaryLanguage(std::uint16_t lang) { return lang & 0x3FFu; }

struct Footer {
  std::uint32_t version, count;
  std::uint64_t containerSize, indexOffset, indexSize;
  std::uint32_t checksum, footerSize;
};

// Needs kFooterSize readable bytes at p. It checks nothing: callers test HasMagic first and pass
// the result to CheckFooter before using its sizes.
Footer ReadFooter(const std::uint8_t* p) {
  Footer f;
  f.version = Get<std::uint32_t>(p + 8);
  f.count = Get<std::uint32_t>(p + 12);
  f.containerSize = Get<std::uint64_t>(p + 16);
  f.indexOffset = Get<std::uint64_t>(p + 24);
  f.indexSize = Get<std::uint64_t>(p + 32);
  f.checksum = Get<std::uint32_t>(p + 40);
  f.footerSize = Get<std::uint32_t>(p + 44);
  return f;
}

bool HasMagic(const std::uint8_t* footer) { return std::memcmp(footer, kMagic, sizeof kMagic) == 0; }

// Checks the footer's sizes against the file; the reason when they do not fit.
std::string CheckFooter(const Footer& f, std::uint64_t fileSize) {
  if (f.version != kVersion) return "unsupported container version " + std::to_string(f.version);
  if (f.footerSize != kFooterSize) return "unexpected footer size " + std::to_string(f.footerSize);
  // containerSize counts the footer too. The lower bound keeps the subtraction for body below from
  // wrapping around.
  if (f.containerSize < kFooterSize || f.containerSize > fileSize) {
    return "the container claims " + std::to_string(f.containerSize) + " bytes but the file has " +
           std::to_string(fileSize) + " (truncated?)";
  }
  if (f.containerSize > kMaxContainerBytes) return "the container is larger than 1 GiB";
  const std::uint64_t body = f.containerSize - kFooterSize;
  // The index must reach exactly from its offset to the footer. With a container of 148 bytes,
  // body is 100, so an index at 60 must be 40 bytes long. The offset is tested first so that body
  // - indexOffset cannot wrap.
  if (f.indexOffset > body || f.indexSize != body - f.indexOffset) {
    return "the index lies outside the container";
  }
  // Dividing avoids the overflow that multiplying an untested count could cause: an index of 50
  // bytes admits at most 2 entries.
  if (f.count > f.indexSize / kMinEntrySize) return "the index is too small for its entry count";
  return {};
}

std::uint16_t ReadLe16(const std::uint8_t* p) { return Get<std::uint16_t>(p); }

// Modules loaded so far by pack name (null: searched for and not found).
struct ModuleCache {
  // Keyed by the pack name in lower case, extension included, as LoadModule builds it.
  std::map<std::string, std::shared_ptr<const ResourceModule>> modules;
  // When set, it replaces the default directories altogether; a set but empty list means that
  // nothing is searched.
  std::optional<std::vector<std::filesystem::path>> searchOverride;
};
ModuleCache& Modules() {
  static ModuleCache cache;
  return cache;
}

// A function-local static is built at its first use, so an EmbeddedResourceTable constructed
// before main, in whatever order, finds the table ready.
ResourceModule& EmbeddedTable() {
  static ResourceModule table;
  return table;
}

// Reads `size` bytes at `offset` of an open file.
bool ReadAt(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // pread may deliver fewer bytes than asked for, hence the loop. Reaching the end of the file
    // (0) fails like an error, so true means that all of out is filled. The descriptor's own
    // position does not move.
    const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the ELF image in `fd` ends: past its headers, the bytes of its
// segments and of its sections. nullopt when the file is no ELF file of this
// machine's byte order, or names bytes beyond its end.
template <typename Ehdr, typename Phdr, typename Shdr>
std::optional<std::uint64_t> ElfImageEnd(int fd, std::uint64_t fileSize) {
  Ehdr eh{};
  if (fileSize < sizeof eh || !ReadAt(fd, 0, reinterpret_cast<std::uint8_t*>(&eh), sizeof eh)) return std::nullopt;
  std::uint64_t end = sizeof eh;
  // Moves the end outwards when a range reaches further, and refuses ranges beyond the file.
  // Comparing with fileSize - offset avoids overflow in offset + size: in a file of 1000 bytes,
  // offset 900 with size 200 fails because 200 > 100.
  auto extend = [&](std::uint64_t offset, std::uint64_t size) {
    if (offset > fileSize || size > fileSize - offset) return false;
    end = std::max(end, offset + size);
    return true;
  };
  // The tables' entries, read one by one (their counts are bounded by the file's size).
  auto entries = [&](auto record, std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize, auto&& each) {
    // An absent table passes before its entry size is looked at, since that field may then be
    // zero.
    if (count == 0) return true;
    // The count is bounded before it is multiplied, so the product cannot overflow. The table
    // itself also counts as part of the image, which matters because the section table often comes
    // last in the file.
    if (entrySize != sizeof record || count > fileSize / sizeof record || !extend(offset, count * sizeof record)) {
      return false;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!ReadAt(fd, offset + i * sizeof record, reinterpret_cast<std::uint8_t*>(&record), sizeof record) ||
          !each(record)) {
        return false;
      }
    }
    return true;
  };
  // The size in the file is used, not the size in memory, which can be larger where a segment ends
  // in zero-filled data.
  if (!entries(Phdr{}, eh.e_phoff, eh.e_phnum, eh.e_phentsize,
               [&](const Phdr& ph) { return extend(ph.p_offset, ph.p_filesz); })) {
    return std::nullopt;
  }
  std::uint64_t sections = eh.e_shnum;
  if (sections == 0 && eh.e_shoff != 0) {
    // More sections than the header's field holds: the count is in section 0.
    Shdr first{};
    if (!ReadAt(fd, eh.e_shoff, reinterpret_cast<std::uint8_t*>(&first), sizeof first)) return std::nullopt;
    sections = first.sh_size;
  }
  // SHT_NOBITS sections such as .bss have a size but occupy no bytes in the file; counting them
  // would put the end too far out or fail the range check.
  if (!entries(Shdr{}, eh.e_shoff, sections, eh.e_shentsize,
               [&](const Shdr& sh) { return sh.sh_type == SHT_NOBITS || extend(sh.sh_offset, sh.sh_size); })) {
    return std::nullopt;
  }
  return end;
}

// Picks the 32-bit or 64-bit layout from the identification bytes, which are the same in both. The
// byte order must match the machine's because the records are read straight into structs without
// swapping.
std::optional<std::uint64_t> ElfImageEnd(int fd, std::uint64_t fileSize) {
  unsigned char ident[EI_NIDENT];
  if (fileSize < EI_NIDENT || !ReadAt(fd, 0, ident, EI_NIDENT) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  const bool little = std::endian::native == std::endian::little;
  if (ident[EI_DATA] != (little ? ELFDATA2LSB : ELFDATA2MSB)) return std::nullopt;
  if (ident[EI_CLASS] == ELFCLASS64) return ElfImageEnd<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(fd, fileSize);
  if (ident[EI_CLASS] == ELFCLASS32) return ElfImageEnd<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(fd, fileSize);
  return std::nullopt;
}

}  // namespace

// ---- CRC-32 ------------------------------------------------------------------

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // Entry i is the remainder for the single byte i under the reflected CRC-32 polynomial, so the
  // loop below handles a byte per lookup instead of a bit at a time. The table is built once, at
  // the first call.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Inverting on the way in and out lets a sum be continued: passing the result for one block as
  // crc with the next block gives the sum of both joined. Starting from 0, the text "123456789"
  // gives 0xCBF43926.
  crc = ~crc;
  for (std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- ResourceModule ------------------------------------------------------------

std::optional<std::span<const std::uint8_t>> ResourceModule::Find(std::string_view type, std::uint32_t id,
                                                                  std::uint16_t language) const {
  const std::string t(type);
  // The two bounds enclose every language stored for this type and id. This relies on keys being
  // ordered by language last.
  const auto first = entries_.lower_bound(Key{t, id, 0});
  const auto last = entries_.upper_bound(Key{t, id, 0xFFFF});
  if (first == last) return std::nullopt;
  const auto exact = entries_.find(Key{t, id, language});
  if (exact != entries_.end()) return exact->second;
  // Next best is another variant of the same primary language. Asked for 0x0809 with 0x0407 and
  // 0x0409 stored, it passes over the first (0x007 against 0x009) and returns the second. A
  // neutral request skips this step.
  for (auto it = first; it != last; ++it) {
    if (PrimaryLanguage(it->first.language) == PrimaryLanguage(language) && language != kLangNeutral) return it->second;
  }
  const auto neutral = entries_.find(Key{t, id, kLangNeutral});
  if (neutral != entries_.end()) return neutral->second;
  // With no better match, the entry with the lowest language number is returned, so a resource
  // that exists in some language is always found.
  return first->second;
}

// Entries of over replace those with an equal key; the others stay. Only spans are copied, so the
// shared blocks they point into must be taken over too, or they would dangle once over is
// destroyed.
void ResourceModule::Overlay(const ResourceModule& over) {
  for (const auto& [key, bytes] : over.entries_) entries_[key] = bytes;
  storage_.insert(storage_.end(), over.storage_.begin(), over.storage_.end());
}

// Takes the file by value because the returned module keeps it. On failure the reason tells two
// cases apart: it stays empty when the bytes do not end in a footer with the magic, and is set
// when there is a container that cannot be used.
std::optional<ResourceModule> ResourceModule::Parse(std::vector<std::uint8_t> file, std::string* error) {
  std::string scratch;
  std::string& why = error ? *error : scratch;
  why.clear();
  if (file.size() < kFooterSize) return std::nullopt;
  const std::uint8_t* footer = file.data() + file.size() - kFooterSize;
  if (!HasMagic(footer)) return std::nullopt;
  const Footer f = ReadFooter(footer);
  why = CheckFooter(f, file.size());
  if (!why.empty()) return std::nullopt;

  // The container is measured back from the end, so a program may stand before it. Offsets in the
  // index count from this start, not from the start of the file.
  const std::size_t start = file.size() - static_cast<std::size_t>(f.containerSize);
  const std::size_t body = static_cast<std::size_t>(f.containerSize) - kFooterSize;
  const std::uint8_t* base = file.data() + start;
  // The sum covers payload and index but not the footer that holds it.
  if (Crc32({base, body}) != f.checksum) {
    why = "checksum mismatch (the container is damaged)";
    return std::nullopt;
  }

  ResourceModule module;
  const std::uint8_t* p = base + f.indexOffset;
  const std::uint8_t* const end = p + f.indexSize;
  for (std::uint32_t i = 0; i < f.count; ++i) {
    const std::string at = "index entry " + std::to_string(i) + ": ";
    if (end - p < 1) {
      why = at + "cut short";
      return std::nullopt;
    }
    const std::size_t typeLength = *p++;
    // 22 is the size of the fixed fields after the type: 4 + 2 + 8 + 8. One test covers the name
    // and these fields, so the reads below need no checks of their own.
    if (typeLength == 0 || typeLength > kMaxTypeLength || static_cast<std::size_t>(end - p) < typeLength + 22) {
      why = at + "bad type length or cut short";
      return std::nullopt;
    }
    std::string type(reinterpret_cast<const char*>(p), typeLength);
    p += typeLength;
    if (!ValidType(type)) {
      why = at + "the type is not printable text";
      return std::nullopt;
    }
    const auto id = Get<std::uint32_t>(p);
    const std::uint16_t lang = ReadLe16(p + 4);
    const auto offset = Get<std::uint64_t>(p + 6);
    const auto size = Get<std::uint64_t>(p + 14);
    p += 22;
    // The payload ends where the index begins. With the index at 60, offset 50 with size 10 fits
    // and size 11 is refused; testing the offset first keeps the subtraction from wrapping.
    if (offset > f.indexOffset || size > f.indexOffset - offset) {
      why = at + "its bytes lie outside the payload";
      return std::nullopt;
    }
    Key key{std::move(type), id, lang};
    // Duplicates are refused here as in BuildContainer, so a lookup never depends on which of two
    // entries came first.
    if (module.entries_.count(key)) {
      why = at + "a second entry for " + key.type + " " + std::to_string(id);
      return std::nullopt;
    }
    module.entries_.emplace(std::move(key), std::span<const std::uint8_t>(base + offset, static_cast<std::size_t>(size)));
  }
  // The entries must use up the index exactly; leftover bytes mean that count and index disagree.
  if (p != end) {
    why = "the index holds bytes after its last entry";
    return std::nullopt;
  }
  // The spans point into the vector's heap block, which moving keeps in place.
  module.storage_.push_back(std::make_shared<const std::vector<std::uint8_t>>(std::move(file)));
  return module;
}

// ---- writing containers --------------------------------------------------------

std::vector<std::uint8_t> BuildContainer(const std::vector<ResourceEntry>& entries) {
  std::set<ResourceModule::Key> seen;
  std::vector<std::uint8_t> out;
  std::vector<std::uint64_t> offsets;
  for (const ResourceEntry& e : entries) {
    // Bad input is reported by exception; the two functions that write files catch it and turn it
    // into an error text.
    if (!ValidType(e.type)) throw std::invalid_argument("resource type \"" + e.type + "\" is not 1 to 32 printable characters");
    if (!seen.insert({e.type, e.id, e.language}).second) {
      throw std::invalid_argument("two resources " + e.type + " " + std::to_string(e.id) + " with language " +
                                  std::to_string(e.language));
    }
    // Offsets are taken from the start of the container, where the payload begins. An empty
    // resource is allowed and shares its offset with whatever follows.
    offsets.push_back(out.size());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  const std::uint64_t indexOffset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ResourceEntry& e = entries[i];
    // The length fits in one byte because ValidType has limited it to 32.
    out.push_back(static_cast<std::uint8_t>(e.type.size()));
    out.insert(out.end(), e.type.begin(), e.type.end());
    Put<std::uint32_t>(out, e.id);
    Put<std::uint16_t>(out, e.language);
    Put<std::uint64_t>(out, offsets[i]);
    Put<std::uint64_t>(out, e.data.size());
  }
  const std::uint64_t indexSize = out.size() - indexOffset;
  // One entry of type "A" with 10 bytes of data puts the index at 10 with 24 bytes, so the
  // container has 10 + 24 + 48 = 82 bytes.
  const std::uint64_t containerSize = indexOffset + indexSize + kFooterSize;
  // Must be computed before the footer is appended, as readers sum only the bytes in front of it.
  // The fields that follow must keep the order ReadFooter expects.
  const std::uint32_t crc = Crc32(out);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  Put<std::uint32_t>(out, kVersion);
  Put<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
  Put<std::uint64_t>(out, containerSize);
  Put<std::uint64_t>(out, indexOffset);
  Put<std::uint64_t>(out, indexSize);
  Put<std::uint32_t>(out, crc);
  Put<std::uint32_t>(out, kFooterSize);
  return out;
}

// Tells where the program's own bytes end. Without a footer that is the file's full size; in a
// file of 5082 bytes ending in an 82-byte container it is 5000. A footer that does not check out
// gives nullopt, not a guess.
std::optional<std::size_t> ContainerStart(std::span<const std::uint8_t> file, std::string* error) {
  std::string scratch;
  std::string& why = error ? *error : scratch;
  why.clear();
  if (file.size() < kFooterSize || !HasMagic(file.data() + file.size() - kFooterSize)) return file.size();
  const Footer f = ReadFooter(file.data() + file.size() - kFooterSize);
  why = CheckFooter(f, file.size());
  if (!why.empty()) return std::nullopt;
  const std::size_t start = file.size() - static_cast<std::size_t>(f.containerSize);
  if (Crc32(file.subspan(start, static_cast<std::size_t>(f.containerSize) - kFooterSize)) != f.checksum) {
    why = "checksum mismatch (the container is damaged)";
    return std::nullopt;
  }
  return start;
}

bool WriteBundledExecutable(const std::filesystem::path& player, const std::filesystem::path& output,
                            const std::vector<ResourceEntry>& entries, std::string* error) {
  std::string scratch;
  std::string& why = error ? *error : scratch;
  struct stat st {};
  if (::stat(player.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = player.string() + " is not a readable file";
    return false;
  }
  FileReadResult read = ReadRegularFile(player, kMaxContainerBytes);
  if (read.status != FileReadStatus::kOk) {
    why = "cannot read " + player.string();
    return false;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(read.contents.data()),
                                            read.contents.size());
  const std::optional<std::size_t> start = ContainerStart(bytes, &why);
  if (!start) {
    // The right-hand side is put together before the assignment, so why can appear in its own new
    // text.
    why = player.string() + " ends in a damaged resource bundle (" + why + "); refusing to guess where the program ends";
    return false;
  }
  std::vector<std::uint8_t> container;
  try {
    container = BuildContainer(entries);
  } catch (const std::invalid_argument& e) {
    why = e.what();
    return false;
  }
  // Cuts off a bundle that is already there, so bundling again replaces it instead of stacking a
  // second one. The bytes span views this buffer and must not be used from here on.
  read.contents.resize(*start);
  read.contents.append(reinterpret_cast<const char*>(container.data()), container.size());
  // The player's permission bits are carried over, so the output stays executable.
  if (!WriteFileAtomically(output, read.contents, st.st_mode & 07777)) {
    why = "cannot write " + output.string();
    return false;
  }
  return true;
}

// Writes the container with nothing in front of it. On success the error string is left as it was,
// so callers must go by the return value.
bool WriteResourcePack(const std::filesystem::path& output, const std::vector<ResourceEntry>& entries,
                       std::string* error) {
  std::string scratch;
  std::string& why = error ? *error : scratch;
  std::vector<std::uint8_t> container;
  try {
    container = BuildContainer(entries);
  } catch (const std::invalid_argument& e) {
    why = e.what();
    return false;
  }
  const std::string_view contents(reinterpret_cast<const char*>(container.data()), container.size());
  if (!WriteFileAtomically(output, contents, 0644)) {
    why = "cannot write " + output.string();
    return false;
  }
  return true;
}

std::optional<ResourceModule> ReadResourcePack(const std::filesystem::path& file, std::string* error) {
  std::string scratch;
  std::string& why = error ? *error : scratch;
  FileReadResult read = ReadRegularFile(file, kMaxContainerBytes);
  switch (read.status) {
    case FileReadStatus::kOk:
      break;
    case FileReadStatus::kMissing:
      why = "no such file";
      return std::nullopt;
    case FileReadStatus::kTooLarge:
      why = "larger than 1 GiB";
      return std::nullopt;
    case FileReadStatus::kUnreadable:
      why = "cannot be read";
      return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(read.contents.begin(), read.contents.end());
  read.contents = {};
  std::optional<ResourceModule> module = ResourceModule::Parse(std::move(bytes), &why);
  // Parse leaves the reason empty for a file without a footer; here that is an error as well and
  // needs a text.
  if (!module && why.empty()) why = "not a resource pack";
  return module;
}

// ---- the executable's own resources ------------------------------------------

EmbeddedResourceTable::EmbeddedResourceTable(const EmbeddedResource* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const EmbeddedResource& e = entries[i];
    // Each table object adds to the one shared table, and end points one past the last byte.
    EmbeddedTable().Add({e.type, e.id, e.language},
                        {e.begin, static_cast<std::size_t>(e.end - e.begin)});
  }
}

const ResourceModule& EmbeddedResources() { return EmbeddedTable(); }

// Falls back to the embedded resources whenever the bundle is absent or unusable, so the caller
// gets a module in every case. A file that cannot be opened gives no warning; a damaged bundle
// does.
ResourceModule LoadExecutableResources(const std::filesystem::path& executable, std::string* warning) {
  if (warning) warning->clear();
  ResourceModule result = EmbeddedTable();
  if (executable.empty()) return result;
  // O_NONBLOCK keeps the open from hanging on a FIFO; the S_ISREG test below then passes over
  // anything that is not a regular file.
  const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return result;
  struct stat st {};
  std::uint8_t footer[kFooterSize];
  std::string why;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= kFooterSize) {
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    const bool hasFooter = ReadAt(fd, fileSize - kFooterSize, footer, kFooterSize) && HasMagic(footer);
    if (!hasFooter) {
      // Without its footer a bundle cut short looks like no bundle at all; the
      // bytes it leaves after the program give it away.
      const std::optional<std::uint64_t> programEnd = ElfImageEnd(fd, fileSize);
      // If the image ends at 5000 and the file has 5030 bytes, 30 are reported. A file that is not
      // ELF gives no end and therefore no warning.
      if (programEnd && *programEnd < fileSize) {
        why = std::to_string(fileSize - *programEnd) +
              " bytes follow the program without a bundle footer (a bundle cut short?)";
      }
    } else {
      const Footer f = ReadFooter(footer);
      why = CheckFooter(f, fileSize);
      if (why.empty()) {
        // Only the container is read; its footer comes along at the end.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f.containerSize));
        if (!ReadAt(fd, fileSize - f.containerSize, bytes.data(), bytes.size())) {
          why = "read error";
        } else if (std::optional<ResourceModule> bundle = ResourceModule::Parse(std::move(bytes), &why)) {
          // Reached only after the whole bundle has parsed, so a damaged one never replaces some
          // of the embedded entries.
          result.Overlay(*bundle);
        }
      }
    }
  }
  ::close(fd);
  if (warning) *warning = why;
  return result;
}

// Loads once, at the first call, and returns the same module from then on, so the warning is
// printed at most once and later changes to the file are not seen.
const ResourceModule& ExecutableResources() {
  static const ResourceModule module = [] {
    const std::filesystem::path exe = ExecutablePath();
    std::string warning;
    ResourceModule m = LoadExecutableResources(exe, &warning);
    if (!warning.empty()) {
      std::fprintf(stderr, "vellumine: ignoring the resource bundle appended to %s: %s\n", exe.c_str(), warning.c_str());
    }
    return m;
  }();
  return module;
}

// ---- resource modules ----------------------------------------------------------

std::optional<std::string> ModulePackName(std::string_view name) {
  // Without separators the pack lies directly in a search directory. Two dots in a row are refused
  // anywhere, so "a..b" fails too.
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos || name.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string base(name);
  if (base.size() >= 4) {
    std::string ext = base.substr(base.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // "Art.DLL" becomes "Art.pack": the extension is matched without regard to case, and the rest
    // keeps its spelling. A bare ".dll" leaves nothing and is refused below.
    if (ext == ".dll") base.resize(base.size() - 4);
  }
  if (base.empty() || base == ".") return std::nullopt;
  return base + ".pack";
}

std::vector<std::filesystem::path> ModuleSearchPath() {
  if (Modules().searchOverride) return *Modules().searchOverride;
  std::vector<std::filesystem::path> dirs;
  const std::filesystem::path exe = ExecutablePath();
  if (!exe.empty()) dirs.push_back(exe.parent_path());
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset, and HOME is tried instead. The order of the list
  // matters: LoadModule takes the first usable pack.
  if (xdg && xdg[0] == '/') {
    dirs.push_back(std::filesystem::path(xdg) / "vellumine");
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    dirs.push_back(std::filesystem::path(home) / ".local" / "share" / "vellumine");
  }
  dirs.emplace_back("/usr/share/vellumine");
  return dirs;
}

void SetModuleSearchPathOverride(std::optional<std::vector<std::filesystem::path>> dirs) {
  Modules().searchOverride = std::move(dirs);
  // Cached results, misses included, came from the old directories. Modules that callers still
  // hold stay alive through their shared pointers.
  Modules().modules.clear();
}

std::shared_ptr<const ResourceModule> LoadModule(std::string_view name) {
  const std::optional<std::string> pack = ModulePackName(name);
  if (!pack) return nullptr;
  // Module names compare without regard to case (as the system they come
  // from does): the pack is looked for under its own name, then in lower case.
  std::string lower = *pack;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  auto& cache = Modules().modules;
  // A hit may be null: a module that was not found is not searched for again until the search path
  // is set anew.
  if (const auto it = cache.find(lower); it != cache.end()) return it->second;
  std::vector<std::string> names{*pack};
  if (lower != *pack) names.push_back(lower);
  std::shared_ptr<const ResourceModule> found;
  for (const std::filesystem::path& dir : ModuleSearchPath()) {
    for (const std::string& candidate : names) {
      const std::filesystem::path file = dir / candidate;
      std::error_code ec;
      // Once a pack is loaded, the remaining spelling is skipped. A file whose existence cannot be
      // determined counts as missing.
      if (found || !std::filesystem::exists(file, ec)) continue;
      std::string why;
      if (std::optional<ResourceModule> module = ReadResourcePack(file, &why)) {
        found = std::make_shared<const ResourceModule>(std::move(*module));
      } else {
        // A damaged pack does not end the search; the other spelling and later directories still
        // get their turn.
        std::fprintf(stderr, "vellumine: skipping the resource pack %s: %s\n", file.c_str(), why.c_str());
      }
    }
    if (found) break;
  }
  cache.emplace(lower, found);
  return found;
}

}  // namespace vel
