#pragma once
// The limit of the matching step: every frame descriptor against every map descriptor, the
// best two Hamming distances kept, with the processor's population count. Written here,
// apart from the localizer's own scan, so the benchmarks compare against it.
#include <array>
#include <cstdint>
#include <vector>

namespace bench_place {

struct PlainMatch {
    int best = -1;
    int bestDistance = 257, secondDistance = 257;
};

using Bits = std::array<std::uint64_t, 4>;

inline Bits BitsOf(const std::uint8_t* bytes) {
    Bits d{};
    for (int w = 0; w < 4; ++w)
        for (int b = 7; b >= 0; --b) d[static_cast<std::size_t>(w)] = (d[static_cast<std::size_t>(w)] << 8) | bytes[8 * w + b];
    return d;
}

__attribute__((target("popcnt"))) inline void PlainScan(const std::vector<Bits>& query, const std::vector<Bits>& map,
                                                        std::vector<PlainMatch>& out) {
    out.assign(query.size(), PlainMatch{});
    for (std::size_t q = 0; q < query.size(); ++q) {
        const Bits& a = query[q];
        int best = 257, second = 257, bestIndex = -1;
        for (std::size_t m = 0; m < map.size(); ++m) {
            const Bits& b = map[m];
            const int h = __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) +
                          __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]);
            if (h < best) {
                second = best;
                best = h;
                bestIndex = static_cast<int>(m);
            } else if (h < second) {
                second = h;
            }
        }
        out[q] = {bestIndex, best, second};
    }
}

// The same for a map whose points have several descriptors (`pointOf` names each entry's
// point): the second distance is the nearest entry of another point.
__attribute__((target("popcnt"))) inline void PlainScan(const std::vector<Bits>& query, const std::vector<Bits>& map,
                                                        const std::vector<int>& pointOf, std::vector<PlainMatch>& out) {
    out.assign(query.size(), PlainMatch{});
    for (std::size_t q = 0; q < query.size(); ++q) {
        const Bits& a = query[q];
        int best = 257, second = 257, bestIndex = -1;
        for (std::size_t m = 0; m < map.size(); ++m) {
            const Bits& b = map[m];
            const int h = __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) +
                          __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]);
            if (h < best) {
                if (bestIndex < 0 || pointOf[static_cast<std::size_t>(bestIndex)] != pointOf[m]) second = best;
                best = h;
                bestIndex = static_cast<int>(m);
            } else if (h < second && pointOf[m] != pointOf[static_cast<std::size_t>(bestIndex)]) {
                second = h;
            }
        }
        out[q] = {bestIndex, best, second};
    }
}

}  // namespace bench_place
