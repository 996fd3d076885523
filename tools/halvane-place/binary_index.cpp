/*
 * Finds the nearest stored 256-bit descriptors by Hamming distance, without having to compare
 * against the whole set. RegionIndex::Build groups entries by 3D position into compact regions
 * laid out one after another, then builds a VocabularyTree over them. Retrieve lets the query
 * descriptors vote through that tree and returns the entry ranges of the best regions.
 * ScanTwoNearest then compares exhaustively within such ranges, using the widest instructions the
 * processor offers.
 */
#include "binary_index.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace halvane_place {

namespace {

// A macro, not a function: the count must expand inside the function compiled for the
// processor's population-count instruction.
#define HV_HAMMING(a, b)                                                                                 \
    (__builtin_popcountll((a)[0] ^ (b)[0]) + __builtin_popcountll((a)[1] ^ (b)[1]) +                  \
     __builtin_popcountll((a)[2] ^ (b)[2]) + __builtin_popcountll((a)[3] ^ (b)[3]))

// Inlined into each caller so that the count compiles for the caller's processor features.
// The nearest entry and the nearest of another point, kept as entries are seen.
struct NearestTwo {
    // Distances run from 0 to 256, so 257 stands for "none yet" and loses to a real one. The
    // entries stay -1 until something is found.
    int best = 257, second = 257, bestEntry = -1, secondEntry = -1;
    std::uint32_t bestPoint = ~0u;

    [[gnu::always_inline]] void Consider(int h, std::uint32_t e, std::uint32_t p) {
        // An entry no closer than the second nearest can change nothing. Since the comparisons are
        // strict, the entry seen first wins a tie.
        if (h >= second) return;
        if (h < best) {
            // The old best moves down only if it belongs to another point. With best 10 from point
            // A and second 30 from B, an 8 from A gives 8 and 30, but an 8 from C gives 8 and 10.
            // Without this test, two descriptors of one point would fill both places.
            if (p != bestPoint) {
                second = best;
                secondEntry = bestEntry;
            }
            best = h;
            bestEntry = static_cast<int>(e);
            bestPoint = p;
        } else if (p != bestPoint) {
            second = h;
            secondEntry = static_cast<int>(e);
        }
    }
    TwoNearest Result() const { return {bestEntry, secondEntry, best, second}; }
};

// Inlined into each caller so that the count compiles for the caller's processor features.
[[gnu::always_inline]] inline void ScanBody(std::span<const Descriptor> queries, std::span<const Descriptor> entries, std::span<const std::uint32_t> pointOf,
              std::span<const std::pair<std::uint32_t, std::uint32_t>> spans, std::vector<TwoNearest>& out) {
    // One result per query, in query order. A query that meets no entry in the spans ends with
    // entries -1 and distances 257.
    out.assign(queries.size(), TwoNearest{});
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const Descriptor& d = queries[q];
        NearestTwo n;
        for (const auto& [begin, end] : spans)
            for (std::uint32_t e = begin; e < end; ++e) n.Consider(HV_HAMMING(d, entries[e]), e, pointOf[e]);
        out[q] = n.Result();
    }
}

// Same body as ScanPlain, but the attribute lets the compiler use the population-count
// instruction. It may run only on a processor that has it, which ScanTwoNearest checks.
__attribute__((target("popcnt"))) void ScanPopcnt(std::span<const Descriptor> queries, std::span<const Descriptor> entries,
                                                   std::span<const std::uint32_t> pointOf,
                                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> spans,
                                                   std::vector<TwoNearest>& out) {
    ScanBody(queries, entries, pointOf, spans, out);
}

void ScanPlain(std::span<const Descriptor> queries, std::span<const Descriptor> entries, std::span<const std::uint32_t> pointOf,
               std::span<const std::pair<std::uint32_t, std::uint32_t>> spans, std::vector<TwoNearest>& out) {
    ScanBody(queries, entries, pointOf, spans, out);
}

