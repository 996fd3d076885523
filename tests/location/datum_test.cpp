// Positions authored in the local map datums come back to WGS-84 to within a centimetre,
// across mainland China, Hong Kong, Taiwan and at the edges of the offset area.
#include "location/datum.h"
#include "location/gps_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Halvane {
namespace {

constexpr double kDegree = 1e-7;  // about 1.1 cm of latitude

struct Point {
    const char* name;
    double lat, lon;
};

const Point kPoints[] = {
    {"Beijing", 39.915, 116.404},       {"Shanghai", 31.2304, 121.4737}, {"Urumqi", 43.8256, 87.6168},
    {"Lhasa", 29.6525, 91.1721},        {"Harbin", 45.8038, 126.5350},   {"Sanya", 18.2528, 109.5119},
    {"Hong Kong", 22.3193, 114.1694},   {"Taipei", 25.0330, 121.5654},   {"Kaohsiung", 22.6273, 120.3014},
    // Just inside each edge of the area's box, and its corners.
    {"south edge", 0.84, 100.0},        {"north edge", 55.82, 120.0},    {"west edge", 40.0, 72.01},
    {"east edge", 40.0, 137.83},        {"south-west corner", 0.84, 72.01},
    {"north-east corner", 55.82, 137.83},
};

TEST(Datum, RoundTripsComeBackWithinACentimetre) {
    double worstSingleStep = 0;
    for (const Point& p : kPoints) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(GpsUtil::OutOfChina(p.lat, p.lon));
        const auto gcj = GpsUtil::Gps84ToGcj02(p.lat, p.lon);
        const auto back = ToWgs84(Datum::Gcj02, gcj[0], gcj[1]);
        EXPECT_NEAR(back[0], p.lat, kDegree);
        EXPECT_NEAR(back[1], p.lon, kDegree);

        const auto bd = GpsUtil::Gps84ToBd09(p.lat, p.lon);
        const auto fromBd = ToWgs84(Datum::Bd09, bd[0], bd[1]);
        EXPECT_NEAR(fromBd[0], p.lat, kDegree);
        EXPECT_NEAR(fromBd[1], p.lon, kDegree);

        const auto single = GpsUtil::Gcj02ToGps84(gcj[0], gcj[1]);
        worstSingleStep = std::max({worstSingleStep, std::fabs(single[0] - p.lat), std::fabs(single[1] - p.lon)});
    }
    // The single step the GPS utilities keep for their callers is metres off somewhere.
    EXPECT_GT(worstSingleStep, 100 * kDegree);
}

TEST(Datum, OutsideTheAreaTheLocalDatumsAreGps) {
    const Point outside[] = {{"Paris", 48.8584, 2.2945}, {"Tokyo bay south", 0.5, 120.0}, {"Seoul lon 138", 37.5, 138.0}};
    for (const Point& p : outside) {
        SCOPED_TRACE(p.name);
        const auto w = ToWgs84(Datum::Gcj02, p.lat, p.lon);
        EXPECT_EQ(w[0], p.lat);
        EXPECT_EQ(w[1], p.lon);
    }
}

// The offset carries a point just inside the east or north edge across it: its local
// coordinate lies outside the box, where it is also its own pre-image. The surveyed point
// inside is taken.
TEST(Datum, AtTheEdgeThePointInsideIsTaken) {
    const Point nearEdge[] = {{"east edge", 40.0, 137.833}, {"north edge", 55.826, 120.0}};
    for (const Point& p : nearEdge) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(GpsUtil::OutOfChina(p.lat, p.lon));
        const auto gcj = GpsUtil::Gps84ToGcj02(p.lat, p.lon);
        ASSERT_TRUE(GpsUtil::OutOfChina(gcj[0], gcj[1])) << "the fixture must cross the edge";
        const auto back = ToWgs84(Datum::Gcj02, gcj[0], gcj[1]);
        EXPECT_NEAR(back[0], p.lat, kDegree);
        EXPECT_NEAR(back[1], p.lon, kDegree);
    }
}

TEST(Datum, NamesAreExact) {
    const std::pair<const char*, std::optional<Datum>> cases[] = {
        {"WGS-84", Datum::Wgs84}, {"GCJ-02", Datum::Gcj02}, {"BD-09", Datum::Bd09},
        {"gcj-02", std::nullopt}, {"WGS84", std::nullopt},  {"", std::nullopt},  {"BD-09 ", std::nullopt},
    };
    for (const auto& [name, datum] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ParseDatum(name), datum);
        if (datum) EXPECT_EQ(DatumName(*datum), name);
    }
}

}  // namespace
}  // namespace Halvane
