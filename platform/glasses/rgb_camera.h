#pragma once
// The glasses' RGB camera and the SDK's per-frame queries.
//
// RGBCameraView: created with an image format; Play starts the camera's own thread, which
// delivers raw frames at the device's camera rate through OnRawDataUpdate (on that
// thread); Stop (and destruction) joins it. Frames come from the device's camera source:
// the frames function the device was given (a replayed walk, say) or generated images.
// While the device is unplugged the camera delivers nothing and resumes when it is plugged
// in again.
//
// Frame: the eye projection matrices (available once a session runs), the eye poses
// relative to the head (the RGB camera's among them) and the head pose with its ready flag.
// Updater: the after-update event, raised once per frame after the session's update.
#include "engine/event.h"
#include "engine/math.h"
#include "glasses/pose.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace glasses {

enum class CameraImageFormat { YUV_420_888 = 0, RGB_888 = 1 };

struct RawFrame {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint64_t timestampNs = 0;
    std::uint64_t textureHandle = 0;
};

// Row-major 3x3: [0,0] fx, [1,1] fy, [0,2] cx, [1,2] cy.
struct NativeMat3f {
    float m[3][3] = {};
    float operator()(int row, int column) const { return m[row][column]; }
};

class RGBCameraView {
public:
    explicit RGBCameraView(CameraImageFormat format);
    virtual ~RGBCameraView();
    RGBCameraView(const RGBCameraView&) = delete;
    RGBCameraView& operator=(const RGBCameraView&) = delete;

    CameraImageFormat format() const { return format_; }
    void Play();
    // Joins the camera thread: no callback runs once it returns. Not from the callback.
    void Stop();
    bool isPlaying() const { return thread_.joinable(); }
    // The announced image size.
    int width() const;
    int height() const;
    // Frames delivered so far.
    std::uint64_t framesDelivered() const { return delivered_.load(); }

    static NativeMat3f GetRGBCameraIntrinsicMatrix();

protected:
    // Called on the camera thread for each frame.
    virtual void OnRawDataUpdate(const RawFrame& frame) {}

private:
    void Run();
    CameraImageFormat format_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> delivered_{0};
};

struct EyeProjectMatrixData {
    engine::Matrix4 LEyeMatrix{1}, REyeMatrix{1}, RGBEyeMatrix{1};
};
struct EyePoseData {
    Pose LEyePose, REyePose, RGBEyePose;
};

class Frame {
public:
    // The projections for the planes; `available` is false until a session runs.
    static EyeProjectMatrixData GetEyeProjectMatrix(bool& available, float znear, float zfar);
    static EyePoseData EyePoseFromHead();
    // The head pose of this frame; false (pose untouched) when it is not known yet.
    static bool GetHeadPoseByTime(Pose& pose);
    // The head pose when the RGB camera captured the frame of `timestampNs`, where the
    // device knows it, else this frame's; false (pose untouched) while the head pose of this
    // frame is not known yet.
    static bool GetHeadPoseByTime(Pose& pose, std::uint64_t timestampNs);
    // Whether the active session is running.
    static bool SessionRunning();
};

class Updater {
public:
    static engine::Event<>& OnAfterUpdate();
};

}  // namespace glasses
