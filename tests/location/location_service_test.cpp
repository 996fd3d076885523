/*
 * Runs the location component against the engine's location service, mostly in simulated time. A
 * request test sets up platform, permission and position source, starts a request, steps frames
 * until the callback has delivered, and then compares the result with the log, the component's
 * flags and the engine service's status. A result is a fix or nullopt; the log text tells a denied
 * permission from a failed service. The fixture supplies a fixed position, which the gpsd tests
 * clear so that the engine service reads from a daemon instead.
 */
#include "location/location_service.h"

#include "engine/engine.h"
#include "engine_location/gpsfake_process.h"
#include "engine_location/location_fixture.h"

#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using engine::LocationServiceStatus;
using engine::Permission;
using engine::PermissionAnswer;
using EngineLocation = engine::LocationService;
using Result = std::optional<engine::LocationInfo>;

// Checked at compile time: a change of base class stops the build before a test can run.
static_assert(std::is_base_of_v<KestFramework::ManagerBehaviour, Halvane::LocationService>);

// These are doubles, while a fix holds floats; the tests cast to float before they compare, since
// 48.1173 has no exact value in either type.
constexpr double kLat = 48.1173, kLon = 11.5167;
constexpr const char* kOnceLog = "===== StartLocationOnce get location";
constexpr const char* kDenied = "Location permission denied";
constexpr const char* kFailed = "Location failed";

// Sets the fixed position before the component is created, so a test that changes nothing else
// gets a fix without a daemon. Tests that need another source replace the position before they
// start a request.
class AppLocation : public testsupport::LocationTest {
protected:
    AppLocation() {
        EngineLocation::SetFixedPosition(engine::FixedPosition{kLat, kLon, 545.4});
        service_ = engine::GameObject::Create("Location")->AddComponent<Halvane::LocationService>();
    }
    // Frames of simulated time; bounded.
    bool StepUntil(const std::function<bool()>& pred, int maxFrames = 1200) {
        return clock_.StepUntil(pred, maxFrames, 30);
    }
    // Sixty frames make one simulated second, so StepSeconds(3) runs 180 frames. The cast drops a
    // fraction of a frame.
    void StepSeconds(double seconds) { clock_.StepFrames(static_cast<int>(seconds * 60)); }
    Halvane::LocationService::LocationCallback Collect() {
        // The callback keeps a pointer to the fixture and appends to its list, so one list shows
        // both how often a request delivered and what.
        return [this](Result r) { results_.push_back(r); };
    }

    Halvane::LocationService* service_ = nullptr;
    std::vector<Result> results_;
};

TEST_F(AppLocation, OnceDeliversOneFixAboutASecondAfterTheServiceRunsThenStops) {
    int updates = 0;
    service_->onLocationUpdate.AddListener([&](const engine::LocationInfo&) { ++updates; });
    // -1 means not seen yet; the predicate below relies on it to record only the first frame in
    // which the engine service runs.
    double runningAt = -1, calledAt = -1;
    ASSERT_TRUE(service_->StartLocationOnce([&](Result r) {
        results_.push_back(r);
        calledAt = engine::Time::unscaledTime();
    }));
    EXPECT_TRUE(service_->IsRunning());
    EXPECT_FALSE(service_->LocationSuccess());
    ASSERT_TRUE(StepUntil([&] {
        // The status is read before the results are checked, because the service is stopped once
        // the fix is delivered and Running could then no longer be seen.
        if (runningAt < 0 && EngineLocation::status() == LocationServiceStatus::Running)
            runningAt = engine::Time::unscaledTime();
        return !results_.empty();
    }));
    ASSERT_EQ(results_.size(), 1u);
    ASSERT_TRUE(results_[0].has_value());
    EXPECT_FLOAT_EQ(results_[0]->latitude, static_cast<float>(kLat));
    EXPECT_FLOAT_EQ(results_[0]->longitude, static_cast<float>(kLon));
    // Simulated time: one second of real-time wait after the service was seen running.
    const double dt = 1.0 / 60;
    // The status is sampled once per frame, so the start may be noticed a frame late. With dt =
    // 1/60 the accepted wait runs from about 0.983 to 1.033 seconds.
    EXPECT_GE(calledAt - runningAt, 1.0 - dt - 1e-9);
    EXPECT_LE(calledAt - runningAt, 1.0 + 2 * dt);

    EXPECT_EQ(updates, 1);
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, kOnceLog), 1u);
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_TRUE(service_->LocationSuccess());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
    // Three seconds exceed the one-second delivery interval, so a routine that had not stopped
    // would add a second result here.
    StepSeconds(3);
    EXPECT_EQ(results_.size(), 1u);
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(service_->LocationSuccess()) << "never reset";
    ASSERT_TRUE(service_->CurrentLocation().has_value());
    EXPECT_FLOAT_EQ(service_->CurrentLocation()->latitude, static_cast<float>(kLat));
}

