/*
 * Finds the transform of the wearer's viewpoint by going from the first enabled Input to its
 * session, that session's camera rig and the rig's centre camera. Enabling and disabling maintain
 * a shared list in order of enabling, which Current reads.
 */
#include "glasses/input.h"

#include "engine/camera.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/session.h"

#include <algorithm>
#include <string>
#include <vector>

namespace glasses {

namespace {
constexpr std::string_view kNotSetUp = "glasses input is not set up: ";

std::vector<Input*>& Enabled() {
    static std::vector<Input*> inputs;
    return inputs;
}

Result<engine::Transform*> NotSetUp(std::string_view why) {
    return Result<engine::Transform*>::Fail(std::string(kNotSetUp) + std::string(why));
}
}  // namespace

Input* Input::Current() { return Enabled().empty() ? nullptr : Enabled().front(); }

void Input::OnEnable() { Enabled().push_back(this); }

void Input::OnDisable() { std::erase(Enabled(), this); }

Session* Input::session() {
    // Looked up only while the reference is empty, so an input keeps its session even if another
    // becomes active later.
    if (!session_) session_ = Session::Active();
    return session_.get();
}

Result<engine::Transform*> Input::CenterCameraTransform() {
    Input* input = Current();
    if (!input) return NotSetUp("no input rig is enabled");
    Session* session = input->session();
    if (!session) return NotSetUp("no glasses session is loaded");
    if (!session->isRunning()) {
        std::string why = "the glasses session is ";
        why += SessionStatusText(session->status());
        if (!session->statusText().empty()) why += " (" + session->statusText() + ")";
        return NotSetUp(why);
    }
    HeadPoseTracker* rig = session->cameraRig();
    // A missing rig and a rig without a centre camera end in the same reason.
    engine::Camera* center = rig ? rig->centerCamera() : nullptr;
    if (!center) return NotSetUp("the session rig has no centre camera");
    return Result<engine::Transform*>::Ok(center->transform());
}

}  // namespace glasses
