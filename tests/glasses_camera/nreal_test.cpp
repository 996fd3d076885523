// The glasses frame source: the size check, the pool, the pending frame and its hand-over
// with the RGB camera's pose, against the simulated glasses and their camera thread.
#include "arengine/glasses_replay.h"
#include "arengine/nreal_frame_source.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/session.h"
#include "glasses/simulated_device.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

using vistrel::ARSession;
using vistrel::ARSessionState;
using vistrel::NrealFrameSource;

class NrealTest : public testsupport::EngineTest {
protected:
    // The device is one instance shared by the whole process, so it is reset on both sides of a
    // test; otherwise a frame callback or an unplugged state would carry over into the next one.
    NrealTest() { device_.Reset(); }
    ~NrealTest() override { device_.Reset(); }

    // The glasses' session rig with its camera rig, and an AR session with the glasses
    // source below it, assembled and (once the glasses run) with the camera pose known.
    void Build(bool colour = false, bool waitForPose = true) {
        auto* rigRoot = engine::GameObject::Create("NRSessionRig");
        auto* head = engine::GameObject::Create("NRCameraRig");
        head->transform()->SetParent(rigRoot->transform());
        rig_ = head->AddComponent<glasses::HeadPoseTracker>();
        rigRoot->AddComponent<glasses::Session>();
        // rig_ and the glasses' session exist by now but the source does not, so this hook can add
        // objects to the scene or let time pass before the source is created.
        if (beforeSource_) beforeSource_();
        auto* sessionObject = engine::GameObject::Create("ARSession");
        auto* sourceObject = engine::GameObject::Create("NrealFrameSource");
        sourceObject->transform()->SetParent(sessionObject->transform());
        source_ = sourceObject->AddComponent<NrealFrameSource>();
        source_->EnableColorInput = colour;
        // Has to come before the ARSession is added, because the session assembles the source and
        // some settings, such as the world root, are ignored after that.
        if (configure_) configure_(*source_);
        session_ = sessionObject->AddComponent<ARSession>();
        // The wait ends on whatever state follows assembly, a failed one included, so the next
        // check makes sure that this source was the one chosen. A failed ASSERT leaves Build, not
        // the test that called it.
        ASSERT_TRUE(clock_.StepUntil([&] { return session_->State() != ARSessionState::UnInitialized &&
                                                  session_->State() != ARSessionState::Assembling; }, 100));
        ASSERT_EQ(session_->Assembly(), source_);
        // A test that starts with the glasses unplugged passes false: no pose can come, and this
        // wait would use up its 100 frames and fail.
        if (waitForPose) ASSERT_TRUE(clock_.StepUntil([&] { return source_->RGBCameraPose().has_value(); }, 100));
    }
    // A camera of w x h that delivers nothing by itself: the test hands frames in.
    void QuietCamera(int w, int h) {
        // Starts from the current settings, so the intrinsics and the pose on the head stay as
        // they were.
        auto settings = device_.camera();
        settings.width = w;
        settings.height = h;
        device_.SetCamera(settings);
        // With false for each call, the counts and timestamps in a test depend on Deliver alone
        // and not on the timing of the camera thread.
        device_.SetCameraFrames([](std::uint64_t, std::vector<std::uint8_t>&, std::uint64_t&) { return false; });
    }
    // Steps frames until `pred` holds while the camera thread runs in real time: each frame
    // that does not satisfy it yields a millisecond to that thread. The cap is wall time
    // only, and generous.
    bool WaitForCamera(const std::function<bool()>& pred) {
        return clock_.StepUntil(
            [&] {
                if (pred()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            std::numeric_limits<int>::max(), 120);
    }
    // Calls the source's frame handler on the test's own thread. The frame merely points into
    // `bytes`, which is gone when this returns, so the source has to copy what it keeps.
    void Deliver(std::vector<std::uint8_t> bytes, std::uint64_t ts) {
        source_->OnCameraFrameReceived({bytes.data(), bytes.size(), ts});
    }

    // Objects of that name in the loaded scenes.
    static int CountObjects(const std::string& name) {
        int n = 0;
        // A std::function that captures itself by reference, so that it can call itself for the
        // children; the comparison below adds 1 for a match and 0 otherwise.
        std::function<void(engine::Transform*)> walk = [&](engine::Transform* t) {
            n += t->gameObject()->name() == name;
            for (engine::Transform* c : t->children()) walk(c);
        };
        for (engine::Scene* scene : engine::SceneManager::LoadedScenes())
            for (engine::GameObject* go : scene->rootObjects()) walk(go->transform());
        return n;
    }
    // The parent of the source is the ARSession object, so both go, while the glasses' rig stays.
    // The step lets the destruction take effect before a test counts what is left. source_ and
    // session_ are not to be used again until Build has set them anew.
    void DestroySource() {
        engine::Destroy(source_->gameObject()->transform()->parent()->gameObject());
        clock_.Step();
    }

    glasses::SimulatedDevice& device_ = glasses::SimulatedDevice::Instance();
    // Run by Build: before the source is made (scene set-up), and on the new source before
    // the session assembles it.
    std::function<void()> beforeSource_;
    std::function<void(NrealFrameSource&)> configure_;
    glasses::HeadPoseTracker* rig_ = nullptr;
    NrealFrameSource* source_ = nullptr;
    ARSession* session_ = nullptr;
};

TEST_F(NrealTest, TheSizeCheckAndTheBlockSizeOfA4x2Image) {
    // The check is bytes * 2 / 3 == width * height in whole numbers, here against 8: 12 bytes give
    // 8, 13 give 26 / 3 = 8 and still pass, 14 give 28 / 3 = 9 and fail. On a failure a luminance
    // source warns and goes on, as 14 bytes still cover its 8, while a colour source throws. The
    // block is 8 or 12 bytes by format, whatever the size delivered.
    struct Case {
        bool colour;
        std::size_t bytes;
        bool handedOver;
        std::size_t block;
        bool warning;
    } cases[] = {
        {false, 12, true, 8, false}, {false, 13, true, 8, false}, {false, 14, true, 8, true},
        {true, 12, true, 12, false}, {true, 13, true, 12, false}, {true, 14, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.colour ? " colour" : " luminance"));
        engine::ScopedCapture log;
        QuietCamera(4, 2);
        Build(c.colour);
        const long long before = session_->FramesReceived();
        if (!c.handedOver) {
            try {
                // The error comes straight back to the caller, which is the test's own thread
                // here. Nothing can catch it like this when the camera thread makes the call; that
                // case is looked for in the log by a later test.
                Deliver(std::vector<std::uint8_t>(c.bytes, 7), 100);
                ADD_FAILURE() << "no error";
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(),
                             "Nreal YUV data assumption failed: (14 * 2 / 3 != 4 * 2), Vistrel may not work properly");
            }
        } else {
            Deliver(std::vector<std::uint8_t>(c.bytes, 7), 100);
            EXPECT_EQ(source_->bufferSize(), c.block);
        }
        // Delivery leaves the frame pending; the session gets it during a step.
        clock_.Step();
        EXPECT_EQ(session_->FramesReceived() - before, c.handedOver ? 1 : 0);
        if (c.handedOver) {
            EXPECT_EQ(session_->LatestFrame().image().buffer()->size(), c.block);
            EXPECT_EQ(session_->LatestFrame().image().format(),
                      c.colour ? vistrel::PixelFormat::I420 : vistrel::PixelFormat::Gray);
        }
        // Counted for each row, so a size that passes is shown not to warn, and the colour failure
        // is shown to be an exception without a warning beside it.
        EXPECT_EQ(log->Count(engine::LogLevel::Warning,
                             "Nreal YUV data assumption failed: (14 * 2 / 3 != 4 * 2), Vistrel may not work properly"),
                  c.warning ? 1u : 0u);
        engine::Destroy(source_->gameObject()->transform()->parent()->gameObject());
        clock_.Step();
    }
}

