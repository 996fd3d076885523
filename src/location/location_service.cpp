/*
 * Runs one coroutine that settles the permission, starts the engine's location service and then
 * hands out a fix at a steady pace. Both public starts wrap the caller's callback in a success and
 * a failure handler and pass them to Begin, which launches LocationProsess. StopLocation ends a
 * run by moving generation_ on, which the routine compares with its own number around each wait
 * for a fix. Callbacks and event listeners run inside Guarded, so their exceptions do not unwind
 * the routine.
 */
#include "location/location_service.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/location/permission.h"
#include "engine/log.h"
#include "engine/prefs.h"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace Halvane {
namespace {

using EngineLocation = engine::LocationService;
using engine::LocationServiceStatus;

constexpr float kDesiredAccuracyMeters = 10;
constexpr float kUpdateDistanceMeters = 10;
constexpr double kFixIntervalSeconds = 1;

bool IsAndroid() { return engine::Application::platform() == engine::RuntimePlatform::Android; }
bool IsIPhone() { return engine::Application::platform() == engine::RuntimePlatform::IPhonePlayer; }

// Runs a caller's code; what it throws is logged and goes no further.
template <class F>
void Guarded(const char* where, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("LocationService.") + where + " error: " + e.what());
    } catch (...) {
        engine::Log::Error(std::string("LocationService.") + where + " error: unknown exception");
    }
}

}  // namespace

bool LocationService::IsEnableByUser() const { return EngineLocation::isEnabledByUser(); }

bool LocationService::PermissionGranted() const {
    if (IsAndroid()) return engine::Permission::HasUserAuthorizedPermission(engine::Permission::FineLocation);
    return IsEnableByUser();
}

bool LocationService::LocationCanUse() const {
    if (IsAndroid())
        return engine::Permission::HasUserAuthorizedPermission(engine::Permission::FineLocation) && IsEnableByUser();
    return IsEnableByUser();
}

// The flag alone is not enough, because the engine can end the routine without StopLocation being
// called. A missing handle counts as running: that is the routine's first stretch, before Begin
// has stored it.
bool LocationService::IsRunning() const { return running_ && (!routine_ || !routine_->IsDone()); }

std::optional<engine::LocationInfo> LocationService::CurrentLocation() const { return EngineLocation::lastData(); }

bool LocationService::StartLocationOnce(LocationCallback onResult) {
    return Begin(
        [this, onResult](const engine::LocationInfo& fix) {
            engine::Log::Info("===== StartLocationOnce get location");
            if (onResult) Guarded("StartLocationOnce", [&] { onResult(fix); });
            RaiseUpdate(fix);
            // Stopping comes last, so a start made directly from onResult still finds this routine
            // running and returns false.
            StopLocation();
        },
        [onResult](const std::string& text) {
            if (onResult) Guarded("StartLocationOnce", [&] { onResult(std::nullopt); });
            engine::Log::Error(text);
        });
}

bool LocationService::StartLocation(LocationCallback onResultUpdate) {
    return Begin(
        [this, onResultUpdate](const engine::LocationInfo& fix) {
            if (onResultUpdate) Guarded("StartLocation", [&] { onResultUpdate(fix); });
            RaiseUpdate(fix);
            // Read at each fix, so setting locationOnce during a run ends it after the next fix.
            if (locationOnce) StopLocation();
        },
        [onResultUpdate](const std::string& text) {
            if (onResultUpdate) Guarded("StartLocation", [&] { onResultUpdate(std::nullopt); });
            engine::Log::Error(text);
        });
}

bool LocationService::Begin(FixHandler onFix, FailHandler onFail) {
    if (IsRunning()) return false;
    running_ = true;
    // Drops the handle of a routine that ended by itself; left in place, IsRunning would take the
    // new run for finished during its first stretch.
    routine_.reset();
    // The first run gets 1; stopping it moves the counter to 2, and the next run gets 3, so an old
    // routine can't match again.
    const unsigned long long generation = ++generation_;
    auto routine = StartCoroutine(LocationProsess(std::move(onFix), std::move(onFail), generation));
    if (!routine) {  // the component is not active; the engine has said so
        running_ = false;
        return false;
    }
    // The routine may already have failed and stopped itself inside StartCoroutine, and its handle
    // must not be kept then. The result is still true: it tells that a routine was launched, and
    // the callback tells how it went.
    if (running_ && generation == generation_) routine_ = std::move(routine);
    return true;
}

void LocationService::StopLocation() {
    // running_ rather than IsRunning: when the object is deactivated the engine ends the routine
    // before OnDisable, and the engine's service must still be stopped.
    if (!running_) return;
    running_ = false;
    ++generation_;
    // The member is emptied before the call, while the local handle keeps the coroutine object
    // alive through it.
    if (auto routine = std::exchange(routine_, nullptr)) StopCoroutine(routine);
    EngineLocation::Stop();
}

