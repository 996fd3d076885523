#pragma once
// How well a place map fits the place: each map point's distance to the nearest true
// surface of the scene it was made from (its planes, as rectangles). The scene's blocks
// tie the map's frame to the scene's: the first block both know.
#include "arengine/synthetic_place.h"
#include "place_map.h"

#include <string>

namespace halvane_place {

struct MapAccuracy {
    int points = 0;
    double medianM = 0, p95M = 0, maxM = 0;
    double within2cm = 0, within10cm = 0;  // fractions of the points
};

vistrel::Result<MapAccuracy> MeasureMapAccuracy(const PlaceMap& map, const vistrel::synthetic::Scene& scene);

std::string MapAccuracyJson(const MapAccuracy& a);
std::string MapAccuracyText(const MapAccuracy& a);

}  // namespace halvane_place
