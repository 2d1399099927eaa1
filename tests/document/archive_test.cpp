/*
 * Checks the binary archive format byte by byte: strings, blobs, numbers, class headers and list
 * counts. Expected bytes are written by hand or produced by a MemoryWriter, opened as a Source and
 * read through its Archive(); the tests then compare the value, the bytes consumed and the failure
 * flag. Truncation tests preload targets with sentinels, so an untouched target can be told from a
 * delivered one. Tests with huge lengths reset the allocation probe just before the read, because
 * its maximum is global and would otherwise include the setup.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "allocation_probe.h"
#include "archive_test.h"
#include "document/persist.h"

namespace vel {
namespace {

using testing::Bytes;
using testing::Mode;
using testing::Source;
using testing::Written;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the code units in host byte order, two bytes each, so the result matches the stored
// low-byte-first form only on a little-endian host.
Bytes Utf16Bytes(const ds_string& s) {
  Bytes out(s.size() * 2);
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

// Every read test runs over memory and over a file: the two modes must agree.
class ArchiveRead : public ::testing::TestWithParam<Mode> {
 protected:
  Source Open(const Bytes& bytes) { return Source(bytes, GetParam()); }
};

// Inside vel, a plain testing names vel::testing, so GoogleTest's own names need the leading
// colons. The lambda turns the mode into a readable test name suffix.
INSTANTIATE_TEST_SUITE_P(Modes, ArchiveRead, ::testing::Values(Mode::Memory, Mode::File),
                         [](const auto& param) { return param.param == Mode::Memory ? "Memory" : "File"; });

// ---- strings -------------------------------------------------------------------

struct LengthCase {
  std::size_t length;
  Bytes header;  // markers and length field the writer must choose
};

// The lengths sit on both sides of each switch of form. A byte of 0xFF announces a 16-bit field,
// so 254 is the largest one-byte length; a 16-bit 0xFFFF announces a 32-bit field, so 65534 is the
// largest two-byte length. 70000 is 0x00011170, stored as 70 11 01 00 after both escapes.
TEST_P(ArchiveRead, StringUsesShortestLengthFieldAndReadsBack) {
  const LengthCase cases[] = {
      {1, {0xFF, 0xFE, 0xFF, 0x01}},
      {254, {0xFF, 0xFE, 0xFF, 0xFE}},
      {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
      {65534, {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}},
      {65535, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ds_string text(c.length, u'x');
    text[0] = u'\u00e9';
    const Bytes bytes = Written([&](MemoryWriter& w) { w.WriteString(text); });
    EXPECT_EQ(bytes, Concat({c.header, Utf16Bytes(text)}));

    // Reading back what was just compared ties both directions to the same bytes, and the consumed
    // count shows that the reader stops exactly at the end of the text.
    Source src = Open(bytes);
    ds_string read;
    src.Archive().ReadString(read);
    EXPECT_EQ(read, text);
    EXPECT_EQ(src.Consumed(), bytes.size());
    EXPECT_FALSE(src.Archive().Failed());
  }
}

// The reader has to accept a wider length field than the text needs, which the writer does not
// choose by itself, so SetLengthWidth forces each form.
TEST_P(ArchiveRead, StringAcceptsEveryLengthFormWhateverTheLength) {
  using W = MemoryWriter::LengthWidth;
  // Header sizes include the three marker bytes and the escapes: 3+1 = 4, 3+1+2 = 6 and 3+1+2+4 =
  // 10. A one-unit string in the widest form therefore takes 12 bytes.
  const struct {
    W width;
    std::size_t header;
  } forms[] = {{W::Byte, 4}, {W::Word, 6}, {W::Dword, 10}};
  for (const std::size_t length : {1u, 3u, 254u}) {
    for (const auto& form : forms) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " header " << form.header);
      const ds_string text(length, u'q');
      MemoryWriter w;
      w.SetLengthWidth(form.width);
      w.WriteString(text);
      // Proves that the forced width took effect; otherwise the read below could pass while
      // testing the short form three times.
      ASSERT_EQ(w.Bytes().size(), form.header + 2 * length);
      Source src = Open(w.Bytes());
      ds_string read;
      src.Archive().ReadString(read);
      EXPECT_EQ(read, text);
      EXPECT_EQ(src.Consumed(), w.Bytes().size());
    }
  }
}

// The length byte 0x0B counts 11 code units, not bytes, so the whole string takes 4 + 22 = 26
// bytes.
TEST_P(ArchiveRead, HeaderStringOfADocument) {
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0x0B, 0x44, 0x00, 0x4F, 0x00, 0x5A, 0x00, 0x20, 0x00, 0x76, 0x00,
                       0x20, 0x00, 0x34, 0x00, 0x2E, 0x00, 0x30, 0x00, 0x2E, 0x00, 0x30, 0x00};
  Source src = Open(bytes);
  ds_string read;
  src.Archive().ReadString(read);
  EXPECT_EQ(read, u"DOZ v 4.0.0");
  EXPECT_EQ(src.Consumed(), 26u);
  EXPECT_EQ(Written([](MemoryWriter& w) { w.WriteString(u"DOZ v 4.0.0"); }), bytes);
}

// A stored length of zero leaves the target as it was instead of clearing it, so a caller that
// needs an empty result must pass an empty string. The trailing 0x2A shows that the reader is
// positioned right after the four header bytes.
TEST_P(ArchiveRead, EmptyStoredStringKeepsTheOldValue) {
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0x00, /* next */ 0x2A};
  EXPECT_EQ(Written([](MemoryWriter& w) { w.WriteString(u""); }), Bytes(bytes.begin(), bytes.begin() + 4));
  Source src = Open(bytes);
  ds_string read = u"keep me";
  src.Archive().ReadString(read);
  EXPECT_EQ(read, u"keep me");
  EXPECT_EQ(src.Consumed(), 4u);
  std::uint8_t next = 0;
  src.Archive().ReadChar(next);
  EXPECT_EQ(next, 0x2A);
}

