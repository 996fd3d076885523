// Every program: --version, --help, and exit code 2 with a message naming the program for
// any option it cannot use; then each program's own bad values.
#include "cli/version.h"
#include "programs.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using testsupport::RunToEnd;

// An empty result means that the program is not in kPrograms. The viewer has to be there, as the
// first test asserts, while the bad-value cases of an absent program are skipped.
std::string PathOf(const std::string& name) {
    for (const Program& p : kPrograms)
        if (name == p.name) return p.path;
    return {};
}

TEST(Programs, VersionHelpAndAnUnknownOption) {
    ASSERT_FALSE(PathOf("halvane").empty());
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const auto version = RunToEnd({p.path, "--version"});
        EXPECT_EQ(version.code, 0);
        // The whole output is compared, so --version may print nothing besides this one line, not
        // even a log message.
        EXPECT_EQ(version.output, std::string(p.name) + " " + HALVANE_VERSION + "\n");
        const auto help = RunToEnd({p.path, "--help"});
        EXPECT_EQ(help.code, 0);
        EXPECT_NE(help.output.find("--version"), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("--quiet"), std::string::npos) << help.output;
        EXPECT_NE(help.output.find("Exit codes: 0 "), std::string::npos) << help.output;
        const auto bogus = RunToEnd({p.path, "--bogus"});
        EXPECT_EQ(bogus.code, 2) << bogus.output;
        // The name has to open the output, and the rejected option has to appear somewhere after
        // that, so a user can see which program refused what.
        EXPECT_EQ(bogus.output.rfind(std::string(p.name) + ": ", 0), 0u) << bogus.output;
        EXPECT_NE(bogus.output.find("--bogus"), std::string::npos) << bogus.output;
    }
}

// Bad values and missing parts, per program: exit 2, and the message says what is wrong.
TEST(Programs, BadValuesExitWithTwo) {
    testsupport::TempDir work;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        // A piece of text that the output must contain somewhere, not the full message.
        std::string says;
    };
    // The values fail in different ways: "abc" is no number, 70000 is above the highest port,
    // 65535, and a latitude of 91 lies beyond the pole. In the --quit-on case the correctly
    // spelled name is the bad value; the message must offer ProcedureMainSceneLuncher, the
    // spelling the viewer goes by, so neither string should be corrected.
    const Case cases[] = {
        {"halvane", {"--max-frames", "abc"}, "--max-frames"},
        {"halvane", {"--max-frames", "-5"}, "--max-frames"},
        {"halvane", {"--quit-on", "ProcedureMainSceneLauncher"}, "ProcedureMainSceneLuncher"},
        {"halvane", {"--reachability", "maybe"}, "--reachability"},
        {"halvane", {"--platform", "gameboy"}, "unknown platform 'gameboy'"},
        {"halvane", {"--streaming-assets", work / "missing"}, "missing"},
        {"halvane", {"--quiet", "--verbose"}, "excludes"},
        {"halvane", {"--headless", "extra"}, "extra"},
        {"halvane-cloud", {"--port", "abc"}, "--port"},
        {"halvane-cloud", {"--port", "70000"}, "--port"},
        {"halvane-cloud", {"--fault", "/a"}, "sets nothing"},
        {"halvane-tessel", {}, "subcommand"},
        {"halvane-tessel", {"validate"}, "FILE"},
        {"halvane-tessel", {"frobnicate"}, "frobnicate"},
        {"halvane-record", {"synth", "--out", work / "w.hvrec", "--block", "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8",
                            "--fps", "-3"}, "--fps"},
        {"halvane-record", {"synth", "--out", work / "w.hvrec", "--block", "notanid"}, "'notanid' is not a lower-case UUID"},
        {"halvane-record", {"synth", "--out", work / "w.hvrec", "--block", "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8",
                            "--size", "100000x2"}, "--size"},
        {"halvane-place", {"new", "Bad Label", "--pack", work / "a"}, "the label 'Bad Label'"},
        {"halvane-place", {"new", "garden", "--pack", work / "a", "--position", "91,0"}, "--position '91,0'"},
        {"halvane-place", {"new", "garden", "--pack", work / "a", "--position", "39.9,116.4,GCJ02"}, "the datum"},
        {"halvane-place", {"new", "garden", "--pack", work / "a", "--annotate", "Nothing@1,2,3"}, "'Nothing' is no asset"},
        {"halvane-place", {"new", "garden", "--pack", work / "a", "--picture", work / "none.png"}, "--picture"},
        {"glbgen", {}, "PACK_DIR"},
        {"glbgen", {work / "a", work / "b"}, "b"},
    };
    for (const Case& c : cases) {
        const std::string path = PathOf(c.program);
        // Programs missing from kPrograms are passed over without a failure, so a passing run does
        // not prove that each case was tried.
        if (path.empty()) continue;
        std::vector<std::string> argv = {path};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown = c.program;
        for (const auto& a : c.args) shown += " " + a;
        SCOPED_TRACE(shown);
        // The state folder lies inside the temporary one, so the programs are pointed away from
        // the user's own state and logs.
        const auto r = RunToEnd(argv, {"XDG_STATE_HOME=" + (work / "state")});
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
    // Several cases above name this folder or the recording below as their output. Neither may
    // exist after all of them have run, so a program must check its whole command line before it
    // creates anything.
    EXPECT_FALSE(std::filesystem::exists(work / "a")) << "nothing written on a bad command line";
    EXPECT_FALSE(std::filesystem::exists(work / "w.hvrec"));
}

