/*
 * Drives the glasses from the engine's component hooks. Enabling a session lists it and sets it to
 * wait; each update then passes the engine time to the simulated device, checks the connection,
 * waits out the startup time and, once running, samples the head pose and hands it to the camera
 * rig. Disabling unlists the session and drops its pose and deadline.
 */
#include "glasses/session.h"

#include "glasses/rgb_camera.h"

#include "engine/engine.h"
#include "glasses/head_pose_tracker.h"
#include "glasses/simulated_device.h"

#include <algorithm>

namespace glasses {

namespace {
constexpr std::string_view kNotConnected = "the glasses are not connected";
constexpr std::string_view kStarting = "the glasses are starting";

// Only sessions between their enable and disable hooks are listed, so every pointer here
// is to a live component.
std::vector<Session*>& Enabled() {
    static std::vector<Session*> sessions;
    return sessions;
}
}  // namespace

std::string_view SessionStatusText(SessionStatus status) {
    switch (status) {
        case SessionStatus::NotStarted: return "not started";
        case SessionStatus::Initialising: return "initialising";
        case SessionStatus::Running: return "running";
        case SessionStatus::Stopped: return "stopped";
    }
    return "unknown";
}

Session* Session::Active() { return Enabled().empty() ? nullptr : Enabled().front(); }

// Looked up once, so a tracker added to the hierarchy later is not picked up.
void Session::OnCreate() { rig_ = GetComponentInChildren<HeadPoseTracker>(true); }

void Session::OnEnable() {
    Enabled().push_back(this);
    readyAt_.reset();
    SetStatus(SessionStatus::Initialising, std::string(kStarting));
}

void Session::OnDisable() {
    std::erase(Enabled(), this);
    headPose_.reset();
    readyAt_.reset();
    SetStatus(SessionStatus::Stopped, {});
}

void Session::OnUpdate() {
    Step();
    Updater::OnAfterUpdate().Invoke();
}

void Session::Step() {
    SimulatedDevice& device = SimulatedDevice::Instance();
    const double now = engine::Time::realtimeSinceStartup();
    // Set before the connection check, so the device clock advances even while the glasses are
    // unplugged.
    device.SetClockSeconds(now);
    if (!device.connected()) {
        headPose_.reset();
        readyAt_.reset();
        SetStatus(SessionStatus::Initialising, std::string(kNotConnected));
        return;
    }
    if (status_ == SessionStatus::Initialising) {
        // The deadline is fixed by the first update that finds the device connected: at 10 s with
        // a startup of 2 s it is 12 s, and changing the startup time afterwards does not move it.
        // With a startup of 0 the session runs in this same update.
        if (!readyAt_) readyAt_ = now + device.startupSeconds();
        if (now < *readyAt_) {
            SetStatus(SessionStatus::Initialising, std::string(kStarting));
            return;
        }
        SetStatus(SessionStatus::Running, {});
    }
    if (status_ != SessionStatus::Running) return;
    headPose_ = device.HeadPoseAt(now);
    if (HeadPoseTracker* rig = rig_.get()) rig->ApplyHeadPose(*headPose_);
}

void Session::SetStatus(SessionStatus status, std::string text) {
    status_ = status;
    statusText_ = std::move(text);
}

}  // namespace glasses
