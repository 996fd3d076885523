#pragma once
// A place's map: the points the mapping walk saw, in the map's own frame, each with up to
// three ORB descriptors it was seen with; the place's blocks, each with its pose in that
// frame; and the mapping views, each with the points it saw. Every block of a place shares
// its one map: the visual localizer solves the camera against the map once and answers each
// block through its pose.
//
// File format, version 2. All integers little-endian, floats IEEE-754 little-endian. Frames
// are right-handed on disk (x right, y up; the engine's left-handed frame has z mirrored).
//
//   magic          8 bytes  "HVPLCMAP"
//   version        u32      2
//   labelLength    u16      1..256, then that many bytes: the place's label
//   blockCount     u16      1..256 blocks, each
//     idLength     u16      1..256, then that many bytes: the block's id
//     nameLength   u16      up to 256, then that many bytes: the block's name
//     position     3 x f32  the block's origin in the map frame, metres, finite
//     rotation     4 x f32  x y z w, the block's orientation in the map frame, unit length
//   pointCount     u32      up to 500,000 points, each
//     position     3 x f32  metres in the map frame, finite, within 100 km
//     count        u8       1..3 descriptors
//     descriptors  count x 32 bytes  ORB descriptors (256 bits), of views far apart in
//                           distance or angle (a point looks different from each)
//   viewCount      u32      up to 100,000 mapping views, each
//     position     3 x f32  the camera's pose in the map frame (as a recording's device
//     rotation     4 x f32  pose: the camera looks along its -z on disk), x y z w, unit
//                           length
//     seenCount    u32      up to pointCount, then that many u32: the points it saw,
//                           ascending, each below pointCount
//   checksum       u64      FNV-1a 64 of every byte before it
//   nothing after the checksum.
//
// The reader refuses, with one readable reason, a wrong magic, another version (a version 1
// map, one file per block with one descriptor per point, is refused with what to do), a
// file cut off before its end, bytes after the checksum, a checksum that does not match
// (corrupt) and out-of-range sizes, coordinates, rotations or point indices.
#include "arengine/pose.h"
#include "arengine/result.h"
#include "engine/math.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace halvane_place {

inline constexpr std::uint32_t kPlaceMapVersion = 2;
inline constexpr std::size_t kDescriptorBytes = 32;
inline constexpr std::size_t kMaxDescriptors = 3;
inline constexpr std::uint32_t kMaxMapPoints = 500'000;
inline constexpr std::uint32_t kMaxMapViews = 100'000;
inline constexpr std::size_t kMaxMapBlocks = 256;
// The one map file of a place folder's maps/.
inline constexpr std::string_view kPlaceMapFile = "place.hvmap";

using DescriptorBytes = std::array<std::uint8_t, kDescriptorBytes>;

struct MapPoint {
    engine::Vector3 position{0, 0, 0};  // engine convention, map frame
    std::uint8_t descriptorCount = 1;   // 1..kMaxDescriptors of `descriptors` are used
    std::array<DescriptorBytes, kMaxDescriptors> descriptors{};
};

struct MapBlock {
    std::string id, name;
    vistrel::Pose mapFromBlock;  // engine convention
};

struct MapView {
    vistrel::Pose mapFromCamera;        // engine convention
    std::vector<std::uint32_t> points;  // indices into PlaceMap::points, ascending
};

struct PlaceMap {
    std::string label;
    std::vector<MapBlock> blocks;
    std::vector<MapPoint> points;
    std::vector<MapView> views;
};

std::string EncodePlaceMap(const PlaceMap& map);
// `name` only words the error ("<name>: cut off ...").
vistrel::Result<PlaceMap> DecodePlaceMap(std::string_view bytes, std::string_view name = "map file");

vistrel::Result<PlaceMap> ReadPlaceMap(const std::filesystem::path& path);
// Checks what the reader would refuse, then writes to a temporary file beside `path` and
// renames it into place.
vistrel::Result<bool> WritePlaceMap(const std::filesystem::path& path, const PlaceMap& map);

// A place's map from `path`: a map file, or a folder holding exactly one "*.hvmap" file.
// A folder with several (the per-block maps of version 1, say) is refused naming them.
vistrel::Result<PlaceMap> ReadPlaceMapAt(const std::filesystem::path& path);

}  // namespace halvane_place
