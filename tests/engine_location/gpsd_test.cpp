// The gpsd source against a real gpsd on loopback, fed by gpsfake.
#include "engine/location/location_service.h"

#include "engine_location/gpsfake_process.h"
#include "engine_location/location_fixture.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

namespace {

using engine::LocationService;
using engine::LocationServiceStatus;

constexpr double kLat = 48.1173, kLon = 11.516666667, kAlt = 545.4;
// 2024-03-15T12:00:00Z, the date and time of the NMEA sentences.
constexpr double kLogStart = 1710504000;

class GpsdLocation : public testsupport::LocationTest {
protected:
    void SetUp() override {
        if (const std::string why = testsupport::GpsfakeMissingReason(); !why.empty()) GTEST_SKIP() << why;
    }
    // Starts gpsfake replaying `nmea` and points the service at it.
    void Serve(const std::string& nmea) {
        std::string why;
        fake_ = testsupport::StartGpsFake(dir_.path(), nmea, why);
        ASSERT_TRUE(fake_) << why;
        port_ = fake_->port();
        LocationService::SetGpsdAddress("127.0.0.1", port_);
    }
    static std::string Fixes(double lat, double lon, int seconds) {
        std::string out;
        for (int s = 0; s < seconds; ++s) out += testsupport::NmeaFix(lat, lon, kAlt, s);
        return out;
    }
    bool WaitFor(LocationServiceStatus wanted, double seconds) {
        return clock_.StepUntilPaced([&] { return LocationService::status() == wanted; }, seconds);
    }

    int port_ = -1;
    std::unique_ptr<testsupport::GpsFake> fake_;
};

TEST_F(GpsdLocation, TheFixFromTheDaemonArrives) {
    ASSERT_NO_FATAL_FAILURE(Serve(Fixes(kLat, kLon, 5)));
    LocationService::Start(10, 10);
    EXPECT_EQ(LocationService::sourceName(), "gpsd at 127.0.0.1:" + std::to_string(port_));
    ASSERT_TRUE(WaitFor(LocationServiceStatus::Running, 120)) << fake_->Output();
    // gpsd may report the 2-D fix of a cycle before its 3-D one; the 3-D fix at the same spot
    // then still replaces it, whatever the update distance.
    ASSERT_TRUE(clock_.StepUntilPaced([] { return LocationService::lastData().hasAltitude; }, 120)) << fake_->Output();
    const engine::LocationInfo fix = LocationService::lastData();
    EXPECT_NEAR(fix.latitude, kLat, 1e-5);
    EXPECT_NEAR(fix.longitude, kLon, 1e-5);
    EXPECT_NEAR(fix.altitude, kAlt, 0.01);
    EXPECT_GT(fix.horizontalAccuracy, 0.f) << "gpsd's estimate from the sentences' dilution";
    LocationService::Stop();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
}

TEST_F(GpsdLocation, A2DFixHasNoAltitude) {
    std::string nmea;
    for (int s = 0; s < 5; ++s) nmea += testsupport::NmeaFix2D(kLat, kLon, s);
    ASSERT_NO_FATAL_FAILURE(Serve(nmea));
    LocationService::Start(10, 0);
    ASSERT_TRUE(WaitFor(LocationServiceStatus::Running, 120)) << fake_->Output();
    const engine::LocationInfo fix = LocationService::lastData();
    EXPECT_NEAR(fix.latitude, kLat, 1e-5);
    EXPECT_FALSE(fix.hasAltitude);
    EXPECT_EQ(fix.altitude, 0.f);
    EXPECT_EQ(fix.verticalAccuracy, 0.f);
}

TEST_F(GpsdLocation, FixesCarryTheReceiversTime) {
    ASSERT_NO_FATAL_FAILURE(Serve(Fixes(kLat, kLon, 5)));
    // Every fix replaces the data, so the ones that carry the receiver's date and time show.
    LocationService::Start(10, 0);
    ASSERT_TRUE(clock_.StepUntilPaced(
        [] {
            const double t = LocationService::lastData().timestamp;
            return t >= kLogStart && t < kLogStart + 5;
        },
        120))
        << "last timestamp " << LocationService::lastData().timestamp << "\n" << fake_->Output();
}

TEST_F(GpsdLocation, WithoutAFixTheServiceStaysInitialising) {
    std::string nmea;
    for (int s = 0; s < 5; ++s) nmea += testsupport::NmeaNoFix(s);
    ASSERT_NO_FATAL_FAILURE(Serve(nmea));
    LocationService::Start(10, 10);
    // Long enough for several no-fix reports to reach us; none may count as a fix.
    clock_.StepUntilPaced([] { return LocationService::status() != LocationServiceStatus::Initializing; }, 2.5);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    EXPECT_EQ(LocationService::lastData().latitude, 0.f);
}

TEST_F(GpsdLocation, LosingTheDaemonFailsTheService) {
    ASSERT_NO_FATAL_FAILURE(Serve(Fixes(kLat, kLon, 5)));
    LocationService::Start(10, 10);
    ASSERT_TRUE(WaitFor(LocationServiceStatus::Running, 120)) << fake_->Output();
    fake_->Kill();
    ASSERT_TRUE(WaitFor(LocationServiceStatus::Failed, 120));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, "the connection to the daemon was lost"));
    EXPECT_NEAR(LocationService::lastData().latitude, kLat, 1e-5) << "the last fix stays";
}

