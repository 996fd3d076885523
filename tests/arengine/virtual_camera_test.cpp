// The virtual camera walking through a sample place: the picture it draws matches the place
// tool's ray-cast recordings, its frames are the same every run, the viewer's Move and Look
// actions (keys, mouse, stick) walk and turn it, and the session assembles it.
#include "arengine/ar_session.h"
#include "arengine/synthetic_place.h"
#include "arengine/virtual_camera_frame_source.h"
#include "engine/input_events.h"
#include "engine/log.h"
#include "input/ct_input.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

using engine::Vector3;
namespace synthetic = vistrel::synthetic;

const std::string kPlaces = HALVANE_SOURCE_DIR "/assets/SamplePlaces/Places";

double MeanAbsoluteDifference(const std::vector<std::uint8_t>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

struct ViewCase {
    const char* name;
    const char* place;
    Vector3 position, target;  // the scene file's frame (right-handed)
};

// Views of both places: straight at a wall, oblique over the paving (minified far off),
// close enough to magnify, and a corner where two planes meet at different depths.
const ViewCase kViews[] = {
    {"plaza facade ahead", "plaza", {-2, 1.55f, -1.5f}, {-0.5f, 1.7f, -6}},
    {"plaza paving oblique", "plaza", {0, 1.6f, 3}, {0, 0, -4}},
    {"plaza facade close", "plaza", {1, 1.5f, -5.3f}, {1.2f, 1.6f, -6}},
    {"plaza kiosk and facade", "plaza", {0, 1.6f, -1}, {4, 1.2f, -4.5f}},
    {"archive from its near walk", "archive", {0, 1.6f, 0}, {0, 1.6f, -5}},
};

Vector3 Engine(Vector3 rightHanded) { return {rightHanded.x, rightHanded.y, -rightHanded.z}; }

TEST(VirtualCameraDrawing, MatchesTheRayCastRecordingsOfThePlace) {
    for (const ViewCase& c : kViews) {
        SCOPED_TRACE(c.name);
        auto scene = synthetic::LoadScene(kPlaces + "/" + c.place + "/scene.json");
        ASSERT_TRUE(scene) << scene.Error();
        synthetic::Scene& s = scene.Value();
        const vistrel::Pose pose = synthetic::LookAt(Engine(c.position), Engine(c.target));
        std::vector<std::uint8_t> drawn(static_cast<std::size_t>(s.width) * s.height);
        synthetic::Draw(s, pose, drawn.data());
        std::vector<const synthetic::Plane*> planes;
        for (const auto& p : s.planes) planes.push_back(&p);
        std::vector<float> cast;
        synthetic::RayCast(planes, pose, s.intrinsics, s.width, s.height, s.sky, cast);
        // Texture levels against 3x3 samples differ a little at fine detail; a plane in the
        // wrong place, mirrored or at the wrong depth differs by tens of grey levels.
        EXPECT_LT(MeanAbsoluteDifference(drawn, cast), 4.0);
        // And the picture is the place, not the sky: many grey levels.
        int levels[256] = {};
        for (auto v : drawn) levels[v] = 1;
        int distinct = 0;
        for (int l : levels) distinct += l;
        EXPECT_GT(distinct, 100);
    }
}

// Through a lens each pixel shows what the lens bends onto it, as the recordings of a path
// with a lens do: barrel and pincushion, from a view with planes at the picture's edges,
// where the lens moves them most.
TEST(VirtualCameraDrawing, ThroughALensMatchesTheRayCastRecordingsOfTheLens) {
    auto scene = synthetic::LoadScene(kPlaces + "/plaza/scene.json");
    ASSERT_TRUE(scene) << scene.Error();
    synthetic::Scene& s = scene.Value();
    const vistrel::Pose pose = synthetic::LookAt(Engine({0, 1.6f, -1}), Engine({4, 1.2f, -4.5f}), 10);
    std::vector<const synthetic::Plane*> planes;
    for (const auto& p : s.planes) planes.push_back(&p);
    std::vector<std::uint8_t> pinhole(static_cast<std::size_t>(s.width) * s.height);
    synthetic::Draw(s.planes, s.sky, {s.width, s.height, s.intrinsics, {}}, pose, pinhole.data());
    for (const synthetic::Distortion lens : {synthetic::Distortion{-0.3, 0.08}, synthetic::Distortion{0.2, 0.05}}) {
        SCOPED_TRACE(lens.k1);
        std::vector<std::uint8_t> drawn(pinhole.size());
        synthetic::Draw(s.planes, s.sky, {s.width, s.height, s.intrinsics, lens}, pose, drawn.data());
        std::vector<float> cast;
        synthetic::RayCast(planes, pose, s.intrinsics, s.width, s.height, s.sky, cast, lens);
        EXPECT_LT(MeanAbsoluteDifference(drawn, cast), 4.0);
        // The lens shows: the pinhole's picture is far from the lens's recording.
        EXPECT_GT(MeanAbsoluteDifference(pinhole, cast), 8.0);
    }
}

class VirtualCamera : public testsupport::EngineTest {
protected:
    VirtualCamera() {
        engine::Log::SetConsole(false);
        engine::Log::AddSink(log_);
        input::InputSystem::Reset();
        input::InputSystem::Install(engine_);
    }
    ~VirtualCamera() override {
        engine::Log::RemoveSink(log_);
        engine::Log::SetConsole(true);
        input::InputSystem::Reset();
    }
    // An inactive session with the virtual camera as its only source.
    void Build(const std::string& scenePath) {
        session_ = engine::GameObject::Create("ARSession");
        session_->SetActive(false);
        ar_ = session_->AddComponent<vistrel::ARSession>();
        auto* child = engine::GameObject::Create("VirtualCameraFrameSource");
        child->transform()->SetParent(session_->transform(), false);
        source_ = child->AddComponent<vistrel::VirtualCameraFrameSource>();
        source_->ScenePath = scenePath;
        frames_.clear();
        // Keeps what it saw, not the frames: a held frame keeps its pooled buffer.
        struct Filter : vistrel::FrameFilter {
            std::vector<Seen>* out = nullptr;
            void OnInputFrame(const vistrel::InputFrame& f) override {
                const auto& b = *f.image().buffer();
                out->push_back({f.devicePose(), f.timestamp(), f.cameraParameters(), f.image().format(), f.trackingStatus(),
                                std::string(reinterpret_cast<const char*>(b.data()), b.size())});
            }
        };
        auto* filter = child->AddComponent<Filter>();
        filter->out = &frames_;
    }
    std::string Plaza() const { return kPlaces + "/plaza/scene.json"; }

    std::shared_ptr<engine::CaptureSink> log_ = std::make_shared<engine::CaptureSink>();
    engine::GameObject* session_ = nullptr;
    vistrel::ARSession* ar_ = nullptr;
    vistrel::VirtualCameraFrameSource* source_ = nullptr;
    struct Seen {
        vistrel::Pose pose;
        double timestamp;
        vistrel::CameraParameters camera;
        vistrel::PixelFormat format;
        vistrel::MotionTrackingStatus tracking;
        std::string bytes;
    };
    std::vector<Seen> frames_;
};

TEST_F(VirtualCamera, TheSessionAssemblesItAndItStartsOnTheNearWalk) {
    Build(Plaza());
    session_->SetActive(true);
    clock_.StepFrames(8);
    ASSERT_EQ(ar_->State(), vistrel::ARSessionState::Running) << ar_->BrokenReason();
    EXPECT_EQ(ar_->Assembly(), source_);
    ASSERT_FALSE(frames_.empty());
    const auto& f = frames_.front();
    EXPECT_EQ(f.camera.width(), 480);
    EXPECT_EQ(f.camera.height(), 360);
    EXPECT_EQ(f.bytes.size(), 480u * 360u);
    EXPECT_EQ(f.format, vistrel::PixelFormat::Gray);
    EXPECT_EQ(f.camera.intrinsics(), (vistrel::Intrinsics{420, 420, 240, 180}));
    EXPECT_EQ(f.tracking, vistrel::MotionTrackingStatus::Tracking);
    // The near walk's first key, in the engine's frame.
    const vistrel::Pose start = synthetic::LookAt(Engine({-2, 1.55f, -1.5f}), Engine({-0.5f, 1.7f, -6}));
    EXPECT_LT(glm::length(f.pose.position - start.position), 1e-5f);
    EXPECT_GT(std::fabs(glm::dot(f.pose.rotation, start.rotation)), 0.99999f);
    // 30 frames a second on a 60 Hz clock: every other engine frame, stamped with its time.
    EXPECT_EQ(source_->FramesEmitted(), static_cast<long long>(frames_.size()));
    ASSERT_GE(frames_.size(), 3u);
    EXPECT_NEAR(frames_[1].timestamp - frames_[0].timestamp, 1.0 / 30, 1e-6);
    EXPECT_NEAR(frames_.back().timestamp, engine::Time::unscaledTime(), 1.0 / 30 + 1e-6);
}

// A drawer that cannot draw (here a machine whose GL context is gone) leaves every frame to
// the CPU: the frames still come, and they are the CPU's pictures of the frames' poses.
TEST_F(VirtualCamera, FramesADrawerCannotDrawAreDrawnOnTheCpu) {
    struct Unable : synthetic::PlaneRasterizer {
        int asked = 0;
        bool Draw(std::vector<synthetic::Plane>&, float, const synthetic::DrawCamera&, const vistrel::Pose&,
                  std::uint8_t* grey) override {
            ++asked;
            grey[0] = 1;  // left undefined by contract: the CPU draws over it
            return false;
        }
        std::string Description() const override { return "a lost context"; }
    };
    Build(Plaza());
    auto unable = std::make_unique<Unable>();
    const Unable* drawer = unable.get();
    source_->UseRasterizer(std::move(unable));
    session_->SetActive(true);
    for (int i = 0; i < 8; ++i) {
        source_->Steer({0.2f, 1}, {0.4f, 0}, false, 1.0 / 60);
        clock_.Step();
    }
    EXPECT_EQ(source_->DrawnBy(), "a lost context");
    ASSERT_GE(frames_.size(), 3u);
    EXPECT_EQ(drawer->asked, static_cast<int>(frames_.size()));
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "drawn by a lost context"));
    auto scene = synthetic::LoadScene(Plaza());
    ASSERT_TRUE(scene) << scene.Error();
    for (const auto& f : frames_) {
        std::string cpu(f.bytes.size(), '\0');
        synthetic::Draw(scene.Value(), f.pose, reinterpret_cast<std::uint8_t*>(cpu.data()));
        EXPECT_EQ(f.bytes, cpu);
    }
}

