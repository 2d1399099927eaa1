#include <gtest/gtest.h>

#include "document/archive.h"

namespace vel {
namespace {

TEST(Archive, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace vel