// The first three bytes differ from the FF FE FF the writer emits, yet the read succeeds: they are
// skipped by count, and the fourth byte, 2, is taken as the length.
TEST_P(ArchiveRead, StringMarkersAreNeverCompared) {
  Source src = Open({0x00, 0x12, 0x34, 0x02, 'h', 0, 'i', 0});
  ds_string read;
  src.Archive().ReadString(read);
  EXPECT_EQ(read, u"hi");
  EXPECT_FALSE(src.Archive().Failed());
}

// ---- blobs and embedded files ---------------------------------------------------------

TEST_P(ArchiveRead, EmptyBlobConsumesSizeAndNameAndLeavesDataAbsent) {
  const Bytes bytes = Concat({{0, 0, 0, 0}, Written([](MemoryWriter& w) { w.WriteString(u"none.bin"); })});
  Source src = Open(bytes);
  FileData fd;
  fd.data = {9, 9};  // stale bytes from an earlier read must not outlive size 0
  fd.size = 2;
  src.Archive().ReadBlob(fd);
  // Size field, string header, then eight code units of the name: the name follows even when there
  // are no data bytes, and skipping it would misplace the next read.
  EXPECT_EQ(src.Consumed(), 4u + 4u + 16u);
  EXPECT_EQ(fd.size, 0u);
  EXPECT_TRUE(fd.data.empty());
  EXPECT_EQ(fd.name, u"none.bin");
}

