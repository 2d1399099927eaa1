// Executable resources: the embedded table (this program embeds a few
// resources of its own, see CMakeLists.txt), bundles appended to an
// executable, resource packs and the module search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "docres_fixture.h"
#include "platform/win/resources.h"
#include "platform/win/file_io.h"
#include "platform/win/sysinfo.h"

namespace vel {
namespace {

using namespace docres_testing;

std::string Text(std::optional<std::span<const std::uint8_t>> bytes) {
  if (!bytes) return "<none>";
  return std::string(bytes->begin(), bytes->end());
}

// Drops line breaks at the end, LF and CRLF alike, so embedded texts can be compared without their
// final line ending. Bundle contents are built inside the tests and are compared exactly.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The wanted language falls back from an exact match to the same primary language, then neutral,
// then whatever exists. A language id keeps its primary language in the low 10 bits: 0x0807 and
// 0x0407 both give 7, so the Swiss request gets the German entry, while 0x040C gives 0x0C and ends
// at the neutral one.
TEST(EmbeddedResources, FoundByTypeIdAndLanguage) {
  const ResourceModule& own = ExecutableResources();
  EXPECT_EQ(Trimmed(Text(own.Find("DDS", 107))), "embedded document");
  struct Case {
    std::uint16_t lang;
    const char* expected;
  };
  for (const Case& c : {Case{0x0407, "deutsch"},    // exact
                        Case{0x0807, "deutsch"},    // same primary language (Swiss German)
                        Case{0x040C, "neutral"},    // French: none, the neutral one
                        Case{kLangNeutral, "neutral"}}) {
    EXPECT_EQ(Trimmed(Text(own.Find("DDS", 200, c.lang))), c.expected) << std::hex << c.lang;
  }
  EXPECT_EQ(Trimmed(Text(own.Find("RCDATA", 201, 0x0409))), "only german");  // any when nothing better
  EXPECT_FALSE(own.Find("DDS", 108));
  EXPECT_FALSE(own.Find("dds", 107));  // types are exact
}

// Gives each test its own directory with a small fake player in it. The contents need not be a
// working ELF file, since nothing here runs it.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir / "player";
    // The literal is split after \x7f because E is a hex digit too; joined, the escape would
    // swallow it.
    dir.WriteFile("player", Bytes("\x7f" "ELF pretend program text"));
    ::chmod(program.c_str(), 0755);
  }
  std::vector<std::uint8_t> Read(const std::filesystem::path& p) {
    const FileReadResult r = ReadRegularFile(p, 1 << 20);
    return {r.contents.begin(), r.contents.end()};
  }
  TempDir dir;
  std::filesystem::path program;
};

