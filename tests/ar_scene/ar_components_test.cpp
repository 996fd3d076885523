// The AR scene's components on their own, over a session that replays a small recording.
#include "ar/ar_scene_launcher.h"
#include "ar/back_keys.h"
#include "engine/input_events.h"
#include "engine/ui.h"
#include "input/actions.h"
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
#include "content/contents_collection.h"
#include "content/template_names.h"
#include "engine/assets/mesh.h"
#include "scenes/scenes.h"
#include <nlohmann/json.hpp>
#include <fstream>
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using namespace Halvane;
using vistrel::LocalizationResponse;
using Status = vistrel::VastaTrackerLocalizationStatus;

// Sets up a session with a tracker child and the localizer under test, and records the four
// localizer events. Tests feed responses straight into the filter's LocalizationUpdate event, so
// no camera or server takes part.
class LauncherTest : public testsupport::EngineTest {
protected:
    LauncherTest() {
        session_ = engine::GameObject::Create("ARSession");
        // Kept inactive while it is built, so a test can still change settings before Activate
        // starts the components.
        session_->SetActive(false);
        ar_ = session_->AddComponent<vistrel::ARSession>();
        auto* tracker = engine::GameObject::Create("VastaTracker");
        // Parented before its components are added, so they are added to an object that is already
        // inactive through the session.
        tracker->transform()->SetParent(session_->transform(), false);
        filter_ = tracker->AddComponent<vistrel::VastaTrackerFrameFilter>();
        holder_ = tracker->AddComponent<vistrel::BlockHolder>();
        luncher_ = session_->AddComponent<CloudLocalizerLuncher>();
    }
    // One test sets ApplicationEntry::DebugMode, which is static and would otherwise carry over
    // into later tests.
    ~LauncherTest() override { ApplicationEntry::ResetStatics(); }
    // Starts the session and then begins recording, so an event raised during the activation
    // itself is not in events_.
    void Activate() {
        session_->SetActive(true);
        // The address of the event tells the four apart in events_. The second half of a record is
        // the id of the first block, or empty when the response has none.
        for (auto* e : {&luncher_->OnFirstFound, &luncher_->OnMapFirstFound, &luncher_->OnMapFound,
                        &luncher_->OnLocalizerRequest})
            e->AddListener([this, e](const LocalizationResponse& r) { events_.push_back({e, r.Blocks.empty() ? "" : r.Blocks[0]->Info.ID}); });
    }
    LocalizationResponse Found(const std::string& id) {
        LocalizationResponse r;
        r.Status = Status::Found;
        // The block comes from the tracker's own holder, so GetBlock can find it by id later. The
        // three strings are its id, its name and a third value the tests do not check.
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
    // In the order raised, so tests can check the sequence as well as the counts.
    std::vector<std::pair<CloudLocalizerEvent*, std::string>> events_;
};

TEST_F(LauncherTest, FoundEventsForAThenAThenB) {
    Activate();
    // The first A raises all four events. The second A raises only OnMapFound and
    // OnLocalizerRequest, since A is known. B is a new map but not the first find, so it raises
    // everything except OnFirstFound. That gives 1, 2, 3 and 3.
    for (const char* id : {"A", "A", "B"}) filter_->LocalizationUpdate.Invoke(Found(id));
    EXPECT_EQ(Count(&luncher_->OnFirstFound), 1);
    EXPECT_EQ(Count(&luncher_->OnMapFirstFound), 2);
    EXPECT_EQ(Count(&luncher_->OnMapFound), 3);
    EXPECT_EQ(Count(&luncher_->OnLocalizerRequest), 3);
    // In order: first found with A, A's first, then B's first.
    EXPECT_EQ(events_[0], std::make_pair(&luncher_->OnFirstFound, std::string("A")));
    // A repeated find adds no second entry, so the list holds distinct ids in the order first
    // seen.
    EXPECT_EQ(luncher_->FoundOrder(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(holder_->GetBlock("A")->ActiveControl(), vistrel::ActiveControlStrategy::HideBeforeFirstFound);
    // The index counts responses from one, and the repeated A counts too.
    EXPECT_EQ(luncher_->LocalizerResult().Index, 3);
}

TEST_F(LauncherTest, NotFoundRaisesOnlyTheRequestEvent) {
    Activate();
    LocalizationResponse r;
    r.Status = Status::NotFound;
    r.ErrorMessage = "too dark";
    filter_->LocalizationUpdate.Invoke(r);
    // The response has no blocks, so none of the found events may fire, but the request event
    // reports failed attempts as well.
    EXPECT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, &luncher_->OnLocalizerRequest);
    EXPECT_FALSE(luncher_->AnyMapFound());
    EXPECT_NE(luncher_->DebugInfo().find("\tError Message: too dark\n"), std::string::npos);
}

TEST_F(LauncherTest, RequestOffDisablesTheFilterAndReadyStillFires) {
    // Settings have to be in place before Activate, because they are passed on to the filter as
    // the session becomes active, with no frame in between.
    luncher_->requestSetting.requestOn = false;
    luncher_->requestSetting.requestinterval = 1.5f;
    int ready = 0;
    luncher_->OnLocalizerReady.AddListener([&] { ++ready; });
    Activate();
    EXPECT_FALSE(filter_->enabled());
    // The setting is in seconds and the filter's parameter in milliseconds: 1.5 becomes 1500.
    EXPECT_EQ(filter_->requestTimeParameters.RequestInterval, 1500) << "kept to the millisecond";
    // No frame source at all: the session breaks, so no ready; give it a recording.
    testsupport::TempDir dir;
    vistrel::RecordingHeader h;
    h.width = 4;
    h.height = 2;
    auto w = vistrel::RecordingWriter::Create(dir / "r.hvrec", h);
    vistrel::RecordedFrameInfo info;
    // Eight bytes match the 4 by 2 size given in the header.
    ASSERT_TRUE(w.Value()->Append(info, std::string(8, 'x')));
    ASSERT_TRUE(w.Value()->Finish());
    // Taken down and brought up again so that the session assembles anew, this time with a frame
    // source to find.
    session_->SetActive(false);
    auto* playerObject = engine::GameObject::Create("FramePlayer");
    playerObject->transform()->SetParent(session_->transform(), false);
    // The path is set while the player is still inactive through its parent, so it is known before
    // playback can start.
    playerObject->AddComponent<vistrel::FramePlayer>()->FilePath = dir / "r.hvrec";
    auto* picker = session_->AddComponent<vistrel::ARComponentPicker>();
    // Lets the session take the player from among its active children, which is why the player was
    // parented to it.
    picker->FramePlayer = vistrel::ARComponentPicker::PickStrategy::FirstAvailableActiveChild;
    session_->SetActive(true);
    clock_.Step();
    EXPECT_EQ(ar_->State(), vistrel::ARSessionState::Running);
    // The first activation, without a frame source, must not have counted as ready, so the total
    // is one and not two.
    EXPECT_EQ(ready, 1);
    // A disabled filter still notes the frame in its timeline, with the reason why no request was
    // sent.
    ASSERT_EQ(filter_->Timeline().size(), 1u);
    EXPECT_EQ(filter_->Timeline()[0].reason, "filter disabled");
}

TEST_F(LauncherTest, StatusTextsHaveTheirExactLayouts) {
    Activate();
    // A dash stands for a value that is not there, here the frame source.
    const std::string head = "Device Model: " + engine::Application::deviceModel() + " \nFrame Source: -\n";
    // The two texts show the same numbers in different layouts. This one puts the tracker heading
    // before the tracking status and says RequestInterval; the status text puts the status first
    // and says Delay.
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
    // Shown with three decimals, so 12.34567 is rounded to 12.346. The duration of 0.5 further
    // down prints as 0.5, without padding zeros.
    two.Timestamp = 12.34567;
    // The launcher text lists every block of the response and leaves out the error line when there
    // is no error message.
    EXPECT_EQ(LauncherDebugText(ar_, filter_, two, ""),
              head + launcherParams +
                  "Localization Debug Info: \n\tTimestamp: 12.346\n\tStatus: Found\n\tServer Response Duration (s): -\n"
                  "\tServer Calculation Duration (s): -\n\tBlock: Block A (A)\n\tBlock: Block B (B)\n");
    // The status text differs on both points: it writes a dash for the missing error, and it names
    // only the first block, with no line break after it. Block B does not appear.
    const std::string loging = StatusLogingText(ar_, filter_, two, "");
    EXPECT_TRUE(loging.ends_with("\tServer Calculation Duration (s): -\n\tError Message: -\n\tBlock: Block A (A)")) << loging;

    // Without blocks both texts end with the error line and its line break.
    LocalizationResponse failed;
    failed.Status = Status::RequestTimeout;
    failed.ServerResponseDuration = 0.5;
    failed.ErrorMessage = "time-out after 6000 ms";
    EXPECT_TRUE(LauncherDebugText(ar_, filter_, failed, "")
                    .ends_with("\tStatus: RequestTimeout\n\tServer Response Duration (s): 0.5\n"
                               "\tServer Calculation Duration (s): -\n\tError Message: time-out after 6000 ms\n"));
    EXPECT_TRUE(StatusLogingText(ar_, filter_, failed, "").ends_with("\tError Message: time-out after 6000 ms\n"));
}

// The name is cut at both ends: "vistrel.NrealFrameSource" loses the part up to the dot and the
// ending "FrameSource", which leaves "Nreal". Without a source the answer is a dash.
TEST(FrameSourceName, DropsTheNamespaceAndTheKind) {
    struct Nreal : vistrel::FrameSource {
        std::string_view TypeName() const override { return "vistrel.NrealFrameSource"; }
        vistrel::Availability CheckAvailability() override { return vistrel::Availability::Yes(); }
    };
    engine::Engine eng;
    engine::SceneManager::Register("T", [](engine::Scene&) {});
    // A start scene is loaded first so that the objects created below have a scene to live in.
    engine::SceneManager::LoadStartScene("T");
    engine::ManualClock clock(eng);
    auto* go = engine::GameObject::Create("S");
    auto* s = go->AddComponent<vistrel::ARSession>();
    EXPECT_EQ(FrameSourceDisplayName(s), "-");
    go->AddComponent<Nreal>();
    // The session takes up the new source during this frame.
    clock.Step();
    EXPECT_EQ(FrameSourceDisplayName(s), "Nreal");
}

TEST_F(LauncherTest, FramePlayerControllerTurnsBackslashesIntoSlashes) {
    DebugMode debug;
    debug.enable = true;
    // The doubled backslashes are C++ escapes, so the path holds single ones, as typed on Windows.
    debug.eifMode = EifMode{false, "C:\\walks\\plaza.hvrec"};
    // Set before the controller is created, since the controller takes the path from this static
    // and not from a field of its own.
    ApplicationEntry::DebugMode = debug;
    auto* playerObject = engine::GameObject::Create("FramePlayer");
    auto* player = playerObject->AddComponent<vistrel::FramePlayer>();
    // Starts as a different type from the expected one, so the check shows that the controller
    // switches it along with the path. An absolute path would not fit under the persistent data
    // folder.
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
    // Stays empty until SetConfiguration is called, which lets a test tell that no size was chosen
    // at all.
    std::optional<vistrel::CameraConfiguration> current;
    std::string_view TypeName() const override { return "vistrel.ListedSizesCamera"; }
    vistrel::Availability CheckAvailability() override { return vistrel::Availability::Yes(); }
    std::vector<vistrel::CameraConfiguration> Configurations() const override { return sizes; }
    // Accepts any size, even one that is not in the list, so the test sees exactly what the caller
    // asked for.
    bool SetConfiguration(const vistrel::CameraConfiguration& c) override {
        current = c;
        return true;
    }
    std::optional<vistrel::CameraConfiguration> CurrentConfiguration() const override { return current; }
};

struct CameraCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the suite.
    const char* name;
    std::vector<vistrel::CameraConfiguration> sizes;
    // Empty when the launcher is expected to leave the camera's configuration alone.
    std::optional<vistrel::CameraConfiguration> chosen;
};

class ChooseCameraConfigTest : public testsupport::EngineTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(ChooseCameraConfigTest, TheFirstAtLeast960WideIsChosen) {
    auto* go = engine::GameObject::Create("ARSession");
    auto* camera = go->AddComponent<ListedSizesCamera>();
    // The sizes are set before the session exists, so whatever reads them later sees the full
    // list.
    camera->sizes = GetParam().sizes;
    go->AddComponent<vistrel::ARSession>();
    engine::GameObject::Create("ARCameraManager")->AddComponent<vistrel::ARCameraManager>();
    auto* launcher = engine::GameObject::Create("Launcher")->AddComponent<ARAnnotationSceneLauncher>();
    clock_.Step();  // the session assembles the camera
    launcher->StartCoroutine(launcher->ChooseCameraConfig());
    // The choice is made by a coroutine, so it gets a few frames to finish before the result is
    // read.
    clock_.StepFrames(3);
    EXPECT_EQ(camera->current, GetParam().chosen);
}

// The first size in list order with a width of at least 960 wins, not the largest. In the first
// case 640 is too narrow and 1280 is taken before 1920 is looked at. A width of exactly 960 is
// enough. When every size is narrower, nothing is set, rather than the widest one available.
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
    // The two nodes carry no content; only their number matters for the progress values below.
    for (const char* name : {"One", "Two"}) annotations.push_back(engine::GameObject::Create(name)->AddComponent<vistrel::AnnotationNode>());
    std::vector<std::pair<float, float>> progress;
    launcher->StartCoroutine(launcher->CreatContentsAsync(
        annotations, [&](vistrel::AnnotationNode*, float f, float all) { progress.emplace_back(f, all); }));
    // All in the same call, before the routine ever waits.
    EXPECT_EQ(progress, (std::vector<std::pair<float, float>>{{0.f, 0.5f}, {0.f, 1.f}}));
    // Counts the annotations gone through, not those that received content, so it is 2 although
    // nothing was created.
    EXPECT_EQ(launcher->AnnotationsTried(), 2);
    // The slider hid itself in its first frame, and with nothing to wait for the routine must not
    // show it again.
    EXPECT_FALSE(sliderObject->activeSelf());
}

}  // namespace

