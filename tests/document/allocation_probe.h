#pragma once
// Records the largest single allocation made through the global operator new,
// so a test can show that a hostile length did not allocate what it asked for.
#include <cstddef>

namespace vel::testing {

void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace vel::testing
