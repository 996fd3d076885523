#pragma once
// Counts every allocation of the benchmark binary through replaced global operators new and
// delete (plain, array, nothrow and aligned), for the benchmarks' allocation counters: how
// many allocations (allocs_per_frame) and how many heap bytes are in use and at most (peak
// memory). Bytes are the allocator's block sizes (malloc_usable_size), a few bytes over what
// was asked per block. Include it from exactly one source file of a benchmark binary: it
// defines the replacement operators.
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace benchsupport {
inline std::atomic<long long> allocations{0};
// Counting is on from the start. A benchmark whose timed work allocates switches it off
// outside the work it counts, so the counter's atomic adds do not weigh on its timings; the
// byte figures are then meaningless (blocks come and go uncounted), so a benchmark that
// reads them keeps counting on.
inline std::atomic<bool> counting{true};
inline std::atomic<long long> liveBytes{0};
inline std::atomic<long long> peakBytes{0};

// Starts a new peak from what is in use now.
inline void ResetPeak() { peakBytes.store(liveBytes.load()); }

namespace detail {
inline void* Counted(void* p) {
    if (!p || !counting.load(std::memory_order_relaxed)) return p;
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto n = static_cast<long long>(malloc_usable_size(p));
    const long long live = liveBytes.fetch_add(n, std::memory_order_relaxed) + n;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return p;
}
inline void* Plain(std::size_t n) { return Counted(std::malloc(n ? n : 1)); }
inline void* Aligned(std::size_t n, std::align_val_t a) {
    void* p = nullptr;
    const std::size_t align = static_cast<std::size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(a);
    return ::posix_memalign(&p, align, n ? n : 1) == 0 ? Counted(p) : nullptr;
}
// The replaced operators pair malloc with free by design; GCC sees free called on memory from
// operator new wherever it inlines this.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
inline void Release(void* p) noexcept {
    if (!p) return;
    if (counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
#pragma GCC diagnostic pop
}  // namespace detail
}  // namespace benchsupport

void* operator new(std::size_t n) {
    if (void* p = benchsupport::detail::Plain(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return benchsupport::detail::Plain(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return benchsupport::detail::Plain(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = benchsupport::detail::Aligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return benchsupport::detail::Aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return benchsupport::detail::Aligned(n, a);
}
void operator delete(void* p) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p) noexcept { benchsupport::detail::Release(p); }
void operator delete(void* p, std::size_t) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { benchsupport::detail::Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { benchsupport::detail::Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { benchsupport::detail::Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { benchsupport::detail::Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { benchsupport::detail::Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { benchsupport::detail::Release(p); }