TEST_F(AppLocation, ASecondStartWhileRunningIsRefusedAndNeverCalledBack) {
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    int second = 0;
    // Both kinds of start share one running state: while a request is active, either returns false
    // and drops the callback it was given. The first request goes on undisturbed.
    EXPECT_FALSE(service_->StartLocationOnce([&](Result) { ++second; }));
    EXPECT_FALSE(service_->StartLocation([&](Result) { ++second; }));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    StepSeconds(3);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(results_.size(), 1u);
    EXPECT_TRUE(service_->StartLocationOnce(Collect())) << "after the first ended a new start is possible";
}

TEST_F(AppLocation, ContinuousLocationDeliversEverySecondUntilStopped) {
    int updates = 0;
    service_->onLocationUpdate.AddListener([&](const engine::LocationInfo&) { ++updates; });
    ASSERT_TRUE(service_->StartLocation(Collect()));
    // Three deliveries show that the routine loops; the event must have fired as often as the
    // callback. The engine service stays Running between fixes and is not restarted for each.
    ASSERT_TRUE(StepUntil([&] { return results_.size() == 3; }));
    for (const Result& r : results_) {
        ASSERT_TRUE(r.has_value());
        EXPECT_FLOAT_EQ(r->latitude, static_cast<float>(kLat));
    }
    EXPECT_EQ(updates, 3);
    EXPECT_TRUE(service_->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Running);
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, kOnceLog), 0u) << "no log line per fix";

    service_->StopLocation();
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
    // Stopping keeps the results already delivered, and the wait confirms that no fix still under
    // way arrives afterwards.
    StepSeconds(3);
    EXPECT_EQ(results_.size(), 3u);
    service_->StopLocation();  // nothing runs: nothing happens
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

TEST_F(AppLocation, LocationOnceStopsContinuousLocationAfterTheFirstFix) {
    // The flag gives StartLocation the ending of a single request: one fix, then both component
    // and engine service stop. The log line stays tied to StartLocationOnce, which is why its
    // count is 0 below.
    service_->locationOnce = true;
    ASSERT_TRUE(service_->StartLocation(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
    StepSeconds(3);
    EXPECT_EQ(results_.size(), 1u);
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, kOnceLog), 0u);
}

TEST_F(AppLocation, AThrowingHandlerDoesNotStopContinuousLocation) {
    int calls = 0, heard = 0;
    // For each fix both the event and the callback throw. Three errors of each kind show that the
    // two calls are guarded separately: neither exception keeps the other handler from being
    // called, and neither ends the loop.
    service_->onLocationUpdate.AddListener([&](const engine::LocationInfo&) { throw std::runtime_error("listener boom"); });
    service_->onLocationUpdate.AddListener([&](const engine::LocationInfo&) { ++heard; });
    ASSERT_TRUE(service_->StartLocation([&](Result) {
        ++calls;
        throw std::runtime_error("handler boom");
    }));
    ASSERT_TRUE(StepUntil([&] { return calls == 3; }));
    EXPECT_TRUE(service_->IsRunning());
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "handler boom"), 3u);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, "listener boom"), 3u);
    EXPECT_EQ(heard, 0) << "a listener that throws ends that raise, as the event's rules say";
}

TEST_F(AppLocation, AThrowingOnceCallbackStillStopsAfterTheFirstFix) {
    int calls = 0;
    // The stop must not depend on the callback returning normally. If the exception skipped it,
    // the component would stay running and refuse later starts.
    ASSERT_TRUE(service_->StartLocationOnce([&](Result) {
        ++calls;
        throw std::runtime_error("once boom");
    }));
    ASSERT_TRUE(StepUntil([&] { return calls == 1; }));
    StepSeconds(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "once boom"));
}