TEST(Programs, TheViewersHelpNamesItsLogFile) {
    // The folder in the variable need not exist, since only the help text is read. That text must
    // show both the path that results from the variable and the default under the home folder.
    const auto help = RunToEnd({PathOf("halvane"), "--help"}, {"XDG_STATE_HOME=/somewhere/state"});
    EXPECT_NE(help.output.find("/somewhere/state/halvane/halvane.log"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("~/.local/state/halvane/halvane.log"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("SPDLOG_LEVEL"), std::string::npos);
}

// The viewer's console: warnings and errors by default, everything with --verbose or
// SPDLOG_LEVEL=info, errors only with --quiet, nothing with SPDLOG_LEVEL=off; a flag wins
// over the variable.
TEST(Programs, TheViewersConsoleLevel) {
    testsupport::TempDir work;
    // The folder has to be made first, because opening a file for writing does not create its
    // parent folders.
    std::filesystem::create_directories(work.path() / "assets");
    // A debug file that does not parse: one error line.
    std::ofstream(work.path() / "assets/debugMode.json") << "{";
    struct Case {
        std::vector<std::string> flags;
        std::string level;  // SPDLOG_LEVEL, empty: unset
        // Whether the info line and the error line checked below are expected in the output.
        bool info, error;
    };
    // The last two rows set a flag against the variable: --quiet hides the info line although the
    // level is info, and --verbose shows both lines although the level is off.
    const Case cases[] = {
        {{}, "", false, true},
        {{"--verbose"}, "", true, true},
        {{}, "info", true, true},
        {{}, "warn", false, true},
        {{}, "off", false, false},
        {{"--quiet"}, "info", false, true},
        {{"--verbose"}, "off", true, true},
    };
    for (const Case& c : cases) {
        // The viewer has no window here and would have no user to close it, so --quit-on ends the
        // run once the named procedure is reached. Both the assets with the broken debug file and
        // the data folder are temporary.
        std::vector<std::string> argv = {PathOf("halvane"), "--headless", "--streaming-assets", work / "assets",
                                         "--persistent-data", work / "data", "--quit-on", "ProcedureMainSceneLuncher"};
        argv.insert(argv.end(), c.flags.begin(), c.flags.end());
        std::string shown = "SPDLOG_LEVEL=" + c.level;
        for (const auto& f : c.flags) shown += " " + f;
        SCOPED_TRACE(shown);
        const auto r = RunToEnd(argv, {"XDG_STATE_HOME=" + (work / "state"), "SPDLOG_LEVEL=" + c.level});
        // The broken debug file is logged as an error but must not fail the run: the exit code
        // stays 0 in every case, including those where the error is not shown.
        EXPECT_EQ(r.code, 0) << r.output;
        // Comparing found with expected checks both directions, so a line that should be hidden
        // fails the case when it appears. If the viewer's wording of these two messages changes,
        // the text here has to follow; otherwise the rows expecting false would pass without
        // testing anything.
        EXPECT_EQ(r.output.find("[info] ===== procedure: ProcedureStartLaunch") != std::string::npos, c.info) << r.output;
        EXPECT_EQ(r.output.find("[error] ProcedureStartLaunch.OnDebugInfoLoadFinish error") != std::string::npos, c.error) << r.output;
    }
}

}  // namespace