TEST_P(ArchiveRead, FileDataReadsIdModuleSizeBytesAndName) {
  const Bytes bytes = Concat({{0x2D, 0x01, 0, 0},  // resource id 301
                              Written([](MemoryWriter& w) { w.WriteString(u"common_res.dll"); }),
                              {3, 0, 0, 0, 0xAA, 0xBB, 0xCC},
                              Written([](MemoryWriter& w) { w.WriteString(u"a.fx"); })});
  Source src = Open(bytes);
  FileData fd;
  src.Archive().ReadFileData(fd);
  EXPECT_EQ(src.Consumed(), bytes.size());
  EXPECT_EQ(fd.resourceId, 301);
  EXPECT_EQ(fd.module, u"common_res.dll");
  EXPECT_EQ(fd.size, 3u);
  EXPECT_EQ(fd.data, (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(fd.name, u"a.fx");

  // The writer produces the same bytes; a blob is the same without id and module.
  EXPECT_EQ(Written([&](MemoryWriter& w) { w.WriteFileData(fd); }), bytes);
  // The blob starts after the 4-byte id, the 4-byte string header and the 28 bytes of the 14-unit
  // module name, at offset 36.
  EXPECT_EQ(Written([&](MemoryWriter& w) { w.WriteBlob(fd); }),
            Bytes(bytes.begin() + 4 + 4 + 28, bytes.end()));
}

TEST(ArchiveMemory, LargeBlobsCopyExactlyWhereverTheyLie) {
  // Large copies take a different path for some placements of source and
  // destination; sweeping the source across a page reaches all of them.
  FileData fd;
  // The extra 3 bytes leave a tail that is not a multiple of any wider copy unit.
  fd.size = 100 * 1024 + 3;
  fd.data.resize(fd.size);
  // i * 7 alone repeats every 256 bytes, so a block copied from the wrong place could still look
  // right. Adding i >> 11 changes the pattern every 2 KiB and exposes such a shift.
  for (std::size_t i = 0; i < fd.size; ++i) fd.data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
  const Bytes blob = Written([&](MemoryWriter& w) { w.WriteBlob(fd); });
  Bytes page(blob.size() + 4096);
  // The blob starts at 256 positions, 16 bytes apart; its data lies 4 bytes further on, behind the
  // size field. The 4096 spare bytes in page keep the last position, 4080, within the buffer.
  for (std::size_t offset = 0; offset < 4096; offset += 16) {
    std::copy(blob.begin(), blob.end(), page.begin() + static_cast<std::ptrdiff_t>(offset));
    ResourceBuffer buf;
    buf.SetMemory(page.data() + offset, page.data() + offset + blob.size());
    DS_IOF_R<ResourceBuffer> ar(buf);
    FileData read;
    ar.ReadBlob(read);
    ASSERT_EQ(read.data, fd.data) << "offset " << offset;
  }
}

// ---- numbers --------------------------------------------------------------------------

TEST_P(ArchiveRead, IntPairAndInt64ConsumeTheSameEightBytes) {
  const Bytes bytes = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  Source a = Open(bytes);
  std::int32_t first = 0, second = 0;
  a.Archive().ReadIntPair(first, second);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(a.Consumed(), 8u);

  Source b = Open(bytes);
  std::uint64_t wide = 0;
  b.Archive().ReadInt64(wide);
  EXPECT_EQ(wide, 0xFFFFFFFF00000001ull);  // low half first
  EXPECT_EQ(b.Consumed(), 8u);
}

// The same four bytes appear three times, once for each reader: 0xFFFFFFFE comes out as 4294967294
// from the unsigned reads and as -2 from the signed one.
TEST_P(ArchiveRead, DwordUIntAndIntDifferOnlyInSignedness) {
  const Bytes bytes = {0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF};
  Source src = Open(bytes);
  std::uint32_t dw = 0, ui = 0;
  std::int32_t i = 0;
  src.Archive().ReadDword(dw);
  src.Archive().ReadUInt(ui);
  src.Archive().ReadInt(i);
  EXPECT_EQ(dw, 0xFFFFFFFEu);
  EXPECT_EQ(ui, 0xFFFFFFFEu);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(src.Consumed(), 12u);
}

// ---- truncation -----------------------------------------------------------------------

// One primitive: how to write a sample, and how to read into a sentinel and
// tell whether the sentinel changed.
struct Primitive {
  const char* name;
  std::function<void(MemoryWriter&)> write;
  std::function<bool(DS_IOF_Virtual&)> readChangesSentinel;
};

// Builds a probe for a reader that fills one reference. The sentinel must differ from the sample's
// stored value, as 77 does from 0x11223344, or a successful read would look like no change. T
// needs a working ==, so NaN would not do as a sentinel.
template <class T>
std::function<bool(DS_IOF_Virtual&)> Sentinel(void (DS_IOF_Virtual::*read)(T&), T sentinel) {
  return [=](DS_IOF_Virtual& ar) {
    T v = sentinel;
    (ar.*read)(v);
    return !(v == sentinel);
  };
}

// The closures outlive this function, so those using sample capture it by copy. The 300-unit
// string needs the 16-bit length form, 6 + 600 bytes, which lets the cuts fall inside the markers,
// the length field and the text. A new primitive added here is covered by the truncation test
// without further work.
std::vector<Primitive> Primitives() {
  FileData sample;
  sample.name = u"n";
  sample.module = u"m.dll";
  sample.resourceId = 5;
  sample.data = {1, 2, 3};
  sample.size = 3;
  FileData sentinel;
  sentinel.name = u"old";
  return {
      {"String", [](MemoryWriter& w) { w.WriteString(ds_string(300, u'z')); },
       Sentinel<ds_string>(&DS_IOF_Virtual::ReadString, u"old")},
      {"Int64", [](MemoryWriter& w) { w.WriteInt64(0x0102030405060708ull); },
       Sentinel<std::uint64_t>(&DS_IOF_Virtual::ReadInt64, 77)},
      {"Float", [](MemoryWriter& w) { w.WriteFloat(1.5f); },
       Sentinel<float>(&DS_IOF_Virtual::ReadFloat, -3.0f)},
      {"IntPair", [](MemoryWriter& w) { w.WriteIntPair(1, 2); },
       [](DS_IOF_Virtual& ar) {
         // The pair fills two references, which Sentinel cannot bind, so it has its own probe; a
         // change to either half counts, and a half-delivered pair is caught.
         std::int32_t a = 9, b = 9;
         ar.ReadIntPair(a, b);
         return a != 9 || b != 9;
       }},
      {"Dword", [](MemoryWriter& w) { w.WriteDword(0x11223344u); },
       Sentinel<std::uint32_t>(&DS_IOF_Virtual::ReadDword, 77)},
      {"UInt", [](MemoryWriter& w) { w.WriteUInt(0x11223344u); },
       Sentinel<std::uint32_t>(&DS_IOF_Virtual::ReadUInt, 77)},
      {"Char", [](MemoryWriter& w) { w.WriteChar(1); }, Sentinel<std::uint8_t>(&DS_IOF_Virtual::ReadChar, 77)},
      {"Bool", [](MemoryWriter& w) { w.WriteBool(1); }, Sentinel<std::uint8_t>(&DS_IOF_Virtual::ReadBool, 77)},
      {"Int", [](MemoryWriter& w) { w.WriteInt(-5); }, Sentinel<std::int32_t>(&DS_IOF_Virtual::ReadInt, 77)},
      {"Blob", [=](MemoryWriter& w) { w.WriteBlob(sample); },
       Sentinel<FileData>(&DS_IOF_Virtual::ReadBlob, sentinel)},
      {"FileData", [=](MemoryWriter& w) { w.WriteFileData(sample); },
       Sentinel<FileData>(&DS_IOF_Virtual::ReadFileData, sentinel)},
  };
}

// Every proper prefix of each sample is tried, from no bytes to one byte short. A Dword, for
// example, is cut at 0, 1, 2 and 3.
TEST_P(ArchiveRead, TruncatedValueDeliversNothingNowAndLater) {
  for (const auto& p : Primitives()) {
    const Bytes full = Written(p.write);
    {
      // The uncut control run shows that the probe does notice a delivered value. Without it, a
      // reader that delivered nothing at all would pass the cuts below.
      Source src = Open(full);
      EXPECT_TRUE(p.readChangesSentinel(src.Archive())) << p.name;
      EXPECT_FALSE(src.Archive().Failed()) << p.name;
      EXPECT_EQ(src.Consumed(), full.size()) << p.name;
    }
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << p.name << " cut at " << cut);
      Source src = Open(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
      const bool changed = p.readChangesSentinel(src.Archive());
      EXPECT_TRUE(src.Archive().Failed());
      // A single primitive delivers nothing. The compound records fill their
      // leading fields before the cut, as their primitives are read in turn.
      if (std::string(p.name) != "Blob" && std::string(p.name) != "FileData") {
        EXPECT_FALSE(changed);
      }
      // Even a read that would fit in what is left delivers nothing.
      std::uint8_t c = 77;
      src.Archive().ReadChar(c);
      EXPECT_EQ(c, 77);
      // A failed read also uses up what was left. With a Dword cut at 3, three bytes were present,
      // but none remain for a later, smaller read.
      EXPECT_EQ(src.Buffer().Remaining(), 0u);
    }
  }
}

// The stored size may be published only together with its data. Setting it to 5 before the bytes
// were known to exist would leave a record claiming more than its vector holds, so both old values
// must survive.
TEST_P(ArchiveRead, TruncatedBlobKeepsSizeAndDataInStep) {
  const Bytes bytes = {5, 0, 0, 0, 1, 2, 3};  // five bytes promised, three present
  Source src = Open(bytes);
  FileData fd;
  fd.data = {7};
  fd.size = 1;
  src.Archive().ReadBlob(fd);
  EXPECT_TRUE(src.Archive().Failed());
  EXPECT_EQ(fd.size, 1u);
  EXPECT_EQ(fd.data, Bytes{7});
}

// 0xFFFFFFFF code units need 0x1FFFFFFFE bytes, more than a 32-bit count can hold. This case is
// reported by bad_alloc, unlike a length that is merely longer than the data, which sets the
// failure flag.
TEST_P(ArchiveRead, AbsurdStringLengthIsAnAllocationFailureWithoutAllocating) {
  const Bytes bytes = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0};
  Source src = Open(bytes);
  ds_string read = u"old";
  // Reset comes after the source and the string are built, so their allocations do not count. The
  // 4096 limit leaves room for small incidental ones.
  testing::ResetLargestAllocation();
  EXPECT_THROW(src.Archive().ReadString(read), std::bad_alloc);
  EXPECT_LT(testing::LargestAllocation(), 4096u);
  EXPECT_EQ(read, u"old");
}

