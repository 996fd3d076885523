#pragma once
// The AR camera's picture behind a camera's drawing. The AR session puts its current frame
// here (on the main thread, at a frame boundary); the renderer draws it first, fitted to
// the view, and projects the scene through the frame's intrinsics so that content lines up
// with the picture.
#include "engine/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

struct CameraImage {
    enum class Format { Grey, I420 };
    Format format = Format::Grey;
    int width = 0, height = 0;
    // Grey: width * height bytes. I420: the Y plane, then U and V planes of
    // ((width + 1) / 2) * ((height + 1) / 2) bytes each. Rows top first, no padding.
    std::vector<std::uint8_t> pixels;
    // Pinhole intrinsics in pixels of this image (principal point from the top-left).
    float fx = 0, fy = 0, cx = 0, cy = 0;

    // Whether `pixels` holds what format and size announce.
    bool IsComplete() const;
};

// On a camera's object.
class CameraBackground final : public Component {
public:
    const std::shared_ptr<const CameraImage>& image() const { return image_; }
    // Replaces the picture (null clears it). Each call counts as a new picture.
    void SetImage(std::shared_ptr<const CameraImage> image) {
        image_ = std::move(image);
        ++serial_;
    }
    // Grows with every SetImage; the renderer uploads a picture once per serial.
    unsigned long long serial() const { return serial_; }

private:
    std::shared_ptr<const CameraImage> image_;
    unsigned long long serial_ = 0;
};

}  // namespace engine
