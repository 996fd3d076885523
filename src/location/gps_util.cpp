/*
 * Measures distances and shifts positions between the three datums with plain arithmetic and no
 * stored state. TransformInside builds the local offset from two series of polynomial and sine
 * terms and turns it from metres into degrees; transform applies it only inside a bounding box.
 * BD-09 is a further distortion on top of GCJ-02, so conversions between it and WGS-84 pass
 * through GCJ-02.
 */
#include "location/gps_util.h"

#include <charconv>
#include <cmath>

namespace Halvane {
namespace {

// Nearest whole number, halves to the even neighbour, whatever the floating-point mode.
double RoundHalfEven(double x) {
    // Works from the whole number below, so negatives need no extra case: 2.5 gives 2, 3.5 gives
    // 4, and -2.5 has the odd floor -3 and gives -2.
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

double Square(double v) { return v * v; }

}  // namespace

double GpsUtil::rad(double d) { return d * 3.141592653589793 / 180.0; }

double GpsUtil::GetDistance(double lat1, double lng1, double lat2, double lng2) {
    const double radLat1 = rad(lat1);
    const double radLat2 = rad(lat2);
    const double dLat = radLat1 - radLat2;
    const double dLng = rad(lng1) - rad(lng2);
    // The squared sine makes a crossing of the 180° meridian harmless: longitudes 179 and -179
    // differ by 358°, and half of that has the same sine as 1°.
    const double h = Square(std::sin(dLat / 2)) + std::cos(radLat1) * std::cos(radLat2) * Square(std::sin(dLng / 2));
    const double s = 2 * std::asin(std::sqrt(h)) * EARTH_RADIUS;
    return RoundHalfEven(s * 10000) / 10000;
}

double GpsUtil::Retain6(double num) {
    if (!std::isfinite(num)) return num;
    char text[400];
    auto [end, ec] = std::to_chars(text, text + sizeof text, num, std::chars_format::fixed, 6);
    if (ec != std::errc()) return num;  // cannot happen: the buffer holds any double in this form
    double out = 0;
    std::from_chars(text, end, out);
    return out;
}

bool GpsUtil::OutOfChina(double lat, double lon) {
    return lat < 0.8293 || lat > 55.8271 || lon < 72.004 || lon > 137.8347;
}

double GpsUtil::TransformLat(double x, double y) {
    // x and y are degrees east of 105° and north of 35°, the result is in metres; fabs keeps the
    // root real west of 105°.
    double ret = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::fabs(x));
    ret += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    ret += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
    ret += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    return ret;
}

double GpsUtil::TransformLon(double x, double y) {
    double ret = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::fabs(x));
    ret += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    ret += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
    ret += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    return ret;
}

std::array<double, 2> GpsUtil::transform(double lat, double lon) {
    if (OutOfChina(lat, lon)) return {lat, lon};
    return TransformInside(lat, lon);
}

std::array<double, 2> GpsUtil::TransformInside(double lat, double lon) {
    double dLat = TransformLat(lon - 105.0, lat - 35.0);
    double dLon = TransformLon(lon - 105.0, lat - 35.0);
    const double radLat = lat / 180.0 * pi;
    const double magic = 1 - ee * Square(std::sin(radLat));
    const double sqrtMagic = std::sqrt(magic);
    // Divides the metres by the length of a degree along the meridian, then along the parallel,
    // which shrinks with cos(latitude). At 35, 105 the series give -100 and 300 m, so about
    // -0.0009° and 0.0033°.
    dLat = (dLat * 180.0) / ((a * (1 - ee)) / (magic * sqrtMagic) * pi);
    dLon = (dLon * 180.0) / (a / sqrtMagic * std::cos(radLat) * pi);
    return {lat + dLat, lon + dLon};
}

std::array<double, 2> GpsUtil::Gps84ToGcj02(double lat, double lon) { return transform(lat, lon); }

std::array<double, 2> GpsUtil::Gcj02ToGps84(double lat, double lon) {
    const auto shifted = transform(lat, lon);
    // Subtracts the offset found at the shifted point in place of the one at the unknown original;
    // outside the box the input comes back.
    return {lat * 2 - shifted[0], lon * 2 - shifted[1]};
}

std::array<double, 2> GpsUtil::Gcj02ToBd09(double lat, double lon) {
    const double z = std::sqrt(lon * lon + lat * lat) + 0.00002 * std::sin(lat * x_pi);
    const double theta = std::atan2(lat, lon) + 0.000003 * std::cos(lon * x_pi);
    return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

std::array<double, 2> GpsUtil::Bd09ToGcj02(double lat, double lon) {
    // The fixed shift was added last, so it comes off first. The small radius and angle terms are
    // then taken at the distorted point, which makes this inverse approximate.
    const double x = lon - 0.0065, y = lat - 0.006;
    const double z = std::sqrt(x * x + y * y) - 0.00002 * std::sin(y * x_pi);
    const double theta = std::atan2(y, x) - 0.000003 * std::cos(x * x_pi);
    return {z * std::sin(theta), z * std::cos(theta)};
}

std::array<double, 2> GpsUtil::Gps84ToBd09(double lat, double lon) {
    const auto gcj = Gps84ToGcj02(lat, lon);
    return Gcj02ToBd09(gcj[0], gcj[1]);
}

std::array<double, 2> GpsUtil::Bd09ToGps84(double lat, double lon) {
    const auto gcj = Bd09ToGcj02(lat, lon);
    const auto gps = Gcj02ToGps84(gcj[0], gcj[1]);
    return {Retain6(gps[0]), Retain6(gps[1])};
}

}  // namespace Halvane