TEST_F(NrealTest, AnEqualTimestampIsIgnoredAndOnlyTheNewestFrameWaitsForThePose) {
    QuietCamera(4, 2);
    device_.SetConnected(false);  // the glasses are not ready: no camera pose yet
    Build(false, false);
    Deliver(std::vector<std::uint8_t>(12, 1), 10);
    Deliver(std::vector<std::uint8_t>(12, 2), 10);
    EXPECT_EQ(source_->ReceivedFrameCount(), 1);
    // 20 and then 30 each take the place of the waiting frame. They are not queued, so once the
    // pose is known the session gets one frame, the one filled with 4.
    Deliver(std::vector<std::uint8_t>(12, 3), 20);
    Deliver(std::vector<std::uint8_t>(12, 4), 30);
    // Steps without a pose must neither hand the frame over nor throw it away.
    clock_.StepFrames(5);
    EXPECT_EQ(session_->FramesReceived(), 0);
    EXPECT_TRUE(source_->hasPendingFrame());
    device_.SetConnected(true);
    ASSERT_TRUE(clock_.StepUntil([&] { return session_->FramesReceived() > 0; }, 100));
    EXPECT_EQ(session_->FramesReceived(), 1);
    EXPECT_EQ(session_->LatestFrame().timestampNs(), 30u);
    EXPECT_EQ(session_->LatestFrame().image().buffer()->data()[0], 4);
}

