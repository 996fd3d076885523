/*
 * Holds one process-wide location state and drives the source chosen for it. Start picks a
 * provider, marks the service Initializing and arranges for the engine to call Poll, which copies
 * fixes and status from the provider into the state that callers read. With no engine, reading the
 * status or the last fix polls as well. Settings are consulted when Start runs, so a changed
 * position or address takes effect at the next start. The state has no lock, so its users must
 * share a thread.
 */
#include "engine/location/location_service.h"

#include "engine/engine.h"
#include "engine/location/location_provider.h"
#include "engine/log.h"
#include "engine/prefs.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace engine {
namespace {

using location_detail::LocationProvider;

// The provider is kept after a failure, so its name can still be reported, and is replaced by the
// next Start. The empty optionals mean that code has set nothing and the preferences decide.
struct ServiceState {
    LocationServiceStatus status = LocationServiceStatus::Stopped;
    LocationInfo last;
    bool haveLast = false;
    float updateDistance = 10;
    std::unique_ptr<LocationProvider> provider;
    std::optional<FixedPosition> fixed;
    std::optional<std::pair<std::string, int>> gpsd;
    std::optional<bool> enabled;
    // Alive while the current engine holds our poller; the poller dies with its engine.
    std::weak_ptr<int> pollerAlive;
};

ServiceState& State() {
    // Built on first use, so callers do not depend on the order in which static objects are
    // initialised.
    static ServiceState s;
    return s;
}

// Makes sure the running engine polls us each frame; without an engine, polls now.
void EnsurePolled() {
    ServiceState& s = State();
    if (!Engine::Exists()) {
        LocationService::Poll();
        return;
    }
    if (!s.pollerAlive.expired()) return;
    auto alive = std::make_shared<int>(0);
    s.pollerAlive = alive;
    // After this function returns, the lambda's copy of alive is the only owner. Without the
    // capture pollerAlive would expire at once, and each later call would add another poller.
    Engine::Current().AddTransferPoller([alive] { LocationService::Poll(); });
}

// Great-circle distance in metres, to decide whether a fix moved far enough.
double DistanceMeters(const LocationInfo& a, const LocationInfo& b) {
    constexpr double kRad = 3.141592653589793 / 180.0;
    const double p1 = a.latitude * kRad, p2 = b.latitude * kRad;
    const double dp = p2 - p1, dl = (static_cast<double>(b.longitude) - a.longitude) * kRad;
    // Haversine formula, which stays accurate for the small distances that matter here: 0.001
    // degrees of latitude comes out at about 111 metres.
    const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can lift h slightly above 1 for opposite points, where asin would return NaN.
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) * 6378137.0;
}

std::string_view Trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

// Accepts one finite number and nothing after it: " +47.5 " gives 47.5, while "47.5x", "inf" and
// blank text give nothing. The plus sign is removed by hand because from_chars does not accept
// one.
std::optional<double> ParseNumber(std::string_view t) {
    t = Trim(t);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A fixed position wins over a daemon, and within each kind a value set by code wins over the
// preference. A malformed preference gives a failed provider instead of falling through to the
// next choice, so the mistake shows up as a failure with its text.
std::unique_ptr<LocationProvider> ChooseProvider() {
    ServiceState& s = State();
    if (s.fixed) return location_detail::MakeFixedProvider(*s.fixed);
    if (Prefs::HasKey("location.fixed")) {
        const std::string text = Prefs::GetString("location.fixed");
        if (auto position = LocationService::ParseFixedPosition(text)) return location_detail::MakeFixedProvider(*position);
        return location_detail::MakeFailedProvider(
            "fixed position", "the setting location.fixed is \"" + text + "\", not LAT,LON or LAT,LON,ALT");
    }
    if (s.gpsd) return location_detail::MakeGpsdProvider(s.gpsd->first, std::to_string(s.gpsd->second));
    if (Prefs::HasKey("location.gpsd")) {
        const std::string text = Prefs::GetString("location.gpsd");
        // The last colon separates the port, so a host may contain colons itself: "::1:3000"
        // splits into "::1" and "3000". A text that begins with its only colon has no host and is
        // refused.
        const size_t colon = text.rfind(':');
        std::optional<double> port;
        if (colon != std::string::npos && colon > 0) port = ParseNumber(std::string_view(text).substr(colon + 1));
        // ParseNumber also reads fractions, so "3000.5" has to be refused here. The range test
        // keeps the later cast to int within bounds.
        if (!port || *port < 1 || *port > 65535 || *port != std::floor(*port))
            return location_detail::MakeFailedProvider("gpsd", "the setting location.gpsd is \"" + text + "\", not HOST:PORT");
        return location_detail::MakeGpsdProvider(text.substr(0, colon), std::to_string(static_cast<int>(*port)));
    }
    return location_detail::MakeGpsdProvider("localhost", std::to_string(LocationService::kDefaultGpsdPort));
}

}  // namespace

