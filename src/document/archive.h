#pragma once
// The archive: little-endian primitives with no padding, read from a byte
// source. Every persisted value of a scene document goes through these slots.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "document/ds_string.h"

namespace vel {

// An embedded file: its bytes with the name, module and resource id they came from.
struct FileData {
  ds_string name;                 // name of the embedded file (may be empty)
  std::vector<std::uint8_t> data; // the bytes; empty when size is 0 (reads keep data.size() == size)
  std::uint32_t size = 0;         // byte count of data
  std::int32_t resourceId = 0;    // id inside `module`; 0 when the bytes came from a file
  ds_string module;               // e.g. "common_res.dll"; empty for a file

  bool operator==(const FileData&) const = default;
};

// The abstract archive. Write slot k mirrors read slot k + 11 and produces the
// bytes that read consumes. Writes do nothing by default; reads are abstract.
class DS_IOF_Virtual {
 public:
  virtual ~DS_IOF_Virtual() = default;

  virtual void WriteFileData(const FileData&) {}
  virtual void WriteBlob(const FileData&) {}
  virtual void WriteString(const ds_string&) {}
  virtual void WriteInt64(std::uint64_t) {}
  virtual void WriteFloat(float) {}
  virtual void WriteIntPair(std::int32_t, std::int32_t) {}
  virtual void WriteDword(std::uint32_t) {}
  virtual void WriteUInt(std::uint32_t) {}
  virtual void WriteChar(std::uint8_t) {}
  virtual void WriteBool(std::uint8_t) {}
  virtual void WriteInt(std::int32_t) {}

  virtual void ReadFileData(FileData& out) = 0;
  virtual void ReadBlob(FileData& out) = 0;
  virtual void ReadString(ds_string& out) = 0;
  virtual void ReadInt64(std::uint64_t& out) = 0;
  virtual void ReadFloat(float& out) = 0;
  virtual void ReadIntPair(std::int32_t& first, std::int32_t& second) = 0;
  virtual void ReadDword(std::uint32_t& out) = 0;
  virtual void ReadUInt(std::uint32_t& out) = 0;
  virtual void ReadChar(std::uint8_t& out) = 0;
  virtual void ReadBool(std::uint8_t& out) = 0;
  virtual void ReadInt(std::int32_t& out) = 0;

  // True once a read ran past the end of the data; every later read then
  // delivers nothing.
  virtual bool Failed() const { return false; }
  // Bytes that can still be read (SIZE_MAX when the archive cannot tell).
  // Lets a reader reject a count that the rest of the data cannot hold.
  virtual std::size_t Remaining() const { return SIZE_MAX; }
  // Enters the fail state, as a read past the end would.
  virtual void MarkFailed() {}
};

// The byte source: an input file stream that can be redirected to a block of
// memory. In memory mode reads copy straight from the block.
class ResourceBuffer {
 public:
  ResourceBuffer() = default;
  ResourceBuffer(const ResourceBuffer&) = delete;
  ResourceBuffer& operator=(const ResourceBuffer&) = delete;

  // Memory mode over [begin, end); the bytes are not owned and must outlive
  // the reads. Clears the fail state. An inverted range counts as empty.
  void SetMemory(const std::uint8_t* begin, const std::uint8_t* end);
  // File mode over a regular file (leaves memory mode); false when the file
  // cannot be opened.
  bool OpenFile(const std::string& path);
  // Closes the stream side; memory mode, if set, stays.
  void Close();

  // Copies n bytes to dst, or delivers nothing (dst untouched) and enters the
  // fail state when fewer than n remain or the source already failed.
  bool Read(void* dst, std::size_t n);
  // Memory mode only: the address of the next n bytes, consumed; null (and
  // nothing consumed) in file mode. When fewer than n remain it enters the
  // fail state and returns null. Lets a caller copy once, straight from the block.
  const std::uint8_t* Take(std::size_t n);
  // Enters the fail state.
  void Fail() { failed_ = true; }
  bool InMemory() const { return pos_ != nullptr; }
  // Bytes that can still be read (0 once failed).
  std::size_t Remaining() const;
  bool Failed() const { return failed_; }
  // Offset of the next byte from the start of the source.
  std::size_t Position() const;

 private:
  std::ifstream stream_;
  std::size_t streamSize_ = 0;
  std::size_t streamPos_ = 0;
  const std::uint8_t* begin_ = nullptr;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool failed_ = false;
};

// The archive over a byte source it refers to but does not own.
template <class Source>
class DS_IOF_R;

template <>
class DS_IOF_R<ResourceBuffer> final : public DS_IOF_Virtual {
 public:
  explicit DS_IOF_R(ResourceBuffer& source) : source_(&source) {}

  void ReadFileData(FileData& out) override;
  void ReadBlob(FileData& out) override;
  void ReadString(ds_string& out) override;
  void ReadInt64(std::uint64_t& out) override;
  void ReadFloat(float& out) override;
  void ReadIntPair(std::int32_t& first, std::int32_t& second) override;
  void ReadDword(std::uint32_t& out) override;
  void ReadUInt(std::uint32_t& out) override;
  void ReadChar(std::uint8_t& out) override;
  void ReadBool(std::uint8_t& out) override;
  void ReadInt(std::int32_t& out) override;
  bool Failed() const override { return source_->Failed(); }
  std::size_t Remaining() const override { return source_->Remaining(); }
  void MarkFailed() override { source_->Fail(); }

 private:
  // Replaces `out` with the next `count` elements of the source, or enters the
  // fail state and leaves `out` untouched when fewer bytes remain.
  template <class Container>
  bool ReadInto(Container& out, std::size_t count);

  ResourceBuffer* source_;
};

// Writes the mirror encodings into a growing byte vector. Used by the
// authoring tool and the tests; the player never writes. Its reads deliver nothing.
class MemoryWriter final : public DS_IOF_Virtual {
 public:
  // String length encoding to use: the shortest that fits (Auto), or a fixed
  // width, since readers accept all three whatever the writer chose.
  enum class LengthWidth { Auto, Byte, Word, Dword };

  void WriteFileData(const FileData& v) override;
  void WriteBlob(const FileData& v) override;
  void WriteString(const ds_string& v) override;
  void WriteInt64(std::uint64_t v) override;
  void WriteFloat(float v) override;
  void WriteIntPair(std::int32_t first, std::int32_t second) override;
  void WriteDword(std::uint32_t v) override;
  void WriteUInt(std::uint32_t v) override;
  void WriteChar(std::uint8_t v) override;
  void WriteBool(std::uint8_t v) override;
  void WriteInt(std::int32_t v) override;

  void ReadFileData(FileData&) override {}
  void ReadBlob(FileData&) override {}
  void ReadString(ds_string&) override {}
  void ReadInt64(std::uint64_t&) override {}
  void ReadFloat(float&) override {}
  void ReadIntPair(std::int32_t&, std::int32_t&) override {}
  void ReadDword(std::uint32_t&) override {}
  void ReadUInt(std::uint32_t&) override {}
  void ReadChar(std::uint8_t&) override {}
  void ReadBool(std::uint8_t&) override {}
  void ReadInt(std::int32_t&) override {}

  void SetLengthWidth(LengthWidth w) { width_ = w; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

 private:
  void Put(const void* p, std::size_t n);
  std::vector<std::uint8_t> bytes_;
  LengthWidth width_ = LengthWidth::Auto;
};

}  // namespace vel
