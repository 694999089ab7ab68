// Global operator new that counts its calls (see alloc_counter.h).
#include "alloc_counter.h"

// Both forms of new add to this one count; as a local static it is ready even if another file's
// static initialisation allocates first.
std::atomic<long>& alloc_counter::counter() {
  static std::atomic<long> c{0};
  return c;
}

void* operator new(std::size_t size) {
  alloc_counter::counter().fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  alloc_counter::counter().fetch_add(1);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc, so free must release it; the count stays, giving total calls, not live
// blocks.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

