/*
 * Checks the GPS helpers against fixed numbers and against each other: distances on a sphere,
 * rounding to six decimals, the box that bounds the offset area, and the conversions between
 * WGS-84, GCJ-02 and BD-09. Points go in as latitude, longitude and come back as an array in the
 * same order. Single conversions are compared with reference values first; chained and round-trip
 * tests then build on them, with exact equality where the same arithmetic must run and a tolerance
 * where an inverse is only approximate.
 */
#include "location/gps_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Halvane::GpsUtil;

TEST(GpsUtil, ConstantsAreThoseOfTheOffsetAlgorithm) {
    EXPECT_EQ(GpsUtil::pi, 3.141592653589793);
    // This constant is a product, so a few units in the last place are allowed; the plain literals
    // around it must match exactly, because a changed digit would shift results.
    EXPECT_DOUBLE_EQ(GpsUtil::x_pi, GpsUtil::pi * 3000.0 / 180.0);
    EXPECT_EQ(GpsUtil::a, 6378245.0);
    EXPECT_EQ(GpsUtil::ee, 0.006693421622965943);
    EXPECT_EQ(GpsUtil::EARTH_RADIUS, 6378.137);
}

TEST(GpsUtil, DistancesInKilometresWithFourDecimals) {
    struct Case {
        double lat1, lng1, lat2, lng2, km;
    };
    // One degree on the equator is 6378.137 · π / 180 = 111.3195 km. At 45° the result is 78.7143,
    // slightly less than 111.3195 · cos 45° = 78.7148, because the great circle is shorter than
    // the path along the parallel.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {48.1173, 11.5167, 48.1173, 11.5167, 0},
        {0, 0, 0, 1, 111.3195},
        {0, 1, 0, 0, 111.3195},
        {0, 0, 1, 0, 111.3195},
        {45, 0, 45, 1, 78.7143},
        {60, 10, 60, 11, 55.6592},         // about half the equator's degree: cos 60° = 0.5
        {0, 0, 0, 180, 20037.5083},         // half the circumference, π · 6378.137
        {90, 0, -90, 0, 20037.5083},
        {0, 179.5, 0, -179.5, 111.3195},    // across the antimeridian
        {-33.8568, 151.2153, -33.8568, 151.2153, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lat1 << "," << c.lng1 << " -> " << c.lat2 << "," << c.lng2);
        EXPECT_NEAR(GpsUtil::GetDistance(c.lat1, c.lng1, c.lat2, c.lng2), c.km, 1e-9);
    }
}

TEST(GpsUtil, DistanceIsRoundedToATenthOfAMetre) {
    // 15 m along the equator is 0.0149... km before rounding.
    const double d = GpsUtil::GetDistance(0, 0, 0, 15.0 / 111319.49);
    EXPECT_NEAR(d, 0.015, 1e-12);
    // Scaled by 10000 the result must be a whole number, here 150, so no digits past the fourth
    // decimal are left.
    EXPECT_EQ(d * 10000, std::round(d * 10000));
}

TEST(GpsUtil, RadAndRetain6) {
    EXPECT_DOUBLE_EQ(GpsUtil::rad(180), 3.141592653589793);
    EXPECT_DOUBLE_EQ(GpsUtil::rad(-90), -3.141592653589793 / 2);
    struct Case {
        double in, out;
    };
    // Rounding goes to the nearest value and does not cut off: 39.91359571849836 becomes
    // 39.913596, where truncation would give 39.913595. Negative input mirrors positive input.
    const Case cases[] = {
        {1.23456789, 1.234568},   {-1.23456789, -1.234568},          {116.39775550083061, 116.397756},
        {39.91359571849836, 39.913596}, {0.0000004, 0.0},             {2.0, 2.0},
        {123456.1234564, 123456.123456},
    };
    for (const Case& c : cases) EXPECT_EQ(GpsUtil::Retain6(c.in), c.out) << c.in;
}

TEST(GpsUtil, OutOfChinaBounds) {
    struct Case {
        double lat, lon;
        bool out;
    };
    // The limits themselves count as inside: latitude 0.8293 to 55.8271, longitude 72.004 to
    // 137.8347. One step further in the last digit, such as 55.8272, is outside.
    const Case cases[] = {
        {39.915, 116.404, false}, {0.8293, 72.004, false}, {55.8271, 137.8347, false},
        {0.8292, 100, true},      {55.8272, 100, true},    {30, 72.003, true},
        {30, 137.8348, true},     {48.1173, 11.5167, true}, {-33.8568, 151.2153, true},
    };
    for (const Case& c : cases) EXPECT_EQ(GpsUtil::OutOfChina(c.lat, c.lon), c.out) << c.lat << "," << c.lon;
}

