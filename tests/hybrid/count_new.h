// Heap allocations of the test binary (count_new.cpp replaces operator new).
#pragma once

namespace hybridtest {
long AllocationCount();
}