TEST_P(ArchiveRead, LargeLengthBeyondTheDataFailsCleanlyWithoutAllocating) {
  // 0x7FFFFFFE code units still fit a 32-bit byte count, 1,000,000 easily;
  // neither is in the data.
  for (const std::uint32_t length : {0x7FFFFFFEu, 1000000u}) {
    SCOPED_TRACE(length);
    Bytes bytes = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF};
    // Appends the length low byte first: 1000000 is 0x000F4240 and becomes 40 42 0F 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    bytes.insert(bytes.end(), {'a', 0, 'b', 0});
    Source src = Open(bytes);
    ds_string read = u"old";
    testing::ResetLargestAllocation();
    EXPECT_NO_THROW(src.Archive().ReadString(read));
    EXPECT_LT(testing::LargestAllocation(), 4096u);
    EXPECT_EQ(read, u"old");
    EXPECT_TRUE(src.Archive().Failed());
  }
}

// A blob size has no escape values, so 0xFFFFFFFF is an ordinary size here. With four bytes left,
// it must be rejected before the vector is resized.
TEST_P(ArchiveRead, LargeBlobSizeBeyondTheDataFailsCleanlyWithoutAllocating) {
  Source src = Open({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4});
  FileData fd;
  testing::ResetLargestAllocation();
  src.Archive().ReadBlob(fd);
  EXPECT_LT(testing::LargestAllocation(), 4096u);
  EXPECT_TRUE(src.Archive().Failed());
  EXPECT_EQ(fd.size, 0u);
}

