/*
 * Captures images from a V4L2 device on a thread of its own and emits them as frames on the main
 * thread. OnAssemble checks the device, settles on a size and calls StartCapture, which opens the
 * device, fixes the format, builds the camera model and the buffer pool, and starts CaptureLoop.
 * The loop and OnUpdate meet in a single slot, pending_ with its time, guarded by mutex_.
 * StopCapture joins the thread before anything it uses is closed or replaced, and a change of size
 * goes through the same stop and start.
 */
#include "arengine/camera_device_frame_source.h"

#include "engine/log.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/format.h>

namespace vistrel {
namespace {

int Xioctl(int fd, unsigned long request, void* arg) {
    int r;
    // A signal can interrupt the call before it has done its work, so EINTR means try again; other
    // errors reach the caller as -1 with errno set.
    do r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

std::vector<CameraConfiguration> ListSizes(int fd) {
    std::vector<CameraConfiguration> out;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver fails the call for an index past its last entry, which is how both loops end.
    for (desc.index = 0; Xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            CameraConfiguration c;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) c = {int(size.discrete.width), int(size.discrete.height)};
            else c = {int(size.stepwise.max_width), int(size.stepwise.max_height)};
            // Several pixel formats often offer the same size; 640x480 under two formats is listed
            // once.
            if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    return out;
}

}  // namespace

// Destroying a std::thread that is still joinable ends the program, so the capture is stopped here
// too. This also works when nothing was ever started.
CameraDeviceFrameSource::~CameraDeviceFrameSource() { OnDisassemble(); }

Availability CameraDeviceFrameSource::CheckAvailability() {
    if (fd_ >= 0) return Availability::Yes();
    const int fd = v4l2_open(DevicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Availability::No(fmt::format("no camera device at {}: {}", DevicePath, std::strerror(errno)));
    v4l2_capability cap{};
    // device_caps describes the opened node, while one physical device can have several nodes with
    // different abilities.
    const bool capture = Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && (cap.device_caps & V4L2_CAP_VIDEO_CAPTURE);
    if (capture) configurations_ = ListSizes(fd);
    v4l2_close(fd);
    if (!capture) return Availability::No(fmt::format("{} is not a video capture device", DevicePath));
    return Availability::Yes();
}

std::vector<CameraConfiguration> CameraDeviceFrameSource::Configurations() const { return configurations_; }

bool CameraDeviceFrameSource::SetConfiguration(const CameraConfiguration& c) {
    // The list is filled by CheckAvailability, so before that every size is refused. Without a
    // running capture the choice is just remembered, and OnAssemble keeps it.
    if (std::find(configurations_.begin(), configurations_.end(), c) == configurations_.end()) return false;
    current_ = c;
    if (fd_ >= 0) {
        StopCapture();
        StartCapture();
    }
    return true;
}

Availability CameraDeviceFrameSource::OnAssemble() {
    if (Availability a = CheckAvailability(); !a.available) return a;
    if (!current_ && !configurations_.empty()) {
        // List order decides, not closeness to 1280: with 640x480, 1920x1080, 1280x720 the result
        // is 1920x1080.
        auto it = std::find_if(configurations_.begin(), configurations_.end(),
                               [](const CameraConfiguration& c) { return c.width >= 1280; });
        current_ = it != configurations_.end()
                       ? *it
                       : *std::max_element(configurations_.begin(), configurations_.end(),
                                           [](auto& a, auto& b) { return a.width < b.width; });
    }
    StartCapture();
    // StartCapture returns nothing; a negative fd_ is its sign of failure.
    if (fd_ < 0) return Availability::No(fmt::format("{} could not start capturing", DevicePath));
    return Availability::Yes();
}

void CameraDeviceFrameSource::StartCapture() {
    fd_ = v4l2_open(DevicePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = current_ ? current_->width : 1280;
    fmt.fmt.pix.height = current_ ? current_->height : 720;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;  // libv4l2 converts from what the device has
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may succeed and still change the request to what it supports, so the format is
    // compared afterwards, and the size is read back below.
    if (Xioctl(fd_, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420) {
        engine::Log::Error(fmt::format("CameraDeviceFrameSource: {} gives no I420 frames", DevicePath));
        v4l2_close(fd_);
        fd_ = -1;
        return;
    }
    const int w = int(fmt.fmt.pix.width), h = int(fmt.fmt.pix.height);
    current_ = CameraConfiguration{w, h};
    // Without calibration: a 60 degree horizontal field of view, principal point centred.
    const double f = w / (2 * std::tan(30.0 * 3.14159265358979 / 180));
    camera_ = CameraParameters(w, h, {f, f, w / 2.0, h / 2.0});
    // At least two buffers, so one can wait in pending_ while the next is being filled.
    pool_ = std::make_unique<BufferPool>(RawFrameBytes(PixelFormat::I420, w, h), std::max(2, BufferCapacity()));
    ApplyFocus();
    // An earlier StopCapture leaves the flag true, and the new thread would then exit at once. The
    // thread starts last because it uses fd_ and pool_.
    stop_ = false;
    thread_ = std::thread([this] { CaptureLoop(); });
}

void CameraDeviceFrameSource::ApplyFocus() {
    v4l2_queryctrl q{};
    q.id = V4L2_CID_FOCUS_AUTO;
    if (Xioctl(fd_, VIDIOC_QUERYCTRL, &q) != 0) return;  // the device has no focus control
    v4l2_control ctrl{V4L2_CID_FOCUS_AUTO, FocusMode == CameraDeviceFocusMode::Continousauto ? 1 : 0};
    // Autofocus is switched off before a fixed position is set, since it could move the lens
    // again.
    Xioctl(fd_, VIDIOC_S_CTRL, &ctrl);
    if (FocusMode == CameraDeviceFocusMode::Continousauto) return;
    v4l2_queryctrl abs{};
    abs.id = V4L2_CID_FOCUS_ABSOLUTE;
    if (Xioctl(fd_, VIDIOC_QUERYCTRL, &abs) != 0) return;
    // Normal keeps the device's default. Larger values focus closer, so Infinity takes the minimum
    // and Macro the maximum; with a range of 0 to 250, Medium gives 125.
    int value = abs.default_value;
    if (FocusMode == CameraDeviceFocusMode::Medium) value = (abs.minimum + abs.maximum) / 2;
    if (FocusMode == CameraDeviceFocusMode::Infinity) value = abs.minimum;
    if (FocusMode == CameraDeviceFocusMode::Macro) value = abs.maximum;
    v4l2_control set{V4L2_CID_FOCUS_ABSOLUTE, value};
    Xioctl(fd_, VIDIOC_S_CTRL, &set);
}

void CameraDeviceFrameSource::CaptureLoop() {
    while (!stop_) {
        std::shared_ptr<Buffer> b = pool_->tryAcquire();
        // Every buffer is still in use further on, so wait briefly for one to come back.
        if (!b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const ssize_t n = v4l2_read(fd_, b->data(), b->capacity());
        if (n <= 0) {
            if (errno != EAGAIN && errno != EINTR) break;
            continue;
        }
        b->resize(static_cast<std::size_t>(n));
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
        // Locked only after the read, so OnUpdate never waits for the device. The assignment drops
        // an image that was not yet taken.
        std::lock_guard lock(mutex_);
        pending_ = std::move(b);
        pendingNs_ = static_cast<std::uint64_t>(ns);
    }
}

void CameraDeviceFrameSource::StopCapture() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) v4l2_close(fd_);
    fd_ = -1;
    std::lock_guard lock(mutex_);
    // A leftover image of the old size must not be paired with the camera_ of the next start.
    pending_.reset();
}

void CameraDeviceFrameSource::OnDisassemble() {
    StopCapture();
    pool_.reset();
}

void CameraDeviceFrameSource::OnUpdate() {
    if (!IsAssembled() || !camera_) return;
    std::shared_ptr<Buffer> b;
    std::uint64_t ns = 0;
    {
        std::lock_guard lock(mutex_);
        // Moving empties the slot, so the same image is not emitted twice.
        b = std::move(pending_);
        ns = pendingNs_;
    }
    // A short read would leave part of the planes without image data, so it is dropped.
    if (!b || b->size() < RawFrameBytes(PixelFormat::I420, camera_->width(), camera_->height())) return;
    InputFrame frame = InputFrame::create(Image(std::move(b), PixelFormat::I420, camera_->width(), camera_->height()),
                                          *camera_, 0, Pose{}, MotionTrackingStatus::Limited);
    frame.SetTimestampNs(ns);
    frame.SetIndex(index_++);
    Emit(frame);
}

}  // namespace vistrel
