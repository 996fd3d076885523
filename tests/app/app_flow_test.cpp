/*
 * Runs the whole application and checks the report it leaves, mostly in process through App::Run
 * and in some tests as the built executable. The fixture gives each test its own asset and data
 * folders and options that stop at the main scene launcher; a test writes files or changes options
 * first and then runs. The tests outside the fixture compare the script's key names with the help
 * text, and check that pictures cached by one process serve the next.
 */
#include "app/app_runner.h"
#include "app/scripted_user.h"

#include "engine/input_events.h"

#include "refcloud/ref_cloud.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/wait.h>

namespace {

using Halvane::App::RunOptions;
using Halvane::App::RunReport;

// The procedures every run here passes first, in order. Tests that go further append to a copy.
const std::vector<std::string> kToLauncher = {"ProcedureStartLaunch", "ProcedureLoadScene", "ProcedureMainSceneLuncher"};

class AppFlow : public ::testing::Test {
protected:
    AppFlow() {
        std::filesystem::create_directories(assets_.path() / "Configs");
        // A valid deployment whose cloud nobody listens on: these runs stop before the cloud.
        std::ofstream(assets_ / "deployment.json") << R"({"contentServiceUrl":"https://127.0.0.1:9",
            "contentKey":"0123456789abcdef0123456789abcdef",
            "contentSecret":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
            "configContentIds":{"RegionDatas":"00000000-0000-4000-8000-000000000001",
              "MapInfoConfig":"00000000-0000-4000-8000-000000000002","ContentsConfig":"00000000-0000-4000-8000-000000000003",
              "DevicesConfig":"00000000-0000-4000-8000-000000000004","DebugRegionDatas":"00000000-0000-4000-8000-000000000005"},
            "annotationHostRemainder":".localhost:9","caFile":"","websiteUrl":""})";
        options_.streamingAssets = assets_.str();
        options_.persistentData = data_.str();
        options_.quitOn = "ProcedureMainSceneLuncher";
        options_.maxFrames = 15000;  // a safety net: the run ends at quitOn
        options_.manualClock = true;
    }
    // A failed run is recorded but does not end the test, so the caller still gets the report and
    // its own checks run too.
    RunReport RunOnce() {
        RunReport report;
        std::string error;
        EXPECT_EQ(Halvane::App::Run(options_, report, error), 0) << error;
        return report;
    }
    // Replaces an earlier file, so each case starts from its own text. The stream is a temporary
    // and closes at the end of the statement, which puts the text on disk before the run reads it.
    void WriteDebugFile(const std::string& text) { std::ofstream(assets_ / "debugMode.json") << text; }

    testsupport::TempDir assets_, data_;
    RunOptions options_;
};

TEST_F(AppFlow, WithoutADebugFileTheFlowReachesTheMainSceneLauncher) {
    RunReport r = RunOnce();
    EXPECT_EQ(r.procedures, kToLauncher);
    EXPECT_FALSE(r.debugMode);
    EXPECT_EQ(r.scenesLoaded, (std::vector<std::string>{"Corvale/Scenes/MainMenu"}));
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.exitReason, "quit-on ProcedureMainSceneLuncher");
}

