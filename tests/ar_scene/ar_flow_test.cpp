#include "main_menu/menu_fixture.h"

#include "ar/ar_runtime_settings.h"
#include "ar/ar_scene_launcher.h"
#include "arengine/ar_camera_manager.h"
#include "arengine/camera_device_frame_source.h"
#include "arengine/phone_frame_sources.h"
#include "config/app_config.h"
#include "config/config_items.h"
#include "content/annotation_creater.h"
#include "framework/loader/scene_loader_manager.h"
#include "shell/loading_view.h"
#include "uikit/modal_window.h"
#include "engine/camera.h"
#include "engine/input_events.h"
#include "input/ct_input.h"
#include "input/nr_hand_tracking_events.h"

#include <nlohmann/json.hpp>

#include <set>

namespace {

using mainmenu::Joined;
using Halvane::App::RunReport;
using nlohmann::json;

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";
// The walk a place's AR scene replays: the far walk of its place folder.
std::string Walk(const std::string& label) { return kPack + "/Places/" + label + "/walks/far.hvrec"; }

class ARFlow : public mainmenu::MenuFlow {
protected:
    ARFlow() {
        options_.location = "48.8584,2.2945";
        options_.recordings = {"plaza=" + Walk("plaza"), "atrium=" + Walk("atrium")};
    }
    static std::vector<json> Visits(const RunReport& r) {
        std::vector<json> out;
        for (const auto& v : r.arScenes) out.push_back(json::parse(v));
        return out;
    }
    size_t LocalizeRequests() const {
        size_t n = 0;
        for (const auto& e : cloud_->RequestLog()) n += e.path == "/vasta/v1/localize";
        return n;
    }
};

const char* const kVisit = "wait localized\nwait annotations\nwait content\nback\nwait maplist\n";

TEST_F(ARFlow, TwoPlacesOneAfterTheOtherLeaveNothingBehind) {
    Script(std::string("press phone\nwait maplist\npick label plaza\n") + kVisit + "pick label atrium\n" + kVisit + "quit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    EXPECT_TRUE(r.errors.empty()) << Joined(r.errors);
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 2u);
    const char* labels[] = {"plaza", "atrium"};
    const char* blocks[] = {"3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8", "a0a9af07-fdb7-404e-9c44-14da38bcc83a"};
    for (int i = 0; i < 2; ++i) {
        const json& v = visits[i];
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(v["label"], labels[i]);
        EXPECT_EQ(v["frameSource"], "vistrel.FramePlayer");
        EXPECT_EQ(v["sessionStates"], json({"UnInitialized", "Assembling", "Ready", "Running"}));
        ASSERT_EQ(v["blocksFound"].size(), 1u);
        EXPECT_EQ(v["blocksFound"][0]["id"], blocks[i]);
        // Each visit's localizer starts afresh: its first attempt is number 1, and no listener
        // of the first visit answers in the second (each attempt once).
        const json& t = v["localizationTimeline"];
        ASSERT_FALSE(t.empty());
        for (size_t k = 0; k < t.size(); ++k) EXPECT_EQ(t[k]["attempt"], k + 1);
        EXPECT_FALSE(v["annotations"].empty());
        EXPECT_TRUE(v["framesToFirstFound"].is_number());
        EXPECT_EQ(v.dump().find("apiSecret"), std::string::npos);
    }
    // Never the key or the secret in the report.
    for (const auto& p : cloud_->Places()) {
        EXPECT_EQ(visits[0].dump().find(p.apiKey), std::string::npos);
        EXPECT_EQ(visits[0].dump().find(p.apiSecret), std::string::npos);
    }
    EXPECT_EQ(std::count(r.scenesUnloaded.begin(), r.scenesUnloaded.end(), "Corvale/Scenes/ARScene"), 2);
    EXPECT_EQ(r.procedures.back(), "ProcedureMainSceneMaps");
    EXPECT_GE(LocalizeRequests(), 2u);
}

// The placed content must be where the replayed camera looks: the walk's poses, the answer's
// block pose and the annotation file's positions each convert their own handedness, and one
// wrong sign puts everything behind the camera. Found also closes the scan tip.
TEST_F(ARFlow, FoundContentShowsInTheCameraPictureAndTheScanTipCloses) {
    for (const char* label : {"plaza", "atrium"}) {
        SCOPED_TRACE(label);
        Script(std::string("press phone\nwait maplist\npick label ") + label + "\nwait localized\nwait content\nquit\n");
        RunReport r = RunApp();
        ASSERT_EQ(r.scriptError, "");
        const auto visits = Visits(r);
        ASSERT_EQ(visits.size(), 1u);
        const json& v = visits[0];
        EXPECT_TRUE(v["scanTipOpened"].get<bool>());
        EXPECT_FALSE(v["scanTipOpen"].get<bool>());
        int inView = 0, onBlock = 0;
        for (const json& a : v["annotations"]) {
            if (a["block"].get<std::string>().empty()) continue;
            ++onBlock;
            const json& p = a["view"];
            if (p.is_array() && p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1) ++inView;
        }
        EXPECT_GT(onBlock, 0);
        EXPECT_GT(inView, 0) << v["annotations"].dump();
        // Content from the contents configuration names the bundle it came from.
        int fromBundles = 0;
        for (const json& c : v["contents"])
            if (c["creater"] == "ContentConfigCreater" && c["outcome"] == "created") {
                ++fromBundles;
                const std::string source = c["source"];
                EXPECT_TRUE(source.starts_with("id://") || source.starts_with("https://")) << c.dump();
            }
        EXPECT_GT(fromBundles, 0) << v["contents"].dump();
    }
}

TEST_F(ARFlow, RecordedAnswersNeedNoService) {
    options_.localizer = "recorded";
    Script(std::string("press phone\nwait maplist\npick label plaza\n") + kVisit + "quit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0]["blocksFound"].size(), 1u);
    EXPECT_EQ(LocalizeRequests(), 0u);
    for (const auto& a : visits[0]["localizationTimeline"]) EXPECT_EQ(a["bytesUp"], 0);
}

TEST_F(ARFlow, SettingsNameTheRecordingPerPlaceAndTheAnswerSource) {
    options_.recordings.clear();
    Setting("ar.recording.plaza", Walk("plaza"));
    Setting("ar.localizer", "recorded");
    Script(std::string("press phone\nwait maplist\npick label plaza\nwait localized\nquit\n"));
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0]["blocksFound"].size(), 1u);
    EXPECT_EQ(LocalizeRequests(), 0u);
}

