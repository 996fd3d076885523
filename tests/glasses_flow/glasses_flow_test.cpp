// Glasses mode from the main menu to content: the AR session runs on the glasses' camera
// replaying the place's walk, localizes and places content, and the scripted user's hands
// reach the scene's gesture events only while the hands are the input source.
#include "ar/ar_runtime_settings.h"
#include "ar/ar_scene_launcher.h"
#include "arengine/ar_session.h"
#include "arengine/recording.h"
#include "glasses/head_pose_tracker.h"
#include "main_menu/menu_fixture.h"
#include "shell/procedures.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using Halvane::App::RunReport;
using mainmenu::Joined;
using nlohmann::json;

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";

// The walk a place's AR scene replays: the far walk of its place folder.
std::string Walk(const std::string& label) { return kPack + "/Places/" + label + "/walks/far.hvrec"; }

class GlassesFlow : public mainmenu::MenuFlow {
protected:
    GlassesFlow() {
        options_.location = "48.8584,2.2945";
        options_.recordings = {"plaza=" + Walk("plaza")};
    }
};

// One hand's events with runs of the same (gesture, phase) joined, whatever the other hand
// did in between.
std::vector<std::pair<std::string, int>> HandRuns(const json& events, const std::string& hand) {
    std::vector<std::pair<std::string, int>> out;
    for (const json& e : events) {
        if (e["hand"] != hand) continue;
        const std::string what = e["gesture"].get<std::string>() + " " + e["phase"].get<std::string>();
        if (!out.empty() && out.back().first == what) out.back().second += e["count"].get<int>();
        else out.emplace_back(what, e["count"].get<int>());
    }
    return out;
}

TEST_F(GlassesFlow, ThePlaceReplaysOnTheGlassesAndTheHandsReachTheScene) {
    ASSERT_TRUE(std::filesystem::exists(Walk("plaza")));
    // Debug mode shows the status text with its frame-source line.
    std::ofstream(assets_ / "debugMode.json") << R"({"enable":true})";
    Script("press glasses\nwait maplist\nwait pictures\npick label plaza\nwait localized\n"
           "input hands\nhand left point\nwait 3\nhand right grab\nwait 2\nhand right none\nwait 2\n"
           "hand left grab\nwait 2\n"
           "input controller\nhand left victory\nhand right open\nwait 3\n"
           "wait content\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    EXPECT_TRUE(r.errors.empty()) << Joined(r.errors);
    ASSERT_EQ(r.arScenes.size(), 1u);
    const json v = json::parse(r.arScenes[0]);
    EXPECT_EQ(v["label"], "plaza");
    EXPECT_EQ(v["frameSource"], "vistrel.NrealFrameSource");
    EXPECT_EQ(v["statusFrameSource"], "Frame Source: Nreal");
    EXPECT_EQ(v["sessionStates"], json({"UnInitialized", "Assembling", "Ready", "Running"}));
    // The block stands where the walk's ground truth has it: each image went to the cloud
    // with the head pose it was seen from.
    auto walk = vistrel::RecordingReader::Open(Walk("plaza"));
    ASSERT_TRUE(walk) << walk.Error();
    const auto& truth = walk.Value()->info(0).groundTruth.at(0);
    ASSERT_EQ(v["blocksFound"].size(), 1u) << v["localizationTimeline"].dump();
    const json& block = v["blocksFound"][0];
    EXPECT_EQ(block["id"], truth.id);
    const engine::Vector3 position(block["position"][0], block["position"][1], block["position"][2]);
    const engine::Quaternion rotation(block["rotation"][3].get<float>(), block["rotation"][0].get<float>(),
                                      block["rotation"][1].get<float>(), block["rotation"][2].get<float>());
    EXPECT_LT(glm::length(position - truth.pose.position), 0.10f);
    EXPECT_GT(std::fabs(glm::dot(rotation, truth.pose.rotation)), std::cos(glm::radians(2.0f) / 2));
    int created = 0;
    for (const json& c : v["contents"]) created += c["outcome"] == "created";
    EXPECT_GT(created, 0) << v["contents"].dump();

    // Each hand's gestures, with the least number of frames a held one lasts here; after
    // the switch to the controller neither hand says anything.
    const struct {
        const char* hand;
        std::vector<std::pair<std::string, int>> runs;  // (gesture and phase, at least frames)
    } cases[] = {
        {"left", {{"point Start", 1}, {"point Update", 2}, {"point End", 1}, {"grab Start", 1}, {"grab Update", 1}}},
        {"right", {{"grab Start", 1}, {"grab Update", 1}, {"grab End", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hand);
        const auto runs = HandRuns(v["handEvents"], c.hand);
        ASSERT_EQ(runs.size(), c.runs.size()) << v["handEvents"].dump();
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].first, c.runs[i].first);
            EXPECT_GE(runs[i].second, c.runs[i].second) << runs[i].first;
            if (c.runs[i].first.ends_with("Start") || c.runs[i].first.ends_with("End")) EXPECT_EQ(runs[i].second, 1);
        }
    }
}

}  // namespace