// ---- write -> read -> write ----------------------------------------------------------------

TEST_P(ArchiveRead, EveryPrimitiveRoundTripsToIdenticalBytes) {
  const float floats[] = {0.0f,
                          -0.0f,
                          1.5f,
                          0.1f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::infinity(),
                          std::bit_cast<float>(0x7FC00000u),
                          std::bit_cast<float>(0xFFA00001u)};  // a signalling NaN with payload
  const std::int32_t ints[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                               std::numeric_limits<std::int32_t>::max()};
  const std::uint32_t uints[] = {0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  const std::uint64_t wides[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000000ull, ~0ull};
  const std::uint8_t chars[] = {0, 1, 0x7F, 0x80, 0xFF};
  // The first text holds a character that takes two code units, and the lone surrogate 0xD800
  // shows that units are stored without UTF-16 validation. The lengths 254, 255 and 65535 bring in
  // all three length forms.
  const ds_string strings[] = {u"a", u"\U0001F41F\u00e9", ds_string(1, u'\xD800'), ds_string(254, u'x'),
                               ds_string(255, u'y'), ds_string(65535, u'z')};
  FileData file;
  file.name = u"x.png";
  file.module = u"common_res.dll";
  file.resourceId = -2;
  file.data = Bytes(1000, 0x5A);
  file.size = 1000;

  // The values carry no type tags, so the loops below must read in exactly this order, including
  // the alternation of UInt with Dword and of Char with Bool inside one pass.
  auto writeAll = [&](DS_IOF_Virtual& w) {
    for (float f : floats) w.WriteFloat(f);
    for (auto i : ints) w.WriteInt(i);
    for (auto i : ints) w.WriteIntPair(i, -i - 1);
    for (auto u : uints) w.WriteUInt(u), w.WriteDword(u);
    for (auto u : wides) w.WriteInt64(u);
    for (auto c : chars) w.WriteChar(c), w.WriteBool(c);
    for (const auto& s : strings) w.WriteString(s);
    w.WriteBlob(file);
    w.WriteFileData(file);
  };
  const Bytes bytes = Written(writeAll);

  // Read everything back into a recording archive that writes what it read.
  Source src = Open(bytes);
  DS_IOF_Virtual& r = src.Archive();
  MemoryWriter again;
  for (float expected : floats) {
    float f = 0;
    r.ReadFloat(f);
    // Bits are compared because NaN is unequal to itself and -0.0 equals 0.0, so a float
    // comparison would fail on one and miss a lost sign on the other.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(expected));
    again.WriteFloat(f);
  }
  for (auto expected : ints) {
    std::int32_t i = 0;
    r.ReadInt(i);
    EXPECT_EQ(i, expected);
    again.WriteInt(i);
  }
  for (auto expected : ints) {
    std::int32_t a = 0, b = 0;
    r.ReadIntPair(a, b);
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, -expected - 1);
    again.WriteIntPair(a, b);
  }
  for (auto expected : uints) {
    std::uint32_t u = 0, d = 0;
    r.ReadUInt(u);
    r.ReadDword(d);
    EXPECT_EQ(u, expected);
    EXPECT_EQ(d, expected);
    again.WriteUInt(u);
    again.WriteDword(d);
  }
  for (auto expected : wides) {
    std::uint64_t u = 0;
    r.ReadInt64(u);
    EXPECT_EQ(u, expected);
    again.WriteInt64(u);
  }
  for (auto expected : chars) {
    std::uint8_t c = 0, b = 0;
    r.ReadChar(c);
    r.ReadBool(b);
    EXPECT_EQ(c, expected);
    EXPECT_EQ(b, expected);
    again.WriteChar(c);
    again.WriteBool(b);
  }
  for (const auto& expected : strings) {
    ds_string s;
    r.ReadString(s);
    EXPECT_EQ(s, expected);
    again.WriteString(s);
  }
  FileData blob, full;
  r.ReadBlob(blob);
  r.ReadFileData(full);
  EXPECT_EQ(full, file);
  // A blob stores neither id nor module, so only its data and name can be compared with the
  // original; the full record above is compared as a whole.
  EXPECT_EQ(blob.data, file.data);
  EXPECT_EQ(blob.name, file.name);
  again.WriteBlob(blob);
  again.WriteFileData(full);

  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(src.Consumed(), bytes.size());
  EXPECT_EQ(again.Bytes(), bytes);
}