TEST_F(ARFlow, WithoutACameraOrARecordingTheSessionIsBrokenAndTheScriptSaysWhy) {
    options_.recordings.clear();
    Script("press phone\nwait maplist\npick label plaza\nwait localized\nquit\n");
    RunReport r = RunApp(1);
    EXPECT_NE(r.scriptError.find("the AR session is broken: vistrel.CameraDeviceFrameSource: no camera device"),
              std::string::npos)
        << r.scriptError;
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0]["sessionStates"], json({"UnInitialized", "Assembling", "Broken"}));
}

TEST_F(ARFlow, APlaceMissingFromTheMapInfoFailsItsAnnotationRequestAndItsAttempts) {
    // A map-info cloud copy without the plaza.
    std::ifstream in(kPack + "/Configs/MapInfoConfig.json");
    json info = json::parse(in);
    info["mapInfo"].erase("plaza");
    const std::string file = work_ / "MapInfoConfig.json";
    std::ofstream(file) << info.dump();
    cloud_->AddContent(cloud_->GetDeployment().configContentIds.MapInfoConfig, file, 1735480000001);
    Script("press phone\nwait maplist\npick label plaza\nwait annotations\nquit\n");
    RunReport r = RunApp(1);
    EXPECT_NE(r.scriptError.find("annotation loading failed"), std::string::npos) << r.scriptError;
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    const json& v = visits[0];
    ASSERT_FALSE(v["annotationErrors"].empty());
    EXPECT_NE(v["annotationErrors"][0].get<std::string>().find("ApiKey/ApiSecret/ClsAppID/AnnotationID is empty"),
              std::string::npos);
    ASSERT_FALSE(v["localizationTimeline"].empty());
    EXPECT_EQ(v["localizationTimeline"][0]["outcome"], "failed");
    EXPECT_EQ(v["localizationTimeline"][0]["reason"], "no service address (ServerAddress is empty)");
}