TEST_F(NrealTest, TheHandedFrameCarriesTheCameraPoseOnTheHeadAndTheIntrinsics) {
    QuietCamera(4, 2);
    glasses::Pose head{{1, 2, 3}, glm::angleAxis(glm::radians(90.f), engine::Vector3{0, 1, 0})};
    device_.SetHeadPose(head);
    Build();
    Deliver(std::vector<std::uint8_t>(12, 1), 1'500'000'123);
    clock_.Step();
    ASSERT_EQ(session_->FramesReceived(), 1);
    const auto& frame = session_->LatestFrame();
    const glasses::Pose cam = device_.camera().poseFromHead;
    // The camera's position is relative to the head, so it is turned by the head's rotation before
    // it is added. A quarter turn about y takes an offset (a, b, c) to (c, b, -a), which makes the
    // expected position (1 + c, 2 + b, 3 - a). The turn shows in x and z, so these are the two
    // compared.
    const engine::Vector3 expected = head.position + head.rotation * cam.position;
    EXPECT_NEAR(frame.devicePose().position.x, expected.x, 1e-5);
    EXPECT_NEAR(frame.devicePose().position.z, expected.z, 1e-5);
    // The seconds have to be a double: near 1.5 a float moves in steps of about 1e-7 and would
    // lose the last 123 nanoseconds.
    EXPECT_NEAR(frame.timestamp(), 1.500000123, 1e-9);
    EXPECT_EQ(frame.timestampNs(), 1'500'000'123u);
    EXPECT_EQ(frame.trackingStatus(), vistrel::MotionTrackingStatus::Tracking);
    EXPECT_EQ(frame.cameraParameters().intrinsics().fx, device_.camera().fx);
    EXPECT_EQ(frame.cameraParameters().width(), 4);
    // The pending frame is gone: nothing more is handed over.
    clock_.StepFrames(3);
    EXPECT_EQ(session_->FramesReceived(), 1);
}

TEST_F(NrealTest, TheCapacitySetterRenewsThePoolAndAFullPoolDropsFrames) {
    QuietCamera(4, 2);
    Build();
    source_->SetBufferCapacity(1);
    Deliver(std::vector<std::uint8_t>(12, 1), 1);
    EXPECT_EQ(source_->poolCapacity(), 1u);
    source_->SetBufferCapacity(3);
    EXPECT_EQ(source_->poolCapacity(), 3u);
    // Hold the three buffers: the fourth frame finds none and is dropped.
    std::vector<vistrel::InputFrame> held;
    for (int i = 0; i < 3; ++i) {
        // Timestamps 10, 11 and 12 differ from each other and from the earlier 1, as a repeated
        // one would be ignored. The step hands the frame to the session, and the copy in `held`
        // then keeps its buffer out of the pool.
        Deliver(std::vector<std::uint8_t>(12, 1), 10 + i);
        clock_.Step();
        held.push_back(session_->LatestFrame());
    }
    const int received = source_->ReceivedFrameCount();
    // A new timestamp again, so the lack of a buffer is what drops this frame. A dropped frame is
    // not counted as received and leaves nothing pending.
    Deliver(std::vector<std::uint8_t>(12, 1), 99);
    EXPECT_EQ(source_->ReceivedFrameCount(), received);
    EXPECT_FALSE(source_->hasPendingFrame());
    // This frees two of the three buffers; the session's latest frame still holds the third. One
    // free buffer is enough for the next delivery.
    held.clear();
    Deliver(std::vector<std::uint8_t>(12, 1), 100);
    EXPECT_EQ(source_->ReceivedFrameCount(), received + 1);
}

TEST_F(NrealTest, TheCameraThreadStreamsAndAnUnpluggedDeviceStopsAndResumes) {
    auto settings = device_.camera();
    settings.width = 64;
    settings.height = 48;
    // Fast enough that five frames take about 20 milliseconds of real time.
    settings.framesPerSecond = 240;
    device_.SetCamera(settings);
    Build();
    ASSERT_TRUE(WaitForCamera([&] { return session_->FramesReceived() >= 5; }));
    EXPECT_EQ(session_->LatestFrame().image().buffer()->size(), 64u * 48u);
    device_.SetConnected(false);
    clock_.Step();
    const long long atUnplug = session_->FramesReceived();
    // What the camera sent and what the session was handed are noted separately, since the camera
    // could go on sending while the hand-over has stopped.
    const auto deliveredAtUnplug = source_->nrCamera()->framesDelivered();
    // 20 pauses of 5 milliseconds make at least 100, in which a camera still running at 240 frames
    // a second would send about 24 frames.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // time for frames, if it sent any
        clock_.Step();
    }
    // Unplugged: no head pose, no hand-over; the camera sent at most the frame it was in.
    EXPECT_EQ(session_->FramesReceived(), atUnplug);
    EXPECT_LE(source_->nrCamera()->framesDelivered(), deliveredAtUnplug + 1);
    device_.SetConnected(true);
    // The same source and session go on without a new Build. Five more frames are asked for, so
    // that a single frame left over from before the unplugging cannot pass for a stream.
    ASSERT_TRUE(WaitForCamera([&] { return session_->FramesReceived() >= atUnplug + 5; }));
}

TEST_F(NrealTest, ACameraThatDeliversAnotherSizeIsReportedOnTheMainThread) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "colour" : "luminance");
        engine::ScopedCapture log;
        auto settings = device_.camera();
        settings.width = 64;
        settings.height = 48;
        settings.framesPerSecond = 240;
        device_.SetCamera(settings);
        device_.SetCameraFrames([](std::uint64_t i, std::vector<std::uint8_t>& bytes, std::uint64_t& ts) {
            // 300 * 2 / 3 is 200, far from 64 * 48 = 3072. Even a luminance image needs 3072
            // bytes, so unlike the 14 bytes for a 4 x 2 image, this frame cannot be used in either
            // mode.
            bytes.assign(300, 9);  // not 64 x 48 x 1.5
            // A new timestamp for each frame, so that none is passed over as a repeat.
            ts = i + 1;
            return true;
        });
        Build(colour);
        const char* text = "Nreal YUV data assumption failed: (300 * 2 / 3 != 64 * 48), Vistrel may not work properly";
        // Waits for the log entry and not for a frame, as none will come. The handler runs on the
        // camera thread here, so the colour failure shows up as an Error entry where a direct call
        // throws; the luminance one stays a Warning.
        ASSERT_TRUE(WaitForCamera(
            [&] { return log->Count(colour ? engine::LogLevel::Error : engine::LogLevel::Warning, text) > 0; }));
        EXPECT_EQ(session_->FramesReceived(), 0);  // too short to fill an image
        engine::Destroy(source_->gameObject()->transform()->parent()->gameObject());
        // The glasses' session sits on the root of the rig, so the camera rig below goes with it
        // and the next round's Build starts without an old one.
        engine::Destroy(engine::FindObjectOfType<glasses::Session>()->gameObject());
        clock_.Step();
    }
}

