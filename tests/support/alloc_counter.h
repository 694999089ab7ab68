// Counts heap allocations of a test binary. A test target adds
// tests/support/alloc_counter.cpp to its sources, which replaces the global
// operator new; a test then compares count() before and after a call.
#pragma once

namespace alloc_counter {
long count();
}  // namespace alloc_counter
