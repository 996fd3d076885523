#include "location/datum.h"

#include "location/gps_util.h"

#include <cmath>

namespace Halvane {

namespace {

constexpr double kTolerance = 1e-10;  // degrees; well below the promised 1e-7
constexpr int kMaxSteps = 50;

// Solves forward(w) = target for w by fixed-point steps from `start`. The offsets' slopes are
// tiny (a few 1e-5 per degree), so each step gains about four digits.
template <class Forward>
std::array<double, 2> Invert(Forward forward, std::array<double, 2> target, std::array<double, 2> start) {
    std::array<double, 2> w = start;
    for (int i = 0; i < kMaxSteps; ++i) {
        const auto f = forward(w[0], w[1]);
        const double dLat = target[0] - f[0], dLon = target[1] - f[1];
        w = {w[0] + dLat, w[1] + dLon};
        if (std::fabs(dLat) < kTolerance && std::fabs(dLon) < kTolerance) break;
    }
    return w;
}

std::array<double, 2> Gcj02ToWgs84(double lat, double lon) {
    // The area's own offset at every iterate, so that one which strays across the edge does
    // not stall on the identity outside.
    const std::array<double, 2> target{lat, lon};
    const auto inside = Invert(GpsUtil::TransformInside, target, target);
    if (!GpsUtil::OutOfChina(inside[0], inside[1])) return inside;
    // No pre-image inside the area: outside it the datum is GPS itself.
    return target;
}

}  // namespace

std::optional<Datum> ParseDatum(std::string_view name) {
    if (name == "WGS-84") return Datum::Wgs84;
    if (name == "GCJ-02") return Datum::Gcj02;
    if (name == "BD-09") return Datum::Bd09;
    return std::nullopt;
}

std::string_view DatumName(Datum datum) {
    switch (datum) {
        case Datum::Wgs84: return "WGS-84";
        case Datum::Gcj02: return "GCJ-02";
        case Datum::Bd09: return "BD-09";
    }
    return "WGS-84";
}

std::array<double, 2> ToWgs84(Datum datum, double lat, double lon) {
    switch (datum) {
        case Datum::Wgs84: return {lat, lon};
        case Datum::Gcj02: return Gcj02ToWgs84(lat, lon);
        case Datum::Bd09: {
            // The published BD-09 inverse is itself approximate (about 1e-6°); iterate it too.
            const auto gcj = Invert(GpsUtil::Gcj02ToBd09, {lat, lon}, GpsUtil::Bd09ToGcj02(lat, lon));
            return Gcj02ToWgs84(gcj[0], gcj[1]);
        }
    }
    return {lat, lon};
}

}  // namespace Halvane
