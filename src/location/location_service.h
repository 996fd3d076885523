#pragma once
// The application's location manager: asks for the location permission and reads GPS fixes
// from the engine's location service, once or continuously.
//
// Contracts:
//   - One location routine at a time. StartLocationOnce / StartLocation return false and do
//     nothing more while one runs (that callback is never called).
//   - The permission request runs once per component: its outcome (permissionGranted) stays
//     for the component's life, so a refused permission fails every later start with
//     "Location permission denied" without asking again.
//   - Fixes come once per second of real time, from the first one second after the engine's
//     service runs, whether or not the position changed. A service that is still initialising
//     firstFixTimeOut seconds after this routine started it logs "Location: no first fix
//     within N s" at warning level and fails the start with "Location failed". Failures call
//     the callback with no value, log their text at error level and end the routine
//     (StopLocation), so a new start is possible.
//   - An exception thrown by a callback or by a listener of onLocationUpdate is logged at error
//     level and does not stop the routine.
//   - Main thread only.
#include "engine/event.h"
#include "engine/location/location_service.h"
#include "framework/util/manager_behaviour.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Halvane {

class LocationService : public KestFramework::ManagerBehaviour {
public:
    using LocationCallback = std::function<void(std::optional<engine::LocationInfo>)>;

    // Seconds the permission request waits for location to be switched on (iPhone only).
    float timeOut = 5;
    // Seconds a start waits for the engine's service to leave its initialising state. A
    // receiver may search the sky for well over ten seconds before its first fix, so this is
    // only a bound for one that never gets there (it would hold the map list for ever). The
    // persistent setting "location.firstFixTimeout" (a positive number) takes its place.
    float firstFixTimeOut = 60;
    // Start continuous location (without a callback) when the component is enabled.
    bool autoStartLocation = false;
    // In continuous mode, stop after the first fix.
    bool locationOnce = false;
    // Raised with every fix that either mode delivers.
    engine::Event<engine::LocationInfo> onLocationUpdate;

    // Android: the permission is held and location is switched on; elsewhere: switched on.
    bool LocationCanUse() const;
    // Android: the permission is held; elsewhere: location is switched on.
    bool PermissionGranted() const;
    bool IsEnableByUser() const;
    bool IsRunning() const;
    // True from the first delivered fix on; never reset.
    bool LocationSuccess() const { return locationSuccess_; }
    // Always a value: the engine's last location data.
    std::optional<engine::LocationInfo> CurrentLocation() const;

    // One fix: calls onResult with it (or with nothing on failure), then stops.
    bool StartLocationOnce(LocationCallback onResult);
    // Every fix calls onResultUpdate until StopLocation (or the first fix when locationOnce).
    // onResultUpdate may be empty.
    bool StartLocation(LocationCallback onResultUpdate);
    // Stops the running routine and the engine's location service; nothing when none runs.
    void StopLocation();

    void OnEnable() override;
    void OnDisable() override;

private:
    using FixHandler = std::function<void(const engine::LocationInfo&)>;
    using FailHandler = std::function<void(const std::string&)>;

    bool Begin(FixHandler onFix, FailHandler onFail);
    engine::Routine LocationProsess(FixHandler onFix, FailHandler onFail, unsigned long long generation);
    engine::Routine PermissionRequest(double requestTime);
    void RaiseUpdate(const engine::LocationInfo& location);
    float FirstFixTimeOut() const;

    // running_ covers the routine's synchronous first run too, before routine_ is known, so a
    // routine that fails at once still stops the engine's service through StopLocation.
    bool running_ = false;
    std::shared_ptr<engine::Coroutine> routine_;
    // Which routine may go on: StopLocation moves it on, so a stopped routine ends itself at
    // its next step even while it is inside one of its own callbacks.
    unsigned long long generation_ = 0;
    std::optional<bool> permissionGranted;
    bool locationSuccess_ = false;
};

}  // namespace Halvane