TEST_F(NrealTest, TheRigIsTheOneSetElseTheFirstInTheSceneAndMustBeActive) {
    enum class Rig { None, InScene, Inactive, Set };
    const struct {
        Rig rig;
        bool available;
        const char* reason;
    } cases[] = {
        {Rig::None, false, "no glasses camera rig in the scene"},
        {Rig::InScene, true, ""},
        {Rig::Inactive, false, "the glasses' camera rig is inactive"},
        {Rig::Set, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rig));
        glasses::HeadPoseTracker* rig = nullptr;
        if (c.rig != Rig::None) {
            auto* go = engine::GameObject::Create("Rig");
            rig = go->AddComponent<glasses::HeadPoseTracker>();
        }
        auto* go = engine::GameObject::Create("Source");
        if (c.rig == Rig::Set) {
            // Set before the source is created: a rig that is not the first in the scene.
            go->SetActive(false);
            // `rig` now points to this second tracker, while the one made above stays in the scene
            // as the one a search would find first.
            rig = engine::GameObject::Create("SetRig")->AddComponent<glasses::HeadPoseTracker>();
        }
        auto* source = go->AddComponent<NrealFrameSource>();
        if (c.rig == Rig::Set) {
            // The inactive object holds back the source's creation hook, so the rig is set before
            // the source looks for one itself; SetActive(true) then lets the hook run.
            source->SetCameraRig(rig);
            go->SetActive(true);
        }
        // Found when the source was created, switched off since.
        if (c.rig == Rig::Inactive) rig->gameObject()->SetActive(false);
        const vistrel::Availability a = source->CheckAvailability();
        EXPECT_EQ(a.available, c.available);
        EXPECT_EQ(a.reason, c.reason);
        if (c.rig == Rig::None) EXPECT_EQ(source->PickCamera(), nullptr);
        // In the Set row this tells the rig that was set from the one made first.
        if (c.available) EXPECT_EQ(source->CameraRig(), rig);
        // Passing true takes in inactive objects as well; without it the switched-off rig would be
        // left over for the next row. The Set row has two rigs to remove.
        for (auto* t : engine::FindObjectsOfType<glasses::HeadPoseTracker>(true)) engine::Destroy(t->gameObject());
        engine::Destroy(go);
        clock_.Step();
    }
}

