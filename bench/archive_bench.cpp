// Memory-mode archive reads: a large synthetic document of mixed primitives,
// and embedded files (blobs of ~200 KB) against plain copies of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "document/archive.h"

namespace {

using vel::DS_IOF_R;
using vel::FileData;
using vel::MemoryWriter;
using vel::ResourceBuffer;

constexpr std::size_t kBlobSize = 200 * 1024;
constexpr int kRecords = 2000;

// One record: a name, a few settings, and every 50th record an embedded
// picture, as scene items and their linked resources are stored.
std::vector<std::uint8_t> SyntheticDocument() {
  MemoryWriter w;
  w.WriteString(u"DOZ v 4.0.0");
  FileData picture;
  picture.data.assign(kBlobSize, 0x5A);
  picture.size = kBlobSize;
  picture.name = u"picture.png";
  for (int i = 0; i < kRecords; ++i) {
    w.WriteString(u"DS_RainConstructor");
    w.WriteDword(7);
    for (int k = 0; k < 12; ++k) w.WriteFloat(static_cast<float>(k) * 0.25f);
    w.WriteUInt(static_cast<std::uint32_t>(i));
    w.WriteInt(-i);
    w.WriteBool(1);
    w.WriteInt64(0x0123456789ABCDEFull);
    if (i % 50 == 0) w.WriteBlob(picture);
  }
  return w.TakeBytes();
}

void BM_ReadDocument(benchmark::State& state) {
  const auto doc = SyntheticDocument();
  for (auto _ : state) {
    ResourceBuffer buf;
    buf.SetMemory(doc.data(), doc.data() + doc.size());
    DS_IOF_R<ResourceBuffer> ar(buf);
    vel::ds_string s;
    ar.ReadString(s);
    for (int i = 0; i < kRecords; ++i) {
      std::uint32_t version = 0, u = 0;
      std::int32_t n = 0;
      std::uint8_t b = 0;
      std::uint64_t key = 0;
      float f[12];
      ar.ReadString(s);
      ar.ReadDword(version);
      for (float& x : f) ar.ReadFloat(x);
      ar.ReadUInt(u);
      ar.ReadInt(n);
      ar.ReadBool(b);
      ar.ReadInt64(key);
      benchmark::DoNotOptimize(f);
      if (i % 50 == 0) {
        FileData picture;  // loading copies each embedded file into a fresh record
        ar.ReadBlob(picture);
        benchmark::DoNotOptimize(picture.data.data());
      }
    }
    if (ar.Failed() || buf.Remaining() != 0) state.SkipWithError("document did not read back");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
  state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> OneBlob(std::size_t size) {
  MemoryWriter w;
  FileData fd;
  fd.data.assign(size, 0xA5);
  fd.size = static_cast<std::uint32_t>(size);
  w.WriteBlob(fd);
  return w.TakeBytes();
}

// ReadBlob into a fresh FileData, as document loading does.
void BM_ReadBlob(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto doc = OneBlob(size);
  for (auto _ : state) {
    ResourceBuffer buf;
    buf.SetMemory(doc.data(), doc.data() + doc.size());
    DS_IOF_R<ResourceBuffer> ar(buf);
    FileData fd;
    ar.ReadBlob(fd);
    benchmark::DoNotOptimize(fd.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadBlob)->Arg(kBlobSize)->Arg(4 << 20);

// ReadBlob with the source placed so that the new record's bytes land 16
// bytes after it modulo 4 KiB, the placement a plain memcpy copies slowest on
// some processors (see BM_MemcpySamePageOffset).
void BM_ReadBlobWorstPlacement(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto blob = OneBlob(size);
  std::vector<std::uint8_t> doc(blob.size() + 8192);
  std::uintptr_t dst = 0;
  for (int i = 0; i < 2; ++i) {  // the second time, once the allocator has settled
    FileData probe;  // where the allocator puts a record of this size
    probe.data.reserve(size);
    dst = reinterpret_cast<std::uintptr_t>(probe.data.data());
  }
  const auto base = reinterpret_cast<std::uintptr_t>(doc.data()) + 4;  // bytes follow the size field
  const std::size_t offset = (dst - 16 - base) & 4095;
  std::memcpy(doc.data() + offset, blob.data(), blob.size());
  double placed = 0;
  for (auto _ : state) {
    ResourceBuffer buf;
    buf.SetMemory(doc.data() + offset, doc.data() + offset + blob.size());
    DS_IOF_R<ResourceBuffer> ar(buf);
    FileData fd;
    ar.ReadBlob(fd);
    placed += ((reinterpret_cast<std::uintptr_t>(fd.data.data()) - (base + offset)) & 4095) == 16 ? 1 : 0;
    benchmark::DoNotOptimize(fd.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["worst_placed"] = benchmark::Counter(placed, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadBlobWorstPlacement)->Arg(kBlobSize);

// The floor: memcpy into a buffer that already exists, from where a blob's
// bytes sit in the document (4 bytes past its size field), like ReadBlob.
void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto doc = OneBlob(size);
  std::vector<std::uint8_t> dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), doc.data() + 4, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(kBlobSize)->Arg(4 << 20);

// memcpy between two buffers at the same offset within their pages (both
// fresh large allocations). Some processors copy this layout far slower; it
// is shown so the figure above is not mistaken for the archive's.
void BM_MemcpySamePageOffset(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> src(size, 0xA5), dst(size);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["page_offset_delta"] =
      static_cast<double>((reinterpret_cast<std::uintptr_t>(dst.data()) - reinterpret_cast<std::uintptr_t>(src.data())) % 4096);
}
BENCHMARK(BM_MemcpySamePageOffset)->Arg(kBlobSize)->Arg(4 << 20);

// A fresh vector copied from the block: what a read into a new record must at
// least cost (allocation plus one copy).
void BM_NewVectorCopy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> src(size, 0xA5);
  for (auto _ : state) {
    std::vector<std::uint8_t> dst(src.data(), src.data() + size);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NewVectorCopy)->Arg(kBlobSize)->Arg(4 << 20);

// A zero-filled vector then a copy: the two passes a naive read makes.
void BM_ZeroFillThenCopy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> src(size, 0xA5);
  for (auto _ : state) {
    std::vector<std::uint8_t> dst(size);
    std::memcpy(dst.data(), src.data(), size);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ZeroFillThenCopy)->Arg(kBlobSize)->Arg(4 << 20);

}  // namespace

BENCHMARK_MAIN();
