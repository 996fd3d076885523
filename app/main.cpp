// halvane: the viewer. Runs the whole flow from the start scene.
#include "app/app_runner.h"
#include "app/scripted_user.h"

#include "cli/cli.h"
#include "engine/log.h"
#include "engine/progress.h"
#include "shell/procedures.h"

#include <iostream>
#include <memory>

// Options are parsed first, then logging and progress are set up, Run does the work, and the
// results are printed. Run's code is returned unchanged; nothing printed afterwards alters it.
int main(int argc, char** argv) {
    // The option parser writes straight into these fields, so they must live until parsing is
    // done.
    Halvane::App::RunOptions o;
    // Must be set before the option is added, because capture_default_str takes the value at that
    // moment for the help text. The same goes for logFile below.
    o.streamingAssets = cli::DataPath("StreamingAssets");
    CLI::App cli{"halvane: location-based AR viewer (desktop preview build)", "halvane"};
    cli::AddVersion(cli);
    cli::Verbosity verbosity;
    cli::AddVerbosity(cli, verbosity);
    std::string logFile = cli::DefaultLogFile("halvane");
    cli.add_option("--log-file", logFile, "Append the whole log (every level) to FILE")->capture_default_str();
    cli.add_flag("--headless", o.headless, "Run without a window (same engine loop)");
    cli.add_option("--streaming-assets", o.streamingAssets, "Streaming-assets folder")->capture_default_str();
    cli.add_option("--persistent-data", o.persistentData, "Persistent-data folder (default $XDG_DATA_HOME/halvane)");
    cli.add_option("--platform", o.platform,
                   "Runtime platform: android, iphone, linux-player, windows-player, macos-player, linux-editor "
                   "(default), windows-editor, macos-editor");
    cli.add_option("--max-frames", o.maxFrames, "Stop after N frames (0: no limit)")->check(CLI::NonNegativeNumber);
    // A misspelt procedure name is refused while parsing; otherwise the run would wait for a
    // procedure that cannot be entered.
    cli.add_option("--quit-on", o.quitOn, "Quit once this procedure is entered (e.g. ProcedureMainSceneLuncher)")
        ->check(CLI::IsMember(Halvane::ProcedureNames()));
    cli.add_option("--report", o.reportPath, "Write a JSON report of the run to FILE at exit");
    cli.add_option("--deployment", o.deploymentPath,
                   "Deployment settings file (default: <streaming-assets>/deployment.json)");
    // The key names come from ScriptKeyNames(), so this part of the help follows that function and
    // needs no separate edit.
    cli.add_option("--script", o.scriptPath,
                   "Run a scripted user's steps from FILE, one a line ('#' starts a comment): "
                   "press phone|glasses; wait maplist|pictures [FRAMES]; pick label LABEL|index N; language zh|en; "
                   "permission allow|deny; wait localized [N]; wait annotations; wait content [N]; back; "
                   "wait FRAMES; key NAME FRAMES (NAME: " +
                       Halvane::App::ScriptKeyNames() +
                       "); camera X Y Z at X Y Z; hand left|right "
                   "none|open|point|grab|victory; input hands|controller; screenshot NAME (needs --screenshot-dir); "
                   "quit. A step that cannot be done ends the run with exit code 1 (see app/scripted_user.h)");
    cli.add_option("--location", o.location, "A fixed position LAT,LON instead of gpsd");
    // One option takes both forms, FILE and LABEL=FILE, and passes them on unsplit;
    // --virtual-camera does the same with scenes.
    cli.add_option("--recording", o.recordings,
                   "Replay a recorded-frame file in the AR scene: FILE for every place, LABEL=FILE for one place "
                   "(repeatable; a devices record's EifPath and the debug file's setting win)");
    cli.add_option("--localizer", o.localizer,
                   "Where localization answers come from: live (the service, default) or recorded (the recording's)")
        ->check(CLI::IsMember({"live", "recorded"}));
    cli.add_option("--virtual-camera", o.virtualScenes,
                   "Walk through a place's synthetic scene (its scene JSON) with a virtual camera in the AR scene "
                   "instead of a camera or a recording: SCENE for every place, LABEL=SCENE for one place "
                   "(repeatable). Move with WASD or the arrow keys or the left stick, look with the mouse (right "
                   "button held) or the right stick; the cloud localizes the drawn frames");
    cli.add_option("--screenshot-dir", o.screenshotDir, "Write screenshots (script steps, the map list, content placed) to DIR");
    cli.add_option("--reachability", o.reachability, "Network reachability: auto (default), reachable, unreachable")
        ->check(CLI::IsMember({"auto", "reachable", "unreachable"}));
    cli.footer("Progress goes to stdout, the log to stderr (warnings and errors; --verbose: everything; "
               "SPDLOG_LEVEL=info|warn|error|off sets the level when neither flag is given) and, whole, to the "
               "log file: $XDG_STATE_HOME/halvane/halvane.log, by default ~/.local/state/halvane/halvane.log.\n"
               "Exit codes: 0 a run that ended as asked, 1 a failed script or an unwritable report, 2 a bad option.");
    // A code of 0 or more means the program ends here, before any log file is opened or any run
    // begins. A negative one means go on.
    if (const int code = cli::Parse(cli, argc, argv); code >= 0) return code;

    // Has to follow parsing, which is what fills verbosity.
    cli::ApplyVerbosity(verbosity);
    std::shared_ptr<engine::FileSink> file;
    // An empty --log-file means no log file at all. One that cannot be opened only brings a
    // message on stderr, and the run goes on without it.
    if (!logFile.empty()) {
        file = std::make_shared<engine::FileSink>(logFile);
        if (file->ok()) engine::Log::AddSink(file);
        else std::cerr << "halvane: cannot write the log file " << logFile << ": " << file->error() << "\n";
    }
    // std::endl flushes each line, so progress shows at once even when stdout is a pipe. With
    // quiet set there is no writer.
    if (!verbosity.quiet) engine::Progress::SetWriter([](const std::string& line) { std::cout << "halvane: " << line << std::endl; });

    Halvane::App::RunReport report;
    std::string error;
    const int code = Halvane::App::Run(o, report, error);
    if (!error.empty()) std::cerr << "halvane: " << error << "\n";
    // Progress output is switched off before the summary is printed, and the log sink is taken off
    // once the run is over.
    engine::Progress::SetWriter(nullptr);
    if (file) engine::Log::RemoveSink(file);
    // A run that ended well gets the summary, and so does one whose script failed: code 1 with a
    // script error still lists what was reached. Any other failure prints only its error above,
    // and quiet drops the summary in every case.
    if (!verbosity.quiet && (code == 0 || !report.scriptError.empty())) {
        std::cout << "halvane: procedures entered:";
        for (const auto& p : report.procedures) std::cout << " " << p;
        std::cout << "\nhalvane: " << report.frames << " frames, " << report.errors.size() << " error(s), exit: "
                  << report.exitReason << "\n";
        for (const auto& e : report.errors) std::cout << "halvane: error: " << e << "\n";
        for (const auto& line : report.arSummary) std::cout << "halvane: " << line << "\n";
        if (!report.mapList.empty()) {
            std::cout << "halvane: map list:\n";
            for (const auto& m : report.mapList) {
                std::cout << "  " << m.label << " (" << m.name << ")";
                // The distance is optional, so a place without one reads "no position" rather than
                // 0 km. A full line looks like "  LABEL (NAME) 1.2 km [SOURCE PATH]", with one
                // bracket for each picture.
                if (m.distanceKm) std::cout << " " << *m.distanceKm << " km";
                else std::cout << " no position";
                for (const auto& [path, source] : m.pictures) std::cout << " [" << source << " " << path << "]";
                std::cout << "\n";
            }
        }
        // A screenshot that could not be taken is listed with its reason, in the same place as the
        // others.
        for (const auto& s : report.screenshots) {
            if (s.error.empty()) std::cout << "halvane: screenshot " << s.name << " (frame " << s.frame << "): " << s.file << "\n";
            else std::cout << "halvane: screenshot " << s.name << " not taken: " << s.error << "\n";
        }
        if (!o.reportPath.empty()) std::cout << "halvane: report written to " << o.reportPath << "\n";
    }
    return code;
}
