#pragma once
// What a node's pose is relative to, the same records in every version: a frame named
// by its id (a block in 0.3 and 0.5, a map in 0.4, placed alike) or a geographic anchor.
// Chosen by the parent's "type"; any other type fails with "Unsupported parent type".
#include <string_view>
#include <tuple>

#include "records/fields.h"
#include "records/guid.h"
#include "records/short_string.h"
#include "tessel/tessel_types.h"

namespace Vistrel::Vasta::Tessel {

// The node lives in the frame `id`; Kind::kTag names the kind of frame.
template <class Kind>
struct FrameParent {
    static constexpr std::string_view kTagKey = "type", kTag = Kind::kTag, kUnknownTag = "Unsupported parent type";
    // The tag, implied by the record: read (and checked) by the parent's selection.
    std::string_view type() const { return kTag; }
    records::Guid id;
    records::ShortString timestamp;
    static constexpr auto Fields() {
        return std::make_tuple(records::Property("type", &FrameParent::type), records::Field("id", &FrameParent::id),
                               records::Field("timestamp", &FrameParent::timestamp));
    }
};

struct BlockFrame {
    static constexpr std::string_view kTag = "block";
};
struct MapFrame {
    static constexpr std::string_view kTag = "map";
};

using BlockParent = FrameParent<BlockFrame>;
using MapParent = FrameParent<MapFrame>;

// The node is anchored to a geographic position.
struct WorldParent {
    static constexpr std::string_view kTagKey = "type", kTag = "world", kUnknownTag = "Unsupported parent type";
    // The tag, implied by the record: read (and checked) by the parent's selection.
    std::string_view type() const { return kTag; }
    Location location;
    static constexpr auto Fields() {
        return std::make_tuple(records::Property("type", &WorldParent::type),
                               records::Field("location", &WorldParent::location));
    }
};

}  // namespace Vistrel::Vasta::Tessel