TEST_F(NrealTest, TheWorldRootIsTheOneSetOrFoundElseOneMadeAndDestroyedWithTheSource) {
    const char* made = "WorldRoot not found, create from vistrel.NrealFrameSource";
    enum class Root { None, InScene, Set };
    for (Root root : {Root::None, Root::InScene, Root::Set}) {
        SCOPED_TRACE(static_cast<int>(root));
        engine::ScopedCapture log;
        QuietCamera(4, 2);
        vistrel::WorldRootController* existing = nullptr;
        vistrel::WorldRootController* later = nullptr;
        beforeSource_ = [&] {
            // Made before the source exists, so it is there whenever the source looks for a root.
            if (root == Root::InScene)
                existing = engine::GameObject::Create("SceneOrigin")->AddComponent<vistrel::WorldRootController>();
        };
        configure_ = [&](NrealFrameSource& source) {
            if (root == Root::Set) {
                existing = engine::GameObject::Create("SetOrigin")->AddComponent<vistrel::WorldRootController>();
                source.SetWorldRoot(existing);
            }
        };
        // The root is settled during assembly, so there is no need to wait for a camera pose.
        Build(false, false);
        ASSERT_TRUE(source_->assembled());
        // Set after assembly: ignored.
        later = engine::GameObject::Create("LateOrigin")->AddComponent<vistrel::WorldRootController>();
        source_->SetWorldRoot(later);
        ASSERT_NE(source_->WorldRoot(), nullptr);
        ASSERT_EQ(source_->Origin(), source_->WorldRoot()->gameObject());
        // Both branches also show that the late setter did nothing: `later` is neither named
        // WorldRoot nor equal to `existing`.
        if (root == Root::None) {
            EXPECT_EQ(source_->Origin()->name(), "WorldRoot");
            EXPECT_EQ(CountObjects("WorldRoot"), 1);
            EXPECT_EQ(log->Count(engine::LogLevel::Info, made), 1u);
        } else {
            EXPECT_EQ(source_->WorldRoot(), existing);
            EXPECT_EQ(CountObjects("WorldRoot"), 0);
            EXPECT_EQ(log->Count(engine::LogLevel::Info, made), 0u);
        }
        DestroySource();
        // In the None round the root that the source made has gone with it; in the other rounds
        // none was made.
        EXPECT_EQ(CountObjects("WorldRoot"), 0);
        // What the scene owns stays.
        EXPECT_EQ(CountObjects("SceneOrigin"), root == Root::InScene ? 1 : 0);
        EXPECT_EQ(CountObjects("SetOrigin"), root == Root::Set ? 1 : 0);
        // Removes LateOrigin and the root that the scene owned, since the next round's source
        // could find either of them and take it for its own.
        for (auto* c : engine::FindObjectsOfType<vistrel::WorldRootController>()) engine::Destroy(c->gameObject());
        engine::Destroy(rig_->transform()->parent()->gameObject());
        clock_.Step();
    }
}