// ---- byte source ----------------------------------------------------------------------

TEST(ResourceBuffer, FileModeLeavesAnEarlierMemoryMode) {
  const Bytes memory = {1, 0, 0, 0};
  ResourceBuffer buffer;
  buffer.SetMemory(memory.data(), memory.data() + memory.size());
  EXPECT_FALSE(buffer.OpenFile("/nonexistent/vellumine.doc"));
  EXPECT_FALSE(buffer.OpenFile(std::filesystem::temp_directory_path().string()));  // a directory
  std::uint32_t v = 7;
  EXPECT_FALSE(buffer.Read(&v, sizeof v));  // neither the old block nor a stream
  EXPECT_EQ(v, 7u);
}

// The end lies four bytes before the start. Taken as an unsigned size, that difference would wrap
// to a huge value, so the range has to count as empty.
TEST(ResourceBuffer, InvertedRangeIsEmpty) {
  const Bytes memory = {1, 2, 3, 4};
  ResourceBuffer buffer;
  buffer.SetMemory(memory.data() + 4, memory.data());
  EXPECT_EQ(buffer.Remaining(), 0u);
  std::uint8_t c = 0;
  EXPECT_FALSE(buffer.Read(&c, 1));
}

// ---- class level headers through ArchiveReader ------------------------------------------

