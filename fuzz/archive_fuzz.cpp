// Feeds arbitrary bytes to the archive reads in an order chosen by the input.
//
// Input layout: [flags] [n] [n op bytes] [document bytes...]. The ops are run
// in turn, cyclically, over an exact-size heap copy of the document (so the
// sanitizer sees any byte read past the end), until the source has failed and a
// few more reads have shown that nothing more is delivered. Every delivered
// value is recorded; about one input in sixteen is also read from a file, and
// the two records must be the same. Flag bit 4 also reads the whole document
// as a persisted object through ArchiveReader.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/document/persist_fixture.h"
#include "document/archive.h"
#include "document/persist.h"

namespace {

using namespace vel;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "archive invariant violated: %s\n", what);
  __builtin_trap();
}

constexpr std::uint8_t kOps = 15;
constexpr int kMaxReads = 512;
constexpr int kReadsAfterFailure = 4;

// What a run delivered, encoded with the writer so it can be compared.
struct Record {
  MemoryWriter values;
  std::vector<std::size_t> positions;
  bool badAlloc = false;
};

template <class T>
bool Same(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One read chosen by `op`, checked against the failure rules and recorded.
void ReadOne(std::uint8_t op, ResourceBuffer& buf, DS_IOF_R<ResourceBuffer>& ar, ArchiveReader& reader,
             Record& rec) {
  const bool failedBefore = ar.Failed();
  const std::size_t before = buf.Position();
  // Scalars start from a sentinel; after a failure they must keep it.
  auto scalar = [&](auto sentinel, auto read, auto write) {
    auto v = sentinel;
    read(v);
    if (failedBefore && !Same(v, sentinel)) Violation("a read after failure delivered a value");
    if (!ar.Failed() && buf.Position() - before != sizeof(v)) {
      Violation("a scalar read consumed the wrong number of bytes");
    }
    write(v);
  };
  switch (op % kOps) {
    case 0: {
      ds_string s = u"sentinel";
      ar.ReadString(s);
      if (failedBefore && s != u"sentinel") Violation("string delivered after failure");
      rec.values.WriteString(s);
      break;
    }
    case 1:
      scalar(std::uint64_t{0x5A5A5A5A5A5A5A5Aull}, [&](std::uint64_t& v) { ar.ReadInt64(v); },
             [&](std::uint64_t v) { rec.values.WriteInt64(v); });
      break;
    case 2:
      scalar(std::uint32_t{0x7FC0BEEF}, [&](std::uint32_t& bits) {
        float f;
        std::memcpy(&f, &bits, 4);
        ar.ReadFloat(f);
        std::memcpy(&bits, &f, 4);
      }, [&](std::uint32_t v) { rec.values.WriteDword(v); });
      break;
    case 3: {
      std::int32_t a = 11, b = 22;
      ar.ReadIntPair(a, b);
      if (failedBefore && (a != 11 || b != 22)) Violation("pair delivered after failure");
      rec.values.WriteIntPair(a, b);
      break;
    }
    case 4:
      scalar(std::uint32_t{0xDEADBEEF}, [&](std::uint32_t& v) { ar.ReadDword(v); },
             [&](std::uint32_t v) { rec.values.WriteDword(v); });
      break;
    case 5:
      scalar(std::uint32_t{0xDEADBEEF}, [&](std::uint32_t& v) { ar.ReadUInt(v); },
             [&](std::uint32_t v) { rec.values.WriteUInt(v); });
      break;
    case 6:
      scalar(std::uint8_t{0xA5}, [&](std::uint8_t& v) { ar.ReadChar(v); },
             [&](std::uint8_t v) { rec.values.WriteChar(v); });
      break;
    case 7:
      scalar(std::uint8_t{0xA5}, [&](std::uint8_t& v) { ar.ReadBool(v); },
             [&](std::uint8_t v) { rec.values.WriteBool(v); });
      break;
    case 8:
      scalar(std::int32_t{-12345}, [&](std::int32_t& v) { ar.ReadInt(v); },
             [&](std::int32_t v) { rec.values.WriteInt(v); });
      break;
    case 9:
    case 10: {
      FileData fd;
      if (op % kOps == 9) {
        ar.ReadBlob(fd);
      } else {
        ar.ReadFileData(fd);
      }
      if (fd.size != fd.data.size()) Violation("blob size and data out of step");
      if (failedBefore && !(fd == FileData{})) Violation("blob delivered after failure");
      rec.values.WriteFileData(fd);
      break;
    }
    case 11: {
      std::uint32_t version = 0xABCD;
      reader.BeginLevel("DS_Level", version);
      reader.EndLevel();
      rec.values.WriteDword(version);
      break;
    }
    case 12: {
      reader.BeginObject("member");
      const auto name = reader.PeekClassName();
      rec.values.WriteString(FromUtf8(name.value_or("<none>")));
      if (op & 0x80) {  // sometimes the object is created and its level read
        std::uint32_t version = 0xABCD;
        reader.BeginLevel("DS_Level", version);
        rec.values.WriteDword(version);
      }
      reader.EndObject();
      break;
    }
    case 13: {
      std::uint32_t count = 0xABCD;
      reader.BeginList("list", count);
      if (count > buf.Remaining()) Violation("list count beyond the data");
      rec.values.WriteDword(count);
      reader.EndList();
      break;
    }
    case 14: {
      const std::uint64_t jump = (op >> 4) + 1;  // skip a few bytes as raw data
      std::uint8_t scratch[16];
      buf.Read(scratch, static_cast<std::size_t>(jump));
      break;
    }
    default:
      break;
  }
  if (failedBefore && buf.Position() != before) Violation("a read after failure moved the position");
  if (ar.Failed() && buf.Remaining() != 0) Violation("failed source still reports bytes");
}

Record Run(const std::uint8_t* ops, std::size_t nOps, ResourceBuffer& buf, std::size_t docSize) {
  Record rec;
  DS_IOF_R<ResourceBuffer> ar(buf);
  ArchiveReader reader(ar);
  int afterFailure = 0;
  try {
    for (int i = 0; i < kMaxReads && afterFailure < kReadsAfterFailure; ++i) {
      ReadOne(ops[static_cast<std::size_t>(i) % nOps], buf, ar, reader, rec);
      if (buf.Position() > docSize) Violation("position past the end");
      rec.positions.push_back(buf.Position());
      if (ar.Failed()) ++afterFailure;
    }
  } catch (const std::bad_alloc&) {
    rec.badAlloc = true;  // an absurd string length; document loading reports it
  }
  return rec;
}

void ReadFake(ResourceBuffer& buf) {
  DS_IOF_R<ResourceBuffer> ar(buf);
  ArchiveReader reader(ar);
  fixture::FakeDerived f;
  try {
    f.Persist(reader);
  } catch (const std::bad_alloc&) {
  } catch (const std::runtime_error&) {  // an unknown class name in the polymorphic list
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t nOps = data[1] % 32 + 1;
  if (size < 2 + nOps) return 0;
  const std::uint8_t* ops = data + 2;
  const std::size_t docSize = size - 2 - nOps;
  auto doc = std::make_unique<std::uint8_t[]>(docSize);  // exactly the document, no slack
  if (docSize) std::memcpy(doc.get(), ops + nOps, docSize);

  ResourceBuffer memory;
  memory.SetMemory(doc.get(), doc.get() + docSize);
  const Record inMemory = Run(ops, nOps, memory, docSize);

  if ((flags & 0x0F) == 0) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("vellumine_archive_fuzz_" + std::to_string(::getpid()))).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(doc.get()), static_cast<std::streamsize>(docSize));
    ResourceBuffer file;
    if (!file.OpenFile(path)) Violation("cannot open the temporary file");
    const Record fromFile = Run(ops, nOps, file, docSize);
    if (fromFile.values.Bytes() != inMemory.values.Bytes() || fromFile.positions != inMemory.positions ||
        fromFile.badAlloc != inMemory.badAlloc) {
      Violation("file mode and memory mode disagree");
    }
  }

  if (flags & 0x10) {
    ResourceBuffer again;
    again.SetMemory(doc.get(), doc.get() + docSize);
    ReadFake(again);
  }
  return 0;
}
