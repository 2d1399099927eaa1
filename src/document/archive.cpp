/*
 * Decodes little-endian values, strings and embedded files from a file stream or a block of
 * memory, and encodes the same forms into a byte vector. The reader's methods all draw on one
 * ResourceBuffer, whose fail flag sticks: after a short read, later reads deliver nothing until
 * the source is set anew. A caller can therefore run a series of reads and test for failure at the
 * end. Larger forms are built from smaller ones, so each write must keep the field order of its
 * matching read.
 */
#include "document/archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <stdexcept>

namespace vel {

static_assert(std::endian::native == std::endian::little,
              "the archive copies little-endian values as they are in memory");

// ---- ResourceBuffer ----------------------------------------------------------

void ResourceBuffer::SetMemory(const std::uint8_t* begin, const std::uint8_t* end) {
  begin_ = pos_ = begin;
  // A null begin leaves pos_ null too, which the other methods take as file mode.
  end_ = (begin && end >= begin) ? end : begin;
  failed_ = false;
}

bool ResourceBuffer::OpenFile(const std::string& path) {
  Close();
  // pos_ doubles as the mode flag, so it is cleared before the checks; an open that fails has
  // still dropped the earlier memory block.
  begin_ = pos_ = end_ = nullptr;
  // A directory or a device would open as a stream but has no meaningful size.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  stream_.open(path, std::ios::binary);
  if (!stream_) return false;
  stream_.seekg(0, std::ios::end);
  const auto size = stream_.tellg();
  stream_.seekg(0, std::ios::beg);
  // A failed tellg gives -1, which counts as an empty file here instead of turning into a huge
  // unsigned size.
  streamSize_ = size < 0 ? 0 : static_cast<std::size_t>(size);
  streamPos_ = 0;
  failed_ = false;
  return true;
}

void ResourceBuffer::Close() {
  if (stream_.is_open()) stream_.close();
  // Drops the end and error bits the last file left; failed_ is separate and keeps its value.
  stream_.clear();
  streamSize_ = streamPos_ = 0;
}

std::size_t ResourceBuffer::Remaining() const {
  if (failed_) return 0;
  if (pos_) return static_cast<std::size_t>(end_ - pos_);
  return streamSize_ - streamPos_;
}

std::size_t ResourceBuffer::Position() const {
  if (pos_) return static_cast<std::size_t>(pos_ - begin_);
  return streamPos_;
}

const std::uint8_t* ResourceBuffer::Take(std::size_t n) {
  if (!pos_) return nullptr;
  // Comparing n with the bytes left avoids forming a pointer past the block. With 3 bytes left and
  // n = 4 the position stays put, but the fail flag makes those 3 bytes unreadable.
  if (failed_ || static_cast<std::size_t>(end_ - pos_) < n) {
    failed_ = true;
    return nullptr;
  }
  const std::uint8_t* p = pos_;
  pos_ += n;
  return p;
}

bool ResourceBuffer::Read(void* dst, std::size_t n) {
  if (failed_) return false;
  if (pos_) {
    const std::uint8_t* p = Take(n);
    if (!p) return false;
    // An empty destination may have a null address, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(dst, p, n);
    return true;
  }
  if (!stream_.is_open() || streamSize_ - streamPos_ < n) {
    failed_ = true;
    return false;
  }
  stream_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
  // The size was measured at opening, so a file that has shrunk since then comes up short here.
  if (static_cast<std::size_t>(stream_.gcount()) != n) {
    failed_ = true;
    return false;
  }
  streamPos_ += n;
  return true;
}

// ---- DS_IOF_R<ResourceBuffer> -------------------------------------------------

namespace {

// Large copies whose destination lies just after the source modulo 4 KiB are
// made in pieces: some processors run the string-move instruction (which memcpy
// uses for mid-sized blocks) more than ten times slower for that placement, and
// pieces this small take memcpy's vector loop instead.
constexpr std::size_t kCopyPiece = 2048;

bool NeedsPieces(const void* dst, const void* src, std::size_t n) {
  // The unsigned difference wraps when dst lies below src, and the mask still gives the right
  // distance modulo 4096. For dst 0x5010 and src 0x3000 it is 0x10, so a copy of 5000 bytes goes
  // in pieces of 2048, 2048 and 904.
  const auto delta = (reinterpret_cast<std::uintptr_t>(dst) - reinterpret_cast<std::uintptr_t>(src)) & 4095;
  return n > kCopyPiece && delta < 64;
}

void CopyBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (!NeedsPieces(dst, src, n)) {
    std::memcpy(dst, src, n);
    return;
  }
  for (std::size_t done = 0; done < n; done += kCopyPiece) {
    std::memcpy(dst + done, src + done, std::min(kCopyPiece, n - done));
  }
}

// Fills a new byte vector straight from the block, without zeroing it first.
void AssignBytes(std::vector<std::uint8_t>& out, const std::uint8_t* src, std::size_t n) {
  std::vector<std::uint8_t> value;
  // Reserving first fixes the address that NeedsPieces tests and keeps the inserts below from
  // reallocating.
  value.reserve(n);
  if (!NeedsPieces(value.data(), src, n)) {
    value.assign(src, src + n);
  } else {
    for (std::size_t done = 0; done < n; done += kCopyPiece) {
      value.insert(value.end(), src + done, src + done + std::min(kCopyPiece, n - done));
    }
  }
  out = std::move(value);
}

template <class T>
void ReadValue(ResourceBuffer& src, T& out) {
  T tmp;
  // Going through a temporary keeps out unchanged when the read fails.
  if (src.Read(&tmp, sizeof tmp)) out = tmp;
}

}  // namespace

