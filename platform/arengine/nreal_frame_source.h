#pragma once
// The frame source of the glasses: it opens the glasses' RGB camera, copies each new image
// into a pooled buffer on the camera's thread and, after the glasses' own update on the
// main thread, hands the newest pending image to the session with the RGB camera's pose
// (the head pose when the image was captured, as the glasses know it, times the camera's pose
// on the head; the head pose of that moment where they do not).
//
// Threads: OnCameraFrameReceived runs on the camera thread, OnNrealPostUpdate and every
// setter on the main thread. They share the pending frame and the pool; both are
// exchanged under one lock that is held only for the exchange (never for a copy, a hand
// over or a log), so the camera never waits for the session. One frame is pending at a
// time and a newer one replaces it; buffers come from a bounded pool, allocated once.
// Messages of the camera thread (the size check's warning and error) are logged by the
// main thread at its next hand-over step.
//
// Settings (EnableColorInput, the clip planes) are read when the source assembles and
// when frames arrive; set them before the session assembles.
//
// The source also gives the session its origin (a WorldRootController, made as a "WorldRoot"
// object when the scene has none) and a scene camera under the glasses' camera rig (made as
// a disabled "RGB Camera" object) that carries the RGB camera's projection and its pose on
// the head. Objects the source made go with it.
#include "arengine/ar_session.h"
#include "arengine/frame.h"
#include "arengine/world_root_controller.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/routine.h"
#include "glasses/pose.h"
#include "glasses/rgb_camera.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace glasses {
class HeadPoseTracker;
}

namespace vistrel {

class NrealFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.NrealFrameSource";

    float CameraNearClipPlane = 0.3f;
    float CameraFarClipPlane = 1000;
    bool EnableColorInput = false;

    // The RGB camera device: the glasses' camera view in YUV_420_888 whose raw frames go
    // to FrameUpdate (on the camera thread) when it is set.
    class NRCenterCameraDevice : public glasses::RGBCameraView {
    public:
        NRCenterCameraDevice() : RGBCameraView(glasses::CameraImageFormat::YUV_420_888) {}
        ~NRCenterCameraDevice() override { Stop(); }
        // Set before Play and cleared after Stop.
        std::function<void(const glasses::RawFrame&)> FrameUpdate;

    protected:
        void OnRawDataUpdate(const glasses::RawFrame& frame) override {
            if (FrameUpdate) FrameUpdate(frame);
        }
    };

    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override;
    bool IsHMD() const { return true; }
    bool IsCameraUnderControl() const { return false; }
    // The scene object of the world root, or null.
    engine::GameObject* Origin() const;
    // Without a rig, null; otherwise a new disabled "RGB Camera" under the rig.
    engine::Camera* PickCamera() override;
    // A camera of its own under the rig: a child of the rig that is none of its cameras.
    bool IsValidCamera(const engine::Camera* cam) const override;
    int BufferCapacity() const override;
    void SetBufferCapacity(int capacity);

    int ReceivedFrameCount() const { return received_.load(); }
    std::optional<glasses::Pose> RGBCameraPose() const { return rgbCameraPose_; }
    // The RGB camera's projection for the clip planes, once the glasses gave it.
    const engine::Matrix4& RGBCameraProjection() const { return projection_; }
    bool assembled() const { return assembled_; }
    std::size_t bufferSize() const;
    // The pool's capacity; 0 before the first frame.
    std::size_t poolCapacity() const;
    bool hasPendingFrame() const;
    NRCenterCameraDevice* nrCamera() const { return nrCamera_.get(); }

    // The rig: set, else the first glasses head-pose tracker in the loaded scenes. The
    // setter is ignored once the source is assembled.
    glasses::HeadPoseTracker* CameraRig() const;
    void SetCameraRig(glasses::HeadPoseTracker* rig);
    // The session's origin: set, else the first WorldRootController in the loaded scenes
    // when the source was created; from assembly on, the one it found or made. The setter is
    // ignored once the source is assembled.
    WorldRootController* WorldRoot() const { return worldRoot_.get(); }
    void SetWorldRoot(WorldRootController* root);

    // Camera thread (or a test). Throws std::logic_error (the frame is dropped) when a
    // colour image has the wrong size.
    void OnCameraFrameReceived(const glasses::RawFrame& nrFrame);
    // Main thread, after the glasses' update.
    void OnNrealPostUpdate();

    void OnCreate() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    Availability OnAssemble() override;

private:
    struct Pending {
        std::shared_ptr<Buffer> buffer;
        PixelFormat format = PixelFormat::Gray;
        int width = 0, height = 0;
        std::uint64_t timestampNs = 0;
    };
    engine::Routine InitializeCamera(engine::Ref<engine::Camera> rgbCamera);
    void SetupOriginUsingWorldRoot();
    // Keeps the rig set, else takes the one found at creation, else the first in the scenes.
    void SetupCameraRig();
    void HandOver(Pending& frame, const glasses::Pose& pose, MotionTrackingStatus status);
    void Note(engine::LogLevel level, std::string text);
    void StopCamera();

    std::unique_ptr<NRCenterCameraDevice> nrCamera_;
    engine::Ref<glasses::HeadPoseTracker> cameraRig_, cameraRigCache_;
    engine::Ref<WorldRootController> worldRoot_, worldRootCache_;
    // Made by this source, destroyed with it.
    engine::Ref<engine::GameObject> worldRootObject_, cameraObject_;
    bool assembled_ = false;
    std::optional<bool> isAvailable_;
    std::optional<glasses::Pose> rgbCameraPose_;
    engine::Matrix4 projection_{1};
    int width_ = 0, height_ = 0;
    std::atomic<int> received_{0};
    std::uint64_t curTimestamp_ = 0;  // camera thread only

    // Guarded by mutex_: the pool, its block size, the pending frame, the capacity and
    // the camera thread's messages.
    mutable std::mutex mutex_;
    std::shared_ptr<BufferPool> bufferPool_;
    std::size_t bufferSize_ = 0;
    int capacity_ = -1;  // -1: the base's
    std::optional<Pending> newFrame_;
    std::vector<std::pair<engine::LogLevel, std::string>> messages_;
};

}  // namespace vistrel