// An annotation whose model the contents configuration does not have: an error naming it
// and the configuration file, in the log, the report and the status text; the script's wait
// for content fails at once with the reason. The annotations that have content still get it.
TEST_F(ARFlow, AnAnnotationWithoutContentIsAnErrorTheUserAndTheScriptSee) {
    std::ifstream in(kPack + "/Configs/ContentsConfig.json");
    json contents = json::parse(in);
    contents["Contents"].erase("Sign");
    const std::string file = work_ / "ContentsConfig.json";
    std::ofstream(file) << contents.dump();
    cloud_->AddContent(cloud_->GetDeployment().configContentIds.ContentsConfig, file, 1735480000001);
    Script("press phone\nwait maplist\npick label plaza\nwait localized\nwait content\nquit\n");
    RunReport r = RunApp(1);
    EXPECT_NE(r.scriptError.find("'wait content': content could not be made: the annotation 'Sign'"), std::string::npos)
        << r.scriptError;
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    const json& v = visits[0];
    ASSERT_EQ(v["contentErrors"].size(), 1u) << v["contentErrors"].dump() << " (particle-path nodes are not errors)";
    const std::string line = v["contentErrors"][0];
    for (const char* part : {"the annotation 'Sign'", "content name with Sign is not exist in ContentConfig",
                             "Prefab not exist", "ContentsConfig.json"})
        EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
    EXPECT_EQ(std::count_if(r.errors.begin(), r.errors.end(),
                            [&](const std::string& e) {
                                return e == "ARAnnotationSceneLauncher.CreatContentsAsync error: " + line;
                            }),
              1);
    EXPECT_NE(v["statusText"].get<std::string>().find("Content not shown: the annotation 'Sign'"), std::string::npos)
        << v["statusText"];
}

// A place whose annotation file is missing: one failure, named once, in the report and
// the status text; the script's wait for annotations fails at once with the reason.
TEST_F(ARFlow, AMissingAnnotationFileFailsOnceAndTheUserIsTold) {
    cloud_->SetFault("/files/Annotations/plaza_v0_5.json", {.status = 404});
    Script("press phone\nwait maplist\npick label plaza\nwait annotations\nquit\n");
    RunReport r = RunApp(1);
    const std::string reason = "fail to get tessel: HTTP/1.1 404 Not Found (" + cloud_->BaseUrl() +
                               "/files/Annotations/plaza_v0_5.json)";
    EXPECT_NE(r.scriptError.find("'wait annotations': annotation loading failed: " + reason), std::string::npos)
        << r.scriptError;
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    const json& v = visits[0];
    EXPECT_EQ(v["annotationErrors"], json::array({reason}));
    EXPECT_NE(v["statusText"].get<std::string>().find("\nAnnotations not loaded: " + reason), std::string::npos)
        << v["statusText"];
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), reason), 1) << Joined(r.errors);
    for (const auto& e : r.errors) EXPECT_EQ(e.find("Argument missing"), std::string::npos) << e;
}

// Back while a localization request is awaited: the request is listed, as aborted.
TEST_F(ARFlow, ARequestAbortedByBackIsListedAsAborted) {
    // Held far longer than any loaded machine takes to reach Back (the cloud's stop cuts it short):
    // the answer must never come first.
    cloud_->SetFault("/vasta/v1/localize", {.delayMs = 600000});
    Script("press phone\nwait maplist\npick label plaza\nwait annotations\nwait 120\nback\nwait maplist\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    cloud_->ClearFaults();
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    const json& t = visits[0]["localizationTimeline"];
    ASSERT_FALSE(t.empty());
    int aborted = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i]["attempt"], i + 1) << t.dump();
        EXPECT_NE(t[i]["outcome"], "in flight") << t.dump();
        aborted += t[i]["outcome"] == "aborted";
    }
    EXPECT_EQ(aborted, 1) << t.dump();
}