// One way for location to be unavailable. Off Android the permission setting plays no part and the
// location switch stands in for it, so switching location off there counts as a refused
// permission.
struct DeniedCase {
    const char* name;
    engine::RuntimePlatform platform;
    const char* permissionSetting;  // nullptr: held
    bool locationOn;
    bool permissionKeptRefused;  // false: the permission was held, only location was off
};

class AppLocationDenied : public AppLocation, public ::testing::WithParamInterface<DeniedCase> {};

// Each case runs two starts on the same component: the first must be denied, and the second, after
// all obstacles are gone, shows whether the refusal was remembered.
TEST_P(AppLocationDenied, FailsWithTheTextAndNoLocation) {
    const DeniedCase& c = GetParam();
    engine::Application::SetPlatform(c.platform);
    if (c.permissionSetting)
        engine::Prefs::SetString("permission." + std::string(Permission::FineLocation), c.permissionSetting);
    EngineLocation::SetEnabledByUser(c.locationOn);
    EXPECT_FALSE(service_->LocationCanUse());

    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    // The whole list is compared, so this demands exactly one callback as well as an empty result.
    EXPECT_EQ(results_, std::vector<Result>{std::nullopt});
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kDenied), 1u);
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, kOnceLog), 0u);
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_FALSE(service_->LocationSuccess());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);

    // The permission's outcome stays for the component's life, even once location could be
    // used; location switched back on is seen at the next start.
    engine::Prefs::DeleteKey("permission." + std::string(Permission::FineLocation));
    EngineLocation::SetEnabledByUser(true);
    results_.clear();
    ASSERT_TRUE(service_->StartLocation(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    ASSERT_EQ(results_.size(), 1u);
    // With AndroidLocationOff the permission was held, so the second start gets a fix and the
    // error count stays at 1. The other three cases are refused again and reach 2.
    EXPECT_EQ(results_[0].has_value(), !c.permissionKeptRefused);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kDenied), c.permissionKeptRefused ? 2u : 1u);
}

// The last argument turns each case's name into part of the test name, where GoogleTest accepts
// only letters, digits and underscores; a new case needs a unique name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLocationDenied,
    ::testing::Values(DeniedCase{"AndroidPermissionDenied", engine::RuntimePlatform::Android, "denied", true, true},
                      DeniedCase{"AndroidLocationOff", engine::RuntimePlatform::Android, nullptr, false, false},
                      DeniedCase{"EditorLocationOff", engine::RuntimePlatform::LinuxEditor, nullptr, false, true},
                      DeniedCase{"PlayerLocationOff", engine::RuntimePlatform::LinuxPlayer, nullptr, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer to the permission dialog and whether a fix must follow from it. Both forms of refusal
// lead to the same outcome.
struct AskCase {
    const char* name;
    PermissionAnswer answer;
    bool located;
};

class AppLocationAsk : public AppLocation, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AppLocationAsk, TheDialogsAnswerDecidesAndIsNotAskedAgain) {
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    // With "ask" the permission is neither held nor refused: the request stays pending until the
    // test answers it.
    engine::Prefs::SetString("permission." + std::string(Permission::FineLocation), "ask");
    int shown = 0;
    const auto token = Permission::RequestShown().AddListener([&](const std::string&) { ++shown; });
    EXPECT_FALSE(service_->PermissionGranted());

    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    // No frame has been stepped, so the routine must already have asked for the permission inside
    // StartLocationOnce.
    EXPECT_EQ(Permission::PendingRequests(), std::vector<std::string>{std::string(Permission::FineLocation)});
    StepSeconds(3);
    EXPECT_TRUE(results_.empty()) << "the routine waits for the user";
    EXPECT_TRUE(service_->IsRunning());

    ASSERT_TRUE(Permission::Answer(Permission::FineLocation, GetParam().answer));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(results_[0].has_value(), GetParam().located);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kDenied), GetParam().located ? 0u : 1u);
    EXPECT_EQ(service_->PermissionGranted(), GetParam().located);
    EXPECT_FALSE(service_->IsRunning());

    results_.clear();
    // The second start runs on the remembered answer. A granted permission yields another fix and
    // a refused one fails again, in both cases without a new dialog, so the counter stays at 1.
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    EXPECT_EQ(results_[0].has_value(), GetParam().located);
    EXPECT_EQ(shown, 1) << "the permission is asked for once per component";
    EXPECT_TRUE(Permission::PendingRequests().empty());
    // The event is reached through a static call and not through the fixture, so the listener is
    // taken off before the counter it captures goes out of scope.
    Permission::RequestShown().RemoveListener(token);
}

