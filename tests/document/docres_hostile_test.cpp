// Hostile counts in a manager level: refused before anything is allocated
// for them. A program of its own, since it counts allocations.
#include <gtest/gtest.h>

#include <functional>

#include "allocation_probe.h"
#include "docres_fixture.h"
#include "docres/doc_res_manager.h"

namespace vel {
namespace {

using namespace docres_testing;

TEST(DocResManagerHostile, CountsBeyondTheDataNeitherAllocateNorLoop) {
  // Each case writes the tables up to a count far beyond the bytes that follow.
  const std::vector<std::function<void(MemoryWriter&)>> cases = {
      [](MemoryWriter& w) { w.WriteDword(0xFFFFFFFFu); },  // pictures
      [](MemoryWriter& w) {                                  // one picture's files
        w.WriteDword(1);
        w.WriteString(u"k");
        w.WriteInt64(1);
        w.WriteDword(0x7FFFFFFFu);
      },
      [](MemoryWriter& w) {  // one key's frame times
        w.WriteDword(0);
        w.WriteDword(1);
        w.WriteString(u"k");
        w.WriteInt64(1);
        w.WriteDword(0x40000000u);
      },
      [](MemoryWriter& w) {  // GUID entries
        w.WriteDword(0);
        w.WriteDword(0);
        w.WriteDword(0);
        w.WriteDword(0xFFFFFFF0u);
      },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    MemoryWriter w;
    w.WriteString(u"DS_DocResManager");
    w.WriteDword(3);
    cases[i](w);
    std::vector<std::uint8_t> bytes = w.TakeBytes();
    bytes.resize(bytes.size() + 64, 0);
    testing::ResetLargestAllocation();
    DS_DocResManager m;
    EXPECT_EQ(LoadManager(m, bytes), -1) << "case " << i;
    EXPECT_LT(testing::LargestAllocation(), std::size_t{1} << 16) << "case " << i;
    EXPECT_TRUE(m.Keys().empty());
  }
}

}  // namespace
}  // namespace vel
