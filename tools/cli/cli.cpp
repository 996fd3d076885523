/*
 * Wraps CLI11 so that the programs share their version flag, verbosity flags, exit codes and file
 * locations. A program adds its options first, then calls Parse and goes on only when that returns
 * -1. ApplyVerbosity belongs after Parse, because the flags it reads are filled in there.
 */
#include "cli/cli.h"

#include "cli/version.h"
#include "engine/log.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace cli {

void AddVersion(CLI::App& app) {
    app.set_version_flag("--version", std::string(app.get_name()) + " " + HALVANE_VERSION, "Print the version and exit");
}

int Parse(CLI::App& app, int argc, char** argv) {
    // CLI11 throws help and version requests as types derived from ParseError, so their handlers
    // must stay ahead of the general one; otherwise --help would end with code 2.
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        // CLI11 checks required parts before unknown ones; an unknown option says more.
        std::string message = e.what();
        // For "glbgen --foo" the missing PACK_DIR is what gets thrown, yet the message names
        // --foo. The argument true also collects leftovers from subcommands.
        if (const auto extra = app.remaining(true); !extra.empty() && dynamic_cast<const CLI::RequiredError*>(&e)) {
            message = "The following argument was not expected:";
            for (const auto& a : extra) message += " " + a;
        }
        std::cerr << app.get_name() << ": " << message << "\n"
                  << "Run '" << app.get_name() << " --help' for the options.\n";
        return 2;
    }
}

void AddVerbosity(CLI::App& app, Verbosity& v) {
    auto* quiet = app.add_flag("-q,--quiet", v.quiet, "Print errors only (no progress lines)");
    app.add_flag("-v,--verbose", v.verbose, "Print every information line of the log as well")->excludes(quiet);
}

void ApplyVerbosity(const Verbosity& v) {
    // Tells a log switched off by the environment apart from an environment that sets no level;
    // both leave env empty.
    bool off = false;
    const auto env = engine::Log::EnvironmentLevel(&off);
    if (v.quiet) engine::Log::SetConsoleLevel(engine::LogLevel::Error);
    else if (v.verbose) engine::Log::SetConsoleLevel(engine::LogLevel::Info);
    else if (env) engine::Log::SetConsoleLevel(*env);
    else if (off) engine::Log::SetConsole(false);
    else engine::Log::SetConsoleLevel(engine::LogLevel::Warning);
}

std::string DefaultLogFile(const std::string& program) {
    std::string state;
    // An empty variable counts as unset. With only HOME=/home/u, the program "viewer" gets
    // /home/u/.local/state/halvane/viewer.log.
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) state = x;
    else if (const char* h = std::getenv("HOME"); h && *h) state = std::string(h) + "/.local/state";
    else state = ".";
    return state + "/halvane/" + program + ".log";
}

std::string DataPath(const std::string& rel) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec).lexically_normal();
    // The closing slash keeps a sibling such as /src/build2 from matching /src/build.
    const std::string buildDir = fs::path(HALVANE_BUILD_DIR).lexically_normal().string() + "/";
    if (ec || exe.string().starts_with(buildDir)) return (fs::path(HALVANE_SOURCE_ASSETS) / rel).string();
    return (exe.parent_path() / HALVANE_DATA_FROM_BIN / rel).lexically_normal().string();
}

}  // namespace cli
