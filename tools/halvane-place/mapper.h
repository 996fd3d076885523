#pragma once
// Builds a block's place map from a recording with known device poses and the block's
// true pose: ORB features matched between frames with enough parallax, triangulated, and
// kept only when they reproject within a pixel or two in several other views.
#include "place_map.h"

#include <filesystem>
#include <string>

namespace halvane_place {

struct MapperOptions {
    int orbFeatures = 2500;
    int minViews = 4;            // views a point must be seen in, the two it came from included
    double minParallaxDeg = 3;   // angle between the two rays it was triangulated from
    double maxErrorPx = 1.5;     // reprojection error in every view it counts in
};

vistrel::Result<PlaceMap> BuildPlaceMap(const std::filesystem::path& recording, const std::string& blockId,
                                        const MapperOptions& options = {});

}  // namespace halvane_place
