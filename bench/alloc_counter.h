#pragma once
// Counts every allocation of the benchmark binary through a replaced global operator new,
// for the benchmarks' allocs_per_frame counters. Include it from exactly one source file of
// a benchmark binary: it defines the replacement operators.
#include <atomic>
#include <cstdlib>
#include <new>

namespace benchsupport {
inline std::atomic<long long> allocations{0};
// Counting is on from the start. A benchmark whose timed work allocates switches it off
// outside the work it counts, so the counter's atomic add does not weigh on its timings.
inline std::atomic<bool> counting{true};
}  // namespace benchsupport

void* operator new(std::size_t n) {
    if (benchsupport::counting.load(std::memory_order_relaxed))
        benchsupport::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