#include "input/ct_input.h"
#include "uikit/modal_window.h"
#include "engine/camera.h"
#include "engine/log.h"

namespace {

using namespace Halvane;

// The plain AR launcher, driven by its start routine alone: SceneInit creates the actions,
// SceneInitFinish enables them and opens the scan tip; the actions follow the launcher's
// enabled state from then on. With and without the optional scene references.
class ARSceneLauncherTest : public testsupport::EngineTest, public ::testing::WithParamInterface<bool> {
protected:
    ARSceneLauncherTest() {
        // The input system is static, so devices and actions left by an earlier test are dropped
        // before it is tied to this test's engine.
        input::InputSystem::Reset();
        input::InputSystem::Install(engine_);
    }
    // Resets once more so that the static input system does not keep its ties to an engine that is
    // about to go away.
    ~ARSceneLauncherTest() override { input::InputSystem::Reset(); }
};

TEST_P(ARSceneLauncherTest, TheStartRoutineCreatesThenEnablesTheActions) {
    const bool withReferences = GetParam();
    auto* cameraObject = engine::GameObject::Create("MainCamera");
    auto* camera = cameraObject->AddComponent<engine::Camera>();
    camera->isMain = true;
    auto* player = engine::GameObject::Create("PlayerInput")->AddComponent<PlayerInput>();
    auto* tipObject = engine::GameObject::Create("ScanTip");
    auto* tip = tipObject->AddComponent<uikit::ModalWindow>();
    // Closed at the start, so an open tip at the end can only come from the launcher.
    tipObject->SetActive(false);
    auto* debugObject = engine::GameObject::Create("Debug");

    // Scene-set fields are in place before the launcher is created, as in a built scene.
    auto* launcherObject = engine::GameObject::Create("Launcher");
    launcherObject->SetActive(false);
    auto* launcher = launcherObject->AddComponent<ARSceneLauncher>();
    launcher->debugModeObjects = {debugObject};
    if (withReferences) {
        launcher->inputSystem = player;
        launcher->scanTip = tip;
    }
    // The launcher passes this text to both events, which is how "plaza" gets into the recorded
    // lines.
    launcher->message = "plaza";
    engine::ScopedCapture log;
    launcherObject->SetActive(true);
    // Listeners after the launcher's own (it subscribes when created).
    std::vector<std::string> seen;
    // Running after the launcher's own listener, this one already finds the actions created and
    // records "SceneInit plaza actions". Run before it, it would record "none".
    launcher->SceneInit.AddListener([&](std::string m) {
        seen.push_back("SceneInit " + m + (launcher->inputActions ? " actions" : " none"));
    });
    launcher->SceneInitFinish.AddListener([&](std::string m) {
        // The pointer is used without a check here, which relies on SceneInit having created the
        // actions a frame earlier.
        seen.push_back("SceneInitFinish " + m + (launcher->inputActions->Player().enabled() ? " enabled" : " disabled"));
    });
    EXPECT_FALSE(debugObject->activeSelf()) << "debug-mode objects are hidden outside debug mode";

    // The start routine moves one stage per frame: it begins in the first, raises SceneInit in the
    // second and SceneInitFinish in the third. The checks between the steps depend on that
    // spacing.
    clock_.Step();  // the start routine begins
    EXPECT_EQ(launcher->inputActions, nullptr);
    clock_.Step();  // SceneInit
    ASSERT_NE(launcher->inputActions, nullptr);
    EXPECT_FALSE(launcher->inputActions->Player().enabled()) << "not before the scene has started";
    // During SceneInit the launcher gives the main camera to the player input it refers to.
    // Without that reference the player is left untouched.
    EXPECT_EQ(player->camera.get(), withReferences ? camera : nullptr);
    clock_.Step();  // SceneInitFinish
    EXPECT_TRUE(launcher->InitFinish());
    EXPECT_EQ(seen, (std::vector<std::string>{"SceneInit plaza actions", "SceneInitFinish plaza enabled"}));
    EXPECT_TRUE(launcher->inputActions->UI().enabled());
    // Without the reference the launcher must carry on and simply open no tip.
    EXPECT_EQ(tip->isOpen(), withReferences);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "===== InitScene finish"), 1u);
    EXPECT_EQ(ARSceneInputActions(), launcher->inputActions.get());

    // Keys reach Move through the input system's keyboard.
    auto* keyboard = input::InputSystem::AddDevice("Keyboard");
    // Queued input is taken in by the next frame, so the value is read only after the step. The s
    // key means backwards, which Move reports as (0, -1).
    input::InputSystem::QueueButton(keyboard, "s", true);
    clock_.Step();
    EXPECT_EQ(launcher->inputActions->Player().Move()->ReadValue().vector2(), engine::Vector2(0, -1));

    launcher->SetEnabled(false);
    EXPECT_FALSE(launcher->inputActions->Player().enabled());
    EXPECT_FALSE(launcher->inputActions->UI().enabled());
    // The key is released while the actions are off, so it is not still held down when they are
    // enabled again.
    input::InputSystem::QueueButton(keyboard, "s", false);
    clock_.Step();
    launcherObject->SetActive(true);
    launcher->SetEnabled(true);
    EXPECT_TRUE(launcher->inputActions->Player().enabled());
    // Deactivating the launcher's object disables them as well.
    launcherObject->SetActive(false);
    EXPECT_FALSE(launcher->inputActions->Player().enabled());
}