TEST_F(NrealTest, TheRGBCameraUnderTheRigCarriesTheProjectionAndThePoseOnTheHead) {
    engine::ScopedCapture log;
    QuietCamera(4, 2);
    configure_ = [](NrealFrameSource& source) {
        source.CameraNearClipPlane = 0.1f;
        source.CameraFarClipPlane = 50;
    };
    Build();
    engine::Camera* cam = source_->SceneCamera();
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(log->Count(engine::LogLevel::Info, "RGB Camera not found, create from vistrel.NrealFrameSource"), 1u);
    EXPECT_EQ(cam->gameObject()->name(), "RGB Camera");
    EXPECT_EQ(cam->transform()->parent(), rig_->transform());
    EXPECT_FALSE(cam->enabled());  // it draws nothing
    EXPECT_EQ(cam->clearFlags, engine::Camera::ClearFlags::SolidColor);
    EXPECT_EQ(cam->backgroundColor, (engine::Color{0, 0, 0, 1}));
    EXPECT_EQ(cam->nearClipPlane, 0.1f);
    EXPECT_EQ(cam->farClipPlane, 50.f);
    ASSERT_TRUE(cam->projectionMatrix.has_value());
    // The matrix is set on the camera itself and has to equal the one the source reports.
    EXPECT_EQ(*cam->projectionMatrix, source_->RGBCameraProjection());
    const glasses::Pose onHead = device_.camera().poseFromHead;
    // Local values, because the camera is a child of the rig and the rig carries the head pose;
    // the two together give its place in the world.
    EXPECT_EQ(cam->transform()->localPosition(), onHead.position);
    EXPECT_EQ(cam->transform()->localRotation(), onHead.rotation);
    EXPECT_TRUE(source_->IsValidCamera(cam));
    EXPECT_EQ(CountObjects("RGB Camera"), 1);
    // The camera hangs under the rig and not under the source, so it does not go with the source's
    // object. The source has to destroy it itself, and the rig, which stays, must be left without
    // it.
    DestroySource();
    EXPECT_EQ(CountObjects("RGB Camera"), 0);
}

