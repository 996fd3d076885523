#pragma once
// The glasses as this build sees them: one process-wide stand-in for the hardware, which a
// test or the app configures (connected or not, how long it takes to get ready, where the
// head is over time). The session component reads it once per frame on the main thread.
//
// Every member locks, and the head motion is called outside the lock, so a camera thread
// that later delivers RGB frames from this device can read the same state while the main
// thread configures it.
#include "glasses/pose.h"

#include <functional>
#include <memory>
#include <mutex>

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

private:
    SimulatedDevice() = default;

    mutable std::mutex mutex_;
    bool connected_ = true;
    double startupSeconds_ = 0;
    Pose stillPose_;
    std::shared_ptr<const HeadMotion> motion_;
};

}  // namespace glasses