// Runs the test twice, once without and once with the optional scene references.
INSTANTIATE_TEST_SUITE_P(References, ARSceneLauncherTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithInputAndScanTip" : "WithoutThem"; });

// Enable and disable before the scene has started leave the actions alone (they are not
// created yet, or not to be enabled yet).
TEST_F(ARSceneLauncherTest, HooksBeforeTheStartDoNothing) {
    auto* launcher = engine::GameObject::Create("Launcher")->AddComponent<ARSceneLauncher>();
    launcher->SetEnabled(false);
    launcher->SetEnabled(true);
    // Two frames reach SceneInit but not SceneInitFinish, so the actions exist but must stay off.
    clock_.StepFrames(2);  // SceneInit: created
    ASSERT_NE(launcher->inputActions, nullptr);
    // Switching the launcher off and on would enable the actions once the scene has started.
    // Before that it must not, or input would be live too early.
    launcher->SetEnabled(false);
    launcher->SetEnabled(true);
    EXPECT_FALSE(launcher->inputActions->Player().enabled());
    // The launcher is enabled again by now, so the finish stage itself turns the actions on.
    clock_.Step();  // SceneInitFinish
    EXPECT_TRUE(launcher->inputActions->Player().enabled());
}

// The start scene's launcher runs the framework's start sequence and nothing of its own.
TEST(StartSceneLauncherTest, RunsTheStartSequenceAndShowsDebugObjectsOnlyInDebugMode) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        // Each round gets an engine of its own, so the second one does not inherit objects or a
        // finished start sequence.
        engine::Engine eng;
        engine::SceneManager::Register("T", [](engine::Scene&) {});
        engine::SceneManager::LoadStartScene("T");
        engine::ManualClock clock(eng);
        // Debug mode is held in a static that outlives the engine, so it is cleared here and again
        // at the end of the round.
        ApplicationEntry::ResetStatics();
        if (debug) {
            DebugMode on;
            on.enable = true;
            ApplicationEntry::DebugMode = on;
        }
        auto* debugObject = engine::GameObject::Create("Debug");
        // Starts in the opposite of the expected state, so the check passes only if the launcher
        // really switches the object.
        debugObject->SetActive(!debug);
        auto* go = engine::GameObject::Create("StartSceneLauncher");
        go->SetActive(false);
        auto* launcher = go->AddComponent<StartSceneLauncher>();
        KestFramework::SceneLauncher* base = launcher;
        base->debugModeObjects = {debugObject};
        int finished = 0;
        base->SceneInitFinish.AddListener([&](std::string) { ++finished; });
        go->SetActive(true);
        // Checked before any frame has run: the launcher sets its debug objects on activation.
        EXPECT_EQ(debugObject->activeSelf(), debug);
        // Called before the start sequence has run; the sequence must still finish, and exactly
        // once.
        launcher->LoadMainScene();
        clock.StepFrames(4);
        EXPECT_TRUE(base->InitFinish());
        EXPECT_EQ(finished, 1);
        ApplicationEntry::ResetStatics();
    }
}

