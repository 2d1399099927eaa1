// The resource bundle appended to a real executable (this test program):
// a bundle cut short loses its footer, and with it the only sign that it is
// a bundle; what is left after the program must still be reported.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/win/file_io.h"
#include "platform/win/resources.h"
#include "platform/win/sysinfo.h"
#include "scoped_user.h"

namespace vel {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ExecutableBundle, ABundleCutShortIsReportedNotSkipped) {
  const FileReadResult self = ReadRegularFile(ExecutablePath(), 1u << 30);
  ASSERT_EQ(self.status, FileReadStatus::kOk);
  const std::vector<std::uint8_t> program(self.contents.begin(), self.contents.end());
  const std::vector<std::uint8_t> bundle =
      BuildContainer({{"DDS", 107, kLangNeutral, Bytes(std::string(4000, 'd'))}});

  struct Case {
    const char* what;
    std::size_t bundle_bytes;  // how much of the bundle follows the program
    bool reported;
    bool bundled;  // the bundle's document is found
  };
  const Case cases[] = {
      {"no bundle", 0, false, false},
      {"a whole bundle", bundle.size(), false, true},
      {"the footer's last byte missing", bundle.size() - 1, true, false},
      {"only the payload's start", 100, true, false},
      {"a single byte", 1, true, false},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> file = program;
    file.insert(file.end(), bundle.begin(), bundle.begin() + static_cast<long>(c.bundle_bytes));
    const std::filesystem::path path = dir.path() / "player";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::string warning;
    const ResourceModule res = LoadExecutableResources(path, &warning);
    EXPECT_EQ(!warning.empty(), c.reported) << warning;
    if (c.reported) {
      EXPECT_NE(warning.find(std::to_string(c.bundle_bytes) + " bytes"), std::string::npos) << warning;
    }
    EXPECT_EQ(res.Find(kResTypeDds, 107).has_value(), c.bundled);
  }
}

}  // namespace
}  // namespace vel
