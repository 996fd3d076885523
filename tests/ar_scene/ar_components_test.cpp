// The AR scene's components on their own, over a session that replays a small recording.
#include "ar/ar_scene_launcher.h"
#include "arengine/annotation_node.h"
#include "ar/cloud_localizer_luncher.h"
#include "ar/frame_source_checking.h"
#include "ar/localization_status.h"
#include "arengine/ar_camera_manager.h"
#include "arengine/frame_player.h"
#include "arengine/recording.h"
#include "engine/application.h"
#include "shell/application_entry.h"
#include "shell/loading_view.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace Halvane;
using vistrel::LocalizationResponse;
using Status = vistrel::VastaTrackerLocalizationStatus;

class LauncherTest : public testsupport::EngineTest {
protected:
    LauncherTest() {
        session_ = engine::GameObject::Create("ARSession");
        session_->SetActive(false);
        ar_ = session_->AddComponent<vistrel::ARSession>();
        auto* tracker = engine::GameObject::Create("VastaTracker");
        tracker->transform()->SetParent(session_->transform(), false);
        filter_ = tracker->AddComponent<vistrel::VastaTrackerFrameFilter>();
        holder_ = tracker->AddComponent<vistrel::BlockHolder>();
        luncher_ = session_->AddComponent<CloudLocalizerLuncher>();
    }
    ~LauncherTest() override { ApplicationEntry::ResetStatics(); }
    void Activate() {
        session_->SetActive(true);
        for (auto* e : {&luncher_->OnFirstFound, &luncher_->OnMapFirstFound, &luncher_->OnMapFound,
                        &luncher_->OnLocalizerRequest})
            e->AddListener([this, e](const LocalizationResponse& r) { events_.push_back({e, r.Blocks.empty() ? "" : r.Blocks[0]->Info.ID}); });
    }
    LocalizationResponse Found(const std::string& id) {
        LocalizationResponse r;
        r.Status = Status::Found;
        r.Blocks.push_back(holder_->Hold({id, "Block " + id, "t"}));
        return r;
    }
    int Count(CloudLocalizerEvent* e) const {
        return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](auto& p) { return p.first == e; }));
    }

    engine::GameObject* session_;
    vistrel::ARSession* ar_;
    vistrel::VastaTrackerFrameFilter* filter_;
    vistrel::BlockHolder* holder_;
    CloudLocalizerLuncher* luncher_;
    std::vector<std::pair<CloudLocalizerEvent*, std::string>> events_;
};

