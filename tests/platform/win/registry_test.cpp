/*
 * Checks a settings store that maps backslash-separated key names to .reg text files below a root
 * directory. Fixture tests reach the key through Key() and use file_ to plant, alter or inspect
 * the same file behind the store's back. The file is a header line followed by one line per value.
 * Queries go through a cache that is shared by the keys and copies of a store and must notice
 * outside changes. A write produces a new file, and if the old one was damaged it is first kept
 * aside under a .corrupt name.
 */
#include "platform/win/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_user.h"

namespace vel {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using vel::testing::ReadAll;
using vel::testing::TempDir;
using vel::testing::WriteRaw;
using namespace std::string_literals;

// The trailing backslash adds no component: the key still maps to Tessavale.reg.
constexpr std::string_view kKey = "Software\\Orvellan\\Tessavale\\";

// Directory iteration has no defined order, so the names go into a set and compare predictably.
// The directory must exist, or the iterator throws.
std::set<std::string> FileNames(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// Member order matters: tmp_ comes first because the initializers of store_ and file_ use its
// path, and it is destroyed last.
class RegistryTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  RegistryStore store_{tmp_.path() / "registry"};
  std::filesystem::path file_ = tmp_.path() / "registry/Software/Orvellan/Tessavale.reg";

  // Creates the key if it is missing and otherwise opens what is there, so tests may plant a file
  // first and then call this.
  RegistryKey Key() {
    auto key = store_.CreateKey(kKey);
    EXPECT_TRUE(key.has_value());
    return *key;
  }
};

TEST_F(RegistryTest, NamesAndStringsRoundTripExactly) {
  // Each string serves once as a name and once as a value, paired with its mirror image: index 0
  // with 11, 1 with 10. The s suffix keeps the bytes after the NUL, which a plain literal would
  // lose.
  const std::string odd[] = {
      "\"Sleep time\"", "Sleep time", "back\\slash\\", "line\nbreak\r\n", "tab\there",
      "nul\0inside"s, "Größe ☃ 🎨", "", "  padded  ", "a=b \"c\" #d",
      "\x01\x1f\x7f", "\xff\xfe not utf-8",
  };
  {
    const RegistryKey key = Key();
    for (std::size_t i = 0; i < std::size(odd); ++i) {
      ASSERT_TRUE(key.SetString(odd[i], odd[std::size(odd) - 1 - i]));
      // The suffix gives the number a name of its own, otherwise it would replace the string just
      // written. The factor sets high and low digits, up to 0xB000000B for index 11, beyond the
      // signed range.
      ASSERT_TRUE(key.SetDword(odd[i] + "#n", static_cast<std::uint32_t>(i) * 0x10000001u));
    }
  }
  // A separate store reads everything back from the file.
  const auto key = RegistryStore(tmp_.path() / "registry").OpenKey(kKey);
  ASSERT_TRUE(key);
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(key->QueryString(odd[i]), odd[std::size(odd) - 1 - i]);
    EXPECT_EQ(key->QueryDword(odd[i] + "#n"), static_cast<std::uint32_t>(i) * 0x10000001u);
  }
  // One line per value plus the header: nothing inside a value broke a line.
  const std::string text = ReadAll(file_);
  // Twelve strings and twelve numbers plus the header make 25 newlines; a raw line break inside a
  // name or value would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 * static_cast<long>(std::size(odd)));
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirSpelling) {
  const RegistryKey key = Key();
  ASSERT_TRUE(key.SetDword("\"Sound Volume\"", 40));
  // Only the case differs, so this overwrites 40 with 70 instead of adding a second value.
  ASSERT_TRUE(key.SetDword("\"SOUND volume\"", 70));
  EXPECT_EQ(key.QueryDword("\"sound VOLUME\""), 70u);
  const auto values = key.Values();
  ASSERT_EQ(values.size(), 1u);
  // The spelling comes from the first write although the number comes from the second.
  EXPECT_EQ(values[0].name, "\"Sound Volume\"");
  // Only letters fold: the quotes are part of the name.
  EXPECT_FALSE(key.QueryDword("Sound Volume"));
}

TEST_F(RegistryTest, TypesReplaceAndDelete) {
  const RegistryKey key = Key();
  ASSERT_TRUE(key.SetString("v", "text"));
  EXPECT_FALSE(key.QueryDword("v"));  // wrong type reads as missing
  // A name holds one value of one type, so the number displaces the string. 4294967295 is the
  // largest 32-bit value.
  ASSERT_TRUE(key.SetDword("v", 4294967295u));
  EXPECT_EQ(key.QueryDword("v"), 4294967295u);
  EXPECT_FALSE(key.QueryString("v"));
  ASSERT_TRUE(key.SetDword("w", 0));
  // Deletion ignores case too: "V" removes "v".
  EXPECT_TRUE(key.DeleteValue("V"));
  EXPECT_FALSE(key.QueryDword("v"));
  // Deleting a value that does not exist counts as success.
  EXPECT_TRUE(key.DeleteValue("never there"));
  // A stored zero must stay distinct from a missing value, which reads as an empty optional.
  EXPECT_EQ(key.QueryDword("w"), 0u);
}