TEST_F(AppFlow, TheDebugFileDecidesDebugMode) {
    struct Case {
        const char* text;
        bool debug;
        size_t errors;
    };
    // The last three fail in different ways: JSON cut off inside a token, sound JSON with a value
    // of the wrong type, and bytes that are not UTF-8. Each costs one error and leaves debug mode
    // off. The doubled backslashes in the second text are JSON escapes for single ones.
    const Case cases[] = {
        {R"({"enable":true})", true, 0},
        {R"({"enable":true,"eifMode":{"enable":true,"url":"C:\\frames\\a.eif"}})", true, 0},
        {R"({"enable":false})", false, 0},
        {R"({"enable":tru)", false, 1},
        {R"({"enable":"yes"})", false, 1},
        {"\xff\xfe not utf-8", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteDebugFile(c.text);
        RunReport r = RunOnce();
        EXPECT_EQ(r.debugMode, c.debug);
        EXPECT_EQ(r.procedures, kToLauncher) << "the flow goes on either way";
        ASSERT_EQ(r.errors.size(), c.errors);
        if (c.errors) {
            EXPECT_NE(r.errors[0].find("debugMode.json"), std::string::npos) << r.errors[0];
        }
    }
}

TEST_F(AppFlow, TheFirstArrivalGoesToTheMenuAndItsPhoneEntryToTheMapList) {
    std::ofstream(assets_ / "script.txt") << "press phone\n";
    options_.scriptPath = assets_ / "script.txt";
    // The fixture's own stop comes before the menu, so the run must be told to go on to the map
    // list.
    options_.quitOn = "ProcedureMainSceneMaps";
    RunReport r = RunOnce();
    std::vector<std::string> expected = kToLauncher;
    expected.push_back("ProcedureMainSceneMenu");
    expected.push_back("ProcedureMainSceneMaps");
    EXPECT_EQ(r.procedures, expected);
    EXPECT_EQ(r.displayMode, "2D");
}

// Without any deployment the bundled configuration is used, with a warning; a deployment named
// on the command line must be there and sound.
TEST_F(AppFlow, WithoutTheDefaultDeploymentTheFlowGoesOnWithAWarning) {
    std::filesystem::remove(assets_ / "deployment.json");
    RunReport r = RunOnce();
    // The streamed text is evaluated only when the check fails, that is when the list has a first
    // element.
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    // The missing default file is reported in a field of its own and not among the errors, which
    // must stay empty.
    EXPECT_NE(r.deploymentError.find(assets_ / "deployment.json"), std::string::npos) << r.deploymentError;
    EXPECT_EQ(r.procedures, kToLauncher);
}

// Inputs refused before any frame runs: exit 2, one line naming the input, no report written.
TEST_F(AppFlow, BadInputsAreRefusedAtTheDoor) {
    const std::string pack = std::string(HALVANE_SOURCE_DIR) + "/assets/SamplePlaces";
    // Both files are sound. The cases below offer them under the other place's name, so the
    // mismatch alone is what gets them refused.
    const std::string plazaScene = pack + "/Places/plaza/scene.json";
    const std::string atriumWalk = pack + "/Places/atrium/walks/near.hvrec";
    std::ofstream(data_ / "broken.json") << "{\"contentServiceUrl\": ";
    std::ofstream(data_ / "broken-scene.json") << "{\"label\": \"plaza\", \"planes\": [}";
    // The screenshot is on the second line, which the expected message quotes by number.
    std::ofstream(data_ / "shots.txt") << "press phone\nscreenshot menu\nquit\n";
    struct Case {
        const char* name;
        std::function<void(RunOptions&)> set;
        std::string says;
    };
    const Case cases[] = {
        {"missing deployment", [&](RunOptions& o) { o.deploymentPath = data_ / "nowhere.json"; },
         "the deployment file " + (data_ / "nowhere.json")},
        {"malformed deployment", [&](RunOptions& o) { o.deploymentPath = data_ / "broken.json"; },
         "the deployment file " + (data_ / "broken.json")},
        {"scene of another place", [&](RunOptions& o) { o.virtualScenes = {"atrium=" + plazaScene}; },
         "--virtual-camera atrium=" + plazaScene + ": the scene is of the place 'plaza', not 'atrium'"},
        {"malformed scene", [&](RunOptions& o) { o.virtualScenes = {"plaza=" + (data_ / "broken-scene.json")}; },
         "--virtual-camera plaza=" + (data_ / "broken-scene.json") + ": "},
        {"walk of another place", [&](RunOptions& o) { o.recordings = {"plaza=" + atriumWalk}; },
         "--recording plaza=" + atriumWalk + ": the walk was recorded at the place 'atrium', not 'plaza'"},
        {"screenshots without a folder", [&](RunOptions& o) { o.scriptPath = data_ / "shots.txt"; },
         "the script takes screenshots (line 2 'screenshot menu') but no --screenshot-dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that no bad setting carries over to the next.
        RunOptions o = options_;
        // A report is asked for, so its absence below shows that the run was refused before
        // writing anything.
        o.reportPath = data_ / "report.json";
        c.set(o);
        RunReport r;
        std::string error;
        EXPECT_EQ(Halvane::App::Run(o, r, error), 2);
        // Position 0 means the message begins with the expected text. The malformed scene's text
        // ends at the colon, because what follows is the reader's own description of the damage.
        EXPECT_EQ(error.find(c.says), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
        EXPECT_TRUE(r.procedures.empty()) << "no frame ran";
        EXPECT_FALSE(std::filesystem::exists(data_ / "report.json"));
    }
}

TEST_F(AppFlow, BadOptionsAreClearErrorsWithExitCodeTwo) {
    RunReport r;
    std::string error;
    options_.platform = "gameboy";
    EXPECT_EQ(Halvane::App::Run(options_, r, error), 2);
    EXPECT_NE(error.find("unknown platform 'gameboy'"), std::string::npos);
    // Put back first, so that the second refusal can come only from the missing folder.
    options_.platform = "";
    options_.streamingAssets = assets_ / "missing";
    EXPECT_EQ(Halvane::App::Run(options_, r, error), 2);
    EXPECT_NE(error.find(assets_ / "missing"), std::string::npos);
}

TEST_F(AppFlow, TheExecutableWritesItsReportAndRejectsAnUnknownPlatform) {
    const std::string report = data_ / "report.json";
    // The paths go to the shell unquoted, so the temporary folders must have no spaces in their
    // names.
    const std::string cmd = std::string(HALVANE_BINARY) + " --headless --streaming-assets " + assets_.str() +
                            " --persistent-data " + data_.str() + " --quit-on ProcedureMainSceneLuncher --max-frames 15000 --report " +
                            report + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\"ProcedureMainSceneLuncher\""), std::string::npos);
    // A plain text search, so it depends on the report writing one space after the colon.
    EXPECT_NE(text.find("\"debugMode\": false"), std::string::npos);
    const std::string bad = std::string(HALVANE_BINARY) + " --headless --platform gameboy > /dev/null 2>&1";
    const int status = std::system(bad.c_str());
    // std::system returns a wait status and not the exit code itself; the macro extracts the code.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The script's key step and the command line's help take their names from the one table of
// keys: every key can be held by a script, and the help names them all.
TEST(ScriptKeys, EveryKeyOfTheTableCanBeHeldAndTheHelpNamesThem) {
    const std::string listed = Halvane::App::ScriptKeyNames();
    for (engine::Key k : engine::AllKeys()) {
        const std::string name(engine::NameOf(k));
        SCOPED_TRACE(name);
        std::string error;
        const auto steps = Halvane::App::ParseScript("key " + name + " 3\n", error);
        ASSERT_TRUE(steps) << error;
        EXPECT_EQ(steps->size(), 1u);
        // Single letters and digits appear in the list only as the ranges A-Z and 0-9, so only
        // longer names can be looked for one by one.
        if (name.size() > 1) EXPECT_NE(listed.find(name), std::string::npos) << listed;
    }
    EXPECT_TRUE(listed.starts_with("A-Z, 0-9, ")) << listed;
    std::string error;
    EXPECT_TRUE(Halvane::App::ParseScript("key w 3\n", error)) << "letters in either case";
    // A name written as two words is refused.
    EXPECT_FALSE(Halvane::App::ParseScript("key Left Shift 3\n", error));

    testsupport::TempDir dir;
    const std::string help = dir / "help.txt";
    ASSERT_EQ(std::system((std::string(HALVANE_BINARY) + " --help > " + help + " 2>&1").c_str()), 0);
    std::ifstream in(help);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The help text is wrapped: compare without its line breaks and indents.
    std::string flat;
    // A line break is dropped and not turned into a space; the indent after it supplies the space,
    // and runs of spaces shrink to one. "Q,", a break and six spaces before "R" thus becomes "Q,
    // R", as in the unwrapped list.
    for (char c : text) {
        if (c == '\n') continue;
        if (c == ' ' && !flat.empty() && flat.back() == ' ') continue;
        flat += c;
    }
    EXPECT_NE(flat.find("key NAME FRAMES (NAME: " + listed + ")"), std::string::npos) << text;
}

}  // namespace

namespace {

// Two processes of the viewer on one persistent folder: the second shows every picture from
// the cache, and the cloud sees no download.
TEST(AppProcesses, ASecondProcessLoadsThePicturesFromTheSavedIndex) {
    testsupport::TempDir work;
    refcloud::Options o;
    o.packDir = std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
    refcloud::RefCloud cloud(o);
    cloud.WriteDeployment(work.path() / "deployment.json");
    // The script quits only after waiting for the map list and then for the pictures, so the first
    // process has them before it ends.
    std::ofstream(work / "script.txt") << "press phone\nwait maplist 7200\nwait pictures 7200\nquit\n";
    // Both runs share the data folder, the deployment and the script; only the report's path
    // differs. What the second does differently therefore comes from what the first left on disk.
    auto run = [&](const std::string& report) {
        const std::string cmd = std::string(HALVANE_BINARY) + " --headless --streaming-assets " + HALVANE_SOURCE_DIR +
                                "/assets/StreamingAssets --persistent-data " + (work / "data") + " --deployment " +
                                (work / "deployment.json") + " --location 48.8584,2.2945 --reachability reachable" +
                                " --script " + (work / "script.txt") + " --max-frames 15000 --report " + report +
                                " > /dev/null 2>&1";
        return std::system(cmd.c_str());
    };
    auto sources = [](const std::string& report) {
        std::ifstream in(report);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::string> out;
        // Picks the values out by scanning, without a JSON parser. For "source": "cache" the
        // search goes from the key to the colon, then to the next quote; start is one past that
        // quote and the value ends at the following one, giving cache. This works as long as the
        // values are strings without escaped quotes.
        for (size_t at = text.find("\"source\""); at != std::string::npos; at = text.find("\"source\"", at + 1)) {
            const size_t start = text.find('"', text.find(':', at)) + 1;
            out.push_back(text.substr(start, text.find('"', start) - start));
        }
        return out;
    };
    ASSERT_EQ(run(work / "first.json"), 0);
    const auto first = sources(work / "first.json");
    // The loop below would pass on an empty list, so at least one picture must have been reported.
    ASSERT_FALSE(first.empty());
    for (const auto& s : first) EXPECT_EQ(s, "download");

    // Drops the first process's requests, so that what the log holds at the end belongs to the
    // second.
    cloud.ClearRequestLog();
    ASSERT_EQ(run(work / "second.json"), 0);
    const auto second = sources(work / "second.json");
    // The second process must show as many pictures as the first; a shorter list, all from the
    // cache, would otherwise pass.
    ASSERT_EQ(second.size(), first.size());
    for (const auto& s : second) EXPECT_EQ(s, "cache");
    // rfind with position 0 gives 0 only when the path begins with the prefix. Other requests are
    // still allowed; only picture downloads are ruled out.
    for (const auto& e : cloud.RequestLog()) EXPECT_NE(e.path.rfind("/files/Pictures/", 0), 0u) << e.path;
}

}  // namespace
