#pragma once
// Counts every allocation of the benchmark binary through a replaced global operator new,
// for the benchmarks' allocs_per_frame counters. Include it from exactly one source file of
// a benchmark binary: it defines the replacement operators.
#include <atomic>
#include <cstdlib>
#include <new>

namespace benchsupport {
inline std::atomic<long long> allocations{0};
}

void* operator new(std::size_t n) {
    benchsupport::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