TEST_F(RegistryTest, KeysMapToFilesBelowTheRoot) {
  // Opening never creates the key; it fails until Key() has made the file.
  EXPECT_FALSE(store_.OpenKey(kKey));
  const RegistryKey key = Key();
  EXPECT_EQ(key.file(), file_);
  // The file exists as soon as the key is created, before any value is written.
  EXPECT_TRUE(std::filesystem::is_regular_file(file_));
  EXPECT_TRUE(key.Values().empty());
  // With or without the trailing backslash it is the same key.
  ASSERT_TRUE(key.SetDword("x", 1));
  EXPECT_EQ(store_.OpenKey("Software\\Orvellan\\Tessavale")->QueryDword("x"), 1u);
  // Keys above it exist as directories.
  EXPECT_TRUE(store_.OpenKey("Software\\Orvellan"));
  EXPECT_FALSE(store_.OpenKey("Software\\Other"));
}

TEST_F(RegistryTest, PathsNeverLeaveTheStore) {
  // Length counts with the extension: 252 characters plus ".reg" make 256 bytes, one more than a
  // file name may have on common Linux file systems, while the 251 used further down make exactly
  // 255.
  const std::string bad[] = {
      "", "\\", "\\Software", "/etc/passwd", "..", "Software\\..\\..\\escape", ".\\x",
      "Software\\\\Double", "a/b", "../x", "a\0b"s, std::string(252, 'k'),
  };
  for (const auto& path : bad) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(store_.KeyFile(path));
    EXPECT_FALSE(store_.CreateKey(path));
    EXPECT_FALSE(store_.OpenKey(path));
  }
  // The refused calls must not even have created the registry directory itself.
  EXPECT_THAT(FileNames(tmp_.path()), ::testing::IsEmpty());
  // Dots inside a name are fine, and so is the longest component.
  EXPECT_EQ(store_.KeyFile("a..b\\" + std::string(251, 'k')),
            tmp_.path() / "registry/a..b" / (std::string(251, 'k') + ".reg"));
}

TEST(RegistryRoot, FollowsXdgConfigHome) {
  TempDir home;
  // HOME points into a temporary directory so that the fallback path is known.
  testing::ScopedEnv h("HOME", home.path().string());
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", "/srv/conf");
  EXPECT_EQ(RegistryStore::DefaultRoot(), "/srv/conf/vellumine/registry");
  xdg.Set("relative/conf");  // relative values are ignored
  EXPECT_EQ(RegistryStore::DefaultRoot(), home.path() / ".config/vellumine/registry");
  xdg.Set(std::nullopt);
  EXPECT_EQ(RegistryStore().root(), home.path() / ".config/vellumine/registry");
}

struct DamagedCase {
  const char* what;
  std::string contents;
  std::vector<std::string> readable;  // names of values that still read
};