TEST_F(NrealTest, OnlyACameraOfItsOwnUnderTheRigIsValid) {
    QuietCamera(4, 2);
    engine::Camera *center = nullptr, *own = nullptr, *elsewhere = nullptr;
    // Runs inside Build, because rig_ does not exist before that and the cameras have to be in
    // place before assembly.
    configure_ = [&](NrealFrameSource&) {
        auto camera = [&](const char* name, engine::Transform* parent) {
            auto* go = engine::GameObject::Create(name);
            if (parent) go->transform()->SetParent(parent, false);
            return go->AddComponent<engine::Camera>();
        };
        center = camera("CenterCamera", rig_->transform());
        // Being handed to SetCameras is what rules these three out. "Own" is a child of the rig
        // just as they are and differs in not being one of the rig's cameras.
        rig_->SetCameras(center, camera("LeftCamera", rig_->transform()), camera("RightCamera", rig_->transform()));
        own = camera("Own", rig_->transform());
        elsewhere = camera("Elsewhere", nullptr);
    };
    Build();
    const struct {
        const char* what;
        engine::Camera* cam;
        bool valid;
    } cases[] = {{"the rig's centre camera", center, false}, {"the rig's left camera", rig_->leftCamera(), false},
                 {"a camera of its own under the rig", own, true}, {"a camera elsewhere", elsewhere, false},
                 {"no camera", nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(source_->IsValidCamera(c.cam), c.valid) << c.what;
}

TEST_F(NrealTest, ASceneCameraSetBeforeAssemblyIsKeptWhenValid) {
    for (bool valid : {true, false}) {
        SCOPED_TRACE(valid ? "valid" : "invalid");
        QuietCamera(4, 2);
        engine::Camera* given = nullptr;
        configure_ = [&](NrealFrameSource& source) {
            auto* go = engine::GameObject::Create("Given");
            // The parent is the one difference between the rounds: under the rig the camera is
            // valid, at the scene root it is not.
            if (valid) go->transform()->SetParent(rig_->transform(), false);
            given = go->AddComponent<engine::Camera>();
            source.SetSceneCamera(given);
        };
        Build();
        // An invalid camera does not stop the assembly: the source passes it over and makes an
        // "RGB Camera" of its own, hence the count of 1 in that round.
        EXPECT_EQ(source_->SceneCamera() == given, valid);
        EXPECT_EQ(CountObjects("RGB Camera"), valid ? 0 : 1);
        // The pose on the head goes to whichever camera the source carries.
        EXPECT_EQ(source_->SceneCamera()->transform()->localPosition(), device_.camera().poseFromHead.position);
        DestroySource();
        // The given camera belongs to the scene, so it outlives the source and is removed here. In
        // the valid round it is a child of the rig, so it has to go before the rig does.
        engine::Destroy(given->gameObject());
        engine::Destroy(rig_->transform()->parent()->gameObject());
        clock_.Step();
    }
}

// Run under ThreadSanitizer too (scripts/test-tsan): the camera thread streams as fast as
// it can while the main thread hands frames over and renews the pool.
TEST_F(NrealTest, StreamingFastWhileTheMainThreadHandsOver) {
    auto settings = device_.camera();
    settings.width = 320;
    settings.height = 240;
    settings.framesPerSecond = 2000;
    device_.SetCamera(settings);
    Build(true);
    int step = 0;
    // No pause here: the main thread hands over as fast as it can while the camera streams.
    ASSERT_TRUE(clock_.StepUntil(
        [&] {
            // Reads as 2 + ((step / 50) % 3): step 50 gives 3 buffers, 100 gives 4, 150 gives 2,
            // and so on. The pool is thus renewed with a changing size while frames are being
            // written and handed over, and the size does not fall below 2.
            if (++step % 50 == 0) source_->SetBufferCapacity(2 + step / 50 % 3);
            return session_->FramesReceived() >= 200;
        },
        std::numeric_limits<int>::max(), 240));
    // The source counts a frame when it arrives, before the hand-over, and may replace it while it
    // waits, so its count is at least that of the session.
    EXPECT_GE(source_->ReceivedFrameCount(), 200);
    // Ends the streaming while the source still exists, so that no frame comes in during the
    // teardown.
    source_->nrCamera()->Stop();
}

// The walk starts when the glasses' camera does, not when the app did, and each image comes
// with the capture time and the pose recorded with it, also once the walk starts over; when
// the replay ends the head stays where it was.
TEST_F(NrealTest, AReplayedWalkArrivesWithTheRecordedPoseAndCaptureTimeOfEachImage) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "walk.hvrec";
    vistrel::RecordingHeader header;
    header.width = 8;
    header.height = 4;
    header.intrinsics = {10, 10, 4, 2};
    constexpr std::uint64_t kFirst = 1'000'000'000ull, kStep = 100'000'000ull;  // 10 frames a second
    // Position and angle both change with the index, so a pose that belongs to a neighbouring
    // image would be noticed.
    auto recordedPose = [](std::uint64_t i) {
        return vistrel::Pose{{static_cast<float>(i), 1, -static_cast<float>(i)},
                             glm::angleAxis(glm::radians(10.f * i), engine::Vector3{0, 1, 0})};
    };
    {
        // The writer lives in a block of its own, so it is finished and destroyed before the
        // reader opens the same file.
        auto writer = vistrel::RecordingWriter::Create(path, header);
        ASSERT_TRUE(writer.HasValue()) << writer.GetError();
        for (std::uint64_t i = 0; i < 4; ++i) {
            vistrel::RecordedFrameInfo info;
            info.timestampNs = kFirst + i * kStep;
            info.devicePose = recordedPose(i);
            // 8 x 4 luminance pixels make 32 bytes, all set to the frame's index, so one pixel is
            // enough to tell which image arrived.
            ASSERT_TRUE(writer.Value()->Append(info, std::string(32, static_cast<char>(i))).HasValue());
        }
        ASSERT_TRUE(writer.Value()->Finish().HasValue());
    }
    auto reader = vistrel::RecordingReader::Open(path);
    ASSERT_TRUE(reader.HasValue());
    auto replay = vistrel::GlassesReplay::Start(std::shared_ptr<const vistrel::RecordingReader>(std::move(reader.Value())));
    ASSERT_TRUE(replay);
    // Three seconds of the app (the map list) before the AR session opens the camera.
    beforeSource_ = [&] { clock_.StepFrames(180); };
    Build();
    // What each handed-over frame says (the frames themselves would hold the pool's buffers).
    struct Seen {
        std::uint64_t ts;
        std::uint8_t pixel;
        vistrel::Pose pose;
    };
    std::vector<Seen> frames;
    ASSERT_TRUE(WaitForCamera([&] {
        const auto& f = session_->LatestFrame();
        // There is no buffer before the first hand-over. After that the same frame is seen on each
        // step until a newer one comes, so a frame is noted when its timestamp changes.
        if (f.image().buffer() && (frames.empty() || frames.back().ts != f.timestampNs()))
            frames.push_back({f.timestampNs(), f.image().buffer()->data()[0], f.devicePose()});
        return frames.size() >= 8;
    }));
    // Had the walk run since the app started, the three seconds before the source was made would
    // be 30 intervals of 0.1 seconds, and the first timestamp would be near kFirst + 30 * kStep.
    EXPECT_EQ(frames.front().ts, kFirst) << "the walk begins at its first frame";
    const std::uint64_t loop = 4 * kStep;  // the next round one frame interval after the last frame
    for (const auto& f : frames) {
        const std::uint64_t ts = f.ts;
        SCOPED_TRACE(ts);
        // Has to come before the subtraction below, which is unsigned and would wrap round for a
        // smaller timestamp.
        ASSERT_GE(ts, kFirst);
        ASSERT_EQ((ts - kFirst) % kStep, 0u) << "a recorded capture time";
        // The operators run from left to right: for kFirst + 5 * kStep, 500'000'000 % 400'000'000
        // is 100'000'000, and divided by kStep that is 1, the second image in its second round.
        const std::uint64_t i = (ts - kFirst) % loop / kStep;
        EXPECT_EQ(f.pixel, i) << "the image of that capture time";
        const vistrel::Pose truth = recordedPose(i);
        EXPECT_LT(glm::length(f.pose.position - truth.position), 1e-5f);
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared and its sign is ignored.
        EXPECT_GT(std::fabs(glm::dot(f.pose.rotation, truth.rotation)), 0.99999f);
    }
    // Eight different frames in rising order reach at least kFirst + 7 * kStep, well past the four
    // of the first round.
    EXPECT_GT(frames.back().ts, kFirst + loop) << "the walk starts over";

    // Destroying the replay ends the walk. The position is read after that, and a further second
    // of steps must not change it.
    replay.reset();
    const engine::Vector3 there = rig_->transform()->position();
    clock_.StepFrames(60);
    EXPECT_EQ(rig_->transform()->position(), there) << "the head stays still once the walk ends";
}

}  // namespace