TEST_F(VirtualCamera, ItsFramesAreTheSameEveryRun) {
    std::vector<std::string> runs[2];
    for (auto& run : runs) {
        Build(Plaza());
        session_->SetActive(true);
        for (int i = 0; i < 12; ++i) {
            source_->Steer({0.3f, 1}, {0.5f, 0}, false, 1.0 / 60);
            clock_.Step();
        }
        for (const auto& f : frames_) run.push_back(f.bytes);
        engine::DestroyImmediate(session_);
    }
    ASSERT_GE(runs[0].size(), 5u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0].front(), runs[0].back()) << "the walk changes the picture";
}

TEST_F(VirtualCamera, ItIsNotAvailableWithoutAUsableScene) {
    testsupport::TempDir dir;
    std::ofstream(dir / "broken.json") << "{\"camera\": {";
    std::ofstream(dir / "empty.json") << R"({"camera": {"width": 64, "height": 48, "fx": 50, "fy": 50, "cx": 32, "cy": 24}, "planes": []})";
    std::ofstream(dir / "flat.json") << R"({"camera": {"width": 64, "height": 48, "fx": 0, "fy": 50, "cx": 32, "cy": 24}, "planes": []})";
    struct Case {
        std::string path, reason;
    } cases[] = {
        {"", "no place scene set (ScenePath is empty)"},
        {dir / "missing.json", "missing.json"},
        {dir / "broken.json", "broken.json: "},
        {dir / "empty.json", "has no planes"},
        {dir / "flat.json", "focal lengths must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Build(c.path);
        const vistrel::Availability a = source_->CheckAvailability();
        EXPECT_FALSE(a.available);
        EXPECT_NE(a.reason.find(c.reason), std::string::npos) << a.reason;
        session_->SetActive(true);
        clock_.StepFrames(3);
        EXPECT_EQ(ar_->State(), vistrel::ARSessionState::Broken);
        engine::DestroyImmediate(session_);
    }
}

// The viewer's own action maps, fed as the window feeds them: W walks forward at the walking
// speed on the level, the mouse with its right button held turns by its distance, the right
// stick turns at its rate.
TEST_F(VirtualCamera, MoveAndLookFromKeysMouseAndStickWalkAndTurnIt) {
    CTInput ct;
    ct.Enable();
    Build(Plaza());
    source_->moveAction = ct.Player().Move();
    source_->lookAction = ct.Player().Look();
    source_->SetStartPose({{0, 1.6f, 0}, engine::IdentityRotation()});
    session_->SetActive(true);
    clock_.StepFrames(3);
    ASSERT_EQ(ar_->State(), vistrel::ARSessionState::Running);
    const Vector3 start = source_->CurrentPose().position;

    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, true));
    clock_.StepFrames(60);  // one second held
    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, false));
    clock_.StepFrames(5);
    const Vector3 walked = source_->CurrentPose().position - start;
    EXPECT_NEAR(walked.z, 1.4f, 1.4f / 60 + 1e-3f);  // +z is forward at yaw 0
    EXPECT_NEAR(walked.x, 0, 1e-4f);
    EXPECT_NEAR(walked.y, 0, 1e-6f);

    // The mouse alone points at the interface; with the right button held, 100 px right and
    // 50 px up is 15 degrees right and 7.5 up.
    engine::InputEvents::Push(engine::InputEvent::MouseMove(100.f, -50.f));
    clock_.StepFrames(3);
    EXPECT_EQ(source_->Yaw(), 0);
    EXPECT_EQ(source_->Pitch(), 0);
    engine::InputEvents::Push(engine::InputEvent::MouseButtonChange(engine::MouseButton::Right, true));
    engine::InputEvents::Push(engine::InputEvent::MouseMove(100.f, -50.f));
    clock_.StepFrames(3);
    engine::InputEvents::Push(engine::InputEvent::MouseButtonChange(engine::MouseButton::Right, false));
    clock_.StepFrames(1);
    EXPECT_NEAR(source_->Yaw(), 15, 1e-3f);
    EXPECT_NEAR(source_->Pitch(), -7.5f, 1e-3f);

    // Looking up, D still steps right on the level.
    const Vector3 before = source_->CurrentPose().position;
    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::D, true));
    clock_.StepFrames(30);
    engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::D, false));
    clock_.StepFrames(2);
    const Vector3 stepped = source_->CurrentPose().position - before;
    EXPECT_NEAR(stepped.y, 0, 1e-6f);
    EXPECT_NEAR(glm::length(stepped), 0.7f, 1.4f / 60 + 1e-3f);
    EXPECT_NEAR(glm::degrees(std::atan2(-stepped.z, stepped.x)), 15, 0.01f);

    // The right stick half right for half a second: 90 deg/s x 0.5 x 0.5.
    engine::InputEvents::Push(engine::InputEvent::ControllerAxisMove(0, engine::GamepadAxis::RightX, 0.5f));
    clock_.StepFrames(30);
    engine::InputEvents::Push(engine::InputEvent::ControllerAxisMove(0, engine::GamepadAxis::RightX, 0.f));
    clock_.StepFrames(2);
    EXPECT_NEAR(source_->Yaw(), 15 + 22.5f, 90 * 0.5f / 60 + 1e-3f);

    // The frames carry the pose they were drawn from.
    ASSERT_FALSE(frames_.empty());
    EXPECT_EQ(frames_.back().pose.position, source_->CurrentPose().position);
    source_->moveAction = source_->lookAction = nullptr;
}