TEST_F(RegistryTest, DamagedFilesKeepReadableValuesAndAreKeptAside) {
  // A wrong header makes the whole file unreadable, while behind a good header only the broken
  // line is lost. A last line without its newline is dropped as well, since the 10 could be the
  // start of a longer number. 4294967296 is one more than 32 bits hold.
  const DamagedCase cases[] = {
      {"binary garbage", "\x00\xff\x13garbage\n\x89PNG"s, {}},
      {"foreign format", "[Settings]\nMute=1\n", {}},
      {"one bad line", "vellumine-registry 1\ndword \"a\" 1\ndword \"b\" 12x\ndword \"c\" 3\n",
       {"a", "c"}},
      {"cut short", "vellumine-registry 1\ndword \"a\" 1\ndword \"b\" 10", {"a"}},
      {"number too big", "vellumine-registry 1\ndword \"a\" 4294967296\nstring \"s\" \"ok\"\n",
       {"s"}},
      {"bad escape", "vellumine-registry 1\nstring \"s\" \"\\q\"\ndword \"a\" 1\n", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's .corrupt copy too; if it stayed, this case's copy would get a
    // numbered name and the check below would read the old one.
    std::filesystem::remove_all(tmp_.path() / "registry");
    WriteRaw(file_, c.contents);
    const RegistryKey key = Key();
    std::vector<std::string> names;
    for (const auto& v : key.Values()) names.push_back(v.name);
    EXPECT_EQ(names, c.readable);
    // The damaged lines "12x" and the cut "10" must not yield a partly read number.
    EXPECT_FALSE(key.QueryDword("b"));
    // Reading never touches the file.
    EXPECT_EQ(ReadAll(file_), c.contents);

    // The first write moves the damaged file aside byte for byte and carries the values that could
    // be read over into the new file.
    ASSERT_TRUE(key.SetDword("new", 7));
    EXPECT_EQ(ReadAll(file_.string() + ".corrupt"), c.contents);
    names.clear();
    for (const auto& v : key.Values()) names.push_back(v.name);
    std::vector<std::string> expected = c.readable;
    // Existing values keep their file order and a new name goes to the end.
    expected.push_back("new");
    EXPECT_EQ(names, expected);
  }
}

TEST_F(RegistryTest, AnEarlierDamagedCopyIsNotReplaced) {
  WriteRaw(file_, "first damage");
  ASSERT_TRUE(Key().SetDword("a", 1));
  WriteRaw(file_, "second damage");
  ASSERT_TRUE(Key().SetDword("a", 2));
  EXPECT_EQ(ReadAll(file_.string() + ".corrupt"), "first damage");
  // Further copies are numbered from 2 because the plain .corrupt name is already taken.
  EXPECT_EQ(ReadAll(file_.string() + ".corrupt.2"), "second damage");
  EXPECT_EQ(Key().QueryDword("a"), 2u);
  // The file is sound again: a further write keeps nothing aside.
  ASSERT_TRUE(Key().SetDword("a", 3));
  EXPECT_THAT(FileNames(file_.parent_path()),
              UnorderedElementsAre("Tessavale.reg", "Tessavale.reg.corrupt",
                                   "Tessavale.reg.corrupt.2"));
}

TEST_F(RegistryTest, WritesLeaveNoTemporaryFiles) {
  const RegistryKey key = Key();
  // Twenty writes cycle through n0, n1 and n2; the last ones are 18 for n0, 19 for n1 and 17 for
  // n2, which gives the text expected below once n0 is deleted.
  for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(key.SetDword("n" + std::to_string(i % 3), i));
  ASSERT_TRUE(key.DeleteValue("n0"));
  EXPECT_THAT(FileNames(file_.parent_path()), ElementsAre("Tessavale.reg"));
  EXPECT_EQ(ReadAll(file_), "vellumine-registry 1\ndword \"n1\" 19\ndword \"n2\" 17\n");
}

TEST_F(RegistryTest, AFifoInPlaceOfTheFileDoesNotHang) {
  std::filesystem::create_directories(file_.parent_path());
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // open would block the test.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  const RegistryKey key = Key();
  EXPECT_FALSE(key.QueryDword("a"));
  // The FIFO is treated like a damaged file: it is renamed, still a FIFO, and a regular file takes
  // its place.
  ASSERT_TRUE(key.SetDword("a", 5));
  EXPECT_EQ(key.QueryDword("a"), 5u);
  EXPECT_TRUE(std::filesystem::is_fifo(file_.string() + ".corrupt"));
}

// Long enough for a file's times to settle, so that the cache trusts them.
void Settle() { std::this_thread::sleep_for(std::chrono::duration<double>(2 * kRegistrySettleSeconds)); }

// Numbers with the same digit count give files of equal size, which the cache tests use to make
// edits that size alone cannot reveal.
std::string KeyText(std::uint32_t a) {
  return "vellumine-registry 1\ndword \"a\" " + std::to_string(a) + "\nstring \"s\" \"x\"\n";
}

TEST_F(RegistryTest, TheKeyFileIsReadOnceUntilItChanges) {
  WriteRaw(file_, KeyText(1));
  // Without the wait the cache would not yet trust the file's times and would read it again, which
  // would spoil the count below.
  Settle();
  const RegistryKey key = Key();
  const std::uint64_t before = store_.FileReads();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(key.QueryDword("A"), 1u);
    EXPECT_EQ(key.QueryString("s"), "x");
    EXPECT_FALSE(key.QueryDword("missing"));
  }
  // Another key object of the same store, and a copy of the store, share the cache.
  EXPECT_EQ(Key().Values().size(), 2u);
  EXPECT_EQ(RegistryStore(store_).OpenKey(kKey)->QueryDword("a"), 1u);
  // Fifteen queries in the loop, one Values() and one query through the copy together cost a
  // single read.
  EXPECT_EQ(store_.FileReads() - before, 1u);

  struct Change {
    const char* what;
    std::function<void()> make;
    std::uint32_t a;
  };
  // Each change leaves a different trace: a replaced file, new times at an unchanged size, and a
  // new size. The first goes through a separately built store, which does not share this one's
  // cache.
  const Change changes[] = {
      {"another process writes the key (a new file)",
       [&] { ASSERT_TRUE(RegistryStore(tmp_.path() / "registry").OpenKey(kKey)->SetDword("a", 2)); }, 2},
      {"an edit in place of the same size", [&] { WriteRaw(file_, KeyText(3)); }, 3},
      {"an edit in place that grows the file", [&] { WriteRaw(file_, KeyText(40000)); }, 40000},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    Settle();
    const std::uint64_t reads = store_.FileReads();
    EXPECT_EQ(key.QueryDword("a"), c.a);
    EXPECT_EQ(key.QueryDword("a"), c.a);
    // The first query notices the change and reads the file; the second is answered from the
    // cache.
    EXPECT_EQ(store_.FileReads() - reads, 1u);
  }
}

