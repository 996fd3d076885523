#pragma once
// A block's place map: points in the block's frame, each with the ORB descriptor it was
// seen with. The visual localizer matches a frame's features against them.
//
// File format, version 1. All integers little-endian, floats IEEE-754 little-endian.
//
//   magic        8 bytes  "HVPLCMAP"
//   version      u32      1
//   idLength     u16      1..256, then that many bytes: the block's id
//   nameLength   u16      up to 256, then that many bytes: the block's name
//   pointCount   u32      up to 500,000
//   pointCount points, each
//     position   3 x f32  metres in the block's frame, right-handed (x right, y up; the
//                         engine's left-handed frame has z mirrored), finite
//     descriptor 32 bytes the ORB descriptor (256 bits)
//   checksum     u64      FNV-1a 64 of every byte before it
//   nothing after the checksum.
//
// The reader refuses, with one readable reason, a wrong magic, another version, a file cut
// off before its end, bytes after the checksum, a checksum that does not match (corrupt)
// and out-of-range sizes or coordinates. A point may appear more than once with different
// descriptors (seen from different distances).
#include "arengine/result.h"
#include "engine/math.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvane_place {

inline constexpr std::uint32_t kPlaceMapVersion = 1;
inline constexpr std::size_t kDescriptorBytes = 32;
inline constexpr std::uint32_t kMaxMapPoints = 500'000;

struct MapPoint {
    engine::Vector3 position{0, 0, 0};  // engine convention, block frame
    std::array<std::uint8_t, kDescriptorBytes> descriptor{};
};

struct PlaceMap {
    std::string blockId;
    std::string blockName;
    std::vector<MapPoint> points;
};

std::string EncodePlaceMap(const PlaceMap& map);
// `name` only words the error ("<name>: cut off ...").
vistrel::Result<PlaceMap> DecodePlaceMap(std::string_view bytes, std::string_view name = "map file");

vistrel::Result<PlaceMap> ReadPlaceMap(const std::filesystem::path& path);
// Written to a temporary file beside `path`, then renamed into place.
vistrel::Result<bool> WritePlaceMap(const std::filesystem::path& path, const PlaceMap& map);

// Every "*.hvmap" file of `dir`, in name order. Fails naming the first unreadable one.
vistrel::Result<std::vector<PlaceMap>> ReadPlaceMaps(const std::filesystem::path& dir);

}  // namespace halvane_place