INSTANTIATE_TEST_SUITE_P(Answers, AppLocationAsk,
                         ::testing::Values(AskCase{"Granted", PermissionAnswer::Granted, true},
                                           AskCase{"Denied", PermissionAnswer::Denied, false},
                                           AskCase{"DeniedForGood", PermissionAnswer::DeniedAndDontAskAgain, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppLocation, AServiceThatFailsToRunGivesLocationFailedAndAllowsANewStart) {
    // The fixture's fixed position would hide the unreachable daemon, so it has to go first.
    EngineLocation::SetFixedPosition(std::nullopt);
    const int port = testsupport::FreeLoopbackPort();  // nothing listens there
    ASSERT_GT(port, 0);
    EngineLocation::SetGpsdAddress("127.0.0.1", port);
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    // The failed connection is real network I/O and takes wall time, so the frames are paced;
    // unpaced frames could use up simulated time before the attempt has ended.
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !results_.empty(); }, 120));
    EXPECT_EQ(results_, std::vector<Result>{std::nullopt});
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kFailed), 1u);
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);

    // A working source is put back to show that a failed service, unlike a refused permission, is
    // not remembered by the component.
    EngineLocation::SetFixedPosition(engine::FixedPosition{kLat, kLon, 0});
    results_.clear();
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    EXPECT_TRUE(results_[0].has_value());
}

TEST_F(AppLocation, AnEngineServiceAlreadyFailedFailsAtOnceAndIsStopped) {
    // The setting cannot be read as a position. With the fixture's fixed position cleared as well,
    // the engine service fails once it is started.
    engine::Prefs::SetString("location.fixed", "not a position");
    EngineLocation::SetFixedPosition(std::nullopt);
    EngineLocation::Start();
    clock_.Step();
    // This is the precondition of the test: the engine service must have failed before the
    // component first touches it.
    ASSERT_EQ(EngineLocation::status(), LocationServiceStatus::Failed);

    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    // The callback has run inside StartLocationOnce, although that call returned true. Callers
    // must have their own state ready before they start a request, and cannot take true to mean
    // that it is still running.
    EXPECT_EQ(results_, std::vector<Result>{std::nullopt}) << "nothing to wait for";
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, kFailed));
    EXPECT_FALSE(service_->IsRunning());
    // Failed is not left standing: the component also stops an engine service that it did not
    // start.
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

TEST_F(AppLocation, OnIPhoneLocationSwitchedOnGrantsAndLocates) {
    engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    ASSERT_TRUE(results_[0].has_value());
    EXPECT_FLOAT_EQ(results_[0]->latitude, static_cast<float>(kLat));
    // On this platform the location switch settles the permission: with location on it counts as
    // granted, and no dialog is answered here.
    EXPECT_TRUE(service_->PermissionGranted());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

TEST_F(AppLocation, OnIPhoneLocationOffIsDeniedOnceTimeOutHasPassed) {
    engine::Application::SetPlatform(engine::RuntimePlatform::IPhonePlayer);
    EngineLocation::SetEnabledByUser(false);
    // A short limit keeps the test quick. With location off the routine does not refuse at once
    // but waits this many seconds before it gives up.
    service_->timeOut = 2;
    const double start = engine::Time::realtimeSinceStartup();
    double calledAt = -1;
    ASSERT_TRUE(service_->StartLocationOnce([&](Result r) {
        results_.push_back(r);
        calledAt = engine::Time::realtimeSinceStartup();
    }));
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }));
    EXPECT_EQ(results_, std::vector<Result>{std::nullopt});
    EXPECT_GT(calledAt - start, 2.0) << "simulated time: not before timeOut";
    // The margin of 0.1 s is six frames at 60 per second, enough for the steps around the wait but
    // too little for a further one-second wait.
    EXPECT_LT(calledAt - start, 2.1);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kDenied), 1u);
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