// Edits in place in quick succession can share a timestamp tick, size and
// inode with the version cached before them: none may be missed.
TEST_F(RegistryTest, EditsInQuickSuccessionAreNeverMissed) {
  const RegistryKey key = Key();
  for (std::uint32_t i = 0; i < 50; ++i) {
    // The remainder keeps the number to one digit, so every edit leaves the size unchanged.
    WriteRaw(file_, KeyText(i % 10));
    ASSERT_EQ(key.QueryDword("a"), i % 10) << "edit " << i;
  }
}

// The user's choice of mode survives a rewrite; a file made read-only is the
// user's way of freezing the settings, so it is not replaced (even by root,
// whom the permission would not stop).
TEST_F(RegistryTest, RewritesKeepTheModeAndAReadOnlyFileStaysUnwritten) {
  const RegistryKey key = Key();
  ASSERT_TRUE(key.SetDword("a", 1));
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  // A write creates a new file, so the 0600 has to be carried over from the old one.
  ASSERT_TRUE(key.SetDword("a", 2));
  EXPECT_EQ(std::filesystem::status(file_).permissions(), std::filesystem::perms(0600));
  EXPECT_FALSE(key.ReadOnly());

  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  const std::string text = ReadAll(file_);
  // Being read-only blocks changes only: the setters and DeleteValue return false while queries
  // still give the stored 2.
  EXPECT_TRUE(key.ReadOnly());
  EXPECT_FALSE(key.SetDword("a", 3));
  EXPECT_FALSE(key.SetString("b", "x"));
  EXPECT_FALSE(key.DeleteValue("a"));
  EXPECT_EQ(key.QueryDword("a"), 2u);
  EXPECT_EQ(ReadAll(file_), text);
  EXPECT_EQ(std::filesystem::status(file_).permissions(), std::filesystem::perms(0444));
  EXPECT_THAT(FileNames(file_.parent_path()), ElementsAre("Tessavale.reg"));
}

TEST_F(RegistryTest, UnreadableFileReadsAsMissingAndIsKept) {
  if (!testing::PermissionsApply()) GTEST_SKIP() << "file permissions do not bind root";
  WriteRaw(file_, "vellumine-registry 1\ndword \"a\" 1\n");
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  const RegistryKey key = Key();
  EXPECT_FALSE(key.QueryDword("a"));
  // Renaming needs permission on the directory, not on the file, so an unreadable file can still
  // be set aside. Mode 0 therefore does not block the write, unlike the 0444 of a file that can be
  // read.
  ASSERT_TRUE(key.SetDword("b", 2));
  EXPECT_TRUE(std::filesystem::exists(file_.string() + ".corrupt"));
  EXPECT_EQ(key.QueryDword("b"), 2u);
}

TEST_F(RegistryTest, WriteFailuresReportFalseAndChangeNothing) {
  // A regular file where the store's directory should be: fails even for root.
  WriteRaw(tmp_.path() / "blocked", "x");
  // A directory cannot be created below a regular file, whoever asks.
  const RegistryStore blocked(tmp_.path() / "blocked" / "registry");
  EXPECT_FALSE(blocked.CreateKey(kKey));

  const RegistryKey key = Key();
  ASSERT_TRUE(key.SetDword("a", 1));
  if (!testing::PermissionsApply()) GTEST_SKIP() << "directory permissions do not bind root";
  // Without write permission on the directory no new file can be created or renamed there, so the
  // old one must remain as it was.
  ASSERT_EQ(::chmod(file_.parent_path().c_str(), 0500), 0);
  EXPECT_FALSE(key.SetDword("a", 2));
  EXPECT_FALSE(key.DeleteValue("a"));
  EXPECT_EQ(key.QueryDword("a"), 1u);
  EXPECT_THAT(FileNames(file_.parent_path()), ElementsAre("Tessavale.reg"));
}

}  // namespace
}  // namespace vel