// The AR scene as the viewer loads it: its template collection holds a template for every
// name the sample pack leaves to the scene, each with something to draw and none showing at
// its own place (only copies under annotations show).
TEST(ARSceneTemplates, TheCollectionHoldsEveryTemplateThePackNames) {
    engine::Engine eng;
    engine::ManualClock clock(eng);
    engine::SceneManager::Register("T", [](engine::Scene&) {});
    engine::SceneManager::LoadStartScene("T");
    ApplicationEntry::ResetStatics();
    // Scenes are loaded by name, so this one has to be registered before the load is started.
    Halvane::Scenes::RegisterARScene();
    auto load = engine::SceneManager::LoadSceneAsync("Corvale/Scenes/ARScene");
    ASSERT_TRUE(clock.StepUntil([&] { return load->isDone(); }, 600));
    ContentsCollection* collection = ContentsCollection::Its();
    ASSERT_NE(collection, nullptr);
    // The folder is joined to the path at compile time, so the test does not depend on the working
    // directory but does need the source tree in place.
    std::ifstream in(HALVANE_SOURCE_DIR "/assets/SamplePlaces/manifest.json");
    // A missing file, key or wrongly typed value makes the JSON library throw, which fails the
    // test.
    const auto names = nlohmann::json::parse(in)["sceneTemplates"]["names"].get<std::vector<std::string>>();
    ASSERT_FALSE(names.empty());
    // The pack check's list of what the scene holds is the same.
    EXPECT_EQ(names, std::vector<std::string>(kSceneTemplateNames.begin(), kSceneTemplateNames.end()));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const engine::GameObject* found = nullptr;
        // An entry may be empty, so it is tested before its name is read.
        for (const auto& t : collection->contentCollection)
            if (t.get() && t->name() == name) found = t.get();
        ASSERT_NE(found, nullptr) << "the scene has no template of that name";
        // Looks at the parents too: a template may be hidden by itself or by an object above it.
        EXPECT_FALSE(found->activeInHierarchy());
        // The template is inactive, so the search is told to include inactive objects.
        EXPECT_NE(found->GetComponentInChildren<engine::MeshRenderer>(true), nullptr) << "nothing to draw";
    }
    ApplicationEntry::ResetStatics();
}