// Runs without the fixture, so it saves the platform and data path itself and puts them back at
// the end.
TEST(AppLocationPredicates, PermissionAndUsabilityByPlatform) {
    testsupport::TempDir dir;
    const auto platform = engine::Application::platform();
    const std::string persistent = engine::Application::persistentDataPath();
    engine::Application::SetPersistentDataPath(dir.str());
    // The settings are reloaded after each change of the data path; otherwise values from the
    // previous folder would stay in effect.
    engine::Prefs::Reload();
    engine::Permission::Reset();
    struct Case {
        engine::RuntimePlatform platform;
        const char* permission;
        bool on;
        bool granted, canUse;
    };
    // On Android the permission setting alone decides granted, and canUse also needs the location
    // switch. In the editor the setting is ignored and both answers follow the switch: "denied"
    // with location on gives true, "granted" with location off gives false.
    const Case cases[] = {
        {engine::RuntimePlatform::Android, "granted", true, true, true},
        {engine::RuntimePlatform::Android, "granted", false, true, false},
        {engine::RuntimePlatform::Android, "denied", true, false, false},
        {engine::RuntimePlatform::LinuxEditor, "denied", true, true, true},
        {engine::RuntimePlatform::LinuxEditor, "granted", false, false, false},
        {engine::RuntimePlatform::IPhonePlayer, "denied", true, true, true},
    };
    Halvane::LocationService service;  // the predicates need no scene
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << engine::Application::PlatformName(c.platform) << " " << c.permission << " " << c.on);
        engine::Application::SetPlatform(c.platform);
        engine::Prefs::SetString("permission." + std::string(Permission::FineLocation), c.permission);
        EngineLocation::SetEnabledByUser(c.on);
        EXPECT_EQ(service.IsEnableByUser(), c.on);
        EXPECT_EQ(service.PermissionGranted(), c.granted);
        EXPECT_EQ(service.LocationCanUse(), c.canUse);
    }
    // The optional holds a value although this component never started a request, so has_value()
    // does not prove that a fix was received; LocationSuccess tells that.
    EXPECT_TRUE(service.CurrentLocation().has_value()) << "always a value";
    EngineLocation::Reset();
    engine::Application::SetPlatform(platform);
    engine::Application::SetPersistentDataPath(persistent);
    engine::Prefs::Reload();
}

TEST_F(AppLocation, AutoStartRunsWhileEnabledAndStopsWhenDisabled) {
    auto* go = engine::GameObject::Create("Auto");
    // The object is made inactive before the component is added, so that autoStartLocation is
    // already set when the component is first enabled.
    go->SetActive(false);
    auto* autoService = go->AddComponent<Halvane::LocationService>();
    autoService->autoStartLocation = true;
    // An automatic start has no callback to hand over, so the fixes are counted through the event.
    int updates = 0;
    autoService->onLocationUpdate.AddListener([&](const engine::LocationInfo&) { ++updates; });
    go->SetActive(true);
    EXPECT_TRUE(autoService->IsRunning());
    ASSERT_TRUE(StepUntil([&] { return updates == 2; }));
    // Deactivating the object ends the component's routine and the engine service together,
    // without a call to StopLocation. Two more seconds without an update confirm it.
    go->SetActive(false);
    EXPECT_FALSE(autoService->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
    StepSeconds(2);
    EXPECT_EQ(updates, 2);
}

// Real gpsd on loopback, fed by gpsfake; the service is pointed at it.
class AppLocationGpsd : public AppLocation {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without the gpsd tools
        // reports these tests as skipped, not failed.
        if (const std::string why = testsupport::GpsfakeMissingReason(); !why.empty()) GTEST_SKIP() << why;
    }
    // Call this before a request starts, since it switches the engine service from the fixed
    // position to the daemon. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to end the test too.
    void Serve(const std::string& nmea) {
        std::string why;
        fake_ = testsupport::StartGpsFake(dir_.path(), nmea, why);
        ASSERT_TRUE(fake_) << why;
        EngineLocation::SetFixedPosition(std::nullopt);
        EngineLocation::SetGpsdAddress("127.0.0.1", fake_->port());
    }
    static std::string NoFix(int seconds) {
        std::string nmea;
        for (int s = 0; s < seconds; ++s) nmea += testsupport::NmeaNoFix(s);
        return nmea;
    }
    // The range is half open: Fixes(40, 45) covers seconds 40 to 44 and follows NoFix(40), which
    // covers 0 to 39, without a gap or a repeated second.
    static std::string Fixes(int from, int to) {
        std::string nmea;
        for (int s = from; s < to; ++s) nmea += testsupport::NmeaFix(kGpsdLat, kGpsdLon, 44.0, s);
        return nmea;
    }

    // Far from the fixture's kLat and kLon, so a fix that still came from the fixed position would
    // fail the comparison.
    static constexpr double kGpsdLat = 39.9087, kGpsdLon = 116.3975;
    // Held by the fixture so that the fake daemon lives through the whole test body and not just
    // until Serve returns.
    std::unique_ptr<testsupport::GpsFake> fake_;
};