TEST_F(ARFlow, ADevicesRecordWithARecordingPlaysItInsteadOfTheCamera) {
    options_.recordings.clear();
    std::ifstream in(kPack + "/Configs/DevicesConfig.json");
    json devices = json::parse(in);
    devices["EifPath"] = Walk("plaza");
    const std::string file = work_ / "DevicesConfig.json";
    std::ofstream(file) << devices.dump();
    cloud_->AddContent(cloud_->GetDeployment().configContentIds.DevicesConfig, file, 1735480000001);
    Script("press phone\nwait maplist\npick label plaza\nwait localized\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0]["frameSource"], "vistrel.FramePlayer");
    EXPECT_EQ(visits[0]["blocksFound"].size(), 1u);
}

TEST_F(ARFlow, BackWhileBundlesLoadCancelsThem) {
    for (const char* bundle : {"/files/Bundles/markers.glb", "/files/Bundles/props.glb"})
        cloud_->SetFault(bundle, {.delayMs = 4000});
    Script("press phone\nwait maplist\npick label plaza\nwait annotations\nback\nwait maplist\nquit\n");
    RunReport r = RunApp();
    ASSERT_EQ(r.scriptError, "");
    EXPECT_TRUE(r.errors.empty()) << Joined(r.errors);
    const auto visits = Visits(r);
    ASSERT_EQ(visits.size(), 1u);
    size_t created = 0;
    for (const auto& c : visits[0]["contents"]) created += c["outcome"] == "created";
    EXPECT_EQ(created, 0u) << visits[0]["contents"].dump();
    EXPECT_EQ(r.procedures.back(), "ProcedureMainSceneMaps");
}

// Every way back leaves an AR scene whose place is never found (the service answers 503, so
// the scan tip stays open over the view): the scripted press on the drawn button, at once
// after the pick or while the frames are refused, and the keys that mean back.
TEST_F(ARFlow, EveryWayBackLeavesTheSceneWhileTheServiceFailsAndTheTipShows) {
    struct Case {
        const char* name;
        const char* mode;   // the entry pressed
        const char* steps;  // between the pick and the map list's return
        bool refusedFirst;  // the service has refused frames before the way back is taken
    };
    const Case cases[] = {
        {"back at once after the pick", "phone", "back\n", false},
        {"back while refused", "phone", "wait 150\nback\n", true},
        {"Escape", "phone", "wait 150\nkey Escape 2\n", true},
        {"Backspace", "phone", "wait 150\nkey Backspace 2\n", true},
        {"back on the glasses' panel", "glasses", "wait 150\nback\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_->ClearRequestLog();
        cloud_->SetFault("/vasta/v1/localize", {.status = 503});
        Script(std::string("press ") + c.mode + "\nwait maplist\npick label plaza\n" + c.steps + "wait maplist\nquit\n");
        RunReport r = RunApp();
        EXPECT_EQ(r.scriptError, "");
        const auto visits = Visits(r);
        ASSERT_EQ(visits.size(), 1u);
        EXPECT_TRUE(visits[0]["blocksFound"].empty());
        size_t refused = 0;
        for (const auto& e : cloud_->RequestLog()) refused += e.path == "/vasta/v1/localize" && e.status == 503;
        if (c.refusedFirst) EXPECT_GE(refused, 2u);
        const auto ar = std::find(r.procedures.begin(), r.procedures.end(), "ProcedureARSceneLuncher");
        ASSERT_NE(ar, r.procedures.end());
        EXPECT_NE(std::find(ar, r.procedures.end(), "ProcedureMainSceneMaps"), r.procedures.end()) << "back in the list";
    }
}

// The scene's input actions take the window's keys and mouse through the input system once
// the scene has started, follow the launcher's enabled state, and go with the scene.
TEST_F(ARFlow, TheSceneActionsTakeTheKeyboardWhileTheLauncherIsEnabled) {
    input::InputSystem::Reset();
    StartToMenu();
    Menu()->Main->phoneMainBtn->Click();
    ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    Menu()->MapSelection->SelectResult.Invoke("plaza");
    Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
    ASSERT_TRUE(StepUntil([&] {
        launcher = engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>();
        return CurrentIs<Halvane::ProcedureARSceneLuncher>() && launcher && launcher->InitFinish();
    }));
    StepFrames(1);
    CTInput* actions = Halvane::ARSceneInputActions();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions, launcher->inputActions.get());
    EXPECT_TRUE(actions->Player().enabled());
    EXPECT_TRUE(actions->UI().enabled());
    ASSERT_NE(launcher->inputSystem, nullptr);
    ASSERT_NE(engine::Camera::main(), nullptr);
    EXPECT_EQ(launcher->inputSystem, launcher->inputSystem->gameObject()->GetComponent<Halvane::PlayerInput>());
    EXPECT_EQ(launcher->inputSystem->camera.get(), engine::Camera::main());
    EXPECT_EQ(engine::Camera::main()->gameObject()->name(), "ARCamera");
    EXPECT_NE(engine::FindObjectOfType<NRHandTrackingEvents>(), nullptr);
    ASSERT_EQ(launcher->debugModeObjects.size(), 1u);
    EXPECT_FALSE(launcher->debugModeObjects[0]->activeSelf()) << "not in debug mode";

    using engine::Key;
    auto key = [&](Key k, bool down) {
        engine::InputEvents::Push(engine::InputEvent::KeyChange(k, down));
        StepFrames(1);
    };
    key(Key::W, true);
    EXPECT_EQ(actions->Player().Move()->ReadValue().vector2(), engine::Vector2(0, 1));
    key(Key::LeftArrow, true);
    const engine::Vector2 diagonal = actions->Player().Move()->ReadValue().vector2();
    EXPECT_NEAR(diagonal.x, -0.7071f, 1e-3f) << "a diagonal is as fast as a straight move";
    EXPECT_NEAR(diagonal.y, 0.7071f, 1e-3f);
    key(Key::W, false);
    key(Key::LeftArrow, false);
    EXPECT_EQ(actions->Player().Move()->ReadValue().vector2(), engine::Vector2(0, 0));
    engine::InputEvents::Push(engine::InputEvent::MouseMove(4, 3));
    StepFrames(1);
    EXPECT_EQ(actions->Player().Look()->ReadValue().vector2(), engine::Vector2(4, -3)) << "the window's y points down";

    // Disabled with the launcher: nothing reaches the actions; back with it.
    launcher->SetEnabled(false);
    EXPECT_FALSE(actions->Player().enabled());
    EXPECT_FALSE(actions->UI().enabled());
    key(Key::D, true);
    EXPECT_EQ(actions->Player().Move()->phase(), input::ActionPhase::Disabled);
    key(Key::D, false);
    launcher->SetEnabled(true);
    EXPECT_TRUE(actions->Player().enabled());
    key(Key::D, true);
    EXPECT_EQ(actions->Player().Move()->ReadValue().vector2(), engine::Vector2(1, 0));
    key(Key::D, false);

    // Back to the map list: the scene and its actions are gone.
    launcher->LoadMainMenuScene();
    ASSERT_TRUE(StepUntil([&] { return MapListOpen(); }));
    EXPECT_EQ(Halvane::ARSceneInputActions(), nullptr);
    EXPECT_EQ(engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>(true), nullptr);
    input::InputSystem::Reset();
}

// The AR launcher's and the framework's own log lines, in order, among everything logged.
struct OrderSink : engine::LogSink {
    explicit OrderSink(std::vector<std::string>& out) : seen(out) {}
    void Write(const engine::LogEntry& e) override {
        for (const char* prefix : {"===== cls info: address", "===== InitScene finish"})
            if (e.text.rfind(prefix, 0) == 0) seen.push_back(std::string("log ") + prefix);
    }
    std::vector<std::string>& seen;
};

// The test's own loop: the map list of the real scenes, then the AR scene of `label`, replaying
// the place's walk with its recorded answers.
class ARLoop : public ARFlow {
protected:
    ARLoop() : saved_(Halvane::ARRuntimeSettings::Current()) {
        auto& settings = Halvane::ARRuntimeSettings::Current();
        settings = {};
        settings.recordings["plaza"] = Walk("plaza");
        settings.answerSource = vistrel::AnswerSource::Recorded;
        settings.answerSourceSet = true;
    }
    ~ARLoop() override { Halvane::ARRuntimeSettings::Current() = saved_; }
    void ToMapList() {
        StartToMenu();
        Menu()->Main->phoneMainBtn->Click();
        ASSERT_TRUE(StepUntil([&] { return MapListShown(); }));
    }
    static Halvane::ARAnnotationSceneLauncher* Launcher() {
        return engine::FindObjectOfType<Halvane::ARAnnotationSceneLauncher>(true);
    }
    Halvane::ARRuntimeSettings saved_;
};

// Without any devices record (no local copy, no cloud copy) the launcher applies no device
// setting, asks nothing of the camera manager and plays no devices recording, and still wires
// the cloud localizer and the annotations; with a record (auto focus off) it does all of it.
TEST_F(ARLoop, ADevicesConfigurationWithoutAValueAppliesNoDeviceSetting) {
    struct Case {
        const char* name;
        bool value;
    };
    for (const Case c : {Case{"no value", false}, Case{"auto focus off", true}}) {
        SCOPED_TRACE(c.name);
        const std::string devicesId = cloud_->GetDeployment().configContentIds.DevicesConfig;
        if (c.value) {
            const std::string file = work_ / "DevicesConfig.json";
            std::ofstream(file) << R"({"NREnable": false, "AutoFocus": false, "EifPath": ""})";
            cloud_->AddContent(devicesId, file, 1735480000001);
        } else {
            std::filesystem::remove(assets_.path() / "Configs/DevicesConfig.json");
            cloud_->SetFault("/assetslibrary/" + devicesId, {.status = 404});
        }
        ToMapList();
        auto* devices = Halvane::ApplicationEntry::AppConfig()->DevicesConfig;
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->GetCurrentConfig().has_value(), c.value);
        Menu()->MapSelection->SelectResult.Invoke("plaza");
        Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
        ASSERT_TRUE(StepUntil([&] {
            launcher = Launcher();
            return launcher && launcher->ContentsRequested() > 0;
        })) << "the annotations were not requested and built";
        StepFrames(3);  // the camera configuration routine, had it started

        engine::GameObject* session = launcher->sessionObj;
        auto* camera = session->GetComponentInChildren<vistrel::CameraDeviceFrameSource>(true);
        auto* motion = session->GetComponentInChildren<vistrel::MotionTrackerFrameSource>(true);
        auto* arcore = session->GetComponentInChildren<vistrel::ARCoreFrameSource>(true);
        auto* manager = engine::FindObjectOfType<vistrel::ARCameraManager>(true);
        ASSERT_TRUE(camera && motion && arcore && manager);
        // Untouched defaults without a value; the record's auto focus (off) with one.
        EXPECT_EQ(camera->FocusMode, c.value ? vistrel::CameraDeviceFocusMode::Medium
                                             : vistrel::CameraDeviceFocusMode::Continousauto);
        EXPECT_EQ(motion->DesiredMotionTrackerParameters.FocusMode,
                  c.value ? vistrel::MotionTrackerCameraDeviceFocusMode::Medium
                          : vistrel::MotionTrackerCameraDeviceFocusMode::Continousauto);
        EXPECT_EQ(arcore->AutoFocus, !c.value);
        EXPECT_EQ(manager->autoFocusRequested, !c.value) << "the auto-focus request happens only with a record";
        // The walk of the runtime settings plays either way; the wiring is the same.
        EXPECT_EQ(launcher->session->Assembly()->TypeName(), "vistrel.FramePlayer");
        EXPECT_FALSE(launcher->clsLuncher->cls->ServiceConfig.ServerAddress.empty());
        EXPECT_FALSE(launcher->clsLuncher->cls->ServiceConfig.AppID.empty());
        ASSERT_NE(launcher->annotationCreater, nullptr);
        EXPECT_FALSE(launcher->annotationCreater->AnnotationID.empty());
        StopApp();
        cloud_->ClearFaults();
    }
}