// The keys that mean back press the button once per press, only the button's own way (not
// while it cannot be pressed), and no other key does.
TEST(BackKeysTest, EscapeBackspaceAndTheGamepadsEastButtonPressBackOncePerPress) {
    using engine::InputEvent;
    using engine::Key;
    using engine::GamepadButton;
    struct Case {
        const char* name;
        InputEvent down, up;
        // True when the key should press the button; the other cases must leave the click count at
        // zero.
        bool backs;
    };
    const Case cases[] = {
        {"Escape", InputEvent::KeyChange(Key::Escape, true), InputEvent::KeyChange(Key::Escape, false), true},
        {"Backspace", InputEvent::KeyChange(Key::Backspace, true), InputEvent::KeyChange(Key::Backspace, false), true},
        {"gamepad east", InputEvent::ControllerButtonChange(0, GamepadButton::East, true),
         InputEvent::ControllerButtonChange(0, GamepadButton::East, false), true},
        {"Return", InputEvent::KeyChange(Key::Enter, true), InputEvent::KeyChange(Key::Enter, false), false},
        {"gamepad south", InputEvent::ControllerButtonChange(0, GamepadButton::South, true),
         InputEvent::ControllerButtonChange(0, GamepadButton::South, false), false},
    };
    // Input system and engine are made anew for each key, so a press from one case cannot count in
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input::InputSystem::Reset();
        engine::SceneManager::SetLoadFrames(3);
        engine::SceneManager::Register("Test/Start", [](engine::Scene&) {});
        engine::Engine engine;
        input::InputSystem::Install(engine);
        engine::ManualClock clock(engine);
        engine::SceneManager::LoadStartScene("Test/Start");
        auto* go = engine::GameObject::Create("BackButton");
        auto* button = go->AddComponent<engine::ui::Button>();
        int clicks = 0;
        button->onClick.AddListener(&clicks, [&] { ++clicks; });
        // The button is assigned before the first frame, so the component has its target by the
        // time it first reads a key.
        go->AddComponent<BackKeys>()->button = button;
        clock.Step();
        // Pushes the key down, runs the given number of frames with it held, then releases it and
        // runs one more so that the release is taken in. Without that last frame the next press
        // would not start from a released key.
        auto press = [&](int heldFrames) {
            engine::InputEvents::Push(c.down);
            for (int i = 0; i < heldFrames; ++i) clock.Step();
            engine::InputEvents::Push(c.up);
            clock.Step();
        };
        // Five held frames give a single click, so the component reacts to the key going down and
        // not to its being down.
        press(5);
        EXPECT_EQ(clicks, c.backs ? 1 : 0) << "held for five frames";
        button->interactable = false;
        press(1);
        EXPECT_EQ(clicks, c.backs ? 1 : 0) << "not while the button cannot be pressed";
        button->interactable = true;
        // The total goes from 1 to 2 and not to 3: the press made while the button was not
        // interactable is lost, not kept for later.
        press(1);
        EXPECT_EQ(clicks, c.backs ? 2 : 0);
        engine.Shutdown();
    }
    // Leaves the static input system empty for the tests that follow, since the last engine is
    // already gone.
    input::InputSystem::Reset();
}

}  // namespace
