// Counts heap allocations of a test binary: link alloc_counter.cpp, which
// replaces the global operator new.
#ifndef TREVOLT_TESTS_ALLOC_COUNTER_H
#define TREVOLT_TESTS_ALLOC_COUNTER_H

#include <atomic>
#include <cstdlib>
#include <new>

namespace alloc_counter {
std::atomic<long>& counter();
inline long count() { return counter().load(); }
}  // namespace alloc_counter

#endif  // TREVOLT_TESTS_ALLOC_COUNTER_H