// The AR procedure, through a real visit: on enter the session object is switched on, the
// launcher reads its settings (its log line) and starts the scene (the scan tip), in that
// order, and the back button is listened to; back sets the next scene and the map-list state
// and loads the main scene; leaving lets go of the launcher and of its back button.
TEST_F(ARLoop, TheARProcedureEntersGoesBackAndLeavesInOrder) {
    ToMapList();
    std::vector<std::string> seen;
    auto sink = std::make_shared<OrderSink>(seen);
    engine::Log::AddSink(sink);
    auto* procedures = Halvane::ApplicationEntry::Procedure;
    Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
    procedures->SetEnteredListener([&](appfw::ProcedureBase& p) {
        std::string line = "enter " + p.Name();
        if (p.Name() == "ProcedureLoadScene" && launcher) {
            auto& owner = procedures->owner();
            line += " next=" + owner.GetData<std::string>("NextScenePath").value_or("-") +
                    " state=" + std::to_string(owner.GetData<int32_t>("MainUIState").value_or(-1));
            auto* ar = owner.GetState<Halvane::ProcedureARSceneLuncher>();
            line += std::string(" arScene=") + (ar->arScene ? "held" : "null") +
                    " backListeners=" + std::to_string(launcher->OnBackButtonClick.ListenerCount());
        }
        seen.push_back(line);
    });
    auto* loader = Halvane::ApplicationEntry::SceneLoader();
    auto token = engine::ListenerToken::New(this);
    loader->OnUnloadStart.AddListener(token, [&](std::string name) { seen.push_back("unload " + name); });
    // Before the procedures' own listener: the scene is there, its procedure not entered yet.
    loader->OnLoadFinish.AddListener(token, [&](std::string name) {
        seen.push_back("loaded " + name);
        if (name != "Corvale/Scenes/ARScene") return;
        launcher = Launcher();
        ASSERT_NE(launcher, nullptr);
        launcher->scanTip->onOpen.AddListener(token, [&] {
            seen.push_back(std::string("scan tip open, session ") +
                           (launcher->sessionObj->activeSelf() ? "on" : "off"));
        });
        launcher->OnBackButtonClick.AddListener(token, [&] { seen.push_back("back"); });
        launcher->sessionObj->GetComponent<vistrel::ARSession>()->StateChanged.AddListener(
            token, [&](vistrel::ARSessionState s) { seen.push_back("session " + std::to_string(int(s))); });
    });
    Menu()->MapSelection->SelectResult.Invoke("plaza");
    ASSERT_TRUE(StepUntil([&] { return launcher && launcher->InitFinish() && launcher->session &&
                                       launcher->session->State() == vistrel::ARSessionState::Running; }));
    launcher->LoadMainMenuScene();
    launcher = nullptr;
    ASSERT_TRUE(StepUntil([&] { return MapListOpen(); }));
    engine::Log::RemoveSink(sink);
    procedures->SetEnteredListener(nullptr);

    const std::vector<std::string> expected = {
        "enter ProcedureLoadScene",
        "unload Corvale/Scenes/MainMenu",
        "loaded Corvale/Scenes/ARScene",
        "enter ProcedureARSceneLuncher",
        "log ===== cls info: address",
        "scan tip open, session on",
        "session 1",  // Assembling, in the next frame
        "session 3",  // Ready
        "session 4",  // Running
        "log ===== InitScene finish",
        "back",
        "enter ProcedureLoadScene next=Corvale/Scenes/MainMenu state=1 arScene=null backListeners=1",
        "unload Corvale/Scenes/ARScene",
        "loaded Corvale/Scenes/MainMenu",
        "enter ProcedureMainSceneLuncher",
        "enter ProcedureMainSceneMaps",
    };
    EXPECT_EQ(seen, expected) << ::testing::PrintToString(seen);
}

