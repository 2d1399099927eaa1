/*
 * Replaces the global operator new so that a shared atomic maximum is raised before malloc serves
 * a request; callers reset it, run code, then read it.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vel::testing {

std::atomic<std::size_t> g_largest{0};

void ResetLargestAllocation() { g_largest = 0; }
std::size_t LargestAllocation() { return g_largest; }

}  // namespace vel::testing

// The replaceable global allocation functions, forwarding to malloc/free.
void* operator new(std::size_t n) {
  std::size_t seen = vel::testing::g_largest.load();
  // A failed exchange reloads seen, so the loop ends once the maximum reaches n.
  while (n > seen && !vel::testing::g_largest.compare_exchange_weak(seen, n)) {
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
