#pragma once
// Engine-internal: the seam between the location service and its sources of fixes.
#include "engine/location/location_service.h"

#include <memory>
#include <optional>
#include <string>

namespace engine::location_detail {

// What a source has to say when the service polls it (main thread).
struct ProviderReport {
    LocationServiceStatus status = LocationServiceStatus::Initializing;
    std::optional<LocationInfo> newest;  // the newest fix since the previous poll
    std::string error;                   // why, with Failed
};

class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    virtual std::string Name() const = 0;
    // Begins delivering; returns at once (slow work belongs on the source's own thread).
    virtual void Start(float desiredAccuracyInMeters) = 0;
    // Ends delivery; no report after it matters. Waits for the source's thread to end, which
    // is at once unless a connection attempt is under way.
    virtual void Stop() = 0;
    virtual ProviderReport Poll() = 0;
};

std::unique_ptr<LocationProvider> MakeFixedProvider(FixedPosition position);
std::unique_ptr<LocationProvider> MakeGpsdProvider(std::string host, std::string port);
// A source that has failed before it started, with the reason (an unusable setting).
std::unique_ptr<LocationProvider> MakeFailedProvider(std::string name, std::string error);

// Seconds since 1970-01-01 UTC, now.
double WallClockSeconds();

}  // namespace engine::location_detail
