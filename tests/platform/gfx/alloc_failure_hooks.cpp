// The global allocation functions of the allocation-failure test: allocation
// number g_failAt (counted in g_count from 1 after arming) throws bad_alloc.
// Kept in a file of their own so that no caller sees them inlined.
#include <atomic>
#include <cstdlib>
#include <new>

std::atomic<long> g_failAt{0};
std::atomic<long> g_count{0};

void* operator new(std::size_t n) {
  const long at = g_failAt.load();
  if (at > 0 && ++g_count == at) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