// Published reference values of the offset algorithm for (39.915, 116.404).
TEST(GpsUtil, ConversionsOfAKnownPoint) {
    struct Case {
        const char* name;
        std::array<double, 2> (*convert)(double, double);
        double lat, lon;
    };
    // The inverse subtracts the forward offset taken at the input point: 39.91640428150164 -
    // 39.915 = 0.00140428150164, and 39.915 less that gives 39.91359571849836. It is therefore an
    // approximation, not an exact inverse.
    const Case cases[] = {
        {"Gps84ToGcj02", &GpsUtil::Gps84ToGcj02, 39.91640428150164, 116.41024449916938},
        {"transform", &GpsUtil::transform, 39.91640428150164, 116.41024449916938},
        {"Gcj02ToGps84", &GpsUtil::Gcj02ToGps84, 39.91359571849836, 116.39775550083061},
        {"Gcj02ToBd09", &GpsUtil::Gcj02ToBd09, 39.92133699351021, 116.41036949371029},
        {"Bd09ToGcj02", &GpsUtil::Bd09ToGcj02, 39.90865673957631, 116.39762729119315},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = c.convert(39.915, 116.404);
        EXPECT_NEAR(got[0], c.lat, 1e-11);
        EXPECT_NEAR(got[1], c.lon, 1e-11);
    }
}

TEST(GpsUtil, CompositeConversionsChainTheirSteps) {
    const auto gcj = GpsUtil::Gps84ToGcj02(31.2304, 121.4737);
    const auto viaSteps = GpsUtil::Gcj02ToBd09(gcj[0], gcj[1]);
    const auto direct = GpsUtil::Gps84ToBd09(31.2304, 121.4737);
    // No tolerance: the direct conversion must give the very doubles of the two steps. The way
    // back differs, since Bd09ToGps84 also rounds its result with Retain6.
    EXPECT_EQ(direct, viaSteps);

    const auto back = GpsUtil::Bd09ToGcj02(direct[0], direct[1]);
    const auto wgs = GpsUtil::Gcj02ToGps84(back[0], back[1]);
    const auto rounded = GpsUtil::Bd09ToGps84(direct[0], direct[1]);
    EXPECT_EQ(rounded[0], GpsUtil::Retain6(wgs[0]));
    EXPECT_EQ(rounded[1], GpsUtil::Retain6(wgs[1]));
}

TEST(GpsUtil, OutsideChinaTheOffsetLeavesThePointAlone) {
    // The first point is outside by latitude alone, the second by longitude alone, the third by
    // both.
    for (auto [lat, lon] : {std::pair{60.0, 100.0}, std::pair{48.1173, 11.5167}, std::pair{-33.8568, 151.2153}}) {
        const auto gcj = GpsUtil::Gps84ToGcj02(lat, lon);
        EXPECT_EQ(gcj[0], lat);
        EXPECT_EQ(gcj[1], lon);
        const auto wgs = GpsUtil::Gcj02ToGps84(lat, lon);
        EXPECT_EQ(wgs[0], lat);
        EXPECT_EQ(wgs[1], lon);
    }
}

// The one-step inverse and the BD-09 pair undo each other to well under a metre.
TEST(GpsUtil, RoundTripsComeBackClose) {
    const std::pair<double, double> points[] = {{39.915, 116.404}, {31.2304, 121.4737}, {22.5431, 114.0579},
                                                {45.8038, 126.5350}, {23.1291, 113.2644}, {30.5728, 104.0668}};
    for (auto [lat, lon] : points) {
        SCOPED_TRACE(::testing::Message() << lat << "," << lon);
        const auto gcj = GpsUtil::Gps84ToGcj02(lat, lon);
        // Without this lower bound of 50 m, conversions that changed nothing would pass the round
        // trip below.
        EXPECT_GT(GpsUtil::GetDistance(lat, lon, gcj[0], gcj[1]), 0.05) << "the offset is hundreds of metres";
        const auto wgs = GpsUtil::Gcj02ToGps84(gcj[0], gcj[1]);
        EXPECT_LT(GpsUtil::GetDistance(lat, lon, wgs[0], wgs[1]), 0.005);  // km: under 5 m

        const auto bd = GpsUtil::Gcj02ToBd09(lat, lon);
        const auto gcjBack = GpsUtil::Bd09ToGcj02(bd[0], bd[1]);
        EXPECT_NEAR(gcjBack[0], lat, 1e-5);
        EXPECT_NEAR(gcjBack[1], lon, 1e-5);

        const auto bdFromWgs = GpsUtil::Gps84ToBd09(lat, lon);
        const auto wgsBack = GpsUtil::Bd09ToGps84(bdFromWgs[0], bdFromWgs[1]);
        EXPECT_LT(GpsUtil::GetDistance(lat, lon, wgsBack[0], wgsBack[1]), 0.005);
        // Rounding an already rounded value changes nothing, which shows that the result came back
        // with six decimals.
        EXPECT_EQ(wgsBack[0], GpsUtil::Retain6(wgsBack[0]));
        EXPECT_EQ(wgsBack[1], GpsUtil::Retain6(wgsBack[1]));
    }
}

TEST(GpsUtil, TransformTermsAtTheOrigin) {
    // At x = y = 0 every sine vanishes: only the constant terms are left.
    EXPECT_DOUBLE_EQ(GpsUtil::TransformLat(0, 0), -100.0);
    EXPECT_DOUBLE_EQ(GpsUtil::TransformLon(0, 0), 300.0);
}

}  // namespace
