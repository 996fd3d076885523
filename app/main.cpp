// halvane: the viewer. Runs the whole flow from the start scene.
#include "app/app_runner.h"

#include "engine/log.h"

#include <CLI/CLI.hpp>

#include <iostream>

#ifndef HALVANE_DEFAULT_STREAMING_ASSETS
#define HALVANE_DEFAULT_STREAMING_ASSETS "assets/StreamingAssets"
#endif

int main(int argc, char** argv) {
    Halvane::App::RunOptions o;
    o.streamingAssets = HALVANE_DEFAULT_STREAMING_ASSETS;
    CLI::App cli{"halvane: location-based AR viewer (desktop preview build)"};
    cli.add_flag("--headless", o.headless, "Run without a window (same engine loop)");
    cli.add_option("--streaming-assets", o.streamingAssets, "Streaming-assets folder")->capture_default_str();
    cli.add_option("--persistent-data", o.persistentData, "Persistent-data folder (default $XDG_DATA_HOME/halvane)");
    cli.add_option("--platform", o.platform,
                   "Runtime platform: android, iphone, linux-player, windows-player, macos-player, linux-editor "
                   "(default), windows-editor, macos-editor");
    cli.add_option("--max-frames", o.maxFrames, "Stop after N frames");
    cli.add_option("--quit-on", o.quitOn, "Quit once this procedure is entered (e.g. ProcedureMainSceneLuncher)");
    cli.add_option("--report", o.reportPath, "Write a JSON report of the run to FILE at exit");
    cli.add_option("--deployment", o.deploymentPath,
                   "Deployment settings file (default: <streaming-assets>/deployment.json)");
    cli.add_option("--script", o.scriptPath, "Run a scripted user's steps from FILE (press, wait, pick, language, quit)");
    cli.add_option("--location", o.location, "A fixed position LAT,LON instead of gpsd");
    cli.add_option("--reachability", o.reachability, "Network reachability: auto (default), reachable, unreachable");
    CLI11_PARSE(cli, argc, argv);

    Halvane::App::RunReport report;
    std::string error;
    const int code = Halvane::App::Run(o, report, error);
    if (!error.empty()) std::cerr << "halvane: " << error << "\n";
    if (code == 0 || !report.scriptError.empty()) {
        std::cout << "halvane: procedures entered:";
        for (const auto& p : report.procedures) std::cout << " " << p;
        std::cout << "\nhalvane: " << report.frames << " frames, " << report.errors.size() << " error(s), exit: "
                  << report.exitReason << "\n";
        for (const auto& e : report.errors) std::cout << "halvane: error: " << e << "\n";
        if (!report.mapList.empty()) {
            std::cout << "halvane: map list:\n";
            for (const auto& m : report.mapList) {
                std::cout << "  " << m.label << " (" << m.name << ")";
                if (m.distanceKm) std::cout << " " << *m.distanceKm << " km";
                else std::cout << " no position";
                for (const auto& [path, source] : m.pictures) std::cout << " [" << source << " " << path << "]";
                std::cout << "\n";
            }
        }
        if (!o.reportPath.empty()) std::cout << "halvane: report written to " << o.reportPath << "\n";
    }
    return code;
}