TEST_F(BundleTest, AppendedBundleOverridesEmbeddedResources) {
  const std::filesystem::path out = dir / "wallpaper";
  std::string error;
  ASSERT_TRUE(WriteBundledExecutable(program, out, {Res("DDS", 107, Bytes("bundled document")),
                                                    Res("DDS", 300, Bytes("new"))},
                                     &error))
      << error;
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // still executable

  std::string warning;
  const ResourceModule res = LoadExecutableResources(out, &warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(Text(res.Find("DDS", 107)), "bundled document");
  EXPECT_EQ(Text(res.Find("DDS", 300)), "new");
  EXPECT_EQ(Trimmed(Text(res.Find("DDS", 200, 0x0407))), "deutsch");  // embedded ones stay

  // Bundling a bundled player replaces the bundle: the program part is kept once.
  const std::filesystem::path again = dir / "wallpaper2";
  ASSERT_TRUE(WriteBundledExecutable(out, again, {Res("DDS", 107, Bytes("second"))}, &error)) << error;
  const std::vector<std::uint8_t> player = Read(program);
  const std::vector<std::uint8_t> bytes = Read(again);
  // The source was the already bundled file, yet the expected size is the bare player plus one
  // container. Had the old bundle been kept, the file would be longer by that much.
  EXPECT_EQ(bytes.size(), player.size() + BuildContainer({Res("DDS", 107, Bytes("second"))}).size());
  EXPECT_TRUE(std::equal(player.begin(), player.end(), bytes.begin()));
  const ResourceModule res2 = LoadExecutableResources(again, &warning);
  EXPECT_EQ(Text(res2.Find("DDS", 107)), "second");
  // Entry 300 was in the first bundle alone, so its absence shows that bundles are replaced, not
  // merged.
  EXPECT_FALSE(res2.Find("DDS", 300));
}

// Each way of damaging a bundle: the bundle is ignored with a reason and the
// embedded resources answer.
TEST_F(BundleTest, DamagedBundleIsIgnored) {
  const std::vector<std::uint8_t> player = Read(program);
  const std::vector<std::uint8_t> good = BuildContainer({Res("DDS", 107, Bytes("bundled")), Res("DDS", 9, Bytes("x"))});
  // The footer is the last 48 bytes. As patched below, it holds the version at +8, the entry count
  // at +12, the container size at +16, the index offset at +24, the index size at +32 and the
  // checksum at +40.
  const std::size_t footer = good.size() - 48;
  // Copies with memcpy because fields need not be aligned: the first entry's offset field lies at
  // 8 + 1 + 3 + 4 + 2 = 18.
  auto setU64 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) { std::memcpy(&b[at], &v, 8); };
  auto setU32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  // The checksum covers everything before the footer. It has to be renewed after an edit to the
  // index, or the bundle would be turned down for its checksum and the index check under test
  // would not be what rejects it. Footer edits need no renewal.
  auto fixCrc = [&](std::vector<std::uint8_t>& b) {
    setU32(b, b.size() - 8, Crc32(std::span<const std::uint8_t>(b.data(), b.size() - 48)));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    // The footer and checksum still vouch for where the bundle starts, so
    // re-bundling can strip it (only the index inside is damaged).
    bool strippable = false;
  };
  const std::size_t indexOffset = 8;  // "bundled" + "x"
  // Container size 47 is one less than the footer alone. Index size ~0 makes offset plus size
  // wrap: 8 + (2^64 - 1) gives 7, which a plain sum check would accept. An entry is type length
  // (1), type (3 for "DDS"), id (4), language (2), offset (8) and size (8), 26 bytes, so the
  // second entry's id is at 8 + 26 + 1 + 3 = 38; writing 107 there repeats the first entry's key.
  const std::vector<Case> cases = {
      {"payload byte changed", [](auto& b) { b[0] ^= 1; }},
      {"version", [&](auto& b) { setU32(b, footer + 8, 2); }},
      {"container larger than the file", [&](auto& b) { setU64(b, footer + 16, 1u << 20); }},
      {"container size below the footer", [&](auto& b) { setU64(b, footer + 16, 47); }},
      {"index offset beyond the container", [&](auto& b) { setU64(b, footer + 24, 1u << 30); }},
      {"index size beyond the container", [&](auto& b) { setU64(b, footer + 32, ~0ull); }},
      {"entry count beyond the index", [&](auto& b) { setU32(b, footer + 12, 1000000); }},
      {"entry count short of the index", [&](auto& b) { setU32(b, footer + 12, 1); }, true},
      {"entry offset beyond the payload",
       [&](auto& b) {
         setU64(b, indexOffset + 1 + 3 + 4 + 2, 1u << 30);
         fixCrc(b);
       },
       true},
      {"entry size overflowing",
       [&](auto& b) {
         setU64(b, indexOffset + 1 + 3 + 4 + 2 + 8, ~0ull);
         fixCrc(b);
       },
       true},
      {"type length zero",
       [&](auto& b) {
         b[indexOffset] = 0;
         fixCrc(b);
       },
       true},
      {"duplicate entry",
       [&](auto& b) {
         setU32(b, indexOffset + 1 + 3 + 22 + 1 + 3, 107);  // second entry's id
         fixCrc(b);
       },
       true},
  };
  for (const Case& c : cases) {
    // Damage is done in place, so every case starts from a new copy of the good container.
    std::vector<std::uint8_t> bundle = good;
    c.damage(bundle);
    std::vector<std::uint8_t> file = player;
    file.insert(file.end(), bundle.begin(), bundle.end());
    const std::filesystem::path p = dir / "damaged";
    dir.WriteFile("damaged", file);
    std::string warning;
    const ResourceModule res = LoadExecutableResources(p, &warning);
    EXPECT_NE(warning, "") << c.what;
    EXPECT_EQ(Trimmed(Text(res.Find("DDS", 107))), "embedded document") << c.what;
    // Re-bundling strips it only when its extent can be trusted, never by guesswork.
    std::string error;
    // The empty list adds no resources; the call just shows whether the old bundle can be cut off
    // or the write is refused.
    const bool written = WriteBundledExecutable(p, dir / "out", {}, &error);
    EXPECT_EQ(written, c.strippable) << c.what << ": " << error;
    if (written) {
      EXPECT_EQ(Read(dir / "out").size(), player.size() + BuildContainer({}).size()) << c.what;
    }
  }
  // Cut short anywhere: never read past the end; the footer's magic gone
  // means no bundle at all, otherwise a reason.
  std::vector<std::uint8_t> file = player;
  file.insert(file.end(), good.begin(), good.end());
  // Runs from one missing byte to the whole bundle, where the part equals the bare player. Each
  // part is a separate vector of that length, so a read past its end leaves the buffer and a
  // memory checker can notice.
  for (std::size_t cut = 1; cut <= good.size(); ++cut) {
    std::vector<std::uint8_t> part(file.begin(), file.end() - static_cast<long>(cut));
    std::string warning;
    const auto parsed = ResourceModule::Parse(part, &warning);
    EXPECT_FALSE(parsed) << cut;
  }
}