TEST_F(LauncherTest, FoundEventsForAThenAThenB) {
    Activate();
    for (const char* id : {"A", "A", "B"}) filter_->LocalizationUpdate.Invoke(Found(id));
    EXPECT_EQ(Count(&luncher_->OnFirstFound), 1);
    EXPECT_EQ(Count(&luncher_->OnMapFirstFound), 2);
    EXPECT_EQ(Count(&luncher_->OnMapFound), 3);
    EXPECT_EQ(Count(&luncher_->OnLocalizerRequest), 3);
    // In order: first found with A, A's first, then B's first.
    EXPECT_EQ(events_[0], std::make_pair(&luncher_->OnFirstFound, std::string("A")));
    EXPECT_EQ(luncher_->FoundOrder(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(holder_->GetBlock("A")->ActiveControl(), vistrel::ActiveControlStrategy::HideBeforeFirstFound);
    EXPECT_EQ(luncher_->LocalizerResult().Index, 3);
}

TEST_F(LauncherTest, NotFoundRaisesOnlyTheRequestEvent) {
    Activate();
    LocalizationResponse r;
    r.Status = Status::NotFound;
    r.ErrorMessage = "too dark";
    filter_->LocalizationUpdate.Invoke(r);
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, &luncher_->OnLocalizerRequest);
    EXPECT_FALSE(luncher_->AnyMapFound());
    EXPECT_NE(luncher_->DebugInfo().find("\tError Message: too dark\n"), std::string::npos);
}

TEST_F(LauncherTest, RequestOffDisablesTheFilterAndReadyStillFires) {
    luncher_->requestSetting.requestOn = false;
    luncher_->requestSetting.requestinterval = 1.5f;
    int ready = 0;
    luncher_->OnLocalizerReady.AddListener([&] { ++ready; });
    Activate();
    EXPECT_FALSE(filter_->enabled());
    EXPECT_EQ(filter_->requestTimeParameters.RequestInterval, 1000) << "the fraction is dropped";
    // No frame source at all: the session breaks, so no ready; give it a recording.
    testsupport::TempDir dir;
    vistrel::RecordingHeader h;
    h.width = 4;
    h.height = 2;
    auto w = vistrel::RecordingWriter::Create(dir / "r.hvrec", h);
    vistrel::RecordedFrameInfo info;
    ASSERT_TRUE(w.Value()->Append(info, std::string(8, 'x')));
    ASSERT_TRUE(w.Value()->Finish());
    session_->SetActive(false);
    auto* playerObject = engine::GameObject::Create("FramePlayer");
    playerObject->transform()->SetParent(session_->transform(), false);
    playerObject->AddComponent<vistrel::FramePlayer>()->FilePath = dir / "r.hvrec";
    auto* picker = session_->AddComponent<vistrel::ARComponentPicker>();
    picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(ar_->State(), vistrel::ARSessionState::Running);
    EXPECT_EQ(ready, 1);
    ASSERT_EQ(filter_->Timeline().size(), 1u);
    EXPECT_EQ(filter_->Timeline()[0].reason, "filter disabled");
}

TEST_F(LauncherTest, StatusTextsHaveTheirExactLayouts) {
    Activate();
    const std::string head = "Device Model: " + engine::Application::deviceModel() + " \nFrame Source: -\n";
    const std::string launcherParams =
        "Vasta Tracker Parameters:\nTracking Status: -\n\tRequest: Timeout (6000), RequestInterval (1000)\n"
        "\tResultPose: Localization (True), Stabilization (False)\n";
    // Before any answer: six lines.
    EXPECT_EQ(LauncherDebugText(ar_, filter_, std::nullopt, ""), head + launcherParams);
    EXPECT_EQ(StatusLogingText(ar_, filter_, std::nullopt, ""),
              head + "Tracking Status: -\nVasta Tracker Parameters:\n\tRequest: Timeout (6000), Delay (1000)\n"
                     "\tResultPose: Localization (True), Stabilization (False)\n");

    LocalizationResponse two = Found("A");
    two.Blocks.push_back(holder_->Hold({"B", "Block B", "t"}));
    two.Timestamp = 12.34567;
    EXPECT_EQ(LauncherDebugText(ar_, filter_, two, ""),
              head + launcherParams +
                  "Localization Debug Info: \n\tTimestamp: 12.346\n\tStatus: Found\n\tServer Response Duration (s): -\n"
                  "\tServer Calculation Duration (s): -\n\tBlock: Block A (A)\n\tBlock: Block B (B)\n");
    const std::string loging = StatusLogingText(ar_, filter_, two, "");
    EXPECT_TRUE(loging.ends_with("\tServer Calculation Duration (s): -\n\tError Message: -\n\tBlock: Block A (A)")) << loging;

    LocalizationResponse failed;
    failed.Status = Status::RequestTimeout;
    failed.ServerResponseDuration = 0.5;
    failed.ErrorMessage = "time-out after 6000 ms";
    EXPECT_TRUE(LauncherDebugText(ar_, filter_, failed, "")
                    .ends_with("\tStatus: RequestTimeout\n\tServer Response Duration (s): 0.5\n"
                               "\tServer Calculation Duration (s): -\n\tError Message: time-out after 6000 ms\n"));
    EXPECT_TRUE(StatusLogingText(ar_, filter_, failed, "").ends_with("\tError Message: time-out after 6000 ms\n"));
}

TEST(FrameSourceName, DropsTheNamespaceAndTheKind) {
    struct Nreal : vistrel::FrameSource {
        std::string_view TypeName() const override { return "vistrel.NrealFrameSource"; }
        vistrel::Availability CheckAvailability() override { return vistrel::Availability::Yes(); }
    };
    engine::Engine eng;
    engine::SceneManager::Register("T", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("T");
    engine::ManualClock clock(eng);
    auto* go = engine::GameObject::Create("S");
    auto* s = go->AddComponent<vistrel::ARSession>();
    EXPECT_EQ(FrameSourceDisplayName(s), "-");
    go->AddComponent<Nreal>();
    clock.Step();
    EXPECT_EQ(FrameSourceDisplayName(s), "Nreal");
}

TEST_F(LauncherTest, FramePlayerControllerTurnsBackslashesIntoSlashes) {
    DebugMode debug;
    debug.enable = true;
    debug.eifMode = EifMode{false, "C:\\walks\\plaza.hvrec"};
    ApplicationEntry::DebugMode = debug;
    auto* playerObject = engine::GameObject::Create("FramePlayer");
    auto* player = playerObject->AddComponent<vistrel::FramePlayer>();
    player->FilePathType = vistrel::WritablePathType::PersistentDataPath;
    engine::GameObject::Create("Controller")->AddComponent<FramePlayerController>();
    clock_.Step();
    EXPECT_EQ(player->FilePath, "C:/walks/plaza.hvrec");
    EXPECT_EQ(player->FilePathType, vistrel::WritablePathType::Absolute);
}

}  // namespace

namespace {

// A camera that lists the sizes a test gives it: no camera device exists on the machines
// that run the tests, so this stands in for one (the camera manager reads it as any source).
class ListedSizesCamera : public vistrel::FrameSource {
public:
    std::vector<vistrel::CameraConfiguration> sizes;
    std::optional<vistrel::CameraConfiguration> current;
    std::string_view TypeName() const override { return "vistrel.ListedSizesCamera"; }
    vistrel::Availability CheckAvailability() override { return vistrel::Availability::Yes(); }
    std::vector<vistrel::CameraConfiguration> Configurations() const override { return sizes; }
    bool SetConfiguration(const vistrel::CameraConfiguration& c) override {
        current = c;
        return true;
    }
    std::optional<vistrel::CameraConfiguration> CurrentConfiguration() const override { return current; }
};

struct CameraCase {
    const char* name;
    std::vector<vistrel::CameraConfiguration> sizes;
    std::optional<vistrel::CameraConfiguration> chosen;
};

class ChooseCameraConfigTest : public testsupport::EngineTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(ChooseCameraConfigTest, TheFirstAtLeast960WideIsChosen) {
    auto* go = engine::GameObject::Create("ARSession");
    auto* camera = go->AddComponent<ListedSizesCamera>();
    camera->sizes = GetParam().sizes;
    go->AddComponent<vistrel::ARSession>();
    engine::GameObject::Create("ARCameraManager")->AddComponent<vistrel::ARCameraManager>();
    auto* launcher = engine::GameObject::Create("Launcher")->AddComponent<ARAnnotationSceneLauncher>();
    clock_.Step();  // the session assembles the camera
    launcher->StartCoroutine(launcher->ChooseCameraConfig());
    clock_.StepFrames(3);
    EXPECT_EQ(camera->current, GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChooseCameraConfigTest,
    ::testing::Values(CameraCase{"Widths640_1280_1920", {{640, 480}, {1280, 720}, {1920, 1080}}, {{1280, 720}}},
                      CameraCase{"AllNarrower", {{320, 240}, {640, 480}}, std::nullopt},
                      CameraCase{"ExactlyTheBound", {{960, 540}, {1920, 1080}}, {{960, 540}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherTest, AnEmptyCreaterListFinishesEveryAnnotationAtOnceWithoutAProgressBar) {
    auto* launcherObject = engine::GameObject::Create("Launcher");
    auto* launcher = launcherObject->AddComponent<ARAnnotationSceneLauncher>();
    auto* sliderObject = engine::GameObject::Create("Slider");
    launcher->progressSlider = sliderObject->AddComponent<ProgressSlider>();
    clock_.Step();  // the slider hides itself before its first frame
    std::vector<vistrel::AnnotationNode*> annotations;
    for (const char* name : {"One", "Two"}) annotations.push_back(engine::GameObject::Create(name)->AddComponent<vistrel::AnnotationNode>());
    std::vector<std::pair<float, float>> progress;
    launcher->StartCoroutine(launcher->CreatContentsAsync(
        annotations, [&](vistrel::AnnotationNode*, float f, float all) { progress.emplace_back(f, all); }));
    // All in the same call, before the routine ever waits.
    EXPECT_EQ(progress, (std::vector<std::pair<float, float>>{{0.f, 0.5f}, {0.f, 1.f}}));
    EXPECT_EQ(launcher->AnnotationsTried(), 2);
    EXPECT_FALSE(sliderObject->activeSelf());
}

}  // namespace