namespace {

// A walk recorded at another place is not played as this one's, on the phone or on the
// glasses: one error names both places, in the log, in what the user reads and in the report.
// The walk here is the one for every place (a walk named for a place is checked before the
// run starts); a walk from the persistent settings, the devices record or the debug file
// meets the same check when the scene picks it.
TEST_F(GlassesFlow, AWalkOfAnotherPlaceIsRefusedNamingBothPlaces) {
    const std::string atrium = Walk("atrium");
    const std::string reason = "the walk " + atrium + " was recorded at the place \"atrium\", not at the picked place \"plaza\"";
    for (const char* mode : {"phone", "glasses"}) {
        SCOPED_TRACE(mode);
        ForgetProcessState();
        options_.recordings = {atrium};
        Script(std::string("press ") + mode + "\nwait maplist\npick label plaza\nwait 90\nquit\n");
        RunReport r = RunApp();
        EXPECT_EQ(r.scriptError, "");
        int naming = 0;
        for (const std::string& e : r.errors) naming += e.find(reason) != std::string::npos;
        EXPECT_EQ(naming, 1) << Joined(r.errors);
        ASSERT_EQ(r.arScenes.size(), 1u);
        const json v = json::parse(r.arScenes[0]);
        EXPECT_NE(v["brokenReason"].get<std::string>().find(reason), std::string::npos) << v["brokenReason"];
        EXPECT_NE(v["statusText"].get<std::string>().find(reason), std::string::npos) << v["statusText"];
        EXPECT_TRUE(v["blocksFound"].empty());
        EXPECT_TRUE(v["localizationTimeline"].empty()) << "nothing of the atrium went to the plaza's service";
    }
}

}  // namespace

namespace {

// Two places in one run on the glasses: each visit plays its own place's walk, and its block
// stands where that walk's ground truth has it.
TEST_F(GlassesFlow, EachVisitReplaysItsOwnPlacesWalk) {
    options_.recordings = {"plaza=" + Walk("plaza"), "atrium=" + Walk("atrium")};
    Script("press glasses\nwait maplist\npick label plaza\nwait localized\nwait 30\nback\nwait maplist\n"
           "pick label atrium\nwait localized\nwait 30\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    ASSERT_EQ(r.arScenes.size(), 2u);
    const char* places[] = {"plaza", "atrium"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(places[i]);
        const json v = json::parse(r.arScenes[i]);
        EXPECT_EQ(v["label"], places[i]);
        auto walk = vistrel::RecordingReader::Open(Walk(places[i]));
        ASSERT_TRUE(walk) << walk.Error();
        const auto& truth = walk.Value()->info(0).groundTruth.at(0);
        ASSERT_EQ(v["blocksFound"].size(), 1u) << v["localizationTimeline"].dump();
        const json& block = v["blocksFound"][0];
        EXPECT_EQ(block["id"], truth.id);
        const engine::Vector3 position(block["position"][0], block["position"][1], block["position"][2]);
        EXPECT_LT(glm::length(position - truth.pose.position), 0.10f);
    }
}

}  // namespace

namespace {

// The glasses' head walks the place's walk only while the AR scene plays it: it stands still on
// the map list before the first visit and after coming back.
TEST_F(GlassesFlow, TheHeadStandsStillOnTheMapList) {
    const Halvane::ARRuntimeSettings saved = Halvane::ARRuntimeSettings::Current();
    Halvane::ARRuntimeSettings::Current() = {};
    Halvane::ARRuntimeSettings::Current().recordings["plaza"] = Walk("plaza");
    auto head = [] {
        auto* rig = engine::FindObjectOfType<glasses::HeadPoseTracker>(true);
        return rig ? rig->transform()->position() : engine::Vector3(NAN, NAN, NAN);
    };
    // The head's positions over some frames (a still head gives one).
    auto over = [&](int frames) {
        std::vector<engine::Vector3> seen;
        for (int i = 0; i < frames; ++i) {
            StepFrames(1);
            if (seen.empty() || seen.back() != head()) seen.push_back(head());
        }
        return seen;
    };
    StartToMenu();
    Menu()->Main->nrealMainBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    EXPECT_EQ(over(120).size(), 1u) << "still before the first visit";

    const engine::Vector3 onTheList = head();
    Menu()->MapSelection->SelectResult.Invoke("plaza");
    Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
    ASSERT_TRUE(StepUntil([&] {
        launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
        auto* session = engine::FindObjectOfType<vistrel::ARSession>();
        return launcher && session && session->FramesReceived() >= 4 && head() != onTheList;
    })) << "the head walks the walk in the AR scene";
    launcher->LoadMainMenuScene();
    ASSERT_TRUE(StepUntil([&] { return !engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>(true) && MapListShown(); }));
    EXPECT_EQ(over(120).size(), 1u) << "still after coming back";
    Halvane::ARRuntimeSettings::Current() = saved;
}

}  // namespace
