/*
 * Holds the simulated glasses' state behind one mutex. Setters replace values or callbacks under
 * the lock, and getters return copies. Callbacks are kept as shared pointers to constant
 * functions, so a reader can take its own reference under the lock and call the function after
 * releasing it.
 */
#include "glasses/simulated_device.h"

namespace glasses {

SimulatedDevice& SimulatedDevice::Instance() {
    static SimulatedDevice device;
    return device;
}

void SimulatedDevice::Reset() {
    std::lock_guard lock(mutex_);
    connected_ = true;
    startupSeconds_ = 0;
    stillPose_ = Pose{};
    motion_.reset();
    capturePoses_.reset();
    clock_ = 0;
    camera_ = CameraSettings{};
    cameraFrames_.reset();
}

SimulatedDevice::CameraSettings SimulatedDevice::camera() const {
    std::lock_guard lock(mutex_);
    return camera_;
}

void SimulatedDevice::SetCamera(const CameraSettings& settings) {
    std::lock_guard lock(mutex_);
    camera_ = settings;
}

void SimulatedDevice::SetCameraFrames(CameraFrames frames) {
    std::lock_guard lock(mutex_);
    // An empty function is stored as a null pointer, so readers need only test the pointer.
    cameraFrames_ = frames ? std::make_shared<const CameraFrames>(std::move(frames)) : nullptr;
}

std::shared_ptr<const SimulatedDevice::CameraFrames> SimulatedDevice::cameraFrames() const {
    std::lock_guard lock(mutex_);
    return cameraFrames_;
}

bool SimulatedDevice::connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

void SimulatedDevice::SetConnected(bool connected) {
    std::lock_guard lock(mutex_);
    connected_ = connected;
}

double SimulatedDevice::startupSeconds() const {
    std::lock_guard lock(mutex_);
    return startupSeconds_;
}

void SimulatedDevice::SetStartupSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    // Negative values become 0, and so does NaN, because it fails the comparison.
    startupSeconds_ = seconds > 0 ? seconds : 0;
}

void SimulatedDevice::SetHeadPose(const Pose& pose) {
    std::lock_guard lock(mutex_);
    stillPose_ = pose;
    // HeadPoseAt prefers a motion over the still pose, so an old motion would hide the new pose.
    motion_.reset();
}

void SimulatedDevice::SetHeadMotion(HeadMotion motion) {
    std::lock_guard lock(mutex_);
    motion_ = motion ? std::make_shared<const HeadMotion>(std::move(motion)) : nullptr;
}

Pose SimulatedDevice::HeadPoseAt(double seconds) const {
    std::shared_ptr<const HeadMotion> motion;
    {
        std::lock_guard lock(mutex_);
        if (!motion_) return stillPose_;
        // The copied pointer keeps the motion alive if another thread replaces it during the call.
        // Calling it unlocked also lets the motion use this device's own members, which would
        // otherwise lock the same non-recursive mutex twice.
        motion = motion_;
    }
    return (*motion)(seconds);
}

double SimulatedDevice::clockSeconds() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void SimulatedDevice::SetClockSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    clock_ = seconds;
}

void SimulatedDevice::SetCapturePoses(CapturePoses poses) {
    std::lock_guard lock(mutex_);
    capturePoses_ = poses ? std::make_shared<const CapturePoses>(std::move(poses)) : nullptr;
}

std::optional<Pose> SimulatedDevice::HeadPoseAtCapture(std::uint64_t timestampNs) const {
    std::shared_ptr<const CapturePoses> poses;
    {
        std::lock_guard lock(mutex_);
        poses = capturePoses_;
    }
    if (!poses) return std::nullopt;
    return (*poses)(timestampNs);
}

}  // namespace glasses