// Having no bundle is normal, so the warning stays empty. A file that does not exist also yields
// the embedded table; its warning is not checked.
TEST_F(BundleTest, ProgramWithoutBundle) {
  std::string warning;
  const ResourceModule res = LoadExecutableResources(program, &warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(res.Size(), EmbeddedResources().Size());
  EXPECT_EQ(LoadExecutableResources(dir / "missing", &warning).Size(), EmbeddedResources().Size());
}

// Type, id and language together form the key: the same type and id pass once the languages
// differ, as the last line shows.
TEST(BuildContainer, RefusesBadTypesAndDuplicates) {
  EXPECT_THROW(BuildContainer({Res("", 1, {})}), std::invalid_argument);
  EXPECT_THROW(BuildContainer({Res("HAS SPACE", 1, {})}), std::invalid_argument);
  EXPECT_THROW(BuildContainer({Res(std::string(33, 'A'), 1, {})}), std::invalid_argument);
  EXPECT_THROW(BuildContainer({Res("DDS", 1, {}), Res("DDS", 1, {})}), std::invalid_argument);
  EXPECT_NO_THROW(BuildContainer({Res("DDS", 1, {}), Res("DDS", 1, {}, 0x0407)}));
}

// A .dll ending is removed whatever its case, the stem keeps its own case and .pack is added.
// Either kind of slash, ".." anywhere in the name, or an empty stem is refused, so a name cannot
// lead out of the search directories.
TEST(ModulePacks, NamesAreFileNamesOnly) {
  struct Case {
    const char* name;
    const char* pack;  // null: refused
  };
  for (const Case& c : {Case{"common_res.dll", "common_res.pack"}, Case{"COMMON_RES.DLL", "COMMON_RES.pack"},
                        Case{"extra", "extra.pack"}, Case{"", nullptr}, Case{".dll", nullptr},
                        Case{"../common_res.dll", nullptr}, Case{"a/b.dll", nullptr}, Case{"a\\b.dll", nullptr},
                        Case{"..", nullptr}, Case{"x..y.dll", nullptr}}) {
    const auto pack = ModulePackName(c.name);
    if (c.pack) {
      EXPECT_EQ(pack, std::optional<std::string>(c.pack)) << c.name;
    } else {
      EXPECT_FALSE(pack) << c.name;
    }
  }
}

TEST(ModulePacks, SearchOrderAndDamagedPacks) {
  TempDir first, second;
  first.WriteFile("common_res.pack", Bytes("not a pack at all, just some bytes that go on for a while......"));
  second.WriteFile("common_res.pack", BuildContainer({Res("DDS", 6, Bytes("second"))}));
  second.WriteFile("other.pack", BuildContainer({Res("DDS", 6, Bytes("other"))}));
  ModuleSearchScope scope{{first.Path(), second.Path()}};
  // A damaged pack is skipped; the next directory's is used.
  const auto common = LoadModule("common_res.dll");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(Text(common->Find("DDS", 6)), "second");
  // Compares pointers, not contents, so both spellings must reach the same loaded module.
  EXPECT_EQ(common, LoadModule("COMMON_RES.DLL"));  // one module, whatever the case
  EXPECT_EQ(Text(LoadModule("other.dll")->Find("DDS", 6)), "other");
  EXPECT_EQ(LoadModule("missing.dll"), nullptr);
  EXPECT_EQ(LoadModule("../second/other.dll"), nullptr);
  // Once loaded a module stays, as a loaded library does.
  std::filesystem::remove(second / "other.pack");
  EXPECT_NE(LoadModule("other.dll"), nullptr);
}

TEST(ModulePacks, DefaultSearchStartsBesideTheExecutable) {
  const auto dirs = ModuleSearchPath();
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs.front(), ExecutablePath().parent_path());
  EXPECT_EQ(dirs.back(), std::filesystem::path("/usr/share/vellumine"));
}

// The build packs the pictures painted for the common module next to this program.
TEST(ModulePacks, BuiltCommonPackBesideTheTests) {
  SetModuleSearchPathOverride(std::vector<std::filesystem::path>{ExecutablePath().parent_path()});
  const auto common = LoadModule("common_res.dll");
  // The override is cleared before the first ASSERT, which would leave the test on failure and let
  // the changed path reach later tests.
  SetModuleSearchPathOverride(std::nullopt);
  ASSERT_NE(common, nullptr);
  const auto bmp = common->Find(kResTypeDds, 6);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->size(), 70u);
  // A BMP file begins with the letters BM.
  EXPECT_EQ((*bmp)[0], 'B');
  for (std::uint32_t id : {5u, 28u, 30u, 31u}) EXPECT_TRUE(common->Find(kResTypeDds, id)) << id;
}

}  // namespace
}  // namespace vel
