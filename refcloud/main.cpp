// halvane-cloud: the reference cloud as a process, for the demo and manual runs.
// Prints "halvane-cloud listening on https://127.0.0.1:PORT" once it accepts
// connections and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <stdexcept>

#include "cli/cli.h"
#include "refcloud/pack.h"
#include "refcloud/pack_check.h"
#include "refcloud/ref_cloud.h"
#include "visual_localizer.h"

// Runs in a fixed order: parse the options, check the pack, block the stop signals, start the
// cloud, then wait for a signal. Mistakes in the options or the pack end the process before a
// server exists. Standard output carries the soundness report or the listening line, and the
// program's own diagnostics go to standard error.
int main(int argc, char** argv) {
    CLI::App app{"halvane-cloud: local HTTPS reference cloud for Halvane development", "halvane-cloud"};
    cli::AddVersion(app);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    refcloud::Options options;
    std::string pack = cli::DataPath("SamplePlaces");
    std::string caOut, deploymentOut, requestLog, checkPack;
    // Collected while parsing and applied later, since the cloud that takes them does not exist
    // yet. The order of the command line is kept.
    std::vector<std::pair<std::string, refcloud::Fault>> faults;
    app.add_option("--pack", pack, "place pack folder (holds manifest.json)")
        ->capture_default_str();
    app.add_option("--port", options.port, "port on 127.0.0.1; 0 picks a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--ca-out", caOut, "write the CA certificate (PEM) here");
    app.add_option("--write-deployment", deploymentOut, "write the deployment settings file here");
    app.add_option("--check-pack", checkPack,
                   "check the place pack PACK (every cross-reference and named file, one line per problem) "
                   "and exit: 0 when it is sound, 2 otherwise")
        ->type_name("PACK");
    app.add_option("--request-log", requestLog, "append one line per request to this file");
    app.add_option("--max-concurrent", options.maxConcurrent,
                   "localization requests computed at once, the others wait for a free slot; 0: one per core")
        ->capture_default_str()
        ->check(CLI::Range(0, 4096));
    // The check below limits this to two values, so the single comparison with "visual" further
    // down covers both cases.
    std::string localizer = "recorded";
    app.add_option("--localizer", localizer,
                   "how localization requests are answered: recorded (the answers recorded in the places' walks) "
                   "or visual (the frames matched against Places/<label>/maps/*.hvmap)")
        ->check(CLI::IsMember({"recorded", "visual"}))
        ->capture_default_str();
    // Each text is parsed twice. The check parses it only to turn an exception into a message,
    // which makes a bad fault an ordinary option error; the callback then parses it again and
    // keeps the result. For example, /files/Pictures/atrium.jpg,status=503,times=2 makes the next
    // two requests for that path answer 503, after which the fault is used up.
    app.add_option_function<std::vector<std::string>>(
           "--fault",
           [&faults](const std::vector<std::string>& faultTexts) {
               for (const auto& faultText : faultTexts) faults.push_back(refcloud::ParseFault(faultText));
           },
           "make requests for PATH fail (repeatable): PATH,SETTING,... with delay=MS (wait first), "
           "status=CODE (that status and a JSON error body), close-after=BYTES (drop the connection "
           "after that much of the body), truncate=BYTES (announce that many bytes more than the body "
           "has), times=N (only the next N requests; default: all)")
        ->check([](const std::string& faultText) {
            try {
                refcloud::ParseFault(faultText);
                return std::string();
            } catch (const std::invalid_argument& e) {
                return std::string(e.what());
            }
        })
        ->type_name("FAULT");
    app.footer("Example: halvane-cloud --fault /files/Pictures/atrium.jpg,status=503,times=2 "
               "--fault /files/Bundles/props.glb,delay=3000,close-after=1000\n"
               "Exit codes: 0 stopped by SIGINT or SIGTERM (--check-pack: a sound pack), 1 a bad pack or a busy port, "
               "2 a bad option (--check-pack: a problem in the pack).");
    // A result of 0 or more is the exit code to end with; a negative one means carry on. The
    // option variables hold the user's values only after this call.
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;
    if (!checkPack.empty() || !pack.empty()) {
        // --check-pack wins over --pack when both are given, and the process then ends without
        // serving. Problems are printed even in quiet mode, which silences only the report of a
        // sound pack.
        const auto check = refcloud::CheckPack(checkPack.empty() ? pack : checkPack);
        for (const auto& problem : check.problems) std::cerr << "halvane-cloud: " << problem << std::endl;
        if (!checkPack.empty()) {
            if (check.ok() && !verbosity.quiet)
                std::cout << "halvane-cloud: " << checkPack << " is sound: " << check.places << " places, "
                          << check.annotations << " annotation files, " << check.bundles << " bundles, "
                          << check.pictures << " pictures, " << check.maps << " maps, " << check.walks << " walks"
                          << std::endl;
            // The same problems give exit code 2 here but 1 below, where a pack was meant to be
            // served, so scripts can tell the two uses apart.
            return check.ok() ? 0 : 2;
        }
        // A pack that would fail the viewer far from its cause is refused before serving.
        if (!check.ok()) {
            std::cerr << "halvane-cloud: " << pack << ": " << check.problems.size()
                      << " problem(s); not serving it (halvane-cloud --check-pack PACK lists them alone)" << std::endl;
            return 1;
        }
    }
    // Copied only now because parsing filled the local strings, not these fields.
    options.packDir = pack;
    options.caFile = caOut;
    options.requestLogFile = requestLog;
    if (verbosity.verbose)
        options.onRequest = [](const refcloud::RequestLogEntry& e) {
            std::cerr << "halvane-cloud: " << e.method << ' ' << e.path << ' ' << e.status << std::endl;
        };

    // Block the stop signals before any thread exists so that every server thread
    // inherits the mask and only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This must stay ahead of the RefCloud constructor and the map loading. A stop signal that
    // arrives during start-up is held pending, so the process finishes starting and then stops at
    // once when it reaches sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client hanging up mid-body must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Failures thrown from loading the maps through stopping the cloud end in the one handler
    // below, with a single message and exit code 1.
    try {
        if (localizer == "visual") {
            std::vector<std::string> labels;
            // Only the labels are copied out, to tell ReadPackMaps which places to read maps for.
            for (const auto& [label, place] : refcloud::Pack::Load(pack).places) labels.push_back(label);
            auto maps = halvane_place::ReadPackMaps(pack, labels);
            // ReadPackMaps returns its error as a value; throwing it here sends it through the
            // same handler as the other start-up failures.
            if (!maps) throw std::runtime_error(maps.Error());
            auto visual = std::make_shared<halvane_place::VisualLocalizer>(std::move(maps).Value());
            if (!verbosity.quiet)
                for (const auto& label : visual->places()) std::cerr << "halvane-cloud: place maps for " << label << std::endl;
            // Must be set before the cloud is built from these options. For "recorded" the field
            // is left untouched; LocalizationService takes a null localizer to mean the recorded
            // answers.
            options.localizer = std::move(visual);
        }
        refcloud::RefCloud cloud(options);
        // Faults and the deployment file are in place before the listening line is printed, so a
        // script that waits for that line can rely on both.
        for (const auto& [path, fault] : faults) cloud.SetFault(path, fault);
        if (!deploymentOut.empty()) cloud.WriteDeployment(deploymentOut);
        // The address comes from the cloud rather than from the options, because port 0 leaves the
        // choice until start-up. It is printed even in quiet mode, and std::endl flushes it so
        // that a parent process reading a pipe sees it immediately.
        std::cout << "halvane-cloud listening on " << cloud.BaseUrl() << std::endl;
        if (!verbosity.quiet) {
            // Asks the cloud for the path, since --ca-out may not have been given.
            std::cerr << "halvane-cloud: CA file " << cloud.CaFile().string() << std::endl;
            for (const auto& [path, fault] : faults) std::cerr << "halvane-cloud: fault on " << path << std::endl;
        }
        int signal = 0;
        // The main thread sleeps here while the server's threads do the work. Either signal ends
        // the wait, and both lead to the same orderly stop and exit code 0.
        sigwait(&stopSignals, &signal);
        if (!verbosity.quiet) std::cerr << "halvane-cloud: stopping" << std::endl;
        cloud.Stop();
    } catch (const std::exception& e) {
        std::cerr << "halvane-cloud: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