template <class Container>
bool DS_IOF_R<ResourceBuffer>::ReadInto(Container& out, std::size_t count) {
  using Unit = typename Container::value_type;
  const std::size_t bytes = count * sizeof(Unit);  // count < 2^31: no overflow
  // Checked before allocating, so a length the data cannot hold costs nothing.
  if (source_->Remaining() < bytes) {
    source_->Fail();
    return false;
  }
  // Both callers pass a count above zero and the size was checked above, so null here means file
  // mode, not a short block.
  if (const std::uint8_t* p = source_->Take(bytes)) {
    // Memory mode: one copy straight from the block, no zero fill first.
    if constexpr (sizeof(Unit) == 1) {
      AssignBytes(out, p, bytes);
    } else {
      Container value(count, Unit{});
      CopyBytes(reinterpret_cast<std::uint8_t*>(value.data()), p, bytes);
      out = std::move(value);
    }
    return true;
  }
  Container value(count, Unit{});
  if (!source_->Read(value.data(), bytes)) return false;
  out = std::move(value);
  return true;
}

void DS_IOF_R<ResourceBuffer>::ReadString(ds_string& out) {
  std::uint8_t header[4];
  if (!source_->Read(header, sizeof header)) return;  // three markers, never compared, then the length byte
  std::uint32_t length = header[3];
  // 0xFF and 0xFFFF are escapes to the next wider length: 300 units are stored as FF 2C 01, and
  // 70000 as FF FF FF followed by four bytes.
  if (length == 0xFF) {
    std::uint16_t word = 0;
    if (!source_->Read(&word, sizeof word)) return;
    length = word;
    if (length == 0xFFFF) {
      if (!source_->Read(&length, sizeof length)) return;
    }
  }
  // The code units plus a terminator must fit a 32-bit byte count: an absurd
  // length is an allocation failure that document loading reports.
  if ((static_cast<std::uint64_t>(length) + 1) * 2 > std::numeric_limits<std::uint32_t>::max()) {
    throw std::bad_alloc();
  }
  if (length == 0) return;  // an empty stored string leaves the destination as it was
  ReadInto(out, length);
}

void DS_IOF_R<ResourceBuffer>::ReadBlob(FileData& out) {
  std::uint32_t n = 0;
  if (!source_->Read(&n, sizeof n)) return;
  if (n > 0) {
    // Returning before size is set keeps it in step with the old data, which ReadInto left alone.
    if (!ReadInto(out.data, n)) return;
  } else {
    out.data.clear();  // size and data stay in step
  }
  out.size = n;
  ReadString(out.name);
}

void DS_IOF_R<ResourceBuffer>::ReadFileData(FileData& out) {
  // No check is needed between the steps, since a failure here makes the following reads deliver
  // nothing.
  ReadValue(*source_, out.resourceId);
  ReadString(out.module);
  ReadBlob(out);
}

void DS_IOF_R<ResourceBuffer>::ReadInt64(std::uint64_t& out) {
  std::uint32_t halves[2];
  if (!source_->Read(halves, sizeof halves)) return;
  // The low half comes first: 01 00 00 00 02 00 00 00 gives 0x0000000200000001.
  out = static_cast<std::uint64_t>(halves[0]) | (static_cast<std::uint64_t>(halves[1]) << 32);
}