float LocationService::FirstFixTimeOut() const {
    const float setting = engine::Prefs::GetFloat("location.firstFixTimeout", 0);
    // Zero and negative settings fall back to the field: 90 gives 90 s, -1 gives firstFixTimeOut.
    return setting > 0 ? setting : firstFixTimeOut;
}

void LocationService::RaiseUpdate(const engine::LocationInfo& location) {
    Guarded("onLocationUpdate", [&] { onLocationUpdate.Invoke(location); });
}

// The handlers are taken by value so that they live in the coroutine's frame; references would
// dangle once Begin has returned.
engine::Routine LocationService::LocationProsess(FixHandler onFix, FailHandler onFail, unsigned long long generation) {
    if (!permissionGranted.has_value()) co_await PermissionRequest(engine::Time::realtimeSinceStartup());

    std::string failure;
    // Usability is tested afresh at each start, so location switched off after the permission was
    // granted also ends in the denied message.
    if (permissionGranted.value_or(false) && LocationCanUse()) {
        switch (EngineLocation::status()) {
            case LocationServiceStatus::Stopped: {
                EngineLocation::Start(kDesiredAccuracyMeters, kUpdateDistanceMeters);
                // A source that connects but never gets a first fix (a receiver that cannot
                // see the sky) would otherwise hold every caller, and the map list, for ever.
                const double startedAt = engine::Time::realtimeSinceStartup();
                const float bound = FirstFixTimeOut();
                co_await engine::WaitUntil([startedAt, bound] {
                    return EngineLocation::status() != LocationServiceStatus::Initializing ||
                           engine::Time::realtimeSinceStartup() - startedAt > bound;
                });
                // A timeout leaves the status at Initializing, so it is logged here and then also
                // fails the test for Running below.
                if (EngineLocation::status() == LocationServiceStatus::Initializing)
                    engine::Log::Warning(fmt::format("Location: no first fix within {} s", bound));
                // Stopped by someone else while starting counts as a failure too: it will not run.
                if (EngineLocation::status() != LocationServiceStatus::Running) failure = "Location failed";
                break;
            }
            case LocationServiceStatus::Initializing:
            case LocationServiceStatus::Running: break;
            case LocationServiceStatus::Failed: failure = "Location failed"; break;
        }
    } else {
        failure = "Location permission denied";
    }
    if (!failure.empty()) {
        Guarded("LocationProsess", [&] { onFail(failure); });
        StopLocation();
        co_return;
    }

    while (generation == generation_) {
        co_await engine::WaitForSecondsRealtime(kFixIntervalSeconds);
        // A stop may have come during the wait; without this test one more fix could go out after
        // it.
        if (generation != generation_) co_return;
        // Set before the handler runs, so callbacks already see LocationSuccess() as true.
        locationSuccess_ = true;
        Guarded("LocationProsess", [&] { onFix(EngineLocation::lastData()); });
    }
}

engine::Routine LocationService::PermissionRequest(double requestTime) {
    if (IsAndroid()) {
        if (engine::Permission::HasUserAuthorizedPermission(engine::Permission::FineLocation)) {
            permissionGranted = true;
            co_return;
        }
        permissionGranted.reset();
        // The dialog may answer after this component is gone.
        const std::weak_ptr<void> alive = lifetimeToken();
        auto answer = [this, alive](bool granted) {
            return [this, alive, granted](const std::string&) {
                if (!alive.expired()) permissionGranted = granted;
            };
        };
        // The first answer grants, the other two refuse. The wait below has no time limit; timeOut
        // plays no part on this path.
        engine::Permission::RequestUserPermission(engine::Permission::FineLocation,
                                                  {answer(true), answer(false), answer(false)});
        co_await engine::WaitUntil([this] { return permissionGranted.has_value(); });
        co_return;
    }
    if (IsIPhone()) {
        const LocationServiceStatus noted = EngineLocation::status();
        EngineLocation::Start(kDesiredAccuracyMeters, kUpdateDistanceMeters);
        while (true) {
            if (IsEnableByUser()) {
                permissionGranted = true;
                // Switches the service off again only if it was not already starting or running
                // before this request. On a timeout, the failure branch of LocationProsess stops
                // it through StopLocation.
                if (noted == LocationServiceStatus::Stopped || noted == LocationServiceStatus::Failed)
                    EngineLocation::Stop();
                co_return;
            }
            // Tested after the switch itself, so location enabled in the last frame still wins.
            // With timeOut 5, a request made at 12 s gives up on the first frame past 17 s.
            if (!permissionGranted.has_value() && engine::Time::realtimeSinceStartup() - requestTime > timeOut) {
                permissionGranted = false;
                co_return;
            }
            co_await engine::NextFrame{};
        }
    }
    permissionGranted = IsEnableByUser();
}

void LocationService::OnEnable() {
    // With no callback, the fixes reach only the listeners of onLocationUpdate.
    if (autoStartLocation) StartLocation(nullptr);
}

void LocationService::OnDisable() { StopLocation(); }

}  // namespace Halvane
