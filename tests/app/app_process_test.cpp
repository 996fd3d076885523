// The viewer as a process: a stop signal ends the run as a quit does (frame finished, index
// saved, report written), progress lines on stdout unless --quiet, and the log file.
#include "support/child_process.h"
#include "support/viewer_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

using ViewerProcess = testsupport::ViewerFixture;

// Interrupted after its pictures came, the viewer finishes the frame, saves the index of
// downloaded files at quit and writes its report (exit 0, "signal").
TEST_F(ViewerProcess, AStopSignalIsAQuitWithTheReportAndTheQuitTimeSaves) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        fs::remove_all(work_.path() / "data");
        fs::remove(work_.path() / "report.json");
        ChildProcess viewer(Args("press phone\nwait maplist\nwait pictures\n", {"--verbose"}), Env());
        ASSERT_TRUE(viewer.WaitForLine("ScriptedUser: done 'wait pictures'")) << viewer.Output();
        viewer.Signal(signal);
        EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
        const auto report = Report();
        EXPECT_EQ(report["exitReason"], "signal");
        EXPECT_EQ(report["scriptError"], "");
        ASSERT_FALSE(report["mapList"].empty());
        for (const auto& m : report["mapList"])
            for (const auto& p : m["pictures"]) EXPECT_EQ(p["source"], "download") << p;
        const std::string index = ReadAll(work_.path() / "data/Configs/AssetPathNote.json");
        EXPECT_NE(index.find("plaza_2.jpg"), std::string::npos) << "saved at quit:\n" << index;
    }
}

// One line per phase on stdout while it runs; nothing with --quiet. The whole log goes to
// the log file under $XDG_STATE_HOME either way.
TEST_F(ViewerProcess, ProgressLinesUnlessQuietAndTheLogFile) {
    const std::string script = "press phone\nwait maplist\nwait pictures\nquit\n";
    const auto loud = testsupport::RunToEnd(Args(script, {}), Env());
    ASSERT_EQ(loud.code, 0) << loud.output;
    for (const char* line : {"halvane: main menu: ready\n", "halvane: configurations: loading RegionDatas.json\n",
                             "halvane: configurations: RegionDatas.json (cloud copy)\n",
                             "halvane: configurations: MapInfoConfig.json (cloud copy)\n", "halvane: map list: 2 places\n",
                             "/files/Pictures/plaza_2.jpg done, "})
        EXPECT_NE(loud.output.find(line), std::string::npos) << line << "\nin:\n" << loud.output;
    EXPECT_EQ(loud.output.find("===== procedure"), std::string::npos) << "information lines only with --verbose";
    const std::string log = ReadAll(work_.path() / "state/halvane/halvane.log");
    EXPECT_NE(log.find("[info] ===== procedure: ProcedureStartLaunch"), std::string::npos) << log;

    fs::remove_all(work_.path() / "data");
    const auto quiet = testsupport::RunToEnd(Args(script, {"--quiet"}), Env());
    EXPECT_EQ(quiet.code, 0) << quiet.output;
    EXPECT_EQ(quiet.output, "");
    EXPECT_EQ(Report()["exitReason"], "quit");
}

}  // namespace

namespace {

// A service that answers every localization request with 20,000 block ids (this stalled the
// frame loop for 15 s per answer and left the stop signal unanswered): the viewer keeps its
// frames going, says once per answer what it ignored, and a stop signal ends the run as
// always, with the report.
TEST_F(ViewerProcess, AnAnswerNamingThousandsOfBlocksLeavesTheViewerResponsiveToAStopSignal) {
    nlohmann::json blocks = nlohmann::json::array();
    for (int i = 0; i < 20000; ++i)
        blocks.push_back({{"id", "stranger-" + std::to_string(i)},
                          {"pose", {{"position", {0, 0, 2}}, {"rotation", {0, 0, 0, 1}}}}});
    const nlohmann::json answer = {{"status", "Found"}, {"blocks", blocks}, {"calculationDuration", 0.01}};
    cloud_->SetFault("/vasta/v1/localize", refcloud::Fault{.body = answer.dump()});
    const std::string walk = std::string(HALVANE_SOURCE_DIR) + "/assets/SamplePlaces/Places/plaza/walks/far.hvrec";
    // The script ends at the pick: whether the strangers count as found depends on whether the
    // place's own blocks are known when the first answer comes, and a step still waiting at the
    // signal would make the run a script error.
    ChildProcess viewer(Args("press phone\nwait maplist\npick label plaza\n",
                             {"--verbose", "--recording", "plaza=" + walk}),
                        Env());
    ASSERT_TRUE(viewer.WaitForLine("block ids that are not taken")) << viewer.Output();
    // Answered again: the frame loop went on after the first.
    ASSERT_TRUE(viewer.WaitForLine("block ids that are not taken")) << viewer.Output();
    viewer.Signal(SIGTERM);
    EXPECT_EQ(viewer.Wait(), 0) << viewer.Output();
    EXPECT_EQ(Report()["exitReason"], "signal");
}

}  // namespace