TEST_F(AppLocationGpsd, OnceDeliversTheDaemonsFix) {
    ASSERT_NO_FATAL_FAILURE(Serve(Fixes(0, 5)));
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    // Real I/O: frames paced on the wall clock, the cap a safety net only.
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !results_.empty(); }, 120)) << fake_->Output();
    ASSERT_TRUE(results_[0].has_value()) << fake_->Output();
    // The position has passed through NMEA text and a float. Near 116 neighbouring floats are
    // about 7.6e-6 apart, so the tolerance of 1e-5 leaves room for the rounding.
    EXPECT_NEAR(results_[0]->latitude, kGpsdLat, 1e-5);
    EXPECT_NEAR(results_[0]->longitude, kGpsdLon, 1e-5);
    // The receiver's 2-D fix may come before its 3-D one: its height is then unknown, never 0.
    if (results_[0]->hasAltitude) EXPECT_NEAR(results_[0]->altitude, 44.0, 0.01);
    else EXPECT_EQ(results_[0]->altitude, 0.f);
    EXPECT_EQ(log_->Count(engine::LogLevel::Info, kOnceLog), 1u);
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

// A receiver that searches the sky for longer than the permission time-out is healthy: its
// first fix, whenever it comes, is delivered.
TEST_F(AppLocationGpsd, AFirstFixThatTakesLongerThanTimeOutIsStillDelivered) {
    // Forty seconds of searching in the log, then fixes: gpsd sees the first fix only after
    // some seconds of wall time, while twelve simulated seconds pass at once.
    ASSERT_NO_FATAL_FAILURE(Serve(NoFix(40) + Fixes(40, 45)));
    // The first-fix bound has its own test: here it must not race a daemon that a loaded
    // machine slows down, so it lies far beyond the wall cap below.
    service_->firstFixTimeOut = 100000;
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    StepSeconds(12);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kFailed), 0u);
    // Either outcome is fine at this point, no result yet or an early fix; only a nullopt would
    // mean that the search was cut short.
    EXPECT_TRUE(results_.empty() || results_[0].has_value());
    ASSERT_TRUE(clock_.StepUntilPaced([&] { return !results_.empty(); }, 120)) << fake_->Output();
    ASSERT_TRUE(results_[0].has_value()) << fake_->Output();
    EXPECT_NEAR(results_[0]->latitude, kGpsdLat, 1e-5);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kFailed), 0u);
}

TEST_F(AppLocationGpsd, AFirstFixThatNeverComesFailsAfterFirstFixTimeOut) {
    // The log holds no fix at all, so only the component's own limit can end the request.
    ASSERT_NO_FATAL_FAILURE(Serve(NoFix(5)));
    EXPECT_FLOAT_EQ(service_->firstFixTimeOut, 60.f);
    ASSERT_TRUE(service_->StartLocationOnce(Collect()));
    // One second short of the default 60, the request must still be waiting. The next step allows
    // 180 frames, or 3 seconds, so the failure has to come by about second 62.
    StepSeconds(59);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(service_->IsRunning());
    ASSERT_TRUE(StepUntil([&] { return !results_.empty(); }, 180));
    EXPECT_EQ(results_, std::vector<Result>{std::nullopt});
    // The warning names the limit that ran out, while the error is the same text as for any failed
    // service, so both are expected once.
    EXPECT_EQ(log_->Count(engine::LogLevel::Warning, "Location: no first fix within 60 s"), 1u);
    EXPECT_EQ(log_->Count(engine::LogLevel::Error, kFailed), 1u);
    EXPECT_FALSE(service_->IsRunning());
    EXPECT_EQ(EngineLocation::status(), LocationServiceStatus::Stopped);
}

}  // namespace