// GCC 12's 512-bit intrinsics leave an undefined operand that its own analysis then flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Two entries at a time in one 512-bit register: bytes counted through a nibble table, summed
// per entry; only an entry that may beat the second nearest goes through the scalar update.
__attribute__((target("avx512f,avx512bw,popcnt"))) void ScanWide(std::span<const Descriptor> queries,
                                                                   std::span<const Descriptor> entries,
                                                                   std::span<const std::uint32_t> pointOf,
                                                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> spans,
                                                                   std::vector<TwoNearest>& out) {
    out.assign(queries.size(), TwoNearest{});
    // Number of set bits for each value from 0 to 15, lowest byte first. The byte shuffle looks up
    // within 128-bit lanes, so the table is repeated in each lane.
    const __m512i table = _mm512_set4_epi32(0x04030302, 0x03020201, 0x03020201, 0x02010100);
    const __m512i nibble = _mm512_set1_epi8(0x0f);
    const __m512i zero = _mm512_setzero_si512();
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const Descriptor& d = queries[q];
        // The query's 32 bytes are placed in both halves, so that one XOR compares it with two
        // neighbouring entries.
        const __m512i query = _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d.data())));
        NearestTwo n;
        // Holds the second nearest distance in each lane. It has to be refreshed after an update;
        // a stale, larger limit would still give right results but let more entries through to the
        // scalar path.
        __m512i limit = _mm512_set1_epi64(n.second);
        const auto consider = [&](std::uint32_t e) { n.Consider(HV_HAMMING(d, entries[e]), e, pointOf[e]); };
        for (const auto& [begin, end] : spans) {
            std::uint32_t e = begin;
            for (; e + 2 <= end; e += 2) {
                // Reads 64 bytes, that is entries e and e + 1, and so relies on descriptors lying
                // next to each other without gaps.
                const __m512i x = _mm512_xor_si512(_mm512_loadu_si512(entries[e].data()), query);
                // Counts each byte as its low nibble plus its high nibble. The shift works on
                // 16-bit units, so the mask after it also removes bits that came over from the
                // neighbouring byte.
                const __m512i counts = _mm512_add_epi8(_mm512_shuffle_epi8(table, _mm512_and_si512(x, nibble)),
                                                       _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble)));
                // Adds the eight byte counts of each 64-bit lane, leaving four partial sums per
                // entry.
                __m512i sums = _mm512_sad_epu8(counts, zero);
                // Swapping neighbours and adding, then swapping pairs and adding, leaves the full
                // distance in each of an entry's four lanes. Partial sums 1, 2, 3, 4 become 3, 3,
                // 7, 7 and then 10, 10, 10, 10.
                sums = _mm512_add_epi64(sums, _mm512_permutex_epi64(sums, _MM_SHUFFLE(2, 3, 0, 1)));
                sums = _mm512_add_epi64(sums, _mm512_permutex_epi64(sums, _MM_SHUFFLE(1, 0, 3, 2)));
                // The four lanes of an entry agree, so one bit for each is enough: bit 0 for e and
                // bit 4 for e + 1.
                const __mmask8 closer = _mm512_cmplt_epu64_mask(sums, limit) & 0x11;
                if (!closer) continue;
                if (closer & 0x01) consider(e);
                // The first entry may just have lowered the second nearest distance, which is why
                // consider checks again instead of trusting the mask.
                if (closer & 0x10) consider(e + 1);
                limit = _mm512_set1_epi64(n.second);
            }
            // A span of odd length leaves one entry, which a 64-byte load would read past.
            if (e < end) consider(e);
        }
        out[q] = n.Result();
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Must stay ahead of kHasWide, which reads it: variables of one file are initialised in order of
// definition.
const bool kHasPopcnt = __builtin_cpu_supports("popcnt");
// The wide scan also needs popcnt, because its scalar update counts with that instruction.
const bool kHasWide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && kHasPopcnt;

__attribute__((target("popcnt"))) int HammingPopcnt(const Descriptor& a, const Descriptor& b) { return HV_HAMMING(a, b); }

}  // namespace

// Chooses on each call, so it suits the tree's single comparisons; long scans go through
// ScanTwoNearest, which chooses once.
int Hamming(const Descriptor& a, const Descriptor& b) { return kHasPopcnt ? HammingPopcnt(a, b) : HV_HAMMING(a, b); }

