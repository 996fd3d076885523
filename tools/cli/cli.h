#pragma once
// The command line every Halvane program shares: `--version`, and an exit code of 2 with a
// message naming the program for any option it cannot use (CLI11's own codes never reach
// the shell). The viewer and the cloud also take `--quiet` and `--verbose`.
#include <CLI/CLI.hpp>

#include <string>

namespace cli {

// Adds `--version` (prints "<program> <version>" and exits 0). The app must carry its
// program name (the second argument of CLI::App's constructor).
void AddVersion(CLI::App& app);

// Parses the arguments. Returns -1 when the program goes on, else its exit code: 0 after
// `--help` or `--version`, 2 for a bad option, with the message and a hint on stderr.
int Parse(CLI::App& app, int argc, char** argv);

// How much a program tells on the console.
struct Verbosity {
    bool quiet = false;    // errors only, no progress lines
    bool verbose = false;  // every information line as well
};
void AddVerbosity(CLI::App& app, Verbosity& v);

// The engine log's console level for `v`: errors with --quiet, everything with --verbose,
// else SPDLOG_LEVEL when it names a level, else warnings and errors.
void ApplyVerbosity(const Verbosity& v);

// Where a program's log file goes by default: $XDG_STATE_HOME/halvane/<program>.log, or
// ~/.local/state/halvane/<program>.log.
std::string DefaultLogFile(const std::string& program);

// A data file or folder of the project (`rel` below assets/ in the source tree): for a
// program run from the build tree, the source tree's assets; for an installed one, the
// installed copy (<prefix>/share/halvane/rel), never the source tree.
std::string DataPath(const std::string& rel);

}  // namespace cli
