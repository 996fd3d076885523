#pragma once
// Distances between GPS positions and conversions between the WGS-84, GCJ-02 and BD-09
// coordinate systems. Pure functions; positions are (latitude, longitude) in degrees.
#include <array>

namespace Halvane {

class GpsUtil {
public:
    static constexpr double pi = 3.141592653589793;
    static constexpr double x_pi = 52.35987755982988;  // pi * 3000 / 180
    static constexpr double a = 6378245;                // GCJ-02 ellipsoid's semi-major axis, metres
    static constexpr double ee = 0.006693421622965943;  // its first eccentricity squared
    static constexpr double EARTH_RADIUS = 6378.137;    // kilometres

    // Great-circle (haversine) distance in kilometres on a sphere of EARTH_RADIUS, rounded to
    // four decimals (0.1 m), halves to even.
    static double GetDistance(double lat1, double lng1, double lat2, double lng2);
    static double rad(double d);
    // Rounded to six decimals through its fixed-point text, as a printed value would be.
    static double Retain6(double num);

    static bool OutOfChina(double lat, double lon);
    // WGS-84 to GCJ-02; outside China the position is returned unchanged.
    static std::array<double, 2> transform(double lat, double lon);
    static std::array<double, 2> Gps84ToGcj02(double lat, double lon);
    // The offset of transform() without its area test: what the exact inverse iterates.
    static std::array<double, 2> TransformInside(double lat, double lon);
    // GCJ-02 to WGS-84 by one inverse step (error well under a metre).
    static std::array<double, 2> Gcj02ToGps84(double lat, double lon);
    static std::array<double, 2> Gcj02ToBd09(double lat, double lon);
    static std::array<double, 2> Bd09ToGcj02(double lat, double lon);
    static std::array<double, 2> Gps84ToBd09(double lat, double lon);
    // Rounded with Retain6.
    static std::array<double, 2> Bd09ToGps84(double lat, double lon);
    static double TransformLat(double x, double y);
    static double TransformLon(double x, double y);
};

}  // namespace Halvane
