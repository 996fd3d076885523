#pragma once
// Builds a place's map from a recording with known device poses and the blocks' true poses.
// ORB features are matched between each frame and the next few, checked against the
// epipolar lines the poses give, and chained into tracks across the walk; each track is
// triangulated from all its views (the widest baselines the walk offers), keeps only the
// views it reprojects into within a pixel or two, and gathers the other views that see it
// there. Bundle adjustment (points and mapping poses, the poses held near the recorded ones)
// then settles them, and only points whose position the views determine to within a few
// centimetres are kept, with up to three descriptors of views that saw them differently.
#include "place_map.h"

#include <filesystem>
#include <string>
#include <vector>

namespace halvane_place {

struct MapperOptions {
    int orbFeatures = 2500;
    int matchAhead = 4;        // each frame is matched with this many following frames
    int minViews = 3;          // views a point must be seen in
    double maxErrorPx = 1.5;   // reprojection error allowed at the finest scale (grows with a
                               // feature's pyramid level)
    double maxSigmaM = 0.05;   // largest standard deviation of a point's position the views
                               // allow (from half a pixel of noise at the finest scale)
    double minParallaxDeg = 2; // widest angle between two of a point's rays, at least
    bool bundleAdjust = true;
    // With the adjustment: the poses too, held near the recorded ones, for a recording whose
    // poses a device's tracking measured. A synthetic walk's poses are exact: adjusting them
    // only fits them to the features' noise (measured: points about 2 mm worse at 15 m).
    bool adjustPoses = true;
    double posePriorM = 0.005, posePriorDeg = 0.05;  // how near (one standard deviation)
};

// The map of the place in `recording`, holding the blocks `blockIds` of its ground truth
// (every block it knows when empty). The map's frame is the recording's world.
vistrel::Result<PlaceMap> BuildPlaceMap(const std::filesystem::path& recording, const std::vector<std::string>& blockIds = {},
                                        const MapperOptions& options = {});

}  // namespace halvane_place
