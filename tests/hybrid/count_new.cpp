// Global operator new that counts, for the no-allocation tests.
#include <cstdlib>
#include <new>

#include "count_new.h"

namespace {
// Counts calls to the replaced operator new and never goes down, so a caller compares readings
// from before and after.
long allocations = 0;
}

long hybridtest::AllocationCount() { return allocations; }

void* operator new(std::size_t n) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
