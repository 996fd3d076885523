#pragma once
// The glasses session: the component of the session rig that drives the (simulated)
// glasses once per frame. Each update it moves the status on, samples the head pose while
// running and places its camera rig there.
//
// Status, by moment:
//   NotStarted    from creation until the component is first enabled
//   Initialising  when enabled; waits for the device to be connected and ready
//                 (statusText says what it waits for); again when a running device is
//                 unplugged
//   Running       the device is connected and ready; the head pose is sampled each update
//   Stopped       when disabled (deactivated or destroyed); enabling it again initialises
// After each update (whatever the status) the updater's after-update event is raised.
// The first status change happens in the session's first update, the frame after it was
// enabled, at the earliest.
#include "engine/object.h"
#include "glasses/pose.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glasses {

class HeadPoseTracker;

enum class SessionStatus { NotStarted, Initialising, Running, Stopped };

// "not started", "initialising", "running", "stopped".
std::string_view SessionStatusText(SessionStatus status);

class Session : public engine::Component {
public:
    SessionStatus status() const { return status_; }
    bool isRunning() const { return status_ == SessionStatus::Running; }
    // What an initialising session waits for ("the glasses are not connected", "the glasses
    // are starting"); empty in every other status.
    const std::string& statusText() const { return statusText_; }

    // The head pose sampled by this frame's update; nothing unless the session is running.
    std::optional<Pose> headPose() const { return headPose_; }
    // The camera rig among the session's children when it was created, or null.
    HeadPoseTracker* cameraRig() const { return rig_.get(); }

    // The first session, in the order they were enabled, that is enabled and active; null
    // when there is none.
    static Session* Active();

    void OnCreate() override;
    void OnEnable() override;
    void OnUpdate() override;
    void OnDisable() override;

private:
    void Step();
    void SetStatus(SessionStatus status, std::string text);

    SessionStatus status_ = SessionStatus::NotStarted;
    std::string statusText_;
    std::optional<Pose> headPose_;
    std::optional<double> readyAt_;  // device clock time at which a start completes
    engine::Ref<HeadPoseTracker> rig_;
};

}  // namespace glasses
