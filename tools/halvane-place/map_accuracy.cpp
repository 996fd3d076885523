/*
 * Scores a map against a synthetic scene by bringing every map point into the scene's frame and
 * taking its distance to the closest plane rectangle. MeasureMapAccuracy sorts those distances,
 * since the quantiles, the maximum and the two fractions are all read off the ascending list. The
 * JSON and text writers only format the finished result.
 */
#include "map_accuracy.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace halvane_place {

namespace {

// Interpolates linearly between the two neighbouring ranks, so the input must already be ascending
// and q within 0 to 1. With 5 values and q = 0.95, pos is 3.8: the result lies 0.8 of the way from
// sorted[3] to sorted[4].
double Quantile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos)), hi = static_cast<std::size_t>(std::ceil(pos));
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

// Distance from p to the plane's rectangle, in double (centimetres matter 20 m out).
double ToRectangle(const vistrel::synthetic::Plane& plane, const glm::dvec3& p) {
    const glm::dvec3 d = p - glm::dvec3(plane.center);
    const double a = glm::dot(d, glm::dvec3(plane.right)), b = glm::dot(d, glm::dvec3(plane.up));
    const double n = glm::dot(d, glm::dvec3(plane.normal));
    // Overshoot past each edge, zero within the extent, so a point over the rectangle is left with
    // its normal distance alone.
    const double da = std::max(0.0, std::fabs(a) - plane.width / 2), db = std::max(0.0, std::fabs(b) - plane.height / 2);
    return std::sqrt(da * da + db * db + n * n);
}

}  // namespace

vistrel::Result<MapAccuracy> MeasureMapAccuracy(const PlaceMap& map, const vistrel::synthetic::Scene& scene) {
    using R = vistrel::Result<MapAccuracy>;
    const MapBlock* mapBlock = nullptr;
    const vistrel::RecordedBlockPose* sceneBlock = nullptr;
    // The map's block order decides which shared block wins; the !mapBlock test keeps later
    // matches from replacing it.
    for (const MapBlock& b : map.blocks)
        for (const auto& s : scene.blocks)
            if (!mapBlock && s.id == b.id) {
                mapBlock = &b;
                sceneBlock = &s;
            }
    if (!mapBlock) return R::Fail("the map and the scene have no block in common");
    if (scene.planes.empty()) return R::Fail("the scene has no planes");
    // Map to block, then block to scene: an error in this one block's pose shifts every distance.
    const vistrel::Pose worldFromMap = vistrel::Compose(sceneBlock->pose, vistrel::Inverse(mapBlock->mapFromBlock));
    const glm::dquat q(worldFromMap.rotation);
    const glm::dvec3 t(worldFromMap.position);
    std::vector<double> d;
    d.reserve(map.points.size());
    for (const MapPoint& p : map.points) {
        const glm::dvec3 world = t + q * glm::dvec3(p.position);
        double nearest = std::numeric_limits<double>::infinity();
        for (const auto& plane : scene.planes) nearest = std::min(nearest, ToRectangle(plane, world));
        d.push_back(nearest);
    }
    std::sort(d.begin(), d.end());
    MapAccuracy a;
    a.points = static_cast<int>(d.size());
    // An empty map succeeds with zeros; going on would call back() on an empty vector and divide
    // by zero.
    if (d.empty()) return R::Ok(a);
    a.medianM = Quantile(d, 0.5);
    a.p95M = Quantile(d, 0.95);
    a.maxM = d.back();
    // upper_bound counts a distance of exactly 0.02 as within.
    a.within2cm = static_cast<double>(std::upper_bound(d.begin(), d.end(), 0.02) - d.begin()) / static_cast<double>(d.size());
    a.within10cm = static_cast<double>(std::upper_bound(d.begin(), d.end(), 0.10) - d.begin()) / static_cast<double>(d.size());
    return R::Ok(a);
}

std::string MapAccuracyJson(const MapAccuracy& a) {
    const nlohmann::ordered_json j = {{"points", a.points},         {"medianM", a.medianM},     {"p95M", a.p95M},
                                      {"maxM", a.maxM},             {"within2cm", a.within2cm}, {"within10cm", a.within10cm}};
    return j.dump(2) + "\n";
}

std::string MapAccuracyText(const MapAccuracy& a) {
    return fmt::format("map points {}, distance to the true surfaces median {:.4f} m p95 {:.4f} m max {:.3f} m, "
                       "within 2 cm {:.1f} %, within 10 cm {:.1f} %\n",
                       a.points, a.medianM, a.p95M, a.maxM, 100 * a.within2cm, 100 * a.within10cm);
}

}  // namespace halvane_place
