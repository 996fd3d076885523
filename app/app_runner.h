#pragma once
// One run of the viewer: folders and platform set up, the start scene built, the procedure
// flow entered, frames run until a stop condition, and a report of what happened.
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records/fields.h"
#include "records/json_value.h"

namespace Halvane::App {

struct RunOptions {
    bool headless = false;
    std::string streamingAssets;   // required
    std::string persistentData;    // empty: the default folder
    std::string platform;          // empty: the desktop default (linux-editor)
    long long maxFrames = 0;       // 0: no limit
    std::string quitOn;            // a procedure name
    std::string reportPath;        // empty: no report file
    std::string reachability;      // "", "auto", "reachable", "unreachable"
    std::string deploymentPath;    // empty: <streaming assets>/deployment.json
    std::string scriptPath;        // a scripted user's steps (see scripted_user.h)
    std::string location;          // "LAT,LON": a fixed position instead of gpsd
    std::string screenshotDir;     // where screenshots go; empty: none are taken
    // Recordings the AR scene's frame player replays where no camera serves: "FILE" for
    // every place, "LABEL=FILE" for one place. The devices record's EifPath and the debug
    // file's recorded-frame setting still win.
    std::vector<std::string> recordings;
    std::string localizer;         // "", "live" (the service) or "recorded" (the recording's answers)
    // Place scenes the AR scene's virtual camera walks instead (the desktop preview of a
    // place, moved with Move and Look): "FILE" for every place, "LABEL=FILE" for one place.
    std::vector<std::string> virtualScenes;
    bool manualClock = false;      // tests: frames of 1/60 s without sleeping
    double frameRate = 60;
};

// What a run did, written as the report file (ToJson): the keys and their order are the
// Fields below; a value the run never had is null (an empty optional, an empty datum).
struct RunReport {
    std::vector<std::string> procedures;
    std::vector<std::string> scenesLoaded;
    std::vector<std::string> scenesUnloaded;
    bool debugMode = false;
    std::vector<std::string> errors;
    long long frames = 0;
    std::string exitReason;
    std::string deploymentPath;
    std::string deploymentError;  // empty when the deployment settings were applied

    struct LatLon {
        double latitude = 0, longitude = 0;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("latitude", &LatLon::latitude),
                                   records::Field("longitude", &LatLon::longitude));
        }
    };
    struct Picture {
        std::string path, source;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("path", &Picture::path), records::Field("source", &Picture::source));
        }
    };
    struct MapEntry {
        std::string label, name;
        std::optional<double> distanceKm;
        std::string datum;                                   // the position's datum as authored
        std::optional<std::pair<double, double>> position;  // WGS-84 latitude, longitude
        // For each non-empty picture path: "cache", "download", "local" (a file outside the
        // download cache), "failed" or "pending".
        std::vector<std::pair<std::string, std::string>> pictures;

        std::optional<LatLon> Position() const;
        std::vector<Picture> Pictures() const;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("label", &MapEntry::label), records::Field("name", &MapEntry::name),
                                   records::Field("distanceKm", &MapEntry::distanceKm),
                                   records::Field("datum", &MapEntry::datum).NullWhenEmpty(),
                                   records::Property("position", &MapEntry::Position),
                                   records::Property("pictures", &MapEntry::Pictures));
        }
    };
    std::vector<MapEntry> mapList;  // the last map list shown, in display order
    int language = 0;               // 0 none chosen, 1 Chinese, 2 English
    std::string displayMode;        // "2D" or "3D"
    std::optional<std::string> selectedMap;
    std::optional<std::pair<double, double>> locationFix;  // latitude, longitude
    std::optional<double> locationAltitude;                 // metres; none when the fix had no height
    std::string locationError;
    std::string scriptError;
    struct Screenshot {
        std::string name;
        long long frame = 0;
        std::string file;  // empty when it could not be taken
        std::string error;

        std::optional<std::string> Error() const;  // written only when there is one
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("name", &Screenshot::name), records::Field("frame", &Screenshot::frame),
                                   records::Field("file", &Screenshot::file),
                                   records::Property("error", &Screenshot::Error).OmitWhenEmpty());
        }
    };
    std::vector<Screenshot> screenshots;
    std::string renderNote;  // why the run draws nothing, when it was meant to
    // Each visit of the AR scene, in order, as JSON objects (see app/ar_probe.h).
    std::vector<std::string> arScenes;
    std::vector<std::string> arSummary;  // lines for people, every visit

    // The report file's text: indented JSON.
    std::string ToJson() const;

    // The written form's parts that are not members as they stand.
    struct DeploymentPart {
        std::string path, error;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("path", &DeploymentPart::path),
                                   records::Field("error", &DeploymentPart::error));
        }
    };
    struct Fix {
        double latitude = 0, longitude = 0;
        std::optional<double> altitude;  // null, never 0, when the fix had no height
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("latitude", &Fix::latitude),
                                   records::Field("longitude", &Fix::longitude),
                                   records::Field("altitude", &Fix::altitude));
        }
    };
    struct LocationPart {
        std::optional<Fix> fix;
        std::string error;
        static constexpr auto Fields() {
            return std::make_tuple(records::Field("fix", &LocationPart::fix), records::Field("error", &LocationPart::error));
        }
    };
    DeploymentPart DeploymentInfo() const { return {deploymentPath, deploymentError}; }
    LocationPart Location() const;
    records::JsonValue LastArScene() const;          // null before the first visit
    std::vector<records::JsonValue> ArScenes() const;

    static constexpr auto Fields() {
        return std::make_tuple(
            records::Field("procedures", &RunReport::procedures), records::Field("scenesLoaded", &RunReport::scenesLoaded),
            records::Field("scenesUnloaded", &RunReport::scenesUnloaded), records::Field("debugMode", &RunReport::debugMode),
            records::Field("errors", &RunReport::errors), records::Field("frames", &RunReport::frames),
            records::Field("exitReason", &RunReport::exitReason), records::Property("deployment", &RunReport::DeploymentInfo),
            records::Field("mapList", &RunReport::mapList), records::Field("language", &RunReport::language),
            records::Field("displayMode", &RunReport::displayMode), records::Field("selectedMap", &RunReport::selectedMap),
            records::Property("location", &RunReport::Location), records::Field("scriptError", &RunReport::scriptError),
            records::Field("screenshots", &RunReport::screenshots), records::Property("arScene", &RunReport::LastArScene),
            records::Property("arScenes", &RunReport::ArScenes));
    }
};

// Returns the process exit code: 0 for a run that ended as asked, 2 for bad options (the
// message is in `error`), 1 when the report could not be written.
int Run(const RunOptions& options, RunReport& report, std::string& error);

}  // namespace Halvane::App