void DS_IOF_R<ResourceBuffer>::ReadFloat(float& out) { ReadValue(*source_, out); }

void DS_IOF_R<ResourceBuffer>::ReadIntPair(std::int32_t& first, std::int32_t& second) {
  std::int32_t pair[2];
  // One read covers both values, so either both change or neither does.
  if (!source_->Read(pair, sizeof pair)) return;
  first = pair[0];
  second = pair[1];
}

void DS_IOF_R<ResourceBuffer>::ReadDword(std::uint32_t& out) { ReadValue(*source_, out); }
void DS_IOF_R<ResourceBuffer>::ReadUInt(std::uint32_t& out) { ReadValue(*source_, out); }
void DS_IOF_R<ResourceBuffer>::ReadChar(std::uint8_t& out) { ReadValue(*source_, out); }
// The stored byte is passed on as it is, not reduced to 0 or 1.
void DS_IOF_R<ResourceBuffer>::ReadBool(std::uint8_t& out) { ReadValue(*source_, out); }
void DS_IOF_R<ResourceBuffer>::ReadInt(std::int32_t& out) { ReadValue(*source_, out); }

// ---- MemoryWriter --------------------------------------------------------------

void MemoryWriter::Put(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  // p must not point into bytes_, because growing the vector can move its contents.
  bytes_.insert(bytes_.end(), b, b + n);
}

void MemoryWriter::WriteString(const ds_string& v) {
  const std::uint8_t markers[3] = {0xFF, 0xFE, 0xFF};
  Put(markers, sizeof markers);
  const auto length = static_cast<std::uint32_t>(v.size());
  LengthWidth w = width_;
  if (w == LengthWidth::Auto) {
    // The limits are strict because the top value of each width is the escape: length 255 already
    // needs Word, and 65535 needs Dword.
    w = length < 0xFF ? LengthWidth::Byte : length < 0xFFFF ? LengthWidth::Word : LengthWidth::Dword;
  }
  // A fixed width too narrow for the length falls back to the wider form.
  if (w == LengthWidth::Byte && length >= 0xFF) w = LengthWidth::Word;
  // Must follow the Byte check: with a fixed Byte width, 70000 units step to Word there and to
  // Dword here.
  if (w == LengthWidth::Word && length >= 0xFFFF) w = LengthWidth::Dword;
  if (w == LengthWidth::Byte) {
    WriteChar(static_cast<std::uint8_t>(length));
  } else {
    WriteChar(0xFF);
    if (w == LengthWidth::Word) {
      const auto word = static_cast<std::uint16_t>(length);
      Put(&word, sizeof word);
    } else {
      const std::uint16_t escape = 0xFFFF;
      Put(&escape, sizeof escape);
      Put(&length, sizeof length);
    }
  }
  Put(v.data(), v.size() * sizeof(char16_t));
}

void MemoryWriter::WriteBlob(const FileData& v) {
  // Checked before this method writes anything, though WriteFileData has by then put out the id
  // and module. A size below data.size() is allowed, and only the first size bytes are written.
  if (v.size > v.data.size()) throw std::invalid_argument("FileData size exceeds its bytes");
  WriteUInt(v.size);
  if (v.size) Put(v.data.data(), v.size);
  WriteString(v.name);
}

void MemoryWriter::WriteFileData(const FileData& v) {
  WriteInt(v.resourceId);
  WriteString(v.module);
  WriteBlob(v);
}

void MemoryWriter::WriteInt64(std::uint64_t v) {
  const std::uint32_t halves[2] = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  Put(halves, sizeof halves);
}

void MemoryWriter::WriteFloat(float v) { Put(&v, sizeof v); }
void MemoryWriter::WriteIntPair(std::int32_t first, std::int32_t second) {
  // Two writes without padding give the same eight bytes that ReadIntPair takes in one read.
  Put(&first, sizeof first);
  Put(&second, sizeof second);
}
void MemoryWriter::WriteDword(std::uint32_t v) { Put(&v, sizeof v); }
void MemoryWriter::WriteUInt(std::uint32_t v) { Put(&v, sizeof v); }
void MemoryWriter::WriteChar(std::uint8_t v) { Put(&v, sizeof v); }
void MemoryWriter::WriteBool(std::uint8_t v) { Put(&v, sizeof v); }
void MemoryWriter::WriteInt(std::int32_t v) { Put(&v, sizeof v); }

}  // namespace vel
