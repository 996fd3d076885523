// The authoring guide's quick start, run as written: from an empty folder to a place the viewer
// lists, localizes and fills with its content, where the scene says it stands.
#include "programs.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A name that is not in kPrograms gives an empty path, not an error.
std::string PathOf(const std::string& name) {
    for (const Program& p : kPrograms)
        if (name == p.name) return p.path;
    return {};
}

// A file that cannot be opened reads as empty text. For the guide this means that no marker is
// found, so QuickStart returns no commands and the test stops at its first check.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The shell commands between the guide's quick-start markers, continuation lines joined.
std::vector<std::string> QuickStart() {
    const std::string doc = ReadText(fs::path(HALVANE_SOURCE_DIR) / "docs/authoring.md");
    const auto from = doc.find("<!-- quickstart -->");
    const auto to = doc.find("<!-- /quickstart -->");
    if (from == std::string::npos || to == std::string::npos) return {};
    // The block starts with the opening marker itself, which the loop then drops together with the
    // code fences and blank lines.
    std::stringstream block(doc.substr(from, to - from));
    std::vector<std::string> commands;
    std::string line, pending;
    while (std::getline(block, line)) {
        if (line.rfind("```", 0) == 0 || line.rfind("<!--", 0) == 0 || line.empty()) continue;
        const bool continued = !line.empty() && line.back() == '\\';
        // Only the backslash is cut off; the spaces around it stay and separate the words. A line
        // "tool new \" followed by "  --out x" becomes one command, "tool new   --out x".
        pending += continued ? line.substr(0, line.size() - 1) : line;
        if (!continued) {
            commands.push_back(pending);
            pending.clear();
        }
    }
    return commands;
}

TEST(Authoring, TheGuidesQuickStartShowsAPlaceInTheViewer) {
    const auto commands = QuickStart();
    // This has to stop the test: with an empty list the loop below would run nothing, and the
    // failure would show up only later, at the missing report.
    ASSERT_GE(commands.size(), 3u) << "docs/authoring.md has no quick start";
    EXPECT_LE(commands.size(), 5u) << "a place in at most five commands";

    testsupport::TempDir dir;
    const fs::path work = dir.path();
    const fs::path samples = fs::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
    // The commands run in this folder exactly as the guide gives them, so their input files have
    // to be there beforehand.
    fs::copy_file(samples / "Pictures/atrium.jpg", work / "photo.jpg");
    fs::copy_file(samples / "Bundles/props.glb", work / "model.glb");  // holds Sign
    std::ofstream(work / "script.txt") << "press phone\nwait maplist\npick label garden\nwait localized\n"
                                          "wait content\nquit\n";

    std::string path;
    // The folders of the programs under test go in front of PATH, so the bare names in the guide
    // find these programs before any installed ones.
    for (const char* tool : {"halvane-place", "halvane-cloud", "halvane"})
        path += fs::path(PathOf(tool)).parent_path().string() + ":";
    // The guide's viewer opens a window; here the same command runs headless under a script.
    const std::string prelude = "cd '" + work.string() + "' && export PATH='" + path +
                                "'\"$PATH\" && halvane() { command halvane --headless --script script.txt "
                                "--report report.json --persistent-data data --max-frames 7200 \"$@\"; } && ";

    std::vector<std::unique_ptr<testsupport::ChildProcess>> background;
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // A command ending in " &" is a server that the later commands need. The two characters
        // are cut off because the test, not the shell, keeps it running.
        if (command.size() > 2 && command.substr(command.size() - 2) == " &") {
            // With exec the program replaces the shell, so the SIGTERM sent below reaches the
            // program itself. Since exec looks only for real programs, the halvane function from
            // the prelude would not apply to a background command.
            background.push_back(std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
                "/bin/sh", "-c", prelude + "exec " + command.substr(0, command.size() - 2)}));
            // The next command may connect at once, so the loop goes on only after the server has
            // printed that it is listening.
            ASSERT_TRUE(background.back()->WaitForLine("listening")) << background.back()->Output();
            continue;
        }
        // Every command gets a new shell, so the prelude has to set the folder, PATH and the
        // halvane function again each time. Inside that function, "command" skips functions in the
        // lookup; without it halvane would call itself endlessly.
        const auto run = testsupport::RunToEnd({"/bin/sh", "-c", prelude + command});
        ASSERT_EQ(run.code, 0) << run.output;
    }
    for (auto& b : background) b->Signal(SIGTERM);

    const auto report = nlohmann::json::parse(ReadText(work / "report.json"));
    // The script's last step is quit, so this reason shows that the script ran to its end and was
    // not cut off by the frame limit.
    EXPECT_EQ(report["exitReason"], "quit") << report.dump(2);
    ASSERT_EQ(report["mapList"].size(), 1u);
    EXPECT_EQ(report["mapList"][0]["name"], "The garden");
    ASSERT_EQ(report["arScenes"].size(), 1u);
    const auto& scene = report["arScenes"][0];
    // The starting room's block stands at (0.8, 0, -4), turned 20° about y: in the viewer's
    // frame (z mirrored) at (0.8, 0, 4).
    ASSERT_EQ(scene["blocksFound"].size(), 1u) << scene.dump(2);
    const auto& at = scene["blocksFound"][0]["position"];
    // This is the straight-line distance in all three axes: a block found at (0.85, 0, 4.05) is
    // about 0.07 away and passes.
    EXPECT_LT(std::hypot(at[0].get<double>() - 0.8, at[1].get<double>(), at[2].get<double>() - 4.0), 0.10) << at;
    const auto& q = scene["blocksFound"][0]["rotation"];
    // The last component is w, the cosine of half the angle: for 20° it is about 0.985, whose arc
    // cosine is 10°, doubled to 20°. The absolute value is needed because q and -q are the same
    // turn, and the minimum keeps a w rounded just above 1 from giving NaN. The axis and direction
    // of the turn are not compared.
    const double turned = 2 * std::acos(std::min(1.0, std::fabs(q[3].get<double>()))) * 180 / M_PI;
    EXPECT_NEAR(turned, 20.0, 2.0) << q;
    // The sign from the bundle, the bench from the scene's templates.
    std::set<std::pair<std::string, std::string>> created;
    // Entries with another outcome are left out. As a set, the result depends neither on the order
    // of the contents nor on a pair being listed twice.
    for (const auto& c : scene["contents"])
        if (c["outcome"] == "created") created.emplace(c["annotation"], c["creater"]);
    EXPECT_EQ(created, (std::set<std::pair<std::string, std::string>>{{"Sign", "ContentConfigCreater"},
                                                                       {"Bench", "ContentCollectionsCreater"}}))
        << scene["contents"].dump(2);
}

}  // namespace
