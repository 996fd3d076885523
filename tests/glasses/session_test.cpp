/*
 * Takes a Session through its states with a device the tests control and a clock they step, and
 * checks its status, text, head pose and camera rig. Enabling a session brings it to Initialising;
 * it then needs a step with a connected device whose start-up delay has passed before it runs and
 * has a pose. Losing the device takes it back to Initialising, while disabling it takes it to
 * Stopped.
 */
#include "glasses/session.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/rig_template.h"
#include "glasses_fixture.h"

namespace {

using glasses::Pose;
using glasses::Session;
using glasses::SessionStatus;

class SessionTest : public testsupport::GlassesTest {
protected:
    // Keeps the root in rig_ so that a test can switch the whole rig off and on.
    Session* MakeRig() {
        rig_ = glasses::SessionRigTemplate().Instantiate();
        return rig_->GetComponent<Session>();
    }
    engine::GameObject* rig_ = nullptr;
};

TEST_F(SessionTest, IsNotStartedUntilEnabledAndRunsAtItsFirstUpdateWithAConnectedDevice) {
    auto* holder = engine::GameObject::Create("holder");
    // Switched off before the component is added, as an enabled session would already have left
    // NotStarted.
    holder->SetActive(false);
    auto* session = holder->AddComponent<Session>();
    EXPECT_EQ(session->status(), SessionStatus::NotStarted);
    EXPECT_EQ(Session::Active(), nullptr);

    holder->SetActive(true);
    EXPECT_EQ(session->status(), SessionStatus::Initialising);
    EXPECT_EQ(session->statusText(), "the glasses are starting");
    EXPECT_EQ(Session::Active(), session);

    clock_.Step();
    EXPECT_EQ(session->status(), SessionStatus::Running);
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(session->statusText(), "");
}

TEST_F(SessionTest, StopsWhenDisabledAndInitialisesAgainWhenEnabled) {
    Session* session = MakeRig();
    clock_.Step();
    ASSERT_TRUE(session->isRunning());

    rig_->SetActive(false);
    EXPECT_EQ(session->status(), SessionStatus::Stopped);
    EXPECT_FALSE(session->headPose().has_value());
    EXPECT_EQ(Session::Active(), nullptr);
    // The device is still connected, so this step would start a session that was merely
    // initialising.
    clock_.Step();
    EXPECT_EQ(session->status(), SessionStatus::Stopped) << "a disabled session is not updated";

    rig_->SetActive(true);
    EXPECT_EQ(session->status(), SessionStatus::Initialising);
    clock_.Step();
    EXPECT_TRUE(session->isRunning());
}

TEST_F(SessionTest, WaitsForTheDeviceToBeConnectedAndFallsBackWhenItIsUnplugged) {
    device_.SetConnected(false);
    Session* session = MakeRig();
    // More than the one step that is enough with a connected device, so the status is due to the
    // missing device.
    clock_.StepFrames(3);
    EXPECT_EQ(session->status(), SessionStatus::Initialising);
    EXPECT_EQ(session->statusText(), "the glasses are not connected");
    EXPECT_FALSE(session->headPose().has_value());

    device_.SetConnected(true);
    clock_.Step();
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(session->headPose().has_value());

    device_.SetConnected(false);
    clock_.Step();
    EXPECT_EQ(session->status(), SessionStatus::Initialising);
    EXPECT_EQ(session->statusText(), "the glasses are not connected");
    EXPECT_FALSE(session->headPose().has_value()) << "no head pose while unplugged";
}

TEST_F(SessionTest, ADeviceStartUpDelayKeepsTheSessionInitialisingForThatTime) {
    device_.SetStartupSeconds(0.5);
    Session* session = MakeRig();
    clock_.StepFrames(15);  // a quarter second of stepped time
    EXPECT_EQ(session->status(), SessionStatus::Initialising);
    EXPECT_EQ(session->statusText(), "the glasses are starting");
    // 60 frames are a second, twice the delay, so the cap leaves room; the time check below is a
    // lower bound and does not pin the exact frame.
    EXPECT_TRUE(clock_.StepUntil([&] { return session->isRunning(); }, 60));
    EXPECT_GE(engine::Time::realtimeSinceStartup(), 0.5);
}

TEST_F(SessionTest, SamplesTheHeadMotionEachFrameAndMovesTheCameraRig) {
    // Position and yaw both change with time, so a pose sampled for another moment would not
    // match.
    device_.SetHeadMotion([](double t) {
        return Pose{{static_cast<float>(t), 1.5f, 0}, engine::EulerToQuaternion({0, static_cast<float>(10 * t), 0})};
    });
    Session* session = MakeRig();
    EXPECT_FALSE(session->headPose().has_value()) << "nothing before the session runs";
    for (int i = 0; i < 3; ++i) {
        clock_.Step();
        // Read after the step, this is still the time of the frame just run, at which the session
        // has to have sampled the motion.
        const double now = engine::Time::realtimeSinceStartup();
        ASSERT_TRUE(session->headPose().has_value());
        const Pose expected = device_.HeadPoseAt(now);
        EXPECT_EQ(*session->headPose(), expected);
        auto* rig = session->cameraRig();
        ASSERT_NE(rig, nullptr);
        EXPECT_EQ(rig->transform()->localPosition(), expected.position);
        EXPECT_EQ(rig->transform()->localRotation(), expected.rotation);
        const engine::Vector3 centre = rig->centerCamera()->transform()->position();
        EXPECT_NEAR(centre.x, static_cast<float>(now), 1e-5);
        EXPECT_NEAR(centre.y, 1.5f, 1e-5);
    }
}

TEST_F(SessionTest, AStillHeadReplacesAMotion) {
    // If this motion were still in use, x would be the time and not 0.
    device_.SetHeadMotion([](double t) { return Pose{{static_cast<float>(t), 0, 0}}; });
    const Pose still{{0, 1.7f, -2}, engine::EulerToQuaternion({0, 90, 0})};
    device_.SetHeadPose(still);
    Session* session = MakeRig();
    clock_.StepFrames(2);
    EXPECT_EQ(*session->headPose(), still);
}

// These are the names of the states; a session's own statusText() gives a reason instead and is
// empty while it runs.
TEST(SessionStatusText, NamesEveryStatus) {
    EXPECT_EQ(glasses::SessionStatusText(SessionStatus::NotStarted), "not started");
    EXPECT_EQ(glasses::SessionStatusText(SessionStatus::Initialising), "initialising");
    EXPECT_EQ(glasses::SessionStatusText(SessionStatus::Running), "running");
    EXPECT_EQ(glasses::SessionStatusText(SessionStatus::Stopped), "stopped");
}

}  // namespace
