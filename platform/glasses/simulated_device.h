#pragma once
// The glasses as this build sees them: one process-wide stand-in for the hardware, which a
// test or the app configures (connected or not, how long it takes to get ready, where the
// head is over time). The session component reads it once per frame on the main thread.
//
// Every member locks, and the head motion is called outside the lock, so a camera thread
// that later delivers RGB frames from this device can read the same state while the main
// thread configures it.
#include "glasses/pose.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glasses {

class SimulatedDevice {
public:
    // Where the head is at `seconds` of the device's clock. The session samples it with
    // the engine's real time since start (the stepped time under a manual clock).
    using HeadMotion = std::function<Pose(double seconds)>;

    static SimulatedDevice& Instance();

    // Back to the defaults: connected, ready at once, head still at the origin.
    void Reset();

    bool connected() const;
    // A session that is running goes back to initialising when the device is unplugged,
    // and runs again once it is connected and ready.
    void SetConnected(bool connected);

    // Seconds between a session asking the connected device to start and the device being
    // ready (0: ready at the session's next update).
    double startupSeconds() const;
    void SetStartupSeconds(double seconds);

    // A still head at `pose`; replaces any motion.
    void SetHeadPose(const Pose& pose);
    // A head that moves as `motion` says; null makes it still at the last SetHeadPose.
    void SetHeadMotion(HeadMotion motion);
    Pose HeadPoseAt(double seconds) const;

    // The device's clock as the session last read it (seconds, the engine's real time since
    // start), for the camera thread: a replay paces its frames by it, so the frames and the
    // head keep one time.
    double clockSeconds() const;
    void SetClockSeconds(double seconds);

    // Where the head was when the RGB camera captured the frame of a timestamp, for a device
    // that knows it (a replayed walk: the pose recorded with the frame); nothing otherwise.
    using CapturePoses = std::function<std::optional<Pose>(std::uint64_t timestampNs)>;
    void SetCapturePoses(CapturePoses poses);
    std::optional<Pose> HeadPoseAtCapture(std::uint64_t timestampNs) const;

    // The RGB camera. Each camera period the camera frames function, when one is set, is
    // asked for a frame (`index` counts the periods from 0 since Play): it fills `bytes` and
    // `timestampNs` and returns false when it has no new frame (the camera then skips the
    // period). Without one the
    // camera generates YUV_420_888 images of the announced size (timestamps: the stream's
    // clock).
    using CameraFrames = std::function<bool(std::uint64_t index, std::vector<std::uint8_t>& bytes,
                                            std::uint64_t& timestampNs)>;
    struct CameraSettings {
        int width = 1280, height = 720;
        double framesPerSecond = 30;
        float fx = 1000, fy = 1000, cx = 640, cy = 360;
        // The RGB camera relative to the head.
        Pose poseFromHead{{0.03f, 0.02f, 0.01f}};
    };
    CameraSettings camera() const;
    void SetCamera(const CameraSettings& settings);
    void SetCameraFrames(CameraFrames frames);
    std::shared_ptr<const CameraFrames> cameraFrames() const;

private:
    SimulatedDevice() = default;
    CameraSettings camera_;
    std::shared_ptr<const CameraFrames> cameraFrames_;

    mutable std::mutex mutex_;
    bool connected_ = true;
    double startupSeconds_ = 0;
    Pose stillPose_;
    std::shared_ptr<const HeadMotion> motion_;
    std::shared_ptr<const CapturePoses> capturePoses_;
    double clock_ = 0;
};

}  // namespace glasses