// Driven by a script, a held key walks by the frames, not by the wall clock: frames that take
// ten times as long (a loaded machine) walk the same way. Interactive, the walk keeps real time.
TEST_F(VirtualCamera, AScriptedWalkGoesByFramesWhateverTheirLength) {
    CTInput ct;
    ct.Enable();
    Build(Plaza());
    source_->moveAction = ct.Player().Move();
    source_->FixedStep = 1.0 / 60;  // as the app sets it for a script, before the walk starts
    session_->SetActive(true);
    clock_.StepFrames(3);
    ASSERT_EQ(ar_->State(), vistrel::ARSessionState::Running);
    auto walk = [&](std::optional<double> fixedStep, double frameSeconds) {
        source_->FixedStep = fixedStep;
        source_->SetPose({{0, 1.6f, 0}, engine::IdentityRotation()});
        const std::size_t before = frames_.size();
        engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, true));
        for (int i = 0; i < 60; ++i) clock_.Step(frameSeconds);
        engine::InputEvents::Push(engine::InputEvent::KeyChange(engine::Key::W, false));
        clock_.Step(frameSeconds);
        return std::make_pair(source_->CurrentPose().position.z, frames_.size() - before);
    };
    const auto [idle, idleFrames] = walk(1.0 / 60, 1.0 / 60);
    const auto [loaded, loadedFrames] = walk(1.0 / 60, 1.0 / 6);
    EXPECT_NEAR(idle, 1.4f, 1.4f / 60 + 1e-3f);
    EXPECT_FLOAT_EQ(loaded, idle);
    // Frames at the walk's own rate (30 a second of walking), not at the wall clock's.
    EXPECT_NEAR(double(loadedFrames), double(idleFrames), 1.0);
    EXPECT_NEAR(double(idleFrames), 30.0, 1.0);
    const auto [realTime, realFrames] = walk(std::nullopt, 1.0 / 6);
    EXPECT_NEAR(realTime, 14.f, 1.4f / 6 + 1e-3f) << "interactive: ten seconds of walking";
    source_->moveAction = nullptr;
}

