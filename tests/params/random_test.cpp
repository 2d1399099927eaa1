#include <gtest/gtest.h>

#include <cstdlib>

#include "params/random.h"

namespace vel {
namespace {

// The generator worked out from its definition, independent of the code under test.
struct ReferenceLcg {
  std::uint32_t state = 1;
  int Next() {
    state = static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * 214013u + 2531011u) % 4294967296u);
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// Must stay the first test of this program: it relies on the untouched
// process state (ctest also runs every test in a process of its own).
TEST(SharedRandom, StartsFromStateOne) {
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  for (int e : expected) EXPECT_EQ(vel::rand(), e);
}

TEST(SharedRandom, FollowsTheLcgFromAnySeed) {
  for (std::uint32_t seed : {1u, 0u, 12345u, 0xFFFFFFFFu}) {
    vel::srand(seed);
    ReferenceLcg ref{seed};
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(vel::rand(), ref.Next()) << seed << " #" << i;
  }
}

TEST(SharedRandom, IndependentOfTheCLibrary) {
  vel::srand(1);
  std::srand(99);
  (void)std::rand();
  EXPECT_EQ(vel::rand(), 41);
}

TEST(SharedRandom, RangeAndSign) {
  vel::srand(77);
  ReferenceLcg ref{77};
  for (int i = 0; i < 1000; ++i) {
    const int r = ref.Next();
    const float want = -3.0f + (static_cast<float>(r) / 32767.0f) * (5.0f - -3.0f);
    const float got = RandomRange(-3.0f, 5.0f);
    ASSERT_EQ(got, want) << i;
    ASSERT_GE(got, -3.0f);
    ASSERT_LE(got, 5.0f);
    ASSERT_EQ(RandomSign(), (ref.Next() & 1) ? -1.0f : 1.0f) << i;
  }
}

}  // namespace
}  // namespace vel
