#pragma once
// Frames as they travel from a frame source to the session: pooled byte buffers, images
// over them, and input frames that add the camera, the capture time and the device pose.
//
// Contract:
//   BufferPool(size, capacity)  at most `capacity` buffers of `size` bytes each, made on
//                               first need; once that many exist, tryAcquire allocates
//                               nothing. tryAcquire returns null while all are in use (the
//                               caller drops the frame: a camera never waits for the app).
//   A buffer returns to its pool when the last handle to it goes (images and input frames
//   share it); the pool may go first, the buffer is then freed with its last handle.
//   tryAcquire and the release of handles may happen on any thread (a camera's capture
//   thread fills buffers, the main thread reads them).
#include "arengine/camera_parameters.h"
#include "arengine/pose.h"
#include "arengine/recording.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vistrel {

class Buffer {
public:
    explicit Buffer(std::size_t capacity) : bytes_(capacity) {}
    std::size_t capacity() const { return bytes_.size(); }
    // Bytes in use (set by copyFromByteArray or resize).
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    // Copies `n` bytes in; false (and nothing copied) when they do not fit.
    bool copyFromByteArray(const void* src, std::size_t n);
    bool resize(std::size_t n);

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
};

class BufferPool {
public:
    BufferPool(std::size_t bufferSize, std::size_t capacity);
    std::size_t bufferSize() const { return bufferSize_; }
    std::size_t capacity() const { return capacity_; }
    // Buffers made so far (never more than capacity).
    std::size_t created() const;
    std::shared_ptr<Buffer> tryAcquire();

private:
    const std::size_t bufferSize_, capacity_;
    mutable std::mutex mutex_;
    // The pool keeps a handle to every buffer; a buffer is free when the pool's handle is
    // its only one, so acquiring needs no allocation once all exist.
    std::vector<std::shared_ptr<Buffer>> buffers_;
};

class Image {
public:
    Image() = default;
    Image(std::shared_ptr<Buffer> buffer, PixelFormat format, int width, int height)
        : buffer_(std::move(buffer)), format_(format), width_(width), height_(height) {}
    const std::shared_ptr<Buffer>& buffer() const { return buffer_; }
    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return !buffer_ || buffer_->size() == 0; }

private:
    std::shared_ptr<Buffer> buffer_;
    PixelFormat format_ = PixelFormat::Gray;
    int width_ = 0, height_ = 0;
};

class InputFrame {
public:
    InputFrame() = default;
    static InputFrame create(Image image, CameraParameters camera, double timestamp, Pose devicePose,
                             MotionTrackingStatus tracking);

    const Image& image() const { return image_; }
    const CameraParameters& cameraParameters() const { return camera_; }
    // Capture time in seconds (nanosecond sources keep their full resolution in timestampNs).
    double timestamp() const { return static_cast<double>(timestampNs_) * 1e-9; }
    std::uint64_t timestampNs() const { return timestampNs_; }
    const Pose& devicePose() const { return pose_; }
    MotionTrackingStatus trackingStatus() const { return tracking_; }
    bool valid() const { return !image_.empty(); }
    // Index of the frame in its source's stream (replayed frames: the recording's index).
    std::size_t index() const { return index_; }
    // The answer the localization service gave to this frame when it was recorded.
    const std::shared_ptr<const std::string>& recordedAnswer() const { return recordedAnswer_; }

    void SetTimestampNs(std::uint64_t ns) { timestampNs_ = ns; }
    void SetIndex(std::size_t i) { index_ = i; }
    void SetRecordedAnswer(std::shared_ptr<const std::string> answer) { recordedAnswer_ = std::move(answer); }

private:
    Image image_;
    CameraParameters camera_;
    std::uint64_t timestampNs_ = 0;
    Pose pose_;
    MotionTrackingStatus tracking_ = MotionTrackingStatus::Tracking;
    std::size_t index_ = 0;
    std::shared_ptr<const std::string> recordedAnswer_;
};

}  // namespace vistrel
