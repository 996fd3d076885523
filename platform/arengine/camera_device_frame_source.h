#pragma once
// A real camera through V4L2 (libv4l2, which also converts the device's pixel formats).
//
// Contract:
//   CheckAvailability  available when DevicePath opens as a V4L2 capture device; otherwise
//                      the reason ("no camera device at /dev/video0: No such file ...").
//   Assembling         opens the device, asks for I420 at the current configuration
//                      (default: the first listed size at least 1280 wide, else the widest),
//                      applies FocusMode where the device has focus controls, and starts a
//                      capture thread. That thread only reads images into pooled buffers;
//                      the per-frame hook hands the newest one to the session on the main
//                      thread and drops older ones.
//   Frames carry no device pose (identity) and tracking Limited: a bare camera does not know
//   where it is, but its frames can still be localized.
#include "arengine/ar_session.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace vistrel {

enum class CameraDeviceFocusMode { Normal = 0, Continousauto = 2, Infinity = 3, Macro = 4, Medium = 5 };

class CameraDeviceFrameSource : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.CameraDeviceFrameSource";

    std::string DevicePath = "/dev/video0";
    CameraDeviceFocusMode FocusMode = CameraDeviceFocusMode::Continousauto;

    ~CameraDeviceFrameSource() override;
    std::string_view TypeName() const override { return kTypeName; }
    Availability CheckAvailability() override;
    std::vector<CameraConfiguration> Configurations() const override;
    bool SetConfiguration(const CameraConfiguration& c) override;
    std::optional<CameraConfiguration> CurrentConfiguration() const override { return current_; }

    void OnUpdate() override;

protected:
    Availability OnAssemble() override;
    void OnDisassemble() override;

private:
    void StartCapture();
    void StopCapture();
    void CaptureLoop();
    void ApplyFocus();

    int fd_ = -1;
    std::vector<CameraConfiguration> configurations_;
    std::optional<CameraConfiguration> current_;
    std::unique_ptr<BufferPool> pool_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::shared_ptr<Buffer> pending_;
    std::uint64_t pendingNs_ = 0;
    std::size_t index_ = 0;
};

}  // namespace vistrel
