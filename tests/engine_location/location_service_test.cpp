/*
 * Drives the location service through its static calls. A position is supplied by a call or a
 * setting, Start leaves the service Initializing, and one clock step settles it as Running or
 * Failed before status and data are read. Settings and positions have to be in place before Start,
 * because a running service keeps the source it has. The state is static, so the suites rely on
 * the shared fixture to reset it, apart from the two built on plain TEST: one just parses text,
 * the other resets by hand.
 */
#include "support/param_names.h"
#include "engine/location/location_service.h"

#include "engine_location/location_fixture.h"

#include <chrono>
#include <optional>
#include <string>

namespace {

using engine::LocationService;
using engine::LocationServiceStatus;

class EngineLocation : public testsupport::LocationTest {};

// Seconds since the system clock's epoch as a double, the scale on which the fix timestamp is
// compared.
double WallNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

TEST_F(EngineLocation, FixedPositionRunsFromTheNextFrameAndKeepsItsDataAfterStop) {
    LocationService::SetFixedPosition(engine::FixedPosition{48.1173, 11.5167, 545.4});
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
    // Taken before Start, so the fix cannot be older than this. Both bounds below are widened by a
    // second to leave room for small clock differences.
    const double before = WallNow();
    LocationService::Start(10, 10);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    clock_.Step();
    ASSERT_EQ(LocationService::status(), LocationServiceStatus::Running);
    const engine::LocationInfo fix = LocationService::lastData();
    EXPECT_FLOAT_EQ(fix.latitude, 48.1173f);
    EXPECT_FLOAT_EQ(fix.longitude, 11.5167f);
    EXPECT_FLOAT_EQ(fix.altitude, 545.4f);
    EXPECT_GE(fix.timestamp, before - 1);
    EXPECT_LE(fix.timestamp, WallNow() + 1);
    // The name carries latitude and longitude but leaves out the altitude of 545.4.
    EXPECT_EQ(LocationService::sourceName(), "fixed position 48.1173,11.5167");

    LocationService::Stop();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
    EXPECT_EQ(LocationService::sourceName(), "");
    EXPECT_FLOAT_EQ(LocationService::lastData().latitude, 48.1173f) << "the last data outlives the service";
}

TEST_F(EngineLocation, StartWhileRunningKeepsTheRunningSource) {
    LocationService::SetFixedPosition(engine::FixedPosition{1, 2, 0});
    LocationService::Start();
    clock_.Step();
    // The first timestamp serves as a fingerprint. Had the second Start replaced the source, the
    // latitude would turn to 3, and even a restart with the old position would show as a new
    // timestamp.
    const double first = LocationService::lastData().timestamp;
    LocationService::SetFixedPosition(engine::FixedPosition{3, 4, 0});
    LocationService::Start();
    clock_.StepFrames(3);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
    EXPECT_FLOAT_EQ(LocationService::lastData().latitude, 1.f);
    EXPECT_EQ(LocationService::lastData().timestamp, first);
}

TEST_F(EngineLocation, TheFixedPositionSettingIsUsedAndTheProcessPositionWinsOverIt) {
    // Blanks around each number are accepted, and the third number is the altitude.
    engine::Prefs::SetString("location.fixed", " -33.8568 , 151.2153 , 12 ");
    LocationService::Start();
    clock_.Step();
    ASSERT_EQ(LocationService::status(), LocationServiceStatus::Running);
    EXPECT_FLOAT_EQ(LocationService::lastData().latitude, -33.8568f);
    EXPECT_FLOAT_EQ(LocationService::lastData().longitude, 151.2153f);
    EXPECT_FLOAT_EQ(LocationService::lastData().altitude, 12.f);
    LocationService::Stop();

    // The setting from above is still stored, so reading latitude 10 instead of -33.8568 proves
    // which one wins. The Stop before this matters: without it, Start would keep the running
    // source.
    LocationService::SetFixedPosition(LocationService::ParseFixedPosition("10,20"));
    LocationService::Start(10, 0);
    clock_.Step();
    EXPECT_FLOAT_EQ(LocationService::lastData().latitude, 10.f);
    EXPECT_FLOAT_EQ(LocationService::lastData().longitude, 20.f);
}

// A setting's key, a value that makes Start fail, and text expected in the logged warning.
struct BadSetting {
    const char* key;
    const char* value;
    const char* logged;
};

class EngineLocationBadSetting : public EngineLocation, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(EngineLocationBadSetting, FailsWithTheReasonLogged) {
    engine::Prefs::SetString(GetParam().key, GetParam().value);
    LocationService::Start();
    clock_.Step();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, GetParam().logged))
        << "warnings: " << ::testing::PrintToString(log_->Texts(engine::LogLevel::Warning));
}