// The window may deliver a mouse's motion in one event or in several within a frame: the
// view turns by the distance moved either way.
TEST_F(VirtualCamera, TheMouseTurnsTheViewByTheSumOfAFramesMotions) {
    CTInput ct;
    ct.Enable();
    Build(Plaza());
    source_->lookAction = ct.Player().Look();
    source_->SetStartPose({{0, 1.6f, 0}, engine::IdentityRotation()});
    session_->SetActive(true);
    clock_.StepFrames(3);
    ASSERT_EQ(ar_->State(), vistrel::ARSessionState::Running);
    const struct {
        const char* name;
        std::vector<std::pair<float, float>> motions;  // one frame's, pixels right and down
    } cases[] = {
        {"one motion", {{100, -40}}},
        {"four equal motions", {{25, -10}, {25, -10}, {25, -10}, {25, -10}}},
        {"uneven motions, one back", {{70, -50}, {-10, 0}, {40, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source_->SetPose({{0, 1.6f, 0}, engine::IdentityRotation()});
        engine::InputEvents::Push(engine::InputEvent::MouseButtonChange(engine::MouseButton::Right, true));
        clock_.StepFrames(1);
        for (const auto& [dx, dy] : c.motions) engine::InputEvents::Push(engine::InputEvent::MouseMove(dx, dy));
        clock_.StepFrames(1);
        engine::InputEvents::Push(engine::InputEvent::MouseButtonChange(engine::MouseButton::Right, false));
        clock_.StepFrames(2);
        // 0.15 degrees a pixel: 100 px right and 40 px up.
        EXPECT_NEAR(source_->Yaw(), 15, 1e-3f);
        EXPECT_NEAR(source_->Pitch(), -6, 1e-3f);
    }
    source_->lookAction = nullptr;
}

TEST_F(VirtualCamera, LookingStopsShortOfStraightUpOrDown) {
    Build(Plaza());
    session_->SetActive(true);
    clock_.Step();
    source_->Steer({0, 0}, {0, 10000}, true, 1.0 / 60);
    EXPECT_NEAR(source_->Pitch(), -85, 1e-4f);
    source_->Steer({0, 0}, {0, -20000}, true, 1.0 / 60);
    EXPECT_NEAR(source_->Pitch(), 85, 1e-4f);
    // A pose set from outside keeps its direction.
    source_->SetPose(synthetic::LookAt({0, 1.6f, 0}, {1, 1.6f, 1}));
    EXPECT_NEAR(source_->Yaw(), 45, 1e-3f);
    EXPECT_NEAR(source_->Pitch(), 0, 1e-3f);
}

}  // namespace
