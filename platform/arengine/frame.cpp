#include "arengine/frame.h"

#include <cmath>
#include <cstring>

namespace vistrel {

bool Buffer::copyFromByteArray(const void* src, std::size_t n) {
    if (n > bytes_.size()) return false;
    if (n > 0) std::memcpy(bytes_.data(), src, n);
    size_ = n;
    return true;
}

bool Buffer::resize(std::size_t n) {
    if (n > bytes_.size()) return false;
    size_ = n;
    return true;
}

BufferPool::BufferPool(std::size_t bufferSize, std::size_t capacity) : bufferSize_(bufferSize), capacity_(capacity) {
    buffers_.reserve(capacity);
}

std::size_t BufferPool::created() const {
    std::lock_guard lock(mutex_);
    return buffers_.size();
}

std::shared_ptr<Buffer> BufferPool::tryAcquire() {
    std::lock_guard lock(mutex_);
    // use_count() == 1: only the pool holds it. Other threads only ever drop handles, never
    // copy a free one (they cannot reach it), so the count cannot rise behind our back.
    for (auto& b : buffers_)
        if (b.use_count() == 1) {
            b->resize(0);
            return b;
        }
    if (buffers_.size() >= capacity_) return nullptr;
    buffers_.push_back(std::make_shared<Buffer>(bufferSize_));
    return buffers_.back();
}

InputFrame InputFrame::create(Image image, CameraParameters camera, double timestamp, Pose devicePose,
                              MotionTrackingStatus tracking) {
    InputFrame f;
    f.image_ = std::move(image);
    f.camera_ = camera;
    f.timestampNs_ = timestamp <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(timestamp * 1e9));
    f.pose_ = devicePose;
    f.tracking_ = tracking;
    return f;
}

}  // namespace vistrel