// Positions in the log: A, then A moved 5 m north (several times), then B 1 km north; looping.
TEST_F(GpsdLocation, SmallMovesBelowTheUpdateDistanceDoNotReplaceTheData) {
    const double near = kLat + 5.0 / 111195.0, far = kLat + 1000.0 / 111195.0;
    // Each position lasts a second or more of the replay, so that a frame that a loaded
    // machine holds back for a while still sees each of them (only the newest fix is kept).
    std::string nmea = Fixes(kLat, kLon, 20);
    for (int s = 20; s < 120; ++s) nmea += testsupport::NmeaFix(near, kLon, kAlt, s);
    for (int s = 120; s < 140; ++s) nmea += testsupport::NmeaFix(far, kLon, kAlt, s);
    ASSERT_NO_FATAL_FAILURE(Serve(nmea));

    struct Case {
        float updateDistance;
        bool nearIsSeen;
    };
    for (const Case c : {Case{10, false}, Case{0, true}}) {
        SCOPED_TRACE(c.updateDistance);
        LocationService::Stop();
        LocationService::Start(10, c.updateDistance);
        // The service may join the log anywhere: watch one whole round, from A (after B) to B.
        enum { WaitB, WaitA, InRound, Done } phase = WaitB;
        bool sawNear = false;
        auto is = [](float lat, double want) { return std::fabs(lat - want) < 1.5e-5; };
        clock_.StepUntilPaced(
            [&] {
                const float lat = LocationService::lastData().latitude;
                if (phase == WaitB && is(lat, far)) phase = WaitA;
                else if (phase == WaitA && is(lat, kLat)) phase = InRound;
                else if (phase == InRound && is(lat, near)) sawNear = true;
                else if (phase == InRound && is(lat, far)) phase = Done;
                return phase == Done;
            },
            120);
        ASSERT_EQ(phase, Done) << fake_->Output();
        EXPECT_EQ(sawNear, c.nearIsSeen);
    }
}

// Needs no gpsfake: nothing listens on the port.
TEST(GpsdAbsent, NothingListeningFailsWithAClearLog) {
    testsupport::TempDir dir;
    engine::Engine engine;
    engine::ManualClock clock(engine);
    engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("Test/Start");
    engine::ScopedCapture log;
    engine::LocationService::Reset();
    engine::LocationService::SetEnabledByUser(true);
    const int port = testsupport::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    LocationService::SetGpsdAddress("127.0.0.1", port);
    LocationService::Start(10, 10);
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Initializing);
    ASSERT_TRUE(clock.StepUntilPaced([] { return LocationService::status() != LocationServiceStatus::Initializing; }, 120));
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Failed);
    EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                              "Location service failed: gpsd at 127.0.0.1:" + std::to_string(port) +
                                  ": the daemon is not reachable"))
        << ::testing::PrintToString(log->Texts(engine::LogLevel::Warning));
    LocationService::Stop();
    EXPECT_EQ(LocationService::status(), LocationServiceStatus::Stopped);
    engine::LocationService::Reset();
}

}  // namespace
