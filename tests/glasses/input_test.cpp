/*
 * Checks how input code reaches the centre camera of the glasses, and the exact error it gets
 * while that is impossible. The answer needs an enabled input rig, a loaded session that has
 * finished starting, and a centre camera on that session's rig; the first thing lacking is the one
 * named. The tests build rigs from templates, change the simulated device and step the clock,
 * since the session changes state with the frames.
 */
#include "glasses/input.h"

#include "engine/camera.h"
#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/rig_template.h"
#include "glasses/session.h"
#include "glasses_fixture.h"

#include <optional>
#include <string>

namespace {

using engine::GameObject;
using glasses::Input;

class InputTest : public testsupport::GlassesTest {
protected:
    // The failure text, or nothing when the accessor answers.
    std::optional<std::string> Failure() {
        auto r = Input::CenterCameraTransform();
        if (r) {
            EXPECT_NE(r.Value(), nullptr) << "a success is never a null transform";
            EXPECT_EQ(r.GetError(), "");
            return std::nullopt;
        }
        // Reading the value of a failure throws instead of giving null, so callers have to test
        // the result first.
        EXPECT_THROW((void)r.Value(), std::bad_optional_access);
        return r.GetError();
    }
    // Walks from the session itself, without Input, so the expected camera is found independently
    // of the code under test.
    engine::Camera* CentreOf(GameObject* sessionRig) {
        return sessionRig->GetComponent<glasses::Session>()->cameraRig()->centerCamera();
    }
};

TEST_F(InputTest, TheCentreCameraAnswersOnlyOnceTheGlassesAreSetUp) {
    EXPECT_EQ(Failure(), "glasses input is not set up: no input rig is enabled");

    GameObject* input = glasses::InputRigTemplate().Instantiate();
    EXPECT_EQ(Failure(), "glasses input is not set up: no glasses session is loaded");

    GameObject* session = glasses::SessionRigTemplate().Instantiate();
    EXPECT_EQ(Failure(), "glasses input is not set up: the glasses session is initialising (the glasses are starting)")
        << "an input rig made before the session rig finds it later";

    // The session needs a frame to leave its starting state; creating the rig is not enough.
    clock_.Step();
    EXPECT_EQ(Failure(), std::nullopt);
    EXPECT_EQ(Input::CenterCameraTransform().Value(), CentreOf(session)->transform());
    // The input rig was made first, so it must have looked the session up later and not just when
    // it was created.
    EXPECT_EQ(input->GetComponent<Input>()->session(), session->GetComponent<glasses::Session>());
}

TEST_F(InputTest, TheCentreCameraFailsWhileTheGlassesAreUnpluggedOrTheSessionIsStopped) {
    glasses::SessionRigTemplate().Instantiate();
    GameObject* sessionRig = engine::FindObjectOfType<glasses::Session>()->gameObject();
    glasses::InputRigTemplate().Instantiate();
    clock_.Step();
    ASSERT_EQ(Failure(), std::nullopt);

    device_.SetConnected(false);
    clock_.Step();
    // Unplugging sends a running session back to initialising, with another reason in the
    // brackets; the same rigs recover one frame after reconnection.
    EXPECT_EQ(Failure(),
              "glasses input is not set up: the glasses session is initialising (the glasses are not connected)");
    device_.SetConnected(true);
    clock_.Step();
    EXPECT_EQ(Failure(), std::nullopt);

    sessionRig->SetActive(false);
    // No step is needed here: deactivating the rig stops the session at once.
    EXPECT_EQ(Failure(), "glasses input is not set up: the glasses session is stopped");
}

TEST_F(InputTest, ASessionRigWithoutACentreCameraNeverAnswers) {
    // A rig with a session and nothing else, so the session can start but has no camera to offer.
    glasses::RigTemplate bare("Bare", [](GameObject& root) { root.AddComponent<glasses::Session>(); });
    bare.Instantiate();
    glasses::InputRigTemplate().Instantiate();
    // The frames let the session finish starting; before that, the error would name the start and
    // not the camera.
    clock_.StepFrames(2);
    EXPECT_EQ(Failure(), "glasses input is not set up: the session rig has no centre camera");
}

TEST_F(InputTest, TheFirstEnabledInputAnswersAndAnotherTakesOverWhenItGoes) {
    GameObject* first = glasses::InputRigTemplate().Instantiate();
    GameObject* second = glasses::InputRigTemplate().Instantiate();
    EXPECT_EQ(Input::Current(), first->GetComponent<Input>());
    first->SetActive(false);
    EXPECT_EQ(Input::Current(), second->GetComponent<Input>());
    // Deactivating took effect immediately above, while a destroyed object is given a frame to go.
    engine::Destroy(second);
    clock_.Step();
    EXPECT_EQ(Input::Current(), nullptr);
    EXPECT_EQ(Failure(), "glasses input is not set up: no input rig is enabled");
}

TEST_F(InputTest, TheCentreCameraIsGoneWithItsRig) {
    GameObject* sessionRig = glasses::SessionRigTemplate().Instantiate();
    glasses::InputRigTemplate().Instantiate();
    clock_.Step();
    ASSERT_EQ(Failure(), std::nullopt);
    engine::Destroy(sessionRig);
    clock_.Step();
    // A destroyed session counts as not loaded, unlike a deactivated one, which is reported as
    // stopped. The input rig survives, so the error names the session.
    EXPECT_EQ(Failure(), "glasses input is not set up: no glasses session is loaded");
}

}  // namespace