// Spans are half-open ranges of entry indices, and pointOf must give a point for each entry they
// cover. The three versions visit entries in the same order and return the same results.
void ScanTwoNearest(std::span<const Descriptor> queries, std::span<const Descriptor> entries,
                    std::span<const std::uint32_t> pointOf, std::span<const std::pair<std::uint32_t, std::uint32_t>> spans,
                    std::vector<TwoNearest>& out) {
    if (kHasWide) ScanWide(queries, entries, pointOf, spans, out);
    else if (kHasPopcnt) ScanPopcnt(queries, entries, pointOf, spans, out);
    else ScanPlain(queries, entries, pointOf, spans, out);
}

VocabularyTree::VocabularyTree(std::span<const Descriptor> descriptors, int branching, int leafSize) {
    // The tree never moves descriptors, only these indices. Each node owns the range from begin to
    // end of order_, and its children divide that range among them.
    order_.resize(descriptors.size());
    for (std::uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    nodes_.push_back({});
    // At least two branches, as a single one could never divide a node.
    const std::size_t k = static_cast<std::size_t>(std::max(2, branching));
    // Shared by the whole recursion to save allocations. This works because a node has finished
    // with its labels before it builds its children; sizes, at and centres are still read between
    // those calls and so are local.
    std::vector<std::uint32_t> label;
    std::function<void(std::size_t, std::uint32_t, std::uint32_t, int)> build = [&](std::size_t node, std::uint32_t begin,
                                                                                  std::uint32_t end, int depth) {
        nodes_[node].begin = begin;
        nodes_[node].end = end;
        const std::uint32_t count = end - begin;
        // Small nodes stay leaves, and the depth limit bounds the recursion when splits are very
        // uneven.
        if (count <= static_cast<std::uint32_t>(leafSize) || depth >= 12) return;
        // Centres spread over the range, then a few rounds of nearest-centre and per-bit
        // majority: the same input always gives the same words.
        std::vector<Descriptor> centres(k);
        // Picks evenly spaced entries: with 100 entries and 8 branches, centre 3 is entry 37 of
        // the range.
        for (std::size_t c = 0; c < k; ++c) centres[c] = descriptors[order_[begin + c * count / k]];
        label.resize(count);
        std::vector<std::uint32_t> sizes(k);
        for (int round = 0; round < 4; ++round) {
            std::vector<std::array<std::uint32_t, 256>> bits(k);
            for (auto& b : bits) b.fill(0);
            std::fill(sizes.begin(), sizes.end(), 0);
            for (std::uint32_t i = 0; i < count; ++i) {
                const Descriptor& d = descriptors[order_[begin + i]];
                std::uint32_t best = 0;
                int bestDistance = 257;
                for (std::size_t c = 0; c < k; ++c)
                    if (const int h = Hamming(d, centres[c]); h < bestDistance) {
                        bestDistance = h;
                        best = static_cast<std::uint32_t>(c);
                    }
                label[i] = best;
                ++sizes[best];
                // Counts, for each of the 256 bit positions, how many members of the cluster have
                // the bit set.
                for (int b = 0; b < 256; ++b) bits[best][static_cast<std::size_t>(b)] += (d[static_cast<std::size_t>(b / 64)] >> (b % 64)) & 1u;
            }
            for (std::size_t c = 0; c < k; ++c) {
                // A cluster without members keeps its previous centre, as there is no majority to
                // take.
                if (!sizes[c]) continue;
                Descriptor m{};
                // A bit is set when more than half of the members have it. Of four members, three
                // are enough (6 > 4), while two leave it clear (4 > 4 fails).
                for (int b = 0; b < 256; ++b)
                    if (2 * bits[c][static_cast<std::size_t>(b)] > sizes[c]) m[static_cast<std::size_t>(b / 64)] |= std::uint64_t{1} << (b % 64);
                centres[c] = m;
            }
        }
        // Descriptors all alike: no split helps.
        if (*std::max_element(sizes.begin(), sizes.end()) == count) return;
        std::vector<std::uint32_t> sorted(count);
        std::vector<std::uint32_t> at(k + 1, 0);
        // Running totals give each cluster's place in the range: sizes 3, 0, 5 become 0, 3, 3, 8.
        for (std::size_t c = 0; c < k; ++c) at[c + 1] = at[c] + sizes[c];
        std::vector<std::uint32_t> fill(at.begin(), at.end() - 1);
        // A counting sort by label that keeps the former order within a cluster, so the tree's
        // layout stays repeatable.
        for (std::uint32_t i = 0; i < count; ++i) sorted[fill[label[i]]++] = order_[begin + i];
        std::copy(sorted.begin(), sorted.end(), order_.begin() + begin);
        const std::uint32_t first = static_cast<std::uint32_t>(nodes_.size());
        std::uint32_t children = 0;
        for (std::size_t c = 0; c < k; ++c)
            if (sizes[c]) ++children;
        // The children are reserved together before any of them is built, so they stay adjacent
        // and their own children come after them. Resizing can move the nodes, which is why build
        // takes an index and not a reference.
        nodes_.resize(nodes_.size() + children);
        nodes_[node].firstChild = first;
        nodes_[node].childCount = children;
        std::uint32_t child = first;
        for (std::size_t c = 0; c < k; ++c) {
            if (!sizes[c]) continue;
            nodes_[child].centre = centres[c];
            build(child, begin + at[c], begin + at[c + 1], depth + 1);
            ++child;
        }
    };
    // Without descriptors the root is removed too, and Leaf recognises the empty tree by that.
    if (!descriptors.empty()) build(0, 0, static_cast<std::uint32_t>(descriptors.size()), 0);
    else nodes_.clear();
}

// Goes down to the closest centre at each level and never turns back, so the true nearest
// descriptor can lie in another leaf. The result points into order_ and must not outlive the tree.
std::span<const std::uint32_t> VocabularyTree::Leaf(const Descriptor& query) const {
    if (nodes_.empty()) return {};
    const Node* node = &nodes_[0];
    while (node->childCount) {
        const Node* best = nullptr;
        // Above the largest possible distance, so a node with children always yields a best one.
        int bestDistance = 257;
        for (std::uint32_t c = 0; c < node->childCount; ++c) {
            const Node& child = nodes_[node->firstChild + c];
            if (const int h = Hamming(query, child.centre); h < bestDistance) {
                bestDistance = h;
                best = &child;
            }
        }
        node = best;
    }
    return std::span<const std::uint32_t>(order_).subspan(node->begin, node->end - node->begin);
}

// Compares exactly, but only within one leaf. The descriptors must be the ones the tree was built
// from, in the same order, since the leaf holds indices into them. An empty tree gives -1 and 257.
std::pair<int, int> VocabularyTree::Nearest(const Descriptor& query, std::span<const Descriptor> descriptors) const {
    int bestEntry = -1, bestDistance = 257;
    for (const std::uint32_t e : Leaf(query))
        if (const int h = Hamming(query, descriptors[e]); h < bestDistance) {
            bestDistance = h;
            bestEntry = static_cast<int>(e);
        }
    return {bestEntry, bestDistance};
}

// The two inputs run in parallel: descriptor i was seen at position i. Points are numbered by
// first appearance, while entries are reordered region by region, so an index into the input is
// not an index into entries.
RegionIndex RegionIndex::Build(std::span<const Descriptor> descriptors, std::span<const std::array<float, 3>> positions,
                               std::uint32_t regionEntries) {
    RegionIndex b;
    // Entries at the same position are one point seen with several descriptors.
    struct KeyHash {
        std::size_t operator()(const std::array<float, 3>& k) const {
            std::uint32_t a, c, d;
            // Copies the bit patterns of the floats, as the mixing below needs integers.
            std::memcpy(&a, &k[0], 4);
            std::memcpy(&c, &k[1], 4);
            std::memcpy(&d, &k[2], 4);
            return (static_cast<std::size_t>(a) * 73856093u) ^ (static_cast<std::size_t>(c) * 19349663u) ^ (d * 83492791u);
        }
    };
    std::unordered_map<std::array<float, 3>, std::uint32_t, KeyHash> pointIds;
    std::vector<std::vector<std::uint32_t>> entriesOfPoint;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The id offered is the number of points so far. It is used only if the position is new;
        // otherwise the existing id is returned.
        const auto [it, fresh] = pointIds.emplace(positions[i], static_cast<std::uint32_t>(b.points.size()));
        if (fresh) {
            b.points.push_back(positions[i]);
            entriesOfPoint.emplace_back();
        }
        entriesOfPoint[it->second].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> order(b.points.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pointRanges;
    std::function<void(std::uint32_t, std::uint32_t)> split = [&](std::uint32_t begin, std::uint32_t end) {
        // The limit applies to entries, not points: three points with ten descriptors each count
        // as 30.
        std::uint32_t count = 0;
        for (std::uint32_t i = begin; i < end; ++i) count += static_cast<std::uint32_t>(entriesOfPoint[order[i]].size());
        // A single point cannot be divided, so its region may exceed regionEntries.
        if (count <= regionEntries || end - begin < 2) {
            pointRanges.emplace_back(begin, end);
            return;
        }
        std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (std::uint32_t i = begin; i < end; ++i)
            for (int a = 0; a < 3; ++a) {
                lo[static_cast<std::size_t>(a)] = std::min(lo[static_cast<std::size_t>(a)], b.points[order[i]][static_cast<std::size_t>(a)]);
                hi[static_cast<std::size_t>(a)] = std::max(hi[static_cast<std::size_t>(a)], b.points[order[i]][static_cast<std::size_t>(a)]);
            }
        // Cutting the longest side of the bounding box keeps regions compact; on a tie the earlier
        // axis stays.
        std::size_t axis = 0;
        for (std::size_t a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
        // With at least two points both halves are non-empty, so the recursion ends. The range 10
        // to 15 is cut at 12, into two and three points.
        const std::uint32_t mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end, [&](std::uint32_t a, std::uint32_t c) {
            const float x = b.points[a][axis], y = b.points[c][axis];
            // Points level on the axis are ordered by id, so which half a point falls into does
            // not depend on the library's selection method.
            return x < y || (x == y && a < c);
        });
        split(begin, mid);
        split(mid, end);
    };
    if (!order.empty()) split(0, static_cast<std::uint32_t>(order.size()));
    b.entries.reserve(descriptors.size());
    // Writes the entries of a region next to each other, so a region is a single range for the
    // scan. A point's entries stay together and never spread over two regions.
    for (const auto& [begin, end] : pointRanges) {
        const auto first = static_cast<std::uint32_t>(b.entries.size());
        for (std::uint32_t i = begin; i < end; ++i)
            for (const std::uint32_t e : entriesOfPoint[order[i]]) {
                b.entries.push_back(descriptors[e]);
                b.pointOf.push_back(order[i]);
                // The region is added only after its entries, so the current size is the index it
                // will get.
                b.regionOf.push_back(static_cast<std::uint32_t>(b.regions.size()));
            }
        b.regions.emplace_back(first, static_cast<std::uint32_t>(b.entries.size()));
    }
    // Has to wait until entries is complete, as the tree stores indices into its final order.
    b.words = VocabularyTree(b.entries);
    return b;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> RegionIndex::Retrieve(std::span<const Descriptor> query,
                                                                           std::size_t budget) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    // An index within the budget is returned whole, which skips the voting and its approximation.
    if (entries.size() <= budget) {
        spans.emplace_back(0, static_cast<std::uint32_t>(entries.size()));
        return spans;
    }
    std::vector<std::uint32_t> votes(regions.size(), 0);
    for (const Descriptor& d : query) {
        const auto [entry, distance] = words.Nearest(d, entries);
        // Each query descriptor gives at most one vote, to the region of its match. A match may
        // differ in at most 64 of the 256 bits, a quarter; anything further away is taken as no
        // match.
        if (entry >= 0 && distance <= 64) ++votes[regionOf[static_cast<std::size_t>(entry)]];
    }
    std::vector<std::uint32_t> ranked;
    for (std::uint32_t r = 0; r < votes.size(); ++r)
        if (votes[r]) ranked.push_back(r);
    // Most votes first, and the lower region number on a tie, so the choice is repeatable.
    std::sort(ranked.begin(), ranked.end(),
              [&](std::uint32_t a, std::uint32_t b) { return votes[a] > votes[b] || (votes[a] == votes[b] && a < b); });
    std::size_t scanned = 0;
    for (const std::uint32_t r : ranked) {
        const std::size_t size = regions[r].second - regions[r].first;
        // Stops at the first region that does not fit instead of trying smaller ones behind it, so
        // no region is taken ahead of one with more votes. If the first is already too large, the
        // result is empty.
        if (scanned + size > budget) break;
        scanned += size;
        spans.push_back(regions[r]);
    }
    // Back into storage order, so that the scan moves forward through memory.
    std::sort(spans.begin(), spans.end());
    return spans;
}

}  // namespace halvane_place
