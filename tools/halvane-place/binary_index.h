#pragma once
// Nearest neighbours of 256-bit binary descriptors: an exact k=2 Hamming scan with the
// processor's population count, and a retrieval index that keeps the scanned set nearly the
// same size however large a place map grows. No OpenCV here, so the matcher's benchmark can
// compare this scan with a plain one over the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace halvane_place {

using Descriptor = std::array<std::uint64_t, 4>;

inline Descriptor DescriptorFromBytes(const std::uint8_t* bytes) {
    Descriptor d;
    for (int w = 0; w < 4; ++w) {
        std::uint64_t v = 0;
        for (int b = 7; b >= 0; --b) v = (v << 8) | bytes[8 * w + b];
        d[static_cast<std::size_t>(w)] = v;
    }
    return d;
}

int Hamming(const Descriptor& a, const Descriptor& b);

// A query's two nearest map points: the closest entry, and the closest entry of another
// point (a point may carry several descriptors, and its own second descriptor says nothing
// about how distinctive the match is).
struct TwoNearest {
    int bestEntry = -1, secondEntry = -1;
    int bestDistance = 257, secondDistance = 257;
};

// Every query against the entries of `spans` ([begin, end) ranges of `entries`);
// `pointOf[e]` names entry e's point.
void ScanTwoNearest(std::span<const Descriptor> queries, std::span<const Descriptor> entries,
                    std::span<const std::uint32_t> pointOf, std::span<const std::pair<std::uint32_t, std::uint32_t>> spans,
                    std::vector<TwoNearest>& out);

// A hierarchy of binary words (k-majority clusters) over a set of descriptors: a query goes
// down to one leaf and is compared with that leaf's few entries. Approximate: it serves to
// rank map regions, not to match.
class VocabularyTree {
public:
    VocabularyTree() = default;
    // Deterministic: the same descriptors give the same tree.
    explicit VocabularyTree(std::span<const Descriptor> descriptors, int branching = 8, int leafSize = 48);

    // The closest entry of the query's leaf and its distance, or {-1, 257} for an empty tree.
    std::pair<int, int> Nearest(const Descriptor& query, std::span<const Descriptor> descriptors) const;
    // The entries of the query's leaf.
    std::span<const std::uint32_t> Leaf(const Descriptor& query) const;

private:
    struct Node {
        Descriptor centre{};
        std::uint32_t firstChild = 0, childCount = 0;  // into nodes_
        std::uint32_t begin = 0, end = 0;              // into order_, for a leaf
    };
    std::vector<Node> nodes_;
    std::vector<std::uint32_t> order_;
};

// A place map's descriptors for matching: entries at the same position are one point,
// the points are split into regions of at most `regionEntries` descriptors (at the median
// of their widest extent), each region one contiguous range of entries.
struct RegionIndex {
    std::vector<Descriptor> entries;
    std::vector<std::uint32_t> pointOf;   // entry -> point
    std::vector<std::uint32_t> regionOf;  // entry -> region
    std::vector<std::pair<std::uint32_t, std::uint32_t>> regions;
    std::vector<std::array<float, 3>> points;  // positions, in the order given
    VocabularyTree words;

    static RegionIndex Build(std::span<const Descriptor> descriptors, std::span<const std::array<float, 3>> positions,
                             std::uint32_t regionEntries = 512);

    // The entry ranges to scan for a frame's descriptors: every entry when they are within
    // the budget; otherwise the regions most voted for by each descriptor's approximate
    // nearest entry, as many as fit in the budget.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Retrieve(std::span<const Descriptor> query, std::size_t budget) const;
};

}  // namespace halvane_place
