#pragma once
// One run of the viewer: folders and platform set up, the start scene built, the procedure
// flow entered, frames run until a stop condition, and a report of what happened.
#include <optional>
#include <string>
#include <vector>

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
    bool manualClock = false;      // tests: frames of 1/60 s without sleeping
    double frameRate = 60;
};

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

    std::string ToJson() const;
};

// Returns the process exit code: 0 for a run that ended as asked, 2 for bad options (the
// message is in `error`), 1 when the report could not be written.
int Run(const RunOptions& options, RunReport& report, std::string& error);

}  // namespace Halvane::App