// 91 lies beyond the latitude limit of 90, and 70000 beyond 65535, the highest port number. The
// last row is a valid setting that still ends in Failed. Test names join key and value because
// keys repeat and gtest needs unique names.
INSTANTIATE_TEST_SUITE_P(
    Settings, EngineLocationBadSetting,
    ::testing::Values(BadSetting{"location.fixed", "48.1;11.5", "the setting location.fixed is \"48.1;11.5\""},
                      BadSetting{"location.fixed", "91,0", "the setting location.fixed is \"91,0\""},
                      BadSetting{"location.gpsd", "localhost", "the setting location.gpsd is \"localhost\""},
                      BadSetting{"location.gpsd", "localhost:70000", "not HOST:PORT"},
                      BadSetting{"location.enabled", "off", "location is switched off by the user"}),
    testsupport::NameFrom([](const BadSetting& c) { return std::string(c.key) + " " + c.value; }));

TEST_F(EngineLocation, SwitchedOnByDefaultOffBySettingAndOverriddenForTheProcess) {
    EXPECT_TRUE(LocationService::isEnabledByUser());
    engine::Prefs::SetString("location.enabled", "off");
    EXPECT_FALSE(LocationService::isEnabledByUser());
    LocationService::SetEnabledByUser(true);
    EXPECT_TRUE(LocationService::isEnabledByUser());
    // An empty optional drops the process override. Without this step the earlier true would still
    // win and the check of "on" would prove nothing.
    LocationService::SetEnabledByUser(std::nullopt);
    engine::Prefs::SetString("location.enabled", "on");
    EXPECT_TRUE(LocationService::isEnabledByUser());
    LocationService::SetEnabledByUser(false);
    EXPECT_FALSE(LocationService::isEnabledByUser());
}

// Failed does not stick the way Running does: a new Start looks at the switch and the position
// again.
TEST_F(EngineLocation, StartAfterAFailureTriesAgain) {
    LocationService::SetEnabledByUser(false);
    LocationService::Start();
    clock_.Step();
    ASSERT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    LocationService::SetEnabledByUser(true);
    LocationService::SetFixedPosition(engine::FixedPosition{5, 6, 0});
    LocationService::Start();
    clock_.Step();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
    EXPECT_FLOAT_EQ(LocationService::lastData().longitude, 6.f);
}

TEST(EngineLocationParse, FixedPositionTexts) {
    struct Case {
        const char* text;
        std::optional<engine::FixedPosition> expected;
    };
    // The limits themselves are valid (-90 and 180), while 90.0001 and -180.5 are just outside. A
    // missing altitude becomes 0. The "nan" row matters because comparisons with NaN are false, so
    // a test such as "below -90 or above 90" would let it through.
    const Case cases[] = {
        {"48.1173,11.5167", engine::FixedPosition{48.1173, 11.5167, 0}},
        {"-90,180", engine::FixedPosition{-90, 180, 0}},
        {" 1.5 , -2.25 , 300 ", engine::FixedPosition{1.5, -2.25, 300}},
        {"+1,+2", engine::FixedPosition{1, 2, 0}},
        {"90.0001,0", std::nullopt},
        {"0,-180.5", std::nullopt},
        {"1", std::nullopt},
        {"1,2,3,4", std::nullopt},
        {"a,b", std::nullopt},
        {"1,,", std::nullopt},
        {"nan,1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = LocationService::ParseFixedPosition(c.text);
        // Stops the test on a mismatch, which also makes the reads of c.expected below valid: once
        // got holds a value, so does it.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->latitude, c.expected->latitude);
        EXPECT_DOUBLE_EQ(got->longitude, c.expected->longitude);
        EXPECT_DOUBLE_EQ(got->altitude, c.expected->altitude);
    }
}

// No clock is stepped here, so the query itself has to take over the pending fix: the first
// status() already reports Running, where the fixture tests see Initializing.
TEST(EngineLocationNoEngine, QueriesTakeOverFixesWithoutAFrameLoop) {
    engine::LocationService::Reset();
    // The override makes the outcome independent of a stored location.enabled setting.
    LocationService::SetEnabledByUser(true);
    LocationService::SetFixedPosition(engine::FixedPosition{7, 8, 0});
    LocationService::Start();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Running);
    EXPECT_FLOAT_EQ(LocationService::lastData().latitude, 7.f);
    engine::LocationService::Reset();
}

}  // namespace