// Content whose bundles load asynchronously does not hold the content routine: every
// annotation is tried in the frame the annotations arrive, so both bundle loads are requested
// in that frame, before the routine first waits; the progress bar follows the loads.
TEST_F(ARLoop, TwoBundleLoadsAreRequestedInTheSameFrame) {
    // The loads stay in flight for a while, so that both are seen pending together.
    for (const char* bundle : {"/files/Bundles/markers.glb", "/files/Bundles/props.glb"})
        cloud_->SetFault(bundle, {.delayMs = 300});
    ToMapList();
    Menu()->MapSelection->SelectResult.Invoke("plaza");
    Halvane::ARAnnotationSceneLauncher* launcher = nullptr;
    ASSERT_TRUE(StepUntil([&] {
        launcher = Launcher();
        return launcher && launcher->ContentsRequested() > 0;
    }));
    // The frame the routine started in: it has passed every annotation already, and the loads
    // of both bundles are pending.
    EXPECT_EQ(launcher->AnnotationsTried(), launcher->ContentsRequested());
    auto bundleLoads = [&](const char* outcome) {
        std::set<std::string> annotations, bundles;
        for (const auto& o : launcher->ContentOutcomes())
            if (o.creater == "ContentConfigCreater" && o.outcome == outcome) {
                annotations.insert(o.annotation);
                bundles.insert(o.source.ends_with("props.glb") ? "props" : o.source.starts_with("id://") ? "markers" : o.source);
            }
        return std::pair{annotations, bundles};
    };
    const std::set<std::string> names = {"Arrow", "Cube", "Sign"};
    const std::set<std::string> both = {"markers", "props"};
    EXPECT_EQ(bundleLoads("loading"), std::pair(names, both));
    EXPECT_TRUE(bundleLoads("created").first.empty());
    Halvane::ProgressSlider* slider = launcher->progressSlider;
    ASSERT_NE(slider, nullptr);
    // The bar follows the loads' reports, whichever reported last: it ends on one of them.
    ASSERT_TRUE(StepUntil([&] { return bundleLoads("created").first == names; }));
    EXPECT_TRUE(names.count(slider->Title->text())) << slider->Title->text();
    EXPECT_TRUE(slider->Progress->text().ends_with("%")) << slider->Progress->text();
    EXPECT_FALSE(slider->Active()) << "hidden once the last load finished";
}

}  // namespace
