#pragma once
// The engine's location service: one process-wide source of position fixes.
//
// Status: Stopped until Start; Initializing while the source connects or has no fix yet;
// Running once a fix has arrived (it stays Running if the fix is lost later, keeping the last
// data); Failed when the source cannot deliver (gpsd not reachable, connection lost, location
// switched off, an unusable fixed-position setting). Start after Failed tries again.
//
// Where fixes come from, chosen afresh at every Start:
//   1. a fixed position set for this process (SetFixedPosition; the app's --location flag),
//   2. else the setting "location.fixed" ("LAT,LON" or "LAT,LON,ALT", degrees and metres),
//   3. else the gpsd daemon through libgps, at SetGpsdAddress, else the setting
//      "location.gpsd" ("HOST:PORT"), else localhost:2947.
// "Location switched on by the user" is the setting "location.enabled" ("off" switches it off;
// anything else, or no setting, is on) unless SetEnabledByUser overrides it for the process.
//
// Threads: the API is for the main thread. The gpsd source reads on a thread of its own; what
// it received is taken over in the poll step of each frame (Engine::AddTransferPoller), so
// status() and lastData() stay the same for the whole of a frame. Without an engine, every
// query takes over what has arrived.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

enum class LocationServiceStatus { Stopped, Initializing, Running, Failed };

// One fix: degrees, metres (accuracies 0 when the source gives no estimate), and seconds since
// 1970-01-01 UTC (the source's time of the fix when it has one, else the time of receipt).
// A fix without height (a receiver that sees too few satellites for a 3-D fix) has
// hasAltitude false; its altitude and verticalAccuracy are then 0 and mean nothing.
struct LocationInfo {
    float latitude = 0;
    float longitude = 0;
    float altitude = 0;
    float horizontalAccuracy = 0;
    float verticalAccuracy = 0;
    double timestamp = 0;
    bool hasAltitude = false;

    friend bool operator==(const LocationInfo&, const LocationInfo&) = default;
};

struct FixedPosition {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
};

class LocationService {
public:
    static constexpr int kDefaultGpsdPort = 2947;

    static LocationServiceStatus status();
    // The newest accepted fix; kept after Stop. All zero before the first fix of the process.
    static LocationInfo lastData();
    static bool isEnabledByUser();

    // Starts the source when stopped or failed; does nothing while initialising or running.
    // A new fix replaces lastData only when it is at least updateDistanceInMeters away from
    // it, or when it has the altitude that lastData lacks (the first fix always does). The desired accuracy is passed to the source as a hint;
    // neither gpsd nor a fixed position can honour it.
    static void Start(float desiredAccuracyInMeters = 10, float updateDistanceInMeters = 10);
    static void Stop();

    static void SetFixedPosition(std::optional<FixedPosition> position);
    // "LAT,LON" or "LAT,LON,ALT" (spaces around the numbers allowed); latitude within ±90,
    // longitude within ±180. Nothing when the text is not of that form.
    static std::optional<FixedPosition> ParseFixedPosition(std::string_view text);
    static void SetGpsdAddress(std::string host, int port);
    static void SetEnabledByUser(std::optional<bool> enabled);
    // The running source, for logs: "fixed position LAT,LON", "gpsd at HOST:PORT"; empty when stopped.
    static std::string sourceName();

    // Stops and forgets the process-wide settings above and the last data (tests; not the
    // persistent settings).
    static void Reset();

    // The poll step's work: takes over what the source has delivered. Called by the engine
    // each frame once the service has been used; callable by hand without an engine.
    static void Poll();
};

}  // namespace engine