Bytes TwoHeaders() {
  return Written([](MemoryWriter& w) {
    w.WriteString(u"DS_Outer");
    w.WriteDword(2);
    w.WriteString(u"DS_Inner");
    w.WriteDword(5);
  });
}

TEST_P(ArchiveRead, BeginLevelReadsNameAndVersion) {
  Source src = Open(TwoHeaders());
  ArchiveReader reader(src.Archive());
  std::uint32_t outer = 0, inner = 0;
  reader.BeginLevel("DS_Whatever", outer);  // the name is read, not compared
  reader.BeginLevel("DS_Inner", inner);
  EXPECT_EQ(outer, 2u);
  EXPECT_EQ(inner, 5u);
  EXPECT_EQ(src.Consumed(), src.Size());
}

// Priming serves a caller that already holds the version: the next BeginLevel returns 9 and
// consumes nothing. The second call goes back to the source and gets 2 from the first stored
// header.
TEST_P(ArchiveRead, PrimedLevelTakesTheHeaderAlreadyRead) {
  Source src = Open(TwoHeaders());
  ArchiveReader reader(src.Archive());
  reader.PrimeLevel(9);
  std::uint32_t first = 0, second = 0;
  reader.BeginLevel("DS_Outer", first);
  EXPECT_EQ(first, 9u);
  EXPECT_EQ(src.Consumed(), 0u);
  reader.BeginLevel("DS_Outer", second);  // priming is used once
  EXPECT_EQ(second, 2u);
}

// Peeking does consume the header, and the reader holds it until the first BeginLevel takes its
// version. A second real read would return DS_Inner, and a BeginLevel that ignored the held header
// would give outer the value 5.
TEST_P(ArchiveRead, PeekClassNameReadsTheHeaderForTheObjectsFirstLevel) {
  Source src = Open(TwoHeaders());
  ArchiveReader reader(src.Archive());
  reader.BeginObject("member");
  EXPECT_EQ(reader.PeekClassName(), "DS_Outer");
  EXPECT_EQ(reader.PeekClassName(), "DS_Outer");  // asked twice, read once
  std::uint32_t outer = 0, inner = 0;
  reader.BeginLevel("DS_Outer", outer);
  reader.BeginLevel("DS_Inner", inner);
  reader.EndObject();
  EXPECT_EQ(outer, 2u);
  EXPECT_EQ(inner, 5u);
  EXPECT_EQ(src.Consumed(), src.Size());
}

TEST_P(ArchiveRead, PeekedHeaderOfAnUncreatedObjectDoesNotLeakToTheNext) {
  Source src = Open(TwoHeaders());
  ArchiveReader reader(src.Archive());
  reader.BeginElement();
  EXPECT_EQ(reader.PeekClassName(), "DS_Outer");
  // Ending the element discards the held header, though its bytes stay consumed. If it were kept,
  // the next peek would return DS_Outer again and every later object would be one header behind.
  reader.EndElement();  // the caller could not create it
  reader.BeginElement();
  EXPECT_EQ(reader.PeekClassName(), "DS_Inner");
  reader.EndElement();
}

TEST_P(ArchiveRead, ListCountBeyondTheRemainingBytesFails) {
  const Bytes bytes = {0x00, 0x00, 0x00, 0x40, 1, 2, 3, 4};  // 2^30 elements in 4 bytes
  Source src = Open(bytes);
  ArchiveReader reader(src.Archive());
  // Starts nonzero so that the 0 below proves that the rejected count was overwritten; a caller
  // looping up to count then does nothing.
  std::uint32_t count = 5;
  reader.BeginList("items", count);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(reader.Failed());

  // Three elements with exactly three bytes left are accepted, so the limit is one byte per
  // element and equality still passes.
  Source fits = Open({3, 0, 0, 0, 1, 2, 3});
  ArchiveReader ok(fits.Archive());
  ok.BeginList("items", count);
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(ok.Failed());
}

}  // namespace
}  // namespace vel
