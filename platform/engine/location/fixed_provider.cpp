/*
 * Serves a configured position as a location source: Start turns it into a fix stamped with the
 * current time, the next Poll hands that fix over, and later polls report Running without a fix
 * until Start is called again.
 */
#include "engine/location/location_provider.h"

#include <fmt/format.h>

namespace engine::location_detail {
namespace {

// A position that never moves: running from the first poll after Start, one fix.
class FixedProvider : public LocationProvider {
public:
    explicit FixedProvider(FixedPosition p) : position_(p) {}
    std::string Name() const override {
        return fmt::format("fixed position {},{}", position_.latitude, position_.longitude);
    }
    void Start(float) override {
        fix_.latitude = static_cast<float>(position_.latitude);
        fix_.longitude = static_cast<float>(position_.longitude);
        fix_.altitude = static_cast<float>(position_.altitude);
        // Set for any position, so one given without a height reports the default altitude of
        // FixedPosition.
        fix_.hasAltitude = true;
        fix_.timestamp = WallClockSeconds();
        // Rearms the single delivery, so a restart hands the fix over again.
        delivered_ = false;
    }
    void Stop() override {}
    ProviderReport Poll() override {
        ProviderReport report{LocationServiceStatus::Running, std::nullopt, {}};
        if (!delivered_) report.newest = fix_;
        delivered_ = true;
        return report;
    }

private:
    FixedPosition position_;
    LocationInfo fix_;
    bool delivered_ = false;
};

}  // namespace

std::unique_ptr<LocationProvider> MakeFixedProvider(FixedPosition position) {
    return std::make_unique<FixedProvider>(position);
}

}  // namespace engine::location_detail
