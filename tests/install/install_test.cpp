// The installed viewer, cloud and tools: installed into a temporary prefix, run from there
// with their default folders, the viewer headless against the cloud.
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::RunToEnd;

// Installs the build into a temporary prefix, checks the default folders that the viewer and the
// cloud print, then runs the viewer headless against the cloud and validates an installed
// annotation file. The cloud must be listening before the viewer starts, since the viewer finds it
// through the deployment.json the cloud writes. The viewer in turn leaves report.json, which is
// read after it has ended.
TEST(Install, TheInstalledViewerRunsAgainstTheInstalledCloudFromThePrefixAlone) {
    // Declared first, so both folders outlive the cloud process declared further down, also when
    // an ASSERT returns early.
    testsupport::TempDir prefix, work;
    const auto install = RunToEnd({CMAKE_EXE, "--install", HALVANE_BUILD_DIR, "--prefix", prefix.str()});
    ASSERT_EQ(install.code, 0) << install.output;
    for (const char* file : {"bin/halvane", "bin/halvane-cloud", "bin/halvane-tessel",
                             "share/halvane/StreamingAssets/Configs/RegionDatas.json",
                             "share/halvane/SamplePlaces/manifest.json", "share/halvane/demo-script.txt"})
        EXPECT_TRUE(fs::exists(prefix.path() / file)) << file;

    // The defaults name the prefix, never the source tree.
    const auto viewerHelp = RunToEnd({prefix / "bin/halvane", "--help"});
    EXPECT_NE(viewerHelp.output.find(prefix / "share/halvane/StreamingAssets"), std::string::npos) << viewerHelp.output;
    EXPECT_EQ(viewerHelp.output.find(HALVANE_SOURCE_DIR), std::string::npos) << viewerHelp.output;
    const auto cloudHelp = RunToEnd({prefix / "bin/halvane-cloud", "--help"});
    EXPECT_NE(cloudHelp.output.find(prefix / "share/halvane/SamplePlaces"), std::string::npos) << cloudHelp.output;
    EXPECT_EQ(cloudHelp.output.find(HALVANE_SOURCE_DIR), std::string::npos) << cloudHelp.output;

    ChildProcess cloud({prefix / "bin/halvane-cloud", "--ca-out", work / "ca.pem", "--write-deployment",
                        work / "deployment.json"});
    // The expected text stops at the colon because the test fixes no port; the viewer gets the
    // address from deployment.json.
    ASSERT_TRUE(cloud.WaitForLine("halvane-cloud listening on https://127.0.0.1:")) << cloud.Output();
    // RunToEnd returns once the viewer has exited. The persistent data and XDG_STATE_HOME point
    // into the work folder, which keeps the run apart from the state of the user who starts the
    // test.
    const auto viewer = RunToEnd({prefix / "bin/halvane", "--headless", "--persistent-data", work / "data", "--deployment",
                                  work / "deployment.json", "--location", "48.8584,2.2945", "--reachability", "reachable",
                                  "--script", prefix / "share/halvane/demo-script.txt", "--max-frames", "36000",  // a safety net only
                                  "--screenshot-dir", work / "shots",
                                  "--recording", "plaza=" + (prefix / "share/halvane/SamplePlaces/Places/plaza/walks/far.hvrec"),
                                  "--report", work / "report.json"},
                                 {"XDG_STATE_HOME=" + (work / "state")});
    ASSERT_EQ(viewer.code, 0) << viewer.output;
    // The progress lines of each phase, the AR scene's stages among them.
    for (const char* line : {"halvane: map list: 2 places\n", "halvane: AR scene: session Running\n",
                             "halvane: AR scene: 6 annotation(s)\n", "halvane: AR scene: content: "})
        EXPECT_NE(viewer.output.find(line), std::string::npos) << line << "\nin:\n" << viewer.output;
    std::ifstream in(work / "report.json");
    const auto report = nlohmann::json::parse(in);
    EXPECT_EQ(report["scriptError"], "");
    EXPECT_EQ(report["deployment"]["error"], "");
    EXPECT_TRUE(report["errors"].empty()) << report["errors"].dump();
    // Asserted before mapList[0] is read: report is const, and the const operator[] of
    // nlohmann::json does not check an index.
    ASSERT_EQ(report["mapList"].size(), 2u) << report.dump();
    EXPECT_EQ(report["selectedMap"], report["mapList"][0]["label"]);
    // The demo walks into the first place's AR scene, is localized and goes back to the list.
    EXPECT_EQ(report["arScene"]["label"], report["mapList"][0]["label"]);
    EXPECT_EQ(report["arScene"]["blocksFound"].size(), 1u) << report["arScene"].dump();
    EXPECT_EQ(report["procedures"].back(), "ProcedureMainSceneMaps");
    cloud.Signal(SIGTERM);
    // Left alone, SIGTERM would kill the process; a code of 0 asks that the cloud catches it and
    // exits in order.
    EXPECT_EQ(cloud.Wait(), 0);

    const auto tessel = RunToEnd(
        {prefix / "bin/halvane-tessel", "validate", prefix / "share/halvane/SamplePlaces/Annotations/plaza_v0_5.json"});
    EXPECT_EQ(tessel.code, 0) << tessel.output;
}

}  // namespace