namespace location_detail {

double WallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {
// Lets a bad setting travel the same path as a source that breaks down: the first service poll
// sees Failed, logs the reason and stops polling.
class FailedProvider : public LocationProvider {
public:
    FailedProvider(std::string name, std::string error) : name_(std::move(name)), error_(std::move(error)) {}
    std::string Name() const override { return name_; }
    void Start(float) override {}
    void Stop() override {}
    ProviderReport Poll() override { return {LocationServiceStatus::Failed, std::nullopt, error_}; }

private:
    std::string name_, error_;
};
}  // namespace

std::unique_ptr<LocationProvider> MakeFailedProvider(std::string name, std::string error) {
    return std::make_unique<FailedProvider>(std::move(name), std::move(error));
}

}  // namespace location_detail

LocationServiceStatus LocationService::status() {
    EnsurePolled();
    return State().status;
}

LocationInfo LocationService::lastData() {
    EnsurePolled();
    return State().last;
}

bool LocationService::isEnabledByUser() {
    ServiceState& s = State();
    // Only the exact text "off" disables the service; another value leaves it enabled.
    if (s.enabled) return *s.enabled;
    return Prefs::GetString("location.enabled") != "off";
}

void LocationService::Start(float desiredAccuracyInMeters, float updateDistanceInMeters) {
    ServiceState& s = State();
    // A call while the service is active changes nothing, not even the update distance; Stop has
    // to come first.
    if (s.status == LocationServiceStatus::Initializing || s.status == LocationServiceStatus::Running) return;
    if (s.provider) s.provider->Stop();
    // A negative distance becomes 0, which lets every new fix through.
    s.updateDistance = std::max(0.f, updateDistanceInMeters);
    if (!isEnabledByUser())
        s.provider = location_detail::MakeFailedProvider("location", "location is switched off by the user");
    else
        s.provider = ChooseProvider();
    // Has to be set before EnsurePolled, since Poll returns early while the status is Stopped or
    // Failed.
    s.status = LocationServiceStatus::Initializing;
    Log::Info("Location service starting: " + s.provider->Name());
    s.provider->Start(desiredAccuracyInMeters);
    EnsurePolled();
}

// The last fix is kept, so lastData still answers afterwards and the first fix of the next run is
// measured against it.
void LocationService::Stop() {
    ServiceState& s = State();
    if (s.provider) {
        s.provider->Stop();
        s.provider.reset();
    }
    s.status = LocationServiceStatus::Stopped;
}

void LocationService::Poll() {
    ServiceState& s = State();
    if (!s.provider || s.status == LocationServiceStatus::Stopped || s.status == LocationServiceStatus::Failed) return;
    location_detail::ProviderReport report = s.provider->Poll();
    // A 3-D fix right after the 2-D one that came first (the usual order while a receiver
    // locks on) is taken even at the same spot: otherwise the height would stay unknown.
    if (report.newest && (!s.haveLast || DistanceMeters(s.last, *report.newest) >= s.updateDistance ||
                          (report.newest->hasAltitude && !s.last.hasAltitude))) {
        // Only an accepted fix becomes the new reference, so slow movement adds up: with a
        // distance of 10, two steps of 6 metres in one direction skip the first and take the
        // second at 12.
        s.last = *report.newest;
        s.haveLast = true;
    }
    // Handled after the fix, so one that arrives together with the failure is still kept. The
    // Failed status stored below ends further polling, so the warning is logged once per start.
    if (report.status == LocationServiceStatus::Failed) {
        Log::Warning("Location service failed: " + s.provider->Name() + ": " + report.error);
        s.provider->Stop();
    }
    s.status = report.status;
}

void LocationService::SetFixedPosition(std::optional<FixedPosition> position) { State().fixed = position; }

std::optional<FixedPosition> LocationService::ParseFixedPosition(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // The piece after the last comma is added even when empty, so "47.5,8.25," has three parts
        // and fails on the blank altitude.
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    FixedPosition p;
    auto lat = ParseNumber(parts[0]), lon = ParseNumber(parts[1]);
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
    p.latitude = *lat;
    p.longitude = *lon;
    if (parts.size() == 3) {
        auto alt = ParseNumber(parts[2]);
        if (!alt) return std::nullopt;
        p.altitude = *alt;
    }
    return p;
}

void LocationService::SetGpsdAddress(std::string host, int port) { State().gpsd = std::make_pair(std::move(host), port); }

void LocationService::SetEnabledByUser(std::optional<bool> enabled) { State().enabled = enabled; }

std::string LocationService::sourceName() {
    ServiceState& s = State();
    return s.provider && s.status != LocationServiceStatus::Stopped ? s.provider->Name() : std::string();
}

// The poller marker is left alone: the engine may still hold the poller, and clearing the marker
// would register a second one.
void LocationService::Reset() {
    Stop();
    ServiceState& s = State();
    s.last = LocationInfo{};
    s.haveLast = false;
    s.fixed.reset();
    s.gpsd.reset();
    s.enabled.reset();
}

}  // namespace engine
